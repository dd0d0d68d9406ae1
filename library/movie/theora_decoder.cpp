// The Ogg Theora decoder: header reading and the one-pass index at open, the decode thread with
// its frame stock, the main thread's frame bookkeeping and the YUV-to-RGB conversion. Packet
// framing is libogg's, picture decoding libtheora's.
#include "library/movie/theora_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "library/core/clock.h"
#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/image/base_image.h"
#include "library/image/image_loader_chain.h"

namespace ZeRad {

namespace {

constexpr int kReadBytes = 4096;
constexpr int kTableStep = 1000;
// A granule position may claim at most this many frames of gap per packet read so far (plus a
// fixed slack); beyond that it is corrupt and the running frame time is kept, so that a bad
// granule cannot grow the time table without bound.
constexpr int64_t kGranuleSlack = 1024;

struct DecoderLock {
  explicit DecoderLock(THEORA_DECODER* d) : d(d) { Lock_Enter(&d->lock, __FILE__, __LINE__); }
  ~DecoderLock() {
    if (d != nullptr) Lock_Leave(&d->lock);
  }
  void Leave() {
    if (d != nullptr) Lock_Leave(&d->lock);
    d = nullptr;
  }
  THEORA_DECODER* d;
};

// Reads up to kReadBytes more into the sync buffer; the number of bytes read.
size_t FeedSync(THEORA_DECODER* d) {
  char* buffer = ogg_sync_buffer(&d->sync, kReadBytes);
  if (buffer == nullptr) return 0;
  const size_t got = d->funcs.Read(buffer, 1, kReadBytes, d->stream);
  if (got == 0 || got > static_cast<size_t>(kReadBytes)) return 0;
  ogg_sync_wrote(&d->sync, static_cast<long>(got));
  return got;
}

// Starts reading from the first byte of the stream again.
void RestartReading(THEORA_DECODER* d) {
  ogg_sync_reset(&d->sync);
  ogg_stream_reset(&d->oggStream);
  d->funcs.Seek(d->stream, 0, SEEK_SET);
}

// The next packet of the Theora stream, reading pages as needed; 0 at the end of the stream.
int NextPacket(THEORA_DECODER* d, ogg_packet* p) {
  for (;;) {
    const int r = ogg_stream_packetout(&d->oggStream, p);
    if (r > 0) return 1;
    if (r < 0) continue;  // a hole in the data: take the next packet
    const int pr = ogg_sync_pageout(&d->sync, &d->page);
    if (pr > 0) {
      ogg_stream_pagein(&d->oggStream, &d->page);  // other streams' pages are refused here
      continue;
    }
    if (pr < 0) continue;
    if (FeedSync(d) == 0) return 0;
  }
}

template <typename T>
bool GrowTable(T** table, int32_t* capacity, int32_t needed) {
  if (needed < *capacity) return true;
  const int64_t grown = static_cast<int64_t>(*capacity) + kTableStep;
  if (grown * static_cast<int64_t>(sizeof(T)) > 0x7FFFFFFF) return false;
  void* p = MemRealloc(*table, static_cast<uint32_t>(grown * sizeof(T)), __FILE__, __LINE__);
  if (p == nullptr) return false;
  *table = static_cast<T*>(p);
  *capacity = static_cast<int32_t>(grown);
  return true;
}

// Finds the Theora stream among the beginning-of-stream pages and reads its three headers.
bool ReadHeaders(THEORA_DECODER* d) {
  bool searching = true;
  while (searching) {
    int pr;
    while ((pr = ogg_sync_pageout(&d->sync, &d->page)) != 0) {
      if (pr < 0) continue;
      if (!ogg_page_bos(&d->page)) {
        if (d->headerCount == 0) return false;
        ogg_stream_pagein(&d->oggStream, &d->page);
        searching = false;
        break;
      }
      ogg_stream_state test;
      if (ogg_stream_init(&test, ogg_page_serialno(&d->page)) != 0) return false;
      ogg_packet first;
      if (d->headerCount == 0 && ogg_stream_pagein(&test, &d->page) == 0 &&
          ogg_stream_packetout(&test, &first) == 1 &&
          th_decode_headerin(&d->info, &d->comment, &d->setup, &first) > 0) {
        d->oggStream = test;
        d->oggStreamMade = 1;
        d->serial = ogg_page_serialno(&d->page);
        d->headerCount = 1;
      } else {
        ogg_stream_clear(&test);
      }
    }
    if (searching && FeedSync(d) == 0) return false;
  }
  while (d->headerCount < 3) {
    const int r = ogg_stream_packetout(&d->oggStream, &d->packet);
    if (r < 0) return false;
    if (r > 0) {
      if (th_decode_headerin(&d->info, &d->comment, &d->setup, &d->packet) <= 0) return false;
      ++d->headerCount;
      continue;
    }
    const int pr = ogg_sync_pageout(&d->sync, &d->page);
    if (pr > 0) {
      ogg_stream_pagein(&d->oggStream, &d->page);
    } else if (pr == 0 && FeedSync(d) == 0) {
      return false;
    }
  }
  return true;
}

// One pass over the whole stream: page offsets, key-frame flags and the time table.
bool IndexStream(THEORA_DECODER* d) {
  int64_t offset = 0;
  int64_t pageStart = 0;
  bool pageBegan = false;
  int64_t packetNumber = 0;
  int64_t frameTime = 0;
  for (;;) {
    const int r = ogg_stream_packetout(&d->oggStream, &d->packet);
    if (r == 0) {
      const int pr = ogg_sync_pageout(&d->sync, &d->page);
      if (pr > 0) {
        pageStart = offset;
        offset += d->page.header_len + d->page.body_len;
        if (ogg_page_serialno(&d->page) == d->serial && ogg_stream_pagein(&d->oggStream, &d->page) == 0)
          pageBegan = true;
      } else if (pr == 0 && FeedSync(d) == 0) {
        break;
      }
      continue;
    }
    if (r < 0) continue;
    const ogg_packet& p = d->packet;
    if (th_packet_isheader(const_cast<ogg_packet*>(&p))) continue;
    if (packetNumber >= 0x7FFFFFFF) break;
    if (p.granulepos >= 0) {
      // The frame's own number, not its granule time over the frame duration: the granule time
      // is when the frame ends, so that quotient is one too high, and a movie of N frames would
      // get N + 1 frame times with every picture shown one frame late.
      const int64_t frame = th_granule_frame(d->context, p.granulepos);
      if (frame >= 0 && frame < packetNumber * 2 + kGranuleSlack) frameTime = frame;
    }
    if (pageBegan) {
      if (!GrowTable(&d->pages, &d->pageCapacity, d->pageCount)) {
        AppendLogUtf16(u"Theora ページ情報格納用メモリの確保に失敗しました\n");
        return false;
      }
      d->pages[d->pageCount++] = {static_cast<uint32_t>(pageStart), static_cast<uint32_t>(packetNumber), 0, 0};
      pageBegan = false;
    }
    if (!GrowTable(&d->keyFrames, &d->keyCapacity, static_cast<int32_t>(packetNumber))) {
      AppendLogUtf16(u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
      return false;
    }
    d->keyFrames[packetNumber] = th_packet_iskeyframe(const_cast<ogg_packet*>(&p)) == 1 ? 1 : 0;
    while (frameTime >= d->frameCount) {
      if (!GrowTable(&d->timeTable, &d->timeCapacity, d->frameCount)) {
        AppendLogUtf16(u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n");
        return false;
      }
      d->timeTable[d->frameCount++] = static_cast<int32_t>(packetNumber);
    }
    ++packetNumber;
    ++frameTime;
    if (d->pageCount > 0) ++d->pages[d->pageCount - 1].packetCount;
  }
  d->totalPackets = static_cast<uint64_t>(packetNumber);
  if (d->pageCount > 0) d->pages[0].offset = 0;
  return true;
}

void FreeStockPlanes(THEORA_FRAME_STOCK* s) {
  MemFree(s->y);
  MemFree(s->uv);
  s->y = nullptr;
  s->uv = nullptr;
}

// Deletes the Y and UV graphs; their delete notifications set the fields to -1.
void ReleaseYuvGraphs(THEORA_DECODER* d) {
  for (int32_t* graph : {&d->yGraph, &d->uvGraph}) {
    if (*graph != -1) Handle_Release(*graph);
    *graph = -1;
  }
}

void FreeDecoder(THEORA_DECODER* d) {
  ReleaseYuvGraphs(d);
  FreeBaseImage(&d->yPlane);
  FreeBaseImage(&d->uvPlane);
  if (d->stock != nullptr) {
    for (int i = 0; i < d->stockSize; ++i) FreeStockPlanes(&d->stock[i]);
    MemFree(d->stock);
  }
  MemFree(d->pages);
  MemFree(d->timeTable);
  MemFree(d->keyFrames);
  FreeBaseImage(&d->rgb);
  if (d->context != nullptr) th_decode_free(d->context);
  if (d->setup != nullptr) th_setup_free(d->setup);
  if (d->oggStreamMade) ogg_stream_clear(&d->oggStream);
  th_comment_clear(&d->comment);
  th_info_clear(&d->info);
  ogg_sync_clear(&d->sync);
  Lock_Delete(&d->lock);
  MemFree(d);
}

// Decodes count packets from the stream's position on, feeding the decoder from the last key
// frame of the run (every packet when the run holds none). -1 at the end of the stream.
int DecodePackets(THEORA_DECODER* d, int64_t count) {
  const int64_t first = static_cast<int64_t>(d->decoderPosition) + 1;
  int64_t feedFrom = first;
  for (int64_t i = first + count - 1; i >= first; --i) {
    if (i >= 0 && static_cast<uint64_t>(i) < d->totalPackets && d->keyFrames[i]) {
      feedFrom = i;
      break;
    }
  }
  int lastKey = 0;
  ogg_packet p;
  for (int64_t done = 0; done < count;) {
    if (!NextPacket(d, &p)) return -1;
    if (th_packet_isheader(&p)) continue;
    const int64_t number = first + done;
    if (number >= feedFrom) th_decode_packetin(d->context, &p, nullptr);
    if (p.granulepos >= 0) {
      ogg_int64_t granule = p.granulepos;
      th_decode_ctl(d->context, TH_DECCTL_SET_GRANPOS, &granule, sizeof granule);
    }
    lastKey = th_packet_iskeyframe(&p) == 1 ? 1 : 0;
    d->decoderPosition = static_cast<int32_t>(number);
    ++done;
  }
  return lastKey;
}

// Copies the decoder's current picture into a stock entry (planes reused while the size holds).
bool StorePicture(THEORA_DECODER* d, THEORA_FRAME_STOCK* s) {
  th_ycbcr_buffer buffer;
  if (th_decode_ycbcr_out(d->context, buffer) != 0) return false;
  const int yw = buffer[0].width, yh = buffer[0].height;
  const int cw = buffer[1].width, ch = buffer[1].height;
  const int yPitch = yw, uvPitch = cw * 2;
  if (s->yWidth != yw || s->yHeight != yh || s->yPitch != yPitch) {
    MemFree(s->y);
    s->y = nullptr;
  }
  if (s->uvWidth != cw || s->uvHeight != ch || s->uvPitch != uvPitch) {
    MemFree(s->uv);
    s->uv = nullptr;
  }
  s->yWidth = yw;
  s->yHeight = yh;
  s->yPitch = yPitch;
  s->uvWidth = cw;
  s->uvHeight = ch;
  s->uvPitch = uvPitch;
  if (s->y == nullptr) s->y = static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(yPitch * yh), __FILE__, __LINE__));
  if (s->uv == nullptr) s->uv = static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(uvPitch * ch), __FILE__, __LINE__));
  if (s->y == nullptr || s->uv == nullptr) return false;
  // libtheora's planes may run bottom-up (negative stride): copy row by row.
  for (int row = 0; row < yh; ++row)
    std::memcpy(s->y + static_cast<ptrdiff_t>(row) * yPitch, buffer[0].data + static_cast<ptrdiff_t>(row) * buffer[0].stride, static_cast<size_t>(yw));
  for (int row = 0; row < ch; ++row) {
    const uint8_t* u = buffer[1].data + static_cast<ptrdiff_t>(row) * buffer[1].stride;
    const uint8_t* v = buffer[2].data + static_cast<ptrdiff_t>(row) * buffer[2].stride;
    uint8_t* out = s->uv + static_cast<ptrdiff_t>(row) * uvPitch;
    for (int x = 0; x < cw; ++x) {
      out[2 * x] = u[x];
      out[2 * x + 1] = v[x];
    }
  }
  return true;
}

