/*
 * Colours and places the sky dome. CSkyDome holds one count each on a figure and a material;
 * SetColours passes the time of day's colours on to the figure, which writes them into its vertex
 * arrays, and Draw only sets the texture and hands the figure over with a matrix. Colours
 * therefore last until the next SetColours, and a new figure needs its own call.
 */
#include "environment/SkyDome.h"

#include <algorithm>
#include <cmath>

#include "environment/EnvironmentRenderer.h"
#include "render/Material.h"

namespace {

// A colour value already in 0-255 units, cut to a byte.
uint32_t Byte(float v) { return uint32_t(std::clamp(v, 0.0f, 255.0f)); }

// 0x00RRGGBB of a colour times `scale` (255 for a plain colour).
uint32_t Rgb(const float c[3], float scale) {
  return Byte(c[0] * scale) << 16 | Byte(c[1] * scale) << 8 | Byte(c[2] * scale);
}

// A figure nobody manages belongs to its holders: the last one deletes it.
void ReleaseFigure(CSkyFigure* figure) {
  if (figure->GetManager() || figure->IsOrphaned())
    figure->Release();
  else if (--figure->m_RefCount <= 0)
    delete figure;
}

}  // namespace

// ---------------------------------------------------------------------------
// The sky figure

CSkyFigure::~CSkyFigure() = default;

void CSkyFigure::Clear() {
  m_Glow.clear();
  CFigureLoaded::Clear();
}

void CSkyFigure::SetColours(const Vec3& sunDirection, const float skyColour[3], const float sunColour[3]) {
  ++m_ColourSets;
  const int32_t count = m_Normals.count * 4;
  const int32_t positions = m_Positions.count * 4;
  // Vertices lie in blocks of four, component by component, 16 floats to a block: vertex 5,
  // component 2 is at 16 + 8 + 1 = 25.
  auto row = [](const float* blocks, int32_t i, int r) { return blocks[i / 4 * 16 + r * 4 + i % 4]; };
  // The factors depend only on the mesh, so they are worked out once and again only when the
  // vertex count changes. Clear empties them, so a reloaded mesh of equal size gets new ones.
  if (int32_t(m_Glow.size()) != count) {
    m_Glow.assign(size_t(count), 0.0f);
    for (int32_t i = 0; i < count && i < positions; ++i)
      if (row(m_Positions.data, i, 2) >= 1.0f)
        m_Glow[size_t(i)] = std::sqrt(std::max(0.0f, -row(m_Normals.data, i, 2)));
  }
  m_Diffuse.SetSize(count);
  m_Specular.SetSize(count);
  const uint32_t sky = Rgb(skyColour, 255.0f);
  for (int32_t i = 0; i < count; ++i) {
    const float glow = m_Glow[size_t(i)];
    if (glow > 0) {
      const float d = row(m_Normals.data, i, 0) * sunDirection.x + row(m_Normals.data, i, 1) * sunDirection.y +
                      row(m_Normals.data, i, 2) * sunDirection.z;
      // Squaring narrows the glow around the sun, and vertices turned away get 0. With d = 0.5 a
      // full colour channel becomes 0.25 * 150 = 37.
      const float t = std::max(d, 0.0f) * std::max(d, 0.0f);
      m_Diffuse[i] = 0xFF000000u | sky;
      m_Specular[i] = Byte(glow * 255.0f) << 24 | Rgb(sunColour, t * 150.0f);
    } else {
      m_Diffuse[i] = sky;
      m_Specular[i] = 0;
    }
  }
}

// ---------------------------------------------------------------------------
// The sky object

void CSkyDome::Init() {
  Clear();
  m_Texture = "sky00";
  m_Rotating = 1;
}

void CSkyDome::Clear() {
  SetFigure(nullptr);
  SetMaterial(nullptr);
}

void CSkyDome::SetFigure(CSkyFigure* figure) {
  // The new figure is counted before the old one is released, so setting the same figure again
  // cannot delete it.
  if (figure) figure->AddRef();
  if (m_Figure) ReleaseFigure(m_Figure);
  m_Figure = figure;
}

void CSkyDome::SetMaterial(CMaterial* material) {
  if (material) material->AddRef();
  if (m_Material) m_Material->Release();
  m_Material = material;
}

void CSkyDome::SetTexture(const char* name, bool rotating) {
  m_Texture = name ? name : "";
  m_Rotating = rotating ? 1 : 0;
}

void CSkyDome::PlacementMatrix(const Vec3& eye, float frameTime, float m[16]) const {
  const float angle = m_Rotating ? frameTime * kTurnRate : 0.0f;
  const float c = std::cos(angle), s = std::sin(angle);
  // A turn about z, then a move to 16 units below the eye.
  const float matrix[16] = {c, -s, 0, eye.x, s, c, 0, eye.y, 0, 0, 1, eye.z - 16.0f, 0, 0, 0, 1};
  std::copy(matrix, matrix + 16, m);
}

int CSkyDome::Draw(IEnvironmentRenderer& renderer, const Vec3& eye, float frameTime) {
  if (!m_Figure) return 1;
  float matrix[16];
  PlacementMatrix(eye, frameTime, matrix);
  renderer.SetTexture(m_Texture.c_str());
  return renderer.DrawSkyFigure(*m_Figure, matrix) ? 1 : 0;
}

void CSkyDome::SetColours(const Vec3& sunDirection, const float skyColour[3], const float sunColour[3]) {
  if (m_Figure) m_Figure->SetColours(sunDirection, skyColour, sunColour);
}
