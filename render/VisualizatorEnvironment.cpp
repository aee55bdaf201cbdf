// The environment effects drawn through the renderer.
#include "render/VisualizatorEnvironment.h"

#include "environment/SkyDome.h"
#include "render/Camera.h"
#include "render/DXGeometryProcessor.h"
#include "render/TLPipeline.h"
#include "render/Visualizator.h"

// An injected renderer wins over the global, which is read anew at each call. A result that isn't
// null carries a device and a geometry processor, so the draw methods dereference either without
// testing again.
CVisualizatorD3D* CVisualizatorEnvironment::Renderer() const {
  CVisualizatorD3D* renderer = m_Renderer != nullptr ? m_Renderer : g_Visualizator;
  // A renderer without its device (a test's) has nothing to draw on.
  return renderer != nullptr && renderer->GetDevice() != nullptr && renderer->GetGeometryProcessor() != nullptr
             ? renderer
             : nullptr;
}

// The name is looked up among the held textures first, and the manager is asked on a miss. A
// failed load is not remembered, so the next call with that name tries again.
bool CVisualizatorEnvironment::SetTexture(const char* name) {
  CVisualizatorD3D* renderer = Renderer();
  if (renderer == nullptr || name == nullptr || g_pTextureManager == nullptr) return false;
  auto found = m_Textures.find(name);
  if (found == m_Textures.end()) {
    CTextureRef holder;
    holder.Load(kTextureKind, name);
    if (!holder) return false;
    found = m_Textures.emplace(name, holder).first;
  }
  EnsureTextureLoaded(&found->second);
  return renderer->SetTexture(0, found->second.Get());
}

void CVisualizatorEnvironment::ReleaseTextures() { m_Textures.clear(); }

// Without a geometry processor the answer is 2, the same value as for bounds outside the view.
int CVisualizatorEnvironment::ClassifyBounds(const SBoundingVolume& bounds) {
  // The view test needs the matrices only, not the device.
  CVisualizatorD3D* renderer = m_Renderer != nullptr ? m_Renderer : g_Visualizator;
  CDXGeometryProcessor* processor = renderer != nullptr ? renderer->GetGeometryProcessor() : nullptr;
  return processor != nullptr ? processor->ClassifyBounds(bounds) : 2;
}

void CVisualizatorEnvironment::DrawLightningStrip(const float* points, int count, float width, int mode, float uLength,
                                                  float vStart, float vLength) {
  CVisualizatorD3D* renderer = Renderer();
  if (renderer == nullptr) return;
  SLightningStrip strip;
  strip.points = points;
  strip.pointCount = count;
  // The width goes over unscaled: a caller's 0.5 arrives as a half width of 0.5, not 0.25.
  strip.halfWidth = width;
  strip.mode = mode;
  strip.uLength = uLength;
  strip.vStart = vStart;
  strip.vLength = vLength;
  renderer->DrawLightningStrip(strip);
}

// No renderer is a failure, but an empty batch is a success with nothing drawn. The three buffers
// grow and do not shrink, so each may be longer than the count passed on.
bool CVisualizatorEnvironment::DrawParticles(bool additive, const SParticle* particles, int count) {
  CVisualizatorD3D* renderer = Renderer();
  if (renderer == nullptr) return false;
  if (count <= 0) return true;
  const size_t n = size_t(count);
  if (m_Positions.size() < 4 * n) m_Positions.resize(4 * n);
  if (m_Particles.size() < n) m_Particles.resize(n);
  // All resizing must be done before the loop: each particle keeps a pointer into m_Rects, and
  // growth halfway would leave the earlier pointers dangling.
  if (m_Rects.size() < n) m_Rects.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const SParticle& p = particles[i];
    // Four floats a particle, the centre and then the size: particle 2 fills floats 8 to 11.
    float* position = m_Positions.data() + 4 * i;
    position[0] = p.centre.x, position[1] = p.centre.y, position[2] = p.centre.z, position[3] = p.size;
    m_Rects[i] = {p.u0, p.v0, p.u1, p.v1};
    m_Particles[i].diffuse = p.colour;
    m_Particles[i].rect = &m_Rects[i];
  }
  return renderer->DrawParticles(additive, m_Positions.data(), m_Particles.data(), count);
}

