#pragma once
// CUnitServer: the server half of a unit (class id 62, made for half kind
// 72). Commands from the AI, the scripts and the players land in its two
// command slots; the per-step routine turns them into actions, routes,
// strikes and hits. The record below is saved with the unit.
#include <cstdint>
#include <string>
#include <vector>

#include "ai/UnitAI.h"
#include "foundation/Vector.h"
#include "objects/UnitHalf.h"
#include "objects/UnitParams.h"
#include "objects/UnitRoute.h"
#include "objects/UnitServerRecords.h"
#include "objects/UnitServerRules.h"

class CDiplomacy;
class CPlayer;
class CUnit;
class CSpell;
class CWorld;
class CWorldServer;
struct SMapObjectParams;

// Actions of the action layer.
enum EUnitAction : int32_t {
  kActionRoute = 0,
  kActionTurn = 1,
  kActionStand = 2,
  kActionAnimOnce = 3,
  kActionAnimLoop = 4,
  kActionStrike = 5,
  kActionStopped = 6,
};

// Route-preview kinds.
constexpr int32_t kPreviewMove = 0;
constexpr int32_t kPreviewUse = 1;
constexpr int32_t kPreviewAttack = 2;
constexpr int32_t kPreviewNoRoute = 3;

class CUnitServer : public CUnitSpecific {
 public:
  static constexpr int kClassId = kServerClassId;
  // The cached animation keys before anything is cached.
  static constexpr int32_t kNoCachedKey = 0x666dead;
  // The figure's animation kind of hit reactions (bits 18-21 of a mask).
  static constexpr int32_t kHitReactionKind = 8;
  // A saved list of continuous spells above this is refused.
  static constexpr int32_t kMaxSavedSpells = 4096;
  // The approach time of a command that was not measured.
  static constexpr float kUnmeasured = 1000000.0f;

  CUnitServer();
  ~CUnitServer() override;

  // --- CGameBase ---
  int Create() override;
  void Destroy() override;
  void Detach() override;
  int Segment() override;
  // 0 on a short or bad block (a value out of its range); saves are outside
  // input.
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  const char* GetClassName() const override { return "CUnitServer"; }
  int GetClassId() const override { return kClassId; }

  // --- the slots of the unit half ---
  SUnitRoute* GetRouteRecord() override { return &route; }
  int OnEffectsChanged(int recalcHitPoints) override;
  void RecalcCombatValues() override;
  int32_t GetLevel() override;
  // An empty slot or a broken weapon selects -1; channel 6; the unit's
  // active weapon and weapon to draw take the result.
  int SelectWeapon(int32_t slot) override;
  int ArmourPut(int32_t code) override;
  int ArmourRecompute(int32_t slot) override;
  void ArmourCleared() override;
  int InventoryChanged() override;
  int WearsLowerArmour() override;
  int WearsUpperArmour() override;
  void ResetSenses() override;
  int32_t GetTameStage() override { return tameStage; }
  void OnObjectGone(const CGoneObjects& gone) override;
  int UpdateStateFlags() override;
  int ReceiveAttack(void* record, void* attacker, void* attackerObject) override;
  void OnFigureChanged() override;
  int GetAttackStats(void* stats, int mode) override;
  // The sense factors again, all four and the mask (the world's light
  // changed, or the unit's layer and radius are being recomputed).
  void CallSenseFactors() override { RecalcSenseFactors(); }
  void RecalcSpeed() override;

  // Every field to its default (construction, Create, Destroy, Detach).
  void Reset();

  // --- the parameter record ---
  // Copies the record in, recomputes, restores the body parts that are not
  // down and sets hit points and mana to their maxima.
  virtual void SetUnitParams(const SUnitParams& record);
  void CopyParams(SUnitParams& out) const { out = params; }
  // The rule values of the unit's map-object server half, or null.
  SMapObjectParams* Derived() const;

  // --- players ---
  // Sends the unit event to the unit's player: codes 0-41 and 48 only.
  virtual void SendPlayerEvent(int32_t code);
  // The gate of every order packet: true only when the sender is the unit's
  // player; otherwise one NET line names the sender and the unit.
  bool AcceptsOrderFrom(const CPlayer* sender) const;

