// Hand-built files for the cases the reference tool cannot make: the readers' edge cases, their
// refusals of damaged or hostile headers, and the writers' bytes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/core/log.h"
#include "library/image/bmp.h"
#include "library/image/color_pack.h"
#include "library/image/dds.h"
#include "library/image/image_memory.h"
#include "library/image/image_load.h"
#include "library/image/image_loader_chain.h"
#include "library/image/jpeg.h"
#include "library/image/png_decoder.h"
#include "library/image/png_libpng.h"
#include "library/image/raw_image.h"
#include "library/image/tga.h"
#include "library/image/wic_slot.h"
#include "fixtures/library_log.h"
#include "tests/fixtures/temp_pattern.h"

using namespace ZeRad;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
void Append(Bytes& b, std::initializer_list<int> v) {
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
}

uint8_t Px(const BASEIMAGE& img, int x, int y, int byte = 0) {
  return static_cast<const uint8_t*>(img.Pixels)[y * img.Pitch + x * img.ColorFormat.BytesPerPixel + byte];
}

// A BMP with an info header of headerSize bytes (zeros after the first 40), the given palette
// entries or masks after it, and the pixel data.
Bytes Bmp(int width, int height, int bits, uint32_t compression, const Bytes& table, const Bytes& data,
          uint32_t headerSize = 40) {
  Bytes b(14 + headerSize);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 10, static_cast<uint32_t>(b.size() + table.size()));
  Put32(b, 14, headerSize);
  Put32(b, 18, static_cast<uint32_t>(width));
  Put32(b, 22, static_cast<uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, static_cast<uint32_t>(bits));
  Put32(b, 30, compression);
  b.insert(b.end(), table.begin(), table.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

struct Loaded {
  BASEIMAGE img{};
  int result = -1;
  ~Loaded() { FreeBaseImage(&img); }
};

void Load(const Bytes& b, Loaded* out, const char* expectLoader = nullptr) {
  const char* name = "";
  out->result = BaseImage_RunLoaderChainOnBytes(b, &out->img, 0, &name);
  if (expectLoader != nullptr && out->result == 0) {
    EXPECT_STREQ(name, expectLoader);
  }
}

// PNG chunks with a zero CRC (the readers do not check it).
void Chunk(Bytes& b, const char* type, const Bytes& data) {
  const uint32_t n = static_cast<uint32_t>(data.size());
  Append(b, {static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 255), static_cast<int>((n >> 8) & 255), static_cast<int>(n & 255)});
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  Append(b, {0, 0, 0, 0});
}

Bytes Png(int width, int height, int depth, int colorType, const Bytes& raw, const Bytes& plte = {},
          const Bytes& trns = {}, bool plteAfterData = false) {
  Bytes b = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes ihdr;
  Append(ihdr, {0, 0, width >> 8, width & 255, 0, 0, height >> 8, height & 255, depth, colorType, 0, 0, 0});
  Chunk(b, "IHDR", ihdr);
  if (!plte.empty() && !plteAfterData) Chunk(b, "PLTE", plte);
  if (!trns.empty()) Chunk(b, "tRNS", trns);
  uLongf size = compressBound(raw.size());
  Bytes z(size);
  compress(z.data(), &size, raw.data(), raw.size());
  z.resize(size);
  Chunk(b, "tEXt", {'a', 0, 'b'});
  Chunk(b, "IDAT", Bytes(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2)));
  Chunk(b, "IDAT", Bytes(z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2), z.end()));
  if (!plte.empty() && plteAfterData) Chunk(b, "PLTE", plte);
  Chunk(b, "IEND", {});
  return b;
}

}  // namespace

TEST(BmpReader, OneBitAndRunLengths) {
  // 2 x 2, 1-bit, bottom row first: rows {1, 0} then {0, 1}.
  Bytes table = {0, 0, 0, 0, 255, 255, 255, 0};
  Bytes data = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
  Loaded a;
  Load(Bmp(2, 2, 1, 0, table, data), &a, "bmp");
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(a.img.Pitch, 4);
  EXPECT_EQ(a.img.ColorFormat.MaxPaletteIndex, 15);
  EXPECT_EQ(Px(a.img, 0, 0), 0);
  EXPECT_EQ(Px(a.img, 1, 0), 1);
  EXPECT_EQ(Px(a.img, 0, 1), 1);
  EXPECT_EQ(a.img.ColorFormat.Palette[1][3], 0);

  // RLE8, top-down: run of 2 x 7, delta (3, 1), then a literal of 3 bytes; a run that would
  // leave the row and a delta far outside are clipped.
  Bytes pal(1024, 0);
  Bytes rle = {2, 7, 0, 2, 3, 1, 0, 3, 1, 2, 3, 0, 200, 9, 0, 2, 255, 255, 0, 1};
  Loaded b;
  Load(Bmp(8, -3, 8, 1, pal, rle), &b, "bmp");
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(Px(b.img, 0, 0), 7);
  EXPECT_EQ(Px(b.img, 1, 0), 7);
  EXPECT_EQ(Px(b.img, 5, 1), 1);
  EXPECT_EQ(Px(b.img, 6, 1), 2);
  EXPECT_EQ(Px(b.img, 7, 1), 3);
  EXPECT_EQ(Px(b.img, 0, 2), 0);

  // RLE4, bottom row first: a run of 3 nibbles alternating 0xA, 0xB.
  Bytes rle4 = {3, 0xAB, 0, 0, 1, 0x50, 0, 1};
  Loaded c;
  Load(Bmp(3, 2, 4, 2, Bytes(64, 0), rle4), &c, "bmp");
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(Px(c.img, 0, 1), 0xA);
  EXPECT_EQ(Px(c.img, 1, 1), 0xB);
  EXPECT_EQ(Px(c.img, 2, 1), 0xA);
  EXPECT_EQ(Px(c.img, 0, 0), 5);

  // RLE8 declared with another bit count is refused.
  Loaded d;
  Load(Bmp(3, 2, 4, 1, Bytes(64, 0), rle4), &d);
  EXPECT_EQ(d.result, -1);
}

