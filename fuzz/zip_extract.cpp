// Fuzz target: unpacking an arbitrary zip archive into a scratch folder. Whatever the entries
// claim, nothing may be written outside that folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/zip_extract.h"
#include "fuzz/engine_start.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path root = fs::temp_directory_path() / ("plavo_fuzz_zip_" + std::to_string(::getpid()));
  const fs::path zip = root / "in.zip";
  const fs::path out = root / "box" / "out";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(out, ec);
  std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  ExtractZipArchive(zip.string(), out.string() + "/");
  // Only the archive and the output folder may exist beside each other.
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "in.zip" && name != "box") std::abort();
  }
  for (const auto& entry : fs::directory_iterator(root / "box")) {
    if (entry.path().filename() != "out") std::abort();
  }
  fs::remove_all(root, ec);
  return 0;
}
