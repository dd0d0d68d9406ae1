// The video sample conversions against the BT.601 formula, and the library's graph filters
// driven through the platform graph: the movie renderer (subtypes, bottom-up rows, planes with
// and without pixel shaders), the sample grabber's type filter and callback, the memory reader's
// reads, and the WAVE writer's file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <functional>
#include <map>
#include <vector>

#include "library/image/movie_image.h"
#include "library/media/media_graph_filters.h"

namespace ZeRad {
namespace {

// Bounds are tested before rounding, so -40.4 gives 0 and 255.3 gives 255, while 254.6 passes both
// tests and rounds to 255. The result always fits a byte.
int Clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(std::lround(v)); }

// A picture given by its Y, U and V per pixel (chroma taken at each layout's subsampling).
struct Pattern {
  // Width and height in pixels. Packed needs an even width, and Planar needs sizes that the chroma
  // shifts divide evenly, because it drops any remainder.
  int w, h;
  // The three formulas stay inside a byte: Y runs from 16 to 235, U from 40 to 219 and V from 31
  // to 220, so the casts in the sample builders lose nothing. The multipliers differ between x and
  // y and between the channels, so swapped rows, columns or chroma bytes show up as wrong values.
  int Y(int x, int y) const { return 16 + (x * 23 + y * 41) % 220; }
  int U(int cx, int cy) const { return 40 + (cx * 57 + cy * 31) % 180; }
  int V(int cx, int cy) const { return 220 - (cx * 43 + cy * 29) % 190; }
};

// One sample layout under test. The shifts turn a pixel position into its chroma position, and
// they must agree with the sample that make builds, because the test uses them to work out the
// expected colours. Both conversion functions return 0 on success.
struct LayoutCase {
  const char* name;
  int xShift, yShift;
  std::function<std::vector<uint8_t>(const Pattern&)> make;
  int (*toXrgb)(const void*, int, int, BASEIMAGE*);
  int (*toPlanes)(const void*, int, int, const MOVIE_PLANES*);
};

// Builds a layout with four bytes for two pixels. The three offsets place the first luma byte, U
// and V within that group, and the second luma byte sits two after the first. Offsets 0, 1, 3 give
// Y U Y V, and 1, 0, 2 give U Y V Y. An odd width would make the last group run past its row.
std::vector<uint8_t> Packed(const Pattern& p, int yAt, int uAt, int vAt) {
  std::vector<uint8_t> out(static_cast<size_t>(p.w) * 2 * p.h);
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; x += 2) {
      // Two bytes per pixel, so the pair starting at x = 2 in row 1 of an 8-wide picture begins at
      // byte 16 + 4 = 20.
      uint8_t* q = out.data() + y * p.w * 2 + x * 2;
      q[yAt] = static_cast<uint8_t>(p.Y(x, y));
      q[yAt + 2] = static_cast<uint8_t>(p.Y(x + 1, y));
      q[uAt] = static_cast<uint8_t>(p.U(x / 2, y));
      q[vAt] = static_cast<uint8_t>(p.V(x / 2, y));
    }
  }
  return out;
}

// Builds a full luma plane followed by chroma, either as rows of pairs or as two separate planes.
// For 8x4 with both shifts 1, each form gives 32 luma bytes and 16 chroma bytes, 48 in all. vFirst
// matters only for separate planes; interleaved rows always put U before V.
std::vector<uint8_t> Planar(const Pattern& p, int xShift, int yShift, bool interleaved, bool vFirst) {
  std::vector<uint8_t> out;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) out.push_back(static_cast<uint8_t>(p.Y(x, y)));
  const int cw = p.w >> xShift, ch = p.h >> yShift;
  if (interleaved) {
    // Rows of U,V pairs with the luma's pitch.
    for (int y = 0; y < ch; ++y) {
      // The row is as long as a luma row even when the pairs don't fill it. With xShift 2 and
      // width 8 there are two pairs, so four bytes are used and four stay zero; a converter that
      // assumed tightly packed pairs would go wrong from the second row.
      std::vector<uint8_t> row(static_cast<size_t>(p.w), 0);
      for (int x = 0; x < cw; ++x) {
        row[2 * x] = static_cast<uint8_t>(p.U(x, y));
        row[2 * x + 1] = static_cast<uint8_t>(p.V(x, y));
      }
      out.insert(out.end(), row.begin(), row.end());
    }
  } else {
    for (int plane = 0; plane < 2; ++plane) {
      // True when this pass writes V. With vFirst set, pass 0 gives true == true, so V comes
      // first, and pass 1 gives false == true, so U follows. With vFirst clear both results flip.
      const bool v = (plane == 0) == vFirst;
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) out.push_back(static_cast<uint8_t>(v ? p.V(x, y) : p.U(x, y)));
    }
  }
  return out;
}

// The shifts stand twice in the planar rows, once as fields and once in the call to Planar, and
// the two must be changed together. The packed rows have yShift 0 because Packed writes chroma for
// every line.
const LayoutCase kLayouts[] = {
    {"YV12", 1, 1, [](const Pattern& p) { return Planar(p, 1, 1, false, true); }, MovieImage_YV12ToXRGB8, MovieImage_YV12ToPlanes},
    {"NV12", 1, 1, [](const Pattern& p) { return Planar(p, 1, 1, true, false); }, MovieImage_NV12ToXRGB8, MovieImage_NV12ToPlanes},
    {"NV11", 2, 0, [](const Pattern& p) { return Planar(p, 2, 0, true, false); }, MovieImage_NV11ToXRGB8, MovieImage_NV11ToPlanes},
    {"YUY2", 1, 0, [](const Pattern& p) { return Packed(p, 0, 1, 3); }, MovieImage_YUY2ToXRGB8, MovieImage_YUY2ToPlanes},
    {"UYVY", 1, 0, [](const Pattern& p) { return Packed(p, 1, 0, 2); }, MovieImage_UYVYToXRGB8, MovieImage_UYVYToPlanes},
    {"YVYU", 1, 0, [](const Pattern& p) { return Packed(p, 0, 3, 1); }, MovieImage_YVYUToXRGB8, MovieImage_YVYUToPlanes},
};

