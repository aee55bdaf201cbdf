// A briefing's script and its record come from a host's mission archives:
// any text and any quest.reg image run on the town screen to the script's end
// with skip and then end the briefing, never with a crash or a hang (the
// first phrase runs before the skip). The first two bytes are the script's
// length, the script follows, the rest is the quest.reg image holding the
// record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "interface/Interface3D.h"
#include "rules/QuestDatabase.h"
#include "screens/TownScreen.h"
#include "tests/screens/QuietTown.h"
#include "tools/QuestFixtures.h"

namespace {

// The town with the leader "hero", the partners "elder" and "smith", and the
// script under the briefing "fz".
struct SFuzzTown {
  SFuzzTown() {
    hero = &world.AddPerson("hero", {3, 3, 0});
    world.AddPerson("elder", {5, 3, 0});
    world.AddPerson("smith", {2, 6, 0});
  }
  CQuietTown world;
  CUnit* hero = nullptr;
};

SFuzzTown& Town() {
  static auto* town = [] {
    auto* made = new SFuzzTown;  // lives until the process ends
    SetTownWorld(&made->world);
    MakeInterface3D();
    g_Interface3D->SetScreenSize(800, 600);
    return made;
  }();
  return *town;
}

std::vector<uint8_t> Input(const std::string& script, const std::vector<uint8_t>& reg) {
  std::vector<uint8_t> bytes = {uint8_t(script.size() & 0xFF), uint8_t(script.size() >> 8)};
  bytes.insert(bytes.end(), script.begin(), script.end());
  bytes.insert(bytes.end(), reg.begin(), reg.end());
  return bytes;
}

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  const std::vector<uint8_t> reg = QuestRegFixture("fz", {"zone1", "1 2"}).Build();
  seeds.Add("briefing", Input("Title\n#show elder\n#show smith 2\n#camera 3 30 4 1.5\n#phrase elder 1\nHello.\n"
                              "#animation 4\n#nolips\n#hide smith run\n#phrase hero\nYes.\n",
                              reg));
  seeds.Add("briefing", Input("T\n#show elder\n#camera 12\n#phrase smith 2\nNo one.\n#hide elder\n", reg));
  // The sample's briefings as texts.res holds them (CR LF lines); an entry
  // that shows no one (the workshops' title) is no script.
  for (const SSampleSeed& entry : SampleTextsNamed("briefing ")) {
    const std::string script(entry.bytes.begin(), entry.bytes.end());
    if (script.find("\n#show ") != std::string::npos) seeds.Add("briefing", Input(script, reg));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  const size_t length = size_t(data[0]) | size_t(data[1]) << 8;
  if (length > size - 2) return 0;
  SFuzzTown& fuzz = Town();
  CQuietTown& world = fuzz.world;
  world.texts["briefing fz"].assign(reinterpret_cast<const char*>(data + 2), length);
  world.network = (length & 1) != 0;
  g_QuestDatabase.Clear();
  ReadQuestRecords(data + 2 + length, size - 2 - length);
  world.vars.Clear();
  world.vars.Set("b.elder.fz", 1);

  auto* town = new CI3DScreenBase(g_Interface3D);
  g_Interface3D->PushScreen(town, false, false);
  town->m_pLeader = fuzz.hero;
  town->m_LeaderKey = fuzz.hero->GetKey();
  town->m_PendingTopic = "fz";
  town->OpenTopic(true, true);
  if (town->m_State >= CI3DScreenBase::kBriefing) {
    // Each step reads at least one line: the script's line count bounds the run.
    for (size_t steps = 0; town->m_State == CI3DScreenBase::kBriefing; ++steps) {
      if (steps > town->m_Script.size()) std::abort();
      town->RunBriefing(true);
    }
    FuzzAccepted("briefing");
  }
  if (town->m_State == CI3DScreenBase::kEnding) town->EndBriefing();
  if (town->m_State != CI3DScreenBase::kIdle) std::abort();
  g_Interface3D->PopAllScreens();
  return 0;
}
