// Graph loading, refilling and restoring on the software renderer: graphs from files, file
// images, caller images and divided loads are overwritten and brought back by the restore; the
// reloader's file reuse, the program's own restore function, the refill entry points, the
// narrow-path conversion, failed loads, and asynchronous loads whose look-ups wait.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/char_code.h"
#include "library/system/library_init.h"
#include "library/core/log.h"
#include "library/core/threads.h"
#include "library/files/file_path.h"
#include "library/files/stream_funcs.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/image_ops.h"
#include "library/image/png_libpng.h"
#include "platform/win32/text_utf.h"
#include "fixtures/file_bytes.h"
#include "fixtures/quick_vertical_blanks.h"
#include "fixtures/library_log.h"
#include "tests/fixtures/narrow_code_pages.h"
#include "tests/fixtures/temp_pattern.h"

namespace ZeRad {
namespace {

namespace fs = std::filesystem;

// These two convert between the UTF-8 names std::filesystem and the log use here and the UTF-16
// paths the library takes.
std::u16string Utf8ToUtf16(const std::string& text) { return Win32Text_Utf8ToUtf16(text); }
std::string Utf16ToUtf8(const std::u16string& text) { return Win32Text_Utf16ToUtf8(text); }

// Every pixel of a test image tells where it lies: red = 8x, green = 8y, blue = the seed.
uint32_t Pattern(int x, int y, int seed) {
  // The masks make red and green repeat after 32 pixels, so positions stay distinct just in images
  // up to 32 x 32, the largest used here. The seed goes in unmasked and must lie within 0 to 255.
  // Pattern(27, 4, 2) gives red 216, green 32 and blue 2, that is 0xFFD82002.
  return 0xFF000000u | uint32_t(x * 8 & 0xFF) << 16 | uint32_t(y * 8 & 0xFF) << 8 | uint32_t(seed);
}

// Without alpha, so that the software fill can overwrite the graphs made from it.
BASEIMAGE MakeImage(int w, int h, int seed) {
  // A failure is reported with EXPECT because ASSERT returns without a value and will not compile
  // in a function that returns an image.
  BASEIMAGE image{};
  EXPECT_EQ(CreateXRGB8BaseImage(w, h, &image), 0);
  for (int y = 0; y < h; ++y) {
    // Pitch counts bytes, so the row is found in bytes first and then viewed as 32-bit pixels.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch);
    for (int x = 0; x < w; ++x) row[x] = Pattern(x, y, seed);
  }
  // The pixels belong to the caller, who must pass the image to FreeBaseImage.
  return image;
}

// Reads a pixel straight from the software renderer's memory, so it serves 4-byte-per-pixel graphs
// of that renderer. The handle look-up also waits for a graph that is still loading, which the
// asynchronous tests rely on.
uint32_t PixelOf(int graph, int x, int y) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  // The marker cannot be mistaken for a colour: real results are masked to 24 bits and so never
  // exceed 0xFFFFFF.
  if (g == nullptr) return 0xDEADBEEF;
  const MEMIMG_STORE* s = g->soft.store;
  uint32_t v = 0;
  std::memcpy(&v, g->soft.pixels + y * s->pitch + x * s->bytesPerPixel, 4);
  // The top byte is dropped, which is why expected values are masked with 0xFFFFFF before they are
  // compared.
  return v & 0xFFFFFF;
}

std::string LogText() { return plavo_test::ReadLibraryLog(); }

// Counts the opens of each path through the current file table.
std::map<std::u16string, int> g_opens;
// The table in force before counting starts. It must be filled before CountingOpen is installed,
// since CountingOpen forwards to it. Both are globals because a plain function pointer carries no
// state of its own.
FILE_SYSTEM_FUNCS g_wrapped{};
STREAM_VALUE CountingOpen(const char16_t* path, int a, int b, int c) {
  ++g_opens[path];
  return g_wrapped.Open(path, a, b, c);
}

// Gives each test a started software renderer, with asynchronous loading off, and a temporary
// folder holding a1.png, a2.png and small.png. The images differ in their seed, so the blue
// channel tells which file a graph's pixels came from.
class GraphReloadTest : public ::testing::Test {
 protected:
  // As a member it is built before SetUp and destroyed after TearDown, so it is in place while
  // graphics start and end.
  plavo_test::QuickVerticalBlanks quickBlanks_;
  void SetUp() override {
    // The paths the tests build as std::string are UTF-8, so narrow calls must read them that way.
    // NarrowPathsInEveryCodePage changes this for a while.
    SetNarrowCharCode(CHARCODE_UTF8);
    RegisterGraphicsAreaHooks();
    SetUseHardwareRendering(1);
    SetWaitForVSync(0);
    ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
    ASSERT_EQ(Graphics_Start(), 0);
    SetDrawTarget(kDrawTargetBackScreen);
    SetGraphRestoreCallback(nullptr);
    SetAsyncLoadFlag(0);
    AsyncLoad_Initialize(SysThread_GetCurrentId());
    // mkdtemp writes the chosen name over the X characters, so the template must be a writable
    // string.
    std::string folder = plavo_test::TempPath("plavo_reload_XXXXXX");
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    dir_ = folder;
    for (int seed : {1, 2}) WritePng("a" + std::to_string(seed) + ".png", 32, 32, seed);
    WritePng("small.png", 16, 16, 3);
  }
  void TearDown() override {
    // A test whose ASSERT fails returns at once, so the flag and the file table are reset here
    // instead of relying on the end of the test body.
    SetAsyncLoadFlag(0);
    ChangeStreamFunctionsWide(nullptr);
    Graphics_End();
    // With an error code the removal reports failure instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }


 public:
  // These members are public because the case functions in RestoreRefillsGraphsFromEverySource
  // reach them through a GraphReloadTest reference, and a derived test class may not use protected
  // members that way.
  void WritePng(const std::string& name, int w, int h, int seed) {
    BASEIMAGE image = MakeImage(w, h, seed);
    ASSERT_EQ(SaveBaseImageToPng(Wide(name).c_str(), &image, 1), 0);
    FreeBaseImage(&image);
  }
  std::u16string Wide(const std::string& name) const { return Utf8ToUtf16((dir_ / name).string()); }
  std::string Narrow(const std::string& name) const { return (dir_ / name).string(); }
  // The full form the library records and logs.
  std::string Full(const std::string& name) const {
    char16_t full[4096];
    // The size is passed in bytes, 8192 for the 4096 units.
    EXPECT_EQ(File_Path_MakeFull(Wide(name).c_str(), full, sizeof full, nullptr), 0);
    return Utf16ToUtf8(full);
  }

  fs::path dir_;
};

// ---- restoring ----

struct SourceCase {
  const char* name;
  // 1 asks the loader to flip the image left to right. Pixel x then shows a column counted down
  // from originX.
  int mirror;
  // Makes the graphs (one, or four pieces of 16 x 16); the graph to check is the last one.
  std::vector<int> (*make)(GraphReloadTest& t, std::vector<uint8_t>& keep, int mirror);
  // For a mirrored graph this is the column seen at its left edge: 31 for a flipped image 32 wide.
  int originX, originY;  // where the checked graph's top-left lies in the 32 x 32 image
  // Column 15 for an unmirrored graph, 31 - 15 = 16 for a whole mirrored image, and 15 - 15 = 0
  // for the mirrored first piece.
  int firstX;            // the image column that pixel (15, 15) of the first graph shows
};

// Each case loads, checks, blackens, restores and checks again, so a match at the end can come
// only from the restore.
TEST_F(GraphReloadTest, RestoreRefillsGraphsFromEverySource) {
  const SourceCase cases[] = {
      {"file", 0, [](GraphReloadTest& t, std::vector<uint8_t>&, int) {
         return std::vector<int>{LoadGraphFile(t.Narrow("a1.png").c_str())};
       }, 0, 0, 15},
      {"memory image", 1, [](GraphReloadTest& t, std::vector<uint8_t>& keep, int m) {
         // The bytes go into the caller's vector so that they outlive this function and can be
         // overwritten after the load.
         keep = plavo_test::ReadFileBytes(t.dir_ / "a1.png");
         return std::vector<int>{CreateGraphFromImageMem(keep.data(), keep.size(), nullptr, 0, 1, m)};
       }, 31, 0, 16},
      {"caller image, freed after", 1, [](GraphReloadTest&, std::vector<uint8_t>&, int m) {
         BASEIMAGE image = MakeImage(32, 32, 1);
         const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, m);
         EXPECT_EQ(static_cast<uint32_t*>(image.Pixels)[0], Pattern(0, 0, 1));  // mirrored back
         FreeBaseImage(&image);
         return std::vector<int>{graph};
       }, 31, 0, 16},
      {"divided file", 0, [](GraphReloadTest& t, std::vector<uint8_t>&, int m) {
         std::vector<int> h(4);
         EXPECT_EQ(LoadDivGraphFile(t.Wide("a1.png").c_str(), 4, 2, 2, 16, 16, h.data(), m), 0);
         return h;
       }, 16, 16, 15},
      {"divided memory image, mirrored", 1, [](GraphReloadTest& t, std::vector<uint8_t>& keep, int m) {
         keep = plavo_test::ReadFileBytes(t.dir_ / "a1.png");
         std::vector<int> h(4);
         // The mirror acts within each piece. Piece 3, cut from columns 16 to 31, shows column 31
         // at its left edge, while piece 0 shows column 15 at its left edge and column 0 at x =
         // 15.
         EXPECT_EQ(CreateDivGraphFromImageMem(keep.data(), keep.size(), 4, 2, 2, 16, 16, h.data(), 1, m), 0);
         return h;
       }, 31, 16, 0},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    const std::vector<int> graphs = c.make(*this, bytes, c.mirror);
    for (int g : graphs) ASSERT_NE(g, -1);
    bytes.assign(bytes.size(), 0);  // the caller's file image may change once the load is done
    const int graph = graphs.back();
    const int dx = c.mirror ? -1 : 1;
    // For the mirrored memory image, pixel (3, 5) is column 31 - 3 = 28 of row 5, so red is 224
    // and green is 40.
    auto expected = [&](int x, int y) {
      return Pattern(c.originX + dx * x, c.originY + y, 1) & 0xFFFFFF;
    };
    ASSERT_EQ(PixelOf(graph, 0, 0), expected(0, 0));
    for (int g : graphs) FillGraph(g, 0, 0, 0, 255);
    // Proves that the fill took effect; without it, pixels that were never overwritten would pass
    // for restored ones.
    ASSERT_EQ(PixelOf(graph, 3, 5), 0u);
    EXPECT_EQ(Graphics_RestoreAllGraphs(), 0);
    EXPECT_EQ(PixelOf(graph, 0, 0), expected(0, 0));
    EXPECT_EQ(PixelOf(graph, 3, 5), expected(3, 5));
    // Looks at the first graph too, so that a divided load whose pieces were refilled from the
    // wrong part of the image is noticed.
    EXPECT_EQ(PixelOf(graphs.front(), 15, 15), Pattern(c.firstX, 15, 1) & 0xFFFFFF);
    // Released so that the next case's restore has just its own graphs to refill.
    for (int g : graphs) ReleaseHandle(g);
  }
}

TEST_F(GraphReloadTest, ImageTransfersRecordTheirImageButRectTransfersDoNot) {
  BASEIMAGE big = MakeImage(32, 32, 1);
  BASEIMAGE corner{};  // a view whose rows run on past its own last pixel
  // Pixel (15, 15) of the view is pixel (31, 31) of the big image, and its rows are the big
  // image's rows, so a record of it has to respect the pitch.
  ASSERT_EQ(DeriveBaseImage(&big, 16, 16, 32, 32, &corner), 0);
  const int whole = CreateBlankGraph(16, 16);
  const int rect = CreateBlankGraph(16, 16);
  ASSERT_EQ(TransferImageToGraph(nullptr, nullptr, nullptr, 0, &corner, nullptr, 0, 0, whole), 0);
  const RECT r{0, 0, 16, 16};
  ASSERT_EQ(TransferImageRectToGraph(nullptr, nullptr, nullptr, 0, &corner, nullptr, &r, 0, 0, rect), 0);
  // The source is freed before the restore, so the refill can succeed only from pixels the library
  // kept for itself.
  FreeBaseImage(&big);
  FillGraph(whole, 0, 0, 0, 255);
  FillGraph(rect, 0, 0, 0, 255);
  Graphics_RestoreAllGraphs();
  EXPECT_EQ(PixelOf(whole, 15, 15), Pattern(31, 31, 1) & 0xFFFFFF);
  EXPECT_EQ(PixelOf(rect, 15, 15), 0u);
}

TEST_F(GraphReloadTest, ReloaderReadsAFileOnceForGraphsInSequence) {
  g_wrapped = *File_Stream_GetFileSystemFuncs();
  // A copy that differs in Open alone, so the other file operations behave as before.
  FILE_SYSTEM_FUNCS counting = g_wrapped;
  counting.Open = CountingOpen;
  ChangeStreamFunctionsWide(&counting);
  // Restores once and returns how often the named file was opened. The path counts both as the
  // test spelled it and in its full form.
  auto restoreAndCount = [&](const std::string& name) {
    g_opens.clear();
    Graphics_RestoreAllGraphs();
    int opens = 0;
    for (const auto& [path, n] : g_opens)
      if (path == Wide(name) || Utf16ToUtf8(path) == Full(name)) opens += n;
    return opens;
  };
  const int a = LoadGraphFile(Wide("a1.png").c_str());
  const int b = LoadGraphFile(Wide("a1.png").c_str());
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);
  // Both graphs come from the same file and follow one another, so the second takes what was read
  // for the first.
  EXPECT_EQ(restoreAndCount("a1.png"), 1);
  // A graph from another file in between breaks the reuse.
  ReleaseHandle(b);
  const int other = LoadGraphFile(Wide("a2.png").c_str());
  const int c = LoadGraphFile(Wide("a1.png").c_str());
  ASSERT_NE(c, -1);
  // The order is now a1, a2, a1: the file in the middle displaces the first, and a1.png is opened
  // a second time.
  EXPECT_EQ(restoreAndCount("a1.png"), 2);
  EXPECT_EQ(PixelOf(other, 1, 1), Pattern(1, 1, 2) & 0xFFFFFF);
  // A file that is gone is logged and skipped; the others are still refilled.
  Log_SetOutputEnabled(1);
  fs::remove(dir_ / "a2.png");
  // Blackened so that the pixel below shows the reloader really refilled this graph in the run
  // where a2.png is gone.
  FillGraph(a, 0, 0, 0, 255);
  restoreAndCount("a1.png");
  EXPECT_EQ(PixelOf(a, 2, 2), Pattern(2, 2, 1) & 0xFFFFFF);
  const std::string log = LogText();
  EXPECT_NE(log.find("Image File Load Error : " + Full("a2.png")), std::string::npos);
  // The message that the restore has finished is written even though one file could not be loaded.
  EXPECT_NE(log.rfind("グラフィックの復帰が完了しました"), std::string::npos);
  Log_SetOutputEnabled(0);
}

