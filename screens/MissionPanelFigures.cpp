// What the mission screen's corner panels, minimap and message output show:
// their figures cut from "battle00" and the two panel textures, laid out in
// the 800 x 600 layout and moved by their slides.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "foundation/BaseManager.h"
#include "interface/I3DFigure.h"
#include "interface/ItemDescription.h"
#include "interface/ItemDraw.h"
#include "interface/ItemScreen.h"
#include "interface/I3DScrollText.h"
#include "interface/I3DSurface.h"
#include "interface/I3DToolTip.h"
#include "interface/Interface3D.h"
#include "net/Player.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitHalf.h"
#include "objects/UnitRoute.h"
#include "platform/Crt.h"
#include "rules/Item.h"
#include "rules/ItemDatabase.h"
#include "rules/Spell.h"
#include "rules/SpellDatabase.h"
#include "screens/MissionPanels.h"
#include "screens/MissionScreen.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Reference scales of the builders: panel pictures, and the flat shading quads.
constexpr float kScale = 80.0f, kFlatScale = 100.0f;
constexpr float kArrowDepth = 8.106086f;
constexpr float kShadeDepth = 20.0f;
// Both are black and differ in the alpha byte, 0x50 = 80 against 0xB4 = 180, so the button bar
// comes out darker than the window beside it.
constexpr uint32_t kShadeColour = 0x50000000u, kBarShadeColour = 0xB4000000u;
// The frame strip of every panel: texels of "battle00".
constexpr int32_t kStripTexels[4] = {4, 55, 90, 60};

}  // namespace

CQuaternion TurnAboutZ(float angle) { return QuaternionFromAxisAngle({0, 0, 1}, angle); }

// --- shared figure helpers ---

void CI3DMissionPanel::ShareTextures(std::initializer_list<int> which) {
  // A texture the mission screen does not have is skipped, so m_Textures may stay empty; users of
  // its first entry test for that.
  for (int i : which)
    if (CTexture* texture = m_pMission->GetPanelTexture(i)) KeepTexture(texture);
}

CI3DFigure* CI3DMissionPanel::AddQuad(float depth, float left, float top, float right, float bottom, int32_t texLeft,
                                      int32_t texTop, int32_t texRight, int32_t texBottom) {
  CI3DFigure* figure = AddFigure(nullptr);
  if (figure) figure->BuildQuad(depth, kScale, left, top, right, bottom, texLeft, texTop, texRight, texBottom);
  return figure;
}

CI3DFigure* CI3DMissionPanel::AddFlat(float depth, float left, float top, float right, float bottom, uint32_t colour) {
  CI3DFigure* figure = AddFigure(nullptr);
  if (!figure) return nullptr;
  // The empty texel rectangle does no harm, as the texture is taken away below. The colour then
  // comes from the unlit diffuse value alone, whose top byte is the alpha.
  figure->BuildQuad(depth, kFlatScale, left, top, right, bottom, 0, 0, 0, 0);
  figure->m_pTexture = nullptr;
  figure->m_Flags |= CFigure::kUnlit;
  figure->m_UnlitDiffuse = colour;
  return figure;
}

CI3DFigure* CI3DMissionPanel::AddArrow(float scale) {
  CI3DFigure* figure = AddFigure("in25arrow");
  // The offset moves the model's picture by 57 and 36 texels of 256, the same texel that the
  // corners of the flat fallback name.
  if (figure) {
    figure->SetScale(scale);
    figure->m_TextureOffset[0] = 57.0f / 256;
    figure->m_TextureOffset[1] = 36.0f / 256;
    return figure;
  }
  // No model: a flat arrow head pointing up, of the arrow's size.
  figure = AddFigure(nullptr);
  if (!figure) return nullptr;
  const float s = 12 * scale;
  // The scale 0.8 gives s = 9.6: the tip lies 9.6 pixels above the origin and the base 9.6 below
  // it. The place (0, 0) is provisional, and the panels move the arrow later.
  BuildShape(*figure, kArrowDepth, 0, 0, {{0, -s, 57, 36}, {-s, s, 57, 36}, {s, s, 57, 36}}, {0, 1, 2});
  return figure;
}

// Builds a flat mesh from points given in layout pixels around (x, y), with texels for their
// texture coordinates. Each point becomes a corner of its own, so the caller's triangles index the
// points directly. Indices and points are 16 bits wide in the mesh, which limits one shape to
// 65536 points.
void CI3DMissionPanel::BuildShape(CI3DFigure& figure, float depth, float x, float y,
                                  const std::vector<SShapePoint>& points, const std::vector<uint16_t>& triangles) {
  const int32_t n = int32_t(points.size());
  figure.BeginGeometry();
  figure.SetCornerCount(n);
  figure.SetUVCount(n);
  figure.SetIndexCount(int32_t(triangles.size()));
  // Positions are stored in blocks of four, rounded up: 5 points need (5 + 3) / 4 = 2 blocks.
  figure.SetPositionBlockCount((n + 3) / 4);
  float* blocks = figure.PositionData();
  SFigTexCoord* uv = figure.TexCoordData();
  SFigCorner* corners = figure.CornerData();
  for (int32_t i = 0; i < n; ++i) {
    const SShapePoint& p = points[size_t(i)];
    // A block is 16 floats that begin with four x and then four y values. Point 5 is entry 1 of
    // block 1, so its x goes to index 17 and its y to index 21.
    blocks[(i / 4) * 16 + i % 4] = p.x / kScale;
    blocks[(i / 4) * 16 + 4 + i % 4] = p.y / kScale;
    // The half texel aims at the middle of a texel. v is turned over, because the texel rows given
    // here count from the top while the coordinate grows upwards.
    uv[i] = {p.u * CI3DFigure::kTexel + CI3DFigure::kHalfTexel,
             1.0f - p.v * CI3DFigure::kTexel - CI3DFigure::kHalfTexel};
    corners[i] = {uint16_t(i), 0, uint16_t(i)};
  }
  std::copy(triangles.begin(), triangles.end(), figure.IndexData());
  figure.SetScreenPosition(x, y, depth);
  // Multiplies back the kScale divided out of the positions and grows with the depth, so that a
  // shape twice as far away still covers the same pixels.
  figure.SetScale(kScale * depth * CI3DFigure::kHalfWidth * CI3DFigure::kLayoutUnit);
  figure.ResetGeometry();
}

// Call this after the figures are built and before a slide moves them, since the places noted here
// are the zero point of later slides. The entries are bare figure pointers, so the list has to be
// made again whenever the figures are deleted and rebuilt.
void CI3DMissionPanel::RememberPlaces() {
  m_Places.clear();
  for (CI3DFigure* figure : m_Figures) {
    SPlace place{figure, 0, 0, 0};
    figure->GetScreenPosition(place.x, place.y, place.depth);
    m_Places.push_back(place);
  }
}

void CI3DMissionPanel::SlideFigures(float dx, float dy, const CI3DFigure* keep) {
  // Starts from the remembered place and not from the current one, so repeated calls with the same
  // offset change nothing and no rounding adds up. The figure in keep is left to its caller, which
  // places it by other rules.
  for (const SPlace& place : m_Places)
    if (place.figure != keep) place.figure->SetScreenPosition(place.x + dx, place.y + dy, place.depth);
}

// --- clock ---

void CI3DObjectClock::BuildFigures() {
  // The order of the additions below fixes the index of each figure, and PlaceFigures finds them
  // by those indices. A figure added in the middle would shift the ones after it.
  DeleteFigures();
  if (m_Textures.empty()) ShareTextures({2});
  // The dial shows the hours through the window of the ring.
  if (CI3DFigure* dial = AddFigure(nullptr)) dial->BuildDisc(30, kScale, 800, 600, 65, 24, 64, 192, 63);
  if (CI3DFigure* frame = AddFigure(nullptr))
    frame->BuildRing(12, kScale, 800, 600, 82, 24, 4, kStripTexels[0], kStripTexels[1], kStripTexels[2],
                     kStripTexels[3]);
  for (int k = 0; k < 4; ++k)
    if (CI3DFigure* tooth = AddArrow(0.4f)) tooth->SetColour(0.8f, 0.8f, 0.8f);
  if (CI3DFigure* button = AddFigure(nullptr)) button->BuildDisc(16, kScale, 800, 600, 32, 16, 160, 224, 31);
  if (CI3DFigure* ring = AddFigure(nullptr)) ring->BuildRing(24, kScale, 800, 600, 80, 24, 45, 132, 192, 252, 254);
  AddArrow(0.5f);  // the speed indicator
  PlaceFigures();
}

