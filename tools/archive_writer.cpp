// Writing archives: lay out the index block (names, then file entries, then directory records,
// directories in breadth-first order with each one's entries consecutive), store every file's
// data after the header with its chosen packing and key, and put the index last.
#include "tools/archive_writer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <span>

#include "library/core/char_code.h"
#include "library/files/archive_format.h"
#include "library/files/archive_key.h"
#include "tools/archive_codec.h"

namespace plavo::tools {

namespace {

using ZeRad::ARCHIVE_DIR_ENTRY;
using ZeRad::ARCHIVE_FILE_ENTRY;
using ZeRad::ARCHIVE_HEADER;


// Turns a tree of files into the bytes of an archive. A folder on disk is first read into a tree,
// which LayOut flattens into names, file entries and directory records that refer to each other by
// byte offset. BuildArchive then walks the flat list, packs each file, XORs it when the archive is
// keyed, and appends it to the output. The index block is serialised twice: before the data,
// because file keys are made from it, and after, when offsets and packed sizes are known. The
// header is filled in last, over space reserved at the start.
template <typename T>
void Append(std::vector<uint8_t>& out, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof(T));
}

// Overwrites bytes already in `out`, without growing it, so `at + sizeof(T)` must not pass its
// end.
template <typename T>
void Store(std::vector<uint8_t>& out, size_t at, const T& value) {
  std::memcpy(out.data() + at, &value, sizeof(T));
}

// Appends a name record; returns its offset.
// A UTF-8 name in the archive's code page (single- and double-byte code pages only).
std::string InCodePage(const std::string& utf8, uint32_t codePage) {
  if (codePage == 65001) return utf8;
  // The first call has no output buffer and gives the size for the second. The length is -1, so
  // the text is taken up to its terminator, and the strlen below cuts the result at its first zero
  // byte.
  const int needed = ZeRad::CharCode_ConvertString(utf8.c_str(), -1, ZeRad::CHARCODE_UTF8, nullptr, 0,
                                                   static_cast<int>(codePage));
  std::string out(needed > 0 ? static_cast<size_t>(needed) : 1, '\0');
  ZeRad::CharCode_ConvertString(utf8.c_str(), -1, ZeRad::CHARCODE_UTF8, out.data(),
                                static_cast<int>(out.size()), static_cast<int>(codePage));
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A record is the unit count, the checksum, the upper-cased name and the name as given, each copy
// zero-filled to `units * 4` bytes. The `+ 1` leaves room for a terminator even when the length
// divides by 4: 3 bytes take one unit, 4 bytes take two. "abc" gives units 1, check 65+66+67 = 198
// and 12 bytes in all.
uint64_t AppendNameRecord(std::vector<uint8_t>& names, const std::string& utf8Name, uint32_t codePage) {
  const std::string name = InCodePage(utf8Name, codePage);
  const uint64_t offset = names.size();
  const size_t n = name.size();
  const uint16_t units = static_cast<uint16_t>(n / 4 + 1);
  std::string upper = name;
  // ASCII letters only, character by character in the name's code page.
  for (size_t i = 0; i < upper.size();) {
    // Stepping by whole characters matters in double-byte code pages: in 932 the second byte of a
    // character can fall in the range a to z, and changing it would turn it into another
    // character.
    const size_t length = ZeRad::Archive_CharBytes(
        codePage, reinterpret_cast<const uint8_t*>(upper.data() + i), upper.size() - i);
    if (length == 1 && upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 32);
    i += length;
  }
  uint16_t check = 0;
  // The sum is over the upper-cased bytes, taken as unsigned, and wraps at 65536.
  for (const char c : upper) check = static_cast<uint16_t>(check + static_cast<uint8_t>(c));
  Append(names, units);
  Append(names, check);
  std::vector<uint8_t> copy(size_t{units} * 4, 0);
  std::memcpy(copy.data(), upper.data(), n);
  names.insert(names.end(), copy.begin(), copy.end());
  std::fill(copy.begin(), copy.end(), 0);
  std::memcpy(copy.data(), name.data(), n);
  names.insert(names.end(), copy.begin(), copy.end());
  return offset;
}

// The stored form of one file's bytes before the XOR, and its entry's size fields.
struct StoredFile {
  std::vector<uint8_t> bytes;
  // ARCHIVE_NOT_PACKED in either size means that stage was not applied, so the two fields together
  // tell which stages a file went through.
  uint64_t lzSize = ZeRad::ARCHIVE_NOT_PACKED;
  uint64_t huffmanSize = ZeRad::ARCHIVE_NOT_PACKED;
};

// Returns a reference into the cache or to `*local`, so the result lives as long as whichever
// holds it. The cache looks at address and size, not content: the data must stay alive and
// unchanged at its address while the cache is in use.
const std::vector<uint8_t>& Encoded(std::span<const uint8_t> data, bool lz, ArchiveEncodeCache* cache,
                                    std::vector<uint8_t>* local) {
  if (cache) {
    auto& table = lz ? cache->lz : cache->huffman;
    const auto key = std::make_pair(data.data(), data.size());
    auto found = table.find(key);
    if (found == table.end()) {
      found = table.emplace(key, lz ? ArchiveLzEncode(data) : ArchiveHuffmanEncode(data)).first;
    }
    return found->second;
  }
  *local = lz ? ArchiveLzEncode(data) : ArchiveHuffmanEncode(data);
  return *local;
}

// Runs LZ first and Huffman on its result. Auto keeps a stage when it is strictly smaller: 1000
// bytes that LZ makes 600 and Huffman then 620 are stored as the 600 LZ bytes, with huffmanSize
// left at ARCHIVE_NOT_PACKED. The other modes keep a stage they ask for even when it grows the
// data.
StoredFile PackFile(const std::vector<uint8_t>& data, const ArchivePackOptions& options) {
  StoredFile stored;
  const bool autoMode = options.coding == ArchiveCoding::Auto;
  const bool wantLz = options.coding == ArchiveCoding::Lz || options.coding == ArchiveCoding::Both || autoMode;
  const bool wantHuffman =
      options.coding == ArchiveCoding::Huffman || options.coding == ArchiveCoding::Both || autoMode;
  std::span<const uint8_t> x = data;
  // `x` may point into this vector, so it has to live until the end of the function. With a cache,
  // `x` points into a map element instead, which later insertions do not move.
  std::vector<uint8_t> lzLocal;
  if (wantLz) {
    const std::vector<uint8_t>& lz = Encoded(data, true, options.cache, &lzLocal);
    if (!autoMode || lz.size() < data.size()) {
      stored.lzSize = lz.size();
      x = lz;
    }
  }
  if (wantHuffman) {
    const uint64_t span = uint64_t{options.huffmanSpanKB} * 1024;
    // Splitting needs more than two spans, so head and tail never overlap and a middle remains.
    // With a span of 64 KB, 200000 bytes exceed 131072: the two ends are coded as one stream and
    // the 68928 bytes between them follow it uncoded.
    const bool split = options.huffmanSpanKB != ZeRad::ARCHIVE_HUFFMAN_WHOLE && x.size() > 2 * span;
    std::vector<uint8_t> coded;
    std::vector<uint8_t> local;
    size_t streamSize;
    if (split) {
      std::vector<uint8_t> ends(x.begin(), x.begin() + span);
      ends.insert(ends.end(), x.end() - span, x.end());
      coded = ArchiveHuffmanEncode(ends);
      // Taken before the middle is added: the entry records the length of the coded stream alone,
      // which is also where the uncoded middle begins.
      streamSize = coded.size();
      coded.insert(coded.end(), x.begin() + span, x.end() - span);
    } else {
      // This copies out of the cache on purpose, since the caller XORs the stored bytes in place
      // and the cached stream must stay as it was.
      coded = Encoded(x, false, options.cache, &local);
      streamSize = coded.size();
    }
    if (!autoMode || coded.size() < x.size()) {
      stored.huffmanSize = streamSize;
      stored.bytes = std::move(coded);
      return stored;
    }
  }
  stored.bytes.assign(x.begin(), x.end());
  return stored;
}

// `files`, `sources` and `holder` run in parallel: index i means the same entry in all three, so
// they must be extended together. `sources` points into the caller's tree, which has to outlive
// the layout.
struct Layout {
  std::vector<uint8_t> names;
  std::vector<ARCHIVE_FILE_ENTRY> files;
  std::vector<ARCHIVE_DIR_ENTRY> dirs;
  // For each file entry: its source and the directory record that holds it.
  std::vector<const ArchiveSourceEntry*> sources;
  std::vector<uint64_t> holder;
};

// The queue gives the breadth-first order. For a root with directory `a` and file `b`, where `a`
// holds `c`, the entries come out as a, b, c: the root has 2 entries from offset 0, and `a` has 1
// entry starting after two file entries.
Layout LayOut(const ArchiveSourceEntry& root, uint32_t codePage) {
  Layout layout;
  struct Pending {
    const ArchiveSourceEntry* dir;
    size_t record;
  };
  std::deque<Pending> queue{{&root, 0}};
  layout.dirs.push_back({0, ZeRad::ARCHIVE_NO_PARENT, 0, 0});
  while (!queue.empty()) {
    const Pending current = queue.front();
    queue.pop_front();
    std::vector<const ArchiveSourceEntry*> children;
    for (const auto& child : current.dir->children) children.push_back(&child);
    // Sorting by the bytes of the UTF-8 name makes the result independent of the order in which
    // the children were listed.
    std::sort(children.begin(), children.end(),
              [](const auto* a, const auto* b) { return a->name < b->name; });
    // Use this reference only before the loop below: adding a directory there can reallocate
    // `dirs`. That is why the loop goes by `current.record`.
    ARCHIVE_DIR_ENTRY& record = layout.dirs[current.record];
    record.EntryCount = children.size();
    record.FirstFileOffset = layout.files.size() * sizeof(ARCHIVE_FILE_ENTRY);
    for (const auto* child : children) {
      ARCHIVE_FILE_ENTRY entry{};
      entry.NameOffset = AppendNameRecord(layout.names, child->name, codePage);
      entry.CreateTime = entry.AccessTime = entry.WriteTime = child->writeTime;
      entry.LzPackedSize = entry.HuffmanPackedSize = ZeRad::ARCHIVE_NOT_PACKED;
      const uint64_t entryOffset = layout.files.size() * sizeof(ARCHIVE_FILE_ENTRY);
      if (child->directory) {
        entry.Attributes = ZeRad::ARCHIVE_ATTRIBUTE_DIRECTORY;
        // For a directory, DataOffset is the byte offset of its record in the directory table, so
        // it is taken just before that record is pushed.
        entry.DataOffset = layout.dirs.size() * sizeof(ARCHIVE_DIR_ENTRY);
        layout.dirs.push_back({entryOffset, current.record * sizeof(ARCHIVE_DIR_ENTRY), 0, 0});
        queue.push_back({child, layout.dirs.size() - 1});
      } else {
        entry.Attributes = 0x20;  // FILE_ATTRIBUTE_ARCHIVE
        entry.DataSize = child->data.size();
      }
      layout.files.push_back(entry);
      layout.sources.push_back(child);
      layout.holder.push_back(current.record * sizeof(ARCHIVE_DIR_ENTRY));
    }
  }
  return layout;
}

// File times count 100 ns ticks from 1601 and the system clock counts from 1970; the constant is
// the distance between them, so midnight on 1 January 1970 gives exactly 116444736000000000.
uint64_t ToFileTime(std::filesystem::file_time_type time) {
  const auto system = std::chrono::file_clock::to_sys(time);
  const auto ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count() / 100;
  return static_cast<uint64_t>(ticks + 116444736000000000LL);
}

// Goes down into each subfolder before moving to the next item, and passes the first nested
// failure straight up with its message. On failure `into` may already hold some children.
bool ReadFolder(const std::filesystem::path& folder, ArchiveSourceEntry* into, std::string* error) {
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
    ArchiveSourceEntry child;
    child.name = item.path().filename().string();
    child.writeTime = ToFileTime(item.last_write_time(ec));
    if (item.is_directory(ec)) {
      child.directory = true;
      if (!ReadFolder(item.path(), &child, error)) return false;
    } else {
      std::ifstream in(item.path(), std::ios::binary);
      if (!in) {
        *error = "cannot read " + item.path().string();
        return false;
      }
      child.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    into->children.push_back(std::move(child));
  }
  if (ec) {
    *error = "cannot list " + folder.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool ReadArchiveSourceTree(const std::filesystem::path& folder, ArchiveSourceEntry* root,
                           std::string* error) {
  *root = ArchiveSourceEntry{};
  root->directory = true;
  return ReadFolder(folder, root, error);
}

std::vector<uint8_t> BuildArchive(const ArchiveSourceEntry& root,
                                  const ArchivePackOptions& options) {
  Layout layout = LayOut(root, options.codePage);
  while (layout.names.size() % 4 != 0) layout.names.push_back(0);

  ARCHIVE_HEADER header{};
  header.Magic = ZeRad::ARCHIVE_MAGIC;
  header.Version = ZeRad::ARCHIVE_VERSION;
  header.DataOffset = sizeof(ARCHIVE_HEADER);
  // The tables follow the names directly in the block, so these offsets hold only while `names`
  // keeps its size from here on.
  header.FileTableOffset = layout.names.size();
  header.DirTableOffset = header.FileTableOffset + layout.files.size() * sizeof(ARCHIVE_FILE_ENTRY);
  header.CodePage = options.codePage;
  // The kind word is widened before the shift so that it fills the upper 16 bits and leaves the
  // low flags alone: 3 becomes 0x00030000.
  header.Flags = (options.keyed ? 0 : ZeRad::ARCHIVE_FLAG_NO_KEY) |
                 (options.rawIndex ? ZeRad::ARCHIVE_FLAG_RAW_INDEX : 0) |
                 (static_cast<uint32_t>(options.kindWord) << 16);
  header.HuffmanSpanKB = options.huffmanSpanKB;

  std::string keyString = options.key.value_or(ZeRad::ARCHIVE_DEFAULT_KEY_STRING);
  if (keyString.size() > ZeRad::ARCHIVE_KEY_STRING_MAX) keyString.resize(ZeRad::ARCHIVE_KEY_STRING_MAX);

  std::vector<uint8_t> out(sizeof(ARCHIVE_HEADER), 0);
  // The index block's names are needed for the file keys, so build a provisional view first;
  // data offsets are filled in as the data is written and do not take part in the keys.
  std::vector<uint8_t> block = layout.names;
  // Cutting the block back to the names before adding both tables lets this run again after the
  // entries change, with the block keeping the same size.
  auto serialise = [&] {
    block.resize(layout.names.size());
    for (const auto& f : layout.files) Append(block, f);
    for (const auto& d : layout.dirs) Append(block, d);
  };
  serialise();
  ZeRad::ARCHIVE_INDEX index;
  index.FileTableOffset = header.FileTableOffset;
  index.DirTableOffset = header.DirTableOffset;
  index.CodePage = options.codePage;
  for (size_t i = 0; i < layout.files.size(); ++i) {
    ARCHIVE_FILE_ENTRY& entry = layout.files[i];
    // Directories have no data, and their DataOffset from LayOut must stay as it is.
    if (entry.Attributes & ZeRad::ARCHIVE_ATTRIBUTE_DIRECTORY) continue;
    StoredFile stored = PackFile(layout.sources[i]->data, options);
    // Counted from the end of the header, so the first file gets 0, whereas IndexOffset below
    // counts from the start of the archive.
    entry.DataOffset = out.size() - header.DataOffset;
    entry.LzPackedSize = stored.lzSize;
    entry.HuffmanPackedSize = stored.huffmanSize;
    if (options.keyed) {
      index.Block = block.data();
      index.Size = block.size();
      uint8_t key[ZeRad::ARCHIVE_KEY_BYTES];
      ZeRad::Archive_MakeFileKey(index, keyString.data(), keyString.size(), layout.holder[i],
                                 entry, key);
      // The third argument is the file's unpacked size here, but 0 for the index below. The XOR
      // comes after packing, so a reader has to undo it before unpacking.
      ZeRad::Archive_XorData(stored.bytes.data(), stored.bytes.size(), entry.DataSize, key);
    }
    out.insert(out.end(), stored.bytes.begin(), stored.bytes.end());
  }
  // Without this second pass the index would still hold the offsets and sizes from before packing.
  serialise();
  // This is the size of the unpacked block, even when the index is stored packed.
  header.IndexSize = static_cast<uint32_t>(block.size());
  header.IndexOffset = out.size();
  std::vector<uint8_t> storedIndex =
      options.rawIndex ? block : ArchiveHuffmanEncode(ArchiveLzEncode(block));
  if (options.keyed) {
    uint8_t key[ZeRad::ARCHIVE_KEY_BYTES];
    ZeRad::Archive_MakeKey(keyString.data(), keyString.size(), key);
    ZeRad::Archive_XorData(storedIndex.data(), storedIndex.size(), 0, key);
  }
  out.insert(out.end(), storedIndex.begin(), storedIndex.end());
  Store(out, 0, header);
  return out;
}

}  // namespace plavo::tools
