// The graphic list reads each file whole into memory and decodes it from there, so one read
// serves archives and folders alike; an image is decoded once per name for the whole map.
#include "engine/text/graph_list.h"

#include <algorithm>
#include <cctype>

#include "engine/core/data_container.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_format.h"
#include "engine/core/error_box.h"
#include "library/files/file_handle.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"

GraphListState GraphList;

namespace {

// The failure mark of a name whose load failed: it stays in the name index, so the name is
// not tried (and reported) again, but it resolves to no graph.
constexpr int32_t kFailedEntry = -1;

std::string FullPath(const std::string& name) { return DataFolderPath + name; }

// The whole file, or false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  const int file = ZeRad::OpenFileHandle(path.c_str(), 0);
  if (file <= 0) return false;
  const int64_t size = ZeRad::GetFileSizeByPath(path.c_str());
  bytes.assign(size > 0 ? static_cast<size_t>(static_cast<uint32_t>(size)) : 0, 0);
  const int64_t got = bytes.empty() ? 0 : ZeRad::ReadFromFileHandle(bytes.data(), bytes.size(), file);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  ZeRad::ReleaseHandleTail(file);
  return true;
}

int32_t GraphFromBytes(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return -1;
  return ZeRad::CreateGraphFromImageMem(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, 0, 1, 0);
}

bool EndsWithMovieExtension(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  for (const char* ext : {".MP4", ".OGV", ".MPG", ".AVI"}) {
    const std::string e(ext);
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

// Appends the parts of the graph, row by row; counts below 1 give no parts.
void AppendParts(int32_t graph, int columns, int rows, std::vector<int32_t>& out) {
  if (columns < 1 || rows < 1) return;
  int width = 0, height = 0;
  ZeRad::GetGraphDimensions(graph, &width, &height);
  const int partWidth = width / columns, partHeight = height / rows;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      out.push_back(ZeRad::CreateSubGraph(c * partWidth, r * partHeight, partWidth, partHeight, graph));
    }
  }
}

}  // namespace

bool LoadGraphic(const std::string& name, int columns, int rows, int sizeMode) {
  if (name.empty() || GraphList.nameIndex.count(name) != 0) return true;
  // The text a refused read gives (a database entry that is not there) names no file: there is
  // no image, and no box names it as a file that is missing.
  if (name == "<<ERROR>>") return false;
  const std::string path = FullPath(name);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) {
    LogDamagedArchiveEntry(path);
    ErrorBox(true, LocalizeUtf8("■LoadGraphic error:以下のファイルが見つかりません"),
             LocalizeFormat("■エラー:「%s」が見つかりません\n", path.c_str()),
             LocalizeUtf8("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    GraphList.nameIndex[name] = kFailedEntry;
    return false;
  }
  const int32_t graph = GraphFromBytes(bytes);
  if (graph == -1) {
    if (EndsWithMovieExtension(name)) {
      ErrorBox(true, LocalizeUtf8("■LoadGraphic error:動画ファイルは読み込めません"), name, "");
    } else {
      // The file was read whole: what failed is its content (changed bytes in an archive's
      // stored entry, which the archive cannot tell, or a file that is no image), not the access.
      ReportDamagedImage(name, "");
    }
    GraphList.nameIndex[name] = kFailedEntry;
    return false;
  }
  int width = 0, height = 0;
  ZeRad::GetGraphDimensions(graph, &width, &height);
  if (sizeMode == 1) {
    // A part size of 0 cannot be divided by: the image is kept whole.
    columns = columns > 0 ? width / columns : 0;
    rows = rows > 0 ? height / rows : 0;
  }
  const int32_t k = static_cast<int32_t>(GraphList.graphs.size());
  GraphList.nameIndex[name] = k;
  GraphList.divisionCountsX.push_back(columns);
  GraphList.divisionCountsY.push_back(rows);
  GraphList.graphs.push_back({graph});
  AppendParts(graph, columns, rows, GraphList.graphs.back());
  return true;
}

int32_t GraphicIndex(const std::string& name) {
  const auto it = GraphList.nameIndex.find(name);
  if (it == GraphList.nameIndex.end() || it->second < 0 ||
      static_cast<size_t>(it->second) >= GraphList.graphs.size()) {
    return -1;
  }
  return it->second;
}

int32_t GraphicHandle(const std::string& name) {
  const int32_t k = GraphicIndex(name);
  if (k < 0 || GraphList.graphs[static_cast<size_t>(k)].empty()) return -1;
  return GraphList.graphs[static_cast<size_t>(k)][0];
}

bool ReLoadGraphic(int mode) {
  for (const auto& [name, k] : GraphList.nameIndex) {
    // A name whose load failed owns no entry: opening it again would only stop the walk with a
    // box and leave the images after it unrefilled, so it is passed over.
    if (name.empty() || k < 0 || static_cast<size_t>(k) >= GraphList.graphs.size()) continue;
    const std::string path = FullPath(name);
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
      LogDamagedArchiveEntry(path);
      ErrorBox(true, LocalizeFormat("■ReLoadGraphic error:ファイル %s が見つかりません\n%s", path.c_str(), name.c_str()),
               LocalizeUtf8("ファイル読み込みエラー"), "");
      return false;
    }
    std::vector<int32_t>& entry = GraphList.graphs[static_cast<size_t>(k)];
    if (mode == 0) {
      if (!entry.empty() && !bytes.empty()) {
        ZeRad::RecreateGraphFromImageMem(bytes.data(), static_cast<uint32_t>(bytes.size()), entry[0], nullptr, 0, 1, 0);
      }
    } else if (mode == 1) {
      for (int32_t graph : entry) ZeRad::ReleaseHandle(graph);
      entry.clear();
      const int32_t graph = GraphFromBytes(bytes);
      entry.push_back(graph);
      AppendParts(graph, GraphList.divisionCountsX[static_cast<size_t>(k)],
                  GraphList.divisionCountsY[static_cast<size_t>(k)], entry);
    }
  }
  return true;
}

bool ReleaseAllGraphics() {
  for (const std::vector<int32_t>& entry : GraphList.graphs) {
    for (int32_t graph : entry) ZeRad::ReleaseHandle(graph);
  }
  GraphList = GraphListState();
  return true;
}

int32_t LoadDividedGraphic(const std::string& name, int columns, int rows, std::vector<int32_t>* parts,
                           bool silent) {
  if (name.empty()) return -1;
  const std::string path = FullPath(name);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) {
    // A silent load (the icons) shows no box, but a damaged entry is named all the same.
    LogDamagedArchiveEntry(path);
    if (!silent) {
      ErrorBox(true, LocalizeFormat("■ファイル %s (分割 %d,%d)が見つかりません\n", path.c_str(), columns, rows),
               LocalizeUtf8("ファイル読み込みエラー"), "");
    }
    return -1;
  }
  // Both paths end in one graph of the whole image; the bytes are already read, so they are
  // decoded from memory in either case.
  const int32_t graph = GraphFromBytes(bytes);
  // Also for a silent load: the file is there, its content is what failed. The windows' and
  // icons' images come from the system database at the title start and at restores, where no
  // command asked for them, so no command's place is named.
  if (graph == -1) ReportDamagedImage(name, "");
  if (parts != nullptr && (columns > 1 || rows > 1)) {
    parts->clear();
    parts->push_back(graph);
    AppendParts(graph, columns, rows, *parts);
  }
  return graph;
}

bool IsMovieFileName(const std::string& name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') return false;
  std::string ext = name.substr(name.size() - 3);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == "avi" || ext == "mp4" || ext == "mpg" || ext == "ogv";
}
