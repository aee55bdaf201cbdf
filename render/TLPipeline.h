#pragma once
// The transform-and-lighting library: transforms, clips and lights geometry
// on the processor, so that the device only rasterises pre-transformed
// vertices.
//
// Conventions every operation shares:
// - Matrices are sixteen floats handed over transposed (the game keeps them
//   row by row for column vectors): a point (x, y, z) becomes
//   X = x m[0] + y m[4] + z m[8] + m[12], likewise Y (m[1] ...), Z (m[2] ...)
//   and W (m[3], m[7], m[11], m[15]).
// - Position blocks hold four points in sixteen floats: x0..x3, y0..y3,
//   z0..z3, w0..w3; point n is lane n mod 4 of block n / 4. Points are
//   positions: the w lane is taken as 1 whatever it holds.
// - Clip space is what the view-volume matrix (projection with the y flip)
//   gives: inside is -W <= X <= W, -W <= Y <= W, 0 <= Z <= W. The clip code of
//   a point (one byte), with a = W + X and b = W + Y: bit 0 a has its sign bit
//   set, bit 1 not (2W >= a), bit 2 b has its sign bit set, bit 3 not
//   (2W >= b), bit 4 Z has its sign bit set, bit 5 not (W >= Z). A NaN sets
//   bits 1, 3 and 5.
// - Screen positions: x = (X / W + 1) hw, y = (1 - Y / W) hh, z = Z / W and
//   reciprocal w = 1 / W, with hw and hh the viewport's width and height
//   halved as integers (the screen matrix's halves). A point with W = 0 keeps
//   X, Y, Z with reciprocal w 0 rather than dividing by zero.
// - Results of the clipping transforms: 0 every point inside (outputs are
//   screen positions), 1 partly outside (outputs stay in clip space: x, y, z
//   and w in the four floats; the caller clips with ClipTriangles and then
//   calls ProjectVertices), 2 every point outside one plane (the AND of all
//   codes is not 0; outputs are clip space and not to be drawn).
#include <cstdint>

#include "render/BoundingVolume.h"
#include "render/Vertex.h"

class CLight;

// One lighting pair of a figure: the position and the normal a lit colour
// is worked out from; the colour goes to the normal's slot.
struct STLLightingPair {
  uint16_t position;
  uint16_t normal;
};
static_assert(sizeof(STLLightingPair) == 4);

// How ProjectPositions maps a transformed point (X, Y) to the pixels of the
// destination bitmap: x = X scaleX + offsetX, y = Y scaleY + offsetY. The
// matrix already projects along the light (a parallel projection), so there
// is no division by W. The 8 bytes written per point are these two floats, x
// then y, x to the right and y down, as the 2D library's triangle record
// takes them.
struct STLProjection {
  float scaleX = 1, scaleY = 1;
  float offsetX = 0, offsetY = 0;
};

class ITLPipeline {
 public:
  virtual ~ITLPipeline() = default;

  // The viewport the screen positions are laid in (pixels).
  virtual void SetViewportSize(int32_t width, int32_t height) = 0;
  // The directional light (the sun) that LightVertices adds to every colour,
  // or none. It is read through its figure-frame direction (towards the
  // light) and its effective diffuse colour, as the figure drawing sets them.
  virtual void SetLight(const CLight* light) = 0;
  // Ambient colour added to every lit colour, each channel 0..1.
  virtual void SetAmbient(float r, float g, float b) = 0;
  // The projection matrix (transposed). Particle quads take their size on
  // the screen from it, and vertex fog its depth (W divided by element
  // (3, 2), the sine the projection puts there).
  virtual void SetProjection(const float matrix[16]) = 0;
  // Vertex fog runs linearly from start (none) to end (full), world units.
  virtual void SetFogRange(float start, float end) = 0;

  // The bounds of the points: box over all 4 x blockCount points, centre its
  // middle, min and max the offsets of its corners from the centre, radius
  // the length of the max offset; flag bits 0 and 1 set, the other bits and
  // the three further floats left as they were. No blocks: nothing changes.
  virtual void ComputeBounds(SBoundingVolume* out, const float* blocks, int32_t blockCount) = 0;