// Global because the callback is a lambda without captures, turned into a plain function pointer.
int g_programRestores = 0;

TEST_F(GraphReloadTest, ProgramRestoreFunctionReplacesTheBuiltInReloader) {
  const int graph = LoadGraphFile(Wide("a1.png").c_str());
  FillGraph(graph, 0, 0, 0, 255);
  g_programRestores = 0;  // a repeated run counts afresh
  SetGraphRestoreCallback([] { ++g_programRestores; });
  SetAsyncLoadFlag(1);
  Graphics_RestoreAllGraphs();
  EXPECT_EQ(g_programRestores, 1);
  // The program's function refilled nothing, so the graph stays black: the built-in reloader did
  // not run beside it.
  EXPECT_EQ(PixelOf(graph, 1, 1), 0u);
  EXPECT_EQ(GetAsyncLoadFlag(), 1);  // put back after the restore
  SetGraphRestoreCallback(nullptr);
  // Null brings the built-in reloader back instead of leaving none, so a callback is still
  // reported and the next restore refills the graph.
  EXPECT_EQ(HasGraphRestoreCallback(), 1);
  Graphics_RestoreAllGraphs();
  EXPECT_EQ(g_programRestores, 1);
  EXPECT_EQ(PixelOf(graph, 1, 1), Pattern(1, 1, 1) & 0xFFFFFF);
}

