#pragma once
// The motivations of a unit's AI: each step the AI asks every one for its
// power and lets the strongest act. Duties (guard, patrol, sentry, follow)
// keep a unit busy when nothing disturbs it; the others answer what the
// senses report or what a player orders.
#include <cstdint>
#include <vector>

#include "foundation/ObjectBase.h"
#include "foundation/Vector.h"
#include "objects/MapObject.h"

class CSave;
class CUnit;
class CUnitAI;
class CWorld;

struct SAITurnLookOrder {
  float angle = 0;  // radians from the x axis in the ground plane
  int32_t turnParameter = 0;
  float wait = 0;  // server frames after the turn
  uint8_t hold = 0;
};

struct SAIRallyPoint {
  // Format version from which each look order carries its hold flag.
  static constexpr int32_t kHoldVersion = 68;

  Vec3 point = {0, 0, 0};
  std::vector<SAITurnLookOrder> orders;

  void AddLookOrder(float angle, float wait, int32_t turnParameter, bool hold);
  void Save(CSave& stream) const;
  // 0 on a truncated record or an order count beyond the bytes left.
  int Load(CSave& stream);
};

enum EMotivationType : int32_t {
  kMotGuard = 0,
  kMotPatrol = 1,
  kMotSentry = 2,
  kMotSuspection = 3,
  kMotAggression = 4,
  kMotCorpseWatcher = 5,
  kMotPlayer = 6,
  kMotFear = 7,
  kMotTamed = 8,
  kMotNone = 9,
  kMotFollow = 10,
};

// The text of a type in the change log; empty for an unknown type.
const char* MotivationLogName(int32_t type);

class CAIUnitMotivation : public CObjectBase {
 public:
  ~CAIUnitMotivation() override;
  virtual int32_t GetPower(CUnitAI& ai) = 0;
  virtual void Act(CUnitAI&) {}
  // Drops the AI's action target and order.
  virtual void Activate(CUnitAI& ai);
  virtual void Deactivate(CUnitAI&) {}
  virtual int32_t GetType() const = 0;
  virtual bool IsDuty() const { return false; }
  virtual void OnObjectGone(const CGoneObjects&) {}
  // 0 on a truncated or damaged record.
  virtual int Load(CSave&, CWorld*) { return 1; }
  virtual void Save(CSave&) const {}

  // A motivation of the type with its defaults; null for an unknown type.
  static CAIUnitMotivation* Create(int32_t type);
};

class CUMDuty : public CAIUnitMotivation {
 public:
  int32_t GetPower(CUnitAI&) override { return 50; }
  // Also clears the alert that the reactive motivations raise.
  void Activate(CUnitAI& ai) override;
  bool IsDuty() const override { return true; }
};

class CUMGuard : public CUMDuty {
 public:
  // Format version from which the failure counter is saved.
  static constexpr int32_t kCounterVersion = 102;
  void Reset() override { counter = 0; }
  CObjectBase* Clone() const override { return new CUMGuard(*this); }
  void Act(CUnitAI& ai) override;
  int32_t GetType() const override { return kMotGuard; }
  int Load(CSave& stream, CWorld* world) override;
  void Save(CSave& stream) const override;

  Vec3 point = {0, 0, 0};
  float radius = 0;
  float stayTime = 0;
  int32_t counter = 0;
};

class CUMPatrol : public CUMDuty {
 public:
  void Reset() override {
    points.clear();
    index = 0;
  }
  CObjectBase* Clone() const override { return new CUMPatrol(*this); }
  int32_t GetPower(CUnitAI& ai) override;
  void Act(CUnitAI& ai) override;
  int32_t GetType() const override { return kMotPatrol; }
  int Load(CSave& stream, CWorld* world) override;
  void Save(CSave& stream) const override;

  // A rally point at the centre of the point's half-unit cell, height 0.
  void AddPoint(const Vec3& point);
  // The points again from last to first: the route runs there and back.
  void AddReturnRoute();

  std::vector<SAIRallyPoint> points;
  int32_t index = 0;
};

class CUMSentry : public CUMDuty {
 public:
  void Reset() override {}
  CObjectBase* Clone() const override { return new CUMSentry(*this); }
  void Act(CUnitAI& ai) override;
  int32_t GetType() const override { return kMotSentry; }
  int Load(CSave& stream, CWorld* world) override;
  void Save(CSave& stream) const override;

  Vec3 point = {0, 0, 0};
};

class CUMFollow : public CUMDuty {
 public:
  void Reset() override { object.Release(); }
  CObjectBase* Clone() const override { return new CUMFollow(*this); }
  void Act(CUnitAI& ai) override;
  int32_t GetType() const override { return kMotFollow; }
  void OnObjectGone(const CGoneObjects& gone) override;
  int Load(CSave& stream, CWorld* world) override;
  void Save(CSave& stream) const override;

  CMapObjectPtr object;
};

class CUMSuspection : public CAIUnitMotivation {
 public:
  void Reset() override {}
  CObjectBase* Clone() const override { return new CUMSuspection(*this); }
  int32_t GetPower(CUnitAI& ai) override;
  void Act(CUnitAI& ai) override;
  void Activate(CUnitAI& ai) override;
  void Deactivate(CUnitAI& ai) override;
  int32_t GetType() const override { return kMotSuspection; }
  int Load(CSave& stream, CWorld* world) override;
  void Save(CSave& stream) const override;

  Vec3 point = {0, 0, 0};
  int32_t level = 0;
};

// An attack to carry out: a spell slot (-1: the weapon) on a target.
struct SAIAttackChoice {
  int32_t slot = -1;
  CMapObject* target = nullptr;  // not owned
};

