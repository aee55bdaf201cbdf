#pragma once
// CUnitSpecific: the half of a unit (kind 72) that differs between the
// worlds: the unit server on the server (class id 62), the client half on a
// client (class id 61). The unit holds it with a reference and tells it about
// every change that matters to it; the half keeps a back pointer to its unit.
// The operations below are the slots of both halves in their order; the base
// bodies are empty or answer 0 unless noted.
#include <cstdint>

#include "foundation/GameBase.h"

class CGoneObjects;
class CMapObject;
class CPlayer;
class CUnit;
struct SAckEntry;
struct SUnitRoute;

// The attack statistics of one side of a fight, as either half answers them
// (the server's for the fight, the client's for the interface).
struct SUnitAttackStats {
  int32_t weaponClass = 0;
  int32_t damageType = 0;  // 0-6; the client answers 7 for none
  float weight = 0;
  float minDamage = 0;
  float maxDamage = 0;
  float spread = 0;
  int32_t attack = 0;
  int32_t defence = 0;  // 0 for the ranged classes 5 and 6
};

class CUnitSpecific : public CGameBase {
 public:
  static constexpr int kServerClassId = 62;
  static constexpr int kClientClassId = 61;

  int Create() override {
    owner = nullptr;
    return 1;
  }
  void Destroy() override { owner = nullptr; }

  // Slot order of the operations is part of the design; keep it.
  virtual int OnFigureReloaded() { return 1; }
  // The animation channel (channel 8) restarts at a world frame.
  virtual void RestartAnimationChannel(float) {}
  // The unit's sight value changed (neither half acts on it yet).
  virtual void UpdateSight(float) {}
  // The half's movement order; null when it keeps none.
  virtual SUnitRoute* GetRouteRecord() { return nullptr; }
  virtual void Reserved5() {}
  virtual void OnPlayerChanged(CPlayer*) {}
  // Spell effects changed; with the flag set the hit-point maximum is
  // recomputed first. 1 when the half recomputed.
  virtual int OnEffectsChanged(int) { return 0; }
  virtual int ReceiveAttack(void*, void*, void*) { return 0; }
  virtual int Heal(float) { return 0; }
  virtual void RecalcCombatValues() {}
  virtual void RecalcSpeed() {}
  virtual int32_t GetLevel() { return 0; }
  // Selects a weapon slot (-1 none); 1 when a usable weapon is drawn.
  virtual int SelectWeapon(int32_t) { return 0; }
  // An item went on (its packed type) or came off (its armour slot).
  virtual int ArmourPut(int32_t) { return 0; }
  virtual int ArmourRecompute(int32_t) { return 0; }
  // Every equipment item is gone.
  virtual void ArmourCleared() {}
  virtual int InventoryChanged() { return 0; }
  // The seven armour and four weapon appearance codes (channel 5).
  virtual void SetArmourCodes(const int32_t*, int) {}
  virtual void SetWeaponCodes(const int32_t*, int) {}
  virtual int AddWeaponCode(int32_t) { return 0; }
  virtual int RemoveWeaponCode(int32_t) { return 0; }
  virtual void RebuildSmallSkin() {}
  // The wound textures follow the body parts' hit points.
  virtual void RebuildWounds() {}
  // Equipment in slots 3-6, and in slots 0-2.
  virtual int WearsLowerArmour() { return 0; }
  virtual int WearsUpperArmour() { return 0; }
  // The hostility masks changed.
  virtual void ResetSenses() {}
  virtual int32_t GetTameStage() { return 0; }
  virtual void AdvanceAnimation(float) {}
  // A new movement order arrived (channel 10).
  virtual void OnOrderArrived() {}
  // Objects leave the world.
  virtual void OnObjectGone(const CGoneObjects&) {}
  virtual void ResetFade() {}
  // The figure's size changed (effect scale).
  virtual void OnFigureChanged() {}
  virtual void RecalcSenseFactors() {}
  // A body part lost a share of its hit points in a channel-4 update.
  virtual void OnBodyPartHit(int32_t, float, int32_t) {}
  // An electrical hit.
  virtual void Flash() {}
  virtual void LeaveBloodPrint() {}
  virtual int UpdateStateFlags() { return 0; }
  virtual int GetAttackStats(void*, int) { return 0; }
  virtual void QueuePhrase(const SAckEntry*, int32_t) {}
  virtual void ClearPhrases() {}
  // The world's environment changed: the sense factors again.
  virtual void CallSenseFactors() {}

  CUnit* owner = nullptr;
};
