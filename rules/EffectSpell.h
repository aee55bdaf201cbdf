#pragma once
// CEffectSpell: the life of one applied spell at one target in the server
// world. It has no replicated state of its own: it shows itself through the
// ordinary effects it makes (a missile, emitters, walls, bolts, sounds and
// lights), hits units with attack records, marks danger areas on the AI map
// and hands some spells' effect records to their targets.
#include <cstdint>
#include <vector>

#include "foundation/ObjectBase.h"
#include "foundation/SmartPtr.h"
#include "foundation/Vector.h"
#include "objects/AttackInfo.h"
#include "objects/MapObject.h"
#include "rules/Effect.h"
#include "rules/Spell.h"

class CSave;
class CUnit;
class CWorldServer;

class CEffectSpell : public CObjectBase {
 public:
  // Phases.
  static constexpr int32_t kStart = 0, kFlight = 1, kLasting = 2, kFinished = 3;
  // Flags: while set, the spell's attacks name no attacking unit.
  static constexpr uint32_t kCasterCredited = 0x1;
  // Bytes of the zone-save record besides the spell's own record.
  static constexpr uint32_t kSaveSizeBesidesSpell = 72;

  // What a start was given; kept only while s_KeepStarts is set (tests).
  struct SStart {
    CSpell* spell;
    CMapObject* caster;
    Vec3 source;
    CMapObject* target;
    Vec3 point;
    int32_t extra;
  };
  static inline bool s_KeepStarts = false;
  static inline std::vector<SStart> s_Starts;

  CEffectSpell() = default;
  CEffectSpell(const CEffectSpell&) = delete;
  ~CEffectSpell() override;
  // A spell effect holds effects in its world: a copy would share them, so
  // a copy starts empty and does nothing.
  void Reset() override;
  CObjectBase* Clone() const override { return new CEffectSpell; }

  void Init(CWorldServer* world, CSpell* spell, CMapObject* caster, const Vec3& position, CMapObject* target,
            const Vec3& targetPoint, int32_t continuous);
  // 1 while the spell effect goes on, 0 when it has finished.
  int Update();
  void Save(CSave& stream);
  // Reads a record into the world being loaded and places its area again;
  // 0 for a record cut short or out of range.
  int Load(CSave& stream, CWorldServer& world);
  // 0 when the object is the target (the world drops the spell effect).
  bool OnObjectRemoved(CMapObject* object);
  void SendCasterEvent(int32_t code);

  // The spell's prototype index.
  int Kind() const { return m_Spell.GetPrototypeIndex(); }
  float GetPowerFactor() const;
  float GetAreaFactor() const;
  Vec3 GetRiseVelocity() const;
  Vec3 GetLightColour() const;

  void BuildAttack(SUnitAttack& record) const;
  void DeliverAttack(SUnitAttack& record, CUnit* unit);
  void HitTarget();
  void HitArea();
  void HitLine(const Vec3& direction);

  // Effect makers (null when the manager makes none).
  CEffect* PlaySound(const char* name, const Vec3& point, const Vec3& velocity, float nearDistance = 10.0f,
                     float farDistance = 50.0f);
  CEffect* PlaySoundSequence(const Vec3& point, const Vec3& velocity, const char* leadIn, const char* name,
                             int32_t count, float nearDistance = 10.0f, float farDistance = 50.0f);
  CEffect* MakeLight(const Vec3& point, const Vec3& colour, float range, const Vec3& velocity);
  CEffect* MakeMissile(const Vec3& start, CMapObject* target, int32_t particleType, float particleSize,
                       const char* soundName, const Vec3& colour, float lightRange);
  CEffect* MakeTargetLightning(const Vec3& start, CMapObject* target, CMapObject* caster, float power,
                               uint8_t boltFlag);
  CEffect* MakeLightning(const Vec3& start, const Vec3& end, float width);
  CEffect* MakeSightDisplay(int32_t first, int32_t second);
  // A particle emitter (kind 74) or a particle wall (kind 90), registered;
  // the caller holds it as main effect or lets it run out.
  CEffectParticle* MakeParticle(int32_t kind, int32_t type, const Vec3& point, float size, float intensity,
                                const Vec3& velocity = {0, 0, 0});

  void SetMain(CEffect* effect);
  void ReleaseMain();
  void ReleaseSound();
  void ReleaseAll();
  void MarkArea(int kind, int place);

  void StartStep(int kind);
  void FlightStep(int kind);
  void LastingStep(int kind);

  CWorldServer* m_World = nullptr;
  uint32_t m_SpellFlags = 0;
  Vec3 m_Position = {0, 0, 0};
  CMapObjectPtr m_Target;
  CMapObjectPtr m_Caster;
  Vec3 m_TargetPoint = {0, 0, 0};
  int32_t m_Phase = kStart;
  CSpell m_Spell;
  CSmartPtr<CEffect> m_Main;
  CSmartPtr<CEffect> m_Sound;
  CSmartPtr<CEffect> m_Light;
  int32_t m_AreaMarked = 0;
  int32_t m_Timer = 0;
  uint8_t m_Continuous = 0;

 private:
  // The source point of the start step: the caster's eye, else the position.
  Vec3 SourcePoint();
  // Stores an effect into a slot, taking the one held there out of the world.
  void Hold(CSmartPtr<CEffect>& slot, CEffect* effect);
  void ReleaseSlot(CSmartPtr<CEffect>& slot);
  // The held light starts to rise.
  int32_t SpellDuration() const;
  void RiseLight();
  // Timer below -80: finished; the timer goes down by one.
  void Afterglow();
  // Units within the spell radius that area and line hits may reach.
  void CollectHittable(std::vector<CUnit*>& units);
  void ClearUp();
};