TEST_F(GraphReloadTest, SoftwareRestoreSystemKeepsWhatTheProgramDrew) {
  const int graph = LoadGraphFile(Wide("a1.png").c_str());
  FillGraph(graph, 0, 0, 0, 255);
  // Unlike Graphics_RestoreAllGraphs, this does not refill graphs from their sources here, so the
  // black fill survives.
  EXPECT_EQ(Graphics_Screen_RestoreSystem(), 0);
  EXPECT_EQ(PixelOf(graph, 1, 1), 0u);
}

// Regaining exclusive full screen restores the screen system on the software renderer too: its
// set-up runs again, taking the requested full-screen resolution mode as the effective one.
TEST_F(GraphReloadTest, SoftwareRestoreSystemRunsTheSetUpAgain) {
  ASSERT_EQ(GraphSystem.HardwareActive, 0);
  // Screen is shared by the whole program, so both values are saved and put back for the tests
  // that follow.
  const int savedRequest = Screen.fullScreenModeRequest, savedMode = Screen.fullScreenMode;
  // The request and the effective mode start out different, so a 2 read back below can come only
  // from the set-up running again.
  Screen.fullScreenModeRequest = 2;
  Screen.fullScreenMode = 0;
  EXPECT_EQ(Graphics_Screen_RestoreSystem(), 0);
  EXPECT_EQ(GetFullScreenScaleMode(), 2);
  Screen.fullScreenModeRequest = savedRequest;
  Screen.fullScreenMode = savedMode;
}

