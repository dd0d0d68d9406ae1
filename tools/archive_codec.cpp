// Encoders for the archive streams: a greedy hash-chain LZ matcher and a Huffman coder whose
// tree is built by the library's own tree builder, so writer and reader agree on every code.
#include "tools/archive_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "library/files/archive_huffman.h"
#include "library/files/archive_lz.h"

namespace plavo::tools {

namespace {

// Turns a block of bytes into one of two complete streams, with no state kept between calls. The
// LZ path picks an escape byte, walks the input once while looking up earlier positions by hash,
// and emits plain bytes or references, filling in the stream's size last. The Huffman path counts
// bytes, reduces the counts to 16-bit weights, builds the tree from them and writes the weights
// ahead of the coded bits. Its head is packed from the top bit of each byte down, its codes from
// the bottom bit up.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  std::memcpy(out.data() + at, &value, 4);
}

constexpr int kHashBits = 17;
// Bounds the time spent per position: at most this many earlier positions with the same hash are
// tried.
constexpr int kMaxChain = 8;
constexpr uint32_t kGoodEnough = 64;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Reads four bytes, so the caller must know that p has that many left. The top 17 bits of the
// product choose the slot.
uint32_t Hash4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Bytes a reference costs in the stream.
uint32_t ReferenceCost(uint32_t length, uint32_t distance) {
  // Distances are stored less one, so 256 still fits one byte. A short match at distance 300
  // stores 299 in two bytes and costs 4 in all: escape, code and distance. The length must have
  // passed the minimum already, or the unsigned subtraction below wraps.
  const uint32_t d = distance - 1;
  const uint32_t distanceBytes = d < 0x100 ? 1 : d < 0x10000 ? 2 : 3;
  return 2 + (length - ZeRad::ARCHIVE_LZ_MIN_MATCH > 31 ? 1 : 0) + distanceBytes;
}

// Writes head bits most significant first.
class BitWriterMsb {
 public:
  explicit BitWriterMsb(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      // used_ counts the bits taken in the last byte; 0 means a new one is needed. Writing 5 in 3
      // bits to an empty vector gives 0xA0. Unused low bits stay zero, so no final flush is
      // needed.
      if (used_ == 0) out_.push_back(0);
      if ((value >> i) & 1) out_.back() |= static_cast<uint8_t>(0x80 >> used_);
      used_ = (used_ + 1) & 7;
    }
  }

 private:
  std::vector<uint8_t>& out_;
  int used_ = 0;
};

// Zero counts as one bit, so the result is 1 to 64 and, less one, fits the 6-bit length fields of
// the head.
int BitLength(uint64_t value) {
  int bits = 1;
  while (bits < 64 && (value >> bits) != 0) ++bits;
  return bits;
}

// A field of the weight list: 3 bits k, a sign bit, then (k + 1) x 2 bits.
void PutWeightField(BitWriterMsb& writer, uint32_t magnitude, bool negative) {
  const int needed = BitLength(magnitude);
  // Rounds the width up to an even number of bits: 300 needs 9, so k is 4 and 10 bits are written.
  // The largest weight, 65535, needs 16 and gives k = 7, the most that 3 bits hold.
  const int k = (needed + 1) / 2 - 1;
  writer.Put(static_cast<uint64_t>(k), 3);
  writer.Put(negative ? 1 : 0, 1);
  writer.Put(magnitude, (k + 1) * 2);
}

}  // namespace

