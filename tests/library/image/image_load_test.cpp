// Loading through the library's streams: from memory and from files, the steps after a load,
// bitmap output, the companion alpha image, and the chain order over stream loaders.
#include <gtest/gtest.h>
#include "library/image/dds.h"
#include "library/image/bmp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "library/files/memory_stream.h"
#include "library/image/block_compression.h"
#include "library/image/color_format.h"
#include "library/image/image_load.h"
#include "library/image/image_loader_chain.h"
#include "library/image/image_memory.h"
#include "library/image/jpeg.h"
#include "library/image/png_libpng.h"
#include "fixtures/file_bytes.h"
#include "tests/fixtures/temp_pattern.h"

using namespace ZeRad;

namespace {

// Encodes a picture of one colour, given as 0xAARRGGBB, to PNG bytes. The single loop over w * h
// relies on ARGB8 rows having no padding, since their pitch is exactly four bytes per pixel.
std::vector<uint8_t> PngOf(int w, int h, uint32_t argb) {
  BASEIMAGE img{};
  EXPECT_EQ(CreateARGB8BaseImage(w, h, &img), 0);
  for (int i = 0; i < w * h; ++i) static_cast<uint32_t*>(img.Pixels)[i] = argb;
  std::vector<uint8_t> bytes;
  EXPECT_EQ(BaseImage_Encode_Png(&img, 6, &bytes), 0);
  FreeBaseImage(&img);
  return bytes;
}

// Each byte becomes one 16-bit unit with no decoding, so this is right for ASCII paths only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

int g_userCalls = 0;
// Counts the call and refuses the stream, so the chain has to move on to the next loader.
int CountingLoader(STREAM_ACCESS*, BASEIMAGE*) {
  ++g_userCalls;
  return -1;
}

}  // namespace

