/*
 * Plays and writes movies with the FFmpeg libraries, which reach the disk through File callbacks.
 * For playing, NextFrame and GoTo only choose a frame number; DoFrame decodes up to it, and
 * CopyToBuffer converts the picture last decoded. Sound is decoded as its packets turn up between
 * the picture packets and waits in a buffer for TakeSound. For writing, Open sets up the streams
 * and the header, AddFrame and AddSound encode and pass their packets on through Drain, and Close
 * must come last to empty the encoders and write the trailer.
 */
#include "platform/Movie.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/Files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace plat {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The library reads and writes through our file layer, so that content
// paths resolve as every other file does.
int ReadFile(void* opaque, uint8_t* buffer, int bytes) {
  const size_t got = static_cast<File*>(opaque)->Read(buffer, static_cast<size_t>(bytes));
  // The library does not accept 0 as a sign of the end, so an empty read is turned into its
  // end-of-file code.
  return got ? static_cast<int>(got) : AVERROR_EOF;
}
int WriteFile(void* opaque, uint8_t* buffer, int bytes) {
  const size_t put = static_cast<File*>(opaque)->Write(buffer, static_cast<size_t>(bytes));
  // A partial write counts as an I/O error, since the library does not send the rest again.
  return put == static_cast<size_t>(bytes) ? bytes : AVERROR(EIO);
}
int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  File& file = *static_cast<File*>(opaque);
  // The library may add AVSEEK_FORCE to any request, so it is masked off before the comparison.
  // AVSEEK_SIZE asks for the file's size and must not move the position.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return file.GetSize();
    case SEEK_SET: return file.Seek(offset, SeekFrom::kBegin);
    case SEEK_CUR: return file.Seek(offset, SeekFrom::kCurrent);
    case SEEK_END: return file.Seek(offset, SeekFrom::kEnd);
    default: return -1;
  }
}

// The context keeps a pointer to the file, so the file must outlive it. On success the buffer
// belongs to the context, and FreeIo releases both; on failure it is freed here and null is
// returned.
AVIOContext* MakeIo(File& file, bool write) {
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kIoBufferBytes, write ? 1 : 0, &file, write ? nullptr : ReadFile,
                                       write ? WriteFile : nullptr, SeekFile);
  if (!io) av_free(buffer);
  return io;
}
void FreeIo(AVIOContext*& io) {
  if (!io) return;
  // Frees the buffer the context holds now, not the one from MakeIo, because the library may have
  // replaced it. avio_context_free does not free the buffer itself.
  av_freep(&io->buffer);
  avio_context_free(&io);
}

AVPixelFormat PixelFormatOf(MoviePixels format) {
  switch (format) {
    case MoviePixels::k565: return AV_PIX_FMT_RGB565LE;
    case MoviePixels::k555: return AV_PIX_FMT_RGB555LE;
    case MoviePixels::k8888: break;
  }
  return AV_PIX_FMT_BGRA;  // 0xAARRGGBB words on a little-endian machine
}
uint32_t BytesOf(MoviePixels format) { return format == MoviePixels::k8888 ? 4 : 2; }

}  // namespace

// ---------------------------------------------------------------------------
// Decoding

struct Movie::Impl {
  File file;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* sound = nullptr;
  int videoStream = -1, soundStream = -1;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;  // the last decoded picture
  AVFrame* next = nullptr;   // the picture being decoded
  AVFrame* soundFrame = nullptr;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  // The sound layout the resampler was made for.
  AVChannelLayout resamplerLayout{};
  int resamplerFormat = -1, resamplerRate = 0;
  bool ended = false;  // no more packets; the decoder is being drained
  // Interleaved 16-bit samples waiting for TakeSound; DecodeSound appends to them while
  // ReadVideoFrame looks for pictures.
  std::vector<int16_t> soundOut;

  // The order matters at the end: the format context still refers to io, so it is closed before io
  // is freed. The file, being a member, is destroyed only after this body has run, so the
  // callbacks have a live file until then.
  ~Impl() {
    sws_freeContext(scaler);
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    av_frame_free(&frame);
    av_frame_free(&next);
    av_frame_free(&soundFrame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&sound);
    avformat_close_input(&format);
    FreeIo(io);
  }

