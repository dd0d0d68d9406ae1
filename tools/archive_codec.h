// The packer's encoders for the archive's LZ and Huffman streams. They write exactly the
// formats the library decodes; the LZ encoder never emits the repeat-distance kind.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace plavo::tools {

// An LZ stream (9-byte head and body) of data.
std::vector<uint8_t> ArchiveLzEncode(std::span<const uint8_t> data);

// A Huffman stream (head with size and weights, then the coded bits) of data.
std::vector<uint8_t> ArchiveHuffmanEncode(std::span<const uint8_t> data);

}  // namespace plavo::tools
