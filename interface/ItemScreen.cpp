/*
 * Draws items, faces and whole unit figures for the item screens, moves items between parties and
 * builds the camp backdrop. DrawItem and DrawFace borrow a figure and a picture from the screen's
 * two caches, pose the figure for this one use and draw it at once, since the next item of the
 * same name gets the same figure. Clicks go the other way, from a widget's ItemAt to the screen's
 * handlers. CreateCampBackground must run after the derived screen has added its one texture,
 * because the rune and slot textures are found by fixed index.
 */
#include "interface/ItemScreen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/FatalError.h"
#include "foundation/Quaternion.h"
#include "interface/I3DFigure.h"
#include "interface/Interface3D.h"
#include "net/Party.h"
#include "objects/MapObject.h"
#include "objects/UnitDatabase.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "rules/Item.h"
#include "rules/Spell.h"
#include "rules/SpellDatabase.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// The layout-to-view factor of the item figures' scale.
constexpr float kItemScale = CI3DFigure::kHalfWidth * 0.0009375f;

// Textures of an item screen after the derived screen's first.
constexpr int32_t kRuneTexture = 1;
constexpr int32_t kSlotTexture = 2;

const CItemLoot* AsLoot(const CItem* item) {
  return item && item->GetKind() == kItemKindLoot ? dynamic_cast<const CItemLoot*>(item) : nullptr;
}

// A negative lowSubKind skips the test of m_InstructionKind; otherwise both bounds are included.
// With (2, 0, 2) an item of loot class 2 passes when its m_InstructionKind is 0, 1 or 2.
bool IsLootOf(const CItem* item, int32_t lootClass, int32_t lowSubKind, int32_t highSubKind) {
  const CItemLoot* loot = AsLoot(item);
  if (!loot || loot->m_LootKind != lootClass) return false;
  return lowSubKind < 0 || (loot->m_InstructionKind >= lowSubKind && loot->m_InstructionKind <= highSubKind);
}

// Flat items are not turned by their spin angle in DrawItem, and their "cannot move" tint lies in
// front of them instead of behind.
bool IsFlatItem(const CItem* item) {
  return IsSpellScrollItem(item) || IsSpellPrototypeItem(item) || IsModifierItem(item);
}

}  // namespace

// ---------------------------------------------------------------------------
// Filters

bool IsSpellPrototypeItem(const CItem* item) { return IsLootOf(item, 2, 3, 3); }
bool IsModifierItem(const CItem* item) { return IsLootOf(item, 2, 4, 4); }
bool IsInstructionItem(const CItem* item) { return IsLootOf(item, 2, 0, 2); }
bool IsMaterialItem(const CItem* item) { return IsLootOf(item, 1, -1, -1); }
bool IsSpellScrollItem(const CItem* item) { return item && item->GetKind() == kItemKindSpell; }

