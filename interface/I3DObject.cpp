/*
 * Gives a widget its figures, textures, text surfaces, hotspots and screen models, and takes them
 * back when it ends. Figures, textures and materials are counted and get released, while surfaces,
 * hotspots and models are deleted outright. Materials, textures and named figures come from the
 * managers of g_WorldClient; without a manager the makers return null and the widget goes on with
 * less. Points arrive in screen pixels, the owner converts them to the layout, and the hotspots
 * then test them and drive their tool tips.
 */
#include "interface/I3DObject.h"

#include <algorithm>
#include <cstdio>

#include "interface/I3DFigure.h"
#include "interface/I3DScreenModel.h"
#include "interface/I3DSurface.h"
#include "interface/I3DToolTip.h"
#include "interface/Interface3D.h"
#include "foundation/LogChannels.h"
#include "render/FigureManager.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "world/WorldClient.h"

CI3DHotspot::CI3DHotspot(CInterface3D* owner) : m_pOwner(owner) {}
CI3DHotspot::~CI3DHotspot() = default;

void CI3DHotspot::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  m_Points.clear();
  m_Rect = {left, top, right, bottom};
  m_Enabled = 1;
  m_RectOnly = 1;
}

// The first corner replaces whatever rectangle was there, so a default one at 0, 0 does not
// stretch the box to the origin. Corners (10,10), (50,10), (50,40) give the rectangle 10, 10, 50,
// 40, and the third call enables the hotspot.
void CI3DHotspot::ExtendRect(int32_t x, int32_t y) {
  if (m_Points.empty()) {
    m_Rect = {x, y, x, y};
  } else {
    if (x < m_Rect.left) m_Rect.left = x;
    if (x > m_Rect.right) m_Rect.right = x;
    if (y < m_Rect.top) m_Rect.top = y;
    if (y > m_Rect.bottom) m_Rect.bottom = y;
  }
  m_Points.push_back({x, y});
  if (m_Points.size() > 2) m_Enabled = 1;
}

bool CI3DHotspot::HitTest(int32_t x, int32_t y) const {
  x -= m_OffsetX;
  y -= m_OffsetY;
  // The rectangle is a cheap first test for a polygon too. It leaves out its right and bottom
  // border, so a corner lying there is not hit although the edge test below would accept it.
  if (!m_Enabled || !m_Rect.Holds(x, y)) return false;
  if (m_RectOnly) return true;
  const size_t n = m_Points.size();
  for (size_t i = 0; i < n; ++i) {
    const SI3DPoint& a = m_Points[i];
    // The modulo joins the last corner to the first, closing the outline.
    const SI3DPoint& b = m_Points[(i + 1) % n];
    // 64-bit: layout points from scrolled drawings may lie far out.
    const int64_t cross = int64_t(b.x - a.x) * (y - a.y) - int64_t(b.y - a.y) * (x - a.x);
    // With y growing downwards, a positive cross product puts the point on the inner side of a
    // clockwise edge. For the edge (0,0) to (10,0), the point (5,3) gives 10 * 3 - 0 * 5 = 30 and
    // passes. Zero means on the edge's line and passes as well. Corners in the other order would
    // turn the signs round.
    if (cross < 0) return false;
  }
  return true;
}

CI3DToolTip* CI3DHotspot::SetTooltip(const char* text, int headingLines, int actionId) {
  // Assigning destroys an earlier tip, so pointers to it must not be kept. The returned pointer
  // stays owned by the hotspot.
  m_pTooltip = std::make_unique<CI3DToolTip>(m_pOwner, this, text ? text : "", headingLines, actionId);
  return m_pTooltip.get();
}

void CI3DHotspot::SetTooltipText(const char* text) {
  if (m_pTooltip) m_pTooltip->SetText(text);
}

CI3DToolTip* CI3DHotspot::SetTooltipById(int id, int a, int b) {
  if (id == 0) return SetTooltip("", a, b);
  char key[32];
  // Id 7 looks up "tip 7". The longest int takes 11 characters, so 32 bytes are ample.
  std::snprintf(key, sizeof(key), "tip %d", id);
  CString text;
  FindInterfaceText(key, text);
  return SetTooltip(text.c_str(), a, b);
}

bool CI3DHotspot::IsTooltipShown() const {
  return m_pTooltip && m_pTooltip->m_State != CI3DToolTip::kHidden && m_pTooltip->m_State != CI3DToolTip::kWaiting;
}

