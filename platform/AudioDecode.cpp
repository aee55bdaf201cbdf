/*
 * Turns WAV headers, IMA ADPCM blocks and MP3 data into descriptions and 16-bit samples for
 * playback. ParseWav only checks and describes an image, while DecodeImaAdpcmBlock expands one
 * block per call using tables computed at compile time. An MP3 stream feeds libmpg123 until a
 * format is announced, then alternates between reading samples and feeding more bytes; eof_ and
 * needOffset_ carry the input state between those steps. Whole-file MP3 decoding drains such a
 * stream over memory, resamples the result to 44100 Hz stereo and wraps it in a WAV image.
 */
#include "platform/AudioDecode.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/AudioResample.h"

namespace plat {

namespace {

// Assembled byte by byte, so neither the alignment of `p` nor the host's byte order matters.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

constexpr int kMaxRate = 384000;
constexpr uint64_t kMaxFrames = 0x7fffffff;  // byte positions are 32-bit signed

// Frames held by an IMA ADPCM block of `bytes` bytes: the header frame plus
// two per data byte (mono) or eight per 8-byte group (stereo, 4 bytes a side).
uint64_t ImaBlockFrames(uint64_t bytes, int channels) {
  const uint64_t header = 4u * channels;
  if (bytes < header) return 0;
  if (channels == 1) return 1 + (bytes - header) * 2;
  // Dividing and multiplying by 8 cuts off a partial group. A 512-byte stereo block gives 1 + 504
  // = 505 frames, and so does a 256-byte mono block through the line above: 1 + 252 * 2.
  return 1 + (bytes - header) / 8 * 8;
}

constexpr int16_t kImaSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Bit 3 of a nibble is the sign, so both halves are equal: small magnitudes shrink the step by one
// index, large ones grow it by 2 to 8.
constexpr int8_t kImaIndexShift[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// The step of every (step index, nibble): the signed difference it adds and
// the step index it leads to, as the decoder's arithmetic gives them.
// `next2` is the step index after both nibbles of a byte (low first), so the
// chain of step indexes costs one lookup per byte.
struct ImaTables {
  int32_t diff[89][16] = {};
  uint8_t next[89][16] = {};
  uint8_t next2[89][256] = {};
  constexpr ImaTables() {
    for (int index = 0; index < 89; ++index)
      for (int nibble = 0; nibble < 16; ++nibble) {
        const int step = kImaSteps[index];
        // Each shift truncates on its own, and a single multiplication would not give the same
        // values. Nibble 5 at step 7 gives 0 + 7 + 1 = 8, while 7 * 11 / 8 would give 9.
        int d = step >> 3;
        if (nibble & 4) d += step;
        if (nibble & 2) d += step >> 1;
        if (nibble & 1) d += step >> 2;
        diff[index][nibble] = (nibble & 8) ? -d : d;
        // The clamp keeps every stored index within 0..88, so a chain of lookups cannot leave the
        // tables.
        next[index][nibble] = uint8_t(std::clamp(index + kImaIndexShift[nibble], 0, 88));
      }
    // This needs `next` complete for all indexes, hence the second pass. From index 0, byte 0x74
    // goes to 2 by its low nibble 4, then to 10 by its high nibble 7.
    for (int index = 0; index < 89; ++index)
      for (int byte = 0; byte < 256; ++byte) next2[index][byte] = next[next[index][byte & 0xF]][byte >> 4];
  }
};
constexpr ImaTables g_Ima;

// Running state of one side of a block. Each nibble depends on the one before, so nibbles must be
// decoded in stream order, and `index` must be within 0..88 on entry because the lookups do not
// check it.
struct ImaChannel {
  int predictor;
  int index;
  int16_t Next(int nibble) {
    predictor = std::clamp(predictor + g_Ima.diff[index][nibble], -32768, 32767);
    index = g_Ima.next[index][nibble];
    return int16_t(predictor);
  }
  // Both nibbles of `byte`, low first, into `a` and `b`.
  void NextPair(uint8_t byte, int16_t& a, int16_t& b) {
    const int lo = byte & 0xF, hi = byte >> 4;
    const int32_t d1 = g_Ima.diff[index][lo];
    // The second difference uses the step index reached after the low nibble, so both are read
    // before `index` is overwritten. The two clamps must stay separate: 32767 + 100 - 50 has to
    // end at 32717, not 32767.
    const int32_t d2 = g_Ima.diff[g_Ima.next[index][lo]][hi];
    index = g_Ima.next2[index][byte];
    predictor = std::clamp(predictor + d1, -32768, 32767);
    a = int16_t(predictor);
    predictor = std::clamp(predictor + d2, -32768, 32767);
    b = int16_t(predictor);
  }
};

}  // namespace

// Walks the chunks once, remembering where the interesting ones are, and interprets them only
// afterwards, so their order in the image does not matter. A return of 0 can leave `info` partly
// filled.
int ParseWav(const void* image, size_t bytes, WavInfo& info) {
  info = WavInfo{};
  const auto* p = static_cast<const uint8_t*>(image);
  if (!p || bytes < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return 0;
  // The RIFF size leaves out its own 8-byte header. The sum is made in 64 bits so that a size near
  // 0xFFFFFFFF cannot wrap; bytes after this end are ignored.
  const uint64_t riffEnd = uint64_t(Le32(p + 4)) + 8;
  if (riffEnd > bytes || riffEnd < 12) return 0;
  const size_t end = size_t(riffEnd);

  const uint8_t* fmt = nullptr;
  size_t fmtBytes = 0;
  bool haveData = false;
  bool haveFact = false;
  uint32_t factFrames = 0;
  size_t pos = 12;
  // `pos` stays below or at `end`, starting from 12 <= end, so this unsigned subtraction cannot
  // wrap.
  while (end - pos >= 8) {
    const uint8_t* chunk = p + pos;
    const size_t size = Le32(chunk + 4);
    // Compared with the space left rather than as pos + size, which could overflow where size_t is
    // 32 bits.
    if (size > end - pos - 8) return 0;
    const uint8_t* body = chunk + 8;
    // A repeated fmt or fact chunk replaces the earlier one, whereas the first data chunk is kept.
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      fmt = body;
      fmtBytes = size;
    } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
      haveData = true;
      info.dataOffset = pos + 8;
      info.dataBytes = size;
    } else if (std::memcmp(chunk, "fact", 4) == 0 && size >= 4) {
      haveFact = true;
      factFrames = Le32(body);
    }
    // Chunks start at even distances: a body of 5 bytes takes 8 + 5 + 1 = 14 bytes.
    const size_t advance = 8 + size + (size & 1);
    if (advance >= end - pos) break;  // a last chunk may lack its pad byte
    pos += advance;
  }
  // The fields read unconditionally below reach up to byte 15 of the fmt body; later ones are each
  // guarded by fmtBytes.
  if (!fmt || fmtBytes < 16 || !haveData) return 0;

