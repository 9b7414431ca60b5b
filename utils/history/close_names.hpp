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
// fewest edits away (insert, delete, replace, swap neighbours; case free):
// at most 2 for a name of 5 characters or more, 1 from 2, none below. Empty
// when more than three are equally close. A byte not UTF-8 is a character.
std::vector<std::string_view> close_names(
    std::string_view given, std::span<const std::string_view> candidates);

// When `name` is `given` in another normalization form, what differs:
// "U+00E9 where the name given has U+0065 U+0301"; else empty.
std::string form_difference(std::string_view given, std::string_view name);

// When `name` looks like `given` without being it in another form (a
// character that is not seen, U+200B, added or left out; a Cyrillic or Greek
// look-alike of a Latin letter, as Unicode's confusables map them), what
// differs: "U+0435 where the name given has U+0065"; else empty.
std::string lookalike_difference(std::string_view given, std::string_view name);

}  // namespace tagspan

#endif  // TAGSPAN_HISTORY_CLOSE_NAMES_HPP_
