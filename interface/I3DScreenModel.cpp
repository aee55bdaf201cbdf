/*
 * Puts one animated 3D figure on an interface screen, using an object made by the client world's
 * map-object manager. Create works in a fixed order: MakeObject checks the name, makes the object
 * and loads its figure, then the lights, a stopped animation and the textures are set. After that
 * the screen places the model in layout units, picks animations and shows or hides parts. Draw
 * takes the animation frame from the clock and changes the renderer's ambient light for that one
 * call.
 */
#include "interface/I3DScreenModel.h"

#include "foundation/LogChannels.h"
#include "foundation/Quaternion.h"
#include "objects/MapObjectManager.h"
#include "objects/Object3D.h"
#include "platform/Time.h"
#include "render/AnimationSystem.h"
#include "render/Figure.h"
#include "render/FigureManager.h"
#include "render/Visualizator.h"
#include "world/WorldClient.h"

namespace {

// tan(360/7 / 2 degrees): the interface camera's half width at depth 1.
constexpr float kHalfWidth = 0.48157462f;

// A record of an .adb table begins with the name of its animation.
CString RecordName(const uint8_t* record) { return SAdbRecord{record}.Name(); }

// The figure's model or link list is in the figure archives. Loading one
// that is not is fatal for the world's objects; a screen goes on without it.
bool FigureExists(const CString& name) {
  CFigureManager* figures = g_WorldClient.GetFigureManager();
  return figures && !name.empty() && (figures->GetModel(name.c_str()) || figures->HasEntry((name + ".lnk").c_str()));
}

}  // namespace

CI3DScreenModel::CI3DScreenModel() = default;
CI3DScreenModel::~CI3DScreenModel() { Release(); }

void CI3DScreenModel::Release() { m_Object.Release(); }

// The former object goes first, so a failed call leaves the model empty even if one stood here
// before.
bool CI3DScreenModel::Create(const char* figure, const char* texture, const char* skin) {
  Release();
  const CString figureName = figure ? figure : "";
  const char* missing = MakeObject(figureName);
  if (missing) {
    // The screen goes on without its model.
    LogChannel(kLogEvent) << "Screen model \"" << figureName << "\": " << missing << "; not shown" << std::endl;
    // MakeObject can fail after it has filled m_Object, as with a figure without parts, so the
    // half-made object is let go here.
    Release();
    return false;
  }
  CObject3D* object = m_Object.Get();
  // An object without this client half still counts as created; it only goes without the lights
  // and textures set through it.
  auto* half = dynamic_cast<CObject3DClientSpecific*>(object->GetHalf3D());
  if (half) half->RegisterLights();
  object->SetAnimation(0, figureName.c_str());
  object->StopAnimation();
  if (half) half->SetTextures(texture ? texture : "none", skin ? skin : "none");
  return true;
}

const char* CI3DScreenModel::MakeObject(const CString& figure) {
  // Tested before an object is made, so a wrong name leaves nothing behind in the world.
  if (!FigureExists(figure)) return "no figure of that name";
  CMapObjectManager* objects = g_WorldClient.GetMapObjectManager();
  CGameBase* made = objects ? objects->CreateObject(kObjectKind, kObjectKey) : nullptr;
  if (!made) return "no client world to make it in";
  // Out of the key table at once: every model asks for the same key, and a
  // later one must not take an earlier one's place.
  if (objects->Find(kObjectKey) == made) objects->Unregister(kObjectKey);
  m_Object = dynamic_cast<CObject3D*>(made);
  if (!m_Object) {
    // The failed cast left m_Object null, so the object has to be removed through the plain
    // pointer.
    objects->RemoveObject(made);
    return "not a 3D object";
  }
  m_Object->m_Flags |= kInterfaceObject;
  m_Object->PlacePosition({0, 0, kStartDepth});
  if (!m_Object->LoadFigure(figure.c_str(), {}, 1) || m_Object->m_Parts.empty()) return "the figure has no parts";
  return nullptr;
}