void InvalidateStock(THEORA_DECODER* d) {
  for (int i = 0; i < d->stockSize; ++i) d->stock[i].valid = 0;
}

THEORA_FRAME_STOCK* FindStock(THEORA_DECODER* d, int32_t packet) {
  for (int i = 0; i < d->stockSize; ++i) {
    if (d->stock[i].valid && d->stock[i].packet == packet) return &d->stock[i];
  }
  return nullptr;
}

void SetState(THEORA_DECODER* d, int32_t state) {
  if (state == kTheoraIdle && d->state != kTheoraIdle) d->idleStamp = GetTimeMilliseconds();
  d->state = state;
}

// One step of the decode thread: 2 when it ends.
int DecodeStep(THEORA_DECODER* d) {
  DecoderLock lock(d);
  if (d->endRequest) {
    d->state = kTheoraEnded;
    return 2;
  }
  if (d->pauseRequest) {
    d->state = kTheoraPaused;
    lock.Leave();
    SysThread_Sleep(1);
    return 0;
  }
  if (d->seekRequest) {
    d->state = kTheoraSeeking;
    const int32_t target = d->seekTarget;
    lock.Leave();
    // A target past the indexed packets cannot be reached: end the seek with the end-of-file
    // mark instead of retrying, so a waiting SetupImage returns.
    const bool reachable = target >= 0 && static_cast<uint64_t>(target) < d->totalPackets;
    int result = -1;
    if (reachable) {
      RestartReading(d);
      d->decoderPosition = -1;
      result = DecodePackets(d, static_cast<int64_t>(target) + 1);
    }
    DecoderLock again(d);
    InvalidateStock(d);
    d->decoderPosition = target;
    d->seekRequest = 0;
    d->endOfFile = result < 0 ? 1 : 0;
    return 0;
  }
  if (!d->started) {
    const int32_t state = d->state;
    lock.Leave();
    SysThread_Sleep(state == kTheoraIdle ? 1 : 0);
    return 0;
  }
  const int64_t total = static_cast<int64_t>(d->totalPackets);
  const int64_t wanted = d->wantedPacket;
  if (!d->endOfFile) {
    for (int i = 0; i < d->stockSize; ++i) {
      THEORA_FRAME_STOCK& s = d->stock[i];
      if (!s.valid) continue;
      if (s.packet < wanted) {
        const bool wrapsInto = wanted + d->stockSize > total && s.packet <= wanted + d->stockSize - total;
        if (!wrapsInto) s.valid = 0;
      } else if (s.packet > wanted + d->stockSize) {
        s.valid = 0;
      }
    }
  }
  THEORA_FRAME_STOCK* free = nullptr;
  for (int i = 0; i < d->stockSize && free == nullptr; ++i) {
    if (!d->stock[i].valid) free = &d->stock[i];
  }
  if (free == nullptr || d->endOfFile) {
    if (free == nullptr) {
      if (FindStock(d, static_cast<int32_t>(wanted)) != nullptr) {
        SetState(d, kTheoraIdle);
      } else {
        InvalidateStock(d);
      }
    } else {
      SetState(d, kTheoraIdle);
    }
    const int32_t state = d->state;
    lock.Leave();
    SysThread_Sleep(state == kTheoraIdle ? 1 : 0);
    return 0;
  }
  SetState(d, kTheoraDecoding);
  const int64_t position = d->decoderPosition;
  const bool holdsWanted = FindStock(d, static_cast<int32_t>(wanted)) != nullptr;
  if (holdsWanted || wanted != position) {
    // Towards a wanted packet that is missing: straight to it, round the end of the movie when
    // it lies behind (a loop that wrapped); otherwise the next packet of the stock.
    int64_t n = 1;
    if (!holdsWanted) n = wanted > position ? wanted - position : total - position + wanted;
    lock.Leave();
    int result;
    if (position + n >= total) {
      // Past the last packet: start again from the first page up to the wrapped target.
      RestartReading(d);
      d->decoderPosition = -1;
      result = DecodePackets(d, position + n - total + 1);
    } else {
      result = DecodePackets(d, n);
    }
    if (result < 0) {
      DecoderLock again(d);
      d->endOfFile = 1;
      again.Leave();
      SysThread_Sleep(1);
      return 0;
    }
  } else {
    lock.Leave();
  }
  const bool stored = StorePicture(d, free);
  DecoderLock again(d);
  if (stored) {
    free->valid = 1;
    free->packet = d->decoderPosition;
  } else {
    // No memory for the planes: nothing more can be decoded into the stock.
    d->endOfFile = 1;
  }
  // Straight on to the next picture: giving up the time slice after each one would leave the
  // thread waiting behind every other runnable thread on a busy machine.
  again.Leave();
  return 0;
}

