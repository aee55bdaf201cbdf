#pragma once
// The environment effects' view of the one renderer: named textures through
// the texture manager, the view test, matrices and transform library of its
// geometry processor, and its draw operations. Without a renderer (tests,
// tools) nothing is drawn and everything lies outside the view.
#include <cstdint>
#include <map>
#include <vector>

#include "environment/EnvironmentRenderer.h"
#include "foundation/Types.h"
#include "render/DrawTypes.h"
#include "render/Texture.h"

class CVisualizatorD3D;

class CVisualizatorEnvironment : public IEnvironmentRenderer {
 public:
  // Kind of the environment's named textures (lightning, fog, rain and snow).
  static constexpr int32_t kTextureKind = 6;

  // `renderer` none: g_Visualizator at each call.
  explicit CVisualizatorEnvironment(CVisualizatorD3D* renderer = nullptr) : m_Renderer(renderer) {}

  bool SetTexture(const char* name) override;
  int ClassifyBounds(const SBoundingVolume& bounds) override;
  void DrawLightningStrip(const float* points, int count, float width, int mode, float uLength, float vStart,
                          float vLength) override;
  bool DrawParticles(bool additive, const SParticle* particles, int count) override;
  Vec3 CameraPosition() override;
  ITLPipeline& Pipeline() override;
  const float* WorldToClip() override;
  bool DrawTLIndexed(STLVertex* vertices, int count, const uint16_t* indices, int indexCount) override;
  void SetAlphaBlend(int source, int destination) override;
  bool TransformAndDraw(const float* blocks, const float* texCoords, int vertexCount, const uint16_t* indices,
                        int indexCount, uint32_t diffuse, uint32_t specular) override;
  bool DrawSkyFigure(CSkyFigure& figure, const float matrix[16]) override;

  // Lets go of the held textures (before the texture manager goes).
  void ReleaseTextures();
  size_t HeldTextureCount() const { return m_Textures.size(); }

 private:
  CVisualizatorD3D* Renderer() const;

  CVisualizatorD3D* m_Renderer;
  // One holder a name, so that a texture is looked up and loaded once.
  std::map<CString, CTextureRef> m_Textures;
  float m_WorldToClip[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Kept between frames, so steady effects allocate nothing.
  std::vector<float> m_Positions;
  std::vector<SParticleToDraw> m_Particles;
  std::vector<SParticleTexRect> m_Rects;
};
