// What only the Windows side of the platform layer does.
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <ostream>
#include <string>

#include "port/port.hpp"
#include "port/windows_common.hpp"

namespace {
// While set, every new[] fails as it does when memory is short.
bool refuse_arrays = false;
}  // namespace

void* operator new[](std::size_t size) {
  void* block = refuse_arrays ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

// The slot of CreateEventW in this program's table of imports, through
// which every call of it goes.
extern "C" HANDLE(WINAPI* __imp_CreateEventW)(LPSECURITY_ATTRIBUTES, BOOL, BOOL,
                                              LPCWSTR);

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

TEST(WindowsConsole, ASliceNeverEndsInHalfAPair) {
  // U+1F600 is the pair D83D DE00, here the third and fourth units.
  const std::wstring text =
      L"ab\xD83D\xDE00"
      L"cd";
  struct Case {
    std::size_t limit, taken;
  };
  for (Case c : {Case{2, 2}, Case{3, 2}, Case{4, 4}, Case{5, 5}, Case{9, 6}}) {
    EXPECT_EQ(console_slice(text, c.limit), c.taken) << c.limit;
  }
}

TEST(WindowsExit, ExceptionsAreNamed) {
  struct Case {
    std::uint32_t code;
    const char* name;
  };
  for (Case c : {Case{0xC0000005, "access violation"},
                 Case{0xC00000FD, "stack overflow"},
                 Case{0xC000001D, "illegal instruction"},
                 Case{0xC0000094, "integer divide by zero"},
                 Case{0xC000013A, "control-C exit"}, Case{0xC0000409, ""}}) {
    EXPECT_EQ(exception_name(static_cast<int>(c.code)), c.name) << c.code;
  }
}

// A folder first on PATH with a copy of this program as fossil.exe, which
// runs no test with the arguments it is given here.
class WindowsStart : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t self[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    folder_ = std::wstring(temp) + L"tagspan-start-" +
              std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CopyFileW(self, (folder_ + L"\\fossil.exe").c_str(), FALSE));
    DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    path_.resize(n);
    path_.resize(GetEnvironmentVariableW(L"PATH", path_.data(), n));
    SetEnvironmentVariableW(L"PATH", folder_.c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"PATH", path_.c_str());
    DeleteFileW((folder_ + L"\\fossil.exe").c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  // The handles open in this process, by their values: wine's
  // GetProcessHandleCount says 0.
  static int handles() {
    int count = 0;
    for (std::uintptr_t value = 4; value < 1 << 16; value += 4) {
      DWORD flags = 0;
      count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags);
    }
    return count;
  }
  // Starts fossil.exe expecting a failure with ENOMEM and no handle left.
  void expect_out_of_memory() {
    const std::string arguments[] = {"--gtest_filter=-*"};
    Child child;
    int error = 0;
    // The runtime keeps handles it opens for the first exception thrown.
    try {
      throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    int before = handles();
    bool started = true;
    EXPECT_NO_THROW(started = start_fossil(arguments, nullptr, &child, &error));
    refuse_arrays = false;
    EXPECT_FALSE(started);
    EXPECT_EQ(error, ENOMEM);
    EXPECT_EQ(handles(), before);
    (void)wait_for(child);
  }

 private:
  std::wstring folder_;
  std::wstring path_;
};

TEST_F(WindowsStart, WorksHere) {
  // The job that holds fossil is made once, by the first start.
  const std::string arguments[] = {"--gtest_filter=-*"};
  Child child;
  int error = 0;
  ASSERT_TRUE(start_fossil(arguments, nullptr, &child, &error)) << error;
  ExitStatus status = wait_for(child);
  EXPECT_EQ(status.kind, ExitStatus::Kind::exited);
  EXPECT_EQ(status.code, 0);
}

// What fossil.exe prints, read in chunks of the sizes in `sizes` in turn.
std::string read_all(std::initializer_list<std::size_t> sizes) {
  const std::string arguments[] = {"--gtest_list_tests",
                                   "--gtest_filter=Windows*"};
  Child child;
  int error = 0;
  EXPECT_TRUE(start_fossil(arguments, nullptr, &child, &error)) << error;
  std::string out;
  char buffer[64];
  for (std::size_t i = 0;; ++i) {
    std::size_t size = sizes.begin()[i % sizes.size()];
    Chunk chunk = read_child(child, buffer, size);
    EXPECT_EQ(chunk.error, 0);
    if (chunk.ended || chunk.error != 0) break;
    EXPECT_LE(chunk.size, size);
    out.append(buffer, std::min(chunk.size, size));
  }
  EXPECT_EQ(child.out, -1);
  (void)wait_for(child);
  return out;
}

TEST_F(WindowsStart, ReadsInChunksOfAnySize) {
  std::string whole = read_all({64});
  EXPECT_NE(whole.find("ReadsInChunksOfAnySize"), std::string::npos);
  EXPECT_EQ(read_all({1, 64, 3, 64, 2}), whole);
  EXPECT_EQ(read_all({64, 1}), whole);
}

TEST_F(WindowsStart, NoMemoryForTheInheritedHandlesList) {
  refuse_arrays = true;
  expect_out_of_memory();
}

TEST_F(WindowsStart, NoEventForReading) {
  static auto refuse = [](LPSECURITY_ATTRIBUTES, BOOL, BOOL,
                          LPCWSTR) -> HANDLE {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  };
  auto* slot = &__imp_CreateEventW;
  DWORD protection = 0;
  ASSERT_TRUE(VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection));
  auto kept = *slot;
  *slot = refuse;
  expect_out_of_memory();
  *slot = kept;
  (void)VirtualProtect(slot, sizeof *slot, protection, &protection);
}

}  // namespace
}  // namespace tagspan::port
