#pragma once
// IScriptWorld: everything the script commands and functions ask of the rest
// of the game, in plain values. The server world answers it, forwarding each
// operation to the part of the game that owns it.
//
// Conventions:
// - Objects are map objects of the server world; a unit is one of class id 80,
//   a lever one of class id 93. Operations that name a unit are only called
//   with units.
// - Players are numbered from 0 (the first); an operation on a player that
//   does not exist does nothing and answers none (0, -1 or false as stated).
// - Names of items, spells, quests and maps that the rule data does not know
//   do nothing; the operations answer false so that the script can log them.
// - Effects made for scripts are registered with the world and named by
//   their keys; a key that no longer exists is ignored.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "objects/AttackInfo.h"

class CMapObject;

// One of the world's five alarms (start points).
struct SScriptAlarm {
  bool active = false;
  int32_t frame = 0;
  float x = 0, y = 0;
};

// The rule values of an object's server half.
struct SScriptObjectParams {
  float hitPoints = 0, maxHitPoints = 0, mana = 0, maxMana = 0;
  bool dead = false;
};

class IScriptWorld {
 public:
  virtual ~IScriptWorld() = default;

  // --- Server world: objects, alarms, time, heights, water, maps, spells, new units
  virtual CMapObject* FindObject(int32_t id) = 0;
  // Removes the object from the world (the world then calls
  // CScript::DropRemovedObjects on its scripts).
  virtual void RemoveObject(int32_t id) = 0;
  // Moves the object in the AI object grid; with `pushAside` the objects
  // around a non-unit make room (SetCP), without it nothing else moves (SetCPFast).
  virtual void SetObjectPosition(CMapObject* object, const Vec3& position, bool pushAside) = 0;
  virtual int32_t GetFrameNumber() = 0;
  // (frames x hours per frame + starting hour) mod 24.
  virtual float GetWorldTime() = 0;
  virtual float GetNightValue() = 0;
  // One hour lasts 15 x length frames; 0 stops the clock, negative takes the
  // configured normal rate.
  virtual void SetHourLength(float length) = 0;
  virtual void SetTimeOfDay(float hour) = 0;
  virtual void SetWind(const Vec3& direction, float strength) = 0;
  // Alarm n of 0...4.
  virtual SScriptAlarm GetAlarm(int n) = 0;
  // Raises alarm n (0...4) at the point, forced: alarm 0 clears all five first.
  virtual void InvokeAlarm(int n, float x, float y) = 0;
  // Stored height of the AI map cell under the point; 0 outside the map.
  virtual float GetCellHeight(float x, float y) = 0;
  // Cell height plus liquid depth; 0 outside the map.
  virtual float GetSurfaceHeight(float x, float y) = 0;
  // The liquid flag of the AI map cell under the point.
  virtual bool IsLiquidCell(float x, float y) = 0;
  // Water body `body` moves to `level` over `steps` (at least 1) steps.
  virtual void SetWaterLevel(int body, float level, int steps) = 0;
  // Loads the map-object file of that name into the zone; false when unknown.
  virtual bool LoadMap(const CString& name) = 0;
  // Builds a spell from its description and applies it without a caster
  // from `from` at the target object (when given) or point; false when the
  // description gives no spell.
  virtual bool CastSpell(const CString& spell, const Vec3& from, CMapObject* target, const Vec3& at) = 0;
  // A unit keyed by the name's key, of a party of one personage (kind, title).
  virtual void AddUnitToServer(const CString& name, const CString& kind, const CString& title,
                               const Vec3& position) = 0;
  // Every unit whose player number is `player`.
  virtual void GetPlayerUnits(int player, std::vector<CMapObject*>& units) = 0;
  // Diplomacy: 0 allied, 1 neutral, 2 hostile; sides 0...31.
  virtual int GetDiplomacy(int a, int b) = 0;
  virtual void SetDiplomacy(int a, int b, int relation) = 0;
  virtual uint32_t GetHostileMask(int side) = 0;
  // Levers (class id 93).
  virtual int GetLeverState(CMapObject* lever) = 0;
  // A negative time takes the lever's default switching time.
  virtual void SwitchLever(CMapObject* lever, int state, float time) = 0;
  virtual void EnableLever(CMapObject* lever, bool enabled) = 0;
  // Science lock: two values and the flags 1, 2, 4, 8.
  virtual void SetLeverScience(CMapObject* lever, int a, int b, int flags) = 0;
  // The server half's rule values; false without a server half.
  virtual bool GetObjectParams(CMapObject* object, SScriptObjectParams& params) = 0;
  // The object's own receive-attack operation.
  virtual void ReceiveAttack(CMapObject* object, const SAttackInfo& attack) = 0;
  // Where the object will be at the frame (a unit on its route).
  virtual Vec3 GetFuturePoint(CMapObject* object, int32_t frame) = 0;

