// The line-by-line comparison of two state dumps.
#include "library/core/state_lines.h"

#include <algorithm>
#include <map>
#include <set>

namespace ZeRad {

// Indexes the earlier dump by the text before the first '=', then walks the later dump against
// that index, so lines match by name wherever they stand. Changed and added lines come out in the
// order of `after`; names found only in `before` follow at the end, sorted by name.
std::vector<std::string> DiffStateLines(const std::vector<std::string>& before, const std::vector<std::string>& after,
                                        const std::vector<std::string>& ignoredPrefixes) {
  const auto ignored = [&](const std::string& line) {
    return std::any_of(ignoredPrefixes.begin(), ignoredPrefixes.end(),
                       [&](const std::string& prefix) { return line.compare(0, prefix.size(), prefix) == 0; });
  };
  // A line without '=' is its own key, since substr then takes the whole line.
  const auto keyOf = [](const std::string& line) { return line.substr(0, line.find('=')); };
  std::map<std::string, std::string> old;
  for (const std::string& line : before) {
    // A name repeated in `before` keeps only its last line.
    if (!ignored(line)) old[keyOf(line)] = line;
  }
  std::vector<std::string> changes;
  std::set<std::string> seen;
  for (const std::string& line : after) {
    if (ignored(line)) continue;
    const std::string key = keyOf(line);
    seen.insert(key);
    const auto found = old.find(key);
    if (found == old.end()) {
      changes.push_back("+" + line);
    } else if (found->second != line) {
      changes.push_back("-" + found->second);
      changes.push_back("+" + line);
    }
  }
  for (const auto& [key, line] : old) {
    if (seen.count(key) == 0) changes.push_back("-" + line);
  }
  return changes;
}

}  // namespace ZeRad
