// The renderer's draw operations: figures, 3D line strips, lightning strips,
// particles, the ground arrow, screen rectangles, polylines and sprites.
// (stand-in bodies: nothing is drawn yet)
#include "render/DrawTypes.h"
#include "render/Visualizator.h"

int32_t SLineStrip3D::AddPoint(const Vec3& point) {
  if (m_Count % 4 == 0) m_Blocks.SetSize(m_Blocks.GetSize() + 1);
  SBlock& block = m_Blocks[m_Blocks.GetSize() - 1];
  for (int lane = m_Count % 4; lane < 4; ++lane) {
    block.x[lane] = point.x;
    block.y[lane] = point.y;
    block.z[lane] = point.z;
    block.w[lane] = 1.0f;
  }
  return ++m_Count;
}

bool SLineStrip3D::Draw(CDXGeometryProcessor* /*processor*/, CDXDirect3D* /*device*/) const { return true; }

int CVisualizatorD3D::DrawFigure(CFigure* /*figure*/, CLight* const* /*lights*/, int32_t /*lightCount*/,
                                 CMaterial* /*material*/, uint8_t /*alpha*/, plat::Rect* /*rect*/,
                                 CTexture* /*texture1*/, CTexture* /*texture2*/) {
  return 1;
}

int CVisualizatorD3D::GetFigureScreenRect(CFigure* /*figure*/, int32_t /*unused1*/, int32_t /*unused2*/,
                                          int32_t /*unused3*/, uint8_t /*alpha*/, plat::Rect* /*rect*/) {
  return 1;
}

int CVisualizatorD3D::DrawVertexList(const SLineStrip3D& /*strip*/) { return 1; }

bool CVisualizatorD3D::DrawLightningStrip(SLightningStrip /*strip*/) { return true; }

bool CVisualizatorD3D::DrawParticles(bool /*additive*/, const float* /*positions*/,
                                     const SParticleToDraw* /*particles*/, int32_t /*count*/) {
  return true;
}

int CVisualizatorD3D::DrawGroundArrow(const Vec3& /*point*/, float /*size*/, const Vec3& /*side*/,
                                      const Vec3& /*direction*/) {
  return 1;
}

int CVisualizatorD3D::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t /*alpha*/, bool /*outline*/) {
  return x2 < x1 || y2 < y1 ? 0 : 1;
}

int CVisualizatorD3D::DrawPolyline(const SScreenPoint* /*points*/, int32_t count, uint32_t /*colour*/) {
  return count < 2 ? 0 : 1;
}

int CVisualizatorD3D::DrawSprite(CTexture* texture, float /*x*/, float /*y*/, float /*scale*/) {
  return texture == nullptr ? 0 : 1;
}
