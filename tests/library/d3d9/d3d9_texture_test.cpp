// Textures of the Direct3D 9 back end against the recording device: the edge repeat of an image
// narrower than its texture, transfers that honour the locked pitch and never write past a
// level, block textures that refuse other images, the staging entry handed back on every
// failure, the staging pools' limits and eviction, and the colour formats of Direct3D 9 formats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/threads.h"
#include "library/core/winapi_table.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/d3d9/d3d9_texture.h"
#include "library/image/color_format.h"
#include "tests/fixtures/library_log.h"
#include "tests/library/d3d9/recording_device.h"

namespace ZeRad {
namespace {

using namespace testing_d3d9;

constexpr int kRole = kD3D9Role32Alpha;

class D3D9TextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartRecordingDevice(&rec_);
    saved_ = Graphics_D3D9_Device.FormatTable[kRole];
    Graphics_D3D9_Device.FormatTable[kRole] = D3DFMT_A8R8G8B8;
    source_.format.hardwareTexture = 1;
    source_.formatCode = kRole;
    source_.format.mipCount = 1;
    source_.transColor = 0xFF00FF;
  }
  void TearDown() override {
    Graphics_D3D9_MemSurfacePool_ReleaseAll(0);
    Graphics_D3D9_MemTexturePool_ReleaseAll(0);
    Graphics_D3D9_Device.FormatTable[kRole] = saved_;
    StopRecordingDevice();
    EXPECT_EQ(rec_.live, 0) << "objects left unreleased";
  }
  // A w x h A8R8G8B8 image whose pixel (x, y) is 0xFF000000 | y << 8 | x.
  BASEIMAGE Image(int w, int h) {
    pixels_.assign(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels_[size_t(y) * w + x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
    BASEIMAGE image{};
    SetupARGB8ColorFormat(&image.ColorFormat);
    image.Width = w;
    image.Height = h;
    image.Pitch = w * 4;
    image.Pixels = pixels_.data();
    return image;
  }
  MemTexture* MakeTexture(int w, int h, UINT levels = 1, D3DFORMAT format = D3DFMT_A8R8G8B8) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(Device()->CreateTexture(UINT(w), UINT(h), levels, 0, format, D3DPOOL_MANAGED, &t, nullptr), S_OK);
    return Mem(t);
  }
  int Upload(MemTexture* texture, int tw, int th, const RECT& imageRect, const RECT& textureRect, int usedW, int usedH,
             const BASEIMAGE& image, int staging = 0) {
    const D3D9UPLOAD u{texture, tw, th, imageRect, textureRect, staging};
    return Graphics_D3D9_UploadImage(&source_, u, usedW, usedH, &image, nullptr,
                                     Graphics_D3D9_GetColorFormatOfD3DFormat(D3DFMT_A8R8G8B8), 0, 0, 0);
  }
  Recorder rec_;
  GRAPHSOURCE source_{};
  D3DFORMAT saved_ = 0;
  std::vector<uint32_t> pixels_;
};

TEST_F(D3D9TextureTest, AnImageNarrowerThanItsTextureRepeatsItsLastColumnAndRowOnce) {
  rec_.extraPitch = 12;
  MemTexture* t = MakeTexture(8, 8);
  const BASEIMAGE image = Image(5, 3);
  ASSERT_EQ(Upload(t, 8, 8, RECT{0, 0, 5, 3}, RECT{0, 0, 5, 3}, 5, 3, image), 0);
  MemSurface* level = t->levels[0];
  EXPECT_EQ(level->Pixel32(4, 2), 0xFF000204u);
  EXPECT_EQ(level->Pixel32(5, 1), 0xFF000104u);  // the column after the image repeats its edge
  EXPECT_EQ(level->Pixel32(2, 3), 0xFF000202u);  // the row after the image repeats its edge
  EXPECT_EQ(level->Pixel32(5, 3), 0xFF000204u);  // and the corner its diagonal neighbour
  EXPECT_EQ(level->Pixel32(6, 1), 0u);
  EXPECT_EQ(level->Pixel32(1, 4), 0u);
  EXPECT_TRUE(level->GuardIntact());
  t->Release();
}

TEST_F(D3D9TextureTest, AnImageThatFillsItsTextureGetsNoRepeatedTexelsAndStagingSendsItOn) {
  MemTexture* t = MakeTexture(4, 4);
  const BASEIMAGE image = Image(4, 4);
  ASSERT_EQ(Upload(t, 4, 4, RECT{0, 0, 4, 4}, RECT{0, 0, 4, 4}, 4, 4, image, 1), 0);
  EXPECT_EQ(t->levels[0]->Pixel32(3, 3), 0xFF000303u);
  EXPECT_EQ(rec_.Count("UpdateSurface plain tex0"), 1);
  int inUse = -1;
  EXPECT_EQ(Graphics_D3D9_MemSurfacePool_Count(&inUse), 1);
  EXPECT_EQ(inUse, 0);
  t->Release();
}

TEST_F(D3D9TextureTest, FailedStagingStepsFailTheUploadAndHandTheEntryBack) {
  const BASEIMAGE image = Image(4, 4);
  for (const char* failing : {"UpdateSurface", "LockRect"}) {
    MemTexture* t = MakeTexture(4, 4);
    rec_.failing = {failing};
    EXPECT_EQ(Upload(t, 4, 4, RECT{0, 0, 4, 4}, RECT{0, 0, 4, 4}, 4, 4, image, 1), -1) << failing;
    rec_.failing.clear();
    int inUse = -1;
    Graphics_D3D9_MemSurfacePool_Count(&inUse);
    EXPECT_EQ(inUse, 0) << failing;
    t->Release();
  }
}

TEST_F(D3D9TextureTest, ABlockTextureRefusesAnyOtherImageAndBc7IsAlwaysDecompressed) {
  Graphics_D3D9_Device.FormatTable[kRole] = D3DFMT_DXT1;
  MemTexture* t = MakeTexture(4, 4, 1, D3DFMT_DXT1);
  const BASEIMAGE image = Image(4, 4);
  const std::vector<uint8_t> before = t->levels[0]->bytes;
  EXPECT_EQ(Upload(t, 4, 4, RECT{0, 0, 4, 4}, RECT{0, 0, 4, 4}, 4, 4, image), -1);
  EXPECT_EQ(t->levels[0]->bytes, before);
  int rgb = -1, alpha = -1;
  Graphics_D3D9_GetImageDecompressFlags(&source_, COLORFORMAT_DXT1, &rgb, -1, &alpha);
  EXPECT_EQ(rgb, 0);
  EXPECT_EQ(alpha, 0);
  Graphics_D3D9_GetImageDecompressFlags(&source_, COLORFORMAT_DXT5, &rgb, COLORFORMAT_BC7, &alpha);
  EXPECT_EQ(rgb, 1);
  EXPECT_EQ(alpha, 1);
  t->Release();
}

TEST_F(D3D9TextureTest, PremadeLevelsGoInRowByRowWithTheLockedPitch) {
  rec_.extraPitch = 8;
  source_.format.mipCount = 3;
  MemTexture* t = MakeTexture(4, 4, 3);
  // Levels of 4x4, 2x2 and 1x1 back to back, each texel holding its level number.
  std::vector<uint32_t> levels(16 + 4 + 1);
  std::fill(levels.begin(), levels.begin() + 16, 0xFF000000u);
  std::fill(levels.begin() + 16, levels.begin() + 20, 0xFF000001u);
  levels[20] = 0xFF000002u;
  BASEIMAGE image{};
  SetupARGB8ColorFormat(&image.ColorFormat);
  image.Width = image.Height = 4;
  image.Pitch = 16;
  image.Pixels = levels.data();
  image.MipCount = 3;
  const D3D9UPLOAD u{t, 4, 4, RECT{0, 0, 4, 4}, RECT{0, 0, 4, 4}, 0};
  ASSERT_EQ(Graphics_D3D9_UploadImageMipmap(&source_, u, &image, nullptr,
                                            Graphics_D3D9_GetColorFormatOfD3DFormat(D3DFMT_A8R8G8B8), 0, 0, 0),
            0);
  EXPECT_EQ(t->levels[1]->Pixel32(1, 1), 0xFF000001u);
  EXPECT_EQ(t->levels[2]->Pixel32(0, 0), 0xFF000002u);
  for (MemSurface* level : t->levels) EXPECT_TRUE(level->GuardIntact());
  t->Release();
}

TEST_F(D3D9TextureTest, GeneratedLevelsAverageTheLevelAboveAndStayInsideEachLevel) {
  rec_.extraPitch = 4;
  source_.format.mipCount = 3;
  MemTexture* t = MakeTexture(4, 4, 3);
  const BASEIMAGE image = Image(4, 4);
  const D3D9UPLOAD u{t, 4, 4, RECT{0, 0, 4, 4}, RECT{0, 0, 4, 4}, 0};
  ASSERT_EQ(Graphics_D3D9_UploadImageMipmap(&source_, u, &image, nullptr,
                                            Graphics_D3D9_GetColorFormatOfD3DFormat(D3DFMT_A8R8G8B8), 0, 0, 0),
            0);
  EXPECT_EQ(t->levels[0]->Pixel32(3, 2), 0xFF000203u);
  // 2 x 2 averages: (2,3)/(2,3) rounds to 2 or 3 in each channel; the alpha stays full.
  const uint32_t mid = t->levels[1]->Pixel32(1, 1);
  EXPECT_EQ(mid >> 24, 0xFFu);
  EXPECT_GE(mid & 0xFF, 2u);
  for (MemSurface* level : t->levels) EXPECT_TRUE(level->GuardIntact());
  t->Release();
}

TEST_F(D3D9TextureTest, SixteenStagingSurfacesOfOneKeyAreTheMostHandedOut) {
  std::vector<int> taken;
  for (int i = 0; i < 16; ++i) taken.push_back(Graphics_D3D9_MemSurfacePool_Get(8, 8, D3DFMT_A8R8G8B8, 0));
  for (int index : taken) EXPECT_GE(index, 0);
  EXPECT_EQ(Graphics_D3D9_MemSurfacePool_Get(8, 8, D3DFMT_A8R8G8B8, 0), -1);
  EXPECT_GE(Graphics_D3D9_MemSurfacePool_Get(8, 4, D3DFMT_A8R8G8B8, 0), 0);  // another key
  Graphics_D3D9_MemSurfacePool_Release(taken[3], 0);
  EXPECT_EQ(Graphics_D3D9_MemSurfacePool_Get(8, 8, D3DFMT_A8R8G8B8, 0), taken[3]);  // reused, not made
}

TEST_F(D3D9TextureTest, AFullPoolEvictsTheIdleEntryUsedLeastAndRefusesWhenNoneIsIdle) {
  // 2048 keys, each taken once; then entries 5 and 9 go idle, 9 after one more use.
  for (int i = 0; i < kD3D9PoolEntries; ++i)
    ASSERT_EQ(Graphics_D3D9_MemSurfacePool_Get(1 + i % 64, 1 + i / 64, D3DFMT_A8R8G8B8, 0), i);
  EXPECT_EQ(Graphics_D3D9_MemSurfacePool_Get(100, 100, D3DFMT_A8R8G8B8, 0), -1);
  Graphics_D3D9_MemSurfacePool_Release(9, 0);
  ASSERT_EQ(Graphics_D3D9_MemSurfacePool_Get(1 + 9 % 64, 1 + 9 / 64, D3DFMT_A8R8G8B8, 0), 9);
  Graphics_D3D9_MemSurfacePool_Release(9, 0);
  Graphics_D3D9_MemSurfacePool_Release(5, 0);
  EXPECT_EQ(Graphics_D3D9_MemSurfacePool_Get(100, 100, D3DFMT_A8R8G8B8, 0), 5);
}

DWORD g_now = 0;
DWORD FakeTime() { return g_now; }

TEST_F(D3D9TextureTest, TrimReleasesEntriesIdleForTwoSecondsAndNeverOnesInUse) {
  WinApi_EnsureLoaded();
  const auto saved = WinApiTable.timeGetTime;
  WinApiTable.timeGetTime = &FakeTime;
  g_now = 10000;
  const int idle = Graphics_D3D9_MemSurfacePool_Get(8, 8, D3DFMT_A8R8G8B8, 0);
  const int busy = Graphics_D3D9_MemSurfacePool_Get(8, 8, D3DFMT_A8R8G8B8, 0);
  Graphics_D3D9_MemSurfacePool_Release(idle, 0);
  g_now += 1999;
  EXPECT_EQ(Graphics_D3D9_MemSurfacePool_Trim(), -1);  // only the main thread trims
  ASSERT_EQ(AsyncLoad_Initialize(SysThread_GetCurrentId()), 0);
  EXPECT_EQ(Graphics_D3D9_MemSurfacePool_Trim(), 0);
  EXPECT_EQ(Graphics_D3D9_MemSurfacePool_Count(nullptr), 2);
  g_now += 1;
  EXPECT_EQ(Graphics_D3D9_MemSurfacePool_Trim(), 0);
  EXPECT_EQ(Graphics_D3D9_MemSurfacePool_Count(nullptr), 1);
  EXPECT_NE(Graphics_D3D9_MemSurfacePool_Surface(busy), nullptr);
  AsyncLoad_Terminate();
  WinApiTable.timeGetTime = saved;
}

TEST(D3D9ColorFormats, DirectFormatsDescribeTheirBitsAndUnknownOnesGiveNull) {
  const COLORFORMAT* a8r8g8b8 = Graphics_D3D9_GetColorFormatOfD3DFormat(D3DFMT_A8R8G8B8);
  ASSERT_NE(a8r8g8b8, nullptr);
  EXPECT_EQ(a8r8g8b8->AlphaMask, 0xFF000000u);
  EXPECT_EQ(a8r8g8b8->BytesPerPixel, 4);
  const COLORFORMAT* v8u8 = Graphics_D3D9_GetColorFormatOfD3DFormat(D3DFMT_V8U8);
  ASSERT_NE(v8u8, nullptr);
  EXPECT_EQ(v8u8->ChannelCount, 2);
  EXPECT_EQ(v8u8->ChannelBits, 8);
  EXPECT_EQ(Graphics_D3D9_GetColorFormatOfD3DFormat(D3DFMT_A8), nullptr);
  EXPECT_EQ(Graphics_D3D9_GetColorFormatOfD3DFormat(D3DFMT_R16F)->FloatFlag, 1);
}

// A drawable graph of one texture whose system-memory surface cannot be made takes an image that
// covers its used part through a one-level system-memory texture; an image that covers less
// would be sent together with the blank rest of that texture, so it fails with the log line.
TEST_F(D3D9TextureTest, ADrawableGraphWithoutAPlainSurfaceTakesAWholeImageThroughATexture) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(Device()->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
  GRAPHTEX_D3D9 record{};
  record.texture = texture;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &record.surfaces[0]), S_OK);
  GRAPHTEXPIECE piece{&record, 0, 0, 6, 6, 8, 8};
  source_.format.drawable = 1;
  source_.pieceCount = 1;
  source_.pieces = &piece;
  GRAPHINFO graph{};
  graph.source = &source_;
  graph.width = graph.height = 6;
  // Without alpha of its own, so that the colour key can make it.
  BASEIMAGE image = Image(6, 6);
  SetupXRGB8ColorFormat(&image.ColorFormat);
  pixels_[2 * 6 + 1] = 0xFFFF00FFu;  // (1, 2): the transparent colour
  const BASEIMAGE noAlpha{};
  const struct {
    const char* name;
    RECT rect;
    int x, y;
    int result;
  } cases[] = {{"the whole image", {0, 0, 6, 6}, 0, 0, 0},
               {"a part at the corner", {0, 0, 4, 4}, 0, 0, -1},
               {"the whole image further in", {0, 0, 6, 6}, 1, 1, -1}};
  const size_t logBefore = plavo_test::ReadLibraryLog().size();
  int failures = 0;
  // The colour key follows the key flag, and the blend-image flag changes nothing, here as well.
  for (const int blendFlag : {0, 1})
    for (const int keyFlag : {0, 1})
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " blend " + std::to_string(blendFlag) + " key " + std::to_string(keyFlag));
        MemSurface* level = Mem(texture)->levels[0];
        std::fill(level->bytes.begin(), level->bytes.begin() + level->pitch * 8, 0x11);
        rec_.log.clear();
        rec_.failing = {"CreateOffscreenPlainSurface"};
        EXPECT_EQ(Graphics_D3D9_Image_TransferToGraph(&c.rect, c.x, c.y, &graph, &image, &noAlpha, blendFlag, keyFlag, 1, 0),
                  c.result);
        if (c.result == 0) {
          EXPECT_EQ(rec_.Count("CreateTexture 8x8 l1 u0 f" + std::to_string(D3DFMT_A8R8G8B8) + " p" +
                               std::to_string(D3DPOOL_SYSTEMMEM)),
                    1);
          EXPECT_EQ(rec_.Count("UpdateTexture"), 1);
          EXPECT_EQ(level->Pixel32(0, 0), 0xFF000000u);
          EXPECT_EQ(level->Pixel32(5, 4), 0xFF000405u);
          EXPECT_EQ(level->Pixel32(1, 2), keyFlag ? 0x00FF00FFu : 0xFFFF00FFu);
        } else {
          ++failures;
          EXPECT_EQ(rec_.Count("UpdateTexture"), 0);
          EXPECT_EQ(level->Pixel32(2, 2), 0x11111111u) << "the texture keeps its texels";
        }
      }
  rec_.failing.clear();
  const std::string log = plavo_test::ReadLibraryLog().substr(logBefore);
  size_t lines = 0;
  for (size_t at = log.find("画像転送用のシステムメモリテクスチャの作成に失敗しました"); at != std::string::npos;
       at = log.find("画像転送用のシステムメモリテクスチャの作成に失敗しました", at + 1))
    ++lines;
  EXPECT_EQ(lines, size_t(failures));
  record.surfaces[0]->Release();
  texture->Release();
}


