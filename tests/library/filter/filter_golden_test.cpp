// Golden pictures: every filter and every blend applied to a photo-like image, each result kept
// as a hash of its pixels. With PLAVO_GOLDEN_DIR set the results are also written there as PNG
// files, one per filter or blend and one contact sheet of each kind, for looking at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "filter_test_support.h"
#include "library/filter/graph_filter.h"
#include "library/image/color_pack.h"
#include "library/image/png_libpng.h"

namespace ZeRad {
namespace {

using namespace filter_test;

// Every stored hash depends on this size, so changing either number invalidates both golden
// tables.
constexpr int kW = 192, kH = 128;

// Bytes are taken from each pixel by shifts, lowest first, and mixed in the XOR-then-multiply
// order of FNV-1a, so the result does not depend on the machine's byte order. The width and height
// are not mixed in. Changing a constant or the byte order means renewing all stored values.
uint64_t Hash(const Image& img) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t p : img.pixels) {
    for (int i = 0; i < 4; ++i) {
      h ^= (p >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  return h;
}

// ASSERT_EQ needs a function returning void, and a failure there leaves only this function: the
// caller carries on with the next picture.
void SavePng(const std::filesystem::path& path, const Image& img) {
  BASEIMAGE b{};
  ASSERT_EQ(CreateARGB8BaseImage(img.width, img.height, &b), 0);
  // Copied row by row because the image's Pitch may be larger than width * 4. The row offset is
  // widened to 64 bits before the multiplication.
  for (int y = 0; y < img.height; ++y)
    std::memcpy(static_cast<uint8_t*>(b.Pixels) + int64_t(y) * b.Pitch, &img.pixels[size_t(y) * img.width],
                size_t(img.width) * 4);
  const std::u16string wide = path.u16string();
  EXPECT_EQ(SaveBaseImageToPng(wide.c_str(), &b, 6), 0);
  FreeBaseImage(&b);
}

// Tiles the pictures four to a row, each over a grey checkerboard so that alpha shows.
Image ContactSheet(const std::vector<Image>& pictures) {
  // Rounds the row count up: 22 pictures give (22 + 3) / 4 = 6 rows, 34 give 9, and an empty list
  // gives 0.
  const int columns = 4, rows = int(pictures.size() + columns - 1) / columns;
  Image sheet{columns * (kW + 4), rows * (kH + 4), {}};
  sheet.pixels.assign(size_t(sheet.width) * sheet.height, 0xFF000000u);
  for (size_t i = 0; i < pictures.size(); ++i) {
    // Each cell is 4 pixels larger than its picture both ways, so an offset of 2 leaves an even
    // opaque black border around it.
    const int ox = int(i % columns) * (kW + 4) + 2, oy = int(i / columns) * (kH + 4) + 2;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const Px p = Unpack(pictures[i].at(x, y));
        const int back = ((x / 8 + y / 8) & 1) ? 200 : 120;
        // Colours are taken as not premultiplied, for the premultiplied variants too. The two
        // weights add up to 255, so the result stays a byte: black at alpha 128 over 200 gives 200
        // * 127 / 255 = 99.
        auto over = [&](int c) { return (c * p.a + back * (255 - p.a)) / 255; };
        sheet.at(ox + x, oy + y) = Pack({over(p.b), over(p.g), over(p.r), 255});
      }
  }
  return sheet;
}

struct Golden {
  std::string name;
  // Receives three graph handles and returns 0 on success; entries that need one picture ignore
  // the second handle.
  std::function<int(int source, int second, int dest)> apply;
  uint64_t hash;
};

class FilterGoldenTest : public GraphicsAloneTest {
 protected:
  // A wrong hash is reported and the run goes on, so one pass lists all mismatches. A non-zero
  // return from a filter ends the run at once, before the contact sheet is written.
  void Run(const char* kind, const std::vector<Golden>& goldens) {
    const char* dir = std::getenv("PLAVO_GOLDEN_DIR");
    if (dir != nullptr) std::filesystem::create_directories(dir);
    const Image photo = PhotoLikeImage(kW, kH);
    Image other = PhotoLikeImage(kW, kH);
    // The second picture: the first turned upside down and made half transparent at the bottom.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // Mirrored on both axes, so pixel (0, 0) takes (191, 127). Rows 0 to 64 get alpha 255 and
        // rows 65 to 127 get 128, which exercises blends with opaque and half transparent input.
        Px p = Unpack(photo.at(kW - 1 - x, kH - 1 - y));
        p.a = y > kH / 2 ? 128 : 255;
        other.at(x, y) = Pack(p);
      }
    std::vector<Image> results;
    for (const Golden& g : goldens) {
      // New graphs for each entry keep one filter's output from reaching the next one's input.
      const int source = MakeGraph(kFormats[0], kW, kH), second = MakeGraph(kFormats[0], kW, kH);
      const int dest = MakeGraph(kFormats[0], kW, kH);
      Upload(source, photo);
      Upload(second, other);
      // The destination starts as zeros, so pixels a blend leaves alone enter the hash with a
      // known value.
      Upload(dest, Image{kW, kH, std::vector<uint32_t>(size_t(kW) * kH, 0)});
      ASSERT_EQ(g.apply(source, second, dest), 0) << g.name;
      Image result = Read(dest);
      // The actual hash is printed as a hexadecimal literal with its suffix, ready to replace the
      // table entry after an intended change.
      EXPECT_EQ(Hash(result), g.hash) << g.name << ": 0x" << std::hex << Hash(result) << "ull";
      if (dir != nullptr) SavePng(std::filesystem::path(dir) / (std::string(kind) + "_" + g.name + ".png"), result);
      results.push_back(std::move(result));
      ReleaseHandle(source);
      ReleaseHandle(second);
      ReleaseHandle(dest);
    }
    if (dir != nullptr)
      SavePng(std::filesystem::path(dir) / (std::string(kind) + "_sheet.png"), ContactSheet(results));
  }
};

// A filter of the whole source into the destination.
template <class... Args>
std::function<int(int, int, int)> Filter(int type, Args... args) {
  // The arguments are captured by value because the returned function is called after this one has
  // ended.
  return [=](int s, int, int d) { return ApplyGraphFilterToGraph(s, d, type, args...); };
}

TEST_F(FilterGoldenTest, Filters) {
  const int orange = int(PackScreenColor(255, 140, 0)), navy = int(PackScreenColor(10, 20, 90));
  // The first entry is the blur at strength 0, which the reference test expects to return its
  // input unchanged. Types 23 and 24 are the premultiplied forms of 5 and 6.
  const std::vector<Golden> goldens = {
      {"00_copy", [](int s, int, int d) { return ApplyGraphFilterToGraph(s, d, 1, 8, 0); }, 0x2ca5495d8a018cf6ull},
      {"01_mono_sepia", Filter(0, -60, 40), 0xe4a50b8ea6066b25ull},
      {"02_gauss_8", Filter(1, 8, 200), 0x1d1c775635078db0ull},
      {"03_gauss_16", Filter(1, 16, 1400), 0x2c21883d2883a1daull},
      {"04_gauss_32", Filter(1, 32, 6000), 0x7decff3343b1d658ull},
      {"05_downscale_2", Filter(2, 2), 0xa7abc9375d73fabull},
      {"06_downscale_8", Filter(2, 8), 0xaee9c8f8d5b2f2ffull},
      {"07_clip_dark_fill", Filter(3, 2, 110, 1, navy, 255), 0x3a78ca944d564505ull},
      {"08_clip_bright", Filter(3, 5, 150, 0), 0x130861f84e2d8361ull},
      {"09_brightness_scale", Filter(4, 60, 190), 0xb693c16b45cee390ull},
      {"10_hsb_shift", Filter(5, 0, 120, 0, 0), 0x49f0f424663060b6ull},
      {"11_hsb_absolute", Filter(5, 1, 200, 80, -40), 0xf821e39f37c13f16ull},
      {"12_hsb_desaturate_bright", Filter(5, 0, 0, -200, 90), 0x3daa0f02c4f341a7ull},
      {"13_invert", Filter(6), 0xa9856fdc0299782ull},
      {"14_level", Filter(7, 40, 200, 160, 20, 235), 0x8601242bf8c28970ull},
      {"15_two_colour", Filter(8, 120, navy, 255, orange, 255), 0xe69d8df4ca928360ull},
      {"16_gradient_map",
       [](int s, int second, int d) { return ApplyGraphFilterToGraph(s, d, 9, second, 0); }, 0x727e07a657ecd63bull},
      {"17_replace_white", Filter(10, 255, 255, 255, 255, 255, 0, 0, 255), 0xe64a7c7b1c12e1c4ull},
      {"18_premultiply", Filter(11), 0xa73c9ec13af66c1eull},
      {"19_interpolate", Filter(12), 0x4c1712654978b251ull},
      {"20_invert_pma", Filter(24), 0xf5c1f342f625bf4eull},
      {"21_hsb_pma", Filter(23, 0, -90, 120, 0), 0xb2a7104d8fe6a2a0ull},
  };
  Run("filter", goldens);
}

TEST_F(FilterGoldenTest, Blends) {
  // Indexed by blend type. Entries 1 and 18 are equal because the channel mix copies raw bytes in
  // both forms.
  static constexpr uint64_t kHashes[34] = {
      0x322f84a0205924b3ull,
      0x1e0ff6ccec5c50ceull,
      0xe1ac23c3b8efdf4dull,
      0x76ade15504546241ull,
      0xdd1a349ed9b627afull,
      0xf6fd8a2713aec358ull,
      0x629f9018ac364cbaull,
      0x4b21e13a9538b622ull,
      0x969ee362379d91e0ull,
      0x31d7a5edbbba2540ull,
      0x3ec7d1deba54a461ull,
      0xffa64c507430c15dull,
      0x921da26b160699bfull,
      0xac19d3c634cd8b56ull,
      0x540f82349e546fb4ull,
      0xa62c836ed0593063ull,
      0x6d659d8b17ce1575ull,
      0x9274d1dc26cd7feull,
      0x1e0ff6ccec5c50ceull,
      0x7ef050faf5dc52a9ull,
      0xb2dfd16f48e42b16ull,
      0x9e2b2c6a7fd1d45bull,
      0xe548617e00047994ull,
      0xae4fe7d7b7382b1bull,
      0xe970c663b31385e3ull,
      0xef1625d7bff6891ull,
      0x8c2c13049f3b9c9full,
      0xc72d632f02b177full,
      0x336ab9cdf440b976ull,
      0x58ab6df9f54a9853ull,
      0xd42f007bd7ae0ee4ull,
      0x3b6e35bf17e15a38ull,
      0x4a6614f70e78cc40ull,
      0xcc900f13d0338aa7ull,
};
  std::vector<Golden> goldens;
  for (int type = 0; type < 34; ++type) {
    // The two channel mixes take four more arguments. By the order the reference test uses, 6, 1,
    // 0, 3 gives red from the second graph's blue, green from the source's green, blue from the
    // source's red, and the source's alpha.
    const bool mix = type == 1 || type == 18;
    goldens.push_back({(type < 10 ? "0" : "") + std::to_string(type),
                       [=](int s, int second, int d) {
                         return mix ? GraphFilter_Dispatch(1, s, second, d, 200, type, 0, 0, kW, kH, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 6, 1, 0, 3)
                                    : GraphFilter_Dispatch(1, s, second, d, 200, type, 0, 0, kW, kH, 0, 0, 0, 0, 0,
                                                           0, 0, 0);
                       },
                       kHashes[type]});
  }
  Run("blend", goldens);
}

}  // namespace
}  // namespace ZeRad
