// The suggestion rule: which known names are close enough to a name that
// matched nothing to be offered in its place ("did you mean ...").
#ifndef TAGSPAN_HISTORY_CLOSE_NAMES_HPP_
#define TAGSPAN_HISTORY_CLOSE_NAMES_HPP_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tagspan {

// The `candidates` closest to `given`: those that differ from it in letter
// case or Unicode normalization form (NFC against NFD) alone, or else those the
// fewest edits away (inserting, deleting or replacing a character, or swapping
// two neighbours; case is free), at most two edits for a name of five
// characters or more, one for two to four, none for shorter. Sorted and without
// repeats; empty when none is that close, or when more than three are equally
// close, which helps nobody choose. Bytes that are not UTF-8 count as
// characters of their own.
std::vector<std::string_view> close_names(
    std::string_view given, std::span<const std::string_view> candidates);

// When `name` is `given` in another normalization form (the same text, as a
// terminal shows it, in other code points), what differs:
// "U+00E9 where the name given has U+0065 U+0301"; else empty.
std::string form_difference(std::string_view given, std::string_view name);

// When `name` looks like `given` on a screen without being it in another
// normalization form (a character that is not seen, such as U+200B or a
// bidirectional control, added or left out; a look-alike from another
// script, such as Cyrillic U+0435 for e, as Unicode's confusables map the
// Cyrillic and Greek letters that look like a Latin one), what
// differs: "U+200B where the name given has nothing",
// "U+0435 where the name given has U+0065"; else empty.
std::string lookalike_difference(std::string_view given, std::string_view name);

}  // namespace tagspan

#endif  // TAGSPAN_HISTORY_CLOSE_NAMES_HPP_
