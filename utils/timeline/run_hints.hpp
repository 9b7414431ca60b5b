// Hints from where fossil runs: PATH, the checkout, the limits in force.
#ifndef TAGSPAN_TIMELINE_RUN_HINTS_HPP_
#define TAGSPAN_TIMELINE_RUN_HINTS_HPP_

#include <string>
#include <string_view>

#include "port/port.hpp"

namespace tagspan::detail {

// The hint for a fossil that printed nothing, by how it ended, whether
// tagspan `heard` its standard error, and the limits on memory in force.
std::string no_json_hint(port::ExitStatus status, bool heard);

// The message for a fossil that found no repository to open: outside a
// checkout, or inside one whose repository it could not open; fossil's own
// words for that, `said`, at its end.
std::string no_repository_message(std::string_view said);

}  // namespace tagspan::detail

#endif  // TAGSPAN_TIMELINE_RUN_HINTS_HPP_
