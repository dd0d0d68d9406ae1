// Movie frames on the hardware back ends (our stand-ins over OpenGL, on Mesa's llvmpipe under a
// private Xvfb): with pixel shaders a Theora frame reaches its graph as a Y graph and a UV graph
// that the back end's filter turns into colour, and the picture matches the processor's RGB
// conversion of the same frame; a movie that forbids the shader conversion takes the RGB frame;
// after the device lets its textures go the next draw fills the planes and the graph again; a
// frame whose planes cannot be filled is shown from its RGB frame. Movies that are not Theora
// (made with the ffmpeg command line) take the same route through both platform players.
// The pictures of both conversions stay in the test's folder after a failure or with
// PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fixtures/hardware_library.h"
#include "fixtures/video_range_rgb.h"
#include "library/system/library_init.h"
#include "library/core/message_pump.h"
#include "library/window/window.h"
#include "library/filter/filter_test_support.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_movie.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/image/png_libpng.h"
#include "library/core/winapi_table.h"
#include "library/media/media_graph_filters.h"
#include "library/movie/movie_fixture.h"
#include "platform/d3d/d3d9.h"

namespace ZeRad {
namespace {

using filter_test::Image;
using filter_test::Px;
using filter_test::Unpack;
using plavo::tools::MovieEncodeSettings;
using plavo::tools::MoviePattern;

// The processor's conversion of the decoder's current frame, as the graph read-back gives it.
Image ProcessorPicture(THEORA_DECODER* d) {
  const BASEIMAGE* rgb = Theora_GetImage(d);
  Image out{rgb->Width, rgb->Height, std::vector<uint32_t>(size_t(rgb->Width) * rgb->Height)};
  for (int y = 0; y < rgb->Height; ++y)
    for (int x = 0; x < rgb->Width; ++x) {
      const Bgr p = PixelAt(rgb, x, y);
      out.at(x, y) = filter_test::Pack({p.b, p.g, p.r, 255});
    }
  return out;
}

// The largest channel difference, and how many pixels differ by more than the tolerance.
struct Difference {
  int largest = 0;
  int beyond = 0;
};
Difference Compare(const Image& a, const Image& b, int tolerance) {
  Difference d;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
    const Px x = Unpack(a.pixels[i]), y = Unpack(b.pixels[i]);
    const int most = std::max({std::abs(x.b - y.b), std::abs(x.g - y.g), std::abs(x.r - y.r), std::abs(x.a - y.a)});
    d.largest = std::max(d.largest, most);
    d.beyond += most > tolerance;
  }
  return d;
}

// The stocked picture the decoder shows now.
const THEORA_FRAME_STOCK* ShownPicture(const THEORA_DECODER* d) {
  for (int i = 0; i < d->stockSize; ++i)
    if (d->stock[i].valid && d->stock[i].packet == d->wantedPacket) return &d->stock[i];
  return nullptr;
}

// The shader's picture against the processor's, pixel by pixel within rounding. Samples outside
// the video range (luma below 16 or above 235, chroma beyond 16..240) are clipped when the planes
// are widened for the shader, so their pixels may differ; the busy test pictures reach them at
// their darkest and brightest, and the check asks that most of the picture lies in range.
void ExpectSamePicture(const Image& shader, const Image& processor, const THEORA_DECODER* d) {
  const THEORA_FRAME_STOCK* f = ShownPicture(d);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(shader.width, processor.width);
  ASSERT_EQ(shader.height, processor.height);
  const int shiftX = f->uvWidth * 2 <= f->yWidth ? 1 : 0, shiftY = f->uvHeight * 2 <= f->yHeight ? 1 : 0;
  int compared = 0, beyond = 0, largest = 0;
  for (int y = 0; y < shader.height; ++y)
    for (int x = 0; x < shader.width; ++x) {
      const uint8_t luma = f->y[y * f->yPitch + x];
      const uint8_t* chroma = f->uv + (y >> shiftY) * f->uvPitch + 2 * (x >> shiftX);
      if (luma < 16 || luma > 235 || std::min(chroma[0], chroma[1]) < 16 || std::max(chroma[0], chroma[1]) > 240)
        continue;
      ++compared;
      const Px a = Unpack(shader.at(x, y)), b = Unpack(processor.at(x, y));
      const int most = std::max({std::abs(a.b - b.b), std::abs(a.g - b.g), std::abs(a.r - b.r), std::abs(a.a - b.a)});
      largest = std::max(largest, most);
      beyond += most > 3;
    }
  EXPECT_GT(compared, shader.width * shader.height * 3 / 4);
  EXPECT_EQ(beyond, 0) << "largest difference " << largest;
}

class MovieDisplayTest : public plavo_test::HardwareLibraryTest, public ::testing::WithParamInterface<const char*> {
 protected:
  MovieDisplayTest() : HardwareLibraryTest("movie-display", 320, 240) {}
  std::string Graphics() const override { return GetParam(); }
  void SetUp() override {
    SetWindowTitle("MovieDisplayTest");
    HardwareLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(GraphSystem.ProgrammableShaders, 1);
    g_fakeMicroseconds = 5000000;
    Movie_SetTimeSource(FakeClock);
  }
  void TearDown() override {
    Movie_SetTimeSource(nullptr);
    HardwareLibraryTest::TearDown();
  }
  bool d3d9() const { return std::string(GetParam()) == "d3d9"; }
  // The device lets every texture go: a lost Direct3D 9 device, a restored Direct3D 11 one.
  void LoseTextures() {
    if (d3d9()) {
      D3D9StandIn_LoseDevices(D3DERR_DEVICELOST);
      Graphics_Platform_CheckDeviceOnActivate();
    } else {
      ASSERT_EQ(Graphics_Screen_RestoreSystem(), 0);
    }
    ASSERT_EQ(Graphics_BackendSelector, d3d9() ? kGraphicsBackendD3D9 : kGraphicsBackendD3D11);
  }

