// Programs started and not waited for: their exits are collected, so no zombie stays behind.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "engine/core/desktop_open.h"

namespace {

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 once the process is gone.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

TEST(DetachedPrograms, AFinishedChildIsReapedAndAMissingProgramIsReported) {
  const pid_t child = StartDetachedProgram({"true", "an argument"});
  ASSERT_GT(child, 0);
  // A child nobody waits for stays a zombie forever; a reaped one leaves the process table.
  char state = ProcessState(child);
  for (int i = 0; i < 500 && state != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = ProcessState(child);
  }
  EXPECT_EQ(state, 0) << "state " << state;

  EXPECT_EQ(StartDetachedProgram({"plavo-no-such-program"}), -1);
  EXPECT_EQ(StartDetachedProgram({}), -1);
}

}  // namespace
