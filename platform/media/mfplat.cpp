// The Media Foundation stand-in (see mfplat.h).
#include "platform/media/mfplat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "platform/media/av_audio.h"
#include "platform/media/av_demux.h"
#include "platform/media/av_log.h"
#include "platform/media/av_video.h"
#include "platform/win32/file_api.h"
#include "platform/win32/text_utf.h"

namespace {

// Start-ups not yet matched by a shut-down: the movie player and the sound converter each start
// the platform once, and one's shut-down must not stop the other.
std::atomic<int> g_mfplatStarted{0};

// Size in bytes of the buffer that sits between FFmpeg and the byte stream. It is allocated once
// in Open and filled through ReadPacket.
constexpr int kMfIoBufferBytes = 32768;

// Reads one byte stream through FFmpeg and gives out 16-bit PCM or planar pictures. The
// constructor does little, Open builds the demuxer and decoders, and the ReadSample calls then
// pull packets until a decoder yields something. Sound and pictures have separate state but share
// one demuxer position and one packet, so a read for one stream drops the packets of the other.
class SourceReader final : public IMFSourceReader {
 public:
  // Takes its own reference to the stream, which the destructor gives back. Open must succeed
  // before other calls, since the format context and the decoders do not exist until then.
  explicit SourceReader(IMFByteStream* stream) : stream_(stream) { stream_->AddRef(); }

  // Builds everything in steps and returns at the first failure without cleaning up. What was made
  // so far stays in the members, and the destructor frees it when the caller releases the reader.
  HRESULT Open() {
    media::PrepareFfmpeg();
    ioBuffer_ = static_cast<uint8_t*>(av_malloc(kMfIoBufferBytes));
    if (ioBuffer_ == nullptr) return E_OUTOFMEMORY;
    // The 0 makes the context read-only, so there is no write callback. The reader itself is the
    // opaque pointer that ReadPacket and SeekStream turn back into an object.
    io_ = avio_alloc_context(ioBuffer_, kMfIoBufferBytes, 0, this, &SourceReader::ReadPacket, nullptr, &SourceReader::SeekStream);
    if (io_ == nullptr) return E_OUTOFMEMORY;
    ioBuffer_ = nullptr;  // the context owns it now
    format_ = avformat_alloc_context();
    if (format_ == nullptr) return E_OUTOFMEMORY;
    // Setting pb before the open makes FFmpeg read from our callbacks instead of opening a name.
    // The custom-IO flag leaves pb alone when the format context is closed, so the destructor has
    // to free it.
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // Limits probing to the listed container formats. The protocol list holds just "none", so a
    // container that refers to other files or addresses does not get them opened through an FFmpeg
    // protocol.
    av_dict_set(&options, "format_whitelist", media::kContainers, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // On failure this also sets format_ to null, so the later close in the destructor has nothing
    // to do. The dictionary comes back holding the options that were not used and must be freed
    // either way.
    const int opened = avformat_open_input(&format_, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;  // the call freed the context
    if (avformat_find_stream_info(format_, nullptr) < 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    // A negative result means that there is no sound stream, which is not an error as long as a
    // picture stream is found below.
    audioIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioIndex_ >= 0) {
      decoder_ = std::make_unique<media::AvAudioDecoder>();
      // A sound stream that cannot be decoded is treated as absent, so the file can still be
      // opened for its pictures.
      if (!decoder_->Open(format_->streams[audioIndex_]->codecpar)) {
        decoder_.reset();
        audioIndex_ = -1;
      }
    }
    // The first video stream that is a moving picture (a cover picture of a sound file is not).
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      const AVStream* st = format_->streams[i];
      if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;
      auto video = std::make_unique<media::AvVideoDecoder>();
      // A video stream whose decoder does not open is passed over, and a later one may still be
      // taken.
      if (!video->Open(st->codecpar)) continue;
      video_ = std::move(video);
      videoIndex_ = static_cast<int>(i);
      break;
    }
    if (videoIndex_ >= 0) {
      const AVStream* st = format_->streams[videoIndex_];
      // The average rate is preferred, then the stream's base rate, then 0/1 for "unknown".
      // Reducing turns 50/2 into 25/1 and keeps both parts within 1 << 30, so that they fit the
      // 32-bit halves packed in GetVideoType.
      AVRational rate = st->avg_frame_rate;
      if (rate.num <= 0 || rate.den <= 0) rate = st->r_frame_rate;
      if (rate.num <= 0 || rate.den <= 0) rate = AVRational{0, 1};
      av_reduce(&rate.num, &rate.den, rate.num, rate.den, 1 << 30);
      frameRate_ = rate;
      // The container's pixel shape wins over the codec's. A numerator of 0 means unknown, and
      // square pixels are then assumed.
      AVRational aspect = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : st->codecpar->sample_aspect_ratio;
      if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
      aspect_ = aspect;
    }
    if (audioIndex_ < 0 && videoIndex_ < 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    // One packet serves both ReadSample and ReadVideo, and the measuring below as well, so it must
    // exist before MeasureDuration is called.
    packet_ = av_packet_alloc();
    if (packet_ == nullptr) return E_OUTOFMEMORY;
    // A length that FFmpeg took from the streams' own stored durations is kept. One it estimated
    // in another way, such as from the bit rate, is measured instead.
    if (format_->duration_estimation_method != AVFMT_DURATION_FROM_STREAM) MeasureDuration();
    return S_OK;
  }

  // A container without a stored length gets one from its packets (see av_demux.h).
  void MeasureDuration() {
    // A result of zero or less leaves measuredDuration_ at 0, and GetPresentationAttribute then
    // falls back to the container's figures.
    const int64_t measured = media::MeasureDuration(format_, packet_, audioIndex_, videoIndex_);
    if (measured > 0) measuredDuration_ = measured;
  }

  ULONG AddRef() override { return ++references_; }
  // The count starts at 1 for the creator. The new count is kept in a local because the member is
  // gone after the delete.
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // Pictures start out selected and sound does not. The "all streams" value sets both flags and
  // succeeds even without a sound stream, so audioSelected_ alone does not prove that there is
  // sound to read.
  HRESULT SetStreamSelection(DWORD stream, BOOL selected) override {
    if (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM) {
      if (videoIndex_ < 0) return MF_E_INVALIDSTREAMNUMBER;
      videoSelected_ = selected != 0;
      return S_OK;
    }
    if (stream == 0xFFFFFFFE /* all streams */ && videoIndex_ >= 0) videoSelected_ = selected != 0;
    if (stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM || stream == 0xFFFFFFFE /* all streams */) {
      if (audioIndex_ < 0 && stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM) return MF_E_INVALIDSTREAMNUMBER;
      audioSelected_ = selected != 0;
      return S_OK;
    }
    return MF_E_INVALIDSTREAMNUMBER;
  }

  // For sound this is a check and nothing is stored: the decoder's output is fixed at 16-bit PCM
  // in the stream's own channels and rate. Attributes the caller left out are accepted.
  HRESULT SetCurrentMediaType(DWORD stream, DWORD*, IMFMediaType* type) override {
    if (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM) return SetVideoType(type);
    if (stream != MF_SOURCE_READER_FIRST_AUDIO_STREAM || audioIndex_ < 0) return MF_E_INVALIDSTREAMNUMBER;
    if (type == nullptr) return E_POINTER;
    GUID major{};
    GUID sub{};
    if (type->GetGUID(MF_MT_MAJOR_TYPE, &major) != S_OK || major != MFMediaType_Audio) return MF_E_INVALIDMEDIATYPE;
    if (type->GetGUID(MF_MT_SUBTYPE, &sub) != S_OK || sub != MFAudioFormat_PCM) return MF_E_INVALIDMEDIATYPE;
    // Only the stream's own layout is offered: asked-for values that differ are refused.
    uint32_t value = 0;
    // A value counts as asked for when the getter returns S_OK. The variable is reused by the next
    // two checks for the same reason: it is looked at after a successful get.
    if (type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &value) == S_OK && value != 16) return MF_E_INVALIDMEDIATYPE;
    if (type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &value) == S_OK && value != static_cast<uint32_t>(decoder_->Channels())) {
      return MF_E_INVALIDMEDIATYPE;
    }
    if (type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &value) == S_OK && value != static_cast<uint32_t>(decoder_->Rate())) {
      return MF_E_INVALIDMEDIATYPE;
    }
    return S_OK;
  }

