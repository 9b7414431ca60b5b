// Every seed and every past fuzzer finding, through the fuzz target's path.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/run_input.hpp"

namespace {

namespace fs = std::filesystem;

// Replays each file of the two folders through run_input_and_chunks, where a broken check aborts
// the whole test process rather than failing an expectation.
TEST(FuzzCorpus, EverySeedAndFindingEndsInAReportOrAMessage) {
  std::size_t inputs = 0;
  for (const char* folder : {"corpus", "regressions"}) {
    fs::path dir = fs::path(TAGSPAN_FUZZ_DIR) / folder;
    if (!fs::exists(dir)) continue;
    for (const fs::directory_entry& file : fs::directory_iterator(dir)) {
      std::ifstream in(file.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)),
                        std::istreambuf_iterator<char>());
      SCOPED_TRACE(file.path().string());
      // An empty file is size 0, on which both halves return before reading data[0].
      run_input_and_chunks(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           bytes.size());
      ++inputs;
    }
  }
  // Missing folders are skipped above, so without this a wrong TAGSPAN_FUZZ_DIR would pass with
  // nothing run.
  EXPECT_GT(inputs, 0u);
}

}  // namespace
