#include "history/window_note.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "arguments.hpp"
#include "history/checkin.hpp"
#include "history/close_names.hpp"

namespace tagspan {

namespace {

using Names = std::vector<std::string_view>;
using NameSet = std::unordered_set<std::string_view>;

// Whether the check-in `entry` carries the tag `name`.
bool carries(const Node* entry, std::string_view name) {
  return window_tags(entry, name, {}, {}).on_branch;
}

// The check-in's hash, or empty if fossil gave none.
std::string_view uuid_of(const Node* entry) {
  const Node* uuid = member(entry, Member::uuid);
  return uuid == nullptr ? std::string_view() : text_of(uuid);
}

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'": `last` joins the last two, and
// `after(name)`, when given, follows each name.
std::string listed(
    const Names& names, std::string_view last,
    const std::function<std::string(std::string_view)>& after = {}) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) text += i + 1 == names.size() ? last : ", ";
    text += quoted_name(names[i]) + (after ? after(names[i]) : "");
  }
  return text;
}

// When `given` is a check-in's hash, or its first six hex digits or more as
// fossil's commands take it: that tagspan takes tag names, and the check-in's.
std::string hash_note(const Node* checkins, std::string_view given) {
  if (given.size() < 6 ||
      given.find_first_not_of("0123456789abcdefABCDEF") != given.npos) {
    return {};
  }
  std::string prefix(given);
  for (char& c : prefix) c = static_cast<char>(std::tolower(c));
  for (const Node* entry : children_of(checkins)) {
    std::string_view hash = uuid_of(entry);
    if (!hash.starts_with(prefix)) continue;
    Names tags;
    for_each_tag(entry, [&](std::string_view tag) { tags.push_back(tag); });
    std::ranges::sort(tags);
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    return "; " + quoted_name(given) + " is " +
           (prefix.size() == hash.size()
                ? "the hash of check-in "
                : "the start of the hash of check-in ") +
           std::string(hash.substr(0, 10)) +
           ", and tagspan takes tag names, not hashes; " +
           (tags.empty() ? "that check-in has no tags"
                         : "that check-in carries " + listed(tags, " and "));
  }
  return {};
}

// What `given` is if it is a check-in's hash, else the names close to it:
// of all in the timeline but `other`, or, given `branch`, of those on its
// check-ins but its own, which never opens or closes the window.
std::string did_you_mean(const Node* checkins, std::string_view given,
                         const std::string_view* branch,
                         std::string_view other) {
  std::string hash = hash_note(checkins, given);
  if (!hash.empty()) return hash;
  NameSet names;
  for (const Node* entry : children_of(checkins)) {
    if (branch != nullptr && !carries(entry, *branch)) continue;
    for_each_tag(entry, [&](std::string_view tag) {
      if ((branch == nullptr || tag != *branch) && tag != other) {
        names.insert(tag);
      }
    });
  }
  // fossil keeps a tag NAME as "sym-NAME" (`fossil tag list --raw`, its web
  // pages; never the JSON timeline), and its commands take "tag:NAME".
  static constexpr std::string_view kPrefixes[][2] = {
      {"sym-", " is fossil's internal name of the tag)?"},
      {"tag:",
       " is how fossil's commands name the check-in that carries the "
       "tag)?"}};
  for (const auto& [prefix, what] : kPrefixes) {
    if (!given.starts_with(prefix)) continue;
    std::string_view name = given.substr(prefix.size());
    if (names.contains(name)) {
      return "; did you mean " + quoted_name(name) + " (" + quoted_name(given) +
             std::string(what);
    }
  }
  Names close = close_names(given, Names(names.begin(), names.end()));
  if (close.empty()) return {};
  return "; did you mean " +
         listed(
             close, " or ",
             [&](std::string_view name) { return what_differs(given, name); }) +
         "?";
}

