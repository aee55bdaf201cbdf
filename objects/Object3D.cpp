/*
 * Builds a 3D object from named parts and, through a client half linked by m_Half3D on one side
 * and owner on the other, draws it, tests hits on it and casts its shadow. The object loads its
 * parts, lets animation nodes place them and measures a box; AddPart passes a part on to the half,
 * which files it by surface under one of two texture groups and a material. Draw finishes a
 * waiting load first, and leaves the screen rectangles the hit tests read. The all-lit flag it
 * maintains helps decide whether DrawShadow renders a new picture. Records of a figure's .adb
 * table are looked up and picked at the end.
 */
#include "objects/Object3D.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <mutex>

#include "environment/Particle.h"
#include "foundation/BaseManager.h"
#include "foundation/Save.h"
#include "foundation/StringUtils.h"
#include "foundation/Isaac.h"
#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "environment/Terrain.h"
#include "platform/Display.h"
#include "platform/Time.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/GraphicsProcessor.h"
#include "render/RenderLock.h"
#include "render/TLPipeline.h"
#include "render/Light.h"
#include "render/GeometryManager.h"
#include "render/ShadingManager.h"
#include "render/ShadowProjector.h"
#include "render/Visualizator.h"
#include "world/WorldBase.h"
#include "render/FigureManager.h"
#include "world/WorldClient.h"

// Copied into m_Offset by the constructor and again by Create, so a change here reaches an object
// only when it is next made or created.
Vec3 CObject3D::s_DefaultOffset = {0, 0, 0};

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned. The comparison minds case, unlike the one in PartFlagsOfName.
bool StartsWith(const CString& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

template <class T>
T LoadLittle(const uint8_t* p) {
  return CSave::FromLittle<T>(p);
}

}  // namespace

// Tests the start of the name without regard to case, so "Base2" counts as "BASE". LoadPart and
// SetFigure merge the result into the flags of a bounding volume; 0 adds nothing.
uint32_t PartFlagsOfName(const char* name) {
  if (StartsWithNoCase(name, "BASE")) return kPartBridges;
  if (StartsWithNoCase(name, "CROWN")) return kPartCrown;
  if (StartsWithNoCase(name, "EMPTY")) return kPartEmpty;
  return 0;
}

// ---------------------------------------------------------------------------
// CObject3DClientSpecific

int CObject3DClientSpecific::Create() {
  CObject3DSpecific::Create();
  // Drops the parts and materials of an earlier life first, so that the half can be created again
  // without keeping old references.
  ReleaseGroups();
  m_ShimmerTime = 0;
  m_Alpha = 1.0f;
  m_Tint = 0.0f;
  m_Tinted = false;
  m_PushedTints = 0;
  m_Scale[0] = m_Scale[1] = m_Scale[2] = 1.0f;
  m_Bits = 0;
  // A negative radius stands for "no shadow projected yet"; IsShadowVisible relies on it.
  m_ShadowRadius = -1.0f;
  m_ShadowVertexCount = m_ShadowIndexCount = 0;
  m_ShadowRenders = 0;
  m_ScreenRect[0] = m_ScreenRect[1] = 0;
  // Right below left marks an empty rectangle. JoinRect and the hit tests depend on this form, so
  // a half that has not been drawn cannot be hit.
  m_ScreenRect[2] = m_ScreenRect[3] = -1;
  m_PartRects.clear();
  return 1;
}

void CObject3DClientSpecific::Destroy() {
  ReleaseGroups();
  CObject3DSpecific::Destroy();
}

// Gives back the one reference per listed part that OnPartAdded took. The two groups are fixed
// slots, so they are reset to empty and not removed.
void CObject3DClientSpecific::ReleaseGroups() {
  for (SMaterialGroup& group : m_Groups) {
    for (SMaterialUse& use : group.materials)
      for (CFigure* part : use.parts) part->Release();
    group = SMaterialGroup{};
  }
  m_TexturesInUse.clear();
  m_MaterialsInUse.clear();
  m_ShadowTexture.Release();
  m_WoundsTexture.Release();
  m_WoundsShader.Release();
}

namespace {

// Holds an object the maker handed over with one count for the caller.
template <class T>
void Adopt(CSmartPtr<T>& holder, T* counted) {
  // The holder takes its own count before the maker's is given back, so the object cannot die in
  // between. A null result simply empties the holder.
  holder = counted;
  if (counted) counted->Release();
}

// Alpha is left alone on purpose: the opacity belongs to SetOpacity and has to survive a highlight
// being put on and taken off.
void SetDiffuse(CMaterial* material, const std::array<float, 3>& rgb) {
  if (!material) return;
  material->m_Desc.diffuse.r = rgb[0];
  material->m_Desc.diffuse.g = rgb[1];
  material->m_Desc.diffuse.b = rgb[2];
}

// The tint a material takes: red specular, and the bit that makes the
// lighting add it; 0 and the bit cleared when the tint ends.
void SetTint(CMaterial* material, float red, bool on) {
  if (!material) return;
  material->m_Desc.specular.r = red;
  material->m_Desc.specular.g = material->m_Desc.specular.b = 0.0f;
  if (on)
    material->m_Flags |= CMaterial::kUseSpecular;
  else
    material->m_Flags &= ~CMaterial::kUseSpecular;
}

}  // namespace

// The half's own world wins; the owner's is the fallback. The result can still be null, which is
// why callers test it before asking for a manager.
CWorldBase* CObject3DClientSpecific::World() const {
  if (CWorldBase* world = GetWorld()) return world;
  return owner ? owner->GetWorld() : nullptr;
}

int CObject3DClientSpecific::GroupOfTextureId(int32_t id) {
  // Ids 1 to 16 go to group 0 except 2, 5, 10 and 12; those four and anything outside the range go
  // to group 1. So 3 gives 0, while 5, 0 and 17 give 1. SetTextures gives group 0 the texture name
  // and group 1 the skin name.
  return id >= 1 && id <= 16 && id != 2 && id != 5 && id != 10 && id != 12 ? 0 : 1;
}

CObject3DClientSpecific::SMaterialGroup& CObject3DClientSpecific::UseTexture(int32_t textureId) {
  SMaterialGroup& group = m_Groups[GroupOfTextureId(textureId)];
  // An id always maps to the same group, so one look in the common list is enough to keep the
  // group's own list free of duplicates too.
  if (std::find(m_TexturesInUse.begin(), m_TexturesInUse.end(), textureId) == m_TexturesInUse.end()) {
    m_TexturesInUse.push_back(textureId);
    group.textureIds.push_back(textureId);
  }
  // The group's texture is made once and serves every id it takes.
  if (!group.texture) {
    CWorldBase* world = World();
    CTextureManager* textures = world ? world->GetTextureManager() : nullptr;
    Adopt(group.texture, textures ? textures->CreateTexture(textureId) : nullptr);
    // The flag is set only when the texture has just been made, so the owner must be linked before
    // the first part is added.
    if (group.texture && owner && owner->GetKind() == 53) group.texture->m_Flags |= kTreeTextureFlag;
  }
  return group;
}

// Finds the entry for a material id or makes one in the present state of the object. The reference
// points into the group's vector, so a later call that adds a material to the same group can
// invalidate it.
CObject3DClientSpecific::SMaterialUse& CObject3DClientSpecific::UseMaterial(SMaterialGroup& group, int32_t materialId) {
  auto use = std::find_if(group.materials.begin(), group.materials.end(),
                          [&](const SMaterialUse& u) { return u.id == materialId; });
  if (use != group.materials.end()) return *use;
  SMaterialUse fresh;
  fresh.id = materialId;
  CWorldBase* world = World();
  CMaterialManager* materials = world ? world->GetMaterialManager() : nullptr;
  Adopt(fresh.material, materials ? materials->CreateMaterial(materialId) : nullptr);
  if (fresh.material) {
    // The object may already be fading or tinted when a new part brings in a new material; without
    // these two steps that part would stand out from the rest.
    if (m_Alpha != 1.0f) fresh.material->m_Desc.diffuse.a = m_Alpha;
    if (m_Tinted) SetTint(fresh.material, m_Tint, true);
    // A material made while the object is highlighted joins the highlight.
    if (m_PushedTints > 0) {
      const SColorValue& own = fresh.material->m_Desc.diffuse;
      // The stack gets as many entries as there are open highlights, with the true colour at the
      // bottom. With two open, it is {own, white}: the first pop in PushTint leaves white, the
      // second brings back the material's own colour.
      fresh.saved.assign(size_t(m_PushedTints), {1.0f, 1.0f, 1.0f});
      fresh.saved.front() = {own.r, own.g, own.b};
      SetDiffuse(fresh.material, {1.0f, 1.0f, 1.0f});
    }
    // Only entries that really have a material are listed here, so SetOpacity, Tint and EndTint
    // can go through the list without a null test.
    m_MaterialsInUse.push_back(fresh.material);
  }
  // The entry is kept even when no material could be made, so its parts are still listed and
  // drawn, with a null material.
  group.materials.push_back(std::move(fresh));
  return group.materials.back();
}

CTexture* CObject3DClientSpecific::GetTexture(int32_t textureId) { return UseTexture(textureId).texture.Get(); }

// Makes the material entry if it is absent, but unlike GetTexture neither records the texture id
// nor creates the group's texture.
CMaterial* CObject3DClientSpecific::GetMaterial(int32_t textureId, int32_t materialId) {
  return UseMaterial(m_Groups[GroupOfTextureId(textureId)], materialId).material.Get();
}

// Files the part by its surface: the kind chooses the texture group, the parameter the material.
// Both must be set before the part is added, since it is not filed anew when they change. Adding
// it twice to the same entry takes no second reference.
int CObject3DClientSpecific::OnPartAdded(CFigure* part) {
  if (!part) return 0;
  SMaterialUse& use = UseMaterial(UseTexture(part->m_SurfaceKind), part->m_SurfaceParam);
  if (std::find(use.parts.begin(), use.parts.end(), part) == use.parts.end()) {
    part->AddRef();
    use.parts.push_back(part);
  }
  return 1;
}

