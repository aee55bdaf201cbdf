/*
 * Gives scripts under test a fake world in place of the game. Each world operation first turns its
 * name and arguments into a line in calls through Log, then answers from public fields and from
 * the per-object state reached through State. Most commands stop at the log line; only object
 * removal, effects, game variables and the random sequence carry a change over to later calls. A
 * test therefore sets the state first, runs the script, and then reads calls. Objects made by Make
 * are held in a map by key, and their last release goes through the world's own manager.
 */
#pragma once
// A recording world for script tests, benchmarks and fuzz targets: every
// operation the scripts call, queries included, is logged as one text line
// ("CommandMove 7 1 2 0": objects by key, "-" for none; floats as %g); the
// state that functions read
// (object rule values, AI states, seen lists, players, alarms, heights) is
// plain data the test sets. Objects are deleted at their last release, so
// that a script holding a freed object is caught.
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/BaseManager.h"
#include "objects/MapObject.h"
#include "script/Script.h"
#include "script/ScriptWorld.h"

// The class id is chosen at construction, so this one C++ type can stand for a unit, a lever or a
// plain object. GetPlayerUnits, for one, goes by this id and not by the C++ type.
class CScriptTestObject : public CMapObject {
 public:
  explicit CScriptTestObject(int classId) : m_ClassId(classId) {}
  const char* GetClassName() const override { return "CScriptTestObject"; }
  int GetClassId() const override { return m_ClassId; }

 private:
  int m_ClassId;
};

// Deletes an object at its last release.
class CScriptTestManager : public CBaseManager {
 public:
  // This manager creates nothing; objects come from Make, which assigns them to it.
  CGameBase* CreateByKind(int32_t) override { return nullptr; }
  // The delete matches the new in Make, so only heap objects may be given this manager.
  void RemoveObject(CGameBase* object) override { delete object; }
  const char* GetClassName() const override { return "CScriptTestManager"; }
  int GetClassId() const override { return 0; }
};

class CScriptTestWorld : public IScriptWorld {
 public:
  // What the test sets per object (by key).
  struct SObjectState {
    // Becomes the return value of GetObjectParams, which copies params out whether this is set or
    // not.
    bool hasParams = false;
    SScriptObjectParams params;
    int aiState = 0;
    // Keys and not pointers, so an entry may outlive its object; GetSeenObjects skips keys that no
    // longer resolve.
    std::vector<int32_t> seen;
    // GetHostilityMasks hands these out as its two results. SetEnemyMask and AddEnemyMask do not
    // write here.
    uint32_t masks[2] = {0, 0};
    // The default of 0 means that a unit belongs to player 0 until the test says otherwise.
    int player = 0;
    int aiClass = 0;
    int leverState = 0;
  };
  struct SEffect {
    int kind;  // 72, 74, 75, 77
    Vec3 position;
  };
  struct SPlayer {
    float money = 0;
    int loot = 0;
    int danger = 0;
    int living = 0;
    // Indexed from 0 by the member argument of GetPartyUnitId.
    std::vector<int32_t> partyUnits;
    std::vector<int32_t> sees;
    // Filled by the test alone; GiveItem and EraseQuestItem leave it as it is.
    std::set<int32_t> questItems;
    std::map<CString, float> variables;
  };

  // Releases the world's references while m_Manager still exists. The objects keep a plain pointer
  // to that member, so whatever else holds a reference to them must let go before the world is
  // destroyed.
  ~CScriptTestWorld() override { m_Objects.clear(); }

  // A new object in the world; classId 80 is a unit, 93 a lever.
  CMapObject* Make(int32_t key, int classId = 1, Vec3 position = {0, 0, 0}) {
    // The manager has to be set before the map takes the object, because the last release goes
    // through it. Making a second object under a used key replaces the first in the map without
    // setting its remove flag or telling the scripts. The returned pointer is not a reference of
    // its own: it is good only as long as something still holds the object.
    auto* object = new CScriptTestObject(classId);
    object->Create();
    object->m_Key = key;
    object->m_Manager = &m_Manager;
    object->PlacePosition(position);
    m_Objects[key] = object;
    return object;
  }
  CMapObject* MakeUnit(int32_t key, Vec3 position = {0, 0, 0}) { return Make(key, 80, position); }
  // Creates a default entry on first use, so state may be set before the object is made.
  // RemoveObject does not clear it, and an object made later under the same key inherits it. The
  // returned reference stays valid as other keys are added.
  SObjectState& State(int32_t key) { return m_State[key]; }
  // Being in the map is what makes a player exist for HasPlayer and the other queries. Adding a
  // number twice returns the existing player unchanged.
  SPlayer& AddPlayer(int n) { return players[n]; }

