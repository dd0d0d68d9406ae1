// Picture image loading through the shared graphic cache, and the cache's upkeep: the release
// of files no picture shows and the rebuild after the graphics were lost.
#include "engine/picture/picture_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/data_container.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/text_encoding.h"
#include "engine/core/message_format.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/game_picture_object.h"
#include "engine/picture/picture_internal.h"
#include "engine/core/game_screen_state.h"
#include "engine/picture/screen_mask.h"
#include "engine/core/error_box.h"
#include "engine/text/font_table.h"
#include "engine/text/graph_list.h"
#include "engine/text/scene_windows.h"
#include "library/core/handle_manager.h"
#include "library/files/file_handle.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_movie.h"
#include "library/graphics/graph_reload.h"

PictureGraphicCache g_PictureGraphicCache;

int32_t CapturePixelScale() { return std::max(1, WindowScale); }

bool PlayGraphMovieIfAny(int graph) {
  return ZeRad::PlayGraphMovie(graph, 1, 0) == 0 && ZeRad::GetGraphMovieState(graph) == 1;
}

namespace {

void CutCells(int32_t base, int32_t width, int32_t height, int32_t columns, int32_t rows, std::vector<int32_t>& cells) {
  cells.clear();
  const int32_t w = width / std::max(columns, 1), h = height / std::max(rows, 1);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) cells.push_back(ZeRad::CreateSubGraph(c * w, r * h, w, h, base));
  }
}

// True when the path, upper-cased, ends in one of the movie extensions.
bool IsMoviePath(std::string path) {
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string_view ext : {".MP4", ".OGV", ".MPG", ".AVI"}) {
    if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return false;
}

// The box of a file that is not there; none for an empty name or for "<<ERROR>>", the text a
// refused read gives.
void ShowMissingFileBox(const std::string& name, const std::string& path) {
  if (name.empty() || name == "<<ERROR>>") return;
  LogDamagedArchiveEntry(path);
  ErrorBox(true, LocalizeUtf8("【ピクチャ表示】ファイル読み込みエラー"), LocalizeFormat("%s が見つかりません", path.c_str()),
           GetErrorLocationText());
}

// Opens the file through the file layer and makes a graph of it; -1 after the error box.
int32_t LoadImageFile(const std::string& name, const std::string& path) {
  const int file = ZeRad::OpenFileHandle(path.c_str(), 0);
  if (file <= 0) {
    ShowMissingFileBox(name, path);
    return -1;
  }
  int graph = -1;
  if (TestPlayFlag == 1 && !IsMoviePath(path)) {
    // In test play an image is read whole and made from memory, as the editor's test plays
    // always loaded it (no companion alpha file is looked for); movies still load by name.
    // The image decoder takes sizes of 32 bits: a larger file is no image it can read whole, and
    // cut to 32 bits its size would decode the file's first bytes only.
    const int64_t size = ZeRad::GetFileSizeByPath(path.c_str());
    if (size > 0 && static_cast<uint64_t>(size) <= UINT32_MAX) {
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      const int64_t got = ZeRad::ReadFromFileHandle(bytes.data(), bytes.size(), file);
      if (got > 0) graph = ZeRad::CreateGraphFromImageMem(bytes.data(), static_cast<uint32_t>(got), nullptr, 0, 1, 0);
    }
  } else {
    graph = ZeRad::LoadGraphFile(ConvertUtf8ToWide(path).c_str(), 0);
  }
  ZeRad::Handle_Release(file);
  if (graph <= 0) {
    // The file opened: what failed is its content (changed bytes in an archive's stored entry, or
    // a file that is no image), said as for every other image. A movie keeps its own box.
    if (IsMoviePath(path)) {
      ErrorBox(true, LocalizeUtf8("【ピクチャ表示】ファイル読み込みエラー"),
               LocalizeFormat("%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。", path.c_str()),
               GetErrorLocationText());
    } else {
      ReportDamagedImage(name, GetErrorLocationText());
    }
    return -1;
  }
  return graph;
}

// A grid larger than the image shows the error box and is used as one cell.
void LimitGrid(int32_t& columns, int32_t& rows, int32_t width, int32_t height) {
  if (columns <= width && rows <= height) return;
  ErrorBox(true,
           LocalizeFormat("分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d", columns, rows, width, height),
           GetErrorLocationText(), "");
  columns = rows = 1;
}

