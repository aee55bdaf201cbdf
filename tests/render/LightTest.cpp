/*
 * Checks a light from its defaults through its setters to the colours and brightness it yields,
 * then the manager that makes and pools lights. The setters fill the device record and keep
 * derived values, such as the inverse squared range and the orientation, in step with it. The
 * lighting methods then read that state, so each test sets colour, placement and range before it
 * asks for a result. A light's kind, chosen when the manager creates it, decides whether its
 * brightness fades with distance.
 */
#include "render/Light.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "render/Material.h"

namespace {

TEST(LightTest, AFreshLightCarriesTheDeviceDefaults) {
  const CLight light;
  EXPECT_EQ(light.GetClassId(), 10);
  EXPECT_STREQ(light.GetClassName(), "CLight");
  const SLightRecord& r = light.m_Record;
  EXPECT_EQ(r.type, 0);
  // Bit patterns are compared because the values sit at the limits of float. The range is just
  // below 2^64, the squared range is the largest finite float, and the inverse, 2^-128, is
  // subnormal and would be lost if rounded to zero.
  EXPECT_EQ(std::bit_cast<uint32_t>(r.range), 0x5F7FFFFFu);
  EXPECT_EQ(std::bit_cast<uint32_t>(light.m_RangeSquared), 0x7F7FFFFFu);
  EXPECT_EQ(std::bit_cast<uint32_t>(light.m_InvRangeSquared), 0x00200000u);
  EXPECT_EQ(r.falloff, 1.0f);
  EXPECT_EQ(r.attenuation0, 1.0f);
  // Everything else of the record is zero.
  SLightRecord zeroed = r;
  // Clearing the three fields checked above lets one memcmp cover the rest of the record,
  // including fields added later.
  zeroed.range = zeroed.falloff = zeroed.attenuation0 = 0;
  const SLightRecord zero{};
  EXPECT_EQ(std::memcmp(&zeroed, &zero, sizeof zero), 0);
  EXPECT_EQ(light.m_Reserved, 0u);
}

TEST(LightTest, SettersPlaceTheLightAndMarkItChanged) {
  CLight lamp;
  EXPECT_EQ(lamp.SetColorAndPosition({0.1f, 0.2f, 0.3f}, {1, 2, 3}), 1);
  EXPECT_EQ(lamp.m_Record.type, CLight::kPoint);
  EXPECT_EQ(lamp.m_Record.diffuse.g, 0.2f);
  EXPECT_EQ(lamp.m_Record.position.z, 3.0f);
  EXPECT_EQ(lamp.m_Position.y, 2.0f) << "the placement follows the record";
  // Equality, not a bit test: the setter must raise kChanged and leave the other flags down.
  EXPECT_EQ(lamp.m_Flags, CLight::kChanged);
  lamp.SetRange(0);
  EXPECT_GT(lamp.m_InvRangeSquared, 1e38f) << "no range reaches nothing, and never divides by zero";

  CLight sun;
  // The vector has length 5, so the stored direction must be normalised to (0.6, 0, 0.8).
  EXPECT_EQ(sun.SetDirectional({1, 1, 1}, {3, 0, 4}), 1);
  EXPECT_EQ(sun.m_Record.type, CLight::kDirectional);
  EXPECT_FLOAT_EQ(sun.m_Record.direction.x, 0.6f);
  EXPECT_FLOAT_EQ(sun.m_Record.direction.z, 0.8f);
  // The z axis of the orientation now points along the direction.
  const CQuaternion& q = sun.m_LocalOrientation;
  // These three expressions are the rotated z axis of a unit quaternion, that is, the third column
  // of its rotation matrix.
  EXPECT_NEAR(2 * (q.w * q.y + q.x * q.z), 0.6f, 1e-6f);
  EXPECT_NEAR(2 * (q.y * q.z - q.w * q.x), 0.0f, 1e-6f);
  EXPECT_NEAR(q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z, 0.8f, 1e-6f);
  EXPECT_EQ(sun.m_Flags, CLight::kChanged);
  // Normalising a zero vector naively would divide 0 by 0 and leave NaN in the record.
  sun.SetDirectional({1, 1, 1}, {0, 0, 0});
  EXPECT_EQ(sun.m_Record.direction.x, 0.0f) << "a zero direction stays zero";
  EXPECT_FALSE(std::isnan(sun.m_Record.direction.z));
}

TEST(LightTest, UpdateColorGivesTheMaterialsColoursUnderTheLight) {
  CMaterial material;
  material.m_Desc.diffuse = {0.5f, 1.0f, 0.25f, 0.4f};
  material.m_Desc.specular = {1.0f, 0.5f, 0.0f, 0.9f};
  CLight light;
  light.SetColorAndPosition({1.0f, 0.5f, 0.5f}, {});
  // Each channel is material x light x intensity: diffuse green is 1.0 x 0.5 x 0.5 = 0.25 and
  // specular green 0.5 x 0.5 x 0.5 = 0.125. Alpha stays out of the product: diffuse takes the
  // material's 0.4 unscaled, and specular takes 1 rather than the material's 0.9.
  light.UpdateColor(material, 0.5f);
  EXPECT_FLOAT_EQ(light.m_EffectiveDiffuse.r, 0.25f);
  EXPECT_FLOAT_EQ(light.m_EffectiveDiffuse.g, 0.25f);
  EXPECT_FLOAT_EQ(light.m_EffectiveDiffuse.b, 0.0625f);
  EXPECT_EQ(light.m_EffectiveDiffuse.a, 0.4f) << "the material's alpha";
  EXPECT_FLOAT_EQ(light.m_EffectiveSpecular.r, 0.5f);
  EXPECT_FLOAT_EQ(light.m_EffectiveSpecular.g, 0.125f);
  EXPECT_EQ(light.m_EffectiveSpecular.a, 1.0f);
}

TEST(LightTest, ContributionsFollowFacingRangeAndSaturation) {
  CLight light;
  // Red is only 0.5 so that one channel stays below saturation: over grey it gives 0.2 + 0.5 =
  // 0.7, while green and blue reach 1.2 and are held at 1.
  light.SetDirectional({0.5f, 1, 1}, {0, 0, -1});  // shining down
  light.SetRange(2);
  const CLight::SColour grey = {0.2f, 0.2f, 0.2f, 0.7f};
  const Vec3 up = {0, 0, 1}, down = {0, 0, -1};
  // Alpha tells two outcomes apart. A light that is skipped returns the input whole, alpha 0.7
  // included; a light that is evaluated clears alpha even when it adds nothing, as a point light
  // does exactly at its range of 2.
  const struct {
    CLight::SColour got, want;
    const char* what;
  } cases[] = {
      {light.AddDirectional(1, grey, up), {0.7f, 1.0f, 1.0f, 0}, "facing: adds and clears alpha"},
      {light.AddDirectional(1, grey, down), grey, "facing away: unchanged, alpha too"},
      {light.AddDirectional(1, grey, {1, 0, 0}), grey, "edge-on: unchanged"},
      {light.AddDirectional(2, {0.9f, 0.9f, 0.9f, 1}, up), {1, 1, 1, 0}, "saturates at 1"},
      {light.AddPoint(1, grey, up, up, 3), grey, "beyond the range: unchanged"},
      {light.AddPoint(1, grey, up, up, 2), {0.2f, 0.2f, 0.2f, 0}, "at the range: nothing added, alpha 0"},
      {light.AddPoint(0.5f, grey, up, up, 0), {0.45f, 0.7f, 0.7f, 0}, "at the centre: the colour times intensity"},
      {light.AddPoint(1, grey, down, up, 0), {0.2f, 0.2f, 0.2f, 0}, "facing away from a point light: factor 0"},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(c.got.r, c.want.r) << c.what;
    EXPECT_FLOAT_EQ(c.got.g, c.want.g) << c.what;
    EXPECT_FLOAT_EQ(c.got.b, c.want.b) << c.what;
    EXPECT_FLOAT_EQ(c.got.a, c.want.a) << c.what;
  }
}

TEST(LightTest, BrightnessFadesOnlyForRangedLights) {
  CLightManager manager;
  manager.AddRef();
  auto* plain = static_cast<CLight*>(manager.CreateObject('.', kKeyNone));
  auto* ranged = static_cast<CLight*>(manager.CreateObject('1', kKeyNone));
  ASSERT_TRUE(plain && ranged);
  for (CLight* light : {plain, ranged}) {
    light->SetColorAndPosition({1.0f, 0.5f, 0.0f}, {10, 0, 0});  // luminance 0.6
    // Both lights get the same range, so only their kind can explain a difference. For the ranged
    // one the factor is 1 - d² / 16; at distance 10 that would be negative and must be held at 0.
    light->SetRange(4);
  }
  const struct {
    const CLight* light;
    Vec3 at;
    float want;
  } cases[] = {
      {plain, {10, 0, 0}, 0.6f},  {plain, {1000, 0, 0}, 0.6f},  // no range: everywhere alike
      {ranged, {10, 0, 0}, 0.6f}, {ranged, {10, 2, 0}, 0.45f},  // 0.6 x (1 - 4 / 16)
      {ranged, {10, 0, 4}, 0.0f}, {ranged, {20, 0, 0}, 0.0f},   // at and past the range
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(c.light->GetBrightnessAt(c.at), c.want) << char(c.light->GetKind()) << " " << c.at.x;
}

TEST(LightTest, TheManagerMakesLightsOfItsTwoKindsOnly) {
  CLightManager manager;
  manager.AddRef();
  EXPECT_EQ(manager.GetClassId(), 41);
  EXPECT_STREQ(manager.GetClassName(), "CLightManager");
  EXPECT_EQ(manager.CreateObject('A', kKeyNone), nullptr);
  EXPECT_EQ(manager.CreateObject(0, kKeyNone), nullptr);
  for (int32_t kind : {'.', '1'}) {
    auto* light = dynamic_cast<CLight*>(manager.CreateObject(kind, kKeyNone));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetKind(), kind);
    // Hidden and released: the next light of the kind is the pooled one,
    // shown again.
    light->AddRef();
    // Hidden is set to prove that reuse resets it, and kDestroyClears to prove that the last
    // release clears it.
    light->m_Flags |= CLight::kHidden | CLight::kDestroyClears;
    light->Release();
    // Reading the light after its release works only because the manager pools it instead of
    // freeing it.
    EXPECT_EQ(light->m_Flags & CLight::kDestroyClears, 0u) << "destroying clears its flag";
    auto* again = static_cast<CLight*>(manager.CreateObject(kind, kKeyNone));
    EXPECT_EQ(again->m_Flags & CLight::kHidden, 0u);
  }
}

}  // namespace
