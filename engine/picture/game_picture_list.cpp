// The picture list: sorted storage with its bucket index, the per-frame step that drops
// erased pictures, the layer drawing, the save section and the range operations.
#include "engine/picture/game_picture_list.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/byte_stream.h"
#include "engine/core/localized_text.h"
#include "engine/core/text_encoding.h"
#include "engine/picture/picture_cache.h"
#include "engine/core/picture_save_fields.h"
#include "engine/picture/picture_internal.h"
#include "engine/picture/screen_mask.h"
#include "engine/core/error_box.h"

// Keeps the game's pictures in one vector ordered by number and runs the range commands, the frame
// step, the drawing and the save section over it. FindPictureIndex turns a number into a position,
// from which the range operations walk forward. Operations that insert or remove single pictures
// end with RebuildPictureIndex, because the search relies on bounds sampled at the last rebuild.
// An erased picture stays in the vector until UpdatePictureList takes it out, once it has no
// pending commands.
Game_PictureList g_PictureList;
PictureMapView (*g_PictureMapView)() = nullptr;

// Until the hook is set the default view stands in: map -1, no scroll, size 0 and no looping, so
// callers need no null check.
PictureMapView CurrentPictureMap() { return g_PictureMapView != nullptr ? g_PictureMapView() : PictureMapView(); }

CommandOrigin RunningCommandOrigin() {
  return {CurrentPictureMap().mapId, g_RunningEventId, g_RunningCommonEventId, g_RunningLine};
}

std::string GetPictureSourceText(int32_t number) {
  const Game_PictureObject* p = g_PictureList.FindPicture(number);
  if (p == nullptr) return "<<NotFound>>";
  return p->isString ? p->textRenderer.sourceText : p->fileName;
}

// Passing false leaves the graphic cache alone, which matters for a global: the order in which
// globals of different source files are constructed is not fixed.
Game_PictureList::Game_PictureList() { ClearPictureList(false); }

void Game_PictureList::ClearPictureList(bool purgeCache) {
  pictures.clear();
  indexedCount = 0;
  bucketBounds = {};
  if (purgeCache) g_PictureGraphicCache.Clear();
}

// The bucket index is not reset here; FindPictureIndex holds its count to the vector's size, so a
// search of the emptied list gives 0.
void Game_PictureList::DestroyPictureList() {
  pictures.clear();
  pictures.shrink_to_fit();
}

// Bound k is the number standing at (k + 1) / 32 of the list. With 64 pictures numbered 1 to 64,
// bound 0 is taken at position 2 and is 3, and bound 30 is taken at position 62 and is 63. An
// empty list keeps its old bounds, but its count of 0 makes every search start at position 0.
void Game_PictureList::RebuildPictureIndex() {
  indexedCount = static_cast<int32_t>(pictures.size());
  if (indexedCount <= 0) return;
  for (int64_t k = 0; k < 31; ++k) {
    const int64_t position = static_cast<int64_t>(indexedCount) * (k + 1) / 32;
    bucketBounds[static_cast<size_t>(k)] = pictures[static_cast<size_t>(position)].number;
  }
}

// Skips stretches while their bound is below n, then walks picture by picture. With pictures 1 to
// 64 and n = 10, the bounds 3, 5, 7 and 9 are below 10 and 11 is not, so the walk starts at
// position 8 and stops at 9, where number 10 stands. When a number occurs twice, the first of the
// two is found.
int32_t Game_PictureList::FindPictureIndex(int32_t n) const {
  int64_t position = 0;
  // Bounds left from an earlier, longer list must not send the walk past this one's end.
  const int64_t count = std::min<int64_t>(indexedCount, static_cast<int64_t>(pictures.size()));
  for (int64_t k = 0; k < 31; ++k) {
    if (bucketBounds[static_cast<size_t>(k)] >= n) break;
    position = (k + 1) * count / 32;
  }
  while (position < static_cast<int64_t>(pictures.size()) && pictures[static_cast<size_t>(position)].number < n) ++position;
  return static_cast<int32_t>(position);
}

// The pointer leads into the vector, so an insertion or removal can invalidate it; look the
// picture up again after a show, a copy or an update.
Game_PictureObject* Game_PictureList::FindPicture(int32_t number) {
  const size_t position = static_cast<size_t>(FindPictureIndex(number));
  return position < pictures.size() && pictures[position].number == number ? &pictures[position] : nullptr;
}

