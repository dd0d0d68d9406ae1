// The platform decoder slot: a small imaging stand-in over gdk-pixbuf. The loader chain offers it
// only what none of the library's own loaders takes; of that it reads GIF and icons, the formats
// the platform decoder adds to the library's own, and decodes the first frame into the library's
// 24-bit or 32-bit byte order. Every other format the installed gdk-pixbuf modules know (vector
// drawings, text pictures and the like) is refused before any module sees it: game files and
// downloads alike come here. Starting it moves the platform loaders after the built-in ones;
// after its end it refuses every stream.
#include "library/image/wic_slot.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "library/image/color_format.h"
#include "library/image/image_memory.h"

namespace ZeRad {

extern int BaseImage_PlatformLoadersLast;

namespace {

int g_started = 0;

uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

// Whether a picture of this size is within the image limits. The decoder underneath holds four
// bytes a pixel, and so does the largest output.
bool SizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kBaseImageMaxSide && height <= kBaseImageMaxSide &&
         static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u <= ImageMem_Limit();
}

uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Every picture of an icon directory must lie inside the file, with a size within the limits and
// a palette inside its own bytes: the module sizes its header buffer from these fields before it
// reports any size.
bool IconHeadersAllowed(std::span<const uint8_t> file) {
  const uint32_t count = Le16(file.data() + 4);
  if (6 + 16ull * count > file.size()) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = file.data() + 6 + 16 * i;
    const uint64_t bytes = Le32(entry + 8), offset = Le32(entry + 12);
    if (bytes < 40 || offset + bytes > file.size()) return false;
    const uint8_t* picture = file.data() + offset;
    if (std::memcmp(picture, "\x89PNG", 4) == 0) {
      if (bytes < 24 || !SizeAllowed(Be32(picture + 16), Be32(picture + 20))) return false;
      continue;
    }
    // A bitmap: its header, the colour and the mask halves one above the other, then the palette.
    const uint64_t header = Le32(picture);
    const auto width = static_cast<int32_t>(Le32(picture + 4)), height = static_cast<int32_t>(Le32(picture + 8));
    const uint32_t bits = Le16(picture + 14);
    uint64_t colours = Le32(picture + 32);
    if (colours == 0 && bits < 16) colours = 1ull << bits;
    if (header < 40 || !SizeAllowed(width, height / 2) || header + 4 * colours > bytes) return false;
  }
  return true;
}

// The gdk-pixbuf module for the bytes, by their signature: "gif" or "ico", or null for anything
// else. A picture whose header asks for more than the limits is refused here.
const char* SniffType(std::span<const uint8_t> file) {
  if (file.size() >= 13 && std::memcmp(file.data(), "GIF8", 4) == 0 && (file[4] == '7' || file[4] == '9') &&
      file[5] == 'a') {
    return SizeAllowed(Le16(file.data() + 6), Le16(file.data() + 8)) ? "gif" : nullptr;
  }
  // An icon directory: reserved 0, type 1, at least one entry.
  if (file.size() >= 22 && Le16(file.data()) == 0 && Le16(file.data() + 2) == 1 && Le16(file.data() + 4) != 0) {
    return IconHeadersAllowed(file) ? "ico" : nullptr;
  }
  return nullptr;
}

// Before the module allocates anything for the picture it reports the size it found; one over the
// limits is cut to nothing, which makes the module give up with an error instead of decoding.
void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer refused) {
  if (SizeAllowed(width, height)) return;
  *static_cast<bool*>(refused) = true;
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

int BaseImage_Decode_Wic(std::span<const uint8_t> file, BASEIMAGE* image, int) {
  if (g_started == 0 || image == nullptr || file.empty()) return -1;
  const char* type = SniffType(file);
  if (type == nullptr) return -1;
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
  if (error != nullptr) g_clear_error(&error);
  if (loader == nullptr) return -1;
  bool refused = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &refused);
  const bool written = gdk_pixbuf_loader_write(loader, file.data(), file.size(), &error) != FALSE;
  if (error != nullptr) g_clear_error(&error);
  const bool closed = gdk_pixbuf_loader_close(loader, &error) != FALSE;
  if (error != nullptr) g_clear_error(&error);
  // The first frame of an animation is the image.
  GdkPixbuf* pixbuf = written && closed && !refused ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  int result = -1;
  if (pixbuf != nullptr && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
      gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const uint8_t* rows = gdk_pixbuf_read_pixels(pixbuf);
    if (width > 0 && height > 0 && width <= kBaseImageMaxSide && height <= kBaseImageMaxSide &&
        (channels == 3 || channels == 4) && rows != nullptr) {
      // Red, green, blue (and alpha) bytes in that order: the library's B8G8R8 and A8B8G8R8.
      BASEIMAGE out{};
      if (channels == 4)
        SetupABGR8ColorFormat(&out.ColorFormat);
      else
        SetupBGR8ColorFormat(&out.ColorFormat);
      out.Width = width;
      out.Height = height;
      out.Pitch = channels * width;
      out.Pixels = ImageMem_Alloc(static_cast<uint64_t>(out.Pitch) * static_cast<uint64_t>(height));
      if (out.Pixels != nullptr) {
        for (int y = 0; y < height; ++y)
          std::memcpy(static_cast<uint8_t*>(out.Pixels) + static_cast<int64_t>(y) * out.Pitch,
                      rows + static_cast<int64_t>(y) * stride, static_cast<size_t>(out.Pitch));
        *image = out;
        result = 0;
      }
    }
  }
  g_object_unref(loader);
  return result;
}

int BaseImage_Wic_Initialize() {
  g_started = 1;
  BaseImage_PlatformLoadersLast = 1;
  return 0;
}

int BaseImage_Wic_Terminate() {
  g_started = 0;
  return 0;
}

}  // namespace ZeRad
