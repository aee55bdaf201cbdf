/*
 * Builds figure meshes out of primitive solids. The shapes all end in Corner, which appends to
 * three parallel streams, and Triangle, which appends indices into them; Build then turns the
 * collected data into an SFigDesc. Calls accumulate, so several shapes can share one builder
 * before Build. BuildHumanoid and BuildBeast use a fresh builder for each box and return the boxes
 * as parts linked by node and parent names, with z up and the front towards +y.
 */
#include "tools/MeshBuilder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector, such as the cross product of a quad whose first three corners lie on one line,
// gives the up direction instead of a division by zero.
Vec3 Unit(const Vec3& v) {
  const float length = VectorLength(v);
  return length > 0 ? Vec3{v.x / length, v.y / length, v.z / length} : Vec3{0, 0, 1};
}
float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

// Pushes to all three streams together, because Build uses one slot number for position, normal
// and texture coordinate; a push to one stream alone would shift the rest.
uint32_t CMeshBuilder::Corner(const Vec3& position, const Vec3& normal, float u, float v) {
  m_Positions.push_back(position);
  m_Normals.push_back(normal);
  m_TexCoords.push_back({u, v});
  return uint32_t(m_Positions.size() - 1);
}

// The indices are not checked here or in Build, so pass only values that Corner returned on this
// builder.
void CMeshBuilder::Triangle(uint32_t a, uint32_t b, uint32_t c) { m_Indices.insert(m_Indices.end(), {a, b, c}); }

// The normal comes from a, b and c alone, so d has to lie in their plane for the shading to fit.
// Four new corners are added even where quads touch, which keeps the edges between faces hard.
void CMeshBuilder::Quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const SMeshTexRect& uv) {
  const Vec3 n = Unit(Cross(Sub(b, a), Sub(c, a)));
  const uint32_t first = Corner(a, n, uv.u0, uv.v0);
  Corner(b, n, uv.u1, uv.v0);
  Corner(c, n, uv.u1, uv.v1);
  Corner(d, n, uv.u0, uv.v1);
  Triangle(first, first + 1, first + 2);
  Triangle(first, first + 2, first + 3);
}

void CMeshBuilder::Box(const Vec3& lo, const Vec3& hi, const SMeshTexRect& uv) {
  const Vec3 centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  // Each face listed top edge first, then turned to face away from the centre.
  const Vec3 faces[6][4] = {
      {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},  // top
      {{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}},  // bottom
      {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}},  // -y
      {{hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}},  // +y
      {{lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}},  // -x
      {{hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}},  // +x
  };
  for (const auto& f : faces) {
    const Vec3 faceCentre = {(f[0].x + f[2].x) * 0.5f, (f[0].y + f[2].y) * 0.5f, (f[0].z + f[2].z) * 0.5f};
    // The cross product is the face's normal as listed, and its dot product with the direction
    // from the box centre tells whether it points outwards. The -y face as listed gives a normal
    // along +y, so it is turned: corners go in as b, a, d, c with u0 and u1 exchanged, which
    // reverses the winding while each corner keeps its own texture coordinate.
    if (Dot(Cross(Sub(f[1], f[0]), Sub(f[2], f[0])), Sub(faceCentre, centre)) >= 0)
      Quad(f[0], f[1], f[2], f[3], uv);
    else
      Quad(f[1], f[0], f[3], f[2], {uv.u1, uv.v0, uv.u0, uv.v1});
  }
}

