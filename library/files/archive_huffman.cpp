// Decoding the archive's Huffman stream: the head is read most significant bit first, the coded
// bits least significant bit first. A lookup table over the next bits resolves short codes in
// one step; longer codes continue node by node. Every read is bounded by the input's length.
#include "library/files/archive_huffman.h"

#include <algorithm>
#include <cstring>

namespace ZeRad {

namespace {

// Reads the head's fields: bits of each byte from the most significant down.
class HeadReader {
 public:
  HeadReader(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}

  // The next n bits (n <= 64), first bit most significant; false when the input ends.
  bool Read(int n, uint64_t* out) {
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) {
      const uint64_t byte = bit_ >> 3;
      if (byte >= size_) return false;
      value = value << 1 | ((data_[byte] >> (7 - (bit_ & 7))) & 1);
      ++bit_;
    }
    *out = value;
    return true;
  }

  uint64_t NextWholeByte() const { return (bit_ + 7) >> 3; }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t bit_ = 0;
};

struct Head {
  uint64_t decodedSize;
  uint16_t weights[256];
  uint64_t dataStart;
};

bool ReadHead(const uint8_t* src, uint64_t srcSize, Head* head) {
  HeadReader reader(src, srcSize);
  uint64_t bits, value;
  if (!reader.Read(6, &bits) || !reader.Read(static_cast<int>(bits) + 1, &value)) return false;
  head->decodedSize = value;
  if (!reader.Read(6, &bits) || !reader.Read(static_cast<int>(bits) + 1, &value)) return false;
  uint16_t previous = 0;
  for (int symbol = 0; symbol < 256; ++symbol) {
    uint64_t k, sign, v;
    if (!reader.Read(3, &k) || !reader.Read(1, &sign)) return false;
    if (!reader.Read(static_cast<int>(k + 1) * 2, &v)) return false;
    uint16_t weight;
    if (symbol == 0) weight = static_cast<uint16_t>(v);
    else if (sign) weight = static_cast<uint16_t>(previous - v);
    else weight = static_cast<uint16_t>(previous + v);
    head->weights[symbol] = weight;
    previous = weight;
  }
  head->dataStart = reader.NextWholeByte();
  return true;
}

constexpr int kTableBits = 11;
constexpr uint32_t kTableSize = 1u << kTableBits;

struct TableEntry {
  uint16_t node;
  uint8_t depth;
  uint8_t leaf;
};

// Fills the entries whose low depth bits equal code with the node reached, descending until a
// leaf or the table's depth.
void FillTable(const ARCHIVE_HUFFMAN_TREE& tree, TableEntry* table, int node, int depth,
               uint32_t code) {
  if (tree.Child[node][0] < 0 || depth == kTableBits) {
    for (uint32_t high = 0; high < (kTableSize >> depth); ++high) {
      table[code | high << depth] = {static_cast<uint16_t>(node), static_cast<uint8_t>(depth),
                                     static_cast<uint8_t>(tree.Child[node][0] < 0)};
    }
    return;
  }
  FillTable(tree, table, tree.Child[node][0], depth + 1, code);
  FillTable(tree, table, tree.Child[node][1], depth + 1, code | 1u << depth);
}

// The coded bits, least significant first, in a 64-bit buffer refilled from the input.
class CodeReader {
 public:
  CodeReader(const uint8_t* data, uint64_t size, uint64_t start)
      : data_(data), size_(size), pos_(start) {}

  void Refill() {
    if (pos_ + 8 <= size_) {
      uint64_t word;
      std::memcpy(&word, data_ + pos_, 8);
      bits_ |= word << count_;
      pos_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56 && pos_ < size_) {
      bits_ |= uint64_t{data_[pos_++]} << count_;
      count_ += 8;
    }
  }