  // The movie written as a file and loaded as a graph with the movie open settings given.
  int LoadMovie(const MovieEncodeSettings& settings, const MOVIE_OPEN_PARAM& open = {}) {
    const std::vector<uint8_t> bytes = plavo::tools::EncodeTestMovie(settings);
    EXPECT_FALSE(bytes.empty());
    const std::string path = (dir_ / ("movie" + std::to_string(++movies_) + ".ogv")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    path_ = WidePath(path);
    GRAPHLOAD_REQUEST r;
    Graphics_Image_InitLoadRequest(&r, nullptr, 0, -1, 1, 0);
    r.param.movie = open;
    r.path = path_.c_str();
    return Graphics_Image_LoadGraph(&r, 0, 0);
  }
  static THEORA_DECODER* Decoder(int graph) {
    GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
    MOVIE_HANDLE_DATA* m = g != nullptr && g->source != nullptr ? Movie_GetRecord(g->source->movie) : nullptr;
    return m != nullptr ? m->decoder : nullptr;
  }
  // Moves the playing movie's clock to a frame (30 per second) and draws the graph.
  void ShowFrame(int graph, int frame) {
    g_fakeMicroseconds = start_ + static_cast<uint64_t>(frame) * 1000000 / 30 + 1;
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    ASSERT_EQ(Theora_GetCurrentFrame(Decoder(graph)), frame);
  }
  void Play(int graph) {
    start_ = g_fakeMicroseconds;
    ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  }
  // An eight-frame movie whose picture changes everywhere, loaded and playing; -1 when it did
  // not load.
  int PlayBusyMovie() {
    MovieEncodeSettings settings;
    settings.frames = 8;
    settings.pattern = MoviePattern::kBusy;
    const int graph = LoadMovie(settings);
    if (graph >= 0) Play(graph);
    return graph;
  }
  void Save(const Image& img, const std::string& name) {
    KeepPicture(img.width, img.height, img.pixels.data(), std::string(GetParam()) + "_" + name);
  }

  std::u16string path_;
  int movies_ = 0;
  uint64_t start_ = 0;
};

// Every chroma layout, at a picture size that is not a whole number of coded blocks, with a
// picture that changes everywhere and a flat grey ramp beside a strong colour.
TEST_P(MovieDisplayTest, ShaderConversionMatchesTheProcessorConversion) {
  struct Case {
    int chroma;
    MoviePattern pattern;
    const char* name;
  };
  for (const Case c : {Case{0, MoviePattern::kBusy, "busy_420"}, Case{2, MoviePattern::kBusy, "busy_422"},
                       Case{3, MoviePattern::kBusy, "busy_444"}, Case{0, MoviePattern::kRampAndColour, "ramp_420"}}) {
    SCOPED_TRACE(c.name);
    MovieEncodeSettings settings;
    settings.width = 72;
    settings.height = 40;
    settings.frames = 12;
    settings.chroma = c.chroma;
    settings.pattern = c.pattern;
    const int graph = LoadMovie(settings);
    ASSERT_GE(graph, 0);
    THEORA_DECODER* d = Decoder(graph);
    ASSERT_NE(d, nullptr);
    Play(graph);
    for (int frame : {0, 5, 11}) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      ASSERT_NO_FATAL_FAILURE(ShowFrame(graph, frame));
      // The planes went to the graphs, and the processor did not convert this frame (the open
      // converted the first one).
      ASSERT_NE(Theora_GetYGraph(d), -1);
      ASSERT_NE(Theora_GetUVGraph(d), -1);
      EXPECT_EQ(d->yuvGraphsReady, 1);
      if (frame != 0) {
        EXPECT_EQ(d->rgbReady, 0);
      }
      const Image shader = filter_test::Read(graph);
      const Image processor = ProcessorPicture(d);
      ASSERT_EQ(shader.width, 72);
      ASSERT_EQ(shader.height, 40);
      ASSERT_EQ(processor.width, 72);
      ExpectSamePicture(shader, processor, d);
      if (frame == 5) {
        Save(shader, std::string(c.name) + "_shader");
        Save(processor, std::string(c.name) + "_processor");
      }
    }
    // The planes' graphs go with the movie.
    const int y = Theora_GetYGraph(d), uv = Theora_GetUVGraph(d);
    ASSERT_EQ(ReleaseHandle(graph), 0);
    EXPECT_EQ(Graphics_Image_GetGraphInfo(y), nullptr);
    EXPECT_EQ(Graphics_Image_GetGraphInfo(uv), nullptr);
  }
}

// The open setting that forbids the shader conversion keeps the frames on the processor.
TEST_P(MovieDisplayTest, ForbiddenShaderConversionTakesTheRgbFrame) {
  MovieEncodeSettings settings;
  settings.frames = 8;
  settings.pattern = MoviePattern::kRampAndColour;
  const int graph = LoadMovie(settings, {.rightHalfAlpha = 0, .useAlpha = 0, .noYuvGraphs = 1});
  ASSERT_GE(graph, 0);
  THEORA_DECODER* d = Decoder(graph);
  Play(graph);
  ASSERT_NO_FATAL_FAILURE(ShowFrame(graph, 6));
  EXPECT_EQ(Theora_GetYGraph(d), -1);
  EXPECT_EQ(d->rgbReady, 1);
  const Image shown = filter_test::Read(graph);
  EXPECT_NEAR(Unpack(shown.at(8, 24)).g, GreyOf(16 + 3 * 6), 2);
  EXPECT_LE(Compare(shown, ProcessorPicture(d), 1).beyond, 0);
  ReleaseHandle(graph);
}

// Frames whose right half carries the alpha of the left: the shader form (the filter's alpha-half
// type) and the RGB form give the same half-width picture with the same alpha.
TEST_P(MovieDisplayTest, AlphaHalfAgreesWithTheRgbFrame) {
  MovieEncodeSettings settings;
  settings.frames = 8;
  settings.pattern = MoviePattern::kRampAndColour;  // the right half's strong red is the alpha
  Image pictures[2];
  for (int forbid = 0; forbid < 2; ++forbid) {
    const int graph = LoadMovie(settings, {.rightHalfAlpha = 1, .useAlpha = 0, .noYuvGraphs = forbid});
    ASSERT_GE(graph, 0);
    Play(graph);
    ASSERT_NO_FATAL_FAILURE(ShowFrame(graph, 6));
    EXPECT_EQ(Theora_GetYGraph(Decoder(graph)) != -1, forbid == 0);
    pictures[forbid] = filter_test::Read(graph);
    ReleaseHandle(graph);
  }
  ASSERT_EQ(pictures[0].width, 32);
  const Px p = Unpack(pictures[0].at(8, 24));
  EXPECT_NEAR(p.g, GreyOf(16 + 3 * 6), 2);
  EXPECT_NEAR(p.a, 254, 3);
  const Difference diff = Compare(pictures[0], pictures[1], 3);
  EXPECT_EQ(diff.beyond, 0) << "largest difference " << diff.largest;
}

// The device lets every texture go (a lost Direct3D 9 device; a reset of the Direct3D 11 one):
// the movie is told, and the next draw fills the planes and the graph again.
TEST_P(MovieDisplayTest, LostTexturesAreFilledByTheNextDraw) {
  const int graph = PlayBusyMovie();
  ASSERT_GE(graph, 0);
  THEORA_DECODER* d = Decoder(graph);
  ASSERT_NO_FATAL_FAILURE(ShowFrame(graph, 3));
  const Image before = filter_test::Read(graph);
  ASSERT_EQ(d->yuvGraphsReady, 1);
  ASSERT_NO_FATAL_FAILURE(LoseTextures());
  EXPECT_EQ(d->yuvGraphsReady, 0);
  ASSERT_NO_FATAL_FAILURE(ShowFrame(graph, 3));
  EXPECT_EQ(d->yuvGraphsReady, 1);
  const Image after = filter_test::Read(graph);
  EXPECT_EQ(Compare(after, before, 0).beyond, 0);
  ExpectSamePicture(after, ProcessorPicture(d), d);
  ReleaseHandle(graph);
}

// A frame whose planes cannot reach their graphs (a texture lock fails) is shown from the
// processor's conversion of that frame, not from the planes an earlier frame left in the graphs;
// the next frame goes through the planes again.
TEST_P(MovieDisplayTest, AFrameWhosePlanesCannotBeFilledTakesItsRgbFrame) {
  if (!d3d9()) GTEST_SKIP() << "only the Direct3D 9 stand-in can be told to fail a texture lock";
  const int graph = PlayBusyMovie();
  ASSERT_GE(graph, 0);
  THEORA_DECODER* d = Decoder(graph);
  ASSERT_NO_FATAL_FAILURE(ShowFrame(graph, 3));
  ASSERT_EQ(d->yuvGraphsReady, 1);
  const Image third = filter_test::Read(graph);
  D3D9StandIn_FailLocks(1, 0);  // the luma plane's transfer
  ASSERT_NO_FATAL_FAILURE(ShowFrame(graph, 5));
  D3D9StandIn_FailLocks(0, 0);
  EXPECT_EQ(d->yuvGraphsReady, 0);
  EXPECT_EQ(d->rgbReady, 1);
  const Image fifth = filter_test::Read(graph);
  const Image processor = ProcessorPicture(d);
  EXPECT_GT(Compare(fifth, third, 3).beyond, 0);
  EXPECT_LE(Compare(fifth, processor, 1).beyond, 0);
  ASSERT_NO_FATAL_FAILURE(ShowFrame(graph, 6));
  EXPECT_EQ(d->yuvGraphsReady, 1);
  ExpectSamePicture(filter_test::Read(graph), ProcessorPicture(d), d);
  ReleaseHandle(graph);
}

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// The movies the platform players play, drawn as graphs: ffmpeg's test pattern (64 x 48, ten
// frames at 25 per second) against FFmpeg's own decode of it.
class PlatformMovieDisplayTest : public MovieDisplayTest {
 protected:
  static constexpr int kWidth = 64, kHeight = 48;
  enum class Player { kSourceReader, kFilterGraph };