std::vector<uint8_t> ArchiveLzEncode(std::span<const uint8_t> data) {
  const size_t n = data.size();
  std::array<size_t, 256> counts{};
  for (const uint8_t b : data) ++counts[b];
  // The rarest byte value becomes the escape, because a plain byte equal to it takes two bytes in
  // the stream.
  const uint8_t escape =
      static_cast<uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());

  std::vector<uint8_t> out(ZeRad::ARCHIVE_LZ_HEAD_BYTES);
  out.reserve(n / 2 + 64);
  PutU32(out, 0, static_cast<uint32_t>(n));
  out[8] = escape;

  // head holds the newest position for a hash and prev links each position to the one before it in
  // the same slot, so a chain runs from near to far.
  std::vector<uint32_t> head(size_t{1} << kHashBits, kNone);
  std::vector<uint32_t> prev(n, kNone);
  const uint8_t* p = data.data();
  auto insert = [&](size_t at) {
    if (at + 4 > n) return;
    const uint32_t h = Hash4(p + at);
    prev[at] = head[h];
    head[h] = static_cast<uint32_t>(at);
  };

  size_t i = 0;
  while (i < n) {
    uint32_t bestLength = 0, bestDistance = 0;
    if (i + ZeRad::ARCHIVE_LZ_MIN_MATCH <= n) {
      const size_t limit = std::min<size_t>(n - i, ZeRad::ARCHIVE_LZ_MAX_MATCH);
      uint32_t candidate = head[Hash4(p + i)];
      for (int chain = 0; candidate != kNone && chain < kMaxChain; ++chain) {
        const size_t distance = i - static_cast<size_t>(candidate);
        // Later candidates in the chain lie still farther back, so the search can stop here.
        if (distance > ZeRad::ARCHIVE_LZ_MAX_DISTANCE) break;
        const uint8_t* a = p + candidate;
        // bestLength < limit here: a match of the limit ends the search.
        if (a[bestLength] == p[i + bestLength]) {
          size_t length = 0;
          while (length < limit && a[length] == p[i + length]) ++length;
          // Only a strictly longer match replaces the best, so among equals the nearest, cheapest
          // distance stays.
          if (length > bestLength) {
            bestLength = static_cast<uint32_t>(length);
            bestDistance = static_cast<uint32_t>(distance);
            if (length == limit || length >= kGoodEnough) break;
          }
        }
        candidate = prev[candidate];
      }
    }
    if (bestLength >= ZeRad::ARCHIVE_LZ_MIN_MATCH &&
        ReferenceCost(bestLength, bestDistance) < bestLength) {
      const uint32_t l = bestLength - ZeRad::ARCHIVE_LZ_MIN_MATCH;
      const uint32_t d = bestDistance - 1;
      const uint32_t kind = d < 0x100 ? 0 : d < 0x10000 ? 1 : 2;
      // The top five bits hold the low part of l, bit 2 announces a further length byte, and the
      // low two bits give the distance size. With l = 40 and d = 299 the code is 8 << 3 | 4 | 1 =
      // 69, followed by 1 for the length and 0x2B 0x01 for the distance.
      uint32_t code = (l & 31) << 3 | (l > 31 ? 4 : 0) | kind;
      // An escape followed by itself stands for the plain byte, so codes skip that value. The
      // largest code is 254, so the step up still fits a byte.
      if (code >= escape) ++code;
      out.push_back(escape);
      out.push_back(static_cast<uint8_t>(code));
      if (l > 31) out.push_back(static_cast<uint8_t>(l >> 5));
      for (uint32_t b = 0; b <= kind; ++b) out.push_back(static_cast<uint8_t>(d >> (8 * b)));
      // Inside a long match only its ends are worth finding again.
      for (uint32_t k = 0; k < bestLength; ++k) {
        if (bestLength <= 32 || k < 16 || k + 16 >= bestLength) insert(i + k);
      }
      i += bestLength;
    } else {
      out.push_back(p[i]);
      if (p[i] == escape) out.push_back(escape);
      // Entered only after the search, so a position cannot match itself at distance 0.
      insert(i);
      ++i;
    }
  }
  PutU32(out, 4, static_cast<uint32_t>(out.size()));
  return out;
}

