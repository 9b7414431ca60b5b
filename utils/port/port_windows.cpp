// The platform layer on Windows: fossil.exe started by CreateProcess and
// read through overlapped pipes, the console written in UTF-16, local time
// by the Win32 time zone API or a POSIX rule in TZ.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "port/port.hpp"
#include "port/tz_rule.hpp"
#include "port/windows_zone.hpp"

// The C runtime's split of the UTF-16 command line, which wmain is given;
// mingw-w64's headers do not declare it.
struct WideStartup {
  int new_mode;
};
extern "C" __declspec(dllimport) int __cdecl __wgetmainargs(
    int* argc, wchar_t*** argv, wchar_t*** env, int glob, WideStartup* startup);

namespace tagspan::port {

namespace {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  (void)MultiByteToWideChar(CP_UTF8, 0, text.data(),
                            static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  (void)WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                            static_cast<int>(wide.size()), text.data(), n,
                            nullptr, nullptr);
  return text;
}

// An environment variable as UTF-8; empty if it is not set.
std::optional<std::string> environment(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return narrow(value);
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Whether `handle` is the pipe of an MSYS or Cygwin terminal (mintty,
// MSYS2's and Git for Windows' shells), which names it
// \msys-<id>-pty<n>-to-master or \cygwin-<id>-pty<n>-from-master.
bool is_msys_terminal(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_PIPE) return false;
  constexpr DWORD kRoom = MAX_PATH * sizeof(wchar_t);
  alignas(FILE_NAME_INFO) unsigned char storage[sizeof(FILE_NAME_INFO) + kRoom];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(storage);
  if (GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                   sizeof storage) == 0) {
    return false;
  }
  std::wstring_view name(info->FileName,
                         info->FileNameLength / sizeof(wchar_t));
  for (std::wstring_view prefix : {L"\\msys-", L"\\cygwin-"}) {
    if (name.starts_with(prefix) &&
        name.find(L"-pty") != std::wstring_view::npos &&
        (name.find(L"-from-master") != std::wstring_view::npos ||
         name.find(L"-to-master") != std::wstring_view::npos)) {
      return true;
    }
  }
  return false;
}

// Windows' error codes where a C library caller expects errno values.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
      return ENOMEM;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_BAD_EXE_FORMAT:
      return ENOEXEC;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    default:
      return EIO;
  }
}

// --- Local time -----------------------------------------------------------

constexpr std::int64_t kSecondsTo1601 = 11644473600;
// The years SYSTEMTIME holds; outside them the zone's standard offset.
constexpr std::int64_t kFirstSystemTime = -kSecondsTo1601;
constexpr std::int64_t kLastSystemTime = 910692730085;  // 30827-12-31
// Where the calendar arithmetic stops: years -30000 to 30000.
constexpr std::int64_t kCivilLimit = 884541340800;

// How local time is found: TZ's rule when it holds one, else the system's
// zone. Decided once.
struct Zone {
  std::optional<TzRule> rule;
  DYNAMIC_TIME_ZONE_INFORMATION system{};
  bool has_system = false;
};

const Zone& zone() {
  static const Zone decided = [] {
    Zone z;
    std::optional<std::string> tz = environment(L"TZ");
    if (tz.has_value()) {
      std::string_view value = *tz;
      if (!value.empty() && value[0] == ':') value.remove_prefix(1);
      // glibc's own names of UTC, and an empty TZ, which it reads as UTC.
      if (value.empty() || value == "UTC" || value == "GMT") {
        z.rule = TzRule{};
      } else {
        z.rule = parse_tz_rule(value);
      }
    }
    if (!z.rule.has_value()) {
      z.has_system =
          GetDynamicTimeZoneInformation(&z.system) != TIME_ZONE_ID_INVALID;
    }
    return z;
  }();
  return decided;
}

std::int64_t to_unix(const SYSTEMTIME& time) {
  FILETIME file{};
  if (SystemTimeToFileTime(&time, &file) == 0) return 0;
  ULARGE_INTEGER ticks{};
  ticks.LowPart = file.dwLowDateTime;
  ticks.HighPart = file.dwHighDateTime;
  return static_cast<std::int64_t>(ticks.QuadPart / 10000000) - kSecondsTo1601;
}

}  // namespace

