// The Huffman stream of the archive format: a head with the decoded size and 256 symbol
// weights, then the coded bits. The tree is rebuilt from the weights exactly as the writer
// built it (lowest weight first, ties to the lowest node index).
#pragma once

#include <cstdint>

namespace ZeRad {

inline constexpr int ARCHIVE_HUFFMAN_NODES = 511;
inline constexpr int ARCHIVE_HUFFMAN_ROOT = 510;

struct ARCHIVE_HUFFMAN_TREE {
  uint64_t Weight[ARCHIVE_HUFFMAN_NODES];
  int16_t Child[ARCHIVE_HUFFMAN_NODES][2];  // -1 for a leaf
  int16_t Parent[ARCHIVE_HUFFMAN_NODES];    // -1 for the root
  uint8_t EdgeBit[ARCHIVE_HUFFMAN_NODES];
  uint16_t Depth[ARCHIVE_HUFFMAN_NODES];
};

// Builds the tree from the 256 leaf weights (shared with the writer so both code alike).
void Archive_Huffman_BuildTree(const uint16_t weights[256], ARCHIVE_HUFFMAN_TREE* tree);

// Decodes a Huffman stream of srcSize bytes. With a null dest, returns the decoded size the
// head announces. With dest, decodes into it and returns the decoded size. -1 when the head is
// cut short, announces 4 GB or more, announces more than destCapacity, or the coded bits run
// out before the announced size.
int64_t Archive_Huffman_Decode(const void* src, uint64_t srcSize, void* dest,
                               uint64_t destCapacity);

}  // namespace ZeRad