  // Describes what ReadSample delivers, in a new object whose reference passes to the caller. The
  // output pointer is cleared first, so it is null on the failures that follow.
  HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    if (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM) return GetVideoType(type);
    if (stream != MF_SOURCE_READER_FIRST_AUDIO_STREAM || audioIndex_ < 0) return MF_E_INVALIDSTREAMNUMBER;
    IMFMediaType* t = nullptr;
    if (MFCreateMediaType(&t) != S_OK) return E_OUTOFMEMORY;
    const uint32_t channels = static_cast<uint32_t>(decoder_->Channels());
    const uint32_t rate = static_cast<uint32_t>(decoder_->Rate());
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    t->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    t->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    t->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    // Two bytes per sample: stereo at 44100 Hz gives a block of 4 bytes and 176400 bytes per
    // second.
    t->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * 2);
    t->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, channels * 2 * rate);
    *type = t;
    return S_OK;
  }

  // Times are in units of 100 nanoseconds, 10000000 to the second, and the null GUID is the one
  // format accepted. A sound seek may land before the asked time, so the caller must look at the
  // time stamps that follow.
  HRESULT SetCurrentPosition(const GUID& timeFormat, const PROPVARIANT& position) override {
    if (timeFormat != GUID_NULL || position.vt != VT_I8) return E_INVALIDARG;
    // A reader serves one stream here: the selected audio stream keeps its sample-exact seek,
    // otherwise the pictures are sought.
    if (!(audioSelected_ && audioIndex_ >= 0) && videoIndex_ >= 0) return SeekVideo(static_cast<int64_t>(position.uhVal));
    if (audioIndex_ < 0) return MF_E_INVALIDSTREAMNUMBER;
    const int64_t time = std::max<int64_t>(0, static_cast<int64_t>(position.uhVal));
    const AVStream* s = format_->streams[audioIndex_];
    // Turned into the stream's own ticks: 2 seconds is 20000000 units, or 88200 ticks of 1/44100.
    // The stream's start time is added later because its stamps need not begin at 0.
    const int64_t target = av_rescale_q(time, AVRational{1, 10000000}, s->time_base);
    const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    // Start one codec frame (or the codec's priming) early: the packets a decoder needs before
    // the target are decoded again, and the caller skips the samples that lie before it. A seek
    // to the start thus lands on the first packet, whose priming the decoder drops.
    const int preroll = std::max(s->codecpar->initial_padding, s->codecpar->frame_size);
    // For a frame of 1024 samples at 44100 Hz and ticks of 1/44100, this is 1024 ticks, so a
    // target of 88200 is sought at 87176. The max keeps an unset sample rate from becoming a zero
    // denominator.
    const int64_t early = av_rescale_q(preroll, AVRational{1, std::max(1, s->codecpar->sample_rate)}, s->time_base);
    if (av_seek_frame(format_, audioIndex_, target + start - early, AVSEEK_FLAG_BACKWARD) < 0) {
      // A stream without an index is sought from its start.
      if (avio_seek(format_->pb, 0, SEEK_SET) < 0) return E_FAIL;
      // The byte position was moved behind the demuxer's back, so packets it had buffered from the
      // old place must be dropped.
      avformat_flush(format_);
    }
    // A fresh decoder rather than a flushed one: some codecs keep state across a flush (the
    // noise generator of AAC), and a decode from the start must give what the first one gave.
    auto fresh = std::make_unique<media::AvAudioDecoder>();
    // The new decoder must match the layout already reported by GetCurrentMediaType. On a mismatch
    // the old decoder stays in place and the seek fails.
    if (!fresh->Open(s->codecpar) || fresh->Channels() != decoder_->Channels() || fresh->Rate() != decoder_->Rate()) return E_FAIL;
    decoder_ = std::move(fresh);
    // Clearing the end flags lets reading go on after the end had been reached. With nextTime_ at
    // -1, the next sample takes its time from its packet and not from what was read before the
    // seek.
    ended_ = false;
    draining_ = false;
    nextTime_ = -1;
    return S_OK;
  }

  // Gives the next block of sound. The optional outputs are cleared first, and a picture request
  // goes to ReadVideo. The end of the data is reported as S_OK with the end flag and no sample,
  // and the timestamp is then left untouched.
  HRESULT ReadSample(DWORD stream, DWORD, DWORD* actualStream, DWORD* streamFlags, int64_t* timestamp, IMFSample** sample) override {
    if (sample != nullptr) *sample = nullptr;
    if (streamFlags != nullptr) *streamFlags = 0;
    if (actualStream != nullptr) *actualStream = 0;
    if (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM) return ReadVideo(streamFlags, timestamp, sample);
    if (stream != MF_SOURCE_READER_FIRST_AUDIO_STREAM || audioIndex_ < 0) return MF_E_INVALIDSTREAMNUMBER;
    if (!audioSelected_) return MF_E_INVALIDSTREAMNUMBER;
    std::vector<uint8_t> pcm;
    int64_t firstPts = AV_NOPTS_VALUE;
    // Loops because a packet may yield no sound, for instance while the decoder drops priming or
    // the packet belongs to another stream.
    while (pcm.empty() && !ended_) {
      if (draining_) {
        // A null packet asks the decoder for what it still holds. If that yields sound, it goes
        // out as the last sample, and the next call finds ended_ set and reports the end.
        if (!decoder_->Decode(nullptr, &pcm, &firstPts)) return E_FAIL;
        ended_ = true;
        break;
      }
      const int got = av_read_frame(format_, packet_);
      if (got < 0) {
        // The end of the data, or data the demuxer cannot read on: what the decoder holds comes out.
        draining_ = true;
        continue;
      }
      if (packet_->stream_index == audioIndex_) {
        const bool ok = decoder_->Decode(packet_, &pcm, &firstPts);
        // Released before the result is tested, so the failure path does not keep the packet's
        // data.
        av_packet_unref(packet_);
        if (!ok) return E_FAIL;
      } else {
        av_packet_unref(packet_);
      }
    }
    if (pcm.empty()) {
      if (streamFlags != nullptr) *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
      return S_OK;
    }
    const AVStream* s = format_->streams[audioIndex_];
    const int64_t frames = static_cast<int64_t>(pcm.size() / (decoder_->Channels() * 2));
    // Without a stamp from the decoder, the block is taken to follow the one before it, or to
    // start at 0 when there is none.
    int64_t time = nextTime_ >= 0 ? nextTime_ : 0;
    if (firstPts != AV_NOPTS_VALUE) {
      const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
      // Rounded up, so that the time turned back into a sample count never falls short of it.
      time = std::max<int64_t>(0, av_rescale_q_rnd(firstPts - start, s->time_base, AVRational{1, 10000000}, AV_ROUND_UP));
    }
    // Rounded up as well: 1024 frames at 44100 Hz come to 232199.5 units and are stored as 232200.
    const int64_t duration = (frames * 10000000 + decoder_->Rate() - 1) / decoder_->Rate();
    nextTime_ = time + duration;
    if (timestamp != nullptr) *timestamp = time;
    if (sample != nullptr) {
      *sample = new (std::nothrow) IMFSample(std::move(pcm), time, duration);
      if (*sample == nullptr) return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // Answers just the duration, in units of 100 nanoseconds. The measured length comes first, then
  // the container's, then the longer of the two used streams. If nothing is known the answer is 0
  // with S_OK, not an error.
  HRESULT GetPresentationAttribute(DWORD stream, const GUID& key, PROPVARIANT* value) override {
    if (value == nullptr) return E_POINTER;
    if (stream != MF_SOURCE_READER_MEDIASOURCE) return MF_E_INVALIDSTREAMNUMBER;
    if (key != MF_PD_DURATION) return MF_E_ATTRIBUTENOTFOUND;
    int64_t duration = 0;
    if (measuredDuration_ > 0) {
      duration = measuredDuration_;
    } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
      // FFmpeg counts this duration in microseconds, so 1500000 becomes 15000000.
      duration = av_rescale(format_->duration, 10000000, AV_TIME_BASE);
    } else {
      for (const int index : {audioIndex_, videoIndex_}) {
        if (index >= 0 && format_->streams[index]->duration != AV_NOPTS_VALUE) {
          duration = std::max(duration, av_rescale_q(format_->streams[index]->duration, format_->streams[index]->time_base, AVRational{1, 10000000}));
        }
      }
    }
    value->vt = VT_UI8;
    value->uhVal = static_cast<ULONGLONG>(std::max<int64_t>(0, duration));
    return S_OK;
  }

 private:
  // Accepts planar IYUV pictures at the stream's own size. Success sets videoOutputSet_, which
  // ReadVideo requires and which changes what GetVideoType reports.
  HRESULT SetVideoType(IMFMediaType* type) {
    if (videoIndex_ < 0) return MF_E_INVALIDSTREAMNUMBER;
    if (type == nullptr) return E_POINTER;
    GUID major{};
    GUID sub{};
    if (type->GetGUID(MF_MT_MAJOR_TYPE, &major) != S_OK || major != MFMediaType_Video) return MF_E_INVALIDMEDIATYPE;
    if (type->GetGUID(MF_MT_SUBTYPE, &sub) != S_OK || sub != MFVideoFormat_IYUV) return MF_E_INVALIDMEDIATYPE;
    // The pictures come at their own size: a different size asked for is refused.
    uint64_t size = 0;
    if (type->GetUINT64(MF_MT_FRAME_SIZE, &size) == S_OK && size != FrameSize()) return MF_E_INVALIDMEDIATYPE;
    videoOutputSet_ = true;
    return S_OK;
  }

  // Width goes in the upper 32 bits and height in the lower, so 640 by 480 is (640 << 32) | 480.
  // SetVideoType compares this same packed value.
  uint64_t FrameSize() const {
    return (static_cast<uint64_t>(video_->Width()) << 32) | static_cast<uint32_t>(video_->Height());
  }

  // The stream's type as stored (before an output type is set) or the pictures it decodes to.
  HRESULT GetVideoType(IMFMediaType** type) {
    if (videoIndex_ < 0) return MF_E_INVALIDSTREAMNUMBER;
    IMFMediaType* t = nullptr;
    if (MFCreateMediaType(&t) != S_OK) return E_OUTOFMEMORY;
    t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    t->SetGUID(MF_MT_SUBTYPE, videoOutputSet_ ? MFVideoFormat_IYUV : MFVideoFormat_Compressed);
    t->SetUINT64(MF_MT_FRAME_SIZE, FrameSize());
    // Rate and pixel shape are packed like the size, numerator above and denominator below. An
    // unknown rate shows up as 0 over 1.
    t->SetUINT64(MF_MT_FRAME_RATE, (static_cast<uint64_t>(frameRate_.num) << 32) | static_cast<uint32_t>(frameRate_.den));
    t->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, (static_cast<uint64_t>(aspect_.num) << 32) | static_cast<uint32_t>(aspect_.den));
    if (videoOutputSet_) {
      // The stride is the width rounded up to an even number: 639 gives 640, and 640 stays 640.
      t->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<uint32_t>((video_->Width() + 1) & ~1));
      t->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
    }
    *type = t;
    return S_OK;
  }

  // To the key picture at or before the time; the pictures before the time come out again and
  // the caller passes over them by their time stamps.
  HRESULT SeekVideo(int64_t time) {
    const AVStream* s = format_->streams[videoIndex_];
    const int64_t target = av_rescale_q(std::max<int64_t>(0, time), AVRational{1, 10000000}, s->time_base);
    const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    // When the container refuses the seek, reading restarts at the beginning of the file, which
    // still counts as success because the caller passes over early pictures.
    if (av_seek_frame(format_, videoIndex_, target + start, AVSEEK_FLAG_BACKWARD) < 0) return RewindVideo() ? S_OK : E_FAIL;
    RestartVideo();
    // Remembered so that ReadVideo can check where the seek really landed once the first picture
    // is decoded. It is clamped to 0 because -1 means that no seek is pending.
    seekTarget_ = std::max<int64_t>(0, time);
    seekRewound_ = false;
    return S_OK;
  }

  // Must follow a move of the demuxer, or pictures held from the old place would come out first.
  // It leaves the seek fields alone, since SeekVideo and RewindVideo set them differently.
  void RestartVideo() {
    video_->Flush();
    videoDraining_ = false;
    videoEnded_ = false;
    nextVideoTime_ = -1;
  }

  // Back to the file's start, for a seek the container cannot make exactly: the caller passes
  // over the pictures before its time.
  bool RewindVideo() {
    // Without a target, ReadVideo accepts whatever comes next and does not test the landing again.
    // The flag is set as well, so one seek leads to at most one rewind from ReadVideo.
    seekTarget_ = -1;
    seekRewound_ = true;
    if (avio_seek(format_->pb, 0, SEEK_SET) < 0) return false;
    avformat_flush(format_);
    RestartVideo();
    return true;
  }

  // Gives the next picture, and also finishes a pending seek: if its first picture lies too late,
  // the file is read again from the start. Needs the stream selected and an output type set.
  HRESULT ReadVideo(DWORD* streamFlags, int64_t* timestamp, IMFSample** sample) {
    if (videoIndex_ < 0 || !videoSelected_) return MF_E_INVALIDSTREAMNUMBER;
    if (!videoOutputSet_) return MF_E_INVALIDMEDIATYPE;
    // Taken once and decoded into again when the loop passes over a picture. On an early return
    // the block goes back to the stock by itself.
    std::shared_ptr<uint8_t> picture = TakePictureBlock();
    if (picture == nullptr) return E_OUTOFMEMORY;
    int64_t pts = AV_NOPTS_VALUE;
    int got = 0;
    int64_t time = 0;
    for (;;) {
      got = ReceivePicture(picture.get(), &pts);
      if (got < 0) return E_FAIL;
      // The expected time is the default, and a usable stamp replaces it below. The value -1 marks
      // the first picture after opening or seeking, where nothing can be expected.
      time = nextVideoTime_ >= 0 ? nextVideoTime_ : 0;
      constexpr int64_t kFar = int64_t{1} << 50;  // damaged stamps beyond this are not used
      const bool stamped = pts != AV_NOPTS_VALUE && pts > -kFar && pts < kFar;
      // Where a seek lands, the first pictures may come without a time (an MPEG picture whose
      // stamp the demuxer has not met yet): their place is unknown, so they are passed over
      // until a picture with a time comes. Read from the file's start, a picture without one
      // follows the one before it.
      if (got == 1 && !stamped && nextVideoTime_ < 0 && seekTarget_ > 0 && !seekRewound_) continue;
      if (got == 1 && stamped) {
        const AVStream* s = format_->streams[videoIndex_];
        // The stream's start time gets the same limit as the stamps, so that the subtraction below
        // cannot overflow.
        const int64_t start = s->start_time != AV_NOPTS_VALUE && s->start_time > -kFar && s->start_time < kFar ? s->start_time : 0;
        time = std::max<int64_t>(0, av_rescale_q(pts - start, s->time_base, AVRational{1, 10000000}));
      }
      // A seek by guessed byte positions (MPEG program streams) can land past every key picture
      // before its time, or past the end: the pictures are then read again from the start.
      const bool missed = got == 1 ? time > seekTarget_ + FrameTime() / 2 : seekTarget_ > 0;
      if (seekTarget_ >= 0 && !seekRewound_ && missed) {
        if (!RewindVideo()) return E_FAIL;
        continue;
      }
      // The seek is settled by the first accepted picture, or by the end of the data, and later
      // pictures are not compared with it.
      seekTarget_ = -1;
      break;
    }
    if (got != 1) {
      if (streamFlags != nullptr) *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
      return S_OK;
    }
    const int64_t frameTime = FrameTime();
    // Used as the time of the next picture if that one has no usable stamp.
    nextVideoTime_ = time + frameTime;
    if (timestamp != nullptr) *timestamp = time;
    if (sample != nullptr) {
      *sample = new (std::nothrow) IMFSample(std::move(picture), video_->PictureBytes(), time, frameTime);
      if (*sample == nullptr) return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // Length of one picture in units of 100 nanoseconds: 25/1 gives 400000 and 30000/1001 gives
  // 333667. An unknown rate falls back to about a sixtieth of a second.
  int64_t FrameTime() const { return frameRate_.num > 0 ? av_rescale(10000000, frameRate_.den, frameRate_.num) : 166666; }

  // The next picture the decoder gives: 1, 0 at the end of the data, -1 on a failure.
  int ReceivePicture(uint8_t* picture, int64_t* pts) {
    int got = 0;
    while (!videoEnded_) {
      // The decoder is asked before a packet is fed, because one packet can lead to several
      // pictures and those must be taken out first.
      got = video_->Receive(picture, pts);
      if (got < 0) return -1;
      if (got == 1) break;
      // Nothing came out although the decoder was told that no more data follows, so it is empty.
      // The flag makes later calls return 0 at once, until RestartVideo clears it.
      if (videoDraining_) {
        videoEnded_ = true;
        break;
      }
      if (av_read_frame(format_, packet_) < 0) {
        // The end of the data, or data the demuxer cannot read on: what the decoder holds comes out.
        videoDraining_ = true;
        // Sending null starts the draining, and the loop then goes back to collect the held
        // pictures one per call.
        if (!video_->Send(nullptr)) return -1;
        continue;
      }
      const bool ours = packet_->stream_index == videoIndex_;
      // Packets of other streams count as sent, so they are dropped without stopping the loop.
      const bool sent = !ours || video_->Send(packet_);
      av_packet_unref(packet_);
      if (!sent) return -1;
    }
    return got == 1 ? 1 : 0;
  }

  // Picture blocks come from a small stock that released samples refill, so that a movie does
  // not ask the system for fresh memory (and fault it in) for every picture.
  struct PictureStock {
    std::mutex lock;
    std::vector<uint8_t*> free;
    // Size shared by the blocks in the list. It is 0 until the first block comes back, so nothing
    // is reused before then.
    size_t bytes = 0;
    ~PictureStock() {
      for (uint8_t* block : free) delete[] block;
    }
  };

  // Hands out a block that returns itself to the stock when its last owner lets go. The deleter
  // holds its own share of the stock, so a sample may outlive the reader.
  std::shared_ptr<uint8_t> TakePictureBlock() {
    const size_t bytes = video_->PictureBytes();
    uint8_t* block = nullptr;
    {
      // The lock is needed because a sample can be released on a different thread from the one
      // that reads.
      std::lock_guard<std::mutex> guard(stock_->lock);
      if (stock_->bytes == bytes && !stock_->free.empty()) {
        block = stock_->free.back();
        stock_->free.pop_back();
      }
    }
    if (block == nullptr) block = new (std::nothrow) uint8_t[bytes];
    if (block == nullptr) return nullptr;
    std::shared_ptr<PictureStock> stock = stock_;
    return std::shared_ptr<uint8_t>(block, [stock, bytes](uint8_t* b) {
      constexpr size_t kKept = 4;
      {
        std::lock_guard<std::mutex> guard(stock->lock);
        // A block of another size coming back means that the picture size differs from the stocked
        // one. The old blocks are then freed and the stock starts over with the new size.
        if (stock->bytes != bytes) {
          for (uint8_t* old : stock->free) delete[] old;
          stock->free.clear();
          stock->bytes = bytes;
        }
        // At most four blocks are kept, and a fifth is freed below, after the lock has been let
        // go.
        if (stock->free.size() < kKept) {
          stock->free.push_back(b);
          return;
        }
      }
      delete[] b;
    });
  }

  // Private, so the object goes away through Release. The order matters: decoders and format
  // context go before the IO context they may read through, and the byte stream goes last because
  // the callbacks use it. It also has to cope with an Open that stopped halfway, where some
  // members are still null.
  ~SourceReader() override {
    video_.reset();
    decoder_.reset();
    av_packet_free(&packet_);
    avformat_close_input(&format_);
    // Freed through the context and not through a saved pointer, because FFmpeg may have replaced
    // the buffer with another one.
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
    av_free(ioBuffer_);
    stream_->Release();
  }

  // FFmpeg's read callback. A read of zero bytes is reported as AVERROR_EOF, since FFmpeg expects
  // that code and not 0 at the end.
  static int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<SourceReader*>(opaque);
    uint32_t read = 0;
    if (size <= 0 || self->stream_->Read(buffer, static_cast<uint32_t>(size), &read) != S_OK) return AVERROR(EIO);
    return read == 0 ? AVERROR_EOF : static_cast<int>(read);
  }

  static int64_t SeekStream(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<SourceReader*>(opaque);
    int64_t length = 0;
    self->stream_->GetLength(&length);
    // FFmpeg uses this flag to ask for the size, so the length is returned and the position does
    // not move.
    if ((whence & AVSEEK_SIZE) != 0) return length;
    int64_t base = 0;
    // The force bit is a hint that may accompany the origin. It is masked off so that the switch
    // sees the plain origin.
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: self->stream_->GetCurrentPosition(&base); break;
      case SEEK_END: base = length; break;
      default: return AVERROR(EINVAL);
    }
    const int64_t target = base + offset;
    // A target equal to the length is allowed, and the next read there reports the end.
    if (target < 0 || target > length) return AVERROR(EINVAL);
    if (self->stream_->SetCurrentPosition(target) != S_OK) return AVERROR(EIO);
    return target;
  }

  // Held by a counted reference from the constructor to the destructor.
  IMFByteStream* stream_;
  std::atomic<ULONG> references_{1};
  // Set just between the allocation and the creation of the IO context. If that creation fails,
  // the destructor frees the buffer from here.
  uint8_t* ioBuffer_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVPacket* packet_ = nullptr;
  // An index of -1 means that there is no stream this reader can decode. After Open, decoder_ is
  // set when this is 0 or more, and video_ goes with videoIndex_ in the same way.
  int audioIndex_ = -1;
  std::unique_ptr<media::AvAudioDecoder> decoder_;
  bool audioSelected_ = false;
  int videoIndex_ = -1;
  std::unique_ptr<media::AvVideoDecoder> video_;
  AVRational frameRate_{0, 1};
  AVRational aspect_{1, 1};
  bool videoSelected_ = true;
  bool videoOutputSet_ = false;
  // Draining means that the decoder was told of the end of the data. Ended means that it has also
  // given out its last picture. The sound stream has the same pair in draining_ and ended_.
  bool videoDraining_ = false;
  bool videoEnded_ = false;
  int64_t nextVideoTime_ = -1;
  // The time of the last seek until its first picture comes (-1 none), and whether the pictures
  // were already read again from the start for it.
  int64_t seekTarget_ = -1;
  bool seekRewound_ = false;
  // Stays 0 when nothing was measured.
  int64_t measuredDuration_ = 0;
  std::shared_ptr<PictureStock> stock_ = std::make_shared<PictureStock>();
  bool draining_ = false;
  bool ended_ = false;
  // Expected time of the next sound block, or -1 at the start and after a seek.
  int64_t nextTime_ = -1;
};

}  // namespace

