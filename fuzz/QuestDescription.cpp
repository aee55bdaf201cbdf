// A quest's description and its places from outside (a host's mission
// archives carry quest texts and scenario lines): the bytes up to the first
// zero are the quest's text, the rest is "map.txt". The description is built
// into the scroll text and the places are read; no input may crash, and an
// odd field count never yields a half place.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSeeds.h"
#include "interface/I3DScrollText.h"
#include "interface/Interface3D.h"
#include "screens/ScreenObjectives.h"
#include "screens/ScreenSession.h"
#include "tests/foundation/MemoryTexts.h"
#include "world/ScenarioTable.h"

namespace {

class CHost : public IInterfaceHost {
 public:
  CMemoryTexts texts;
  CTextReader* GetTexts() override { return &texts; }
};

// Every variable is known; its state follows its name, so that sub-objectives
// come out in each of the states.
class CSession : public IScreenSession {
 public:
  float GetPartyVar(const char* name) override { return float(std::string(name).size() % 4); }
};

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  using namespace std::string_literals;
  seeds.AddText("description",
                "Mend the bridge\r\nThe river is high.\r\n#subobj wood\r\nWood\r\nFind \aC\x10\x20\x30 timber.\r\n"
                "## note\r\n#subobj nails\r\nNails\r\nBuy.\r\n#quest next\r\n\0"s);
  seeds.AddText("places", "\0#quest q\r\n1 2 3\r\n## c\r\n10 20 30 40 50\r\n"s);
  seeds.AddText("places", "Title\r\n#subobj\r\n\0#zone z o game\r\n#quest Q\r\n1\r\n-5e3 7\r\n"s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t split = bytes.find('\0');
  CHost host;
  host.texts.texts["quest q"] = bytes.substr(0, split);
  host.texts.texts["map.txt"] = split == std::string::npos ? std::string() : bytes.substr(split + 1);
  CSession session;
  SetScreenSession(&session);
  g_ScenarioTable.Clear();
  SScenarioZone& zone = g_ScenarioTable.m_Zones.emplace_back();
  zone.name = "z";
  zone.mapsX = zone.mapsY = 8;

  CInterface3D* owner = MakeInterface3D(&host);
  owner->SetScreenSize(800, 600);
  owner->SetMeasureHook(8, 16);
  {
    CI3DScreenObjectives screen(owner);
    screen.m_pScrollText =
        static_cast<CI3DScrollText*>(screen.AddChild(new CI3DScrollText(owner, "", 60, 190, 384, 510, 10)));
    screen.m_ZoneName = "z";
    screen.m_QuestNames = {"q"};
    screen.m_CurrentQuest = 0;
    screen.ShowQuest();
    if (screen.m_Hotspots.size() != screen.m_QuestPlaces.size()) abort();
    const size_t fields = screen.m_QuestPlaces.size();
    if (!screen.m_Description.empty()) FuzzAccepted("description");
    if (fields > 0) FuzzAccepted("places");
    screen.m_pScrollText->DrawText(0);
  }
  DestroyInterface3D();
  SetScreenSession(nullptr);
  g_ScenarioTable.Clear();
  return 0;
}