TEST(MovieImageTest, EveryLayoutConvertsAndSplitsAsTheFormulaSays) {
  // Eight by four is small, yet it divides evenly by the largest shifts in the table: 2 across for
  // NV11 and 1 down for YV12 and NV12.
  const Pattern p{8, 4};
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> sample = c.make(p);
    BASEIMAGE image{};
    ASSERT_EQ(CreateXRGB8BaseImage(p.w, p.h, &image), 0);
    ASSERT_EQ(c.toXrgb(sample.data(), p.w, p.h, &image), 0);
    int worst = 0;
    for (int y = 0; y < p.h; ++y) {
      for (int x = 0; x < p.w; ++x) {
        // The expected colour is worked out in floating point. Pixel (0,0) has Y 16, U 40 and V
        // 220, which become 0, -88 and 92: red is 146.8 and rounds to 147, green is -40.4 and blue
        // -177.6, and both clamp to 0.
        const double Y = (p.Y(x, y) - 16) * 1.164;
        const double U = p.U(x >> c.xShift, y >> c.yShift) - 128.0;
        const double V = p.V(x >> c.xShift, y >> c.yShift) - 128.0;
        // Rows are found through the image's own pitch, which need not equal width times four.
        // Within a pixel the bytes run blue, green, red and then a fourth byte that must be 255.
        const auto* px = static_cast<const uint8_t*>(image.Pixels) + y * image.Pitch + x * 4;
        worst = std::max({worst, std::abs(px[2] - Clamp(Y + 1.596 * V)), std::abs(px[1] - Clamp(Y - 0.391 * U - 0.813 * V)),
                          std::abs(px[0] - Clamp(Y + 2.018 * U))});
        EXPECT_EQ(px[3], 255);
      }
    }
    // A difference of one step is allowed, so a converter may round differently from the
    // floating-point formula. The planes below get no such allowance, because they are plain
    // copies.
    EXPECT_LE(worst, 1);
    // The planes: Y as it is, U,V pairs at the chroma size.
    const int cw = p.w >> c.xShift, ch = p.h >> c.yShift;
    // The pitch of 16 is twice the picture's width, so a splitter that ignores the pitch it is
    // given puts its second row in the wrong place. The fill value 0xEE is 238, above anything the
    // pattern produces, so an untouched byte can't be mistaken for picture data.
    std::vector<uint8_t> yPlane(16 * p.h, 0xEE), uvPlane(16 * ch, 0xEE);
    const MOVIE_PLANES planes{yPlane.data(), 16, uvPlane.data(), 16};
    ASSERT_EQ(c.toPlanes(sample.data(), p.w, p.h, &planes), 0);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) ASSERT_EQ(yPlane[y * 16 + x], p.Y(x, y));
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        ASSERT_EQ(uvPlane[y * 16 + 2 * x], p.U(x, y));
        ASSERT_EQ(uvPlane[y * 16 + 2 * x + 1], p.V(x, y));
      }
      EXPECT_EQ(uvPlane[y * 16 + 2 * cw], 0xEE);  // nothing past the pairs
    }
    // An image smaller than the sample is refused, not overrun.
    BASEIMAGE small{};
    // Two pixels narrower but equally high, so width alone must be enough for the refusal.
    ASSERT_EQ(CreateXRGB8BaseImage(p.w - 2, p.h, &small), 0);
    EXPECT_EQ(c.toXrgb(sample.data(), p.w, p.h, &small), -1);
    FreeBaseImage(&small);
    FreeBaseImage(&image);
  }
}

// ---- a graph of test filters around the library's ----

// A source with one output pin offering one type; the test delivers samples itself.
class TestSource final : public dshow::BaseFilter {
 public:
  // The type is copied, format block included, so the caller keeps ownership of its own and frees
  // it separately. The destructor frees this copy.
  explicit TestSource(const AM_MEDIA_TYPE& type) : BaseFilter(u"Test Source"), pin_(this, u"Out") { DShow_CopyMediaType(&type_, &type); }
  ~TestSource() override { DShow_FreeMediaType(&type_); }
  int GetPinCount() override { return 1; }
  IPin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  // Types are listed by index until VFW_S_NO_MORE_ITEMS, so index 0 is the only one that yields a
  // type. The caller owns the copy it receives and has to free its format block.
  HRESULT OutputTypes(dshow::BasePin*, int index, AM_MEDIA_TYPE* type) override {
    if (index > 0) return VFW_S_NO_MORE_ITEMS;
    *type = AM_MEDIA_TYPE{};
    return DShow_CopyMediaType(type, &type_);
  }
  // Only the major type and subtype are compared. A proposal with a different format block is
  // accepted.
  HRESULT CheckOutput(dshow::BasePin*, const AM_MEDIA_TYPE* type) override {
    return type->majortype == type_.majortype && type->subtype == type_.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Copies the bytes into a new sample, stamps it with a one-unit time span and pushes it
  // downstream on the calling thread. The result is whatever the connected input returned. The
  // reference from creation is dropped here, so a receiver that wants the sample for longer must
  // hold its own.
  HRESULT Send(const std::vector<uint8_t>& bytes, int64_t start = 0) {
    IMediaSample* sample = DShow_CreateSample(static_cast<long>(bytes.size()));
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, bytes.data(), bytes.size());
    const int64_t stop = start + 1;
    sample->SetTime(&start, &stop);
    const HRESULT hr = pin_.Deliver(sample);
    sample->Release();
    return hr;
  }
  // Public so that tests can connect it and send flushes and segments through it directly, without
  // going through Send.
  dshow::OutputPin pin_;

