#pragma once
// STAND-INS for the effects the world makes, until the effects land (the
// effect manager stand-in makes them by kind):
//   CEffectArrowFigure  the arrow or bolt (kind 91): flies at the target and
//                       delivers the attack record on arrival
//   CEffectParticle     the particle source (kind 74): only its type, size
//                       and the unit it follows; a unit's casting sparkle
//   CEffectSound        a sound at a point (kind 72): its name and distances;
//                       one that does not loop ends after one step
//   CEffectPointLight   a point light (kind 75): its range and colour
//   CEffectLightning    a lightning bolt (kind 77): its two ends and width
// The last three are what zone scripts make. None is sent to clients (the
// send finds no effect in range yet).
#include <cstdint>

#include "foundation/GameBase.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "objects/AttackInfo.h"

class CMEBasicObject;
class CWorldServer;

// What all keep: a position, and every field back to its default when
// made and when given back. A state is the position, then the effect's own
// fields; a short one leaves the defaults.
class CStandInEffect : public CGameBase {
 public:
  int Create() override;
  void Destroy() override;
  int Load(CSave& stream) final;
  void Save(CSave& stream) final;
  // Lives until it is released.
  int Segment() override { return 1; }
  virtual void Reset() = 0;

  virtual void ReadState(CSave& stream) = 0;
  virtual void WriteState(CSave& stream) = 0;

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
  const char* GetClassName() const override;
  int GetClassId() const override;

  void Reset() override;
  void ReadState(CSave& stream) override;
  void WriteState(CSave& stream) override;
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
  const char* GetClassName() const override;
  int GetClassId() const override;

  void Reset() override;
  void ReadState(CSave& stream) override;
  void WriteState(CSave& stream) override;

  int32_t particleType = 0;
  float size = 1.0f;
  int32_t attached = -1;
};

class CEffectSound : public CStandInEffect {
 public:
  static constexpr int32_t kKind = 72;

  int Segment() override { return loop ? 1 : 0; }
  const char* GetClassName() const override;
  int GetClassId() const override;

  void Reset() override;
  void ReadState(CSave& stream) override;
  void WriteState(CSave& stream) override;

  CString sound;
  float nearDistance = 0;
  float farDistance = 0;
  int32_t loop = 0;
};

class CEffectPointLight : public CStandInEffect {
 public:
  static constexpr int32_t kKind = 75;

  const char* GetClassName() const override;
  int GetClassId() const override;

  void Reset() override;
  void ReadState(CSave& stream) override;
  void WriteState(CSave& stream) override;

  float range = 0;
  float colour[3] = {0, 0, 0};
};

class CEffectLightning : public CStandInEffect {
 public:
  static constexpr int32_t kKind = 77;

  const char* GetClassName() const override;
  int GetClassId() const override;

  void Reset() override;
  void ReadState(CSave& stream) override;
  void WriteState(CSave& stream) override;
  // The position is the first end.
  void SetEnds(const Vec3& from, const Vec3& to, float width);

  Vec3 end = {0, 0, 0};
  float width = 0;
};

// A stand-in effect made for a zone file's record takes its place and what
// it keeps of the record (a placed sound repeats).
void TakeZoneRecord(CGameBase& effect, const CMEBasicObject& record);

// The server world of an effect made by its effect manager, or null.
CWorldServer* EffectServerWorld(const CGameBase& effect);
// Makes an effect of the kind through the world's effect manager and
// registers it with the world; null when the manager makes none.
CGameBase* MakeRegisteredEffect(CWorldServer& world, int32_t kind);
