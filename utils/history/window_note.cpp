#include "history/window_note.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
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

// Calls `visit(name)` for each text in the check-in's "tags".
template <typename Visit>
void for_each_tag(const Node* entry, Visit visit) {
  const Node* tags = member(entry, Member::tags);
  // An object is never a list of tags.
  if (tags == nullptr || kind_of(tags) != NodeKind::list) return;
  for (const Node* t : children_of(tags)) {
    if (kind_of(t) == NodeKind::text) visit(text_of(t));
  }
}

bool carries(const Node* entry, std::string_view name) {
  bool found = false;
  for_each_tag(entry, [&](std::string_view tag) { found |= tag == name; });
  return found;
}

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'"; `last` joins the last two, and
// `after(name)`, when given, follows each name.
std::string listed(
    const std::vector<std::string_view>& names, std::string_view last,
    const std::function<std::string(std::string_view)>& after = {}) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) text += i + 1 == names.size() ? last : ", ";
    text += quoted_name(names[i]);
    if (after) text += after(names[i]);
  }
  return text;
}

// When `given` is the hash of a check-in, or its start (at least six hex
// digits, as fossil's commands take it), says that tagspan takes tag names
// and what that check-in's are; else empty.
std::string hash_note(const Node* checkins, std::string_view given) {
  constexpr std::size_t kShortest = 6;
  if (given.size() < kShortest ||
      given.find_first_not_of("0123456789abcdefABCDEF") !=
          std::string_view::npos) {
    return {};
  }
  std::string prefix(given);
  for (char& c : prefix) c = static_cast<char>(std::tolower(c));
  const Node* found = nullptr;
  std::string_view hash;
  for (const Node* entry : children_of(checkins)) {
    const Node* uuid = member(entry, Member::uuid);
    if (uuid != nullptr && kind_of(uuid) == NodeKind::text &&
        text_of(uuid).starts_with(prefix)) {
      found = entry;
      hash = text_of(uuid);
      break;
    }
  }
  if (found == nullptr) return {};
  std::vector<std::string_view> tags;
  for_each_tag(found, [&](std::string_view tag) { tags.push_back(tag); });
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  std::string text = "; " + quoted_name(given) + " is " +
                     (prefix.size() == hash.size() ? "the hash of check-in "
                                                   : "the start of the hash "
                                                     "of check-in ") +
                     std::string(hash.substr(0, 10)) +
                     ", and tagspan takes tag names, not hashes; ";
  if (tags.empty()) return text + "that check-in has no tags";
  return text + "that check-in carries " + listed(tags, " and ");
}

// What `given` is if it is a check-in's hash, else the `names` close to it.
std::string did_you_mean(const Node* checkins, std::string_view given,
                         const std::unordered_set<std::string_view>& names) {
  std::string hash = hash_note(checkins, given);
  if (!hash.empty()) return hash;
  // fossil keeps a tag NAME as "sym-NAME", which `fossil tag list --raw` and
  // its web pages show; the JSON timeline never does.
  constexpr std::string_view kSym = "sym-";
  if (given.starts_with(kSym) && names.contains(given.substr(kSym.size()))) {
    return "; did you mean " + quoted_name(given.substr(kSym.size())) + " (" +
           quoted_name(given) + " is fossil's internal name of the tag)?";
  }
  // "tag:NAME" is how fossil's commands name the check-in with a tag.
  constexpr std::string_view kTag = "tag:";
  if (given.starts_with(kTag) && names.contains(given.substr(kTag.size()))) {
    return "; did you mean " + quoted_name(given.substr(kTag.size())) + " (" +
           quoted_name(given) +
           " is how fossil's commands name the check-in that carries the "
           "tag)?";
  }
  std::vector<std::string_view> candidates(names.begin(), names.end());
  std::vector<std::string_view> close = close_names(given, candidates);
  if (close.empty()) return {};
  // A name that looks like the one given says what really differs.
  auto form = [&](std::string_view name) {
    std::string differs = form_difference(given, name);
    if (!differs.empty()) {
      return " (the same text in another Unicode form: " + differs + ")";
    }
    differs = lookalike_difference(given, name);
    if (differs.empty()) return differs;
    return " (a look-alike of the name given: " + differs + ")";
  };
  return "; did you mean " + listed(close, " or ", form) + "?";
}

// Every name in the timeline but `other`, or, given `branch`, only those on
// its check-ins, its own name left out: that never opens or closes the window.
std::unordered_set<std::string_view> names_seen(const Node* checkins,
                                                const std::string_view* branch,
                                                std::string_view other) {
  std::unordered_set<std::string_view> names;
  for (const Node* entry : children_of(checkins)) {
    if (branch != nullptr && !carries(entry, *branch)) continue;
    for_each_tag(entry, [&](std::string_view tag) {
      if ((branch == nullptr || tag != *branch) && tag != other) {
        names.insert(tag);
      }
    });
  }
  return names;
}

