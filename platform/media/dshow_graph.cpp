// The DirectShow stand-in's graph and its own filters (see dshow.h): the decoding source over
// FFmpeg's libraries, the audio renderer over the shared sound device, the null renderer, and
// the filter graph that connects, runs, seeks and reports them.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include "platform/audio/audio_com.h"
#include "platform/audio/audio_device.h"
#include "platform/media/av_audio.h"
#include "platform/media/av_demux.h"
#include "platform/media/av_log.h"
#include "platform/media/av_video.h"
#include "platform/media/dshow.h"
#include "platform/win32/file_api.h"
#include "platform/win32/text_utf.h"
#include "platform/win32/user32_inject.h"

namespace {

using dshow::BaseFilter;
using dshow::BasePin;
using dshow::InputPin;
using dshow::OutputPin;

constexpr int64_t kUnits = 10000000;  // 100-nanosecond units per second
// Size of the buffer FFmpeg fills through ReadPacket; one call asks for at most about this much,
// and a source may return less.
constexpr int kIoBufferBytes = 32768;
// Open passes over a video stream wider or taller than this. At the limit a YV12 picture takes
// 8192 * 8192 * 3 / 2 = 100663296 bytes, which still fits the long that DShow_CreateSample takes.
constexpr int kMaxPictureSide = 8192;

// The container a file's extension names; the source filter of the platform is chosen the same way.
const char* ContainerOfPath(const std::string& path) {
  // A dot counts only in the last path component: in "clips.v2/intro" the dot stands before the
  // slash, so the name has no extension and the result is null. The caller passes a resolved path,
  // so only "/" is looked for.
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Entry {
    const char* ext;
    const char* containers;
  };
  // The right column holds FFmpeg demuxer names. Open hands the string on as the format whitelist,
  // so the extension decides which demuxers may try the file; an extension missing here makes
  // RenderFile refuse the file before opening it.
  static const Entry kTable[] = {
      {"mpg", "mpeg,mpegvideo"}, {"mpeg", "mpeg,mpegvideo"}, {"m1v", "mpegvideo"}, {"m2v", "mpegvideo"}, {"dat", "mpeg"},
      {"vob", "mpeg"},           {"avi", "avi"},             {"wmv", "asf"},       {"asf", "asf"},       {"wma", "asf"},
      {"mp4", "mov,mp4,m4a,3gp,3g2,mj2"}, {"m4v", "mov,mp4,m4a,3gp,3g2,mj2"}, {"mov", "mov,mp4,m4a,3gp,3g2,mj2"},
      {"mp3", "mp3"},            {"ts", "mpegts"},           {"m2ts", "mpegts"},
  };
  for (const Entry& e : kTable) {
    if (ext == e.ext) return e.containers;
  }
  return nullptr;
}

// Where the decoding source reads from: a local file or an upstream asynchronous reader.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Both calls follow FFmpeg's I/O callbacks: Read returns a positive byte count or a negative
  // AVERROR and never 0, and Seek returns the new position, or the length when asked with
  // AVSEEK_SIZE.
  virtual int Read(uint8_t* buffer, int size) = 0;
  virtual int64_t Seek(int64_t offset, int whence) = 0;
};

// Takes over the open file and closes it in the destructor. The length is measured once at the
// start, and position_ follows each read and seek so that relative seeks need no question to the
// file.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {
    std::fseek(file_, 0, SEEK_END);
    length_ = std::max<int64_t>(0, std::ftell(file_));
    std::fseek(file_, 0, SEEK_SET);
  }
  ~FileSource() override { std::fclose(file_); }
  int Read(uint8_t* buffer, int size) override {
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), file_);
    position_ += static_cast<int64_t>(got);
    // FFmpeg wants the end told as AVERROR_EOF, not as 0. A short read near the end still returns
    // its count, and the next call reports the end.
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
  }
  int64_t Seek(int64_t offset, int whence) override {
    // AVSEEK_SIZE is a question and not a move, so it is answered before the position is touched.
    // AVSEEK_FORCE is only a hint and is masked off before the switch.
    if ((whence & AVSEEK_SIZE) != 0) return length_;
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: base = position_; break;
      case SEEK_END: base = length_; break;
      default: return AVERROR(EINVAL);
    }
    const int64_t target = base + offset;
    // The target may be the length itself but not past it. With 1000 bytes, SEEK_END with -128
    // gives 872, while SEEK_CUR with 20 from 990 gives 1010 and is refused. position_ changes only
    // after the move succeeded, so a refused seek leaves the source as it was.
    if (target < 0 || target > length_ || std::fseek(file_, static_cast<long>(target), SEEK_SET) != 0) return AVERROR(EINVAL);
    position_ = target;
    return target;
  }

 private:
  std::FILE* file_;
  int64_t length_ = 0;
  int64_t position_ = 0;
};

// Reads from the upstream filter's reader, holding its own reference until destroyed. SyncRead is
// given the position each time, so a seek only changes a number here and touches nothing upstream.
class ReaderSource final : public ByteSource {
 public:
  explicit ReaderSource(IAsyncReader* reader) : reader_(reader) {
    reader_->AddRef();
    int64_t available = 0;
    if (reader_->Length(&length_, &available) != S_OK && reader_->Length(&length_, &available) != VFW_S_NO_MORE_ITEMS) length_ = 0;
    // A length of zero makes the first Read report the end at once, so an input without a usable
    // length fails in Open instead of reading blindly.
    length_ = std::max<int64_t>(0, length_);
  }
  ~ReaderSource() override { reader_->Release(); }
  int Read(uint8_t* buffer, int size) override {
    const int64_t left = length_ - position_;
    // The last read is cut to what is left: with a length of 100000 and a position of 98304, a
    // request for 32768 bytes reads 1696. At the end n is 0 and the end is reported.
    const long n = static_cast<long>(std::min<int64_t>(size, left));
    if (n <= 0) return AVERROR_EOF;
    if (FAILED(reader_->SyncRead(position_, n, buffer))) return AVERROR(EIO);
    position_ += n;
    return static_cast<int>(n);
  }
  int64_t Seek(int64_t offset, int whence) override {
    if ((whence & AVSEEK_SIZE) != 0) return length_;
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: base = position_; break;
      case SEEK_END: base = length_; break;
      default: return AVERROR(EINVAL);
    }
    const int64_t target = base + offset;
    if (target < 0 || target > length_) return AVERROR(EINVAL);
    position_ = target;
    return target;
  }

 private:
  IAsyncReader* reader_;
  int64_t length_ = 0;
  int64_t position_ = 0;
};

class AvSource;

// The decoding source's output pins offer what its decoders give.
class SourceOutputPin final : public OutputPin {
 public:
  SourceOutputPin(BaseFilter* filter, const char16_t* name, bool video) : OutputPin(filter, name), video_(video) {}
  // Tells which decoder feeds the pin. OutputTypes casts the pin it is given to this class to read
  // it, which holds because the filter's output pins are all made in Open as SourceOutputPin.
  bool video_;
};

// The decoding source: demuxes a container and decodes its first video stream (to YV12
// pictures) and its first audio stream (to 16-bit PCM), delivering both on a streaming thread
// from the segment's start.
class AvSource final : public BaseFilter {
 public:
  // A file source: the container list comes from the file's extension.
  AvSource() : BaseFilter(u"File Source") {}
  // A splitter behind an asynchronous reader: any of the stand-ins' containers, probed.
  explicit AvSource(bool pull) : BaseFilter(u"AV Splitter") {
    // Only the pull form has an input pin. Its presence shifts the numbering in GetPin, and its
    // connection is what opens the container.
    if (pull) input_ = std::make_unique<InputPin>(this, u"Input");
  }
  ~AvSource() override {
    // The streaming thread uses the decoders, the demuxer and the pins, so it must be joined
    // before Close frees them; destroying a std::thread that is still joinable would also end the
    // process.
    StopStreaming();
    Close();
  }

