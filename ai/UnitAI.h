#pragma once
// The AI of a unit's server half: it perceives, weighs its motivations once
// per server step, lets the strongest act and checks the order it gave.
#include <cstdint>
#include <vector>

#include "ai/AISenses.h"
#include "ai/AISpellCaster.h"
#include "ai/Motivations.h"
#include "foundation/Vector.h"
#include "objects/MapObject.h"
#include "objects/UnitLogic.h"

class CSave;
class CUnit;
class CUnitServer;
class CWorld;

// What the AI last ordered.
enum EAIState : int32_t {
  kAIIdle = 0,
  kAIMoving = 1,
  kAIRally = 2,
  kAIAttacking = 3,
  kAIUsing = 4,
  kAIUsingObject = 5,
  kAIFollowing = 6,
};

class CUnitAI {
 public:
  // Format versions that decide what an AI block holds.
  static constexpr int32_t kLogicIndexVersion = 113;
  static constexpr int32_t kMaxMotivations = 16;
  static constexpr int32_t kWaitIdle = -10000;
  static constexpr int32_t kWaitTurning = -9999;
  static constexpr float kUnsetPoint = -1313.0f;

  CUnitAI() { Reset(); }
  CUnitAI(const CUnitAI&) = delete;
  CUnitAI& operator=(const CUnitAI&) = delete;

  // --- life cycle ---
  void SetUnitServer(CUnitServer* server);
  void ResetState();
  void Reset();
  CUnitServer* GetUnitServer() const { return m_UnitServer; }
  CUnit* GetUnit() const;

  // --- motivations ---
  // Replaces the one entry of the same type (or, for a duty, the first duty).
  void AddMotivation(CAIUnitMotivation* motivation);
  void RemoveMotivationOfType(int32_t type);
  void ClearMotivations();
  CAIUnitMotivation* FindMotivation(int32_t type) const;
  int32_t GetCurrentMotivationType() const { return m_Current ? m_Current->GetType() : kMotNone; }
  CAIUnitMotivation* GetCurrentMotivation() const { return m_Current.Get(); }
  CUMPatrol* GetPatrolMotivation() const { return static_cast<CUMPatrol*>(FindMotivation(kMotPatrol)); }
  CUMPlayer* GetPlayerMotivation() const { return static_cast<CUMPlayer*>(FindMotivation(kMotPlayer)); }
  CMapObject* GetAggressionTarget() const;
  CMapObject* GetFollowedObject() const;
  const std::vector<CPtr<CAIUnitMotivation>>& Motivations() const { return m_Motivations; }

  void PushUMGuard(const Vec3& point, float radius, float stayTime);
  void PushUMSentry(const Vec3& point);
  CUMPatrol* PushUMPatrol();
  void PushUMFollow(CMapObject* object);
  void PushUMSuspection();
  void PushUMAggression();
  void PushUMRevenge();
  void PushUMCorpseWatcher();
  void PushUMFear(uint8_t coward);
  void PushUMPlayer();
  void MakeGuard(const Vec3& point, float radius);
  void MakeSentry(const Vec3& point);
  void PushReactions();

  // --- the unit server, as the AI drives it (nothing without one) ---
  // Whether the current or the next command has the kind.
  bool OrderIs(int32_t state) const;
  bool LastOrderFailed() const;
  void SetAlert(uint8_t alert);
  void RaiseServerAlarm(int32_t level);
  void MoveTo(const Vec3& point, uint8_t hurry, bool withFollowers, float searchValue);
  void Stop();
  void SendPlayerEvent(int32_t code);

  // --- orders ---
  void StopAction();
  void CommandMove(const Vec3& point, int32_t a, int32_t b);
  void CommandTurn(const Vec3& point, int32_t a);
  void CommandAttack(CMapObject* target);
  void CommandFollow(CMapObject* object);
  void CommandPlayerAttack(CMapObject* target, int32_t bodyPart, uint8_t hurry);
  void CommandUseObject(CMapObject* target, int32_t kind, int32_t a, int32_t b);
  void CommandUseAt(int32_t slot, const Vec3& point, uint8_t flag);
  void CommandUseOn(int32_t slot, CMapObject* target, uint8_t flag);

  // --- events ---
  // The unit is attacked or drawn to the object: it calls for help, may raise
  // its alarm and perceives the attacker.
  void SetTarget(CMapObject* object);
  void ForceSee(CUnit* other);
  // Allies within the call-for-help radius hear of the point after 26 steps.
  void CallForHelp(const Vec3& point);
  void OnObjectGone(const CGoneObjects& gone);
  void RaiseAlarm() { m_AlarmRaised = 1; }

  // --- the step ---
  void ChooseMotivation();
  void UpdateEnemyInSight();
  // The senses' step: memory, sight, then the mark fades.
  void StepSenses();
  void StepSight();
  void StepAttack();

  void SetTerritory(const Vec3& point, float radius1, float radius2);
  bool IsNearTerritory(const Vec3& point, float distance) const;
  void GoToRally(const SAIRallyPoint& rally);
  void StepRally();
  // Keeps the unit near the followed target, stepping aside from its path.
  void StepFollow();
  // Replaces the rally's look orders with one to four random ones.
  void MakeLookOrders(SAIRallyPoint& rally, const Vec3& direction, float stayTime, bool hold);
  // A reachable point near the centre that no ally stands on.
  bool FindFreePoint(const Vec3& centre, float radius, Vec3& out);
  void IdleStep();
  int32_t FrameNumber() const;

  // --- unit logic ---
  void ApplyLogic(const SGeneralUnitLogic& record, int32_t index);
  void SetLogicRecords(const SGeneralUnitLogic* records, int32_t count);
  void SwitchLogic(int32_t index);
  void ReapplyLogic();

  // In the form of the stream's format version.
  void Save(CSave& stream) const;
  // 0 on a damaged or truncated block (unknown or repeated motivation type,
  // a second duty, a current position outside the list, counts beyond the
  // bytes left or the bounds).
  int Load(CSave& stream, CWorld* world);

  // --- fields, in the saved order's terms ---
  CUnitServer* m_UnitServer = nullptr;
  int32_t m_State = kAIIdle;
  SAIRallyPoint m_Rally;
  int32_t m_Wait = kWaitIdle;
  CMapObjectPtr m_ActionTarget;
  CMapObjectPtr m_EventTarget;
  uint8_t m_AlarmRaised = 0;
  int8_t m_AlarmStartPoint = 0;
  uint8_t m_LogicIndex = 0;
  uint8_t m_ActivateOnApply = 0;
  float m_CallForHelpRadius = 10.0f;
  int32_t m_AlarmMode = 0;
  int32_t m_AlarmCountdown = 1;
  float m_TerritoryRadius[2] = {100000.0f, 100000.0f};
  float m_Pace = 1.0f;
  Vec3 m_TerritoryPrevious = {0, 0, 0};
  Vec3 m_TerritoryCurrent = {0, 0, 0};
  int32_t m_PathRetry = 0;
  int32_t m_FollowSteps = 0;
  std::vector<CPtr<CAIUnitMotivation>> m_Motivations;
  CPtr<CAIUnitMotivation> m_Current;
  std::vector<SGeneralUnitLogic> m_LogicRecords;
  CAISpellCaster m_SpellCaster;
  CAISenses m_Senses;
  uint8_t m_EnemyInSight = 0;
};