// Where the check-ins that carry `start_tag`, none of them on the branch,
// are; empty if there are none. fossil's JSON does not say which tag of a
// check-in is its branch; the one that the most check-ins carry is, as a
// rule, since a branch tag runs along the branch. Of equally common tags the
// first by name is taken: fossil's order of a check-in's tags is not fixed.
std::string start_elsewhere(const Node* checkins, std::string_view start_tag) {
  std::unordered_map<std::string_view, std::size_t> uses;
  std::vector<const Node*> holders;
  // A check-in whose one tag is the name is on a branch of that name.
  bool a_branch = false;
  for (const Node* entry : children_of(checkins)) {
    bool holds = false;
    std::size_t tags = 0;
    for_each_tag(entry, [&](std::string_view tag) {
      ++uses[tag];
      ++tags;
      holds |= tag == start_tag;
    });
    if (holds) holders.push_back(entry);
    a_branch |= holds && tags == 1;
  }
  if (holders.empty()) return {};
  std::vector<std::string_view> branches;
  std::unordered_set<std::string_view> listed_already;
  std::size_t as_branch = 0;
  for (auto h = holders.rbegin(); h != holders.rend(); ++h) {
    std::string_view likely;
    std::size_t most = 0;
    for_each_tag(*h, [&](std::string_view tag) {
      if (tag == start_tag) return;
      std::size_t n = uses[tag];
      if (n > most || (n == most && tag < likely)) {
        most = n;
        likely = tag;
      }
    });
    // A branch's name commoner than every other tag of its check-in is
    // most likely that check-in's branch; its other tags are no branches.
    if (a_branch && uses[start_tag] > most) {
      ++as_branch;
      continue;
    }
    if (most != 0 && listed_already.insert(likely).second) {
      branches.push_back(likely);
    }
  }
  if (as_branch == holders.size()) {
    return "; " + quoted_name(start_tag) +
           " is another branch's name, not a tag on a check-in of this one";
  }
  std::string text = "; " + quoted_name(start_tag) + " is on " +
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
// few check-ins given first, a name that twice as many carry given second)
// and the other order would match, says so; else empty.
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
                   [](const Node*, std::size_t) {})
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

// The oldest check-in of `branch` that carries `end_tag`, as a window tag,
// by its name in fossil's timeline: ten digits of its uuid.
std::string first_end(const Node* checkins, std::string_view branch,
                      std::string_view start_tag, std::string_view end_tag) {
  std::string name;
  for (const Node* entry : children_of(checkins)) {
    const Node* uuid = member(entry, Member::uuid);
    WindowTags found = window_tags(entry, branch, start_tag, end_tag);
    if (!found.on_branch || !found.end) continue;
    bool named = uuid != nullptr && kind_of(uuid) == NodeKind::text;
    name = named ? text_of(uuid).substr(0, 10) : std::string_view();
  }
  return name;
}

}  // namespace

std::string window_note(const Node* checkins, std::string_view branch,
                        std::string_view start_tag, std::string_view end_tag,
                        const WindowSeen& seen) {
  if (seen.matched()) return {};
  if (!seen.on_branch) {
    std::string note = "no check-in is on the branch " + quoted_name(branch) +
                       ", so the report is empty";
    return note +
           did_you_mean(checkins, branch, names_seen(checkins, nullptr, {}));
  }
  if (!seen.opened) {
    std::string note = "no check-in of the branch " + quoted_name(branch) +
                       " carries the start tag " + quoted_name(start_tag) +
                       ", so the report is empty";
    if (start_tag == branch) {
      return note + "; a branch's own name never opens the window";
    }
    std::string elsewhere = start_elsewhere(checkins, start_tag);
    if (!elsewhere.empty()) return note + elsewhere;
    // The end tag as the start too would give one row: no help.
    return note + did_you_mean(checkins, start_tag,
                               names_seen(checkins, &branch, end_tag));
  }
  if (!seen.closed) {
    std::string note = "no check-in of the branch " + quoted_name(branch) +
                       " carries the end tag " + quoted_name(end_tag) +
                       ", so the report runs to its newest check-in";
    if (end_tag == branch) {
      return note + "; a branch's own name never closes the window";
    }
    // Swapped, the tag's check-in carries the branch, so the window opened.
    std::string swapped = looks_swapped(checkins, branch, start_tag, end_tag);
    if (!swapped.empty()) return note + swapped;
    std::string elsewhere = start_elsewhere(checkins, end_tag);
    if (!elsewhere.empty()) return note + elsewhere;
    return note + did_you_mean(checkins, end_tag,
                               names_seen(checkins, &branch, start_tag));
  }
  std::string where = first_end(checkins, branch, start_tag, end_tag);
  return "the end tag " + quoted_name(end_tag) + " is on " +
         (where.empty() ? "a check-in" : "check-in " + where) +
         " of the branch " + quoted_name(branch) +
         ", older than the first one that carries the start tag " +
         quoted_name(start_tag) +
         ", so the window closed before it opened and the report is empty";
}

}  // namespace tagspan