  HRESULT OpenFile(const std::string& path, const char* containers) {
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    // The HRESULT form of the Win32 "file not found" code; an empty path gets it too.
    if (file == nullptr) return static_cast<HRESULT>(0x80070002u);
    source_ = std::make_unique<FileSource>(file);
    // A failure leaves whatever Open had already made. The caller releases the filter, and the
    // destructor's Close frees it.
    return Open(containers);
  }

  int GetPinCount() override { return (input_ ? 1 : 0) + static_cast<int>(outputs_.size()); }
  IPin* GetPin(int index) override {
    // With an input pin, index 0 is the input and the outputs follow from 1; without one the
    // outputs start at 0. An index past the end gives null, which is how the graph's loops over
    // pins stop.
    if (input_) {
      if (index == 0) return input_.get();
      --index;
    }
    return index >= 0 && index < static_cast<int>(outputs_.size()) ? outputs_[index].get() : nullptr;
  }

  HRESULT CheckInput(BasePin*, const AM_MEDIA_TYPE* type) override {
    return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Connecting the input opens the container, and only then do the output pins exist. The graph
  // therefore has to connect a splitter's input before it looks for outputs.
  HRESULT PinConnected(BasePin* pin, IPin* other) override {
    if (pin != input_.get()) return S_OK;
    void* reader = nullptr;
    if (other->QueryInterface(IID_IAsyncReader, &reader) != S_OK || reader == nullptr) return E_NOINTERFACE;
    source_ = std::make_unique<ReaderSource>(static_cast<IAsyncReader*>(reader));
    // QueryInterface gave a reference and ReaderSource took its own, so this one is returned.
    // source_ keeps the reader alive from here on.
    static_cast<IAsyncReader*>(reader)->Release();
    // A stream typed as MPEG audio is read as such; an untyped one as any container.
    const HRESULT hr = Open(pin->Type().subtype == MEDIASUBTYPE_MPEG1Audio ? "mp3" : media::kContainers);
    // Drops the half-opened state at once, so a later connection to another pin starts from empty
    // members.
    if (hr != S_OK) Close();
    return hr;
  }
  HRESULT PinDisconnected(BasePin* pin) override {
    // Without its input the splitter has no data, so the outputs, decoders and demuxer go too,
    // after the thread that uses them has ended. Losing an output connection needs nothing here.
    if (pin == input_.get()) {
      StopStreaming();
      Close();
    }
    return S_OK;
  }
  HRESULT OutputTypes(BasePin* pin, int index, AM_MEDIA_TYPE* type) override {
    // Each output pin offers exactly one type, at index 0. The pin exists only while its decoder
    // was opened, so video_ or audio_ can be read below.
    if (index > 0) return VFW_S_NO_MORE_ITEMS;
    *type = AM_MEDIA_TYPE{};
    if (static_cast<SourceOutputPin*>(pin)->video_) {
      type->majortype = MEDIATYPE_Video;
      type->subtype = MEDIASUBTYPE_YV12;
      type->bFixedSizeSamples = 1;
      type->lSampleSize = static_cast<ULONG>(video_->PictureBytes());
      VIDEOINFOHEADER info{};
      info.rcSource = info.rcTarget = RECT{0, 0, PictureWidth(), PictureHeight()};
      info.AvgTimePerFrame = FrameTime();
      info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      info.bmiHeader.biWidth = PictureWidth();
      info.bmiHeader.biHeight = PictureHeight();
      info.bmiHeader.biPlanes = 1;
      // Eight bits of luma for each pixel plus two chroma planes of a quarter the size: 320 by 240
      // is 76800 + 2 * 19200 = 115200 bytes, or 12 bits a pixel.
      info.bmiHeader.biBitCount = 12;
      info.bmiHeader.biCompression = 0x32315659;  // "YV12"
      info.bmiHeader.biSizeImage = type->lSampleSize;
      return DShow_SetFormat(type, FORMAT_VideoInfo, &info, sizeof info);
    }
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_PCM;
    type->bFixedSizeSamples = 1;
    const WAVEFORMATEX format = AudioFormat();
    type->lSampleSize = format.nBlockAlign;
    return DShow_SetFormat(type, FORMAT_WaveFormatEx, &format, sizeof format);
  }
  HRESULT CheckOutput(BasePin* pin, const AM_MEDIA_TYPE* type) override {
    AM_MEDIA_TYPE mine{};
    OutputTypes(pin, 0, &mine);
    // The peer's type must match the one offered. An empty format type leaves the format open and
    // is accepted; otherwise the format block must agree byte for byte, so another size, frame
    // time or sampling rate is refused. The pin's own type is rebuilt for the comparison and its
    // block must be freed on the way out.
    const bool same = type->majortype == mine.majortype && type->subtype == mine.subtype &&
                      (type->formattype == GUID{} || (type->cbFormat == mine.cbFormat && type->pbFormat != nullptr &&
                                                      std::memcmp(type->pbFormat, mine.pbFormat, mine.cbFormat) == 0));
    DShow_FreeMediaType(&mine);
    return same ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  // Seeking, in 100-nanosecond units from the movie's start.
  int64_t Duration() const { return duration_; }
  bool HasVideo() const { return video_ != nullptr; }
  int64_t FrameTime() const {
    // At 30000/1001 pictures a second this is 10000000 * 1001 / 30000, rounded to 333667. Without
    // a known rate 166666 stands in, about sixty pictures a second; the frame conversions below
    // use the same number.
    return frameRate_.num > 0 && frameRate_.den > 0 ? av_rescale(kUnits, frameRate_.den, frameRate_.num) : 166666;
  }
  // Frames in a time, and the time of a frame.
  int64_t ToFrames(int64_t time) const {
    // At 25 pictures a second, 20000000 units make frame 50, and FromFrames(50) gives 20000000
    // back. av_rescale rounds to the nearest and keeps the product from overflowing, so a time
    // just short of a frame's start still counts as that frame.
    return frameRate_.num > 0 ? av_rescale(time, frameRate_.num, static_cast<int64_t>(frameRate_.den) * kUnits) : time / 166666;
  }
  int64_t FromFrames(int64_t frames) const {
    return frameRate_.num > 0 ? av_rescale(frames, static_cast<int64_t>(frameRate_.den) * kUnits, frameRate_.num) : frames * 166666;
  }
  // Moves the segment and, if the thread was streaming, starts it again. The demuxer and decoders
  // have no lock against the thread, so it is joined before they are touched.
  HRESULT Seek(int64_t time, int64_t stop) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const bool streaming = thread_.joinable();
    StopStreaming();
    // The start stays within the movie. A duration of 0, meaning none could be found, sends every
    // seek to the start.
    segmentStart_ = std::clamp<int64_t>(time, 0, std::max<int64_t>(0, duration_));
    stop_ = stop;
    if (format_ != nullptr) {
      // The video stream leads because a backward seek should land on a key picture at or before
      // the target; sound follows and is trimmed to the segment in DeliverSound.
      const int index = videoIndex_ >= 0 ? videoIndex_ : audioIndex_;
      const AVStream* s = format_->streams[index];
      // Positions count from the movie's start, stream stamps from the stream's own. Two seconds
      // in a 1/90000 time base are 180000; with a stream that starts at 45000 the target is
      // 225000.
      const int64_t target = av_rescale_q(segmentStart_, AVRational{1, static_cast<int>(kUnits)}, s->time_base) + StartOf(s);
      if (av_seek_frame(format_, index, target, AVSEEK_FLAG_BACKWARD) < 0) {
        // When the demuxer cannot seek, reading begins again at the first byte. Stream still
        // arrives at the right place, since pictures and sound before the segment are decoded but
        // not delivered.
        avio_seek(format_->pb, 0, SEEK_SET);
        avformat_flush(format_);
      }
      // The decoders still hold data from the old position, which would come out as if it belonged
      // to the new one.
      if (video_) video_->Flush();
      if (audio_) ReopenAudio();
    }
    // The pins hear of the new segment while no thread runs, so no sample of the old one can
    // follow it.
    for (auto& pin : outputs_) pin->DeliverNewSegment(segmentStart_, stop_, 1.0);
    if (streaming) StartStreaming();
    return S_OK;
  }

 protected:
  HRESULT OnStateChange(FILTER_STATE from, FILTER_STATE to) override {
    if (to == State_Stopped) {
      // The thread is joined first, so the Seek below finds nothing streaming and only goes back
      // to the start without starting a new thread.
      StopStreaming();
      // A stopped graph starts again where its segment started.
      Seek(segmentStart_, stop_);
    } else if (from == State_Stopped) {
      // Only leaving the stopped state starts the thread. Going between paused and running leaves
      // it as it is, so no place in the stream is lost.
      StartStreaming();
    }
    return S_OK;
  }

 private:
  static int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    return size <= 0 ? AVERROR(EINVAL) : static_cast<ByteSource*>(opaque)->Read(buffer, size);
  }
  static int64_t SeekBytes(void* opaque, int64_t offset, int whence) { return static_cast<ByteSource*>(opaque)->Seek(offset, whence); }
  // The stamp at which the stream begins, taken off each time so that the movie begins at 0. A
  // start that is missing or beyond 2^50 either way counts as 0, which keeps nonsense stamps out
  // of the subtraction.
  static int64_t StartOf(const AVStream* s) {
    constexpr int64_t kFar = int64_t{1} << 50;
    return s->start_time != AV_NOPTS_VALUE && s->start_time > -kFar && s->start_time < kFar ? s->start_time : 0;
  }

