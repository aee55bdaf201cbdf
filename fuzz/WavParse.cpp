// Sound files come from archives and peers: parsing and playing any bytes must
// stay inside the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Audio.h"
#include "platform/AudioDecode.h"
#include "fuzz/FuzzSeeds.h"
#include "tools/SoundFiles.h"

// Tones of the sound-file writer, short and long.
void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.Add("wave", BuildToneWav(440, 5));
  seeds.Add("wave", BuildToneWav(1000, 60));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so any read past the end is caught.
  std::vector<uint8_t> image(data, data + size);
  plat::WavInfo info;
  if (!plat::ParseWav(image.data(), image.size(), info)) return 0;
  if (info.dataOffset + info.dataBytes > image.size()) __builtin_trap();
  FuzzAccepted("wave");

  static plat::AudioMixer mixer;
  static const int voice = mixer.AllocateVoice();
  if (!mixer.AttachSampleFile(voice, image.data(), image.size())) __builtin_trap();
  mixer.SetLoopCount(voice, 2);
  mixer.StartVoice(voice);
  int16_t out[2 * 1024];
  mixer.MixFrames(out, 1024);
  mixer.SetPosition(voice, int32_t(info.dataBytes / 2));
  mixer.MixFrames(out, 1024);
  mixer.EndVoice(voice);  // lets go of the image before it is freed
  return 0;
}
