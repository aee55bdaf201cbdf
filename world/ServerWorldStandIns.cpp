#include "world/ServerWorldStandIns.h"

#include "objects/MapObject.h"

SLoadingDisplay g_LoadingDisplay;

void ShowLoadingProgress(int32_t stage) {
  if (!g_LoadingDisplay.suppressed) g_LoadingDisplay.stages.push_back(stage);
}

CEffectSpell::~CEffectSpell() = default;

int CEffectSpell::Start(CWorldServer*, CSpell* spell, CMapObject* caster, const Vec3& source, CMapObject* target,
                        const Vec3& point, int32_t extra) {
  s_Starts.push_back({spell, caster, source, target, point, extra});
  m_Target = target;
  return m_Steps > 0 ? 1 : 0;
}

int CEffectSpell::Update() { return --m_Steps > 0 ? 1 : 0; }

int CEffectSpell::OnObjectsRemoved(const CGoneObjects& gone) {
  if (!gone.Contains(m_Target)) return 1;
  m_Target = nullptr;
  return 0;
}

void CEffectSpell::Save(CSave& stream) { stream.Write<int32_t>(m_Steps); }

int CEffectSpell::Load(CSave& stream) {
  m_Steps = stream.Read<int32_t>();
  return stream.ok ? 1 : 0;
}