void DecodeThread(SYSTHREAD*, void* user) {
  auto* d = static_cast<THEORA_DECODER*>(user);
  while (DecodeStep(d) != 2) {
  }
}

int StartThread(THEORA_DECODER* d) {
  d->pauseRequest = 1;
  d->state = kTheoraIdle;
  d->idleStamp = GetTimeMilliseconds();
  if (SysThread_Create(&d->thread, DecodeThread, d) != 0) {
    AppendLogUtf16(u"Theora ムービーデコード用スレッドの作成に失敗しました\n");
    return -1;
  }
  d->threadMade = 1;
  while (SysThread_Resume(&d->thread) == 0) SysThread_Sleep(0);
  return 0;
}

void StopThread(THEORA_DECODER* d) {
  if (!d->threadMade) return;
  {
    DecoderLock lock(d);
    d->endRequest = 1;
  }
  for (;;) {
    DecoderLock lock(d);
    if (d->state == kTheoraEnded) break;
    lock.Leave();
    SysThread_Sleep(1);
  }
  // The thread has left its loop; give it the moment it needs to return from its function.
  SysThread_Sleep(1);
  SysThread_Close(&d->thread);
  d->threadMade = 0;
}

inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One row of 4:2:0 pixels through the library's 14-bit fixed-point YUV tables and its clamp
// table, from its luma and its interleaved U,V pairs (pixel x takes pair x / 2), from pixel
// `from` on. The tables' factors drop their fractions (1.164 is 19070, not the nearer 19071):
// colours of our own rounder factors came out one level off in about one channel of eighty.
void ConvertHalfChromaRowPlain(const uint8_t* yRow, const uint8_t* uvRow, uint32_t* out, int from, int width) {
  const int32_t(&t)[5][256] = BaseImage_GetYuvTables();
  const uint8_t* clamp = BaseImage_GetClampTable() + 512;
  for (int x = from; x < width; ++x) {
    const int u = uvRow[(x & ~1)];
    const int v = uvRow[(x & ~1) + 1];
    const int32_t y = t[4][yRow[x]];
    const uint32_t b = clamp[(y + t[3][u]) >> 14];
    const uint32_t g = clamp[(y + t[1][u] + t[2][v]) >> 14];
    const uint32_t r = clamp[(y + t[0][v]) >> 14];
    out[x] = b | (g << 8) | (r << 16) | 0xFF000000u;  // B, G, R, 255 in memory
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i Clamp14(__m256i value, __m256i zero, __m256i k255) {
  return _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(value, 14), zero), k255);
}