 private:
  AM_MEDIA_TYPE type_{};
};

// Builds a video type whose header has only width and height filled in; the bit count stays zero,
// so the pixel layout is told by the subtype alone. A palette is placed straight after the header.
// A negative height means rows stored top-down. The caller must free the returned type.
AM_MEDIA_TYPE VideoType(const GUID& subtype, int width, int height, const std::vector<RGBQUAD>& palette = {}) {
  AM_MEDIA_TYPE t{};
  t.majortype = MEDIATYPE_Video;
  t.subtype = subtype;
  std::vector<uint8_t> format(sizeof(VIDEOINFOHEADER) + palette.size() * sizeof(RGBQUAD));
  VIDEOINFOHEADER info{};
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  std::memcpy(format.data(), &info, sizeof info);
  if (!palette.empty()) std::memcpy(format.data() + sizeof info, palette.data(), palette.size() * sizeof(RGBQUAD));
  DShow_SetFormat(&t, FORMAT_VideoInfo, format.data(), static_cast<ULONG>(format.size()));
  return t;
}

int ShaderModel200() { return 200; }
int NoShaders() { return 0; }

struct Graph {
  IGraphBuilder* graph = nullptr;
  Graph() {
    void* made = nullptr;
    // EXPECT is used because gtest's ASSERT macros return from the enclosing function and can't be
    // used in a constructor.
    EXPECT_EQ(Media_CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &made), S_OK);
    graph = static_cast<IGraphBuilder*>(made);
    // Samples render as they come.
    IMediaFilter* filter = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter));
    filter->SetSyncSource(nullptr);
    filter->Release();
  }
  ~Graph() { graph->Release(); }
  void Run() {
    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    control->Run();
    control->Release();
  }
  void Stop() {
    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    control->Stop();
    control->Release();
  }
};

// A renderer behind a test source of the given type, the graph running without a clock.
struct RendererRig {
  // Declared first, so it is destroyed last: the destructor body stops the graph and drops the
  // rig's filter references while the graph still exists.
  Graph g;
  TestSource* source;
  D_CMovieRender* renderer;
  RendererRig(const AM_MEDIA_TYPE& type, int (*shaderModel)()) {
    source = new TestSource(type);
    HRESULT hr = E_FAIL;
    renderer = new D_CMovieRender(nullptr, &hr, shaderModel);
    g.graph->AddFilter(source, u"Source");
    g.graph->AddFilter(renderer, u"MovieRenderer");
    // The result is kept instead of being asserted, since this is a constructor. A test has to
    // check it before sending samples, because the graph is set running either way.
    connected = g.graph->ConnectDirect(&source->pin_, renderer->GetPin(0), nullptr);
    g.Run();
  }
  ~RendererRig() {
    g.Stop();
    source->Release();
    renderer->Release();
  }
  HRESULT connected;
};

TEST(MovieRendererTest, Nv12KeepsPlanesOfEveryFrameWithShadersAndRgbOfEveryFrameWithout) {
  const Pattern first{8, 4};
  const std::vector<uint8_t> a = Planar(first, 1, 1, true, false);
  std::vector<uint8_t> b = a;
  // Replaces just the 32 luma bytes with 200 down to 169. The chroma stays the same as in the
  // first frame, so the two RGB results differ through luma alone.
  for (size_t i = 0; i < 32; ++i) b[i] = static_cast<uint8_t>(200 - i);  // other luma
  AM_MEDIA_TYPE type = VideoType(MEDIASUBTYPE_NV12, 8, 4);
  BASEIMAGE expectA{}, expectB{};
  CreateXRGB8BaseImage(8, 4, &expectA);
  CreateXRGB8BaseImage(8, 4, &expectB);
  MovieImage_NV12ToXRGB8(a.data(), 8, 4, &expectA);
  MovieImage_NV12ToXRGB8(b.data(), 8, 4, &expectB);
  {
    RendererRig rig(type, ShaderModel200);
    ASSERT_EQ(rig.connected, S_OK);
    EXPECT_EQ(rig.renderer->Format(), kMovieRenderNv12);
    ASSERT_EQ(rig.source->Send(a), S_OK);
    ASSERT_EQ(rig.source->Send(b), S_OK);
    // Still 1 after two frames: it is a flag and not a count of frames.
    EXPECT_EQ(rig.renderer->newFrame.load(), 1);
    ASSERT_NE(rig.renderer->YPlane(), nullptr);
    // Comparing 32 bytes in one run also checks that the luma rows lie without gaps, 8 bytes for
    // each of 4 rows, and that the second frame has replaced the first.
    EXPECT_EQ(std::memcmp(rig.renderer->YPlane(), b.data(), 32), 0);
    EXPECT_EQ(rig.renderer->UVWidth(), 4);
    EXPECT_EQ(rig.renderer->UVHeight(), 2);
    // Chroma starts after 8 * 4 = 32 luma bytes. The 8 bytes compared are its first row, four U,V
    // pairs.
    EXPECT_EQ(std::memcmp(rig.renderer->UVPlane(), b.data() + 32, 8), 0);
    // Only the first frame went to RGB.
    EXPECT_EQ(std::memcmp(rig.renderer->FrameBuffer(), expectA.Pixels, 8 * 4 * 4), 0);
  }
  {
    RendererRig rig(type, NoShaders);
    ASSERT_EQ(rig.connected, S_OK);
    ASSERT_EQ(rig.source->Send(a), S_OK);
    ASSERT_EQ(rig.source->Send(b), S_OK);
    EXPECT_EQ(rig.renderer->YPlane(), nullptr);
    EXPECT_EQ(std::memcmp(rig.renderer->FrameBuffer(), expectB.Pixels, 8 * 4 * 4), 0);
    // A sample shorter than a frame is not read.
    const std::vector<uint8_t> shortSample(10, 0);
    // A full frame here is 48 bytes and this sample has 10. Delivery still reports success, so a
    // broken sample doesn't stop the stream, and the picture stays that of the previous frame.
    EXPECT_EQ(rig.source->Send(shortSample), S_OK);
    EXPECT_EQ(std::memcmp(rig.renderer->FrameBuffer(), expectB.Pixels, 8 * 4 * 4), 0);
  }
  DShow_FreeMediaType(&type);
  FreeBaseImage(&expectA);
  FreeBaseImage(&expectB);
}

