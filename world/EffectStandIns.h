#pragma once
// STAND-INS for the two effects a unit's strike makes, until the effects land
// (the effect manager stand-in makes them by kind):
//   CEffectArrowFigure  the arrow or bolt (kind 91): flies at the target and
//                       delivers the attack record on arrival
//   CEffectParticle     the particle source (kind 74): only its type, size
//                       and the unit it follows; a unit's casting sparkle
// Neither is sent to clients (the send finds no effect in range yet).
#include <cstdint>

#include "foundation/GameBase.h"
#include "foundation/Vector.h"
#include "objects/AttackInfo.h"

class CWorldServer;

// What both keep: a position, and every field back to its default when
// made and when given back.
class CStandInEffect : public CGameBase {
 public:
  int Create() override;
  void Destroy() override;
  virtual void Reset() = 0;

  Vec3 position = {0, 0, 0};
};

class CEffectArrowFigure : public CStandInEffect {
 public:
  static constexpr int32_t kKind = 91;
  // World units per frame, horizontally.
  static constexpr float kSpeed = 1.3333334f;

  // One flight step; on arrival the server world's target receives the
  // record. 0 once finished.
  int Segment() override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  void Reset() override;
  void SetTarget(int32_t id) {
    target = id;
    finished = 0;
  }
  // Aims at the target's body and sets the velocity; 1 while flying.
  int Steer();

  Vec3 velocity = {0, 0, 0};
  int32_t finished = 0;
  int32_t target = -1;
  int32_t shooter = -1;
  uint8_t fromHand = 0;
  SUnitAttack record{};
};

class CEffectParticle : public CStandInEffect {
 public:
  static constexpr int32_t kKind = 74;

  // Follows its unit; lives until it is released.
  int Segment() override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  void Reset() override;

  int32_t particleType = 0;
  float size = 1.0f;
  int32_t attached = -1;
};

// The server world of an effect made by its effect manager, or null.
CWorldServer* EffectServerWorld(const CGameBase& effect);
// Makes an effect of the kind through the world's effect manager and
// registers it with the world; null when the manager makes none.
CGameBase* MakeRegisteredEffect(CWorldServer& world, int32_t kind);