// The same arithmetic eight pixels at a time in 256-bit vectors, on processors that have them:
// each table is its factor times (value - offset), so one step of a table is its factor.
__attribute__((target("avx2"))) void ConvertHalfChromaRowAvx2(const uint8_t* yRow, const uint8_t* uvRow, uint32_t* out, int width) {
  const int32_t(&t)[5][256] = BaseImage_GetYuvTables();
  const __m256i kY = _mm256_set1_epi32(t[4][17] - t[4][16]), kRV = _mm256_set1_epi32(t[0][129] - t[0][128]),
                kGU = _mm256_set1_epi32(t[1][128] - t[1][129]), kGV = _mm256_set1_epi32(t[2][128] - t[2][129]),
                kBU = _mm256_set1_epi32(t[3][129] - t[3][128]);
  const __m256i k16 = _mm256_set1_epi32(16), k128 = _mm256_set1_epi32(128), zero = _mm256_setzero_si256(),
                k255 = _mm256_set1_epi32(255), alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i pickU = _mm256_setr_epi32(0, 0, 2, 2, 4, 4, 6, 6), pickV = _mm256_setr_epi32(1, 1, 3, 3, 5, 5, 7, 7);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i y = _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(yRow + x))), k16), kY);
    const __m256i uv = _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(uvRow + x))), k128);
    const __m256i u = _mm256_permutevar8x32_epi32(uv, pickU);
    const __m256i v = _mm256_permutevar8x32_epi32(uv, pickV);
    const __m256i b = Clamp14(_mm256_add_epi32(y, _mm256_mullo_epi32(kBU, u)), zero, k255);
    const __m256i g = Clamp14(_mm256_sub_epi32(_mm256_sub_epi32(y, _mm256_mullo_epi32(kGU, u)), _mm256_mullo_epi32(kGV, v)), zero, k255);
    const __m256i r = Clamp14(_mm256_add_epi32(y, _mm256_mullo_epi32(kRV, v)), zero, k255);
    const __m256i pixels = _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)), _mm256_or_si256(_mm256_slli_epi32(r, 16), alpha));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), pixels);
  }
  ConvertHalfChromaRowPlain(yRow, uvRow, out, x, width);
}
#endif

