// Which known names are close enough to one that matched nothing to be
// offered in its place, and what tells a look-alike from the name given.
#ifndef TAGSPAN_HISTORY_CLOSE_NAMES_HPP_
#define TAGSPAN_HISTORY_CLOSE_NAMES_HPP_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tagspan {

// The `candidates` closest to `given`, sorted, without repeats: those that
// differ in letter case or normalization form (NFC, NFD) alone, or else the
// fewest edits away (insert, delete, replace, swap neighbours; case free), at
// most two for a name of five characters or more, one for two to four, none
// for shorter. Empty when more than three are equally close. A byte that is
// not UTF-8 counts as a character.
std::vector<std::string_view> close_names(
    std::string_view given, std::span<const std::string_view> candidates);

// What differs when `name` looks like `given` but is another text, in the
// note's words: " (the same text in another Unicode form: U+00E9 where the
// name given has U+0065 U+0301)"; or, for a character that is not seen
// (U+200B) or a Cyrillic or Greek look-alike of a Latin letter (as Unicode's
// confusables map them), " (a look-alike of the name given: U+0435 where the
// name given has U+0065)". Else empty.
std::string what_differs(std::string_view given, std::string_view name);

}  // namespace tagspan

#endif  // TAGSPAN_HISTORY_CLOSE_NAMES_HPP_