  // Rounded up to even, since each chroma plane has half the width and half the height: 321
  // becomes 322 and 320 stays.
  int PictureWidth() const { return (video_->Width() + 1) & ~1; }
  int PictureHeight() const { return (video_->Height() + 1) & ~1; }
  WAVEFORMATEX AudioFormat() const {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(audio_->Channels());
    f.nSamplesPerSec = static_cast<DWORD>(audio_->Rate());
    f.wBitsPerSample = 16;
    // One frame holds a 16-bit sample for each channel: stereo at 44100 gives 4 bytes a frame and
    // 176400 bytes a second.
    f.nBlockAlign = static_cast<WORD>(f.nChannels * 2);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
  }

  // Starts with a new decoder instead of flushing the old one. audioNext_ at -1 makes DeliverSound
  // place the next sound by its own stamp. On failure audio_ is null, and a later Stream then runs
  // without sound.
  bool ReopenAudio() {
    audio_ = std::make_unique<media::AvAudioDecoder>();
    if (!audio_->Open(format_->streams[audioIndex_]->codecpar)) {
      audio_.reset();
      return false;
    }
    audioNext_ = -1;
    return true;
  }

  // Builds everything from source_ to the output pins and can stop at any step. What was made
  // stays in the members, where Close finds it, so early returns free only what no member holds
  // yet.
  HRESULT Open(const char* containers) {
    if (containers == nullptr) return VFW_E_CANNOT_RENDER;
    media::PrepareFfmpeg();
    // FFmpeg takes over this buffer and may replace it, so it must come from av_malloc. Until the
    // I/O context exists it belongs to this method, hence the av_free if that allocation fails.
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, source_.get(), &AvSource::ReadPacket, nullptr, &AvSource::SeekBytes);
    if (io_ == nullptr) {
      av_free(buffer);
      return E_OUTOFMEMORY;
    }
    format_ = avformat_alloc_context();
    if (format_ == nullptr) return E_OUTOFMEMORY;
    format_->pb = io_;
    // With this flag avformat_close_input leaves the I/O context alone, and Close frees it
    // separately.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // FFmpeg may probe only the demuxers named in the list, and the protocol entry below matches
    // no protocol, so a container that refers to further files does not get them opened.
    av_dict_set(&options, "format_whitelist", containers, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int opened = avformat_open_input(&format_, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return VFW_E_CANNOT_RENDER;  // the call freed the context
    if (avformat_find_stream_info(format_, nullptr) < 0) return VFW_E_CANNOT_RENDER;
    audioIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // FFmpeg's own ranking picks the audio stream. One whose decoder does not open is treated as
    // absent, and the movie can still play as pictures only.
    if (audioIndex_ >= 0 && !ReopenAudio()) audioIndex_ = -1;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      const AVStream* st = format_->streams[i];
      // Takes the first video stream that can be decoded. An attached picture is a cover image
      // within a sound file and would otherwise make the file look like a movie of one frame.
      if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;
      auto video = std::make_unique<media::AvVideoDecoder>();
      if (!video->Open(st->codecpar) || video->Width() > kMaxPictureSide || video->Height() > kMaxPictureSide) continue;
      video_ = std::move(video);
      videoIndex_ = static_cast<int>(i);
      // The average rate is preferred, then FFmpeg's guessed base rate, then 0/1, which makes
      // FrameTime and the frame conversions use their fixed fallback.
      AVRational rate = st->avg_frame_rate;
      if (rate.num <= 0 || rate.den <= 0) rate = st->r_frame_rate;
      if (rate.num <= 0 || rate.den <= 0) rate = AVRational{0, 1};
      // Reduces the fraction and bounds both parts by 2^30, so the denominator times kUnits, at
      // most about 1.07e16, fits in 64 bits.
      av_reduce(&rate.num, &rate.den, rate.num, rate.den, 1 << 30);
      frameRate_ = rate;
      break;
    }
    if (audioIndex_ < 0 && videoIndex_ < 0) return VFW_E_CANNOT_RENDER;
    packet_ = av_packet_alloc();
    if (packet_ == nullptr) return E_OUTOFMEMORY;
    // A duration FFmpeg read from the streams is used as it is; any other estimate is replaced by
    // a measurement. That needs packet_, so the packet is allocated first.
    if (format_->duration_estimation_method != AVFMT_DURATION_FROM_STREAM) {
      duration_ = media::MeasureDuration(format_, packet_, audioIndex_, videoIndex_);
    }
    // FFmpeg counts in microseconds: 90500000 becomes 905000000 units, which is 90.5 seconds. This
    // also serves when the measurement gave nothing.
    if (duration_ <= 0 && format_->duration > 0) duration_ = av_rescale(format_->duration, kUnits, AV_TIME_BASE);
    duration_ = std::max<int64_t>(0, duration_);
    stop_ = duration_;
    // Video comes before audio, and the graph renders the pins in this order.
    if (videoIndex_ >= 0) outputs_.push_back(std::make_unique<SourceOutputPin>(this, u"Video", true));
    if (audioIndex_ >= 0) outputs_.push_back(std::make_unique<SourceOutputPin>(this, u"Audio", false));
    return S_OK;
  }

  // Undoes Open from any point and may run again on an empty filter, since each step accepts what
  // is already gone. The thread must have ended before.
  void Close() {
    for (auto& pin : outputs_) {
      if (pin->Connected() != nullptr) {
        // Each end keeps its own connection, so both are told. The peer goes first because it can
        // only be reached while this pin still knows it.
        pin->Connected()->Disconnect();
        pin->Disconnect();
      }
    }
    outputs_.clear();
    video_.reset();
    audio_.reset();
    av_packet_free(&packet_);
    avformat_close_input(&format_);
    // The demuxer is closed first, as it may still use the I/O context. The buffer is freed
    // through the context, because FFmpeg may have exchanged the one given to it, and
    // avio_context_free does not free it. source_ goes last, being what the callbacks read from.
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
    source_.reset();
    audioIndex_ = videoIndex_ = -1;
  }

  // Null when the pin is missing or unconnected. Stream then skips that stream's packets without
  // decoding them.
  SourceOutputPin* PinFor(bool video) {
    for (auto& pin : outputs_) {
      if (pin->video_ == video && pin->IsConnected()) return pin.get();
    }
    return nullptr;
  }

  void StartStreaming() {
    // A thread that ran to the end of the data is still joinable until StopStreaming joins it, so
    // calling this again does not play the movie a second time.
    if (thread_.joinable() || format_ == nullptr) return;
    {
      std::lock_guard<std::mutex> guard(streamLock_);
      stopStreaming_ = false;
    }
    thread_ = std::thread([this] { Stream(); });
  }