// Searches both groups instead of working out the entry from the part's surface, so a part is
// found even if its surface fields changed after it was filed. Returns 0 if it was not listed.
int CObject3DClientSpecific::OnPartRemoved(CFigure* part) {
  int found = 0;
  for (SMaterialGroup& group : m_Groups) {
    for (SMaterialUse& use : group.materials) {
      auto it = std::find(use.parts.begin(), use.parts.end(), part);
      if (it == use.parts.end()) continue;
      use.parts.erase(it);
      part->Release();
      found = 1;
    }
  }
  return found;
}

// Takes the first part of that exact name off the half's lists only; the object keeps it in its
// own. The loop has to end with the call, because OnPartRemoved erases from the very vector being
// walked.
int CObject3DClientSpecific::TakePart(const char* name) {
  if (!name) return 0;
  for (SMaterialGroup& group : m_Groups)
    for (SMaterialUse& use : group.materials)
      for (CFigure* part : use.parts)
        if (part->m_Name == name) return OnPartRemoved(part);
  return 0;
}

CFigure* CObject3DClientSpecific::FindPartExact(const char* name) {
  return owner ? owner->FindPartExact(name) : nullptr;
}

CFigure* CObject3DClientSpecific::FindPartById(int32_t id) { return owner ? owner->FindPartById(id) : nullptr; }

// Applies the material descriptions and the remembered texture names again. A skin called "none"
// is passed on as an empty name, which SetTextures skips.
int CObject3DClientSpecific::ReloadTextures() {
  ApplyMaterials();
  SetTextures(m_TextureName, EqualNoCase(m_SkinName.c_str(), "none") ? CString() : m_SkinName);
  return 1;
}

void CObject3DClientSpecific::ApplyMaterials() {
  CWorldBase* world = World();
  CMaterialManager* materials = world ? world->GetMaterialManager() : nullptr;
  if (!materials) return;
  for (SMaterialGroup& group : m_Groups)
    for (SMaterialUse& use : group.materials)
      if (use.material) {
        materials->ApplyMaterialDesc(use.material, use.id);
        // A fading or shimmering object keeps its opacity over the reload,
        // a highlighted one its full colour (the reloaded one to go back to)
        // and a stunned one its tint.
        if (m_Alpha != 1.0f) use.material->m_Desc.diffuse.a = m_Alpha;
        // PushTint pops from the back, so the front entry is the colour that returns last.
        // Replacing just that one makes the reloaded colour appear when the outermost highlight
        // ends, while the entries above it stay white.
        if (!use.saved.empty()) {
          const SColorValue& fresh = use.material->m_Desc.diffuse;
          use.saved.front() = {fresh.r, fresh.g, fresh.b};
          SetDiffuse(use.material, {1.0f, 1.0f, 1.0f});
        }
        if (m_Tinted) SetTint(use.material, m_Tint, true);
      }
}

void CObject3DClientSpecific::SetTextures(const CString& texture, const CString& skin) {
  // The names are stored before anything can fail, so ReloadTextures can apply them later, when a
  // manager or a group's texture exists.
  m_TextureName = texture;
  m_SkinName = skin;
  CWorldBase* world = World();
  CTextureManager* textures = world ? world->GetTextureManager() : nullptr;
  // The order matches the groups: index 0 takes the texture, index 1 the skin.
  const CString* names[2] = {&m_TextureName, &m_SkinName};
  for (int i = 0; i < 2; ++i) {
    const CString& name = *names[i];
    SMaterialGroup& group = m_Groups[i];
    // A group without a texture has had no surface that needs one, so there is nothing to rename
    // or load.
    if (name.empty() || EqualNoCase(name.c_str(), "none") || !textures || !group.texture) continue;
    const int32_t kind = group.texture->GetKind();
    // A texture of the same kind and name that the manager already has is shared. Otherwise the
    // group's own is renamed and loaded, but not when it already carries the name and is loaded.
    if (CTexture* existing = textures->FindTextureOfFormat(kind, name.c_str())) {
      Adopt(group.texture, existing);
    } else if (group.texture->GetName() != name || !group.texture->IsLoaded()) {
      group.texture->SetName(name.c_str());
      textures->LoadTexture(group.texture);
    }
  }
}

int CObject3DClientSpecific::CreateWoundsTexture(const char* name) {
  SMaterialGroup& group = m_Groups[0];
  // The wounds lie over the texture of group 0, so at least one part or a GetTexture call must
  // have created that texture beforehand.
  if (!group.texture) return 0;
  CWorldBase* world = World();
  CTextureManager* textures = world ? world->GetTextureManager() : nullptr;
  constexpr int32_t kWoundsFormat = 6;
  CTexture* wounds = textures && name ? textures->GetOrCreateTexture(kWoundsFormat, name) : nullptr;
  if (!wounds)
    FatalError("Can't create wounds texture for object \"%s\" ID = %d\n", owner ? owner->GetClassName() : "",
               owner ? owner->GetKey() : -1);
  if (!wounds) return 0;
  // Compared before Adopt overwrites the holder; asking for the same wounds again therefore does
  // not load them a second time.
  const bool fresh = m_WoundsTexture.Get() != wounds;
  Adopt(m_WoundsTexture, wounds);
  if (fresh && !textures->LoadTexture(wounds)) {
    // Both go together: Draw takes the shader's presence as the sign that there is a second
    // texture to use.
    m_WoundsTexture.Release();
    m_WoundsShader.Release();
    return 0;
  }
  if (!m_WoundsShader) {
    auto* shader = new SShader;
    m_WoundsShader = shader;
    CVisualizatorD3D* renderer = g_Visualizator;
    CShadingManager* shading = renderer ? renderer->GetShadingManager() : nullptr;
    if (shading) shader->effect = shading->GetDefault(4);
    shader->srcBlend = 5;
    shader->destBlend = 6;
    shader->stages.resize(2);
    shader->stages[0].texture = {group.texture->GetName(), group.texture};
    shader->stages[1].texture = {wounds->GetName(), m_WoundsTexture};
  }
  return 1;
}

// Marks the parts' kept colours as out of date. PushTint, SetOpacity, Tint and EndTint end with
// it, because a changed material does not reach colours that were worked out earlier.
void CObject3DClientSpecific::RelightParts() {
  for (SMaterialGroup& group : m_Groups)
    for (SMaterialUse& use : group.materials)
      for (CFigure* part : use.parts) part->m_Flags &= ~CFigure::kColoursValid;
}

// Highlights nest: a push saves the colour and sets white, a pop restores what the matching push
// saved. A pop without a push leaves the count at 0 and finds empty stacks, so it changes no
// colour.
void CObject3DClientSpecific::PushTint(bool push) {
  if (push)
    ++m_PushedTints;
  else if (m_PushedTints > 0)
    --m_PushedTints;
  for (SMaterialGroup& group : m_Groups) {
    for (SMaterialUse& use : group.materials) {
      CMaterial* material = use.material.Get();
      if (push) {
        // An entry without a material saves white all the same, which keeps its stack in step with
        // the pushes and pops that follow.
        const SColorValue& now = material ? material->m_Desc.diffuse : SColorValue{1, 1, 1, 1};
        use.saved.push_back({now.r, now.g, now.b});
        SetDiffuse(material, {1.0f, 1.0f, 1.0f});
      } else if (!use.saved.empty()) {
        SetDiffuse(material, use.saved.back());
        use.saved.pop_back();
      }
    }
  }
  RelightParts();
}

namespace {

// Edges count as inside. A null point or an empty rectangle holds nothing.
bool RectHolds(const float r[4], const int32_t* point) {
  return point && r[2] >= r[0] && float(point[0]) >= r[0] && float(point[0]) <= r[2] && float(point[1]) >= r[1] &&
         float(point[1]) <= r[3];
}

// Rectangles that only touch count as meeting: {0, 0, 10, 10} and {10, 10, 20, 20} do. An empty
// one on either side, or a null one, meets nothing.
bool RectsMeet(const float a[4], const int32_t* b) {
  return b && a[2] >= a[0] && b[2] >= b[0] && a[0] <= float(b[2]) && float(b[0]) <= a[2] && a[1] <= float(b[3]) &&
         float(b[1]) <= a[3];
}

}  // namespace

// Points are two int32 (x, y) and rectangles four (left, top, right,
// bottom) in screen pixels, as the client world's picking passes them.
int CObject3DClientSpecific::HitTestPoint(const void* point) {
  // Answers from the rectangle the last Draw joined from the parts, and only if that draw had a
  // part with a measured rectangle.
  return owner && (owner->m_Flags & kObjPartsShown) && RectHolds(m_ScreenRect, static_cast<const int32_t*>(point)) ? 1
                                                                                                                   : 0;
}

// Goes by the single parts' rectangles, so a selection that falls in a gap between two parts
// misses, although it lies within the joined rectangle.
int CObject3DClientSpecific::HitTestRect(const void* rect) {
  for (const auto& r : m_PartRects)
    if (RectsMeet(r.data(), static_cast<const int32_t*>(rect))) return 1;
  return 0;
}

int CObject3DClientSpecific::HitTestParts(const void* point) {
  for (const auto& r : m_PartRects)
    if (RectHolds(r.data(), static_cast<const int32_t*>(point))) return 1;
  return 0;
}

void CObject3DClientSpecific::FreeShadowBuffers() {
  ++m_ShadowFrees;
  m_ShadowTexture.Release();
  m_ShadowPixels.clear();
  m_ShadowPositions.SetSize(0);
  m_ShadowCoords.SetSize(0);
  m_ShadowIndices.SetSize(0);
  m_ShadowVertexCount = m_ShadowIndexCount = 0;
  m_ShadowRadius = -1.0f;
  // With the picture and its mesh gone, a static, all-lit object would otherwise not ask for a new
  // one; the bit makes the next DrawShadow render it.
  m_Bits |= kShadowDue;
}

