// The standard descriptors on Windows: held open, told apart from
// terminals (the console's and MSYS's), written (a console in UTF-16); and
// the arguments in UTF-16.
#include "port/windows_common.hpp"
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

// The C runtime's split of the UTF-16 command line, which wmain is given;
// mingw-w64's headers do not declare it.
struct WideStartup {
  int new_mode;
};
extern "C" __declspec(dllimport) int __cdecl __wgetmainargs(
    int* argc, wchar_t*** argv, wchar_t*** env, int glob, WideStartup* startup);

namespace tagspan::port {

namespace {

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
  constexpr auto kNone = std::wstring_view::npos;
  return (name.starts_with(L"\\msys-") || name.starts_with(L"\\cygwin-")) &&
         name.find(L"-pty") != kNone &&
         (name.find(L"-from-master") != kNone ||
          name.find(L"-to-master") != kNone);
}

}  // namespace

std::size_t console_slice(std::wstring_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // Written alone, each half of a pair would show as U+FFFD.
  wchar_t last = text[limit - 1];
  return last >= 0xD800 && last <= 0xDBFF ? limit - 1 : limit;
}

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
    for (std::wstring_view rest = wide; !rest.empty();) {
      DWORD n = 0;
      auto ask = static_cast<DWORD>(console_slice(rest, 16384));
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
    auto ask =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    BOOL wrote = WriteFile(handle, bytes.data(), ask, &n, nullptr);
    if (wrote == 0 || n == 0) {
      *error = wrote == 0 ? errno_of(GetLastError()) : EIO;
      return *error == EPIPE ? Written::reader_gone : Written::failed;
    }
    bytes.remove_prefix(n);
  }
  return Written::all;
}

void end_as_reader_gone() {
  // Windows has no SIGPIPE: the status a shell gives for it elsewhere,
  // 128 + 13.
  (void)std::fflush(nullptr);
  ExitProcess(141);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  // argv holds them in the ANSI code page, which loses what it cannot show;
  // the C runtime splits the UTF-16 command line the same way for wmain.
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** env = nullptr;
  WideStartup startup{0};
  if (__wgetmainargs(&count, &wide, &env, 0, &startup) != 0 || count != argc) {
    return {argv, argv + argc};
  }
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(narrow(wide[i]));
  return result;
}

}  // namespace tagspan::port