TEST(MovieRendererTest, RgbSubtypesKeepPitchRowOrderAndPalette) {
  // A positive height is stored bottom-up: the renderer turns it top-down.
  {
    AM_MEDIA_TYPE type = VideoType(MEDIASUBTYPE_RGB24, 3, 2);
    RendererRig rig(type, NoShaders);
    ASSERT_EQ(rig.connected, S_OK);
    EXPECT_EQ(rig.renderer->Pitch(), 12);  // 9 bytes padded to 4
    EXPECT_EQ(rig.renderer->BottomUp(), 1);
    std::vector<uint8_t> sample(24);
    // Both 12-byte rows are filled whole, padding included. The first row in memory is the lower
    // one of the picture and must end up second in the frame buffer.
    for (size_t i = 0; i < 12; ++i) sample[i] = 1;        // bottom row
    for (size_t i = 12; i < 24; ++i) sample[i] = 2;       // top row
    ASSERT_EQ(rig.source->Send(sample), S_OK);
    EXPECT_EQ(rig.renderer->FrameBuffer()[0], 2);
    EXPECT_EQ(rig.renderer->FrameBuffer()[12], 1);
    DShow_FreeMediaType(&type);
  }
  {
    AM_MEDIA_TYPE type = VideoType(MEDIASUBTYPE_RGB32, 2, -2);
    RendererRig rig(type, NoShaders);
    ASSERT_EQ(rig.connected, S_OK);
    EXPECT_EQ(rig.renderer->BottomUp(), 0);
    std::vector<uint8_t> sample(16);
    for (size_t i = 0; i < 16; ++i) sample[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(rig.source->Send(sample), S_OK);
    EXPECT_EQ(std::memcmp(rig.renderer->FrameBuffer(), sample.data(), 16), 0);
    DShow_FreeMediaType(&type);
  }
  {
    std::vector<RGBQUAD> palette(256);
    // RGBQUAD holds blue, green, red in that order, so index 0 of the entry is blue 10 and index 2
    // is red 30.
    palette[7] = RGBQUAD{10, 20, 30, 0};
    AM_MEDIA_TYPE type = VideoType(MEDIASUBTYPE_RGB8, 5, 1, palette);
    RendererRig rig(type, NoShaders);
    ASSERT_EQ(rig.connected, S_OK);
    EXPECT_EQ(rig.renderer->Format(), kMovieRenderRgb8);
    // Five pixels of one byte each, padded up to a multiple of 4.
    EXPECT_EQ(rig.renderer->Pitch(), 8);
    EXPECT_EQ(rig.renderer->Palette()[7][0], 10);
    EXPECT_EQ(rig.renderer->Palette()[7][2], 30);
    DShow_FreeMediaType(&type);
  }
  // What the renderer refuses, and why.
  HRESULT hr = E_FAIL;
  D_CMovieRender* renderer = new D_CMovieRender(nullptr, &hr, NoShaders);
  EXPECT_EQ(renderer->CheckMediaType(nullptr), E_POINTER);
  // The major type is right and only the format type is wrong, which has its own error code,
  // E_INVALIDARG, where a wrong major type or subtype gives E_FAIL.
  AM_MEDIA_TYPE wave{};
  wave.majortype = MEDIATYPE_Video;
  wave.formattype = FORMAT_WaveFormatEx;
  EXPECT_EQ(renderer->CheckMediaType(&wave), E_INVALIDARG);
  AM_MEDIA_TYPE audio = VideoType(MEDIASUBTYPE_RGB32, 2, 2);
  audio.majortype = MEDIATYPE_Audio;
  EXPECT_EQ(renderer->CheckMediaType(&audio), E_FAIL);
  // The major type is put back to video, so the subtype is now the only thing left to refuse.
  audio.majortype = MEDIATYPE_Video;
  audio.subtype = MEDIASUBTYPE_PCM;
  EXPECT_EQ(renderer->CheckMediaType(&audio), E_FAIL);
  DShow_FreeMediaType(&audio);
  renderer->Release();
}

// A seek flushes the graph and waits for the renderer's next frame: a frame of the old position
// drawn just before the flush must not pass for it.
TEST(MovieRendererTest, AFrameDrawnBeforeAFlushIsNoNewFrameAfterIt) {
  AM_MEDIA_TYPE type = VideoType(MEDIASUBTYPE_RGB32, 2, -2);
  RendererRig rig(type, NoShaders);
  ASSERT_EQ(rig.connected, S_OK);
  ASSERT_EQ(rig.source->Send(std::vector<uint8_t>(16, 1)), S_OK);
  ASSERT_EQ(rig.renderer->newFrame.load(), 1);
  // The flush goes out through the source's pin, just as samples do. The flag was 1 beforehand, so
  // the 0 checked afterwards can only come from the flush.
  ASSERT_EQ(rig.source->pin_.DeliverBeginFlush(), S_OK);
  ASSERT_EQ(rig.source->pin_.DeliverEndFlush(), S_OK);
  EXPECT_EQ(rig.renderer->newFrame.load(), 0);
  // The first frame after the flush is the new one.
  ASSERT_EQ(rig.source->Send(std::vector<uint8_t>(16, 2), 10), S_OK);
  EXPECT_EQ(rig.renderer->newFrame.load(), 1);
  EXPECT_EQ(rig.renderer->FrameBuffer()[0], 2);
  DShow_FreeMediaType(&type);
}

// Records the start time and the type-change flag of each sample. The user pointer must be the
// vector given to SetCallback, which has to outlive the deliveries.
HRESULT Grab(IMediaSample*, int64_t* start, int64_t*, BOOL changed, void* user) {
  auto* seen = static_cast<std::vector<std::pair<int64_t, int>>*>(user);
  seen->push_back({*start, changed});
  return S_OK;
}

TEST(SampleGrabberTest, AcceptsByMajorTypeAndHandsSamplesToTheCallback) {
  HRESULT hr = E_FAIL;
  auto* grabber = new D_CSampleGrabber(nullptr, &hr);
  ASSERT_EQ(hr, S_OK);
  D_IGrabberSample* grab = nullptr;
  ASSERT_EQ(grabber->QueryInterface(IID_D_IGrabberSample, reinterpret_cast<void**>(&grab)), S_OK);
  // The subtype is left all zero, which the grabber treats as any subtype: PCM and MPEG audio both
  // pass, and video fails on the major type. Once a subtype is set below, it has to match as well.
  AM_MEDIA_TYPE accepted{};
  accepted.majortype = MEDIATYPE_Audio;
  ASSERT_EQ(grab->SetAcceptedMediaType(&accepted), S_OK);
  AM_MEDIA_TYPE pcm{};
  pcm.majortype = MEDIATYPE_Audio;
  pcm.subtype = MEDIASUBTYPE_PCM;
  AM_MEDIA_TYPE mp3 = pcm;
  mp3.subtype = MEDIASUBTYPE_MPEG1Audio;
  AM_MEDIA_TYPE video = pcm;
  video.majortype = MEDIATYPE_Video;
  EXPECT_EQ(grabber->CheckInputType(&pcm), S_OK);
  EXPECT_EQ(grabber->CheckInputType(&mp3), S_OK);
  EXPECT_EQ(grabber->CheckInputType(&video), static_cast<HRESULT>(0x80040248u));
  accepted.subtype = MEDIASUBTYPE_PCM;
  grab->SetAcceptedMediaType(&accepted);
  EXPECT_NE(grabber->CheckInputType(&mp3), S_OK);
  EXPECT_EQ(grabber->CheckInputType(nullptr), E_POINTER);
  AM_MEDIA_TYPE connected{};
  EXPECT_EQ(grab->GetConnectedMediaType(&connected), VFW_E_NOT_CONNECTED);

  // Through a graph: the callback sees each sample with the segment's start added, and the
  // type change once.
  Graph g;
  auto* source = new TestSource(pcm);
  g.graph->AddFilter(source, u"Source");
  g.graph->AddFilter(grabber, u"SampleGrabber");
  ASSERT_EQ(g.graph->ConnectDirect(&source->pin_, grabber->GetPin(0), nullptr), S_OK);
  std::vector<std::pair<int64_t, int>> seen;
  grab->SetCallback(Grab, &seen);
  g.Run();
  // The segment starts at 1000, so samples sent at 10 and 20 reach the callback as 1010 and 1020.
  // Only the first carries the type-change flag.
  source->pin_.DeliverNewSegment(1000, 5000, 1.0);
  ASSERT_EQ(source->Send({1, 2}, 10), S_OK);
  ASSERT_EQ(source->Send({3, 4}, 20), S_OK);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<int64_t, int>{1010, 1}));
  EXPECT_EQ(seen[1], (std::pair<int64_t, int>{1020, 0}));
  EXPECT_EQ(grab->GetConnectedMediaType(&connected), S_OK);
  EXPECT_TRUE(connected.subtype == MEDIASUBTYPE_PCM);
  DShow_FreeMediaType(&connected);
  g.Stop();
  grab->Release();
  source->Release();
  grabber->Release();
}