  void SetUp() override {
    MovieDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
    WinApi_EnsureLoaded();
    reader_ = WinApiTable.MFCreateSourceReaderFromURL;
  }
  void TearDown() override {
    WinApiTable.MFCreateSourceReaderFromURL = reader_;
    MovieDisplayTest::TearDown();
  }

  // Writes the movie and FFmpeg's decode of it (4:2:0 planes of every frame); the path.
  std::string Make(const std::string& name, const std::string& codec) {
    const std::string path = (dir_ / name).string();
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 " + codec + " '" +
                             path + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(make.c_str()), 0) << make;
    const std::string decode = "ffmpeg -v error -y -i '" + path +
                               "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + path + ".yuv' >/dev/null 2>&1";
    EXPECT_EQ(std::system(decode.c_str()), 0) << decode;
    std::ifstream in(path + ".yuv", std::ios::binary);
    reference_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_EQ(reference_.size(), size_t(10) * kWidth * kHeight * 3 / 2);
    return path;
  }
  // The movie loaded as a graph by the player asked for.
  int Load(const std::string& path, Player player, const MOVIE_OPEN_PARAM& open = {}) {
    WinApiTable.MFCreateSourceReaderFromURL = player == Player::kSourceReader ? reader_ : nullptr;
    path_ = WidePath(path);
    GRAPHLOAD_REQUEST r;
    Graphics_Image_InitLoadRequest(&r, nullptr, 0, -1, 1, 0);
    r.param.movie = open;
    r.path = path_.c_str();
    const int graph = Graphics_Image_LoadGraph(&r, 0, 0);
    if (graph >= 0) {
      EXPECT_EQ(Record(graph)->platform.graphBuilder != nullptr, player == Player::kFilterGraph);
    }
    return graph;
  }
  static MOVIE_HANDLE_DATA* Record(int graph) {
    GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
    return g != nullptr && g->source != nullptr ? Movie_GetRecord(g->source->movie) : nullptr;
  }
  // Shows a frame: the source reader's clock is moved to it and the graph drawn; the filter
  // graph, paused, seeks there and the graph is drawn until its renderer has delivered it.
  void Show(int graph, Player player, int frame) {
    MOVIE_HANDLE_DATA* m = Record(graph);
    if (player == Player::kSourceReader) {
      const uint64_t rate = uint64_t(m->platform.rateNumerator) * 65536 / m->platform.rateDenominator;
      g_fakeMicroseconds = start_ + (uint64_t(frame) * 65536000000ULL + rate - 1) / rate;
      ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
      ASSERT_EQ(m->platform.targetFrame, frame);
      return;
    }
    ASSERT_EQ(m->platform.mediaControl->Pause(), S_OK);
    ASSERT_EQ(Movie_Seek(m->head.handle, frame * 40), 0);
    m->newFrame = 0;
    for (int i = 0; i < 2000 && !m->newFrame; ++i) {
      ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
      if (!m->newFrame) usleep(5000);
    }
    ASSERT_TRUE(m->newFrame) << "no frame delivered after the seek to " << frame;
  }
  // FFmpeg's decode of a frame at a pixel.
  struct Sample {
    int y, u, v;
  };
  Sample SampleAt(int frame, int x, int y) const {
    const uint8_t* luma = reference_.data() + size_t(frame) * kWidth * kHeight * 3 / 2;
    const uint8_t* u = luma + kWidth * kHeight;
    const uint8_t* v = u + (kWidth / 2) * (kHeight / 2);
    const int chroma = (y / 2) * (kWidth / 2) + x / 2;
    return {luma[y * kWidth + x], u[chroma], v[chroma]};
  }
  bool InVideoRange(int frame, int x, int y) const {
    const Sample s = SampleAt(frame, x, y);
    return s.y >= 16 && s.y <= 235 && std::min(s.u, s.v) >= 16 && std::max(s.u, s.v) <= 240;
  }
  // The graph's picture against FFmpeg's decode of the frame turned into colour by the
  // processor's formula. Samples outside the video range are clipped when the planes are
  // widened for the shader, so their pixels are not compared (the pattern's black, white and
  // strongest colours); most of the picture lies in range.
  void ExpectFrame(const Image& shown, int frame, int tolerance) {
    ASSERT_EQ(shown.width, kWidth);
    ASSERT_EQ(shown.height, kHeight);
    int compared = 0, beyond = 0, largest = 0;
    for (int py = 0; py < kHeight; ++py)
      for (int px = 0; px < kWidth; ++px) {
        if (!InVideoRange(frame, px, py)) continue;
        ++compared;
        const Sample s = SampleAt(frame, px, py);
        const plavo_test::VideoRangeRgb want = plavo_test::ToRgbVideoRange(s.y, s.u, s.v);
        const Px got = Unpack(shown.at(px, py));
        const int most = std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b),
                                   std::abs(got.a - 255)});
        largest = std::max(largest, most);
        beyond += most > tolerance;
      }
    EXPECT_GT(compared, kWidth * kHeight / 2);
    EXPECT_EQ(beyond, 0) << "largest difference " << largest;
  }
  void Play(int graph, Player player) {
    start_ = g_fakeMicroseconds;
    if (player == Player::kSourceReader) {
      ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
    }
  }
  // Loads the movie through a player, starts it and shows a frame through the planes.
  void ShowThroughPlanes(const std::string& path, Player player, int frame, int* graph) {
    *graph = Load(path, player);
    ASSERT_GE(*graph, 0);
    ASSERT_NO_FATAL_FAILURE(Play(*graph, player));
    ASSERT_NO_FATAL_FAILURE(Show(*graph, player, frame));
    ASSERT_EQ(Record(*graph)->platform.yuvGraphsReady, 1);
  }

  decltype(WinApiTable.MFCreateSourceReaderFromURL) reader_ = nullptr;
  std::vector<uint8_t> reference_;
};