  // Points given as four floats each (the fourth is not read) to four floats
  // each and one clip code each; result as above.
  virtual int TransformPointsClip(const float matrix[16], const float* points, float* out, uint8_t* codes,
                                  int32_t count) = 0;
  // Position blocks to four floats and one clip code per point (four per
  // block); result as above.
  virtual int TransformClip(const float matrix[16], const float* blocks, float* out, uint8_t* codes,
                            int32_t blockCount) = 0;
  // The same without clip codes: the matrix maps to the screen itself (it
  // holds the screen matrix), and the output is X / W, Y / W, Z / W, 1 / W.
  virtual void TransformPoints(const float matrix[16], const float* points, float* out, int32_t count) = 0;
  virtual void Transform(const float matrix[16], const float* blocks, float* out, int32_t blockCount) = 0;
  // Over indexed input: output i is point indices[i] of the blocks. An
  // index beyond the blocks gives a zero output (outside every plane with
  // clip codes).
  virtual int TransformIndexedClip(const float matrix[16], const float* blocks, int32_t blockCount,
                                   const uint16_t* indices, int32_t indexCount, float* out, uint8_t* codes) = 0;
  virtual void TransformIndexed(const float matrix[16], const float* blocks, int32_t blockCount,
                                const uint16_t* indices, int32_t indexCount, float* out) = 0;

  // Particles (x, y, z, size: sixteen bytes each) into camera-facing quads of
  // four vertices each, whose colours and texture coordinates the caller has
  // filled. The corners lie size away from the centre on the screen's axes,
  // in the order top left, top right, bottom right, bottom left (the texture
  // corners (u0, v0), (u1, v0), (u1, v1), (u0, v1)), so the triangles
  // (0, 2, 1) and (0, 3, 2) face the viewer. One clip code per corner; the
  // result as above, but the vertices are always screen positions (the
  // particle drawing clips on the screen). A quad behind the eye (W <= 0)
  // gets z = -1, so that the depth sort and the screen clipper drop it.
  virtual int BuildParticleQuads(const float matrix[16], const float* particles, STLVertex* vertices, uint8_t* codes,
                                 int32_t count) = 0;

  // Four floats in, four out: (X, Y, Z, W) with no division.
  virtual void TransformByMatrix(const float matrix[16], const float* source, float* out, int32_t count) = 0;
  // Position blocks to 8 bytes a point for the 2D triangle record (see
  // STLProjection); 4 x blockCount points are written.
  virtual void ProjectPositions(const float matrix[16], const float* blocks, float* out, int32_t blockCount,
                                const STLProjection& projection) = 0;

  // The rain and snow vertices, whose clip-space positions and texture
  // coordinates are filled: projected to the screen, diffuse 0xFFFFFFFF,
  // specular 0xFF000000 (no fog until ApplyVertexFog). Positions a
  // TransformClip that answered 0 gave are already on the screen: for them
  // only the colours are to be set, not this projection.
  virtual void PrepareVertices(STLVertex* vertices, int32_t count) = 0;
  // Clip-space positions (x, y, z, w in the position's four floats) to
  // screen positions.
  virtual void ProjectVertices(STLVertex* vertices, int32_t count) = 0;
  // The fog factor of each screen vertex into its specular alpha: 255 up to
  // the fog start, 0 from the fog end, linear between, by the depth the
  // vertex's reciprocal w gives. The device mixes fog colour and colour by
  // it: mix(fog colour, colour, alpha / 255).
  virtual void ApplyVertexFog(STLVertex* vertices, int32_t count) = 0;

  // Clips the triangles of indicesIn (clip-space vertices with their codes)
  // to the view volume. A triangle inside keeps its indices; one outside a
  // plane is dropped; one crossing is cut into a polygon whose new vertices
  // are appended (with code 0) and whose triangles (p0, pi-1, pi) keep the
  // original winding. *vertexCount and *indexCount are the counts in and
  // out. The output never passes vertexRoom vertices (codes alike, and never
  // past 65536 for 16-bit indices) nor indexRoom indices: a triangle that no
  // longer fits is left out and the result is 0; 1 when everything fit.
  // indicesOut must not overlap indicesIn.
  virtual int ClipTriangles(STLVertex* vertices, uint8_t* codes, const uint16_t* indicesIn, uint16_t* indicesOut,
                            int32_t* vertexCount, int32_t* indexCount, int32_t vertexRoom, int32_t indexRoom) = 0;

