#include "render/StandIns.h"

#include <algorithm>
#include <cmath>

#include "foundation/BareName.h"
#include "foundation/Save.h"
#include "objects/StandIns.h"
#include "platform/Files.h"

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