TEST(BmpReader, BitFieldsAndOtherDepths) {
  const struct {
    uint32_t r, g, b;
    int bits;
    uint8_t expectBits;
  } cases[] = {{0xF800, 0x7E0, 0x1F, 16, 16}, {0x7C00, 0x3E0, 0x1F, 16, 16},
               {0xFF0000, 0xFF00, 0xFF, 32, 32}, {0xF00, 0xF0, 0xF, 16, 24},
               {0xFF0000, 0xFF00, 0xFF, 16, 24}};
  for (const auto& c : cases) {
    Bytes masks;
    Put32(masks, 0, c.r);
    Put32(masks, 4, c.g);
    Put32(masks, 8, c.b);
    Loaded l;
    Load(Bmp(1, 1, c.bits, 3, masks, Bytes(4, 0xFF)), &l, "bmp");
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.img.ColorFormat.ColorBits, c.expectBits);
    EXPECT_LE(static_cast<int64_t>(l.img.Width) * l.img.ColorFormat.BytesPerPixel, l.img.Pitch);
  }
  // 0xF00 / 0xF0 / 0xF: drawn to 24 bits with the fields widened.
  Bytes masks;
  Put32(masks, 0, 0xF00);
  Put32(masks, 4, 0xF0);
  Put32(masks, 8, 0xF);
  Loaded l;
  Load(Bmp(1, 1, 16, 3, masks, {0x21, 0x0F, 0, 0}), &l);
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(Px(l.img, 0, 0, 2), 255);  // red 0xF
  EXPECT_EQ(Px(l.img, 0, 0, 1), 34);   // green 2
  EXPECT_EQ(Px(l.img, 0, 0, 0), 17);   // blue 1

  // 2-bit palette file through the software decoder.
  Bytes pal(16, 0);
  pal[4 * 3 + 2] = 200;
  Loaded two;
  Load(Bmp(4, 1, 2, 0, pal, {0x1B, 0, 0, 0}), &two, "bmp");
  ASSERT_EQ(two.result, 0);
  EXPECT_EQ(Px(two.img, 3, 0, 2), 200);

  // 32-bit without bit fields keeps the fourth byte as alpha.
  Loaded alpha;
  Load(Bmp(1, 1, 32, 0, {}, {1, 2, 3, 4}), &alpha);
  ASSERT_EQ(alpha.result, 0);
  EXPECT_EQ(alpha.img.ColorFormat.AlphaMask, 0xFF000000u);
}

// The larger info headers of newer writers (108 and 124 bytes) put the palette after their own
// size, not after 40 bytes: read from 54, those files' colours would be header fields. Their
// bit-field masks are header fields at 54, as after a 40-byte header.
TEST(BmpReader, LargerInfoHeadersKeepTheirPalettesAndMasks) {
  for (const uint32_t header : {108u, 124u}) {
    SCOPED_TRACE(header);
    // 8-bit, 2 x 1, indices 1 and 2 of a palette whose entries differ from header fields.
    Bytes pal(1024, 0);
    for (int i = 0; i < 256; ++i) {
      pal[4 * i] = static_cast<uint8_t>(i);
      pal[4 * i + 1] = static_cast<uint8_t>(255 - i);
      pal[4 * i + 2] = 77;
    }
    Loaded eight;
    Load(Bmp(2, 1, 8, 0, pal, {1, 2, 0, 0}, header), &eight, "bmp");
    ASSERT_EQ(eight.result, 0);
    EXPECT_EQ(Px(eight.img, 1, 0), 2);
    const uint8_t(&p)[256][4] = eight.img.ColorFormat.Palette;
    EXPECT_EQ((std::array<int, 3>{p[2][0], p[2][1], p[2][2]}), (std::array<int, 3>{2, 253, 77}));
    // 4-bit, unpacked to one byte per pixel, with its 16 entries.
    Bytes pal16(64, 0);
    pal16[4 * 5 + 2] = 200;
    Loaded four;
    Load(Bmp(2, 1, 4, 0, pal16, {0x05, 0, 0, 0}, header), &four, "bmp");
    ASSERT_EQ(four.result, 0);
    EXPECT_EQ(Px(four.img, 0, 0), 0);
    EXPECT_EQ(Px(four.img, 1, 0), 5);
    EXPECT_EQ(four.img.ColorFormat.Palette[5][2], 200);
    // 16-bit bit fields 0xF800 / 0x7E0 / 0x1F inside the header: R5G6B5, pixels at the data offset.
    Bytes fields = Bmp(1, 1, 16, 3, {}, {0x1F, 0xF8, 0, 0}, header);
    Put32(fields, 54, 0xF800);
    Put32(fields, 58, 0x7E0);
    Put32(fields, 62, 0x1F);
    Loaded sixteen;
    Load(fields, &sixteen, "bmp");
    ASSERT_EQ(sixteen.result, 0);
    EXPECT_EQ(sixteen.img.ColorFormat.RedMask, 0xF800u);
    EXPECT_EQ(sixteen.img.ColorFormat.GreenMask, 0x7E0u);
    EXPECT_EQ(Px(sixteen.img, 0, 0, 0), 0x1F);
    EXPECT_EQ(Px(sixteen.img, 0, 0, 1), 0xF8);
  }
}