// The grid of the cache entry a picture holds. A grid too large for its image was cut as one
// cell, which leaves the picture at 1 x 1 while the entry keeps the grid asked for in its key:
// looked up as 1 x 1, the reload would miss it and load the file into a second entry.
std::pair<int32_t, int32_t> HeldGrid(const Game_PictureObject& p) {
  const PictureGraphicCache& cache = g_PictureGraphicCache;
  if (p.divisionsX != 1 || p.divisionsY != 1 || cache.Find(p.fileName, 1, 1) >= 0) return {p.divisionsX, p.divisionsY};
  for (const PictureGraphicCacheEntry& e : cache.entries) {
    if (e.name == p.fileName && e.cells.size() == 1) return {e.columns, e.rows};
  }
  return {1, 1};
}

// Loads the picture's file again into its divisions, keeping what its show chose: a window
// frame's size in pixels, and the rectangle of a cut picture.
void LoadPictureFileAgain(Game_PictureObject& p) {
  const auto [columns, rows] = HeldGrid(p);
  if (p.isSized) {
    // A window frame is cut into its nine parts; its divisions hold its size in pixels.
    const int32_t keepX = p.divisionsX, keepY = p.divisionsY;
    p.LoadPictureGraphic(p.fileName, 3, 3);
    p.divisionsX = keepX;
    p.divisionsY = keepY;
  } else if (p.LoadPictureGraphic(p.fileName, columns, rows) && p.cutEnabled) {
    p.HoldCutInCell();
  }
}

// Lets a filtered picture go of its filter copy (the copy and its cells are its own) while it
// keeps its filters, so that they can be applied again to the graphs it gets next.
void ReleaseFilterCopyKeepingFilters(Game_PictureObject& p) {
  if (p.filterCopyGraph == -1) return;
  const auto filters = p.filterList;
  p.DropFilterCopy();
  p.filterList = filters;
}

void ApplyFiltersAgain(Game_PictureObject& p) {
  const auto filters = p.filterList;
  for (const auto& entry : filters) p.ApplyPictureFilter(entry);
}

void AddHeldGraphs(const Game_PictureObject& p, std::vector<int32_t>& held) {
  held.push_back(p.graph);
  held.push_back(p.filterCopyGraph);
  held.push_back(p.unfilteredGraph);
  held.insert(held.end(), p.divisionGraphs.begin(), p.divisionGraphs.end());
  held.insert(held.end(), p.unfilteredDivisionGraphs.begin(), p.unfilteredDivisionGraphs.end());
}

}  // namespace

std::string PictureFilePath(const std::string& name) { return DataFolderPath + name; }

int32_t PictureGraphicCache::Find(const std::string& name, int32_t columns, int32_t rows) const {
  for (size_t k = 0; k < entries.size(); ++k) {
    const PictureGraphicCacheEntry& e = entries[k];
    if (e.columns == columns && e.rows == rows && e.name == name) return static_cast<int32_t>(k);
  }
  return -1;
}

void PictureGraphicCache::Clear() {
  for (PictureGraphicCacheEntry& e : entries) {
    for (const int32_t cell : e.cells) ZeRad::ReleaseHandle(cell);
    if (!e.marker) ZeRad::ReleaseHandle(e.baseGraph);
  }
  entries.clear();
  ReleaseUnheldPictureGraphs({pictureCutCells.begin(), pictureCutCells.end()});
  pictureCutCells.clear();
}

void PictureGraphicCache::RemoveEntry(size_t k) {
  PictureGraphicCacheEntry& e = entries[k];
  for (const int32_t cell : e.cells) ZeRad::ReleaseHandle(cell);
  // A capture graph belongs to the screen state, which replaces it itself.
  if (!e.marker) ZeRad::ReleaseHandle(e.baseGraph);
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(k));
}

