// Movie decoding at 1280 x 720: the library's Theora decoder stepping frame by frame with every
// frame converted to RGB, beside libtheora's own decode loop over the same packets without any
// conversion (the reference). Frames per second are the items per second of each.
//
// BM_Mp4DecodeAndConvert: an H.264 MP4 made with the ffmpeg command line, played frame by frame
// through the library's movie path (the source-reader player on its own clock, every frame
// converted to RGB), alternating with FFmpeg's own loop over the same file (demux, decode on one
// thread as the player does, convert to 32-bit BGRA with libswscale). ref_over_ours is the
// reference's time over ours per frame.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/files/memory_stream.h"
#include "library/movie/movie.h"
#include "library/movie/theora_decoder.h"
#include "library/sound/sound.h"
#include "tools/movie_encode.h"

namespace {

using namespace ZeRad;

// The clip is encoded on the first call and kept for the life of the program, so both Theora
// benchmarks decode the same bytes and the encoding happens outside their timed loops.
const std::vector<uint8_t>& Movie720() {
  static const std::vector<uint8_t> bytes = [] {
    plavo::tools::MovieEncodeSettings settings;
    settings.width = 1280;
    settings.height = 720;
    settings.frames = 48;
    settings.quality = 40;
    settings.keyframeInterval = 24;
    settings.pattern = plavo::tools::MoviePattern::kBusy;
    return plavo::tools::EncodeTestMovie(settings);
  }();
  return bytes;
}

void BM_LibraryDecodeAndConvert(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Movie720();
  MEM_STREAM* stream = MemStream_Open(bytes.data(), static_cast<uint32_t>(bytes.size()));
  THEORA_DECODER* d = Theora_Open(MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), 20, 3, 3, 0);
  if (d == nullptr) {
    state.SkipWithError("the test movie does not open");
    return;
  }
  // One iteration is one frame, so the item count set below makes items per second read as frames
  // per second.
  for (auto _ : state) {
    Theora_AdvanceFrames(d, 1);
    benchmark::DoNotOptimize(Theora_GetImage(d)->Pixels);
  }
  state.SetItemsProcessed(state.iterations());
  // The decoder goes first because it was opened on this stream.
  Theora_Close(d);
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
}
BENCHMARK(BM_LibraryDecodeAndConvert)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: every packet of the Theora stream through th_decode_packetin and the picture
// taken with th_decode_ycbcr_out, starting over at the end.
void BM_ReferenceDecodeOnly(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Movie720();
  std::vector<std::vector<uint8_t>> packets;
  std::vector<int64_t> granules;
  th_info info;
  th_comment comment;
  // Allocated by th_decode_headerin while the headers are read. It must outlive th_decode_alloc
  // and is released with th_setup_free.
  th_setup_info* setup = nullptr;
  th_info_init(&info);
  th_comment_init(&comment);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // The whole movie goes into the sync buffer at once, so the page loop below never refills it and
  // ends when no further complete page comes out.
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_stream_state os;
  bool streamMade = false;
  ogg_page page;
  ogg_packet packet;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    // A logical stream is set up with its serial number, which is known only once the first page
    // is there. Pages with another serial are then refused by ogg_stream_pagein and skipped.
    if (!streamMade) {
      ogg_stream_init(&os, ogg_page_serialno(&page));
      streamMade = true;
    }
    if (ogg_stream_pagein(&os, &page) != 0) continue;
    while (ogg_stream_packetout(&os, &packet) == 1) {
      // Header packets fill info, comment and setup, which th_decode_alloc needs. Only the packets
      // after them are kept for the timed loop.
      if (th_packet_isheader(&packet)) {
        th_decode_headerin(&info, &comment, &setup, &packet);
      } else {
        // The packet's data belongs to libogg and may be overwritten by later calls on the stream,
        // so the bytes are copied. The granule position is stored at the same index.
        packets.emplace_back(packet.packet, packet.packet + packet.bytes);
        granules.push_back(packet.granulepos);
      }
    }
  }
  th_dec_ctx* context = th_decode_alloc(&info, setup);
  if (context == nullptr || packets.empty()) {
    state.SkipWithError("the test movie does not decode");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    ogg_packet p{};
    p.packet = packets[next].data();
    p.bytes = static_cast<long>(packets[next].size());
    p.granulepos = granules[next];
    // Three header packets precede the first frame in a Theora stream, so the packet at index 0
    // has number 3.
    p.packetno = static_cast<ogg_int64_t>(next + 3);
    th_decode_packetin(context, &p, nullptr);
    th_ycbcr_buffer out;
    th_decode_ycbcr_out(context, out);
    benchmark::DoNotOptimize(out[0].data);
    // Wrapping to index 0 works without resetting the decoder because a Theora stream's first
    // frame is a key frame. With 48 packets, index 47 is followed by 0.
    next = (next + 1) % packets.size();
  }
  state.SetItemsProcessed(state.iterations());
  th_decode_free(context);
  th_setup_free(setup);
  th_comment_clear(&comment);
  th_info_clear(&info);
  ogg_stream_clear(&os);
  ogg_sync_clear(&sync);
}
BENCHMARK(BM_ReferenceDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// FFmpeg's own decode-and-convert loop over a file, starting over at its end.
class ReferenceLoop {
 public:
  // Must succeed before NextFrame is called. A failure may leave some members set; the others are
  // still null, which the destructor's calls accept.
  bool Open(const std::string& path) {
    if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(format_, nullptr) < 0)
      return false;
    index_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index_ < 0) return false;
    const AVCodecParameters* par = format_->streams[index_]->codecpar;
    context_ = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
    if (context_ == nullptr || avcodec_parameters_to_context(context_, par) < 0) return false;
    // Has to be set before avcodec_open2, which sets up the decoder's threading.
    context_->thread_count = 1;
    if (avcodec_open2(context_, nullptr, nullptr) < 0) return false;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    // Four bytes per BGRA pixel, 3,686,400 bytes at 1280 x 720. The size is fixed here, and
    // NextFrame relies on frames keeping the stream's dimensions.
    rgb_.resize(static_cast<size_t>(par->width) * par->height * 4);
    return packet_ != nullptr && frame_ != nullptr;
  }
  ~ReferenceLoop() {
    sws_freeContext(scaler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
    avformat_close_input(&format_);
  }
  // Asks the decoder for a finished frame first and feeds it another packet only when none is
  // ready, since a packet need not yield a frame at once and reordered frames come out later.
  void NextFrame() {
    for (;;) {
      if (avcodec_receive_frame(context_, frame_) == 0) break;
      if (av_read_frame(format_, packet_) < 0) {
        // After the jump back, the flush drops the decoder's old reference frames and its end
        // state, so decoding starts afresh from the first key frame.
        av_seek_frame(format_, index_, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(context_);
        continue;
      }
      if (packet_->stream_index == index_) avcodec_send_packet(context_, packet_);
      // Packets of other streams are released here too, as av_read_frame hands over a new
      // reference each time.
      av_packet_unref(packet_);
    }
    // Returns the same scaler while size and format stay the same, so its setup cost falls on the
    // first frame only.
    scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format), frame_->width,
                                   frame_->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    uint8_t* planes[1] = {rgb_.data()};
    const int strides[1] = {frame_->width * 4};
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
    av_frame_unref(frame_);
  }

 private:
  AVFormatContext* format_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::vector<uint8_t> rgb_;
  int index_ = -1;
};

