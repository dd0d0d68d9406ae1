// The demo game for the tests that play it: built by its script into a folder, with the player
// beside it. The run names the tool, the player and the source folder (ctest sets them).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

struct DemoBuildPaths {
  std::string tool, player, source;
};

// The paths the run names; none for a test program started by hand.
inline std::optional<DemoBuildPaths> DemoBuildPathsFromEnvironment() {
  const char* tool = std::getenv("PLAVO_TOOL");
  const char* player = std::getenv("PLAVO_PLAYER");
  const char* source = std::getenv("PLAVO_SOURCE_DIR");
  if (tool == nullptr || player == nullptr || source == nullptr) return std::nullopt;
  return DemoBuildPaths{tool, player, source};
}

// Builds the demo game into `game` and copies the player into it. Call through
// ASSERT_NO_FATAL_FAILURE.
inline void BuildDemoGame(const DemoBuildPaths& paths, const std::string& game) {
  ASSERT_EQ(std::system(("sh " + paths.source + "/demo/build-demo.sh " + paths.tool + " " + game + " > /dev/null").c_str()), 0);
  std::filesystem::copy_file(paths.player, game + "/Plavo");
}
