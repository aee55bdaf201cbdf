#pragma once
// STAND-INS for what the unit rules read of classes that other parts of the
// game own. Each keeps only that; replace it (delete it here) when its real
// class lands:
//   CItem        items (rules/): kind, durability, hardness, weight, armour
//                and protection values, weapon class and skill bonuses
//   CPlayer      players (net/): nothing yet
//   CUnit        the unit object: item slots, active weapon, player, half
//   CUnitServer  the unit's server half (class id 62): player events
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/SmartPtr.h"
#include "objects/AttackInfo.h"
#include "objects/MapObject.h"

// Item kind codes.
constexpr int32_t kItemWeapon = 12292;
constexpr int32_t kItemArmour = 12293;
constexpr int32_t kItemQuick = 12294;

class CItem : public CGameBase {
 public:
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  // The equipment slot (0 to 6) of an armour; 0 for other items.
  virtual int32_t GetArmorSlot() const;
  // 2 for an armour of slot 0, 1 or 2, else 1.
  virtual int32_t GetArmorLayer() const;
  // The weapon class of a weapon (5 and 6 ranged, 8 unarmed); -1 for others.
  virtual int32_t GetWeaponClass() const;
  // The skill-0 or skill-1 bonus byte of the item's kind record.
  virtual int32_t GetSkillBonus(int32_t skill) const;
  // Durability loses amount / hardness (amount without a hardness).
  virtual void Wear(float amount);

  float durability = 0;
  float maxDurability = 0;
  int32_t hardness = 0;
  float weight = 0;
  // Primary [0] and secondary [1] protection per damage type, and flags.
  float protection[2][kDamageTypes] = {};
  uint32_t protectionFlags[2] = {0, 0};
  int32_t armorSlot = 0;
  int32_t weaponClass = -1;
  uint8_t skillBonus[2] = {0, 0};
};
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
};