std::vector<uint8_t> ArchiveHuffmanEncode(std::span<const uint8_t> data) {
  std::array<uint64_t, 256> counts{};
  for (const uint8_t b : data) ++counts[b];
  const uint64_t most = *std::max_element(counts.begin(), counts.end());
  uint16_t weights[256];
  for (int s = 0; s < 256; ++s) {
    uint64_t w = counts[s];
    // Scales the largest count to 65535 but keeps every byte that occurs at 1 or more. With a
    // largest count of 131070, a count of 4 becomes 2 and a count of 1 stays 1.
    if (most > 0xFFFF) w = counts[s] == 0 ? 0 : std::max<uint64_t>(1, counts[s] * 0xFFFF / most);
    weights[s] = static_cast<uint16_t>(w);
  }
  ZeRad::ARCHIVE_HUFFMAN_TREE tree;
  // Built from the scaled weights, not the counts, since the weights are what the head carries.
  ZeRad::Archive_Huffman_BuildTree(weights, &tree);

  // Each symbol's code, root-side bit first, as up to 256 bits.
  struct Code {
    std::array<uint64_t, 4> bits{};
    int length = 0;
  };
  std::array<Code, 256> codes;
  uint64_t totalBits = 0;
  for (int s = 0; s < 256; ++s) {
    Code& code = codes[s];
    code.length = tree.Depth[s];
    int position = code.length - 1;
    // The walk goes from leaf to root, so bits are filled in from the last position down to 0.
    for (int node = s; tree.Parent[node] >= 0; node = tree.Parent[node], --position) {
      if (tree.EdgeBit[node]) code.bits[position >> 6] |= uint64_t{1} << (position & 63);
    }
    totalBits += counts[s] * static_cast<uint64_t>(code.length);
  }

  std::vector<uint8_t> out;
  out.reserve(600 + totalBits / 8);
  {
    BitWriterMsb writer(out);
    const uint64_t size = data.size();
    writer.Put(static_cast<uint64_t>(BitLength(size) - 1), 6);
    writer.Put(size, BitLength(size));
    const uint64_t codedBytes = (totalBits + 7) / 8;
    writer.Put(static_cast<uint64_t>(BitLength(codedBytes) - 1), 6);
    writer.Put(codedBytes, BitLength(codedBytes));
    PutWeightField(writer, weights[0], false);
    for (int s = 1; s < 256; ++s) {
      const int delta = int{weights[s]} - int{weights[s - 1]};
      PutWeightField(writer, static_cast<uint32_t>(delta < 0 ? -delta : delta), delta < 0);
    }
  }
  // Coded bits, least significant bit of each byte first.
  const size_t start = out.size();
  // Codes start on a fresh byte after the head. The spare bytes are cut off again at the end.
  out.resize(start + (totalBits + 7) / 8 + 8, 0);
  uint8_t* coded = out.data() + start;
  uint64_t accumulator = 0;
  int filled = 0;
  size_t written = 0;
  auto flushBytes = [&] {
    while (filled >= 8) {
      coded[written++] = static_cast<uint8_t>(accumulator);
      accumulator >>= 8;
      filled -= 8;
    }
  };
  for (const uint8_t b : data) {
    const Code& code = codes[b];
    for (int done = 0; done < code.length;) {
      // At most 7 bits remain after a flush, so 32 more always fit the accumulator. A code longer
      // than 64 bits continues in its next word.
      const int take = std::min(code.length - done, 32);
      const uint64_t word = code.bits[done >> 6] >> (done & 63) |
                            ((done & 63) && (done >> 6) + 1 < 4
                                 ? code.bits[(done >> 6) + 1] << (64 - (done & 63))
                                 : 0);
      accumulator |= (word & ((uint64_t{1} << take) - 1)) << filled;
      filled += take;
      done += take;
      flushBytes();
    }
  }
  if (filled > 0) coded[written++] = static_cast<uint8_t>(accumulator);
  out.resize(start + written);
  return out;
}

}  // namespace plavo::tools