  // --- issuing commands (each replaces the next command) ---
  void CommandMoveTo(const Vec3& point, uint8_t hurry, bool withFollowers, float searchValue);
  void CommandTurn(const Vec3& direction, uint32_t rateBits);
  void CommandStop();
  void Hold();
  void CommandAttack(CMapObject* target, int32_t bodyPart, uint8_t hurry, int32_t answerEvent);
  void CommandUseAt(int32_t slot, const Vec3& point, uint8_t hurry);
  void CommandUseOn(int32_t slot, CMapObject* target, uint8_t hurry);
  void CommandObjectAction(CMapObject* target, int32_t param, int32_t value, uint8_t hurry, int32_t answerEvent);
  void CommandSteal(CMapObject* target, uint8_t hurry);
  void CommandTame(CMapObject* target, uint8_t hurry);
  void CommandScience(CMapObject* target, int32_t toolKey, uint8_t hurry);
  void CommandLootBody(CMapObject* target, uint8_t hurry);
  // 0 when the unit's figure has no animation of that name.
  int CommandPlayAnimation(const char* name);

  // --- orders ---
  // Whether a command of kinds 3-6 is accepted (route preview and answer
  // event for a player's unit).
  bool CheckCommand(const SUnitCommand& command, int32_t answerEvent);
  void TakeNextCommand();
  int StartNextCommand();
  void StepCommands();
  void CheckOrder();
  void ExecuteCommand();
  void CancelOrder();
  void ResetAction();
  // ResetAction of the object's unit server, when it is a unit that has one.
  static void ResetActionOf(CMapObject* object);
  bool IsMoving() const { return order.state == kCmdMove || next.state == kCmdMove; }
  // Whether the unit has work under way that must go on with nobody near:
  // an order, given or waiting, that ends by itself (a move, a turn, a
  // strike, a use, an animation played once) or such an action. Standing,
  // holding and a looped animation are at rest.
  bool IsBusy() const;
  bool IsStrikeOrder() const { return order.IsStrike(); }
  static bool IsUseOrCastOrder(const SUnitCommand& command) { return command.IsUseOrCast(); }
  bool GetMoveTarget(Vec3& out) const;

  // --- strikes ---
  float ReachDistance(const SUnitCommand& command) const;
  bool IsTargetValid(const SUnitCommand& command) const;
  bool IsTargetUsable(const SUnitCommand& command) const;
  // Whether a strike in progress may go on (the target within the plan
  // radius at the hit tick).
  bool InReach() const;
  bool CanStrikeAt(const SUnitCommand& command, const Vec3& point, int32_t tick);
  // Whether the strike can start; fills the plan.
  bool PlanStrike(const SUnitCommand& command, SUnitStrikePlan& plan);
  // The strike animation of an order of the kind with the value (an
  // object action's skill, an attack's height band): the list and its hit
  // time.
  void ChooseAnimation(SL0AnimList& list, int32_t& hitTime, int32_t kind, uint32_t value);
  // What ChooseAnimation writes when the figure has no fitting animation.
  static constexpr const char* kMissingAnimationText =
      "Fucking ShITTT!!! ArtIsTs MuSt diE!!! CaN'T FiNd pRoPER ANiMatioN!!!\n";
  bool CanExecuteCommand(const SUnitCommand& command);
  // As CanExecuteCommand with the unit standing at the point.
  bool CanExecuteCommandFrom(const SUnitCommand& command, const Vec3& point);
  // The order is an attack, or a use or cast of a spell of prototype below 9
  // or 26 (the player protocol asks).
  bool IsWeaponStrike() const;
  // For the AI's attack choice, 0x7fff then one value per damage type: the
  // spell's effect value under its damage type; the blow's maximum damage
  // times each damage share.
  void SpellDamageVector(int32_t slot, int16_t out[8]) const;
  void DamageVector(int16_t out[8]) const;
  // Whether a spell cast from `from` reaches the target's eye (or 1.0 above
  // the ground at the point): spells that need no free line always do.
  static bool LineOfFire(CWorldServer* world, const CSpell* spell, CUnit* caster, const Vec3& from, CMapObject* target,
                         const Vec3& point);
  void StartStrike(bool chase, bool missed);
  void EndStrike(bool forced);
  CItem* WeaponInHand() const;
  bool HasRangedWeapon() const;
  float WeaponRange() const;
  // The natural attack values: attack, defence, weight, range, recovery.
  float NaturalRange() const { return params.naturalAttack[3]; }

