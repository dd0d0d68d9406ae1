// Files made with ImageMagick (and a few patched by hand where it writes no such file) decode
// through the loader chain to the pixels ImageMagick decodes from the same files: exactly for
// lossless formats, within a small tolerance where the two decoders widen 5- and 6-bit fields or
// 16-bit samples differently and for the lossy JPEG and block formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/image/image_loader_chain.h"
#include "library/image/png_libpng.h"
#include "library/image/pixel_convert.h"
#include "fixtures/file_bytes.h"
#include "tests/fixtures/temp_pattern.h"

using namespace ZeRad;

namespace {

// A file that cannot be opened gives an empty vector, not an error, so callers check the size
// before they index into the bytes.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the command through the shell and collects its standard output as raw bytes. A failed start
// gives an empty vector and the exit status is dropped, so the caller has to judge success by the
// length of the result.
std::vector<uint8_t> RunCapture(const std::string& command) {
  std::vector<uint8_t> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.insert(out.end(), buffer, buffer + n);
  pclose(pipe);
  return out;
}

// The tests share one temporary directory that lives as long as the suite. Make writes a file
// there from one of two base pictures, and ExpectSamePixels decodes that file twice, with the
// library and with ImageMagick, and compares the results. Output names are reused as paths, so two
// tests that pick the same name overwrite each other's file.
class ImageCorpus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = plavo_test::TempPath("plavo-image-corpus-XXXXXX");
    // mkdtemp replaces the trailing X characters inside the string itself, so the pattern holds
    // the real directory name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Two base pictures written by the library's own PNG writer: colour with varying alpha, and
    // the same colours opaque, with gradients, edges and a few flat areas.
    for (int opaque = 0; opaque < 2; ++opaque) {
      BASEIMAGE img{};
      ASSERT_EQ(CreateARGB8BaseImage(37, 29, &img), 0);
      for (int y = 0; y < img.Height; ++y) {
        auto* row = static_cast<uint8_t*>(img.Pixels) + y * img.Pitch;
        for (int x = 0; x < img.Width; ++x) {
          // Bytes are stored blue, green, red, alpha. Green is flat for the first ten rows and red
          // is flat from column 18 on; before that, red falls from 255 to 255 - 17 * 9 = 102, so
          // it stays within a byte.
          row[4 * x + 0] = static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
          row[4 * x + 1] = static_cast<uint8_t>(y < 10 ? 40 : (x * y) & 0xFF);
          row[4 * x + 2] = static_cast<uint8_t>(x < 18 ? 255 - x * 9 : 17);
          row[4 * x + 3] = static_cast<uint8_t>(opaque ? 255 : (x * 11 + y * 5) & 0xFF);
        }
      }
      std::vector<uint8_t> bytes;
      ASSERT_EQ(BaseImage_Encode_Png(&img, 6, &bytes), 0);
      plavo_test::WriteFileBytes(dir_ + (opaque ? "/opaque.png" : "/alpha.png"), bytes);
      FreeBaseImage(&img);
    }
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Makes a file with ImageMagick from a base picture.
  // An output written "BMP3:name.bmp" names the writer's variant; the file is dir/name.bmp.
  static std::string Make(const std::string& base, const std::string& options, const std::string& out) {
    // For "BMP3:b1.bmp" the prefix is "BMP3:" and the path is dir/b1.bmp. The prefix has to stand
    // before the whole path in the command, because ImageMagick looks for the format name at the
    // start of the argument. Without a colon the prefix is empty.
    const size_t colon = out.find(':');
    const std::string prefix = colon == std::string::npos ? "" : out.substr(0, colon + 1);
    const std::string path = dir_ + "/" + out.substr(colon == std::string::npos ? 0 : colon + 1);
    // Paths are quoted for the shell but the options are not, since they must split into separate
    // words. An option with a special character, such as a # colour, has to bring its own quotes.
    const std::string command = "convert '" + dir_ + "/" + base + "' " + options + " '" + prefix + path + "' 2>/dev/null";
    // A fatal ASSERT cannot be used in a function that returns a value. After a failure the path
    // is still returned, and a file that was not written is caught by the empty check in
    // ExpectSamePixels.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  // Decodes with the loader chain and with ImageMagick and compares every pixel.
  static void ExpectSamePixels(const std::string& path, const char* loader, int tolerance,
                               bool compareAlpha, const std::string& imOptions = "",
                               int rows = -1, int minAlphaForColour = 0) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> bytes = ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    BASEIMAGE img{};
    const char* name = "";
    // The 0 asks for a full load with pixels. The chain reports which loader took the file, so a
    // test can also pin down the loader, not just the pixels.
    ASSERT_EQ(BaseImage_RunLoaderChainOnBytes(bytes, &img, 0, &name), 0);
    if (loader != nullptr) {
      EXPECT_STREQ(name, loader);
    }
    // The loaded image may be palettized, 16-bit or block compressed, so it is first converted to
    // ARGB8 and the comparison has one layout to deal with.
    BASEIMAGE argb{};
    ASSERT_EQ(CreateARGB8BaseImage(img.Width, img.Height, &argb), 0);
    ASSERT_EQ(BlitBaseImageAt(0, 0, &img, &argb), 0);
    // The extra options follow the input name and so act on the decoded picture, for example to
    // change its colour space. The output is bare RGBA, four bytes per pixel with no header.
    const std::vector<uint8_t> ref =
        RunCapture("convert '" + path + "' " + imOptions + " -depth 8 rgba:- 2>/dev/null");
    // This catches both a failed command and a disagreement about the dimensions, and it keeps the
    // indexing below in range. A 37x29 picture needs 4,292 bytes.
    ASSERT_EQ(ref.size(), static_cast<size_t>(img.Width) * img.Height * 4);
    // Reporting stops after five bad pixels, so a wholly wrong decode does not flood the log.
    int bad = 0;
    const int lastRow = rows < 0 ? img.Height : rows;
    for (int y = 0; y < lastRow && bad < 5; ++y) {
      const auto* row = static_cast<const uint8_t*>(argb.Pixels) + y * argb.Pitch;
      for (int x = 0; x < img.Width && bad < 5; ++x) {
        // The reference has no row padding and is indexed by width, while the library's rows are
        // stepped by pitch.
        const uint8_t* r = &ref[(static_cast<size_t>(y) * img.Width + x) * 4];
        // Blue, green, red, alpha is reordered to match the reference's red, green, blue, alpha.
        const uint8_t ours[4] = {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
        for (int c = 0; c < (compareAlpha ? 4 : 3); ++c) {
          // Colour is skipped where the reference alpha is under the limit, but alpha itself
          // (channel 3) is still compared when that was asked for.
          if (c < 3 && r[3] < minAlphaForColour) continue;
          if (std::abs(ours[c] - r[c]) > tolerance) {
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": ours "
                          << int(ours[c]) << " reference " << int(r[c]);
            ++bad;
            // Leaving the channel loop counts each bad pixel once, however many of its channels
            // differ.
            break;
          }
        }
      }
    }
    FreeBaseImage(&argb);
    FreeBaseImage(&img);
  }

  static std::string dir_;
};

std::string ImageCorpus::dir_;

// The loader column records a division of work: plain files are taken by the "png" decoder, while
// the interlaced ones are expected to fall through to "libpng". The 16-bit files get a tolerance
// of 1 for the rounding down to 8 bits; the others must match exactly.
TEST_F(ImageCorpus, PngEveryColourTypeAndDepth) {
  struct Case {
    const char* base;
    const char* options;
    const char* out;
    const char* loader;
    int tolerance;
  };
  const Case cases[] = {
      {"opaque.png", "-colorspace Gray -type bilevel -define png:color-type=0 -define png:bit-depth=1", "g1.png", "png", 0},
      {"opaque.png", "-colorspace Gray -colors 4 -define png:color-type=0 -define png:bit-depth=2", "g2.png", "png", 0},
      {"opaque.png", "-colorspace Gray -colors 16 -define png:color-type=0 -define png:bit-depth=4", "g4.png", "png", 0},
      {"opaque.png", "-colorspace Gray -define png:color-type=0 -define png:bit-depth=8", "g8.png", "png", 0},
      {"opaque.png", "-colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16", "g16.png", "png", 1},
      {"opaque.png", "-define png:color-type=2 -define png:bit-depth=8", "rgb8.png", "png", 0},
      {"opaque.png", "-depth 16 -define png:color-type=2 -define png:bit-depth=16", "rgb16.png", "png", 1},
      {"opaque.png", "-colors 2 -define png:color-type=3 -define png:bit-depth=1", "p1.png", "png", 0},
      {"opaque.png", "-colors 4 -define png:color-type=3 -define png:bit-depth=2", "p2.png", "png", 0},
      {"opaque.png", "-colors 16 -define png:color-type=3 -define png:bit-depth=4", "p4.png", "png", 0},
      {"opaque.png", "-colors 200 -define png:color-type=3 -define png:bit-depth=8", "p8.png", "png", 0},
      {"alpha.png", "-colorspace Gray -define png:color-type=4 -define png:bit-depth=8", "ga8.png", "png", 0},
      {"alpha.png", "-colorspace Gray -depth 16 -define png:color-type=4 -define png:bit-depth=16", "ga16.png", "png", 1},
      {"alpha.png", "-define png:color-type=6 -define png:bit-depth=8", "rgba8.png", "png", 0},
      {"alpha.png", "-depth 16 -define png:color-type=6 -define png:bit-depth=16", "rgba16.png", "png", 1},
      {"alpha.png", "-channel A -threshold 50% +channel -colors 16 -define png:color-type=3", "ptrns.png", "png", 0},
      {"alpha.png", "-interlace PNG -define png:color-type=6 -define png:bit-depth=8", "i8.png", "libpng", 0},
      {"alpha.png", "-depth 16 -interlace PNG -define png:color-type=6 -define png:bit-depth=16", "i16.png", "libpng", 1},
      {"opaque.png", "-colorspace Gray -interlace PNG -define png:color-type=0 -define png:bit-depth=8", "ig8.png", "libpng", 0},
      {"opaque.png", "-colors 16 -interlace PNG -define png:color-type=3 -define png:bit-depth=4", "ip4.png", "libpng", 0},
  };
  for (const Case& c : cases) {
    const std::string path = Make(c.base, c.options, c.out);
    ExpectSamePixels(path, c.loader, c.tolerance, true);
  }
}

TEST_F(ImageCorpus, PngColourKeys) {
  // Transparent pixels share one colour, so ImageMagick writes a tRNS key for grey and RGB.
  const std::string keyed = "-channel A -threshold 50% +channel -background '#777777' -alpha background";
  const struct {
    const char* options;
    const char* out;
    int colorType;
    const char* loader;
  } cases[] = {
      {"-define png:color-type=2 -define png:bit-depth=8", "krgb.png", 2, "png"},
      {"-colorspace Gray -define png:color-type=0 -define png:bit-depth=8", "kgrey.png", 0, "png"},
      {"-interlace PNG -define png:color-type=2 -define png:bit-depth=8", "kirgb.png", 2, "libpng"},
      {"-colorspace Gray -interlace PNG -define png:color-type=0 -define png:bit-depth=8", "kigrey.png", 0, "libpng"},
  };
  for (const auto& c : cases) {
    const std::string path = Make("alpha.png", keyed + " " + c.options, c.out);
    const std::vector<uint8_t> bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 26u);
    // Byte 25 of a PNG is the colour type: 8 signature bytes, 8 of chunk length and name, 8 of
    // width and height, then 1 of bit depth. The writer could choose another type or leave out the
    // key, and the test would then pass without covering colour keys, so both are checked first.
    ASSERT_EQ(bytes[25], c.colorType) << c.out;
    ASSERT_NE(std::string(bytes.begin(), bytes.end()).find("tRNS"), std::string::npos) << c.out;
    ExpectSamePixels(path, c.loader, 0, true);
  }
}