bool CObject3DClientSpecific::NeedsShadowUpdate() const {
  const uint32_t flags = owner ? owner->m_Flags : 0;
  // A kept shadow is good only while the object is static, fully lit and has no update due.
  // ReloadFigure does not mark class 80 as static, so such objects get a new picture at each
  // DrawShadow that reaches this test. Without an owner the flags read 0 and the answer is yes.
  return !(flags & kObjStaticLoaded) || !(flags & kObjAllLit) || (m_Bits & kShadowDue);
}

bool CObject3DClientSpecific::IsShadowVisible() const {
  if (!owner || !ObjectCastsShadows(owner->GetClassId())) return false;
  if (m_Bits & kShadowSeen) return true;
  if (m_ShadowRadius < 0) return false;
  CVisualizatorD3D* renderer = g_Visualizator;
  CDXGeometryProcessor* geometry = renderer ? renderer->GetGeometryProcessor() : nullptr;
  if (!geometry) return false;
  SBoundingVolume sphere;
  sphere.flags = SBoundingVolume::kSphereValid;
  // The centre is stored relative to the object, so the sphere follows it when it moves without a
  // new projection.
  sphere.centre = {owner->m_Position.x + m_ShadowCentre.x, owner->m_Position.y + m_ShadowCentre.y,
                   owner->m_Position.z + m_ShadowCentre.z};
  sphere.radius = m_ShadowRadius;
  // Any class but 2 counts as visible, including a sphere that is only partly in view.
  return geometry->ClassifyBounds(sphere) != 2;
}

namespace {

// The placement matrix of an orientation and a position, in the form the
// renderer's matrix stacks multiply (points as columns): the rotation with
// the position in the fourth column, as CBase3D::UpdateLocalMatrix builds it.
void PlacementMatrix(const CQuaternion& q, const Vec3& at, float out[16]) {
  float m[4][4];
  q.ToMatrix(m);
  // Rows lie one after another, so the rotation fills indices 0-2, 4-6 and 8-10, and the position
  // goes to 3, 7 and 11.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 4 + c] = m[r][c];
  out[3] = at.x;
  out[7] = at.y;
  out[11] = at.z;
  out[12] = out[13] = out[14] = 0;
  out[15] = 1;
}

// The stacks an object's or a part's matrix goes on; the last, the lighting
// stack, only while the lighting is not kept.
constexpr int32_t kDrawStacks[] = {CDXGeometryProcessor::kStackScreen, CDXGeometryProcessor::kStackClip,
                                   CDXGeometryProcessor::kStackObject};

// Each push needs a PopPlacement with the same lighting value; a different one would leave the
// object stack one matrix too deep or too shallow. Callers therefore keep the value in a variable.
void PushPlacement(CDXGeometryProcessor& geometry, const float m[16], bool lighting) {
  for (int32_t stack : kDrawStacks)
    if (lighting || stack != CDXGeometryProcessor::kStackObject) geometry.PushMatrix(m, stack);
}

void PopPlacement(CDXGeometryProcessor& geometry, bool lighting) {
  for (int32_t stack : kDrawStacks)
    if (lighting || stack != CDXGeometryProcessor::kStackObject) geometry.PopMatrix(stack);
}

// The limit is on the squared distance from the object, so parts more than about 31623 units out
// are skipped. Doubles keep the squares of large coordinates from overflowing.
bool FarAway(const Vec3& p) { return double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z > 1e9; }

// An all-zero rectangle is a part that drew nothing (culled, or without a
// vertex on the screen): joined, it would stretch the object's rectangle to
// the screen's corner.
void JoinRect(float into[4], const plat::Rect& r) {
  if (r.right < r.left || r.bottom < r.top) return;
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) return;
  // An empty target takes the rectangle whole. Joining {100, 50, 200, 80} to {0, 0, -1, -1} by
  // minimum would keep the left and top at 0 and pull the result to the screen's corner.
  if (into[2] < into[0]) {
    into[0] = float(r.left);
    into[1] = float(r.top);
    into[2] = float(r.right);
    into[3] = float(r.bottom);
    return;
  }
  into[0] = std::min(into[0], float(r.left));
  into[1] = std::min(into[1], float(r.top));
  into[2] = std::max(into[2], float(r.right));
  into[3] = std::max(into[3], float(r.bottom));
}

}  // namespace

// Draws the object and brings its lighting state, screen rectangles and shadow request up to date.
// A hidden or unowned half returns before touching the rectangles of the last draw.
int CObject3DClientSpecific::Draw(void* context, void* rect) {
  if (!owner || (owner->m_Flags & kObjNoDraw)) return 1;
  CObject3D& object = *owner;
  // Read before the flag can be cleared below, since the end of the draw must tell a change to
  // all-lit from a state that already held.
  const bool wasAllLit = (object.m_Flags & kObjAllLit) != 0;
  object.ReloadFigure();
  // An object that is not static may have moved or changed its pose, so its lighting is not kept
  // from one draw to the next.
  if (!(object.m_Flags & kObjStaticLoaded)) object.m_Flags &= ~kObjAllLit;
  m_ScreenRect[0] = m_ScreenRect[1] = 0;
  m_ScreenRect[2] = m_ScreenRect[3] = -1;
  m_PartRects.clear();
  // The nodes move the parts, so this has to come before the part matrices are built.
  if (CAnimationSystem2* animation = object.GetAnimationSystem()) animation->Update();

  CWorldBase* world = World();
  CVisualizatorD3D* renderer = g_Visualizator;
  CDXGeometryProcessor* geometry = renderer ? renderer->GetGeometryProcessor() : nullptr;
  if (!geometry) return 1;

  // The lights that reach the object; a moving light keeps it from being all lit.
  std::vector<CLight*> lights;
  if (CLightManager* manager = world ? world->GetLightManager() : nullptr) {
    for (CGameBase* base : manager->GetInstanceList()) {
      auto* light = dynamic_cast<CLight*>(base);
      // The context may itself be a light, which is then left out of the lights for this draw.
      if (!light || light == context || (light->m_Flags & CLight::kHidden)) continue;
      const Vec3& at = light->m_Record.position;
      const Vec3 d = {at.x - object.m_Position.x, at.y - object.m_Position.y, at.z - object.m_Position.z};
      // Ten units of slack, as the distance is measured to the object's position and its parts
      // reach beyond that. With a range of 50, an object 55 away is still lit, one 61 away is not.
      if (light->m_Record.range + 10.0f < VectorLength(d)) continue;
      lights.push_back(light);
      if (light->m_Flags & 0x100) object.m_Flags &= ~kObjAllLit;
    }
  }

  // Fixed here for the whole draw, so the pops at the end match the pushes even though the
  // object's flags change.
  bool lighting = !(object.m_Flags & kObjAllLit);
  float m[16];
  PlacementMatrix(object.m_Orientation, object.m_Position, m);
  PushPlacement(*geometry, m, lighting);
  const bool scaled = m_Scale[0] != 1.0f || m_Scale[1] != 1.0f || m_Scale[2] != 1.0f;
  if (scaled) {
    // Pushed after the object's placement and before the parts', so a point is placed in its part
    // first, then scaled, then turned and moved with the object.
    const float s[16] = {m_Scale[0], 0, 0, 0, 0, m_Scale[1], 0, 0, 0, 0, m_Scale[2], 0, 0, 0, 0, 1};
    PushPlacement(*geometry, s, lighting);
  }

  // 255 is the value for no fading; it stays when the object opts out or the world has no terrain.
  uint8_t fade = 255;
  if (!(object.m_Flags & kObjNoEdgeFade)) {
    auto* client = dynamic_cast<CWorldClient*>(world);
    if (CTerrain* terrain = client ? client->GetTerrain() : nullptr) fade = terrain->GetEdgeFade(object.m_Position);
  }

  bool allLit = true, anyShown = false;
  for (int g = 0; g < 2; ++g) {
    SMaterialGroup& group = m_Groups[g];
    if (!renderer->SetTexture(0, group.texture)) FatalError("CObject3DClientSpecific::Draw.\n SetTexture failed.\n");
    // Wounds belong to group 0 alone; group 1 is drawn without a second texture.
    CTexture* second = g == 0 && m_WoundsShader ? m_WoundsTexture.Get() : nullptr;
    for (SMaterialUse& use : group.materials) {
      for (CFigure* part : use.parts) {
        if (FarAway(part->m_Position)) continue;
        // Once the object as a whole needs light, the parts' kept lighting is void as well.
        if (!(object.m_Flags & kObjAllLit)) part->m_Flags &= ~kPartLit;
        // Taken before the figure is drawn, because the part's lit flag may be different
        // afterwards and the pop must undo exactly what was pushed.
        const bool partLighting = !(part->m_Flags & kPartLit);
        float pm[16];
        PlacementMatrix(part->m_Orientation, part->m_Position, pm);
        PushPlacement(*geometry, pm, partLighting);
        plat::Rect partRect = {0, 0, -1, -1};
        const bool shown = (part->m_Flags & kPartShownRect) != 0;
        if (!renderer->DrawFigure(part, lights.data(), int32_t(lights.size()), use.material, fade,
                                  shown ? &partRect : nullptr, group.texture, second))
          FatalError("CObject3DClientSpecific::Draw.\n CFigure::Draw failed.\n");
        if (shown) {
          anyShown = true;
          JoinRect(m_ScreenRect, partRect);
          // Passing the rectangle through JoinRect turns an all-zero one into the empty form, so a
          // part that drew nothing cannot be hit at the screen's corner.
          float r[4] = {0, 0, -1, -1};
          JoinRect(r, partRect);
          m_PartRects.push_back({r[0], r[1], r[2], r[3]});
        }
        // Read after drawing: one lit part that still lacks its lighting keeps the object from
        // being all-lit. Parts flagged as unlit do not count, nor do those skipped for being too
        // far off.
        if (!(part->m_Flags & kPartUnlit) && !(part->m_Flags & kPartLit)) allLit = false;
        PopPlacement(*geometry, partLighting);
      }
    }
  }
  if (scaled) PopPlacement(*geometry, lighting);
  PopPlacement(*geometry, lighting);

  if (allLit) {
    object.m_Flags |= kObjAllLit;
    // Once the object is all-lit and static, NeedsShadowUpdate stops asking for pictures. The
    // change to that state therefore asks for one last picture.
    if (!wasAllLit) {
      m_LastDraw = plat::GetTickMs();
      m_Bits |= kShadowDue;
    }
  } else {
    object.m_Flags &= ~kObjAllLit;
  }
  if (anyShown)
    object.m_Flags |= kObjPartsShown;
  else
    object.m_Flags &= ~kObjPartsShown;
  if (auto* out = static_cast<plat::Rect*>(rect))
    *out = {int32_t(m_ScreenRect[0]), int32_t(m_ScreenRect[1]), int32_t(m_ScreenRect[2]), int32_t(m_ScreenRect[3])};
  return 1;
}

