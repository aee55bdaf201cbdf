// A briefing's script and its record come from a host's mission archives:
// any text and any quest.reg image run on the town screen to the script's end
// with skip and then end the briefing, never with a crash or a hang.
// The first phrase's voice is asked for before the skip. The first two bytes are the script's length, the script
// follows, the rest is the quest.reg image holding the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/BaseManager.h"
#include "foundation/GlobalVarTable.h"
#include "fuzz/FuzzSeeds.h"
#include "interface/Interface3D.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "rules/QuestDatabase.h"
#include "screens/TownScreen.h"
#include "tools/QuestFixtures.h"

namespace {

// The town with the leader "hero", the partners "elder" and "smith", and the
// script under the briefing "fz"; everything the briefing does goes nowhere.
class CFuzzTown : public ITownWorld {
 public:
  CFuzzTown() {
    for (CUnit* unit : {&hero, &elder, &smith}) {
      unit->m_Key = NameToKey(unit == &hero ? "hero" : unit == &elder ? "elder" : "smith");
      unit->m_Position = {float(unit->m_Key % 7), 3, 0};
    }
    server.order.state = kCmdStand;
  }
  CUnit* GetClientUnit(int32_t id) override {
    for (CUnit* unit : {&hero, &elder, &smith})
      if (unit->GetKey() == id) return unit;
    return nullptr;
  }
  CString GetNamedText(const char* name) override { return std::strcmp(name, "briefing fz") == 0 ? script : CString(); }
  void ListNamedTexts(const char*, std::vector<CString>& out) override { out.clear(); }
  bool IsNetworkGame() override { return network; }
  CParty* GetParty() override { return nullptr; }
  void GetPartyVarsByPrefix(const char* prefix, CGlobalVarTable& table) override {
    vars.CollectByPrefix(prefix, table);
  }
  CString GetPartyZone() override { return "bz1g"; }
  CUnitServer* GetServerUnit(int32_t key) override { return GetClientUnit(key) ? &server : nullptr; }
  bool WalksInTown(int32_t key) override { return GetClientUnit(key) != nullptr; }
  bool GetUnitPlace(int32_t key, Vec3& position, Vec3& axisY) override {
    CUnit* unit = GetClientUnit(key);
    if (!unit) return false;
    position = unit->m_Position;
    axisY = {0, 1, 0};
    return true;
  }
  void SendUnitFlag(uint8_t, int32_t) override {}
  void SendCamera(const Vec3&, const Vec3&, uint8_t) override {}
  void SendPosition(const Vec3&) override {}
  void SetUnitHeight(int32_t, float) override {}
  void CompleteBriefing(const char*) override {}
  void GetCameraView(Vec3& position, Vec3& ahead) override { position = ahead = {0, 0, 0}; }
  void FadeMusicForSpeech(bool) override {}
  // The first phrase runs before any skip: its voice goes nowhere.
  int32_t PlayVoice(const char*) override { return -1; }
  bool IsVoicePlaying(int32_t) override { return false; }
  void StopVoice(int32_t) override {}
  float FrameTime() override { return 0.05f; }
  uint32_t RandomWord() override { return 0; }
  int32_t RandomBelow(int32_t) override { return 0; }
  void GetQuestItemLines(std::vector<CString>& out) override { out = {"a key"}; }
  CString ItemLineByName(const char* name) override { return name; }
  float PrototypeValue(int32_t, int) override { return 0; }
  bool IsHumanMale(int32_t) override { return true; }
  void PlaceUnit(int32_t, const Vec3&, const Vec3&) override {}
  void CommandMove(int32_t, const Vec3&, bool) override {}
  void CommandTurn(int32_t, const Vec3&) override {}
  void StopAction(int32_t) override {}
  void SetUnitHidden(int32_t, bool) override {}
  void SetLips(int32_t, bool) override {}
  void PlayAnimation(int32_t, int32_t) override {}
  void ResetAnimation(int32_t) override {}
  void SetCameraTarget(int32_t) override {}
  void GetLocalObjectKeys(std::vector<int32_t>& out) override { out = {hero.GetKey(), elder.GetKey()}; }
  void PlayZoneMusic(const char*) override {}
  void SetBorderFade(float) override {}
  float GetBorderFade() override { return 0; }
  void SetWeatherNone() override {}
  void SetCameraFlags(uint32_t, uint32_t) override {}
  void SetCameraArea(const Vec3&, float) override {}
  void ResumeTerrainSounds() override {}
  void StopSounds() override {}
  void SelectObject(CMapObject*) override {}

  CUnit hero, elder, smith;
  CUnitServer server;
  CString script;
  CGlobalVarTable vars;
  bool network = false;
};

CFuzzTown& Town() {
  static auto* town = [] {
    auto* made = new CFuzzTown;  // lives until the process ends
    SetTownWorld(made);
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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  const size_t length = size_t(data[0]) | size_t(data[1]) << 8;
  if (length > size - 2) return 0;
  CFuzzTown& world = Town();
  world.script.assign(reinterpret_cast<const char*>(data + 2), length);
  world.network = (length & 1) != 0;
  g_QuestDatabase.Clear();
  ReadQuestRecords(data + 2 + length, size - 2 - length);
  world.vars.Clear();
  world.vars.Set("b.elder.fz", 1);

  auto* town = new CI3DScreenBase(g_Interface3D);
  g_Interface3D->PushScreen(town, false, false);
  town->m_pLeader = &world.hero;
  town->m_LeaderKey = world.hero.GetKey();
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
