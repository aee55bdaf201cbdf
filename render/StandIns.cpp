/*
 * Stands in for the renderer, the texture manager and the light manager by recording what it is
 * asked instead of drawing. Calls leave their arguments in lists or fields, or merely raise a
 * counter, and g_Renderer is the shared instance holding the renderer's record. Textures are plain
 * resource objects without picture data, and light intensity is the one result worked out from its
 * inputs.
 */
#include "render/StandIns.h"

#include <algorithm>
#include <cmath>

#include "objects/StandIns.h"

SRendererStandIn g_Renderer;

void SRendererStandIn::DrawGroundArrow(const Vec3& at, const Vec3& xAxis, const Vec3& yAxis, float size) {
  arrows.push_back({at, xAxis, yAxis, size});
}

CRenderResource::~CRenderResource() = default;

CGameBase* CTextureManager::CreateByKind(int32_t) { return nullptr; }
const char* CTextureManager::GetClassName() const { return "CTextureManager"; }
int CTextureManager::GetClassId() const { return 36; }
void CTextureManager::SetDevice(void* device) { m_Device = device; }

CRenderResource* CTextureManager::CreateTexture(int32_t format) {
  auto* texture = new CRenderResource;
  texture->m_Kind = format;
  // The texture is returned with this reference already taken.
  texture->AddRef();
  return texture;
}

CRenderResource* CTextureManager::RegisterTexture(int32_t kind, const char* name) {
  m_Registered.emplace_back(kind, name ? name : "");
  CRenderResource* texture = CreateTexture(kind);
  texture->m_Name = name ? name : "";
  // A name must be in m_Missing before it is registered, since the loaded flag is decided once,
  // here. Registering a name again makes another texture.
  if (std::find(m_Missing.begin(), m_Missing.end(), texture->m_Name) == m_Missing.end())
    texture->m_Flags |= CRenderResource::kLoaded;
  return texture;
}

void CTextureManager::SaveTexture(const char* name, int32_t size, int32_t format, const CStringArray& layers) {
  m_Saved.push_back({name ? name : "", size, format, layers});
}

void CTextureManager::ListTextureFiles() { ++m_Listings; }
void CTextureManager::DropUnusedTextures() { ++m_Drops; }
void CTextureManager::Housekeeping() { ++m_Housekeepings; }

CGameBase* CLightManager::CreateByKind(int32_t) { return nullptr; }
const char* CLightManager::GetClassName() const { return "CLightManager"; }
int CLightManager::GetClassId() const { return 38; }

float CLightManager::GetIntensityAt(const CLight& light, const Vec3& point) {
  if (light.m_Range <= 0) return 0.0f;
  const float dx = point.x - light.m_Position.x, dy = point.y - light.m_Position.y, dz = point.z - light.m_Position.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Falls off linearly: with a range of 10, a distance of 4 gives 0.6, and anything from 10 on
  // gives 0.
  return std::clamp(1.0f - d / light.m_Range, 0.0f, 1.0f);
}

void SRendererStandIn::SetSunLight(const Vec3& direction, const float sun[4], const float ambientColour[3]) {
  sunDirection = direction;
  std::copy(sun, sun + 4, sunColour);
  std::copy(ambientColour, ambientColour + 3, ambient);
  ++sunCalls;
}

void SRendererStandIn::SetFog(float start, float end) {
  fogStart = start;
  fogEnd = end;
}

void SRendererStandIn::SetSkyColor(int32_t r, int32_t g, int32_t b) {
  // Opaque 0xAARRGGBB: (16, 32, 48) gives 0xFF102030. Channels are masked, not clamped, so 256
  // becomes 0.
  skyColour = 0xFF000000u | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
}