// Moves the tip between states by whether the point hits. Over the hotspot a hidden tip starts
// waiting and a tip already shown keeps its state; off it, a shown tip is set to closing. The
// tip's own Update runs in both cases and takes it from there.
void CI3DHotspot::UpdateTooltip(int32_t x, int32_t y) {
  if (!m_pTooltip) return;
  CI3DToolTip& tip = *m_pTooltip;
  const bool idleOrWaiting = tip.m_State == CI3DToolTip::kHidden || tip.m_State == CI3DToolTip::kWaiting;
  if (HitTest(x, y)) {
    if (idleOrWaiting) tip.m_State = CI3DToolTip::kWaiting;
  } else if (!idleOrWaiting) {
    tip.m_State = CI3DToolTip::kClosing;
  }
  tip.Update(x, y);
}

namespace {

constexpr int32_t kInterfaceMaterial = 22;

CMaterial* MakeMaterial(float emissive) {
  CMaterialManager* materials = g_WorldClient.GetMaterialManager();
  CMaterial* material = materials ? materials->CreateMaterial(kInterfaceMaterial) : nullptr;
  // Only the colour is set; the alpha the material came with is kept.
  if (material) material->m_Desc.emissive = {emissive, emissive, emissive, material->m_Desc.emissive.a};
  return material;
}

void ReleaseMaterial(CMaterial*& material) {
  if (material) material->Release();
  material = nullptr;
}

// Figures made without a manager belong to their last holder.
void ReleaseFigure(CI3DFigure* figure) {
  // Asked before Release, because a managed figure may be gone afterwards. For the same reason the
  // test below looks at the count of unmanaged figures only.
  const bool managed = figure->GetManager() != nullptr;
  figure->Release();
  if (!managed && figure->GetRefCount() <= 0) delete figure;
}

}  // namespace

CI3DObject::CI3DObject(CInterface3D* owner) : CI3DHandler(owner) {
  m_pPlainMaterial = MakeMaterial(0.0f);
  m_pLitMaterial = MakeMaterial(1.0f);
  Show(true);
}

// Runs after the destructor of a derived class, so a screen's children are already gone when the
// screen's own resources go.
CI3DObject::~CI3DObject() {
  ReleaseMaterial(m_pPlainMaterial);
  ReleaseMaterial(m_pLitMaterial);
  DeleteTextures();
  DeleteFigures();
  DeleteHotspots();
  DeleteSurfaces();
  DeleteModels();
}

// The figure borrows the texture without a count of its own, and takes the first one held at this
// moment. Textures should therefore be added before the figures that are to show them.
CI3DFigure* CI3DObject::AddFigure(const char* name) {
  CI3DFigure* figure = nullptr;
  if (CFigureManager* figures = g_WorldClient.GetFigureManager())
    figure = dynamic_cast<CI3DFigure*>(figures->CreateI3DFigure(name));
  else if (!name)
    figure = new CI3DFigure;  // no world: the builders' figures only
  if (!figure) return nullptr;
  AttachFigure(figure);
  figure->m_pMaterial = m_pPlainMaterial;
  figure->m_pTexture = m_Textures.empty() ? nullptr : m_Textures[0];
  return figure;
}

int CI3DObject::AttachFigure(CI3DFigure* figure) {
  if (!figure) return 0;
  // The search keeps one entry and one count for each figure, which lets RemoveFigure drop it with
  // a single release. A null figure also answers 0, so 0 alone does not prove that it is held.
  if (std::find(m_Figures.begin(), m_Figures.end(), figure) != m_Figures.end()) return 1;
  m_Figures.push_back(figure);
  figure->AddRef();
  return 0;
}