  // --- slots ---
  CItem* QuickItem(int32_t slot) const;
  CSpell* SlotItem(int32_t slot) const;
  CItem* ThrowableItem(int32_t slot) const;
  bool IsThrowableSlot(int32_t slot) const;
  bool CanUseSlot(const CSpell* spell, bool spellSlot) const;
  // The rounded skill of the type reaches the value.
  bool HasSkillAtLeast(int32_t type, int32_t value) const;
  // A slot inside the unit's, holding a spell the unit may use.
  bool MayUseSlot(int32_t slot) const;
  bool HasCharges(int32_t slot) const;
  void ThrowItem(int32_t slot, CMapObject* target, const Vec3& point);
  // The item's charge drops; the party's copy takes the new charge.
  void ConsumeCharge(CItem* item, float amount);
  // Mana moves within 0 and the maximum.
  void AddMana(float amount);
  // Enemies in earshot hear the unit at `times` its noise.
  void MakeNoise(float times);

  // --- actions ---
  void SetAction(int32_t value);
  int StartRoute(const Vec3& point, float searchValue);
  void StartTurn(const Vec3& direction, float rate);
  void StartStand();
  void StartAnimOnce(const SL0AnimList& list);
  void StartAnimLoop(const SL0AnimList& list);
  void Halt();
  void HaltWithResult(uint8_t failed);
  // Stopped with no strike, route or command, told to stand.
  void ResetAnimationState();
  // Hands the route's current chunk to the walker.
  void EndMove();
  void PlayAnimList(const SL0AnimList& list);
  // The use animation for a use of the given length, and its hit time.
  void BuildUseAnim(SL0AnimList& list, int32_t& hitTime, int32_t useTime);
  void Approach();
  bool FindPathTo(const Vec3& point, SUnitRoute& record, bool uniformCost, float searchValue);
  bool FindUsePoint(SUnitCommand& command, SUnitRoute* out);
  float ApproachTime(const SUnitCommand& command, const SUnitRoute& record);
  void RefreshMoveModes();
  // 1 when a mode change started (the unit plays it this step).
  int ApplyMoveModeChange();
  // The reach anew (a player's unit reaches further) with the unit's lock in
  // the AI map filed again where it stands.
  void RefileReach();
  bool CanUseMoveMode(int32_t mode);
  // Packet 53 and the scripts: modes outside 0-4 are ignored.
  void SetMoveMode(int32_t mode);
  // Packet 52: slots outside -1..3 are ignored.
  void SetWeaponToDraw(int32_t slot);
  void ReportRoute(bool found);
  // The same for a route searched apart from the unit's own.
  void ReportRouteOf(const SUnitRoute& shown, const Vec3& destination, bool found);
  // Searches the route of the unit and its followers to the point and
  // reports it to the player without moving anybody.
  void MoveGroup(const Vec3& point, bool withFollowers, uint8_t hurry, float searchValue);
  void ActionStep();
  void AnimationStep();
  void CollectFollowers(std::vector<CMapObject*>& list, const Vec3& point, bool withFollowers);
  void RunControl();
  // The invulnerability level of the unit's player (0 without one).
  int32_t PlayerInvulnerability() const;