// The colour key follows the key flag alone, into a drawable graph as into a plain one: a pixel
// of the transparent colour comes out transparent with the key on and opaque with it off, and
// the blend-image flag beside it changes neither.
TEST_F(D3D9TextureTest, TheKeyFlagAloneKeysTheTransparentColourInEveryKindOfGraph) {
  std::vector<uint32_t> pixels(16, 0x00336699u);
  pixels[5] = 0x00FF00FFu;  // (1, 1): the transparent colour
  BASEIMAGE image{};
  SetupXRGB8ColorFormat(&image.ColorFormat);
  image.Width = image.Height = 4;
  image.Pitch = 16;
  image.Pixels = pixels.data();
  const BASEIMAGE noAlpha{};
  const RECT whole{0, 0, 4, 4};
  for (const bool drawable : {true, false}) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(Device()->CreateTexture(4, 4, 1, drawable ? D3DUSAGE_RENDERTARGET : 0, D3DFMT_A8R8G8B8,
                                      drawable ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &texture, nullptr),
              S_OK);
    GRAPHTEX_D3D9 record{};
    record.texture = texture;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &record.surfaces[0]), S_OK);
    GRAPHTEXPIECE piece{&record, 0, 0, 4, 4, 4, 4};
    source_.format.drawable = drawable ? 1 : 0;
    source_.format.storageOption[0] = drawable ? 0 : 1;
    source_.pieceCount = 1;
    source_.pieces = &piece;
    GRAPHINFO graph{};
    graph.source = &source_;
    graph.width = graph.height = 4;
    for (const int blendFlag : {0, 1})
      for (const int keyFlag : {0, 1}) {
        SCOPED_TRACE(std::string(drawable ? "drawable" : "plain") + " blend " + std::to_string(blendFlag) + " key " +
                     std::to_string(keyFlag));
        ASSERT_EQ(Graphics_D3D9_Image_TransferToGraph(&whole, 0, 0, &graph, &image, &noAlpha, blendFlag, keyFlag, 1, 0), 0);
        MemSurface* level = Mem(texture)->levels[0];
        EXPECT_EQ(level->Pixel32(1, 1), keyFlag ? 0x00FF00FFu : 0xFFFF00FFu);
        EXPECT_EQ(level->Pixel32(2, 1), 0xFF336699u);
      }
    record.surfaces[0]->Release();
    texture->Release();
  }
}

}  // namespace
}  // namespace ZeRad
