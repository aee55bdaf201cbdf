#pragma once
// The debug-information overlay: named lines (frame rate, triangle counts,
// world time and the like) that other subsystems set every frame, and a panel
// that shows them as a two-column table in a corner of the screen.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/Types.h"
#include "platform/Text.h"

struct SDebugInfoRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const SDebugInfoRect&) const = default;
};

// What every subsystem sees of the overlay.
class CDebugInfoSystemInterface {
 public:
  // Sets (inserting when missing) the entry's text.
  virtual void SetEntry(const CString& name, const CString& text) = 0;
  // Removes the entry; a missing name is no error.
  virtual void RemoveEntry(const CString& name) = 0;

 protected:
  ~CDebugInfoSystemInterface() = default;
};

// The interface owner's part in the panel (the screen size, the conversion
// between the 800 x 600 layout and the screen, showing the panel's pixels);
// the interface installs its own. Without one the screen is the settings'
// video resolution and the panel's pixels are kept for whoever shows them.
class CDebugInfoHost {
 public:
  virtual ~CDebugInfoHost() = default;
  virtual int32_t GetScreenWidth() const;
  virtual int32_t GetScreenHeight() const;
  virtual SDebugInfoRect LayoutToScreen(const SDebugInfoRect& rect) const;
  virtual SDebugInfoRect ScreenToLayout(const SDebugInfoRect& rect) const;
  // Shows the panel's pixels at the panel rectangle (screen pixels).
  virtual void DrawSurface(const plat::SPixelBuffer& /*pixels*/, const SDebugInfoRect& /*panelRect*/) {}
};

class CDebugInfoSystem : public CDebugInfoSystemInterface {
 public:
  static constexpr int32_t kRowHeight = 20;  // of each column rectangle
  static constexpr int32_t kRowStep = 15;    // from one entry to the next
  static constexpr uint32_t kRedrawPeriod = 500;

  CDebugInfoSystem() = default;
  ~CDebugInfoSystem() = default;

  void SetEntry(const CString& name, const CString& text) override;
  void RemoveEntry(const CString& name) override;

  // Takes the interface (null: the settings-based base), hides the panel, opens its font
  // ("Courier New", 9 points; without one the panel shows no text) and sets
  // the layout rectangle (10, 10, 290, 290).
  void Create(CDebugInfoHost* host);
  // Places the panel at a rectangle of the 800 x 600 layout: at least 100 x 15
  // screen pixels and at most the screen; a visible panel is rebuilt.
  void SetRect(const SDebugInfoRect& layoutRect);
  // Shows the panel (building its surface and drawing it) or hides it
  // (dropping the surface).
  void Show(bool visible);
  // Once per frame: redraws at most every 500 ms and shows the surface.
  void Update();
  // At interface shutdown: drops the surface and the font.
  void ReleaseSurfaces();

  const std::map<CString, CString>& GetEntries() const { return m_Entries; }
  bool IsVisible() const { return m_Visible; }
  const SDebugInfoRect& GetPanelRect() const { return m_PanelRect; }
  const SDebugInfoRect& GetSurfaceRect() const { return m_SurfaceRect; }
  bool HasFont() const { return m_Font.IsOpen(); }
  // The panel's pixels while it is visible, else null.
  const plat::SPixelBuffer* GetSurface() const { return m_Surface ? &m_Surface->buffer : nullptr; }
  // The entries of the last redraw that fitted into the panel.
  int GetDrawnRowCount() const { return m_DrawnRows; }

 private:
  struct SSurface {
    std::vector<uint8_t> pixels;
    plat::SPixelBuffer buffer;
  };

  CDebugInfoHost& Host() const;
  void Redraw();

  // Ordered by byte-wise comparison of the names.
  std::map<CString, CString> m_Entries;
  CDebugInfoHost* m_Interface = nullptr;
  std::unique_ptr<SSurface> m_Surface;
  plat::CFont m_Font;
  SDebugInfoRect m_SurfaceRect;  // layout units
  SDebugInfoRect m_PanelRect;    // screen pixels
  bool m_Visible = false;
  uint32_t m_LastRedraw = 0;
  int m_DrawnRows = 0;
};

// The overlay of the game, built before it starts.
extern CDebugInfoSystem& g_DebugInfoSystem;
CDebugInfoSystemInterface* GetDebugInfoSystem();