void CI3DObjectClock::PlaceFigures() {
  // The indicator is added last, so a list that reaches it also holds the other figures used here.
  if (m_Figures.size() <= size_t(kIndicator)) return;
  CI3DFigure* dial = m_Figures[kDial];
  // A day is a full turn, so one hour is pi / 12. The 15 sets the zero point: at hour 9 the angle
  // is 24 * pi / 12, a whole circle, and the dial stands as it was built.
  dial->PlaceOrientation(TurnAboutZ((m_Hour + 15) * kPi / 12));
  dial->SetColour(m_DialColour, m_DialColour, m_DialColour);
  for (int k = 0; k < 4; ++k) {
    // The teeth are pi / 6, or 30 degrees, apart and each is turned by its own angle, so the four
    // move together like one gear when m_GearAngle changes.
    const float a = m_GearAngle - kPi / 12 - float(k) * kPi / 6;
    CI3DFigure* tooth = m_Figures[size_t(kFirstTooth + k)];
    // The circle has its centre in the bottom right corner. With a = 0 the tooth lies to the left
    // at (770, 600), with a = pi / 2 above at (800, 570), as layout y grows downwards.
    tooth->SetScreenPosition(800 - 30 * std::cos(a), 600 - 30 * std::sin(a), 10);
    tooth->PlaceOrientation(TurnAboutZ(a));
  }
  m_Figures[kButtonDisc]->SetColour(m_ObjectivesColour, m_ObjectivesColour, m_ObjectivesColour);
  CI3DFigure* indicator = m_Figures[kIndicator];
  indicator->m_Visible = m_IndicatorShown ? 1 : 0;
  indicator->PlaceOrientation(TurnAboutZ(-m_IndicatorAngle));
  // Here the angle runs the usual way round, so the part of the ring inside the layout lies
  // between pi / 2 and pi: at pi the indicator is at (727, 600).
  indicator->SetScreenPosition(800 + 73 * std::cos(m_IndicatorAngle), 600 - 73 * std::sin(m_IndicatorAngle), 8);
}

// --- stance and swarm ---

void CI3DObjectCommands::ShowState() {
  if (m_Figures.size() <= size_t(kSwarmButton)) return;
  for (int s = 0; s < 4; ++s) {
    const float b = s == m_Stance ? 1.0f : 0.7f;
    m_Figures[size_t(kFirstSector + s)]->SetColour(b, b, b);
  }
  CI3DFigure* indicator = m_Figures[kIndicator];
  // A stance outside 0 to 3 hides the indicator, and the loop above has then left all four sectors
  // dim.
  indicator->m_Visible = m_Stance >= 0 && m_Stance <= 3 ? 1 : 0;
  if (indicator->m_Visible) {
    // The four sectors share a quarter circle around the bottom left corner, so each spans pi / 8.
    // The formula gives the middle of the sector: 11.25 degrees for stance 0 and 78.75 for stance
    // 3.
    const float a = float(2 * m_Stance + 1) * kPi / 16;
    indicator->PlaceOrientation(TurnAboutZ(-a));
    indicator->SetScreenPosition(73 * std::cos(a), 600 - 73 * std::sin(a), 8);
  }
  m_Figures[kSwarmButton]->m_TextureOffset[0] = SwarmTexelOffset(m_Swarm);
}

// --- message output ---

void CI3DObjectOutput::PlaceFigures() {
  if (m_Figures.size() <= size_t(kFrame)) return;
  // The offset is negated because the panel leaves through the top edge. The arrow is kept out,
  // since it stands at one of two fixed places chosen below by the direction of the slide, and it
  // turns over as soon as that direction does.
  SlideFigures(0, float(-m_SlideOffset), m_Figures[kArrow]);
  CI3DFigure* arrow = m_Figures[kArrow];
  if (m_SlideDirection < 0) {
    arrow->PlaceOrientation(TurnAboutZ(kPi));
    arrow->SetScreenPosition(400, -52, kArrowDepth);
  } else {
    arrow->PlaceOrientation(TurnAboutZ(0));
    arrow->SetScreenPosition(400, 83, kArrowDepth);
  }
  for (int page = 0; page < 2; ++page) {
    const float c = page == m_Page ? 1.0f : 0.5f;
    m_Figures[size_t(kPage0 + page)]->SetColour(c, c, c);
  }
}

// --- minimap ---

void CI3DObjectMap::BuildFigures(const CString& picture) {
  DeleteFigures();
  // The picture may differ from the one of the last call, so the textures are dropped with the
  // figures and the shared one is taken again.
  DeleteTextures();
  ShareTextures({2});
  CTexture* map = AddTexture(picture.empty() ? "battle00" : picture.c_str(), 3);
  if (CI3DFigure* border = AddFlat(17, 620, 0, 780, 160, 0x40CCCCCCu)) border->SetColour(0.8f, 0.8f, 0.8f);
  // This disc only holds the place: BuildWindowFigures replaces its mesh through BuildShape, which
  // sets no texture, so the map picture given here stays.
  if (CI3DFigure* disc = AddFigure(nullptr)) {
    disc->BuildDisc(16, kScale, 700, 80, 64, 16, 128, 128, 128);
    disc->m_pTexture = map;
  }
  AddFigure(nullptr);  // the markers, built every frame
  AddFlat(kShadeDepth, 620, 0, 780, 160, kShadeColour);
  AddFlat(kShadeDepth, 780, 0, 800, 160, kBarShadeColour);
  AddArrow(0.8f);
  AddQuad(10, 780, 100, 800, 130, 56, 128, 76, 158);
  AddQuad(10, 780, 130, 800, 160, 78, 128, 98, 158);
  AddQuad(10, 780, 70, 800, 100, 100, 128, 120, 158);
  // The heading arrow points south unturned: the turn from the camera's
  // heading, atan2(-x, -y), then brings it to the heading.
  if (CI3DFigure* heading = AddFigure(nullptr))
    BuildShape(*heading, 12, 700, 80, {{0, 10, 57, 36}, {6, -6, 57, 36}, {-6, -6, 57, 36}}, {0, 1, 2});
  if (CI3DFigure* frame = AddFigure(nullptr))
    frame->BuildStrip(18, kScale, 615, -5, 805, 165, 5, kStripTexels[0], kStripTexels[1], kStripTexels[2],
                      kStripTexels[3]);
  AddFlat(14, 699, 79, 701, 81, 0xFFFFFFFFu);  // the centre dot
  RememberPlaces();
}

void CI3DObjectMap::CollectMarkers() {
  m_Markers.clear();
  IMissionWorld& world = MissionWorld();
  const float s = m_Scale;
  // Window units have the view's centre at (0, 0), and y is negated because zone y grows up the
  // screen. With a scale of 0.01 a point 50 further in x and 20 further in y becomes (0.5, -0.2).
  auto window = [&](const Vec3& p) { return SMapPoint{(p.x - m_CentreX) * s, -(p.y - m_CentreY) * s}; };
  auto zoomed = [&](SMapPoint w) { return SMapPoint{w.x * m_Zoom, w.y * m_Zoom}; };
  std::vector<CUnit*> seen;
  std::vector<Vec3> lights, exits, others;
  world.GetMinimapObjects(seen, lights, exits, others);
  // The first party unit's side stands for the player's own; without a party, side 0 is used.
  const int32_t localSide = m_pMission->m_PartyUnits.empty() ? 0 : m_pMission->m_PartyUnits.front()->side;
  const CString zone = world.GetZoneName();
  for (CUnit* unit : seen) {
    if (!unit || unit->IsDead()) continue;
    const SMapPoint at = zoomed(window(unit->m_Position));
    if (!ShowsUnit(at)) continue;
    // Both masks hold one bit per side, and the unit counts as hostile only if both have the local
    // side's bit: for side 3 that is bit value 8. The modulo keeps the shift below 32, beyond
    // which it would be undefined.
    const bool hostile = (unit->hostileSides & unit->hostileFilter & (1u << (uint32_t(localSide) % 32u))) != 0;
    // The facing on the ground from the unit's orientation.
    const Vec3 facing = ObjectFacing(*unit);
    // The sign of facing.y is turned like the y of the window units, so the angle fits the place
    // it is stored with.
    m_Markers.push_back({0, at, std::atan2(-facing.y, facing.x),
                         UnitColour(m_pMission->IsPartyUnit(unit), hostile, unit->GetKey(), zone)});
  }
  auto place = [&](const Vec3& p, int shape, int colour) {
    const SMapPoint w = window(p), z = zoomed(w);
    // A marker may go to its zoomed place, to its unzoomed one or nowhere. Both are passed in so
    // that the choice can weigh one against the other.
    switch (PlaceMarker(z, w)) {
      case kZoomed: m_Markers.push_back({shape, z, 0, colour}); break;
      case kUnzoomed: m_Markers.push_back({shape, w, 0, colour}); break;
      default: break;
    }
  };
  // Shape 1 is drawn as a square and 2 as a diamond, while the units above use 0, a triangle with
  // a direction. The last number picks the colour texel.
  for (const Vec3& p : lights) place(p, 1, 3);
  for (const Vec3& p : exits) place(p, 1, 1);
  if (world.IsNetworkGame())
    for (const Vec3& p : others) place(p, 2, 0);
}