  // Appends the sound of one packet to soundOut. A packet the decoder refuses is skipped without
  // an error, so damaged sound does not stop the pictures. Needs an open sound decoder.
  void DecodeSound(const AVPacket* p) {
    if (avcodec_send_packet(sound, p) < 0) return;
    while (avcodec_receive_frame(sound, soundFrame) >= 0) {
      // A stream may change its channels or rate between frames: a converter
      // made for another layout would read planes this frame does not have.
      if (resampler && (av_channel_layout_compare(&resamplerLayout, &soundFrame->ch_layout) != 0 ||
                        resamplerFormat != soundFrame->format || resamplerRate != soundFrame->sample_rate))
        swr_free(&resampler);
      // Made from the first decoded frame and not from the stream's header, so it fits the data
      // that really arrives. The layout, format and rate noted below are what the check above
      // compares for later frames.
      if (!resampler) {
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, kMovieSoundRate, &soundFrame->ch_layout,
                                static_cast<AVSampleFormat>(soundFrame->format), soundFrame->sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(resampler) < 0 || av_channel_layout_copy(&resamplerLayout, &soundFrame->ch_layout) < 0) {
          swr_free(&resampler);
          av_frame_unref(soundFrame);
          return;
        }
        resamplerFormat = soundFrame->format;
        resamplerRate = soundFrame->sample_rate;
      }
      // This is an upper limit, in frames per channel. The buffer grows by that much, the
      // converter writes straight into it, and the second resize cuts it back to what was made, or
      // to the old length if the conversion failed.
      const int room = swr_get_out_samples(resampler, soundFrame->nb_samples);
      if (room > 0) {
        const size_t at = soundOut.size();
        soundOut.resize(at + static_cast<size_t>(room) * kMovieSoundChannels);
        auto* out = reinterpret_cast<uint8_t*>(soundOut.data() + at);
        const int made = swr_convert(resampler, &out, room, const_cast<const uint8_t**>(soundFrame->extended_data),
                                     soundFrame->nb_samples);
        soundOut.resize(at + static_cast<size_t>(std::max(made, 0)) * kMovieSoundChannels);
        // Nobody takes it: keep only the newest.
        const size_t limit = kMaxMovieSoundFrames * kMovieSoundChannels;
        if (soundOut.size() > limit) soundOut.erase(soundOut.begin(), soundOut.end() - static_cast<ptrdiff_t>(limit));
      }
      av_frame_unref(soundFrame);
    }
  }
};

// The constructor and destructor are defined here, where Impl is a complete type, because
// destroying the owned Impl needs its definition.
Movie::Movie() = default;
Movie::~Movie() = default;

// Only records the reason and returns false; unlike the encoder's Fail, it leaves an open movie
// open.
bool Movie::Fail(std::string reason) {
  m_Error = std::move(reason);
  return false;
}

bool Movie::IsOpen() const { return m_Impl != nullptr; }

void Movie::Close() {
  m_Impl.reset();
  m_Width = m_Height = m_Frames = 0;
  // Frame numbers start at 1. A last frame number of 0 means that no picture has been decoded yet,
  // and CopyToBuffer refuses to work until DoFrame has changed it.
  m_FrameNum = 1;
  m_LastFrameNum = 0;
  m_Decoded = 0;
  m_FramePeriodMs = 0;
  m_HasSound = false;
}