ULONG IMFAttributes::AddRef() {
  std::lock_guard<std::mutex> guard(lock_);
  return ++references_;
}

ULONG IMFAttributes::Release() {
  ULONG left;
  {
    // The inner scope lets go of the lock before the delete, since the mutex is a member and must
    // not be destroyed while it is held.
    std::lock_guard<std::mutex> guard(lock_);
    left = --references_;
  }
  if (left == 0) delete this;
  return left;
}

// Values carry a kind: 0 for a GUID, 1 for a 32-bit number and 2 for a 64-bit one. Setting a key
// again replaces its value, even one of another kind.
HRESULT IMFAttributes::SetGUID(const GUID& key, const GUID& value) {
  std::lock_guard<std::mutex> guard(lock_);
  values_[Key{key}] = Value{0, value, 0};
  return S_OK;
}

HRESULT IMFAttributes::GetGUID(const GUID& key, GUID* value) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = values_.find(Key{key});
  if (it == values_.end()) return MF_E_ATTRIBUTENOTFOUND;
  // Kinds are not converted into each other, so a key stored as a number is refused here. A
  // missing key is reported first, even when the output pointer is null.
  if (it->second.kind != 0 || value == nullptr) return E_INVALIDARG;
  *value = it->second.guid;
  return S_OK;
}