// 4:2:0 in 14-bit fixed point, two rows and two columns per chroma sample.
void ConvertHalfChroma(const THEORA_FRAME_STOCK* f, int x0, int y0, int width, int height, uint8_t* out,
                       int outPitch) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
  for (int row = 0; row < height; ++row) {
    const uint8_t* yRow = f->y + static_cast<ptrdiff_t>(y0 + row) * f->yPitch + x0;
    const uint8_t* uvRow = f->uv + static_cast<ptrdiff_t>((y0 + row) >> 1) * f->uvPitch + x0;
    auto* o = reinterpret_cast<uint32_t*>(out + static_cast<ptrdiff_t>(row) * outPitch);
#if defined(__x86_64__)
    if (avx2) {
      ConvertHalfChromaRowAvx2(yRow, uvRow, o, width);
      continue;
    }
#endif
    ConvertHalfChromaRowPlain(yRow, uvRow, o, 0, width);
  }
}

// Any other chroma layout, per pixel in floating point, with the chroma sample found through the
// real ratio of the planes (4:2:2 and 4:4:4 included).
void ConvertAnyChroma(const THEORA_FRAME_STOCK* f, int x0, int y0, int width, int height, uint8_t* out,
                      int outPitch) {
  for (int row = 0; row < height; ++row) {
    const int ly = y0 + row;
    const int cy = static_cast<int>(static_cast<int64_t>(ly) * f->uvHeight / std::max(1, f->yHeight));
    const uint8_t* yRow = f->y + static_cast<ptrdiff_t>(ly) * f->yPitch;
    const uint8_t* uvRow = f->uv + static_cast<ptrdiff_t>(cy) * f->uvPitch;
    uint8_t* o = out + static_cast<ptrdiff_t>(row) * outPitch;
    for (int x = 0; x < width; ++x) {
      const int lx = x0 + x;
      const int cx = static_cast<int>(static_cast<int64_t>(lx) * f->uvWidth / std::max(1, f->yWidth));
      const double y = (yRow[lx] - 16) * 1.164;
      const double u = uvRow[2 * cx] - 128.0;
      const double v = uvRow[2 * cx + 1] - 128.0;
      o[4 * x + 0] = Clamp255(static_cast<int>(y + 2.018 * u));
      o[4 * x + 1] = Clamp255(static_cast<int>(y - 0.391 * u - 0.813 * v));
      o[4 * x + 2] = Clamp255(static_cast<int>(y + 1.596 * v));
      o[4 * x + 3] = 255;
    }
  }
}