  int tag = Le16(fmt);
  info.channels = Le16(fmt + 2);
  const uint32_t rate = Le32(fmt + 4);
  const int blockAlign = Le16(fmt + 12);
  info.bits = Le16(fmt + 14);
  const int extraBytes = fmtBytes >= 18 ? Le16(fmt + 16) : 0;
  if (tag == 0xFFFE) {  // the extensible form: the real tag opens the sub-format id
    if (fmtBytes < 40 || extraBytes < 22) return 0;
    tag = Le16(fmt + 24);
  }
  if (info.channels < 1 || info.channels > 2 || rate < 1 || rate > kMaxRate) return 0;
  info.formatTag = tag;
  info.rate = int(rate);

  uint64_t frames = 0;
  if (tag == kWavFormatPcm) {
    if (info.bits != 8 && info.bits != 16) return 0;
    // Computed from channels and bits instead of taken from the header, so the division below has
    // a divisor of 1 to 4.
    info.blockAlign = info.channels * info.bits / 8;
    info.samplesPerBlock = 1;
    frames = info.dataBytes / size_t(info.blockAlign);
  } else if (tag == kWavFormatImaAdpcm) {
    const int header = 4 * info.channels;
    // Data after the block header must come in whole units, 4 bytes for mono and 8 for stereo,
    // which is the same size as the header itself.
    if (info.bits != 4 || blockAlign <= header || (blockAlign - header) % header != 0) return 0;
    info.blockAlign = blockAlign;
    const uint64_t full = ImaBlockFrames(uint64_t(blockAlign), info.channels);
    uint64_t perBlock = full;
    // The header may declare fewer frames per block than fit, but not more; 0 or a missing field
    // means the full capacity.
    if (fmtBytes >= 20 && extraBytes >= 2) {
      const uint64_t given = Le16(fmt + 18);
      if (given > full) return 0;
      if (given != 0) perBlock = given;
    }
    info.samplesPerBlock = int(perBlock);
    const uint64_t blocks = info.dataBytes / size_t(blockAlign);
    const uint64_t rest = info.dataBytes % size_t(blockAlign);
    // The short last block counts by its own size. Mono, 256-byte blocks, 600 data bytes: 2 * 505
    // + (1 + 84 * 2) = 1179 frames.
    frames = blocks * perBlock + std::min(perBlock, ImaBlockFrames(rest, info.channels));
  } else {
    return 0;
  }
  // The fact count can only shorten the sound, cutting padding at the end of the last block; it
  // cannot claim frames the data lacks.
  if (haveFact) frames = std::min<uint64_t>(frames, factFrames);
  if (frames > kMaxFrames) return 0;
  info.frames = uint32_t(frames);
  return 1;
}

// `out` needs room for channels * min(maxFrames, frames in the block) samples. Blocks are
// independent, as each header restarts the predictor and the step index.
int DecodeImaAdpcmBlock(const uint8_t* block, size_t blockBytes, int channels, int16_t* out, int maxFrames) {
  if (channels < 1 || channels > 2 || maxFrames <= 0) return 0;
  const uint64_t frames = std::min<uint64_t>(ImaBlockFrames(blockBytes, channels), uint64_t(maxFrames));
  if (frames == 0) return 0;
  ImaChannel ch[2];
  for (int c = 0; c < channels; ++c) {
    ch[c].predictor = int16_t(Le16(block + 4 * c));
    // This byte can be as high as 255, while the tables end at 88.
    ch[c].index = std::min<int>(block[4 * c + 2], 88);
    // The starting predictor is itself the first frame, which is why the nibbles below begin with
    // frame 1.
    out[c] = int16_t(ch[c].predictor);
  }
  const uint8_t* data = block + 4 * channels;
  if (channels == 1) {
    // Two frames a byte, low nibble first.
    uint64_t f = 1;
    // Frames 1 and 2 come from byte 0, frames 3 and 4 from byte 1. When `frames` is even, one
    // frame is left over and takes only a low nibble.
    for (; f + 1 < frames; f += 2) ch[0].NextPair(data[(f - 1) / 2], out[f], out[f + 1]);
    if (f < frames) out[f] = ch[0].Next(data[(f - 1) / 2] & 0xF);
  } else {
    // Groups of 8 bytes: 4 for the left side's next 8 frames, 4 for the right's.
    uint64_t f = 1;
    for (; f + 8 <= frames; f += 8) {
      // Eight bytes hold eight frames, so f - 1 serves as the byte offset too.
      const uint8_t* group = data + (f - 1);
      for (int c = 0; c < 2; ++c)
        for (uint64_t b = 0; b < 4; ++b)
          ch[c].NextPair(group[4 * c + int(b)], out[(f + 2 * b) * 2 + uint64_t(c)],
                         out[(f + 2 * b + 1) * 2 + uint64_t(c)]);
    }
    // Whole groups are done above, so this runs only when maxFrames ends inside a group. For f =
    // 14, i is 13: the group at byte 8, its byte 2 for the side, high nibble.
    for (; f < frames; ++f) {
      const uint64_t i = f - 1;
      const uint8_t* group = data + (i / 8) * 8;
      for (int c = 0; c < 2; ++c) {
        const uint8_t byte = group[4 * c + (i % 8) / 2];
        out[f * 2 + c] = ch[c].Next(i % 2 == 0 ? byte & 0xF : byte >> 4);
      }
    }
  }
  return int(frames);
}

std::vector<uint8_t> MakeWavImage(const void* samples, size_t frames, int channels, int rate, int bits) {
  const size_t blockAlign = size_t(channels) * size_t(bits / 8);
  const size_t dataBytes = frames * blockAlign;
  std::vector<uint8_t> w(44 + dataBytes);
  uint8_t* p = w.data();
  std::memcpy(p, "RIFF", 4);
  // The RIFF size is the 44-byte header less its first 8 bytes, plus the data.
  Put32(p + 4, uint32_t(36 + dataBytes));
  std::memcpy(p + 8, "WAVEfmt ", 8);
  Put32(p + 16, 16);
  Put16(p + 20, kWavFormatPcm);
  Put16(p + 22, uint32_t(channels));
  Put32(p + 24, uint32_t(rate));
  Put32(p + 28, uint32_t(size_t(rate) * blockAlign));
  Put16(p + 32, uint32_t(blockAlign));
  Put16(p + 34, uint32_t(bits));
  std::memcpy(p + 36, "data", 4);
  Put32(p + 40, uint32_t(dataBytes));
  if (bits == 16) {
    const auto* s = static_cast<const int16_t*>(samples);
    // Written through Put16 so the image is little-endian on any host; 8-bit samples need no such
    // care and are copied whole.
    for (size_t i = 0; i < frames * size_t(channels); ++i) Put16(p + 44 + 2 * i, uint16_t(s[i]));
  } else if (dataBytes) {
    std::memcpy(p + 44, samples, dataBytes);
  }
  return w;
}

std::vector<int16_t> ResampleToMixFormat(const int16_t* frames, size_t count, int channels, int rate) {
  std::vector<int16_t> out;
  if (count == 0 || channels < 1 || channels > 2 || rate < 1) return out;
  auto load = [&](size_t i, int32_t f[2]) {
    f[0] = frames[i * size_t(channels)];
    // For mono the added offset is 0, so both sides get the same sample.
    f[1] = frames[i * size_t(channels) + size_t(channels - 1)];
  };
  AudioResampler r;
  r.SetRate(rate);
  // Two spare frames cover rounding: 1000 frames at 22050 Hz reserve room for 2002 stereo frames.
  out.reserve(size_t(double(count) * kMixRate / rate + 2) * 2);
  size_t cur = 0;
  load(0, r.cur);
  // A single-frame input interpolates towards itself.
  load(std::min<size_t>(1, count - 1), r.nxt);
  while (cur < count) {
    int32_t s[2];
    r.Sample(s);
    out.push_back(int16_t(s[0]));
    out.push_back(int16_t(s[1]));
    // Zero source frames pass on many steps when the rate goes up, and several when it goes down:
    // at 88200 Hz each step passes 2.
    for (uint32_t n = r.Advance(); n > 0; --n) {
      ++cur;
      r.cur[0] = r.nxt[0];
      r.cur[1] = r.nxt[1];
      // On the last source frame `nxt` keeps that frame, so the tail holds its value instead of
      // reading beyond the input.
      if (cur + 1 < count) load(cur + 1, r.nxt);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// MP3 through libmpg123's feed interface: we fetch the bytes ourselves, so the
// read callback alone decides what the decoder sees.

struct Mp3Stream::Handle {
  mpg123_handle* mh = nullptr;
};

namespace {

constexpr int32_t kFeedChunk = 16384;
constexpr int64_t kMaxBytesBeforeFirstFrame = 8 << 20;
constexpr size_t kMaxDecodedWavBytes = size_t(256) << 20;

// Streams may be opened from several threads; call_once makes the others wait until the library is
// initialised.
void InitMpg123Once() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

// h_ is a raw owning pointer because the header only declares Handle. `mh` is null when Open
// failed before creating the decoder.
Mp3Stream::~Mp3Stream() {
  if (h_) {
    if (h_->mh) mpg123_delete(h_->mh);
    delete h_;
  }
}

// Hands one chunk of input to the decoder. The first read after a restart passes offset 0 and the
// following ones -1. A result of 0 means the input ended or the decoder refused the bytes; only
// the first sets eof_.
int Mp3Stream::Feed() {
  uint8_t buf[kFeedChunk];
  int32_t got = read_ ? read_(buf, kFeedChunk, needOffset_ ? 0 : -1) : 0;
  needOffset_ = false;
  if (got <= 0) {
    eof_ = true;
    return 0;
  }
  // A count above the request would make mpg123_feed read past `buf`.
  got = std::min(got, kFeedChunk);
  return mpg123_feed(h_->mh, buf, size_t(got)) == MPG123_OK ? got : 0;
}

// Reopening the feed drops the decoder's buffered input. The callback is not called here: the
// rewind happens in the next Feed.
int Mp3Stream::Restart() {
  if (mpg123_open_feed(h_->mh) != MPG123_OK) return 0;
  eof_ = false;
  needOffset_ = true;
  return 1;
}

// The stream owns the decoder from the start, so every early return releases it through the
// destructor.
std::unique_ptr<Mp3Stream> Mp3Stream::Open(AudioReadFn read) {
  InitMpg123Once();
  std::unique_ptr<Mp3Stream> s(new Mp3Stream());
  s->read_ = std::move(read);
  s->h_ = new Handle();
  int err = 0;
  s->h_->mh = mpg123_new(nullptr, &err);
  mpg123_handle* mh = s->h_->mh;
  if (!mh) return nullptr;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  // Clearing the format list and then allowing just signed 16-bit at each rate keeps the file's
  // own rate and channel count while ruling out other encodings.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t nrates = 0;
  mpg123_rates(&rates, &nrates);
  for (size_t i = 0; i < nrates; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (!s->Restart()) return nullptr;

  int64_t fed = 0;
  for (;;) {
    unsigned char none[4];
    size_t done = 0;
    // A read of zero bytes makes the library parse up to the format announcement without taking
    // samples that Process should return.
    const int ret = mpg123_read(mh, none, 0, &done);
    if (ret == MPG123_NEW_FORMAT) break;
    if (ret != MPG123_NEED_MORE && ret != MPG123_OK) return nullptr;
    // Tested after the read, so the last bytes fed are still examined before giving up. The byte
    // limit stops a long input that never yields a frame.
    if (s->eof_ || fed > kMaxBytesBeforeFirstFrame) return nullptr;
    fed += s->Feed();
  }
  long rate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) return nullptr;
  if (rate <= 0 || rate > kMaxRate || channels < 1 || channels > 2 || encoding != MPG123_ENC_SIGNED_16) return nullptr;
  s->rate_ = int(rate);
  s->channels_ = channels;
  return s;
}

int32_t Mp3Stream::Process(void* dest, int32_t bytes) {
  const int32_t frameBytes = 2 * channels_;
  // Rounds down to whole frames: in stereo, 1023 bytes become 1020.
  const int32_t want = bytes > 0 ? bytes / frameBytes * frameBytes : 0;
  auto* out = static_cast<unsigned char*>(dest);
  int32_t filled = 0;
  while (filled < want) {
    size_t done = 0;
    const int ret = mpg123_read(h_->mh, out + filled, size_t(want - filled), &done);
    // Counted before looking at the status, because samples can arrive together with a request for
    // more input.
    filled += int32_t(done);
    if (ret == MPG123_OK) continue;
    if (ret == MPG123_NEED_MORE) {
      // The decoder asks for more only after using up what it holds, so buffered frames still come
      // out once eof_ is set.
      if (eof_ || !Feed()) break;
      continue;
    }
    if (ret == MPG123_NEW_FORMAT) {
      // After a restart the same format is announced again; a real change of
      // format inside one file ends the track for us.
      long rate = 0;
      int channels = 0, encoding = 0;
      mpg123_getformat(h_->mh, &rate, &channels, &encoding);
      if (rate == rate_ && channels == channels_ && encoding == MPG123_ENC_SIGNED_16) continue;
      eof_ = true;
    }
    break;  // MPG123_DONE, an error, or a format we cannot follow
  }
  return filled;
}

void Mp3Stream::Seek(int32_t offset) {
  // Any other offset leaves the decoder and the read position untouched.
  if (offset == 0) Restart();
}

int DecodeMp3ToWav(const void* data, size_t bytes, std::vector<uint8_t>& wav) {
  // The read callback counts in int32_t, so larger inputs cannot be addressed.
  if (!data || bytes == 0 || bytes > 0x7fffffff) return 0;
  const auto* src = static_cast<const uint8_t*>(data);
  size_t pos = 0;
  // The callback keeps `pos` by reference; `s` is declared later and so destroyed first.
  auto s = Mp3Stream::Open([src, bytes, &pos](void* dest, int32_t n, int32_t offset) -> int32_t {
    if (offset >= 0) pos = size_t(offset);
    if (n <= 0 || pos >= bytes) return 0;
    const size_t count = std::min(size_t(n), bytes - pos);
    std::memcpy(dest, src + pos, count);
    pos += count;
    return int32_t(count);
  });
  if (!s) return 0;
  // The output is stereo at 44100 Hz: bound the native data by what that becomes.
  const double growth = double(kMixRate) / s->Rate() * (2.0 / s->Channels());
  std::vector<int16_t> pcm;
  std::vector<int16_t> chunk(32768);
  for (;;) {
    const int32_t got = s->Process(chunk.data(), int32_t(chunk.size() * 2));
    if (got <= 0) break;
    pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + got / 2);
    // Checked after each chunk, so an oversized track stops early. Mono at 22050 Hz grows 2 * 2 =
    // 4 times, which allows 64 MiB of native samples.
    if (double(pcm.size()) * 2 * growth > double(kMaxDecodedWavBytes)) return 0;
  }
  const size_t frames = pcm.size() / size_t(s->Channels());
  if (frames == 0) return 0;
  const std::vector<int16_t> mixed = ResampleToMixFormat(pcm.data(), frames, s->Channels(), s->Rate());
  wav = MakeWavImage(mixed.data(), mixed.size() / 2, 2, kMixRate, 16);
  return 1;
}

}  // namespace plat