// Fewer than three sides are raised to three. The two cap centres are shared by their fans and
// each side adds eight corners, so 12 sides make 2 + 12 * 8 = 98 corners, which count towards the
// limit in Build.
void CMeshBuilder::Cylinder(const Vec3& base, float radius, float height, int sides, const SMeshTexRect& uv) {
  sides = std::max(3, sides);
  const float step = 2.0f * std::numbers::pi_v<float> / float(sides);
  const Vec3 top = {base.x, base.y, base.z + height};
  const uint32_t topCentre = Corner(top, {0, 0, 1}, (uv.u0 + uv.u1) * 0.5f, uv.v0);
  const uint32_t bottomCentre = Corner(base, {0, 0, -1}, (uv.u0 + uv.u1) * 0.5f, uv.v1);
  for (int i = 0; i < sides; ++i) {
    const float a0 = step * float(i), a1 = step * float(i + 1);
    const Vec3 d0 = {std::cos(a0), std::sin(a0), 0}, d1 = {std::cos(a1), std::sin(a1), 0};
    const Vec3 p0 = {base.x + radius * d0.x, base.y + radius * d0.y, base.z};
    const Vec3 p1 = {base.x + radius * d1.x, base.y + radius * d1.y, base.z};
    const Vec3 q0 = {p0.x, p0.y, top.z}, q1 = {p1.x, p1.y, top.z};
    const float u0 = Lerp(uv.u0, uv.u1, float(i) / float(sides)), u1 = Lerp(uv.u0, uv.u1, float(i + 1) / float(sides));
    // The side, counter-clockwise seen from outside: bottom edge, then top.
    const uint32_t a = Corner(p0, d0, u0, uv.v1), b = Corner(p1, d1, u1, uv.v1);
    const uint32_t c = Corner(q1, d1, u1, uv.v0), d = Corner(q0, d0, u0, uv.v0);
    Triangle(a, b, c);
    Triangle(a, c, d);
    // The rim points are added again with vertical normals, since a corner has just one normal and
    // the side already uses the radial one. The compiler may evaluate the two Corner calls in
    // either order; the slots can then differ, but each index still reaches its right place.
    Triangle(topCentre, Corner(q0, {0, 0, 1}, u0, uv.v0), Corner(q1, {0, 0, 1}, u1, uv.v0));
    Triangle(bottomCentre, Corner(p1, {0, 0, -1}, u1, uv.v1), Corner(p0, {0, 0, -1}, u0, uv.v1));
  }
}

void CMeshBuilder::Cone(const Vec3& base, float radius, float height, int sides, const SMeshTexRect& uv) {
  sides = std::max(3, sides);
  const float step = 2.0f * std::numbers::pi_v<float> / float(sides);
  const Vec3 apex = {base.x, base.y, base.z + height};
  const uint32_t bottomCentre = Corner(base, {0, 0, -1}, (uv.u0 + uv.u1) * 0.5f, uv.v1);
  // The z part of the side normal before scaling. With radius 1 and height 2 it is 0.5, and (1, 0,
  // 0.5) is at right angles to the edge (-1, 0, 2) from rim to apex. The lower bound keeps a zero
  // height from dividing by zero.
  const float slope = radius / std::max(height, 1e-6f);
  for (int i = 0; i < sides; ++i) {
    const float a0 = step * float(i), a1 = step * float(i + 1), am = (a0 + a1) * 0.5f;
    const Vec3 p0 = {base.x + radius * std::cos(a0), base.y + radius * std::sin(a0), base.z};
    const Vec3 p1 = {base.x + radius * std::cos(a1), base.y + radius * std::sin(a1), base.z};
    const float u0 = Lerp(uv.u0, uv.u1, float(i) / float(sides)), u1 = Lerp(uv.u0, uv.u1, float(i + 1) / float(sides));
    auto side = [&](float angle) { return Unit({std::cos(angle), std::sin(angle), slope}); };
    // The apex is added once per side, with the normal of the angle midway between the two rim
    // points, as no single normal would suit all the sides.
    Triangle(Corner(p0, side(a0), u0, uv.v1), Corner(p1, side(a1), u1, uv.v1),
             Corner(apex, side(am), (u0 + u1) * 0.5f, uv.v0));
    Triangle(bottomCentre, Corner(p1, {0, 0, -1}, u1, uv.v1), Corner(p0, {0, 0, -1}, u0, uv.v1));
  }
}