// Theora pictures carry video-range samples (luma 16..235, chroma 16..240 around 128), while the
// shader conversion of the Y and UV graphs takes full-range ones: widening the samples on the
// way in makes the shader's colours those of the processor conversion above.
struct WideningTables {
  uint8_t luma[256];
  uint8_t chroma[256];
  WideningTables() {
    for (int v = 0; v < 256; ++v) {
      luma[v] = Clamp255(static_cast<int>(std::lround((v - 16) * 255.0 / 219.0)));
      chroma[v] = Clamp255(static_cast<int>(std::lround((v - 128) * 255.0 / 224.0 + 128.0)));
    }
  }
};

const WideningTables& Widening() {
  static const WideningTables tables;
  return tables;
}

THEORA_GRAPH_OPERATIONS g_graphs{};

// A plain 32-bit graph of the plane image's size, made when missing, with its delete
// notification on the caller's field; false when it cannot be made.
bool EnsurePlaneGraph(int32_t* graph, const BASEIMAGE& plane) {
  if (*graph != -1) return true;
  const int made = g_graphs.makePlaneGraph(plane.Width, plane.Height);
  if (made < 0) return false;
  *graph = made;
  Handle_SetDeleteNotify(made, graph);
  return true;
}

// The staging image of a plane at the size asked for: one of another size goes, and so does the
// graph made to its size.
bool EnsurePlaneImage(BASEIMAGE* image, int32_t* graph, int width, int height) {
  if (image->Pixels != nullptr && (image->Width != width || image->Height != height)) {
    FreeBaseImage(image);
    if (*graph != -1) Handle_Release(*graph);
    *graph = -1;
  }
  return image->Pixels != nullptr || CreateXRGB8BaseImage(width, height, image) == 0;
}

// How many times the chroma plane is subsampled along one side, as a shift (0 to 2).
int ChromaShift(int chroma, int luma) { return chroma * 4 <= luma ? 2 : chroma * 2 <= luma ? 1 : 0; }

// Puts the picture of a stock entry into the Y and UV graphs (made when missing).
bool PutPlanesIntoGraphs(THEORA_DECODER* d, const THEORA_FRAME_STOCK* f) {
  return Movie_FillPlaneGraphs(f, static_cast<int>(d->info.pic_x), static_cast<int>(d->info.pic_y),
                               static_cast<int>(d->info.pic_width), static_cast<int>(d->info.pic_height), &d->yGraph,
                               &d->uvGraph, &d->yPlane, &d->uvPlane);
}

}  // namespace

bool Movie_PlaneGraphsPossible() {
  return g_graphs.shaderModel != nullptr && g_graphs.makePlaneGraph != nullptr && g_graphs.fillPlaneGraph != nullptr &&
         g_graphs.shaderModel() > 199;
}

int Movie_PlaneShaderModel() { return Movie_PlaneGraphsPossible() ? g_graphs.shaderModel() : 0; }

bool Movie_FillPlaneGraphs(const THEORA_FRAME_STOCK* f, int x0, int y0, int width, int height, int32_t* yGraph,
                           int32_t* uvGraph, BASEIMAGE* yImage, BASEIMAGE* uvImage) {
  if (!Movie_PlaneGraphsPossible() || f->y == nullptr || f->uv == nullptr) return false;
  const int shiftX = ChromaShift(f->uvWidth, f->yWidth), shiftY = ChromaShift(f->uvHeight, f->yHeight);
  const int chromaWidth = width >> shiftX, chromaHeight = height >> shiftY;
  const int maskX = (1 << shiftX) - 1, maskY = (1 << shiftY) - 1;
  if ((x0 & maskX) != 0 || (y0 & maskY) != 0 || width <= 0 || height <= 0 || chromaWidth == 0 || chromaHeight == 0)
    return false;
  if (x0 < 0 || y0 < 0 || x0 + width > f->yWidth || y0 + height > f->yHeight) return false;
  if ((x0 >> shiftX) + chromaWidth > f->uvWidth || (y0 >> shiftY) + chromaHeight > f->uvHeight) return false;
  if (!EnsurePlaneImage(yImage, yGraph, width, height) || !EnsurePlaneImage(uvImage, uvGraph, chromaWidth, chromaHeight))
    return false;
  if (!EnsurePlaneGraph(yGraph, *yImage) || !EnsurePlaneGraph(uvGraph, *uvImage)) return false;
  const WideningTables& wide = Widening();
  for (int row = 0; row < height; ++row) {
    const uint8_t* in = f->y + static_cast<ptrdiff_t>(y0 + row) * f->yPitch + x0;
    uint8_t* out = static_cast<uint8_t*>(yImage->Pixels) + static_cast<ptrdiff_t>(row) * yImage->Pitch;
    for (int x = 0; x < width; ++x) {
      const uint8_t y = wide.luma[in[x]];
      out[4 * x + 0] = out[4 * x + 1] = out[4 * x + 2] = y;
      out[4 * x + 3] = 255;
    }
  }
  for (int row = 0; row < chromaHeight; ++row) {
    const uint8_t* in = f->uv + static_cast<ptrdiff_t>((y0 >> shiftY) + row) * f->uvPitch + 2 * (x0 >> shiftX);
    uint8_t* out = static_cast<uint8_t*>(uvImage->Pixels) + static_cast<ptrdiff_t>(row) * uvImage->Pitch;
    for (int x = 0; x < chromaWidth; ++x) {
      out[4 * x + 0] = wide.chroma[in[2 * x]];
      out[4 * x + 1] = wide.chroma[in[2 * x + 1]];
      out[4 * x + 2] = 0;
      out[4 * x + 3] = 255;
    }
  }
  const RECT lumaRect{0, 0, width, height}, chromaRect{0, 0, chromaWidth, chromaHeight};
  return g_graphs.fillPlaneGraph(*yGraph, yImage, &lumaRect) == 0 &&
         g_graphs.fillPlaneGraph(*uvGraph, uvImage, &chromaRect) == 0;
}

