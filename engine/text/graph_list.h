// The engine's images that are not pictures: LoadGraphic keeps one image per file name in the
// shared GraphList, cut into a grid of parts, so every user finds it again by its name;
// LoadDividedGraphic loads an image into a graph its caller owns. Beside them the reload and
// release of the whole list.
//
// File names are relative to the game folder (the data folder path) and are read through the
// library's file layer, so folders and archives work alike.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct GraphListState {
  // Entry k: the whole image's graph first, then its parts row by row.
  std::vector<std::vector<int32_t>> graphs;
  std::map<std::string, int32_t> nameIndex;
  std::vector<int32_t> divisionCountsX;
  std::vector<int32_t> divisionCountsY;
};
extern GraphListState GraphList;

// True when the image is in the list afterwards (or the name is empty). sizeMode 1: columns and
// rows are the size of one part in pixels; otherwise they are counts.
bool LoadGraphic(const std::string& name, int columns, int rows, int sizeMode);
// The entry index of a name, or -1 when the name has no graph. A name whose load failed
// resolves to -1 (not to entry 0, which would draw another image), and LoadGraphic keeps
// treating it as tried until the list is released.
int32_t GraphicIndex(const std::string& name);
// The whole-image graph of a name, -1 when none.
int32_t GraphicHandle(const std::string& name);
// Mode 0 refills every graph in place, mode 1 deletes and creates them again; false at the
// first file that cannot be opened.
bool ReLoadGraphic(int mode);
bool ReleaseAllGraphics();
// The graph of the whole image (its caller owns it), or -1. With parts and more than 1 x 1
// divisions, parts receives the whole image and its parts.
int32_t LoadDividedGraphic(const std::string& name, int columns, int rows, std::vector<int32_t>* parts,
                           bool silent);
bool IsMovieFileName(const std::string& name);
