// DIB sections made from images: header, size and pixels of the section, the mirror and wanted
// format choices, and refusal of input that does not load.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "library/image/base_image.h"
#include "library/image/bmp.h"
#include "library/image/windows_bitmap.h"
#include "platform/win32/gdi32.h"

using namespace ZeRad;

namespace {

// A 3 x 2 image whose pixels are all different: row 0 = 10,20,30 / 40,50,60 / 70,80,90.
std::vector<uint8_t> FullColourBmp() {
  // The picture is built in 32 bits and then encoded, so the tests hand over real BMP bytes and go
  // through the loader. The image is freed before returning; the caller gets just the bytes.
  BASEIMAGE image{};
  EXPECT_EQ(CreateXRGB8BaseImage(3, 2, &image), 0);
  auto* pixels = static_cast<uint8_t*>(image.Pixels);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // The largest value is blue at x = 2, y = 1: 30 + 60 + 100 = 190. Each value fits its byte,
      // so no field carries into the next.
      const uint32_t value = 0xFF000000u | static_cast<uint32_t>((10 + 30 * x + 100 * y) << 16) |
                             static_cast<uint32_t>((20 + 30 * x + 100 * y) << 8) |
                             static_cast<uint32_t>(30 + 30 * x + 100 * y);
      std::memcpy(pixels + y * image.Pitch + x * 4, &value, 4);
    }
  }
  std::vector<uint8_t> bytes;
  EXPECT_EQ(BaseImage_Encode_Bmp(&image, &bytes), 0);
  FreeBaseImage(&image);
  return bytes;
}

// A bitmap handle with the description GetObjectA gave for it. It does not own the handle: each
// test calls DeleteObject itself, and Row() must not be used after that because bmBits points into
// the deleted section.
struct Section {
  HBITMAP handle = nullptr;
  BITMAP info{};
  const uint8_t* Row(int y) const {
    // Rows of a section start on 4-byte boundaries, so the step is worked out here and not taken
    // from bmWidthBytes. For three 24-bit pixels, (72 + 31) / 32 * 4 gives 12, while bmWidthBytes
    // reports 10.
    const int stride = (info.bmWidth * info.bmBitsPixel + 31) / 32 * 4;
    return static_cast<const uint8_t*>(info.bmBits) + y * stride;
  }
};

// A null handle yields an empty description without a failure, which leaves it to the test to
// check the handle before it reads any pixels.
Section Describe(HBITMAP handle) {
  Section section;
  section.handle = handle;
  if (handle != nullptr) {
    EXPECT_EQ(GetObjectA(handle, sizeof(BITMAP), &section.info), static_cast<int>(sizeof(BITMAP)));
  }
  return section;
}

}  // namespace

TEST(WindowsBitmap, FullColourImageBecomesTopDown24BitSection) {
  const std::vector<uint8_t> bmp = FullColourBmp();
  for (int mirror : {0, 1}) {
    SCOPED_TRACE(mirror);
    Section s = Describe(CreateDIBFromImage(nullptr, bmp.data(), static_cast<int>(bmp.size()), 1, mirror, nullptr));
    ASSERT_NE(s.handle, nullptr);
    EXPECT_EQ(s.info.bmWidth, 3);
    EXPECT_EQ(s.info.bmHeight, 2);
    EXPECT_EQ(s.info.bmBitsPixel, 24);
    EXPECT_EQ(s.info.bmWidthBytes, 10);  // 9 bytes padded to an even count
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        // Mirroring swaps columns and leaves rows alone: with x = 0 the pixel comes from source
        // column 2. Row 0 is the top row in both cases.
        const int sx = mirror ? 2 - x : x;
        const uint8_t* px = s.Row(y) + x * 3;  // blue, green, red
        EXPECT_EQ(px[2], 10 + 30 * sx + 100 * y) << x << "," << y;
        EXPECT_EQ(px[1], 20 + 30 * sx + 100 * y);
        EXPECT_EQ(px[0], 30 + 30 * sx + 100 * y);
      }
    }
    EXPECT_TRUE(Win32Gdi_IsLive(s.handle));
    EXPECT_EQ(DeleteObject(s.handle), TRUE);
    // After deletion the handle is used purely as a value to look up: it is no longer live, and
    // GetObjectA answers 0 bytes.
    EXPECT_FALSE(Win32Gdi_IsLive(s.handle));
    EXPECT_EQ(GetObjectA(s.handle, sizeof(BITMAP), &s.info), 0);
  }
}