TEST_F(ImageCorpus, JpegGreyRgbCmykAndTruncated) {
  ExpectSamePixels(Make("opaque.png", "-quality 90", "rgb.jpg"), "jpeg", 2, false);
  ExpectSamePixels(Make("opaque.png", "-colorspace Gray -quality 90", "grey.jpg"), "jpeg", 2, false);
  // The reference is converted back to sRGB because the loaded image is compared as RGB; without
  // that the raw output would hold ink values. The extra conversion is why the tolerance is 3
  // here.
  ExpectSamePixels(Make("opaque.png", "-colorspace CMYK -quality 95", "cmyk.jpg"), "jpeg", 3, false,
                   "-colorspace sRGB");
  // Cut in the scan data: the rows before the cut still decode as they are.
  std::vector<uint8_t> bytes = ReadFile(Make("opaque.png", "-quality 90 -sampling-factor 1x1", "whole.jpg"));
  bytes.resize(bytes.size() * 3 / 4);
  plavo_test::WriteFileBytes(dir_ + "/cut.jpg", bytes);
  // With 1x1 sampling a JPEG is coded in bands of 8 rows, so the 8 rows compared are exactly the
  // first band. Later rows may lie past the cut, where there is no data to compare.
  ExpectSamePixels(dir_ + "/cut.jpg", "jpeg", 2, false, "", 8);
}