bool Movie::Open(std::string_view path, bool withSound) {
  // The library's own complaints about damaged input would flood stderr;
  // failures are reported through LastError.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  Close();
  m_Error.clear();
  // Everything is built in a local Impl that becomes m_Impl only at the very end, so each early
  // return frees what was made and leaves the movie closed.
  auto impl = std::make_unique<Impl>();
  if (!impl->file.Open(path, OpenMode::kRead)) return Fail(std::string(path) + ": cannot open");
  impl->io = MakeIo(impl->file, false);
  impl->format = avformat_alloc_context();
  if (!impl->io || !impl->format) return Fail("out of memory");
  // The context reads through our callbacks. The flag tells the library that it does not own pb,
  // so closing the format leaves io for FreeIo.
  impl->format->pb = impl->io;
  impl->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure this frees the format context and sets the pointer to null, so the destructor does
  // not free it again.
  int rc = avformat_open_input(&impl->format, nullptr, nullptr, nullptr);
  if (rc < 0) return Fail(std::string(path) + ": not a movie (" + AvError(rc) + ")");
  rc = avformat_find_stream_info(impl->format, nullptr);
  if (rc < 0) return Fail(std::string(path) + ": no stream information (" + AvError(rc) + ")");

  impl->videoStream = av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (impl->videoStream < 0) return Fail(std::string(path) + ": no picture");
  AVStream* stream = impl->format->streams[impl->videoStream];
  const AVCodecParameters* par = stream->codecpar;
  // Checked before the decoder is opened, as the sizes come straight from the file. ReadVideoFrame
  // repeats the check for each picture, because the size can change within a stream.
  if (par->width <= 0 || par->height <= 0 || par->width > int(kMaxMovieSide) || par->height > int(kMaxMovieSide))
    return Fail(std::string(path) + ": picture of " + std::to_string(par->width) + " x " + std::to_string(par->height) +
                " refused");
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return Fail(std::string(path) + ": no decoder for its pictures");
  impl->video = avcodec_alloc_context3(codec);
  if (!impl->video || avcodec_parameters_to_context(impl->video, par) < 0) return Fail("out of memory");
  impl->video->thread_count = 1;
  rc = avcodec_open2(impl->video, codec, nullptr);
  if (rc < 0) return Fail(std::string(path) + ": cannot decode its pictures (" + AvError(rc) + ")");

  // The average rate is preferred, then the library's guess at the base rate, then 15 frames per
  // second if neither is usable.
  AVRational rate =
      stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{15, 1};
  const double fps = av_q2d(rate);
  // The limits keep the frame period between 1 ms and 100 seconds.
  if (!(fps > 0.01 && fps < 1000)) return Fail(std::string(path) + ": frame rate refused");
  int64_t frames = stream->nb_frames;
  // Without a frame count in the container, it is worked out from the length: 4 seconds at 15
  // frames per second give 60. The stream's own duration comes first, then that of the whole file,
  // which the library counts in microseconds. The cap is applied before rounding so that a huge
  // duration cannot overflow the integer. DoFrame lowers the count if fewer pictures turn up.
  if (frames <= 0) {
    double seconds = 0;
    if (stream->duration > 0 && stream->time_base.num > 0 && stream->time_base.den > 0)
      seconds = double(stream->duration) * av_q2d(stream->time_base);
    else if (impl->format->duration > 0)
      seconds = double(impl->format->duration) / AV_TIME_BASE;
    frames = std::llround(std::min(seconds * fps, 2e9));
  }
  if (frames <= 0) return Fail(std::string(path) + ": no frames");
  m_Frames = static_cast<uint32_t>(std::min<int64_t>(frames, std::numeric_limits<int32_t>::max()));
  m_Width = static_cast<uint32_t>(par->width);
  m_Height = static_cast<uint32_t>(par->height);
  m_FramePeriodMs = 1000.0 / fps;

  // Trouble with the sound does not fail Open; the movie then counts as silent.
  if (withSound) {
    impl->soundStream = av_find_best_stream(impl->format, AVMEDIA_TYPE_AUDIO, -1, impl->videoStream, nullptr, 0);
    const AVCodec* soundCodec = impl->soundStream >= 0
                                    ? avcodec_find_decoder(impl->format->streams[impl->soundStream]->codecpar->codec_id)
                                    : nullptr;
    if (soundCodec) {
      impl->sound = avcodec_alloc_context3(soundCodec);
      if (!impl->sound ||
          avcodec_parameters_to_context(impl->sound, impl->format->streams[impl->soundStream]->codecpar) < 0 ||
          avcodec_open2(impl->sound, soundCodec, nullptr) < 0)
        avcodec_free_context(&impl->sound);  // the pictures play without it
    }
    // ReadVideoFrame passes every packet of soundStream to DecodeSound, which uses the decoder
    // unchecked. The index must therefore stay -1 whenever there is no sound decoder.
    if (!impl->sound) impl->soundStream = -1;
  }
  impl->packet = av_packet_alloc();
  impl->frame = av_frame_alloc();
  impl->next = av_frame_alloc();
  impl->soundFrame = av_frame_alloc();
  if (!impl->packet || !impl->frame || !impl->next || !impl->soundFrame) return Fail("out of memory");
  m_HasSound = impl->sound != nullptr;
  m_Impl = std::move(impl);
  return true;
}