void CI3DObjectMap::BuildWindowFigures() {
  // The centre dot is the last figure BuildFigures adds, so this also covers the smaller indices
  // used below.
  if (m_Figures.size() <= size_t(kCentreDot)) return;
  const float dx = float(m_SlideOffset);
  const float window = kWindowRadius;
  // The map picture: a fan over the clipped window.
  CI3DFigure& disc = *m_Figures[kMapPicture];
  std::vector<SShapePoint> points;
  std::vector<uint16_t> triangles;
  const float k = m_Scale * m_Zoom;
  // The picture spans 256 texels over the zone's size, with its rows counted from the top: in a
  // zone of size 100 the point (25, 25) reads texel (64, 192).
  for (const SMapPoint& p : m_Polygon)
    points.push_back({(p.x - m_CentreX) * k * window, (p.y - m_CentreY) * k * window, 256 * p.x / m_ZoneSize,
                      256 - 256 * p.y / m_ZoneSize});
  // A fan around point 0, which fills a convex outline: four points give the triangles (0, 2, 1)
  // and (0, 3, 2). Fewer than three points give none.
  for (size_t j = 1; j + 1 < points.size(); ++j) {
    triangles.push_back(0);
    triangles.push_back(uint16_t(j + 1));
    triangles.push_back(uint16_t(j));
  }
  // Window units grow downward on the screen as zone y shrinks.
  for (SShapePoint& p : points) p.y = -p.y;
  BuildShape(disc, 16, 700 + dx, 80, points, triangles);

  // The zone's border in window units, clamped to the window.
  CI3DFigure& border = *m_Figures[kBorder];
  // The zone's edges at 0 and at its width and height, seen from the view's centre. With a width
  // of 100, a centre at 50 and k = 0.01 the border runs from -0.5 to 0.5. Top comes from the
  // zone's height, because y is turned over.
  const float left = std::clamp(-m_CentreX * k, -1.0f, 1.0f),
              right = std::clamp((m_ZoneWidth - m_CentreX) * k, -1.0f, 1.0f);
  const float top = std::clamp(-(m_ZoneHeight - m_CentreY) * k, -1.0f, 1.0f),
              bottom = std::clamp(m_CentreY * k, -1.0f, 1.0f);
  // When the zone lies wholly to one side of the window, both edges are clamped to the same value,
  // and the border is hidden instead of built without any width.
  border.m_Visible = right > left && bottom > top ? 1 : 0;
  if (border.m_Visible)
    border.BuildQuad(17, kFlatScale, 700 + dx + left * window, 80 + top * window, 700 + dx + right * window,
                     80 + bottom * window, 0, 0, 0, 0);

  // The markers: every corner takes its colour's texel of "battle00".
  points.clear();
  triangles.clear();
  for (const SMarker& m : m_Markers) {
    // The colours lie four texels apart in one row: colour 3 reads u = 240 + 12 = 252.
    const float u = float(240 + 4 * m.colour), v = 252;
    const float cx = m.at.x * window, cy = m.at.y * window;
    // All markers share one mesh, so their indices count from here. It must be read before this
    // marker's corners are added.
    const uint16_t first = uint16_t(points.size());
    if (m.shape == 0) {
      const float c = std::cos(m.angle), s = std::sin(m.angle);
      auto corner = [&](float fx, float fy) {
        points.push_back({cx + (fx * c - fy * s) * window, cy + (fx * s + fy * c) * window, u, v});
      };
      // The tip lies 0.07 of the window's radius ahead and the two rear corners 0.04 behind. The
      // lambda turns them by the marker's angle before moving them to its place.
      corner(0.07f, 0);
      corner(-0.04f, -0.04f);
      corner(-0.04f, 0.04f);
      triangles.insert(triangles.end(), {first, uint16_t(first + 1), uint16_t(first + 2)});
      continue;
    }
    const float h = (m.shape == 1 ? 0.03f : 0.04f) * window;
    if (m.shape == 1)
      for (auto [fx, fy] : {std::pair{-1, -1}, {-1, 1}, {1, 1}, {1, -1}})
        points.push_back({cx + float(fx) * h, cy + float(fy) * h, u, v});
    else
      for (auto [fx, fy] : {std::pair{0, -1}, {-1, 0}, {0, 1}, {1, 0}})
        points.push_back({cx + float(fx) * h, cy + float(fy) * h, u, v});
    // Two triangles that share the diagonal from the first to the third corner, which works for
    // the square and the diamond alike because both list their corners around the outline.
    triangles.insert(triangles.end(), {first, uint16_t(first + 1), uint16_t(first + 2), first, uint16_t(first + 2),
                                       uint16_t(first + 3)});
  }
  BuildShape(*m_Figures[kMarkers], 12, 700 + dx, 80, points, triangles);

  CI3DFigure& heading = *m_Figures[kHeading];
  // A heading of (0, -1), towards falling zone y, gives an angle of 0 and leaves the arrow as
  // built, pointing down.
  heading.PlaceOrientation(TurnAboutZ(std::atan2(-m_HeadingX, -m_HeadingY)));
}

// --- side panels ---

namespace {

// The "infoitem_%d" label of a number: the key itself when the text is missing.
CString Label(int n) {
  CString text;
  FindInterfaceText(("infoitem_" + std::to_string(n)).c_str(), text);
  return text;
}

CString TextOf(const CString& key) {
  CString text;
  FindInterfaceText(key.c_str(), text);
  return text;
}

CString FirstLineOf(const CString& text) { return text.substr(0, text.find('\n')); }

// The text, or nothing when it is missing (not its key).
CString TextOrNothing(const char* key) {
  CString text;
  return FindInterfaceText(key, text) ? text : CString();
}

CString Printf(const char* format, auto... args) {
  char buffer[512];
  // A text longer than 511 characters is cut at the buffer's end and still closed with a zero.
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// Turning a NaN, an infinity or a value beyond the integer's range into an int is undefined in
// C++, so the first two become 0 and the rest is held within two thousand million either way.
// Fractions drop towards zero: 7.9 gives 7 and -7.9 gives -7.
int32_t Trunc(float v) { return std::isfinite(v) ? int32_t(std::clamp(v, -2.0e9f, 2.0e9f)) : 0; }

bool ShowsStrength(const CSpell& spell) {
  const SSpellPrototype* prototype = spell.GetPrototype();
  return prototype && prototype->ShowsStrength();
}

bool AimsAtOne(const CSpell& spell) { return (spell.m_SpellFlags & CSpell::kAreaNoShow) != 0; }

}  // namespace

CString SpellDetailLines(const CItem& item, const CSpell& spell, bool charges) {
  CString out;
  // The order is mana cost, greatest charge and, in brackets, the present charge: a cost of 5 with
  // 12 of 20 left reads 5/20 (12).
  if (charges)
    out += Printf("%s %d/%d (%d)\n", Label(7).c_str(), Trunc(spell.m_ManaCost), Trunc(item.m_MaxCharge),
                  Trunc(item.m_Charge));
  if (ShowsStrength(spell))
    out += Printf("%s %d  ", Label(8).c_str(), Trunc(spell.m_Effect.strength));
  else
    out += Printf("%s %s  ", Label(8).c_str(), Label(28).c_str());
  // Label 21 stands in for the number here when the speed is below 1, and again below for a
  // duration under 2.
  if (spell.m_Speed < 1)
    out += Printf("%s %s \n", Label(9).c_str(), Label(21).c_str());
  else
    out += Printf("%s %d \n", Label(9).c_str(), Trunc(spell.m_Speed));
  out += Printf("%s %d%s  ", Label(10).c_str(), Trunc(spell.m_Range), Label(26).c_str());
  // A spell with the flag gets a label; for the others the circle's area is worked out from the
  // radius, so a radius of 2 shows as 12.6.
  if (AimsAtOne(spell))
    out += Printf("%s %s \n", Label(11).c_str(), Label(22).c_str());
  else
    out += Printf("%s %.1f%s \n", Label(11).c_str(), double(3.1415927f * spell.m_Effect.radius * spell.m_Effect.radius),
                  Label(26).c_str());
  // The count is shown in fifteenths, as 0.0666 is 1 / 15: a duration of 45 reads 3.0.
  const uint32_t duration = uint32_t(spell.m_Effect.remaining);
  if (duration < 2)
    out += Printf("%s %s  ", Label(12).c_str(), Label(21).c_str());
  else
    out += Printf("%s %.1f%s  ", Label(12).c_str(), double(float(duration) * 0.06666667f), Label(27).c_str());
  out += Printf("%s %d \n", Label(13).c_str(), int(spell.m_TargetCount));
  return out;
}

// The short form of SpellDetailLines, with strength and duration only. The item is not used; it is
// taken so that both functions are called in the same way.
CString ScrollDetailLines(const CItem&, const CSpell& spell) {
  CString out;
  if (ShowsStrength(spell))
    out += Printf("%s %d\n", Label(8).c_str(), Trunc(spell.m_Effect.strength));
  else
    out += Printf("%s %s\n", Label(8).c_str(), Label(28).c_str());
  const uint32_t duration = uint32_t(spell.m_Effect.remaining);
  if (duration < 2)
    out += Printf("%s %s\n", Label(12).c_str(), Label(21).c_str());
  else
    out += Printf("%s %.1f%s\n", Label(12).c_str(), double(float(duration) * 0.06666667f), Label(27).c_str());
  return out;
}

namespace {
CString ItemTitle(const CItem& item) {
  CString title, description;
  MissionWorld().DescribeItem(item, title, description);
  return title;
}
}  // namespace

CString QuickItemTip(const CItem& item) {
  CString out = ItemTitle(item);
  const CSpell* spell = item.m_Spell.Get();
  if (!spell) return out;
  // Only shape classes 5 and 8 get spell lines, the first with its charges and the second in the
  // short form. Another item that carries a spell shows just its title.
  const int32_t shape = item.GetShapeClass();
  if (shape == 5) out += " \n" + SpellDetailLines(item, *spell, true);
  if (shape == 8) out += " \n" + ScrollDetailLines(item, *spell);
  return out;
}

CString SpellTip(const CItem& item) {
  CString out = ItemTitle(item);
  const CSpell* spell = item.m_Spell.Get();
  if (!spell) return out;
  const SSpellPrototype* prototype = spell->GetPrototype();
  out += " \n" + Printf("%s %d  ", Label(7).c_str(), Trunc(spell->m_ManaCost));
  // A spell without a prototype falls back to the text of school 0.
  out += Label(18) + " " + TextOf(Printf("school_%d", prototype ? int(prototype->school) : 0)) + " \n";
  // The spells panel shows no charges: lines C2 to C7.
  return out + SpellDetailLines(item, *spell, false);
}

namespace {

// A render state set for a draw and put back after it.
class CRenderStateScope {
 public:
  CRenderStateScope(uint32_t state, uint32_t value) : m_State(state) {
    m_pDevice = g_Visualizator ? g_Visualizator->GetDevice() : nullptr;
    // Without a renderer or a device the pointer stays null, which also tells the destructor that
    // there is nothing to put back.
    if (!m_pDevice) return;
    m_Old = m_pDevice->GetRenderState(state);
    m_pDevice->SetRenderState(state, value);
  }
  ~CRenderStateScope() {
    if (m_pDevice) m_pDevice->SetRenderState(m_State, m_Old);
  }
  // A copy would put the old value back a second time, perhaps in the middle of another draw, so
  // copying is ruled out.
  CRenderStateScope(const CRenderStateScope&) = delete;
  CRenderStateScope& operator=(const CRenderStateScope&) = delete;