// A file the drawn route decodes, with no memory for its 24-bit copy: the load fails and the
// log says why, while a bitmap the route cannot draw at all is refused without that text.
TEST(BmpReader, DrawnRouteLogsOnlyAMissingBuffer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Bytes twoBit = Bmp(4, 1, 2, 0, Bytes(16, 0), {0x1B, 0, 0, 0});
  EXPECT_EXIT(
      {
        std::string folder = plavo_test::TempPath("plavo_bmplog_XXXXXX");
        if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::abort();
        Log_SetOutputEnabled(1);
        const auto logText = [] { return plavo_test::ReadLibraryLog(); };
        const std::string message = "２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました";
        // An unknown depth in a bitmap handed in: refused, nothing said about memory.
        BMP_INFO info{};
        info.Size = 40;
        info.Width = 4;
        info.Height = 1;
        info.Planes = 1;
        info.BitCount = 7;
        const uint8_t bits[4] = {};
        BASEIMAGE fromDib{};
        if (ConvertDIBToBaseImage(&info, bits, &fromDib, 1) != -1) std::exit(2);
        if (logText().find(message) != std::string::npos) std::exit(3);
        ImageMem_SetLimitForTesting(8);
        BASEIMAGE img{};
        const int result = BaseImage_LoadWithCurrentParams(nullptr, twoBit.data(),
                                                           static_cast<uint32_t>(twoBit.size()), 1, 0,
                                                           0, 0, &img, nullptr, nullptr);
        if (result != -1) std::exit(4);
        std::exit(logText().find(message) != std::string::npos ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

// The kinds kept as they stand in the file take a file of no rows as an image of no rows.
TEST(BmpReader, ZeroHeightFilesOfTheKeptKindsLoadWithoutRows) {
  Bytes fields;
  Put32(fields, 0, 0xFF0000);
  Put32(fields, 4, 0xFF00);
  Put32(fields, 8, 0xFF);
  const struct {
    int bits;
    uint32_t compression;
    Bytes table;
    uint8_t colorBits;
  } cases[] = {{8, 0, Bytes(1024, 0), 8}, {16, 0, {}, 16}, {24, 0, {}, 24}, {32, 0, {}, 32}, {32, 3, fields, 32}};
  for (const auto& c : cases) {
    Loaded l;
    Load(Bmp(3, 0, c.bits, c.compression, c.table, Bytes(4, 0)), &l, "bmp");
    ASSERT_EQ(l.result, 0) << c.bits << "/" << c.compression;
    EXPECT_EQ(l.img.Width, 3);
    EXPECT_EQ(l.img.Height, 0);
    EXPECT_EQ(l.img.ColorFormat.ColorBits, c.colorBits);
  }
}

TEST(BmpReader, RefusesDamagedFiles) {
  Bytes good = Bmp(2, 2, 24, 0, {}, Bytes(16, 1));
  const struct {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {{"height INT_MIN", 22, 0x80000000u}, {"width 0", 18, 0}, {"huge width", 18, 0x7FFFFFFF},
               {"data offset past end", 10, 10000}, {"compression 4", 30, 4}};
  for (const auto& c : cases) {
    Bytes b = good;
    Put32(b, c.at, c.value);
    Loaded l;
    Load(b, &l);
    EXPECT_EQ(l.result, -1) << c.what;
  }
  // Short pixel data: accepted, the missing rows zero.
  Bytes cut(good.begin(), good.end() - 8);
  Loaded l;
  Load(cut, &l, "bmp");
  ASSERT_EQ(l.result, 0);
  EXPECT_EQ(Px(l.img, 0, 0), 0);
  EXPECT_EQ(Px(l.img, 0, 1), 1);
}

// libtiff's own warnings and errors reach its default handlers, which print them.
TEST(TiffReader, LibtiffReportsThroughItsDefaultHandlers) {
  const Bytes noDirectory = {'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0};  // the first directory lies past the end
  ::testing::internal::CaptureStderr();
  Loaded l;
  Load(noDirectory, &l);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(l.result, -1);
  EXPECT_NE(said.find("Read"), std::string::npos) << said;
}

// A grey TIFF of one strip, width x height bytes.
Bytes Tiff(int width, int height) {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const int entries = 9;
  Append(b, {entries, 0});
  const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
  const auto entry = [&](int tag, int type, uint32_t value) {
    Bytes e(12, 0);
    Put16(e, 0, static_cast<uint32_t>(tag));
    Put16(e, 2, static_cast<uint32_t>(type));
    Put32(e, 4, 1);
    Put32(e, 8, value);
    b.insert(b.end(), e.begin(), e.end());
  };
  const uint32_t bytes = static_cast<uint32_t>(width * height);
  entry(256, 3, static_cast<uint32_t>(width));
  entry(257, 3, static_cast<uint32_t>(height));
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  entry(273, 4, dataAt);
  entry(277, 3, 1);
  entry(278, 3, static_cast<uint32_t>(height));
  entry(279, 4, bytes);
  Append(b, {0, 0, 0, 0});
  for (uint32_t i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(40 + i));
  return b;
}

// A file of no rows or no columns is refused by libtiff's open, before the loader sees a size.
TEST(TiffReader, ZeroSizesAreRefusedAtTheOpen) {
  const struct {
    int width, height, result;
  } cases[] = {{2, 0, -1}, {0, 1, -1}, {2, 1, 0}};
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    Loaded l;
    Load(Tiff(c.width, c.height), &l, "tiff");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(l.result, c.result) << c.width << "x" << c.height << ": " << said;
    if (c.result == 0) {
      EXPECT_EQ(Px(l.img, 1, 0, 2), 41);
    }
  }
}

TEST(BmpWriter, RoundTrips) {
  BASEIMAGE pal{};
  ASSERT_EQ(CreatePAL8BaseImage(3, 2, &pal, 1), 0);
  for (int i = 0; i < 6; ++i) static_cast<uint8_t*>(pal.Pixels)[(i / 3) * pal.Pitch + i % 3] = static_cast<uint8_t>(i * 40);
  Bytes out;
  ASSERT_EQ(BaseImage_Encode_Bmp(&pal, &out), 0);
  Loaded back;
  Load(out, &back, "bmp");
  ASSERT_EQ(back.result, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Px(back.img, i % 3, i / 3), i * 40);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(std::memcmp(back.img.ColorFormat.Palette[i], pal.ColorFormat.Palette[i], 3), 0);
    EXPECT_EQ(back.img.ColorFormat.Palette[i][3], 0);
  }
  FreeBaseImage(&pal);

  BASEIMAGE argb{};
  ASSERT_EQ(CreateARGB8BaseImage(2, 1, &argb), 0);
  const uint32_t px[2] = {0x80102030u, 0x00405060u};
  std::memcpy(argb.Pixels, px, 8);
  ASSERT_EQ(BaseImage_Encode_Bmp(&argb, &out), 0);
  Loaded rgb;
  Load(out, &rgb);
  ASSERT_EQ(rgb.result, 0);
  EXPECT_EQ(rgb.img.ColorFormat.ColorBits, 24);
  EXPECT_EQ(Px(rgb.img, 1, 0, 0), 0x60);
  EXPECT_EQ(Px(rgb.img, 1, 0, 2), 0x40);
  FreeBaseImage(&argb);

  BASEIMAGE f32{};
  ASSERT_EQ(CreateARGBF32BaseImage(1, 1, &f32), 0);
  EXPECT_EQ(BaseImage_Encode_Bmp(&f32, &out), 1);
  FreeBaseImage(&f32);
}

TEST(TgaReader, OrientationRunsAndMaps) {
  // 2 x 2 true-colour 24-bit, rows bottom first.
  Bytes h(18, 0);
  h[2] = 2;
  Put16(h, 12, 2);
  Put16(h, 14, 2);
  h[16] = 24;
  Bytes file = h;
  Append(file, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});
  Loaded a;
  Load(file, &a, "tga");
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(Px(a.img, 0, 0), 3);
  EXPECT_EQ(Px(a.img, 0, 1), 1);
  file[17] = 0x20;
  Loaded b;
  Load(file, &b, "tga");
  EXPECT_EQ(Px(b.img, 0, 0), 1);
  file[17] = 0x30;
  Loaded c;
  Load(file, &c, "tga");
  EXPECT_EQ(Px(c.img, 0, 0), 2);

  // RLE packet 0x83 crosses a row end; a packet running past the pixel count is cut.
  Bytes rle = h;
  rle[2] = 10;
  rle[17] = 0x20;
  Append(rle, {0x83, 9, 9, 9, 0x85, 1, 1, 1});
  Loaded d;
  Load(rle, &d, "tga");
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(Px(d.img, 1, 1), 9);

  // Colour map starting at entry 16: index 16 is the file's first colour, indices below 16 are
  // zero, and the entries past 255 are dropped. The indices are single bytes whatever the pixel
  // depth says.
  Bytes m(18, 0);
  m[1] = 1;
  m[2] = 1;
  Put16(m, 3, 16);
  Put16(m, 5, 250);
  m[7] = 24;
  Put16(m, 12, 3);
  Put16(m, 14, 1);
  m[16] = 8;
  m[17] = 0x20;
  for (int i = 0; i < 250; ++i) Append(m, {i + 1, 100, 200});
  Append(m, {16, 3, 255});
  for (const int depth : {8, 16, 0}) {
    m[16] = static_cast<uint8_t>(depth);
    Loaded e;
    Load(m, &e, "tga");
    ASSERT_EQ(e.result, 0) << depth;
    const int expected[3][3] = {{1, 100, 200}, {0, 0, 0}, {240, 100, 200}};
    for (int x = 0; x < 3; ++x) {
      for (int byte = 0; byte < 3; ++byte) EXPECT_EQ(Px(e.img, x, 0, byte), expected[x][byte]) << depth << " " << x;
    }
  }
  m[16] = 8;

  const struct {
    size_t at;
    int value;
  } refused[] = {{10, 1}, {2, 3}, {16, 8}};
  // Refused by the TGA reader (the platform decoder, when started, may still take them).
  for (const auto& r : refused) {
    Bytes bad = file;
    bad[r.at] = static_cast<uint8_t>(r.value);
    Loaded l;
    const char* name = "";
    l.result = BaseImage_RunLoaderChainOnBytes(bad, &l.img, 0, &name);
    EXPECT_TRUE(l.result == -1 || std::string(name) != "tga") << r.at;
  }
  Bytes wide = file;
  Put16(wide, 12, 32769);
  Loaded w;
  Load(wide, &w);
  EXPECT_EQ(w.result, -1);
  // Ends where the pixels should begin: refused.
  Loaded empty;
  Load(h, &empty);
  EXPECT_EQ(empty.result, -1);
  // Pixel data or a colour map that ends early fails the read: refused, not filled with zero
  // (the last byte of the 24-bit pixels, the last index of the colour-mapped image, the last
  // entry of its colour map).
  const Bytes shortFiles[] = {Bytes(file.begin(), file.end() - 1), Bytes(m.begin(), m.end() - 1),
                              Bytes(m.begin(), m.begin() + 18 + 250 * 3 - 1)};
  for (const Bytes& cut : shortFiles) {
    BASEIMAGE none{};
    EXPECT_EQ(BaseImage_Decode_Tga(cut, &none, 0), -1) << cut.size();
    FreeBaseImage(&none);
  }
}

namespace {

Bytes DdsHeader(uint32_t width, uint32_t height, uint32_t pfFlags, uint32_t fourcc, uint32_t bits,
                std::initializer_list<uint32_t> masks, uint32_t mips = 0, uint32_t caps2 = 0) {
  Bytes b(128, 0);
  std::memcpy(b.data(), "DDS ", 4);
  Put32(b, 4, 124);
  Put32(b, 8, 0x1007 | (mips ? 0x20000u : 0u));
  Put32(b, 12, height);
  Put32(b, 16, width);
  Put32(b, 28, mips);
  Put32(b, 80, pfFlags);
  Put32(b, 84, fourcc);
  Put32(b, 88, bits);
  size_t at = 92;
  for (uint32_t m : masks) {
    Put32(b, at, m);
    at += 4;
  }
  Put32(b, 108, 0x1000 | (mips ? 0x400008u : 0u));
  Put32(b, 112, caps2);
  return b;
}

}  // namespace

TEST(DdsReader, FormatsLevelsAndFaces) {
  const uint32_t kDxt1 = 0x31545844, kDxt5 = 0x35545844;
  Bytes f = DdsHeader(8, 8, 4, kDxt1, 0, {});
  f.resize(128 + 32, 0xAB);
  Loaded a;
  Load(f, &a, "dds");
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(a.img.ColorFormat.Format, 1);
  EXPECT_EQ(a.img.ColorFormat.ColorBits, 4);
  EXPECT_EQ(a.img.Pitch, 0);
  EXPECT_EQ(GetBaseImageDataSize(&a.img), 32);

  Bytes m = DdsHeader(18, 18, 4, kDxt5, 0, {}, 3);
  m.resize(128 + (25 + 9 + 4) * 16, 1);
  Loaded b;
  Load(m, &b, "dds");
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(b.img.MipCount, 3);
  EXPECT_EQ(GetBaseImageDataSize(&b.img), (25 + 9 + 4) * 16);

  Bytes code21 = DdsHeader(1, 1, 4, 21, 0, {});
  Append(code21, {1, 2, 3, 4});
  Bytes masks = DdsHeader(1, 1, 0x41, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u});
  Append(masks, {1, 2, 3, 4});
  Loaded c, d;
  Load(code21, &c, "dds");
  Load(masks, &d, "dds");
  ASSERT_EQ(c.result, 0);
  ASSERT_EQ(d.result, 0);
  EXPECT_TRUE(IsARGB8ColorFormat(c.img.ColorFormat));
  EXPECT_TRUE(IsARGB8ColorFormat(d.img.ColorFormat));
  Bytes code23 = DdsHeader(1, 1, 4, 23, 0, {});
  Append(code23, {1, 2});
  Loaded e;
  Load(code23, &e, "dds");
  EXPECT_EQ(e.img.ColorFormat.GreenMask, 0x7E0u);

  Loaded lum;
  Bytes luminance = DdsHeader(1, 1, 0x20000, 0, 8, {0xFF});
  luminance.push_back(1);
  Load(luminance, &lum);
  EXPECT_EQ(lum.result, -1);

  // Cube maps: six faces, or one face when a face is missing.
  Bytes cube = DdsHeader(1, 1, 0x40, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}, 0, 0xFE00);
  for (int i = 0; i < 6; ++i) Append(cube, {i, 0, 0, 0});
  Loaded g;
  Load(cube, &g, "dds");
  EXPECT_EQ(g.img.ImageCount, 6);
  EXPECT_EQ(Px(g.img, 0, 5), 5);
  Put32(cube, 112, 0x7E00);
  Loaded h;
  Load(cube, &h, "dds");
  EXPECT_EQ(h.img.ImageCount, 0);

  // Seven levels declared, data ends after the fifth.
  Bytes lv = DdsHeader(64, 64, 0x40, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}, 7);
  size_t data = 0;
  for (int i = 0; i < 5; ++i) data += static_cast<size_t>((64 >> i) * (64 >> i) * 4);
  lv.resize(128 + data, 7);
  Loaded k;
  Load(lv, &k, "dds");
  ASSERT_EQ(k.result, 0);
  EXPECT_EQ(k.img.MipCount, 5);
  // Cut inside the sixth level: that level was still read in part, as every short last read is,
  // and counts; its missing bytes stay zero. Loaded the way a graph is, from the file's bytes.
  Bytes cut = lv;
  cut.insert(cut.end(), 8, 9);
  BASEIMAGE six{};
  ASSERT_EQ(BaseImage_LoadWithCurrentParams(nullptr, cut.data(), static_cast<uint32_t>(cut.size()), 1, 0, 0,
                                            0, &six, nullptr, nullptr),
            0);
  EXPECT_EQ(six.MipCount, 6);
  // A format-only load computes no pitch: the size and format only.
  BASEIMAGE_LOAD_PARAMS head;
  InitBaseImageLoadParams(&head, 1);
  BASEIMAGE sized{};
  ASSERT_EQ(BaseImage_LoadFileOrMemory(&head, nullptr, lv.data(), static_cast<uint32_t>(lv.size()), 1, 0, 0, 0,
                                       &sized, nullptr, nullptr),
            0);
  EXPECT_EQ(sized.Pixels, nullptr);
  EXPECT_EQ(sized.Width, 64);
  EXPECT_EQ(sized.ColorFormat.BytesPerPixel, 4);
  EXPECT_EQ(sized.Pitch, 0);
  ASSERT_EQ(GetBaseImageDataSize(&six), static_cast<int64_t>(data + 16));
  const auto* sixth = static_cast<const uint8_t*>(six.Pixels) + data;
  EXPECT_EQ(sixth[0], 9);
  EXPECT_EQ(sixth[7], 9);
  EXPECT_EQ(sixth[8], 0);
  EXPECT_EQ(sixth[15], 0);
  FreeBaseImage(&six);

  // Header size other than 124, pitch too small for a row, data missing: refused.
  Bytes bad = code21;
  Put32(bad, 4, 200);
  Loaded r1;
  Load(bad, &r1);
  EXPECT_EQ(r1.result, -1);
  bad = DdsHeader(4, 1, 0x40, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0});
  Put32(bad, 8, 0x100F);
  Put32(bad, 20, 4);
  bad.resize(bad.size() + 16);
  Loaded r2;
  Load(bad, &r2);
  EXPECT_EQ(r2.result, -1);
  Loaded r3;
  Load(DdsHeader(4, 4, 4, kDxt1, 0, {}), &r3);
  EXPECT_EQ(r3.result, -1);
}