// Where the check-ins that carry `tag`, none of them on the branch, are;
// empty if there are none. fossil's JSON does not say which tag is a
// check-in's branch: as a rule the one that most check-ins carry, a branch
// tag running along its branch; of equally common ones the first by name, as
// fossil's order of a check-in's tags is not fixed.
std::string tag_elsewhere(const Node* checkins, std::string_view tag) {
  std::unordered_map<std::string_view, std::size_t> uses;
  std::vector<const Node*> holders;
  bool a_branch = false;  // a check-in whose one tag is `tag` is on a branch
  for (const Node* entry : children_of(checkins)) {
    bool holds = false;
    std::size_t tags = 0;
    for_each_tag(entry, [&](std::string_view name) {
      ++uses[name];
      ++tags;
      holds |= name == tag;
    });
    if (holds) holders.push_back(entry);
    a_branch |= holds && tags == 1;
  }
  if (holders.empty()) return {};
  Names branches;
  NameSet listed_already;
  std::size_t as_branch = 0;
  for (auto h = holders.rbegin(); h != holders.rend(); ++h) {
    std::string_view likely;
    std::size_t most = 0;
    for_each_tag(*h, [&](std::string_view name) {
      std::size_t n = uses[name];
      if (name != tag && (n > most || (n == most && name < likely))) {
        most = n;
        likely = name;
      }
    });
    // A branch's name commoner than every other tag of its check-in is most
    // likely that check-in's branch; its other tags are no branches.
    if (a_branch && uses[tag] > most) {
      ++as_branch;
    } else if (most != 0 && listed_already.insert(likely).second) {
      branches.push_back(likely);
    }
  }
  if (as_branch == holders.size()) {
    return "; " + quoted_name(tag) +
           " is another branch's name, not a tag on a check-in of this one";
  }
  std::string text = "; " + quoted_name(tag) + " is on " +
                     (holders.size() == 1 ? "a check-in of another branch"
                                          : "check-ins of other branches");
  if (branches.empty()) return text;
  std::size_t more = branches.size() > 3 ? branches.size() - 3 : 0;
  branches.resize(branches.size() - more);
  text += " (tagged " + listed(branches, more == 0 ? " or " : ", ");
  if (more != 0) text += " or " + std::to_string(more) + " more";
  return text + ")";
}

// When `branch` looks like a tag and `start_tag` like the branch (a tag of
// few check-ins given first, a name that twice as many carry second) and the
// other order would match, says so; else empty.
std::string looks_swapped(const Node* checkins, std::string_view branch,
                          std::string_view start_tag,
                          std::string_view end_tag) {
  std::size_t branch_uses = 0;
  std::size_t start_uses = 0;
  for (const Node* entry : children_of(checkins)) {
    branch_uses += carries(entry, branch) ? 1 : 0;
    start_uses += carries(entry, start_tag) ? 1 : 0;
  }
  if (branch_uses * 2 > start_uses ||
      !walk_window(checkins, start_tag, branch, end_tag,
                   [](const Node*, std::size_t, std::size_t) {})
           .matched()) {
    return {};
  }
  return "; the arguments look swapped: " + quoted_name(branch) + " is on " +
         std::to_string(branch_uses) +
         (branch_uses == 1 ? " check-in" : " check-ins") + " and " +
         quoted_name(start_tag) + " on " + std::to_string(start_uses) +
         ", and the order " + quoted_name(start_tag) + " " +
         quoted_name(branch) + " " + quoted_name(end_tag) + " would match";
}

}  // namespace

std::string window_note(const Node* checkins, std::string_view branch,
                        std::string_view start_tag, std::string_view end_tag,
                        const WindowSeen& seen) {
  if (seen.matched()) return {};
  if (!seen.on_branch) {
    return "no check-in is on the branch " + quoted_name(branch) +
           ", so the report is empty" +
           did_you_mean(checkins, branch, nullptr, {});
  }
  if (seen.opened && seen.closed) {
    // The oldest check-in of the branch with the end tag, by its name in
    // fossil's timeline: ten digits of its uuid.
    std::string_view where;
    for (const Node* entry : children_of(checkins)) {
      WindowTags found = window_tags(entry, branch, start_tag, end_tag);
      if (found.on_branch && found.end) where = uuid_of(entry).substr(0, 10);
    }
    return "the end tag " + quoted_name(end_tag) + " is on " +
           (where.empty() ? "a check-in" : "check-in " + std::string(where)) +
           " of the branch " + quoted_name(branch) +
           ", older than the first one that carries the start tag " +
           quoted_name(start_tag) +
           ", so the window closed before it opened and the report is empty";
  }
  // The start tag, or else the end tag, that no check-in of the branch has.
  bool start = !seen.opened;
  std::string_view tag = start ? start_tag : end_tag;
  std::string note = "no check-in of the branch " + quoted_name(branch) +
                     " carries the " + (start ? "start tag " : "end tag ") +
                     quoted_name(tag) +
                     (start ? ", so the report is empty"
                            : ", so the report runs to its newest check-in");
  if (tag == branch) {
    return note + (start ? "; a branch's own name never opens the window"
                         : "; a branch's own name never closes the window");
  }
  // Swapped, the start tag's check-in carries the branch: the window opened.
  std::string more =
      start ? "" : looks_swapped(checkins, branch, start_tag, end_tag);
  if (more.empty()) more = tag_elsewhere(checkins, tag);
  // The other window tag in this one's place would give one row: no help.
  if (more.empty()) {
    more = did_you_mean(checkins, tag, &branch, start ? end_tag : start_tag);
  }
  return note + more;
}

}  // namespace tagspan