 private:
  CDXDirect3D* m_pDevice = nullptr;
  uint32_t m_State;
  uint32_t m_Old = 0;
};

}  // namespace

bool CI3DSidePanel::Draw() {
  // The lit look of a highlighted button is its specular colour.
  CRenderStateScope specular(plat::kRsSpecularEnable, 1);
  return CI3DObject::Draw();
}

// Scales from the base noted when the button was made and not from the present scale, so switching
// the highlight back and forth never adds up. Figures and looks run in parallel, and an index
// beyond either list is ignored.
void CI3DSidePanel::SetLook(size_t i, bool highlighted) {
  if (i >= m_Figures.size() || i >= m_Looks.size()) return;
  CI3DFigure* figure = m_Figures[i];
  const SLook& look = m_Looks[i];
  figure->SetScale(look.base * (highlighted ? look.highlighted : look.normal));
  // The dark grey is added on top of the picture and brightens it. It shows because Draw switches
  // the specular render state on.
  figure->m_UnlitSpecular = highlighted ? 0xFF404040u : 0xFF000000u;
}

void CI3DSidePanel::ClearHighlights() {
  for (size_t i = 0; i < m_Figures.size(); ++i) SetLook(i, false);
  m_Selected = -1;
}

// Adds the lit look without taking it from the button chosen before; ClearHighlights does that. A
// button with no figure is still remembered as selected.
void CI3DSidePanel::Highlight(int button) {
  m_Selected = button;
  const int figure = FigureOfButton(button);
  if (figure >= 0) SetLook(size_t(figure), true);
}

CI3DFigure* CI3DSidePanel::AddButtonFigure(const CString& name, const Vec3& axis, float x, float y, float depth,
                                           const SI3DRect& flat, int32_t cellX, int32_t cellY, float normal,
                                           float highlighted) {
  CI3DFigure* figure = name.empty() ? nullptr : AddFigure(name.c_str());
  if (figure) {
    figure->PlaceOrientation(QuaternionFromAxisAngle(axis, kPi));
    figure->SetScreenPosition(x, y, depth);
  } else {
    // No model of that name: the picture on a flat quad, as every panel does.
    figure = AddFigure(nullptr);
    if (!figure) return nullptr;
    figure->BuildQuad(depth, kScale, float(flat.left), float(flat.top), float(flat.right), float(flat.bottom), 0, 0, 64,
                      64);
  }
  figure->m_Flags |= CFigure::kUnlit;
  figure->m_UnlitDiffuse = 0xFFFFFFFFu;
  figure->m_TextureOffset[0] = float(cellX) / 256;
  // The vertical offset names the foot of the 64 texel cell, not its top: the cell (64, 128) gives
  // 64 / 256 and 192 / 256.
  figure->m_TextureOffset[1] = float(cellY + 64) / 256;
  // The scale has to be read before SetLook first changes it. One look is added per button figure,
  // which keeps both lists in step for the index used in the next line.
  m_Looks.push_back({figure->GetScale(), normal, highlighted});
  SetLook(m_Figures.size() - 1, false);
  return figure;
}

// The hotspots are kept and merely lose their tips, so SetButtonTip can take them up again by
// index.
void CI3DSidePanel::DeleteButtons() {
  DeleteFigures();
  m_Looks.clear();
  for (CI3DHotspot* hotspot : m_Hotspots) hotspot->SetTooltip("", 0, 0);
}

void CI3DSidePanel::SetButtonTip(size_t i, const CString& text, int actionId) {
  while (m_Hotspots.size() <= i) AddHotspot()->SetRect(0, 0, CInterface3D::kLayoutWidth, CInterface3D::kLayoutHeight);
  m_Hotspots[i]->SetTooltip(text.c_str(), 1, actionId);
}

void CI3DObjectSkills::SetUnit(CUnit* unit, bool showFollow) {
  // The key is stored rather than the pointer, with -1 for no unit; in that case only the follow
  // button can appear.
  m_UnitKey = unit ? unit->GetKey() : -1;
  m_Values.clear();
  m_ButtonRects.clear();
  m_Selected = -1;
  DeleteButtons();
  if (m_Textures.empty()) ShareTextures({1});
  auto add = [this](int32_t value, const char* picture) {
    const int32_t k = int32_t(m_Values.size());
    m_Values.push_back(value);
    // The buttons stack upwards from the foot: button 0 covers y 470 to 510 and button 1 covers
    // 430 to 470. Their texture cells fill one column of four before the next, so a button 5 would
    // take the cell (64, 64).
    m_ButtonRects.push_back({0, 470 - 40 * k, 40, 510 - 40 * k});
    const int32_t cellX = k < 4 ? 0 : 64, cellY = 64 * (k % 4);
    CopyPictureIntoTexture(this, m_Textures.empty() ? nullptr : m_Textures[0], picture, 64, 64, 64, 64, cellX, cellY);
    AddButtonFigure("initqi1item", {0, 0, 1}, 20, float(490 - 40 * k), 40, m_ButtonRects.back(), cellX, cellY);
  };
  if (showFollow) {
    add(-1, "skill0011");
    SetButtonTip(0, TextOf("tip 10510"), 28);
  }
  if (unit) {
    add(0, "skill0009");
    const CString tip = FirstLineOf(TextOrNothing("perk Science")) + "\n" +
                        Printf("%s %d\n", Label(16).c_str(), int(unit->info.ScienceLevel())) +
                        TextOrNothing("tip 10511");
    // The button just added is the last one, so its index is 1 after a follow button and 0 without
    // it.
    SetButtonTip(m_Values.size() - 1, tip, 29);
  }
}

void CI3DObjectItems::Update() {
  CUnit* unit = GetUnit();
  if (!unit) return;
  for (int i = 0; i < 4 && size_t(i) < m_Hotspots.size(); ++i) {
    // Only a tip that is on the screen is written anew, so that it follows the item's changing
    // charge while the other slots cost no text building.
    if (m_SlotMap[i] < 0 || !m_Hotspots[size_t(i)]->IsTooltipShown()) continue;
    if (const CItem* item = unit->GetQuickItem(i))
      m_Hotspots[size_t(i)]->m_pTooltip->SetText(QuickItemTip(*item).c_str());
  }
}

// --- weapons ---

void CI3DObjectWeapons::AddButton(const CItem& weapon) {
  // Works on the last entry of m_Buttons, so the caller must have appended the button first; with
  // an empty list the subtraction would wrap round.
  const size_t k = m_Buttons.size() - 1;
  // Cells are 42 wide and 128 high. Buttons 0 to 3 take (0, 0), (0, 128), (42, 0) and (42, 128).
  const int32_t cellX = k < 2 ? 0 : 42, cellY = k % 2 ? 128 : 0;
  // The left 42 columns of the 128 x 128 picture.
  CopyPictureIntoTexture(this, m_Textures.empty() ? nullptr : m_Textures[0], weapon.GetPictureName().c_str(), 128, 128,
                         42, 128, cellX, cellY);
  const CString name = weapon.GetIconFigureName();
  CI3DFigure* figure = name.empty() ? nullptr : AddFigure(name.c_str());
  if (figure) {
    // The result of three turns depends on their order, so exchanging two of these lines would
    // show the weapon in another pose.
    CQuaternion turn = TurnAboutZ(-kPi / 20);
    turn.MultiplyInPlace(QuaternionFromAxisAngle({0, 1, 0}, -kPi / 3));
    turn.MultiplyInPlace(TurnAboutZ(3 * kPi / 4));
    figure->PlaceOrientation(turn);
  } else if ((figure = AddFigure(nullptr))) {
    const float left = float(80 + 40 * k);
    figure->BuildQuad(12, 40, left, 520, left + 40, 600, 0, 0, 42, 128);
  }
  if (!figure) return;
  figure->m_Flags |= CFigure::kUnlit;
  figure->m_UnlitDiffuse = 0xFFFFFFFFu;
  figure->m_TextureOffset[0] = float(cellX) / 256;
  figure->m_TextureOffset[1] = float(cellY + 128) / 256;
  SButton& button = m_Buttons[k];
  button.figure = figure;
  // ShowButton multiplies this by the button's own factor each time. Reading the figure's current
  // scale there would let the factors pile up.
  button.baseScale = figure->GetScale();
  while (m_Hotspots.size() <= k) AddHotspot()->SetRect(0, 0, CInterface3D::kLayoutWidth, CInterface3D::kLayoutHeight);
  // The tip names the key of the slot the button switches to.
  m_Hotspots[k]->SetTooltip(WeaponTip(weapon).c_str(), 1, MissionKeys::kWeaponFirst + button.slot);
}

void CI3DObjectWeapons::ShowButton(const SButton& button) {
  if (!button.figure) return;
  button.figure->SetScreenPosition(button.x, button.y, button.depth);
  button.figure->SetScale(button.baseScale * button.scale);
  button.figure->m_UnlitSpecular = button.specular;
}

CString CI3DObjectWeapons::WeaponTip(const CItem& weapon) const {
  CString title, description;
  MissionWorld().DescribeItem(weapon, title, description);
  CString out = title + "\n";
  // An item that is not a weapon fails the cast and shows zeros for damage and reach.
  const auto* held = dynamic_cast<const CItemWeapon*>(&weapon);
  const SIDBWeaponShape* shape = GetWeaponShape(weapon.GetShapeIndex());
  const float low = held ? held->m_MinDamage : 0, range = held ? held->m_DamageRange : 0;
  const float reach = held ? held->m_Range : 0;
  int type = -1;
  // Stops at the first damage type with a value other than zero, as type is then no longer
  // negative. With no shape or no such type it stays -1, and the tip reads Unknown.
  for (int i = 0; shape && i < 7 && type < 0; ++i)
    if (shape->damageByType[i] != 0) type = i;
  const CString damage = type < 0 ? CString("Unknown") : TextOf(Printf("damage_%d", type));
  // The second value is a width and not an upper bound: a minimum of 4 with a range of 3 reads
  // 4-7.
  out += Printf("%s %d-%d %s\n", Label(15).c_str(), Trunc(low), Trunc(low + range), damage.c_str());
  out += Printf("%s %d  %s %d\n", Label(20).c_str(), int(weapon.GetShapeClass()), Label(10).c_str(), Trunc(reach));
  if (const CSpell* spell = weapon.m_Spell.Get()) {
    const SSpellPrototype* prototype = spell->GetPrototype();
    CString text;
    const bool found = prototype && FindInterfaceText(("spell " + prototype->name).c_str(), text);
    out += Printf("%s %s\n", Label(5).c_str(), found ? FirstLineOf(text).c_str() : "Unknown");
  }
  return out;
}

bool CI3DObjectWeapons::Draw() {
  // The alpha test keeps the models' cut-outs clear; the specular light
  // greys the held weapon.
  CRenderStateScope reference(plat::kRsAlphaRef, 1);
  CRenderStateScope test(plat::kRsAlphaTestEnable, 1);
  CRenderStateScope specular(plat::kRsSpecularEnable, 1);
  return CI3DObject::Draw();
}

// --- unit information ---

namespace {

CString InfoLabel(int n) { return TextOf(Printf("infounit_%d", n)); }

// Figures: 0 and 1 the shading, 7 the frame.
constexpr int kInfoArrow = 2, kInfoFirstTab = 3, kInfoGauge = 8, kInfoMore = 9, kInfoHitBar = 10, kInfoManaBar = 12,
              kInfoFirstPart = 14, kInfoFirstIcon = 26;
// The six body parts' places: head, body, left hand, right hand, left leg, right leg.
constexpr int32_t kPartPlaces[6][2] = {{50, 35}, {50, 105}, {95, 70}, {5, 70}, {95, 140}, {5, 140}};
// Six cells of 64 by 64 in panel texture 1. They begin at (0, 128), clear of (0, 0) and (0, 64),
// where the skills panel puts its two pictures in the same texture.
constexpr int32_t kIconCells[6][2] = {{0, 128}, {0, 192}, {64, 0}, {64, 64}, {64, 128}, {64, 192}};

}  // namespace

void CI3DObjectInfo::Layout(int page, int closed) {
  m_LayoutRect = {0, 0, 185, 225};
  m_Page = page >= 0 && page <= 3 ? page : 0;
  // Puts the panel at one end of its slide. Closed means the full distance to the left with a
  // progress of 1, at which Draw shows no unit.
  m_SlideOffset = closed ? kSlideDistance : 0;
  m_SlideProgress = closed ? 1.0f : 0.0f;
  m_SlideDirection = closed ? 1.0f : -1.0f;
  m_Sliding = 1;
  DeleteHotspots();
  AddButtonTip(10100, 0);
  for (int i = 0; i < 4; ++i) AddButtonTip(10101 + i, MissionKeys::kInfoFirst + i);
  AddButtonTip(0, 0);
  DeleteFigures();
  if (m_Textures.empty()) ShareTextures({2, 1});
  CTexture* icons = m_pMission->GetPanelTexture(1);
  // From here the order of the figures is what the kInfo constants count on: two shades, the
  // arrow, four tabs, the frame, the gauge, the mark for more effects, then the bars and the
  // icons.
  AddFlat(kShadeDepth, 20, 0, 180, 220, kShadeColour);
  AddFlat(kShadeDepth, 0, 0, 20, 220, kBarShadeColour);
  AddArrow(0.8f);
  for (int i = 0; i < 4; ++i) AddQuad(10, 0, float(100 + 30 * i), 20, float(130 + 30 * i), 20 * i, 0, 20 * i + 20, 30);
  if (CI3DFigure* frame = AddFigure(nullptr)) frame->BuildStrip(18, kScale, -5, -5, 185, 225, 5, 4, 55, 90, 60);
  if (CI3DFigure* gauge = AddFigure(nullptr)) gauge->BuildTiles(4, kScale, 20, 0, 25, 220, 100, 0, 105, 20, 1, 11);
  AddQuad(6, 164, 204, 180, 220, 120, 0, 136, 16);
  // Makes two figures per bar, the fill and behind it a frame 5 pixels wider at both ends. The
  // fill of body part p is therefore at 14 + 2 * p and its frame one further.
  auto bar = [this](float left, float top, float right, float bottom) {
    AddQuad(6, left, top, right, bottom, 64, 100, 164, 105);
    AddQuad(7, left - 5, top, right + 5, bottom, 60, 110, 170, 115);
  };
  bar(40, 190, 140, 195);
  bar(40, 205, 140, 210);
  for (const auto& p : kPartPlaces) bar(float(p[0] + 25), float(p[1] + 15), float(p[0] + 75), float(p[1] + 20));
  for (int i = 0; i < 6; ++i)
    if (CI3DFigure* icon = AddQuad(6, 30, float(38 + 30 * i), 52, float(62 + 30 * i), 0, 0, 64, 64))
      icon->m_pTexture = icons;
  // Bars are sized by their ratio each frame; their quads above are the
  // whole-width pictures.
  DeleteSurfaces();
  m_pText = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{20, 0, 180, 220}, 5));
  // Marks the six cells as empty, so that DrawEffects copies its pictures afresh after a layout.
  std::fill(std::begin(m_IconCells), std::end(m_IconCells), -1);
  // The places are noted while the figures stand unmoved; only then does Reposition apply the
  // slide. In the other order the offset would count twice.
  RememberPlaces();
  Reposition();
}

