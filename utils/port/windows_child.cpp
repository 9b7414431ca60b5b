// fossil.exe as a child on Windows: found in PATH's absolute folders,
// started by CreateProcess in a job that ends with tagspan, its streams
// read through overlapped pipes.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "port/port.hpp"
#include "port/windows_common.hpp"

namespace tagspan::port {

namespace {

// Our end of a pipe from the child, read overlapped so that both can be
// waited on at once; closed when `pipe` is INVALID_HANDLE_VALUE.
struct Reading {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped{};
  std::vector<char> buffer;  // as large as the largest read asked for
  std::string_view unread;   // what was read and not yet handed out
  bool pending = false;
};

// Hands out up to `size` bytes of what `r` read, keeping the rest.
Chunk hand_out(Reading& r, Stream from, char* buffer, std::size_t size) {
  std::size_t n = r.unread.copy(buffer, size);
  r.unread.remove_prefix(n);
  return {from, n, false, 0};
}

Reading readings[2];  // by Stream: one child at a time

// Closes the stream, first cancelling and waiting out a read under way so
// that the OVERLAPPED is never freed with I/O in flight.
void end_reading(Reading& r) {
  if (r.pending) {
    (void)CancelIoEx(r.pipe, &r.overlapped);
    DWORD n = 0;
    (void)GetOverlappedResult(r.pipe, &r.overlapped, &n, TRUE);
  }
  if (r.pipe != INVALID_HANDLE_VALUE) CloseHandle(r.pipe);
  if (r.overlapped.hEvent != nullptr) CloseHandle(r.overlapped.hEvent);
  r = Reading{};
}

// A pipe from the child: `r` gets our end, read overlapped, and its event;
// `*theirs` the end the child inherits. 0 or Windows' error.
DWORD open_reading(Reading& r, HANDLE* theirs) {
  static long count = 0;
  wchar_t name[64];
  (void)std::swprintf(name, 64, L"\\\\.\\pipe\\tagspan-%lu-%ld",
                      GetCurrentProcessId(), InterlockedIncrement(&count));
  r.pipe =
      CreateNamedPipeW(name,
                       PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                           FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       1, 0, kPipeSize, 0, nullptr);
  if (r.pipe == INVALID_HANDLE_VALUE) return GetLastError();
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  *theirs = CreateFileW(name, GENERIC_WRITE, 0, &inherited, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*theirs == INVALID_HANDLE_VALUE) return GetLastError();
  r.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return r.overlapped.hEvent == nullptr ? GetLastError() : 0;
}

// One argument as the C runtime's parser of a command line reads it back.
void append_quoted(std::wstring& line, std::wstring_view argument) {
  if (!argument.empty() &&
      argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// This process's environment less the variables `dropped` names, as the
// block CreateProcessW takes.
std::wstring environment_block(EnvironmentFilter dropped) {
  std::wstring block;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0';
         entry += std::wcslen(entry) + 1) {
      std::wstring_view variable(entry);
      // Variables of the drives' folders start with '=': "=C:=C:\x".
      std::wstring_view name = variable.substr(0, variable.find(L'=', 1));
      if (dropped == nullptr || !dropped(narrow(name))) {
        block += variable;
        block += L'\0';
      }
    }
    FreeEnvironmentStringsW(strings);
  }
  block += L'\0';
  return block;
}

void close_all(std::span<HANDLE> handles) {
  for (HANDLE& h : handles) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
}

// Whether a read's `error` is the pipe's end: fossil closed its side.
bool is_end(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
}

bool is_slash(wchar_t c) {
  return c == L'\\' || c == L'/';
}

}  // namespace

std::string find_on_path(std::string_view name) {
  // Never the current folder, where a checkout could carry a fossil.exe or
  // fossil.bat of its own, nor a folder relative to it.
  std::wstring dirs = widen(environment(L"PATH").value_or(""));
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = std::min(dirs.find(L';', at), dirs.size());
    std::wstring dir = dirs.substr(at, end - at);
    at = end + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') {
      dir = dir.substr(1, dir.size() - 2);
    }
    bool absolute = (dir.size() >= 3 && dir[1] == L':' && is_slash(dir[2])) ||
                    (dir.size() >= 2 && is_slash(dir[0]) && is_slash(dir[1]));
    if (!absolute) continue;
    if (!is_slash(dir.back())) dir += L'\\';
    std::wstring file = dir + widen(name) + L".exe";
    DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return narrow(file);
    }
  }
  return "";
}

