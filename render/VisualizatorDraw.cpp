// The renderer's draw operations: figures, 3D line strips, lightning strips,
// particles, the ground arrow, screen rectangles, polylines and sprites. The
// work is done by the drawops functions (render/DrawOperations.cpp) on the
// renderer's device and geometry processor.
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/DrawTypes.h"
#include "render/Figure.h"
#include "render/FigureHalf.h"
#include "render/Texture.h"
#include "render/Visualizator.h"

// The figure's client half draws it; a hidden figure is skipped here, its
// on-screen flag left as it was.
int CVisualizatorD3D::DrawFigure(CFigure* figure, CLight* const* lights, int32_t lightCount, CMaterial* material,
                                 uint8_t alpha, plat::Rect* rect, CTexture* texture1, CTexture* texture2) {
  if (!figure || (figure->m_Flags & CFigure::kHidden)) return 1;
  auto* half = dynamic_cast<CFigureClientSpecific*>(figure->GetClientSpecific());
  return half ? half->DrawLit(m_pDevice, lights, lightCount, material, alpha, rect, texture1, texture2) : 1;
}

// The plain drawing of the figure's client half, for its screen rectangle.
int CVisualizatorD3D::GetFigureScreenRect(CFigure* figure, int32_t /*unused1*/, int32_t /*unused2*/,
                                          int32_t /*unused3*/, uint8_t alpha, plat::Rect* rect) {
  if (!figure || (figure->m_Flags & CFigure::kHidden)) return 1;
  auto* half = dynamic_cast<CFigureClientSpecific*>(figure->GetClientSpecific());
  return half ? half->Draw(m_pDevice, alpha, rect) : 1;
}

int CVisualizatorD3D::DrawVertexList(const SLineStrip3D& strip) {
  strip.Draw(m_pGeometryProcessor, m_pDevice);
  return 1;
}

bool CVisualizatorD3D::DrawLightningStrip(SLightningStrip strip) {
  return drawops::DrawLightningStrip(*m_pGeometryProcessor, *m_pDevice, strip);
}

bool CVisualizatorD3D::DrawParticles(bool additive, const float* positions, const SParticleToDraw* particles,
                                     int32_t count) {
  return drawops::DrawParticles(*m_pGeometryProcessor, *m_pDevice, additive, positions, particles, count);
}

int CVisualizatorD3D::DrawGroundArrow(const Vec3& point, float size, const Vec3& side, const Vec3& direction) {
  drawops::DrawGroundArrow(*m_pDevice, point, size, side, direction);
  return 1;
}

int CVisualizatorD3D::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t alpha, bool outline) {
  return drawops::FillRect(*m_pDevice, x1, y1, x2, y2, alpha, outline);
}

int CVisualizatorD3D::DrawPolyline(const SScreenPoint* points, int32_t count, uint32_t colour) {
  return drawops::DrawPolyline(*m_pDevice, points, count, colour);
}

int CVisualizatorD3D::DrawSprite(CTexture* texture, float x, float y, float scale) {
  if (texture == nullptr) return 0;
  SetTexture(0, texture);
  const float width = scale * float(texture->m_Width), height = scale * float(texture->m_Height);
  return drawops::DrawSpriteQuad(*m_pDevice, x, y, width, height) ? 1 : 0;
}