// A missing shape record does not rule out a weapon or armour, but it does rule out a quick item,
// whose record must exist and be named something other than "none".
bool IsConstructibleEquipment(const CItem* item) {
  if (!item) return false;
  const SIDBItemGeneralShape* shape = item->GetShapeRecord();
  if (shape && shape->constructible == 0) return false;
  switch (item->GetKind()) {
    case kItemKindWeapon:
    case kItemKindArmor: return true;
    case kItemKindQuick: return shape && shape->name != "none";
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Moving items

namespace {

// Compares pointers, not contents: an equal item in another entry does not count as held.
bool HoldsEntry(const CParty& party, const CItem* item) {
  return std::any_of(party.m_Inventory.begin(), party.m_Inventory.end(),
                     [item](const CSmartPtr<CItem>& entry) { return entry.Get() == item; });
}

}  // namespace

// Adds the item to the target, takes it from the source and returns the target's entry, or null
// with both parties unchanged when the move is refused. The whole stack goes only when
// wholeAllowed is set and Shift is held.
CItem* MoveItem(CI3DItemScreen* screen, CItem* item, CParty* target, CParty* source, int32_t maximum, bool wholeAllowed,
                bool markShopGoods) {
  // A wrong source would have the target gain a copy of what nobody gave up.
  if (!item || !target || !source || !HoldsEntry(*source, item)) return nullptr;
  const bool shift = screen && screen->m_pOwner && screen->m_pOwner->m_ShiftDown;
  const bool whole = wholeAllowed && shift;
  const int32_t entries = static_cast<int32_t>(target->m_Inventory.size());
  bool mark = markShopGoods;
  bool stackOnly = false;
  // A maximum below 1 means no limit. With a maximum of 8, a target of 7 entries still takes a new
  // one, while a target of 8 can only stack.
  if (maximum >= 1 && entries >= maximum) {
    // Full: only an equal entry among the table's places may take it, and
    // the add must stack onto it so that the table never grows.
    bool equal = false;
    for (int32_t i = 0; i < maximum && i < entries && !equal; ++i)
      equal = target->m_Inventory[size_t(i)]->IsEqual(*item);
    if (!equal) return nullptr;
    // The receiving entry was there before, so a mark would also turn the goods already in it into
    // shop goods.
    mark = false;
    stackOnly = true;
  }
  // The add reads the item, so it has to come before the removal that takes it out of the source.
  CItem* added = target->AddItem(item, whole, wholeAllowed || stackOnly);
  source->RemoveItem(item, whole);
  if (added && mark) {
    // A state made here starts with glow phase 0 and draws no random number; GetOrMakeRotateItem
    // later finds it and keeps it, mark included.
    auto* state = dynamic_cast<CRotateItem*>(added->GetRotateItem());
    if (!state) added->SetRotateItem(state = new CRotateItem);
    state->m_ShopGoods = 1;
  }
  return added;
}

// Moves whole stacks from the front until the source is empty, so each removal must take the front
// entry out or the loop would not end. Returns what the last add returned, or null when there was
// nothing to move.
CItem* MoveAllItems(CParty* target, CParty* source) {
  CItem* last = nullptr;
  if (!target || !source) return nullptr;
  while (!source->m_Inventory.empty()) {
    // This count keeps the item alive while the source drops its own entry.
    CSmartPtr<CItem> entry = source->m_Inventory.front();
    last = target->AddItem(entry.Get(), true, true);
    source->RemoveItem(entry.Get(), true);
  }
  return last;
}

// ---------------------------------------------------------------------------
// Depth masks

namespace {

CDXDirect3D* Device() { return g_Visualizator ? g_Visualizator->GetDevice() : nullptr; }

void ClearDepth(uint32_t count, const plat::Rect* rects, float z) {
  // The device wrapper takes the render lock and makes a failure fatal.
  if (CDXDirect3D* device = Device()) device->Clear(count, rects, plat::kClearZBuffer, 0, z, 0);
}

}  // namespace

// Limits the drawing that follows to the given layout rectangles. The whole depth buffer is first
// set to 0, the nearest value, so that nothing behind it passes the depth test; the rectangles are
// then opened again with 1, the farthest. With no rectangles or no interface, everything stays
// closed until EndDepthMask.
void BeginDepthMask(CVisualizator*, const SI3DRect* rects, int32_t count) {
  ClearDepth(0, nullptr, 0.0f);
  if (!g_Interface3D || count < 1) return;
  std::vector<plat::Rect> screen;
  for (int32_t i = 0; i < count; ++i) {
    SI3DRect r = rects[i];
    // The clear works in screen pixels, so each layout rectangle is converted in a local copy and
    // the caller's stays as it was.
    g_Interface3D->LayoutToScreenRect(r);
    screen.push_back({r.left, r.top, r.right, r.bottom});
  }
  ClearDepth(uint32_t(screen.size()), screen.data(), 1.0f);
}

// Opens the whole buffer at the farthest depth. Earlier depths are not brought back, so whatever
// is drawn next covers the older picture wherever it lies.
void EndDepthMask(CVisualizator*) { ClearDepth(0, nullptr, 1.0f); }

void DrawWithoutMipLevels(CVisualizator* renderer, CMapObject& object) {
  CDXDirect3D* device = Device();
  plat::IDevice* raw = device ? device->GetDevice() : nullptr;
  // This value is what gets put back at the end when there is no raw device to ask for the current
  // filter.
  uint32_t mip = plat::kTexfMipNone;
  if (raw && raw->GetTextureStageState(0, plat::kTssMipFilter, &mip) != plat::kDxOk)
    FatalError("Can't get texture state %d for stage %d.\n", int(plat::kTssMipFilter), 0);
  if (device) device->SetTextureStageState(0, plat::kTssMipFilter, plat::kTexfMipNone);
  object.Draw(renderer);
  if (device) device->SetTextureStageState(0, plat::kTssMipFilter, mip);
}

// ---------------------------------------------------------------------------
// The screen

CI3DItemScreen::CI3DItemScreen(CInterface3D* owner)
    : CI3DScreen(owner),
      m_FigureCache([](const char* name) -> CGameBase* { return GetFigureOrPlaceholder(name); }),
      m_PictureCache([](const char* name) -> CGameBase* { return LoadPictureTexture(name); }) {}

// Both caches are emptied while the screen's other members still exist; their own destructors then
// find nothing left to release.
CI3DItemScreen::~CI3DItemScreen() {
  m_PictureCache.Clear();
  m_FigureCache.Clear();
}

void CI3DItemScreen::CreateCampBackground() {
  auto* background = new CI3DObjectCampBG(m_pOwner);
  m_pCampBackground = background;
  AddChild(background);
  if (!m_Textures.empty()) background->KeepTexture(m_Textures[0]);
  background->Build();
  // These two must land at indices 1 and 2, as kRuneTexture and kSlotTexture expect, so exactly
  // one texture has to be there already.
  AddTexture("modifiers2", 3);
  AddTexture("campslots", 3);
  if (g_Visualizator) {
    g_Visualizator->SetClearColor(0);
    // Fog that begins at 99 stays far behind the backdrop, whose deepest figure lies at 8.
    if (CDXGeometryProcessor* processor = g_Visualizator->GetGeometryProcessor())
      if (ITLPipeline* pipeline = processor->GetPipeline()) pipeline->SetFogRange(99.0f, 100.0f);
  }
  // Replaces the caches' default limit of 50. Setting a limit evicts nothing by itself, hence the
  // Trim calls.
  const int32_t limit = g_LowTextureMemory ? 20 : 30;
  m_PictureCache.SetLimit(limit);
  m_PictureCache.Trim();
  m_FigureCache.SetLimit(limit);
  m_FigureCache.Trim();
}

// Adds a figure, draws it once and removes it, so the screen's list of figures is the same
// afterwards. A texture index outside m_Textures, such as -1, gives a quad without a texture, and
// unlitDiffuse counts only when unlit is set.
void CI3DItemScreen::DrawTemporaryQuad(CVisualizator* renderer, float depth, float left, float top, float right,
                                       float bottom, int32_t texLeft, int32_t texTop, int32_t texRight,
                                       int32_t texBottom, int32_t texture, uint32_t unlitDiffuse, bool unlit) {
  CI3DFigure* quad = AddFigure(nullptr);
  if (!quad) return;
  quad->BuildQuad(depth, 100.0f, left, top, right, bottom, texLeft, texTop, texRight, texBottom);
  quad->m_pTexture = texture >= 0 && size_t(texture) < m_Textures.size() ? m_Textures[size_t(texture)] : nullptr;
  if (unlit) {
    quad->m_Flags |= CFigure::kUnlit;
    quad->m_UnlitDiffuse = unlitDiffuse;
  }
  quad->Draw(renderer);
  RemoveFigure(quad);
}

// Poses the cached figure, then draws in this order: the slot behind it, the item, a scroll's
// runes and the tint of an item that cannot be moved. A preview gets neither slot, spin, glow nor
// tint, and is shown at half brightness.
void CI3DItemScreen::DrawItem(CVisualizator* renderer, const SItemDraw& r) {
  CItem* item = r.item;
  if (!item || !renderer) return;
  // The two lookups use separate caches, so the second cannot evict the result of the first. Both
  // objects are only lent and may go at a later lookup, so they must not be kept beyond this call.
  CI3DFigure* figure = m_FigureCache.Get(item->GetIconFigureName().c_str());
  CTexture* picture = m_PictureCache.GetPicture(item->GetPictureName().c_str());
  if (!figure || !picture) return;
  figure->m_pTexture = picture;
  figure->SetScreenPosition(r.x, r.y, r.depth);
  figure->SetScale(r.size * r.depth * kItemScale);
  CRotateItem* state = GetOrMakeRotateItem(*item);
  const bool flat = IsFlatItem(item);
  const CQuaternion turnedOver(kPi, Vec3{1, 0, 0});
  const CQuaternion flatBase(kPi, Vec3{0, 0, 1});
  float b = 1.0f;
  CQuaternion orientation = flat ? flatBase : turnedOver;
  if (r.panelType == kPanelPreview) {
    b = 0.5f;
    const SBoundingVolume& box = figure->m_Volume;
    // Half the longer side of the figure's box. Dividing the scale by it gives large and small
    // models the same size: a box 4 wide and 2 high gives m = 2 and half the scale of one 2 wide
    // and 1 high. The 1e-6 floor prevents a division by zero for a box without extent.
    const float m = std::max({std::fabs(box.max.x - box.min.x) * 0.5f, std::fabs(box.max.y - box.min.y) * 0.5f, 1e-6f});
    const float cx = box.centre.x + (box.min.x + box.max.x) * 0.5f;
    const float cy = box.centre.y + (box.min.y + box.max.y) * 0.5f;
    // Shifts the picture against the offset of the box from the model's origin: with cx = 0.1 and
    // size 120 it moves 6 layout units to the left.
    figure->SetScreenPosition(r.x - cx * r.size * 0.5f, r.y + cy * r.size * 0.5f, r.depth);
    figure->SetScale(r.size / m * r.depth * CI3DFigure::kHalfWidth * 0.00125f);
  } else {
    // Used as the length of the frame: it moves the glow phase on by 5 radians a second and feeds
    // Spin.
    const float dt = GetTimeSeconds();
    const int32_t kind = item->GetKind();
    CSpell* spell = item->GetSpell();
    if ((kind == kItemKindWeapon || kind == kItemKindArmor) && spell) {
      const SSpellPrototype* prototype = spell->GetPrototype();
      float rgb[3];
      if (prototype && GlowColour(prototype->skill, rgb)) {
        state->m_GlowPhase = std::fmod(dt * 5.0f + state->m_GlowPhase, kTwoPi);
        // The sine is moved into 0 to 2 and scaled to 0 to 0.3, so a colour channel peaks at 76 of
        // 255. Skill 3, which glows red and green, reaches 0xFF4C4C00.
        const float g = (std::sin(state->m_GlowPhase) + 1.0f) * 0.15f;
        figure->m_UnlitSpecular = 0xFF000000u | uint32_t(int32_t(g * rgb[0] * 255.0f)) << 16 |
                                  uint32_t(int32_t(g * rgb[1] * 255.0f)) << 8 | uint32_t(int32_t(g * rgb[2] * 255.0f));
      } else {
        state->m_GlowPhase = 0.0f;
      }
    }
    // Hovering is decided by pointer, so only the very entry under the cursor speeds up, not an
    // equal one elsewhere. Flat items and instructions keep a spin state too, but their pose
    // ignores its angle.
    state->Spin(dt, item == m_pHoveredItem);
    if (!flat && !IsInstructionItem(item)) {
      // A weapon turns about a diagonal of unit length, other items about the y axis. The spin is
      // combined with the half turn that an item at rest already has.
      const Vec3 axis = kind == kItemKindWeapon ? Vec3{0.70710677f, 0.70710677f, 0} : Vec3{0, 1, 0};
      const CQuaternion spin(state->m_Angle, axis);
      CQuaternion::Multiply(orientation, spin, turnedOver);
    }
    // At 1.3 times the depth the slot lies behind the item. Its 70 x 70 layout units take 70 x 70
    // texels, one for each unit.
    DrawTemporaryQuad(renderer, r.depth * 1.3f, r.x - 35, r.y - 35, r.x + 35, r.y + 35, 157, 157, 227, 227,
                      kSlotTexture, 0, false);
  }
  figure->PlaceOrientation(orientation);
  figure->SetColour(b, b, b);
  // Full brightness gives 255 and the preview's 0.5 gives 127, that is 0xFF7F7F7F with the opaque
  // alpha.
  const uint32_t grey = uint32_t(int32_t(b * 255.0f));
  figure->m_UnlitDiffuse = 0xFF000000u | grey << 16 | grey << 8 | grey;
  figure->m_Flags |= CFigure::kUnlit;
  CDXDirect3D* device = Device();
  const bool specular = item->GetSpell() != nullptr && device;
  // Specular light is on for this one draw only; left on, it would carry over into the figures
  // drawn next.
  if (specular) device->SetRenderState(plat::kRsSpecularEnable, 1);
  figure->Draw(renderer);
  if (specular) device->SetRenderState(plat::kRsSpecularEnable, 0);

  CSpell* spell = item->GetSpell();
  const int32_t runes = IsSpellScrollItem(item) && spell ? spell->GetRuneCount() : 0;
  if (runes > 0) {
    float sx, sy, sd;
    figure->GetScreenPosition(sx, sy, sd);
    const float s = figure->GetScale();
    if (CI3DFigure* glyph = AddFigure(nullptr)) {
      // One glyph figure serves all the runes, moved and drawn again for each. Its texels cover
      // one 32 x 32 cell of the rune sheet, and 0.9 of the depth puts it in front of the scroll.
      glyph->BuildQuad(sd * 0.9f, 100.0f, 0, 0, 35, 35, 0, 0, 32, 32);
      glyph->m_pTexture = size_t(kRuneTexture) < m_Textures.size() ? m_Textures[kRuneTexture] : nullptr;
      glyph->SetScale(s);
      glyph->SetColour(b, b, b);
      // The scale already contains the depth as a factor, so dividing by the depth leaves a ring
      // radius that follows the size of the scroll. A depth of zero puts all glyphs at the centre.
      const float n = sd != 0.0f ? 550.0f * s / sd : 0.0f;
      // The ring has eight places, so further runes are not drawn.
      for (int32_t k = 0; k < runes && k < 8; ++k) {
        // Rune numbers start at 1 and the sheet has 8 cells a row, each 0.125 of the texture wide.
        // Rune 10 becomes cell 9: column 1, row 1, offset (0.125, -0.125). Rune 0 falls back to
        // cell 0, the same as rune 1.
        const int32_t c = int32_t(spell->m_Runes[k]) - 1;
        const int32_t cell = c < 0 ? 0 : c;
        glyph->m_TextureOffset[0] = float(cell % 8) * 0.125f;
        glyph->m_TextureOffset[1] = -float(cell / 8) * 0.125f;
        float dx, dy;
        RuneRingOffset(k, n, dx, dy);
        glyph->SetScreenPosition(sx + dx, sy + dy, sd * 0.9f);
        glyph->Draw(renderer);
      }
      RemoveFigure(glyph);
    }
  }

  if (r.panelType != kPanelPreview && !CanMove(item, r.panelType)) {
    // For a flat item the tint goes in front of item and runes. For a solid one it goes behind the
    // item but still before the slot: at depth 2 the tint lies at 2.5 and the slot at 2.6.
    const float depth = flat ? r.depth * 0.8f : r.depth * 1.25f;
    DrawTemporaryQuad(renderer, depth, r.x - 35, r.y - 35, r.x + 35, r.y + 35, 0, 0, 256, 256, -1, 0x82804040u, true);
  }
}

// Borrows a map object for one picture: its position, orientation and flags and the renderer's
// ambient colour are saved, changed for the draw and put back. An early return added in between
// would leave the object displaced and the depth mask closed.
void CI3DItemScreen::DrawPersonage(CVisualizator* renderer, CMapObject* figure, float angle, float x, bool sixRects) {
  // Nothing to draw on without a device (a renderer of the tests).
  if (!figure || !renderer || !Device()) return;
  // The large middle area and five strips, 18 units wide, along its sides.
  static constexpr SI3DRect kDoll[6] = {{290, 100, 510, 500}, {272, 190, 290, 260}, {272, 340, 290, 410},
                                        {510, 190, 528, 210}, {510, 290, 528, 310}, {510, 390, 528, 410}};
  const SI3DRect one = x <= 400.0f ? SI3DRect{200, 100, 600, 500} : SI3DRect{410, 100, 700, 500};
  BeginDepthMask(renderer, sixRects ? kDoll : &one, sixRects ? 6 : 1);
  const Vec3 position = figure->m_Position;
  const CQuaternion orientation = figure->m_Orientation;
  const uint32_t flags = figure->m_Flags;
  const uint32_t ambient = renderer ? renderer->GetAmbientColor() : 0;
  if (renderer) renderer->SetAmbientColor(0xFFFFFFFFu);
  figure->m_Flags |= kObjNoEdgeFade;  // drawn by the interface: no terrain under it
  // 1024 units of the host's Now() move the animation on by 15.
  if (CAnimationSystem2* animation = figure->GetAnimationSystem())
    animation->SetTime(float(m_pOwner ? m_pOwner->Host().Now() : 0) * 15.0f / 1024.0f);
  // Six units before the camera, level with the upper part of the view.
  constexpr float k = CI3DFigure::kHalfWidth;
  // The layout's x from 0 to 800 is mapped to -1 to 1 and widened for depth 6: x = 400 is the
  // centre, and x = 600 lies 3k to the right.
  figure->PlacePosition({(x * 0.0025f - 1.0f) * k * 6.0f, k * 2.1f, 6.0f});
  CQuaternion q;
  CQuaternion::Multiply(q, CQuaternion(angle, Vec3{0, 1, 0}), CQuaternion(kPi * 0.5f, Vec3{1, 0, 0}));
  if (x > 400.0f) {
    // A copy, so that Multiply does not read the quaternion it is writing. The added turn is 0.15
    // of a right angle, or 13.5 degrees.
    const CQuaternion lean = q;
    CQuaternion::Multiply(q, lean, CQuaternion(0.15f * kPi * 0.5f, Vec3{0, 0, -1}));
  }
  figure->PlaceOrientation(q);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(figure->GetHalf3D());
  if (half) std::fill(half->m_Scale, half->m_Scale + 3, 1.2f);
  DrawWithoutMipLevels(renderer, *figure);
  if (half) std::fill(half->m_Scale, half->m_Scale + 3, 1.0f);
  figure->PlacePosition(position);
  figure->PlaceOrientation(orientation);
  figure->m_Flags = flags;
  if (renderer) renderer->SetAmbientColor(ambient);
  EndDepthMask(renderer);
}

void CI3DItemScreen::DrawFace(CVisualizator* renderer, const SFaceDraw& r) {
  if (!renderer) return;
  const SUnitPrototype* prototype = g_unitDatabase.FindPrototype(r.prototypeName.c_str());
  if (!prototype) return;
  const SUnitKind* kind = g_unitDatabase.GetKind(prototype->kindIndex);
  const CString model = kind ? kind->figureName : CString();
  CString figureName, pictureName;
  FaceNames(model, HeadNumberOf(prototype), FaceNumberOf(prototype), figureName, pictureName);
  CI3DFigure* figure = m_FigureCache.Get(figureName.c_str());
  CTexture* picture = m_PictureCache.GetPicture(pictureName.c_str());
  if (!figure || !picture) return;
  figure->m_pTexture = picture;
  figure->SetScreenPosition(r.x, r.y, r.depth);
  figure->SetScale(r.size * r.depth * kItemScale);
  figure->SetColour(1, 1, 1);
  // The face leans by its height on the screen: no lean at y = 300, 0.1 radians at y = 400, and
  // the opposite way above the middle.
  const CQuaternion lean((r.y - 300.0f) * 0.001f, Vec3{-1, 0, 0});
  CQuaternion orientation;
  CQuaternion::Multiply(orientation, lean, CQuaternion(kPi, Vec3{1, 0, 0}));
  figure->PlaceOrientation(orientation);
  DrawTemporaryQuad(renderer, r.depth * 1.3f, r.x - 35, r.y - 35, r.x + 35, r.y + 35, 157, 157, 227, 227, kSlotTexture,
                    0, false);
  figure->Draw(renderer);
}

// ---------------------------------------------------------------------------
// The widget base

CI3DItemObject::CI3DItemObject(CI3DItemScreen* screen, int32_t panel)
    : CI3DObject(screen ? screen->m_pOwner : nullptr), m_PanelType(panel), m_pScreen(screen) {}

// The base has no items and no areas, so a click on it calls neither of the screen's handlers.
CItem* CI3DItemObject::ItemAt(int32_t, int32_t, int32_t& area) {
  area = kAreaNone;
  return nullptr;
}

// An item takes precedence over an area: when ItemAt reports both, only the item's handler is
// called.
void CI3DItemObject::OnLButtonDown(uint32_t, int x, int y) {
  int32_t area = kAreaNone;
  CItem* item = ItemAt(x, y, area);
  if (!m_pScreen) return;
  if (item)
    m_pScreen->OnItemClicked(item, m_PanelType);
  else if (area != kAreaNone)
    m_pScreen->OnAreaClicked(area, m_PanelType);
  // Left unhandled on purpose: the screen's own handlers still see the click.
}

// ---------------------------------------------------------------------------
// The camp background

namespace {

// A layout rectangle and the texels it shows. A left texel greater than the right one mirrors the
// picture, and likewise for top and bottom. With tiles set, the texels repeat four times down the
// piece instead of being stretched.
struct SBackgroundPiece {
  bool tiles;
  float depth;
  float left, top, right, bottom;
  int32_t texLeft, texTop, texRight, texBottom;
};

// Works on a new figure as well as on one already built, which is how MoveLeftBar shifts its bar.
void BuildPiece(CI3DFigure* figure, const SBackgroundPiece& p) {
  if (!figure) return;
  if (p.tiles)
    figure->BuildTiles(p.depth, 100.0f, p.left, p.top, p.right, p.bottom, p.texLeft, p.texTop, p.texRight, p.texBottom,
                       1, 4);
  else
    figure->BuildQuad(p.depth, 100.0f, p.left, p.top, p.right, p.bottom, p.texLeft, p.texTop, p.texRight, p.texBottom);
}

}  // namespace

// The order of the figures matters, because MoveLeftBar finds its two by index: the field is 0,
// the four columns of six pieces are 1 to 24, and the bars are 25 to 30. Smaller depths lie in
// front, so the bars at 7.8 cover the side frames at 7.9 and the field at 8.
void CI3DObjectCampBG::Build() {
  if (CI3DFigure* field = AddFigure(nullptr)) field->BuildTiles(8.0f, 100.0f, 0, 100, 800, 500, 14, 14, 114, 114, 8, 4);
  for (int32_t k = 0; k < 4; ++k) {
    const float x = 200.0f * float(k);
    // The left half of each horizontal bar reads the texels backwards, 254 to 154, and the right
    // half forwards, 154 to 254, so both meet at texel 154 without a seam.
    const SBackgroundPiece column[6] = {
        {true, 7.9f, x, 100, x + 21, 500, 254, 76, 233, 176},
        {true, 7.9f, x + 179, 100, x + 200, 500, 233, 76, 254, 176},
        {false, 7.8f, x, 100, x + 100, 130, 254, 2, 154, 32},
        {false, 7.8f, x, 470, x + 100, 500, 254, 32, 154, 2},
        {false, 7.8f, x + 100, 100, x + 200, 130, 154, 2, 254, 32},
        {false, 7.8f, x + 100, 470, x + 200, 500, 154, 32, 254, 2},
    };
    for (const SBackgroundPiece& piece : column) BuildPiece(AddFigure(nullptr), piece);
  }
  static constexpr SBackgroundPiece kBars[6] = {
      {false, 7.8f, 0, 380, 100, 420, 254, 34, 154, 74},   {false, 7.8f, 100, 380, 200, 420, 154, 34, 254, 74},
      {false, 7.8f, 600, 380, 700, 420, 254, 34, 154, 74}, {false, 7.8f, 700, 380, 800, 420, 154, 34, 254, 74},
      {false, 7.8f, 200, 280, 300, 320, 254, 34, 154, 74}, {false, 7.8f, 300, 280, 400, 320, 154, 34, 254, 74},
  };
  for (const SBackgroundPiece& bar : kBars) BuildPiece(AddFigure(nullptr), bar);
}

// Takes the middle height of the bar, which is 40 units high: y = 400 gives 380 to 420, where
// Build puts it. Does nothing until the figures have been built.
void CI3DObjectCampBG::MoveLeftBar(int32_t y) {
  if (m_Figures.size() < size_t(kFigureCount)) return;
  const float top = float(y - 20), bottom = float(y + 20);
  BuildPiece(m_Figures[25], {false, 7.8f, 0, top, 100, bottom, 254, 34, 154, 74});
  BuildPiece(m_Figures[26], {false, 7.8f, 100, top, 200, bottom, 154, 34, 254, 74});
}
