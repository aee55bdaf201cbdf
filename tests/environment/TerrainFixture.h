/*
 * Sends a terrain through its file format: the writer's output is saved in a temporary folder and
 * read back by a freshly created terrain. The sound sink answers file and listener queries from
 * fields a test fills in, and turns each play, volume and stop call into one string, so a test can
 * compare the whole sequence in order.
 */
#pragma once
// Writer-made terrains loaded into a fresh CTerrain, and a recording sound
// sink for the ambient ground sounds.
#include <memory>
#include <string>
#include <vector>

#include "environment/Terrain.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "tools/TerrainWriter.h"

class CTerrainFixture {
 public:
  // Writes the terrain and loads it; the terrain is created first.
  CTerrain& Load(const CTerrainWriter& writer, const char* ostel = "zediv", int dungeon = 0) {
    path = folder / (writer.base + ".mpr");
    writer.WriteFile(path);
    // A second Load destroys the earlier terrain, so references returned before it dangle.
    terrain = std::make_unique<CTerrain>();
    terrain->Create();
    // The result is stored, not asserted, so callers check it themselves.
    loaded = terrain->Load(path.c_str(), ostel, dungeon);
    return *terrain;
  }

  // Declared before the terrain, so the folder outlives it on destruction.
  plat::TempFolder folder{"terrain"};
  std::string path;
  std::unique_ptr<CTerrain> terrain;
  int loaded = 0;
};

// Every call the terrain's ground sounds make, as text.
class CRecordingSounds : public ITerrainSounds {
 public:
  bool Exists(const char* name) override {
    for (const std::string& f : files)
      if (f == name) return true;
    return false;
  }
  void Listener(float position[3], float forward[3]) override {
    for (int i = 0; i < 3; ++i) {
      position[i] = listener[i];
      forward[i] = facing[i];
    }
  }
  int32_t PlayLoop(const char* name, int volume, int pan, int repeats) override {
    // The text carries the handle about to be returned, so a later volume or stop line can be
    // matched to its loop.
    calls.push_back("loop " + std::string(name) + " " + std::to_string(volume) + " " + std::to_string(pan) + " x" +
                    std::to_string(repeats) + " #" + std::to_string(nextHandle));
    return nextHandle++;
  }
  void SetVolume(int32_t handle, int volume, int pan) override {
    calls.push_back("volume #" + std::to_string(handle) + " " + std::to_string(volume) + " " + std::to_string(pan));
  }
  void PlayOnce(const char* name, const float*, float nearDist, float farDist) override {
    calls.push_back("once " + std::string(name) + " " + std::to_string(int(nearDist)) + "-" +
                    std::to_string(int(farDist)));
  }
  void Stop(int32_t handle) override { calls.push_back("stop #" + std::to_string(handle)); }

  std::vector<std::string> files;
  float listener[3] = {0, 0, 0};
  float facing[3] = {1, 0, 0};
  std::vector<std::string> calls;
  int32_t nextHandle = 1;
};
