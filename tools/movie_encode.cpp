// The test-movie encoder: pictures through libtheora, an optional tone through libvorbis, and
// the two logical streams interleaved into one Ogg file by page time.
#include "tools/movie_encode.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plavo::tools {

namespace {

// A finished Ogg page with its presentation time in seconds. It owns a copy of the bytes because
// an ogg_page only points into the stream state's buffers, which later libogg calls reuse and
// ogg_stream_clear frees.
struct TimedPage {
  double time;
  std::vector<std::uint8_t> bytes;
};

// A page is its header followed directly by its body, and both parts must stay adjacent in the
// file.
void AppendPage(std::vector<std::uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

TimedPage Timed(const ogg_page& page, double time) {
  TimedPage t{time, {}};
  AppendPage(t.bytes, page);
  return t;
}

// Paints one frame from the settings and the frame number alone, so the same settings give the
// same pictures. It covers the padded planes, not just the visible picture: at width 100 the luma
// plane is 112 wide, and the right half starts at x = 56.
void Fill(const MovieEncodeSettings& s, int frame, th_ycbcr_buffer buffer) {
  for (int plane = 0; plane < 3; ++plane) {
    th_img_plane& p = buffer[plane];
    for (int y = 0; y < p.height; ++y) {
      unsigned char* row = p.data + static_cast<ptrdiff_t>(y) * p.stride;
      for (int x = 0; x < p.width; ++x) {
        int value = 128;
        // Measured against this plane's own width, so the split falls at the same place in
        // subsampled chroma: x = 28 of 56 matches x = 56 of 112 in luma.
        const bool right = x * 2 >= p.width;
        switch (s.pattern) {
          case MoviePattern::kLumaRamp:
            // Luma rises by 3 a frame, so frame 10 is 46. From frame 80 on the sum exceeds 255 and
            // the clamp below holds it there.
            value = plane == 0 ? 16 + 3 * frame : 128;
            break;
          case MoviePattern::kRampAndColour:
            if (right) {
              value = plane == 0 ? 81 : (plane == 1 ? 90 : 240);
            } else {
              value = plane == 0 ? 16 + 3 * frame : 128;
            }
            break;
          case MoviePattern::kBusy:
            value = ((x * 7 + y * 13 + frame * 5) ^ (x * y + frame)) & 0xFF;
            // Chroma is squeezed into 64..191, while luma uses the full 0..255.
            if (plane != 0) value = 64 + (value >> 1);
            break;
        }
        row[x] = static_cast<unsigned char>(std::clamp(value, 0, 255));
      }
    }
  }
}

// The pictures: header pages first (the first alone, as the stream's first page), then the
// data pages with the time their last frame ends.
bool EncodeVideo(const MovieEncodeSettings& s, ogg_stream_state* os, std::vector<TimedPage>& headers,
                 std::vector<TimedPage>& data) {
  th_info ti;
  th_info_init(&ti);
  // Theora codes whole 16-pixel macroblocks, so the frame size is rounded up and the picture size
  // keeps the requested one: 100 gives a 112-wide frame with a 100-wide picture at its left edge.
  ti.frame_width = static_cast<ogg_uint32_t>((s.width + 15) & ~15);
  ti.frame_height = static_cast<ogg_uint32_t>((s.height + 15) & ~15);
  ti.pic_width = static_cast<ogg_uint32_t>(s.width);
  ti.pic_height = static_cast<ogg_uint32_t>(s.height);
  ti.pic_x = ti.pic_y = 0;
  ti.fps_numerator = static_cast<ogg_uint32_t>(s.fpsNumerator);
  ti.fps_denominator = static_cast<ogg_uint32_t>(s.fpsDenominator);
  ti.aspect_numerator = ti.aspect_denominator = 1;
  ti.colorspace = TH_CS_UNSPECIFIED;
  ti.pixel_fmt = s.chroma == 2 ? TH_PF_422 : (s.chroma == 3 ? TH_PF_444 : TH_PF_420);
  ti.target_bitrate = 0;
  ti.quality = s.quality;
  // The low six bits of a granule position count frames since the last keyframe, the bits above
  // them identify the keyframe. th_granule_time needs this split to turn a position into a time.
  ti.keyframe_granule_shift = 6;
  th_enc_ctx* enc = th_encode_alloc(&ti);
  th_info_clear(&ti);
  if (enc == nullptr) return false;
  int interval = s.keyframeInterval;
  th_encode_ctl(enc, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof interval);
  th_comment tc;
  th_comment_init(&tc);
  ogg_packet op;
  ogg_page og;
  bool first = true;
  // libtheora hands out its header packets one at a time and needs them all taken before the first
  // frame goes in. Flushing after the first packet gives it a page of its own, as Ogg requires.
  while (th_encode_flushheader(enc, &tc, &op) > 0) {
    ogg_stream_packetin(os, &op);
    if (first) {
      while (ogg_stream_flush(os, &og) > 0) headers.push_back(Timed(og, 0));
      first = false;
    }
  }
  while (ogg_stream_flush(os, &og) > 0) headers.push_back(Timed(og, 0));
  th_comment_clear(&tc);
  // The chroma planes must match pixel_fmt: for a 112 x 96 frame, 4:2:0 gives 56 x 48, 4:2:2 gives
  // 56 x 96 and 4:4:4 gives 112 x 96.
  const int cw = s.chroma == 3 ? static_cast<int>((s.width + 15) & ~15) : static_cast<int>((s.width + 15) & ~15) / 2;
  const int ch = s.chroma == 0 ? static_cast<int>((s.height + 15) & ~15) / 2 : static_cast<int>((s.height + 15) & ~15);
  const int fw = (s.width + 15) & ~15, fh = (s.height + 15) & ~15;
  std::vector<unsigned char> planes[3] = {std::vector<unsigned char>(static_cast<size_t>(fw * fh)),
                                          std::vector<unsigned char>(static_cast<size_t>(cw * ch)),
                                          std::vector<unsigned char>(static_cast<size_t>(cw * ch))};
  th_ycbcr_buffer buffer;
  buffer[0] = {fw, fh, fw, planes[0].data()};
  buffer[1] = {cw, ch, cw, planes[1].data()};
  buffer[2] = {cw, ch, cw, planes[2].data()};
  double lastTime = 0;
  for (int i = 0; i < s.frames; ++i) {
    Fill(s, i, buffer);
    if (th_encode_ycbcr_in(enc, buffer) != 0) {
      th_encode_free(enc);
      return false;
    }
    while (th_encode_packetout(enc, i == s.frames - 1 ? 1 : 0, &op) > 0) ogg_stream_packetin(os, &op);
    while (ogg_stream_pageout(os, &og) > 0) {
      const ogg_int64_t gp = ogg_page_granulepos(&og);
      // A granule position of -1 means no packet ends on this page. It then keeps the previous
      // page's time, so the times never fall back and the merge keeps page order.
      if (gp >= 0) lastTime = th_granule_time(enc, gp);
      data.push_back(Timed(og, lastTime));
    }
  }
  // pageout releases only pages it considers full, so the remainder has to be forced out. This
  // comes before th_encode_free because th_granule_time still needs the encoder.
  while (ogg_stream_flush(os, &og) > 0) {
    const ogg_int64_t gp = ogg_page_granulepos(&og);
    if (gp >= 0) lastTime = th_granule_time(enc, gp);
    data.push_back(Timed(og, lastTime));
  }
  th_encode_free(enc);
  return true;
}

bool EncodeSound(const MovieEncodeSettings& s, ogg_stream_state* os, std::vector<TimedPage>& headers,
                 std::vector<TimedPage>& data) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 1, s.soundRate, 0.4f) != 0) {
    vorbis_info_clear(&vi);
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_packet h1, h2, h3;
  vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
  ogg_page og;
  // The identification header must sit alone on the stream's first page. The comment and setup
  // headers follow, flushed so that sound data starts on a fresh page.
  ogg_stream_packetin(os, &h1);
  while (ogg_stream_flush(os, &og) > 0) headers.push_back(Timed(og, 0));
  ogg_stream_packetin(os, &h2);
  ogg_stream_packetin(os, &h3);
  while (ogg_stream_flush(os, &og) > 0) headers.push_back(Timed(og, 0));
  // The length is given in tenths of a second, so 25 means 2.5 s. Zero or less makes the sound as
  // long as the pictures: 30 frames at 15/1 last 2 s.
  const double seconds = s.soundSeconds10 > 0 ? s.soundSeconds10 / 10.0
                                               : static_cast<double>(s.frames) * s.fpsDenominator / s.fpsNumerator;
  const long total = static_cast<long>(seconds * s.soundRate);
  long written = 0;
  ogg_packet op;
  // Takes every block the analysis has ready through to packets and pages. A Vorbis granule
  // position counts samples, so at 44100 Hz a page ending at sample 44100 gets time 1.0.
  auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(os, &op);
        while (ogg_stream_pageout(os, &og) > 0)
          data.push_back(Timed(og, static_cast<double>(ogg_page_granulepos(&og)) / s.soundRate));
      }
    }
  };
  // Samples go in by chunks of at most 1024, the last one shorter. The sine's phase comes from the
  // absolute index written + i, so the tone runs on without a click between chunks.
  while (written < total) {
    const long n = std::min<long>(1024, total - written);
    float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    for (long i = 0; i < n; ++i)
      buffer[0][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * s.toneHz * static_cast<double>(written + i) / s.soundRate));
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    written += n;
    drain();
  }
  // Writing zero samples tells libvorbis the input has ended. The drain after it collects the
  // blocks still held back, including the one marked as end of stream.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(os, &og) > 0)
    data.push_back(Timed(og, static_cast<double>(ogg_page_granulepos(&og)) / s.soundRate));
  // Torn down in reverse order of setup: the block refers to the dsp state, which refers to vi, so
  // vi goes last.
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return true;
}

}  // namespace