// ---- refilling and loading ----

TEST_F(GraphReloadTest, RefillsReplacePixelsOrLeaveTheGraphAsItWas) {
  const int graph = LoadGraphFile(Wide("a1.png").c_str());
  ASSERT_NE(graph, -1);
  const uint32_t before = PixelOf(graph, 4, 4);
  const std::vector<uint8_t> small = plavo_test::ReadFileBytes(dir_ / "small.png");
  // A refill needs the graph's own size, and small.png is 16 x 16 against 32 x 32. This and the
  // next three refusals must leave the pixels alone, as the comparison with before checks.
  EXPECT_EQ(ReloadGraphFile(Narrow("small.png").c_str(), graph), -1);  // another size
  EXPECT_EQ(ReloadGraphFile(Narrow("missing.png").c_str(), graph), -1);
  EXPECT_EQ(RecreateGraphFromImageMem(small.data(), small.size(), graph), -1);
  EXPECT_EQ(ReloadGraphFile(Narrow("a1.png").c_str(), 12345), -1);
  EXPECT_EQ(PixelOf(graph, 4, 4), before);

  EXPECT_EQ(ReloadGraphFile(Narrow("a2.png").c_str(), graph, 1), 0);
  // The refill asked for a mirror, so x = 4 shows column 31 - 4 = 27 of a2.png.
  EXPECT_EQ(PixelOf(graph, 4, 4), Pattern(27, 4, 2) & 0xFFFFFF);
  // The graph now comes from the file it was refilled from.
  FillGraph(graph, 0, 0, 0, 255);
  Graphics_RestoreAllGraphs();
  EXPECT_EQ(PixelOf(graph, 4, 4), Pattern(27, 4, 2) & 0xFFFFFF);

  std::vector<uint8_t> first = plavo_test::ReadFileBytes(dir_ / "a1.png");
  EXPECT_EQ(RecreateGraphFromImageMem(first.data(), first.size(), graph), 0);
  EXPECT_EQ(PixelOf(graph, 4, 4), Pattern(4, 4, 1) & 0xFFFFFF);
}

