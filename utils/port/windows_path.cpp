// fossil.exe on Windows' PATH: only its absolute folders are searched.
#include "port/windows_common.hpp"

#include <optional>
#include <string>

#include "port/port.hpp"

namespace tagspan::port {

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

}  // namespace tagspan::port