  // Ends the thread and waits for it, so it must not be called on the streaming thread. The flag
  // is set before the flush: a Deliver that the flush releases then finds Stopping() true and the
  // loop ends.
  void StopStreaming() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> guard(streamLock_);
      stopStreaming_ = true;
    }
    streamWake_.notify_all();
    // Samples waiting in the renderers for their time are let go.
    for (auto& pin : outputs_) pin->DeliverBeginFlush();
    thread_.join();
    // The flush ends only after the join; ended earlier, the thread could still push an old sample
    // into the renderers.
    for (auto& pin : outputs_) pin->DeliverEndFlush();
  }

  bool Stopping() {
    std::lock_guard<std::mutex> guard(streamLock_);
    return stopStreaming_;
  }

  // Hands one picture on, YV12 (Y, V, U) from the decoder's Y, U, V.
  bool DeliverPicture(SourceOutputPin* pin, const uint8_t* picture, int64_t pts) {
    // A picture that is only decoded and not shown returns true; false means a failure and ends
    // the streaming. nextVideo_ is where the next picture belongs if it brings no time of its own.
    const AVStream* s = format_->streams[videoIndex_];
    constexpr int64_t kFar = int64_t{1} << 50;
    const bool stamped = pts != AV_NOPTS_VALUE && pts > -kFar && pts < kFar;
    // Where a seek lands, the first pictures may come without a time (an MPEG picture whose stamp
    // the demuxer has not met yet): their place is unknown, so they only decode until a picture
    // with a time comes. Read from the file's start, a picture without one follows the one before.
    if (!stamped && nextVideo_ < 0 && segmentStart_ > 0 && !rewound_) return true;
    // Without a stamp a picture takes the end of the one before it; the first takes 0 after a
    // rewind and the segment's start otherwise. A stamp, when there is one, replaces this.
    int64_t time = nextVideo_ >= 0 ? nextVideo_ : rewound_ ? 0 : segmentStart_;
    if (stamped) time = av_rescale_q(pts - StartOf(s), s->time_base, AVRational{1, static_cast<int>(kUnits)});
    nextVideo_ = time + FrameTime();
    // Pictures before the segment decode only to reach it; a quarter frame's room keeps a stamp
    // rounded short in its frame.
    if (time + FrameTime() / 4 < segmentStart_) return true;
    // The first picture to show starts more than half a frame late, so the seek landed too far on.
    // At 25 pictures a second with the segment at 20000000, one at 20400000 is past 20200000: it
    // is dropped and Stream reads again from the start. Once rewound_ is set a late picture is
    // accepted, or a real gap in the movie would loop for ever.
    if (!pictureSeen_ && !rewound_ && time > segmentStart_ + FrameTime() / 2) {
      overshot_ = true;
      return true;
    }
    pictureSeen_ = true;
    const size_t bytes = video_->PictureBytes();
    IMediaSample* sample = DShow_CreateSample(static_cast<long>(bytes));
    if (sample == nullptr) return false;
    BYTE* out = nullptr;
    sample->GetPointer(&out);
    const size_t ySize = static_cast<size_t>(PictureWidth()) * PictureHeight();
    // At 320 by 240 the luma takes 76800 bytes and each chroma plane 19200, so V lies at 96000 in
    // the decoder's picture and goes to 76800 in the sample.
    const size_t cSize = ySize / 4;
    std::memcpy(out, picture, ySize);
    std::memcpy(out + ySize, picture + ySize + cSize, cSize);
    std::memcpy(out + ySize + cSize, picture + ySize, cSize);
    // Sample times count from the segment's start. A picture let in slightly early by the quarter
    // frame's room would come out negative and is held at 0.
    const int64_t start = std::max<int64_t>(0, time - segmentStart_);
    const int64_t stop = start + FrameTime();
    sample->SetTime(&start, &stop);
    const HRESULT hr = pin->Deliver(sample);
    sample->Release();
    return SUCCEEDED(hr);
  }

  // Delivers one decoded run of sound. Only the first run after a start or seek is placed by its
  // stamp; later ones follow by the number of frames, so small errors in the stamps open no gaps.
  bool DeliverSound(SourceOutputPin* pin, std::vector<uint8_t>* pcm, int64_t firstPts) {
    if (pcm->empty()) return true;
    const AVStream* s = format_->streams[audioIndex_];
    const int block = audio_->Channels() * 2;
    int64_t time = audioNext_ >= 0 ? audioNext_ : segmentStart_;
    constexpr int64_t kFar = int64_t{1} << 50;
    if (audioNext_ < 0 && firstPts != AV_NOPTS_VALUE && firstPts > -kFar && firstPts < kFar) {
      time = av_rescale_q(firstPts - StartOf(s), s->time_base, AVRational{1, static_cast<int>(kUnits)});
    }
    size_t frames = pcm->size() / static_cast<size_t>(block);
    // Advanced for the whole run before anything is cut, so sound dropped ahead of the segment
    // still moves the time on. At 44100, 1152 frames add 261224 units.
    audioNext_ = time + av_rescale(static_cast<int64_t>(frames), kUnits, audio_->Rate());
    size_t skip = 0;
    // With the segment at 20000000 and a run at 19900000, the early part is 100000 units, or 480
    // frames at 48000. The skip is capped at the run's length, so a run that lies wholly before
    // the segment delivers nothing.
    if (segmentStart_ > 0 && time < segmentStart_) {
      // After a seek the sound before the segment is cut off at its start; from the file's start
      // everything the decoder gives is kept (its stamps may begin a little before zero).
      skip = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(frames), av_rescale(segmentStart_ - time, audio_->Rate(), kUnits)));
      time = segmentStart_;
    }
    frames -= skip;
    if (frames == 0) return true;
    IMediaSample* sample = DShow_CreateSample(static_cast<long>(frames * block));
    if (sample == nullptr) return false;
    BYTE* out = nullptr;
    sample->GetPointer(&out);
    std::memcpy(out, pcm->data() + skip * block, frames * block);
    const int64_t start = std::max<int64_t>(0, time - segmentStart_);
    const int64_t stop = start + av_rescale(static_cast<int64_t>(frames), kUnits, audio_->Rate());
    sample->SetTime(&start, &stop);
    const HRESULT hr = pin->Deliver(sample);
    sample->Release();
    return SUCCEEDED(hr);
  }

  // The streaming thread: reads packets, feeds the decoder whose pin is connected, and delivers
  // the results until the data ends, a delivery fails or a stop is asked for. A late landing is
  // corrected by one rewind to the file's start.
  void Stream() {
    Win32Platform_LeaveEndSignalsToMainThread();
    SourceOutputPin* videoPin = video_ ? PinFor(true) : nullptr;
    SourceOutputPin* audioPin = audio_ ? PinFor(false) : nullptr;
    std::vector<uint8_t> picture(video_ ? video_->PictureBytes() : 0);
    std::vector<uint8_t> pcm;
    nextVideo_ = -1;
    audioNext_ = -1;
    bool ok = true;
    bool draining = false;
    pictureSeen_ = false;
    rewound_ = false;
    overshot_ = false;
    while (ok && !Stopping()) {
      // Any failed read counts as the end, and what was decoded so far is still drained and
      // followed by the end of the stream.
      if (!draining && av_read_frame(format_, packet_) < 0) draining = true;
      if (overshot_ && !rewound_) {
        // The seek landed past the segment's start (a container that seeks by guessed byte
        // positions): the pictures are read again from the file's start.
        rewound_ = true;
        overshot_ = false;
        draining = false;
        // The packet just read belongs to the old position and must not reach the flushed
        // decoders. rewound_ stays set for the rest of the run, so this branch is taken once at
        // most.
        av_packet_unref(packet_);
        avio_seek(format_->pb, 0, SEEK_SET);
        avformat_flush(format_);
        video_->Flush();
        if (audio_) ReopenAudio();
        nextVideo_ = -1;
        audioNext_ = -1;
        continue;
      }
      if (draining) {
        // The end of the data: what the decoders hold comes out, then the end of the stream.
        if (videoPin != nullptr && video_->Send(nullptr)) {
          int64_t pts = AV_NOPTS_VALUE;
          while (ok && !Stopping() && video_->Receive(picture.data(), &pts) == 1) ok = DeliverPicture(videoPin, picture.data(), pts);
        }
        if (videoPin != nullptr && (overshot_ || (!pictureSeen_ && segmentStart_ > 0)) && !rewound_) {
          // No picture of the segment came (the seek missed every key picture before it): the
          // file is read again from its start.
          overshot_ = true;
          // draining is still true, so the next turn reads nothing and goes straight to the rewind
          // above.
          continue;
        }
        if (audioPin != nullptr) {
          pcm.clear();
          int64_t first = AV_NOPTS_VALUE;
          audio_->Decode(static_cast<AVPacket*>(nullptr), &pcm, &first);
          if (ok && !Stopping()) ok = DeliverSound(audioPin, &pcm, first);
        }
        break;
      }
      const int index = packet_->stream_index;
      if (videoPin != nullptr && index == videoIndex_) {
        // A video decoder that refuses a packet ends the streaming with an error, unlike damaged
        // sound, which is skipped.
        if (!video_->Send(packet_)) ok = false;
        int64_t pts = AV_NOPTS_VALUE;
        int got = 0;
        while (ok && !Stopping() && (got = video_->Receive(picture.data(), &pts)) == 1) ok = DeliverPicture(videoPin, picture.data(), pts);
        if (got < 0) ok = false;
      } else if (audioPin != nullptr && index == audioIndex_) {
        pcm.clear();
        int64_t first = AV_NOPTS_VALUE;
        // Damaged sound is passed over; the pictures go on.
        if (audio_->Decode(packet_, &pcm, &first)) ok = DeliverSound(audioPin, &pcm, first);
      }
      // Runs for packets of unused streams too; each av_read_frame hands over a reference that has
      // to be given back.
      av_packet_unref(packet_);
    }
    av_packet_unref(packet_);
    // A run that was stopped or interrupted by a seek reports nothing. An end of stream from here
    // could count toward the graph's completion although the movie has not ended.
    if (Stopping()) return;
    if (!ok) {
      if (graph_ != nullptr) graph_->NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    } else {
      for (auto& pin : outputs_) {
        if (pin->IsConnected()) pin->DeliverEndOfStream();
      }
    }
    // The thread ends with the streaming; the state stays until the graph stops or seeks.
  }

  std::unique_ptr<InputPin> input_;
  std::vector<std::unique_ptr<SourceOutputPin>> outputs_;
  std::unique_ptr<ByteSource> source_;
  // io_ reads through source_ and format_ through io_, so they are made in that order and freed in
  // the reverse.
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVPacket* packet_ = nullptr;
  int audioIndex_ = -1;
  int videoIndex_ = -1;
  std::unique_ptr<media::AvAudioDecoder> audio_;
  std::unique_ptr<media::AvVideoDecoder> video_;
  AVRational frameRate_{0, 1};
  int64_t duration_ = 0;
  // Written only in Seek after the thread is joined, so the thread reads it without a lock.
  int64_t segmentStart_ = 0;
  int64_t stop_ = 0;
  // -1 means no picture has been placed since the start or the last rewind; audioNext_ works the
  // same way for sound.
  int64_t nextVideo_ = -1;
  int64_t audioNext_ = -1;
  std::thread thread_;
  std::mutex streamLock_;
  std::condition_variable streamWake_;
  // Guarded by streamLock_. The three flags below belong to the streaming thread alone and are
  // reset at the top of Stream.
  bool stopStreaming_ = false;
  bool pictureSeen_ = false;
  bool rewound_ = false;
  bool overshot_ = false;
};