  // --- Units and their AI
  virtual void UnitReceiveAttack(CMapObject* unit, const SAttackInfo& attack) = 0;
  virtual void CommandMove(CMapObject* unit, const Vec3& point) = 0;
  virtual void CommandTurn(CMapObject* unit, const Vec3& direction) = 0;
  // The target may be null.
  virtual void CommandFollow(CMapObject* unit, CMapObject* target) = 0;
  virtual void CommandAttack(CMapObject* unit, CMapObject* target) = 0;
  virtual void CommandUseAt(CMapObject* unit, int quickSlot, const Vec3& point) = 0;
  // 0 crawl, 1 sneak, 2 walk, 3 run.
  virtual void SetMoveMode(CMapObject* unit, int mode) = 0;
  virtual void Hold(CMapObject* unit) = 0;
  virtual void StopAction(CMapObject* unit) = 0;
  virtual void MakeGuard(CMapObject* unit, float x, float y, float radius) = 0;
  virtual void MakeSentry(CMapObject* unit, float x, float y) = 0;
  // The senses forget their memory and the unit logic in force is applied again.
  virtual void ReapplyLogic(CMapObject* unit) = 0;
  virtual void PlayAnimation(CMapObject* unit, const CString& name) = 0;
  virtual void ClearMotivations(CMapObject* unit) = 0;
  virtual void RemoveMotivationOfType(CMapObject* unit, int type) = 0;
  virtual void PushUMSentry(CMapObject* unit, float x, float y) = 0;
  // A negative stay time takes the default "GuardStayTime".
  virtual void PushUMGuard(CMapObject* unit, float x, float y, float radius, float stayTime) = 0;
  virtual void PushUMPatrol(CMapObject* unit) = 0;
  // Rally points of the unit's patrol motivation; nothing without one.
  virtual void ClearPatrolPoints(CMapObject* unit) = 0;
  virtual void AddPatrolPoint(CMapObject* unit, const Vec3& point) = 0;
  // A look order on the patrol's last rally point; nothing without one.
  virtual void AddPatrolLookOrder(CMapObject* unit, float angle, float wait, int32_t turn, int32_t hold) = 0;
  virtual void PushUMAggression(CMapObject* unit) = 0;
  virtual void PushUMRevenge(CMapObject* unit) = 0;
  virtual void PushUMSuspection(CMapObject* unit) = 0;
  virtual void PushUMCorpseWatcher(CMapObject* unit) = 0;
  virtual void PushUMFear(CMapObject* unit, int flag) = 0;
  virtual void PushUMPlayer(CMapObject* unit) = 0;
  virtual void PushUMFollow(CMapObject* unit, CMapObject* target) = 0;
  // 0 while idle.
  virtual int GetAIState(CMapObject* unit) = 0;
  virtual void GetSeenObjects(CMapObject* unit, std::vector<CMapObject*>& seen) = 0;
  virtual int GetAIClass(CMapObject* unit) = 0;
  virtual int GetUnitPlayerNumber(CMapObject* unit) = 0;
  virtual void GetHostilityMasks(CMapObject* unit, uint32_t& first, uint32_t& second) = 0;
  virtual void SetEnemyMask(CMapObject* unit, uint32_t mask) = 0;
  virtual void AddEnemyMask(CMapObject* unit, uint32_t bits) = 0;
  virtual void SetSide(CMapObject* unit, int side) = 0;
  // Attaches the unit to player `player`, or detaches it for -1.
  virtual void SetUnitPlayer(CMapObject* unit, int player) = 0;
  // The unit's own ground query.
  virtual float UnitGroundHeight(CMapObject* unit, float x, float y) = 0;
  // False when the item name is unknown; a non-quest item is not added.
  virtual bool GiveUnitQuestItem(CMapObject* unit, const CString& item) = 0;
  virtual void RemoveUnitQuestItem(CMapObject* unit, int32_t key) = 0;
  // False when the spell name is unknown.
  virtual bool GiveUnitSpell(CMapObject* unit, const CString& spell) = 0;
  // Group 0 (skill 0 "science") or 1 (skills 0-7).
  virtual void RaiseSkill(CMapObject* unit, int group, int skill, int amount) = 0;
  // 0 strength, 1 dexterity, 2 intelligence.
  virtual void RaiseAttribute(CMapObject* unit, int attribute, int amount) = 0;

