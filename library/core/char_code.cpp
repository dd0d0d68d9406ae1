// Character codes: the process-wide codes, per-code length, decoding and encoding rules, the
// code-page tables built from the system's MultiByteToWideChar, one-character mapping, string
// conversion (direct converters for the common pairs, a table-driven path for the rest) and
// the walking functions.
//
// Every decoder here takes the number of bytes it may read. Reading up to the terminator, a
// multi-byte character whose later bytes hold a zero unit is cut off: it ends the text like an
// invalid character, so no decoder reads past a terminator. Reading a counted source
// (srcUnits >= 0), a character that would run past the count ends the text as well.
#include "library/core/char_code.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>

#include "library/core/base_functions.h"
#include "library/core/winapi_table.h"
#include "library/core/winapi_wrappers.h"

namespace ZeRad {

// Converts text between character codes by reading one character at a time into a number, mapping
// that number, and writing it in the other code. CharCode_ConvertString first prepares the tables
// of both codes, then picks a plain copy for equal codes, a direct converter for the common pairs,
// or the table path. ReadChar and WriteChar carry the rules of each code, and the run-time
// switches only select their instances. The mapping tables are process-wide, filled once under a
// mutex, and must be ready before CharCode_MapChar is used. The three codes below are chosen
// lazily on first request.
std::atomic<int> NarrowCharCode{0};
std::atomic<int> WideCharCode{0};
// Zero means not chosen yet, here and in the two codes above; EnsureDefaultCharCodes tests this
// one to decide whether a choice was already made.
std::atomic<int> CharSetIndex{0};

namespace {

// Stands for no limit, both for bytes to read and for room to write. Loops leave it undiminished,
// so it keeps that meaning to the end.
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// ---- the code-page tables ----

struct CharCodeTable {
  // Becomes 1 after both arrays are filled. A reader that sees 1 through the acquire load may use
  // the arrays without the mutex.
  std::atomic<int> built{0};
  // Indexed by the raw code-page value, with the lead byte of a double-byte character in the high
  // half. Zero marks a value without a counterpart.
  std::uint16_t toUnicode[65536];
  // The reverse direction, indexed by a 16-bit Unicode value, so larger values must be rejected
  // before the lookup.
  std::uint16_t fromUnicode[65536];
};

CharCodeTable g_table932, g_table936, g_table949, g_table950, g_table1252, g_table32764;
std::mutex g_tableBuildMutex;

// This switch also defines which codes are table-driven, because IsTableDriven only asks whether
// it returns a table. A new code-page code has to be added here.
CharCodeTable* TableOf(CharCodeId code) {
  switch (code) {
    case 932: return &g_table932;
    case 936: return &g_table936;
    case 949: return &g_table949;
    case 950: return &g_table950;
    case 1252: return &g_table1252;
    case 32764: return &g_table32764;
    default: return nullptr;
  }
}

bool IsTableDriven(CharCodeId code) { return TableOf(code) != nullptr; }

bool IsUnicode(CharCodeId code) {
  return code == 1200 || code == 1201 || code == 32766 || code == 32767 || code == 65001;
}

// Meaningful only for the four double-byte codes; another code would fall into the last rule. In
// 932 the gap from 0xA0 to 0xDF holds single-byte characters.
bool IsDoubleByteLead(CharCodeId code, std::uint8_t byte) {
  if (code == 932) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  return byte >= 0x80;  // 936, 949, 950
}

// The eight letters that 32764 places where 1252 has Latin-1 signs.
constexpr struct {
  std::uint8_t byte;
  std::uint16_t letter;
} kLatin9Letters[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                      {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};

// Asks the system what one candidate character of the code page is; 0 when it has none.
std::uint16_t ProbeCodePage(UINT codePage, std::uint32_t value, bool doubleByte) {
  // The third byte stays zero, so even a two-byte candidate is terminated for the call below,
  // which is given -1 as its length.
  char candidate[3] = {0, 0, 0};
  if (doubleByte) {
    candidate[0] = static_cast<char>(value >> 8);
    candidate[1] = static_cast<char>(value & 0xFF);
  } else {
    candidate[0] = static_cast<char>(value);
  }
  WCHAR out[8];
  // The flag makes the system fail on an invalid sequence instead of substituting a default
  // character, which would enter the table as a false mapping.
  if (WinApiTable.MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, candidate, -1, out, 8) == 0) return 0;
  return out[0];
}

void BuildTable(CharCodeId code, CharCodeTable& table) {
  WinApi_EnsureLoaded();
  if (WinApiTable.MultiByteToWideChar == nullptr) return;
  // The system is asked about 1252 for 32764 as well; the letters that differ are put in after the
  // loop.
  const UINT codePage = code == 32764 ? 1252 : static_cast<UINT>(code);
  const bool singleByteCode = code == 1252 || code == 32764;
  const std::uint32_t last = singleByteCode ? 0xFF : 0xFFFF;
  for (std::uint32_t v = 0; v <= last; ++v) {
    const bool doubleByte = v >= 256;
    if (doubleByte && !IsDoubleByteLead(code, static_cast<std::uint8_t>(v >> 8))) continue;
    // A single byte that leads a double-byte character fails the probe by itself (its trail
    // would be the terminator); the probe is made anyway, as for every other candidate.
    const std::uint16_t unicode = ProbeCodePage(codePage, v, doubleByte);
    // Zero is the failure mark of the probe, yet value 0 legitimately maps to 0, so only the other
    // values are skipped.
    if (v != 0 && unicode == 0) continue;
    table.toUnicode[v] = unicode;
    // Values are visited in ascending order, so when several code-page values share one Unicode
    // character, the highest of them becomes the reverse mapping.
    table.fromUnicode[unicode] = static_cast<std::uint16_t>(v);
  }
  // This has to follow the loop, because it overrides what the 1252 probe stored. The euro sign
  // 0x20AC, which 1252 has at 0x80, is thereby written as 0xA4 in 32764.
  if (code == 32764) {
    for (const auto& row : kLatin9Letters) {
      table.toUnicode[row.byte] = row.letter;
      table.fromUnicode[row.letter] = row.byte;
    }
  }
}

// ---- reading units ----

inline std::uint32_t Read16(const std::uint8_t* p, bool bigEndian) {
  // Assembled from single bytes, so the text needs no alignment and the result does not depend on
  // the machine's byte order.
  return bigEndian ? (std::uint32_t{p[0]} << 8 | p[1]) : (std::uint32_t{p[1]} << 8 | p[0]);
}

inline std::uint32_t Read32(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                   : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}

// The count of leading one bits gives the length: 0xE3 masked with 0xF0 is 0xE0, hence 3 bytes.
// Continuation bytes 0x80 to 0xBF, and 0xFE and 0xFF, match no row and give -1.
int Utf8Length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  if ((lead & 0xFC) == 0xF8) return 5;
  if ((lead & 0xFE) == 0xFC) return 6;
  return -1;
}

// Character length by the first unit; -1 for an unsupported code or an invalid UTF-8 lead.
template <CharCodeId Code>
inline int CharBytesOf(const std::uint8_t* p) {
  if constexpr (Code == 932 || Code == 936 || Code == 949 || Code == 950) {
    return IsDoubleByteLead(Code, p[0]) ? 2 : 1;
  } else if constexpr (Code == 1252 || Code == 32764 || Code == 32765) {
    return 1;
  } else if constexpr (Code == 1200 || Code == 1201) {
    const std::uint32_t unit = Read16(p, Code == 1201);
    // A high surrogate announces a pair of units. The second unit is not looked at here, so a
    // caller with a counted source must compare the length with what is left.
    return unit >= 0xD800 && unit <= 0xDBFF ? 4 : 2;
  } else if constexpr (Code == 32766 || Code == 32767) {
    return 4;
  } else if constexpr (Code == 65001) {
    return Utf8Length(p[0]);
  } else {
    return -1;
  }
}

enum class Read { Char, End };

// Reads one character at p with at most available bytes readable. Returns End at the
// terminator, at an invalid character, at a character cut off by a zero unit and at one that
// runs past available; otherwise the raw character value (code-page values stay raw) and its
// length in bytes.
template <CharCodeId Code>
inline Read ReadChar(const std::uint8_t* p, std::size_t available, std::uint32_t& value, int& bytes) {
  constexpr int unit = (Code == 1200 || Code == 1201) ? 2 : (Code == 32766 || Code == 32767) ? 4 : 1;
  // One whole unit must be readable before CharBytesOf may look at it; the full length is checked
  // only afterwards.
  if (available < static_cast<std::size_t>(unit)) return Read::End;
  const int length = CharBytesOf<Code>(p);
  if (length < 0 || static_cast<std::size_t>(length) > available) return Read::End;
  if constexpr (Code == 932 || Code == 936 || Code == 949 || Code == 950) {
    if (p[0] == 0) return Read::End;
    // A lead byte directly before the terminator would otherwise swallow it, and the walk would
    // continue behind the text.
    if (length == 2 && p[1] == 0) return Read::End;
    value = length == 2 ? (std::uint32_t{p[0]} << 8 | p[1]) : p[0];
  } else if constexpr (Code == 1252 || Code == 32764 || Code == 32765) {
    if (p[0] == 0) return Read::End;
    value = p[0];
  } else if constexpr (Code == 1200 || Code == 1201) {
    const std::uint32_t high = Read16(p, Code == 1201);
    if (high == 0) return Read::End;
    if (length == 4) {
      const std::uint32_t low = Read16(p + 2, Code == 1201);
      if (low == 0) return Read::End;
      // Each surrogate carries ten bits. For 0xD83D 0xDE00 these are 0x3D and 0x200, which join to
      // 0xF600, and adding 0x10000 gives 0x1F600.
      value = (((high & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000;
    } else {
      value = high;
    }
  } else if constexpr (Code == 32766 || Code == 32767) {
    value = Read32(p, Code == 32767);
    if (value == 0) return Read::End;
  } else if constexpr (Code == 65001) {
    if (p[0] == 0) return Read::End;
    static constexpr std::uint8_t kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    value = p[0] & kLeadMask[length];
    for (int i = 1; i < length; ++i) {
      if (p[i] == 0) return Read::End;
      // Each following byte adds six bits. For E3 81 82 the lead leaves 3, then the value becomes
      // 0xC1 and finally 0x3042.
      value = (value << 6) | (p[i] & 0x3F);
    }
    if (value == 0) return Read::End;  // an overlong form of the terminator ends the text too
  } else {
    return Read::End;
  }
  // Set only on success. After End the value may hold a partial result, so callers must not use
  // either output.
  bytes = length;
  return Read::Char;
}

// The same for a code known only at run time.
Read ReadCharIn(CharCodeId code, const std::uint8_t* p, std::size_t available, std::uint32_t& value, int& bytes) {
  switch (code) {
    case 932: return ReadChar<932>(p, available, value, bytes);
    case 936: return ReadChar<936>(p, available, value, bytes);
    case 949: return ReadChar<949>(p, available, value, bytes);
    case 950: return ReadChar<950>(p, available, value, bytes);
    case 1252: return ReadChar<1252>(p, available, value, bytes);
    case 32764: return ReadChar<32764>(p, available, value, bytes);
    case 32765: return ReadChar<32765>(p, available, value, bytes);
    case 1200: return ReadChar<1200>(p, available, value, bytes);
    case 1201: return ReadChar<1201>(p, available, value, bytes);
    case 32766: return ReadChar<32766>(p, available, value, bytes);
    case 32767: return ReadChar<32767>(p, available, value, bytes);
    case 65001: return ReadChar<65001>(p, available, value, bytes);
    // An unsupported code reads as an empty text, which lets the loops built on this function stop
    // at once.
    default: return Read::End;
  }
}

// Requires all bytes of the unit to be zero, so a UTF-16 letter with one zero byte is not mistaken
// for the end. Byte order plays no part.
bool IsTerminator(const std::uint8_t* p, int unit) {
  for (int i = 0; i < unit; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// ---- writing characters ----

// Bytes the value takes in the code (0 when it cannot be written); written to out when out is
// not null and the length fits into room.
template <CharCodeId Code>
inline int WriteChar(std::uint32_t value, std::uint8_t* out, std::size_t room) {
  int length = 0;
  if constexpr (Code == 932 || Code == 936 || Code == 949 || Code == 950) {
    // Code-page values arrive raw, so a value below 256 is a single byte and a larger one holds
    // lead and trail.
    length = value < 256 ? 1 : 2;
  } else if constexpr (Code == 1252 || Code == 32764 || Code == 32765) {
    length = 1;
  } else if constexpr (Code == 1200 || Code == 1201) {
    if (value > 0x10FFFF) return 0;
    length = value < 0x10000 ? 2 : 4;
  } else if constexpr (Code == 32766 || Code == 32767) {
    length = 4;
  } else if constexpr (Code == 65001) {
    if (value >= 0x80000000u) return 0;
    length = value <= 0x7F ? 1 : value <= 0x7FF ? 2 : value <= 0xFFFF ? 3 : value <= 0x1FFFFF ? 4 : value <= 0x3FFFFFF ? 5 : 6;
  } else {
    return 0;
  }
  // Too little room gives the same 0 as a value that cannot be written; a caller that must tell
  // them apart has to supply enough room.
  if (static_cast<std::size_t>(length) > room) return 0;
  // A null destination turns the call into a measurement, still subject to room. The table path
  // uses this to size its terminator and characters beforehand.
  if (out == nullptr) return length;

  if constexpr (Code == 932 || Code == 936 || Code == 949 || Code == 950) {
    if (length == 1) {
      out[0] = static_cast<std::uint8_t>(value);
    } else {
      out[0] = static_cast<std::uint8_t>(value >> 8);
      out[1] = static_cast<std::uint8_t>(value);
    }
  } else if constexpr (Code == 1252 || Code == 32764 || Code == 32765) {
    out[0] = static_cast<std::uint8_t>(value);
  } else if constexpr (Code == 1200 || Code == 1201) {
    auto put = [&](std::uint8_t* at, std::uint32_t unit) {
      at[Code == 1201 ? 0 : 1] = static_cast<std::uint8_t>(unit >> 8);
      at[Code == 1201 ? 1 : 0] = static_cast<std::uint8_t>(unit);
    };
    if (length == 2) {
      put(out, value);
    } else {
      // Subtracting 64 after the shift equals subtracting 0x10000 before it. For 0x1F600 the shift
      // gives 125, less 64 is 0x3D, so the units are 0xD83D and 0xDE00.
      put(out, 0xD800 | ((((value >> 10) - 64)) & 0x3FF));
      put(out + 2, 0xDC00 | (value & 0x3FF));
    }
  } else if constexpr (Code == 32766 || Code == 32767) {
    for (int i = 0; i < 4; ++i) {
      out[Code == 32767 ? 3 - i : i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  } else if constexpr (Code == 65001) {
    static constexpr std::uint8_t kLeadBits[7] = {0, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    // Filled from the last byte backwards, six bits each, until only the lead byte's bits remain.
    // 0x3042 gives 0x82, then 0x81, and leaves 3, which joins 0xE0 as 0xE3.
    for (int i = length - 1; i > 0; --i) {
      out[i] = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
      value >>= 6;
    }
    out[0] = static_cast<std::uint8_t>(kLeadBits[length] | value);
  }
  return length;
}

int WriteCharIn(CharCodeId code, std::uint32_t value, std::uint8_t* out, std::size_t room) {
  switch (code) {
    case 932: return WriteChar<932>(value, out, room);
    case 936: return WriteChar<936>(value, out, room);
    case 949: return WriteChar<949>(value, out, room);
    case 950: return WriteChar<950>(value, out, room);
    case 1252: return WriteChar<1252>(value, out, room);
    case 32764: return WriteChar<32764>(value, out, room);
    case 32765: return WriteChar<32765>(value, out, room);
    case 1200: return WriteChar<1200>(value, out, room);
    case 1201: return WriteChar<1201>(value, out, room);
    case 32766: return WriteChar<32766>(value, out, room);
    case 32767: return WriteChar<32767>(value, out, room);
    case 65001: return WriteChar<65001>(value, out, room);
    default: return 0;
  }
}

// ---- string conversion ----

std::size_t Available(int srcUnits, int unit) {
  // A negative count means the source ends at its terminator; otherwise the count is in units and
  // becomes bytes here.
  return srcUnits < 0 ? kUnbounded : static_cast<std::size_t>(srcUnits) * static_cast<std::size_t>(unit);
}

// Returns the bytes of the copy including its terminator. With a null destination it only
// measures, and with less than one unit of room it writes nothing and returns 0.
int CopySameCode(const std::uint8_t* src, int srcUnits, std::uint8_t* dst, int dstBytes, int unit) {
  if (dst != nullptr && dstBytes < unit) return 0;
  // One unit is held back for the terminator: 10 bytes of two-byte units allow 4 units of text.
  // The limit counts units, not characters.
  const std::size_t maxUnits = dst != nullptr ? static_cast<std::size_t>(dstBytes / unit - 1) : kUnbounded;
  std::size_t copied = 0;
  // Both limits are tested before the source is read, so a counted source without a terminator is
  // not read past its count.
  while (copied < maxUnits && (srcUnits < 0 || copied < static_cast<std::size_t>(srcUnits)) &&
         !IsTerminator(src + copied * unit, unit)) {
    ++copied;
  }
  if (dst != nullptr) {
    // An empty source may come without a buffer; there is nothing to move then.
    if (copied > 0) std::memmove(dst, src, copied * unit);
    std::memset(dst + copied * unit, 0, static_cast<std::size_t>(unit));
  }
  return static_cast<int>((copied + 1) * unit);
}

// One of the direct converters: reads Src characters, turns code-page values into Unicode
// and back through the 932 table, writes Dst characters.
template <CharCodeId Src, CharCodeId Dst>
int ConvertDirect(const std::uint8_t* src, int srcUnits, std::uint8_t* dst, int dstBytes) {
  constexpr int srcUnit = (Src == 1200 || Src == 1201) ? 2 : (Src == 32766 || Src == 32767) ? 4 : 1;
  constexpr int dstUnit = (Dst == 1200 || Dst == 1201) ? 2 : (Dst == 32766 || Dst == 32767) ? 4 : 1;
  if (dst != nullptr && dstBytes < dstUnit) return 0;
  // Used only when one side is 932. CharCode_ConvertString has prepared that table by then, since
  // it prepares both codes before choosing a converter.
  const std::uint16_t* toUnicode = g_table932.toUnicode;
  const std::uint16_t* fromUnicode = g_table932.fromUnicode;

  std::size_t available = Available(srcUnits, srcUnit);
  std::size_t left = dst != nullptr ? static_cast<std::size_t>(dstBytes) : kUnbounded;
  std::size_t written = 0;
  for (;;) {
    std::uint32_t value = 0;
    int bytes = 0;
    if (ReadChar<Src>(src, available, value, bytes) == Read::End) break;
    src += bytes;
    if (available != kUnbounded) available -= static_cast<std::size_t>(bytes);
    if constexpr (Src == 932) {
      // The raw 932 value is replaced by its Unicode value, so the destination branches below deal
      // with Unicode alone.
      value = toUnicode[value];
      if (value == 0) continue;  // no Unicode counterpart
    }
    std::uint8_t encoded[6];
    int length = 0;
    if constexpr (Dst == 932) {
      // The reverse table has 65536 entries, so a character beyond them is dropped before it can
      // index outside. Dropping skips the character and continues with the next.
      if (value > 0xFFFF) continue;
      const std::uint32_t c = fromUnicode[value];
      if (c == 0) continue;
      length = WriteChar<932>(c, encoded, sizeof(encoded));
    } else if constexpr (Dst == 32765) {
      if (value > 0xFF) continue;
      length = WriteChar<32765>(value, encoded, sizeof(encoded));
    } else {
      length = WriteChar<Dst>(value, encoded, sizeof(encoded));
      if (length == 0) continue;  // not representable in the destination
    }
    if (dst != nullptr) {
      // The terminator's room is kept free at each step, and stopping here cuts only between
      // characters. With 6 bytes of UTF-8 and two 3-byte characters, the first leaves 3, the
      // second would need 4, so the result is 4 bytes with the terminator.
      if (static_cast<std::size_t>(length + dstUnit) > left) break;
      std::memcpy(dst + written, encoded, static_cast<std::size_t>(length));
      left -= static_cast<std::size_t>(length);
    }
    written += static_cast<std::size_t>(length);
  }
  // The entry check and the reserve kept in the loop guarantee that this fits.
  if (dst != nullptr) std::memset(dst + written, 0, dstUnit);
  return static_cast<int>(written + dstUnit);
}

using DirectConverter = int (*)(const std::uint8_t*, int, std::uint8_t*, int);

// The direct converters: sources 932, 1200, 1201, 32766, 32767, 65001; destinations those
// and 32765; 36 pairs of two different codes.
template <CharCodeId Src>
DirectConverter DirectFrom(CharCodeId dst) {
  switch (dst) {
    // Equal codes give null to keep such instances from being built; CharCode_ConvertString
    // handles that case before it asks for a converter.
    case 932: return Src == 932 ? nullptr : &ConvertDirect<Src, 932>;
    case 1200: return Src == 1200 ? nullptr : &ConvertDirect<Src, 1200>;
    case 1201: return Src == 1201 ? nullptr : &ConvertDirect<Src, 1201>;
    case 32765: return &ConvertDirect<Src, 32765>;
    case 32766: return Src == 32766 ? nullptr : &ConvertDirect<Src, 32766>;
    case 32767: return Src == 32767 ? nullptr : &ConvertDirect<Src, 32767>;
    case 65001: return Src == 65001 ? nullptr : &ConvertDirect<Src, 65001>;
    default: return nullptr;
  }
}

DirectConverter FindDirectConverter(CharCodeId src, CharCodeId dst) {
  switch (src) {
    case 932: return DirectFrom<932>(dst);
    case 1200: return DirectFrom<1200>(dst);
    case 1201: return DirectFrom<1201>(dst);
    case 32766: return DirectFrom<32766>(dst);
    case 32767: return DirectFrom<32767>(dst);
    case 65001: return DirectFrom<65001>(dst);
    // The remaining code pages have no direct converter, and null sends the caller to
    // ConvertThroughTables.
    default: return nullptr;
  }
}

int ConvertThroughTables(const std::uint8_t* src, int srcUnits, CharCodeId srcCode, std::uint8_t* dst, int dstBytes,
                         CharCodeId dstCode) {
  // Measuring the value 0 yields the terminator's size and at the same time rejects an unsupported
  // destination code or a buffer too small for an empty string.
  const int terminatorBytes = dst != nullptr ? WriteCharIn(dstCode, 0, nullptr, static_cast<std::size_t>(dstBytes < 0 ? 0 : dstBytes))
                                             : WriteCharIn(dstCode, 0, nullptr, kUnbounded);
  if (terminatorBytes == 0) return 0;
  const int srcUnit = CharCode_GetUnitSize(srcCode);
  // An unsupported source code has no unit size; with nothing available the result is just a
  // terminator.
  std::size_t available = srcUnit > 0 ? Available(srcUnits, srcUnit) : 0;
  std::size_t left = dst != nullptr ? static_cast<std::size_t>(dstBytes) : kUnbounded;
  std::size_t written = 0;
  for (;;) {
    std::uint32_t value = 0;
    int bytes = 0;
    if (ReadCharIn(srcCode, src, available, value, bytes) == Read::End) break;
    src += bytes;
    if (available != kUnbounded) available -= static_cast<std::size_t>(bytes);
    const std::uint32_t mapped = CharCode_MapChar(value, srcCode, dstCode);
    // A character without a counterpart is left out and the conversion goes on.
    if (mapped == 0) continue;
    // Measured before writing, so that the character and the terminator can be checked together
    // against the remaining room.
    const int length = WriteCharIn(dstCode, mapped, nullptr, left);
    if (length == 0) break;
    if (dst != nullptr) {
      if (left < static_cast<std::size_t>(length + terminatorBytes)) break;
      WriteCharIn(dstCode, mapped, dst + written, left);
      left -= static_cast<std::size_t>(length);
    }
    written += static_cast<std::size_t>(length);
    // Once only the terminator fits, more reading is pointless. With 3 bytes of 1252, two letters
    // leave 1 byte and the loop ends here.
    if (dst != nullptr && left <= static_cast<std::size_t>(terminatorBytes)) break;
  }
  if (dst != nullptr) WriteCharIn(dstCode, 0, dst + written, left);
  return static_cast<int>(written) + terminatorBytes;
}

}  // namespace

// ---- the process-wide codes ----

void SetNarrowCharCode(CharCodeId code) {
  NarrowCharCode = code;
  switch (code) {
    case 932: CharSetIndex = 1; break;
    case 949: CharSetIndex = 2; break;
    case 950: CharSetIndex = 3; break;
    case 936: CharSetIndex = 4; break;
    case 1252: CharSetIndex = 5; break;
    case 32764: CharSetIndex = 6; break;
    case 65001: CharSetIndex = 7; break;
    default:
      // A code without its own index keeps the index already chosen, and falls back to 1 only when
      // there is none.
      if (CharSetIndex == 0) CharSetIndex = 1;
      break;
  }
  // A wide code set earlier is respected; only an unset one receives the default.
  if (WideCharCode == 0) WideCharCode = 1200;
}

void EnsureDefaultCharCodes() {
  // An index that is already set counts as a finished choice, so nothing chosen by the program is
  // overwritten.
  if (CharSetIndex != 0) return;
  WinApi_EnsureLoaded();
  SetWideCharCode(1200);
  const UINT oem = WinApiTable.GetOEMCP != nullptr ? WinApiTable.GetOEMCP() : 0;
  // The pair used when the system's OEM code page matches none of the cases below, or cannot be
  // queried.
  CharCodeId code = 932;
  int index = 1;
  switch (oem) {
    case 936: code = 936, index = 4; break;
    case 949: code = 949, index = 2; break;
    case 950: code = 950, index = 3; break;
    case 1252: code = 1252, index = 5; break;
    case 32764: code = 32764, index = 6; break;
    default: break;
  }
  SetCharSetIndex(index);
  SetNarrowCharCode(code);
}

CharCodeId GetNarrowCharCode() {
  if (NarrowCharCode == 0) EnsureDefaultCharCodes();
  return NarrowCharCode;
}

CharCodeId GetWideCharCode() {
  if (WideCharCode == 0) EnsureDefaultCharCodes();
  return WideCharCode;
}

// ---- one character ----

int CharCode_GetUnitSize(CharCodeId code) {
  switch (code) {
    case 932: case 936: case 949: case 950: case 1252: case 32764: case 32765: case 65001: return 1;
    case 1200: case 1201: return 2;
    case 32766: case 32767: return 4;
    default: return -1;
  }
}

// Judges by the first unit alone, so a terminator counts as a character of one unit, and for
// UTF-16 two bytes must be readable. It does not check that the rest of the character is present.
int CharCode_GetCharBytes(const void* text, CharCodeId code) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  switch (code) {
    case 932: return CharBytesOf<932>(p);
    case 936: return CharBytesOf<936>(p);
    case 949: return CharBytesOf<949>(p);
    case 950: return CharBytesOf<950>(p);
    case 1252: case 32764: case 32765: return 1;
    case 1200: return CharBytesOf<1200>(p);
    case 1201: return CharBytesOf<1201>(p);
    case 32766: case 32767: return 4;
    case 65001: return CharBytesOf<65001>(p);
    default: return -1;
  }
}

std::uint32_t CharCode_DecodeChar(const void* text, CharCodeId code, int* bytes, int* units) {
  const int unit = CharCode_GetUnitSize(code);
  const auto* p = static_cast<const std::uint8_t*>(text);
  // Both the terminator and an invalid character return 0; the byte count tells them apart, being
  // the unit size for the first and 0 for the second.
  if (unit > 0 && IsTerminator(p, unit)) {
    if (bytes) *bytes = unit;
    return 0;
  }
  std::uint32_t value = 0;
  int length = 0;
  if (ReadCharIn(code, p, kUnbounded, value, length) == Read::End) {
    if (bytes) *bytes = 0;
    return 0;
  }
  if (bytes) *bytes = length;
  // Adds to the caller's counter instead of setting it, so the caller must initialise it and can
  // total the units over a whole text.
  if (units) *units += length / unit;
  return value;
}

std::uint32_t CharCode_GetCodePoint(const void* text, CharCodeId code, int* bytes) {
  int units = 0;
  return CharCode_DecodeChar(text, code, bytes, &units);
}

int CharCode_PutChar(std::uint32_t value, CharCodeId code, void* out, int outBytes) {
  // A negative size is treated as no room, which would otherwise turn into a huge unsigned value.
  return WriteCharIn(code, value, static_cast<std::uint8_t*>(out), outBytes < 0 ? 0 : static_cast<std::size_t>(outBytes));
}

// The caller must provide room for the longest form, which is 6 bytes in 65001.
int CharCode_PutCharUnbounded(std::uint32_t value, CharCodeId code, void* out) {
  return WriteCharIn(code, value, static_cast<std::uint8_t*>(out), kUnbounded);
}

void CharCode_PrepareTables(CharCodeId code) {
  CharCodeTable* table = TableOf(code);
  if (table == nullptr || table->built.load(std::memory_order_acquire)) return;
  std::lock_guard lock(g_tableBuildMutex);
  // Another thread may have built the table while this one waited for the mutex, so the flag is
  // tested again.
  if (table->built.load(std::memory_order_relaxed)) return;
  BuildTable(code, *table);
  // The release store comes after the arrays are filled and pairs with the acquire load above, so
  // no thread sees the flag before the contents.
  table->built.store(1, std::memory_order_release);
}

// Expects the tables of both codes to be prepared already and returns 0 when there is no
// counterpart. CharCode_ConvertChar is the entry that prepares them first.
std::uint32_t CharCode_MapChar(std::uint32_t value, CharCodeId srcCode, CharCodeId dstCode) {
  if (srcCode == dstCode) return value;
  if (IsTableDriven(srcCode)) {
    // The raw code-page value is passed on here, not its Unicode value, and only if it fits into
    // one byte.
    if (dstCode == 32765) return value < 256 ? value : 0;
    if (value > 0xFFFF) return 0;
    const std::uint32_t unicode = TableOf(srcCode)->toUnicode[value];
    // Two code pages meet through Unicode. A missing first step gives 0, and entry 0 of the
    // reverse table is 0 too, so the failure carries through.
    if (IsTableDriven(dstCode)) return TableOf(dstCode)->fromUnicode[unicode];
    return IsUnicode(dstCode) ? unicode : 0;
  }
  if (IsUnicode(srcCode)) {
    if (IsTableDriven(dstCode)) return value > 0xFFFF ? 0 : TableOf(dstCode)->fromUnicode[value];
    if (IsUnicode(dstCode)) return value;
    if (dstCode == 32765) return value < 256 ? value : 0;
    return 0;
  }
  // Values of 32765 pass unchanged to whatever the destination is, without a table lookup.
  if (srcCode == 32765) return value;
  return 0;
}

std::uint32_t CharCode_ConvertChar(std::uint32_t value, CharCodeId srcCode, CharCodeId dstCode) {
  CharCode_PrepareTables(srcCode);
  CharCode_PrepareTables(dstCode);
  return CharCode_MapChar(value, srcCode, dstCode);
}

// The result is the size in bytes including the terminator, and a null destination asks for that
// size only. Equal but unsupported codes give -1, while a destination too small for its terminator
// gives 0.
int CharCode_ConvertString(const void* src, int srcUnits, CharCodeId srcCode, void* dst, int dstBytes,
                           CharCodeId dstCode) {
  CharCode_PrepareTables(srcCode);
  CharCode_PrepareTables(dstCode);
  const auto* in = static_cast<const std::uint8_t*>(src);
  auto* out = static_cast<std::uint8_t*>(dst);
  if (srcCode == dstCode) {
    const int unit = CharCode_GetUnitSize(srcCode);
    if (unit < 0) return -1;
    return CopySameCode(in, srcUnits, out, dstBytes, unit);
  }
  if (const DirectConverter direct = FindDirectConverter(srcCode, dstCode)) return direct(in, srcUnits, out, dstBytes);
  return ConvertThroughTables(in, srcUnits, srcCode, out, dstBytes, dstCode);
}

// ---- walking ----

const void* Str_GetCharPointer(const void* text, CharCodeId code, int index) {
  if (index < 0) return nullptr;
  const auto* p = static_cast<const std::uint8_t*>(text);
  for (int count = 0;; ++count) {
    // Tested before reading, so the index equal to the length yields the terminator's address: for
    // "ab", index 2 is valid and 3 gives null.
    if (count == index) return p;
    std::uint32_t value = 0;
    int bytes = 0;
    if (ReadCharIn(code, p, kUnbounded, value, bytes) == Read::End) return nullptr;
    p += bytes;
  }
}

int Str_CountChars(const void* text, CharCodeId code) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  int count = 0;
  std::uint32_t value = 0;
  int bytes = 0;
  // Stops at an invalid or cut-off character as well as at the terminator, so the count covers the
  // readable beginning of the text.
  while (ReadCharIn(code, p, kUnbounded, value, bytes) == Read::Char) {
    p += bytes;
    ++count;
  }
  return count;
}

// The returned size includes the closing zero, so a first call with null tells how large the
// output must be: "ab" gives 12 bytes. Code-page characters are stored as raw values, not as
// Unicode.
int Str_DecodeToValues(const void* text, CharCodeId code, std::uint32_t* out) {
  const auto* p = static_cast<const std::uint8_t*>(text);
  int count = 0;
  std::uint32_t value = 0;
  int bytes = 0;
  while (ReadCharIn(code, p, kUnbounded, value, bytes) == Read::Char) {
    if (out) out[count] = value;
    p += bytes;
    ++count;
  }
  if (out) out[count] = 0;
  return 4 * (count + 1);
}

// ---- current directory ----

int SetCurrentDir(const char16_t* path) {
  WinApi_EnsureLoaded();
  char16_t utf16[1024];
  // The path is read in the process-wide wide code whatever its pointer type says, and is cut to
  // fit 1023 units and a terminator.
  CharCode_ConvertString(path, -1, GetWideCharCode(), utf16, sizeof(utf16), 1200);
  return WinApi_SetCurrentDirectory(utf16) != 0 ? 0 : -1;
}

char16_t* GetCurrentDir(char16_t* buffer, int bufferBytes) {
  WinApi_EnsureLoaded();
  char16_t utf16[1024];
  // Leaves an empty string to convert if the system call writes nothing.
  utf16[0] = 0;
  WinApi_GetCurrentDirectory(1024, utf16);
  CharCode_ConvertString(utf16, -1, 1200, buffer, bufferBytes, GetWideCharCode());
  return buffer;
}

}  // namespace ZeRad
