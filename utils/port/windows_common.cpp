// The pieces the Windows files of the platform layer share.
#include "port/windows_common.hpp"
// After windows.h, which it needs.
#include <io.h>

#include <cerrno>
#include <utility>

namespace tagspan::port {

// Each byte of UTF-8 is at most one unit of UTF-16, each unit at most
// three bytes: the results are cut to what the conversion wrote.
std::wstring widen(std::string_view text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
      static_cast<int>(wide.size()))));
  return wide;
}

std::string narrow(std::wstring_view wide) {
  // Empty past INT_MAX / 3 units, which no path or variable comes near.
  std::string text(wide.size() * 3, '\0');
  text.resize(static_cast<std::size_t>(WideCharToMultiByte(
      CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
      static_cast<int>(text.size()), nullptr, nullptr)));
  return text;
}

std::optional<std::string> environment(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return narrow(value);
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int errno_of(DWORD error) {
  // A pipe whose reader closed it: ERROR_NO_DATA while it is being closed,
  // ERROR_BROKEN_PIPE once it is; ERROR_PIPE_NOT_CONNECTED for a named
  // pipe's reader, and from wine for a Unix pipe's.
  static constexpr std::pair<DWORD, int> kErrnos[] = {
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_OUTOFMEMORY, ENOMEM},
      {ERROR_COMMITMENT_LIMIT, ENOMEM},
      {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_BAD_EXE_FORMAT, ENOEXEC},
      {ERROR_INVALID_HANDLE, EBADF},
      {ERROR_DISK_FULL, ENOSPC},
      {ERROR_BROKEN_PIPE, EPIPE},
      {ERROR_NO_DATA, EPIPE},
      {ERROR_PIPE_NOT_CONNECTED, EPIPE}};
  for (auto [code, value] : kErrnos) {
    if (code == error) return value;
  }
  return EIO;
}

}  // namespace tagspan::port