bool Game_PictureObject::LoadPictureGraphic(std::string name, int32_t columns, int32_t rows) {
  PictureGraphicCache& cache = g_PictureGraphicCache;
  const std::string path = PictureFilePath(name);
  int32_t k = cache.Find(name, columns, rows);
  if (k < 0) {
    PictureGraphicCacheEntry entry;
    if (!name.empty() && name[0] == '<') {
      // Only the two capture markers name a graph without a file.
      if (name == "<SCREENSHOT>") {
        entry.baseGraph = g_ScreenState.screenShotGraph;
      } else if (name == "<MAP_SCREENSHOT>") {
        entry.baseGraph = g_ScreenState.mapShotGraph;
      } else {
        // No other "<" name is a graph: it is refused as a missing file, without opening
        // whatever file might carry the name (a graph made of it would belong to no entry).
        ShowMissingFileBox(name, path);
        return false;
      }
      // No capture taken yet: nothing to show, and nothing wrong with the game's data.
      if (entry.baseGraph == -1) return false;
      entry.marker = true;
    } else {
      entry.baseGraph = LoadImageFile(name, path);
      if (entry.baseGraph == -1) return false;
    }
    isMovie = IsMovieFileName(path) ? 1 : 0;
    movieLoop = -1;
    if (PlayGraphMovieIfAny(entry.baseGraph)) {
      ZeRad::SeekGraphMovie(entry.baseGraph, 0);
      ZeRad::PlayGraphMovie(entry.baseGraph, 1, 0);
      ZeRad::SetGraphMovieVolume(MovieVolumeCurve(g_ScreenState.bgmVolume), entry.baseGraph);
      movieLoop = path.find("_loop.") != std::string::npos || path.find("_LOOP.") != std::string::npos ? 1 : 0;
      movieTime = 0;
      moviePlayState = 1;
      movieVolume = movieSpeed = 100;
    }
    entry.name = name;
    entry.columns = columns;
    entry.rows = rows;
    entry.kind = (isMovie == 1 ? 1 : 0) | (movieLoop == 1 ? 2 : 0);
    ZeRad::GetGraphDimensions(entry.baseGraph, &entry.imageWidth, &entry.imageHeight);
    // A capture is taken at the screen's size, the resolution factor's screen pixels to a game
    // pixel. Its picture, placed and sized in game pixels like any other, takes it as the
    // screen in game pixels: counted in screen pixels it would be drawn enlarged once more, and a
    // whole capture of a 320 x 240 game would cover four screens. Its cells are cut in the
    // graph's own pixels.
    const int32_t scale = entry.marker ? CapturePixelScale() : 1;
    entry.imageWidth /= scale;
    entry.imageHeight /= scale;
    int32_t c = columns, r = rows;
    LimitGrid(c, r, entry.imageWidth, entry.imageHeight);
    entry.partWidth = entry.imageWidth / std::max(c, 1);
    entry.partHeight = entry.imageHeight / std::max(r, 1);
    CutCells(entry.baseGraph, entry.imageWidth * scale, entry.imageHeight * scale, c, r, entry.cells);
    cache.entries.push_back(std::move(entry));
    k = static_cast<int32_t>(cache.entries.size()) - 1;
  }
  const PictureGraphicCacheEntry& e = cache.entries[static_cast<size_t>(k)];
  graph = e.baseGraph;
  previousDivisionGraphs = std::exchange(divisionGraphs, e.cells);
  partWidthStart = partWidth;
  partHeightStart = partHeight;
  imageWidth = e.imageWidth;
  imageHeight = e.imageHeight;
  partWidth = e.partWidth;
  partHeight = e.partHeight;
  isMovie = e.kind & 1;
  movieLoop = (e.kind >> 1) & 1;
  shapeKind = -1;
  shapeFilled = 1;
  // The entry's cells tell the grid that was really cut (one cell after a reduction).
  const bool reduced = e.cells.size() == 1 && (e.columns != 1 || e.rows != 1);
  divisionsX = reduced ? 1 : columns;
  divisionsY = reduced ? 1 : rows;
  return true;
}

bool Game_PictureObject::LoadPictureGraphicPrivate(std::string name, int32_t columns, int32_t rows) {
  const std::string path = PictureFilePath(name);
  const int32_t base = LoadImageFile(name, path);
  if (base == -1) return false;
  int32_t w = 0, h = 0;
  ZeRad::GetGraphDimensions(base, &w, &h);
  LimitGrid(columns, rows, w, h);
  std::vector<int32_t> cells;
  CutCells(base, w, h, columns, rows, cells);
  graph = base;
  previousDivisionGraphs = std::exchange(divisionGraphs, std::move(cells));
  partWidthStart = partWidth;
  partHeightStart = partHeight;
  imageWidth = w;
  imageHeight = h;
  partWidth = w / std::max(columns, 1);
  partHeight = h / std::max(rows, 1);
  isMovie = IsMovieFileName(path) ? 1 : 0;
  divisionsX = columns;
  divisionsY = rows;
  shapeKind = -1;
  shapeFilled = 1;
  return true;
}