void CI3DObjectInfo::Reposition() {
  if (m_Figures.size() <= size_t(kInfoFirstIcon + 5)) return;
  SlideFigures(float(-m_SlideOffset), 0, m_Figures[kInfoArrow]);
  CI3DFigure* arrow = m_Figures[kInfoArrow];
  if (m_SlideDirection < 0) {
    arrow->PlaceOrientation(TurnAboutZ(kPi / 2));
    arrow->SetScreenPosition(-50, 20, kArrowDepth);
  } else {
    arrow->PlaceOrientation(TurnAboutZ(-kPi / 2));
    arrow->SetScreenPosition(87, 20, kArrowDepth);
  }
  for (int i = 0; i < 4; ++i) {
    const float c = i == m_Page ? 1.0f : 0.5f;
    m_Figures[size_t(kInfoFirstTab + i)]->SetColour(c, c, c);
  }
  if (m_pText) {
    // The text surface is no figure and SlideFigures does not reach it, so it follows the slide
    // here. MoveTo gets the place converted from layout to screen coordinates.
    int32_t x = 20 - m_SlideOffset, y = 0;
    m_pOwner->LayoutToScreen(x, y);
    m_pText->MoveTo(x, y);
  }
}

void CI3DObjectInfo::ShowBar(CI3DFigure* bar, float r, float width, const SI3DRect& rect) {
  if (!bar) return;
  bar->m_Visible = r > 0 ? 1 : 0;
  if (!bar->m_Visible) return;
  // The left part of the picture over the left part of the place.
  const float right = float(rect.left) + float(rect.right - rect.left) * std::min(r, 1.0f);
  // Cuts the picture instead of squeezing it: with r = 0.5 a bar from 40 to 140 ends at 90 and
  // shows texels 64 to 114.
  bar->BuildQuad(6, kScale, float(rect.left), float(rect.top), right, float(rect.bottom), 64, 100,
                 64 + int32_t(width * std::min(r, 1.0f)), 105);
}