// Plays PCM through the shared sound device: samples queue a little ahead of their time and are
// mixed in while the graph runs.
class AudioRenderer final : public dshow::Renderer {
 public:
  AudioRenderer() : Renderer(u"Audio Renderer") { ZeRad::AudioDevice_AddSource(&AudioRenderer::Mix, this); }
  // The device was given this pointer, so it is taken back before the queue and its lock are
  // destroyed.
  ~AudioRenderer() override { ZeRad::AudioDevice_RemoveSource(&AudioRenderer::Mix, this); }

  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
    // The size of the format block is checked before it is copied as a WAVEFORMATEX, and
    // SetMediaType relies on this having passed. The sampling rate must not be zero because Mix
    // divides time by it.
    if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM || type->formattype != FORMAT_WaveFormatEx ||
        type->pbFormat == nullptr || type->cbFormat < sizeof(WAVEFORMATEX))
      return VFW_E_TYPE_NOT_ACCEPTED;
    WAVEFORMATEX f{};
    std::memcpy(&f, type->pbFormat, sizeof f);
    return f.wBitsPerSample == 16 && f.nChannels >= 1 && f.nSamplesPerSec > 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override {
    std::lock_guard<std::mutex> guard(queueLock_);
    std::memcpy(&format_, type->pbFormat, sizeof format_);
    // Frames already queued were made for the old rate and would play at the wrong speed under the
    // new one.
    queue_.clear();
    return S_OK;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const long bytes = sample->GetActualDataLength();
    const int channels = format_.nChannels;
    std::lock_guard<std::mutex> guard(queueLock_);
    // Only whole frames are taken; bytes left over at the end are ignored. Mono puts its one
    // sample on both sides, and of more than two channels the first two are kept.
    for (long i = 0; i + channels * 2 <= bytes; i += channels * 2) {
      int16_t left = 0;
      int16_t right = 0;
      std::memcpy(&left, data + i, 2);
      std::memcpy(&right, data + i + (channels > 1 ? 2 : 0), 2);
      queue_.push_back({left / 32768.0f, right / 32768.0f});
    }
    // A device that takes nothing (closed, or not started) must not make the queue grow with the
    // movie: at most two seconds wait, the oldest going first.
    const size_t limit = static_cast<size_t>(format_.nSamplesPerSec) * 2;
    if (queue_.size() > limit) {
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(queue_.size() - limit));
      position_ = 0;
    }
    return S_OK;
  }
  // A fifth of a second, so the queue has sound in reserve when the device asks for the next
  // block.
  int64_t RenderAhead() const override { return kUnits / 5; }
  // The last frame stays queued: the mix takes a frame only with the next one beside it.
  bool PlayedOut() override {
    std::lock_guard<std::mutex> guard(queueLock_);
    return queue_.size() <= 1;
  }
  void OnFlush() override {
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.clear();
    position_ = 0;
  }
  // The volume is in hundredths of a decibel: 0 gives a gain of 1, -2000 gives 0.1 and -10000
  // gives 0.00001. gain_ is atomic, so this needs no queue lock.
  void SetVolume(long volume) { gain_ = static_cast<float>(std::pow(10.0, volume / 2000.0)); }

 private:
  // Adds this renderer's sound to the device's stereo buffer, which other sources share,
  // converting the rate by drawing a straight line between neighbouring frames. When the queue
  // runs short the rest of the buffer is left as it was.
  static void Mix(void* user, float* stereo, int frames, int rate) {
    auto* self = static_cast<AudioRenderer*>(user);
    if (self->State() != State_Running || rate <= 0) return;
    std::lock_guard<std::mutex> guard(self->queueLock_);
    if (self->format_.nSamplesPerSec == 0) return;
    // Queue frames passed for each device frame: 22050 into 48000 gives 0.459375, so each queued
    // frame is used about twice.
    const double step = static_cast<double>(self->format_.nSamplesPerSec) / rate;
    const float gain = self->gain_.load();
    for (int i = 0; i < frames && self->queue_.size() >= 2; ++i) {
      const size_t at = static_cast<size_t>(self->position_);
      if (at + 1 >= self->queue_.size()) break;
      const float t = static_cast<float>(self->position_ - static_cast<double>(at));
      const auto& a = self->queue_[at];
      const auto& b = self->queue_[at + 1];
      stereo[2 * i] += gain * (a[0] + (b[0] - a[0]) * t);
      stereo[2 * i + 1] += gain * (a[1] + (b[1] - a[1]) * t);
      self->position_ += step;
    }
    // Frames passed are dropped and the remainder is kept: a position of 220.5 erases 220 and
    // leaves 0.5, so blocks join without a click. A step above 1 can run past the queue's end; the
    // excess stays in position_ and is skipped in the next samples.
    const size_t used = std::min(self->queue_.size(), static_cast<size_t>(self->position_));
    self->queue_.erase(self->queue_.begin(), self->queue_.begin() + static_cast<ptrdiff_t>(used));
    self->position_ -= static_cast<double>(used);
  }

  std::mutex queueLock_;
  WAVEFORMATEX format_{};
  std::deque<std::array<float, 2>> queue_;
  double position_ = 0;
  std::atomic<float> gain_{1.0f};
};