// Adds the sun and the lights into one direction, each light weighted by its brightness, and
// returns it at unit length and steep enough for a bounded shadow. It can come out as zero when
// everything cancels; DrawShadow handles that.
Vec3 ShadowDirection(const Vec3& sun, const std::vector<const CLight*>& lights, const Vec3& at) {
  Vec3 sum = sun;
  for (const CLight* light : lights) {
    if (light->m_Flags & (CLight::kHidden | 0x400)) continue;
    const SColorValue& c = light->m_Record.diffuse;
    // Green counts most and blue least, so a pure green light of 1 pulls with 0.6 and a pure blue
    // one with 0.1.
    const float w = 0.3f * c.r + 0.6f * c.g + 0.1f * c.b;
    if (light->m_Record.type == CLight::kDirectional) {
      const Vec3& d = light->m_Record.direction;
      sum = {sum.x + d.x * w, sum.y + d.y * w, sum.z + d.z * w};
      continue;
    }
    // Among the lights that are not directional, only those of this kind bend the shadow.
    if (light->GetKind() != 49) continue;
    const Vec3& p = light->m_Record.position;
    const Vec3 v = {at.x - p.x, at.y - p.y, at.z - p.z};
    const float d = v.x * v.x + v.y * v.y + v.z * v.z;
    const float range2 = light->m_Record.range * light->m_Record.range;
    if (!(range2 > d)) continue;
    // For a light exactly at the object's position there is no direction to normalise, so the
    // sun's stands in.
    Vec3 unit = sun;
    if (d > 0) {
      const float len = std::sqrt(d);
      unit = {v.x / len, v.y / len, v.z / len};
    }
    // Falls off with the square of the distance, since d is already squared: at distance 5 with
    // range 10 the factor is 1 - 25/100 = 0.75, and it reaches 0 at the edge of the range.
    float k = w * (1.0f - d / range2);
    if (light->m_Flags & 0x800) k *= 10.0f;
    sum = {sum.x + unit.x * k, sum.y + unit.y * k, sum.z + unit.z * k};
  }
  auto normalise = [](Vec3& v) {
    const float len = VectorLength(v);
    // A zero vector is left as it is, which avoids a division by zero.
    if (len > 0) v.Scale(1.0f / len);
  };
  normalise(sum);
  // Below 20 degrees of elevation the shadow would stretch without end.
  const float flat = std::sqrt(sum.x * sum.x + sum.y * sum.y);
  if (std::atan2(-sum.z, flat) < 20.0f * float(M_PI) / 180.0f) {
    // 0.36397 is the tangent of 20 degrees. A level direction (1, 0, 0) becomes (1, 0, -0.36397)
    // and, normalised, about (0.94, 0, -0.34). The heading on the ground stays the same.
    sum.z = -0.36397f * flat;
    normalise(sum);
  }
  return sum;
}

namespace {

// The silhouettes are cast along the shadow's direction onto the horizontal
// plane through the object's position; pixel = (ground point - origin) x scale.
struct SShadowFrame {
  Vec3 direction;
  float groundZ = 0;
  float originX = 0, originY = 0, scale = 1;
  void Cast(const Vec3& p, float& x, float& y) const {
    // Needs a direction with a z that is not 0. From height 4 over ground 0 along (0.6, 0, -0.8),
    // t is -5 and the point lands 3 further along x.
    const float t = (p.z - groundZ) / direction.z;
    x = p.x - direction.x * t;
    y = p.y - direction.y * t;
  }
};

// The row-vector matrix taking a part's own points into the picture: the
// part's placement, the half's scale, the object's placement, then the cast
// along the shadow's direction onto the ground plane.
void PictureMatrix(float out[16], const CFigure& part, const float scale[3], const CObject3D& object,
                   const SShadowFrame& frame) {
  float partMatrix[4][4], objectMatrix[4][4];
  part.GetWorldMatrix(partMatrix);
  object.GetWorldMatrix(objectMatrix);
  const float scaling[16] = {scale[0], 0, 0, 0, 0, scale[1], 0, 0, 0, 0, scale[2], 0, 0, 0, 0, 1};
  const float kx = frame.direction.x / frame.direction.z, ky = frame.direction.y / frame.direction.z;
  // The same cast as SShadowFrame::Cast, written as a matrix: x becomes x - kx * (z - groundZ),
  // and y likewise with ky. A change to one has to be made in the other, or the parts leave the
  // frame computed from the box.
  const float cast[16] = {1, 0, 0, 0, 0, 1, 0, 0, -kx, -ky, 1, 0, kx * frame.groundZ, ky * frame.groundZ, 0, 1};
  CDXGeometryProcessor::Multiply(out, &partMatrix[0][0], scaling);
  CDXGeometryProcessor::Multiply(out, out, &objectMatrix[0][0]);
  CDXGeometryProcessor::Multiply(out, out, cast);
}

}  // namespace

// Draws the silhouette of the parts into a small picture, copies it to the texture and has it laid
// on the ground. The caller must make sure that there is an owner with a valid box and that the
// direction falls.
void CObject3DClientSpecific::RenderShadow(const Vec3& direction) {
  CObject3D& object = *owner;
  CVisualizatorD3D* renderer = g_Visualizator;
  IGraphicsProcessor* graphics = renderer ? renderer->GetGraphicsProcessor() : nullptr;
  SShadowFrame frame;
  frame.direction = direction;
  // The picture is taken on a level plane at the object's height; the shape of the ground comes in
  // later, in ProjectShadow.
  frame.groundZ = object.m_Position.z;
  // The object's box cast onto the ground gives the picture's frame: its
  // longer side spans 63 of the 64 pixels, half a pixel spare on each side.
  const Vec3 centre = {object.m_Position.x + object.m_Bounds.centre.x, object.m_Position.y + object.m_Bounds.centre.y,
                       object.m_Position.z + object.m_Bounds.centre.z};
  const Vec3& half = object.m_Bounds.half;
  float lx = 1e30f, ly = 1e30f, hx = -1e30f, hy = -1e30f;
  // The three low bits of k choose the side on each axis, which gives the eight corners.
  for (int k = 0; k < 8; ++k) {
    const Vec3 corner = {centre.x + (k & 1 ? half.x : -half.x), centre.y + (k & 2 ? half.y : -half.y),
                         centre.z + (k & 4 ? half.z : -half.z)};
    float x = 0, y = 0;
    frame.Cast(corner, x, y);
    lx = std::min(lx, x), ly = std::min(ly, y), hx = std::max(hx, x), hy = std::max(hy, y);
  }
  // The lower limit keeps the scale finite for a box whose shadow has no size.
  const float extent = std::max({hx - lx, hy - ly, 1e-3f});
  // Leaves early with the previous picture and mesh untouched.
  if (!std::isfinite(extent)) return;
  // With an extent of 6.3 the scale is 10 pixels per unit. The origin lies 0.05 before the lowest
  // point, so the shadow runs from pixel 0.5 to 63.5.
  frame.scale = float(kShadowSide - 1) / extent;
  frame.originX = lx - 0.5f / frame.scale;
  frame.originY = ly - 0.5f / frame.scale;

  m_ShadowPixels.assign(size_t(kShadowSide) * kShadowSide, 0);
  if (graphics) {
    SShadowTriangle triangle{};
    triangle.pixels = m_ShadowPixels.data();
    triangle.scale = 512;
    triangle.pitch = 2 * kShadowSide;
    // The frame's formula multiplied out: (point - origin) x scale is point x scale plus the
    // offset -origin x scale.
    const STLProjection projection = {frame.scale, frame.scale, -frame.originX * frame.scale,
                                      -frame.originY * frame.scale};
    std::vector<float> projected;
    for (CFigure* part : object.m_Parts) {
      const Vec3& at = part->m_Position;
      // Hidden parts cast no shadow, nor do those more than 100000 units from the object.
      if ((part->m_Flags & CFigure::kHidden) || double(at.x) * at.x + double(at.y) * at.y + double(at.z) * at.z > 1e10)
        continue;
      float matrix[16];
      PictureMatrix(matrix, *part, m_Scale, object, frame);
      // A part with positions of its own is drawn from them; one without takes its vertices from
      // the object's shared container, looked up by name.
      if (part->m_Positions.count > 0) {
        projected.resize(2 * size_t(part->VertexCount()));
        part->ProjectPositions(matrix, projected.data(), projection);
        part->RasterizeTriangles(graphics, projected.data(), triangle);
      } else if (object.m_Geometry) {
        int32_t blocks = 0;
        if (!object.m_Geometry->GetPartArrays(part->m_Name, nullptr, nullptr, nullptr, &blocks, nullptr)) continue;
        // Eight floats for a block, which is two coordinates for each of its four points.
        projected.resize(8 * size_t(blocks));
        object.m_Geometry->ProjectPositions(part->m_Name, part->m_VertexOffsets, matrix, projected.data(), projection);
        object.m_Geometry->RasterizePart(part->m_Name, projected.data(), triangle);
      }
    }
    // The softened edge is the higher quality's.
    if (g_GameSettings.m_ShadowQuality == 2) {
      graphics->ShadowPass1(m_ShadowPixels.data(), kShadowSide, kShadowSide, 2 * kShadowSide);
      graphics->ShadowPass2(m_ShadowPixels.data(), kShadowSide, kShadowSide, 2 * kShadowSide);
    }
  }
  ++m_ShadowRenders;

  if (m_ShadowTexture && m_ShadowTexture->GetSurface()) {
    std::lock_guard<CRenderLock> lock(g_RenderLock);
    plat::SurfaceDesc desc;
    if (!m_ShadowTexture->Lock(&desc) || !desc.pixels)
      FatalError("Can't lock render surface for texture \"%s\"\n", m_ShadowTexture->GetName().c_str());
    // Row length and row count are both cut to what the surface offers, so the copy stays inside
    // it. A negative pitch counts as 0 and copies nothing.
    const size_t rowBytes = std::min<size_t>(2 * kShadowSide, size_t(std::max(desc.pitch, 0)));
    const int32_t rows = std::min<int32_t>(kShadowSide, int32_t(desc.height));
    for (int32_t row = 0; row < rows; ++row)
      std::memcpy(static_cast<uint8_t*>(desc.pixels) + size_t(row) * size_t(desc.pitch),
                  m_ShadowPixels.data() + size_t(row) * kShadowSide, rowBytes);
    if (!m_ShadowTexture->Unlock()) FatalError("Can't load texture from source surface to destination.\n");
  }
  // The side handed over is that of the full 64 pixels, not of the 63 the shadow fills: at 10
  // pixels per unit it is 6.4 for an extent of 6.3. The quad then matches the picture pixel for
  // pixel.
  ProjectShadow(direction, frame.originX, frame.originY, float(kShadowSide) / frame.scale, frame.groundZ);
}