struct PlatformCase {
  const char* file;
  const char* codec;
};
constexpr PlatformCase kPlatformCases[] = {{"mpeg1.mpg", "-c:v mpeg1video"}, {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p"}};

// Both players hand every picture to the shader as a Y graph and a UV graph, and the picture
// drawn is FFmpeg's decode of the frame in the processor's colours; the source reader converts
// nothing on the processor, and the planes' graphs go with the movie.
TEST_P(PlatformMovieDisplayTest, PlayersHandTheirPlanesToTheShader) {
  for (const Player player : {Player::kSourceReader, Player::kFilterGraph}) {
    for (const PlatformCase& c : kPlatformCases) {
      SCOPED_TRACE(std::string(player == Player::kSourceReader ? "source reader " : "filter graph ") + c.file);
      const std::string path = Make(c.file, c.codec);
      const int graph = Load(path, player);
      ASSERT_GE(graph, 0);
      MOVIE_HANDLE_DATA* m = Record(graph);
      ASSERT_NO_FATAL_FAILURE(Play(graph, player));
      for (const int frame : {0, 4, 9}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_NO_FATAL_FAILURE(Show(graph, player, frame));
        ASSERT_NE(m->yGraph, -1);
        ASSERT_NE(m->uvGraph, -1);
        EXPECT_EQ(m->platform.yuvGraphsReady, 1);
        if (player == Player::kSourceReader) {
          EXPECT_EQ(m->platform.rgbReady, 0);
        } else {
          m->platform.renderer->LockFrame();
          EXPECT_NE(m->platform.renderer->YPlane(), nullptr);
          m->platform.renderer->UnlockFrame();
        }
        const Image shown = filter_test::Read(graph);
        ExpectFrame(shown, frame, 3);
        if (frame == 4) Save(shown, std::string(player == Player::kSourceReader ? "reader_" : "graph_") + c.file);
      }
      const int y = m->yGraph, uv = m->uvGraph;
      ASSERT_EQ(ReleaseHandle(graph), 0);
      EXPECT_EQ(Graphics_Image_GetGraphInfo(y), nullptr);
      EXPECT_EQ(Graphics_Image_GetGraphInfo(uv), nullptr);
    }
  }
}

// The open setting that forbids the shader conversion keeps both players' pictures on the
// processor.
TEST_P(PlatformMovieDisplayTest, ForbiddenShaderConversionTakesTheRgbFrame) {
  const std::string path = Make("mpeg1.mpg", "-c:v mpeg1video");
  for (const Player player : {Player::kSourceReader, Player::kFilterGraph}) {
    SCOPED_TRACE(player == Player::kSourceReader ? "source reader" : "filter graph");
    const int graph = Load(path, player, {.rightHalfAlpha = 0, .useAlpha = 0, .noYuvGraphs = 1});
    ASSERT_GE(graph, 0);
    MOVIE_HANDLE_DATA* m = Record(graph);
    ASSERT_NO_FATAL_FAILURE(Play(graph, player));
    ASSERT_NO_FATAL_FAILURE(Show(graph, player, 6));
    EXPECT_EQ(m->yGraph, -1);
    EXPECT_EQ(m->uvGraph, -1);
    ExpectFrame(filter_test::Read(graph), 6, 2);
    ReleaseHandle(graph);
  }
}

// Frames whose right half carries the alpha of the left: the shader form and the RGB form give
// the same half-width picture with the same alpha, in both players.
TEST_P(PlatformMovieDisplayTest, AlphaHalfAgreesWithTheRgbFrame) {
  const std::string path = Make("mpeg1.mpg", "-c:v mpeg1video");
  for (const Player player : {Player::kSourceReader, Player::kFilterGraph}) {
    SCOPED_TRACE(player == Player::kSourceReader ? "source reader" : "filter graph");
    Image pictures[2];
    for (int forbid = 0; forbid < 2; ++forbid) {
      const int graph = Load(path, player, {.rightHalfAlpha = 1, .useAlpha = 0, .noYuvGraphs = forbid});
      ASSERT_GE(graph, 0);
      ASSERT_NO_FATAL_FAILURE(Play(graph, player));
      ASSERT_NO_FATAL_FAILURE(Show(graph, player, 6));
      EXPECT_EQ(Record(graph)->yGraph != -1, forbid == 0);
      pictures[forbid] = filter_test::Read(graph);
      ReleaseHandle(graph);
    }
    ASSERT_EQ(pictures[0].width, kWidth / 2);
    ASSERT_EQ(pictures[1].width, kWidth / 2);
    // A pixel's colour comes from the left half's samples and its alpha from the right half's.
    int compared = 0, beyond = 0, largest = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth / 2; ++x) {
        if (!InVideoRange(6, x, y) || !InVideoRange(6, x + kWidth / 2, y)) continue;
        ++compared;
        const Px a = Unpack(pictures[0].at(x, y)), b = Unpack(pictures[1].at(x, y));
        const int most = std::max({std::abs(a.b - b.b), std::abs(a.g - b.g), std::abs(a.r - b.r), std::abs(a.a - b.a)});
        largest = std::max(largest, most);
        beyond += most > 3;
      }
    EXPECT_GT(compared, kWidth / 2 * kHeight / 2);
    EXPECT_EQ(beyond, 0) << "largest difference " << largest;
    if (player == Player::kSourceReader) {
      Save(pictures[0], "alpha_half_shader");
      Save(pictures[1], "alpha_half_processor");
    }
  }
}

// The device lets every texture go: the next draw fills the planes and the graph again, with the
// picture the movie stands on (the filter graph, paused, has no new frame to deliver).
TEST_P(PlatformMovieDisplayTest, LostTexturesAreFilledByTheNextDraw) {
  const std::string path = Make("mpeg1.mpg", "-c:v mpeg1video");
  for (const Player player : {Player::kSourceReader, Player::kFilterGraph}) {
    SCOPED_TRACE(player == Player::kSourceReader ? "source reader" : "filter graph");
    int graph = -1;
    ASSERT_NO_FATAL_FAILURE(ShowThroughPlanes(path, player, 3, &graph));
    MOVIE_HANDLE_DATA* m = Record(graph);
    const Image before = filter_test::Read(graph);
    ASSERT_NO_FATAL_FAILURE(LoseTextures());
    EXPECT_EQ(m->platform.yuvGraphsReady, 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(m->platform.yuvGraphsReady, 1);
    const Image after = filter_test::Read(graph);
    EXPECT_EQ(Compare(after, before, 0).beyond, 0);
    ExpectFrame(after, 3, 3);
    ReleaseHandle(graph);
  }
}

// A frame whose planes cannot reach their graphs (a texture lock fails) is shown converted on
// the processor, not as the planes an earlier frame left in the graphs; the next frame goes
// through the planes again.
TEST_P(PlatformMovieDisplayTest, AFrameWhosePlanesCannotBeFilledIsConvertedOnTheProcessor) {
  if (!d3d9()) GTEST_SKIP() << "only the Direct3D 9 stand-in can be told to fail a texture lock";
  const std::string path = Make("mpeg1.mpg", "-c:v mpeg1video");
  for (const Player player : {Player::kSourceReader, Player::kFilterGraph}) {
    SCOPED_TRACE(player == Player::kSourceReader ? "source reader" : "filter graph");
    int graph = -1;
    ASSERT_NO_FATAL_FAILURE(ShowThroughPlanes(path, player, 3, &graph));
    MOVIE_HANDLE_DATA* m = Record(graph);
    // The luma plane's transfer fails: the source reader's in the clock's read and again in
    // the frame copy's retry, the filter graph's in its update.
    D3D9StandIn_FailLocks(player == Player::kSourceReader ? 2 : 1, 0);
    ASSERT_NO_FATAL_FAILURE(Show(graph, player, 6));
    D3D9StandIn_FailLocks(0, 0);
    EXPECT_EQ(m->platform.yuvGraphsReady, 0);
    ExpectFrame(filter_test::Read(graph), 6, 2);
    ASSERT_NO_FATAL_FAILURE(Show(graph, player, 9));
    EXPECT_EQ(m->platform.yuvGraphsReady, 1);
    ExpectFrame(filter_test::Read(graph), 9, 3);
    ReleaseHandle(graph);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, PlatformMovieDisplayTest, ::testing::Values("d3d11", "d3d9"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Backends, MovieDisplayTest, ::testing::Values("d3d11", "d3d9"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace ZeRad