// Accepts any type and drops each sample. Once it is in the graph with its input free, Render can
// connect a pin to it before a default renderer is considered.
class NullRenderer final : public dshow::Renderer {
 public:
  NullRenderer() : Renderer(u"Null Renderer") {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

// The graph's clock: the machine's steady clock.
class SystemClock final : public dshow::Counted<IReferenceClock, IID_IReferenceClock> {
 public:
  HRESULT GetTime(int64_t* time) override {
    if (time == nullptr) return E_POINTER;
    *time = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count() / 100;
    return S_OK;
  }
};

// Tells filters that pass a stream on from those that end it; CountRenderers and Ordered build on
// this. GetPin returns null past the last pin, which ends the loop.
bool HasOutputPins(IBaseFilter* filter) {
  for (int i = 0; filter->GetPin(i) != nullptr; ++i) {
    PIN_DIRECTION d = PINDIR_INPUT;
    filter->GetPin(i)->QueryDirection(&d);
    if (d == PINDIR_OUTPUT) return true;
  }
  return false;
}

bool HasConnectedInput(IBaseFilter* filter) {
  for (int i = 0; filter->GetPin(i) != nullptr; ++i) {
    IPin* pin = filter->GetPin(i);
    PIN_DIRECTION d = PINDIR_OUTPUT;
    pin->QueryDirection(&d);
    IPin* other = nullptr;
    if (d == PINDIR_INPUT && pin->ConnectedTo(&other) == S_OK) {
      // ConnectedTo hands out a reference to the peer, and only the fact of the connection is
      // wanted here.
      other->Release();
      return true;
    }
  }
  return false;
}

// Three locks share the work. lock_ covers the filter list and the commands and is recursive, as
// commands call each other (Run calls Pause, Render comes back through RenderOutputs). timeLock_
// and eventLock_ are held briefly, for the calls streaming threads make. StreamTime and
// NotifyEvent must not take lock_: Stop holds it while waiting for those threads to end.
class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IBasicAudio,
                          public IMediaFilter,
                          public IMediaEvent {
 public:
  FilterGraph() : clock_(new SystemClock()) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // Each of the six bases carries its own IUnknown, so a question for IUnknown gets the
    // IGraphBuilder one every time; COM compares that pointer to tell whether two interfaces are
    // one object.
    if (iid == IID_IUnknown || iid == IID_IGraphBuilder) {
      *object = static_cast<IGraphBuilder*>(this);
    } else if (iid == IID_IMediaControl) {
      *object = static_cast<IMediaControl*>(this);
    } else if (iid == IID_IMediaSeeking) {
      *object = static_cast<IMediaSeeking*>(this);
    } else if (iid == IID_IBasicAudio) {
      *object = static_cast<IBasicAudio*>(this);
    } else if (iid == IID_IMediaFilter) {
      *object = static_cast<IMediaFilter*>(this);
    } else if (iid == IID_IMediaEvent) {
      *object = static_cast<IMediaEvent*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // ---- the filter graph ----
  HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) override {
    if (filter == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The graph keeps its own reference, so a caller that made the filter releases its own
    // afterwards and may go on using the pointer while the filter stays in the graph.
    filter->AddRef();
    filters_.push_back(filter);
    filter->JoinFilterGraph(this, name);
    filter->SetSyncSource(clock_);
    return S_OK;
  }
  HRESULT RemoveFilter(IBaseFilter* filter) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const auto it = std::find(filters_.begin(), filters_.end(), filter);
    if (it == filters_.end()) return VFW_E_NOT_FOUND;
    // Stopped first so that no thread delivers through the pins while they are disconnected. The
    // release comes last, as it may destroy the filter.
    filter->Stop();
    DisconnectAll(filter);
    filter->JoinFilterGraph(nullptr, nullptr);
    filters_.erase(it);
    filter->Release();
    return S_OK;
  }
  IBaseFilter* GetFilter(int index) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The pointer is lent without a reference and holds only while the filter stays in the graph.
    return index >= 0 && index < static_cast<int>(filters_.size()) ? filters_[index] : nullptr;
  }
  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override {
    if (out == nullptr || in == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return out->Connect(in, type);
  }
  HRESULT Disconnect(IPin* pin) override {
    if (pin == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return pin->Disconnect();
  }
  HRESULT StreamTime(int64_t* time) override {
    std::lock_guard<std::mutex> guard(timeLock_);
    if (clock_ == nullptr) return S_FALSE;
    *time = StreamTimeLocked();
    return S_OK;
  }
  HRESULT NotifyEvent(long code, LONG_PTR, LONG_PTR) override {
    {
      std::lock_guard<std::mutex> guard(eventLock_);
      if (code == EC_COMPLETE) {
        ++completions_;
        // Each counted renderer reports its end once. With sound and pictures the first report
        // leaves done_ false and the second completes the graph; an error, below, ends it at once.
        if (completions_ >= renderers_.load()) {
          done_ = true;
          doneCode_ = EC_COMPLETE;
        }
      } else if (code == EC_ERRORABORT) {
        done_ = true;
        doneCode_ = EC_ERRORABORT;
      }
    }
    eventWake_.notify_all();
    return S_OK;
  }

  HRESULT Connect(IPin* out, IPin* in) override {
    if (out == nullptr || in == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (out->Connect(in, nullptr) == S_OK) return S_OK;
    // A byte stream reaches the pin through the graph's decoding source.
    AvSource* splitter = AddSplitter(out);
    if (splitter == nullptr) return VFW_E_CANNOT_RENDER;
    // Pin 0 is the splitter's input, already connected to out, so the search for a matching output
    // starts at 1.
    for (int i = 1; splitter->GetPin(i) != nullptr; ++i) {
      if (splitter->GetPin(i)->Connect(in, nullptr) == S_OK) return S_OK;
    }
    RemoveFilter(splitter);
    return VFW_E_CANNOT_RENDER;
  }

  HRESULT Render(IPin* out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    IPin* other = nullptr;
    if (out->ConnectedTo(&other) == S_OK) {
      other->Release();
      return VFW_E_ALREADY_CONNECTED;
    }
    // A filter already in the graph that takes the pin comes first.
    const std::vector<IBaseFilter*> present = filters_;
    // The loop runs over a copy because RenderOutputs may add filters, which would invalidate
    // iterators into filters_.
    for (IBaseFilter* f : present) {
      if (f == out->Filter()) continue;
      for (int i = 0; f->GetPin(i) != nullptr; ++i) {
        IPin* in = f->GetPin(i);
        PIN_DIRECTION d = PINDIR_OUTPUT;
        in->QueryDirection(&d);
        IPin* taken = nullptr;
        if (d != PINDIR_INPUT || in->ConnectedTo(&taken) == S_OK) {
          if (taken != nullptr) taken->Release();
          continue;
        }
        if (out->Connect(in, nullptr) == S_OK) {
          // The filter that took the pin may have outputs of its own, which are rendered in turn.
          // Their result does not change this one: the pin itself is connected.
          RenderOutputs(f);
          return S_OK;
        }
      }
    }
    AM_MEDIA_TYPE type{};
    const bool typed = out->EnumMediaType(0, &type) == S_OK;
    // Copied out before the type is freed. Only the first type offered decides which kind of
    // filter is added.
    const GUID major = type.majortype;
    DShow_FreeMediaType(&type);
    if (!typed) return VFW_E_CANNOT_RENDER;
    if (major == MEDIATYPE_Stream) {
      AvSource* splitter = AddSplitter(out);
      if (splitter == nullptr) return VFW_E_CANNOT_RENDER;
      const HRESULT hr = RenderOutputs(splitter);
      return FAILED(hr) ? hr : S_OK;
    }
    // Sound gets a default renderer. Pictures have none: a video pin that no filter in the graph
    // accepts ends in VFW_E_CANNOT_RENDER, and a movie with sound is then reported as partly
    // rendered.
    if (major == MEDIATYPE_Audio) {
      auto* renderer = new (std::nothrow) AudioRenderer();
      if (renderer == nullptr) return E_OUTOFMEMORY;
      AddFilter(renderer, u"Audio Renderer");
      renderer->Release();
      // A volume set before this renderer existed is applied now.
      renderer->SetVolume(volume_);
      if (out->Connect(renderer->Input(), nullptr) == S_OK) return S_OK;
      RemoveFilter(renderer);
    }
    return VFW_E_CANNOT_RENDER;
  }

  HRESULT RenderFile(const char16_t* path, const char16_t*) override {
    if (path == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // "\" and any letter case name the file that is there, as the file stand-in takes them.
    const std::string local = Win32File_ResolvePath(Win32Text_Utf16ToUtf8(path));
    const char* containers = ContainerOfPath(local);
    if (containers == nullptr) return static_cast<HRESULT>(0x80040240u);  // unknown file type
    auto* source = new (std::nothrow) AvSource();
    if (source == nullptr) return E_OUTOFMEMORY;
    // Opened before it joins the graph, so a file that fails leaves the graph untouched.
    const HRESULT opened = source->OpenFile(local, containers);
    if (opened != S_OK) {
      source->Release();
      return opened;
    }
    AddFilter(source, path);
    source->Release();
    // source is still valid after the release because the graph holds a reference. A partial
    // result is a success code and keeps the source in the graph.
    const HRESULT hr = RenderOutputs(source);
    if (FAILED(hr)) RemoveFilter(source);
    return hr;
  }

  // ---- control ----
  HRESULT Run() override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // From the stopped state the graph goes through Pause, which counts the renderers, clears old
    // events and starts the source's thread.
    if (state_ == State_Stopped) Pause();
    {
      std::lock_guard<std::mutex> time(timeLock_);
      // Taken before state_ becomes running, since StreamTimeLocked measures from runStart_ as
      // soon as it sees that state.
      ClockNow(&runStart_);
    }
    for (IBaseFilter* f : Ordered()) f->Run(runStart_);
    state_ = State_Running;
    return S_OK;
  }
  HRESULT Pause() override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (state_ == State_Stopped) {
      // Connections may have changed while stopped, so the renderers are counted anew. Pausing a
      // running graph keeps the completions already reported.
      CountRenderers();
      ResetEvents();
    }
    {
      std::lock_guard<std::mutex> time(timeLock_);
      // Must come before the state changes: while running it adds the elapsed time, afterwards it
      // only returns the base. Running three seconds from a base of 0 freezes the time at
      // 30000000.
      streamBase_ = StreamTimeLocked();
      state_ = State_Paused;
    }
    for (IBaseFilter* f : Ordered()) f->Pause();
    return S_OK;
  }
  HRESULT Stop() override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    {
      std::lock_guard<std::mutex> time(timeLock_);
      state_ = State_Stopped;
      // Stream time goes back to 0, matching the source, which returns to its segment's start when
      // it stops.
      streamBase_ = 0;
    }
    for (IBaseFilter* f : Ordered()) f->Stop();
    return S_OK;
  }
  HRESULT GetState(long, long* state) override {
    if (state == nullptr) return E_POINTER;
    *state = state_.load();
    return S_OK;
  }

  // ---- seeking ----
  HRESULT SetTimeFormat(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (*format == TIME_FORMAT_MEDIA_TIME) {
      frames_ = false;
      return S_OK;
    }
    AvSource* source = Source();
    // Counting in frames needs a video stream, so without one the format in use stays as it was.
    if (*format == TIME_FORMAT_FRAME && source != nullptr && source->HasVideo()) {
      frames_ = true;
      return S_OK;
    }
    return E_INVALIDARG;
  }
  HRESULT GetDuration(int64_t* duration) override {
    return Position(duration, [](AvSource* source) { return source->Duration(); });
  }
  HRESULT GetStopPosition(int64_t* stop) override {
    return Position(stop, [this](AvSource* source) { return StopTime(source); });
  }
  HRESULT GetCurrentPosition(int64_t* current) override {
    return Position(current, [this](AvSource* source) {
      const int64_t stop = StopTime(source);
      // eventLock_ is taken before timeLock_; code that needs both has to keep this order.
      std::lock_guard<std::mutex> events(eventLock_);
      if (done_ && doneCode_ == EC_COMPLETE) return stop;
      // The stop is reached when the renderers have completed, not when the clock gets there: the
      // sound renderer's output may run behind the clock, and a player that ends the movie at the
      // stop would cut off what is still queued.
      const int64_t last = done_ ? stop : stop - 1;
      std::lock_guard<std::mutex> time(timeLock_);
      return std::min(last, segmentStart_ + StreamTimeLocked());
    });
  }
  HRESULT SetPositions(int64_t* current, DWORD currentFlags, int64_t* stop, DWORD stopFlags) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    AvSource* source = Source();
    if (source == nullptr) return E_NOTIMPL;
    // The low two bits hold the kind of positioning, and only the absolute kind acts. The stop is
    // stored first so that the Seek below already passes the new one.
    if ((stopFlags & 3) == AM_SEEKING_AbsolutePositioning && stop != nullptr) stop_ = In(source, *stop);
    if ((currentFlags & 3) == AM_SEEKING_AbsolutePositioning && current != nullptr) {
      const int64_t target = std::max<int64_t>(0, In(source, *current));
      source->Seek(target, StopTime(source));
      {
        // Stream time restarts at 0 from the new segment, so GetCurrentPosition shows the target
        // at once. Without this the time played before the seek would be added to it.
        std::lock_guard<std::mutex> time(timeLock_);
        segmentStart_ = target;
        streamBase_ = 0;
        ClockNow(&runStart_);
      }
      // A completion from before the seek would otherwise end a wait at once and make the position
      // jump to the stop.
      ResetEvents();
    }
    return S_OK;
  }
  HRESULT SetRate(double rate) override {
    // Written as a negation so that a NaN is refused along with zero and negative rates.
    if (!(rate > 0)) return E_INVALIDARG;
    std::lock_guard<std::mutex> time(timeLock_);
    // The time so far is settled at the old rate before the new one applies. After four seconds at
    // 1.0, a change to 2.0 gives six seconds one second later; without this step it would jump to
    // ten.
    streamBase_ = StreamTimeLocked();
    ClockNow(&runStart_);
    rate_ = rate;
    return S_OK;
  }

  // ---- sound ----
  HRESULT put_Volume(long volume) override {
    if (volume < -10000 || volume > 0) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Kept even when no renderer exists and E_NOTIMPL is returned; Render gives it to the renderer
    // it makes later.
    volume_ = volume;
    bool any = false;
    for (IBaseFilter* f : filters_) {
      if (auto* audio = dynamic_cast<AudioRenderer*>(f)) {
        audio->SetVolume(volume);
        any = true;
      }
    }
    return any ? S_OK : E_NOTIMPL;
  }

  // ---- the clock ----
  HRESULT SetSyncSource(IReferenceClock* clock) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    {
      std::lock_guard<std::mutex> time(timeLock_);
      // The new clock gains its reference before the old one loses its own, so setting the same
      // clock again cannot destroy it. A null clock is allowed: stream time then stands at its
      // base.
      if (clock != nullptr) clock->AddRef();
      if (clock_ != nullptr) clock_->Release();
      clock_ = clock;
    }
    for (IBaseFilter* f : filters_) f->SetSyncSource(clock);
    return S_OK;
  }

