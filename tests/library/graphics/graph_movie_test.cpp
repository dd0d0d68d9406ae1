// Graph movies: a movie file loads as a graph of its frame size, each draw shows the frame of
// the movie's clock (a golden picture of frames drawn at their times), sub-graphs share the
// movie, and the playback calls answer for graphs without a movie and for deleted graphs.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "graphics_fixture.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_movie.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/screen_flip.h"
#include "library/image/png_libpng.h"
#include "library/movie/movie_fixture.h"

namespace ZeRad {
namespace {

using plavo::tools::MovieEncodeSettings;

class GraphMovieTest : public MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    StartGraphicsAlone(1);
  }
  void TearDown() override {
    Graphics_End();
    MovieTest::TearDown();
  }
  int LoadMovieGraph() {
    MovieEncodeSettings settings;
    settings.frames = 40;
    settings.pattern = plavo::tools::MoviePattern::kRampAndColour;
    const std::string path = WriteFile("ramp.ogv", Encode(settings));
    return LoadGraphFile(WidePath(path).c_str());
  }
};

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(GraphMovieTest, EachDrawShowsTheFrameOfTheClock) {
  const int graph = LoadMovieGraph();
  ASSERT_NE(graph, -1);
  int w = 0, h = 0;
  ASSERT_EQ(GetGraphDimensions(graph, &w, &h), 0);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  EXPECT_EQ(GetGraphMovieTotalFrames(graph), 40);
  EXPECT_EQ(GetGraphMovieFrameTime(graph), 33333);
  const int right = CreateSubGraph(32, 0, 32, 48, graph);
  ASSERT_NE(right, -1);
  EXPECT_EQ(GetGraphMovieTotalFrames(right), 40);
  ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  EXPECT_EQ(GetGraphMovieState(right), 1);
  const uint64_t start = g_fakeMicroseconds;
  // Frame by frame at 30 per second: the whole graph at the top left every frame, and a copy
  // of five chosen frames in a row below, the sub-graph beside the last.
  const int shown[] = {0, 10, 20, 30, 39};
  int next = 0;
  for (int frame = 0; frame < 40; ++frame) {
    g_fakeMicroseconds = start + static_cast<uint64_t>(frame) * 1000000 / 30 + 1;
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    if (next < 5 && shown[next] == frame) {
      ASSERT_EQ(DrawGraphAt(64 * next, 48, graph, 0), 0);
      ++next;
    }
  }
  ASSERT_EQ(DrawGraphAt(320, 48, right, 0), 0);
  // The software renderer takes the processor's RGB frames: the planes never become graphs.
  const MOVIE_HANDLE_DATA* m = Movie_GetRecord(Graphics_Image_GetGraphInfo(graph)->source->movie);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Theora_GetYGraph(m->decoder), -1);
  EXPECT_EQ(Theora_GetUVGraph(m->decoder), -1);
  BASEIMAGE screen{};
  ASSERT_EQ(CreateXRGB8BaseImage(352, 96, &screen), 0);
  ASSERT_EQ(GetDrawTargetImage(0, 0, 352, 96, &screen), 0);
  for (int k = 0; k < 5; ++k) {
    const Bgr p = PixelAt(&screen, 64 * k + 8, 70);
    EXPECT_NEAR(p.g, GreyOf(16 + 3 * shown[k]), 2) << "frame " << shown[k];
    const Bgr red = PixelAt(&screen, 64 * k + 56, 70);
    EXPECT_NEAR(red.r, 254, 3);
  }
  EXPECT_NEAR(PixelAt(&screen, 8, 8).g, GreyOf(16 + 3 * 39), 2);
  EXPECT_NEAR(PixelAt(&screen, 330, 70).r, 254, 3);
  // The golden picture (rewritten when PLAVO_WRITE_GOLDEN is set).
  const char* source = std::getenv("PLAVO_SOURCE_DIR");
  if (source != nullptr) {
    const std::string golden = std::string(source) + "/tests/fixtures/movie/graph_movie.png";
    if (std::getenv("PLAVO_WRITE_GOLDEN") != nullptr) {
      std::vector<uint8_t> png;
      ASSERT_EQ(BaseImage_Encode_Png(&screen, 9, &png), 0);
      std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    BASEIMAGE want{};
    ASSERT_EQ(BaseImage_Decode_PngLib(ReadBytes(golden), &want, 0), 0) << golden;
    ASSERT_EQ(want.Width, screen.Width);
    ASSERT_EQ(want.Height, screen.Height);
    int differing = 0;
    for (int y = 0; y < screen.Height; ++y)
      for (int x = 0; x < screen.Width; ++x) {
        const Bgr a = PixelAt(&screen, x, y);
        const auto* b = static_cast<const uint8_t*>(want.Pixels) + y * want.Pitch + x * want.ColorFormat.BytesPerPixel;
        const bool bgr = want.ColorFormat.BlueShift == 0;
        const int wb = bgr ? b[0] : b[2], wr = bgr ? b[2] : b[0];
        differing += a.b != wb || a.g != b[1] || a.r != wr;
      }
    EXPECT_EQ(differing, 0);
    FreeBaseImage(&want);
  }
  FreeBaseImage(&screen);
  // The movie lives as long as a graph of its source does.
  ASSERT_EQ(ReleaseHandle(graph), 0);
  EXPECT_EQ(GetGraphMovieTotalFrames(graph), -1);
  EXPECT_EQ(GetGraphMovieTotalFrames(right), 40);
  ReleaseHandle(right);
}

TEST_F(GraphMovieTest, GraphsWithoutAMovieAndFilesThatAreNeither) {
  const int plain = CreateBlankGraph(16, 16);
  ASSERT_NE(plain, -1);
  EXPECT_EQ(PlayGraphMovie(plain, 1, 0), 0);
  EXPECT_EQ(GetGraphMovieTotalFrames(plain), 0);
  EXPECT_EQ(GetGraphMovieFrameTime(plain), 0);
  EXPECT_EQ(SeekGraphMovie(12345678, 0), -1);
  EXPECT_EQ(GetGraphMovieFrameTime(12345678), -1);
  const std::string junk = WriteFile("junk.ogv", std::vector<uint8_t>(300, 0x5A));
  EXPECT_EQ(LoadGraphFile(WidePath(junk).c_str()), -1);
  // Seeking and pausing through the graph reach the movie.
  const int graph = LoadMovieGraph();
  ASSERT_NE(graph, -1);
  ASSERT_EQ(SeekGraphMovie(graph, 1000), 0);
  EXPECT_EQ(GetGraphMovieTime(graph), 1000);
  EXPECT_EQ(SeekGraphMovie(graph, 5000), -1);
  ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
  ASSERT_EQ(PauseGraphMovie(graph, 0), 0);
  EXPECT_EQ(GetGraphMovieState(graph), 0);
  EXPECT_EQ(SetGraphMoviePlaySpeed(graph, 0.5), 0);
  EXPECT_EQ(SetGraphMovieVolume(5000, graph), 0);
}

}  // namespace
}  // namespace ZeRad