bool start_fossil(std::span<const std::string> arguments,
                  EnvironmentFilter dropped, Child* child, int* error) {
  std::wstring program = widen(find_on_path("fossil"));
  if (program.empty()) {
    *error = ENOENT;
    return false;
  }
  // fossil names itself by its first argument in what it says ("fossil:
  // unknown command: json"), as it does run from a shell.
  std::wstring line = L"fossil";
  for (const std::string& argument : arguments) {
    line += L' ';
    append_quoted(line, widen(argument));
  }
  std::wstring env = environment_block(dropped);

  // The list of the handles fossil inherits, first: nothing is open yet
  // that a lack of memory for it could leave open.
  SIZE_T list_size = 0;
  (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::unique_ptr<char[]> list_storage(new (std::nothrow) char[list_size]);
  if (list_storage == nullptr) {
    *error = ENOMEM;
    return false;
  }
  auto* list =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.get());

  // fossil's standard output, error and input. Our ends go to `readings`
  // at once, which wait_for and a failure close.
  HANDLE theirs[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
                      INVALID_HANDLE_VALUE};
  auto fail = [&](DWORD failure) {
    close_all(theirs);
    for (Reading& r : readings) end_reading(r);
    *error = errno_of(failure);
    return false;
  };
  for (int i = 0; i < 2; ++i) {
    if (DWORD failure = open_reading(readings[i], &theirs[i])) {
      return fail(failure);
    }
  }
  HANDLE input = handle_of(kStdin);
  if (input == INVALID_HANDLE_VALUE ||
      DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(),
                      &theirs[2], 0, TRUE, DUPLICATE_SAME_ACCESS) == 0) {
    theirs[2] = INVALID_HANDLE_VALUE;
  }

  // Made by the first start; closed as tagspan ends however it ends
  // (Ctrl+C, Ctrl+Break, killed), it ends fossil.
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    (void)SetInformationJobObject(made, JobObjectExtendedLimitInformation,
                                  &limits, sizeof limits);
    return made;
  }();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdOutput = theirs[0];
  startup.StartupInfo.hStdError = theirs[1];
  startup.StartupInfo.hStdInput = theirs[2];
  // fossil inherits its three streams and no other handle of tagspan's.
  DWORD inherited = theirs[2] != INVALID_HANDLE_VALUE ? 3 : 2;
  bool listed = InitializeProcThreadAttributeList(list, 1, 0, &list_size) != 0;
  // Suspended until it is in the job, so that nothing it starts escapes.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (listed && UpdateProcThreadAttribute(
                    list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, theirs,
                    inherited * sizeof(HANDLE), nullptr, nullptr) != 0) {
    startup.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr,
                                TRUE, flags, env.data(), nullptr,
                                &startup.StartupInfo, &process);
  DWORD failure = started ? 0 : GetLastError();
  if (listed) DeleteProcThreadAttributeList(list);
  if (!started) return fail(failure);
  close_all(theirs);
  (void)AssignProcessToJobObject(job, process.hProcess);
  (void)ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  *child = {reinterpret_cast<std::intptr_t>(process.hProcess),
            reinterpret_cast<std::intptr_t>(readings[0].pipe),
            reinterpret_cast<std::intptr_t>(readings[1].pipe)};
  return true;
}

void let_pipe_fill() {}

