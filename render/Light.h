#pragma once
// Lights: placed objects that carry the device's light record. The renderer's
// sun is a directional light; torches, quest markers, spells and effects make
// point lights through the client world's light manager. Figures are lit in
// software: before a figure is lit each light that reaches it works out its
// colours for the figure's material (UpdateColor), and the transform library
// reads them through the light pointers it is handed. The terrain adds light
// to its vertex colours with the two contribution operations.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/Vector.h"
#include "render/Base3D.h"
#include "render/Material.h"

// The device's light record, field for field as the device takes it.
struct SLightRecord {
  int32_t type;  // kPoint or kDirectional
  SColorValue diffuse;
  SColorValue specular;
  SColorValue ambient;
  Vec3 position;
  Vec3 direction;
  float range;
  float falloff;
  float attenuation0, attenuation1, attenuation2;
  float theta, phi;  // inner and outer cone angles
};
static_assert(sizeof(SLightRecord) == 104);
static_assert(offsetof(SLightRecord, diffuse) == 4 && offsetof(SLightRecord, specular) == 20);
static_assert(offsetof(SLightRecord, ambient) == 36 && offsetof(SLightRecord, position) == 52);
static_assert(offsetof(SLightRecord, direction) == 64 && offsetof(SLightRecord, range) == 76);
static_assert(offsetof(SLightRecord, attenuation0) == 84 && offsetof(SLightRecord, phi) == 100);
static_assert(std::is_trivially_copyable_v<SLightRecord>);

class CMaterial;

class CLight : public CBase3D {
 public:
  static constexpr int kClassId = 10;
  // Kinds: a light without a range, and a point light that fades to its range.
  static constexpr int32_t kKindPlain = '.';
  static constexpr int32_t kKindRanged = '1';
  // Record types.
  static constexpr int32_t kPoint = 1;
  static constexpr int32_t kDirectional = 3;
  // Flags of the object word: colour or placement changed (the owners look);
  // cleared when the light is destroyed; hidden; a quest marker's light.
  static constexpr uint32_t kChanged = 0x8;
  static constexpr uint32_t kDestroyClears = 0x20;
  static constexpr uint32_t kHidden = 0x80;
  static constexpr uint32_t kQuest = 0x200;

  using SColour = SColorValue;

  CLight();

  int Create() override { return 1; }
  void Destroy() override { m_Flags &= ~kDestroyClears; }
  const char* GetClassName() const override { return "CLight"; }
  int GetClassId() const override { return kClassId; }

  // A point light of the colour (red, green, blue) at the position; the
  // object is placed there (both frames). Returns 1. The figure drawing
  // later writes the light's place in a figure's frame into the world
  // position, which the transform library reads.
  int SetColorAndPosition(const Vec3& colour, const Vec3& position);
  // A directional light shining along the direction (normalised; a zero
  // vector stays zero); the object turns its z axis that way (both frames).
  // Returns 1.
  int SetDirectional(const Vec3& colour, const Vec3& direction);
  // The record's range with its square and the square's reciprocal. A range
  // of 0 reaches nothing: the reciprocal is then the largest float.
  void SetRange(float range);

  // The colours this light gives the material: diffuse = intensity x the
  // material's diffuse x the light's diffuse (alpha the material's), and
  // specular likewise from the material's specular (alpha 1).
  void UpdateColor(const CMaterial& material, float intensity);

  // Adds this directional light to a colour for a surface of the normal:
  // with d = -(direction . normal), nothing (alpha kept) when d is not above
  // 0, else each channel gains d x intensity x diffuse, clamped at 1, and
  // alpha becomes 0.
  SColour AddDirectional(float intensity, SColour colour, const Vec3& normal) const {
    return AddDirectionalWith(m_Record.diffuse, m_Record.direction, intensity, colour, normal);
  }
  // Adds this point light: direction is the unit vector towards the light,
  // distance the distance to it. a = 1 - distance^2 / range^2 (by the stored
  // reciprocal); nothing (alpha kept) when a is below 0; else with f = 1
  // when direction . normal > 0, else that dot + 1, each channel gains
  // f x a x intensity x diffuse, clamped at 1, and alpha becomes 0.
  SColour AddPoint(float intensity, SColour colour, const Vec3& direction, const Vec3& normal, float distance) const {
    return AddPointWith(m_Record.diffuse, m_InvRangeSquared, intensity, colour, direction, normal, distance);
  }
  // The same with another colour standing for the light's (the transform
  // library lights a figure with the effective colours).
  static SColour AddDirectionalWith(const SColour& diffuse, const Vec3& direction, float intensity, SColour colour,
                                    const Vec3& normal);
  static SColour AddPointWith(const SColour& diffuse, float invRangeSquared, float intensity, SColour colour,
                              const Vec3& direction, const Vec3& normal, float distance);

  // The luminance 0.3 red + 0.6 green + 0.1 blue of the diffuse colour; for
  // a ranged light scaled by 1 - d^2 / range^2 with d its distance to the
  // point, and 0 from its range on.
  float GetBrightnessAt(const Vec3& point) const;

  SLightRecord m_Record;
  uint32_t m_Reserved = 0;
  float m_RangeSquared;
  float m_InvRangeSquared;
  // The direction towards the sun in the frame of the figure being lit,
  // written by the figure drawing.
  Vec3 m_FigureDirection = {0, 0, 0};
  SColour m_EffectiveDiffuse = {0, 0, 0, 0};
  SColour m_EffectiveSpecular = {0, 0, 0, 1};
};

// The client world's lights.
class CLightManager : public CBaseManager {
 public:
  static constexpr int kClassId = 41;

  // A light of kind '.' or '1'; nothing for any other kind.
  CGameBase* CreateByKind(int32_t kind) override;
  // As the base, with the hidden flag of the new light cleared.
  CGameBase* CreateObject(int32_t kind, int32_t key) override;
  const char* GetClassName() const override { return "CLightManager"; }
  int GetClassId() const override { return kClassId; }

  // The keys of the quest markers' lights.
  std::vector<int32_t> m_QuestLights;
};