  // --- hits ---
  void OnActionEvent(int32_t bodyPart, uint8_t calledShot);
  void PrepareAttack(CUnit* target, int32_t bodyPart, uint8_t calledShot);
  // Rolls the hit of an attack on this unit; true on a hit.
  // `chance`, when given, gets the attacker's chance that the defence met.
  bool TestHit(SUnitAttack& record, CUnitServer& attacker, float* chance = nullptr);
  int32_t RecoveryTime() const;
  void DeliverAttack(CMapObject* target, const SUnitAttack& record);
  // Items whose spell carries this flag cast it on a hit, paid from their
  // charge; the healing group's prototype fires after damage survived.
  static constexpr uint32_t kCastOnHit = 0x10000;
  static constexpr int kHealingPrototype = 0x18;
  // The weapon in hand's spell at the target (its charge pays the cost).
  void CastWeaponSpell(CMapObject* target);
  // The equipment's spells on the unit itself: on a hit every one outside
  // the healing group, after survived damage the healing ones.
  void CastArmourSpells(bool onHit);
  void OnDamaged(CUnit* attacker, int32_t noReaction);
  int32_t HitDirectionOf(CUnit* attacker, int32_t noReaction) const;
  // The victim's allies that saw it or its killer die turn on the killer.
  void WitnessKilling(CUnit* killer);
  void AlarmUpdate();
  void SpreadEnemyKnowledge();
  void ClaimEnemies(CUnit* informer, uint32_t sides);
  // Unless the target's side counts the attacker's as an ally, the target
  // (flagged to spread the news) and every unit of its player take the
  // attacker's side as an enemy.
  static void ApplyHostility(const CDiplomacy& diplomacy, const CUnit& attacker, CUnit& target);
  // The same by the server world's table; outside one every side is allied
  // with itself only.
  void ApplyHostility(const CUnit& attacker, CUnit& target) const;

  // --- skills and uses at the hit frame ---
  void ExecuteUse();
  void UseSkill(CMapObject* target);
  void UseQuickItem();
  // A taming step on this unit; 0 when it resists.
  int TameStep(CUnit* tamer, float tamerSkill);
  void ResistTaming(CUnit* tamer);
  void EndTaming();
  float SpecialSkill(int32_t index) const;
  int Heal(float amount) override;
  void AddExperience(float amount);
  void CollectContinuousSpells();
  void ContinuousSpellsStep();

  // An animation found for a mask: its number and its times.
  struct SFoundAnimation {
    uint8_t number = 0;
    uint32_t flags = 0;
    int32_t duration = 10;
    int32_t hitTime = 5;
  };
  bool LookUpAnimation(uint32_t mask, bool fallback, SFoundAnimation& out);
  // The length and hit frame of an animation record, in ticks.
  static int32_t AnimationDuration(const uint8_t* record);
  static int32_t AnimationHitTime(const uint8_t* record);
  bool IsHumanoid() const;

  // --- senses ---
  void RecalcSenseFactors() override;
  void RecalcSightFactor();

  // --- helpers ---
  CWorld* World() const;
  CWorldServer* ServerWorld() const;
  CMapObject* FindObjectByKey(int32_t key) const;
  // The objects the unit's AI sees.
  std::vector<CMapObject*> SeenObjects() const;
  int32_t Now() const;

  // --- fields, in their order ---
  uint8_t frozen = 0, paused = 0;
  SL0AnimList queue;  // its start tick is the queue's
  SUnitRoute route;
  SUnitStrikePlan strike;
  uint8_t savedQueuePending = 0, routeFailed = 0, routeRestart = 0, moveAnimStarted = 0;
  SL0AnimList savedQueue;
  int32_t pendingHitDirection = -1;
  int32_t action = kActionStopped;
  int32_t currentMode = kModeWalk;
  uint8_t currentAlert = 0, currentRun = 0;
  int32_t requestedMode = kModeWalk;
  uint8_t requestedAlert = 0, requestedRun = 0;
  int32_t runCheck = 0;
  // The casting sparkle (an effect of the server world) while it lasts.
  CSmartPtr<CGameBase> loopedSound;
  int32_t layerUpdateTick = -1;
  int32_t readyTick = 0, replanTick = 0;
  uint8_t orderFailed = 0, deathHandled = 0, stanceChange = 0;
  SUnitCommand order, next;
  uint8_t queued = 0;
  CMapObjectPtr queuedBehind;
  SUnitParams params{};
  int16_t combatValues[8] = {};
  float fallSpeed = 0;
  float noiseFactor = 1, runFactor = 1, visibilityFactor = 1, sightFactor = 1;
  int32_t tameStage = 0, savedSide = -1, tamerSide = -1;
  int32_t senseMask = 15;
  const void* hearing = nullptr;  // not saved
  std::vector<SContSpellInfo> contSpells;
  int32_t idleCounter = 0;
  int32_t orderStartTick = 0;
  int32_t cachedMoveKey = kNoCachedKey;
  SL0AnimList cachedMove;
  int32_t cachedIdleKey = kNoCachedKey;
  SL0AnimList cachedIdle;
  void (CUnitServer::*onAnimationEnd)() = nullptr;
  // What onAnimationEnd may point at to reach a layer above: the installed
  // hook, called with the unit's key (the town's gestures install theirs).
  static inline void (*animationEndHook)(int32_t key) = nullptr;
  void CallAnimationEndHook();
  uint32_t knownEnemies = 0;
  CUnitAI ai;
  SUnitAlarmState alarm;