TEST(MemReaderTest, ServesReadsAndRefusesAPinThatCannotPull) {
  std::vector<uint8_t> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // Declared before the graph further down, so it is destroyed after it. The reader works on this
  // stream by pointer, and the graph may hold the reader until its own end.
  D_CMemStream stream(data.data(), static_cast<int64_t>(data.size()), 0xFFFFFFFFu);
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Stream;
  type.subtype = MEDIASUBTYPE_MPEG1Audio;
  HRESULT hr = E_FAIL;
  auto* reader = new D_CMemReader(&stream, &type, &hr);
  ASSERT_EQ(hr, S_OK);
  IPin* pin = reader->GetPin(0);
  AM_MEDIA_TYPE offered{};
  ASSERT_EQ(pin->EnumMediaType(0, &offered), S_OK);
  EXPECT_TRUE(offered.subtype == MEDIASUBTYPE_MPEG1Audio);
  DShow_FreeMediaType(&offered);
  EXPECT_EQ(pin->EnumMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);

  IAsyncReader* async = nullptr;
  ASSERT_EQ(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&async)), S_OK);
  uint8_t buffer[10] = {};
  ASSERT_EQ(async->SyncRead(40, 10, buffer), S_OK);
  EXPECT_EQ(buffer[0], 40);
  // A request running past the end gives the shorter length, and succeeds because it ended
  // exactly at the data's end.
  IMediaSample* sample = DShow_CreateSample(32);
  // Positions in a request are bytes multiplied by 10,000,000, so this asks for bytes 90 to 122,
  // the sample's full 32. The data has 100 bytes, which leaves 10 to deliver, and the last of them
  // holds 99.
  const int64_t start = 90LL * 10000000, stop = 122LL * 10000000;
  sample->SetTime(&start, &stop);
  ASSERT_EQ(async->Request(sample, 7), S_OK);
  IMediaSample* back = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(async->WaitForNext(1000, &back, &user), S_OK);
  EXPECT_EQ(back, sample);
  // The 7 given to Request comes back unchanged, which lets a caller match an answer to its
  // request.
  EXPECT_EQ(user, 7u);
  EXPECT_EQ(back->GetActualDataLength(), 10);
  BYTE* got = nullptr;
  back->GetPointer(&got);
  EXPECT_EQ(got[9], 99);
  back->Release();
  sample->Release();
  async->Release();

  // A pin that never asks for the reader interface cannot connect.
  auto* renderer = new D_CMovieRender(nullptr, &hr, NoShaders);
  Graph g;
  g.graph->AddFilter(reader, u"MemFile");
  g.graph->AddFilter(renderer, u"Other");
  EXPECT_NE(g.graph->ConnectDirect(pin, renderer->GetPin(0), nullptr), S_OK);
  renderer->Release();
  reader->Release();
}

