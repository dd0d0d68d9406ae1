// DIB sections from bitmap bits and from image files, through the gdi32 functions of the run-time
// Windows table (see windows_bitmap.h).
#include "library/image/windows_bitmap.h"

#include <cstring>

#include "library/core/log.h"
#include "library/core/winapi_table.h"
#include "library/image/image_load.h"
#include "library/image/image_memory.h"

namespace ZeRad {

// Turns bitmap bits or an image file into a new top-down GDI bitmap. CreateDIBFromImageFile
// forwards to CreateDIBFromImage, which has the image loader produce a header and bits, passes
// them to CreateDIBGraph and then frees both. CreateDIBGraph chooses the section's pixel format,
// creates the section and lets GDI draw the bits into it, converting where the formats differ. The
// returned bitmap belongs to the caller.
HBITMAP CreateDIBGraph(const BMP_INFO* header, const void* bits, int mirror, COLORFORMAT* wanted) {
  if (header == nullptr || bits == nullptr || header->Width <= 0 || header->Height == 0) return nullptr;
  WinApi_EnsureLoaded();
  if (WinApiTable.CreateCompatibleDC == nullptr || WinApiTable.CreateDIBSection == nullptr) return nullptr;
  HDC dc = WinApiTable.CreateCompatibleDC(nullptr);
  if (dc == nullptr) return nullptr;

  auto* info = static_cast<BMP_INFO*>(ImageMem_AllocZeroed(sizeof(BMP_INFO)));
  if (info == nullptr) {
    AppendLogUtf16(u"メモリの確保に失敗しました in CreateDIBGraph \n");
    WinApiTable.DeleteDC(dc);
    return nullptr;
  }
  info->Size = 40;
  info->Width = header->Width;
  // A negative height makes a section top-down, so source heights of 100 and -100 both become
  // -100. The source keeps its own sign in its header, from which GDI learns its row order when
  // drawing.
  info->Height = header->Height < 0 ? header->Height : -header->Height;
  info->Planes = 1;
  if (wanted == nullptr) {
    if (header->BitCount == 8) {
      info->BitCount = 8;
      info->Compression = header->Compression;
      std::memcpy(info->Colors, header->Colors, sizeof info->Colors);
    } else {
      info->BitCount = 24;
      info->Compression = BI_RGB;
    }
  } else if (wanted->ColorBits == 16 || (wanted->ColorBits > 24 && header->BitCount != 24)) {
    // With BI_BITFIELDS the first three colour entries hold the red, green and blue masks.
    // Sixteen-bit formats need them, since BI_RGB would always mean 5-5-5.
    info->BitCount = wanted->ColorBits;
    info->Compression = BI_BITFIELDS;
    const uint32_t masks[3] = {wanted->RedMask, wanted->GreenMask, wanted->BlueMask};
    std::memcpy(info->Colors, masks, sizeof masks);
  } else {
    info->BitCount = wanted->ColorBits;
    info->Compression = BI_RGB;
    // A wanted depth of 32 gets here only when the source has 24 bits; from other sources it took
    // the mask branch above and stays 32.
    if (wanted->ColorBits == 32) {
      info->BitCount = 24;
      SetupFullColorFormat(wanted);  // tell the caller what it got
    }
  }

  void* sectionBits = nullptr;
  HBITMAP section = WinApiTable.CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(info),
                                                 DIB_RGB_COLORS, &sectionBits, nullptr, 0);
  // The header is needed only to create the section; freeing it before the checks spares the
  // failure paths below from doing so.
  ImageMem_Free(info);
  if (section == nullptr) {
    AppendLogUtf16(u"ＤＩＢの作成に失敗しました3\n");
    WinApiTable.DeleteDC(dc);
    return nullptr;
  }
  if (sectionBits == nullptr) {
    AppendLogUtf16(u"ＤＩＢの作成に失敗しました2\n");
    WinApiTable.DeleteObject(section);
    WinApiTable.DeleteDC(dc);
    return nullptr;
  }

  const int width = header->Width;
  const int height = header->Height < 0 ? -header->Height : header->Height;
  const auto* source = reinterpret_cast<const BITMAPINFO*>(header);
  HGDIOBJ previous = WinApiTable.SelectObject(dc, section);
  if (mirror) {
    // The negative source width makes GDI read each row from right to left, which does the
    // mirroring.
    WinApiTable.StretchDIBits(dc, 0, 0, width, height, width - 1, 0, -width, height, bits, source,
                              DIB_RGB_COLORS, SRCCOPY);
  } else {
    WinApiTable.SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                                  static_cast<UINT>(height), bits, source, DIB_RGB_COLORS);
  }
  // A bitmap can be selected into only one device context at a time, so the section is taken out
  // before the context is deleted and the caller can select it elsewhere.
  WinApiTable.SelectObject(dc, previous);
  WinApiTable.DeleteDC(dc);
  return section;
}

HBITMAP CreateDIBFromImage(const char16_t* path, const void* fileImage, int fileImageSize,
                           int fromMemory, int mirror, COLORFORMAT* wanted) {
  // Only the source that fromMemory selects is checked; the other one may be null.
  if (fromMemory ? (fileImage == nullptr || fileImageSize <= 0) : path == nullptr) return nullptr;
  BMP_INFO* header = nullptr;
  void* bits = nullptr;
  if (BaseImage_LoadWithCurrentParams(path, fileImage, static_cast<uint32_t>(fileImageSize), fromMemory, 1, 0,
                                      0, nullptr, &header, &bits) != 0) {
    return nullptr;
  }
  HBITMAP bitmap = CreateDIBGraph(header, bits, mirror, wanted);
  // The section holds its own copy of the pixels, so the loader's buffers go whether or not it was
  // created.
  ImageMem_Free(bits);
  ImageMem_Free(header);
  return bitmap;
}

HBITMAP CreateDIBFromImageFile(const char16_t* path, int mirror, COLORFORMAT* wanted) {
  return CreateDIBFromImage(path, nullptr, 0, 0, mirror, wanted);
}

}  // namespace ZeRad