// Works through a grid of rings by segments, with at least 1 ring and 3 segments, adding four
// corners per cell. The last segment ends at a full turn with u = 1 on corners of its own, so the
// texture does not run backwards across the seam.
void CMeshBuilder::Dome(const Vec3& centre, float radius, int rings, int segments, bool inward) {
  rings = std::max(1, rings);
  segments = std::max(3, segments);
  const float pi = std::numbers::pi_v<float>;
  // Gives the position for a grid step and sets the normal through the reference. With 2 rings,
  // ring 1 lies 45 degrees down from the top and ring 2 at 90 degrees, on the rim.
  auto point = [&](int ring, int segment, Vec3& normal) {
    // Ring 0 is the top; ring `rings` lies on the rim (z = centre.z).
    const float polar = 0.5f * pi * float(ring) / float(rings);
    const float azimuth = 2.0f * pi * float(segment) / float(segments);
    const Vec3 out = {std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)};
    normal = inward ? Vec3{-out.x, -out.y, -out.z} : out;
    return Add(centre, {radius * out.x, radius * out.y, radius * out.z});
  };
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      Vec3 n[4];
      const Vec3 p[4] = {point(r, s, n[0]), point(r + 1, s, n[1]), point(r + 1, s + 1, n[2]), point(r, s + 1, n[3])};
      const float u0 = float(s) / float(segments), u1 = float(s + 1) / float(segments);
      const float v0 = float(r) / float(rings), v1 = float(r + 1) / float(rings);
      // Positions, normals and texture coordinates are fixed here; the swap below only changes the
      // order in which the indices visit them.
      uint32_t c[4] = {Corner(p[0], n[0], u0, v0), Corner(p[1], n[1], u0, v1), Corner(p[2], n[2], u1, v1),
                       Corner(p[3], n[3], u1, v0)};
      // Seen from outside, top, lower, lower-next, next go counter-clockwise.
      if (inward) std::swap(c[1], c[3]);
      if (r == 0) {
        Triangle(c[0], c[1], c[2]);  // the top ring's fan: its upper edge has no length
      } else {
        Triangle(c[0], c[1], c[2]);
        Triangle(c[0], c[2], c[3]);
      }
    }
  }
}

// Fills a local figure and moves it to `out` last, so a refusal leaves the caller's figure as it
// was. The builder is not changed and can be built again or extended.
bool CMeshBuilder::Build(SFigDesc& out, int32_t surfaceParam, int32_t surfaceKind) const {
  const size_t corners = m_Positions.size();
  // This limit is also what makes the 16-bit casts of slots and indices below lossless.
  if (corners == 0 || corners > fig::kMaxCorners) return false;
  SFigDesc desc;
  desc.surfaceParam = surfaceParam;
  desc.surfaceKind = surfaceKind;
  desc.positions = {m_Positions};
  desc.bounds = {MeshBounds(m_Positions)};
  for (const Vec3& n : m_Normals) desc.normals.push_back({n.x, n.y, n.z, 0.0f});
  desc.texCoords = m_TexCoords;
  for (size_t i = 0; i < corners; ++i) {
    // The same slot serves all three streams. Six corners give six pairs, which the loop below
    // pads to eight.
    const auto slot = uint16_t(i);
    desc.corners.push_back({slot, slot, slot});
    desc.pairs.push_back({slot, slot});
  }
  while (desc.pairs.size() % 4) desc.pairs.push_back(desc.pairs.back());
  for (uint32_t i : m_Indices) desc.indices.push_back(uint16_t(i));
  out = std::move(desc);
  return true;
}