HRESULT IMFAttributes::SetUINT32(const GUID& key, uint32_t value) {
  std::lock_guard<std::mutex> guard(lock_);
  values_[Key{key}] = Value{1, GUID_NULL, value};
  return S_OK;
}

HRESULT IMFAttributes::GetUINT32(const GUID& key, uint32_t* value) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = values_.find(Key{key});
  if (it == values_.end()) return MF_E_ATTRIBUTENOTFOUND;
  if (it->second.kind != 1 || value == nullptr) return E_INVALIDARG;
  *value = static_cast<uint32_t>(it->second.number);
  return S_OK;
}

HRESULT IMFAttributes::SetUINT64(const GUID& key, uint64_t value) {
  std::lock_guard<std::mutex> guard(lock_);
  values_[Key{key}] = Value{2, GUID_NULL, value};
  return S_OK;
}

HRESULT IMFAttributes::GetUINT64(const GUID& key, uint64_t* value) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = values_.find(Key{key});
  if (it == values_.end()) return MF_E_ATTRIBUTENOTFOUND;
  if (it->second.kind != 2 || value == nullptr) return E_INVALIDARG;
  *value = it->second.number;
  return S_OK;
}

HRESULT IMFAttributes::DeleteAllItems() {
  std::lock_guard<std::mutex> guard(lock_);
  values_.clear();
  return S_OK;
}

