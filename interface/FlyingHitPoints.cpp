/*
 * Keeps a list of short-lived amounts tied to object ids and turns them into textured quads over
 * the units' screen positions. Add stamps an entry with a start tick; Draw ages it by the same
 * clock, asks FindAnchor where its unit stands, lets BuildQuads lay out the digits and bars, and
 * submits the quads entry by entry. Position and opacity are worked out afresh from the age, so an
 * entry does not change after Add. Draw also cleans the list: old entries go before the drawing,
 * markers after it.
 */
#include "interface/FlyingHitPoints.h"

#include <cstdio>

#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "objects/MapObject.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"
#include "platform/Display.h"
#include "platform/Time.h"
#include "render/DXDirect3D.h"
#include "render/FigureHalf.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "world/WorldBase.h"

namespace {

// Flag bits of the unit the numbers need: shown (0x20), not hidden by the
// client (0x40), and kObjInUnitGroup.
constexpr uint32_t kShown = 0x20, kNotShown = 0x40;
// One third of a thousandth, in float32 as the game computes it.
constexpr float kPerMillisecond = 0.00033333333f;
// Half of 1/256, the width of one texel in a texture 256 texels wide.
constexpr float kHalfTexel = 1.0f / 512.0f;

// u0, v0 is the top left corner and u1, v1 the bottom right. v falls towards the bottom, so v1 is
// the smaller of the two.
struct STexRect {
  float u0, v0, u1, v1;
};

// In the order in which BuildQuads walks the flag bits: kBar1, kBar2, kExperience.
constexpr STexRect kBars[3] = {
    {0, 0.5390625f, 1, 0.390625f}, {0, 0.390625f, 1, 0.2421875f}, {0, 0.2421875f, 1, 0.09375f}};
constexpr STexRect kMarkerCell = {0.50390625f, 0.99609375f, 1.00390625f, 0.83984375f};

// Digits stand four to a row, with v counted down from 1. Digit 7 is column 3 of row 1: u runs
// from 0.375 to 0.5 and v from 0.84375 to 0.6875.
STexRect DigitCell(int d) {
  const float u = float(d % 4) * 0.125f, v = 1.0f - float(d / 4) * 0.15625f;
  return {u, v, u + 0.125f, v - 0.15625f};
}

// The corners go top left, top right, bottom left, bottom right. Draw's index pattern 0 2 1, 1 2 3
// depends on this order.
void Quad(std::vector<STLVertex>& out, float x, float y, float w, float h, uint32_t colour, const STexRect& t) {
  out.push_back({x, y, 1.0f, 1.0f, colour, 0xFF000000u, t.u0, t.v0});
  out.push_back({x + w, y, 1.0f, 1.0f, colour, 0xFF000000u, t.u1, t.v0});
  out.push_back({x, y + h, 1.0f, 1.0f, colour, 0xFF000000u, t.u0, t.v1});
  out.push_back({x + w, y + h, 1.0f, 1.0f, colour, 0xFF000000u, t.u1, t.v1});
}

}  // namespace

CFlyingHitPoints::CFlyingHitPoints(CWorldBase* world) : m_pWorld(world) {}

CFlyingHitPoints::~CFlyingHitPoints() = default;

void CFlyingHitPoints::SetTexture(CTexture* texture) { m_Texture = texture; }

void CFlyingHitPoints::Add(int32_t objectId, int32_t amount, int32_t flags) {
  // A negative amount would print a minus sign, for which DigitCell has no cell.
  if (objectId == 0 || amount < 0) return;
  const uint32_t now = plat::GetTickMs();
  m_Entries.push_back({objectId, amount, flags, (flags & kExperience) ? now + kDelay : now});
}

void CFlyingHitPoints::DropExpired(uint32_t now) {
  // The unsigned difference is read as signed, which also holds when the tick counter wraps. An
  // entry stamped 500 ms ahead gives -500 and stays; read as unsigned it would look weeks old and
  // go at once. An age of exactly 3000 still stays.
  m_Entries.remove_if([now](const SFlyingNumber& e) { return int32_t(now - e.time) > int32_t(kLifetime); });
}

void CFlyingHitPoints::DropMarkers() {
  m_Entries.remove_if([](const SFlyingNumber& e) { return (uint32_t(e.flags) & kMarker) != 0; });
}

bool CFlyingHitPoints::FindAnchor(int32_t objectId, SAnchor& anchor) {
  CUnit* unit = m_pWorld ? m_pWorld->GetUnit(objectId) : nullptr;
  if (!unit) return false;
  const uint32_t flags = unit->m_Flags;
  if (!(flags & kShown) || (flags & kNotShown) || !(flags & kObjInUnitGroup)) return false;
  CFigure* part = unit->FindPartByName("hd");
  if (!part) part = unit->FindPartByName("bd");
  if (!part) part = unit->FindPartByName("hp");
  if (!part) return false;
  int left = 0, top = 0, right = 0, bottom = 0;
  auto* half = dynamic_cast<CFigureClientSpecific*>(part->GetClientSpecific());
  // The part's own rectangle is preferred while the part is on the screen; otherwise the whole
  // unit's 3D rectangle serves.
  if (half && (part->m_Flags & CFigure::kOnScreen)) {
    left = half->m_Rect.left;
    top = half->m_Rect.top;
    right = half->m_Rect.right;
    bottom = half->m_Rect.bottom;
  } else if (auto* half3D = dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D())) {
    left = int(half3D->m_ScreenRect[0]);
    top = int(half3D->m_ScreenRect[1]);
    right = int(half3D->m_ScreenRect[2]);
    bottom = int(half3D->m_ScreenRect[3]);
  } else {
    return false;
  }
  anchor.centreX = (left + right) / 2;
  anchor.centreY = (top + bottom) / 2;
  anchor.player = unit->GetPlayer() != nullptr;
  return true;
}

