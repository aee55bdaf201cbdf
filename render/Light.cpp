/*
 * Sets up point and directional lights and works out what they add to a colour. The setters write
 * the device record and the object's placement together, and SetRange keeps the square and
 * reciprocal that the fading uses instead of the range. The static contribution functions read no
 * light object, so effective colours from UpdateColor can be passed in.
 */
#include "render/Light.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "render/Material.h"

namespace {

// The defaults the device's own light starts from: the square root of the
// largest float as the range, the largest float as its square and the
// (denormal) reciprocal of that square.
constexpr uint32_t kDefaultRangeBits = 0x5F7FFFFF;
constexpr uint32_t kDefaultRangeSquaredBits = 0x7F7FFFFF;
constexpr uint32_t kDefaultInvRangeSquaredBits = 0x00200000;

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

CLight::SColour Brighten(const CLight::SColour& diffuse, float k, const CLight::SColour& colour) {
  return {std::min(colour.r + k * diffuse.r, 1.0f), std::min(colour.g + k * diffuse.g, 1.0f),
          std::min(colour.b + k * diffuse.b, 1.0f), 0.0f};
}

}  // namespace

CLight::CLight() : m_Record{} {
  m_Record.range = std::bit_cast<float>(kDefaultRangeBits);
  m_Record.falloff = 1.0f;
  m_Record.attenuation0 = 1.0f;
  // Set from bits, not through SetRange, which would round the square to 0x7F7FFFFE, one step
  // below the largest float.
  m_RangeSquared = std::bit_cast<float>(kDefaultRangeSquaredBits);
  m_InvRangeSquared = std::bit_cast<float>(kDefaultInvRangeSquaredBits);
}

int CLight::SetColorAndPosition(const Vec3& colour, const Vec3& position) {
  m_Record.type = kPoint;
  m_Record.diffuse.r = colour.x;
  m_Record.diffuse.g = colour.y;
  m_Record.diffuse.b = colour.z;
  m_Record.position = position;
  PlacePosition(position);
  m_Flags |= kChanged;
  return 1;
}

int CLight::SetDirectional(const Vec3& colour, const Vec3& direction) {
  m_Record.type = kDirectional;
  m_Record.diffuse.r = colour.x;
  m_Record.diffuse.g = colour.y;
  m_Record.diffuse.b = colour.z;
  Vec3 d = direction;
  const float length = std::sqrt(Dot(d, d));
  // (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8); the test keeps a zero vector from being
  // divided by 0.
  if (length > 0) d = {d.x / length, d.y / length, d.z / length};
  m_Record.direction = d;
  TurnToward(d);
  PlaceOrientation(m_LocalOrientation);
  m_Flags |= kChanged;
  return 1;
}

void CLight::SetRange(float range) {
  m_Record.range = range;
  m_RangeSquared = range * range;
  // Range 10 gives 100 and 0.01. A range so small that its square underflows to 0 also takes the
  // largest float.
  m_InvRangeSquared = m_RangeSquared > 0 ? 1.0f / m_RangeSquared : FLT_MAX;
}

void CLight::UpdateColor(const CMaterial& material, float intensity) {
  const SColorValue& diffuse = material.m_Desc.diffuse;
  const SColorValue& specular = material.m_Desc.specular;
  const SColorValue& light = m_Record.diffuse;
  m_EffectiveDiffuse = {intensity * diffuse.r * light.r, intensity * diffuse.g * light.g,
                        intensity * diffuse.b * light.b, diffuse.a};
  // The light's diffuse colour tints the highlight too; the record's specular is not read.
  m_EffectiveSpecular = {intensity * specular.r * light.r, intensity * specular.g * light.g,
                         intensity * specular.b * light.b, 1.0f};
}

CLight::SColour CLight::AddDirectionalWith(const SColour& diffuse, const Vec3& direction, float intensity,
                                           SColour colour, const Vec3& normal) {
  const float d = -Dot(direction, normal);
  // Written as a negated test so that a NaN also leaves the colour as it came.
  if (!(d > 0)) return colour;
  return Brighten(diffuse, d * intensity, colour);
}

CLight::SColour CLight::AddPointWith(const SColour& diffuse, float invRangeSquared, float intensity, SColour colour,
                                     const Vec3& direction, const Vec3& normal, float distance) {
  const float a = 1.0f - distance * distance * invRangeSquared;
  if (a < 0) return colour;
  const float facing = Dot(direction, normal);
  // A surface turned away dims gradually: a dot of -0.25 gives 0.75 and -1 gives 0.
  const float f = facing > 0 ? 1.0f : facing + 1.0f;
  return Brighten(diffuse, f * a * intensity, colour);
}

float CLight::GetBrightnessAt(const Vec3& point) const {
  const SColorValue& c = m_Record.diffuse;
  const float luminance = 0.3f * c.r + 0.6f * c.g + 0.1f * c.b;
  if (m_Kind != kKindRanged) return luminance;
  // Measured from the local position, because figure drawing overwrites the world position.
  const Vec3 d = {point.x - m_LocalPosition.x, point.y - m_LocalPosition.y, point.z - m_LocalPosition.z};
  const float d2 = Dot(d, d);
  // With range 0 even d2 = 0 fails this test, so the division below never sees a zero square.
  if (!(d2 < m_RangeSquared)) return 0.0f;
  return luminance * (1.0f - d2 / m_RangeSquared);
}

CGameBase* CLightManager::CreateByKind(int32_t kind) {
  if (kind != CLight::kKindPlain && kind != CLight::kKindRanged) return nullptr;
  auto* light = new CLight;
  // GetBrightnessAt goes by this kind, not by the record's type, when it decides whether distance
  // counts.
  light->m_Kind = kind;
  return light;
}

CGameBase* CLightManager::CreateObject(int32_t kind, int32_t key) {
  CGameBase* object = CBaseManager::CreateObject(kind, key);
  if (object) object->m_Flags &= ~CLight::kHidden;
  return object;
}