// A memory stream whose reads must start and end at multiples of an alignment.
class AlignedStream final : public D_CAsyncStream {
 public:
  // Behaves as the memory stream in everything but the alignment it reports, which is what the
  // reader has to take into account when it agrees on an allocator.
  AlignedStream(const std::vector<uint8_t>& data, uint32_t alignment)
      : mem_(data.data(), static_cast<int64_t>(data.size()), 0xFFFFFFFFu), alignment_(alignment) {}
  HRESULT SetPointer(int64_t position) override { return mem_.SetPointer(position); }
  HRESULT Read(uint8_t* buffer, uint32_t length, uint32_t* read) override { return mem_.Read(buffer, length, read); }
  int64_t Size(int64_t* available) override { return mem_.Size(available); }
  uint32_t Alignment() override { return alignment_; }
  void Lock() override { mem_.Lock(); }
  void Unlock() override { mem_.Unlock(); }

 private:
  D_CMemStream mem_;
  uint32_t alignment_;
};

// An allocator that takes any properties but grants buffers aligned only to bytes.
class ByteAlignedAllocator final : public IMemAllocator {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The object lives on the test's stack, so Release only counts and never deletes. The count
  // starts at 1 for the test itself and must be back at 1 once the reader has let go.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  // Reports success while granting less than was asked, so a caller has to look at the returned
  // alignment and not just at the result. The buffer calls fail, so a reader that kept this
  // allocator could not get through the test.
  HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
    *actual = *request;
    actual->cbAlign = 1;
    return S_OK;
  }
  HRESULT GetProperties(ALLOCATOR_PROPERTIES*) override { return E_FAIL; }
  HRESULT Commit() override { return E_FAIL; }
  HRESULT Decommit() override { return S_OK; }
  HRESULT GetBuffer(IMediaSample**) override { return E_FAIL; }
  ULONG references = 1;
};