  // Scripts told of removed objects.
  std::vector<CScript*> scripts;

  // Oldest first, and growing until the test clears it. The fixture's Printed empties all of it,
  // not just the console lines, so other calls must be checked before that.
  std::vector<CString> calls;
  CString Calls() const {
    CString all;
    for (const CString& line : calls) all += line + "\n";
    return all;
  }
  // The lines that begin with the prefix.
  std::vector<CString> CallsOf(const CString& prefix) const {
    // The prefix is matched as plain text, not by whole words: "CommandMove 7" also picks up
    // "CommandMove 70 1 2 0", and "GameOver" also picks up "GameOverWithText". End the prefix with
    // a space to separate them.
    std::vector<CString> out;
    for (const CString& line : calls)
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }
  // Compares whole lines, so the arguments must be spelled exactly as Text prints them.
  bool Called(const CString& line) const {
    for (const CString& c : calls)
      if (c == line) return true;
    return false;
  }

  // World state the functions read.
  SScriptAlarm alarms[5];
  // Stays put while threads run; a test that needs time to pass must change it between steps.
  int32_t frame = 0;
  float worldTime = 0, night = 0;
  float cellHeight = 0, surfaceHeight = 0, unitGround = 0;
  bool liquid = false, cameraPlaying = false;
  std::map<int, SPlayer> players;
  std::set<CString> knownNames;  // items, spells, quests, maps that exist
  // Read as [a][b], so the two directions are set separately. SetDiplomacy does not write here.
  int diplomacy[32][32] = {};
  int32_t leaderId = -1;
  // A fixed start value makes every run draw the same sequence.
  uint32_t random = 12345;
  std::deque<uint32_t> forcedRandom;  // handed out first
  std::map<int32_t, SEffect> effects;
  // Effect keys count up from here and are not reused after RemoveEffect.
  int32_t nextEffect = 5000;

  // --- logging
  static CString Text(CMapObject* o) { return o ? std::to_string(o->GetKey()) : CString("-"); }
  static CString Text(const CString& s) { return s; }
  // Without this overload a string literal would pick the bool one, since pointer to bool is a
  // built-in conversion and beats the one to CString, and would be logged as "1".
  static CString Text(const char* s) { return s; }
  // Callers cast int32_t to int so that this overload matches exactly even where int32_t is some
  // other integer type.
  static CString Text(int v) { return std::to_string(v); }
  static CString Text(bool v) { return v ? "1" : "0"; }
  static CString Text(uint32_t v) { return std::to_string(v); }
  static CString Text(float v) {
    char buffer[32];
    // %g keeps six significant digits and drops trailing zeros: 2.0 prints as "2", 0.5 as "0.5"
    // and 1234567 as "1.23457e+06". Floats that differ only beyond the sixth digit log alike.
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
  }
  static CString Text(const Vec3& v) { return Text(v.x) + " " + Text(v.y) + " " + Text(v.z); }
  template <class... A>
  void Log(const char* name, const A&... args) {
    // The fold runs left to right and puts one space before each argument, so SetWind with
    // direction (1, 0, 0) and strength 0.5 gives "SetWind 1 0 0 0.5". Without arguments the line
    // is the bare name. Strings are not quoted, so an empty one leaves just its space.
    CString line = name;
    ((line += " " + Text(args)), ...);
    calls.push_back(line);
  }

