#include "world/StandIns.h"

#include "world/EffectStandIns.h"

CGameBase* CStandInManager::CreateByKind(int32_t) { return nullptr; }

const char* CEffectManager::GetClassName() const { return "CEffectManager"; }
int CEffectManager::GetClassId() const { return 50; }

CGameBase* CEffectManager::CreateByKind(int32_t kind) {
  if (kind == CEffectArrowFigure::kKind) return new CEffectArrowFigure;
  if (kind == CEffectParticle::kKind) return new CEffectParticle;
  if (kind == CEffectSound::kKind) return new CEffectSound;
  if (kind == CEffectPointLight::kKind) return new CEffectPointLight;
  if (kind == CEffectLightning::kKind) return new CEffectLightning;
  // An unknown kind is answered with null, as in the base class.
  return nullptr;
}