// Maps an 800 by 600 layout to camera space: 0.0025 is 1/400, so x runs from -1 to 1 and y from
// -0.75 to 0.75 before scaling. The factor depth keeps a point at the same place on the screen
// whatever its distance. For (600, 300) at depth 3, x is 0.5 * 0.4816 * 3, about 0.72, and y is 0.
void CI3DScreenModel::SetScreenPosition(float x, float y, float depth) {
  if (!m_Object) return;
  m_Object->PlacePosition({(x * 0.0025f - 1) * kHalfWidth * depth, (y * 0.0025f - 0.75f) * kHalfWidth * depth, depth});
}

void CI3DScreenModel::SetOrientation(const Vec3& axis, float angle) {
  if (m_Object) m_Object->PlaceOrientation(QuaternionFromAxisAngle(axis, angle));
}

void PlayAnimationSlot(CObject3D& object, int index) {
  if (const uint8_t* record = object.FindPartSlot(index)) object.PlayAnimation(RecordName(record).c_str());
}

void PlayRestingAnimation(CObject3D& object) {
  CMapObjectManager* objects = g_WorldClient.GetMapObjectManager();
  const uint8_t* record =
      objects ? objects->FindAdbRecordByFlags(object.m_FigureName.c_str(), CI3DScreenModel::kDefaultAnimationCode)
              : nullptr;
  if (record) object.PlayAnimation(RecordName(record).c_str());
}

void CI3DScreenModel::PlayAnimation(int n) {
  if (m_Object) PlayAnimationSlot(*m_Object, n + 1);
}

void CI3DScreenModel::PlayDefaultAnimation() {
  if (m_Object) PlayRestingAnimation(*m_Object);
}

// Uses the same part flag as ShowPart, so showing the whole model also brings back parts that were
// hidden one by one.
void CI3DScreenModel::SetVisible(bool shown) {
  if (!m_Object) return;
  if (shown)
    m_Object->ClearPartFlags(kPartHidden);
  else
    m_Object->SetPartFlags(kPartHidden);
}

// Both halves meet at 0.5; t = 0.25 gives 0.125 and t = 0.75 gives 0.875. Nothing is clamped, so t
// must stay within 0 to 1: 1.5 would fall back to 0.5.
float SlideEase(float t) { return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t); }

// Not a plain lookup: it writes the part's hidden flag before returning the part.
CFigure* FindFigurePart(CI3DScreenModel& model, const char* name, bool shown) {
  CFigure* part = model.m_Object && name ? model.m_Object->FindPartExact(name) : nullptr;
  if (!part) return nullptr;
  if (shown)
    part->m_Flags &= ~CI3DScreenModel::kPartHidden;
  else
    part->m_Flags |= CI3DScreenModel::kPartHidden;
  return part;
}

void CI3DScreenModel::ShowPart(const char* name, bool shown) { FindFigurePart(*this, name, shown); }

bool CI3DScreenModel::IsPartShown(const char* name) const {
  // Looks the part up directly, because FindFigurePart would overwrite the flag to be read.
  const CFigure* part = m_Object && name ? m_Object->FindPartExact(name) : nullptr;
  return part && !(part->m_Flags & kPartHidden);
}

void CI3DScreenModel::Draw(CVisualizator* renderer) {
  if (!m_Object || !renderer) return;
  // The ambient colour belongs to the whole renderer, so it is put back after the draw for
  // whatever is drawn next.
  const uint32_t ambient = renderer->GetAmbientColor();
  renderer->SetAmbientRGB(255.0f, 255.0f, 255.0f);
  m_Object->m_Flags |= kDrawnByInterface;
  // The product is formed in double because a large tick count no longer fits a float exactly. 670
  // ms give frame 10.
  if (CAnimationSystem2* animation = m_Object->GetAnimationSystem())
    animation->SetTime(float(double(plat::GetTickMs()) * kFramesPerMs));
  m_Object->Draw(renderer);
  m_Object->m_Flags &= ~kDrawnByInterface;
  renderer->SetAmbientColor(ambient);
}
