// One fuzz input through the path of a real run: read in chunks, normalise,
// find the timeline, scan it with a few argument triples, lay out the rows.
#ifndef TAGSPAN_TESTS_FUZZ_RUN_INPUT_HPP_
#define TAGSPAN_TESTS_FUZZ_RUN_INPUT_HPP_

#include <cstddef>
#include <cstdint>

// Aborts on anything but a report or a Failure: a crash, another exception,
// or a row that breaks the layout's promises.
void run_input(const std::uint8_t* data, std::size_t size);

// run_input, then the same text read whole and in chunks of random sizes,
// which must come to the same tree or the same kind of failure.
void run_input_and_chunks(const std::uint8_t* data, std::size_t size);

#endif  // TAGSPAN_TESTS_FUZZ_RUN_INPUT_HPP_