// Both ways to fail come before the first change. The new figure takes the same slot, which keeps
// the drawing order. The material is not carried over: a figure that was lit comes back with the
// plain one.
CI3DFigure* CI3DObject::ReplaceFigure(CI3DFigure* old, const char* name) {
  auto place = std::find(m_Figures.begin(), m_Figures.end(), old);
  if (place == m_Figures.end()) return nullptr;
  CFigureManager* figures = g_WorldClient.GetFigureManager();
  auto* figure = figures ? dynamic_cast<CI3DFigure*>(figures->CreateI3DFigure(name)) : nullptr;
  if (!figure) return nullptr;
  figure->AddRef();
  figure->m_pMaterial = m_pPlainMaterial;
  figure->PlacePosition(old->m_LocalPosition);
  figure->m_TextureOffset[0] = old->m_TextureOffset[0];
  figure->m_TextureOffset[1] = old->m_TextureOffset[1];
  figure->m_LocalOrientation = old->m_LocalOrientation;
  figure->m_pTexture = old->m_pTexture;
  figure->SetScale(old->GetScale());
  *place = figure;
  // Last, since the old figure's values are read up to here and this may destroy it.
  ReleaseFigure(old);
  return figure;
}

int CI3DObject::RemoveFigure(CI3DFigure* figure) {
  auto place = std::find(m_Figures.begin(), m_Figures.end(), figure);
  if (place == m_Figures.end()) return 0;
  m_Figures.erase(place);
  ReleaseFigure(figure);
  return 1;
}

// The index is not checked and must be within the list; the figures behind it move down one place.
void CI3DObject::RemoveFigureAt(int index) {
  CI3DFigure* figure = m_Figures[size_t(index)];
  m_Figures.erase(m_Figures.begin() + index);
  ReleaseFigure(figure);
}

void CI3DObject::DeleteFigures() {
  std::vector<CI3DFigure*> figures;
  // Emptying the member first means the list holds no figure that is being released.
  figures.swap(m_Figures);
  for (CI3DFigure* figure : figures) ReleaseFigure(figure);
}

CTexture* CI3DObject::AddTexture(const char* name, int32_t format, const char* file) {
  CTextureManager* textures = g_WorldClient.GetTextureManager();
  CTexture* texture = textures && name ? textures->GetOrCreateTexture(format, name) : nullptr;
  if (!texture) return nullptr;
  // A texture here implies a manager, so the pointer needs no second test.
  const int loaded = file ? textures->LoadTextureFrom(file, texture) : textures->LoadTexture(texture);
  if (!loaded || !texture->IsLoaded()) {
    // The widget goes on with untextured figures; the log names the picture.
    LogChannel(kLogGraphics) << "Interface texture \"" << name << "\" is missing." << std::endl;
    // Gives back the count from GetOrCreateTexture, since the texture does not enter the list.
    texture->Release();
    return nullptr;
  }
  m_Textures.push_back(texture);  // the manager's count is the widget's
  return texture;
}

CTexture* CI3DObject::CreateTexture(int32_t width, int32_t height, int32_t format) {
  CTextureManager* textures = g_WorldClient.GetTextureManager();
  CTexture* texture = textures ? textures->CreateTextureOfFormat(width, height, format) : nullptr;
  if (!texture) return nullptr;
  texture->m_Flags |= CTexture::kInterface;
  m_Textures.push_back(texture);
  return texture;
}

// Adds a count because the giver keeps its own. Nothing looks for duplicates: a texture kept twice
// has two entries and two counts. With two textures held the answer is 3, so the new index is the
// answer minus one.
int CI3DObject::KeepTexture(CTexture* texture) {
  if (!texture) return 0;
  texture->AddRef();
  m_Textures.push_back(texture);
  return static_cast<int>(m_Textures.size());
}

void CI3DObject::RemoveTexture(int index) {
  CTexture* texture = m_Textures[size_t(index)];
  m_Textures.erase(m_Textures.begin() + index);
  texture->Release();
}

// Drops the first entry only; a texture kept twice stays held once. An unknown pointer changes
// nothing.
void CI3DObject::RemoveTextureByPointer(CTexture* texture) {
  auto place = std::find(m_Textures.begin(), m_Textures.end(), texture);
  if (place != m_Textures.end()) RemoveTexture(static_cast<int>(place - m_Textures.begin()));
}

void CI3DObject::DeleteTextures() {
  std::vector<CTexture*> textures;
  textures.swap(m_Textures);
  for (CTexture* texture : textures) texture->Release();
}

// Hiding reaches the surfaces whatever their own flag says. Showing asks IsVisible, so a surface
// switched off by itself stays parked.
void CI3DObject::Show(bool visible) {
  for (CI3DSurface* surface : m_Surfaces) {
    if (!visible)
      surface->Restore(false);
    else if (surface->IsVisible())
      surface->Restore(true);
  }
}