  // --- IScriptWorld
  CMapObject* FindObject(int32_t id) override {
    Log("FindObject", static_cast<int>(id));
    return Lookup(id);
  }
  // The lookup without a log line, for the test and for other queries here that must record only
  // themselves. Returns null for an unknown key.
  CMapObject* Lookup(int32_t id) {
    auto it = m_Objects.find(id);
    return it == m_Objects.end() ? nullptr : it->second.Get();
  }
  void RemoveObject(int32_t id) override {
    Log("RemoveObject", static_cast<int>(id));
    auto it = m_Objects.find(id);
    if (it == m_Objects.end()) return;
    // The flag must be set while the map still holds the object, since the erase may release the
    // last reference and delete it. Scripts are told only after the erase, so the world no longer
    // holds the object when they drop theirs. An unknown key, or a second removal, is logged and
    // ends before this point.
    it->second->m_Flags |= kObjRemove;
    m_Objects.erase(it);
    for (CScript* script : scripts) script->DropRemovedObjects();
  }
  // The object itself does not move: m_Position keeps what Make or the test gave it, and later
  // reads by the script see that.
  void SetObjectPosition(CMapObject* o, const Vec3& p, bool push) override { Log("SetObjectPosition", o, p, push); }
  int32_t GetFrameNumber() override {
    Log("GetFrameNumber");
    return frame;
  }
  float GetWorldTime() override {
    Log("GetWorldTime");
    return worldTime;
  }
  float GetNightValue() override {
    Log("GetNightValue");
    return night;
  }
  void SetHourLength(float length) override { Log("SetHourLength", length); }
  void SetTimeOfDay(float hour) override { Log("SetTimeOfDay", hour); }
  void SetWind(const Vec3& d, float s) override { Log("SetWind", d, s); }
  SScriptAlarm GetAlarm(int n) override {
    Log("GetAlarm", n);
    // The index is used directly, so n must be 0 to 4.
    return alarms[n];
  }
  void InvokeAlarm(int n, float x, float y) override { Log("InvokeAlarm", n, x, y); }
  // One height answers for the whole map; x and y show up only in the log.
  float GetCellHeight(float x, float y) override {
    Log("GetCellHeight", x, y);
    return cellHeight;
  }
  float GetSurfaceHeight(float x, float y) override {
    Log("GetSurfaceHeight", x, y);
    return surfaceHeight;
  }
  bool IsLiquidCell(float x, float y) override {
    Log("IsLiquidCell", x, y);
    return liquid;
  }
  void SetWaterLevel(int body, float level, int steps) override { Log("SetWaterLevel", body, level, steps); }
  bool LoadMap(const CString& name) override {
    Log("LoadMap", name);
    // Nothing is loaded. Success means that the test put the name in knownNames, the same rule
    // that spells, items and quests follow below.
    return knownNames.count(name) != 0;
  }
  bool CastSpell(const CString& spell, const Vec3& from, CMapObject* target, const Vec3& at) override {
    Log("CastSpell", spell, from, target, at);
    return knownNames.count(spell) != 0;
  }
  void AddUnitToServer(const CString& name, const CString& kind, const CString& title, const Vec3& p) override {
    Log("AddUnitToServer", name, kind, title, p);
  }
  void GetPlayerUnits(int player, std::vector<CMapObject*>& units) override {
    Log("GetPlayerUnits", player);
    // Walks the map in ascending key order, which keeps results repeatable. Units are appended, so
    // whatever the caller already had in the vector stays.
    for (auto& [key, object] : m_Objects)
      if (object->GetClassId() == 80 && m_State[key].player == player) units.push_back(object.Get());
  }
  int GetDiplomacy(int a, int b) override {
    Log("GetDiplomacy", a, b);
    // Numbers outside 0 to 31 get the answer 1 instead of reading past the table.
    return (a >= 0 && a < 32 && b >= 0 && b < 32) ? diplomacy[a][b] : 1;
  }
  void SetDiplomacy(int a, int b, int relation) override { Log("SetDiplomacy", a, b, relation); }
  uint32_t GetHostileMask(int side) override {
    Log("GetHostileMask", side);
    // A distinct bit for each side from 0 to 23: side 0 gives 0x100 and side 3 gives 0x800. From
    // 24 to 31 the bit is shifted out and the mask is 0; a side must not be outside 0 to 31, where
    // the shift is undefined.
    return 0x100u << side;
  }
  int GetLeverState(CMapObject* lever) override {
    Log("GetLeverState", lever);
    // The lever must not be null. The answer is what the test set; SwitchLever does not change it.
    return m_State[lever->GetKey()].leverState;
  }
  void SwitchLever(CMapObject* lever, int state, float time) override { Log("SwitchLever", lever, state, time); }
  void EnableLever(CMapObject* lever, bool on) override { Log("EnableLever", lever, on); }
  void SetLeverScience(CMapObject* lever, int a, int b, int flags) override {
    Log("SetLeverScience", lever, a, b, flags);
  }
  bool GetObjectParams(CMapObject* o, SScriptObjectParams& params) override {
    Log("GetObjectParams", o);
    const SObjectState& state = m_State[o->GetKey()];
    // Copied even when the result is false, so the caller's params are overwritten either way.
    params = state.params;
    return state.hasParams;
  }
  void ReceiveAttack(CMapObject* o, const SAttackInfo& a) override {
    // Of the damage shares only entries 0 and 5 are logged; a change in another share does not
    // show in the record.
    Log("ReceiveAttack", o, a.damageShare[0], a.damageShare[5], a.hitResult, a.damage, a.factor,
        static_cast<int>(a.bodyPart));
  }
  Vec3 GetFuturePoint(CMapObject* o, int32_t at) override {
    Log("GetFuturePoint", o, static_cast<int>(at));
    // A fixed offset from the current position that a test can recognise: an object at (3, 4, 9)
    // gives (4, 6, 0). The time asked for is logged but has no effect on the result.
    return {o->m_Position.x + 1, o->m_Position.y + 2, 0};
  }

