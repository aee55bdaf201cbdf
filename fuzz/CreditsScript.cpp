// The credits' script ("credits.scr" of "outro.res") of any bytes, played by
// the credits screen to its end: each line's page loaded from the archive,
// standing for its frames or scrolling with its caption until it has gone.
// The input is the script; the archive holds two pages of its own and the
// sample's. Whatever the script says, nothing is read past an entry and no
// number from it is used unchecked.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/GameSettings.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "interface/Interface3D.h"
#include "interface/RichText.h"
#include "screens/EndGameScreen.h"
#include "tools/ResWriter.h"
#include "world/WorldClient.h"

namespace {

constexpr int kFrames = 400;

float g_Seconds = 0;

}  // namespace

// The sample's own script, and scripts of standing and scrolling pages.
void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.AddText("credits", "stand 5 a.rtf\n#scroll 2000 b.rtf Thanks\r\n\r\n3 b.rtf\n");
  seeds.AddText("credits", "#scroll 9000 a.rtf A caption\n#scroll 4000 missing.rtf\nwait 2 a.rtf cap extra\n");
  for (const SSampleSeed& script : SampleOutroEntries(".scr")) seeds.Add("credits", script.bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  static const std::string folder = FuzzFolder().GetPath() + "/";
  CResWriter archive;
  archive.Add("credits.scr", data, size);
  archive.Add("a.rtf", std::string("{\\rtf1\\qc\\fs48 First page\\par\\pard\\b Lead \\b0 someone\\par}"));
  archive.Add("b.rtf", std::string("{\\rtf1 Second page\\line and more\\par}"));
  for (const SSampleSeed& page : SampleOutroEntries(".rtf"))
    archive.Add(page.name, page.bytes.data(), page.bytes.size());
  if (!archive.WriteFile(folder + "outro.res")) abort();
  g_GameSettings.m_ResourcesPath = folder;

  CInterface3D* owner = MakeInterface3D();
  owner->SetScreenSize(800, 600);
  auto* credits = new CI3DScreenEndGame(owner, 1, "fuzz");
  owner->PushScreen(credits, true, true);
  // The page scrolls by a clock of its own: a second a frame.
  g_Seconds = 0;
  credits->m_pPage->m_Clock = [] { return g_Seconds; };
  const size_t pages = credits->m_Entries.size();
  bool ended = false;
  for (int frame = 1; frame <= kFrames && !ended; ++frame) {
    g_WorldClient.m_FrameNumber = frame;
    g_Seconds = float(frame);
    credits->Draw();
    // Without a display the screen draws no surface: the page scrolls here.
    if (credits->m_pPage->IsVisible()) credits->m_pPage->Blit();
    ended = credits->m_Ended != 0;
  }
  DestroyInterface3D();
  g_WorldClient.m_FrameNumber = 0;
  if (ended && pages > 0) FuzzAccepted("credits");
  return 0;
}