TEST_F(ImageCorpus, TiffStrips) {
  // libtiff hands alpha images over premultiplied; divided back, colours under low alpha lose
  // precision, so they are compared where alpha is at least half.
  ExpectSamePixels(Make("alpha.png", "-define tiff:rows-per-strip=4", "s4.tif"), "tiff", 2, true, "", -1, 128);
  // Strips of 7 rows do not divide the height: 29 = 4 * 7 + 1, so the last strip holds a single
  // row. The big-endian file also needs its header fields swapped on a little-endian machine.
  ExpectSamePixels(Make("opaque.png", "-endian MSB -define tiff:rows-per-strip=7", "be.tif"), "tiff", 0, true);
  ExpectSamePixels(Make("opaque.png", "-colors 16 -type palette", "pal.tif"), "tiff", 1, true);
}

// BMP rows are padded to four bytes, and a width of 37 makes that padding matter: 111 bytes become
// 112 at 24 bits, and 5 become 8 at one bit. Alpha is left out of the comparison.
TEST_F(ImageCorpus, BmpDepthsAndRle) {
  const struct {
    const char* options;
    const char* out;
    int tolerance;
  } cases[] = {
      {"-type bilevel", "BMP3:b1.bmp", 0},
      {"-colors 16 -type palette", "BMP3:b4.bmp", 0},
      {"-colors 200 -type palette", "BMP3:b8.bmp", 0},
      {"-colors 200 -type palette -compress RLE", "BMP3:r8.bmp", 0},
      {"-define bmp:subtype=RGB565", "BMP:b565.bmp", 1},
      {"-define bmp:subtype=RGB555", "BMP:b555.bmp", 1},
      {"-type truecolor", "BMP3:b24.bmp", 0},
      {"-type truecolor", "BMP:b24v5.bmp", 0},
      {"-colors 200 -type palette", "BMP:b8v5.bmp", 0},
      {"-define bmp:subtype=ARGB8888", "BMP:b32.bmp", 0},
  };
  for (const auto& c : cases) {
    const std::string out = c.out;
    // The "BMP3:" or "BMP:" prefix selects the header version the file is written with; Make
    // strips it from the path, so only the bare name reaches the loader.
    ExpectSamePixels(Make("opaque.png", c.options, out), "bmp", c.tolerance, false);
  }
}