TEST(DdsWriter, HeaderBytesAndRoundTrip) {
  BASEIMAGE img{};
  ASSERT_EQ(CreateARGB8BaseImage(3, 2, &img), 0);
  for (int i = 0; i < img.Pitch * 2; ++i) static_cast<uint8_t*>(img.Pixels)[i] = static_cast<uint8_t>(i);
  Bytes out;
  ASSERT_EQ(BaseImage_Encode_Dds(&img, 0, 1, &out), 0);
  ASSERT_EQ(out.size(), 128u + 24u);
  const auto u32 = [&out](size_t at) {
    return static_cast<uint32_t>(out[at] | out[at + 1] << 8 | out[at + 2] << 16 | out[at + 3] << 24);
  };
  EXPECT_EQ(std::memcmp(out.data(), "DDS ", 4), 0);
  EXPECT_EQ(u32(4), 124u);
  EXPECT_EQ(u32(8), 0x100Fu);
  EXPECT_EQ(u32(12), 2u);
  EXPECT_EQ(u32(16), 3u);
  EXPECT_EQ(u32(20), 12u);
  EXPECT_EQ(u32(76), 32u);
  EXPECT_EQ(u32(80), 0x41u);
  EXPECT_EQ(u32(88), 32u);
  EXPECT_EQ(u32(92), 0xFF0000u);
  EXPECT_EQ(u32(104), 0xFF000000u);
  EXPECT_EQ(u32(108), 0x1002u);
  Loaded back;
  Load(out, &back, "dds");
  ASSERT_EQ(back.result, 0);
  EXPECT_TRUE(IsARGB8ColorFormat(back.img.ColorFormat));
  EXPECT_EQ(std::memcmp(back.img.Pixels, img.Pixels, 24), 0);
  FreeBaseImage(&img);
}

