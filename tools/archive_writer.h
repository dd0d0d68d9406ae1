// The packer: builds an archive in the library's format from a tree of files, with every
// choice the format allows (raw or packed index, LZ, Huffman whole or head-and-tail, keyed or
// not). Used by `plavo-tool archive pack`, the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plavo::tools {

enum class ArchiveCoding {
  None,     // files stored as they are
  Lz,       // every file LZ-packed
  Huffman,  // every file Huffman-coded
  Both,     // every file LZ-packed, then Huffman-coded
  Auto,     // per file, each stage only when it makes the file smaller
};

// Encoded streams kept between packs of the same data (keyed by the data's address and size),
// for callers that pack one tree in many forms.
struct ArchiveEncodeCache {
  std::map<std::pair<const uint8_t*, size_t>, std::vector<uint8_t>> lz;
  std::map<std::pair<const uint8_t*, size_t>, std::vector<uint8_t>> huffman;
};

struct ArchivePackOptions {
  std::optional<std::string> key;  // key string; none means the default key string
  bool keyed = true;               // false: nothing is XOR-ed (flags bit 0)
  bool rawIndex = false;           // true: the index block is stored unpacked (flags bit 1)
  uint16_t kindWord = 0;           // the high half of the flags, which tells the player's probe
                                   // where the archive's key comes from
  ArchiveCoding coding = ArchiveCoding::Auto;
  uint8_t huffmanSpanKB = 255;     // 255: Huffman codes a file whole
  uint32_t codePage = 65001;       // code page of the names: 65001, or a single- or
                                   // double-byte one such as 932
  ArchiveEncodeCache* cache = nullptr;
};

// One file or directory of the tree to pack. Names are UTF-8.
struct ArchiveSourceEntry {
  std::string name;
  bool directory = false;
  std::vector<uint8_t> data;
  uint64_t writeTime = 0;  // FILETIME (100 ns since 1601, UTC)
  std::vector<ArchiveSourceEntry> children;
};

// Reads a folder into a tree (the root's name is empty). False with a message on failure.
bool ReadArchiveSourceTree(const std::filesystem::path& folder, ArchiveSourceEntry* root,
                           std::string* error);

// The bytes of an archive holding the root's children.
std::vector<uint8_t> BuildArchive(const ArchiveSourceEntry& root,
                                  const ArchivePackOptions& options);

}  // namespace plavo::tools