Vec3 CVisualizatorEnvironment::CameraPosition() { return g_Camera.m_Position; }

// Goes round Renderer() on purpose of needing no device: the processor's own pipeline is taken
// when there is one, else the shared one, so the reference is bound in either case.
ITLPipeline& CVisualizatorEnvironment::Pipeline() {
  CVisualizatorD3D* renderer = m_Renderer != nullptr ? m_Renderer : g_Visualizator;
  CDXGeometryProcessor* processor = renderer != nullptr ? renderer->GetGeometryProcessor() : nullptr;
  ITLPipeline* pipeline = processor != nullptr ? processor->GetPipeline() : nullptr;
  return pipeline != nullptr ? *pipeline : *GetTLPipeline();
}

// The pointer leads to a member that the next call overwrites. Without a geometry processor it
// keeps the last matrix fetched, or the identity it started with.
const float* CVisualizatorEnvironment::WorldToClip() {
  CVisualizatorD3D* renderer = m_Renderer != nullptr ? m_Renderer : g_Visualizator;
  if (renderer != nullptr && renderer->GetGeometryProcessor() != nullptr)
    renderer->GetGeometryProcessor()->GetTopTransposed(CDXGeometryProcessor::kStackClip, m_WorldToClip);
  return m_WorldToClip;
}

bool CVisualizatorEnvironment::DrawTLIndexed(STLVertex* vertices, int count, const uint16_t* indices, int indexCount) {
  CVisualizatorD3D* renderer = Renderer();
  return renderer != nullptr && renderer->DrawTLIndexed(vertices, count, indices, indexCount);
}

bool CVisualizatorEnvironment::TransformAndDraw(const float* blocks, const float* texCoords, int vertexCount,
                                                const uint16_t* indices, int indexCount, uint32_t diffuse,
                                                uint32_t specular) {
  CVisualizatorD3D* renderer = Renderer();
  if (renderer == nullptr) return false;
  if (vertexCount <= 0 || indexCount <= 0) return true;
  // 2 is "outside the view": nothing drawn, which is no failure.
  const int result = renderer->GetDevice()->TransformAndDraw(blocks, texCoords, (vertexCount + 3) / 4, indices,
                                                             indexCount, diffuse, specular, nullptr, 1.0f);
  return result == 0 || result == 2;
}

void CVisualizatorEnvironment::SetAlphaBlend(int source, int destination) {
  if (CVisualizatorD3D* renderer = Renderer()) renderer->SetAlphaBlend(uint32_t(source), uint32_t(destination));
}

// The matrix has to be on both stacks while the figure is drawn. The pops run in reverse order and
// before the result is returned, whatever it is; a missing one would leave the sky's matrix on top
// for later drawing.
bool CVisualizatorEnvironment::DrawSkyFigure(CSkyFigure& figure, const float matrix[16]) {
  CVisualizatorD3D* renderer = Renderer();
  if (renderer == nullptr) return false;
  CDXGeometryProcessor& processor = *renderer->GetGeometryProcessor();
  processor.PushMatrix(matrix, CDXGeometryProcessor::kStackClip);
  processor.PushMatrix(matrix, CDXGeometryProcessor::kStackScreen);
  // The plain drawing: the figure keeps the colours the time of day gave it.
  const int drawn = renderer->GetFigureScreenRect(&figure, 0, 0, 0, 255, nullptr);
  processor.PopMatrix(CDXGeometryProcessor::kStackScreen);
  processor.PopMatrix(CDXGeometryProcessor::kStackClip);
  return drawn != 0;
}