TEST(RawReaders, BgraAndDbim) {
  Bytes b = {'B', 'G', 'R', 'A'};
  Put32(b, 4, 0x08080808u);
  Put32(b, 8, 2);
  Put32(b, 12, 1);
  Append(b, {1, 2, 3, 4, 5, 6, 7, 8});
  Loaded a;
  Load(b, &a, "bgra");
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(std::memcmp(a.img.Pixels, b.data() + 16, 8), 0);
  Bytes w = {'B', 'G', 'R', 'A'};
  Put32(w, 4, 0x10101010u);
  Put32(w, 8, 2);
  Put32(w, 12, 1);
  for (int v = 1; v <= 8; ++v) Append(w, {0xFF, v});
  Loaded c;
  Load(w, &c, "bgra");
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(std::memcmp(c.img.Pixels, b.data() + 16, 8), 0);
  // Pixels that end before the image does fail the read: refused, whether the rows are read
  // whole (8-bit channels) or one at a time (16-bit), and however little is missing. Loaded as
  // a graph's file bytes are.
  const struct {
    uint32_t channels;
    size_t bytes;
    int result;
  } cuts[] = {{0x10101010u, 2 * 16, -1}, {0x10101010u, 2 * 16 + 1, -1}, {0x10101010u, 3 * 16 - 1, -1},
              {0x10101010u, 3 * 16, 0},  {0x08080808u, 3 * 8 - 1, -1},    {0x08080808u, 3 * 8, 0}};
  for (const auto& cut : cuts) {
    Bytes t = {'B', 'G', 'R', 'A'};
    Put32(t, 4, cut.channels);
    Put32(t, 8, 2);
    Put32(t, 12, 3);
    t.resize(16 + cut.bytes, 0x80);
    BASEIMAGE rows{};
    EXPECT_EQ(BaseImage_LoadWithCurrentParams(nullptr, t.data(), static_cast<uint32_t>(t.size()), 1, 0, 0, 0,
                                              &rows, nullptr, nullptr),
              cut.result)
        << cut.channels << " " << cut.bytes;
    FreeBaseImage(&rows);
  }

  // DBIM of a DXT1 image: no mask fields read, the stored pitch kept; and of a palette image:
  // 256 entries.
  Bytes d = {'D', 'B', 'I', 'M'};
  Put32(d, 4, 4);
  Put32(d, 8, 4);
  Put32(d, 12, 8);
  Put32(d, 24, 41);
  Put32(d, 28, 8);
  Put32(d, 32, 0);
  Append(d, {1, 0, 0, 0, 4});
  d.resize(41 + 8, 0x55);
  Loaded e;
  Load(d, &e, "dbim");
  ASSERT_EQ(e.result, 0);
  EXPECT_EQ(e.img.ColorFormat.Format, 1);
  EXPECT_EQ(e.img.ColorFormat.ColorBits, 0);
  EXPECT_EQ(e.img.Pitch, 8);

  Bytes p = {'D', 'B', 'I', 'M'};
  Put32(p, 4, 2);
  Put32(p, 8, 1);
  Put32(p, 12, 4);
  Put32(p, 24, 76 + 1024);
  Put32(p, 28, 8);
  p.resize(36, 0);
  Append(p, {0, 0, 0, 0, 1, 8});
  p.resize(72, 0);
  Put32(p, 52, 0xFF0000);
  Put32(p, 72, 255);
  for (int i = 0; i < 256; ++i) Append(p, {i, 0, 0, 0});
  Append(p, {9, 8, 0, 0, 0, 0, 0, 0});
  Loaded f;
  Load(p, &f, "dbim");
  ASSERT_EQ(f.result, 0);
  EXPECT_EQ(f.img.ColorFormat.Palette[200][0], 200);
  EXPECT_EQ(Px(f.img, 1, 0), 8);

  // A pitch that does not hold a row, or pixel data at the very end: refused.
  Bytes bad = p;
  Put32(bad, 12, 1);
  Loaded g;
  Load(bad, &g);
  EXPECT_EQ(g.result, -1);
  bad = p;
  Put32(bad, 24, static_cast<uint32_t>(p.size()));
  Loaded h;
  Load(bad, &h);
  EXPECT_EQ(h.result, -1);
  // A file cut inside its pixel data or its palette fails the read: refused.
  for (const size_t size : {p.size() - 1, size_t{76 + 1024 - 1}}) {
    BASEIMAGE none{};
    EXPECT_EQ(BaseImage_Decode_Dbim(std::span<const uint8_t>(p.data(), size), &none, 0), -1) << size;
    FreeBaseImage(&none);
  }
}