// read_child but for the child's handles, which it keeps.
static Chunk read_either(char* buffer, std::size_t size) {
  // A read is under way on each open stream; a read that is done at once
  // signals its event all the same.
  for (;;) {
    HANDLE events[2];
    Stream waited[2];
    DWORD count = 0;
    // Standard error first: fossil's messages come out as soon as said.
    for (Stream from : {Stream::err, Stream::out}) {
      Reading& r = readings[static_cast<int>(from)];
      if (r.pipe == INVALID_HANDLE_VALUE) continue;
      if (!r.unread.empty()) return hand_out(r, from, buffer, size);
      if (!r.pending) {
        if (r.buffer.size() < size) r.buffer.resize(size);
        auto ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (ReadFile(r.pipe, r.buffer.data(), ask, nullptr, &r.overlapped) ==
            0) {
          DWORD error = GetLastError();
          if (is_end(error)) {
            end_reading(r);
            continue;
          }
          if (error != ERROR_IO_PENDING) {
            return {from, 0, false, errno_of(error)};
          }
        }
        r.pending = true;
      }
      events[count] = r.overlapped.hEvent;
      waited[count++] = from;
    }
    if (count == 0) return {Stream::out, 0, true, 0};
    DWORD which =
        WaitForMultipleObjects(count, events, FALSE, INFINITE) - WAIT_OBJECT_0;
    if (which >= count) {
      return {Stream::out, 0, false, errno_of(GetLastError())};
    }
    Reading& r = readings[static_cast<int>(waited[which])];
    r.pending = false;
    DWORD n = 0;
    if (GetOverlappedResult(r.pipe, &r.overlapped, &n, FALSE) == 0) {
      DWORD error = GetLastError();
      if (!is_end(error)) return {waited[which], 0, false, errno_of(error)};
      n = 0;
    }
    if (n == 0) {
      end_reading(r);
      continue;
    }
    r.unread = {r.buffer.data(), n};
    return hand_out(r, waited[which], buffer, size);
  }
}

Chunk read_child(Child& child, char* buffer, std::size_t size) {
  Chunk chunk = read_either(buffer, size);
  // -1 once ended, as on POSIX: INVALID_HANDLE_VALUE is -1.
  child.out = reinterpret_cast<std::intptr_t>(readings[0].pipe);
  child.err = reinterpret_cast<std::intptr_t>(readings[1].pipe);
  return chunk;
}

ExitStatus wait_for(Child& child) {
  for (Reading& r : readings) end_reading(r);
  child.out = -1;
  child.err = -1;
  if (child.process == -1) return {};
  auto process = reinterpret_cast<HANDLE>(child.process);
  child.process = -1;
  DWORD code = 0;
  bool known = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(process, &code) != 0;
  CloseHandle(process);
  if (!known) return {};
  // An unhandled exception ends a process with the exception's code, an
  // error status of the system's own (0xC..., the customer bit clear).
  bool crashed = (code & 0xE0000000) == 0xC0000000;
  return {crashed ? ExitStatus::Kind::crashed : ExitStatus::Kind::exited,
          static_cast<int>(code)};
}

std::string signal_name(int) {
  return "";
}

std::string exception_name(int code) {
  static constexpr std::pair<DWORD, const char*> kNames[] = {
      {EXCEPTION_ACCESS_VIOLATION, "access violation"},
      {EXCEPTION_STACK_OVERFLOW, "stack overflow"},
      {EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction"},
      {EXCEPTION_INT_DIVIDE_BY_ZERO, "integer divide by zero"},
      {STATUS_CONTROL_C_EXIT, "control-C exit"}};
  for (auto [known, name] : kNames) {
    if (known == static_cast<DWORD>(code)) return name;
  }
  return "";
}

std::string start_failure(int error) {
  if (error == ENOENT) {
    return "fossil.exe is in no folder of PATH: install Fossil and add its "
           "folder to PATH (a fossil.exe in the current folder is never run)";
  }
  return std::string("cannot start fossil.exe: ") + std::strerror(error);
}

// fossil.exe looks in FOSSIL_HOME first, then in the user's profile folders.
std::string_view home_variables() {
  return "FOSSIL_HOME or LOCALAPPDATA";
}

// Windows has no ulimit; the limit of a job object is not looked for.
std::string memory_limits() {
  return "";
}

}  // namespace tagspan::port
