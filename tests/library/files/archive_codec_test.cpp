// The archive's key derivation, XOR, Huffman and LZ streams: exact format cases and round trips
// through the packer's encoders, and decoders refusing input that would take them out of bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/files/archive_huffman.h"
#include "library/files/archive_key.h"
#include "library/files/archive_lz.h"
#include "tools/archive_codec.h"

namespace {

using namespace ZeRad;
using Bytes = std::vector<uint8_t>;

// Checks the archive code in two ways: against answers written out or worked out here, and by
// sending generated data through the packer's encoders and back through the library's decoders.
// CodecSample makes that data with a generator seeded by size and kind, so a failing pair gives
// the same bytes when run again. LzStream puts a head on hand-written LZ bodies, valid and broken,
// and ReferenceTree builds a Huffman tree the slow way to hold the library's tree against. The
// tests share no state and can run in any order.
Bytes CodecSample(size_t size, int kind) {
  Bytes data(size);
  std::mt19937 random(static_cast<unsigned>(size * 7 + kind));
  for (size_t i = 0; i < size; ++i) {
    switch (kind) {
      case 0: data[i] = static_cast<uint8_t>(random()); break;                 // noise
      // The phrase is 20 characters long, so i % 20 never picks up the terminating zero.
      case 1: data[i] = "the quick brown fox "[i % 20]; break;                 // repeats
      case 2: data[i] = static_cast<uint8_t>(random() % 4 == 0 ? random() : 7); break;
      // Each run is 300 bytes and the value wraps after 256 * 300 = 76800 bytes, so only the
      // 200000-byte sample comes round to 0 again.
      default: data[i] = static_cast<uint8_t>(i / 300); break;                 // long runs
    }
  }
  return data;
}

TEST(ArchiveKey, Crc32IsTheStandardOne) {
  EXPECT_EQ(Archive_CRC32("123456789", 9), 0xCBF43926u);
}

// The same 7 key bytes must come from "a" and from "a" followed by eight more characters; a key
// string of length 0 must act as the default string alone.
TEST(ArchiveKey, ShortKeyStringsAreLengthenedWithTheDefault) {
  uint8_t shortKey[7], joined[7], empty[7], fallback[7];
  Archive_MakeKey("a", 1, shortKey);
  Archive_MakeKey("aQWPNTVKS", 9, joined);
  EXPECT_EQ(0, std::memcmp(shortKey, joined, 7));
  Archive_MakeKey("", 0, empty);
  Archive_MakeKey(ARCHIVE_DEFAULT_KEY_STRING, 8, fallback);
  EXPECT_EQ(0, std::memcmp(empty, fallback, 7));
}

TEST(ArchiveKey, KeyBytesAreTheCrcsOfEvenAndOddBytes) {
  const char material[] = "ABCDEFG";
  uint8_t key[7];
  Archive_MakeKey(material, 7, key);
  const uint32_t c1 = Archive_CRC32("ACEG", 4), c2 = Archive_CRC32("BDF", 3);
  // The first CRC gives four bytes, lowest first, and the second only its low three: its top byte
  // is dropped to make 7.
  const uint8_t expected[7] = {uint8_t(c1), uint8_t(c1 >> 8), uint8_t(c1 >> 16), uint8_t(c1 >> 24),
                               uint8_t(c2), uint8_t(c2 >> 8), uint8_t(c2 >> 16)};
  EXPECT_EQ(0, std::memcmp(key, expected, 7));
}

TEST(ArchiveKey, XorFollowsTheKeyPositionAndUndoesItself) {
  const uint8_t key[7] = {1, 2, 3, 4, 5, 6, 7};
  for (const uint64_t start : {0ull, 3ull, 5000ull}) {
    Bytes data = CodecSample(100, 0), original = data;
    Archive_XorData(data.data(), data.size(), start, key);
    for (size_t i = 0; i < data.size(); ++i) {
      // The key index comes from the position in the archive, not in the buffer: with start 5000,
      // byte 0 takes key[5000 % 7] = key[2].
      ASSERT_EQ(data[i], original[i] ^ key[(start + i) % 7]) << "start " << start << " byte " << i;
    }
    // Two halves from their own positions equal one pass over the whole.
    Archive_XorData(data.data(), 37, start, key);
    // 37 is no multiple of 7, so from start 0 this part begins at key[37 % 7] = key[2]; restarting
    // the key at its first byte would not give the original back.
    Archive_XorData(data.data() + 37, data.size() - 37, start + 37, key);
    EXPECT_EQ(data, original);
  }
}

// A Huffman stream whose 256 weights are all equal: every code is 8 bits and leaf 0 gets
// eight 0 bits, so coded byte 0x00 decodes to symbol 0.
TEST(ArchiveHuffman, EqualWeightsGiveEightBitCodes) {
  uint16_t weights[256];
  for (auto& w : weights) w = 5;
  ARCHIVE_HUFFMAN_TREE tree;
  Archive_Huffman_BuildTree(weights, &tree);
  for (int s = 0; s < 256; ++s) ASSERT_EQ(tree.Depth[s], 8);
  // Climbs from leaf 0 to the root, which meets the code's bits last to first; as all eight are 0,
  // the order does not matter here.
  int node = 0;
  for (int depth = 0; depth < 8; ++depth) {
    EXPECT_EQ(tree.EdgeBit[node], 0);
    node = tree.Parent[node];
  }
  EXPECT_EQ(node, ARCHIVE_HUFFMAN_ROOT);
}

TEST(ArchiveHuffman, RoundTripsEveryKindOfData) {
  for (const size_t size : {0, 1, 2, 17, 18, 19, 1000, 70000}) {
    for (int kind = 0; kind < 4; ++kind) {
      const Bytes data = CodecSample(size, kind);
      const Bytes stream = plavo::tools::ArchiveHuffmanEncode(data);
      // A null output asks only for the decoded size, which a caller can use to size its buffer.
      EXPECT_EQ(Archive_Huffman_Decode(stream.data(), stream.size(), nullptr, 0),
                static_cast<int64_t>(size));
      // The extra byte is a guard that must still hold 0xAA after decoding. It also keeps
      // out.data() from being null at size 0, which would turn the call into a size query.
      Bytes out(size + 1, 0xAA);
      ASSERT_EQ(Archive_Huffman_Decode(stream.data(), stream.size(), out.data(), size),
                static_cast<int64_t>(size))
          << size << "/" << kind;
      EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << size << "/" << kind;
      EXPECT_EQ(out[size], 0xAA);
    }
  }
}

TEST(ArchiveHuffman, RefusesStreamsThatDoNotFit) {
  const Bytes data = CodecSample(5000, 2);
  const Bytes stream = plavo::tools::ArchiveHuffmanEncode(data);
  Bytes out(5000);
  // One byte too little room is refused outright, not answered with a shortened result.
  EXPECT_EQ(Archive_Huffman_Decode(stream.data(), stream.size(), out.data(), 4999), -1);
  EXPECT_EQ(Archive_Huffman_Decode(stream.data(), stream.size() / 2, out.data(), 5000), -1);
  EXPECT_EQ(Archive_Huffman_Decode(stream.data(), 3, nullptr, 0), -1);
  // A head announcing 4 GB: 6 bits "32" then 33 bits of size.
  const Bytes huge = {0x82, 0x00, 0x00, 0x00, 0x00, 0x10};
  // The 33 size bits are a 1 and 32 zeros, that is 2^32; even the size query, which writes
  // nothing, must refuse it.
  EXPECT_EQ(Archive_Huffman_Decode(huge.data(), huge.size(), nullptr, 0), -1);
}

// Frames a body with the 9-byte head: decoded size, stored size, escape byte. The stored size
// counts the head too, so a 3-byte body gives 12. decodedSize is written as given, which lets a
// test announce a size the body does not match.
Bytes LzStream(uint32_t decodedSize, uint8_t escape, const Bytes& body) {
  Bytes stream(9 + body.size());
  const uint32_t stored = static_cast<uint32_t>(stream.size());
  std::memcpy(stream.data(), &decodedSize, 4);
  std::memcpy(stream.data() + 4, &stored, 4);
  stream[8] = escape;
  std::copy(body.begin(), body.end(), stream.begin() + 9);
  return stream;
}

TEST(ArchiveLz, HandWrittenStreams) {
  struct Case {
    const char* what;
    uint32_t size;
    Bytes body;
    Bytes expected;
  };
  // The code byte after an escape holds the kind in bits 0 and 1, a flag for an extra length byte
  // in bit 2, and the low five length bits above them; 4 is added to the length. In the long case
  // code 0x04 and extra byte 1 give 1 * 32 + 0 + 4 = 36 copies after the q, 37 bytes in all.
  const uint8_t E = 0x10;
  const Case cases[] = {
      {"escape escape is one escape", 2, {'a', E, E}, {'a', E}},
      // Kind 3 as the first reference uses distance 1: a run of the last byte.
      {"first repeat reference", 5, {'x', E, 0x03}, {'x', 'x', 'x', 'x', 'x'}},
      // Length 10 (code 6 << 3), kind 0, distance byte 0 = distance 1.
      {"distance 1 length 10", 11, {'z', E, (6 << 3) + 1, 0}, Bytes(11, 'z')},
      // A code above the escape is stored one higher: length 12 is (8 << 3) | kind 1 = 0x41,
      // stored as 0x42, with the two distance bytes 1, 0 (distance 2).
      {"code above the escape", 14, {'a', 'b', E, 0x42, 1, 0}, {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'}},
      {"long length byte", 4 + 32 + 1, {'q', E, 0x04, 1, 0}, Bytes(37, 'q')},
      // A repeat after a distance-2 reference reuses distance 2.
      {"repeat reuses the distance", 10, {'a', 'b', E, 0, 1, E, 3}, {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'}},
  };
  for (const auto& c : cases) {
    const Bytes stream = LzStream(c.size, E, c.body);
    Bytes out(c.size);
    ASSERT_EQ(Archive_LZ_Decode(stream.data(), stream.size(), out.data(), out.size()), c.size) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(ArchiveLz, RefusesGarbledStreams) {
  const uint8_t E = 0x10;
  struct Case {
    const char* what;
    uint32_t size;
    Bytes body;
  };
  // LzStream gives each body a correct stored size, so the refusal has to come from decoding the
  // body. In the second case distance byte 5 means distance 6 with one byte written; in the
  // fourth, 1 + 10 bytes overrun the announced 4.
  const Case cases[] = {
      {"reference before the start", 5, {E, 0x00, 0}},
      {"distance beyond the output", 8, {'a', E, 0x00, 5}},
      {"output past the announced size", 3, {'a', 'b', 'c', 'd'}},
      {"match past the announced size", 4, {'a', E, (6 << 3) + 1, 0}},
      {"escape at the end", 2, {'a', E}},
      {"distance cut short", 6, {'a', 'b', E, 0x02, 1}},
      {"body ends early", 9, {'a', 'b'}},
  };
  for (const auto& c : cases) {
    const Bytes stream = LzStream(c.size, E, c.body);
    Bytes out(c.size);
    EXPECT_EQ(Archive_LZ_Decode(stream.data(), stream.size(), out.data(), out.size()), -1) << c.what;
  }
  const Bytes ok = LzStream(3, E, {'a', 'b', 'c'});
  Bytes out(3);
  // The head says 12 bytes are stored, but the decoder is given 11.
  EXPECT_EQ(Archive_LZ_Decode(ok.data(), ok.size() - 1, out.data(), 3), -1) << "stored size past the input";
  EXPECT_EQ(Archive_LZ_Decode(ok.data(), ok.size(), out.data(), 2), -1) << "output capacity";
  EXPECT_EQ(Archive_LZ_Decode(ok.data(), 8, nullptr, 0), -1) << "head cut short";
}

TEST(ArchiveLz, RoundTripsEveryKindOfData) {
  for (const size_t size : {0, 1, 5, 4096, 200000}) {
    for (int kind = 0; kind < 4; ++kind) {
      const Bytes data = CodecSample(size, kind);
      const Bytes stream = plavo::tools::ArchiveLzEncode(data);
      Bytes out(size);
      // Size 0 must also yield a stream that the decoder accepts, with 0 as its result rather than
      // -1.
      ASSERT_EQ(Archive_LZ_Decode(stream.data(), stream.size(), out.data(), out.size()),
                static_cast<int64_t>(size)) << size << "/" << kind;
      EXPECT_EQ(out, data) << size << "/" << kind;
    }
  }
}

}  // namespace

namespace {

// The tree built by scanning every free node for the two lightest, as the format describes it.
void ReferenceTree(const uint16_t weights[256], int16_t parent[511], uint8_t edge[511]) {
  // Joined weights outgrow the 16 bits of a leaf: 256 leaves of 65535 add up to 16776960.
  uint64_t weight[511];
  bool hasParent[511] = {};
  for (int i = 0; i < 256; ++i) weight[i] = weights[i];
  // Joining 256 leaves takes 255 steps, which make nodes 256 to 510 in order; the last is the
  // root.
  for (int made = 256; made < 511; ++made) {
    int a = -1, b = -1;
    for (int i = 0; i < made; ++i) {
      // The strict comparison leaves a tie with the lowest index, so leaves go before joined nodes
      // and older joins before newer ones. With <= the tree would differ wherever weights are
      // equal.
      if (!hasParent[i] && (a < 0 || weight[i] < weight[a])) a = i;
    }
    for (int i = 0; i < made; ++i) {
      if (!hasParent[i] && i != a && (b < 0 || weight[i] < weight[b])) b = i;
    }
    weight[made] = weight[a] + weight[b];
    hasParent[a] = hasParent[b] = true;
    parent[a] = parent[b] = static_cast<int16_t>(made);
    // The first pick, the lighter or on a tie the lower-numbered node, gets bit 0.
    edge[a] = 0;
    edge[b] = 1;
  }
  // The root has no edge above it, so edge[510] stays unset and must not be read.
  parent[510] = -1;
}

TEST(ArchiveHuffman, TreeMatchesTheFullScanWithItsTies) {
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    uint16_t weights[256];
    // Few distinct values make ties everywhere; some rounds use the whole range.
    const uint32_t spread = round % 3 == 0 ? 65536 : round % 3 == 1 ? 4 : 2;
    // A spread of 2 leaves only the weights 0 and 1; symbols of weight 0 still take part in the
    // joins and get a leaf.
    for (auto& w : weights) w = static_cast<uint16_t>(random() % spread);
    ARCHIVE_HUFFMAN_TREE tree;
    Archive_Huffman_BuildTree(weights, &tree);
    int16_t parent[511];
    uint8_t edge[511];
    ReferenceTree(weights, parent, edge);
    for (int node = 0; node < 511; ++node) {
      ASSERT_EQ(tree.Parent[node], parent[node]) << "round " << round << " node " << node;
      if (node < 510) {
        ASSERT_EQ(tree.EdgeBit[node], edge[node]) << "round " << round << " node " << node;
      }
    }
  }
}

}  // namespace