bool local_time_in(const DYNAMIC_TIME_ZONE_INFORMATION& system,
                   std::int64_t seconds, LocalTime* local) {
  if (seconds < -kCivilLimit || seconds > kCivilLimit) return false;
  if (seconds < kFirstSystemTime || seconds > kLastSystemTime) {
    *local = civil_time(seconds - std::int64_t{system.Bias} * 60);
    return true;
  }
  ULARGE_INTEGER ticks{};
  ticks.QuadPart =
      static_cast<unsigned long long>(seconds + kSecondsTo1601) * 10000000;
  FILETIME file{ticks.LowPart, ticks.HighPart};
  SYSTEMTIME utc{};
  SYSTEMTIME here{};
  TIME_ZONE_INFORMATION year_rules{};
  // The rules of the check-in's own year: a zone's dates and offsets
  // change over the years.
  if (FileTimeToSystemTime(&file, &utc) == 0 ||
      GetTimeZoneInformationForYear(
          utc.wYear, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&system),
          &year_rules) == 0 ||
      SystemTimeToTzSpecificLocalTime(&year_rules, &utc, &here) == 0) {
    return false;
  }
  // Seconds are dropped: the label shows minutes.
  here.wSecond = 0;
  here.wMilliseconds = 0;
  *local = civil_time(to_unix(here));
  return true;
}

bool local_time(std::int64_t seconds, LocalTime* local) {
  const Zone& z = zone();
  if (z.rule.has_value()) {
    if (seconds < -kCivilLimit || seconds > kCivilLimit) return false;
    *local = local_time_under(*z.rule, seconds);
    return true;
  }
  if (!z.has_system) return false;
  return local_time_in(z.system, seconds, local);
}

std::string time_zone_note() {
  std::optional<std::string> tz = environment(L"TZ");
  if (!tz.has_value() || zone().rule.has_value()) return "";
  return "TZ is '" + *tz +
         "', which is no POSIX time zone rule, and Windows reads no other "
         "kind: the times are in the system's time zone (unset TZ for it, "
         "or give a rule such as CET-1CEST,M3.5.0,M10.5.0/3)";
}

// --- Descriptors and writing ------------------------------------------------

bool hold_standard_descriptors() {
  bool output_open = true;
  for (int fd : {kStdin, kStdout, kStderr}) {
    // -2: the descriptor is there but no handle is behind it (a program
    // started without a console).
    intptr_t handle = _get_osfhandle(fd);
    if (handle == -1 || handle == -2) {
      if (fd == kStdout) output_open = false;
      int null_fd = _open("NUL", _O_RDWR | _O_BINARY);
      if (null_fd != -1 && null_fd != fd) {
        (void)_dup2(null_fd, fd);
        (void)_close(null_fd);
      }
    }
    // The report's bytes as on Linux: no \n made \r\n.
    (void)_setmode(fd, _O_BINARY);
  }
  return output_open;
}

bool is_terminal(int fd) {
  HANDLE handle = handle_of(fd);
  // _isatty is true for NUL and for any character device.
  return is_console(handle) || is_msys_terminal(handle);
}

Written write_all(int fd, std::string_view bytes, int* error) {
  HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = EBADF;
    return Written::failed;
  }
  if (is_console(handle)) {
    // A console shows UTF-16 right whatever its code page.
    std::wstring wide = widen(bytes);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD n = 0;
      DWORD ask = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16384));
      if (WriteConsoleW(handle, rest.data(), ask, &n, nullptr) == 0 || n == 0) {
        *error = errno_of(GetLastError());
        return Written::failed;
      }
      rest.remove_prefix(n);
    }
    return Written::all;
  }
  while (!bytes.empty()) {
    DWORD n = 0;
    DWORD ask =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (WriteFile(handle, bytes.data(), ask, &n, nullptr) == 0) {
      DWORD failure = GetLastError();
      // A pipe whose reader closed it: ERROR_NO_DATA while it is being
      // closed, ERROR_BROKEN_PIPE once it is; ERROR_PIPE_NOT_CONNECTED for
      // a named pipe's reader, and from wine for a Unix pipe's.
      if (failure == ERROR_NO_DATA || failure == ERROR_BROKEN_PIPE ||
          failure == ERROR_PIPE_NOT_CONNECTED) {
        *error = EPIPE;
        return Written::reader_gone;
      }
      *error = errno_of(failure);
      return Written::failed;
    }
    if (n == 0) {
      *error = EIO;
      return Written::failed;
    }
    bytes.remove_prefix(n);
  }
  return Written::all;
}

namespace {
// Set while fossil runs, so that an end of tagspan ends it too.
HANDLE fossil_job = nullptr;
}  // namespace

