// plavo-tool image info / image convert: load a file through the library's loader chain, report
// what took it, or write it again as PNG, BMP, JPEG or DDS through the library's writers.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/image/block_compression.h"
#include "library/image/bmp.h"
#include "library/image/dds.h"
#include "library/image/image_loader_chain.h"
#include "library/image/jpeg.h"
#include "library/image/pixel_convert.h"
#include "library/image/png_libpng.h"
#include "tools/tool_registry.h"

namespace {

// Replaces what out held. An empty file succeeds with no bytes; false means the file could not be
// opened.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The lead byte gives the number of following bytes, and each of those adds six bits. Code points
// from 0x10000 up become a surrogate pair: U+20B9F turns into D842 DF9F. The input is taken to be
// well-formed UTF-8.
std::u16string WidenUtf8(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    uint32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) { cp = c & 7; extra = 3; }
    else if (c >= 0xE0) { cp = c & 15; extra = 2; }
    else if (c >= 0xC0) { cp = c & 31; extra = 1; }
    ++i;
    // The bound on i ends a sequence cut off by the end of the string without reading past it.
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = cp << 6 | (static_cast<uint8_t>(s[i]) & 63);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string FormatName(const ZeRad::COLORFORMAT& f) {
  // Indexed by the format code; the empty first entry keeps the others aligned, as code 0 is
  // handled by the branches further down.
  static const char* const kBlocks[] = {"", "DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "BC7", "BC7_SRGB"};
  if (f.Format != 0) return f.Format < 8 ? kBlocks[f.Format] : "unknown";
  char text[96];
  // Channel formats are named before the palette and mask fields are looked at: four 16-bit float
  // channels give "4x16F".
  if (f.ChannelCount != 0) {
    std::snprintf(text, sizeof(text), "%dx%d%s", f.ChannelCount, f.ChannelBits, f.FloatFlag ? "F" : "");
    return text;
  }
  if (f.ColorBits == 8) return f.AlphaWidth ? "PAL8A" : "PAL8";
  std::snprintf(text, sizeof(text), "%d:R%08X:G%08X:B%08X:A%08X", f.ColorBits, f.RedMask, f.GreenMask,
                f.BlueMask, f.AlphaMask);
  return text;
}

// FNV-1a over the pixels as A8R8G8B8 rows, so equal pictures hash equal whatever their format.
uint64_t PixelHash(ZeRad::BASEIMAGE* image) {
  ZeRad::BASEIMAGE argb{};
  // Returns 0 when the conversion image cannot be made, the same value RunInfo prints for an image
  // it does not hash.
  if (CreateARGB8BaseImage(image->Width, image->Height, &argb) != 0) return 0;
  BlitBaseImageAt(0, 0, image, &argb);
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < argb.Height; ++y) {
    // Rows are found by the pitch but hashed over Width * 4 bytes, so padding at a row's end
    // cannot change the result. The cast does the offset arithmetic in 64 bits.
    const auto* row = static_cast<const uint8_t*>(argb.Pixels) + static_cast<int64_t>(y) * argb.Pitch;
    for (int x = 0; x < argb.Width * 4; ++x) h = (h ^ row[x]) * 1099511628211ull;
  }
  FreeBaseImage(&argb);
  return h;
}

// The image module started as a game starts it, so that the tool reads through the same chain,
// the platform decoder included.
class ImageModule {
 public:
  // Remembers whether the start succeeded, so the destructor ends the module just in that case.
  // Copying is deleted because a second object would end it again.
  ImageModule() : started_(ZeRad::BaseImage_InitializeManage() == 0) {}
  ~ImageModule() {
    if (started_) ZeRad::BaseImage_TerminateManage();
  }
  ImageModule(const ImageModule&) = delete;
  ImageModule& operator=(const ImageModule&) = delete;

