// A fresh folder under the system's temporary folder for one test, removed afterwards. Each
// gets a unique name, so suites that run at the same time never share files.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class TempFolder {
 public:
  TempFolder() : owner_(getpid()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "plavo_test_XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  // Only the process that made the folder removes it: a process forked from a test (a death
  // test's child, which ends through exit) runs the destructors of the folders it took along,
  // and removed a folder kept for the whole program, as the one demo build, under the tests
  // that came after it.
  ~TempFolder() {
    if (getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  pid_t owner_;
  std::string path_;
};