  // The animation flags last given to the unit (-1 none yet; not saved).
  int32_t shownPaused = -1, shownMode = -1;
  // Every event code the half had to send, with or without a player (not
  // saved; tests read it).
  std::vector<int32_t> sentEvents;
  // Calls of the parts still to come, recorded for tests.
  std::vector<std::string> calls;

 private:
  void SendRoutePreview(const SUnitRoute* shown, const Vec3& point, int32_t kind, int32_t failure, float approachTime);
  void PutBack(const std::vector<CMapObject*>& list);
  bool IsScriptObjectOfPlayer(CMapObject* object) const;
  // A dead unit leaves every player's script-object list.
  void RemoveFromScriptLists();
  bool IsBodyTaken(CMapObject* body) const;
  void DrawWeapon();
  // Plays the reaction to a pending hit.
  void Flinch();
  void RouteStep();
  void RunStep();
  void StopRunning();
  void StrikeStep();
  int BlockedBy(CUnit& blocker, int answer, bool& marking);
  bool QueueLeadsBackTo(CUnit& start) const;
  uint32_t WeaponBitOfUnit() const;
  void BuildIdleList(SL0AnimList& list);
  void BuildMoveList(SL0AnimList& list);
  void BuildFall(int32_t direction, SL0AnimList& list);
  // The hit reaction of a unit on its way: humanoids that do not crawl
  // only; its entries are movement entries. Empty for others.
  void BuildHitAnim(SL0AnimList& list);
  // The category of the figure's animation the queue plays (-1: none).
  int32_t PlayingCategory() const;
  void BuildModeChange(int32_t oldMode, uint8_t oldAlert, SL0AnimList& list);
  // Appends the stance change between the modes (none for a unit without
  // one); its length in ticks, 0 when nothing was appended.
  int32_t AppendModeChange(int32_t from, uint8_t fromAlert, int32_t to, uint8_t toAlert, SL0AnimList& list);
  void ShowQueueHead();
  void ShowAnimationFlags(int32_t pausedFlag, int32_t mode);
  void EndLoopedSound();
  // A use or cast of a kind that sparkles: a particle of the plan's spell
  // skill follows the unit until the strike ends.
  void StartCastingSound();
  void SetWalkingMark(int32_t value);
  void IssueUse(int32_t kind, int32_t slot, CMapObject* target, const Vec3& point, uint8_t hurry);
  // The animation of that name in the unit's table, its number and repeats.
  bool FindNamedAnimation(const char* name, int32_t& number, int32_t& repeat);
  // The height band of an attack on the target with the weapon-less bits,
  // and the body part it aims at.
  uint32_t AttackBand(CMapObject* target, const SUnitCommand& command, int32_t& part);
  void BuildStrikeAnimation(const SUnitCommand& command, SUnitStrikePlan& plan, int32_t& hitTime);
  int LoadBody(CSave& stream);
  // Every tick and counter of the record is within the bounds a save may
  // carry.
  bool HasSaneTimes() const;
  CItem* FindItemByKey(int32_t key) const;
  CGameBase* FindEffectByKey(int32_t key) const;
};
