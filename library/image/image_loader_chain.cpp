// The loader chain over a file image, the steps after a load, the module start-up and its
// tables.
#include "library/image/image_loader_chain.h"

#include <atomic>
#include <cstring>

#include "library/image/block_compression.h"
#include "library/image/bmp.h"
#include "library/image/dds.h"
#include "library/image/image_memory.h"
#include "library/image/image_ops.h"
#include "library/image/jpeg.h"
#include "library/image/pixel_convert.h"
#include "library/image/png_decoder.h"
#include "library/image/png_libpng.h"
#include "library/image/raw_image.h"
#include "library/image/tga.h"
#include "library/image/tiff.h"
#include "library/image/wic_slot.h"

namespace ZeRad {

// Zero, the starting value, tries the platform loader before the built-in ones; any other value
// tries it after them. Both chains read it on each run, so a change takes effect with the next
// load.
int BaseImage_PlatformLoadersLast = 0;

namespace {

struct NamedLoader {
  const char* name;
  BASEIMAGE_BYTES_LOADER load;
};

constexpr NamedLoader kChainDefaultLoaders[] = {
    {"bmp", BaseImage_Decode_Bmp},      {"jpeg", BaseImage_Decode_Jpeg},
    {"png", BaseImage_Decode_PngMemory}, {"libpng", BaseImage_Decode_PngLib},
    {"tga", BaseImage_Decode_Tga},      {"dds", BaseImage_Decode_Dds},
    {"tiff", BaseImage_Decode_Tiff},    {"bgra", BaseImage_Decode_Bgra},
    {"dbim", BaseImage_Decode_Dbim},
};
constexpr NamedLoader kChainPlatformLoaders[] = {{"platform", BaseImage_Decode_Wic}};

// The clamp array has 1,280 entries because it covers -512 to 767. Each alpha table takes 64 KiB,
// which is why the record has static storage and not a place on the stack.
struct Tables {
  uint8_t clamp[1280];
  int32_t yuv[5][256];
  AlphaTable mul;
  AlphaTable div;
};

// The initialiser of a function-local static runs once, even when several threads arrive together,
// so the tables are complete before any caller sees them.
const Tables& GetTables() {
  static const Tables* tables = [] {
    static Tables t;
    // The offset of 512 makes negative inputs valid indexes: entry 212 stands for -300 and holds
    // 0, entry 812 stands for 300 and holds 255.
    for (int i = -512; i < 768; ++i) t.clamp[i + 512] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
    for (int k = 0; k < 256; ++k) {
      t.yuv[0][k] = 26148 * (k - 128);
      t.yuv[1][k] = -6406 * (k - 128);
      t.yuv[2][k] = -13320 * (k - 128);
      t.yuv[3][k] = 33062 * (k - 128);
      // Luma 235 gives 19070 * 219 = 4176330, which is about 254.9 after division by 16384.
      t.yuv[4][k] = 19070 * (k - 16);
    }
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        // Both tables round down. A value of 200 at alpha 128 becomes 25600 / 255 = 100, and
        // div[100][128] brings back 25500 / 128 = 199, so a round trip can lose a step. The div
        // table gives 0 for a zero divisor and caps at 255 when the value exceeds the alpha.
        t.mul[a][b] = static_cast<uint8_t>(a * b / 255);
        t.div[a][b] = static_cast<uint8_t>(b == 0 ? 0 : (255 * a / b > 255 ? 255 : 255 * a / b));
      }
    }
    return &t;
  }();
  return *tables;
}

std::atomic<int> g_initialized{0};
std::atomic<int> g_useTransColor{0};
std::atomic<uint32_t> g_transColor{0};

// The image is cleared before each attempt and again after the last refusal, so no fields from a
// refused format remain. On failure *name is left as it was.
int TryLoaders(const NamedLoader* loaders, size_t count, std::span<const uint8_t> file,
               BASEIMAGE* image, int formatOnly, const char** name) {
  for (size_t i = 0; i < count; ++i) {
    std::memset(image, 0, sizeof(*image));
    if (loaders[i].load(file, image, formatOnly) == 0) {
      if (name != nullptr) *name = loaders[i].name;
      return 0;
    }
  }
  std::memset(image, 0, sizeof(*image));
  return -1;
}

}  // namespace