TEST_F(GraphReloadTest, BlendImageLoadLeavesTheSettingAsItWas) {
  // Starting from both values catches a loader that leaves a fixed 0 or 1 behind instead of the
  // earlier setting.
  for (int previous : {0, 1}) {
    GraphCreate.BlendImage = previous;
    const int graph = LoadBlendImageGraph(Narrow("a1.png").c_str());
    ASSERT_NE(graph, -1);
    EXPECT_EQ(Graphics_Image_GetGraphInfo(graph)->source->format.blendImage, 1);
    EXPECT_EQ(GraphCreate.BlendImage, previous);
    // The failing path has to put the setting back as well.
    EXPECT_EQ(LoadBlendImageGraph(Narrow("missing.png").c_str()), -1);
    EXPECT_EQ(GraphCreate.BlendImage, previous);
  }
  GraphCreate.BlendImage = 0;
}

TEST_F(GraphReloadTest, NarrowPathsOfAnyLengthLoadTheSameFile) {
  // 300 units lies past what a 512-byte buffer of wide units holds; 700 takes the heap buffer.
  for (size_t length : {size_t{60}, size_t{300}, size_t{700}}) {
    SCOPED_TRACE(length);
    fs::path folder = dir_;
    std::string name = (dir_ / "画像").string();
    while (name.size() + 40 < length) {
      // Folder names are kept to 100 characters, within the usual limit for one path component,
      // and some 30 bytes are left for the file name.
      folder /= std::string(std::min<size_t>(100, length - name.size() - 30), 'd');
      name = folder.string();
    }
    fs::create_directories(folder);
    std::string path = (folder / "画像.png").string();
    // Pads the name before ".png" up to the wanted length in bytes; each of the two characters
    // counts as three. The test for a longer path keeps the unsigned subtraction from wrapping
    // round.
    path.insert(path.size() - 4, std::string(length > path.size() ? length - path.size() : 0, 'x'));
    fs::copy_file(dir_ / "a1.png", path);
    NarrowPathToWide wide;
    ASSERT_EQ(wide.Convert(path.c_str()), 0);
    EXPECT_EQ(Utf16ToUtf8(wide.path()), path);
    // So 60 and 300 must fit the built-in buffer and 700 must not.
    EXPECT_EQ(wide.onHeap(), length > 496);
    const int graph = LoadGraphFile(path.c_str());
    ASSERT_NE(graph, -1);
    EXPECT_EQ(PixelOf(graph, 5, 6), Pattern(5, 6, 1) & 0xFFFFFF);
  }
}