// No points give the default bounds. For (0, 0, 0) and (2, 4, 4) the centre is (1, 2, 2), min is
// (-1, -2, -2), max is (1, 2, 2) and the radius is 3.
SFigHeaderBounds MeshBounds(const std::vector<Vec3>& points) {
  SFigHeaderBounds bounds;
  if (points.empty()) return bounds;
  Vec3 lo = points[0], hi = points[0];
  for (const Vec3& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  bounds.centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  bounds.min = Sub(lo, bounds.centre);
  bounds.max = Sub(hi, bounds.centre);
  // Needs a second pass, since the distances are taken from a centre known only after the first.
  for (const Vec3& p : points) bounds.radius = std::max(bounds.radius, VectorLength(Sub(p, bounds.centre)));
  return bounds;
}

namespace {

// A box has 24 corners, six faces of four, so Build's refusals for an empty or oversized mesh do
// not arise and its result is not looked at.
SFigDesc BoxFigure(const Vec3& lo, const Vec3& hi) {
  CMeshBuilder mesh;
  mesh.Box(lo, hi);
  SFigDesc figure;
  mesh.Build(figure);
  return figure;
}

// A box hanging down `length` from its node, `width` across.
SFigDesc Hanging(float width, float length) {
  const float h = width * 0.5f;
  return BoxFigure({-h, -h, -length}, {h, h, 0});
}

}  // namespace

// Adds parents before their children and gives offsets relative to the parent node. Sizes are for
// a height of 1.8 and scale by s, so a height of 0.9 halves them all.
std::vector<SJointedPart> BuildHumanoid(float height, const std::string& hairPart,
                                        const std::vector<std::string>& extraParts) {
  const float s = height / 1.8f;  // proportions of a figure 1.8 units tall
  const float hips = 0.95f * s, shoulder = 0.55f * s, limb = 0.12f * s;
  std::vector<SJointedPart> parts;
  auto add = [&](const std::string& node, const std::string& parent, Vec3 offset, SFigDesc figure) {
    parts.push_back({node, parent, offset, true, std::move(figure)});
  };
  // The root stays at the feet, so that the figure stands whether or not a
  // track moves its root.
  add("bd", "", {0, 0, 0}, BoxFigure({-0.2f * s, -0.12f * s, hips}, {0.2f * s, 0.12f * s, hips + shoulder}));
  add("hp", "bd", {0, 0, hips}, BoxFigure({-0.19f * s, -0.11f * s, -0.12f * s}, {0.19f * s, 0.11f * s, 0}));
  add("hd", "bd", {0, 0, hips + shoulder + 0.04f * s},
      BoxFigure({-0.1f * s, -0.11f * s, 0}, {0.1f * s, 0.11f * s, 0.24f * s}));
  if (!hairPart.empty())
    add(hairPart, "hd", {0, 0, 0.2f * s}, BoxFigure({-0.11f * s, -0.12f * s, 0}, {0.11f * s, 0.12f * s, 0.07f * s}));
  const float arm[3] = {0.3f * s, 0.27f * s, 0.15f * s};
  // At s = 1 the leg starts at 0.95 - 0.05 = 0.90, and 0.44 + 0.40 + 0.06 is also 0.90, so the
  // sole meets z = 0. Change the hip height, thigh offset or these lengths together.
  const float leg[3] = {0.44f * s, 0.40f * s, 0.06f * s};  // down to the ground from the hips
  for (int side = 0; side < 2; ++side) {
    const float x = side == 0 ? -1.0f : 1.0f;
    const std::string hand = side == 0 ? "lh" : "rh", foot = side == 0 ? "ll" : "rl";
    add(hand + "1", "bd", {x * 0.27f * s, 0, hips + shoulder - 0.02f * s}, Hanging(limb, arm[0]));
    add(hand + "2", hand + "1", {0, 0, -arm[0]}, Hanging(limb * 0.9f, arm[1]));
    add(hand + "3", hand + "2", {0, 0, -arm[1]}, Hanging(limb * 0.8f, arm[2]));
    add(foot + "1", "hp", {x * 0.1f * s, 0, -0.05f * s}, Hanging(limb * 1.2f, leg[0]));
    add(foot + "2", foot + "1", {0, 0, -leg[0]}, Hanging(limb, leg[1]));
    // The foot reaches further along +y than behind the ankle, which sets the way the figure
    // faces.
    add(foot + "3", foot + "2", {0, 0, -leg[1]},
        BoxFigure({-limb * 0.5f, -limb * 0.5f, -leg[2]}, {limb * 0.5f, limb * 2.0f, 0}));
  }
  const Vec3 weaponAt = {0, 0, -arm[2] * 0.6f};
  parts.push_back({"baserh3", "rh3", weaponAt, false, {}});
  // A weapon hangs from the hand's weapon node; the further parts cover the
  // limb whose node their name starts with.
  for (const std::string& name : extraParts) {
    // Tested before the limb search, so a name holding one of these words counts as a weapon
    // whatever node it begins with.
    if (name.find("sword") != std::string::npos || name.find("axe") != std::string::npos ||
        name.find("dagger") != std::string::npos || name.find("club") != std::string::npos) {
      const float w = 0.03f * s;
      // Hung on "rh3" with the same offset as "baserh3", which puts it at the same place as that
      // node.
      parts.push_back({name, "rh3", weaponAt, true, BoxFigure({-w, -w * 2, -0.8f * s}, {w, w * 2, 0.1f * s})});
      continue;
    }
    // Finds the longest node name that begins the extra part's name, so "lh1" wins for
    // "lh1_plate". Nodes without a figure are passed over, as they have no bounds to build on.
    // Shells added earlier in this loop are candidates too.
    const SJointedPart* limbPart = nullptr;
    for (const SJointedPart& p : parts)
      if (p.hasFigure && name.compare(0, p.node.size(), p.node) == 0 &&
          (!limbPart || p.node.size() > limbPart->node.size()))
        limbPart = &p;
    // A name that fits no node is dropped silently, so the result can hold fewer parts than were
    // asked for.
    if (!limbPart) continue;
    // Copied bounds, with min and max as offsets from the centre, hence the sums below. An upper
    // arm at s = 1 reaches down to -0.15 - 0.15 = -0.30, and its shell to -0.315.
    SFigHeaderBounds b = limbPart->figure.bounds[0];
    const float grow = 0.015f * s;
    SFigDesc shell = BoxFigure({b.centre.x + b.min.x - grow, b.centre.y + b.min.y - grow, b.centre.z + b.min.z - grow},
                               {b.centre.x + b.max.x + grow, b.centre.y + b.max.y + grow, b.centre.z + b.max.z + grow});
    // The shell takes the limb's own parent and offset, so both boxes share one frame. The new
    // part is complete before the vector grows, after which limbPart may no longer be valid.
    parts.push_back({name, limbPart->parent, limbPart->offset, true, std::move(shell)});
  }
  return parts;
}

// Here s is the height itself. The body box starts at the top of the legs, while the head and tail
// nodes sit on its front and back faces, at 0.55 * s either way along y.
std::vector<SJointedPart> BuildBeast(float height) {
  const float s = height;
  const float legLength = 0.45f * s;
  std::vector<SJointedPart> parts;
  parts.push_back({"bd",
                   "",
                   {0, 0, 0},
                   true,
                   BoxFigure({-0.25f * s, -0.55f * s, legLength}, {0.25f * s, 0.55f * s, legLength + 0.4f * s})});
  parts.push_back({"hd",
                   "bd",
                   {0, 0.55f * s, legLength + 0.3f * s},
                   true,
                   BoxFigure({-0.15f * s, 0, -0.1f * s}, {0.15f * s, 0.35f * s, 0.2f * s})});
  // The rump carries the tail.
  parts.push_back({"hp",
                   "bd",
                   {0, -0.55f * s, legLength + 0.3f * s},
                   true,
                   BoxFigure({-0.04f * s, -0.3f * s, -0.04f * s}, {0.04f * s, 0, 0.04f * s})});
  // Four legs named as a unit's limbs: the fore legs are its hands, the hind
  // legs its legs, so that the walk swings them crosswise.
  const float w = 0.1f * s;
  const std::pair<const char*, Vec3> legs[] = {{"lh1", {-0.18f * s, 0.45f * s, legLength}},
                                               {"rh1", {0.18f * s, 0.45f * s, legLength}},
                                               {"ll1", {-0.18f * s, -0.45f * s, legLength}},
                                               {"rl1", {0.18f * s, -0.45f * s, legLength}}};
  // Each node sits at legLength and its box hangs down by the same length, so the feet rest on z =
  // 0.
  for (const auto& [name, at] : legs) parts.push_back({name, "bd", at, true, Hanging(2 * w, legLength)});
  return parts;
}
