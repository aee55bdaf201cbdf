#pragma once
// STAND-INS for what the units read of classes that other parts of the game
// own. Each keeps only that; replace it (delete it here) when its real class
// lands:
//   CUnitClientSpecific  the unit's client half (class id 61): the route
//                copy that channel 10 fills, the appearance codes, the phrase
//                queue, the mouth texture; other calls recorded
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/SmartPtr.h"
#include "environment/Particle.h"
#include "objects/AckPhraseQueue.h"
#include "objects/UnitHalf.h"
#include "objects/UnitParams.h"
#include "objects/StandIns.h"
#include "objects/UnitRoute.h"
#include "render/Texture.h"
#include "rules/Item.h"

class CUnit;

using CItemPtr = CSmartPtr<CItem>;

class CUnitClientSpecific : public CUnitSpecific {
 public:
  static constexpr int kClassId = kClientClassId;
  static constexpr int32_t kMouthTextureFormat = 61;

  int Create() override;
  void Destroy() override;
  int Segment() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  void RestartAnimationChannel(float frame) override;
  SUnitRoute* GetRouteRecord() override;
  void OnPlayerChanged(CPlayer* player) override;
  int32_t GetLevel() override;
  // The unit's active weapon becomes the slot.
  int SelectWeapon(int32_t slot) override;
  int ArmourPut(int32_t code) override;
  int ArmourRecompute(int32_t slot) override;
  int InventoryChanged() override;
  void SetArmourCodes(const int32_t* codes, int n) override;
  void SetWeaponCodes(const int32_t* codes, int n) override;
  void RebuildWounds() override;
  int WearsLowerArmour() override;
  int WearsUpperArmour() override;
  void OnOrderArrived() override;
  void OnBodyPartHit(int32_t part, float lost, int32_t flags) override;
  void Flash() override;
  void QueuePhrase(const SAckEntry* entry, int32_t event) override;
  void ClearPhrases() override;
  // The unit's mouth texture, kept once found: "%smouth_%.2d" (figure name,
  // prototype skin number) for a humanoid hero, "%smouth" for others. Null
  // without a prototype or when its pixels cannot be loaded.
  CTexture* GetMouthTexture();
  // What the host tells a client's unit; recorded.
  void Announce();
  void Signal();
  void ShowActiveItem(int32_t slot);
  // (stand-in: the unit's sounds that no channel plays go once the half keeps
  // its sounds; recorded)
  void PurgeFinishedSounds();
  // The marks of the unit's last order (either may be none), counted; the
  // previous order's stop and go.
  void SetOrderMarks(CParticle* dots, CParticle* mark);

  SUnitRoute route;
  int32_t armourCodes[7] = {-1, -1, -1, -1, -1, -1, -1};
  int32_t weaponCodes[4] = {-1, -1, -1, -1};
  CAckPhraseQueue phrases;
  CSmartPtr<CTexture> mouthTexture;
  CSmartPtr<CParticle> orderDots, orderMark;
  std::vector<std::string> calls;
};

// Installs the client's maker of the unit half (72) in the client-specific
// manager.
void InstallUnitClientHalf();