TEST_F(GraphReloadTest, FilesNoLoaderTakesFailCleanly) {
  Log_SetOutputEnabled(1);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // load reads it.
  std::ofstream(dir_ / "notes.png") << "not an image at all";
  const int count = GetGraphHandleCount();
  EXPECT_EQ(LoadGraphFile(Narrow("missing.png").c_str()), -1);
  EXPECT_EQ(LoadGraphFile(Narrow("notes.png").c_str()), -1);
  // A failed load must give its handle back, so the count is unchanged.
  EXPECT_EQ(GetGraphHandleCount(), count);
  const std::string log = LogText();
  EXPECT_NE(log.find("画像ファイル " + Full("missing.png") + " がありません\r\n"), std::string::npos);
  // This file exists but holds no image, so it gets the general load error and not the message for
  // an absent file.
  EXPECT_EQ(log.find("画像ファイル " + Full("notes.png") + " がありません"), std::string::npos);
  EXPECT_NE(log.find("Image File Load Error : " + Narrow("notes.png")), std::string::npos);
  Log_SetOutputEnabled(0);
}

// ---- asynchronous loads ----

TEST_F(GraphReloadTest, AsyncLoadsHandOutHandlesAndLookupsWait) {
  // This test starts no workers, so a queued load stays pending until a look-up needs its graph.
  SetAsyncLoadFlag(1);
  const std::vector<uint8_t> bytes = plavo_test::ReadFileBytes(dir_ / "small.png");
  const int file = LoadGraphFile(Wide("a1.png").c_str());
  const int memory = CreateGraphFromImageMem(bytes.data(), bytes.size());
  const int blank = CreateBlankGraph(24, 8);
  for (int graph : {file, memory, blank}) {
    ASSERT_NE(graph, -1);
    EXPECT_EQ(Handle_IsAsyncLoading(graph), 1);
  }
  int w = 0, h = 0;
  EXPECT_EQ(GetGraphDimensions(memory, &w, &h), 0);
  EXPECT_EQ(w, 16);
  // The look-up just above ran the load to its end before it answered.
  EXPECT_EQ(Handle_IsAsyncLoading(memory), 0);
  EXPECT_EQ(GetGraphDimensions(blank, &w, &h), 0);
  EXPECT_EQ(w, 24);
  EXPECT_EQ(PixelOf(file, 7, 3), Pattern(7, 3, 1) & 0xFFFFFF);
  // The job recorded where the graph came from.
  SetAsyncLoadFlag(0);
  FillGraph(file, 0, 0, 0, 255);
  Graphics_RestoreAllGraphs();
  EXPECT_EQ(PixelOf(file, 7, 3), Pattern(7, 3, 1) & 0xFFFFFF);
}

