// A test helper: the call must end the run with a Failure whose message
// holds the given words.
#ifndef TAGSPAN_TESTS_EXPECT_FAILURE_HPP_
#define TAGSPAN_TESTS_EXPECT_FAILURE_HPP_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "timeline.hpp"
#include "timeline/reader.hpp"

template <typename Call>
void ExpectFailure(Call call, std::string_view message) {
  try {
    call();
    ADD_FAILURE() << "no Failure; expected one saying: " << message;
  } catch (const tagspan::Failure& failure) {
    EXPECT_NE(failure.message().find(message), std::string::npos)
        << failure.what();
  }
}

#endif  // TAGSPAN_TESTS_EXPECT_FAILURE_HPP_