 private:
  bool started_;
};

// Returns 0 or -1 and prints the reason for a failure itself, so callers just return their exit
// code. On success the caller must free the image.
int Load(std::string_view path, ZeRad::BASEIMAGE* image, const char** loader) {
  // Needs a name to live until the function returns. The module is therefore ended before the
  // caller works on the loaded image.
  const ImageModule module;
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(std::string(path), &bytes)) {
    std::fprintf(stderr, "image: cannot read %.*s\n", static_cast<int>(path.size()), path.data());
    return -1;
  }
  if (BaseImage_RunLoaderChainOnBytes(bytes, image, 0, loader) != 0) {
    std::fprintf(stderr, "image: no loader accepts %.*s\n", static_cast<int>(path.size()), path.data());
    return -1;
  }
  return 0;
}

int RunInfo(const std::vector<std::string_view>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: plavo-tool image info FILE\n");
    return 2;
  }
  ZeRad::BASEIMAGE image{};
  const char* loader = "";
  if (Load(args[0], &image, &loader) != 0) return 1;
  // Taken before the decompression below, so the printed name is the format as loaded.
  const std::string format = FormatName(image.ColorFormat);
  // Block formats with codes above DXT5 are left undecoded here, and their hash is printed as 0.
  if (image.ColorFormat.Format != 0 && image.ColorFormat.Format <= ZeRad::COLORFORMAT_DXT5) {
    DecompressBaseImage(&image, 1);
  }
  const uint64_t hash = image.ColorFormat.Format == 0 ? PixelHash(&image) : 0;
  std::printf("loader %s\nformat %s\nsize %dx%d\nmips %d\nfaces %d\nhash %016" PRIx64 "\n", loader,
              format.c_str(), image.Width, image.Height, image.MipCount, image.ImageCount ? 6 : 1,
              hash);
  FreeBaseImage(&image);
  return 0;
}

// Returns 2 for wrong arguments or an unknown output type, and 1 when loading, decoding or writing
// fails.
int RunConvert(const std::vector<std::string_view>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: plavo-tool image convert IN OUT\n");
    return 2;
  }
  ZeRad::BASEIMAGE image{};
  if (Load(args[0], &image, nullptr) != 0) return 1;
  // Any block format must decode before a writer is chosen, so DDS output also starts from the
  // decoded image.
  if (image.ColorFormat.Format != 0 && DecompressBaseImage(&image, 1) != 0) {
    std::fprintf(stderr, "image: cannot decode the blocks of this image\n");
    FreeBaseImage(&image);
    return 1;
  }
  const std::string out(args[1]);
  const size_t dot = out.rfind('.');
  // Taken after the last dot of the whole path and lowercased below, so "a.PNG" selects png.
  // Without a dot it is empty and ends in the unknown-type branch.
  std::string ext = dot == std::string::npos ? "" : out.substr(dot + 1);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which bytes above 127 can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::u16string path = WidenUtf8(out);
  int result;
  if (ext == "png") {
    result = SaveBaseImageToPng(path.c_str(), &image, -1);
  } else if (ext == "bmp") {
    result = SaveBaseImageToBmp(path.c_str(), &image);
  } else if (ext == "jpg" || ext == "jpeg") {
    result = SaveBaseImageToJpeg(path.c_str(), &image, 90, 0);
  } else if (ext == "dds") {
    result = SaveBaseImageToDds(path.c_str(), &image, 0, 1);
  } else {
    std::fprintf(stderr, "image: unknown output type '%s' (png, bmp, jpg, dds)\n", ext.c_str());
    FreeBaseImage(&image);
    return 2;
  }
  // Freed before the result is looked at, so success and a failed write share one release; the
  // earlier error returns free the image themselves.
  FreeBaseImage(&image);
  if (result != 0) {
    std::fprintf(stderr, "image: writing %s failed\n", out.c_str());
    return 1;
  }
  return 0;
}

PLAVO_TOOL_COMMAND("image", "info", "FILE", RunInfo);
PLAVO_TOOL_COMMAND("image", "convert", "IN OUT", RunConvert);

}  // namespace