void CObject3DClientSpecific::ProjectShadow(const Vec3& direction, float originX, float originY, float side,
                                            float groundZ) {
  // Cleared first, so that each way out below leaves "no shadow" and not a mesh from an earlier
  // position.
  m_ShadowVertexCount = m_ShadowIndexCount = 0;
  m_ShadowRadius = -1.0f;
  auto* client = dynamic_cast<CWorldClient*>(World());
  if (!client) return;
  // The texture's quad on the ground: u from corner 3 to corner 2 along x,
  // v from corner 3 to corner 0 along y, as the picture was laid out.
  const float x0 = originX, x1 = originX + side, y0 = originY, y1 = originY + side;
  // Stored by coordinate and not by corner: four x, four y, four z, then four ones, which is the
  // layout copied into the block below.
  const float quad[16] = {x0, x1, x1, x0, y1, y1, y0, y0, groundZ, groundZ, groundZ, groundZ, 1, 1, 1, 1};
  SPositionBlock block;
  std::memcpy(&block, quad, sizeof(block));
  const Vec3 centre = {owner->m_Position.x + owner->m_Bounds.centre.x, owner->m_Position.y + owner->m_Bounds.centre.y,
                       owner->m_Position.z + owner->m_Bounds.centre.z};
  // Begin tells the projector which arrays to fill, so it has to come before the world projects
  // the quad, and the index count can be read only after that.
  client->GetShadowProjector().Begin(&m_ShadowPositions, &m_ShadowCoords, &m_ShadowIndices, block, direction, centre,
                                     side);
  m_ShadowVertexCount = client->ProjectShadow(quad, owner->m_Position, true, true);
  m_ShadowIndexCount = client->GetShadowProjector().GetIndexCount();
  if (m_ShadowVertexCount <= 0 || m_ShadowIndexCount <= 0) {
    m_ShadowVertexCount = m_ShadowIndexCount = 0;
    return;
  }
  // The draw reads a texture coordinate for every lane of the last block.
  const int32_t blocks = (m_ShadowVertexCount + 3) / 4;
  // Five vertices take two blocks, so eight coordinates must exist even if the projector filled
  // only five.
  if (m_ShadowCoords.GetSize() < 4 * blocks) m_ShadowCoords.SetSize(4 * blocks);
  SBoundingVolume bounds;
  GetTLPipeline()->ComputeBounds(&bounds, &m_ShadowPositions[0].x[0], blocks);
  // Kept relative to the object; IsShadowVisible and DrawShadow add the position back.
  m_ShadowCentre = {bounds.centre.x - owner->m_Position.x, bounds.centre.y - owner->m_Position.y,
                    bounds.centre.z - owner->m_Position.z};
  m_ShadowRadius = bounds.radius;
}

// Renders a new picture if one is needed, then blends the kept mesh over the ground. It returns 1
// also when there is nothing to draw, so the result does not tell whether a shadow appeared.
int CObject3DClientSpecific::DrawShadow(void*) {
  if (!owner || !ObjectCastsShadows(owner->GetClassId())) return 1;
  if ((owner->m_Flags & (kObjNoShadow | kObjNoDraw)) || owner->IsInvisible()) return 1;
  CVisualizatorD3D* renderer = g_Visualizator;
  CDXDirect3D* device = renderer ? renderer->GetDevice() : nullptr;
  if (!device) return 1;  // nothing to draw on
  CWorldBase* world = World();
  if (!m_ShadowTexture) {
    CTextureManager* textures = world ? world->GetTextureManager() : nullptr;
    Adopt(m_ShadowTexture,
          textures ? textures->CreateTextureOfFormat(kShadowSide, kShadowSide, CTextureManager::kKind4444) : nullptr);
    if (!m_ShadowTexture) FatalError("Can't create texture for shadow rendering!\n");
    char name[32];
    std::snprintf(name, sizeof(name), "SR%d", int(owner->GetKey()));
    m_ShadowTexture->SetName(name);
    // A new texture has no picture yet, so an update is due even if the object is already static
    // and all-lit.
    m_Bits |= kShadowDue;
  }
  if (NeedsShadowUpdate()) {
    std::vector<const CLight*> lights;
    if (CLightManager* manager = world ? world->GetLightManager() : nullptr)
      for (CGameBase* base : manager->GetInstanceList())
        if (const auto* light = dynamic_cast<const CLight*>(base)) lights.push_back(light);
    const CLight* sun = renderer->GetLight();
    // Without a sun the sum starts from straight down.
    Vec3 direction = ShadowDirection(sun ? sun->m_Record.direction : Vec3{0, 0, -1}, lights, owner->m_Position);
    // A direction that does not fall (no sun, no lights) casts straight down.
    if (!(direction.z < -0.01f)) direction = {0, 0, -1};
    if (owner->m_Bounds.flags & SBoundingVolume::kBoxValid) {
      RenderShadow(direction);
    } else {
      // Without a box there is no frame to draw the picture in; the old mesh is dropped so that it
      // is not drawn again.
      m_ShadowVertexCount = m_ShadowIndexCount = 0;
      m_ShadowRadius = -1.0f;
    }
    m_Bits &= ~kShadowDue;
  }
  if (m_ShadowVertexCount <= 0) return 1;
  uint32_t alpha = 0x80;
  // For class 80 the shadow fades with the object: an opacity of 0.5 gives 64 where full opacity
  // gives 128. Clamping keeps the result within a byte.
  if (owner->GetClassId() == 80) alpha = uint32_t(std::lround(128.0f * std::clamp(m_Alpha, 0.0f, 1.0f)));
  uint8_t fade = 255;
  if (!(owner->m_Flags & kObjNoEdgeFade)) {
    auto* client = dynamic_cast<CWorldClient*>(world);
    if (CTerrain* terrain = client ? client->GetTerrain() : nullptr) fade = terrain->GetEdgeFade(owner->m_Position);
  }
  SBoundingVolume sphere;
  sphere.flags = SBoundingVolume::kSphereValid;
  sphere.centre = {owner->m_Position.x + m_ShadowCentre.x, owner->m_Position.y + m_ShadowCentre.y,
                   owner->m_Position.z + m_ShadowCentre.z};
  sphere.radius = m_ShadowRadius;
  renderer->SetTexture(0, m_ShadowTexture);
  // The picture's alpha darkens what lies under it.
  device->SetRenderState(plat::kRsAlphaBlendEnable, 1);
  renderer->SetAlphaBlend(plat::kBlendSrcAlpha, plat::kBlendInvSrcAlpha);
  // The vertices go in whole blocks of four. The darkness sits in the top byte of the first
  // colour, 0x80FFFFFF at full strength, and the edge fade in the top byte of the second.
  device->TransformAndDraw(&m_ShadowPositions[0].x[0], &m_ShadowCoords[0].u, (m_ShadowVertexCount + 3) / 4,
                           m_ShadowIndices.GetData(), m_ShadowIndexCount, alpha << 24 | 0xFFFFFFu, uint32_t(fade) << 24,
                           &sphere, 1.0f);
  return 1;
}

// Remembered besides being applied, because UseMaterial and ApplyMaterials give it to materials
// that are made or reloaded later.
void CObject3DClientSpecific::SetOpacity(float opacity) {
  m_Alpha = opacity;
  for (CMaterial* material : m_MaterialsInUse) material->m_Desc.diffuse.a = opacity;
  RelightParts();
}

bool ObjectCastsShadows(int classId) {
  const CGameSettings& s = g_GameSettings;
  // Class 80 and class 82 have settings of their own; any other class follows the building
  // setting. A shadow quality of 0 turns them all off.
  const int32_t on = classId == 80 ? s.m_UnitShadow : classId == 82 ? s.m_FloraShadow : s.m_BuildingShadow;
  return s.m_ShadowQuality > 0 && on;
}

