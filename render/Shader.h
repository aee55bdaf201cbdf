#pragma once
// SShader: what a map object's client half draws with: a shading effect and
// the texture of each stage of its first pass followed by one per further
// pass, and optionally its own blending.
#include <cstdint>
#include <vector>

#include "foundation/ObjectBase.h"
#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "render/ShadingManager.h"
#include "render/Texture.h"

// A texture a shader names, and the texture the name resolved to once drawn.
struct SShaderTexture {
  CString name;
  CSmartPtr<CTexture> texture;
};

struct SShaderStage {
  // The stage's texture-coordinate index; words above 0xFFFF carry
  // generation flags and make the stage's coordinates transformed (two).
  uint32_t texCoord = 0;
  SShaderTexture texture;
};

struct SShader : public CRefCount {
  uint8_t ownBlend = 0;
  uint32_t srcBlend = 0;
  uint32_t destBlend = 0;
  CPtr<CShadingEffect> effect;
  std::vector<SShaderStage> stages;
};