void CFlyingHitPoints::ScreenSize(CVisualizatorD3D* renderer, int& width, int& height) {
  CDXDirect3D* device = renderer ? renderer->GetDevice() : nullptr;
  width = height = 0;
  if (device && device->GetBackBuffer()) {
    width = device->GetBackBuffer()->GetWidth();
    height = device->GetBackBuffer()->GetHeight();
  }
}

bool CFlyingHitPoints::BuildQuads(const SFlyingNumber& entry, const SAnchor& anchor, float t, int width, int height,
                                  std::vector<STLVertex>& vertices) {
  vertices.clear();
  // A marker ignores t and the amount: it is a fixed 32 x 10 box whose top lies 25 pixels above
  // the anchor.
  if (uint32_t(entry.flags) & kMarker) {
    const float x0 = float(anchor.centreX - 16), y0 = float(anchor.centreY - 25);
    if (x0 < 0 || y0 < 0 || x0 + 32 > float(width) || y0 + 10 > float(height)) return false;
    Quad(vertices, x0, y0, 32, 10, 0xFFFFFF00u, kMarkerCell);
    return true;
  }
  // Screen y grows downwards, so at t = 0.5 the number stands 60 pixels right of the anchor and 50
  // above it.
  const int x = anchor.centreX + static_cast<int>(120.0f * t);
  const int y = anchor.centreY + static_cast<int>(-100.0f * t);
  char text[16];
  const int n = std::snprintf(text, sizeof(text), "%d", entry.amount);
  // Each digit takes 8 x 12 pixels; a bar adds 10 to the height and widens the block to at least
  // 64. Amount 25 with one bar gives 64 x 22.
  float w = float(8 * n), h = 12;
  for (int32_t bar : {kBar1, kBar2, kExperience}) {
    if (!(entry.flags & bar)) continue;
    if (w <= 64) w = 64;
    h += 10;
  }
  const float x0 = float(x) - w / 2, y0 = float(y) - h / 2;
  // A block that crosses an edge is dropped whole, not clipped. A 0 x 0 screen therefore rejects
  // it too.
  if (x0 < 0 || x0 + w > float(width) || y0 < 0 || y0 + h > float(height)) return false;
  // Needs t within 0..1, which Draw checks first. At t = 0.5 the alpha is 127.
  const uint32_t alpha = uint32_t(static_cast<int>((1.0f - t) * 255.0f)) << 24;
  const uint32_t rgb = (entry.flags & kExperience) ? 0x40FFFFu : anchor.player ? 0xFF4040u : 0x40FF40u;
  const uint32_t colour = alpha | rgb;
  // The digits are centred over the bars: 25 above a bar starts (64 - 16) / 2 = 24 pixels in.
  for (int i = 0; i < n; ++i)
    Quad(vertices, x0 + (w - float(8 * n)) / 2 + float(8 * i), y0, 8, 12, colour, DigitCell(text[i] - '0'));
  float barY = y0 + 12;
  for (int b = 0; b < 3; ++b) {
    const int32_t bit = b == 0 ? kBar1 : b == 1 ? kBar2 : kExperience;
    if (!(entry.flags & bit)) continue;
    Quad(vertices, x0 + (w - 64) / 2, barY, 64, 10, colour, kBars[b]);
    barY += 10;
  }
  for (STLVertex& v : vertices) {
    v.u += kHalfTexel;
    v.v -= kHalfTexel;
  }
  return true;
}

int CFlyingHitPoints::Draw(CVisualizatorD3D* renderer) {
  const uint32_t now = plat::GetTickMs();
  if (!m_Texture) return 0;
  CDXDirect3D* device = renderer ? renderer->GetDevice() : nullptr;
  int width = 0, height = 0;
  ScreenSize(renderer, width, height);
  if (renderer && !renderer->SetTexture(0, m_Texture.Get()))
    FatalError("CFlyingHitPoints::Draw.\n SetTexture failed.\n");
  if (device) {
    device->SetTextureStageState(0, plat::kTssAddressU, plat::kAddressClamp);
    device->SetTextureStageState(0, plat::kTssAddressV, plat::kAddressClamp);
  }
  // Runs before the setting is looked at, so old entries are also cleared while the numbers are
  // switched off.
  DropExpired(now);
  if (g_GameSettings.m_DrawFlyingHP == 0) return 1;
  for (const SFlyingNumber& entry : m_Entries) {
    const float t = float(int32_t(now - entry.time)) * kPerMillisecond;
    // A negative t is a delayed entry whose time has not come; it stays in the list for a later
    // frame.
    if (!(t >= 0.0f && t <= 1.0f)) continue;
    SAnchor anchor;
    if (!FindAnchor(entry.objectId, anchor)) continue;
    if (!BuildQuads(entry, anchor, t, width, height, m_Vertices)) continue;
    const size_t quads = m_Vertices.size() / 4;
    m_Indices.clear();
    for (size_t q = 0; q < quads; ++q) {
      const uint16_t b = static_cast<uint16_t>(q * 4);
      for (uint16_t i : {0, 2, 1, 1, 2, 3}) m_Indices.push_back(static_cast<uint16_t>(b + i));
    }
    if (renderer)
      renderer->DrawTLIndexed(m_Vertices.data(), int32_t(m_Vertices.size()), m_Indices.data(),
                              int32_t(m_Indices.size()));
  }
  DropMarkers();
  if (device) {
    device->SetTextureStageState(0, plat::kTssAddressU, plat::kAddressWrap);
    device->SetTextureStageState(0, plat::kTssAddressV, plat::kAddressWrap);
  }
  return 1;
}
