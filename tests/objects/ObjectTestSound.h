#pragma once
// The client world's sound manager in object tests: a fake mixer that records
// every sound it starts, and an effects archive that holds every sound the
// map objects play (any bytes do for the fake mixer). No test framework here.
#include <memory>
#include <string>
#include <vector>

#include "audio/SoundManager.h"
#include "foundation/Vector.h"
#include "objects/MapObjectHalves.h"
#include "platform/TempFolder.h"
#include "tests/audio/SoundTestUtil.h"
#include "tools/ResWriter.h"

class CObjectTestSound {
 public:
  struct SPlayed {
    CString name;
    Vec3 position;
    float nearDist, farDist;
    int looping;
  };

  CObjectTestSound() {
    auto mixer = std::make_unique<CRecordingMixer>();
    m_Mixer = mixer.get();
    manager = std::make_unique<CSoundManager>(std::move(mixer), std::make_unique<CFakeMusicDecoder>());
    m_Mixer->sound = manager.get();
    manager->SetStreamThreadEnabled(0);
    if (manager->Open(nullptr, 0, -1, 44100, 16)) manager->AddArchive(ArchivePath().c_str());
  }
  ~CObjectTestSound() { manager.reset(); }

  // Every sound started so far, in order.
  std::vector<SPlayed>& Played() { return m_Mixer->played; }
  std::vector<CString> PlayedNames() const {
    std::vector<CString> names;
    for (const SPlayed& p : m_Mixer->played) names.push_back(p.name);
    return names;
  }
  // Lets the sound of a handle play out.
  void Finish(int32_t handle) {
    for (int i = 0; i < kSoundChannels; ++i)
      if (manager->Channel(i).playing && manager->Channel(i).handle == handle)
        m_Mixer->voices[manager->Channel(i).sample].ended = true;
  }
  bool IsActive(int32_t handle) { return manager->FindChannel(handle) || manager->FindPending(handle); }

  std::unique_ptr<CSoundManager> manager;

 private:
  class CRecordingMixer : public CFakeSoundMixer {
   public:
    void StartSample(int s) override {
      CFakeSoundMixer::StartSample(s);
      for (int i = 0; sound && i < kSoundChannels; ++i) {
        const SSoundChannel& ch = sound->Channel(i);
        if (ch.sample == s)
          played.push_back(
              {ch.name, {ch.position[0], ch.position[1], ch.position[2]}, ch.nearDist, ch.farDist, ch.looping});
      }
    }
    CSoundManager* sound = nullptr;
    std::vector<SPlayed> played;
  };

  // "sfx.res" with every effect sound, written once per process.
  static const std::string& ArchivePath() {
    static plat::TempFolder folder("objsound");
    static const std::string path = [] {
      CResWriter res;
      auto add = [&res](const std::string& name) { res.Add(name, "RIFF"); };
      for (int kind = 0; kind < 64; ++kind)
        if (const char* dir = CMapObjectClientSpecific::SoundFolderOf(kind)) {
          add(std::string(dir) + "\\start.wav");
          add(std::string(dir) + "\\end.wav");
        }
      for (const char* name :
           {"magic\\end1.wav", "magic\\Stench\\1.wav", "magic\\Stench\\2.wav", "magic\\Stench\\3.wav",
            "magic\\FeebleMind\\start.wav", "magic\\FeebleMind\\circle.wav", "magic\\FeebleMind\\end.wav", "door.wav",
            "nature\\fire\\small.wav", "weapons\\crash.wav", "weapons\\timecrash.wav"})
        add(name);
      res.WriteFile(folder / "sfx.res");
      return folder / "sfx.res";
    }();
    return path;
  }

  CRecordingMixer* m_Mixer = nullptr;
};