TEST(WindowsBitmap, PaletteImageKeepsItsIndicesFromAFile) {
  BASEIMAGE image{};
  ASSERT_EQ(CreatePAL8BaseImage(5, 3, &image, 0), 0);
  auto* pixels = static_cast<uint8_t*>(image.Pixels);
  for (int y = 0; y < 3; ++y) {
    // Indices 0 to 14 are all different, so a swapped row or a wrong step shows. Five pixels take
    // 8 bytes per section row, which makes the padding count.
    for (int x = 0; x < 5; ++x) pixels[y * image.Pitch + x] = static_cast<uint8_t>(y * 5 + x);
  }
  for (int i = 0; i < 256; ++i) {
    // Red and blue run in opposite directions, giving each index its own colour; a loader that
    // merged equal colours would have no reason to renumber the pixels.
    image.ColorFormat.Palette[i][0] = static_cast<uint8_t>(i);
    image.ColorFormat.Palette[i][2] = static_cast<uint8_t>(255 - i);
  }
  const std::string path = std::string(::testing::TempDir()) + "windows_bitmap_pal8.bmp";
  // Widening character by character is enough for a plain ASCII temporary path.
  const std::u16string wide(path.begin(), path.end());
  ASSERT_EQ(SaveBaseImageToBmp(wide.c_str(), &image), 0);
  FreeBaseImage(&image);

  Section s = Describe(CreateDIBFromImageFile(wide.c_str(), 0, nullptr));
  ASSERT_NE(s.handle, nullptr);
  EXPECT_EQ(s.info.bmWidth, 5);
  EXPECT_EQ(s.info.bmHeight, 3);
  EXPECT_EQ(s.info.bmBitsPixel, 8);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(s.Row(y)[x], y * 5 + x) << x << "," << y;
  }
  DeleteObject(s.handle);
  std::remove(path.c_str());
}

TEST(WindowsBitmap, WantedFormatChoosesTheSection) {
  const std::vector<uint8_t> bmp = FullColourBmp();
  COLORFORMAT format{};
  SetupR5G6B5ColorFormat(&format);
  Section s = Describe(CreateDIBFromImage(nullptr, bmp.data(), static_cast<int>(bmp.size()), 1, 0, &format));
  ASSERT_NE(s.handle, nullptr);
  EXPECT_EQ(s.info.bmBitsPixel, 16);
  uint16_t first;
  std::memcpy(&first, s.Row(0), 2);
  // Fields are rounded to the nearest step, not cut. Blue shows the difference: (30 * 31 + 127) /
  // 255 is 4, while 30 >> 3 would be 3.
  EXPECT_EQ(first >> 11, (10 * 31 + 127) / 255);
  EXPECT_EQ((first >> 5) & 0x3F, (20 * 63 + 127) / 255);
  EXPECT_EQ(first & 0x1F, (30 * 31 + 127) / 255);
  DeleteObject(s.handle);

  // A full-colour 32-bit wish is met with 24 bits, and the caller is told so.
  SetupXRGB8ColorFormat(&format);
  // The format argument goes both ways: it carries the wish in, and on return it describes the
  // section that was really made.
  s = Describe(CreateDIBFromImage(nullptr, bmp.data(), static_cast<int>(bmp.size()), 1, 0, &format));
  ASSERT_NE(s.handle, nullptr);
  EXPECT_EQ(s.info.bmBitsPixel, 24);
  EXPECT_EQ(format.ColorBits, 24);
  EXPECT_EQ(format.BytesPerPixel, 3);
  DeleteObject(s.handle);
}