// Decodes the next picture in order into m.frame. The decoder is asked for a finished picture
// first and gets another packet only when it answers EAGAIN, since one packet need not yield
// exactly one picture. Sound packets met on the way are decoded too. Needs an open movie.
bool Movie::ReadVideoFrame() {
  Impl& m = *m_Impl;
  for (;;) {
    const int got = avcodec_receive_frame(m.video, m.next);
    if (got >= 0) {
      if (m.next->width <= 0 || m.next->height <= 0 || m.next->width > int(kMaxMovieSide) ||
          m.next->height > int(kMaxMovieSide)) {
        av_frame_unref(m.next);
        return Fail("picture of a refused size");
      }
      // av_frame_move_ref overwrites its target without releasing it, so the old picture must be
      // let go first or its buffers would leak. Until this point a failure leaves the previous
      // picture intact.
      av_frame_unref(m.frame);
      av_frame_move_ref(m.frame, m.next);
      return true;
    }
    if (got != AVERROR(EAGAIN)) return Fail(got == AVERROR_EOF ? "no more frames" : "bad picture: " + AvError(got));
    if (m.ended) return Fail("no more frames");
    const int read = av_read_frame(m.format, m.packet);
    if (read < 0) {
      // A failed read is taken as the end of the packets. The loop goes on to collect the pictures
      // still held in the decoder until it reports its own end.
      m.ended = true;
      avcodec_send_packet(m.video, nullptr);  // drains the frames the decoder holds
      continue;
    }
    if (m.packet->stream_index == m.videoStream) {
      const int sent = avcodec_send_packet(m.video, m.packet);
      av_packet_unref(m.packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) return Fail("bad picture: " + AvError(sent));
    } else {
      if (m.packet->stream_index == m.soundStream) m.DecodeSound(m.packet);
      av_packet_unref(m.packet);
    }
  }
}

// Decodes forward until m_Decoded reaches m_FrameNum. From 7 to 10 takes three pictures; from 7 to
// 3 goes back to the start and takes three again. Asking for the current frame decodes nothing and
// keeps the picture, so repeated calls are cheap, while a step back costs as much as the number of
// the frame wanted.
bool Movie::DoFrame() {
  if (!m_Impl) return Fail("no movie open");
  Impl& m = *m_Impl;
  if (m_FrameNum < m_Decoded) {
    // Back to the start: the decoder only runs forward.
    if (avformat_seek_file(m.format, -1, std::numeric_limits<int64_t>::min(), 0, 0, 0) < 0)
      return Fail("cannot go back to the start");
    // After the seek the decoders still hold data from the old position, and after the end of the
    // file they accept no packets. Flushing cures both, and ended is cleared with it so that
    // reading starts anew.
    avcodec_flush_buffers(m.video);
    if (m.sound) avcodec_flush_buffers(m.sound);
    m.ended = false;
    m_Decoded = 0;
  }
  while (m_Decoded < m_FrameNum) {
    if (!ReadVideoFrame()) {
      // Fewer frames than the container said: count only those there are.
      if (m_Decoded > 0 && m_Decoded < m_Frames) m_Frames = m_Decoded;
      return false;
    }
    ++m_Decoded;
  }
  m_LastFrameNum = m_FrameNum;
  return true;
}

// Wraps from the last frame to the first. Only the number changes; DoFrame does the decoding.
void Movie::NextFrame() { m_FrameNum = m_FrameNum >= m_Frames ? 1 : m_FrameNum + 1; }

// Frame 0 becomes 1 and a number past the end becomes the last frame. The inner max keeps the
// range valid when no movie is open and the count is 0.
void Movie::GoTo(uint32_t frame) { m_FrameNum = std::clamp<uint32_t>(frame, 1, std::max<uint32_t>(m_Frames, 1)); }

