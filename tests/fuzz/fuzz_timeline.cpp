// libFuzzer entry point: one input through the path of a real run, and the
// same input read whole and in random chunks (see run_input.hpp).
#include <cstddef>
#include <cstdint>

#include "run_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  run_input_and_chunks(data, size);
  return 0;
}