// The player's time in microseconds. It moves only when the benchmark sets it, so the frame due at
// each step doesn't depend on how fast the machine runs.
uint64_t g_movieClock = 0;
uint64_t MovieClock() { return g_movieClock; }

// The test movie of a size, made once per run of the program and removed at its end.
const std::string& Mp4Movie(int width, int height) {
  // The first successful call fixes the file for the whole run, whatever size a later call passes.
  // After a failure the path stays empty, which the caller takes as a reason to skip.
  static std::string path;
  if (path.empty()) {
    const std::string wanted = "/tmp/plavo_bench_movie_" + std::to_string(getpid()) + ".mp4";
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                             ":rate=30 -t 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p '" + wanted + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) == 0) {
      path = wanted;
      // Registered after the static path was constructed, so at exit the handler runs before the
      // string is destroyed.
      std::atexit([] { std::remove(path.c_str()); });
    }
  }
  return path;
}

void BM_Mp4DecodeAndConvert(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const std::string& path = Mp4Movie(width, height);
  if (path.empty()) {
    state.SkipWithError("ffmpeg cannot make the test movie (scripts/install-deps.sh)");
    return;
  }
  Movie_Initialize();
  Movie_SetTimeSource(MovieClock);
  g_movieClock = 0;
  // Widening byte by byte is enough because the path built above is plain ASCII.
  const std::u16string wide(path.begin(), path.end());
  const int movie = Movie_Open(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
  MOVIE_HANDLE_DATA* m = movie == -1 ? nullptr : Movie_GetRecord(movie);
  ReferenceLoop ref;
  // A movie that opened through the Theora decoder is turned away as well, since this benchmark
  // measures the other playback path.
  if (m == nullptr || m->theora || !ref.Open(path)) {
    state.SkipWithError("the test movie does not open");
    Movie_Terminate();
    Movie_SetTimeSource(nullptr);
    return;
  }
  // Frames per second in 16.16 fixed point: 30/1 gives 1,966,080.
  const uint64_t rate = static_cast<uint64_t>(m->platform.rateNumerator) * 65536 / m->platform.rateDenominator;
  Movie_Play(movie, DX_PLAYTYPE_LOOP, 0);
  int64_t frame = 0;
  // Moves the clock to the next frame and updates the movie once. The division rounds up: at 30
  // fps frame 1 starts at 33,333.3 microseconds, so the clock is set to 33,334, while 33,333 would
  // still fall in frame 0. The count keeps rising while the two-second clip loops.
  const auto ours = [&] {
    ++frame;
    // The first microsecond of the next frame under the clock's arithmetic.
    g_movieClock = (static_cast<uint64_t>(frame) * 65536000000ULL + rate - 1) / rate;
    UpdateMovieFrame(movie, 0);
    benchmark::DoNotOptimize(m->currentImage->Pixels);
  };
  using Clock = std::chrono::steady_clock;
  Clock::duration tOurs{}, tRef{};
  // Taking turns within one iteration spreads changes in machine speed over both sides about
  // equally.
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours();
    const auto t1 = Clock::now();
    ref.NextFrame();
    const auto t2 = Clock::now();
    tOurs += t1 - t0;
    tRef += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double oursUs = std::chrono::duration<double, std::micro>(tOurs).count() / n;
  const double refUs = std::chrono::duration<double, std::micro>(tRef).count() / n;
  state.counters["ours_us"] = oursUs;
  state.counters["ref_us"] = refUs;
  // Above 1 the library is faster: 6,000 against 5,000 microseconds gives 1.2.
  state.counters["ref_over_ours"] = refUs / oursUs;
  // An iteration holds a frame from each side, so the items per second here cover both together;
  // the counters above give the separate times.
  state.SetItemsProcessed(state.iterations());
  Movie_Terminate();
  Movie_SetTimeSource(nullptr);
}
BENCHMARK(BM_Mp4DecodeAndConvert)->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
