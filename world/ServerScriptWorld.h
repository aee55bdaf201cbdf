/*
 * Puts one CWorldServer behind the IScriptWorld interface, so that scripts can query and change
 * the running game without knowing the server classes. Scripts name map objects by pointer or id,
 * effects by integer key, and players by number, with parties and their members by name. The
 * private helpers turn those numbers, keys and names into the world's own records, and answer null
 * when there is no match. Apart from the reference to the world the class has no data of its own,
 * so game state stays in the world and nothing here has to be kept in step with it.
 */
#pragma once
// CServerScriptWorld: what the zone's scripts ask of the game, answered by the
// server world that runs them: its objects, alarms, clock, AI map, water,
// units with their AI, levers, players and their parties.
#include <vector>

#include "script/ScriptWorld.h"

// Pointers and references are all this header needs of these types, so forward declarations are
// enough and a change to one of them does not rebuild whoever includes this. A source file that
// touches their members must include the full headers.
class CChatServer;
class CGameBase;
class CParty;
class CPlayer;
class CEffect;
class CUnit;
class CUnitServer;
class CWorldServer;

// Each interface method is marked override, so a signature changed in IScriptWorld alone stops the
// build here instead of leaving a method that scripts no longer reach. Change both together.
class CServerScriptWorld : public IScriptWorld {
 public:
  // Just binds the reference and reads nothing from the world, so a world still under construction
  // may be passed. Being explicit, it keeps a CWorldServer from turning into a script world by
  // silent conversion.
  explicit CServerScriptWorld(CWorldServer& world) : m_World(world) {}

  CMapObject* FindObject(int32_t id) override;
  void RemoveObject(int32_t id) override;
  void SetObjectPosition(CMapObject* object, const Vec3& position, bool pushAside) override;
  int32_t GetFrameNumber() override;
  float GetWorldTime() override;
  float GetNightValue() override;
  void SetHourLength(float length) override;
  void SetTimeOfDay(float hour) override;
  void SetWind(const Vec3& direction, float strength) override;
  // The alarm comes back by value: assigning to fields of the result does not by itself alter
  // alarm n.
  SScriptAlarm GetAlarm(int n) override;
  void InvokeAlarm(int n, float x, float y) override;
  float GetCellHeight(float x, float y) override;
  float GetSurfaceHeight(float x, float y) override;
  bool IsLiquidCell(float x, float y) override;
  void SetWaterLevel(int body, float level, int steps) override;
  bool LoadMap(const CString& name) override;
  bool CastSpell(const CString& spell, const Vec3& from, CMapObject* target, const Vec3& at) override;
  void AddUnitToServer(const CString& name, const CString& kind, const CString& title, const Vec3& position) override;
  void GetPlayerUnits(int player, std::vector<CMapObject*>& units) override;
  int GetDiplomacy(int a, int b) override;
  void SetDiplomacy(int a, int b, int relation) override;
  uint32_t GetHostileMask(int side) override;
  int GetLeverState(CMapObject* lever) override;
  void SwitchLever(CMapObject* lever, int state, float time) override;
  void EnableLever(CMapObject* lever, bool enabled) override;
  void SetLeverScience(CMapObject* lever, int a, int b, int flags) override;
  bool GetObjectParams(CMapObject* object, SScriptObjectParams& params) override;
  void ReceiveAttack(CMapObject* object, const SAttackInfo& attack) override;
  Vec3 GetFuturePoint(CMapObject* object, int32_t frame) override;

  // The unit calls from here on take a plain CMapObject pointer, so the compiler does not stop a
  // caller passing an object that is no unit. ServerOf, declared below, is the test for that: it
  // gives null for such an object, and its result has to be checked before use.
  void UnitReceiveAttack(CMapObject* unit, const SAttackInfo& attack) override;
  void CommandMove(CMapObject* unit, const Vec3& point) override;
  void CommandTurn(CMapObject* unit, const Vec3& direction) override;
  void CommandFollow(CMapObject* unit, CMapObject* target) override;
  void CommandAttack(CMapObject* unit, CMapObject* target) override;
  void CommandUseAt(CMapObject* unit, int quickSlot, const Vec3& point) override;
  void SetMoveMode(CMapObject* unit, int mode) override;
  void Hold(CMapObject* unit) override;
  void StopAction(CMapObject* unit) override;
  void MakeGuard(CMapObject* unit, float x, float y, float radius) override;
  void MakeSentry(CMapObject* unit, float x, float y) override;
  void ReapplyLogic(CMapObject* unit) override;
  void PlayAnimation(CMapObject* unit, const CString& name) override;
  void ClearMotivations(CMapObject* unit) override;
  void RemoveMotivationOfType(CMapObject* unit, int type) override;
  void PushUMSentry(CMapObject* unit, float x, float y) override;
  void PushUMGuard(CMapObject* unit, float x, float y, float radius, float stayTime) override;
  void PushUMPatrol(CMapObject* unit) override;
  void ClearPatrolPoints(CMapObject* unit) override;
  void AddPatrolPoint(CMapObject* unit, const Vec3& point) override;
  void AddPatrolLookOrder(CMapObject* unit, float angle, float wait, int32_t turn, int32_t hold) override;
  void PushUMAggression(CMapObject* unit) override;
  void PushUMRevenge(CMapObject* unit) override;
  void PushUMSuspection(CMapObject* unit) override;
  void PushUMCorpseWatcher(CMapObject* unit) override;
  void PushUMFear(CMapObject* unit, int flag) override;
  void PushUMPlayer(CMapObject* unit) override;
  void PushUMFollow(CMapObject* unit, CMapObject* target) override;
  int GetAIState(CMapObject* unit) override;
  void GetSeenObjects(CMapObject* unit, std::vector<CMapObject*>& seen) override;
  int GetAIClass(CMapObject* unit) override;
  int GetUnitPlayerNumber(CMapObject* unit) override;
  void GetHostilityMasks(CMapObject* unit, uint32_t& first, uint32_t& second) override;
  void SetEnemyMask(CMapObject* unit, uint32_t mask) override;
  void AddEnemyMask(CMapObject* unit, uint32_t bits) override;
  void SetSide(CMapObject* unit, int side) override;
  void SetUnitPlayer(CMapObject* unit, int player) override;
  float UnitGroundHeight(CMapObject* unit, float x, float y) override;
  bool GiveUnitQuestItem(CMapObject* unit, const CString& item) override;
  void RemoveUnitQuestItem(CMapObject* unit, int32_t key) override;
  bool GiveUnitSpell(CMapObject* unit, const CString& spell) override;
  void RaiseSkill(CMapObject* unit, int group, int skill, int amount) override;
  void RaiseAttribute(CMapObject* unit, int attribute, int amount) override;