namespace {

float Swing(float time) {
  const float c = std::fmod(time, 30.0f);
  // A triangle wave with a period of 30: it rises from 0.2 at time 0 to 0.7 at 15 and falls back.
  // At 22.5 the mirrored time is 7.5, which gives 0.45.
  return (c > 15.0f ? 30.0f - c : c) * (1.0f / 15.0f) * 0.5f + 0.2f;
}

}  // namespace

// Shares its clock with Tint, so running both advances the wave twice as fast.
void CObject3DClientSpecific::Shimmer(float dt) {
  m_ShimmerTime += dt;
  SetOpacity(Swing(m_ShimmerTime));
}

void CObject3DClientSpecific::Tint(float dt) {
  m_ShimmerTime += dt;
  m_Tint = Swing(m_ShimmerTime);
  // Lets materials that are made or reloaded during the tint take it over as well.
  m_Tinted = true;
  for (CMaterial* material : m_MaterialsInUse) SetTint(material, m_Tint, true);
  RelightParts();
}

// The clock is not reset, so the next tint goes on from the phase where this one stopped.
void CObject3DClientSpecific::EndTint() {
  m_Tint = 0.0f;
  m_Tinted = false;
  for (CMaterial* material : m_MaterialsInUse) SetTint(material, 0.0f, false);
  RelightParts();
}

// ---------------------------------------------------------------------------
// .adb tables

CString SAdbRecord::Name() const {
  // The name field ends at the flags word: never read past it.
  size_t n = 0;
  while (n < kNameSize && data[n] != 0) ++n;
  return CString(reinterpret_cast<const char*>(data), n);
}

uint32_t SAdbRecord::Flags() const { return LoadLittle<uint32_t>(data + adb::kFlagsAt); }
int32_t SAdbRecord::Chance() const { return LoadLittle<int32_t>(data + adb::kChanceAt); }

const CAdbTable* CAdbTable::Check(const void* entry, int size) {
  // The header has to be there before the count can be read, and this test also keeps the
  // subtraction below from going under zero.
  if (!entry || size < int(kHeader)) return nullptr;
  const int32_t count = LoadLittle<int32_t>(static_cast<const uint8_t*>(entry) + adb::kCountAt);
  // Multiplied in 64 bits, so a huge count cannot wrap round and pass. The result points at the
  // entry's own bytes and not at a copy, so it holds only as long as they do.
  if (count < 0 || uint64_t(count) * SAdbRecord::kSize > uint64_t(size) - kHeader) return nullptr;
  return static_cast<const CAdbTable*>(entry);
}

int32_t CAdbTable::Count() const { return LoadLittle<int32_t>(Bytes() + adb::kCountAt); }
float CAdbTable::Value(int i) const { return LoadLittle<float>(Bytes() + adb::kValuesAt + 4 * i); }

// The low 15 bits work as a set, the rest must be equal. If 0x8003 is wanted, 0x8007 matches,
// 0x8001 lacks a bit and 0x0007 differs above. If none of the low bits is wanted, the record must
// have none either.
bool AdbFlagsMatch(uint32_t record, uint32_t wanted) {
  const uint32_t wantedBits = wanted & 0x7FFF;
  if (wantedBits == 0) {
    if (record & 0x7FFF) return false;
  } else if ((record & wantedBits) != wantedBits) {
    return false;
  }
  return (record & ~0x7FFFu) == (wanted & ~0x7FFFu);
}

// ---------------------------------------------------------------------------
// CObject3D

CObject3D::CObject3D() : m_Offset(s_DefaultOffset) {}

// Named with its class, so the call does not depend on an override in a derived class, whose part
// is already gone by now.
CObject3D::~CObject3D() { CObject3D::Destroy(); }

int CObject3D::Create() {
  Place({0, 0, 0}, {1, 0, 0, 0});
  Set3DClientSpecific(nullptr);
  SetGeometry(nullptr);
  m_Reserved[0] = m_Reserved[1] = 0;
  m_Visual[0] = m_Visual[1] = m_Visual[2] = 0;
  m_Bounds = SBounds{};
  m_Volumes.clear();
  m_Offset = s_DefaultOffset;
  return 1;
}

void CObject3D::Destroy() {
  SetGeometry(nullptr);
  ReleaseParticles();
  if (m_Animation) {
    // Someone else may still hold the animation system, so its link back to this object is cut
    // before the reference is dropped.
    m_Animation->m_Owner = nullptr;
    m_Animation.Release();
  }
  for (CFigure* part : m_Parts) {
    // A part can outlive the object, as the half keeps references of its own until it releases its
    // groups; it must not point back to an owner that is gone.
    part->SetOwner(nullptr);
    part->Release();
  }
  m_Parts.clear();
  for (CFigure* part : m_PendingParts) part->Release();
  m_PendingParts.clear();
  Set3DClientSpecific(nullptr);
  // Forgetting the table makes the next GetAdbTable fetch it again under the figure name of that
  // time.
  m_Adb = nullptr;
  m_AdbFetched = false;
}

void CObject3D::SetGeometry(CGeometryContainer* container) {
  // Counted before the old one is released, so setting the container that is already held cannot
  // destroy it.
  if (container) container->AddRef();
  if (m_Geometry) m_Geometry->Release();
  m_Geometry = container;
}

void CObject3D::Set3DClientSpecific(CObject3DSpecific* half) {
  // Both ends of the link change together: the old half must not keep an owner that no longer
  // knows it.
  if (m_Half3D) m_Half3D->owner = nullptr;
  m_Half3D = half;
  if (half) half->owner = this;
}

int CObject3D::AttachHalf(CGameBase* half) {
  if (half && half->GetKind() == kHalf3D) Set3DClientSpecific(static_cast<CObject3DSpecific*>(half));
  return 1;
}

// Shares the other object's parts and does not clone them; each gets one more count.
void CObject3D::Assign(const CObject3D& other) {
  m_Parts = other.m_Parts;
  for (CFigure* part : m_Parts) part->AddRef();
  Copy(other);
}

int CObject3D::Draw(void* context) { return m_Half3D ? m_Half3D->Draw(context, nullptr) : 1; }
int CObject3D::DrawMeasured(void* context) {
  if (!m_Half3D) return 1;
  plat::Rect measured{};  // the half keeps the rectangle it measured
  return m_Half3D->Draw(context, &measured);
}
int CObject3D::DrawShadow(void* context) { return m_Half3D ? m_Half3D->DrawShadow(context) : 1; }

namespace {

CFigureManager* FigureManagerOf(const CGameBase& object) {
  CWorldBase* world = object.GetWorld();
  return world ? world->GetFigureManager() : nullptr;
}

}  // namespace

int CObject3D::LoadFigure(const char* name, const CStringArray& partNames, int loadNow) {
  m_FigureName = name ? name : "";
  CStringArray parts = partNames;
  if (m_Animation) {
    // The morph values go in before the skeleton is loaded, in the same order as in SetFigure.
    m_Animation->SetMorphParameters(m_Visual);
    // Refused only when a network game's host names a skeleton this client lacks.
    CFigureManager* figures = FigureManagerOf(*this);
    if (figures && !figures->LoadSkeleton(m_Animation, m_FigureName.c_str())) return 0;
  }
  CWorldBase* world = GetWorld();
  auto* geometry = world ? dynamic_cast<CGeometryManager*>(world->GetAttachedObject()) : nullptr;
  if (geometry) {
    CGeometryContainer* container = nullptr;
    // A given list of parts, or an object without animation, gets a container for just those
    // names. An empty list with an animation system means the whole figure, and the part names
    // come from the skeleton's nodes.
    if (!parts.empty() || !m_Animation) {
      container = geometry->GetContainer(m_FigureName, parts, m_Visual[0], m_Visual[1], m_Visual[2], false);
    } else {
      m_Animation->ListNodeNames(parts);
      container = geometry->GetLinkedContainer(m_FigureName, m_Visual[0], m_Visual[1], m_Visual[2], false);
    }
    // Only a network game's host naming a model this client lacks gets none.
    if (!container) return 0;
    SetGeometry(container);
  } else if (m_Animation && parts.empty()) {
    m_Animation->ListNodeNames(parts);
  }
  if (!LoadFigures(m_FigureName.c_str(), parts, loadNow)) return 0;
  if ((GetClassId() == 84 || GetClassId() == 80) && m_Animation) m_Animation->Restart();
  // The parts stand where their nodes' bones put them before their box is
  // taken, as the first draw would place them.
  if (m_Animation) m_Animation->Update();
  UpdateBounds();
  // If the data was not loaded now and no container supplies it, the flag is not set here, and
  // ReloadFigure does its work at the next Draw.
  if (loadNow || m_Geometry) m_Flags |= kObjFigureLoaded;
  return 1;
}

int CObject3D::LoadFigures(const char* name, const CStringArray& partNames, int loadNow) {
  CFigureManager* figures = FigureManagerOf(*this);
  if (!figures) FatalError("CObject3D::LoadFigures.\n No valid figure manager.\n");
  CModelResourceEntry* model = figures->GetModel(name);
  // A part whose data a host or a save named and this game lacks fails the load.
  const int refused = figures->GetRefusedLoads();
  for (const CString& part : partNames) LoadPart(part.c_str(), model, loadNow);
  return figures->GetRefusedLoads() == refused ? 1 : 0;
}