void Theora_ConvertToRgb(const THEORA_FRAME_STOCK* f, int x0, int y0, int width, int height, uint8_t* out,
                         int outPitch) {
  const bool half = f->uvWidth * 2 == f->yWidth && f->uvHeight * 2 == f->yHeight;
  if (half && (x0 & 1) == 0 && (y0 & 1) == 0) {
    ConvertHalfChroma(f, x0, y0, width, height, out, outPitch);
  } else {
    ConvertAnyChroma(f, x0, y0, width, height, out, outPitch);
  }
}

THEORA_DECODER* Theora_Open(const STREAM_FUNCS* funcs, STREAM_VALUE stream, int stockSize, int noSurface,
                            int noYuvGraphs, int async) {
  char magic[4] = {};
  if (funcs == nullptr || funcs->Read(magic, 1, 4, stream) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
  funcs->Seek(stream, 0, SEEK_SET);
  auto* d = static_cast<THEORA_DECODER*>(MemAllocZeroed(sizeof(THEORA_DECODER), __FILE__, __LINE__));
  if (d == nullptr) {
    AppendLogUtf16(u"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
    return nullptr;
  }
  d->surfaceSlot = &d->surface;
  Lock_Initialize(&d->lock);
  d->headerCount = 0;
  d->wantedPacket = -1;
  d->currentFrame = -1;
  d->decoderPosition = -1;
  d->noSurface = noSurface;
  d->noYuvGraphs = noYuvGraphs;
  d->yGraph = d->uvGraph = -1;
  ogg_sync_init(&d->sync);
  th_info_init(&d->info);
  th_comment_init(&d->comment);
  d->funcs = *funcs;
  d->stream = stream;
  if (!ReadHeaders(d)) {
    FreeDecoder(d);
    return nullptr;
  }
  // A frame rate of 0 would divide by zero in every clock step.
  if (d->info.fps_numerator == 0 || d->info.fps_denominator == 0 || d->info.pic_width == 0 ||
      d->info.pic_height == 0) {
    FreeDecoder(d);
    return nullptr;
  }
  {
    DecoderLock lock(d);
    d->context = th_decode_alloc(&d->info, d->setup);
    if (d->context == nullptr) {
      lock.Leave();
      FreeDecoder(d);
      return nullptr;
    }
    d->frameRate = static_cast<double>(d->info.fps_numerator) / d->info.fps_denominator;
    RestartReading(d);
  }
  if (!IndexStream(d) || d->frameCount == 0) {
    FreeDecoder(d);
    return nullptr;
  }
  // Never a YUV surface of our own (see the graph's frame copy in graph_movie.cpp): the graph
  // takes the planes or the RGB frame.
  d->surfaceExists = 0;
  d->surfaceFormat = 0;
  d->surfaceLost = 0;
  {
    DecoderLock lock(d);
    if (CreateXRGB8BaseImage(static_cast<int>(d->info.pic_width), static_cast<int>(d->info.pic_height), &d->rgb) != 0) {
      AppendLogUtf16(u"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
      lock.Leave();
      FreeDecoder(d);
      return nullptr;
    }
    d->stockSize = std::max(1, stockSize);
    d->stock = static_cast<THEORA_FRAME_STOCK*>(
        MemAllocZeroed(static_cast<uint32_t>(sizeof(THEORA_FRAME_STOCK) * d->stockSize), __FILE__, __LINE__));
    if (d->stock == nullptr) {
      AppendLogUtf16(u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
      lock.Leave();
      FreeDecoder(d);
      return nullptr;
    }
    RestartReading(d);
    if (StartThread(d) != 0) {
      lock.Leave();
      FreeDecoder(d);
      return nullptr;
    }
  }
  Theora_SetFrame(d, 0);
  {
    DecoderLock lock(d);
    d->started = 1;
  }
  // An open inside a loading job makes no graphs: the first draw on the main thread makes them.
  Theora_SetupImage(d, 1, async == 0 ? 1 : 0, 1, async);
  return d;
}

void Theora_Close(THEORA_DECODER* d) {
  if (d == nullptr) return;
  StopThread(d);
  FreeDecoder(d);
}

int Theora_GetInfo(THEORA_DECODER* d, THEORA_INFO* info) {
  info->frameRate = d->frameRate;
  info->totalFrames = d->frameCount;
  info->width = static_cast<int32_t>(d->info.pic_width);
  info->height = static_cast<int32_t>(d->info.pic_height);
  return 0;
}

int Theora_GetCurrentFrame(THEORA_DECODER* d) {
  DecoderLock lock(d);
  return d->currentFrame;
}

int Theora_AdvanceFrames(THEORA_DECODER* d, int count) {
  if (count <= 0) return 0;
  DecoderLock lock(d);
  int64_t frame = static_cast<int64_t>(d->currentFrame) + count;
  if (frame >= d->frameCount) frame -= d->frameCount;
  if (frame >= d->frameCount || frame < 0) frame %= d->frameCount;
  d->currentFrame = static_cast<int32_t>(frame);
  d->wantedPacket = d->timeTable[d->currentFrame];
  d->rgbReady = d->surfaceReady = d->yuvGraphsReady = 0;
  return 0;
}

int Theora_SetFrame(THEORA_DECODER* d, int frame) {
  DecoderLock lock(d);
  frame = std::clamp(frame, 0, d->frameCount - 1);
  const int32_t packet = d->timeTable[frame];
  if (packet == d->wantedPacket) return 0;
  d->rgbReady = d->surfaceReady = d->yuvGraphsReady = 0;
  d->pauseRequest = 1;
  lock.Leave();
  for (;;) {
    DecoderLock wait(d);
    if (d->state == kTheoraPaused) {
      d->wantedPacket = packet;
      d->currentFrame = frame;
      d->seekTarget = packet;
      d->seekRequest = 1;
      d->pauseRequest = 0;
      return 0;
    }
    wait.Leave();
    SysThread_Sleep(0);
  }
}

int Theora_SeekToTime(THEORA_DECODER* d, uint64_t microseconds) {
  const double frameMicroseconds = 1000000.0 / d->frameRate;
  return Theora_SetFrame(d, static_cast<int>(static_cast<double>(microseconds) / frameMicroseconds));
}

int Theora_SetupImage(THEORA_DECODER* d, int wantRgb, int wantYuvGraphs, int wantSurface, int async) {
  (void)async;
  bool needSurface, needYuv, needRgb;
  {
    DecoderLock lock(d);
    needSurface = wantSurface && !d->surfaceReady && d->surfaceExists;
    // Graphs deleted behind the decoder's back (their notification cleared the field) are made
    // and filled again.
    needYuv = wantYuvGraphs && d->noYuvGraphs != 1 && (!d->yuvGraphsReady || d->yGraph == -1 || d->uvGraph == -1);
    needRgb = wantRgb && !d->rgbReady;
  }
  if (!needSurface && !needYuv && !needRgb) return 0;
  THEORA_FRAME_STOCK* entry = nullptr;
  int waits = 0;
  for (;;) {
    DecoderLock lock(d);
    if (d->state == kTheoraSeeking || d->seekRequest) {
      lock.Leave();
      SysThread_Sleep(1);
      continue;
    }
    if (d->state == kTheoraEnded) return 0;
    entry = FindStock(d, d->wantedPacket);
    if (entry != nullptr) break;
    if (d->endOfFile) return 0;
    lock.Leave();
    // A short wait rather than a spin: the decode thread needs the processor to make the frame.
    SysThread_Sleep(++waits < 8 ? 0 : 1);
  }
  // The decode thread neither frees nor rewrites a valid entry that holds the wanted packet, and
  // the wanted packet changes only on this thread.
  if (needYuv && d->noYuvGraphs == 0 && Movie_PlaneGraphsPossible() && PutPlanesIntoGraphs(d, entry)) {
    DecoderLock lock(d);
    d->yuvGraphsReady = 1;
  }
  if (needRgb) {
    Theora_ConvertToRgb(entry, static_cast<int>(d->info.pic_x), static_cast<int>(d->info.pic_y), d->rgb.Width,
                        d->rgb.Height, static_cast<uint8_t*>(d->rgb.Pixels), d->rgb.Pitch);
    DecoderLock lock(d);
    d->rgbReady = 1;
  }
  return 1;
}

const BASEIMAGE* Theora_GetImage(THEORA_DECODER* d) {
  if (!d->rgbReady) Theora_SetupImage(d, 1, 0, 0, 0);
  return &d->rgb;
}

void Theora_SetGraphOperations(const THEORA_GRAPH_OPERATIONS& operations) { g_graphs = operations; }

int Theora_GetYGraph(THEORA_DECODER* d) { return d->yGraph; }
int Theora_GetUVGraph(THEORA_DECODER* d) { return d->uvGraph; }
void* Theora_GetYuvSurface(THEORA_DECODER* d) { return *d->surfaceSlot; }

int Theora_MarkImageLost(THEORA_DECODER* d) {
  DecoderLock lock(d);
  d->surfaceLost = 1;
  d->yuvGraphsReady = 0;
  return 0;
}

}  // namespace ZeRad
