#pragma once
// STAND-INS for what the unit rules read of classes that other parts of the
// game own. Each keeps only that; replace it (delete it here) when its real
// class lands:
//   CPlayer      players (net/): nothing yet
//   CUnit        the unit object: item slots, active weapon, player, half;
//                for the AI map its radius, movement layer, dead and walking
//                marks, movement factors and uniform-cost flag
//   SUnitRoute, SRouteUnit  the unit's route record (order and route state)
//   CUnitServer  the unit's server half (class id 62): player events
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <deque>
#include <vector>

#include "ai/AITypes.h"
#include "foundation/GameBase.h"
#include "foundation/SmartPtr.h"
#include "objects/AttackInfo.h"
#include "foundation/Vector.h"
#include "objects/MapObject.h"
#include "rules/Item.h"

using CItemPtr = CSmartPtr<CItem>;

class CPlayer {
 public:
  virtual ~CPlayer();
};

class CUnitServer : public CGameBase {
 public:
  static constexpr int kClassId = 62;
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override;
  int GetClassId() const override;
  // Codes 0-41 and 48; the stand-in records them (no player protocol yet).
  virtual void SendPlayerEvent(int32_t code);

  std::vector<int32_t> sentEvents;
};

class CUnit : public CMapObject {
 public:
  static constexpr int kClassId = 80;
  static constexpr int kWeaponSlots = 4, kQuickSlots = 4, kSpellSlots = 8, kEquipmentSlots = 7;

  CUnit();
  const char* GetClassName() const override;
  int GetClassId() const override;

  virtual bool HasPlayer() const;
  int IsDead() override;
  virtual int IsWalking();
  // The walker's speed factor and turn factor for the ordered movement mode.
  virtual void GetStanceFactors(float& speed, float& turn);
  // For a unit with a player: takes off every equipment item and weapon whose
  // durability rounds to 0 or below (later weapons move down; without one
  // the active weapon becomes -1) and answers them; the player's inventory
  // receives them once players exist.
  virtual std::vector<CItemPtr> DropBrokenItems();
  // The item in equipment slot i, or null.
  CItem* GetEquipped(int i) const;

  std::vector<CItemPtr> weapons, quickItems, spells, equipment;
  int32_t activeWeapon = -1;
  CPlayer* player = nullptr;
  CGameBase* half = nullptr;  // the unit's half (a CUnitServer on the server); not counted
  int32_t m_DeadFlag = 0;
  int32_t m_WalkingMark = 0;
  int32_t m_MoveLayer = 3;
  float m_Radius = 0.5f;
  // The uniform-cost flag: the unit server sets it around some searches.
  int32_t m_TempPathValue = 0;
  float m_SpeedFactor = 0.1f;
  float m_TurnFactor = 0.1f;
  // The unit's side (0-31) and sight range, as the server world reads them.
  int32_t m_Side = 0;
  float m_SightRange = 10.0f;
};

// One cell of a route.
struct SRouteUnit {
  int16_t x = 0;
  int16_t y = 0;
  uint16_t speed = 0;  // 512 = normal
  uint16_t flags = 0;  // bit 0 liquid, bit 1 slow terrain
  bool operator==(const SRouteUnit&) const = default;
};
using CRouteList = std::deque<SRouteUnit>;

// The unit's movement order followed by its planned route.
struct SUnitRoute {
  // The movement order.
  int32_t type = 0;  // 0 stand facing, 2 path
  float point[2] = {0, 0};
  float angle = 0;
  int32_t startTime = 0;
  float valueA = 0, valueB = 0;
  int32_t valueC = 0;
  CRouteList route;

  // The route state that the path search fills.
  CRouteList cellRoute;
  CRouteList chunk;
  float endPoint[2] = {0, 0};  // cell units
  Vec3 target = {0, 0, 0};
  uint8_t lastChunk = 1;
  uint8_t replan = 0;
  uint8_t retry = 0;
  uint8_t searchRetry = 1;
  std::vector<SAIGraphVertice> excluded;
  int32_t routeCost = 0;
  // Where the walker heads for with the current chunk (cell units).
  float currentGoal[2] = {0, 0};

  // Empties the routes and resets the order and route state; keeps the target.
  void Clear();
  // Restarts the trajectory at a position (world units) facing a direction:
  // a stand order there.
  void RestartTrajectory(const Vec3& position, const Vec3& direction);
};