  int Count() const { return count_; }
  uint64_t Peek() const { return bits_; }
  void Drop(int n) {
    bits_ >>= n;
    count_ -= n;
  }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t pos_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

}  // namespace

void Archive_Huffman_BuildTree(const uint16_t weights[256], ARCHIVE_HUFFMAN_TREE* tree) {
  for (int i = 0; i < ARCHIVE_HUFFMAN_NODES; ++i) {
    tree->Weight[i] = i < 256 ? weights[i] : 0;
    tree->Child[i][0] = tree->Child[i][1] = -1;
    tree->Parent[i] = -1;
    tree->EdgeBit[i] = 0;
    tree->Depth[i] = 0;
  }
  // Each merge takes the two lightest free nodes, the lower index winning ties. Merged weights
  // never decrease, so the free nodes form two queues already in (weight, index) order: the
  // leaves sorted once, and the merged nodes in the order they are made (their indices rise
  // with them). The lighter head of the two is the one a full scan would pick; on equal
  // weights the leaf, whose index is below every merged node's.
  int leaves[256];
  for (int i = 0; i < 256; ++i) leaves[i] = i;
  std::stable_sort(leaves, leaves + 256,
                   [&](int a, int b) { return tree->Weight[a] < tree->Weight[b]; });
  int leafHead = 0, mergedHead = 256;
  auto takeLightest = [&](int made) {
    const bool leafLeft = leafHead < 256, mergedLeft = mergedHead < made;
    if (leafLeft && (!mergedLeft || tree->Weight[leaves[leafHead]] <= tree->Weight[mergedHead])) {
      return leaves[leafHead++];
    }
    return mergedHead++;
  };
  for (int made = 256; made < ARCHIVE_HUFFMAN_NODES; ++made) {
    const int nodeA = takeLightest(made);
    const int nodeB = takeLightest(made);
    tree->Weight[made] = tree->Weight[nodeA] + tree->Weight[nodeB];
    tree->Child[made][0] = static_cast<int16_t>(nodeA);
    tree->Child[made][1] = static_cast<int16_t>(nodeB);
    tree->Parent[nodeA] = tree->Parent[nodeB] = static_cast<int16_t>(made);
    tree->EdgeBit[nodeA] = 0;
    tree->EdgeBit[nodeB] = 1;
  }
  // Depths from the root down; children always have lower indices than their parent.
  for (int node = ARCHIVE_HUFFMAN_ROOT; node >= 0; --node) {
    if (tree->Parent[node] >= 0) tree->Depth[node] = tree->Depth[tree->Parent[node]] + 1;
  }
}

int64_t Archive_Huffman_Decode(const void* src, uint64_t srcSize, void* dest,
                               uint64_t destCapacity) {
  if (src == nullptr) return -1;
  const auto* in = static_cast<const uint8_t*>(src);
  Head head;
  if (!ReadHead(in, srcSize, &head)) return -1;
  if (head.decodedSize > 0xFFFFFFFFull) return -1;
  const int64_t decodedSize = static_cast<int64_t>(head.decodedSize);
  if (dest == nullptr) return decodedSize;
  if (head.decodedSize > destCapacity) return -1;

  ARCHIVE_HUFFMAN_TREE tree;
  Archive_Huffman_BuildTree(head.weights, &tree);
  TableEntry table[kTableSize];
  FillTable(tree, table, ARCHIVE_HUFFMAN_ROOT, 0, 0);

  auto* out = static_cast<uint8_t*>(dest);
  uint8_t* const end = out + head.decodedSize;
  CodeReader reader(in, srcSize, head.dataStart);
  while (out < end) {
    reader.Refill();
    // Several short codes per refill: each takes at most kTableBits of the 55 or more loaded,
    // so five fit without checking the count in between.
    bool longCode = false;
    while (reader.Count() >= 5 * kTableBits && end - out >= 5) {
      for (int k = 0; k < 5; ++k) {
        const TableEntry entry = table[reader.Peek() & (kTableSize - 1)];
        if (!entry.leaf) {
          longCode = true;
          break;
        }
        *out++ = static_cast<uint8_t>(entry.node);
        reader.Drop(entry.depth);
      }
      if (longCode) break;
      reader.Refill();
    }
    while (!longCode && reader.Count() >= kTableBits && out < end) {
      const TableEntry entry = table[reader.Peek() & (kTableSize - 1)];
      if (!entry.leaf) break;
      *out++ = static_cast<uint8_t>(entry.node);
      reader.Drop(entry.depth);
    }
    if (out == end) break;
    // A long code, or the last few bits of the input: walk the tree one bit at a time.
    int node = ARCHIVE_HUFFMAN_ROOT;
    if (reader.Count() >= kTableBits) {
      const TableEntry entry = table[reader.Peek() & (kTableSize - 1)];
      node = entry.node;
      reader.Drop(entry.depth);
    }
    while (tree.Child[node][0] >= 0) {
      if (reader.Count() == 0) {
        reader.Refill();
        if (reader.Count() == 0) return -1;
      }
      node = tree.Child[node][reader.Peek() & 1];
      reader.Drop(1);
    }
    *out++ = static_cast<uint8_t>(node);
  }
  return decodedSize;
}

}  // namespace ZeRad