// The numbers in the names are TGA image types: 1 is palette, 2 is true colour, and 9 and 10 are
// their run-length forms. Each is tried with the default row order and again with the top row
// stored first.
TEST_F(ImageCorpus, TgaTypesAndOrientations) {
  const struct {
    const char* base;
    const char* options;
    const char* out;
  } cases[] = {
      {"opaque.png", "-colors 16 -type palette", "t1.tga"},
      {"opaque.png", "", "t2.tga"},
      {"opaque.png", "-colors 16 -type palette -compress RLE", "t9.tga"},
      {"opaque.png", "-compress RLE", "t10.tga"},
      {"alpha.png", "", "t2a.tga"},
      {"alpha.png", "-compress RLE", "t10a.tga"},
      {"opaque.png", "-orient TopLeft", "t2top.tga"},
      {"opaque.png", "-orient TopLeft -compress RLE", "t10top.tga"},
      {"opaque.png", "-orient TopLeft -colors 16 -type palette", "t1top.tga"},
      {"opaque.png", "-orient TopLeft -colors 16 -type palette -compress RLE", "t9top.tga"},
  };
  for (const auto& c : cases) {
    const std::string path = Make(c.base, c.options, c.out);
    // The loader is expected to return the picture upright whichever row order is stored, so
    // ImageMagick has to apply the orientation too before the two can be compared.
    ExpectSamePixels(path, "tga", 0, true, "-auto-orient");
  }
}