CFigure* CObject3D::LoadPart(const char* partName, CModelResourceEntry* model, int loadNow) {
  CFigureManager* figures = FigureManagerOf(*this);
  if (!figures) return nullptr;
  const SPartView* view = nullptr;
  if (m_Geometry) {
    view = m_Geometry->HasPart(partName) ? m_Geometry->FindView(partName) : nullptr;
    if (!view) return nullptr;  // the container left it out: no data
  }
  CFigure* part = figures->CreateFigure(m_FigureName.c_str(), partName, m_Flags & kObjFigureFlag);
  if (!part) return nullptr;
  // Surface and bounds must be in place before AddPart: the half files the part by its surface.
  if (view) {
    part->m_SurfaceKind = view->surfaceKind;
    part->m_SurfaceParam = view->surfaceParam;
    part->m_Volume = view->bounds;
  } else if (loadNow) {
    figures->LoadFigure(part, model, m_Visual[0], m_Visual[1], m_Visual[2]);
  }
  // The name's bits go to the bounds' flag word, which locks and bridges read.
  part->m_Volume.flags |= PartFlagsOfName(partName);
  // A part's placement is relative to its object (the draw, the shadow and
  // GetPartPosition add the object's): it starts at the object's own place,
  // the origin, and the animation node it is attached to moves it from there.
  part->Place({0, 0, 0}, {1, 0, 0, 0});
  AddPart(part);
  part->m_Flags |= kPartMade;
  return part;
}

namespace {

// Where a node stands in its figure's rest pose: its bones added up from the
// root, which stands at the object's place. A node whose parent joined the
// skeleton after it is never placed and stays there too.
Vec3 RestPlace(const CAnimationNode& node) {
  Vec3 at = {0, 0, 0};
  // Stops at the root without adding the root's own offset. A child at (1, 0, 0) with a child of
  // its own at (0, 2, 0) puts the latter at (1, 2, 0).
  for (const CAnimationNode* n = &node; n->m_Parent; n = n->m_Parent)
    at = {at.x + n->m_BoneOffset.x, at.y + n->m_BoneOffset.y, at.z + n->m_BoneOffset.z};
  return at;
}

}  // namespace

// Measures a figure without creating parts: each node gets a volume and a name at the same index,
// and the object's box is joined from them. With no nodes or no figure manager the box stays as it
// was.
int CObject3D::SetFigure(const char* name) {
  m_FigureName = name ? name : "";
  if (!m_Animation) return 0;
  m_Animation->SetMorphParameters(m_Visual);
  CFigureManager* figures = FigureManagerOf(*this);
  if (figures && !figures->LoadSkeleton(m_Animation, m_FigureName.c_str())) return 0;
  m_Animation->Restart();
  const CStringArray nodes = m_Animation->ListNodeNames();
  const size_t n = nodes.size();
  m_Volumes.assign(n, SBoundingVolume{});
  m_NodeNames.assign(n, CString());
  if (n == 0 || !figures) return 1;
  CModelResourceEntry* model = figures->GetModel(m_FigureName.c_str());
  // Read by the same index as the node names, but trusted only where the name agrees as well;
  // otherwise the node's offset stays zero.
  const std::vector<CAnimationNode*>& skeleton = m_Animation->GetNodes();
  Vec3 lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
  for (size_t i = 0; i < n; ++i) {
    const CString& node = nodes[i];
    SBoundingVolume volume;
    figures->GetFigureBounds(volume, model, m_FigureName.c_str(), node.c_str(), m_Visual[0], m_Visual[1], m_Visual[2]);
    volume.flags |= PartFlagsOfName(node.c_str());
    // A node's figure is drawn in its node's frame, which the bones place:
    // the body's box and the AI's lock boxes take each one where it stands.
    volume.offset = i < skeleton.size() && skeleton[i]->m_Name == node ? RestPlace(*skeleton[i]) : Vec3{0, 0, 0};
    m_Volumes[i] = volume;
    m_NodeNames[i] = node;
    const Vec3 a = volume.BoxMin(), b = volume.BoxMax(), at = volume.offset;
    lo = {std::min(lo.x, at.x + a.x), std::min(lo.y, at.y + a.y), std::min(lo.z, at.z + a.z)};
    hi = {std::max(hi.x, at.x + b.x), std::max(hi.y, at.y + b.y), std::max(hi.z, at.z + b.z)};
  }
  // Objects of this kind get a fixed footprint of one by one unit around their position; only the
  // height comes from the figure.
  if (GetKind() == 50) {
    lo.x = lo.y = -0.5f;
    hi.x = hi.y = 0.5f;
  }
  m_Bounds.centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  m_Bounds.half = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
  m_Bounds.negHalf = {-m_Bounds.half.x, -m_Bounds.half.y, -m_Bounds.half.z};
  m_Bounds.radius = VectorLength(m_Bounds.half);
  m_Bounds.flags = 3;
  return 1;
}

// Finishes a load that was put off and does so once: the loaded flag makes later calls return at
// once, so Draw can call it each time.
int CObject3D::ReloadFigure() {
  if (m_Flags & kObjFigureLoaded) return 1;
  CFigureManager* figures = FigureManagerOf(*this);
  CModelResourceEntry* model = figures ? figures->GetModel(m_FigureName.c_str()) : nullptr;
  std::vector<CFigure*> pending;
  // Emptied before the loop, so that a part is not in the pending list and the main list at the
  // same time.
  pending.swap(m_PendingParts);
  for (CFigure* part : pending) {
    if (figures && !m_Geometry && figures->HasFigure(model, m_FigureName.c_str(), part->m_Name.c_str()))
      figures->LoadFigure(part, model, m_Visual[0], m_Visual[1], m_Visual[2]);
    // AddPart takes its reference before the pending one is dropped, so the part stays alive while
    // it changes lists.
    AddPart(part);
    part->Release();  // the pending list's reference
  }
  // Objects of class 80 are left out, so Draw lights them anew each time and their shadow is not
  // kept.
  if (GetClassId() != 80) {
    for (CFigure* part : m_Parts) part->m_Flags |= kPartStatic;
    m_Flags |= kObjStaticLoaded;
  }
  if (m_Half3D) m_Half3D->ReloadTextures();
  m_Flags |= kObjFigureLoaded;
  return 1;
}

// Builds the parts again after the values in m_Visual have changed. An object that draws from a
// shared container, or has no parts in its list, is left as it is.
void CObject3D::ReloadFigureAtScale() {
  CFigureManager* figures = FigureManagerOf(*this);
  if (!figures || m_Geometry || m_Parts.empty()) return;
  if (m_Animation) m_Animation->SetMorphParameters(m_Visual);
  // A loaded part keeps its data: each is made again from its name.
  CModelResourceEntry* model = figures->GetModel(m_FigureName.c_str());
  // Copied because DetachPart erases from m_Parts. The names are collected before the first
  // detach, which may free a figure.
  const std::vector<CFigure*> old = m_Parts;
  CStringArray names;
  for (CFigure* part : old) names.push_back(part->m_Name);
  for (CFigure* part : old) DetachPart(part);
  for (const CString& name : names) LoadPart(name.c_str(), model, 1);
  if (m_Animation) m_Animation->Update();
  UpdateBounds();
}

void CObject3D::UpdateBounds() {
  // With no parts at all the last box stays.
  if (m_Parts.empty() && m_PendingParts.empty()) return;
  Vec3 lo = {1e30f, 1e30f, 1e30f}, hi = {-1e30f, -1e30f, -1e30f};
  bool any = false;
  auto widen = [&](const Vec3& at, const SBoundingVolume& v) {
    const Vec3 a = v.BoxMin(), b = v.BoxMax();
    lo = {std::min(lo.x, at.x + a.x), std::min(lo.y, at.y + a.y), std::min(lo.z, at.z + a.z)};
    hi = {std::max(hi.x, at.x + b.x), std::max(hi.y, at.y + b.y), std::max(hi.z, at.z + b.z)};
    any = true;
  };
  for (CFigure* part : m_Parts) {
    const Vec3& p = part->m_Position;
    // The same limit as in Draw: a part put far away must not stretch the box.
    if (p.x * p.x + p.y * p.y + p.z * p.z > 1e9f) continue;
    widen(p, part->m_Volume);
  }
  // Waiting parts are not placed yet, so their volumes count as standing at the object's origin.
  for (CFigure* part : m_PendingParts) widen({0, 0, 0}, part->m_Volume);
  if (any) SetBoundsBox(lo, hi);
}

void CObject3D::UpdateBoundsFromFigures() {
  if (!(m_Flags & kObjFigureLoaded)) return;
  const float none = 1e30f;
  // Starting with the corners inside out lets the first box replace them, and the test at the end
  // can tell that none came.
  Vec3 lo = {none, none, none}, hi = {-none, -none, -none};
  for (auto* list : {&m_Parts, &m_PendingParts})
    for (CFigure* part : *list) part->GetWorldBox(hi.x, hi.y, hi.z, lo.x, lo.y, lo.z);
  // A part far off leaves the box untouched: with none left there is no box.
  if (lo.x <= hi.x) SetBoundsBox(lo, hi);
}

void CObject3D::SetBoundsBox(const Vec3& lo, const Vec3& hi) {
  // Part positions are relative to the object already: so is the centre.
  m_Bounds.centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  // For corners (-1, -2, 0) and (3, 2, 4) the centre is (1, 0, 2), the half size (2, 2, 2) and the
  // radius, half the diagonal, about 3.46.
  m_Bounds.half = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
  m_Bounds.negHalf = {-m_Bounds.half.x, -m_Bounds.half.y, -m_Bounds.half.z};
  m_Bounds.radius = VectorLength(m_Bounds.half);
  m_Bounds.flags = 3;
}

// The object holds one reference and the half takes another of its own. A part already in the list
// counts as success and is not attached or filed again.
int CObject3D::AddPart(CFigure* part) {
  if (!part) return 0;
  if (std::find(m_Parts.begin(), m_Parts.end(), part) != m_Parts.end()) return 1;
  part->AddRef();
  m_Parts.push_back(part);
  part->SetOwner(this);
  if (m_Animation) m_Animation->AttachByName(part);
  return m_Half3D ? m_Half3D->OnPartAdded(part) : 1;
}