int BaseImage_RunLoaderChainOnBytes(std::span<const uint8_t> file, BASEIMAGE* image,
                                    int formatOnly, const char** name) {
  std::memset(image, 0, sizeof(*image));
  const bool platformLast = BaseImage_PlatformLoadersLast != 0;
  if (!platformLast &&
      TryLoaders(kChainPlatformLoaders, std::size(kChainPlatformLoaders), file, image, formatOnly, name) == 0) {
    return 0;
  }
  if (TryLoaders(kChainDefaultLoaders, std::size(kChainDefaultLoaders), file, image, formatOnly, name) == 0) {
    return 0;
  }
  if (platformLast &&
      TryLoaders(kChainPlatformLoaders, std::size(kChainPlatformLoaders), file, image, formatOnly, name) == 0) {
    return 0;
  }
  return -1;
}

int BaseImage_AfterLoad(const BASEIMAGE_LOAD_SETTINGS& settings, int mirror, int keepTransColor,
                        BASEIMAGE* image) {
  const auto fail = [image] {
    FreeBaseImage(image);
    return -1;
  };
  if (mirror == 1) {
    // Mirroring moves single pixels and refuses block-compressed data, so such an image is
    // expanded first, whatever DecompressAfterLoad says.
    if (image->ColorFormat.Format != 0 && DecompressBaseImage(image, 1) != 0) return fail();
    MirrorBaseImageX(image);
  }
  if (settings.DecompressAfterLoad && image->ColorFormat.Format != 0 &&
      DecompressBaseImage(image, 1) != 0) {
    return fail();
  }
  if (settings.ConvertPremultipliedAlpha) {
    // The colour cut-out applies only to images without an alpha channel, and only inside the
    // premultiplied branch; with ConvertPremultipliedAlpha at 0 the transparent colour has no
    // effect.
    if (image->ColorFormat.AlphaWidth == 0 && settings.UseTransColor == 1 && keepTransColor == 0) {
      if (image->ColorFormat.Format != 0 && DecompressBaseImage(image, 1) != 0) return fail();
      if (!IsARGB8ColorFormat(image->ColorFormat)) {
        BASEIMAGE argb{};
        if (CreateARGB8BaseImage(image->Width, image->Height, &argb) != 0) return fail();
        BlitBaseImageAt(0, 0, image, &argb);
        FreeBaseImage(image);
        *image = argb;
      }
      // The comparison covers all four bytes, so a pixel matches only when its alpha byte is 255
      // as well. A match becomes four zero bytes, which is already a valid premultiplied pixel.
      const uint32_t key = settings.TransColor | 0xFF000000u;
      auto* base = static_cast<uint8_t*>(image->Pixels);
      for (int y = 0; y < image->Height; ++y) {
        auto* row = base + static_cast<int64_t>(y) * image->Pitch;
        for (int x = 0; x < image->Width; ++x) {
          uint32_t v;
          std::memcpy(&v, row + 4 * x, 4);
          if (v == key) std::memset(row + 4 * x, 0, 4);
        }
      }
    } else if (ConvertBaseImageToPremultipliedAlpha(image) != 0) {
      return fail();
    }
  }
  return 0;
}

// The platform slot starts first; if it fails, the module stays marked as not started and the call
// can be repeated. A second start without a stop returns -1.
int BaseImage_InitializeManage() {
  if (g_initialized.load() == 1) return -1;
  if (BaseImage_Wic_Initialize() != 0) return -1;
  GetTables();
  g_initialized.store(1);
  return 0;
}

// The tables are kept, so references obtained earlier remain valid after a stop.
int BaseImage_TerminateManage() {
  if (g_initialized.load() == 0) return -1;
  BaseImage_Wic_Terminate();
  g_initialized.store(0);
  return 0;
}

const AlphaTable& BaseImage_GetAlphaMulTable() { return GetTables().mul; }
const AlphaTable& BaseImage_GetAlphaDivTable() { return GetTables().div; }
const uint8_t* BaseImage_GetClampTable() { return GetTables().clamp; }
const int32_t (&BaseImage_GetYuvTables())[5][256] { return GetTables().yuv; }

// Only the transparent-colour pair can be changed through the setters; the other settings are
// always 0 here.
BASEIMAGE_LOAD_SETTINGS BaseImage_GetCurrentLoadSettings() {
  BASEIMAGE_LOAD_SETTINGS s{};
  s.FormatOnly = 0;
  s.ConvertPremultipliedAlpha = 0;
  s.DecompressAfterLoad = 0;
  s.UseTransColor = g_useTransColor.load();
  s.TransColor = g_transColor.load();
  return s;
}

void BaseImage_SetUseTransColor(int flag) { g_useTransColor.store(flag); }
void BaseImage_SetTransColor(uint32_t color) { g_transColor.store(color & 0xFFFFFFu); }

}  // namespace ZeRad
