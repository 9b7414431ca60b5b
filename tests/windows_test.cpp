// What only the Windows side of the platform layer does.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

#include "port/port.hpp"
#include "port/windows_zone.hpp"

namespace tagspan::port {

std::ostream& operator<<(std::ostream& out, const LocalTime& t);
bool operator==(const LocalTime& a, const LocalTime& b);

namespace {

// One of Windows' own zones, by its key name ("W. Europe Standard Time").
bool find_zone(const wchar_t* key, DYNAMIC_TIME_ZONE_INFORMATION* zone) {
  for (DWORD i = 0; EnumDynamicTimeZoneInformation(i, zone) == ERROR_SUCCESS;
       ++i) {
    if (std::wstring(zone->TimeZoneKeyName) == key) return true;
  }
  return false;
}

struct InZone {
  const wchar_t* zone;
  std::int64_t seconds;
  LocalTime local;  // Linux's label in the zone of the same place
};

class WindowsZone : public ::testing::TestWithParam<InZone> {};

TEST_P(WindowsZone, LabelsAsLinuxDoes) {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  ASSERT_TRUE(find_zone(GetParam().zone, &zone));
  LocalTime local{};
  ASSERT_TRUE(local_time_in(zone, GetParam().seconds, &local));
  EXPECT_EQ(local, GetParam().local);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, WindowsZone,
    ::testing::Values(
        // Europe/Berlin: the hour that repeats, and the hour that is lost.
        InZone{L"W. Europe Standard Time", 1729989000, {300, 0, 2, 30}},
        InZone{L"W. Europe Standard Time", 1729992600, {300, 0, 2, 30}},
        InZone{L"W. Europe Standard Time", 1711846740, {90, 0, 1, 59}},
        InZone{L"W. Europe Standard Time", 1711846800, {90, 0, 3, 0}},
        InZone{L"W. Europe Standard Time", 32550854400, {181, 3, 2, 0}},
        // America/New_York, whose dates changed in 2007: each year's own.
        InZone{L"Eastern Standard Time", 1142251200, {71, 1, 7, 0}},
        InZone{L"Eastern Standard Time", 1173700800, {70, 1, 8, 0}},
        InZone{L"Eastern Standard Time", 1144065600, {92, 1, 8, 0}},
        // Australia/Sydney, summer over the new year.
        InZone{L"AUS Eastern Standard Time", 1704067200, {0, 1, 11, 0}},
        InZone{L"AUS Eastern Standard Time", 1719792000, {182, 1, 10, 0}}));

TEST(WindowsZone, BeforeWindowsCalendarTakesTheStandardOffset) {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  ASSERT_TRUE(find_zone(L"W. Europe Standard Time", &zone));
  LocalTime local{};
  // 1500-07-01 00:00 UTC.
  ASSERT_TRUE(local_time_in(zone, -14816131200, &local));
  EXPECT_EQ(local, (LocalTime{181, 0, 1, 0}));
  EXPECT_FALSE(local_time_in(zone, INT64_MAX, &local));
}

TEST(WindowsTerminal, NulIsNone) {
  int fd = _open("NUL", _O_WRONLY);
  ASSERT_NE(fd, -1);
  EXPECT_NE(_isatty(fd), 0);  // the C runtime's answer
  EXPECT_FALSE(is_terminal(fd));
  _close(fd);
}

TEST(WindowsPath, OnlyAbsoluteFoldersAreSearched) {
  char here[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, here), 0u);
  std::string folder = std::string(here) + "\\path-test";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  std::string exe = folder + "\\tagspan-probe.exe";
  HANDLE file = CreateFileA(exe.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // Found through its absolute folder; never through ".", "" or a folder
  // relative to the current one.
  ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
  for (const char* path : {".", "", ";", "..\\path-test", "path-test"}) {
    SetEnvironmentVariableA("PATH", path);
    EXPECT_EQ(find_on_path("tagspan-probe"), "") << path;
  }
  SetEnvironmentVariableA("PATH", ("C:\\nowhere;\"" + folder + "\"").c_str());
  EXPECT_EQ(find_on_path("tagspan-probe"), folder + "\\tagspan-probe.exe");
  SetEnvironmentVariableA("PATH", (folder + "\\").c_str());
  EXPECT_EQ(find_on_path("tagspan-probe"), folder + "\\tagspan-probe.exe");
  ASSERT_TRUE(SetCurrentDirectoryA(here));
  DeleteFileA(exe.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST(WindowsWrite, AClosedReaderIsTold) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writer), _O_BINARY);
  ASSERT_NE(fd, -1);
  int error = 0;
  EXPECT_EQ(write_all(fd, "row\n", &error), Written::all);
  CloseHandle(reader);
  EXPECT_EQ(write_all(fd, "row\n", &error), Written::reader_gone);
  _close(fd);
  EXPECT_EQ(write_all(fd, "row\n", &error), Written::failed);
}

}  // namespace
}  // namespace tagspan::port
