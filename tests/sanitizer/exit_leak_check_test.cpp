// The leak check at the exit of a sanitized program: a program that has loaded a module with
// thread-local storage (the OpenGL driver does so on a real display) must still end with its
// leak check done, whatever address malloc gave that module's block, and a real leak must still
// be reported. The cases run as child processes of this program, since the check runs at exit.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

extern char** environ;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAVO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PLAVO_TEST_ASAN 1
#endif

constexpr char kCaseVariable[] = "PLAVO_EXIT_CHECK_CASE";

std::filesystem::path ProbeModule() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libplavo_tls_probe.so";
}

// Blocks allocated only to move malloc's next block of the probe's size; kept to the end, so
// that they are no leak. Not a vector: its own growth would take blocks of that size.
void* g_fillers[1 << 16];
void* volatile g_dropped = nullptr;

// The probe module's block on this thread, made 16 bytes past a page boundary: the 16 bytes
// before it are then the allocator's chunk header, which an old C library's header of dynamic
// TLS blocks is looked for in. Null when it could not be placed there.
char* ProbeBlockAfterAPageBoundary() {
  void* module = dlopen(ProbeModule().c_str(), RTLD_NOW);
  if (module == nullptr) return nullptr;
  auto* block = reinterpret_cast<char* (*)()>(dlsym(module, "TlsProbe_Block"));
  if (block == nullptr) return nullptr;
  // Blocks of one size come one after the other: the next one lies a stride past the last.
  size_t n = 0;
  g_fillers[n++] = std::malloc(32);
  g_fillers[n++] = std::malloc(32);
  const auto last = [&] { return reinterpret_cast<std::uintptr_t>(g_fillers[n - 1]); };
  const std::uintptr_t stride = last() - reinterpret_cast<std::uintptr_t>(g_fillers[n - 2]);
  while ((last() + stride) % 4096 != 16 && n < std::size(g_fillers)) g_fillers[n++] = std::malloc(32);
  char* tls = block();  // the C library allocates this thread's block now
  return reinterpret_cast<std::uintptr_t>(tls) % 4096 == 16 ? tls : nullptr;
}

// The cases, run only in the child processes.
TEST(ExitLeakCheckHelper, Case) {
  const char* which = std::getenv(kCaseVariable);
  if (which == nullptr) GTEST_SKIP() << "runs only as a child of the tests below";
  if (std::string(which) == "tls") {
    char* tls = ProbeBlockAfterAPageBoundary();
    ASSERT_NE(tls, nullptr) << "the probe's thread-local block did not land 16 bytes past a page boundary";
    // A block reachable only through the thread-local block is no leak.
    void* kept = std::malloc(100);
    std::memcpy(tls, &kept, sizeof kept);
  } else {
    g_dropped = std::malloc(100);
    g_dropped = nullptr;
  }
}

struct Ending {
  int status = -1;
  std::string output;
};

Ending RunCase(const std::string& which) {
  const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                    ("plavo-exit-check-" + std::to_string(getpid()) + "-" + which + ".txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string filter = "--gtest_filter=ExitLeakCheckHelper.Case";
  char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  setenv(kCaseVariable, which.c_str(), 1);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  unsetenv(kCaseVariable);
  posix_spawn_file_actions_destroy(&actions);
  Ending ending;
  if (spawned == 0) waitpid(pid, &ending.status, 0);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  ending.output = text.str();
  std::filesystem::remove(out);
  return ending;
}

TEST(ExitLeakCheck, EndsWithAThreadLocalBlockPastAPageBoundary) {
#ifndef PLAVO_TEST_ASAN
  GTEST_SKIP() << "the leak check runs in the sanitized build only";
#endif
  ASSERT_TRUE(std::filesystem::exists(ProbeModule())) << ProbeModule();
  const Ending ending = RunCase("tls");
  EXPECT_TRUE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 0) << ending.output;
  EXPECT_EQ(ending.output.find("LeakSanitizer"), std::string::npos) << ending.output;
}

TEST(ExitLeakCheck, StillReportsALeak) {
#ifndef PLAVO_TEST_ASAN
  GTEST_SKIP() << "the leak check runs in the sanitized build only";
#endif
  const Ending ending = RunCase("leak");
  EXPECT_FALSE(WIFEXITED(ending.status) && WEXITSTATUS(ending.status) == 0) << ending.output;
  EXPECT_NE(ending.output.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << ending.output;
}

}  // namespace
