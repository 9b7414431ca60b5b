// A test helper: a timeline as fossil prints it, made from a few words per
// check-in.
#ifndef TAGSPAN_TESTS_TIMELINE_JSON_HPP_
#define TAGSPAN_TESTS_TIMELINE_JSON_HPP_

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace tagspan::testing_helpers {

// A check-in of a test timeline: its tags in the order fossil lists them,
// space-separated, and its comment. Implicit, so that a table can give a
// check-in without a comment as its tags alone.
struct Checkin {
  Checkin(const char* tags, const char* comment = "")
      : tags(tags), comment(comment) {}
  const char* tags;
  const char* comment;
};

// The timeline of `oldest_first`, newest first as fossil prints it. Check-in
// i has the uuid "cI0123456789abcdef", the user "dev" and a timestamp i
// minutes after 2024-01-31 14:07 UTC.
inline std::string TimelineJson(const std::vector<Checkin>& oldest_first) {
  std::string json = R"({"payload":{"timeline":[)";
  for (std::size_t i = oldest_first.size(); i-- > 0;) {
    std::istringstream words(oldest_first[i].tags);
    std::string tags, word;
    while (words >> word) tags += (tags.empty() ? "\"" : ",\"") + word + "\"";
    json += R"({"uuid":"c)" + std::to_string(i) +
            R"(0123456789abcdef","timestamp":)" +
            std::to_string(1706710020 + 60 * i) +
            R"(,"user":"dev","comment":")" + oldest_first[i].comment +
            R"(","tags":[)" + tags + "]}";
    if (i != 0) json += ',';
  }
  return json + "]}}";
}

}  // namespace tagspan::testing_helpers

#endif  // TAGSPAN_TESTS_TIMELINE_JSON_HPP_
