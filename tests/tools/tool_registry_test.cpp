// The developer tool finds its subcommands and refuses unknown ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

TEST(PlavoTool, UnknownSubcommandIsRefused) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  const std::string command = std::string(tool) + " no-such thing >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// "--help" prints a subcommand's usage and is never taken as one of its arguments: a command
// that writes into a folder must not make a folder named "--help".
TEST(PlavoTool, HelpPrintsUsageAndWritesNothing) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  const std::string dir = ::testing::TempDir() + "plavo_tool_help";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string command =
      "cd '" + dir + "' && " + std::string(tool) + " data make-demo --help > out.txt 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/--help"));
  std::ifstream out(dir + "/out.txt");
  const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("usage: plavo-tool data make-demo OUTDIR"), std::string::npos) << text;
  std::filesystem::remove_all(dir);
}
