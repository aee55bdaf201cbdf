/*
 * Answers the town screen's questions from plain containers that the caller fills, and drops what
 * the screen tries to change. Unit lookups by key go through GetClientUnit, so a person put in
 * with AddPerson at once has a client unit, a server half and a place, while an unknown key gets
 * null or false. The frame time is fixed and the random numbers are 0, so the world adds no chance
 * of its own to a run.
 */
#pragma once
// A town world where nothing reaches a real world: people standing where
// they are put, texts served from memory, party variables of its own, and
// every order, camera move, voice and mark going nowhere. Fuzz targets and
// benchmarks run the town screen over it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/GlobalVarTable.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "screens/TownScreen.h"

class CQuietTown : public ITownWorld {
 public:
  // Everybody shares this one server half, so setting its order once makes each person read as
  // standing.
  CQuietTown() { server.order.state = kCmdStand; }
  // A person under the key of its name, standing (one server half serves all).
  CUnit& AddPerson(const char* name, const Vec3& at) {
    // Units are held by pointer, so the reference returned here stays valid when the vector grows.
    // A name added twice makes two units with one key, and GetClientUnit finds the first.
    people.push_back(std::make_unique<CUnit>());
    CUnit& unit = *people.back();
    unit.m_Key = NameToKey(name);
    unit.m_Position = at;
    return unit;
  }

  CUnit* GetClientUnit(int32_t id) override {
    for (const auto& unit : people)
      if (unit->GetKey() == id) return unit.get();
    return nullptr;
  }
  CString GetNamedText(const char* name) override {
    // A name without a text gives an empty string, not an error.
    const auto it = texts.find(name);
    return it == texts.end() ? CString() : it->second;
  }
  void ListNamedTexts(const char* pattern, std::vector<CString>& out) override {
    out.clear();
    // The last character of the pattern is dropped as the wildcard without being looked at, so
    // "intro*" lists the names that begin with "intro". The map is ordered, so the names come out
    // sorted.
    const std::string prefix = std::string(pattern).substr(0, std::string(pattern).size() - 1);
    for (const auto& [name, text] : texts)
      if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  bool IsNetworkGame() override { return network; }
  CParty* GetParty() override { return nullptr; }
  float GetPartyVar(const char* name) override { return vars.Get(name); }
  void GetPartyVarsByPrefix(const char* prefix, CGlobalVarTable& table) override {
    vars.CollectByPrefix(prefix, table);
  }
  CString GetPartyZone() override { return "bz1g"; }
  // The screen position is ignored: the unit under the cursor is whatever the caller put in under.
  CUnit* FindUnitAt(int, int) override { return under; }
  Vec3 PickScreenPoint(int, int) override { return {0, 0, 0}; }
  int HitZoneExit(const Vec3&, int32_t*) override { return 0; }
  CUnitServer* GetServerUnit(int32_t key) override { return GetClientUnit(key) ? &server : nullptr; }
  bool WalksInTown(int32_t key) override { return GetClientUnit(key) != nullptr; }
  // On an unknown key the two outputs are left untouched. The axis is the same for everyone,
  // whatever way a unit was turned.
  bool GetUnitPlace(int32_t key, Vec3& position, Vec3& axisY) override {
    CUnit* unit = GetClientUnit(key);
    if (!unit) return false;
    position = unit->m_Position;
    axisY = {0, 1, 0};
    return true;
  }
  void GetLocalObjectKeys(std::vector<int32_t>& out) override {
    out.clear();
    for (const auto& unit : people) out.push_back(unit->GetKey());
  }
  void GetSessionPersons(std::vector<STownPerson>& out) override { out = persons; }
  void ProposeTrade(int32_t) override {}
  void CancelTrade() override {}
  bool HasAgreedExchange() override { return false; }
  void SendUnitFlag(uint8_t, int32_t) override {}
  void SendCamera(const Vec3&, const Vec3&, uint8_t) override {}
  void SendPosition(const Vec3&) override {}
  void SetUnitHeight(int32_t, float) override {}
  void CompleteBriefing(const char*) override {}
  void GetCameraView(Vec3& position, Vec3& ahead) override { position = ahead = {0, 0, 0}; }
  void SetCameraFlags(uint32_t, uint32_t) override {}
  void SetCameraArea(const Vec3&, float) override {}
  void SetCameraTarget(int32_t) override {}
  void SelectObject(CMapObject*) override {}
  void DrawWorld() override {}
  void PlayTownMusic(const char*) override {}
  void FadeMusicForSpeech(bool) override {}
  float GetBorderFade() override { return 0; }
  void SetBorderFade(float) override {}
  void SetWeatherNone() override {}
  void ResumeTerrainSounds() override {}
  void StopSounds() override {}
  // Voices go nowhere.
  int32_t PlayVoice(const char*) override { return -1; }
  bool IsVoicePlaying(int32_t) override { return false; }
  void StopVoice(int32_t) override {}
  // Twenty frames make one second of town time, however fast the caller runs them.
  float FrameTime() override { return 0.05f; }
  uint32_t RandomWord() override { return 0; }
  // 0 is within range for any positive limit, so a choice made with it takes the first entry.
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
  bool IsButtonHeld() override { return false; }

  std::vector<std::unique_ptr<CUnit>> people;
  CUnitServer server;
  std::map<std::string, CString> texts;
  CGlobalVarTable vars;
  std::vector<STownPerson> persons;
  // Not owned; it has to outlive its use by the screen, as a unit from people does while this
  // world exists.
  CUnit* under = nullptr;
  bool network = false;
};