// Converts the last decoded picture into the caller's rows, where pitch is the distance between
// rows in bytes. Only the picture's own width is meant to be filled, and at most the given number
// of rows; zero rows succeed without writing.
bool Movie::CopyToBuffer(void* pixels, int32_t pitch, uint32_t rows, MoviePixels format) {
  if (!m_Impl || m_LastFrameNum == 0 || !pixels) return Fail("no decoded frame");
  // A picture 640 wide needs a pitch of at least 1280 bytes at 16 bits per pixel and 2560 at 32.
  // The comparison is made in 64 bits so that the product cannot wrap.
  if (pitch < 0 || uint64_t(pitch) < uint64_t(m_Width) * BytesOf(format)) return Fail("row too short");
  Impl& m = *m_Impl;
  const AVFrame* f = m.frame;
  const int height = static_cast<int>(std::min(rows, m_Height));
  if (height <= 0) return true;
  // Reuses the scaler while sizes and formats stay the same, and otherwise frees it and makes a
  // new one. The target is the size found by Open, so a picture that changes size midway is scaled
  // to it.
  m.scaler = sws_getCachedContext(m.scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                  static_cast<int>(m_Width), static_cast<int>(m_Height), PixelFormatOf(format),
                                  SWS_POINT, nullptr, nullptr, nullptr);
  if (!m.scaler) return Fail("cannot convert its pictures");
  // The scaler writes all m_Height rows, so it may write straight into the caller's memory only if
  // that holds them all.
  if (height == static_cast<int>(m_Height)) {
    uint8_t* dst[4] = {static_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
    const int dstPitch[4] = {pitch, 0, 0, 0};
    sws_scale(m.scaler, f->data, f->linesize, 0, f->height, dst, dstPitch);
    return true;
  }
  // Fewer rows than the picture: convert whole, copy what fits.
  std::vector<uint8_t> whole(size_t(m_Width) * BytesOf(format) * m_Height);
  uint8_t* dst[4] = {whole.data(), nullptr, nullptr, nullptr};
  const int dstPitch[4] = {static_cast<int>(m_Width * BytesOf(format)), 0, 0, 0};
  sws_scale(m.scaler, f->data, f->linesize, 0, f->height, dst, dstPitch);
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch), whole.data() + size_t(y) * dstPitch[0],
                size_t(dstPitch[0]));
  return true;
}

// Appends to out without clearing it, then empties the store, so each sample is handed over once.
void Movie::TakeSound(std::vector<int16_t>& out) {
  if (!m_Impl) return;
  out.insert(out.end(), m_Impl->soundOut.begin(), m_Impl->soundOut.end());
  m_Impl->soundOut.clear();
}

// ---------------------------------------------------------------------------
// Encoding

struct MovieEncoder::Impl {
  File file;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* sound = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* soundStream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // Time stamps of the next picture and the next sound frame, counted in their encoder's time
  // base: one picture, or one sample per channel.
  int64_t nextPicture = 0, nextSound = 0;
  MovieSound soundKind = MovieSound::kPcm;
  bool headerWritten = false;

  ~Impl() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&sound);
    if (format) avformat_free_context(format);
    FreeIo(io);
  }
};

MovieEncoder::MovieEncoder() = default;
MovieEncoder::~MovieEncoder() = default;

// Records the reason and destroys the Impl, which ends the movie. Callers must return at once,
// because their references into the Impl are dangling afterwards.
bool MovieEncoder::Fail(std::string reason) {
  m_Error = std::move(reason);
  m_Impl.reset();
  return false;
}

namespace {

// A sound encoder of the kind for 16-bit interleaved frames; null when the
// library has none or refuses the layout.
AVCodecContext* OpenSoundEncoder(MovieSound kind, int rate, int channels) {
  const AVCodec* codec = avcodec_find_encoder(kind == MovieSound::kMp2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_PCM_S16LE);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!context) return nullptr;
  context->sample_fmt = AV_SAMPLE_FMT_S16;
  context->sample_rate = rate;
  av_channel_layout_default(&context->ch_layout, channels);
  context->time_base = AVRational{1, rate};
  // 64 kbit/s for each channel, so stereo gets 128000.
  if (kind == MovieSound::kMp2) context->bit_rate = 64000 * channels;
  // avcodec_free_context also sets the pointer to null, so the return below reports the failure.
  if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
  return context;
}

}  // namespace

