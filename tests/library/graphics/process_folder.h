// The working folder of the tests that start the whole library: one per process, kept until the
// process ends. The library log fixes its folder at its first write, and every later test of the
// same program still writes there, whatever order the tests run in.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

inline const std::filesystem::path& LibraryTestFolder() {
  static const struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("plavo-graphics-" + std::to_string(getpid()));
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}