void CI3DObjectInfo::ShowSizeGauge(float size) {
  CI3DFigure* gauge = FigureAt(kInfoGauge);
  // The negated comparison turns away a NaN too, which a test for size <= 0 would let through.
  if (!gauge || !(size > 0.0f)) return;
  const float stretch = 15.0f / size;
  // The builder's scale stays in the x column: the rows stretch from it.
  gauge->SetScaleY(gauge->GetScale() * stretch);
  // Keeps the foot of the gauge at 220 while its height changes: a size of 30 gives a stretch of
  // 0.5 and a start at 110.
  gauge->SetScreenPosition(float(20 - m_SlideOffset), 220.0f - 220.0f * stretch, 4);
  gauge->m_Visible = 1;
}

void CI3DObjectInfo::AddLine(const CString& text, const SI3DRect& rect, uint32_t colour, uint32_t format) {
  m_Lines.push_back({text, rect, colour, format});
}

void CI3DObjectInfo::DrawVitals(CUnit& unit) {
  const SMapObjectStats& s = unit.m_Stats;
  const int32_t offset = -m_SlideOffset;
  auto ratio = [](int32_t value, int32_t maximum) {
    // A maximum of zero would divide by zero, and a value below zero would give a negative bar;
    // both count as an empty one.
    return maximum != 0 && value > 0 ? float(value) / float(maximum) : 0.0f;
  };
  if (CI3DFigure* frame = FigureAt(kInfoHitBar + 1)) frame->m_Visible = 1;
  ShowBar(FigureAt(kInfoHitBar), ratio(s.hitPoints, s.maxHitPoints), 100, {40 + offset, 190, 140 + offset, 195});
  AddLine(Printf("%d", std::max<int>(s.hitPoints, 0)), {130, 185, 160, 200});
  // Mana is shown for party units alone. For the others the mana bar and its frame stay hidden, as
  // Draw left them.
  if (!m_pMission->IsPartyUnit(&unit)) return;
  if (CI3DFigure* frame = FigureAt(kInfoManaBar + 1)) frame->m_Visible = 1;
  ShowBar(FigureAt(kInfoManaBar), ratio(s.mana, s.maxMana), 100, {40 + offset, 205, 140 + offset, 210});
  AddLine(Printf("%d", int(s.mana)), {130, 200, 160, 215});
}

void CI3DObjectInfo::DrawBodyParts(CUnit& unit) {
  static const char* const kShortNames[4][2] = {
      {"skull", "hl_skull"}, {"torso", "hl_torso"}, {"leg", "hl_leg"}, {"arm", "hl_arm"}};
  const SUnitKind* kind = unit.GetKindRecord();
  const int32_t offset = -m_SlideOffset;
  for (int p = 0; p < 6; ++p) {
    const SUnitPartInfo& part = unit.info.parts[p];
    // State 0 leaves the part out altogether. Only state 3 fills the bar, so a part in another
    // state shows its name over an empty frame.
    if (part.state == 0) continue;
    const int32_t x = kPartPlaces[p][0], y = kPartPlaces[p][1];
    if (CI3DFigure* frame = FigureAt(size_t(kInfoFirstPart + 2 * p + 1))) frame->m_Visible = 1;
    float r = 0;
    if (part.state == 3 && part.maxHitPoints != 0)
      r = part.hitPoints > 0 ? std::min(float(part.hitPoints) / float(part.maxHitPoints), 1.0f) : 0.0f;
    CI3DFigure* bar = FigureAt(size_t(kInfoFirstPart + 2 * p));
    ShowBar(bar, r, 50, {x + 25 + offset, y + 15, x + 75 + offset, y + 20});
    // The bar's picture moves by 7 or 14 texels of 256 as the part weakens: above two thirds it
    // stays, r = 0.5 gives -7 / 256, and one third or less gives -14 / 256.
    if (bar) bar->m_TextureOffset[1] = r > 2.0f / 3 ? 0.0f : r > 1.0f / 3 ? -0.02734375f : -0.0546875f;
    CString name = kind ? kind->bodyParts[p].partTypeName : CString();
    // Four plain names are exchanged for interface texts; another name is shown as the record has
    // it.
    for (const auto& [plain, key] : kShortNames)
      if (name == plain) name = TextOf(key);
    AddLine(name, {x, y, x + 60, y + 15}, part.state == 1 ? 0x0000FFu : 0xA7D7E4u, 1);
  }
}

void CI3DObjectInfo::DrawStatistics(CUnit& unit) {
  SI3DRect rect{5, 35, 155, 50};
  // Moves the rectangle down only when a line is really added, so lines left out below leave no
  // gap.
  auto line = [&](const CString& text) {
    AddLine(text, rect);
    rect.top += 15;
    rect.bottom += 15;
  };
  const SMapObjectStats& s = unit.m_Stats;
  const bool party = m_pMission->IsPartyUnit(&unit);
  line(Printf("%s %d/%d", InfoLabel(0).c_str(), std::max<int>(s.hitPoints, 0), int(s.maxHitPoints)));
  line(Printf("%s %d/%d", InfoLabel(1).c_str(), int(s.mana), int(s.maxMana)));
  // A unit outside the party shows its speed for mode 3 whatever mode it is in, while the word
  // after the speed still follows its actual mode.
  const int32_t mode = party ? unit.moveMode : 3;
  // The texts start at move_1 for mode 2; modes 0 and 1 add no word.
  const CString movement = unit.moveMode >= 2 ? TextOf(Printf("move_%d", unit.moveMode - 1)) : CString();
  line(Printf("%s %.1f %s", InfoLabel(2).c_str(), double(unit.GetModeSpeed(mode) * 7.5f), movement.c_str()));
  const int32_t sight = plat::RoundToInt(unit.info.SightRange(MissionWorld().GetNightFactor()));
  line(Printf("%s %d%s", InfoLabel(6).c_str(), int(sight), InfoLabel(13).c_str()));
  SUnitAttackStats attack;
  CUnitSpecific* half = unit.GetUnitHalf();
  if (half && half->GetAttackStats(&attack, 0)) {
    // Weapon classes 5 and 6 show 0 here in place of the defence value.
    const int32_t second = attack.weaponClass == 5 || attack.weaponClass == 6 ? 0 : attack.defence;
    const CString damage = attack.damageType >= 0 && attack.damageType < 7
                               ? TextOf(Printf("dmg_%d", int(attack.damageType)))
                               : CString("Unknown");
    line(Printf("%s %d", InfoLabel(3).c_str(), int(attack.attack)));
    line(Printf("%s %d", InfoLabel(4).c_str(), int(second)));
    line(Printf("%s %d-%d %s", InfoLabel(9).c_str(), int(Trunc(attack.minDamage)), int(Trunc(attack.maxDamage)),
                damage.c_str()));
  }
  line(Printf("%s %d", InfoLabel(15).c_str(), int(unit.info.rate)));
  // The resistances: for a named unit its intact body parts' armour, weighed,
  // on top of its statistics block's; for the others that block alone, as
  // the difficulty scales it.
  float resistances[kDamageTypes];
  unit.info.ProtectionDisplay(s, resistances, IsNamedKey(unit.GetKey()));
  CStringArray described;
  DescribeResistances(resistances, described, true, m_pOwner->Host().GetTexts());
  // Makes sure that the indices 0 to 2 exist below; entries the call did not supply are empty
  // texts.
  described.resize(3);
  line(InfoLabel(10) + " " + described[0]);
  if (!party) {
    if (!described[1].empty()) line(InfoLabel(11) + " " + described[1]);
    // A unit of a prototype that carries spells casts them.
    if (const SUnitPrototype* prototype = unit.GetPrototype(); prototype && !prototype->spellList.empty())
      line(InfoLabel(5));
    if (!m_pMission->m_PartyUnits.empty()) {
      // Measured against the first party unit, so a positive difference means that the shown unit
      // has the higher level.
      const int32_t difference = unit.GetLevel() - m_pMission->m_PartyUnits.front()->GetLevel();
      line(Printf("%s %s", InfoLabel(16).c_str(), TextOf(ConsiderKey(difference)).c_str()));
    }
  } else if (!described[2].empty()) {
    line(InfoLabel(12) + " " + described[2]);
  }
  if (party && MissionWorld().IsNetworkGame())
    line(Printf("%s %d", TextOf("camp_current_exp").c_str(), int(unit.info.experience)));
}