void end_as_reader_gone() {
  // Windows has no SIGPIPE: the status a shell gives for it elsewhere,
  // 128 + 13.
  (void)std::fflush(nullptr);
  ExitProcess(141);
}

std::string find_on_path(std::string_view name) {
  // Only absolute folders of PATH: never the current folder, where a
  // checkout could carry a fossil.exe or fossil.bat of its own, and never
  // a folder relative to it.
  std::optional<std::string> path = environment(L"PATH");
  std::wstring dirs = widen(path.value_or(""));
  std::wstring file_name = widen(name) + L".exe";
  std::size_t at = 0;
  while (at <= dirs.size()) {
    std::size_t end = dirs.find(L';', at);
    if (end == std::wstring::npos) end = dirs.size();
    std::wstring dir = dirs.substr(at, end - at);
    at = end + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') {
      dir = dir.substr(1, dir.size() - 2);
    }
    bool absolute = (dir.size() >= 3 && dir[1] == L':' &&
                     (dir[2] == L'\\' || dir[2] == L'/')) ||
                    (dir.size() >= 2 && (dir[0] == L'\\' || dir[0] == L'/') &&
                     (dir[1] == L'\\' || dir[1] == L'/'));
    if (!absolute) continue;
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    std::wstring file = dir + file_name;
    DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return narrow(file);
    }
  }
  return "";
}

// --- The child
// ----------------------------------------------------------------

namespace {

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
                       1, 0, 1 << 20, 0, nullptr);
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

  HANDLE ours[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  HANDLE theirs[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  DWORD failure = 0;
  auto close_all = [&] {
    for (HANDLE& h : ours) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
    }
    for (HANDLE& h : theirs) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
    }
  };
  if (!make_pipe(&ours[0], &theirs[0], &failure) ||
      !make_pipe(&ours[1], &theirs[1], &failure)) {
    close_all();
    *error = errno_of(failure);
    return false;
  }
  // Standard input as tagspan has it, for the child to inherit.
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE own_input = handle_of(kStdin);
  if (own_input != INVALID_HANDLE_VALUE) {
    (void)DuplicateHandle(GetCurrentProcess(), own_input, GetCurrentProcess(),
                          &input, 0, TRUE, DUPLICATE_SAME_ACCESS);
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
  SIZE_T list_size = 0;
  (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::unique_ptr<char[]> list_storage(new char[list_size]);
  auto* list =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.get());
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
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  for (HANDLE& h : theirs) {
    CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  if (!started) {
    close_all();
    *error = errno_of(failure);
    return false;
  }
  if (fossil_job != nullptr) {
    (void)AssignProcessToJobObject(fossil_job, process.hProcess);
  }
  (void)ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  for (int i = 0; i < 2; ++i) {
    Reading& r = readings[i];
    r = Reading{};
    r.pipe = ours[i];
    r.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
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
    r.ready = n;
    r.given = 0;
    if (n == 0) end_reading(r);
    return true;
  }
  DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    r.pending = true;
    return true;
  }
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
    end_reading(r);
    return true;
  }
  *failure = error;
  return false;
}

}  // namespace

Chunk read_child(Child& child, char* buffer, std::size_t size) {
  Reading& err = reading_of(Stream::err);
  Reading& out = reading_of(Stream::out);
  for (;;) {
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
      if (from == Stream::out && r.ended) child.out = -1;
      if (from == Stream::err && r.ended) child.err = -1;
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
      if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) {
        return {from, 0, false, errno_of(error)};
      }
      n = 0;
    }
    r.ready = n;
    r.given = 0;
    if (n == 0) {
      end_reading(r);
      if (from == Stream::out) child.out = -1;
      if (from == Stream::err) child.err = -1;
    }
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
  return {ExitStatus::Kind::exited, static_cast<int>(code)};
}

std::string signal_name(int) {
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

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  // argv holds the arguments in the ANSI code page, which loses what it
  // cannot show; the C runtime splits the UTF-16 command line the same way
  // for wmain.
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** env = nullptr;
  WideStartup startup{0};
  std::vector<std::string> result;
  if (__wgetmainargs(&count, &wide, &env, 0, &startup) == 0 && count == argc) {
    for (int i = 0; i < count; ++i) result.push_back(narrow(wide[i]));
    return result;
  }
  for (int i = 0; i < argc; ++i) result.emplace_back(argv[i]);
  return result;
}

}  // namespace tagspan::port