  // ---- events ----
  HRESULT WaitForCompletion(long timeoutMs, long* code) override {
    if (code == nullptr) return E_POINTER;
    // Takes only eventLock_, so other threads can still control the graph during the wait. done_
    // is tested under the lock, so an end reported before the call is not missed. A negative
    // timeout waits without limit.
    std::unique_lock<std::mutex> lock(eventLock_);
    const auto ready = [this] { return done_; };
    if (timeoutMs < 0) {
      eventWake_.wait(lock, ready);
    } else if (!eventWake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
      *code = 0;
      return E_ABORT;
    }
    *code = doneCode_;
    return S_OK;
  }

 private:
  ~FilterGraph() override {
    // Stopping joins the threads that call into the graph. All connections are then undone before
    // the first filter is released, since pins of one filter point at those of another.
    Stop();
    for (IBaseFilter* f : filters_) DisconnectAll(f);
    for (IBaseFilter* f : filters_) {
      f->JoinFilterGraph(nullptr, nullptr);
      f->Release();
    }
    if (clock_ != nullptr) clock_->Release();
  }

  void ClockNow(int64_t* now) {
    *now = 0;
    if (clock_ != nullptr) clock_->GetTime(now);
  }
  // Under the time lock.
  int64_t StreamTimeLocked() {
    if (state_ != State_Running || clock_ == nullptr) return streamBase_;
    int64_t now = 0;
    clock_->GetTime(&now);
    // runStart_ is the clock's time at which stream time equalled streamBase_; only the part since
    // then is scaled by the rate.
    return streamBase_ + static_cast<int64_t>(static_cast<double>(now - runStart_) * rate_);
  }

