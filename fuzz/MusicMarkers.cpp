// Music markers ("streamsn.reg": per track, the switch points "Markers1" and
// the loop points "Markers2") from any keyed-file image, used while two tracks
// play on a recording mixer: a change at the next marker, loops and wraps.
// Nothing is read past the image and every stream round ends.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/SoundManager.h"
#include "fuzz/FuzzSeeds.h"
#include "platform/Files.h"
#include "platform/Time.h"
#include "tests/audio/SoundTestUtil.h"
#include "tools/RegWriter.h"

namespace {

// The two tracks the inputs play, named like the sample's first two, so
// that its markers are those played.
constexpr const char* kFirst = "calm1.mp3";
constexpr const char* kSecond = "calm2.mp3";

// The two tracks, written once.
const plat::TempFolder& Folder() {
  static const bool written = [] {
    const std::string a = FakeTrack(200), b = FakeTrack(3000, 1000);
    return plat::WriteWholeFile(FuzzFolder() / kFirst, a.data(), a.size()) &&
           plat::WriteWholeFile(FuzzFolder() / kSecond, b.data(), b.size());
  }();
  if (!written) abort();
  return FuzzFolder();
}

uint32_t g_Clock = 5000;
uint32_t Clock() { return g_Clock; }

}  // namespace

// The sample content's markers, as its builder writes them, and markers of
// the two tracks played here.
void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.Add("markers", SampleKeyedFile("markers.txt"));
  CRegWriter own;
  own.SetIntArray(kFirst, "Markers1", {50, 120});
  own.SetIntArray(kFirst, "Markers2", {40});
  own.SetIntArray(kSecond, "Markers1", {-1});
  own.SetIntArray(kSecond, "Markers2", {2999, 10});
  seeds.Add("markers", own.Build());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const plat::TempFolder& folder = Folder();
  if (!plat::WriteWholeFile(folder / "streamsn.reg", data, size)) abort();
  plat::SetTickSource(&Clock);
  auto mixer = std::make_unique<CFakeSoundMixer>();
  CFakeSoundMixer* fake = mixer.get();
  CSoundManager sound(std::move(mixer), std::make_unique<CFakeMusicDecoder>());
  sound.SetStreamThreadEnabled(0);
  if (sound.Open(nullptr, 0, -1, 44100, 16) != 1) abort();
  sound.SetStreamFolder(folder.GetPath().c_str(), (folder / "streamsn.reg").c_str());
  auto rounds = [&](int n) {
    for (int i = 0; i < n; ++i) {
      fake->freeHalves = 1;
      sound.StreamRound();
    }
  };
  sound.PlayMusicStream(kFirst, 4);
  rounds(2);
  if (sound.Music().switchMarkers.GetSize() > 0 || sound.Music().loopMarkers.GetSize() > 0) FuzzAccepted("markers");
  rounds(6);
  sound.PlayMusicStream(kSecond, 3);  // at the next marker
  rounds(12);
  sound.PlayMusicStream(kFirst, 1);
  rounds(12);
  sound.StopMusicStream(4);
  rounds(2);
  plat::SetTickSource(nullptr);
  return 0;
}
