// The log line of a software draw that leaves out an image too large for its arithmetic.
#include "library/soft/soft_frame.h"

#include <algorithm>
#include <array>

#include "library/core/format_output.h"
#include "library/core/log.h"

namespace ZeRad::soft {
namespace {

// The last refusal logged of each kind: the image's store and the refused size.
struct LoggedRefusal {
  const MEMIMG_STORE* store = nullptr;
  int64_t width = -1;
  int64_t height = -1;
};
std::array<LoggedRefusal, 4> g_logged;

int Clamped(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void LogSizeRefusal(SizeRefusal what, const MEMIMG* src, int64_t width, int64_t height, int limit) {
  LoggedRefusal& last = g_logged[size_t(what)];
  const LoggedRefusal now{src->store, width, height};
  if (last.store == now.store && last.width == now.width && last.height == now.height) return;
  last = now;
  const int w = Clamped(width), h = Clamped(height);
  switch (what) {
    case SizeRefusal::StretchSource:
      ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16,
                           u"ソフトウエアレンダリングの拡大縮小描画では一辺が %d ピクセルを超える画像 ( %d x %d ) は描画できません\n",
                           limit, w, h);
      break;
    case SizeRefusal::StretchRect:
      ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16,
                           u"ソフトウエアレンダリングの拡大縮小描画では一辺が %d ピクセルを超える描画先 ( %d x %d ) には描画できません\n",
                           limit, w, h);
      break;
    case SizeRefusal::Rotated:
      ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16,
                           u"ソフトウエアレンダリングの回転描画では一辺が %d ピクセルを超える画像 ( %d x %d ) は描画できません\n",
                           limit, w, h);
      break;
    case SizeRefusal::Triangle:
      ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16,
                           u"ソフトウエアレンダリングの変形描画では一辺が %d ピクセルを超える画像 ( %d x %d ) は描画できません\n",
                           limit, w, h);
      break;
  }
}

}  // namespace ZeRad::soft
