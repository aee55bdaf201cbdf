// The AI settings ("config\ai.reg", with the difficulty levels) from any
// keyed-file image: the reader keeps a default for whatever the image does
// not hold and never reads past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/AISettings.h"
#include "fuzz/FuzzSeeds.h"
#include "platform/Files.h"
#include "tools/RegWriter.h"

// Settings files of the keyed-file writer: every section the reader knows,
// the difficulty lists full and short.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CRegWriter full;
  full.SetFloat("Logic", "GuardStayTime", 12);
  full.SetFloat("Logic", "SwarmRadius", 8.5f);
  full.SetFloat("RPG", "BackstabAdd", 4);
  for (int i = 1; i <= 5; ++i) {
    full.SetFloat("RPG", "HP Val " + std::to_string(i), 20.0f + float(i));
    full.SetFloat("RPG", "MP Val " + std::to_string(i), 10.0f + float(i));
  }
  full.SetFloat("LMP", "Lost XP", 0.2f);
  full.SetInt("Scenario", "QuestsToRespawn", 4);
  full.SetFloatArray("DifficultyLevels", "Absorption", {0.8f, 1.0f, 1.2f});
  full.SetFloatArray("DifficultyLevels", "Attack", {0.9f, 1.0f, 1.1f});
  full.SetFloatArray("DifficultyLevels", "Defence", {1.5f});
  seeds.Add("settings", full.Build());
  CRegWriter difficulty;
  difficulty.SetFloatArray("DifficultyLevels", "Attack", {2, 3, 4, 5});
  seeds.Add("settings", difficulty.Build());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  const std::string path = FuzzFolder() / "ai.reg";
  if (!plat::WriteWholeFile(path, data, size)) abort();
  g_AISettings = SAISettings();
  ReadAISettings(path.c_str());
  // Every field after the first byte is a 4-byte value: no padding to compare.
  const SAISettings defaults;
  const size_t from = offsetof(SAISettings, guardStayTime);
  if (std::memcmp(reinterpret_cast<const char*>(&g_AISettings) + from, reinterpret_cast<const char*>(&defaults) + from,
                  sizeof defaults - from) != 0)
    FuzzAccepted("settings");
  g_AISettings = SAISettings();
  return 0;
}