void ReleaseUnheldPictureGraphs(std::vector<int32_t> graphs, const Game_PictureObject* holder) {
  std::sort(graphs.begin(), graphs.end());
  graphs.erase(std::unique(graphs.begin(), graphs.end()), graphs.end());
  std::erase_if(graphs, [](int32_t g) { return g <= 0; });
  if (graphs.empty()) return;
  std::vector<int32_t> held{g_ScreenState.screenShotGraph, g_ScreenState.mapShotGraph};
  for (const PictureGraphicCacheEntry& e : g_PictureGraphicCache.entries) {
    held.push_back(e.baseGraph);
    held.insert(held.end(), e.cells.begin(), e.cells.end());
  }
  for (const Game_PictureObject& p : g_PictureList.pictures) AddHeldGraphs(p, held);
  if (holder != nullptr) AddHeldGraphs(*holder, held);
  std::sort(held.begin(), held.end());
  for (const int32_t g : graphs) {
    if (std::binary_search(held.begin(), held.end(), g)) continue;
    ZeRad::ReleaseHandle(g);
    g_PictureGraphicCache.pictureCutCells.erase(g);
  }
}

void MarkPictureFileUse(int mode, int32_t owner, const std::string& fileName) {
  if (fileName.empty()) return;
  PictureGraphicCache& cache = g_PictureGraphicCache;
  if (mode == -1) {
    cache.releaseCandidates.erase(fileName);
    return;
  }
  cache.releaseCandidates[fileName] = 1;
  if (mode == 0) cache.lastOwners[fileName] = owner;
}

void ReleaseDroppedPictureGraphs() {
  PictureGraphicCache& cache = g_PictureGraphicCache;
  for (const auto& candidate : cache.releaseCandidates) {
    const std::string& name = candidate.first;
    const auto owner = cache.lastOwners.find(name);
    bool shown = false;
    for (const Game_PictureObject& p : g_PictureList.pictures) {
      if (owner != cache.lastOwners.end() && p.number == owner->second) continue;
      if (p.fileName == name) {
        shown = true;
        break;
      }
    }
    if (shown) continue;
    cache.RemoveEntriesIf([&](const std::string& entryName) { return entryName == name; });
  }
  cache.releaseCandidates.clear();
  cache.lastOwners.clear();
  // A picture that let go of the cells it cut (shown anew, or erased and dropped) holds them no more.
  if (!cache.pictureCutCells.empty()) {
    ReleaseUnheldPictureGraphs({cache.pictureCutCells.begin(), cache.pictureCutCells.end()});
  }
}

void ReloadPictureGraphics(int mode) {
  PictureGraphicCache& cache = g_PictureGraphicCache;
  for (PictureGraphicCacheEntry& e : cache.entries) {
    const std::string path = PictureFilePath(e.name);
    if (e.marker) {
      // The capture graphs are rebuilt from their soft images below.
      continue;
    }
    if (mode == 0) {
      ZeRad::ReloadGraphFile(ConvertUtf8ToWide(path).c_str(), e.baseGraph, 0);
    } else {
      for (const int32_t cell : e.cells) ZeRad::ReleaseHandle(cell);
      ZeRad::ReleaseHandle(e.baseGraph);
      e.baseGraph = ZeRad::LoadGraphFile(ConvertUtf8ToWide(path).c_str(), 0);
    }
    int32_t w = 0, h = 0;
    ZeRad::GetGraphDimensions(e.baseGraph, &w, &h);
    if (mode == 1) {
      // An entry whose grid was reduced to one cell at its first load is rebuilt the same way.
      int32_t c = e.columns, r = e.rows;
      if (e.cells.size() == 1) c = r = 1;
      CutCells(e.baseGraph, w, h, c, r, e.cells);
    }
  }
  for (Game_PictureObject& p : g_PictureList.pictures) {
    if (p.movieTime >= 0) p.movieReapply = 1;
  }
  g_ScreenState.CaptureScreenImage(99);
  std::vector<int32_t> oldCaptureCells;
  for (PictureGraphicCacheEntry& e : cache.entries) {
    if (!e.marker) continue;
    const int32_t capture = e.name == "<SCREENSHOT>" ? g_ScreenState.screenShotGraph : g_ScreenState.mapShotGraph;
    e.baseGraph = capture;
    oldCaptureCells.insert(oldCaptureCells.end(), e.cells.begin(), e.cells.end());
    CutCells(capture, e.imageWidth * CapturePixelScale(), e.imageHeight * CapturePixelScale(),
             e.cells.size() == 1 ? 1 : e.columns, e.cells.size() == 1 ? 1 : e.rows, e.cells);
  }
  // The pictures that still show the old cells let go of them when they are cut again below.
  ReleaseUnheldPictureGraphs(std::move(oldCaptureCells));
  // The capture graphs were made anew above, so even the in-place restore cuts the pictures that
  // show a capture again (and filters them again): their old cells lie on the old graphs, which
  // a lost device left blank. A filtered copy is the picture's own drawn graph, which no file
  // refills: it is released and made again from the graphs the picture has then.
  for (Game_PictureObject& p : g_PictureList.pictures) {
    const bool capture = p.captureSource >= 1;
    if (mode == 0 && !capture && p.filterCopyGraph == -1) continue;
    ReleaseFilterCopyKeepingFilters(p);
    if (mode == 1 && !p.fileName.empty() && p.fileName[0] != '<') LoadPictureFileAgain(p);
    if (capture) p.RebuildCaptureDivisions();
    ApplyFiltersAgain(p);
  }
  g_ScreenMask.ReplayScreenMask();
}