TEST_F(ImageCorpus, DdsBlockAndPlain) {
  ExpectSamePixels(Make("opaque.png", "-define dds:compression=dxt1", "d1.dds"), "dds", 3, true);
  ExpectSamePixels(Make("alpha.png", "-define dds:compression=dxt3", "d3.dds"), "dds", 3, true);
  ExpectSamePixels(Make("alpha.png", "-define dds:compression=dxt5", "d5.dds"), "dds", 3, true);
  ExpectSamePixels(Make("alpha.png", "-define dds:compression=none", "dn.dds"), "dds", 0, true);
  ExpectSamePixels(Make("opaque.png", "-define dds:compression=none", "dno.dds"), "dds", 0, true);
  // ImageMagick writes neither DXT3 nor the premultiplied kinds (it writes DXT1 for opaque
  // pictures and DXT5 for "dxt3"). Those files are made from its DXT1 file by hand: DXT3 with
  // explicit alphas (compared with ImageMagick's reading of the same file), DXT5 with constant
  // alpha 255, and DXT2 and DXT4 as the opaque DXT3 and DXT5 with their code changed, which must
  // decode like them (dividing by an alpha of 255 changes nothing).
  const std::vector<uint8_t> dxt1 = ReadFile(Make("opaque.png", "-define dds:compression=dxt1", "src1.dds"));
  // A DDS file starts with 128 bytes, a 4-byte magic and a 124-byte header, which build copies
  // whole; there must be block data after them.
  ASSERT_GT(dxt1.size(), 128u);
  // Turns the DXT1 file into another block format by changing the code in the header and putting 8
  // alpha bytes in front of every 8-byte colour block, which doubles the block size to 16.
  const auto build = [&dxt1](char code, bool varyAlpha) {
    std::vector<uint8_t> out(dxt1.begin(), dxt1.begin() + 128);
    // The four-character code sits at bytes 84 to 87, so replacing the last one turns DXT1 into
    // DXT2, 3, 4 or 5.
    out[87] = static_cast<uint8_t>(code);
    size_t blockIndex = 0;
    for (size_t at = 128; at + 8 <= dxt1.size(); at += 8, ++blockIndex) {
      uint8_t alpha[8];
      if (code == '3' || code == '2') {
        for (int i = 0; i < 8; ++i) {
          // Explicit alpha has 4 bits per texel, two texels to a byte with the first in the low
          // half. Block 3, byte 1 gives 3 + 2 = 5 and 3 + 3 = 6, stored as 0x65; the mask wraps
          // values past 15. A constant 15 is fully opaque.
          const int lo = varyAlpha ? static_cast<int>((blockIndex + 2 * i) & 15) : 15;
          const int hi = varyAlpha ? static_cast<int>((blockIndex + 2 * i + 1) & 15) : 15;
          alpha[i] = static_cast<uint8_t>(lo | hi << 4);
        }
      } else {
        // Both alpha endpoints are 255 and the zeroed index bytes make every texel choose the
        // first one, so the block is opaque throughout.
        alpha[0] = alpha[1] = 255;
        for (int i = 2; i < 8; ++i) alpha[i] = 0;
      }
      out.insert(out.end(), alpha, alpha + 8);
      out.insert(out.end(), dxt1.begin() + static_cast<std::ptrdiff_t>(at), dxt1.begin() + static_cast<std::ptrdiff_t>(at) + 8);
    }
    return out;
  };
  // The result goes through a pointer because ASSERT needs a function returning void. The pixels
  // are copied out before the images are freed.
  const auto decode = [](const std::vector<uint8_t>& bytes, std::vector<uint8_t>* argbOut) {
    BASEIMAGE img{}, argb{};
    ASSERT_EQ(BaseImage_RunLoaderChainOnBytes(bytes, &img, 0), 0);
    ASSERT_EQ(CreateARGB8BaseImage(img.Width, img.Height, &argb), 0);
    BlitBaseImageAt(0, 0, &img, &argb);
    argbOut->assign(static_cast<uint8_t*>(argb.Pixels),
                    static_cast<uint8_t*>(argb.Pixels) + static_cast<size_t>(argb.Pitch) * argb.Height);
    FreeBaseImage(&img);
    FreeBaseImage(&argb);
  };
  plavo_test::WriteFileBytes(dir_ + "/h3.dds", build('3', true));
  ExpectSamePixels(dir_ + "/h3.dds", "dds", 3, true);
  plavo_test::WriteFileBytes(dir_ + "/h5.dds", build('5', false));
  ExpectSamePixels(dir_ + "/h5.dds", "dds", 3, true);
  // The first character of each pair is the premultiplied format and the second its plain
  // counterpart. Both are built with constant opaque alpha, the one case where the two must decode
  // to identical bytes.
  for (const char* pair : {"23", "45"}) {
    SCOPED_TRACE(pair);
    std::vector<uint8_t> premultiplied, plain;
    decode(build(pair[0], false), &premultiplied);
    decode(build(pair[1], false), &plain);
    EXPECT_EQ(premultiplied, plain);
  }
}

}  // namespace

