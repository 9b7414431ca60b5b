// fossil.exe as a child on Windows: started by CreateProcess in a job that
// ends with tagspan, its streams read through overlapped pipes.
#include "port/windows_common.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include "port/port.hpp"

namespace tagspan::port {

namespace {

// Set while fossil runs, so that an end of tagspan ends it too.
HANDLE fossil_job = nullptr;

// One end of a pipe from the child, read with overlapped I/O so that both
// can be waited on at once.
struct Reading {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped{};
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
  bool pending = false;
  std::size_t ready = 0;  // bytes read and not yet given
  std::size_t given = 0;  // of them, given already
  bool ended = false;
};

Reading readings[2];  // Stream::out, Stream::err: one child at a time

Reading& reading_of(Stream from) {
  return readings[from == Stream::out ? 0 : 1];
}

// A pipe whose reading end, ours, is overlapped and whose writing end is
// inherited by the child.
bool make_pipe(HANDLE* ours, HANDLE* theirs, DWORD* failure) {
  static long count = 0;
  wchar_t name[96];
  (void)std::swprintf(name, 96, L"\\\\.\\pipe\\tagspan-%lu-%ld",
                      GetCurrentProcessId(), InterlockedIncrement(&count));
  *ours =
      CreateNamedPipeW(name,
                       PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                           FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       1, 0, kPipeSize, 0, nullptr);
  if (*ours == INVALID_HANDLE_VALUE) {
    *failure = GetLastError();
    return false;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  *theirs = CreateFileW(name, GENERIC_WRITE, 0, &inherited, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*theirs == INVALID_HANDLE_VALUE) {
    *failure = GetLastError();
    CloseHandle(*ours);
    *ours = INVALID_HANDLE_VALUE;
    return false;
  }
  return true;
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
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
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
  wchar_t* strings = GetEnvironmentStringsW();
  if (strings == nullptr) return block;
  for (const wchar_t* entry = strings; *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    std::wstring_view variable(entry);
    // Variables of the drives' folders start with '=': "=C:=C:\x".
    std::size_t equals = variable.find(L'=', 1);
    std::string name = narrow(variable.substr(0, equals));
    if (dropped != nullptr && dropped(name)) continue;
    block += variable;
    block += L'\0';
  }
  FreeEnvironmentStringsW(strings);
  block += L'\0';
  return block;
}

}  // namespace

bool start_fossil(std::span<const std::string> arguments,
                  EnvironmentFilter dropped, Child* child, int* error) {
  std::string program = find_on_path("fossil");
  if (program.empty()) {
    *error = ENOENT;
    return false;
  }
  std::wstring wide_program = widen(program);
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

  HANDLE ours[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  HANDLE theirs[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  HANDLE events[2] = {nullptr, nullptr};
  HANDLE input = INVALID_HANDLE_VALUE;
  auto close_theirs = [&] {
    for (HANDLE* h : {&theirs[0], &theirs[1], &input}) {
      if (*h != INVALID_HANDLE_VALUE) CloseHandle(*h);
      *h = INVALID_HANDLE_VALUE;
    }
  };
  auto fail = [&](DWORD failure) {
    close_theirs();
    for (HANDLE h : ours) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    for (HANDLE h : events) {
      if (h != nullptr) CloseHandle(h);
    }
    *error = errno_of(failure);
    return false;
  };
  DWORD failure = 0;
  for (int i = 0; i < 2; ++i) {
    if (!make_pipe(&ours[i], &theirs[i], &failure)) return fail(failure);
    // The event a read of the pipe signals; without it none could be
    // waited for.
    events[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (events[i] == nullptr) return fail(GetLastError());
  }
  // Standard input as tagspan has it, for the child to inherit.
  HANDLE own_input = handle_of(kStdin);
  if (own_input != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), own_input, GetCurrentProcess(),
                      &input, 0, TRUE, DUPLICATE_SAME_ACCESS) == 0) {
    input = INVALID_HANDLE_VALUE;
  }

  // fossil is in a job that ends when tagspan does, however it ends: by
  // Ctrl+C or Ctrl+Break, which the console sends to both, or killed.
  if (fossil_job == nullptr) {
    fossil_job = CreateJobObjectW(nullptr, nullptr);
    if (fossil_job != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags =
          JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      (void)SetInformationJobObject(fossil_job,
                                    JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits);
    }
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = theirs[0];
  startup.StartupInfo.hStdError = theirs[1];
  // fossil inherits its three streams and no other handle of tagspan's.
  HANDLE inherited[3] = {theirs[0], theirs[1], input};
  DWORD inherited_count = input != INVALID_HANDLE_VALUE ? 3 : 2;
  bool listed = InitializeProcThreadAttributeList(list, 1, 0, &list_size) != 0;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (listed && UpdateProcThreadAttribute(
                    list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                    inherited_count * sizeof(HANDLE), nullptr, nullptr) != 0) {
    startup.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessW(wide_program.c_str(), line.data(), nullptr,
                                nullptr, TRUE, flags, env.data(), nullptr,
                                &startup.StartupInfo, &process);
  failure = started ? 0 : GetLastError();
  if (listed) DeleteProcThreadAttributeList(list);
  if (!started) return fail(failure);
  close_theirs();
  if (fossil_job != nullptr) {
    (void)AssignProcessToJobObject(fossil_job, process.hProcess);
  }
  (void)ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  for (int i = 0; i < 2; ++i) {
    Reading& r = readings[i];
    r = Reading{};
    r.pipe = ours[i];
    r.overlapped.hEvent = events[i];
  }
  *child = {reinterpret_cast<std::intptr_t>(process.hProcess),
            reinterpret_cast<std::intptr_t>(ours[0]),
            reinterpret_cast<std::intptr_t>(ours[1])};
  return true;
}

namespace {

void end_reading(Reading& r) {
  if (r.pipe != INVALID_HANDLE_VALUE) {
    if (r.pending) {
      (void)CancelIoEx(r.pipe, &r.overlapped);
      DWORD n = 0;
      (void)GetOverlappedResult(r.pipe, &r.overlapped, &n, TRUE);
      r.pending = false;
    }
    CloseHandle(r.pipe);
    r.pipe = INVALID_HANDLE_VALUE;
  }
  if (r.overlapped.hEvent != nullptr) {
    CloseHandle(r.overlapped.hEvent);
    r.overlapped.hEvent = nullptr;
  }
  r.ended = true;
}

// Whether a read's `error` is the pipe's end: fossil closed its side.
bool is_end(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
}

// Takes the `n` bytes a read of `r` gave; none is the stream's end.
void took(Reading& r, DWORD n) {
  r.ready = n;
  r.given = 0;
  if (n == 0) end_reading(r);
}

// Starts a read on `r` if none is under way; false with `*failure` if it
// could not be started for another reason than the pipe's end.
bool start_read(Reading& r, std::size_t size, DWORD* failure) {
  if (r.pending || r.ended || r.ready > r.given) return true;
  if (r.capacity < size) {
    r.buffer.reset(new char[size]);
    r.capacity = size;
  }
  (void)ResetEvent(r.overlapped.hEvent);
  DWORD n = 0;
  DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (ReadFile(r.pipe, r.buffer.get(), ask, &n, &r.overlapped) != 0) {
    took(r, n);
    return true;
  }
  DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    r.pending = true;
    return true;
  }
  if (is_end(error)) {
    end_reading(r);
    return true;
  }
  *failure = error;
  return false;
}

}  // namespace

void let_pipe_fill() {}

Chunk read_child(Child& child, char* buffer, std::size_t size) {
  Reading& err = reading_of(Stream::err);
  Reading& out = reading_of(Stream::out);
  for (;;) {
    if (out.ended) child.out = -1;
    if (err.ended) child.err = -1;
    if (out.ended && err.ended) return {Stream::out, 0, true, 0};
    // Standard error first: fossil's messages come out as soon as said.
    for (Stream from : {Stream::err, Stream::out}) {
      Reading& r = reading_of(from);
      if (r.ready == r.given) continue;
      std::size_t n = std::min(size, r.ready - r.given);
      std::memcpy(buffer, r.buffer.get() + r.given, n);
      r.given += n;
      return {from, n, false, 0};
    }
    // A read under way on each open stream; one may end at once.
    bool started = false;
    for (Stream from : {Stream::err, Stream::out}) {
      Reading& r = reading_of(from);
      if (r.ended || r.pending) continue;
      DWORD failure = 0;
      if (!start_read(r, size, &failure)) {
        return {from, 0, false, errno_of(failure)};
      }
      started = started || !r.pending;
    }
    if (started) continue;
    HANDLE events[2];
    Stream waited[2];
    DWORD count = 0;
    for (Stream from : {Stream::err, Stream::out}) {
      Reading& r = reading_of(from);
      if (!r.pending) continue;
      events[count] = r.overlapped.hEvent;
      waited[count++] = from;
    }
    DWORD which = WaitForMultipleObjects(count, events, FALSE, INFINITE);
    if (which >= WAIT_OBJECT_0 + count) {
      return {Stream::out, 0, false, errno_of(GetLastError())};
    }
    Stream from = waited[which - WAIT_OBJECT_0];
    Reading& r = reading_of(from);
    DWORD n = 0;
    r.pending = false;
    if (GetOverlappedResult(r.pipe, &r.overlapped, &n, FALSE) == 0) {
      DWORD error = GetLastError();
      if (!is_end(error)) return {from, 0, false, errno_of(error)};
      n = 0;
    }
    took(r, n);
  }
}

ExitStatus wait_for(Child& child) {
  for (Reading& r : readings) end_reading(r);
  child.out = -1;
  child.err = -1;
  if (child.process == -1) return {};
  HANDLE process = reinterpret_cast<HANDLE>(child.process);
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
  switch (static_cast<DWORD>(code)) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "access violation";
    case EXCEPTION_STACK_OVERFLOW:
      return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "integer divide by zero";
    case STATUS_CONTROL_C_EXIT:
      return "control-C exit";
    default:
      return "";
  }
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