TEST(ImageLoad, FromMemoryThroughTheChain) {
  const std::vector<uint8_t> png = PngOf(3, 2, 0xFF102030u);
  BASEIMAGE_LOAD_PARAMS params;
  InitBaseImageLoadParams(&params, 0);
  BASEIMAGE img{};
  ASSERT_EQ(BaseImage_LoadFileOrMemory(&params, nullptr, png.data(), static_cast<uint32_t>(png.size()), 1,
                                       0, 0, 0, &img, nullptr, nullptr),
            0);
  EXPECT_EQ(img.Width, 3);
  EXPECT_EQ(static_cast<uint32_t*>(img.Pixels)[0], 0xFF102030u);
  FreeBaseImage(&img);
  // With neither a path nor memory there is nothing to load, and the call fails. The five junk
  // bytes below do reach the loaders, but none accepts them, which gives the same -1.
  EXPECT_EQ(BaseImage_LoadFileOrMemory(&params, nullptr, nullptr, 0, 1, 0, 0, 0, &img, nullptr, nullptr), -1);
  const uint8_t junk[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(BaseImage_LoadFileOrMemory(&params, nullptr, junk, 5, 1, 0, 0, 0, &img, nullptr, nullptr), -1);

  // Additional loaders run first, each from the start of the stream.
  params.UserLoaders[0] = CountingLoader;
  params.UserLoaders[1] = CountingLoader;
  params.UserLoaderCount = 2;
  // Both slots hold the same refusing loader, so a count of 2 means each ran once, and the
  // successful load shows that their refusals did not end the search.
  g_userCalls = 0;
  ASSERT_EQ(BaseImage_LoadFileOrMemory(&params, nullptr, png.data(), static_cast<uint32_t>(png.size()), 1,
                                       0, 0, 0, &img, nullptr, nullptr),
            0);
  EXPECT_EQ(g_userCalls, 2);
  FreeBaseImage(&img);
}

TEST(ImageLoad, BitmapOutput) {
  const std::vector<uint8_t> png = PngOf(4, 2, 0xFF0000FFu);
  BASEIMAGE img{};
  BMP_INFO* header = nullptr;
  void* bits = nullptr;
  ASSERT_EQ(BaseImage_LoadWithCurrentParams(nullptr, png.data(), static_cast<uint32_t>(png.size()), 1, 1, 0,
                                            0, &img, &header, &bits),
            0);
  ASSERT_NE(header, nullptr);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(header->BitCount, 24);
  // A negative bitmap height means that the rows are stored from the top down.
  EXPECT_EQ(header->Height, -2);
  EXPECT_EQ(static_cast<uint8_t*>(bits)[0], 0xFF);  // blue
  // The header and the bits are separate allocations that belong to the caller, and each is
  // released with the library's own free function.
  ImageMem_Free(bits);
  ImageMem_Free(header);
}

TEST(ImageLoad, FilesAndTheAlphaCompanion) {
  std::string pattern = plavo_test::TempPath("plavo-image-load-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  plavo_test::WriteFileBytes(dir + "/pic.png", PngOf(2, 2, 0xFF445566u));
  // The alpha companion is looked up beside the colour file under the same name with "_a" before
  // the extension, so pic.png pairs with pic_a.png. solo.png deliberately has none.
  plavo_test::WriteFileBytes(dir + "/pic_a.png", PngOf(2, 2, 0xFF808080u));
  plavo_test::WriteFileBytes(dir + "/solo.png", PngOf(2, 2, 0xFF010203u));
  BASEIMAGE_LOAD_PARAMS params;
  InitBaseImageLoadParams(&params, 0);
  // Loads by path go through the stream functions held in the parameters, so the disk set has to
  // be installed before the first file is opened.
  params.FileSystem = *File_Stream_GetDiskSet();

  BASEIMAGE colour{}, alpha{};
  const std::u16string pic = Wide(dir + "/pic.png");
  // The result tells three cases apart: 0 when both images were loaded, 1 when only the colour
  // image was, and -1 when the colour file itself could not be loaded.
  EXPECT_EQ(LoadBaseImageWithAlpha(&params, pic.c_str(), nullptr, 0, 0, nullptr, 0, 0, &colour, &alpha, 0, 0), 0);
  EXPECT_EQ(static_cast<uint32_t*>(alpha.Pixels)[0], 0xFF808080u);
  FreeBaseImage(&colour);
  FreeBaseImage(&alpha);

  const std::u16string solo = Wide(dir + "/solo.png");
  EXPECT_EQ(LoadBaseImageWithAlpha(&params, solo.c_str(), nullptr, 0, 0, nullptr, 0, 0, &colour, &alpha, 0, 0), 1);
  EXPECT_EQ(static_cast<uint32_t*>(colour.Pixels)[0], 0xFF010203u);
  FreeBaseImage(&colour);
  // A null alpha output is allowed and gives the same result, 1, as a companion that does not
  // exist.
  EXPECT_EQ(LoadBaseImageWithAlpha(&params, solo.c_str(), nullptr, 0, 0, nullptr, 0, 0, &colour, nullptr, 0, 0), 1);
  FreeBaseImage(&colour);
  EXPECT_EQ(LoadBaseImageWithAlpha(&params, solo.c_str(), nullptr, 0, 0, nullptr, 0, 5, &colour, &alpha, 0, 0), 1);
  FreeBaseImage(&colour);

  const std::u16string missing = Wide(dir + "/none.png");
  EXPECT_EQ(LoadBaseImageWithAlpha(&params, missing.c_str(), nullptr, 0, 0, nullptr, 0, 0, &colour, &alpha, 0, 0), -1);

  // A path whose alpha name does not fit the 1,536-unit name buffer has no alpha file; the
  // colour image (1,534 units) still loads.
  std::string longDir = dir;
  while (longDir.size() + 2 + std::string("/pic.png").size() <= 1534) longDir += "/d";
  while (longDir.size() + std::string("/pic.png").size() < 1534) longDir += "x";
  // The directory is sized so that adding "/pic.png" gives exactly 1,534 units. The alpha name is
  // two longer, 1,536, which leaves no room for the terminator. It grows by short "/d" parts
  // because file systems limit the length of a single name.
  EXPECT_EQ(std::system(("mkdir -p '" + longDir + "'").c_str()), 0);
  plavo_test::WriteFileBytes(longDir + "/pic.png", PngOf(1, 1, 0xFF000000u));
  // The companion really exists on disk, so a result of 1 below can only come from the name limit
  // and not from a missing file.
  plavo_test::WriteFileBytes(longDir + "/pic_a.png", PngOf(1, 1, 0xFF000000u));
  const std::u16string deep = Wide(longDir + "/pic.png");
  EXPECT_EQ(LoadBaseImageWithAlpha(&params, deep.c_str(), nullptr, 0, 0, nullptr, 0, 0, &colour, &alpha, 0, 0), 1);
  FreeBaseImage(&colour);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(ImageLoad, StreamLoadersTakeAnyStream) {
  const std::vector<uint8_t> png = PngOf(2, 1, 0xFFABCDEFu);
  MEM_STREAM* mem = MemStream_Open(png.data(), static_cast<uint32_t>(png.size()));
  ASSERT_NE(mem, nullptr);
  // A stream is used through a pair: a table of functions and the handle they are given. The copy
  // made later has its own table but shares this handle, and with it the read position.
  STREAM_ACCESS access{*MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(mem)};
  BASEIMAGE img{};
  EXPECT_EQ(BaseImage_Load_PngMemory(&access, &img, 0), 0);
  FreeBaseImage(&img);
  // Seen through another table (same functions but a different Read), the own decoder refuses
  // and libpng takes it.
  STREAM_ACCESS other = access;
  // The lambda reads exactly as before but has a different address, which is enough for the
  // library's own decoder to stop treating the stream as one of its memory streams.
  other.Funcs.Read = [](void* b, size_t s, size_t c, STREAM_VALUE v) { return MemStream_Read(b, s, c, v); };
  EXPECT_EQ(BaseImage_Load_PngMemory(&other, &img, 0), -1);
  // The refused attempt may have moved the shared position, so the stream goes back to the start
  // before libpng reads it.
  other.Funcs.Seek(other.Stream, 0, 0);
  EXPECT_EQ(BaseImage_Load_PngLib(&other, &img, 0), 0);
  FreeBaseImage(&img);
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(mem));
}

TEST(ImageSave, NarrowPathsWholeOrNotAtAll) {
  std::string pattern = plavo_test::TempPath("plavo-image-save-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  BASEIMAGE img{};
  ASSERT_EQ(CreateXRGB8BaseImage(2, 2, &img), 0);
  std::memset(img.Pixels, 0x40, static_cast<size_t>(img.Pitch) * 2);
  EXPECT_EQ(BaseImage_Save_Png(nullptr, (dir + "/n.png").c_str(), &img, -1), 0);
  EXPECT_EQ(BaseImage_Save_Jpeg(nullptr, (dir + "/n.jpg").c_str(), &img, 80, 0), 0);
  EXPECT_TRUE(std::ifstream(dir + "/n.png").good());
  EXPECT_TRUE(std::ifstream(dir + "/n.jpg").good());
  // A narrow path longer than the conversion buffer is refused rather than cut short.
  const std::string longName = dir + "/" + std::string(600, 'a') + ".png";
  // The name alone has 600 characters before its extension. Cutting it short would write a file
  // under another name, so the call has to fail; giving no path in either form fails too.
  EXPECT_EQ(BaseImage_Save_Png(nullptr, longName.c_str(), &img, -1), -1);
  EXPECT_EQ(BaseImage_Save_Png(nullptr, nullptr, &img, -1), -1);
  FreeBaseImage(&img);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(ImageSave, BlockCompressedImagesAreSavedDecoded) {
  std::string pattern = plavo_test::TempPath("plavo-image-save-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  // One DXT1 block, every texel colour 0 (pure red in 5:6:5), as a DDS file loads it.
  uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
  BASEIMAGE img{};
  SetupARGB8ColorFormat(&img.ColorFormat);
  img.ColorFormat.Format = COLORFORMAT_DXT1;
  // An alpha width of 0 marks the image as having no alpha, which is what makes the saved PNG come
  // out as 24-bit RGB.
  img.ColorFormat.AlphaWidth = 0;
  img.Width = img.Height = 4;
  // The pixels are an array on the stack, so this image must not be passed to FreeBaseImage.
  img.Pixels = block;
  // A bytewise snapshot of the structure, compared after the saves to show that decoding happens
  // in a copy and the caller's format, size and pixel pointer stay unchanged.
  const BASEIMAGE before = img;
  ASSERT_EQ(SaveBaseImageToPng((std::u16string(dir.begin(), dir.end()) + u"/d.png").c_str(), &img, -1), 0);
  ASSERT_EQ(SaveBaseImageToJpeg((std::u16string(dir.begin(), dir.end()) + u"/d.jpg").c_str(), &img, 95, 0), 0);
  // The caller's image is left as it was.
  EXPECT_EQ(std::memcmp(&img, &before, sizeof(img)), 0);
  const std::vector<uint8_t> png = plavo_test::ReadFileBytes(dir + "/d.png"), jpg = plavo_test::ReadFileBytes(dir + "/d.jpg");
  BASEIMAGE a{}, b{};
  ASSERT_EQ(BaseImage_Decode_PngLib(png, &a, 0), 0);
  EXPECT_EQ(a.ColorFormat.ColorBits, 24);  // no alpha in the format: an RGB file
  const uint8_t* p = static_cast<const uint8_t*>(a.Pixels);
  // This is the last pixel, (3, 3): three rows down and 3 * 3 = 9 bytes in, in blue, green, red
  // order. Checking the far corner shows that the whole block was decoded.
  EXPECT_EQ(std::vector<uint8_t>(p + a.Pitch * 3 + 9, p + a.Pitch * 3 + 12), (std::vector<uint8_t>{0, 0, 255}));
  ASSERT_EQ(BaseImage_Decode_Jpeg(jpg, &b, 0), 0);
  const uint8_t* q = static_cast<const uint8_t*>(b.Pixels);
  // JPEG is lossy, so pure red may come back a few levels off.
  EXPECT_NEAR(q[2], 255, 4);
  EXPECT_NEAR(q[0], 0, 4);
  FreeBaseImage(&a);
  FreeBaseImage(&b);
  // BMP and DDS files are written from the decoded copy too.
  const std::u16string wideDir(dir.begin(), dir.end());
  ASSERT_EQ(SaveBaseImageToBmp((wideDir + u"/d.bmp").c_str(), &img), 0);
  ASSERT_EQ(SaveBaseImageToDds((wideDir + u"/d.dds").c_str(), &img, 0, 1), 0);
  EXPECT_EQ(std::memcmp(&img, &before, sizeof(img)), 0);
  for (const char* name : {"/d.bmp", "/d.dds"}) {
    const std::vector<uint8_t> file = plavo_test::ReadFileBytes(dir + name);
    BASEIMAGE c{};
    const int decoded = std::string(name) == "/d.bmp" ? BaseImage_Decode_Bmp(file, &c, 0) : BaseImage_Decode_Dds(file, &c, 0);
    ASSERT_EQ(decoded, 0) << name;
    // Format 0 marks plain pixels; a DDS file written from the compressed blocks would load with a
    // block format here instead.
    EXPECT_EQ(c.ColorFormat.Format, 0) << name;
    ASSERT_EQ(c.Width, 4) << name;
    // The two loaders may return different pixel sizes, so the offset of pixel (3, 3) uses each
    // image's own pixel size. Only the first three bytes are compared, which leaves out any alpha
    // or unused byte.
    const uint8_t* r = static_cast<const uint8_t*>(c.Pixels) + c.Pitch * 3 + 3 * c.ColorFormat.BytesPerPixel;
    EXPECT_EQ(std::vector<uint8_t>(r, r + 3), (std::vector<uint8_t>{0, 0, 255})) << name;
    FreeBaseImage(&c);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}