  // The creating calls return an integer key, not a pointer, and the calls after them take that
  // key. A script can therefore keep it after the effect has ended without holding a dangling
  // pointer, and ask EffectExists when in doubt.
  int32_t CreateSoundEffect(const CString& sound, const Vec3& position, float nearDistance, float farDistance,
                            int loop) override;
  int32_t CreateParticleEffect(int32_t type, const Vec3& position, float size) override;
  int32_t CreateLightEffect(const Vec3& position, float range, float r, float g, float b) override;
  int32_t CreateLightningEffect(const Vec3& from, const Vec3& to, float width) override;
  void RemoveEffect(int32_t key) override;
  bool EffectExists(int32_t key) override;
  // The answer comes in two parts: test the returned bool before relying on position.
  bool GetEffectPosition(int32_t key, Vec3& position) override;
  void MoveEffect(int32_t key, const Vec3& delta) override;
  void SetParticleSize(int32_t key, float size) override;
  // The effect's key comes first and the object's id second. Both are int32_t, so swapping them
  // compiles without complaint.
  void AttachParticles(int32_t key, int32_t objectId) override;

  bool GiveItem(int player, const CString& item) override;
  void EraseQuestItem(int player, int32_t key) override;
  bool HasQuestItem(int player, int32_t key) override;
  void FixItems() override;
  bool QuestComplete(int player, const CString& quest) override;
  void AddUnitToParty(int player, const CString& party, const CString& member, const CString& kind) override;
  void RemoveUnitFromParty(int player, const CString& party, const CString& member) override;
  void CreateParty(int player, const CString& name) override;
  void RemoveParty(int player, const CString& name) override;
  void SetCurrentParty(int player, const CString& name) override;
  // Source comes before destination, each as a party name followed by a member name. All four are
  // CString, so the compiler cannot notice a wrong order; CopyItems follows the same pattern.
  void CopyStats(int player, const CString& fromParty, const CString& from, const CString& toParty,
                 const CString& to) override;
  void CopyItems(int player, const CString& fromParty, const CString& from, const CString& toParty,
                 const CString& to) override;
  void AddLoot(int player, const CString& from, const CString& to) override;
  void CopyLoot(int player, const CString& from, const CString& to) override;
  void RedeployParty(int player) override;
  void RecalcMercBriefings() override;

  bool HasPlayer(int player) override;
  void SetGodMode(int player, int value) override;
  void SendEvent(int a, int b) override;
  void SendStringEvent(int a, const CString& text) override;
  void GameOver() override;
  void GameOverWithText(const CString& a, const CString& b) override;
  void PlayMusic(int player, const CString& track) override;
  void GoToZone(int player, const CString& zone, int entry) override;
  void SetGameVariable(int player, const CString& name, float value, bool onlyLarger) override;
  void DeleteGameVariable(int player, const CString& name) override;
  float GetGameVariable(int player, const CString& name) override;
  void GiveMoney(int player, int amount) override;
  float GetMoney(int player) override;
  int GetLootCount(int player) override;
  int GetLivingPartyUnits(int player) override;
  int32_t GetPartyUnitId(int player, int member) override;
  int32_t GetLeaderId() override;
  int GetDangerState(int player) override;
  bool IsSeenByPlayer(int player, CMapObject* object) override;
  bool GetPlayerSees(int player, std::vector<CMapObject*>& objects) override;

  void PlayCamera(const CString& name) override;
  bool IsCameraPlaying() override;
  void PlayMovie(const CString& name) override;
  void SetBackgroundColour(float r, float g, float b) override;
  void ConsolePrint(const CString& text) override;

  uint32_t NextRandom() override;

  // The unit's server half, or null for anything that is not a unit with one.
  static CUnitServer* ServerOf(CMapObject* object);

 private:
  // The player of the number as the world keeps it, and its player record
  // (null while the world's players are other kinds).
  CGameBase* Player(int number) const;
  // Can be null even for a number that Player answers, because that player may be of another kind.
  // Check this result separately rather than relying on an earlier check of Player.
  CPlayer* PlayerRecord(int number) const;
  // The party a member reference names for the player: its own party when
  // the name is the roster's current one, else the roster's party of that
  // name; null when neither.
  CParty* NamedParty(int player, const CString& name) const;
  // A script-made effect by its key, or null.
  CEffect* Effect(int32_t key) const;
  // The session of a network game this process hosts, or null.
  CChatServer* SharedSession() const;

  // Not owned: the world has to outlive this object. As a reference it cannot be rebound, which
  // also means that one CServerScriptWorld cannot be assigned to another.
  CWorldServer& m_World;
};