bool MovieEncoder::Open(std::string_view path, uint32_t width, uint32_t height, uint32_t framesPerSecond, int soundRate,
                        int soundChannels, MovieSound soundKind) {
  m_Impl = std::make_unique<Impl>();
  Impl& m = *m_Impl;
  if (!width || !height || !framesPerSecond) return Fail("empty movie");
  if (!m.file.Open(path, OpenMode::kCreate)) return Fail(std::string(path) + ": cannot create");
  // No file name is given, because the output goes through the callbacks set up below.
  if (avformat_alloc_output_context2(&m.format, nullptr, "avi", nullptr) < 0 || !m.format) return Fail("no AVI writer");
  m.io = MakeIo(m.file, true);
  if (!m.io) return Fail("out of memory");
  m.format->pb = m.io;
  m.format->flags |= AVFMT_FLAG_CUSTOM_IO;

  const AVCodec* ffv1 = avcodec_find_encoder(AV_CODEC_ID_FFV1);
  if (!ffv1) return Fail("no FFV1 encoder");
  m.videoStream = avformat_new_stream(m.format, nullptr);
  m.video = avcodec_alloc_context3(ffv1);
  if (!m.videoStream || !m.video) return Fail("out of memory");
  m.video->width = static_cast<int>(width);
  m.video->height = static_cast<int>(height);
  m.video->pix_fmt = AV_PIX_FMT_BGRA;
  m.video->time_base = AVRational{1, static_cast<int>(framesPerSecond)};
  m.video->framerate = AVRational{static_cast<int>(framesPerSecond), 1};
  m.video->thread_count = 1;
  // Some containers want the codec's set-up data in their header and not in the packets; the
  // encoder must know this before it is opened.
  if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int rc = avcodec_open2(m.video, ffv1, nullptr);
  if (rc < 0) return Fail("cannot encode pictures: " + AvError(rc));
  // Copied only after the encoder is open, because opening it fills in set-up data that the header
  // has to carry.
  avcodec_parameters_from_context(m.videoStream->codecpar, m.video);
  m.videoStream->time_base = m.video->time_base;
  m.videoStream->avg_frame_rate = m.video->framerate;

  if (soundChannels > 0) {
    m.soundKind = soundKind;
    m.soundStream = avformat_new_stream(m.format, nullptr);
    if (!m.soundStream) return Fail("out of memory");
    m.sound = OpenSoundEncoder(soundKind, soundRate, soundChannels);
    if (!m.sound) return Fail("cannot encode sound");
    avcodec_parameters_from_context(m.soundStream->codecpar, m.sound);
    m.soundStream->time_base = m.sound->time_base;
  }
  // All streams must exist by now, as none can be added after the header. The call may also change
  // the streams' time bases, which is why Drain converts each time stamp.
  rc = avformat_write_header(m.format, nullptr);
  if (rc < 0) return Fail("cannot write the header: " + AvError(rc));
  m.headerWritten = true;
  m.frame = av_frame_alloc();
  m.packet = av_packet_alloc();
  if (!m.frame || !m.packet) return Fail("out of memory");
  return true;
}

// Moves every finished packet from one encoder into the file. EAGAIN means that it wants more
// input, which is the normal way out. With flush, a null frame first makes the encoder release
// what it holds; after that it takes no more frames. On failure the Impl is gone, so the caller
// must return.
bool MovieEncoder::Drain(bool video, bool flush) {
  Impl& m = *m_Impl;
  AVCodecContext* codec = video ? m.video : m.sound;
  AVStream* stream = video ? m.videoStream : m.soundStream;
  if (flush) avcodec_send_frame(codec, nullptr);
  for (;;) {
    const int rc = avcodec_receive_packet(codec, m.packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) return Fail("encoding failed: " + AvError(rc));
    av_packet_rescale_ts(m.packet, codec->time_base, stream->time_base);
    m.packet->stream_index = stream->index;
    // Takes over the packet's contents and leaves it blank, so the loop can use it again without
    // an unref.
    const int written = av_interleaved_write_frame(m.format, m.packet);
    if (written < 0) return Fail("cannot write: " + AvError(written));
  }
}

