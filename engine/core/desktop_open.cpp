// StartDetachedProgram and OpenWithDesktop.
#include "engine/core/desktop_open.h"
#include "platform/win32/user32_inject.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

pid_t StartDetachedProgram(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return -1;
  std::vector<std::string> owned = arguments;
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  // Waiting for this one child only leaves every other child (and a SIGCHLD handler) alone.
  std::thread([child] {
    Win32Platform_LeaveEndSignalsToMainThread();
    while (waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
    }
  }).detach();
  return child;
}

bool OpenWithDesktop(const std::string& target) { return StartDetachedProgram({"xdg-open", target}) > 0; }