void CI3DObjectInfo::DrawEffects(CUnit& unit) {
  const std::vector<CSpellEffect>& effects = unit.m_Effects;
  // The mark appears from the seventh effect on, as the page has rows for six.
  if (CI3DFigure* more = FigureAt(kInfoMore)) more->m_Visible = effects.size() >= 7 ? 1 : 0;
  const size_t shown = std::min<size_t>(effects.size(), 6);
  SI3DRect rect{40, 35, 155, 50};
  int32_t wanted[6] = {-1, -1, -1, -1, -1, -1};
  for (size_t j = 0; j < shown; ++j) {
    const SSpellPrototype* prototype = GetSpellPrototypeByIndex(effects[j].kind);
    CString name;
    // A failed lookup may leave the key in the name, so it is cleared then. The empty line is
    // still added, which keeps the rows level with their icons.
    if (prototype && FindInterfaceText(("spell " + prototype->name).c_str(), name))
      name = FirstLineOf(name);
    else
      name.clear();
    AddLine(name, rect);
    rect.top += 15, rect.bottom += 15;
    // Name and time take 15 pixels each, so effect j starts at 35 + 30 * j, beside its icon at 38
    // + 30 * j. The division drops the rest: 44 reads 2.
    AddLine(Printf("%d", effects[j].remaining / 15), rect);
    rect.top += 15, rect.bottom += 15;
    wanted[j] = prototype ? prototype->figureNumber : -1;
  }
  // An icon already in a cell keeps it; the others take the free cells.
  bool used[6] = {};
  int cellOf[6] = {-1, -1, -1, -1, -1, -1};
  // Has to finish before new icons are placed, or one of them could overwrite a cell that a later
  // effect still shows. With 7 and 9 in the first cells and icons 4 and 9 wanted, 9 keeps cell 1
  // and then 4 replaces the 7 in cell 0.
  for (size_t j = 0; j < shown; ++j)
    for (int c = 0; c < 6; ++c)
      if (wanted[j] >= 0 && m_IconCells[c] == wanted[j] && !used[c]) {
        used[c] = true;
        cellOf[j] = c;
        break;
      }
  for (size_t j = 0; j < shown; ++j) {
    if (cellOf[j] >= 0 || wanted[j] < 0) continue;
    // There are six cells for at most six effects, so a free one is always found. The picture is
    // copied only here, when a cell changes its icon.
    for (int c = 0; c < 6; ++c)
      if (!used[c]) {
        used[c] = true;
        cellOf[j] = c;
        m_IconCells[c] = wanted[j];
        CopyPictureIntoTexture(this, m_pMission->GetPanelTexture(1), Printf("spell%04d", wanted[j]).c_str(), 64, 64, 64,
                               64, kIconCells[c][0], kIconCells[c][1]);
        break;
      }
  }
  for (size_t j = 0; j < shown; ++j) {
    CI3DFigure* icon = FigureAt(kInfoFirstIcon + j);
    if (!icon || cellOf[j] < 0) continue;
    icon->m_Visible = 1;
    icon->m_TextureOffset[0] = float(kIconCells[cellOf[j]][0]) / 256;
    icon->m_TextureOffset[1] = float(kIconCells[cellOf[j]][1] + 64) / 256;
  }
}

void CI3DObjectInfo::PortraitScale(CUnit& unit, float& size, float& height) {
  const SUnitPrototype* prototype = unit.GetPrototype();
  size = prototype ? prototype->portraitSize : 0.0f;
  height = prototype ? prototype->portraitHeight : 0.0f;
  // Catches a missing prototype as well as zero, negative or endless values, and works the size
  // out from the unit's height instead: a unit 1.9 high gets size 1. The lower limit of 0.1 keeps
  // the later division by size from meeting a zero.
  if (!(size > 0.0f) || !std::isfinite(size) || !std::isfinite(height)) {
    // The window's 175 pixels above its foot are 1.9 units at the portrait's depth.
    size = std::max(unit.GetFullHeight(), 0.1f) / 1.9f;
    height = 0;
  }
  const float factor = unit.GetScaleRatio();
  if (factor > 0.0f) size *= factor;
}

// Draws the live unit itself as the portrait: its place, pose, scale, flags and the colours of its
// parts are overwritten, the unit is drawn, and all of that is put back. No return may come
// between the saving and the restoring, or the world would show the unit in the panel's pose.
void CI3DObjectInfo::DrawPortrait(CUnit& unit, float size, float height) {
  CVisualizatorD3D* renderer = g_Visualizator;
  CDXDirect3D* device = renderer ? renderer->GetDevice() : nullptr;
  if (!device || !(size > 0.0f)) return;
  // Only the window takes the model: the rest of the depth buffer is closed.
  const SI3DRect window{20 - m_SlideOffset, 0, 180 - m_SlideOffset, 220};
  // Has its counterpart in EndDepthMask at the end, which is why the early return stands before
  // it.
  BeginDepthMask(renderer, &window, 1);
  const Vec3 position = unit.m_Position;
  const CQuaternion orientation = unit.m_Orientation;
  const uint32_t flags = unit.m_Flags;
  auto* half = dynamic_cast<CObject3DClientSpecific*>(unit.GetHalf3D());
  float scale[3] = {1, 1, 1}, screenRect[4] = {0, 0, -1, -1};
  std::vector<std::array<float, 4>> partRects;
  if (half) {
    // The screen rectangles are saved along with the scale, because they belong to the unit's
    // place in the world and not to the portrait.
    std::copy(half->m_Scale, half->m_Scale + 3, scale);
    std::copy(half->m_ScreenRect, half->m_ScreenRect + 4, screenRect);
    partRects = half->m_PartRects;
    std::fill(half->m_Scale, half->m_Scale + 3, 1.0f / size);
  }
  // The parts in a flat colour: full on the vitals, dimmed under the body
  // parts' bars and the effects' lines.
  struct SPartLook {
    CFigure* part;
    uint32_t flags, diffuse, specular;
  };
  std::vector<SPartLook> looks;
  const uint32_t diffuse = m_Page == 0 ? 0xFFFFFFFFu : 0xFF808080u;
  for (CFigure* part : unit.m_Parts) {
    if (!part) continue;
    // Each look is noted before it is changed. Null parts get no entry, so the loop that restores
    // the looks needs no test.
    looks.push_back({part, part->m_Flags, part->m_UnlitDiffuse, part->m_UnlitSpecular});
    part->m_Flags |= CFigure::kUnlit;
    part->m_UnlitDiffuse = diffuse;
    part->m_UnlitSpecular = 0xFF000000u;
  }
  unit.m_Flags |= kObjNoEdgeFade;
  constexpr float k = CI3DFigure::kHalfWidth, depth = 9.0f;
  // Turns a place in the layout into one at depth 9 before the camera. The window's middle is at x
  // 100 when open, and 0.0025 counts 400 pixels as 1, so 100 gives -0.75 of the half width at that
  // depth. A slide moves the model left with its window.
  unit.PlacePosition(
      {((100.0f - float(m_SlideOffset)) * 0.0025f - 1.0f) * k * depth, height / size - k * depth * 0.25f, depth});
  CQuaternion leaned, turned;
  // The factors are parts of a right angle: 0.05, 1.15 and 0.4 stand for 4.5, 103.5 and 36
  // degrees.
  CQuaternion::Multiply(leaned, TurnAboutZ(0.05f * kPi / 2), QuaternionFromAxisAngle({1, 0, 0}, 1.15f * kPi / 2));
  CQuaternion::Multiply(turned, leaned, TurnAboutZ(0.4f * kPi / 2));
  unit.PlaceOrientation(turned);
  DrawWithoutMipLevels(renderer, unit);
  for (const SPartLook& look : looks) {
    look.part->m_Flags = look.flags;
    look.part->m_UnlitDiffuse = look.diffuse;
    look.part->m_UnlitSpecular = look.specular;
  }
  if (half) {
    std::copy(scale, scale + 3, half->m_Scale);
    std::copy(screenRect, screenRect + 4, half->m_ScreenRect);
    half->m_PartRects = std::move(partRects);
  }
  unit.PlacePosition(position);
  unit.PlaceOrientation(orientation);
  // Written after the two Place calls, so that a change they might make to the flags does not stay
  // either.
  unit.m_Flags = flags;
  EndDepthMask(renderer);
}

