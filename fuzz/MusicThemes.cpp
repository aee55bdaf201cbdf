// The music themes ("music.reg" of the resources folder) from any keyed-file
// image: the file is the game's own content, so one that cannot be opened is
// a fatal error with its text (captured here); any other ends in themes that
// every choice of the music system can use.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/MusicSystem.h"
#include "foundation/FatalError.h"
#include "fuzz/FuzzSeeds.h"
#include "platform/Files.h"

// The sample content's themes, as its builder writes them.
void FuzzSeeds(CFuzzSeeds& seeds) { seeds.Add("themes", SampleKeyedFile("music.txt")); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!plat::WriteWholeFile(FuzzFolder() / "music.reg", data, size)) abort();
  CMusicSystem music;
  music.SetResourcesPath(FuzzFolder().GetPath().c_str());
  try {
    CFatalErrorCapture capture;
    music.Create();
    if (!music.Themes().empty()) FuzzAccepted("themes");
    for (const SOstelTheme& theme : music.Themes()) {
      music.SetZoneMode(theme.name.c_str(), theme.kind);
      music.PlayBriefing(theme.name.c_str());
      music.PlayConstructor(theme.name.c_str());
      music.SetCombatState(2);
      music.Segment();
      music.SetCombatState(0);
    }
    music.SetZoneMode("nowhere", 0);
    music.PlayMainMenu();
    music.Segment();
  } catch (const SFatalErrorRaised&) {
  }
  music.Destroy();
  return 0;
}