TEST(MemReaderTest, RequestAllocatorGivesBuffersTheStreamCanReadInto) {
  std::vector<uint8_t> data(2048);
  // The value steps up every 8 bytes and reaches 255 at the end without wrapping. Byte 1023 holds
  // 127 and byte 511 holds 63, so a read from the wrong half of the first kilobyte is noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / 8);
  struct Case {
    uint32_t streamAlignment;
    long asked;
    bool preferredFits;  // the memory allocator is offered, else one that grants byte alignment
    long granted;        // 0: refused
  };
  const Case cases[] = {
      {1, 0, true, 1},       // no alignment asked: the stream's
      {1, 16, true, 16},     // a multiple of the stream's is kept
      {512, 0, false, 512},  // the preferred one cannot align: a memory allocator instead
      {512, 256, true, 512}, // not a multiple: raised to the stream's
      {512, 1024, false, 1024},
      {3, 0, false, 0},      // no allocator aligns to three bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.streamAlignment << " " << c.asked);
    AlignedStream stream(data, c.streamAlignment);
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Stream;
    HRESULT hr = E_FAIL;
    auto* reader = new D_CAsyncReader(u"Aligned Reader", &stream, &type, &hr);
    IAsyncReader* async = nullptr;
    ASSERT_EQ(reader->GetPin(0)->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&async)), S_OK);
    IMemAllocator* memory = DShow_CreateMemAllocator();
    ByteAlignedAllocator byteAligned;
    IMemAllocator* preferred = c.preferredFits ? memory : static_cast<IMemAllocator*>(&byteAligned);
    // One buffer of 512 bytes, with the case's alignment and no prefix.
    ALLOCATOR_PROPERTIES asked{1, 512, c.asked, 0};
    IMemAllocator* actual = nullptr;
    hr = async->RequestAllocator(preferred, &asked, &actual);
    if (c.granted == 0) {
      EXPECT_EQ(hr, VFW_E_BADALIGN);
      EXPECT_EQ(actual, nullptr);
    } else {
      ASSERT_EQ(hr, S_OK);
      // A fitting allocator must be used as it is, and an unfitting one must be replaced, so the
      // pointers are equal exactly when the case says so.
      EXPECT_EQ(actual == preferred, c.preferredFits);
      ALLOCATOR_PROPERTIES got{};
      ASSERT_EQ(actual->GetProperties(&got), S_OK);
      EXPECT_EQ(got.cbAlign, c.granted);
      // Its buffer takes an aligned read of the stream.
      ASSERT_EQ(actual->Commit(), S_OK);
      IMediaSample* sample = nullptr;
      ASSERT_EQ(actual->GetBuffer(&sample), S_OK);
      // Bytes 512 to 1024: start and length are both multiples of 512, the largest alignment a
      // stream in the table reports.
      const int64_t start = 512LL * 10000000, stop = 1024LL * 10000000;
      sample->SetTime(&start, &stop);
      ASSERT_EQ(async->Request(sample, 1), S_OK);
      IMediaSample* back = nullptr;
      DWORD_PTR user = 0;
      ASSERT_EQ(async->WaitForNext(1000, &back, &user), S_OK);
      BYTE* bytes = nullptr;
      back->GetPointer(&bytes);
      // Checks the address itself, since an allocator could report an alignment that its buffers
      // don't have.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % static_cast<uintptr_t>(c.granted), 0u);
      EXPECT_EQ(back->GetActualDataLength(), 512);
      EXPECT_EQ(bytes[511], data[1023]);
      back->Release();
      sample->Release();
      actual->Decommit();
      actual->Release();
    }
    // Whether the reader tried this allocator and turned it down or was never given it, no
    // reference may remain, because the object goes away at the end of this pass.
    EXPECT_EQ(byteAligned.references, 1u);
    memory->Release();
    async->Release();
    reader->Release();
  }
}

TEST(MemAllocatorTest, HandsOutEachBufferOnceUntilItComesBack) {
  IMemAllocator* allocator = DShow_CreateMemAllocator();
  IMediaSample* sample = nullptr;
  EXPECT_EQ(allocator->GetBuffer(&sample), VFW_E_NOT_COMMITTED);
  // Two buffers of 100 bytes, aligned to 3, which is no power of two. The refusal must leave
  // nothing behind, which is why the Commit below still finds no size set.
  ALLOCATOR_PROPERTIES asked{2, 100, 3, 0}, granted{};
  EXPECT_EQ(allocator->SetProperties(&asked, &granted), VFW_E_BADALIGN_DS);
  EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
  asked = ALLOCATOR_PROPERTIES{2, 100, 64, 8};
  ASSERT_EQ(allocator->SetProperties(&asked, &granted), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  EXPECT_EQ(allocator->SetProperties(&asked, &granted), VFW_E_ALREADY_COMMITTED);
  IMediaSample* first = nullptr;
  IMediaSample* second = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&first), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&second), S_OK);
  BYTE* a = nullptr;
  BYTE* b = nullptr;
  first->GetPointer(&a);
  second->GetPointer(&b);
  EXPECT_EQ(first->GetSize(), 100);
  // The alignment of 64 applies to the start of the 8-byte prefix, so the data pointer itself lies
  // 8 past a multiple of 64.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a - 8) % 64, 0u);  // aligned before the prefix
  // The gap has to hold the first buffer's 100 bytes and the second one's 8-byte prefix.
  EXPECT_GE(b - a, 108);
  // Both are out: the next request waits until one comes back.
  std::atomic<IMediaSample*> third{nullptr};
  std::thread waiter([&] {
    IMediaSample* s = nullptr;
    allocator->GetBuffer(&s);
    third = s;
  });
  // Gives the waiter time to reach GetBuffer and block. On a slow machine the check below still
  // passes, because third stays null until a buffer has been handed out.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(third.load(), nullptr);
  // Shortened on purpose: when the same buffer is handed out again its length must be back at the
  // full 100.
  first->SetActualDataLength(10);
  first->Release();
  waiter.join();
  // Only two buffers exist and the second is still out, so the waiter can only have received the
  // one just released.
  ASSERT_EQ(third.load(), first);
  EXPECT_EQ(third.load()->GetActualDataLength(), 100);
  // Buffers out keep the allocator and hold its properties; decommitted, it hands out nothing.
  allocator->Decommit();
  EXPECT_EQ(allocator->SetProperties(&asked, &granted), VFW_E_BUFFERS_OUTSTANDING);
  EXPECT_EQ(allocator->GetBuffer(&sample), VFW_E_NOT_COMMITTED);
  // The test's own reference goes first while two samples are still out, so the releases after it
  // check that the samples keep the allocator alive.
  allocator->Release();
  second->Release();
  third.load()->Release();
}