  void UnitReceiveAttack(CMapObject* u, const SAttackInfo& a) override {
    // Logs the same fields as ReceiveAttack under its own name, so a test can tell which of the
    // two calls the script made.
    Log("UnitReceiveAttack", u, a.damageShare[0], a.damageShare[5], a.hitResult, a.damage, a.factor,
        static_cast<int>(a.bodyPart));
  }
  // Commands and motivations from here on only leave their line. The unit does not act and its
  // aiState stays, so a script waiting for a result needs the test to set that state.
  void CommandMove(CMapObject* u, const Vec3& p) override { Log("CommandMove", u, p); }
  void CommandTurn(CMapObject* u, const Vec3& d) override { Log("CommandTurn", u, d); }
  void CommandFollow(CMapObject* u, CMapObject* t) override { Log("CommandFollow", u, t); }
  void CommandAttack(CMapObject* u, CMapObject* t) override { Log("CommandAttack", u, t); }
  void CommandUseAt(CMapObject* u, int slot, const Vec3& p) override { Log("CommandUseAt", u, slot, p); }
  void SetMoveMode(CMapObject* u, int mode) override { Log("SetMoveMode", u, mode); }
  void Hold(CMapObject* u) override { Log("Hold", u); }
  void StopAction(CMapObject* u) override { Log("StopAction", u); }
  void MakeGuard(CMapObject* u, float x, float y, float r) override { Log("MakeGuard", u, x, y, r); }
  void MakeSentry(CMapObject* u, float x, float y) override { Log("MakeSentry", u, x, y); }
  void ReapplyLogic(CMapObject* u) override { Log("ReapplyLogic", u); }
  void PlayAnimation(CMapObject* u, const CString& name) override { Log("PlayAnimation", u, name); }
  void ClearMotivations(CMapObject* u) override { Log("ClearMotivations", u); }
  void RemoveMotivationOfType(CMapObject* u, int type) override { Log("RemoveMotivationOfType", u, type); }
  void PushUMSentry(CMapObject* u, float x, float y) override { Log("PushUMSentry", u, x, y); }
  void PushUMGuard(CMapObject* u, float x, float y, float r, float stay) override {
    Log("PushUMGuard", u, x, y, r, stay);
  }
  void PushUMPatrol(CMapObject* u) override { Log("PushUMPatrol", u); }
  void ClearPatrolPoints(CMapObject* u) override { Log("ClearPatrolPoints", u); }
  void AddPatrolPoint(CMapObject* u, const Vec3& p) override { Log("AddPatrolPoint", u, p); }
  void AddPatrolLookOrder(CMapObject* u, float angle, float wait, int32_t turn, int32_t hold) override {
    Log("AddPatrolLookOrder", u, angle, wait, static_cast<int>(turn), static_cast<int>(hold));
  }
  void PushUMAggression(CMapObject* u) override { Log("PushUMAggression", u); }
  void PushUMRevenge(CMapObject* u) override { Log("PushUMRevenge", u); }
  void PushUMSuspection(CMapObject* u) override { Log("PushUMSuspection", u); }
  void PushUMCorpseWatcher(CMapObject* u) override { Log("PushUMCorpseWatcher", u); }
  void PushUMFear(CMapObject* u, int flag) override { Log("PushUMFear", u, flag); }
  void PushUMPlayer(CMapObject* u) override { Log("PushUMPlayer", u); }
  void PushUMFollow(CMapObject* u, CMapObject* t) override { Log("PushUMFollow", u, t); }
  int GetAIState(CMapObject* u) override {
    Log("GetAIState", u);
    return m_State[u->GetKey()].aiState;
  }
  void GetSeenObjects(CMapObject* u, std::vector<CMapObject*>& seen) override {
    Log("GetSeenObjects", u);
    // Keeps the order and any duplicates of the test's list, and goes through Lookup so that no
    // FindObject lines are added.
    for (int32_t key : m_State[u->GetKey()].seen)
      if (CMapObject* o = Lookup(key)) seen.push_back(o);
  }
  int GetAIClass(CMapObject* u) override {
    Log("GetAIClass", u);
    return m_State[u->GetKey()].aiClass;
  }
  int GetUnitPlayerNumber(CMapObject* u) override {
    Log("GetUnitPlayerNumber", u);
    return m_State[u->GetKey()].player;
  }
  void GetHostilityMasks(CMapObject* u, uint32_t& a, uint32_t& b) override {
    Log("GetHostilityMasks", u);
    a = m_State[u->GetKey()].masks[0];
    b = m_State[u->GetKey()].masks[1];
  }
  void SetEnemyMask(CMapObject* u, uint32_t mask) override { Log("SetEnemyMask", u, mask); }
  void AddEnemyMask(CMapObject* u, uint32_t bits) override { Log("AddEnemyMask", u, bits); }
  void SetSide(CMapObject* u, int side) override { Log("SetSide", u, side); }
  // State(key).player is not changed, so GetUnitPlayerNumber and GetPlayerUnits go on reporting
  // the old player.
  void SetUnitPlayer(CMapObject* u, int player) override { Log("SetUnitPlayer", u, player); }
  float UnitGroundHeight(CMapObject* u, float x, float y) override {
    Log("UnitGroundHeight", u, x, y);
    return unitGround;
  }
  bool GiveUnitQuestItem(CMapObject* u, const CString& item) override {
    Log("GiveUnitQuestItem", u, item);
    return knownNames.count(item) != 0;
  }
  void RemoveUnitQuestItem(CMapObject* u, int32_t key) override {
    Log("RemoveUnitQuestItem", u, static_cast<int>(key));
  }
  bool GiveUnitSpell(CMapObject* u, const CString& spell) override {
    Log("GiveUnitSpell", u, spell);
    return knownNames.count(spell) != 0;
  }
  void RaiseSkill(CMapObject* u, int group, int skill, int amount) override {
    Log("RaiseSkill", u, group, skill, amount);
  }
  void RaiseAttribute(CMapObject* u, int attribute, int amount) override {
    Log("RaiseAttribute", u, attribute, amount);
  }