  // One lit diffuse colour (0xAARRGGBB) per normal: for each pair, the
  // colour at its position with its normal goes to colours[normal]. Colour =
  // ambient + emissive, then the directional light of SetLight and each
  // light of the list (directional: by its figure-frame direction; any
  // other: a point light at its world position, which the figure drawing
  // has put in the figure's frame), each by the light's effective diffuse
  // colour, clamped at 1 after every addition. Alpha is the effective
  // diffuse alpha (of the SetLight light, else of the first listed light,
  // else 1). Pairs naming a position or normal beyond the blocks are skipped.
  virtual void LightVertices(const float* positionBlocks, int32_t positionBlockCount, const float* normalBlocks,
                             int32_t normalBlockCount, uint32_t* colours, const STLLightingPair* pairs,
                             int32_t pairCount, CLight* const* lights, int32_t lightCount, const float emissive[3]) = 0;
};

class CTLPipeline : public ITLPipeline {
 public:
  void SetViewportSize(int32_t width, int32_t height) override;
  void SetLight(const CLight* light) override;
  void SetAmbient(float r, float g, float b) override;
  void SetProjection(const float matrix[16]) override;
  void SetFogRange(float start, float end) override;
  void ComputeBounds(SBoundingVolume* out, const float* blocks, int32_t blockCount) override;
  int TransformPointsClip(const float matrix[16], const float* points, float* out, uint8_t* codes,
                          int32_t count) override;
  int TransformClip(const float matrix[16], const float* blocks, float* out, uint8_t* codes,
                    int32_t blockCount) override;
  void TransformPoints(const float matrix[16], const float* points, float* out, int32_t count) override;
  void Transform(const float matrix[16], const float* blocks, float* out, int32_t blockCount) override;
  int TransformIndexedClip(const float matrix[16], const float* blocks, int32_t blockCount, const uint16_t* indices,
                           int32_t indexCount, float* out, uint8_t* codes) override;
  void TransformIndexed(const float matrix[16], const float* blocks, int32_t blockCount, const uint16_t* indices,
                        int32_t indexCount, float* out) override;
  int BuildParticleQuads(const float matrix[16], const float* particles, STLVertex* vertices, uint8_t* codes,
                         int32_t count) override;
  void TransformByMatrix(const float matrix[16], const float* source, float* out, int32_t count) override;
  void ProjectPositions(const float matrix[16], const float* blocks, float* out, int32_t blockCount,
                        const STLProjection& projection) override;
  void PrepareVertices(STLVertex* vertices, int32_t count) override;
  void ProjectVertices(STLVertex* vertices, int32_t count) override;
  void ApplyVertexFog(STLVertex* vertices, int32_t count) override;
  int ClipTriangles(STLVertex* vertices, uint8_t* codes, const uint16_t* indicesIn, uint16_t* indicesOut,
                    int32_t* vertexCount, int32_t* indexCount, int32_t vertexRoom, int32_t indexRoom) override;
  void LightVertices(const float* positionBlocks, int32_t positionBlockCount, const float* normalBlocks,
                     int32_t normalBlockCount, uint32_t* colours, const STLLightingPair* pairs, int32_t pairCount,
                     CLight* const* lights, int32_t lightCount, const float emissive[3]) override;

  // The clip code of a clip-space point.
  static uint8_t ClipCode(float x, float y, float z, float w);

 private:
  // Clip space (x, y, z, w) to the screen, in place.
  void ToScreen(float& x, float& y, float& z, float& w) const;
  // The transforms over any input (see the sources in the implementation).
  template <class Source>
  int TransformWithCodes(const float matrix[16], Source source, int32_t count, float* out, uint8_t* codes) const;
  template <class Source>
  static void TransformToScreen(const float matrix[16], Source source, int32_t count, float* out);

  float m_HalfWidth = 0, m_HalfHeight = 0;
  const CLight* m_Light = nullptr;
  float m_Ambient[3] = {0, 0, 0};
  float m_Projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float m_FogStart = 0, m_FogEnd = 0;
};

// The process's one pipeline (the library's entry point).
ITLPipeline* GetTLPipeline();