TEST(PngDecoder, KeysPalettesAndFilters) {
  // 1-bit grey 8 x 1: 10101010 with key 1.
  Bytes raw = {0, 0xAA};
  Loaded a;
  Load(Png(8, 1, 1, 0, raw), &a, "png");
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(Px(a.img, 0, 0), 255);
  EXPECT_EQ(Px(a.img, 1, 0), 0);
  Loaded b;
  Load(Png(8, 1, 1, 0, raw, {}, {0, 1}), &b, "png");
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(Px(b.img, 0, 0, 3), 0);
  EXPECT_EQ(Px(b.img, 1, 0, 3), 255);

  // 16-bit grey, key 0x1234: samples whose high byte is 0x12 are transparent.
  Loaded c;
  Load(Png(3, 1, 16, 0, {0, 0x12, 0x00, 0x12, 0xFF, 0x13, 0x34}, {}, {0x12, 0x34}), &c, "png");
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(Px(c.img, 0, 0, 3), 0);
  EXPECT_EQ(Px(c.img, 1, 0, 3), 0);
  EXPECT_EQ(Px(c.img, 2, 0, 3), 255);

  // Palette with 3 entries and a 1-byte tRNS, placed after the data.
  Bytes plte = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  Loaded d;
  Load(Png(2, 1, 8, 3, {0, 0, 2}, plte, {77}, true), &d, "png");
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.img.ColorFormat.MaxPaletteIndex, 2);
  EXPECT_EQ(d.img.ColorFormat.Palette[0][3], 77);
  EXPECT_EQ(d.img.ColorFormat.Palette[1][3], 255);
  EXPECT_EQ(d.img.ColorFormat.Palette[2][0], 90);
  Loaded e;
  Load(Png(2, 1, 8, 3, {0, 0, 2}, plte), &e, "png");
  EXPECT_EQ(e.img.ColorFormat.Palette[0][3], 0);
  EXPECT_EQ(e.img.ColorFormat.AlphaWidth, 0);

  // 16-bit palette indices decode here, the high byte being the index.
  Loaded f;
  Load(Png(1, 1, 16, 3, {0, 2, 0x99}, plte), &f, "png");
  ASSERT_EQ(f.result, 0);
  EXPECT_EQ(Px(f.img, 0, 0), 2);

  // RGB pitch without padding; every filter type over two rows; filter 7 leaves RGB rows zero.
  Bytes rows;
  for (int type = 0; type <= 4; ++type) Append(rows, {type, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Loaded g;
  Load(Png(3, 5, 8, 2, rows), &g, "png");
  ASSERT_EQ(g.result, 0);
  EXPECT_EQ(g.img.Pitch, 9);
  EXPECT_EQ(Px(g.img, 0, 0, 2), 1);  // None
  EXPECT_EQ(Px(g.img, 1, 1, 2), 5);  // Sub: 4 + 1
  EXPECT_EQ(Px(g.img, 0, 2, 2), 2);  // Up: 1 + 1
  Loaded h;
  Load(Png(1, 3, 8, 2, {0, 1, 2, 3, 7, 9, 9, 9, 2, 5, 6, 7}), &h, "png");
  ASSERT_EQ(h.result, 0);
  EXPECT_EQ(Px(h.img, 0, 1, 0), 0);
  // The row below predicts from that output row, as written (zero), not from its raw bytes.
  EXPECT_EQ(Px(h.img, 0, 2, 2), 5);
  EXPECT_EQ(Px(h.img, 0, 2, 0), 7);
  Loaded k;
  Load(Png(2, 1, 4, 3, {7, 0x12}, Bytes(48, 1)), &k, "png");
  EXPECT_EQ(Px(k.img, 1, 0), 2);
  // A PLTE of fewer than three bytes holds no entry: every index keeps the colour the palette
  // format starts with.
  Loaded n;
  Load(Png(2, 1, 8, 3, {0, 0, 9}, {5, 6}), &n, "png");
  ASSERT_EQ(n.result, 0);
  EXPECT_EQ(n.img.ColorFormat.MaxPaletteIndex, -1);
  EXPECT_EQ(Px(n.img, 1, 0), 9);
  EXPECT_EQ(n.img.ColorFormat.Palette[9][2], 255 / 7);
  EXPECT_EQ(n.img.ColorFormat.Palette[5][0], 0);
  // A tRNS too short for a grey or an RGB key holds none: the picture loads without a key.
  const struct {
    int colorType;
    Bytes raw, trns;
  } shortKeys[] = {{0, {0, 5, 9}, {5}}, {2, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 0, 2, 0}}};
  for (const auto& c : shortKeys) {
    Loaded o;
    Load(Png(2, 1, 8, c.colorType, c.raw, {}, c.trns), &o, "png");
    ASSERT_EQ(o.result, 0) << c.colorType;
    EXPECT_EQ(o.img.ColorFormat.AlphaWidth, 0) << c.colorType;
    EXPECT_EQ(Px(o.img, 1, 0, 0), c.colorType == 0 ? 9 : 6) << c.colorType;
  }

  // Wrong lengths of data go to libpng, which refuses them too; truncated chunks are refused.
  Loaded l;
  Load(Png(3, 5, 8, 2, Bytes(rows.begin(), rows.end() - 1)), &l);
  EXPECT_EQ(l.result, -1);
  Bytes cut = Png(3, 5, 8, 2, rows);
  cut.resize(cut.size() - 20);
  Loaded m;
  Load(cut, &m);
  EXPECT_EQ(m.result, -1);
}

