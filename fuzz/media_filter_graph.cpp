// Fuzz target: any bytes as a file the filter graph plays. The memory reader serves them to the
// graph, whose splitter demuxes and decodes them into the movie renderer and a null renderer,
// run without a clock to the end; the same bytes are then written to a file under an extension
// the first byte picks and opened by the graph as a movie is, played, sought and stopped.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/memory_byte_stream.h"
#include "library/media/media_graph_filters.h"
#include "platform/media/dshow.h"
#include "platform/media/mfplat.h"
#include "tests/fixtures/temp_pattern.h"

namespace {

using fuzz::MemoryByteStream;

// Pictures larger than this are passed over, so that every input stays within the fuzzer's
// memory limit.
constexpr uint64_t kMaxPixels = 1024 * 1024;

int NoShaders() { return 0; }

// False when the bytes hold a picture larger than the target plays.
bool SmallEnough(const uint8_t* data, size_t size) {
  MemoryByteStream stream(data, size);
  IMFSourceReader* reader = nullptr;
  if (MFCreateSourceReaderFromByteStream(&stream, nullptr, &reader) != S_OK) return true;
  IMFMediaType* native = nullptr;
  uint64_t frameSize = 0;
  if (reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &native) == S_OK) {
    native->GetUINT64(MF_MT_FRAME_SIZE, &frameSize);
    native->Release();
  }
  reader->Release();
  return (frameSize >> 32) * (frameSize & 0xFFFFFFFF) <= kMaxPixels;
}

template <typename T>
T* Query(IUnknown* from, const GUID& iid) {
  void* object = nullptr;
  return from->QueryInterface(iid, &object) == S_OK ? static_cast<T*>(object) : nullptr;
}

// A graph with the movie renderer and a null renderer in it, so that what the source gives goes
// to them and nothing plays aloud.
IGraphBuilder* MakeGraph(ZeRad::D_CMovieRender** renderer) {
  void* made = nullptr;
  if (Media_CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &made) != S_OK) return nullptr;
  auto* graph = static_cast<IGraphBuilder*>(made);
  HRESULT hr = S_OK;
  *renderer = new ZeRad::D_CMovieRender(nullptr, &hr, NoShaders);
  graph->AddFilter(*renderer, u"MovieRenderer");
  if (Media_CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &made) == S_OK) {
    graph->AddFilter(static_cast<IBaseFilter*>(made), u"Null Renderer");
    static_cast<IBaseFilter*>(made)->Release();
  }
  return graph;
}

void RunToTheEnd(IGraphBuilder* graph, bool seek) {
  IMediaFilter* filter = Query<IMediaFilter>(graph, IID_IMediaFilter);
  IMediaControl* control = Query<IMediaControl>(graph, IID_IMediaControl);
  IMediaEvent* events = Query<IMediaEvent>(graph, IID_IMediaEvent);
  IMediaSeeking* seeking = Query<IMediaSeeking>(graph, IID_IMediaSeeking);
  filter->SetSyncSource(nullptr);
  control->Run();
  long code = 0;
  events->WaitForCompletion(2000, &code);
  if (seek && seeking != nullptr) {
    int64_t stop = 0;
    if (seeking->GetStopPosition(&stop) == S_OK) {
      int64_t half = stop / 2;
      seeking->SetPositions(&half, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
      events->WaitForCompletion(1000, &code);
    }
  }
  control->Stop();
  if (seeking != nullptr) seeking->Release();
  events->Release();
  control->Release();
  filter->Release();
}

std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MFStartup(MF_VERSION, MFSTARTUP_FULL);
  g_path = plavo_test::TempPath("plavo_fuzz_graph_" + std::to_string(getpid()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || !SmallEnough(data, size)) return 0;
  // Through the memory reader, as the sound converter feeds its graph.
  {
    ZeRad::D_CMemStream stream(data, static_cast<int64_t>(size), 0xFFFFFFFFu);
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Stream;
    HRESULT hr = S_OK;
    auto* reader = new ZeRad::D_CMemReader(&stream, &type, &hr);
    ZeRad::D_CMovieRender* renderer = nullptr;
    IGraphBuilder* graph = MakeGraph(&renderer);
    graph->AddFilter(reader, u"MemFile");
    if (SUCCEEDED(graph->Render(reader->GetPin(0)))) RunToTheEnd(graph, false);
    graph->Release();
    renderer->Release();
    reader->Release();
  }
  // As a file the graph opens by its extension.
  static const char* const kExtensions[] = {".mpg", ".mp4", ".avi", ".wmv", ".mp3", ".ts"};
  const std::string path = g_path + kExtensions[data[0] % 6];
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  {
    ZeRad::D_CMovieRender* renderer = nullptr;
    IGraphBuilder* graph = MakeGraph(&renderer);
    const std::u16string wide(path.begin(), path.end());
    if (SUCCEEDED(graph->RenderFile(wide.c_str(), nullptr))) RunToTheEnd(graph, true);
    graph->Release();
    renderer->Release();
  }
  std::remove(path.c_str());
  return 0;
}