  // Shared by the four create calls, which log for themselves. Returns the key just used and then
  // advances: the first effect gets 5000, the next 5001.
  int32_t AddEffect(int kind, const Vec3& p) {
    effects[nextEffect] = {kind, p};
    return nextEffect++;
  }
  int32_t CreateSoundEffect(const CString& sound, const Vec3& p, float n, float f, int loop) override {
    Log("CreateSoundEffect", sound, p, n, f, loop);
    return AddEffect(72, p);
  }
  int32_t CreateParticleEffect(int32_t type, const Vec3& p, float size) override {
    Log("CreateParticleEffect", static_cast<int>(type), p, size);
    return AddEffect(74, p);
  }
  int32_t CreateLightEffect(const Vec3& p, float range, float r, float g, float b) override {
    Log("CreateLightEffect", p, range, r, g, b);
    return AddEffect(75, p);
  }
  int32_t CreateLightningEffect(const Vec3& from, const Vec3& to, float width) override {
    Log("CreateLightningEffect", from, to, width);
    // Only the start point is stored, so GetEffectPosition and MoveEffect work on that end.
    return AddEffect(77, from);
  }
  void RemoveEffect(int32_t key) override {
    Log("RemoveEffect", static_cast<int>(key));
    effects.erase(key);
  }
  bool EffectExists(int32_t key) override {
    Log("EffectExists", static_cast<int>(key));
    return effects.count(key) != 0;
  }
  bool GetEffectPosition(int32_t key, Vec3& p) override {
    Log("GetEffectPosition", static_cast<int>(key));
    auto it = effects.find(key);
    // For an unknown effect p is left untouched, so the caller must check the result before using
    // it.
    if (it == effects.end()) return false;
    p = it->second.position;
    return true;
  }
  void MoveEffect(int32_t key, const Vec3& d) override {
    Log("MoveEffect", static_cast<int>(key), d);
    auto it = effects.find(key);
    if (it == effects.end()) return;
    // d is an offset and not a destination: an effect at (1, 2, 3) moved by (0, 0, 2) ends at (1,
    // 2, 5). Unknown keys are logged and otherwise ignored.
    it->second.position.x += d.x;
    it->second.position.y += d.y;
    it->second.position.z += d.z;
  }
  void SetParticleSize(int32_t key, float size) override { Log("SetParticleSize", static_cast<int>(key), size); }
  void AttachParticles(int32_t key, int32_t id) override {
    Log("AttachParticles", static_cast<int>(key), static_cast<int>(id));
  }