TEST(PngAndJpegWriters, ColourTypesAndRoundTrips) {
  BASEIMAGE img{};
  ASSERT_EQ(CreateARGB8BaseImage(4, 3, &img), 0);
  for (int i = 0; i < 48; ++i) static_cast<uint8_t*>(img.Pixels)[i] = static_cast<uint8_t>(i * 5);
  Bytes png;
  ASSERT_EQ(BaseImage_Encode_Png(&img, -1, &png), 0);
  EXPECT_EQ(png[25], 6);
  Loaded a;
  Load(png, &a, "png");
  ASSERT_EQ(a.result, 0);
  EXPECT_EQ(std::memcmp(a.img.Pixels, img.Pixels, 48), 0);
  FreeBaseImage(&img);

  ASSERT_EQ(CreateXRGB8BaseImage(16, 16, &img), 0);
  std::memset(img.Pixels, 0x80, static_cast<size_t>(img.Pitch) * 16);
  ASSERT_EQ(BaseImage_Encode_Png(&img, 9, &png), 0);
  EXPECT_EQ(png[25], 2);
  Bytes jpg;
  ASSERT_EQ(BaseImage_Encode_Jpeg(&img, 90, &jpg), 0);
  Loaded b;
  Load(jpg, &b, "jpeg");
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(b.img.ColorFormat.ColorBits, 24);
  EXPECT_NEAR(Px(b.img, 5, 5, 1), 0x80, 2);
  FreeBaseImage(&img);

  // A stream that is not a JPEG never reaches libjpeg; one cut inside its headers fails.
  Loaded c;
  Bytes head(jpg.begin(), jpg.begin() + 40);
  Load(head, &c);
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(BaseImage_Decode_Jpeg(png, &c.img, 0), -1);
}

TEST(LoadSteps, TransparentColourAndMirror) {
  BASEIMAGE img{};
  ASSERT_EQ(CreateRGB8BaseImage(2, 1, &img), 0);
  const uint8_t px[6] = {0x30, 0x20, 0x10, 1, 2, 3};
  std::memcpy(img.Pixels, px, 6);
  BASEIMAGE_LOAD_SETTINGS s{};
  s.ConvertPremultipliedAlpha = 1;
  s.UseTransColor = 1;
  s.TransColor = 0x102030;
  ASSERT_EQ(BaseImage_AfterLoad(s, 2, 0, &img), 0);
  EXPECT_TRUE(IsARGB8ColorFormat(img.ColorFormat));
  uint32_t out[2];
  std::memcpy(out, img.Pixels, 8);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0xFF030201u);
  ASSERT_EQ(BaseImage_AfterLoad(s, 1, 0, &img), 0);
  std::memcpy(out, img.Pixels, 8);
  EXPECT_EQ(out[0], 0xFF030201u);
  FreeBaseImage(&img);

  // Keeping the transparent colour premultiplies instead (no alpha: unchanged).
  ASSERT_EQ(CreateRGB8BaseImage(2, 1, &img), 0);
  std::memcpy(img.Pixels, px, 6);
  ASSERT_EQ(BaseImage_AfterLoad(s, 0, 1, &img), 0);
  EXPECT_EQ(img.ColorFormat.ColorBits, 24);
  FreeBaseImage(&img);
}

TEST(LoaderChain, RefusesWhatNoLoaderKnows) {
  Loaded a;
  Load(Bytes{'n', 'o', 'p', 'e'}, &a);
  EXPECT_EQ(a.result, -1);
  const BASEIMAGE zero{};
  EXPECT_EQ(std::memcmp(&a.img, &zero, sizeof(zero)), 0);
  Loaded b;
  Load(Bytes{}, &b);
  EXPECT_EQ(b.result, -1);
}

// Formats only the platform decoder reads: a 3 x 2 GIF (red, green, blue over white, black,
// yellow) and a 2 x 2 icon with alpha (red, green over blue and a half-transparent white). After
// the decoder's end every such stream is refused again.
TEST(LoaderChain, PlatformDecoderReadsGifAndIcons) {
  const Bytes gif = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x03, 0x00, 0x02, 0x00, 0xF2, 0x00, 0x00, 0xFF,
      0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00,
      0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x03,
      0x04, 0x08, 0x21, 0x43, 0x95, 0x00, 0x3B,
  };
  const Bytes icon = {
      0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x02, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00,
      0x40, 0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x02, 0x00,
      0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x80,
      0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00,
  };
  auto pixel = [](BASEIMAGE* img, int x, int y) {
    int r = 0, g = 0, b = 0, a = 0;
    GetBaseImagePixel(img, x, y, &r, &g, &b, &a);
    return std::array<int, 4>{r, g, b, a};
  };
  ASSERT_EQ(BaseImage_Wic_Initialize(), 0);
  {
    Loaded a;
    Load(gif, &a, "platform");
    ASSERT_EQ(a.result, 0);
    EXPECT_EQ(a.img.Width, 3);
    EXPECT_EQ(a.img.Height, 2);
    EXPECT_EQ(pixel(&a.img, 1, 0), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(&a.img, 2, 1), (std::array<int, 4>{255, 255, 0, 255}));
    Loaded b;
    Load(icon, &b, "platform");
    ASSERT_EQ(b.result, 0);
    EXPECT_EQ(b.img.Width, 2);
    EXPECT_EQ(pixel(&b.img, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(&b.img, 0, 1), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(&b.img, 1, 1), (std::array<int, 4>{255, 255, 255, 128}));
    Loaded c;
    Load(Bytes(gif.begin(), gif.begin() + 20), &c);  // cut short
    EXPECT_EQ(c.result, -1);
  }
  ASSERT_EQ(BaseImage_Wic_Terminate(), 0);
  Loaded d;
  Load(gif, &d);
  EXPECT_EQ(d.result, -1);
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLoadersTestUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLoadersTestUnderAddressSanitizer = true;
#else
constexpr bool kLoadersTestUnderAddressSanitizer = false;
#endif
#else
constexpr bool kLoadersTestUnderAddressSanitizer = false;
#endif

// A 35-byte GIF: a logical screen of the given size, two colours and one 1 x 1 frame.
Bytes TinyGifOfScreen(int width, int height) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, 6, static_cast<uint32_t>(width));
  Put16(b, 8, static_cast<uint32_t>(height));
  Append(b, {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  Append(b, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B});
  return b;
}

