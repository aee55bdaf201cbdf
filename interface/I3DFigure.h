#pragma once
// CI3DFigure: a panel, button face, frame, bar or icon of the 3D interface.
// It is a loaded figure whose mesh is built from layout coordinates (the
// 800 x 600 layout) and texel coordinates of a 256 x 256 texture, placed in
// view space in front of the camera so that it covers exactly its layout
// rectangle. Widgets own their figures, set texture, material, colour and
// visibility, place them and draw them while the interface draws.
//
// Layout to view space: t = tan(pi / 7) is the half-width of the view at
// distance 1; a layout point (x, y) at depth d lies at
// ((x / 400 - 1) t d, (y / 400 - 0.75) t d, d). The builders divide their
// vertex offsets by the scale argument and set the scale matrix to
// scale x d x t / 400, so one layout pixel of mesh covers one on the screen.
#include <cstdint>
#include <memory>

#include "render/Figure.h"
#include "render/FigureHalf.h"

class CMaterial;
class CTexture;
class CVisualizator;

class CI3DFigure : public CFigureLoaded {
 public:
  // The half-width of the view at distance 1 (tan(pi / 7)).
  static constexpr float kHalfWidth = 0.48157462f;
  static constexpr float kLayoutUnit = 0.0025f;  // 1 / 400
  static constexpr float kTexel = 0.00390625f;   // 1 / 256
  static constexpr float kHalfTexel = 0.001953125f;

  CI3DFigure();
  ~CI3DFigure() override;

  // Create is the interface figure's Init, Destroy its Clear.
  int Create() override { return Init(); }
  const char* GetClassName() const override { return "CI3DFigure"; }
  int GetClassId() const override { return 70; }

  // Empty geometry, no material or texture, identity scale, white colour,
  // black second colour and constant vertex colours, no turn, at (0, 0, 10),
  // visible. Answers 1.
  int Init();
  // Forgets material and texture (neither is owned), then the loaded
  // figure's clear.
  void Clear() override;

  void SetScreenPosition(float x, float y, float depth);
  void GetScreenPosition(float& x, float& y, float& depth) const;
  void SetScale(float s);
  void SetScaleY(float s);
  float GetScale() const { return m_ScaleMatrix[0]; }
  // The colour the draw uses as the ambient light.
  void SetColour(float r, float g, float b) {
    m_Colour[0] = r;
    m_Colour[1] = g;
    m_Colour[2] = b;
  }

  // Nothing while invisible; else binds the texture, pushes the placement
  // and scale onto the clipping and screen stacks, draws with the colour as
  // the ambient light and pops. A failed bind or draw is fatal. Answers 1.
  int Draw(CVisualizator* renderer);

  // The builders: each replaces the whole geometry and places the figure.
  // Coordinates are layout units, texels address a 256 x 256 texture with y
  // downwards.
  void BuildQuad(float depth, float scale, float left, float top, float right, float bottom, int32_t texLeft,
                 int32_t texTop, int32_t texRight, int32_t texBottom);
  // `columns` x `rows` cells each showing the whole texel rectangle; the
  // origin is the top-left corner. No cells: an empty figure.
  void BuildTiles(float depth, float scale, float left, float top, float right, float bottom, int32_t texLeft,
                  int32_t texTop, int32_t texRight, int32_t texBottom, int32_t columns, int32_t rows);
  // A closed band `width` wide just inside the rectangle, four quads with
  // the texture's top edge outside.
  void BuildStrip(float depth, float scale, float left, float top, float right, float bottom, float width,
                  int32_t texLeft, int32_t texTop, int32_t texRight, int32_t texBottom);
  // A hollow frame `width` wide with the texel rectangle mapped onto the
  // whole rectangle.
  void BuildFrame(float depth, float scale, float left, float top, float right, float bottom, float width,
                  int32_t texLeft, int32_t texTop, int32_t texRight, int32_t texBottom);
  // A regular polygon of `count` corners as a fan.
  void BuildDisc(float depth, float scale, float centreX, float centreY, float radius, int32_t count,
                 int32_t texCentreX, int32_t texCentreY, int32_t texRadius);
  // `count` segments between the outer radius and `width` inside it.
  void BuildRing(float depth, float scale, float centreX, float centreY, float outerRadius, int32_t count, float width,
                 int32_t texLeft, int32_t texTop, int32_t texRight, int32_t texBottom);
  void BuildTriangle(float depth, float scale, float ax, float ay, float bx, float by, float cx, float cy, float au,
                     float av, float bu, float bv, float cu, float cv);

  // For callers that build their own shapes: size the arrays, write them
  // through the accessors, then ResetGeometry.
  void BeginGeometry();
  void SetPositionBlockCount(int32_t n);  // z 0 and w 1 in every block
  void SetUVCount(int32_t n);
  void SetIndexCount(int32_t n);
  void SetCornerCount(int32_t n);  // every corner's normal index 0
  // The views take the arrays, the colour arrays get four entries per
  // normal block and the bounds follow the positions.
  void ResetGeometry();
  float* PositionData() { return m_Mesh.positions.GetData(); }
  SFigTexCoord* TexCoordData() { return m_Mesh.texCoords.Owned(); }
  uint16_t* IndexData() { return m_Mesh.indices.Owned(); }
  SFigCorner* CornerData() { return m_Mesh.corners.Owned(); }
  const float* GetScaleMatrix() const { return m_ScaleMatrix; }

  int32_t m_Visible = 1;
  float m_Colour[3] = {1, 1, 1};
  float m_SecondColour[3] = {0, 0, 0};
  CMaterial* m_pMaterial = nullptr;  // the widget's
  CTexture* m_pTexture = nullptr;    // bound to stage 0 while drawing

 private:
  // The scale matrix's diagonal for a build at `depth` with `scale`.
  void SetReferenceScale(float depth, float scale);
  // Origin at the middle of a layout rectangle.
  void PlaceAtMiddle(float left, float top, float right, float bottom, float depth);
  // Texel to texture coordinates, half a texel shift added afterwards by
  // ShiftHalfTexel.
  void SetTexel(int32_t i, float x, float y);
  void ShiftHalfTexel();
  void SetPosition(int32_t i, float x, float y);
  void SetCorner(int32_t i, int32_t position, int32_t texCoord);
  void SetTriangle(int32_t i, int32_t a, int32_t b, int32_t c);
  // The four corners of a texel rectangle as texture coordinates 0 to 3.
  void SetTexelRect(float texLeft, float texTop, float texRight, float texBottom);

  float m_ScaleMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The drawing half of a figure made outside a world's figure manager
  // (halves without a manager belong to whoever made them).
  std::unique_ptr<CFigureClientSpecific> m_OwnHalf;
};