// Expects width times height pixels in rows without padding.
bool MovieEncoder::AddFrame(const uint32_t* pixels) {
  if (!m_Impl) return false;
  Impl& m = *m_Impl;
  av_frame_unref(m.frame);
  m.frame->format = m.video->pix_fmt;
  m.frame->width = m.video->width;
  m.frame->height = m.video->height;
  // A new buffer for each picture, because the encoder may still hold a reference to the one
  // before.
  if (av_frame_get_buffer(m.frame, 0) < 0) return Fail("out of memory");
  const size_t row = size_t(m.video->width) * 4;
  // Copied row by row, because the library may pad its rows for alignment, making linesize larger
  // than width times 4.
  for (int y = 0; y < m.video->height; ++y)
    std::memcpy(m.frame->data[0] + size_t(y) * size_t(m.frame->linesize[0]), pixels + size_t(y) * m.video->width, row);
  m.frame->pts = m.nextPicture++;
  const int rc = avcodec_send_frame(m.video, m.frame);
  if (rc < 0) return Fail("encoding failed: " + AvError(rc));
  return Drain(true, false);
}

// The count is in frames, so stereo supplies two samples for each. A call fails if the movie was
// opened without sound.
bool MovieEncoder::AddSound(const int16_t* samples, size_t frames) {
  if (!m_Impl || !m_Impl->sound) return false;
  Impl& m = *m_Impl;
  const int channels = m.sound->ch_layout.nb_channels;
  // PCM takes any frame count (kept to moderate pieces); layer II takes its
  // frame size and no other.
  const int piece = m.sound->frame_size > 0 ? m.sound->frame_size : 4096;
  while (frames > 0) {
    const int n = static_cast<int>(std::min<size_t>(frames, size_t(piece)));
    // A fixed-size encoder always gets a full piece. With a frame size of 1152, 2000 frames go out
    // as 1152 and 848, the second filled up with 304 frames of silence, and the time stamp
    // advances by 2304. Only a count that is a multiple of the frame size leaves no such gap.
    const int sent = m.sound->frame_size > 0 ? piece : n;
    av_frame_unref(m.frame);
    m.frame->format = AV_SAMPLE_FMT_S16;
    m.frame->nb_samples = sent;
    m.frame->sample_rate = m.sound->sample_rate;
    if (av_channel_layout_copy(&m.frame->ch_layout, &m.sound->ch_layout) < 0 || av_frame_get_buffer(m.frame, 0) < 0)
      return Fail("out of memory");
    // Cleared first so that the part beyond the n copied frames is silence.
    std::memset(m.frame->data[0], 0, size_t(sent) * size_t(channels) * 2);
    std::memcpy(m.frame->data[0], samples, size_t(n) * size_t(channels) * 2);
    m.frame->pts = m.nextSound;
    m.nextSound += sent;
    const int rc = avcodec_send_frame(m.sound, m.frame);
    if (rc < 0) return Fail("encoding failed: " + AvError(rc));
    if (!Drain(false, false)) return false;
    samples += size_t(n) * size_t(channels);
    frames -= size_t(n);
  }
  return true;
}

bool MovieEncoder::ChangeSoundChannels(int channels) {
  if (!m_Impl || !m_Impl->sound || m_Impl->soundKind != MovieSound::kMp2 || channels < 1) return false;
  Impl& m = *m_Impl;
  // The same count keeps the encoder, and with it whatever it still holds.
  if (channels == m.sound->ch_layout.nb_channels) return true;
  // The sound so far is finished in its own layout; the next frames are
  // another encoder's, in the same stream.
  if (!Drain(false, true)) return false;
  // Read before the old encoder is freed. The rate must stay the same, since nextSound runs on and
  // counts in samples of that rate.
  const int rate = m.sound->sample_rate;
  avcodec_free_context(&m.sound);
  m.sound = OpenSoundEncoder(MovieSound::kMp2, rate, channels);
  return m.sound || Fail("cannot encode sound");
}

bool MovieEncoder::Close() {
  if (!m_Impl) return false;
  Impl& m = *m_Impl;
  // Both encoders are emptied before the trailer, because no packet may follow it.
  if (!Drain(true, true)) return false;
  if (m.sound && !Drain(false, true)) return false;
  const int rc = av_write_trailer(m.format);
  if (rc < 0) return Fail("cannot finish the movie: " + AvError(rc));
  // The data passes through two layers: this hands the library's buffer to the File, and then the
  // File is flushed. The result is kept in a local because the reset destroys the File.
  avio_flush(m.io);
  const bool flushed = m.file.Flush();
  m_Impl.reset();
  return flushed || Fail("cannot write the movie");
}

}  // namespace plat