int CObject3D::DetachPart(CFigure* part) {
  // The half lets go first, while the object's own reference still keeps the part alive.
  if (m_Half3D) m_Half3D->OnPartRemoved(part);
  auto it = std::find(m_Parts.begin(), m_Parts.end(), part);
  if (it != m_Parts.end()) {
    m_Parts.erase(it);
    part->SetOwner(nullptr);
  } else {
    auto pending = std::find(m_PendingParts.begin(), m_PendingParts.end(), part);
    if (pending == m_PendingParts.end()) return 0;
    m_PendingParts.erase(pending);
  }
  // This may be the last reference, so a caller that holds none must not use the pointer after the
  // call.
  part->Release();
  return 1;
}

CFigure* CObject3D::FindPartExact(const char* name) {
  for (auto* list : {&m_Parts, &m_PendingParts})
    for (CFigure* part : *list)
      if (part->m_Name == name) return part;
  return nullptr;
}

CFigure* CObject3D::FindPartByName(const char* prefix) {
  for (auto* list : {&m_Parts, &m_PendingParts})
    for (CFigure* part : *list)
      if (StartsWith(part->m_Name, prefix)) return part;
  return nullptr;
}

CFigure* CObject3D::FindPartById(int32_t id) {
  for (auto* list : {&m_Parts, &m_PendingParts})
    for (CFigure* part : *list)
      if (part->GetKey() == id) return part;
  return nullptr;
}

int CObject3D::RemovePartByName(const char* name) {
  CFigure* part = FindPartExact(name);
  return part ? DetachPart(part) : 0;
}

// Adds to the list without clearing it and takes no references, so the pointers are good only
// while the object keeps those parts.
void CObject3D::CollectPartsByPrefix(const char* prefix, std::vector<CFigure*>& list) {
  for (auto* parts : {&m_Parts, &m_PendingParts})
    for (CFigure* part : *parts)
      if (StartsWith(part->m_Name, prefix)) list.push_back(part);
}

// The index is that of the node's volume in m_Volumes as well, since SetFigure fills both
// together; -1 means there is no such node.
int CObject3D::FindNodeName(const char* name) const {
  for (size_t i = 0; i < m_NodeNames.size(); ++i)
    if (m_NodeNames[i] == name) return int(i);
  return -1;
}

// Parts still waiting in the pending list are not reached, here or in ClearPartFlags.
void CObject3D::SetPartFlags(uint32_t bits) {
  for (CFigure* part : m_Parts) part->m_Flags |= bits;
}

void CObject3D::ClearPartFlags(uint32_t bits) {
  for (CFigure* part : m_Parts) part->m_Flags &= ~bits;
}

void CObject3D::AddParticle(CParticle* emitter) {
  if (!emitter || std::find(m_Particles.begin(), m_Particles.end(), emitter) != m_Particles.end()) return;
  emitter->AddRef();
  m_Particles.push_back(emitter);
  // Listed first: the emitter's own attach comes back here and finds it.
  emitter->AttachTo(this);
}

void CObject3D::RemoveParticle(CParticle* emitter) {
  auto it = std::find(m_Particles.begin(), m_Particles.end(), emitter);
  if (it == m_Particles.end()) return;
  m_Particles.erase(it);
  // Unlisted first, so that the emitter's detach does not come back here;
  // the list's reference goes last.
  emitter->AttachTo(nullptr);
  emitter->Release();
}

void CObject3D::ReleaseParticles() {
  std::vector<CParticle*> all;
  all.swap(m_Particles);
  for (CParticle* emitter : all) {
    // The list no longer holds it, so detaching leaves the release to us.
    emitter->AttachTo(nullptr);
    emitter->Release();
  }
}

// Parts already in the list are not attached to the new system's nodes here; AddPart does that
// only when a part is added, AttachToNode on request.
void CObject3D::SetAnimationSystem(CAnimationSystem2* system) {
  if (m_Animation) m_Animation->m_Owner = nullptr;
  m_Animation = system;
  if (system) system->m_Owner = this;
}

void CObject3D::PlayAnimation(const char* name) {
  if (m_Animation) m_Animation->SetAnimation(name);
}

int CObject3D::SetAnimation(int, const char* name) {
  PlayAnimation(name);
  return 1;
}

void CObject3D::StopAnimation() {
  if (!m_Animation) return;
  m_Animation->SetTime(0);
  m_Animation->Restart();
}

int CObject3D::AttachToNode(CFigure* part) { return m_Animation ? m_Animation->AttachByName(part) : 0; }

Vec3 CObject3D::GetPartPosition(const CFigure& part) {
  float m[3][4];
  m_Orientation.ToRotationMatrix(m);
  const Vec3& p = part.m_Position;
  // Row k is the image of axis k: the turned point is the sum of the rows.
  Vec3 turned = {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
                 p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
  float sx = 1, sy = 1, sz = 1;
  if (m_Half3D) m_Half3D->GetScale(sx, sy, sz);
  // The scale acts after the turn, along the world's axes. An unturned part at (1, 0, 0) with
  // scale 2 on an object at (10, 0, 0) is at (12, 0, 0).
  return {turned.x * sx + m_Position.x, turned.y * sy + m_Position.y, turned.z * sz + m_Position.z};
}

const CAdbTable* CObject3D::GetAdbTable() {
  if (m_AdbFetched) return m_Adb;
  // Set before the lookup, so a missing or malformed table is also remembered and not searched for
  // again. The figure name must therefore be set before the first call.
  m_AdbFetched = true;
  CBaseManager* manager = GetManager();
  if (!manager) return nullptr;
  int size = 0;
  const CString name = m_FigureName + ".adb";
  void* entry = manager->GetEntry(name.c_str(), &size);
  m_Adb = CAdbTable::Check(entry, size);
  return m_Adb;
}

const uint8_t* CObject3D::GetAdbRecord(int i) {
  const CAdbTable* table = GetAdbTable();
  // Only the low byte counts: 257 reads record 1, and -1 becomes 255, which the count then admits
  // or refuses.
  const int index = uint8_t(i);
  if (!table || index >= table->Count()) return nullptr;
  return table->Record(index).data;
}

const uint8_t* CObject3D::FindPartSlot(int i) {
  const CAdbTable* table = GetAdbTable();
  if (!table) return nullptr;
  for (int r = 0; r < table->Count(); ++r) {
    SAdbRecord record = table->Record(r);
    if (record.Kind() == 1 && int(record.Index()) == i) return record.data;
  }
  return nullptr;
}

float CObject3D::GetAdbSpeedFactor(float t) {
  if (GetClassId() != 80) return 1.0f;
  const CAdbTable* table = GetAdbTable();
  // The second value is the divisor, so a table with 0 there falls back to the normal speed.
  if (!table || table->Value(1) == 0.0f) return 1.0f;
  const float a = table->Value(0), b = table->Value(1), c = table->Value(2);
  // Runs in a straight line from the first value at t = 0 to the third at t = 1, relative to the
  // second. With 1, 2, 3 and t = 0.5 the factor is 2 / 2 = 1.
  return (a + (c - a) * t) / b;
}

int32_t CObject3D::PickRandomBelow(int32_t n) {
  // A client's picks (idle animations, looks) draw from the client world's
  // own generator, so that what a client shows never moves the rules'
  // sequence; the server and objects of no world keep the C library's.
  CWorldBase* world = GetWorld();
  if (!world || world->IsServer()) return RandomBelow(n);
  if (n < 1) return 0;
  // The product is taken in 64 bits. For n = 4, a draw of 16384 gives 65536 / 32767 = 2; a draw of
  // 32767 gives 4, which the remainder turns back to 0.
  return int32_t(int64_t(n) * world->CrtRandom() / 32767 % n);
}

const uint8_t* CObject3D::PickOf(std::vector<SAdbRecord>& candidates, bool byChance) {
  if (candidates.empty()) return nullptr;
  auto index = [&] { return size_t(PickRandomBelow(int32_t(candidates.size()))); };
  // A sole candidate wins whatever its chance, and no random number is used up.
  if (candidates.size() == 1) return candidates[0].data;
  if (!byChance) return candidates[index()].data;
  const int32_t r = PickRandomBelow(100);
  // Drawn before the weeding out, so there is still an answer if no candidate passes.
  const uint8_t* fallback = candidates[index()].data;
  // A record stays if its chance is at least the number drawn: with 50 drawn, one of 30 goes and
  // one of 60 stays. The caller's vector is changed.
  std::erase_if(candidates, [r](const SAdbRecord& c) { return c.Chance() < r; });
  if (candidates.empty()) return fallback;
  return candidates[index()].data;
}

// Considers records whose flags match and whose named part is shown on this object, then lets
// their chances decide. Null means there is no table or no such record.
const uint8_t* CObject3D::PickAdbRecord(uint32_t flags) {
  const CAdbTable* table = GetAdbTable();
  if (!table) return nullptr;
  std::vector<SAdbRecord> candidates;
  for (int r = 0; r < table->Count(); ++r) {
    SAdbRecord record = table->Record(r);
    if (!AdbFlagsMatch(record.Flags(), flags)) continue;
    CFigure* part = FindPartExact(record.Name().c_str());
    if (IsPartShown(part)) candidates.push_back(record);
  }
  return PickOf(candidates, true);
}

const uint8_t* CObject3D::PickAdbRecordExact(uint32_t flags) {
  const CAdbTable* table = GetAdbTable();
  if (!table) return nullptr;
  std::vector<SAdbRecord> candidates;
  for (int r = 0; r < table->Count(); ++r) {
    SAdbRecord record = table->Record(r);
    // The low 15 bits are ignored on both sides, where PickAdbRecord compares them as a set. The
    // pick is then even, without regard to the records' chances.
    if ((record.Flags() & ~0x7FFFu) != (flags & ~0x7FFFu)) continue;
    CFigure* part = FindPartExact(record.Name().c_str());
    if (IsPartShown(part)) candidates.push_back(record);
  }
  return PickOf(candidates, false);
}
