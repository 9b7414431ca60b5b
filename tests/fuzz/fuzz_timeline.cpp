// libFuzzer entry point; see run_input.hpp.
#include <cstddef>
#include <cstdint>

#include "run_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  run_input(data, size);
  return 0;
}