bool CI3DObject::Draw() {
  // Headless owners (no renderer, or one without a device) lay out and route
  // but draw nothing.
  if (!g_Visualizator || !g_Visualizator->GetDevice()) return true;
  // Figures are drawn in list order, so the order of adding decides what is drawn later.
  for (CI3DFigure* figure : m_Figures) figure->Draw(g_Visualizator);
  DrawModels();
  return true;
}

void CI3DObject::DrawModels() {
  if (!g_Visualizator || !g_Visualizator->GetDevice()) return;
  for (CI3DScreenModel* model : m_Models) model->Draw(g_Visualizator);
}

SI3DPoint CI3DObject::CursorLayoutPoint() const {
  SI3DPoint point{m_pOwner->m_CursorX, m_pOwner->m_CursorY};
  m_pOwner->ScreenToLayout(point.x, point.y);
  return point;
}

void CI3DObject::UpdateTooltips(int) {
  const SI3DPoint point = CursorLayoutPoint();
  for (CI3DHotspot* hotspot : m_Hotspots) hotspot->UpdateTooltip(point.x, point.y);
}

void CI3DObject::BlitSurfaces() {
  for (CI3DSurface* surface : m_Surfaces)
    if (surface->IsVisible()) surface->Blit();
}

void CI3DObject::DrawTooltips() {
  const SI3DPoint point = CursorLayoutPoint();
  for (CI3DHotspot* hotspot : m_Hotspots) {
    // Updated again just before blitting, so that the tip's state and place fit the cursor of this
    // draw.
    hotspot->UpdateTooltip(point.x, point.y);
    if (hotspot->m_pTooltip) hotspot->m_pTooltip->BlitSurfaces();
  }
}

// Without callShow only the flag changes and the surfaces keep their pixels as they are.
void CI3DObject::SetVisible(int visible, bool callShow) {
  m_Visible = visible;
  if (callShow) Show(visible != 0);
}

bool CI3DObject::ContainsPoint(int x, int y) const {
  m_pOwner->ScreenToLayout(x, y);
  return m_LayoutRect.Holds(x, y);
}

// Takes ownership: the surface must come from new and be added once, as it is deleted with the
// list.
CI3DSurface* CI3DObject::AddSurface(CI3DSurface* surface) {
  if (surface) m_Surfaces.push_back(surface);
  return surface;
}

namespace {

// Destroys the element at the index and closes the gap.
template <class T>
void DeleteAt(std::vector<T*>& list, int index) {
  delete list[size_t(index)];
  list.erase(list.begin() + index);
}

}  // namespace

void CI3DObject::RemoveSurface(int index) { DeleteAt(m_Surfaces, index); }

void CI3DObject::DeleteSurfaces() {
  for (CI3DSurface* surface : m_Surfaces) delete surface;
  m_Surfaces.clear();
}

// A new hotspot is disabled with an empty rectangle, and hits nothing until SetRect or a third
// corner.
CI3DHotspot* CI3DObject::AddHotspot() {
  m_Hotspots.push_back(new CI3DHotspot(m_pOwner));
  return m_Hotspots.back();
}

// Where hotspots overlap, the one added first wins. Removing a hotspot shifts the later indices
// down.
int CI3DObject::HotspotAt(int x, int y) const {
  m_pOwner->ScreenToLayout(x, y);
  for (size_t i = 0; i < m_Hotspots.size(); ++i)
    if (m_Hotspots[i]->HitTest(x, y)) return static_cast<int>(i);
  return -1;
}

void CI3DObject::RemoveHotspot(int index) { DeleteAt(m_Hotspots, index); }

void CI3DObject::DeleteHotspots() {
  for (CI3DHotspot* hotspot : m_Hotspots) delete hotspot;
  m_Hotspots.clear();
}

CI3DScreenModel* CI3DObject::AddModel() {
  m_Models.push_back(new CI3DScreenModel);
  return m_Models.back();
}

void CI3DObject::DeleteModels() {
  std::vector<CI3DScreenModel*> models;
  models.swap(m_Models);
  for (CI3DScreenModel* model : models) delete model;
}

// The frame time is in milliseconds: 16 gives 0.016. Without a renderer the step is 0, so
// animation by it stands still.
float GetTimeSeconds() { return g_Visualizator ? static_cast<float>(g_Visualizator->GetFrameTime()) * 0.001f : 0.0f; }
