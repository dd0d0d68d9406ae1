// The log line of a software draw that leaves out an image too large for its arithmetic.
#include "library/soft/soft_frame.h"

#include <algorithm>
#include <iterator>

#include "library/core/format_output.h"
#include "library/core/log.h"

namespace ZeRad::soft {
namespace {

int Clamped(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void LogSizeRefusal(SizeRefusal what, const MEMIMG* src, int64_t width, int64_t height, int limit) {
  // The marks live in the image's store, so they hold for every view of the image and end with
  // it: an image made later in the same memory, or under a reused handle, starts unmarked. A
  // view of another size is a refusal of its own; once the marks are used up nothing more is
  // logged for the image, so that views drawn every frame cannot fill the log.
  MEMIMG_STORE& store = *src->store;
  const int w = Clamped(width), h = Clamped(height);
  const int count = store.sizeRefusalCount;
  for (int i = 0; i < count; ++i) {
    const MEMIMG_STORE::SizeRefusalMark& m = store.sizeRefusalsLogged[i];
    if (m.kind == int32_t(what) && m.width == w && m.height == h) return;
  }
  if (count >= int(std::size(store.sizeRefusalsLogged))) return;
  store.sizeRefusalsLogged[count] = MEMIMG_STORE::SizeRefusalMark{int32_t(what), w, h};
  store.sizeRefusalCount = count + 1;
  switch (what) {
    case SizeRefusal::StretchSource:
      ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16,
                           u"ソフトウエアレンダリングの拡大縮小描画では一辺が %d ピクセルを超える画像 ( %d x %d ) は描画できません",
                           limit, w, h);
      break;
    case SizeRefusal::StretchRect:
      ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16,
                           u"ソフトウエアレンダリングの拡大縮小描画では画像の 1 ピクセルが %d ピクセルを超える描画先 ( %d x %d ) には描画できません",
                           limit, w, h);
      break;
    case SizeRefusal::Rotated:
      ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16,
                           u"ソフトウエアレンダリングの回転描画では一辺が %d ピクセルを超える画像 ( %d x %d ) は描画できません",
                           limit, w, h);
      break;
    case SizeRefusal::Triangle:
      ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16,
                           u"ソフトウエアレンダリングの変形描画では一辺が %d ピクセルを超える画像 ( %d x %d ) は描画できません",
                           limit, w, h);
      break;
  }
}

}  // namespace ZeRad::soft