bool Game_PictureList::WritePictureListSection(SaveDataStream& save) const {
  // The count field is signed 16-bit: a longer list saves the first 32767 pictures.
  const size_t n = std::min(pictures.size(), kMaxSavedPictures);
  WriteSaveShort(save, static_cast<int16_t>(n));
  // The records go out in list order, so past the limit it is the highest numbers that are left
  // out.
  for (size_t i = 0; i < n; ++i) pictures[i].WritePictureObject(save);
  return true;
}

bool Game_PictureList::ReadPictureListSection(SaveDataStream& save, bool reloadImages) {
  if (save.position < 0 || static_cast<int64_t>(save.position) + 2 > save.size) {
    save.overflow = true;
    return false;
  }
  int16_t n = 0;
  ReadSaveShort(save, n);
  // Cast to size_t, a negative count would ask for an enormous vector; the list is still untouched
  // at this point.
  if (n < 0) return false;
  // Resizing keeps the records already in the list as they are, and ReadPictureObject leaves
  // fields an older format lacks untouched and appends to the filter list. The defaults therefore
  // hold just for new records, so the list should be empty before a load.
  pictures.resize(static_cast<size_t>(n));
  for (Game_PictureObject& p : pictures) {
    if (!p.ReadPictureObject(save, reloadImages)) break;
  }
  std::erase_if(pictures, [](const Game_PictureObject& p) { return p.erased != 0; });
  RebuildPictureIndex();
  return true;
}

void Game_PictureList::UpdatePictureList() {
  int64_t runStart = -1;
  for (size_t i = 0; i < pictures.size(); ++i) {
    pictures[i].UpdatePicture();
    // An erased picture with pending commands stays, since removing the record would lose them.
    const bool removable = pictures[i].erased != 0 && pictures[i].pendingCommands.empty();
    if (removable) {
      if (runStart < 0) runStart = static_cast<int64_t>(i);
    } else if (runStart >= 0) {
      pictures.erase(pictures.begin() + runStart, pictures.begin() + static_cast<std::ptrdiff_t>(i));
      // The kept picture has moved down to runStart, so the loop goes on right after it and
      // updates no picture twice. With positions 2 and 3 removable and 4 kept, the old 4 lands on
      // 2 and the next step takes 3, the old 5.
      i = static_cast<size_t>(runStart);
      runStart = -1;
    }
  }
  // A run that reaches the end of the list has no kept picture behind it to trigger the removal
  // above.
  if (runStart >= 0) pictures.erase(pictures.begin() + runStart, pictures.end());
  RebuildPictureIndex();
  ReleaseDroppedPictureGraphs();
}

// The four ranges cover every number without overlap, so a picture belongs to one layer. Drawing
// follows the list order, which puts higher numbers over lower ones within a layer.
void Game_PictureList::DrawPictureLayer(int layer) {
  for (Game_PictureObject& p : pictures) {
    const int32_t n = p.number;
    const bool fits = (layer == 0 && n >= 0 && n < 100000) || (layer == 1 && n >= 100000) ||
                      (layer == -1 && n > -100000 && n < 0) || (layer == -2 && n <= -100000);
    if (fits) p.DrawPicture(true);
  }
  g_ScreenMask.SetScreenMaskEnabled(-1);
}