ULONG IMFMediaBuffer::AddRef() { return ++references_; }
ULONG IMFMediaBuffer::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// Gives out the buffer's own memory without copying or blocking. The pointer is good while the
// caller holds a reference to the buffer. Maximum and current length are the same, because a
// buffer is full from the start.
HRESULT IMFMediaBuffer::Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) {
  if (data == nullptr) return E_POINTER;
  *data = data_;
  if (maxLength != nullptr) *maxLength = static_cast<DWORD>(size_);
  if (currentLength != nullptr) *currentLength = static_cast<DWORD>(size_);
  return S_OK;
}

// Lock takes nothing that would have to be given back.
HRESULT IMFMediaBuffer::Unlock() { return S_OK; }

HRESULT IMFMediaBuffer::GetCurrentLength(DWORD* length) {
  if (length == nullptr) return E_POINTER;
  *length = static_cast<DWORD>(size_);
  return S_OK;
}

IMFSample::IMFSample(std::vector<uint8_t> bytes, int64_t time, int64_t duration)
    : buffer_(new IMFMediaBuffer(std::move(bytes))), time_(time), duration_(duration) {}
IMFSample::IMFSample(std::shared_ptr<uint8_t> block, size_t size, int64_t time, int64_t duration)
    : buffer_(new IMFMediaBuffer(std::move(block), size)), time_(time), duration_(duration) {}
