/*
 * Adapts the platform's MP3 stream to the music decoder interface: opening a track wraps it in an
 * object that owns it and forwards each call unchanged.
 */
#include "audio/SoundMixer.h"

namespace {

class CMp3MusicStream : public IMusicDecoderStream {
 public:
  explicit CMp3MusicStream(std::unique_ptr<plat::Mp3Stream> s) : m_Stream(std::move(s)) {}
  int Rate() const override { return m_Stream->Rate(); }
  int Bits() const override { return m_Stream->Bits(); }
  int Channels() const override { return m_Stream->Channels(); }
  int32_t Process(void* dest, int32_t bytes) override { return m_Stream->Process(dest, bytes); }
  void Seek(int32_t offset) override { m_Stream->Seek(offset); }

 private:
  std::unique_ptr<plat::Mp3Stream> m_Stream;
};

}  // namespace

std::unique_ptr<IMusicDecoderStream> CMp3MusicDecoder::OpenStream(plat::AudioReadFn read) {
  std::unique_ptr<plat::Mp3Stream> s = plat::Mp3Stream::Open(std::move(read));
  // Must come before the wrapping: the wrapper's methods dereference their stream without a check,
  // so a failed open has to reach the caller as null.
  if (!s) return nullptr;
  return std::make_unique<CMp3MusicStream>(std::move(s));
}