bool CI3DObjectInfo::Draw() {
  // All that depends on the page or the unit is hidden first, and the page functions show what
  // they need. Nothing of the former page can then remain.
  for (size_t i : {size_t(kInfoGauge), size_t(kInfoMore)})
    if (CI3DFigure* f = FigureAt(i)) f->m_Visible = 0;
  for (size_t i = kInfoHitBar; i < m_Figures.size(); ++i) m_Figures[i]->m_Visible = 0;
  m_Lines.clear();
  // The portrait's backdrop goes first, under the model.
  CI3DFigure* backdrop = FigureAt(0);
  const uint8_t backdropShown = backdrop ? backdrop->m_Visible : 0;
  if (backdrop && backdropShown && g_Visualizator) backdrop->Draw(g_Visualizator);
  // Hidden for the base class's Draw at the end, which would paint it again over the model. Its
  // former visibility is put back after that.
  if (backdrop) backdrop->m_Visible = 0;
  CUnit* unit = m_SlideProgress >= 1 ? nullptr : GetShownUnit();
  if (unit) {
    float size = 1, height = 0;
    PortraitScale(*unit, size, height);
    // The statistics page goes without the portrait, and so does a unit without its half.
    if (m_Page != 2 && unit->GetUnitHalf()) DrawPortrait(*unit, size, height);
    // The format 17 is also a mark: the text loop below sends lines with it, and no others,
    // through DrawTextBlock.
    AddLine(m_pMission->GetUnitDisplayName(unit), {5, 5, 155, 20}, 0xA7D7E4u, 17);
    switch (m_Page) {
      case 0:
        DrawVitals(*unit);
        ShowSizeGauge(size);
        break;
      case 1:
        DrawBodyParts(*unit);
        DrawVitals(*unit);
        break;
      case 2: DrawStatistics(*unit); break;
      case 3: DrawEffects(*unit); break;
      default: break;
    }
  }
  // One drawing context for the whole text: a page drawn as it was last
  // frame is then found unchanged, neither converted nor sent again.
  if (m_pText && m_pText->GetDC()) {
    // Cleared even when there are no lines, so that the text of a unit no longer shown disappears.
    m_pText->Clear();
    for (const SLine& l : m_Lines)
      if (l.format == 17)
        m_pText->DrawTextBlock(l.text.c_str(), l.rect, 2, 0, l.colour, l.format, true);
      else
        m_pText->DrawText(l.text.c_str(), l.rect, 0, l.colour, l.format, true);
    m_pText->ReleaseDC();
  }
  const bool drawn = CI3DObject::Draw();
  if (backdrop) backdrop->m_Visible = backdropShown;
  return drawn;
}

// --- faces ---

void CI3DObjectFaces::AddFaceFigures(size_t b) {
  SFaceEntry& face = m_Faces[b];
  // A new picture texture every fourth face; the face's cell in it.
  if (b % 4 == 0) m_FaceTextures.push_back(CreateTexture(256, 256, 32));
  CTexture* pictures = m_FaceTextures.empty() ? nullptr : m_FaceTextures.back();
  // Four cells of 128 by 128 per texture: face 6 has an even number and the remainder 2, so it
  // takes column 0 and row 128 of the second texture.
  const int32_t cellX = b % 2 ? 128 : 0, cellY = (b % 4) >= 2 ? 128 : 0;
  CopyPictureIntoTexture(this, pictures, face.picture.c_str(), 128, 128, 128, 128, cellX, cellY);
  face.shownVariant = 0;
  const SI3DRect& r = face.rect;
  const float x = float(r.left), w = float(r.right - r.left);
  CI3DFigure* head = AddFigure(face.head.c_str());
  if (head) {
    head->SetScreenPosition(x + w / 2, 548, 7);
    head->SetScale(head->GetScale() * (w < 50 ? 0.25f : 0.3f));
    head->PlaceOrientation(kBaseOrientation);
    // The model's picture is the cell ending at its offset, as the town's heads take theirs.
    head->m_TextureOffset[0] = float(cellX) / 256;
    head->m_TextureOffset[1] = float(cellY + 128) / 256;
  } else if ((head = AddFigure(nullptr))) {
    // The sheet's rows run upwards from its bottom, as the model's offset reads them.
    head->BuildQuad(7, kScale, x, 510, x + w, 580, cellX, 256 - cellY, cellX + 128, 128 - cellY);
  }
  if (head) head->m_pTexture = pictures;
  CI3DFigure* hit = AddQuad(6, x + 3, 587, x + w - 3, 592, 9, 9, 73, 22);
  CI3DFigure* mana = AddQuad(6, x + 3, 592, x + w - 3, 597, 9, 35, 73, 48);
  // Another player's face starts with a dimmed head and without bars; ShowFace shows a bar again
  // once its fraction is above zero.
  if (face.otherPlayer) {
    if (hit) hit->m_Visible = 0;
    if (mana) mana->m_Visible = 0;
    if (head) head->SetColour(0.5f, 0.5f, 0.5f);
  }
  // The frame and the flash are made even when they start hidden, so that each face has the same
  // figures in the same order.
  if (CI3DFigure* frame = AddQuad(5, x, 510, x + w, 600, 176, 0, 232, 90)) frame->m_Visible = face.selected ? 1 : 0;
  if (CI3DFigure* flash = AddFlat(22, x, 510, x + w, 600, 0)) flash->m_Visible = 0;
}

void CI3DObjectFaces::PlaceHead(size_t b, float t) {
  SFaceEntry& face = m_Faces[b];
  CI3DFigure* head = FaceFigure(b, kHead);
  if (!head) return;
  const CQuaternion tilt = face.tilt != 0 ? QuaternionFromAxisAngle({-1, 0, 0}, face.tilt) : CQuaternion{1, 0, 0, 0};
  CQuaternion rest;
  CQuaternion::Multiply(rest, kBaseOrientation, tilt);
  // Below 0.5 the head covers the part 2 * t of the way still left, so t = 0.1 takes a fifth of it
  // per call and the movement slows near its end. From 0.5 on it goes straight to rest.
  face.current = t >= 0.5f ? rest : QuaternionSlerp(2 * t, face.current, rest);
  CQuaternion motion{1, 0, 0, 0};
  const float time = face.animationTime;
  // A negative animation time adds no motion, so an animation can be set ahead of its start.
  if (face.animation && time >= 0) {
    // Swings by at most pi / 20, or 9 degrees, either way and repeats after 2 * pi / 5, about 1.26
    // units of time. Kind 1 uses it about the x axis and kind 2 about y.
    const float swing = std::sin(5 * time) * kPi / 20;
    if (face.animation == 1) motion = QuaternionFromAxisAngle({1, 0, 0}, swing);
    if (face.animation == 2) motion = QuaternionFromAxisAngle({0, 1, 0}, swing);
    // Kind 3 turns to the glance target and back: the weight is 0 at the start, 1 when time *
    // glanceSpeed reaches pi, and 0 again at 2 * pi.
    if (face.animation == 3)
      motion =
          QuaternionSlerp(0.5f - 0.5f * std::cos(time * face.glanceSpeed), CQuaternion{1, 0, 0, 0}, face.glanceTarget);
  }
  CQuaternion shown;
  // The motion goes into the shown pose alone. Stored in face.current it would feed into the blend
  // of the next call and drift.
  CQuaternion::Multiply(shown, face.current, motion);
  head->PlaceOrientation(shown);
}

void CI3DObjectFaces::ShowFace(size_t b, float t) {
  SFaceEntry& face = m_Faces[b];
  const SI3DRect& r = face.rect;
  const float x = float(r.left), w = float(r.right - r.left);
  // Each bar's right end and picture column follow its fraction.
  if (CI3DFigure* hit = FaceFigure(b, kHitBar)) {
    hit->m_Visible = face.hitFraction > 0 ? 1 : 0;
    // A fraction of 0.5 on a face 56 wide gives a bar 25 pixels long that shows texels 9 to 41.
    if (hit->m_Visible)
      hit->BuildQuad(6, kScale, x + 3, 587, x + 3 + (w - 6) * face.hitFraction, 592, 9, 9,
                     9 + int32_t(64 * face.hitFraction), 22);
  }
  if (CI3DFigure* mana = FaceFigure(b, kManaBar)) {
    mana->m_Visible = face.manaFraction > 0 ? 1 : 0;
    if (mana->m_Visible)
      mana->BuildQuad(6, kScale, x + 3, 592, x + 3 + (w - 6) * face.manaFraction, 597, 9, 35,
                      9 + int32_t(64 * face.manaFraction), 48);
  }
  if (CI3DFigure* flash = FaceFigure(b, kFlash)) {
    flash->m_Visible = face.flash > 0 ? 1 : 0;
    // Red whose alpha follows the flash: 1 gives 200 and 0.5 gives 100, so it fades out as the
    // value falls.
    flash->m_UnlitDiffuse = (uint32_t(200 * face.flash) << 24) | 0x00FF0000u;
  }
  if (face.variant != face.shownVariant) {
    // The variant's picture, or the plain one when it has none.
    CTexture* pictures = b / 4 < m_FaceTextures.size() ? m_FaceTextures[b / 4] : nullptr;
    const int32_t cellX = b % 2 ? 128 : 0, cellY = (b % 4) >= 2 ? 128 : 0;
    const CString variant = face.picture + FacePictureSuffix(face.variant);
    // A variant whose picture cannot be copied falls back to the plain one. For variant 0 there is
    // nothing else to try.
    if (!CopyPictureIntoTexture(this, pictures, variant.c_str(), 128, 128, 128, 128, cellX, cellY) && face.variant)
      CopyPictureIntoTexture(this, pictures, face.picture.c_str(), 128, 128, 128, 128, cellX, cellY);
    // Noted even when no copy succeeded, so that a missing picture is not looked for again on each
    // call.
    face.shownVariant = face.variant;
  }
  PlaceHead(b, t);
}
