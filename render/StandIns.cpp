#include "render/StandIns.h"

#include <algorithm>
#include <cmath>

#include "foundation/BareName.h"
#include "foundation/Save.h"
#include "objects/StandIns.h"
#include "platform/Files.h"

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
  texture->AddRef();
  return texture;
}

CRenderResource* CTextureManager::RegisterTexture(int32_t kind, const char* name) {
  m_Registered.emplace_back(kind, name ? name : "");
  CRenderResource* texture = CreateTexture(kind);
  texture->m_Name = name ? name : "";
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

int CCamera::Create() { return 1; }
void CCamera::Destroy() {}
const char* CCamera::GetClassName() const { return "CCamera"; }
int CCamera::GetClassId() const { return 9; }

void CCamera::Save(CSave& stream) {
  for (float v : {m_LookAt.x, m_LookAt.y, m_LookAt.z, m_Position.x, m_Position.y, m_Position.z, m_Yaw})
    stream.Write<float>(v);
  for (int32_t v : m_StoredViews) stream.Write<int32_t>(v);
}

int CCamera::Load(CSave& stream) {
  bool ok = true;
  for (float* v : {&m_LookAt.x, &m_LookAt.y, &m_LookAt.z, &m_Position.x, &m_Position.y, &m_Position.z, &m_Yaw})
    ok = stream.Read(*v) && ok;
  for (int32_t& v : m_StoredViews) ok = stream.Read(v) && ok;
  return ok ? 1 : 0;
}

void CCamera::SetLookAtPoint(const Vec3& point) { m_LookAt = point; }
void CCamera::UpdateView() { ++m_ViewUpdates; }
void CCamera::KeepAboveObjects() { ++m_RaisedAboveObjects; }
void CCamera::StoreView(int32_t index) {
  if (index >= 0 && index < 8) m_StoredViews[index] = m_ViewUpdates + 1;
}
void CCamera::SetTarget(int32_t key) { m_Target = key; }
const Vec3& CCamera::GetViewPoint() { return m_LookAt; }

bool CCamera::LoadPath(const char* name, int32_t n) {
  // (stand-in: the key frames are read once camera paths land; a path is
  // known by its file alone and its first key is at time 0)
  const CString file = name ? name : "";
  if (!IsBareName(file) || !plat::FileExists("camera\\" + file)) return false;
  m_PathName = file;
  m_PathIndex = n;
  return true;
}

void CCamera::GoToPathStart() {
  m_PathIndex = 0;
  m_Flags |= kOnPath;
}

void CCamera::PlaceAt(const Vec3& position, const Vec3& target) {
  m_Position = position;
  m_LookAt = target;
}
void CCamera::SetFixed(bool fixed) { m_Fixed = fixed; }
void CCamera::ApplyView(const SCameraView& view) { m_View = view; }
void CCamera::RestoreView(int32_t index) {
  if (index >= 0 && index < 8) m_RestoredView = index;
}
void CCamera::SetYaw(float yaw) { m_Yaw = yaw; }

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
  skyColour = 0xFF000000u | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) | uint32_t(b & 0xFF);
}