TEST(WindowsBitmap, InputThatDoesNotLoadGivesNoSection) {
  // The signature is right, but 20 bytes cannot hold the 14-byte file header and the 40-byte info
  // header.
  const uint8_t junk[20] = {'B', 'M', 1, 2, 3};
  EXPECT_EQ(CreateDIBFromImage(nullptr, junk, sizeof junk, 1, 0, nullptr), nullptr);
  EXPECT_EQ(CreateDIBFromImage(nullptr, nullptr, 0, 1, 0, nullptr), nullptr);
  EXPECT_EQ(CreateDIBFromImageFile(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(CreateDIBFromImageFile(u"/nonexistent/dir/none.bmp", 0, nullptr), nullptr);

  BMP_INFO header{};
  header.Size = 40;
  header.Width = 2;
  // A negative height means the rows are stored from the top down; the picture is 2 x 2.
  header.Height = -2;
  header.Planes = 1;
  header.BitCount = 24;
  header.Compression = 7;  // a compression nothing can draw: the section is made, its bits stay 0
  // Two 24-bit pixels fill 6 bytes, padded to 8, so two rows need these 16 bytes. The leading 0xFF
  // bytes would show if anything were drawn.
  const uint8_t bits[16] = {0xFF, 0xFF, 0xFF};
  // Missing pixel data is refused before a section is made, and so is a zero width below.
  EXPECT_EQ(CreateDIBGraph(&header, nullptr, 0, nullptr), nullptr);
  header.Width = 0;
  EXPECT_EQ(CreateDIBGraph(&header, bits, 0, nullptr), nullptr);
  header.Width = 2;
  // With size and data in order a section comes back even though its pixels cannot be decoded, so
  // a non-null handle does not prove that the picture was drawn.
  Section s = Describe(CreateDIBGraph(&header, bits, 0, nullptr));
  ASSERT_NE(s.handle, nullptr);
  EXPECT_EQ(s.Row(0)[0], 0);
  DeleteObject(s.handle);
}

TEST(WindowsBitmap, SectionsRefuseWhatTheyCannotHold) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = -4;
  info.bmiHeader.biPlanes = 1;
  // A non-null start value that is not dereferenced: it lets the first refusal show that the
  // output pointer is cleared.
  void* bits = reinterpret_cast<void*>(1);
  // In order: no width, no height, an unsupported depth, bit fields at 24 bits (they go with 16
  // and 32), run-length compression, and a size of 400,000 bytes per row times 100,000 rows,
  // 40,000,000,000 bytes, which is beyond 32 bits.
  const struct {
    int width, height, bitCount;
    DWORD compression;
  } bad[] = {{0, 4, 24, BI_RGB}, {4, 0, 24, BI_RGB}, {4, 4, 2, BI_RGB}, {4, 4, 24, BI_BITFIELDS},
             {4, 4, 8, 1}, {100000, 100000, 32, BI_RGB}};
  for (const auto& c : bad) {
    info.bmiHeader.biWidth = c.width;
    info.bmiHeader.biHeight = c.height;
    info.bmiHeader.biBitCount = static_cast<WORD>(c.bitCount);
    info.bmiHeader.biCompression = c.compression;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << c.width << " " << c.bitCount;
    EXPECT_EQ(bits, nullptr);
  }
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);

  // Selecting needs a live context and a bitmap; a brush is neither.
  HDC dc = CreateCompatibleDC(nullptr);
  HBRUSH brush = CreateSolidBrush(0);
  // Selecting the brush returns null even with a live context.
  EXPECT_EQ(SelectObject(dc, brush), nullptr);
  EXPECT_EQ(SelectObject(nullptr, brush), nullptr);
  EXPECT_EQ(DeleteDC(dc), TRUE);
  // A context can be deleted once; the second call finds it gone and reports FALSE.
  EXPECT_EQ(DeleteDC(dc), FALSE);
  DeleteObject(brush);
}
