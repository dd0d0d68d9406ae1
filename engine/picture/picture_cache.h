// PictureGraphicCache: the image graphs pictures share, keyed by file name and grid. Two
// pictures that show one file with one grid share one whole-image graph and one set of cell
// graphs. The cache owns the graphs it loaded; pictures hold copies of the handles. Its use
// marks note the names pictures gave up, and the release pass at the end of every picture
// list update drops the entries that no picture shows any more.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class Game_PictureObject;

// Screen pixels per game pixel of a screen capture: the resolution factor.
int32_t CapturePixelScale();

struct PictureGraphicCacheEntry {
  std::string name;
  int32_t columns = 1, rows = 1;      // the key's grid, as asked for
  int32_t baseGraph = -1;
  std::vector<int32_t> cells;
  int32_t kind = 0;                   // bit 0 movie, bit 1 looping movie
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t partWidth = 0, partHeight = 0;
  bool marker = false;                // the base graph is a screen capture of the screen state
};

struct PictureGraphicCache {
  std::vector<PictureGraphicCacheEntry> entries;
  // Use marks: names given up since the last release pass, and who gave them up.
  std::map<std::string, int32_t> releaseCandidates;
  std::map<std::string, int32_t> lastOwners;
  // Cells pictures cut for themselves on a capture graph (not on a filter copy, whose cells go
  // with it): released once no picture holds them any more.
  std::set<int32_t> pictureCutCells;

  // The entry of a key, or -1.
  int32_t Find(const std::string& name, int32_t columns, int32_t rows) const;
  // Releases every graph the cache owns and empties its lists, and the cells the pictures cut
  // for themselves that none holds any more; the use marks stay.
  void Clear();
  // Releases the graphs of entry k and removes it.
  void RemoveEntry(size_t k);
  // Removes, as RemoveEntry does, every entry whose name `matches` accepts.
  template <typename Matches>
  void RemoveEntriesIf(Matches matches) {
    for (size_t k = 0; k < entries.size();) {
      if (matches(entries[k].name)) {
        RemoveEntry(k);
      } else {
        ++k;
      }
    }
  }
};

extern PictureGraphicCache g_PictureGraphicCache;

// Mode -1: the name is shown again. Any other mode: a candidate for release; mode 0 also
// remembers the picture that gave it up.
void MarkPictureFileUse(int mode, int32_t owner, const std::string& fileName);
// Releases the cached graphs of every candidate that no picture of the live list shows, and the
// cells pictures cut for themselves that none holds any more.
void ReleaseDroppedPictureGraphs();
// Mode 0 refills the cached graphs in place after a screen reset; mode 1 loads every cached
// image anew and hands the new graphs to the pictures.
void ReloadPictureGraphics(int mode);

// Releases those of `graphs` that neither a cache entry, a picture of the live list, `holder`
// (when given) nor the screen state's captures hold any more, each once: the cells a picture cut for itself
// are its own (and its copies'), and must go when the last of them lets go.
void ReleaseUnheldPictureGraphs(std::vector<int32_t> graphs, const Game_PictureObject* holder = nullptr);

// Drops the cached graphs of a file (the name compared with "\" as "/" and without case) and
// loads it again into every picture that shows it: a screenshot written over it shows.
void ReloadPictureFile(const std::string& name);

// The text windows, the graphic list, the icons, the pictures, the captures and the transition
// rule get their graphs again, and the tile layers are reloaded on the next map frame. Mode 0
// refills the graphs in place after a screen reset; mode 1 loads every image anew from its file.
// A restore asked for while a rebuild runs waits until it ends and then runs once.
void RebuildAllGraphics(int mode);
// Installed as the library's graphics restore callback: RebuildAllGraphics in mode 0, or, while
// a frame of the game runs, held until the next frame starts (RunHeldGraphicsRestore); while a
// rebuild runs, held until it ends.
void RestoreAllGraphics();

// A frame of the game: its updates and drawing, or the title start. Its walks over the pictures,
// the cache and the windows hold graph handles (a capture graph, a picture's cells, a filter
// copy) across calls that pump the window's messages (an error box's wait, the pre-compilation
// of the common events), and a pump carries out a reactivation, which after a lost device or in
// exclusive full screen restores the graphics: that restore would release and make anew the very
// graphs the walk still holds. So a restore asked for inside a frame is held until the next
// frame starts. Frames do not nest: an inner scope leaves the outer one's mark as it was.
class GraphicsRestoreFrame {
 public:
  GraphicsRestoreFrame();
  ~GraphicsRestoreFrame();
  GraphicsRestoreFrame(const GraphicsRestoreFrame&) = delete;
  GraphicsRestoreFrame& operator=(const GraphicsRestoreFrame&) = delete;

 private:
  bool outer_;
};
// At a frame's start, outside every frame: carries out a restore held since the last frame.
void RunHeldGraphicsRestore();
// True while a restore waits for the next frame's start.
bool IsGraphicsRestoreHeld();

// The path a picture's file name is opened under.
std::string PictureFilePath(const std::string& name);