class CUMAggression : public CAIUnitMotivation {
 public:
  void Reset() override {
    target.Release();
    choice = SAIAttackChoice();
    revenge = 0;
  }
  CObjectBase* Clone() const override { return new CUMAggression(*this); }
  int32_t GetPower(CUnitAI& ai) override;
  void Act(CUnitAI& ai) override;
  void Activate(CUnitAI& ai) override;
  void Deactivate(CUnitAI& ai) override;
  int32_t GetType() const override { return kMotAggression; }
  void OnObjectGone(const CGoneObjects& gone) override;
  int Load(CSave& stream, CWorld* world) override;
  void Save(CSave& stream) const override;

  CMapObjectPtr target;
  uint8_t revenge = 0;
  SAIAttackChoice choice;
};

class CUMCorpseWatcher : public CAIUnitMotivation {
 public:
  void Reset() override {}
  CObjectBase* Clone() const override { return new CUMCorpseWatcher; }
  int32_t GetPower(CUnitAI& ai) override;
  int32_t GetType() const override { return kMotCorpseWatcher; }
};

class CUMFear : public CAIUnitMotivation {
 public:
  static constexpr int32_t kCowardVersion = 83;
  static constexpr int32_t kFleePointVersion = 112;
  static constexpr float kNoPoint = -1313.0f;

  void Reset() override { *this = CUMFear(); }
  CUMFear() = default;
  CUMFear(const CUMFear& other) = default;
  CUMFear& operator=(const CUMFear& other) = default;
  CObjectBase* Clone() const override { return new CUMFear(*this); }
  int32_t GetPower(CUnitAI& ai) override;
  void Act(CUnitAI& ai) override;
  void Activate(CUnitAI& ai) override;
  void Deactivate(CUnitAI& ai) override;
  int32_t GetType() const override { return kMotFear; }
  int Load(CSave& stream, CWorld* world) override;
  void Save(CSave& stream) const override;

  // A ranged unit that can shoot, run and has no spell ready steps back from
  // an enemy too close: the power's fourth step, which draws the flee point.
  static bool CanStepBack(const CUnit& unit);
  bool StepsBack(CUnitAI& ai, CUnit& unit, CUnit* nearest);

  float fleeDistance = 10.0f;
  float scatter = 3.0f;
  Vec3 hazard = {kNoPoint, 0, 0};
  float flee[3] = {0, 0, 0};  // x, y and the mark: 1.0 while a flee point waits
  uint8_t coward = 0;
};

class CUMPlayer : public CAIUnitMotivation {
 public:
  // Saves of these versions hold a script object group after the order kind.
  static constexpr int32_t kGroupFirstVersion = 70;
  static constexpr int32_t kGroupLastVersion = 93;

  void Reset() override {
    attackTarget.Release();
    followed.Release();
    point = {0, 0, 0};
    orderKind = 0;
    hurry = 0;
  }
  CObjectBase* Clone() const override { return new CUMPlayer(*this); }
  int32_t GetPower(CUnitAI&) override { return 10; }
  void Act(CUnitAI& ai) override;
  int32_t GetType() const override { return kMotPlayer; }

  // The player's orders; a point that is not finite orders nothing.
  void Move(CUnitAI& ai, const Vec3& point, bool withFollowers, uint8_t hurry, const Vec3& offset);
  // A move whose units set out together: while followers lag behind, the unit
  // waits for them.
  void MoveTogether(CUnitAI& ai, const Vec3& point, bool withFollowers, uint8_t hurry, const Vec3& offset);
  void Attack(CUnitAI& ai, CMapObject* target, int32_t bodyPart, uint8_t hurry);
  void UseObject(CUnitAI& ai, CMapObject* object, int32_t kind, int32_t value, uint8_t hurry);
  void UseOn(CUnitAI& ai, int32_t slot, CMapObject* target, uint8_t hurry);
  void UseAt(CUnitAI& ai, int32_t slot, const Vec3& point, uint8_t hurry);
  // Refuses (and logs) a target whose chain of followed units leads back here.
  bool SetFollowTarget(CUnitAI& ai, CMapObject* object);
  void StopOrder(CUnitAI& ai);
  void AttackStep(CUnitAI& ai);
  bool TestPath(CUnitAI& ai, const Vec3& from, const Vec3& to);
  bool IsGroupTogether(CUnitAI& ai, bool wide);
  // The unit, the units it follows upward and those following them.
  static void CollectFollowGroup(CUnitAI& ai, std::vector<CUnit*>& out);
  static void CollectPartyEnemies(CUnitAI& ai, std::vector<CUnit*>& list);
  // Steps shared by both moves: the point (the unit's own place around it when
  // reachable), hurry, and what the order ends; false for a point not finite.
  bool TakeMoveOrder(CUnitAI& ai, int32_t kind, const Vec3& point, uint8_t hurry, const Vec3& offset);
  void OnObjectGone(const CGoneObjects& gone) override;
  int Load(CSave& stream, CWorld* world) override;
  void Save(CSave& stream) const override;

  CMapObjectPtr attackTarget;
  CMapObjectPtr followed;
  Vec3 point = {0, 0, 0};
  int32_t orderKind = 0;  // 0 none, 1 move, 2 move as a group
  uint8_t hurry = 0;
};

class CUMTamed : public CUMPlayer {
 public:
  CObjectBase* Clone() const override { return new CUMTamed(*this); }
  int32_t GetPower(CUnitAI&) override { return 100000000; }
  int32_t GetType() const override { return kMotTamed; }
};
