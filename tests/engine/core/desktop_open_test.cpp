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
  // Polled until it is gone, for a minute at most: a count of tries ran out sooner on a loaded
  // machine, where the reaper may wait long for its turn.
  char state = ProcessState(child);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (state != 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = ProcessState(child);
  }
  EXPECT_EQ(state, 0) << "state " << state;

  EXPECT_EQ(StartDetachedProgram({"plavo-no-such-program"}), -1);
  EXPECT_EQ(StartDetachedProgram({}), -1);
}

}  // namespace