  bool GiveItem(int player, const CString& item) override {
    Log("GiveItem", player, item);
    return knownNames.count(item) != 0;
  }
  void EraseQuestItem(int player, int32_t key) override { Log("EraseQuestItem", player, static_cast<int>(key)); }
  bool HasQuestItem(int player, int32_t key) override {
    Log("HasQuestItem", player, static_cast<int>(key));
    auto it = players.find(player);
    return it != players.end() && it->second.questItems.count(key);
  }
  void FixItems() override { Log("FixItems"); }
  bool QuestComplete(int player, const CString& quest) override {
    Log("QuestComplete", player, quest);
    return knownNames.count(quest) != 0;
  }
  void AddUnitToParty(int p, const CString& party, const CString& member, const CString& kind) override {
    // The brackets keep an empty party name visible as "[]" and mark where the name ends if it
    // contains spaces. The other calls that take a party together with a member do the same.
    Log("AddUnitToParty", p, "[" + party + "]", member, kind);
  }
  void RemoveUnitFromParty(int p, const CString& party, const CString& member) override {
    Log("RemoveUnitFromParty", p, "[" + party + "]", member);
  }
  void CreateParty(int p, const CString& name) override { Log("CreateParty", p, name); }
  void RemoveParty(int p, const CString& name) override { Log("RemoveParty", p, name); }
  void SetCurrentParty(int p, const CString& name) override { Log("SetCurrentParty", p, name); }
  void CopyStats(int p, const CString& fp, const CString& f, const CString& tp, const CString& t) override {
    Log("CopyStats", p, "[" + fp + "]", f, "[" + tp + "]", t);
  }
  void CopyItems(int p, const CString& fp, const CString& f, const CString& tp, const CString& t) override {
    Log("CopyItems", p, "[" + fp + "]", f, "[" + tp + "]", t);
  }
  void AddLoot(int p, const CString& from, const CString& to) override { Log("AddLoot", p, from, to); }
  void CopyLoot(int p, const CString& from, const CString& to) override { Log("CopyLoot", p, from, to); }
  void RedeployParty(int p) override { Log("RedeployParty", p); }
  void RecalcMercBriefings() override { Log("RecalcMercBriefings"); }

