// STAND-IN of the shading effects: until the shading manager lands, a draw
// through the current effect is one plain draw. Delete this file when
// CDXDirect3D::DrawWithEffect is defined with the shading manager.
#include "render/DXDirect3D.h"

bool CDXDirect3D::DrawWithEffect(uint32_t type, uint32_t fvf, const void* vertices, uint32_t count,
                                 const uint16_t* indices, uint32_t indexCount, uint32_t flags) {
  return DrawIndexedPrimitive(type, fvf, vertices, count, indices, indexCount, flags);
}