// Gives up the sample's reference only, so a buffer that a caller fetched earlier lives on until
// that caller releases it.
IMFSample::~IMFSample() { buffer_->Release(); }
ULONG IMFSample::AddRef() { return ++references_; }
ULONG IMFSample::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT IMFSample::GetSampleTime(int64_t* time) {
  if (time == nullptr) return E_POINTER;
  *time = time_;
  return S_OK;
}

HRESULT IMFSample::GetSampleDuration(int64_t* duration) {
  if (duration == nullptr) return E_POINTER;
  *duration = duration_;
  return S_OK;
}

// A sample has exactly one buffer, so index 0 is the one valid choice. The caller gets a reference
// of its own and must release it.
HRESULT IMFSample::GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = nullptr;
  if (index != 0) return E_INVALIDARG;
  buffer_->AddRef();
  *buffer = buffer_;
  return S_OK;
}

// With a single buffer the data is already in one piece, so the same buffer is returned with one
// more reference and nothing is copied.
HRESULT IMFSample::ConvertToContiguousBuffer(IMFMediaBuffer** buffer) {
  if (buffer == nullptr) return E_POINTER;
  buffer_->AddRef();
  *buffer = buffer_;
  return S_OK;
}

// A different version is refused and does not count as a start.
HRESULT MFStartup(ULONG version, DWORD) {
  if (version != MF_VERSION) return E_INVALIDARG;
  ++g_mfplatStarted;
  return S_OK;
}

