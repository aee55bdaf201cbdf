#pragma once
// The widget base of the 3D interface: CI3DObject (a 3D object that is also a
// handler and owns its textures, figures, text surfaces, hotspots and screen
// models), CI3DHotspot (a clickable rectangle or convex polygon of the
// 800 x 600 layout) and the tool tip a hotspot shows.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DHandler.h"
#include "render/Base3D.h"

class CI3DFigure;
class CI3DScreenModel;
class CI3DSurface;
class CI3DToolTip;
class CMaterial;
class CTexture;

// A rectangle of the layout or of screen pixels; right and bottom excluded.
struct SI3DRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const SI3DRect&) const = default;
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Holds(int32_t x, int32_t y) const { return left <= x && x < right && top <= y && y < bottom; }
};

struct SI3DPoint {
  int32_t x = 0, y = 0;
  bool operator==(const SI3DPoint&) const = default;
};

class CI3DHotspot {
 public:
  explicit CI3DHotspot(CInterface3D* owner);
  ~CI3DHotspot();
  CI3DHotspot(const CI3DHotspot&) = delete;
  CI3DHotspot& operator=(const CI3DHotspot&) = delete;

  // Drops the corners; the rectangle alone decides; enabled.
  void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Appends a corner of the polygon and grows the rectangle over it; the
  // third corner enables the hotspot.
  void ExtendRect(int32_t x, int32_t y);
  // A layout point: the offset taken off, then rectangle (half-open) and, for
  // a polygon, the non-negative side of every edge (corners clockwise on the
  // screen).
  bool HitTest(int32_t x, int32_t y) const;
  CI3DToolTip* SetTooltip(const char* text, int a = 0, int b = 0);
  void SetTooltipText(const char* text);
  // Id 0: an empty tip; else the text of "tip %d" (the key itself when missing).
  CI3DToolTip* SetTooltipById(int id, int a = 0, int b = 0);
  bool IsTooltipShown() const;
  void UpdateTooltip(int32_t x, int32_t y);

  CInterface3D* m_pOwner;
  std::vector<SI3DPoint> m_Points;
  SI3DRect m_Rect;
  uint8_t m_RectOnly = 0;
  uint8_t m_Enabled = 0;
  int32_t m_OffsetX = 0, m_OffsetY = 0;
  std::unique_ptr<CI3DToolTip> m_pTooltip;
};

class CI3DObject : public CBase3D, public CI3DHandler {
 public:
  static constexpr int kClassId = 69;

  explicit CI3DObject(CInterface3D* owner);
  ~CI3DObject() override;

  int Create() override { return 1; }
  void Destroy() override {}
  const char* GetClassName() const override { return "Sorry, no other way."; }
  int GetClassId() const override { return kClassId; }

  // Slot order after the 3D base is part of the design; keep it.
  virtual void Build() {}
  // Hidden: every surface parks its pixels; shown: the visible ones come back.
  virtual void Show(bool visible);
  virtual bool Draw();
  virtual void UpdateTooltips(int ignored);
  virtual void BlitSurfaces();
  virtual void DrawTooltips();
  virtual void Update() {}

  void SetVisible(int visible, bool callShow);
  // A screen point, converted to the layout, against the layout rectangle.
  bool ContainsPoint(int x, int y) const;
  // Whether a click at the screen point would be the object's and not
  // reach what lies beneath it: by default anywhere in its rectangle.
  virtual bool TakesClickAt(int x, int y) const { return ContainsPoint(x, y); }

  CI3DSurface* AddSurface(CI3DSurface* surface);
  void RemoveSurface(int index);
  void DeleteSurfaces();

  // Figures: the widget holds one count on each. A figure of a name comes
  // from the client world's figure manager (name + ".fig"); no name gives an
  // empty figure for the builders. Either takes the plain material and the
  // widget's first texture. Null when it cannot be made.
  CI3DFigure* AddFigure(const char* name);
  // 1 when the figure is held already; else held (one count) and 0.
  int AttachFigure(CI3DFigure* figure);
  // The old figure's place, position, texture offset, turn, texture and
  // scale go to a new figure of the name; null (nothing changed) when the
  // old one is not held or the new one cannot be made.
  CI3DFigure* ReplaceFigure(CI3DFigure* old, const char* name);
  int RemoveFigure(CI3DFigure* figure);
  void RemoveFigureAt(int index);
  void DeleteFigures();

  // Textures: one count each. A texture of the name and format from the
  // client world's texture manager, loaded from the file or by its name;
  // null when it cannot be loaded.
  CTexture* AddTexture(const char* name, int32_t format, const char* file = nullptr);
  // An empty texture of format 30, 32 or 33 for pictures drawn at run time.
  CTexture* CreateTexture(int32_t width, int32_t height, int32_t format);
  // A texture made elsewhere; the new count of textures (0 for null).
  int KeepTexture(CTexture* texture);
  void RemoveTexture(int index);
  void RemoveTextureByPointer(CTexture* texture);
  void DeleteTextures();

  CI3DHotspot* AddHotspot();
  // The first hotspot hit at a screen point, -1 for none.
  int HotspotAt(int x, int y) const;
  void RemoveHotspot(int index);
  void DeleteHotspots();

  // An empty screen model, owned by the widget and drawn after its figures.
  CI3DScreenModel* AddModel();
  // Every model lets go of its object and is destroyed.
  void DeleteModels();
  // The models alone (a screen whose model slides in draws nothing else).
  void DrawModels();

  SI3DRect m_LayoutRect;
  int m_Visible = 1;
  // Material 22 unlit (emissive black) for every figure added by name, and
  // lit (emissive white) for derived widgets; none without a client world.
  CMaterial* m_pPlainMaterial = nullptr;
  CMaterial* m_pLitMaterial = nullptr;
  std::vector<CTexture*> m_Textures;
  std::vector<CI3DFigure*> m_Figures;
  std::vector<CI3DSurface*> m_Surfaces;
  std::vector<CI3DHotspot*> m_Hotspots;
  std::vector<CI3DScreenModel*> m_Models;

 protected:
  // The cursor of this frame as a layout point.
  SI3DPoint CursorLayoutPoint() const;
};

// The renderer's last frame in seconds: the time step of animated widgets.
float GetTimeSeconds();
