// Movie decoding at 1280 x 720: the library's Theora decoder stepping frame by frame with every
// frame converted to RGB, beside libtheora's own decode loop over the same packets without any
// conversion (the reference). Frames per second are the items per second of each.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstring>
#include <vector>

#include "library/files/memory_stream.h"
#include "library/movie/theora_decoder.h"
#include "tools/movie_encode.h"

namespace {

using namespace ZeRad;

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
  for (auto _ : state) {
    Theora_AdvanceFrames(d, 1);
    benchmark::DoNotOptimize(Theora_GetImage(d)->Pixels);
  }
  state.SetItemsProcessed(state.iterations());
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
  th_setup_info* setup = nullptr;
  th_info_init(&info);
  th_comment_init(&comment);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_stream_state os;
  bool streamMade = false;
  ogg_page page;
  ogg_packet packet;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!streamMade) {
      ogg_stream_init(&os, ogg_page_serialno(&page));
      streamMade = true;
    }
    if (ogg_stream_pagein(&os, &page) != 0) continue;
    while (ogg_stream_packetout(&os, &packet) == 1) {
      if (th_packet_isheader(&packet)) {
        th_decode_headerin(&info, &comment, &setup, &packet);
      } else {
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
    p.packetno = static_cast<ogg_int64_t>(next + 3);
    th_decode_packetin(context, &p, nullptr);
    th_ycbcr_buffer out;
    th_decode_ycbcr_out(context, out);
    benchmark::DoNotOptimize(out[0].data);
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

}  // namespace