TEST_F(GraphReloadTest, FailedAsyncLoadsLeaveInvalidHandles) {
  SetAsyncLoadFlag(1);
  const int count = GetGraphHandleCount();
  const int missing = LoadGraphFile(Wide("missing.png").c_str());
  // The handle is given out before the file is opened, so the failure shows only when the graph is
  // looked up.
  ASSERT_NE(missing, -1);
  EXPECT_EQ(GetGraphDimensions(missing, nullptr, nullptr), -1);
  EXPECT_EQ(Graphics_Image_IsValidGraph(missing), 0);
  int pieces[4];
  // Two rows of 20 need 40 lines and the image has 32, so the division must fail, yet the call
  // itself succeeds because the work is merely queued.
  ASSERT_EQ(LoadDivGraphFile(Wide("a1.png").c_str(), 4, 2, 2, 16, 20, pieces), 0);
  for (int piece : pieces) EXPECT_EQ(GetGraphDimensions(piece, nullptr, nullptr), -1);
  // A refill of a graph still loading is refused.
  const int loading = LoadGraphFile(Wide("a1.png").c_str());
  // Later calls now run at once, while the load queued above stays pending.
  SetAsyncLoadFlag(0);
  EXPECT_EQ(ReloadGraphFile(Wide("a2.png").c_str(), loading), -1);
  ReleaseHandle(loading);
  // Only the pending graph was released by hand, so the failed handles must have been freed by
  // their own jobs.
  EXPECT_EQ(GetGraphHandleCount(), count);
}

TEST_F(GraphReloadTest, AsyncDividedLoadPiecesAllWait) {
  SetAsyncLoadFlag(1);
  const int count = GetGraphHandleCount();
  int pieces[4];
  ASSERT_EQ(LoadDivGraphFile(Wide("a1.png").c_str(), 4, 2, 2, 16, 16, pieces), 0);
  for (int piece : pieces) EXPECT_EQ(Handle_IsAsyncLoading(piece), 1);
  int w = 0;
  // One job loads the whole division, so waiting for the last piece finishes the other three too.
  EXPECT_EQ(GetGraphDimensions(pieces[3], &w, nullptr), 0);
  EXPECT_EQ(w, 16);
  for (int piece : pieces) EXPECT_EQ(Handle_IsAsyncLoading(piece), 0);
  EXPECT_EQ(PixelOf(pieces[1], 0, 0), Pattern(16, 0, 1) & 0xFFFFFF);
  EXPECT_EQ(GetGraphHandleCount(), count + 4);  // the whole-image graph is gone
}

TEST_F(GraphReloadTest, ReleasingOneQueuedPieceKeepsTheOthersLoading) {
  SetAsyncLoadFlag(1);
  const int count = GetGraphHandleCount();
  int pieces[4];
  ASSERT_EQ(LoadDivGraphFile(Wide("a1.png").c_str(), 4, 2, 2, 16, 16, pieces), 0);
  // The shared job has not run yet. It must skip this piece and still fill the other three.
  EXPECT_EQ(ReleaseHandle(pieces[0]), 0);
  EXPECT_EQ(Graphics_Image_IsValidGraph(pieces[0]), 0);
  for (int i = 1; i < 4; ++i) {
    int w = 0;
    EXPECT_EQ(GetGraphDimensions(pieces[i], &w, nullptr), 0);
    EXPECT_EQ(w, 16);
  }
  EXPECT_EQ(PixelOf(pieces[3], 0, 0), Pattern(16, 16, 1) & 0xFFFFFF);
  // No job may be left behind once the remaining pieces are loaded.
  EXPECT_EQ(AsyncLoad_GetJobCount(), 0);
  EXPECT_EQ(GetGraphHandleCount(), count + 3);
}

// With the loading workers running: many loads at once, a release while loading, and every
// handle either loaded or gone.
[[noreturn]] void LoadWithTheWorkers(const std::u16string& path) {
  Log_SetOutputEnabled(0);
  if (AsyncLoad_StartThreads(4) != 0) std::exit(2);
  SetAsyncLoadFlag(1);
  std::vector<int> graphs;
  for (int i = 0; i < 40; ++i) graphs.push_back(LoadGraphFile(path.c_str()));
  int pieces[4];
  if (LoadDivGraphFile(path.c_str(), 4, 2, 2, 16, 16, pieces) != 0) std::exit(3);
  // The load may be queued, running or done at this moment; in each case the handle must be
  // invalid afterwards.
  ReleaseHandle(graphs[7]);
  for (int i = 0; i < 40; ++i) {
    int w = 0;
    const int result = GetGraphDimensions(graphs[i], &w, nullptr);
    if (i == 7 ? result != -1 : (result != 0 || w != 32)) std::exit(10 + i);
  }
  for (int piece : pieces)
    if (PixelOf(piece, 0, 0) == 0xDEADBEEF) std::exit(4);
  // 40 loads less the released one, plus four pieces. The total is absolute, so no other graph may
  // exist when this runs.
  if (GetGraphHandleCount() != 39 + 4) std::exit(5);
  SetAsyncLoadFlag(0);
  // std::exit does not run TearDown, so graphics and the workers are ended here.
  Graphics_End();
  AsyncLoad_StopThreads();
  std::exit(0);
}

