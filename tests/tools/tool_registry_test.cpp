// The developer tool finds its subcommands and refuses unknown ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(PlavoTool, UnknownSubcommandIsRefused) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  const std::string command = std::string(tool) + " no-such thing >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}
