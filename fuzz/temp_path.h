// Where a fuzz target keeps its files: in the temporary folder the run names (TMPDIR: the smoke
// run gives its targets one under the build folder), else in /tmp. The library looks for an
// archive named after each folder above every file it opens, which lists the folder holding it;
// a shared /tmp full of other programs' files made that listing most of a game target's time.
#pragma once

#include <filesystem>
#include <string>

namespace fuzz_temp {

inline std::string Path(const std::string& name) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return ((error ? std::filesystem::path("/tmp") : folder) / name).string();
}

}  // namespace fuzz_temp
