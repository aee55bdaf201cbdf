// The device's effect path: the current shader and the draws through its
// passes.
#include <mutex>

#include "foundation/FatalError.h"
#include "render/DXDirect3D.h"
#include "render/RenderLock.h"
#include "render/Shader.h"
#include "render/Texture.h"

bool CDXDirect3D::ApplyStateBlock(uint32_t handle) {
  plat::DxResult result = m_pDevice->ApplyStateBlock(handle);
  m_LastResult = result;
  if (result != plat::kDxOk) FatalDXError(result, "Can't apply state block %d.\n", int(handle));
  return true;
}

// The new shader is counted before the old one is released, so setting the shader that is already
// current cannot drop its last count. Without a shader DrawWithEffect draws without touching the
// texture stages; stage 1 is switched off here so that a two-stage effect used earlier does not
// keep blending its second texture into those draws.
bool CDXDirect3D::SetShader(SShader* shader) {
  if (shader != nullptr) shader->AddRef();
  if (m_pShader != nullptr) m_pShader->Release();
  m_pShader = shader;
  if (shader == nullptr) {
    SetTextureStageState(1, plat::kTssColorOp, plat::kTopDisable);
    SetTextureStageState(1, plat::kTssAlphaOp, plat::kTopDisable);
  }
  return true;
}

// Unlike SetShader(nullptr) this makes no device call, it just gives up the count and clears the
// pointer, so a second call does nothing.
void CDXDirect3D::ReleaseShader() {
  if (m_pShader != nullptr) m_pShader->Release();
  m_pShader = nullptr;
}

bool CDXDirect3D::SetTextureByRef(uint32_t stage, SShaderTexture& texture) {
  if (texture.texture == nullptr) {
    if (texture.name.empty()) return SetTexture(stage, nullptr);
    if (g_pTextureManager != nullptr) {
      // The manager's answer carries one count, which the holder takes over.
      CTexture* found = g_pTextureManager->FindTexture(texture.name.c_str());
      texture.texture = found;
      if (found != nullptr) found->Release();
    }
  }
  // A name the manager does not find leaves the reference empty: the stage is unbound, and the
  // next call looks the name up again.
  CTexture* held = texture.texture;
  return SetTexture(stage, held != nullptr ? held->GetSurface() : nullptr);
}

namespace {

// A stage's coordinates: the index word, and two transformed coordinates for
// the words that carry generation flags (the others have none).
void SetStageCoordinates(CDXDirect3D& device, uint32_t stage, uint32_t word) {
  device.SetTextureStageState(stage, plat::kTssTexCoordIndex, word);
  // The low 16 bits hold the coordinate set, so a word above 0xFFFF carries a flag: 1 reads set 1
  // untransformed, 0x20000 takes two transformed coordinates. The disable value is written too, as
  // the stage may still hold the transform of an earlier effect.
  device.SetTextureStageState(stage, plat::kTssTextureTransformFlags,
                              word > 0xFFFF ? plat::kTtffCount2 : plat::kTtffDisable);
}

}  // namespace

bool CDXDirect3D::DrawWithEffect(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                 const uint16_t* indices, uint32_t indexCount, uint32_t flags) {
  auto draw = [&] {
    const bool drawn = indices != nullptr
                           ? DrawIndexedPrimitive(type, fvf, vertices, vertexCount, indices, indexCount, flags)
                           : DrawPrimitive(type, fvf, vertices, vertexCount, flags);
    if (!drawn) FatalError("Failed to render geometry range");
  };
  SShader* shader = m_pShader;
  if (shader == nullptr || shader->effect == nullptr) {
    draw();
    return true;
  }
  CShadingEffect* effect = shader->effect;
  const int32_t passes = effect->GetPassCount();
  const int32_t stages = effect->GetFirstPassStages();
  plat::IDevice* device = m_pDevice.get();
  auto setState = [&](uint32_t state, uint32_t value) {
    plat::DxResult result = device->SetRenderState(state, value);
    if (result != plat::kDxOk) FatalDXError(result, "Can't set render state %u.\n", state);
  };
  auto getState = [&](uint32_t state) {
    uint32_t value = 0;
    plat::DxResult result = device->GetRenderState(state, &value);
    if (result != plat::kDxOk) FatalDXError(result, "Can't get render state %u.\n", state);
    return value;
  };
  // Entry i of the shader, none past its list.
  auto bindEntry = [&](uint32_t stage, size_t entry) {
    if (entry >= shader->stages.size()) return;
    SShaderStage& record = shader->stages[entry];
    SetStageCoordinates(*this, stage, record.texCoord);
    SetTextureByRef(stage, record.texture);
  };
  auto firstPass = [&] {
    // The pass's state block goes first, so the coordinate words and textures of the shader's
    // entries override what the block recorded for those stages.
    if (passes > 0) ApplyStateBlock(effect->GetPasses()[0]);
    for (int32_t s = 0; s < stages; ++s) bindEntry(uint32_t(s), size_t(s));
  };

  if (shader->ownBlend != 0) {
    setState(plat::kRsAlphaBlendEnable, 1);
    setState(plat::kRsSrcBlend, shader->srcBlend);
    setState(plat::kRsDestBlend, shader->destBlend);
  } else if (passes <= 1) {
    // One pass of its own blending: blending stays off after the draw.
    setState(plat::kRsAlphaBlendEnable, 0);
  }

  if (passes <= 1) {
    firstPass();
    draw();
    return true;
  }

  // Read after the ownBlend branch: for a shader with its own blending the values put back at the
  // end are the shader's, otherwise those found on entry.
  const uint32_t keptBlending = getState(plat::kRsAlphaBlendEnable);
  const uint32_t keptSource = getState(plat::kRsSrcBlend);
  const uint32_t keptDestination = getState(plat::kRsDestBlend);
  setState(plat::kRsAlphaBlendEnable, 1);
  setState(plat::kRsSrcBlend, shader->srcBlend);
  setState(plat::kRsDestBlend, shader->destBlend);
  firstPass();
  draw();
  for (int32_t pass = 1; pass < passes; ++pass) {
    ApplyStateBlock(effect->GetPasses()[size_t(pass)]);
    // The entries after the first pass's stages serve one later pass each, on stage 0. With 2
    // stages and 3 passes, pass 0 uses entries 0 and 1, pass 1 entry 2 and pass 2 entry 3.
    bindEntry(0, size_t(stages + pass - 1));
    draw();
  }
  setState(plat::kRsAlphaBlendEnable, keptBlending);
  setState(plat::kRsSrcBlend, keptSource);
  setState(plat::kRsDestBlend, keptDestination);
  return true;
}