// Returns the whole file in memory, or an empty vector for non-positive sizes, frame count or
// rate, or when either encoder fails.
std::vector<std::uint8_t> EncodeTestMovie(const MovieEncodeSettings& s) {
  if (s.width <= 0 || s.height <= 0 || s.frames <= 0 || s.fpsNumerator <= 0 || s.fpsDenominator <= 0) return {};
  ogg_stream_state video, audio;
  // The two serial numbers must differ, since a demuxer tells the interleaved streams apart by
  // them.
  ogg_stream_init(&video, 0x7E0A);
  ogg_stream_init(&audio, 0x50D0);
  std::vector<TimedPage> videoHeaders, videoData, audioHeaders, audioData;
  bool ok = EncodeVideo(s, &video, videoHeaders, videoData);
  if (ok && s.sound) ok = EncodeSound(s, &audio, audioHeaders, audioData);
  ogg_stream_clear(&video);
  ogg_stream_clear(&audio);
  if (!ok) return {};
  std::vector<std::uint8_t> out;
  auto put = [&out](const TimedPage& p) { out.insert(out.end(), p.bytes.begin(), p.bytes.end()); };
  // Every stream's first page comes before any other page of the file.
  const std::vector<TimedPage>* firstHeaders = s.sound && s.soundFirst ? &audioHeaders : &videoHeaders;
  // Without sound the first is always the video, whatever soundFirst says, and this points at the
  // empty audio list.
  const std::vector<TimedPage>* secondHeaders = firstHeaders == &audioHeaders ? &videoHeaders : &audioHeaders;
  if (!firstHeaders->empty()) put(firstHeaders->front());
  if (s.sound && !secondHeaders->empty()) put(secondHeaders->front());
  // The remaining header pages of both streams must precede all data pages, so they are written
  // before the merge.
  for (size_t i = 1; i < firstHeaders->size(); ++i) put((*firstHeaders)[i]);
  if (s.sound)
    for (size_t i = 1; i < secondHeaders->size(); ++i) put((*secondHeaders)[i]);
  size_t a = 0, v = 0;
  // Merges two lists already in time order by taking the earlier front page. On equal times the
  // sound page goes first, and once one list runs out the other is copied to its end.
  while (v < videoData.size() || a < audioData.size()) {
    if (a >= audioData.size() || (v < videoData.size() && videoData[v].time < audioData[a].time)) {
      put(videoData[v++]);
    } else {
      put(audioData[a++]);
    }
  }
  return out;
}

}  // namespace plavo::tools