TEST_F(GraphReloadTest, LoadsRunOnTheWorkers) {
  // This style starts the test program afresh for the child instead of continuing from a fork,
  // which suits a body that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadWithTheWorkers(Wide("a1.png")), ::testing::ExitedWithCode(0), "");
}

// Graph and mask loads, refills and graph and screen saves by narrow paths in each double-byte
// code page, in a folder and under names holding characters whose second byte is '\'.
TEST_F(GraphReloadTest, NarrowPathsInEveryCodePage) {
  for (const auto& c : plavo_test::kNarrowCodeCharacters) {
    SCOPED_TRACE(plavo_test::NarrowCodeLabel(c));
    // The row number is the element's distance from the start of the table, so c must be a
    // reference and not a copy. It gives each row its own folder, and names from different rows
    // cannot collide.
    const std::string row = "r" + std::to_string(&c - plavo_test::kNarrowCodeCharacters);
    const fs::path folder = dir_ / row / c.utf8;
    fs::create_directories(folder);
    fs::copy_file(dir_ / "a1.png", folder / (std::string("a") + c.utf8 + ".png"));
    fs::copy_file(dir_ / "a2.png", folder / (std::string("b") + c.utf8 + ".png"));
    // Lasts to the end of this pass. The files above are made under UTF-8 names, while the calls
    // below take the bytes of the code page.
    const plavo_test::ScopedNarrowCode code(c.code);
    // The character may itself end in the byte '\', and a real separator follows it, so a path
    // split byte by byte would break in the wrong place.
    const std::string in = (dir_ / row).string() + "/" + c.bytes + "\\";
    const int graph = LoadGraphFile((in + "a" + c.bytes + ".png").c_str());
    ASSERT_NE(graph, -1);
    EXPECT_EQ(PixelOf(graph, 5, 6), Pattern(5, 6, 1) & 0xFFFFFF);
    EXPECT_EQ(ReloadGraphFile((in + "b" + c.bytes + ".png").c_str(), graph), 0);
    EXPECT_EQ(PixelOf(graph, 5, 6), Pattern(5, 6, 2) & 0xFFFFFF);
    const int blend = LoadBlendImageGraph((in + "a" + c.bytes + ".png").c_str());
    EXPECT_NE(blend, -1);
    EXPECT_EQ(SaveGraphAsPng(graph, 0, 0, 32, 32, (in + "s" + c.bytes + ".png").c_str(), -1), 0);
    // Looking for the UTF-8 name shows that the bytes were converted and not written to disk as
    // they were.
    EXPECT_TRUE(fs::exists(folder / (std::string("s") + c.utf8 + ".png")));
    EXPECT_EQ(SaveGraphRectNarrow(graph, 0, 0, 32, 32, (in + "r" + c.bytes + ".png").c_str(), 2, 0, 0, -1), 0);
    EXPECT_TRUE(fs::exists(folder / (std::string("r") + c.utf8 + ".png")));
    const int mask = LoadMaskFile((in + "a" + c.bytes + ".png").c_str());
    int maskWidth = 0, maskHeight = 0;
    EXPECT_EQ(GetMaskSize(&maskWidth, &maskHeight, mask), 0);
    // Both sizes are packed into one number, 3232, so a single comparison covers them.
    EXPECT_EQ(maskWidth * 100 + maskHeight, 32 * 100 + 32);
    EXPECT_EQ(SaveDrawTargetRectNarrow(0, 0, 32, 32, (in + "d" + c.bytes + ".png").c_str(), 2, 0, 0, -1), 0);
    EXPECT_TRUE(fs::exists(folder / (std::string("d") + c.utf8 + ".png")));
    EXPECT_EQ(SaveDrawTargetAsJpeg(0, 0, 32, 32, (in + "j" + c.bytes + ".jpg").c_str(), 80, 0), 0);
    EXPECT_TRUE(fs::exists(folder / (std::string("j") + c.utf8 + ".jpg")));
    // Mask and blend failures are reported without ending the test, so their handles may be -1
    // here.
    if (mask != -1) ReleaseHandle(mask);
    ReleaseHandle(graph);
    if (blend != -1) ReleaseHandle(blend);
  }
}

}  // namespace
}  // namespace ZeRad
