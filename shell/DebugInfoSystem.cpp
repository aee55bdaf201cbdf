/*
 * Keeps a sorted map of named texts and paints it into an off-screen pixel buffer, which a host
 * object then puts on the screen. SetEntry and RemoveEntry touch only the map; the pixels follow
 * at the next Redraw, run by Show(true) or, once the period has passed, by Update. Redraw does
 * nothing while there is no surface. Create has to come before Show, since it sets the host, the
 * font and the panel rectangle that gives the surface its size.
 */
#include "shell/DebugInfoSystem.h"

#include <algorithm>

#include "platform/Time.h"
#include "foundation/GameSettings.h"

// Never destroyed: its font and surface would be let go at exit; the
// interface's shutdown releases them.
CDebugInfoSystem& g_DebugInfoSystem = *new CDebugInfoSystem;

CDebugInfoSystemInterface* GetDebugInfoSystem() { return &g_DebugInfoSystem; }

namespace {

constexpr int32_t kLayoutWidth = 800;
constexpr int32_t kLayoutHeight = 600;
constexpr int32_t kMinPanelWidth = 100;
constexpr int32_t kMinPanelHeight = 15;

constexpr plat::SColor kBlack = {0, 0, 0, 255};
constexpr plat::SColor kShadow = {0x08, 0x08, 0x08, 255};
constexpr plat::SColor kWhite = {255, 255, 255, 255};

// The product is taken in 64 bits so that it can't overflow. Division truncates, so a round trip
// may lose a unit: 10 scaled from 800 to 1024 gives 12, and back gives 9.
int32_t Scale(int32_t value, int32_t to, int32_t from) {
  return from > 0 ? static_cast<int32_t>(static_cast<int64_t>(value) * to / from) : value;
}

plat::STextRect Shifted(const plat::STextRect& rect, int32_t dx, int32_t dy) {
  return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

}  // namespace

int32_t CDebugInfoHost::GetScreenWidth() const { return g_GameSettings.m_ScreenWidth; }

int32_t CDebugInfoHost::GetScreenHeight() const { return g_GameSettings.m_ScreenHeight; }

SDebugInfoRect CDebugInfoHost::LayoutToScreen(const SDebugInfoRect& r) const {
  const int32_t w = GetScreenWidth(), h = GetScreenHeight();
  return {Scale(r.left, w, kLayoutWidth), Scale(r.top, h, kLayoutHeight), Scale(r.right, w, kLayoutWidth),
          Scale(r.bottom, h, kLayoutHeight)};
}

SDebugInfoRect CDebugInfoHost::ScreenToLayout(const SDebugInfoRect& r) const {
  const int32_t w = GetScreenWidth(), h = GetScreenHeight();
  return {Scale(r.left, kLayoutWidth, w), Scale(r.top, kLayoutHeight, h), Scale(r.right, kLayoutWidth, w),
          Scale(r.bottom, kLayoutHeight, h)};
}

CDebugInfoHost& CDebugInfoSystem::Host() const {
  static CDebugInfoHost settingsOnly;
  return m_Interface ? *m_Interface : settingsOnly;
}

void CDebugInfoSystem::SetEntry(const CString& name, const CString& text) { m_Entries[name] = text; }

void CDebugInfoSystem::RemoveEntry(const CString& name) { m_Entries.erase(name); }

void CDebugInfoSystem::Create(CDebugInfoHost* host) {
  m_Interface = host;
  m_Surface.reset();
  m_Visible = false;
  m_Font.OpenFace("Courier New", 9);
  SetRect({10, 10, 290, 290});
}

void CDebugInfoSystem::SetRect(const SDebugInfoRect& layoutRect) {
  const CDebugInfoHost& host = Host();
  SDebugInfoRect panel = host.LayoutToScreen(layoutRect);
  // The screen size is applied last, so it wins over the minimum on a smaller screen.
  const int32_t width = std::min(std::max(panel.right - panel.left, kMinPanelWidth), host.GetScreenWidth());
  const int32_t height = std::min(std::max(panel.bottom - panel.top, kMinPanelHeight), host.GetScreenHeight());
  panel.right = panel.left + width;
  panel.bottom = panel.top + height;
  m_PanelRect = panel;
  // Converted back from the clamped panel, so it can differ from layoutRect.
  m_SurfaceRect = host.ScreenToLayout(panel);
  if (m_Visible) {
    // Hiding first drops the old surface; Show(true) alone would keep its buffer at the old size.
    Show(false);
    Show(true);
  }
}

void CDebugInfoSystem::Show(bool visible) {
  m_Visible = visible;
  if (!visible) {
    m_Surface.reset();
    return;
  }
  if (!m_Surface) {
    const int32_t width = std::max(m_PanelRect.right - m_PanelRect.left, 0);
    const int32_t height = std::max(m_PanelRect.bottom - m_PanelRect.top, 0);
    m_Surface = std::make_unique<SSurface>();
    m_Surface->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    // The buffer points into the vector's storage, so pixels must not be resized while it is in
    // use.
    m_Surface->buffer = {m_Surface->pixels.data(), width, height, width * 4};
  }
  m_LastRedraw = plat::GetTickMs();
  Redraw();
}

void CDebugInfoSystem::Update() {
  const uint32_t now = plat::GetTickMs();
  // Unsigned subtraction stays right when the tick wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
  if (now - m_LastRedraw > kRedrawPeriod) {
    m_LastRedraw = now;
    Redraw();
  }
  if (m_Surface) Host().DrawSurface(m_Surface->buffer, m_PanelRect);
}

void CDebugInfoSystem::ReleaseSurfaces() {
  m_Surface.reset();
  m_Font.Close();
}

void CDebugInfoSystem::Redraw() {
  if (!m_Surface) return;
  plat::SPixelBuffer& target = m_Surface->buffer;
  const int32_t width = m_PanelRect.right - m_PanelRect.left;
  const int32_t height = m_PanelRect.bottom - m_PanelRect.top;
  plat::FillRect(target, {0, 0, width, height}, kBlack);

  plat::STextRect names = {0, 0, width / 2, kRowHeight};
  plat::STextRect texts = {width / 2, 0, width, kRowHeight};
  const uint32_t flags = plat::kTextNoPrefix;
  m_DrawnRows = 0;
  for (const auto& [name, text] : m_Entries) {
    if (m_Font.IsOpen()) {
      // The shadow goes down first, one pixel right and down, so the white text lies over it.
      plat::STextRect rect = Shifted(names, 1, 1);
      plat::DrawText(m_Font, name, rect, flags, kShadow, &target);
      rect = Shifted(texts, 1, 1);
      plat::DrawText(m_Font, text, rect, flags, kShadow, &target);
      rect = names;
      plat::DrawText(m_Font, name, rect, flags, kWhite, &target);
      rect = texts;
      plat::DrawText(m_Font, text, rect, flags, kWhite, &target);
    }
    ++m_DrawnRows;
    names = Shifted(names, 0, kRowStep);
    texts = Shifted(texts, 0, kRowStep);
    // The rectangles already describe the next row here, so the first row is drawn in a panel of
    // any height. At height 280 the loop stops after 18 rows, as the next bottom would be 290.
    if (names.bottom > height) break;
  }
}