HRESULT MFShutdown() {
  int started = g_mfplatStarted.load();
  // A plain decrement could take the count below 0 when shut-downs outnumber starts. A failed
  // exchange reloads the count, so the test against 0 is made again with the fresh value. Two
  // starts and one shut-down leave 1, and readers can still be created.
  while (started > 0 && !g_mfplatStarted.compare_exchange_weak(started, started - 1)) {
  }
  return S_OK;
}

namespace {
// Adds nothing to its base and serves as the concrete class that MFCreateAttributes creates.
class Attributes final : public IMFAttributes {};
}  // namespace

// Knows one interface id. On a match the caller receives a counted reference to the same object,
// and otherwise a null pointer.
HRESULT IMFByteStream::QueryInterface(const GUID& iid, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  if (iid != IID_IMFByteStream) return E_NOINTERFACE;
  AddRef();
  *object = this;
  return S_OK;
}

// The second parameter, a number, is ignored because the store grows as values are set.
HRESULT MFCreateAttributes(IMFAttributes** attributes, uint32_t) {
  if (attributes == nullptr) return E_POINTER;
  *attributes = new (std::nothrow) Attributes();
  return *attributes != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateMediaType(IMFMediaType** type) {
  if (type == nullptr) return E_POINTER;
  *type = new (std::nothrow) IMFMediaType();
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Builds a plain PCM wave format from a media type that has all five attributes. The block is
// allocated with Audio_CoTaskMemAlloc and passes to the caller, who has to free it with the
// matching call.
HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, uint32_t* size, uint32_t) {
  if (type == nullptr || format == nullptr) return E_POINTER;
  *format = nullptr;
  GUID major{};
  GUID sub{};
  uint32_t channels = 0;
  uint32_t rate = 0;
  uint32_t bits = 0;
  // A missing attribute is refused just like a wrong one. The limits of 8 channels and 32 bits
  // also keep the casts to WORD below from cutting anything off.
  if (type->GetGUID(MF_MT_MAJOR_TYPE, &major) != S_OK || major != MFMediaType_Audio ||
      type->GetGUID(MF_MT_SUBTYPE, &sub) != S_OK || sub != MFAudioFormat_PCM ||
      type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels) != S_OK || type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate) != S_OK ||
      type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits) != S_OK || channels == 0 || channels > 8 || bits == 0 || bits > 32) {
    return MF_E_INVALIDMEDIATYPE;
  }
  auto* f = static_cast<WAVEFORMATEX*>(Audio_CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
  if (f == nullptr) return E_OUTOFMEMORY;
  f->wFormatTag = WAVE_FORMAT_PCM;
  f->nChannels = static_cast<WORD>(channels);
  f->nSamplesPerSec = rate;
  f->wBitsPerSample = static_cast<WORD>(bits);
  // Two channels of 16 bits give 4 bytes, and at 44100 Hz that makes 176400 bytes per second.
  f->nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f->nAvgBytesPerSec = f->nBlockAlign * rate;
  f->cbSize = 0;
  *format = f;
  if (size != nullptr) *size = sizeof(WAVEFORMATEX);
  return S_OK;
}

