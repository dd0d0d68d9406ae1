// The developer tool finds its subcommands and refuses unknown ones.
#include <gtest/gtest.h>
#include <unistd.h>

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

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Each subcommand registers itself from its own file, which nothing else refers to: the tool
// lists every one of them, also those no other test runs.
TEST(PlavoTool, ListsEverySubcommand) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  const std::string dir = ::testing::TempDir() + "plavo_tool_list_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const int status = std::system(("'" + std::string(tool) + "' 2> '" + dir + "/list.txt'").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string list = ReadWhole(dir + "/list.txt");
  // Commands without a name ("draw", "shader-code") take every word after their group.
  const char* const commands[] = {
      "archive pack",       "archive list",        "archive cat",   "catalog generate",
      "data dump",          "data make-test-game", "data make-demo", "draw ",
      "font builtin-data",  "font data-samples",   "image info",    "image convert",
      "sound midi-tune",    "model-shader-code ",  "movie make",    "movie frames",
      "shader-code ",       "sound decode",        "sound tone",
  };
  for (const char* command : commands) {
    EXPECT_NE(list.find("\n  " + std::string(command) + " "), std::string::npos)
        << command << "\n" << list;
  }
  std::filesystem::remove_all(dir);
}

// A command whose output cannot be written says so, naming the place, and fails: a user who
// reads nothing on the screen takes the run for done. The output goes below a plain file,
// where no one can write.
TEST(PlavoTool, OutputThatCannotBeWrittenIsReported) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  // A folder of this run's own: two runs at once on one machine (two builds' suites) removed
  // each other's.
  const std::string dir = ::testing::TempDir() + "plavo_tool_unwritable_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string t = "cd '" + dir + "' && " + std::string(tool);
  ASSERT_EQ(std::system((t + " sound tone tone.wav 0.1 > /dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((t + " movie make movie.ogv --frames 3 --size 32x32 > /dev/null 2>&1").c_str()), 0);
  std::ofstream(dir + "/plain") << "a file, not a folder";
  struct Case {
    const char* command;
    const char* output;  // what the error names
  };
  const Case cases[] = {
      {"sound tone plain/out.wav 0.1", "plain/out.wav"},
      {"sound decode tone.wav plain/out.wav", "plain/out.wav"},
      {"sound midi-tune plain/out.mid", "plain/out.mid"},
      {"movie make plain/out.ogv", "plain/out.ogv"},
      {"movie frames movie.ogv plain/frames", "plain/frames"},
      {"image convert nothing.png plain/out.png", "nothing.png"},
      {"catalog generate nothing.txt plain/out.cpp", "nothing.txt"},
      {"data make-demo plain/game", "plain/game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const int status = std::system((t + " " + c.command + " > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::string err = ReadWhole(dir + "/err.txt");
    EXPECT_NE(err.find(c.output), std::string::npos) << "standard error: " << err;
    // Nothing on standard output counts a piece of work as done.
    EXPECT_EQ(ReadWhole(dir + "/out.txt").find("wrote 1"), std::string::npos) << ReadWhole(dir + "/out.txt");
  }
  std::filesystem::remove_all(dir);
}