  bool HasPlayer(int player) override {
    Log("HasPlayer", player);
    return players.count(player) != 0;
  }
  void SetGodMode(int p, int value) override { Log("SetGodMode", p, value); }
  void SendEvent(int a, int b) override { Log("SendEvent", a, b); }
  void SendStringEvent(int a, const CString& text) override { Log("SendStringEvent", a, text); }
  void GameOver() override { Log("GameOver"); }
  void GameOverWithText(const CString& a, const CString& b) override { Log("GameOverWithText", a, b); }
  void PlayMusic(int p, const CString& track) override { Log("PlayMusic", p, track); }
  void GoToZone(int p, const CString& zone, int entry) override { Log("GoToZone", p, zone, entry); }
  void SetGameVariable(int p, const CString& name, float value, bool larger) override {
    Log("SetGameVariable", p, name, value, larger);
    auto it = players.find(p);
    if (it == players.end()) return;
    // A variable not yet set starts at 0, and that counts in the comparison: with larger set, a
    // first write of -5 stores 0, and writing 3 and then 2 leaves 3. Without larger the new value
    // always replaces the old. For an unknown player nothing is stored.
    float& stored = it->second.variables[name];
    stored = larger ? std::max(stored, value) : value;
  }
  void DeleteGameVariable(int p, const CString& name) override { Log("DeleteGameVariable", p, name); }
  float GetGameVariable(int p, const CString& name) override {
    Log("GetGameVariable", p, name);
    auto it = players.find(p);
    if (it == players.end()) return 0;
    // Uses find so that reading does not create the variable. An unknown player and an unset
    // variable both read as 0.
    auto v = it->second.variables.find(name);
    return v == it->second.variables.end() ? 0.0f : v->second;
  }
  void GiveMoney(int p, int amount) override { Log("GiveMoney", p, amount); }
  float GetMoney(int p) override {
    Log("GetMoney", p);
    // The count check comes first because players[p] would add a missing player, and HasPlayer
    // would then report it. The queries below are guarded for the same reason.
    return players.count(p) ? players[p].money : 0.0f;
  }
  int GetLootCount(int p) override {
    Log("GetLootCount", p);
    return players.count(p) ? players[p].loot : 0;
  }
  int GetLivingPartyUnits(int p) override {
    Log("GetLivingPartyUnits", p);
    // -1 marks a missing player, as distinct from 0 for a party with nobody alive.
    return players.count(p) ? players[p].living : -1;
  }
  int32_t GetPartyUnitId(int p, int member) override {
    Log("GetPartyUnitId", p, member);
    // The size is cast to int to keep the comparison signed. A missing player and a member outside
    // the list both give -1.
    if (!players.count(p) || member < 0 || member >= static_cast<int>(players[p].partyUnits.size())) return -1;
    return players[p].partyUnits[member];
  }
  int32_t GetLeaderId() override {
    Log("GetLeaderId");
    return leaderId;
  }
  int GetDangerState(int p) override {
    Log("GetDangerState", p);
    return players.count(p) ? players[p].danger : -1;
  }
  bool IsSeenByPlayer(int p, CMapObject* o) override {
    Log("IsSeenByPlayer", p, o);
    if (!players.count(p)) return false;
    // Compares keys, so the test can list an object before making it. The object must not be null.
    for (int32_t key : players[p].sees)
      if (key == o->GetKey()) return true;
    return false;
  }
  bool GetPlayerSees(int p, std::vector<CMapObject*>& objects) override {
    Log("GetPlayerSees", p);
    if (!players.count(p)) return false;
    for (int32_t key : players[p].sees)
      if (CMapObject* o = Lookup(key)) objects.push_back(o);
    // True means that the player exists, even if nothing was added. Keys of removed objects are
    // skipped.
    return true;
  }

  void PlayCamera(const CString& name) override { Log("PlayCamera", name); }
  bool IsCameraPlaying() override {
    Log("IsCameraPlaying");
    return cameraPlaying;
  }
  void PlayMovie(const CString& name) override { Log("PlayMovie", name); }
  void SetBackgroundColour(float r, float g, float b) override { Log("SetBackgroundColour", r, g, b); }
  // Logged as "Console" and not under the method's name. The fixture's Printed searches for
  // "Console " and cuts those eight characters, so the two must change together.
  void ConsolePrint(const CString& text) override { Log("Console", text); }

  uint32_t NextRandom() override {
    Log("NextRandom");
    // Forced values are returned as they are and do not touch random, so once the queue is empty
    // the generated sequence goes on from where it stood.
    if (!forcedRandom.empty()) {
      uint32_t value = forcedRandom.front();
      forcedRandom.pop_front();
      return value;
    }
    // Unsigned arithmetic wraps modulo 2^32, which is well defined. The value is returned after
    // the update, so the first draw is the successor of the start value and not the start value
    // itself.
    random = random * 1664525u + 1013904223u;
    return random;
  }

 private:
  // Declared before m_Objects so that it is destroyed after it; releasing an object needs the
  // manager.
  CScriptTestManager m_Manager;
  std::map<int32_t, CMapObjectPtr> m_Objects;
  // Kept apart from the objects, so state can exist before its object is made and after it is
  // removed.
  std::map<int32_t, SObjectState> m_State;
};