  void ResetEvents() {
    std::lock_guard<std::mutex> guard(eventLock_);
    completions_ = 0;
    done_ = false;
    doneCode_ = 0;
  }
  // The renderers whose end completes the graph: the filters that take a stream and pass none on.
  void CountRenderers() {
    int count = 0;
    for (IBaseFilter* f : filters_) {
      // A renderer without a connected input is left out: no end of stream would reach it, and the
      // count needed for completion would never be met.
      if (!HasOutputPins(f) && HasConnectedInput(f)) ++count;
    }
    renderers_ = count;
  }
  // State changes go to the renderers before the filters that feed them.
  std::vector<IBaseFilter*> Ordered() {
    // Renderers change state before the source's thread starts, so they are ready for its first
    // sample. The rest follow in reverse order of adding, which puts a file source, added before
    // what it feeds, last.
    std::vector<IBaseFilter*> out;
    for (IBaseFilter* f : filters_) {
      if (!HasOutputPins(f)) out.push_back(f);
    }
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
      if (HasOutputPins(*it)) out.push_back(*it);
    }
    return out;
  }
  void DisconnectAll(IBaseFilter* filter) {
    for (int i = 0; filter->GetPin(i) != nullptr; ++i) {
      IPin* pin = filter->GetPin(i);
      IPin* other = nullptr;
      if (pin->ConnectedTo(&other) == S_OK) {
        other->Disconnect();
        other->Release();
        pin->Disconnect();
      }
    }
  }
  HRESULT RenderOutputs(IBaseFilter* filter) {
    int outputs = 0;
    int rendered = 0;
    for (int i = 0; filter->GetPin(i) != nullptr; ++i) {
      IPin* pin = filter->GetPin(i);
      PIN_DIRECTION d = PINDIR_INPUT;
      pin->QueryDirection(&d);
      if (d != PINDIR_OUTPUT) continue;
      ++outputs;
      if (SUCCEEDED(Render(pin))) ++rendered;
    }
    // A filter without outputs, such as a renderer, counts as done. One connected pin out of two
    // gives VFW_S_PARTIAL_RENDER, which still passes SUCCEEDED; none gives an error.
    if (outputs == 0 || rendered == outputs) return S_OK;
    return rendered > 0 ? VFW_S_PARTIAL_RENDER : VFW_E_CANNOT_RENDER;
  }
  AvSource* AddSplitter(IPin* out) {
    auto* splitter = new (std::nothrow) AvSource(true);
    if (splitter == nullptr) return nullptr;
    AddFilter(splitter, u"AV Splitter");
    splitter->Release();
    // This connection makes the splitter open the stream and create its output pins, so a stream
    // it cannot read fails here and the filter is removed again. The returned pointer is borrowed
    // from the graph.
    if (out->Connect(splitter->GetPin(0), nullptr) != S_OK) {
      RemoveFilter(splitter);
      return nullptr;
    }
    return splitter;
  }
  AvSource* Source() {
    // The first decoding source in order of adding answers for the whole graph's duration,
    // position and seeking.
    for (IBaseFilter* f : filters_) {
      if (auto* s = dynamic_cast<AvSource*>(f)) return s;
    }
    return nullptr;
  }
  // A stop of -1 means none was set, so the movie's end serves; one set beyond the end is cut to
  // the duration.
  int64_t StopTime(AvSource* source) const { return stop_ >= 0 ? std::min(stop_, source->Duration()) : source->Duration(); }
  // Turns media time into the caller's format, and In does the reverse. Everything stored in the
  // graph stays in 100-nanosecond units, so changing the format converts nothing.
  int64_t Out(AvSource* source, int64_t time) const { return frames_ ? source->ToFrames(time) : time; }
  // A position of the source (in media time) given out in the time format set; E_NOTIMPL before a
  // source is in the graph.
  template <typename At>
  HRESULT Position(int64_t* out, At at) {
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    AvSource* source = Source();
    if (source == nullptr) return E_NOTIMPL;
    *out = Out(source, at(source));
    return S_OK;
  }
  int64_t In(AvSource* source, int64_t value) const { return frames_ ? source->FromFrames(value) : value; }

  std::atomic<ULONG> references_{1};
  std::recursive_mutex lock_;
  std::vector<IBaseFilter*> filters_;
  // Holds one reference when not null.
  IReferenceClock* clock_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  std::mutex timeLock_;
  int64_t runStart_ = 0;
  int64_t streamBase_ = 0;
  int64_t segmentStart_ = 0;
  int64_t stop_ = -1;
  double rate_ = 1.0;
  bool frames_ = false;
  long volume_ = 0;
  std::mutex eventLock_;
  std::condition_variable eventWake_;
  // Atomic because it is written under lock_ and read in NotifyEvent under eventLock_ alone.
  std::atomic<int> renderers_{0};
  int completions_ = 0;
  bool done_ = false;
  long doneCode_ = 0;
};

}  // namespace

// Makes the object and asks it for the interface wanted. It starts with one reference,
// QueryInterface adds the caller's and the Release below drops the first, so an object that lacks
// the interface is destroyed there and object is not left pointing at it.
HRESULT Media_CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD, REFIID interfaceId, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return static_cast<HRESULT>(0x80040110u);  // no aggregation
  IUnknown* made = nullptr;
  if (classId == CLSID_FilterGraph) {
    made = static_cast<IGraphBuilder*>(new (std::nothrow) FilterGraph());
  } else if (classId == CLSID_NullRenderer) {
    made = static_cast<IBaseFilter*>(new (std::nothrow) NullRenderer());
  } else if (classId == CLSID_MemoryAllocator) {
    made = DShow_CreateMemAllocator();
  } else {
    return REGDB_E_CLASSNOTREG;
  }
  if (made == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = made->QueryInterface(interfaceId, object);
  made->Release();
  return hr;
}
