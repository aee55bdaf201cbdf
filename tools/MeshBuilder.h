#pragma once
// Builds the simple meshes of the sample's figures: quads, boxes, cylinders,
// domes (seen from outside or, for the sky, from inside) and a jointed
// humanoid of boxes with one part per skeleton node.
//
// Every corner is its own position, normal slot and texture coordinate, so the
// streams stay in step and every index is in range; lighting pairs (one per
// corner) are padded to a multiple of four by repeating the last. A face's
// corners go round it so that the right-hand rule points out of the face, as
// the engine's own triangle normals take them.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Vector.h"
#include "tools/FigureFiles.h"

// The part of the texture a face maps to; v grows down the picture.
struct SMeshTexRect {
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

class CMeshBuilder {
 public:
  // A corner: its index.
  uint32_t Corner(const Vec3& position, const Vec3& normal, float u, float v);
  void Triangle(uint32_t a, uint32_t b, uint32_t c);
  // A flat quad a b c d, in order round its edge; the texture's top left at a,
  // top right at b.
  void Quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const SMeshTexRect& uv = {});
  // An axis-aligned box, faces outwards.
  void Box(const Vec3& min, const Vec3& max, const SMeshTexRect& uv = {});
  // An upright cylinder (z up) of `sides` sides on the centre of its base,
  // with its top and bottom closed.
  void Cylinder(const Vec3& base, float radius, float height, int sides, const SMeshTexRect& uv = {});
  // An upright cone on the centre of its base, its bottom closed.
  void Cone(const Vec3& base, float radius, float height, int sides, const SMeshTexRect& uv = {});
  // The upper half of a sphere (z up) in `rings` rings of `segments`
  // segments; inward: the faces and normals point at the centre (a sky).
  // The texture's v runs from the top (0) to the rim (1).
  void Dome(const Vec3& centre, float radius, int rings, int segments, bool inward);

  size_t CornerCount() const { return m_Positions.size(); }
  size_t IndexCount() const { return m_Indices.size(); }
  const std::vector<Vec3>& Positions() const { return m_Positions; }

  // The figure of one variant. False (and `out` untouched) when it is empty
  // or holds more corners than a figure may (65 536).
  bool Build(SFigDesc& out, int32_t surfaceParam = 0, int32_t surfaceKind = 0) const;

 private:
  std::vector<Vec3> m_Positions, m_Normals;
  std::vector<SFigTexCoord> m_TexCoords;
  std::vector<uint32_t> m_Indices;
};

// The header bounds of points: the box's centre, its corners as offsets from
// the centre and the radius of the sphere about the centre holding them all.
SFigHeaderBounds MeshBounds(const std::vector<Vec3>& points);

// One part of a jointed figure: its node, the node's parent ("" for the
// root), the node's place relative to its parent's (its bone) and the part's
// figure in the node's own frame. A node without a part has no figure.
struct SJointedPart {
  std::string node, parent;
  Vec3 offset = {0, 0, 0};
  bool hasFigure = true;
  SFigDesc figure;
};

// A humanoid of boxes `height` units tall standing on z = 0: body "bd" (the
// root, its node at the feet), hips "hp", head "hd", hair `hairPart` on the head (none
// when empty), arms "lh1"-"lh3" and "rh1"-"rh3" (upper arm, forearm, hand),
// legs "ll1"-"ll3" and "rl1"-"rl3" (thigh, shin, foot), and the node
// "baserh3" in the right hand where a weapon hangs, without a part. Each
// limb's box hangs down from its node. `extraParts` are further parts (the
// armoured and weapon ones) on the nodes their names begin with, as thin
// shells over that limb.
std::vector<SJointedPart> BuildHumanoid(float height, const std::string& hairPart,
                                        const std::vector<std::string>& extraParts = {});

// A four-legged beast of boxes `height` units tall, its parts named as every
// unit's figure is asked for them: "bd" (the root), "hd", "hp" (the tail),
// the fore legs "lh1" and "rh1", the hind legs "ll1" and "rl1".
std::vector<SJointedPart> BuildBeast(float height);