namespace {

// A file name as the cache compares it: "\" read as "/", letters without case.
std::string FoldedPictureName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

}  // namespace

void ReloadPictureFile(const std::string& name) {
  const std::string wanted = FoldedPictureName(name);
  PictureGraphicCache& cache = g_PictureGraphicCache;
  // An erased picture still carries its name until the list drops it; loading the file into it
  // would make a cache entry after its erase gave the name up, which nothing would release.
  auto showsIt = [&](const Game_PictureObject& p) { return p.erased == 0 && FoldedPictureName(p.fileName) == wanted; };
  // The cells a picture cut for itself (those of a capture after a rebuild) are dropped by the
  // load below; the cache's are released with their entries.
  std::vector<int32_t> ownCells;
  for (Game_PictureObject& p : g_PictureList.pictures) {
    if (!showsIt(p)) continue;
    ReleaseFilterCopyKeepingFilters(p);
    ownCells.insert(ownCells.end(), p.divisionGraphs.begin(), p.divisionGraphs.end());
  }
  std::erase_if(ownCells, [&](int32_t cell) {
    return std::any_of(cache.entries.begin(), cache.entries.end(), [&](const PictureGraphicCacheEntry& e) {
      return std::find(e.cells.begin(), e.cells.end(), cell) != e.cells.end();
    });
  });
  cache.RemoveEntriesIf([&](const std::string& entryName) { return FoldedPictureName(entryName) == wanted; });
  for (Game_PictureObject& p : g_PictureList.pictures) {
    if (!showsIt(p)) continue;
    LoadPictureFileAgain(p);
    ApplyFiltersAgain(p);
  }
  ReleaseUnheldPictureGraphs(std::move(ownCells));
}

namespace {

bool g_inFrame = false;
bool g_restoreHeld = false;
bool g_rebuilding = false;

void RebuildSteps(int mode) {
  if (!GameFolder.empty() && chdir(GameFolder.c_str()) != 0) {
    // The folder stays as it was; every engine path is absolute anyway.
  }
  ResetSceneWindows();
  ReLoadGraphic(mode);
  g_FontTable.LoadIconImages();
  // The pictures' graphs, with the captures rebuilt and the screen mask drawn again.
  ReloadPictureGraphics(mode);
  CreateScreenCaptureGraphs(g_GameRuntime);
  LoadTransitionRule(g_GameRuntime, -2, 0, 0);
  g_GameRuntime.tilesetReload = 1;
}

}  // namespace

GraphicsRestoreFrame::GraphicsRestoreFrame() : outer_(g_inFrame) { g_inFrame = true; }
GraphicsRestoreFrame::~GraphicsRestoreFrame() { g_inFrame = outer_; }

bool IsGraphicsRestoreHeld() { return g_restoreHeld; }

void RunHeldGraphicsRestore() {
  if (!g_restoreHeld || g_inFrame) return;
  RebuildAllGraphics(0);
}

void RebuildAllGraphics(int mode) {
  // A rebuild's loads wait while the window is inactive, and the reactivation that ends the wait
  // restores a lost device and asks for a restore. Carried out there, that restore would run
  // nested in the middle of these steps and release and remake the graphs they hold. So it is
  // held until the steps end and then runs once (inside a frame it waits for the next frame).
  const bool outer = std::exchange(g_rebuilding, true);
  do {
    // Whatever was held is done here as well.
    g_restoreHeld = false;
    RebuildSteps(mode);
    mode = 0;
  } while (g_restoreHeld && !g_inFrame);
  g_rebuilding = outer;
}

void RestoreAllGraphics() {
  if (g_inFrame || g_rebuilding) {
    g_restoreHeld = true;
    return;
  }
  RebuildAllGraphics(0);
}