namespace {

// Format-only loads of every file the other corpus tests made: the size as a full load gives it,
// no pixels, nothing allocated.
TEST_F(ImageCorpus, FormatOnlyLoadsGiveSizeWithoutPixels) {
  // The files are made again under names of their own, so this test does not depend on the others
  // having run, for instance when it is picked by a filter. Only alpha.png comes from the suite
  // setup.
  Make("alpha.png", "-interlace PNG", "fo1.png");
  Make("opaque.png", "", "fo2.jpg");
  Make("opaque.png", "-define tiff:rows-per-strip=4", "fo3.tif");
  Make("opaque.png", "-compress RLE", "fo4.tga");
  Make("opaque.png", "-define dds:compression=dxt1", "fo5.dds");
  Make("opaque.png", "-colors 16 -type palette", "BMP3:fo6.bmp");
  for (const char* name : {"alpha.png", "fo1.png", "fo2.jpg", "fo3.tif", "fo4.tga", "fo5.dds", "fo6.bmp"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadFile(dir_ + "/" + name);
    BASEIMAGE full{}, head{};
    ASSERT_EQ(BaseImage_RunLoaderChainOnBytes(bytes, &full, 0), 0);
    // The last argument, 1, requests the format only. The head image gets no pixels, which is why
    // only the full one is freed below.
    ASSERT_EQ(BaseImage_RunLoaderChainOnBytes(bytes, &head, 1), 0);
    EXPECT_EQ(head.Pixels, nullptr);
    EXPECT_EQ(head.Width, full.Width);
    EXPECT_EQ(head.Height, full.Height);
    FreeBaseImage(&full);
  }
}

}  // namespace
