// Builds small zip archives for the extraction tests with minizip's writer: entries with raw
// (code page or UTF-8) names, folder entries, link entries made on a Unix-like system.
#pragma once

#include <minizip/zip.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace download_test {

struct ZipEntry {
  std::string name;
  std::string data;
  bool utf8Name = false;
  bool link = false;
  bool stored = false;  // written without compression
};

inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  for (const ZipEntry& e : entries) {
    zip_fileinfo info{};
    uLong versionMadeBy = 20;
    if (e.link) {
      versionMadeBy = (3u << 8) | 20;
      info.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
    }
    const uLong flags = e.utf8Name ? 0x800 : 0;
    if (zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.stored ? 0 : Z_DEFLATED,
                                e.stored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                nullptr, 0, versionMadeBy, flags, 0) != ZIP_OK) {
      zipClose(zip, nullptr);
      return false;
    }
    zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size()));
    zipCloseFileInZip(zip);
  }
  return zipClose(zip, nullptr) == ZIP_OK;
}

}  // namespace download_test