// Holds a reference to each of the three objects for its own lifetime. Any of them may be null,
// and the destructor makes the same checks.
IMFAsyncResult::IMFAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state)
    : object_(object), callback_(callback), state_(state) {
  if (object_ != nullptr) object_->AddRef();
  if (callback_ != nullptr) callback_->AddRef();
  if (state_ != nullptr) state_->AddRef();
}

IMFAsyncResult::~IMFAsyncResult() {
  if (object_ != nullptr) object_->Release();
  if (callback_ != nullptr) callback_->Release();
  if (state_ != nullptr) state_->Release();
}

ULONG IMFAsyncResult::AddRef() { return ++references_; }

ULONG IMFAsyncResult::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// The caller receives its own reference. A result created without a state gives null and still
// S_OK.
HRESULT IMFAsyncResult::GetState(IUnknown** state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  if (state_ != nullptr) state_->AddRef();
  return S_OK;
}

HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** result) {
  if (result == nullptr) return E_POINTER;
  *result = new (std::nothrow) IMFAsyncResult(object, callback, state);
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Calls back directly on the calling thread, so the callback has finished when this returns. A
// result without a callback counts as success.
HRESULT MFInvokeCallback(IMFAsyncResult* result) {
  if (result == nullptr) return E_POINTER;
  IMFAsyncCallback* callback = result->Callback();
  if (callback == nullptr) return S_OK;
  // The result lives until the callback has returned, whatever the callback releases.
  result->AddRef();
  callback->Invoke(result);
  result->Release();
  return S_OK;
}

// Makes a reader with a reference count of 1 for the caller. The platform must have been started,
// and the attributes are ignored. The caller keeps its own reference to the stream.
HRESULT MFCreateSourceReaderFromByteStream(IMFByteStream* stream, IMFAttributes*, IMFSourceReader** reader) {
  if (stream == nullptr || reader == nullptr) return E_POINTER;
  *reader = nullptr;
  if (g_mfplatStarted.load() <= 0) return MF_E_NOT_INITIALIZED;
  auto* r = new (std::nothrow) SourceReader(stream);
  if (r == nullptr) return E_OUTOFMEMORY;
  const HRESULT opened = r->Open();
  if (opened != S_OK) {
    // Drops the single reference, so the destructor frees the half-built reader and its hold on
    // the stream.
    r->Release();
    return opened;
  }
  *reader = r;
  return S_OK;
}

namespace {

// A local file as the reader's byte stream.
class FileByteStream final : public IMFByteStream {
 public:
  // Takes over the open file and closes it in the destructor. The length is measured once by
  // seeking to the end, and a failed ftell counts as length 0.
  explicit FileByteStream(std::FILE* file) : file_(file) {
    std::fseek(file_, 0, SEEK_END);
    length_ = std::max<int64_t>(0, static_cast<int64_t>(std::ftell(file_)));
    std::fseek(file_, 0, SEEK_SET);
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetLength(int64_t* length) override {
    *length = length_;
    return S_OK;
  }
  HRESULT GetCurrentPosition(int64_t* position) override {
    *position = position_;
    return S_OK;
  }
  HRESULT SetCurrentPosition(int64_t position) override {
    // The end itself is a valid position. On a refusal the recorded position stays as it was.
    if (position < 0 || position > length_ || std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0) return E_INVALIDARG;
    position_ = position;
    return S_OK;
  }
  HRESULT Read(uint8_t* buffer, uint32_t size, uint32_t* read) override {
    const size_t got = std::fread(buffer, 1, size, file_);
    position_ += static_cast<int64_t>(got);
    *read = static_cast<uint32_t>(got);
    // A short read is fine when the file has ended, and then *read tells how much came. Zero bytes
    // with S_OK is what ReadPacket turns into the end-of-file code.
    return got == size || std::feof(file_) != 0 ? S_OK : E_FAIL;
  }

 private:
  ~FileByteStream() override { std::fclose(file_); }
  std::FILE* file_;
  int64_t length_ = 0;
  // Counted alongside the file's own position, so GetCurrentPosition needs no call to the file.
  int64_t position_ = 0;
  std::atomic<uint32_t> references_{1};
};

// The file a UTF-16 path names, as the file stand-in resolves it: "\" read as "/" and each
// name that is there matched in any letter case.
std::string LocalPath(const char16_t* url) { return Win32File_ResolvePath(Win32Text_Utf16ToUtf8(url)); }

}  // namespace

// Opens a local file and passes it to MFCreateSourceReaderFromByteStream. The start check is made
// here too, so that no file is opened while the platform is stopped.
HRESULT MFCreateSourceReaderFromURL(const char16_t* url, IMFAttributes* attributes, IMFSourceReader** reader) {
  if (url == nullptr || reader == nullptr) return E_POINTER;
  *reader = nullptr;
  if (g_mfplatStarted.load() <= 0) return MF_E_NOT_INITIALIZED;
  const std::string path = LocalPath(url);
  // The path is a file name and nothing else: no scheme is looked at, so "http://..." is a
  // (missing) file like any other.
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (file == nullptr) return static_cast<HRESULT>(0x80070002u);  // file not found
  auto* stream = new (std::nothrow) FileByteStream(file);
  if (stream == nullptr) {
    // No stream object exists to own the file yet, so it has to be closed by hand.
    std::fclose(file);
    return E_OUTOFMEMORY;
  }
  const HRESULT made = MFCreateSourceReaderFromByteStream(stream, attributes, reader);
  // A successful reader holds its own reference, so the stream lives on with it. After a failure
  // this is the last reference, and letting it go closes the file.
  stream->Release();
  return made;
}
