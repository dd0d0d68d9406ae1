// Shared helpers of the file-layer tests: a fresh folder per test, files written into it, and
// archives packed from trees described in code.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "library/core/char_code.h"
#include "tools/archive_writer.h"

namespace files_test {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Bytes of a given size and kind: 0 noise, 1 text, 2 sparse binary, 3 long runs.
inline Bytes Sample(size_t size, int kind, unsigned seed = 1) {
  // The same size, kind and seed give the same bytes on each run; another seed gives different
  // noise of the same size.
  Bytes data(size);
  std::mt19937 random(static_cast<unsigned>(size * 31 + kind * 7 + seed));
  static const char kText[] = "勇者はHPを10回復した。\r\nThe hero recovers 10 HP.\r\n";
  for (size_t i = 0; i < size; ++i) {
    switch (kind) {
      case 0: data[i] = static_cast<uint8_t>(random()); break;
      // The random step of 0 or 1 repeats or skips bytes, so the text does not repeat exactly and
      // multi-byte characters may be broken. The - 1 leaves out the terminating zero.
      case 1: data[i] = static_cast<uint8_t>(kText[(i + random() % 2) % (sizeof kText - 1)]); break;
      case 2: data[i] = static_cast<uint8_t>(random() % 5 == 0 ? random() : 0); break;
      // Runs of 997 equal bytes, 13 apart and wrapped to a byte: run 2 holds 26, run 20 holds 260
      // - 256 = 4.
      default: data[i] = static_cast<uint8_t>((i / 997) * 13); break;
    }
  }
  return data;
}

inline plavo::tools::ArchiveSourceEntry File(const std::string& name, Bytes data) {
  plavo::tools::ArchiveSourceEntry entry;
  entry.name = name;
  entry.data = std::move(data);
  entry.writeTime = 133000000000000000ull;  // 2022
  return entry;
}

// Calls nest to describe a whole tree; the outermost folder, given an empty name, serves as the
// archive's root.
inline plavo::tools::ArchiveSourceEntry Dir(const std::string& name,
                                            std::vector<plavo::tools::ArchiveSourceEntry> children) {
  plavo::tools::ArchiveSourceEntry entry;
  entry.name = name;
  entry.directory = true;
  entry.children = std::move(children);
  return entry;
}

inline void WriteBytes(const fs::path& path, const Bytes& data) {
  // Opening a stream for writing does not create missing folders, so they are made first.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A file that cannot be opened gives an empty result, the same as an empty file.
inline Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A folder of its own for each test, removed afterwards; narrow text is UTF-8.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's full name keep tests running side by side out of each other's
    // folders.
    root_ = fs::temp_directory_path() /
            ("plavo_files_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    // Clears what an interrupted run with the same process id may have left.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string Path(const std::string& relative) const { return root_.string() + "/" + relative; }

  // Set in SetUp, so it is still empty in a derived fixture's constructor.
  fs::path root_;
};

}  // namespace files_test