// A file writer's input: takes each sample at its byte position and offers the stream
// interface the WAVE writer finishes the file through.
class TestWriter final : public dshow::BaseFilter, public IStream {
 public:
  TestWriter() : BaseFilter(u"Writer"), pin_(this) {}
  // Both bases declare the reference-counting methods, so all three are forwarded to BaseFilter.
  // That gives the object a single count, whichever interface it is held through.
  HRESULT QueryInterface(REFIID iid, void** object) override { return BaseFilter::QueryInterface(iid, object); }
  ULONG AddRef() override { return BaseFilter::AddRef(); }
  ULONG Release() override { return BaseFilter::Release(); }
  int GetPinCount() override { return 1; }
  IPin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
  HRESULT CheckInput(dshow::BasePin*, const AM_MEDIA_TYPE* type) override { return type->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE; }
  HRESULT Receive(dshow::BasePin*, IMediaSample* sample) override {
    int64_t start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The start time is the byte position itself here, without the factor of 10,000,000 that the
    // reader's requests use.
    position_ = static_cast<size_t>(start);
    return Write(data, static_cast<ULONG>(sample->GetActualDataLength()), nullptr);
  }
  // The origin argument is ignored and the offset is always counted from the start of the file.
  // The position is shared with Receive, so the next Write continues from here.
  HRESULT Seek(int64_t offset, DWORD, uint64_t* position) override {
    position_ = static_cast<size_t>(offset);
    if (position != nullptr) *position = position_;
    return S_OK;
  }
  HRESULT Write(const void* data, ULONG bytes, ULONG* written) override {
    // Grows the file when needed and never shrinks it. Going back to write over a header therefore
    // keeps the sound behind it, and a gap left by a forward jump is filled with zeros.
    if (file.size() < position_ + bytes) file.resize(position_ + bytes);
    std::memcpy(file.data() + position_, data, bytes);
    position_ += bytes;
    if (written != nullptr) *written = bytes;
    return S_OK;
  }
  std::vector<uint8_t> file;

 private:
  class Pin final : public dshow::InputPin {
   public:
    explicit Pin(TestWriter* writer) : InputPin(writer, u"In"), writer_(writer) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
      // The stream interface is asked for on the pin, but the filter implements it, so the
      // reference is taken on the filter.
      if (object != nullptr && iid == IID_IStream) {
        *object = static_cast<IStream*>(writer_);
        writer_->AddRef();
        return S_OK;
      }
      return InputPin::QueryInterface(iid, object);
    }

   private:
    TestWriter* writer_;
  };
  Pin pin_;
  size_t position_ = 0;
};

TEST(WavDestTest, WritesTheSoundAfterARiffHeader) {
  // Mono, 8000 samples a second at 16 bits: 2 bytes per sample and 16000 bytes a second. The
  // structure takes 18 bytes, the last two being the zero size of the extra data.
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  AM_MEDIA_TYPE pcm{};
  pcm.majortype = MEDIATYPE_Audio;
  pcm.subtype = MEDIASUBTYPE_PCM;
  DShow_SetFormat(&pcm, FORMAT_WaveFormatEx, &format, sizeof format);
  HRESULT hr = E_FAIL;
  auto* dest = new D_CWavDestFilter(nullptr, &hr);
  auto* source = new TestSource(pcm);
  auto* writer = new TestWriter();
  Graph g;
  g.graph->AddFilter(source, u"Source");
  g.graph->AddFilter(dest, u"WAV Dest");
  g.graph->AddFilter(writer, u"Writer");
  ASSERT_EQ(g.graph->ConnectDirect(&source->pin_, dest->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(g.graph->ConnectDirect(dest->GetPin(1), writer->GetPin(0), nullptr), S_OK);
  g.Run();
  ASSERT_EQ(source->Send({1, 0, 2, 0}), S_OK);
  ASSERT_EQ(source->Send({3, 0}), S_OK);
  // The header holds sizes that are known only when the sound has ended, so the file is examined
  // after the stop.
  g.Stop();
  const std::vector<uint8_t>& f = writer->file;
  // The header is 12 bytes for RIFF, its size and WAVE, then 8 + 18 for the format chunk and 8 for
  // the head of the data chunk, 46 in all. The two samples add 4 + 2 bytes of sound.
  ASSERT_EQ(f.size(), 46u + 6u);
  EXPECT_EQ(std::memcmp(f.data(), "RIFF", 4), 0);
  uint32_t riff = 0, fmtBytes = 0, dataBytes = 0;
  std::memcpy(&riff, f.data() + 4, 4);
  // The RIFF size leaves out its own 8-byte chunk head: 46 + 6 - 8 = 44.
  EXPECT_EQ(riff, 46u + 6u - 8u);
  EXPECT_EQ(std::memcmp(f.data() + 8, "WAVEfmt ", 8), 0);
  std::memcpy(&fmtBytes, f.data() + 16, 4);
  EXPECT_EQ(fmtBytes, 18u);
  EXPECT_EQ(std::memcmp(f.data() + 20, &format, 18), 0);
  EXPECT_EQ(std::memcmp(f.data() + 38, "data", 4), 0);
  std::memcpy(&dataBytes, f.data() + 42, 4);
  EXPECT_EQ(dataBytes, 6u);
  const uint8_t sound[] = {1, 0, 2, 0, 3, 0};
  EXPECT_EQ(std::memcmp(f.data() + 46, sound, 6), 0);
  // Only the WAVE format is taken in.
  AM_MEDIA_TYPE video = VideoType(MEDIASUBTYPE_RGB32, 2, 2);
  EXPECT_EQ(dest->CheckInputType(&video), S_FALSE);
  DShow_FreeMediaType(&video);
  DShow_FreeMediaType(&pcm);
  source->Release();
  dest->Release();
  writer->Release();
}

}  // namespace
}  // namespace ZeRad