  // --- Effects made by scripts: sound 72, particle source 74, point light 75,
  // lightning 77. Each answers the new effect's key, or -1.
  virtual int32_t CreateSoundEffect(const CString& sound, const Vec3& position, float nearDistance, float farDistance,
                                    int loop) = 0;
  virtual int32_t CreateParticleEffect(int32_t type, const Vec3& position, float size) = 0;
  // Colour components 0...1.
  virtual int32_t CreateLightEffect(const Vec3& position, float range, float r, float g, float b) = 0;
  virtual int32_t CreateLightningEffect(const Vec3& from, const Vec3& to, float width) = 0;
  // Releases the effect from the world by its key.
  virtual void RemoveEffect(int32_t key) = 0;
  virtual bool EffectExists(int32_t key) = 0;
  virtual bool GetEffectPosition(int32_t key, Vec3& position) = 0;
  // Adds the movement to the effect's position and marks it changed.
  virtual void MoveEffect(int32_t key, const Vec3& delta) = 0;
  virtual void SetParticleSize(int32_t key, float size) = 0;
  virtual void AttachParticles(int32_t key, int32_t objectId) = 0;

  // --- Items, spells, quests and the party roster
  virtual bool GiveItem(int player, const CString& item) = 0;
  virtual void EraseQuestItem(int player, int32_t key) = 0;
  virtual bool HasQuestItem(int player, int32_t key) = 0;
  virtual void FixItems() = 0;
  // False when the quest name is unknown.
  virtual bool QuestComplete(int player, const CString& quest) = 0;
  // Party members are named by party (empty: the player's own party) and member.
  virtual void AddUnitToParty(int player, const CString& party, const CString& member, const CString& kind) = 0;
  virtual void RemoveUnitFromParty(int player, const CString& party, const CString& member) = 0;
  virtual void CreateParty(int player, const CString& name) = 0;
  virtual void RemoveParty(int player, const CString& name) = 0;
  virtual void SetCurrentParty(int player, const CString& name) = 0;
  virtual void CopyStats(int player, const CString& fromParty, const CString& from, const CString& toParty,
                         const CString& to) = 0;
  virtual void CopyItems(int player, const CString& fromParty, const CString& from, const CString& toParty,
                         const CString& to) = 0;
  virtual void AddLoot(int player, const CString& from, const CString& to) = 0;
  virtual void CopyLoot(int player, const CString& from, const CString& to) = 0;
  virtual void RedeployParty(int player) = 0;
  virtual void RecalcMercBriefings() = 0;

  // --- Players and the session
  virtual bool HasPlayer(int player) = 0;
  virtual void SetGodMode(int player, int value) = 0;
  virtual void SendEvent(int a, int b) = 0;
  virtual void SendStringEvent(int a, const CString& text) = 0;
  // Player 0's end of the game, without or with two texts.
  virtual void GameOver() = 0;
  virtual void GameOverWithText(const CString& a, const CString& b) = 0;
  virtual void PlayMusic(int player, const CString& track) = 0;
  // The player's party leaves for the zone, arriving through the entry.
  virtual void GoToZone(int player, const CString& zone, int entry) = 0;
  // A game-state variable (the session's shared one in a network game with a
  // live link, else the player's); 0 removes it. With `onlyLarger` the larger
  // of the old and the new value, told only on a change.
  virtual void SetGameVariable(int player, const CString& name, float value, bool onlyLarger) = 0;
  virtual void DeleteGameVariable(int player, const CString& name) = 0;
  virtual float GetGameVariable(int player, const CString& name) = 0;
  virtual void GiveMoney(int player, int amount) = 0;
  virtual float GetMoney(int player) = 0;
  virtual int GetLootCount(int player) = 0;
  // Living units of the player's party; -1 without the player.
  virtual int GetLivingPartyUnits(int player) = 0;
  // Id of the unit of party member i; -1 when none.
  virtual int32_t GetPartyUnitId(int player, int member) = 0;
  // The leader's unit id: the session's leader in a network game, else the
  // unit of player 0's first party member (1000011214 for an empty party).
  virtual int32_t GetLeaderId() = 0;
  // 0 safe, 2 in danger; -1 without the player.
  virtual int GetDangerState(int player) = 0;
  virtual bool IsSeenByPlayer(int player, CMapObject* object) = 0;
  // The player's visible objects, its own units and what each of them sees;
  // false without the player.
  virtual bool GetPlayerSees(int player, std::vector<CMapObject*>& objects) = 0;

  // --- Presentation
  virtual void PlayCamera(const CString& name) = 0;
  virtual bool IsCameraPlaying() = 0;
  // The movie of that name in the "Movies" folder under the CD-ROM path;
  // returns when it ends.
  virtual void PlayMovie(const CString& name) = 0;
  // Components 0...255.
  virtual void SetBackgroundColour(float r, float g, float b) = 0;
  // One line on the console output.
  virtual void ConsolePrint(const CString& text) = 0;

  // --- The shared random generator (ISAAC)
  virtual uint32_t NextRandom() = 0;
};