template <typename Show>
void Game_PictureList::ShowRange(int32_t from, int32_t to, Show show) {
  // Taken in 64 bits because the difference of two 32-bit numbers can overflow. A range of 0 to
  // 9999 has a span of 9999 and raises no box; 0 to 10000 does. A reversed range has a negative
  // span, so the loop below shows nothing.
  const int64_t span = static_cast<int64_t>(to) - from;
  if (std::llabs(span) >= 10000) {
    ErrorBox(true,
             LocalizeUtf8("[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
             FormatIntText(from) + " - " + FormatIntText(to), GetErrorLocationText());
  }
  int64_t position = FindPictureIndex(from);
  // A range over most of the number space would build millions of pictures: one call shows
  // at most a layer's worth.
  const int64_t last = std::min<int64_t>(span, kMaxPicturesPerRange - 1);
  for (int64_t k = 0; k <= last; ++k) {
    const int32_t n = static_cast<int32_t>(from + k);
    // position moves along with n: it holds either picture n or the place where n belongs. Showing
    // 1 to 3 in a list of 1 and 3 reuses 1, inserts 2 before 3, then reuses 3.
    if (!(position < static_cast<int64_t>(pictures.size()) && pictures[static_cast<size_t>(position)].number == n)) {
      pictures.insert(pictures.begin() + position, Game_PictureObject());
      pictures[static_cast<size_t>(position)].number = n;
    }
    // The reference is taken after the insertion, which may have moved the whole vector.
    Game_PictureObject& p = pictures[static_cast<size_t>(position)];
    show(p);
    p.shownFrom = RunningCommandOrigin();
    ++position;
  }
  RebuildPictureIndex();
}

void Game_PictureList::ShowPicturesInRange(int32_t from, int32_t to, const std::string& name, int32_t columns,
                                           int32_t rows, int32_t x, int32_t y, int32_t pattern, int32_t opacity,
                                           int32_t flags, int32_t duration, int32_t zoomX, int32_t zoomY, int32_t angle,
                                           int32_t anchor, int32_t colour, int32_t delay, bool relative, bool sized) {
  ShowRange(from, to, [&](Game_PictureObject& p) {
    p.ShowPicture(columns, rows, x, y, pattern, opacity, flags, duration, zoomX, zoomY, angle, anchor, colour, delay,
                  relative, sized ? 4 : 0, name);
  });
}

void Game_PictureList::ShowFourPointPicturesInRange(int32_t from, int32_t to, const std::string& name, int32_t columns,
                                                    int32_t rows, const std::array<int32_t, 8>& corners,
                                                    int32_t pattern, int32_t opacity, int32_t flags, int32_t duration,
                                                    int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                                                    int32_t colour, int32_t delay, bool relative) {
  ShowRange(from, to, [&](Game_PictureObject& p) {
    p.ShowPictureFourPoint(columns, rows, corners, pattern, opacity, flags, duration, zoomX, zoomY, angle, anchor,
                           colour, delay, relative, name);
  });
}

void Game_PictureList::ShowStringPicturesInRange(int32_t from, int32_t to, const std::string& text, int32_t x,
                                                 int32_t y, int32_t pattern, int32_t opacity, int32_t flags,
                                                 int32_t duration, int32_t zoomX, int32_t zoomY, int32_t angle,
                                                 int32_t anchor, int32_t colour, int32_t delay, bool relative) {
  ShowRange(from, to, [&](Game_PictureObject& p) {
    p.ShowStringPicture(x, y, pattern, opacity, flags, duration, zoomX, zoomY, angle, anchor, colour, delay, relative,
                        text);
  });
}

// Hands op the pictures present with numbers from..to; missing numbers are not created, and a
// reversed range matches nothing. With toEnd the scan passes over larger numbers instead of
// stopping at the first. op must not insert or remove pictures, as the loop holds a position and a
// reference.
template <typename Op>
void Game_PictureList::VisitRange(int32_t from, int32_t to, bool toEnd, Op op) {
  lastFoundPosition = FindPictureIndex(from);
  for (size_t i = static_cast<size_t>(lastFoundPosition); i < pictures.size(); ++i) {
    Game_PictureObject& p = pictures[i];
    if (p.number > to) {
      if (toEnd) continue;
      break;
    }
    if (p.number >= from) op(p);
  }
}

void Game_PictureList::MovePicturesInRange(int32_t from, int32_t to, int32_t x, int32_t y, int32_t pattern,
                                           int32_t opacity, int32_t blend, int32_t duration, int32_t zoomX,
                                           int32_t zoomY, int32_t angle, int32_t colour, int32_t delay, bool relative) {
  VisitRange(from, to, false, [&](Game_PictureObject& p) {
    p.MovePicture(x, y, pattern, opacity, blend, duration, zoomX, zoomY, angle, colour, delay, relative);
    p.movedFrom = RunningCommandOrigin();
  });
}

void Game_PictureList::MoveFourPointPicturesInRange(int32_t from, int32_t to, const std::array<int32_t, 8>& corners,
                                                    int32_t pattern, int32_t opacity, int32_t blend, int32_t duration,
                                                    int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour,
                                                    int32_t delay, bool relative) {
  VisitRange(from, to, false, [&](Game_PictureObject& p) {
    p.MovePictureFourPoint(corners, pattern, opacity, blend, duration, zoomX, zoomY, angle, colour, delay, relative);
    p.movedFrom = RunningCommandOrigin();
  });
}

void Game_PictureList::ErasePicturesInRange(int32_t from, int32_t to, int32_t frames, int32_t delay, int32_t colour) {
  VisitRange(from, to, false, [&](Game_PictureObject& p) { p.ErasePicture(frames, delay, colour); });
}

// Both lists are cleared together. With no commands left, a picture that is already erased can be
// dropped by the next UpdatePictureList.
void Game_PictureList::CancelPendingPictureCommands(int32_t from, int32_t to) {
  VisitRange(from, to, false, [](Game_PictureObject& p) {
    p.pendingCommands.clear();
    p.pendingTexts.clear();
  });
}

// For types 15 and 16, a is the number of the source picture; 16 also erases the source.
void Game_PictureList::ApplyPictureEffectToRange(int32_t from, int32_t to, int type, int32_t a, int32_t b, int32_t c,
                                                 int32_t d) {
  switch (type) {
    case 15: CopyPictureToRange(from, to, a, false); return;
    case 16: CopyPictureToRange(from, to, a, true); return;
    case 1001: VisitRange(from, to, true, [](Game_PictureObject& p) { p.maskUse = 1; }); return;
    case 1002: VisitRange(from, to, true, [](Game_PictureObject& p) { p.maskUse = 0; }); return;
    default: VisitRange(from, to, false, [&](Game_PictureObject& p) { p.StartPictureEffect(type, a, b, c, d); }); return;
  }
}

void Game_PictureList::CopyPictureToRange(int32_t from, int32_t to, int32_t source, bool eraseSource) {
  if (pictures.empty()) return;
  // The command passes ordered ranges; a reversed one is taken in order so the list stays sorted.
  if (to < from) std::swap(from, to);
  // The search gives the list's size when source is above every number, so it is held to the last
  // picture, whose number then fails the test. The early return for an empty list keeps size() - 1
  // from wrapping.
  const size_t at = std::min(static_cast<size_t>(FindPictureIndex(source)), pictures.size() - 1);
  if (pictures[at].number != source) return;
  if (source == from && from == to) return;
  // A copy by value, taken before the source is erased and before insertions move the vector.
  Game_PictureObject copy = pictures[at];
  if (eraseSource) pictures[at].ErasePicture(0, 0, 0);
  int64_t count = std::min<int64_t>(static_cast<int64_t>(to) - from + 1, kMaxPicturesPerRange);
  int64_t k = 0;
  // Starts one picture early; the last branch of the loop steps over numbers below from. Copying 9
  // to 4..6 in a list of 1, 5, 9 passes 1, inserts 4 before 5, puts a new 5 before the erased old
  // one and inserts 6 before 9.
  size_t position = static_cast<size_t>(std::max(FindPictureIndex(from) - 1, 0));
  while (count > 0 && position <= pictures.size()) {
    const int32_t n = static_cast<int32_t>(from + k);
    size_t inserted = 0;
    if (position < pictures.size() && pictures[position].number == n) {
      pictures[position].ErasePicture(0, 0, 0);
      pictures.insert(pictures.begin() + static_cast<std::ptrdiff_t>(position), copy);
      inserted = position;
      // Skips the copy and the erased picture behind it. Both carry number n until
      // UpdatePictureList drops the old one; searches meet the copy first.
      position += 2;
    } else if (position >= pictures.size() || pictures[position].number > to ||
               (pictures[position].number >= from && pictures[position].number != n)) {
      pictures.insert(pictures.begin() + static_cast<std::ptrdiff_t>(position), copy);
      inserted = position;
      position += 1;
    } else {
      ++position;
      continue;
    }
    Game_PictureObject& p = pictures[inserted];
    p.number = n;
    if (p.filterCopyGraph != -1) {
      // The copy gets filtered graphs of its own instead of sharing the source's.
      p.filterCopyGraph = -1;
      p.graph = p.unfilteredGraph;
      p.divisionGraphs = p.unfilteredDivisionGraphs;
      // The handles are forgotten, not released, because the source's record holds the same ones.
      p.unfilteredGraph = -1;
      p.unfilteredDivisionGraphs.clear();
      const auto filters = p.filterList;
      for (const auto& entry : filters) p.ApplyPictureFilter(entry);
    }
    p.shownFrom = RunningCommandOrigin();
    ++k;
    --count;
  }
  RebuildPictureIndex();
}

int32_t Game_PictureList::GetPictureInfoByNumber(int32_t number, int index) {
  const size_t position = static_cast<size_t>(FindPictureIndex(number));
  if (!pictures.empty() && pictures[std::min(position, pictures.size() - 1)].number == number) {
    // A match means position is inside the list: had the search run off the end, the last number
    // would be below the one asked for.
    return pictures[position].GetPictureInfoValue(index);
  }
  return index == 9 ? 0 : -1;
}