// A one-entry icon of a 32-bit 2 x 2 picture whose header gives the bitmap size and the count of
// palette colours.
Bytes TinyIcon(int32_t width, int32_t doubledHeight, uint32_t colours) {
  Bytes b = {0, 0, 1, 0, 1, 0, 2, 2, 0, 0, 1, 0, 32, 0};
  Put32(b, 14, 40 + 16 + 8);
  Put32(b, 18, 22);
  Put32(b, 22, 40);
  Put32(b, 26, static_cast<uint32_t>(width));
  Put32(b, 30, static_cast<uint32_t>(doubledHeight));
  Put16(b, 34, 1);
  Put16(b, 36, 32);
  Put32(b, 54, colours);
  Put32(b, 58, 0);
  for (int i = 0; i < 4; ++i) Append(b, {0, 0, 255, 255});
  b.resize(b.size() + 8, 0);  // the transparency mask
  return b;
}

// The highest address space the process has held, in kilobytes.
long LoadersTestPeakKilobytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  long peak = -1;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof(line), status) != nullptr)
    if (std::sscanf(line, "VmPeak: %ld", &peak) == 1) break;
  if (status != nullptr) std::fclose(status);
  return peak;
}

}  // namespace

// A picture whose header asks for more than the image limits is refused from its header: the
// decoder never reserves memory for it, not even for a moment. Each load runs in a child, whose
// highest address space shows what was reserved.
TEST(LoaderChain, PlatformDecoderRefusesOversizedPicturesBeforeDecoding) {
  ASSERT_EQ(TinyGifOfScreen(3, 2).size(), 35u);
  const struct {
    const char* what;
    Bytes file;
    int result;
  } cases[] = {
      {"a 16384 x 16384 screen", TinyGifOfScreen(16384, 16384), -1},
      {"a 65535 x 65535 screen", TinyGifOfScreen(65535, 65535), -1},
      {"a 65535 x 1100 screen, each side allowed", TinyGifOfScreen(65535, 1100), -1},
      {"an icon with a gigabyte of palette", TinyIcon(2, 4, 1u << 28), -1},
      {"an icon of 20000 x 20000", TinyIcon(20000, 40000, 0), -1},
      {"a small GIF", TinyGifOfScreen(3, 2), 0},
      {"a small icon", TinyIcon(2, 4, 0), 0},
  };
  for (const auto& c : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Where a decode would touch gigabytes, let it fail here instead of taking the machine's
      // memory (the address sanitizer reserves more address space than that for itself).
      if (!kLoadersTestUnderAddressSanitizer) {
        const rlimit cap{4ull << 30, 4ull << 30};
        setrlimit(RLIMIT_AS, &cap);
      }
      BaseImage_Wic_Initialize();
      const long before = LoadersTestPeakKilobytes();
      BASEIMAGE image{};
      const int result = BaseImage_RunLoaderChainOnBytes(c.file, &image, 0);
      FreeBaseImage(&image);
      const long grown = LoadersTestPeakKilobytes() - before;
      // 1: another result; 2: a large reservation on the way.
      _exit(result != c.result ? 1 : before < 0 || grown > (64 << 10) ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
  }
}

// Only the formats the library leaves to the platform decoder reach it: other formats that the
// decoder underneath could read are refused like any unknown file.
TEST(LoaderChain, PlatformDecoderTakesOnlyGifAndIcons) {
  const struct {
    const char* what;
    std::string text;
  } files[] = {
      {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='3'><rect width='4' height='3' "
              "fill='red'/></svg>"},
      {"xpm", "/* XPM */\nstatic char * x[] = {\"2 1 1 1\", \"a c #FF0000\", \"aa\"};\n"},
      {"xbm", "#define x_width 2\n#define x_height 1\nstatic char x_bits[] = { 0x01 };\n"},
      {"pnm", std::string("P6\n2 1\n255\n") + std::string(6, '\x7f')},
  };
  ASSERT_EQ(BaseImage_Wic_Initialize(), 0);
  for (const auto& f : files) {
    Loaded l;
    Load(Bytes(f.text.begin(), f.text.end()), &l);
    EXPECT_EQ(l.result, -1) << f.what;
  }
  ASSERT_EQ(BaseImage_Wic_Terminate(), 0);
}

TEST(Bitmaps, ImageToBitmapAndBack) {
  BASEIMAGE pal{};
  ASSERT_EQ(CreatePAL8BaseImage(4, 2, &pal, 0), 0);
  BMP_INFO info;
  void* bits = nullptr;
  EXPECT_EQ(ConvertBaseImageToDIB(&pal, &info, &bits, 0, 0), 0);  // shares the buffer
  EXPECT_EQ(bits, pal.Pixels);
  EXPECT_EQ(info.BitCount, 8);
  EXPECT_EQ(info.Height, -2);
  EXPECT_EQ(ConvertBaseImageToDIB(&pal, &info, &bits, 1, 0), 1);  // a copy
  EXPECT_NE(bits, pal.Pixels);
  ImageMem_Free(bits);
  FreeBaseImage(&pal);

  BASEIMAGE argb{};
  ASSERT_EQ(CreateARGB8BaseImage(3, 2, &argb), 0);
  for (int i = 0; i < 6; ++i) static_cast<uint32_t*>(argb.Pixels)[i] = 0x80000000u | static_cast<uint32_t>(i * 0x010203);
  ASSERT_EQ(ConvertBaseImageToDIB(&argb, &info, &bits, 0, 0), 1);
  EXPECT_EQ(info.BitCount, 24);
  // Back: a top-down 24-bit bitmap is used in place; bottom-up goes through the decoder.
  BASEIMAGE back{};
  EXPECT_EQ(ConvertDIBToBaseImage(&info, bits, &back, 0), 0);
  EXPECT_EQ(back.Pixels, bits);
  EXPECT_EQ(static_cast<uint8_t*>(back.Pixels)[12], 3 * 3);  // pixel 3, the first of row 1
  // A top-down 24-bit bitmap with bit fields is used in place too, with its masks.
  info.Compression = 3;
  const uint32_t fieldMasks[3] = {0xFF, 0xFF00, 0xFF0000};
  std::memcpy(info.Colors, fieldMasks, sizeof fieldMasks);
  BASEIMAGE fields{};
  EXPECT_EQ(ConvertDIBToBaseImage(&info, bits, &fields, 0), 0);
  EXPECT_EQ(fields.Pixels, bits);
  EXPECT_EQ(fields.ColorFormat.ColorBits, 24);
  EXPECT_EQ(fields.ColorFormat.RedMask, 0xFFu);
  EXPECT_EQ(fields.ColorFormat.BlueMask, 0xFF0000u);
  info.Compression = 0;
  info.Height = 2;
  BASEIMAGE flipped{};
  EXPECT_EQ(ConvertDIBToBaseImage(&info, bits, &flipped, 0), 1);
  EXPECT_EQ(static_cast<uint8_t*>(flipped.Pixels)[0], 3 * 3);  // now first of row 0
  FreeBaseImage(&flipped);
  ImageMem_Free(bits);
  FreeBaseImage(&argb);
}
