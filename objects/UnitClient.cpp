/*
 * Drives what the player sees and hears of one unit on the client: place and heading, animation,
 * sounds, worn models, composed skins, wounds, blood and speech. Segment does the work of a tick,
 * counters and animation events, while AdvanceAnimation takes a time, places the unit by its order
 * and then steps the animation. The placing comes first because it sets walkSpeedFactor, which
 * scales that step. The pair lastAnimation and lastEventTime marks how far an animation's events
 * have been played, so code that reads this window must run before PlayAnimationEvents moves it.
 * Equipment is held as appearance codes in armourCodes and weaponCodes, from which both the model
 * parts and the textures are derived.
 */
#include "objects/UnitClient.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai/AISettings.h"
#include "audio/SoundManager.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "foundation/BaseManager.h"
#include "foundation/ClientHalfManager.h"
#include "foundation/GameSettings.h"
#include "foundation/Isaac.h"
#include "foundation/Quaternion.h"
#include "foundation/UpdateHistory.h"
#include "net/Player.h"
#include "objects/AdbLayout.h"
#include "objects/AppearanceTable.h"
#include "objects/MapObjectHalves.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitParams.h"
#include "objects/UnitServerRules.h"
#include "platform/Crt.h"
#include "render/AnimationSystem.h"
#include "render/Camera.h"
#include "render/DXDirectDrawSurface.h"
#include "render/Figure.h"
#include "render/FigureManager.h"
#include "render/ModelResourceEntry.h"
#include "rules/ItemDatabase.h"
#include "world/WorldClient.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// One step of the wire's rounding of an order's point (grid units) and angle.
constexpr float kWireStep = (CUpdateHistory::kPos2DHi - CUpdateHistory::kPos2DLo) / 65535.0f;
// Two full turns spread over 65535 steps, so one step is about 0.00019 radians. Headings closer
// than this count as equal.
constexpr float kWireAngleStep = 4.0f * kPi / 65535.0f;

// The orientation whose facing (the turned (0, -1, 0)) points along a heading.
CQuaternion OrientationOfHeading(float heading) {
  // The arc tangent comes to the heading plus a quarter turn, because the unturned figure faces
  // down the negative y axis. Heading 0 gives atan2(1, 0), a quarter turn, which carries (0, -1,
  // 0) to (1, 0, 0).
  return QuaternionFromAxisAngle({0, 0, 1}, std::atan2(std::cos(heading), -std::sin(heading)));
}

// The 3D half's opacity, which every material of the unit takes.
void GiveFade(CUnit* unit, float fade) {
  if (!unit) return;
  if (auto* half = dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D())) half->SetOpacity(fade);
}

// Views a raw table record in place, without a copy. A null record stays null, so callers can test
// the result directly.
const SADEntry* AsEntry(const uint8_t* record) { return reinterpret_cast<const SADEntry*>(record); }

// The kind of an animation code (bits 18-21): 1 skill, 2 attack, 4 walk,
// 5 run, 6 idle, 7 death, 8 hit, 9 a pose that keeps its shadow.
int32_t AnimationKind(uint32_t code) { return int32_t((code >> adb::kKindShift) & 0xF); }

// The arrow a drawn bow holds.
constexpr const char* kArrowPart = "rh3.arrow00";

// The item tables' record of a code: its shape within the table and its
// material among the materials; null for anything else.
const SIDBArmorShape* ArmourShapeOf(int32_t code) {
  // The low 16 bits of a code number the material and the high 16 bits the shape: 0x00030005 is
  // shape 3 in material 5. The material is checked here against the loaded table, and the unsigned
  // cast keeps the shift from dragging a sign bit along.
  if (!IsValidAppearanceCode(code) || int32_t(code & 0xFFFF) >= g_ItemDatabase.materials.Size()) return nullptr;
  return GetArmorShape(int(uint32_t(code) >> 16));
}

const SIDBWeaponShape* WeaponShapeOf(int32_t code) {
  // Splits the code as ArmourShapeOf does, but looks the shape up among the weapons. Many methods
  // below use a null result to mean that no weapon is held.
  if (!IsValidAppearanceCode(code) || int32_t(code & 0xFFFF) >= g_ItemDatabase.materials.Size()) return nullptr;
  return GetWeaponShape(int(uint32_t(code) >> 16));
}

CFigureManager* FiguresOf(const CUnit& unit) {
  CWorldBase* world = unit.GetWorld();
  return world ? world->GetFigureManager() : nullptr;
}

CModelResourceEntry* ModelOf(CUnit& unit) {
  CFigureManager* figures = FiguresOf(unit);
  return figures ? figures->GetModel(unit.m_FigureName.c_str()) : nullptr;
}

bool ModelHasPart(CModelResourceEntry* model, const CString& name) {
  int size = 0;
  // Only the existence of the part matters here; the size is taken because the call asks for it.
  return model && model->GetPart(name.c_str(), &size) != nullptr;
}

int32_t HairOf(const CUnit& unit) {
  const SUnitPrototype* prototype = unit.GetPrototype();
  return prototype ? prototype->hairNumber : -1;
}

// Adds a model part; the object's own loaded mark stays as it was.
CFigure* AddModelPart(CUnit& unit, CModelResourceEntry* model, const CString& name) {
  // A part already on the figure is handed back, so putting on the same piece twice does not stack
  // two copies.
  if (CFigure* present = unit.FindPartExact(name.c_str())) return present;
  // Only this one bit is saved and put back around LoadPart; other flags changed by the call stay
  // changed.
  const uint32_t loaded = unit.m_Flags & kObjFigureLoaded;
  CFigure* part = unit.LoadPart(name.c_str(), model, loaded != 0);
  unit.m_Flags = (unit.m_Flags & ~kObjFigureLoaded) | loaded;
  return part;
}

// Kinds of this type code get composed skins, the bow arrow, armour that hides wounds and hit
// sounds by armour material. Other kinds take the simpler branch at each of those places.
bool IsTypeFifty(const CUnit& unit) {
  const SUnitKind* kind = unit.GetKindRecord();
  return kind && kind->typeCode == 50;
}

// A key record of a composed skin: kind code, item code, slot.
void AppendKey(std::vector<uint8_t>& key, int32_t kind, int32_t code, int32_t slot) {
  // Each record is 12 bytes, every value written lowest byte first whatever the machine's own
  // order. The value 12293, which is 0x3005, becomes 05 30 00 00.
  for (int32_t v : {kind, code, slot})
    for (int b = 0; b < 4; ++b) key.push_back(uint8_t(uint32_t(v) >> (8 * b)));
}

// The two kind codes differ so that an armour and a weapon with equal item codes still give
// different key records.
constexpr int32_t kArmourKindCode = 12293;
constexpr int32_t kWeaponKindCode = 12292;
constexpr int32_t kSkinFormat = 0x5551;
constexpr int32_t kWoundFormat = 0x4444;

}  // namespace

CUnitClientSpecific::CUnitClientSpecific() = default;

// The phrase queue, route copy and mouth texture go with their members.
CUnitClientSpecific::~CUnitClientSpecific() = default;

// Brings the half to its starting state. The value -1 stands for no sound, no footprint and no
// item code, and firstPlacement makes the next placement take its heading at once instead of
// easing into it.
int CUnitClientSpecific::Create() {
  CUnitSpecific::Create();
  SetOrderMarks(nullptr, nullptr);
  // Stopped before the release, since afterwards no pointer is left here to reach the emitter by.
  if (bleeding) bleeding->Stop();
  bleeding.Release();
  lastEventTime = 0;
  lastAnimation = nullptr;
  clock = 0;
  route.Clear();
  weaponPartsShown = 0;
  arrowShown = 0;
  firstPlacement = 1;
  fade = 1.0f;
  flashCountdown = 0;
  lastFootprint = -1;
  footprintCountdown = -1;
  idleSound = -1;
  attackSound = -1;
  phrases.ClearPhrases();
  std::fill(std::begin(armourCodes), std::end(armourCodes), -1);
  std::fill(std::begin(weaponCodes), std::end(weaponCodes), -1);
  mouthTexture.Release();
  mouthAnimating = 0;
  mouthCountdown = 0;
  mouthFrame = 0;
  walkSpeedFactor = 1.0f;
  announcements = signals = itemShows = 0;
  shownItem = -1;
  return 1;
}

// The half lets go of its emitters and texture first and leaves the base class for last.
void CUnitClientSpecific::Destroy() {
  SetOrderMarks(nullptr, nullptr);
  if (bleeding) bleeding->Stop();
  bleeding.Release();
  mouthTexture.Release();
  mouthAnimating = 0;
  CUnitSpecific::Destroy();
}

// ---------------------------------------------------------------------------
// The client tick

int CUnitClientSpecific::Segment() {
  CUnit* unit = owner;
  if (!unit) return 1;
  CWorldBase* world = unit->GetWorld();
  CAnimationSystem2* animation = unit->GetAnimationSystem();
  const SADEntry* current = animation ? animation->GetCurrentEntry() : nullptr;
  // With no current animation the code is 0, and the tests on it below are paired with a check of
  // current.
  const uint32_t code = current ? current->Flags() : 0;
  // 1. Held clocks: the order and the animation stand still.
  if (unit->moveTimeMode == 1) route.ShiftTime(1);
  // Moving the start along with the tick keeps the elapsed time constant: 100 - 90 is 10, and one
  // tick later 101 - 91 is still 10.
  if (unit->animTimeMode == 1) ++unit->animStart;
  // 2. The drawn weapon shows with the animations that hold it.
  ShowWeaponParts(current && (code & adb::kWantedMask) == 0);
  // 3. No shadow for a body long dead, no animation, or a lying pose (a
  // figure without animations keeps the host's mark).
  if (animation && unit->GetAdbTable()) {
    const int32_t frame = world ? world->m_FrameNumber : 0;
    // A dead unit keeps its shadow until 50 frames after its animation began: with a start of 100
    // it goes at frame 151. In group 6 only poses of kind 9 keep one.
    const bool still = (unit->dead && unit->animStart + 50 < frame) || !current ||
                       (((code >> adb::kGroupShift) & 7) == 6 && AnimationKind(code) != 9);
    if (still)
      unit->m_Flags |= kObjNoShadow;
    else
      unit->m_Flags &= ~kObjNoShadow;
  }
  // 4. Fade-in. The grown value is given too, so the last step reaches full
  // opacity (the value before it would leave the unit faintly see-through).
  if (fade < 1.0f) {
    fade = std::min(1.0f, fade + kFadeStep);
    GiveFade(unit, fade);
  }
  // An invisible unit shimmers, a stunned one glows red, one tick at a time;
  // the map-object half ends both when their effects go.
  if (auto* half3D = dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D())) {
    if (unit->m_Flags & kObjInvisible) half3D->Shimmer(1.0f);
    if (unit->m_Flags & kObjStunned) half3D->Tint(1.0f);
  }
  // 5. Flash.
  if (flashCountdown > 0 && --flashCountdown == 0) flashShown = 0;
  // 6. The talking mouth.
  if (mouthAnimating && --mouthCountdown <= 0) {
    const int32_t r = world ? world->CrtRandom() : 0;
    // Each mouth frame lasts 2 to 9 ticks. The draw is scaled to 0 through 7, and the last
    // remainder catches the top draw, 32767, which would otherwise scale to 8.
    mouthCountdown = 2 + (8 * r / 32767) % 8;
    // The mouth has two frames, 0 and 1, and this switches between them.
    mouthFrame ^= 1;
    ShowMouthFrame();
  }
  // 7. A bow's arrow leaves at the release and returns at the reload.
  if (IsTypeFifty(*unit) && arrowShown)
    if (CFigure* arrow = unit->FindPartExact(kArrowPart)) {
      if (current && (current->BowFlags() & 1) && animation) {
        // Reads the same window that PlayAnimationEvents closes in step 8, so the arrow has to be
        // handled before that call. After an animation change the window starts at 0.
        const float now = animation->GetTime(), last = current == lastAnimation ? lastEventTime : 0.0f;
        // The window excludes its start and includes its end, so a release time is crossed once.
        // With last 4, release 5 and now 6 the arrow is hidden, and it stays so until the reload
        // time is crossed in the same way.
        if (last < current->BowReleaseTime() && current->BowReleaseTime() <= now) arrow->m_Flags |= CFigure::kHidden;
        if (last < current->BowReloadTime() && current->BowReloadTime() <= now) arrow->m_Flags &= ~CFigure::kHidden;
      } else {
        // An animation without the bow mark shows the arrow again, which also covers a shot broken
        // off between release and reload.
        arrow->m_Flags &= ~CFigure::kHidden;
      }
    }
  // 8.
  PlayAnimationEvents();
  // 9.
  phrases.Tick();
  // 10. Idle animations keep coming while the channel asks for them.
  if (unit->animLoop == CUnit::kIdleByWeapon && animation)
    for (int guard = 0; animation->GetQueueLength() < 3 && guard < 3; ++guard) {
      // The queue is topped up to three entries. The guard limits a tick to three tries, so the
      // loop ends even if the queue does not grow.
      const SADEntry* idle = IdleAnimation();
      if (!idle) break;
      animation->Enqueue(idle);
    }
  // The previous footprint's number is handed to the next one only while this count runs. After
  // that the next print is given -1.
  if (footprintCountdown > 0 && --footprintCountdown == 0) lastFootprint = -1;
  return 1;
}

void CUnitClientSpecific::ShowWeaponParts(bool show) {
  // Segment calls this each tick, so the part names are gathered only when the wanted state
  // differs from the stored one.
  if (weaponPartsShown == uint8_t(show) || !owner) return;
  weaponPartsShown = show ? 1 : 0;
  // The state is stored before this test, so it is kept even while no weapon is drawn.
  if (!IsValidAppearanceCode(drawnWeapon)) return;
  // The parts are hidden and not removed, which lets them return without loading the model again.
  CStringArray parts;
  CollectWeaponModelParts(uint32_t(drawnWeapon), parts);
  for (const CString& name : parts)
    if (CFigure* part = owner->FindPartExact(name.c_str())) {
      if (show)
        part->m_Flags &= ~CFigure::kHidden;
      else
        part->m_Flags |= CFigure::kHidden;
    }
}

const SADEntry* CUnitClientSpecific::IdleAnimation() {
  CUnit* unit = owner;
  if (!unit) return nullptr;
  const SIDBWeaponShape* weapon = WeaponShapeOf(CurrentWeaponCode());
  // With no weapon in hand the unit's natural attack kind chooses the idle pose in place of the
  // weapon's shape class.
  uint32_t mask = WeaponBit(weapon ? weapon->shapeClass : int32_t(unit->info.naturalAttackKind));
  if (!IsTypeFifty(*unit)) mask |= 0x10000u;
  // Bits 18 to 21 of 0x80580000 hold 6, the idle kind, and the mask added to it narrows the search
  // by weapon. The result may be null, which the callers check.
  return AsEntry(unit->FindAnimation(mask + 0x80580000u, 1));
}

// ---------------------------------------------------------------------------
// Animation events

bool CUnitClientSpecific::SoundTimeInWindow(float t, float last, float now) { return last <= t && t < now; }

// Finds the step whose time lies after last and up to now. The list ends at its first zero, so a
// step cannot be placed at time 0. With times 5, 12, 0 and a window from 3 to 7 the answer is 0.
// If a long frame spans two steps, only the earlier one is reported.
int CUnitClientSpecific::FirstStepInWindow(const SADEntry& entry, float last, float now) {
  for (int i = 0; i < adb::kStepCount; ++i) {
    const float t = entry.StepTime(i);
    if (t == 0.0f) break;
    if (last < t && t <= now) return i;
  }
  return -1;
}

// Returns the sound's handle, or -1 when there is no sound manager or no name. The handle fields
// use that same value for silence, so callers store the result as it comes.
int32_t CUnitClientSpecific::Play3D(const char* name, int priority) {
  CWorldBase* world = owner ? owner->GetWorld() : nullptr;
  CSoundManager* sound = world ? world->GetSoundManager() : nullptr;
  if (!sound || !name || !*name) return -1;
  const float at[3] = {owner->m_Position.x, owner->m_Position.y, owner->m_Position.z};
  return sound->PlaySound3D(name, priority, at, 8.0f, 40.0f, 0, 0);
}

// No handle and no sound manager both count as ended, so a missing sound does not block the next
// one.
bool CUnitClientSpecific::SoundEnded(int32_t handle) const {
  CWorldBase* world = owner ? owner->GetWorld() : nullptr;
  CSoundManager* sound = world ? world->GetSoundManager() : nullptr;
  return handle == -1 || !sound || !sound->IsPlaying(handle);
}

// The caller's handle is set to -1 even when nothing could be stopped, so a repeated call does
// nothing.
void CUnitClientSpecific::StopSound(int32_t& handle) {
  CWorldBase* world = owner ? owner->GetWorld() : nullptr;
  if (CSoundManager* sound = world ? world->GetSoundManager() : nullptr; sound && handle != -1)
    sound->StopSound(handle);
  handle = -1;
}

void CUnitClientSpecific::Shake() {
  const SUnitPrototype* prototype = owner ? owner->GetPrototype() : nullptr;
  auto* client = owner ? dynamic_cast<CWorldClient*>(owner->GetWorld()) : nullptr;
  if (!prototype || prototype->cameraShake == 0.0f) return;
  // The world's own camera is preferred, and the global one is the fallback when the world is no
  // client world or has no camera.
  CCamera& camera = client && client->GetCamera() ? *client->GetCamera() : g_Camera;
  camera.AddShake(owner->m_Position, 5.0f, prototype->cameraShake, 0.25f);
}

// Returns the path of the sound due in this window, or an empty string when none is due, a chance
// roll fails or the animation has no sound. A miss gives one fixed file and skips the choice by
// kind.
CString CUnitClientSpecific::EventSoundName(const SADEntry& entry, float last, float now, bool miss) {
  CUnit* unit = owner;
  const SUnitPrototype* player = unit ? unit->GetPlayerPrototype() : nullptr;
  const SUnitKind* kind = unit ? unit->GetKindRecord() : nullptr;
  CWorldBase* world = unit ? unit->GetWorld() : nullptr;
  if (!player || !kind || !world) return "";
  // This window includes its start and excludes its end, unlike those of steps and hits. A sound
  // set at time 0 is therefore still caught in the first window of a new animation.
  if (!SoundTimeInWindow(entry.SoundTime(), last, now)) return "";
  if (miss) return "weapons\\miss.wav";
  int n = 0;
  while (n < adb::kSoundCount && entry.Sound(n) != 0) ++n;
  if (n == 0) return "";
  // Picks one of the n numbers that stand before the first zero. With n = 3 a draw of 20000 gives
  // index 1, and the top draw 32767 gives 3, which the remainder folds back to 0.
  const int number = entry.Sound((n * world->CrtRandom() / 32767) % n);
  // A folder set on the player prototype takes the place of the kind's folder in the attack, idle,
  // death and hit sounds.
  const CString& folder = player->soundFolderOverride.empty() ? kind->soundFolder : player->soundFolderOverride;
  char name[300];
  const uint32_t code = entry.Flags();
  switch (AnimationKind(code)) {
    case 1:
      // Skill sounds are fixed files chosen by the animation's index, so the number drawn above
      // plays no part in this branch.
      switch ((code >> adb::kIndexShift) & 0xFF) {
        case 19: return "heroes\\human\\skills\\tame.wav";
        case 20: return "heroes\\human\\skills\\steal.wav";
        case 21: return "heroes\\human\\skills\\science.wav";
        case 22:
        case 48:
        case 52:
        case 53: return "heroes\\human\\skills\\loot.wav";
        default: return "";
      }
    case 2: {
      const SIDBWeaponShape* weapon = WeaponShapeOf(CurrentWeaponCode());
      // Shape classes 5 and 6 take their sound from the shared weapon folder and return before the
      // chance roll, so they sound at each attack.
      if (kind->typeCode == 50 && weapon && (weapon->shapeClass == 5 || weapon->shapeClass == 6)) {
        std::snprintf(name, sizeof name, "weapons\\%d.wav", number);
        return name;
      }
      // The chance is a percentage: with 30 the sound plays when the remainder is 0 to 29.
      if (world->CrtRandom() % 100 >= kind->attackSoundChance) return "";
      std::snprintf(name, sizeof name, "%s\\attack\\%d.wav", folder.c_str(), number);
      return name;
    }
    case 6:
      if (world->CrtRandom() % 100 >= kind->idleSoundChance) return "";
      std::snprintf(name, sizeof name, "%s\\idle\\%d.wav", folder.c_str(), number);
      return name;
    case 7: std::snprintf(name, sizeof name, "%s\\death\\%d.wav", folder.c_str(), number); return name;
    case 8: std::snprintf(name, sizeof name, "%s\\hit\\%d.wav", folder.c_str(), number); return name;
    default: return "";
  }
}

CString CUnitClientSpecific::StepSoundName() {
  CUnit* unit = owner;
  const SUnitKind* kind = unit ? unit->GetKindRecord() : nullptr;
  auto* client = unit ? dynamic_cast<CWorldClient*>(unit->GetWorld()) : nullptr;
  CTerrain* terrain = client ? client->GetTerrain() : nullptr;
  if (!kind || !client) return "";
  const float x = unit->m_Position.x, y = unit->m_Position.y;
  // Without a terrain the material counts as 0.
  int32_t k = terrain ? terrain->GetTileMaterialAt(x, y) : 0;
  // On a bridge (or anything raised above the ground) the steps sound of wood.
  if (std::fabs(client->GetWalkHeight(x, y) - client->GetGroundHeight(x, y)) > 0.01f) k = 2;
  char name[300];
  // Movement mode 0 uses the crawling sounds, except on materials 6 and 14, which keep the kind's
  // own step sounds in that mode too.
  if (unit->orderedMoveMode != 0 || k == 14 || k == 6) {
    // Counts and names are separate lists, so the material number is checked against the length of
    // both.
    if (k < 0 || size_t(k) >= kind->soundCounts.size() || size_t(k) >= kind->soundNames.size()) return "";
    const int32_t n = kind->soundCounts[size_t(k)];
    if (n <= 0) return "";
    // The files are numbered from 1. With n = 4 the draws give 1 to 4, and the top draw wraps
    // round to 1.
    std::snprintf(name, sizeof name, "%s\\%d.wav", kind->soundNames[size_t(k)].c_str(),
                  1 + (n * client->CrtRandom() / 32767) % n);
  } else {
    std::snprintf(name, sizeof name, "steps\\human\\crawl\\%d.wav", 1 + (6 * client->CrtRandom() / 32767) % 6);
  }
  return name;
}

void CUnitClientSpecific::LeaveFootprint(int stepIndex) {
  CUnit* unit = owner;
  const SUnitKind* kind = unit ? unit->GetKindRecord() : nullptr;
  auto* client = unit ? dynamic_cast<CWorldClient*>(unit->GetWorld()) : nullptr;
  // A kind leaves prints only with a footprint number of 0 or more and a foot part from 1 to 8,
  // which also keeps the part name below within its buffer.
  if (!kind || !client || kind->footprint < 0 || kind->footPart < 1 || kind->footPart > 8) return;
  const bool even = (stepIndex & 1) == 0;
  // Feet alternate with the step index. With startingFoot 0 step 2 is a left foot and step 3 a
  // right one; any other value swaps the two.
  const bool left = kind->startingFoot == 0 ? even : !even;
  char partName[16];
  std::snprintf(partName, sizeof partName, "%s%d", left ? "ll" : "rl", int(kind->footPart));
  CFigure* foot = unit->FindPartByName(partName);
  if (!foot) return;
  const float scale = unit->orderedMoveMode == 0 ? 0.5f : unit->orderedMoveMode == 1 ? 0.75f : 1.0f;
  // The print takes half the foot box's size in each direction, so subtracting both halves from
  // the foot's position below gives its lower corner.
  const float halfWidth = 0.5f * (foot->m_Volume.max.x - foot->m_Volume.min.x) * scale;
  const float halfHeight = 0.5f * (foot->m_Volume.max.y - foot->m_Volume.min.y) * scale;
  const Vec3 at = unit->GetPartPosition(*foot);
  const Vec3 facing = ObjectFacing(*unit);
  const float angle = std::atan2(facing.y, facing.x);
  // A print that should not be seen is still added, only marked as not shown, so the link from one
  // print to the next does not break.
  const bool shown = g_GameSettings.m_EnableFootprints && !(unit->m_Flags & kObjInUnitGroup);
  // The old lastFootprint goes in as an argument before the result replaces it. A right foot adds
  // 0x10000 to the print number.
  lastFootprint = client->AddFootPrint(at.x - halfWidth, at.y - halfHeight, halfWidth, halfHeight, angle,
                                       kind->footprint | (left ? 0 : 0x10000), scale, shown ? 1 : 0, lastFootprint);
  // The link to this print holds for 4 to 7 ticks, counted down in Segment.
  footprintCountdown = 4 + client->CrtRandom() % 4;
}

void CUnitClientSpecific::PlayAnimationEvents() {
  CUnit* unit = owner;
  CAnimationSystem2* animation = unit ? unit->GetAnimationSystem() : nullptr;
  const SADEntry* current = animation ? animation->GetCurrentEntry() : nullptr;
  if (!current) return;
  const float now = animation->GetTime();
  // The window runs from the last time handled to now. For a newly started animation it opens at
  // 0, so events right at its beginning are not lost.
  const float last = current == lastAnimation ? lastEventTime : 0.0f;
  // When no time has passed the window is empty, and the work below would find nothing.
  if (current == lastAnimation && now == last) return;
  const uint32_t code = current->Flags();
  const int32_t kind = AnimationKind(code);
  CString sound;
  int priority = 0;
  bool attack = false;
  switch (kind) {
    case 1:
      priority = 1000;
      sound = EventSoundName(*current, last, now, false);
      break;
    case 6:
    case 8: sound = EventSoundName(*current, last, now, false); break;
    case 2:
    case 7: {
      // No attack sounds while the local player is in the town.
      const auto* client = dynamic_cast<CWorldClient*>(unit->GetWorld());
      // Leaves the switch and not the method, so the window still moves on and the silenced attack
      // does not sound later.
      if (kind == 2 && client && client->GetLocalPlayerState() == CWorldClient::kStateTown) break;
      // An attack or a death cuts off the unit's idle sound.
      StopSound(idleSound);
      if (kind == 2) {
        attack = true;
        const float hit = float(current->AttackTime());
        // The camera shakes in the one window that contains the moment of the hit.
        if (last < hit && hit <= now) Shake();
        // A nonzero animFlags adds the miss sound to the attack. It is played directly, so it
        // neither waits for attackSound nor replaces its handle.
        if (IsTypeFifty(*unit) && unit->animFlags != 0) {
          const CString miss = EventSoundName(*current, last, now, true);
          if (!miss.empty()) Play3D(miss.c_str(), 1000);
        }
      } else {
        // Death also silences the phrase being spoken.
        StopSound(phrases.lastSound);
      }
      priority = 1000;
      sound = EventSoundName(*current, last, now, false);
      break;
    }
    case 4:
    case 5:
      if (const int step = FirstStepInWindow(*current, last, now); step >= 0) {
        // An invisible unit makes no step sound, but the shake and the footprint below do not
        // depend on this test.
        if (!(unit->m_Flags & kObjInvisible)) {
          const CString name = StepSoundName();
          if (!name.empty()) Play3D(name.c_str(), 0);
        }
        // Movement mode 0 neither shakes the camera nor leaves prints.
        if (unit->orderedMoveMode != 0) {
          Shake();
          LeaveFootprint(step);
        }
      }
      break;
    default: break;
  }
  if (!sound.empty()) {
    if (!attack) {
      const int32_t handle = Play3D(sound.c_str(), priority);
      // Only the idle handle is kept among these sounds, because an attack or a death has to be
      // able to stop it.
      if (kind == 6) idleSound = handle;
    } else if (SoundEnded(attackSound)) {
      attackSound = Play3D(sound.c_str(), priority);
    }
  }
  // Closes the window. This has to follow all the tests above, since they measure from the old
  // values.
  lastEventTime = now;
  lastAnimation = current;
}

// ---------------------------------------------------------------------------
// Animation channel and placement

void CUnitClientSpecific::RestartAnimationChannel(float time) {
  CUnit* unit = owner;
  // With this mark set the channel is left untouched, both the running animation and the clock.
  if (!unit || (unit->m_Flags & kUnitNoCast)) return;
  CAnimationSystem2* animation = unit->GetAnimationSystem();
  if (animation) {
    // The queue is emptied first, so that nothing left from the former channel plays after the new
    // animation.
    animation->ClearQueue();
    const SADEntry* first = unit->animId != kNoAnimation ? AsEntry(unit->GetAnimation(unit->animId)) : nullptr;
    const SADEntry* loop = unit->animLoop != kNoAnimation && unit->animLoop != CUnit::kIdleByWeapon
                               ? AsEntry(unit->GetAnimation(unit->animLoop))
                               : nullptr;
    // Idling by weapon goes before animId: the idle pose is set at once, and Segment keeps the
    // queue filled from then on.
    if (unit->animLoop == CUnit::kIdleByWeapon) {
      if (const SADEntry* idle = IdleAnimation()) animation->SetAnimation(idle);
    } else if (first) {
      animation->SetAnimation(first);
      // The first animation plays once from the front, and the loop waits behind it in the queue.
      if (loop) animation->Enqueue(loop);
    } else if (loop) {
      animation->SetAnimation(loop);
    }
  }
  // Brings an animation that began earlier up to date. With time 120 and a start of 100 d is 21,
  // so the clock ends at 121, one past the given time.
  const float d = time + 1.0f - float(unit->animStart);
  if (d > 0 && animation) {
    clock = float(unit->animStart) + d;
    animation->AdvanceTime(d);
    // The events of the stretch just skipped count as handled, so a late start does not play all
    // its old sounds at once.
    lastEventTime = animation->GetTime();
    lastAnimation = animation->GetCurrentEntry();
  } else {
    // The animation starts later than the given time. The clock waits at its start, and
    // PlaceAndAnimate sees a negative step until that time comes.
    clock = float(unit->animStart);
  }
}

void CUnitClientSpecific::AdvanceAnimation(float time) {
  CUnit* unit = owner;
  // The two helpers below use the owner without a test of their own, so this check has to stay in
  // front of them.
  if (!unit) return;
  PlaceAndAnimate(time);
  FollowAttachments();
}

void CUnitClientSpecific::PlaceAndAnimate(float time) {
  CUnit* unit = owner;
  CWorldBase* world = unit->GetWorld();
  // The time since the last placement. It is negative while the clock stands ahead, as after a
  // restart with a start in the future.
  float d = time - clock;
  if (d < 0) {
    // A clock behind the animation's: only set back on the ground.
    Vec3 at = unit->m_Position;
    if (world) {
      at.z = unit->GetWalkHeight(at.x, at.y);
      world->MoveObjectInGrid(unit, at);
    } else {
      unit->PlacePosition(at);
    }
    return;
  }
  // After a long gap the step is drawn between 500 and 600 instead of the true length, so units
  // left alone equally long need not end at the same point of their animation.
  if (d > kLargestStep) d = float(RandomInt(world ? world->RandomState() : g_IsaacState, 500, 600));
  // The clock takes the full time even when the step was replaced, so the rest of the gap is not
  // made up later.
  clock = time;
  if (unit->moveTimeMode != 0)
    walkSpeedFactor = 1.0f;
  else
    PlaceByOrder(d);
  float step = d;
  // Mode 2 ties the animation to the ground covered, using the factor PlaceByOrder set a moment
  // ago, or 1 when movement is held.
  if (unit->animTimeMode == 2) step = d * walkSpeedFactor;
  // Mode 1 freezes the pose, but the clock and the placement above have already moved on.
  if (unit->animTimeMode == 1) return;
  if (CAnimationSystem2* animation = unit->GetAnimationSystem()) animation->AdvanceTime(step);
}

void CUnitClientSpecific::FollowAttachments() {
  CUnit* unit = owner;
  if (unit->m_Particles.empty()) return;
  // The particle manager steps every emitter once a frame; here the ones the
  // figure carries only move with it, after it was placed and posed.
  bool bodyParts = false;
  // Emitters bound to a body part need the posed nodes, so the animation is updated only when at
  // least one such emitter is present.
  for (CParticle* emitter : unit->m_Particles) bodyParts = bodyParts || (emitter->m_Flags & kParticleBodyPart);
  if (bodyParts)
    if (CAnimationSystem2* animation = unit->GetAnimationSystem()) animation->Update();
  for (CParticle* emitter : unit->m_Particles) emitter->FollowAttachPoint();
}

// A step of 0 moves the unit to its new place at once but skips the easing of its heading, which
// needs d above 0. The next advance does the turning.
void CUnitClientSpecific::OnOrderArrived() { PlaceByOrder(0.0f); }

// Asks the order where the unit should be at the current clock, moves it there, turns it by an
// amount that depends on d and works out walkSpeedFactor. An early return leaves the factor as it
// was.
void CUnitClientSpecific::PlaceByOrder(float d) {
  CUnit* unit = owner;
  if (!unit || (unit->m_Flags & kUnitRouteCapped)) return;
  // A host's unit that was never given an order carries the cleared record
  // (standing at the grid's origin from tick 0): it stays where it was made.
  if (route.type == SUnitRoute::kStand && route.startTime == 0 && std::fabs(route.point[0]) < kWireStep &&
      std::fabs(route.point[1]) < kWireStep && std::fabs(route.angle) < kWireAngleStep)
    return;
  CWorldBase* world = unit->GetWorld();
  const SWalkerState state = unit->EvaluateWalk(clock);
  // Walker positions are in grid units, two to a world unit, hence the factors 2 and 0.5 below:
  // grid 31 is world 15.5. A position that is not finite is dropped before it can reach the object
  // grid.
  if (!std::isfinite(state.position.x) || !std::isfinite(state.position.y)) return;
  // The order travels rounded: a unit the host placed within that rounding
  // of it stays where the host put it.
  if (std::fabs(state.position.x - 2.0f * unit->m_Position.x) > kWireStep ||
      std::fabs(state.position.y - 2.0f * unit->m_Position.y) > kWireStep) {
    // On the ground as the unit stands there: the host's height is absolute
    // for a unit that walks, so only a hovering one adds its offset (the
    // ground plus the offset placed walking units at twice their height).
    Vec3 at = {state.position.x * 0.5f, state.position.y * 0.5f, 0.0f};
    at.z = unit->GetWalkHeight(at.x, at.y);
    if (world)
      world->MoveObjectInGrid(unit, at);
    else
      unit->PlacePosition(at);
  }

  // Heading: at once for the first placement and for a unit that may not
  // cast; else eased toward the order's.
  const Vec3 dir = state.direction;
  // An order without a direction keeps the present heading, since the arc tangent of two zeros
  // would turn the unit to heading 0.
  if (std::isfinite(dir.x) && std::isfinite(dir.y) && (dir.x != 0 || dir.y != 0)) {
    const float target = std::atan2(dir.y, dir.x);
    const Vec3 facing = ObjectFacing(*unit);
    const float current = std::atan2(facing.y, facing.x);
    // The remainder folds the difference into half a turn either way, so 179 and -179 degrees are
    // 2 degrees apart and not 358.
    const bool there =
        std::isfinite(current) && std::fabs(std::remainder(target - current, 2.0f * kPi)) <= kWireAngleStep;
    if (firstPlacement || (unit->m_Flags & kUnitNoCast)) {
      // Cleared even when the unit already faces the right way, so easing starts with the next
      // call.
      firstPlacement = 0;
      if (!there) unit->PlaceOrientation(OrientationOfHeading(target));
    } else if (d > 0 && !there && std::isfinite(current)) {
      // The smaller raised by whole turns until they lie within half a turn.
      float h0 = current, h1 = target;
      float& lower = h0 < h1 ? h0 : h1;
      const float higher = h0 < h1 ? h1 : h0;
      // Makes the turn take the shorter way. From 3.0 to -3.0 the gap is 6.0, so the lower one is
      // raised by a full turn to 3.283, and the unit turns 0.283 instead of 6.0 radians.
      if (higher - lower > 3.1416f) lower += 2.0f * kPi * std::ceil((higher - lower - 3.1416f) / (2.0f * kPi));
      // The share of the old heading that remains. With d = 1 it is about 0.74, so 26 percent of
      // the turn is made. Two half steps multiply to the same share as one whole step, so the
      // turning does not depend on the frame rate.
      const float w = std::exp(-0.3f * d);
      const float heading = h1 * (1.0f - w) + h0 * w;
      if (std::isfinite(heading)) unit->PlaceOrientation(OrientationOfHeading(heading));
    }
  }

  // The walking speed factor that scales the animation of a walk.
  walkSpeedFactor = 1.0f;
  CAnimationSystem2* animation = unit->GetAnimationSystem();
  const SADEntry* current = animation ? animation->GetCurrentEntry() : nullptr;
  if (!current) return;
  // A base of 0 marks an animation with no ground speed of its own, whose pace comes from the unit
  // instead.
  const float base = current->GroundSpeedBase();
  if (base == 0.0f) {
    walkSpeedFactor = unit->GetAnimationSpeed(current->bytes);
    return;
  }
  const CAdbTable* table = unit->GetAdbTable();
  // The table's first two values are the ends of the range that Blend mixes between; without a
  // table both are 1 and the blend has no effect.
  const float a = table ? table->Value(0) : 1.0f, b = table ? table->Value(1) : 1.0f;
  const float duration = float(current->Duration());
  const float ground = duration > 0 ? base * (a + (b - a) * current->Blend()) / duration : 0.0f;
  const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y);
  // Compares the ordered speed with the speed the animation was made for. With length 1, speed 0.2
  // and ground 1.5 it is 3 / 3 = 1, so the animation runs at its own pace.
  const float factor = length * state.speed * 15.0f / (2.0f * ground);
  // A ground speed of 0, as with a duration of 0, makes the quotient infinite or undefined, and
  // the factor then falls back to 1.
  walkSpeedFactor = std::isfinite(factor) ? factor : 1.0f;
}

// Starts the fade-in from invisible; Segment raises the value by one step a tick until it reaches
// 1.
void CUnitClientSpecific::ResetFade() {
  fade = 0.0f;
  GiveFade(owner, fade);
}

// A reloaded figure has to be given the current opacity again, or a unit still fading in could
// appear at a different one.
int CUnitClientSpecific::OnFigureReloaded() {
  GiveFade(owner, fade);
  return 1;
}

// ---------------------------------------------------------------------------
// Player, level, attack

void CUnitClientSpecific::OnPlayerChanged(CPlayer* player) {
  // The player only has to exist. Its own data is not read, so the marker colour is the same for
  // each player.
  if (!player || !owner) return;
  auto* half = dynamic_cast<CMapObjectClientSpecific*>(owner->GetHalf());
  if (!half) return;
  // The player marker colour is the hero light's, as the settings hold it.
  const CGameSettings& settings = g_GameSettings;
  const float colour[4] = {settings.m_HeroLightR, settings.m_HeroLightG, settings.m_HeroLightB, 1.0f};
  std::copy(std::begin(colour), std::end(colour), half->markerColour);
}

int32_t CUnitClientSpecific::GetLevel() {
  if (!owner) return 0;
  // The unsigned cast comes before the conversion to float, so a value with its top bit set counts
  // as large and not as negative.
  return LevelOfExperience(float(uint32_t(owner->info.experience)), g_AISettings.considerModifier,
                           g_AISettings.considerLogBase);
}

int CUnitClientSpecific::GetAttackStats(void* out, int) {
  // The pointer must lead to a SUnitAttackStats, because the size argument is not looked at.
  if (!out || !owner) return 0;
  // What the client knows: the shared parameter record, the kind and the
  // drawn weapon's appearance code. The interface shows it; fights use the
  // server's own.
  SUnitAttackStats& stats = *static_cast<SUnitAttackStats*>(out);
  stats = SUnitAttackStats{};
  const SUnitInfo& info = owner->info;
  const int32_t code = CurrentWeaponCode();
  const SIDBWeaponShape* shape = WeaponShapeOf(code);
  // Named units with a usable weapon take their figures from the weapon tables. All others,
  // unarmed heroes among them, take the natural values below.
  if (!IsNamedKey(owner->GetKey()) || !HeroWeaponAttackStats(info, code, stats)) {
    stats.minDamage = float(info.naturalDamageMin);
    // The natural damage is stored as a minimum and a width: 3 and 4 mean 3 to 7.
    stats.maxDamage = float(info.naturalDamageMin) + float(info.naturalDamageRange);
    stats.attack = info.naturalAttack[0];
    stats.defence = info.naturalAttack[1];
    stats.weight = float(info.naturalAttack[2]);
    // A unit that is not a named one takes just the class and damage type from its weapon; the
    // amounts stay the natural ones.
    if (shape) {
      stats.weaponClass = GetWeaponClassOfType(uint32_t(code));
      stats.damageType = GetWeaponDamageKind(uint32_t(code));
    } else {
      // Unarmed: the natural attack's class and the kind's first damage type
      // (7, none, when the kind deals none).
      stats.weaponClass = 8;
      stats.damageType = 7;
      // The loop runs downward, so the lowest type with a share is the one that remains: shares at
      // 2 and 5 give 2.
      if (const SUnitKind* kind = owner->GetKindRecord())
        for (int t = kDamageTypes - 1; t >= 0; --t)
          if (kind->damageShare[t] != 0) stats.damageType = t;
    }
  }
  // Classes 5 and 6 give no defence, and this also covers the natural values, which may carry one.
  if (stats.weaponClass == 5 || stats.weaponClass == 6) stats.defence = 0;
  const float scale = EffectScaleSmall(owner, 1.0f);
  stats.minDamage *= scale;
  stats.maxDamage *= scale;
  stats.spread = float(info.naturalDamageRange);
  return 1;
}

// Fills in the weapon's figures and returns 1, or returns 0 with stats untouched when the code
// names no weapon, which lets GetAttackStats fall back to the natural values.
int HeroWeaponAttackStats(const SUnitInfo& info, int32_t code, SUnitAttackStats& stats) {
  const SIDBWeaponShape* shape = WeaponShapeOf(code);
  if (!shape) return 0;
  const auto type = uint32_t(code);
  stats.weaponClass = GetWeaponClassOfType(type);
  stats.damageType = GetWeaponDamageKind(type);
  stats.weight = GetWeaponWeightOfType(type);
  stats.minDamage = GetWeaponMinDamageOfType(type);
  stats.maxDamage = GetWeaponMaxDamageOfType(type);
  const int32_t c = stats.weaponClass;
  // Classes 5 and 6 use the second skill bonus of the shape, the other classes with a bonus the
  // first.
  const int bonusSkill = c == 5 || c == 6 ? 1 : 0;
  const bool hasBonus = (c >= 0 && c <= 6) || c == 8;
  const float skill = info.GetWeaponSkill(c, nullptr) + (hasBonus ? float(shape->skillBonus[bonusSkill]) : 0.0f);
  // The sum is cut only once, after all parts are added: a skill of 12.6, a bonus of 2 and a value
  // of 5 make 19.6, which gives 19.
  stats.attack = plat::TruncToInt(skill + float(shape->value22[0]));
  stats.defence = c == 5 || c == 6 ? 0 : plat::TruncToInt(skill + float(shape->value22[1]));
  return 1;
}

// ---------------------------------------------------------------------------
// Appearance

int32_t CUnitClientSpecific::CurrentWeaponCode() const {
  // Gives -1 without an owner, for an active slot outside 0 to 3 and for an empty slot, so callers
  // treat these cases alike.
  const int32_t slot = owner ? owner->activeWeapon : -1;
  return slot >= 0 && slot < 4 ? weaponCodes[slot] : -1;
}

// Swaps the drawn weapon's model parts and rebuilds the small skin. The skin comes last because it
// reads the active slot set here. A slot outside 0 to 3 leaves the unit without a weapon.
int CUnitClientSpecific::SelectWeapon(int32_t slot) {
  CUnit* unit = owner;
  if (!unit) return 0;
  // 1. The drawn weapon's parts go.
  if (IsValidAppearanceCode(drawnWeapon)) {
    // The old parts are found through drawnWeapon and not through the slot, whose code may have
    // been changed since the weapon was drawn.
    CStringArray parts;
    CollectWeaponModelParts(uint32_t(drawnWeapon), parts);
    for (const CString& part : parts) unit->RemovePartByName(part.c_str());
  }
  drawnWeapon = -1;
  // 2.
  unit->activeWeapon = slot;
  arrowShown = 0;
  // 3. The new weapon's parts, the bow's arrow shown.
  const int32_t code = CurrentWeaponCode();
  if (const SIDBWeaponShape* shape = WeaponShapeOf(code)) {
    // Noted even without a model, so the next change still knows which parts to look for.
    drawnWeapon = code;
    CModelResourceEntry* model = ModelOf(*unit);
    CStringArray parts;
    CollectWeaponModelParts(uint32_t(code), parts);
    if (model)
      for (const CString& part : parts) AddModelPart(*unit, model, part);
    if (shape->shapeClass == 5) {
      if (CFigure* arrow = unit->FindPartExact(kArrowPart)) arrow->m_Flags &= ~CFigure::kHidden;
      // This mark lets Segment hide and show the arrow along with the animation; other shape
      // classes leave it at 0.
      arrowShown = 1;
    }
  }
  // 4.
  RebuildSmallSkin();
  return 1;
}

int CUnitClientSpecific::ArmourPut(int32_t code) {
  CUnit* unit = owner;
  const SIDBArmorShape* shape = ArmourShapeOf(code);
  // The shape class is at the same time the slot number, so it must be one of the seven slots.
  if (!shape || shape->shapeClass < 0 || shape->shapeClass >= 7) return 0;
  const int32_t slot = shape->shapeClass;
  if (armourCodes[slot] == code) return 1;
  armourCodes[slot] = code;
  // Slots 3 to 6 change no model parts. Their code is only stored, for the skin and for the hit
  // sounds.
  if (slot >= 3) return 1;
  CModelResourceEntry* model = unit ? ModelOf(*unit) : nullptr;
  if (!model) return 0;
  for (const CString& plain : ArmourRowParts(slot, HairOf(*unit))) {
    const bool hair = plain[0] == 'h' && plain[1] == 'r';
    CFigure* present = unit->FindPartByName(plain.c_str());
    const CString armoured = ArmouredPartName(plain, shape->model);
    // Where the model has an armoured form of the part, that form is added and the plain one
    // removed. The head is the exception and stays under its armour.
    if (ModelHasPart(model, armoured)) {
      AddModelPart(*unit, model, armoured);
      if (plain != "hd") unit->RemovePartByName(plain.c_str());
    } else if (present) {
      if (hair) {
        // Hair for which this armour has no form of its own is taken off.
        unit->DetachPart(present);
      } else if (present->m_Name != plain) {
        unit->DetachPart(present);
        AddModelPart(*unit, model, plain);
      }
    } else {
      AddModelPart(*unit, model, plain);
    }
  }
  return 1;
}

// Takes the armour off a slot and puts the plain parts back. It returns 0 when the slot is empty
// or the model cannot be found.
int CUnitClientSpecific::ArmourRecompute(int32_t slot) {
  CUnit* unit = owner;
  if (slot < 0 || slot >= 7 || !IsValidAppearanceCode(armourCodes[slot])) return 0;
  armourCodes[slot] = -1;
  if (slot >= 3) return 1;
  CModelResourceEntry* model = unit ? ModelOf(*unit) : nullptr;
  if (!model) return 0;
  for (const CString& plain : ArmourRowParts(slot, HairOf(*unit))) {
    std::vector<CFigure*> found;
    unit->CollectPartsByPrefix(plain.c_str(), found);
    // Nothing to restore: either the figure has no such part or it already shows just the plain
    // one.
    if (found.empty() || (found.size() == 1 && found[0]->m_Name == plain)) continue;
    // All forms go before the plain part is added. The other way round AddModelPart could return a
    // part that is about to be detached.
    for (CFigure* part : found) unit->DetachPart(part);
    AddModelPart(*unit, model, plain);
  }
  return 1;
}

void CUnitClientSpecific::SetArmourCodes(const int32_t* codes, int n) {
  // The figure goes back to plain parts first, so nothing of the former outfit remains where the
  // new codes leave a slot empty.
  for (int slot = 0; slot < 7; ++slot) ArmourRecompute(slot);
  std::fill(std::begin(armourCodes), std::end(armourCodes), -1);
  // A code's slot follows from its shape and not from its place in the list, so of two codes for
  // one slot the later one wins.
  for (int i = 0; i < std::min(n, 7); ++i) ArmourPut(codes[i]);
}

void CUnitClientSpecific::SetWeaponCodes(const int32_t* codes, int n) {
  // Each code keeps its slot: the host's weapon slot numbers name them.
  std::fill(std::begin(weaponCodes), std::end(weaponCodes), -1);
  for (int i = 0; i < std::min(n, 4); ++i)
    if (WeaponShapeOf(codes[i])) weaponCodes[i] = codes[i];
}

// Takes the first free slot. It returns 0 for an unknown code and when all four slots are taken.
int CUnitClientSpecific::AddWeaponCode(int32_t code) {
  if (!WeaponShapeOf(code)) return 0;
  for (int32_t& slot : weaponCodes)
    if (slot == -1) {
      slot = code;
      return 1;
    }
  return 0;
}

// Clears the first match only, so a second weapon with the same code stays. The other slots keep
// their numbers.
int CUnitClientSpecific::RemoveWeaponCode(int32_t code) {
  for (int32_t& slot : weaponCodes)
    if (slot == code) {
      slot = -1;
      return 1;
    }
  return 0;
}

int CUnitClientSpecific::InventoryChanged() {
  CUnit* unit = owner;
  if (!unit || !IsTypeFifty(*unit)) return 0;
  ApplySkin(true);
  ApplySkin(false);
  return 1;
}

void CUnitClientSpecific::RebuildSmallSkin() {
  if (owner && IsTypeFifty(*owner)) ApplySkin(false);
}

void CUnitClientSpecific::ApplySkin(bool full) {
  auto* half = owner ? dynamic_cast<CObject3DClientSpecific*>(owner->GetHalf3D()) : nullptr;
  if (!half) return;
  const int group = full ? 0 : 1;
  // The small skin is rebuilt only on a figure that already has a texture in its second group.
  if (!full && !half->Group(1).texture) return;
  CString name;
  const bool made = BuildSkin(full, name);
  // Kept for the case that composing fails: the name now in use is then set again.
  const CString& current = full ? half->m_TextureName : half->m_SkinName;
  CTexture* texture = half->Group(group).texture.Get();
  if (made && name == current) {
    // A texture named before its file was first composed (a hero's, named
    // as its figure is made) has stayed unloaded: the file is there now.
    CWorldBase* world = owner->GetWorld();
    CTextureManager* textures = world ? world->GetTextureManager() : nullptr;
    if (texture && textures && !texture->IsLoaded() && texture->GetName() == name) textures->LoadTexture(texture);
    return;
  }
  if (texture) texture->m_Flags &= ~CTexture::kLoaded;
  if (full)
    half->SetTextures(made ? name : current, half->m_SkinName);
  else
    half->SetTextures(half->m_TextureName, made ? name : current);
}

// Gathers a key of what is worn and the list of layers to draw, then has the texture manager
// compose them. It returns false without a texture manager or when composing fails.
bool CUnitClientSpecific::BuildSkin(bool full, CString& nameOut) {
  CUnit* unit = owner;
  CWorldBase* world = unit ? unit->GetWorld() : nullptr;
  CTextureManager* textures = world ? world->GetTextureManager() : nullptr;
  if (!textures) return false;
  const SUnitPrototype* prototype = unit->GetPrototype();
  const CString& prefix = unit->m_FigureName;
  STextureRecipe recipe;
  if (full) {
    AppendKey(recipe.bytes, 50, prototype ? int32_t(int32_t(unit->GetUserWord())) : -1, -1);
    // Slots are taken in fixed order, so the same outfit gives the same key whatever the order in
    // which it was put on. Empty slots add nothing.
    for (int slot = 0; slot < 7; ++slot)
      if (const SIDBArmorShape* shape = ArmourShapeOf(armourCodes[slot]))
        AppendKey(recipe.bytes, kArmourKindCode, armourCodes[slot], shape->shapeClass);
    char skin[300];
    // The skin number is padded to two digits, so 3 gives skin_03.mmp after the figure's prefix.
    std::snprintf(skin, sizeof skin, "%sskin_%.2d.mmp", prefix.c_str(), prototype ? int(prototype->skinNumber) : 0);
    SAppearanceSet look;
    look.armour.assign(std::begin(armourCodes), std::end(armourCodes));
    CWorldClient::BuildPartLayers({skin}, look, prefix, recipe.components);
    recipe.side = 256;
  } else {
    // The small skin holds just the armour of slot 0 and the weapon in hand, which is why a change
    // of weapon rebuilds this one alone.
    if (const SIDBArmorShape* shape = ArmourShapeOf(armourCodes[0])) {
      AppendKey(recipe.bytes, kArmourKindCode, armourCodes[0], shape->shapeClass);
      recipe.components.push_back(CWorldClient::ArmorTextureName(armourCodes[0], prefix));
    }
    const int32_t weapon = CurrentWeaponCode();
    if (const SIDBWeaponShape* shape = WeaponShapeOf(weapon)) {
      AppendKey(recipe.bytes, kWeaponKindCode, weapon, shape->shapeClass);
      recipe.components.push_back(CWorldClient::WeaponTextureName(weapon, prefix));
    }
    recipe.side = 128;
  }
  const char suffix = full ? 'p' : 's';
  char name[32], alternate[32];
  // The last letter keeps a unit's two skins apart: key 12 gives mo12p for the full one and mo12s
  // for the small one.
  std::snprintf(name, sizeof name, "mo%d%c", int(unit->GetKey()), suffix);
  std::snprintf(alternate, sizeof alternate, "prot%d%c", int(prototype ? int32_t(unit->GetUserWord()) : -1), suffix);
  return textures->ComposeTexture(nameOut, recipe, name, alternate, CTextureManager::kHeroTextureLevels, 0,
                                  kSkinFormat) != 0;
}

void CUnitClientSpecific::WoundLevels(int32_t levels[6]) const {
  for (int i = 0; i < 6; ++i) levels[i] = 0;
  if (!owner) return;
  for (int i = 0; i < 6; ++i) {
    const SUnitPartInfo& part = owner->info.parts[i];
    // Absent parts and parts without hit points keep level 0, which also avoids a division by
    // zero.
    if (part.state == kPartAbsent || part.maxHitPoints == 0) continue;
    const float f = float(part.hitPoints) / float(part.maxHitPoints);
    if (f == 1.0f) continue;
    // Level 3 means at most one hit point left. Of 20 points, 1 gives level 3, 6 (0.30) level 2,
    // 12 (0.60) level 1 and 16 (0.80) level 0.
    levels[i] = f <= 1.0f / float(part.maxHitPoints) ? 3 : f <= 0.33f ? 2 : f < 0.75f ? 1 : 0;
  }
}

void CUnitClientSpecific::RebuildWounds() {
  CUnit* unit = owner;
  auto* half = unit ? dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D()) : nullptr;
  if (!half) return;
  int32_t levels[6];
  WoundLevels(levels);
  const bool hurt = std::any_of(levels, levels + 6, [](int32_t l) { return l != 0; });
  const bool fifty = IsTypeFifty(*unit);
  if (fifty) {
    // Armour without its open mark hides the wounds under it.
    auto hides = [&](int slot) {
      const SIDBArmorShape* shape = ArmourShapeOf(armourCodes[slot]);
      // Only a worn armour whose value23 is 0 covers the wounds; an empty slot hides nothing.
      return shape && shape->value23 == 0;
    };
    // Slot 2 covers both legs, slot 1 the body and both arms, slot 0 the head, in the order of the
    // names in kFiftyCodes.
    if (hides(2)) levels[4] = levels[5] = 0;
    if (hides(1)) levels[1] = levels[2] = levels[3] = 0;
    if (hides(0)) levels[0] = 0;
  } else {
    // These kinds have one picture for both arms and one for both legs, so the worse side counts
    // for the pair.
    levels[2] = levels[3] = std::max(levels[2], levels[3]);
    levels[4] = levels[5] = std::max(levels[4], levels[5]);
  }
  CWorldBase* world = unit->GetWorld();
  CTextureManager* textures = world ? world->GetTextureManager() : nullptr;
  const bool shown = std::any_of(levels, levels + 6, [](int32_t l) { return l != 0; });
  if (!hurt || !shown || !textures) {
    // The plain texture again (also when armour hides every wound).
    half->m_WoundsTexture.Release();
    half->m_WoundsShader.Release();
    return;
  }
  static const char* const kFiftyCodes[6] = {"hd", "bd", "lh", "rh", "ll", "rl"};
  static const char* const kOtherCodes[6] = {"hd", "bd", "h", "h", "l", "l"};
  STextureRecipe recipe;
  recipe.side = fifty ? 128 : 64;
  for (int i = 0; i < 6; ++i) {
    if (levels[i] == 0) continue;
    char piece[300];
    std::snprintf(piece, sizeof piece, "%s%sw%d.mmp", unit->m_FigureName.c_str(),
                  (fifty ? kFiftyCodes : kOtherCodes)[i], int(levels[i]));
    recipe.components.push_back(piece);
    // The part, its level and the picture size make up the key, so a change in any wound gives a
    // different one.
    AppendKey(recipe.bytes, i, levels[i], recipe.side);
  }
  char name[32];
  std::snprintf(name, sizeof name, "mo%dw", int(unit->GetKey()));
  CString made;
  // If composing fails, the wounds texture shown before stays in place.
  if (textures->ComposeTexture(made, recipe, name, name, 1, 0, kWoundFormat)) half->CreateWoundsTexture(made.c_str());
}

// Looks at slots 3 to 6, the ones ArmourPut stores without changing the model.
int CUnitClientSpecific::WearsLowerArmour() {
  return std::any_of(armourCodes + 3, armourCodes + 7, [](int32_t c) { return c != -1; }) ? 1 : 0;
}

// Looks at slots 0 to 2, the ones whose armour exchanges parts of the figure.
int CUnitClientSpecific::WearsUpperArmour() {
  return std::any_of(armourCodes, armourCodes + 3, [](int32_t c) { return c != -1; }) ? 1 : 0;
}

bool CUnitClientSpecific::GetWeaponAttachPoint(Vec3& out) {
  CAnimationSystem2* animation = owner ? owner->GetAnimationSystem() : nullptr;
  if (!animation) return false;
  // The right hand's node serves when there is no weapon or the weapon's base model has no name.
  CString node = "baserh3";
  const int32_t code = CurrentWeaponCode();
  CString base;
  if (WeaponShapeOf(code) && GetWeaponBaseModelName(int(uint32_t(code) >> 16), base) && !base.empty()) node = base;
  const CAnimationNode* found = animation->FindNode(node.c_str());
  // On failure the caller's point is left as it was.
  if (!found) return false;
  out = found->m_Position;
  return true;
}

bool CUnitClientSpecific::MouthCopyRects(const int32_t rect[4], int frame, int level, int32_t mouthWidth,
                                         int32_t mouthHeight, int32_t skinWidth, int32_t skinHeight, SMouthCopy& out) {
  // The limit on the level keeps the shifts below within range, and a skin without width has no
  // place for a mouth.
  if (level < 0 || level > 15 || skinWidth <= 0) return false;
  // The kind's rectangle is in 256ths of the skin's width; each level halves it.
  auto scaled = [&](int32_t v) { return int32_t((int64_t(v) * skinWidth / 256) >> level); };
  // On a skin 512 wide a value of 64 becomes 128 at level 0 and 64 at level 1. The product is
  // formed in 64 bits, so large values do not overflow.
  const int32_t left = scaled(rect[0]), top = scaled(rect[1]);
  int32_t width = scaled(rect[2]) - left, height = scaled(rect[3]) - top;
  const int32_t mw = mouthWidth >> level, mh = mouthHeight >> level, sw = skinWidth >> level, sh = skinHeight >> level;
  // The frames lie side by side in the mouth texture. The offset is taken before the width is cut,
  // so cutting does not move the start of frame 1.
  const int32_t fromX = int32_t(frame) * width;
  // What lies outside either texture is not copied.
  width = std::min({width, mw - fromX, sw - left});
  height = std::min({height, mh, sh - top});
  if (width <= 0 || height <= 0 || left < 0 || top < 0 || fromX < 0) return false;
  out.from = {fromX, 0, fromX + width, height};
  out.to = {left, top, left + width, top + height};
  return true;
}

void CUnitClientSpecific::ShowMouthFrame() {
  CUnit* unit = owner;
  const SUnitKind* kind = unit ? unit->GetKindRecord() : nullptr;
  auto* look = unit ? dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D()) : nullptr;
  CTexture* mouth = GetMouthTexture();
  CTexture* skin = look ? look->Group(0).texture.Get() : nullptr;
  // Both surfaces must exist, since the frame is copied straight onto the full skin.
  if (!kind || !mouth || !skin || !mouth->GetSurface() || !skin->GetSurface()) return;
  // The surfaces give their top level; the smaller levels keep the last frame.
  SMouthCopy copy;
  if (MouthCopyRects(kind->mouth, mouthFrame, 0, mouth->m_Width, mouth->m_Height, skin->m_Width, skin->m_Height, copy))
    skin->GetSurface()->Blt(&copy.to, mouth->GetSurface(), &copy.from, 0, nullptr);
}

void CUnitClientSpecific::SetLips(bool moving) {
  mouthAnimating = moving ? 1 : 0;
  if (moving) {
    mouthCountdown = 0;  // the next tick opens it
  } else if (mouthFrame) {
    // Segment draws the mouth only while it is moving, so the closed frame has to be drawn here.
    mouthFrame = 0;
    ShowMouthFrame();
  }
}

CTexture* CUnitClientSpecific::GetMouthTexture() {
  if (mouthTexture) return mouthTexture.Get();
  const SUnitPrototype* prototype = owner ? owner->GetPrototype() : nullptr;
  CWorldBase* world = owner ? owner->GetWorld() : nullptr;
  CTextureManager* textures = world ? world->GetTextureManager() : nullptr;
  if (!prototype || !textures) return nullptr;
  char name[300];
  // Kinds of type 50 have a mouth picture for each skin number, the others one for each figure.
  if (IsTypeFifty(*owner))
    std::snprintf(name, sizeof name, "%smouth_%.2d", owner->m_FigureName.c_str(), int(prototype->skinNumber));
  else
    std::snprintf(name, sizeof name, "%smouth", owner->m_FigureName.c_str());
  CTexture* texture = textures->RegisterTexture(kMouthTextureFormat, name);
  if (!texture) return nullptr;
  // The texture is kept only once it is loaded. Until then the result is null and the next call
  // tries again. The assignment comes before the release, so the count cannot drop to zero in
  // between.
  if (texture->IsLoaded()) mouthTexture = texture;
  texture->Release();  // the caller's count: the half keeps its own
  return mouthTexture.Get();
}

// ---------------------------------------------------------------------------
// Hits

namespace {

// Body part elements of the figure and their attach points, by body part.
const char* const kBodyElements[6] = {"hd", "bd", "lh2", "rh2", "ll2", "rl2"};
const int32_t kBodyAttachPoints[6] = {1, 7, 3, 4, 5, 6};
// The armour slots whose material sounds a hit on each body part.
const std::vector<int> kHitArmourSlots[6] = {{0}, {1, 3}, {1, 3, 6}, {1, 3, 6}, {2, 4, 5}, {2, 4, 5}};

// The hit sound's material word of a material record's type.
CString HitMaterialWord(const CString& type) {
  // Material types are reduced to three words; one that is not listed sounds like leather.
  if (type == "Crystal" || type == "Bone" || type == "Stone") return "stone";
  if (type == "Metal") return type;
  return "leather";
}

// The hit sound of a weapon class, "" for none.
const char* HitSoundPattern(int32_t weaponClass) {
  // Each pattern has one place for the material word. Classes 2, 3, 5, 6 and 10 reach the default
  // and pierce, while 7, 8 and numbers outside 0 to 15 are silent.
  switch (weaponClass) {
    case 0:
    case 1:
    case 13: return "weapons\\slash\\%s\\1.wav";
    case 4:
    case 11: return "weapons\\crash\\%s\\1.wav";
    case 9: return "weapons\\hands1\\%s\\1.wav";
    case 12: return "weapons\\hands4\\%s\\1.wav";
    case 14: return "weapons\\hands6\\%s\\1.wav";
    case 15: return "weapons\\hands7\\%s\\1.wav";
    case 7:
    case 8: return "";
    default: return weaponClass > 15 || weaponClass < 0 ? "" : "weapons\\pierce\\%s\\1.wav";
  }
}

// The bounds hold half sizes, so the doubled larger one is the full side.
float LargerExtent(const CUnit& unit) { return 2.0f * std::max(unit.m_Bounds.half.x, unit.m_Bounds.half.y); }

// Half the element's two sizes summed (its box's width and depth).
float ElementRadius(const CFigure& part) {
  return 0.5f * ((part.m_Volume.max.x - part.m_Volume.min.x) + (part.m_Volume.max.y - part.m_Volume.min.y));
}

}  // namespace

CString CUnitClientSpecific::HitSoundName(int32_t part) const {
  CUnit* unit = owner;
  const SUnitKind* kind = unit ? unit->GetKindRecord() : nullptr;
  if (!kind || part < 0 || part >= 6) return "";
  // The kind's own material applies unless a worn armour replaces it below.
  CString material = kind->hitMaterial;
  if (kind->typeCode == 50)
    for (int slot : kHitArmourSlots[part]) {
      // The first worn slot in the list decides. A hit on an arm asks slot 1, then 3, then 6, and
      // stops at the first that is not empty.
      if (armourCodes[slot] == -1) continue;
      if (const SIDBMaterial* record = GetMaterialRecord(int(armourCodes[slot] & 0xFFFF)))
        material = HitMaterialWord(record->type);
      break;
    }
  int32_t weaponClass = unit->info.lastBlowKind;
  if (weaponClass > 15) {
    // Values above 15 name the striker by prototype number plus 16, so 20 is prototype 4, whose
    // natural weapon class is used. An unknown striker counts as class 7, which makes no sound.
    const SUnitPrototype* striker = g_unitDatabase.GetPrototype(weaponClass - 16);
    weaponClass = striker ? int32_t(striker->naturalWeaponClass & 0xFF) : 7;
  }
  const char* pattern = HitSoundPattern(weaponClass);
  if (!*pattern) return "";
  char name[300];
  std::snprintf(name, sizeof name, pattern, material.c_str());
  return name;
}

void CUnitClientSpecific::OnBodyPartHit(int32_t part, float lost, int32_t flags) {
  CUnit* unit = owner;
  // Bit 8 of the flags suppresses the whole reaction. The loss is tested in negated form so that a
  // value that is not a number is turned away too.
  if (!unit || (flags & 8) || !(lost > 0.0001f) || part < 0 || part >= 6) return;
  CWorldBase* world = unit->GetWorld();
  const SUnitKind* kind = unit->GetKindRecord();
  // 1-2. The weapon's sound on the material.
  const CString sound = HitSoundName(part);
  if (!sound.empty()) Play3D(sound.c_str(), 1000);
  // 3. The body part's element bleeds.
  CFigure* element = unit->FindPartByName(kBodyElements[part]);
  // The sound has already played, so a figure without this element is still heard.
  if (!element || !kind) return;
  const int32_t e = kind->bloodPrint;
  CParticleManager* particles = world ? world->GetParticleManager() : nullptr;
  if (e >= 1 && e <= 8 && particles) {
    // Values 5 to 8 use the same four emitters as 1 to 4, but leave no print on the ground below.
    const int32_t type = (e == 2 || e == 6) ? 8241 : (e == 3 || e == 7) ? 8242 : (e == 4 || e == 8) ? 8243 : 8207;
    if (CParticle* blood = particles->Add(type)) {
      blood->attachPart = kBodyAttachPoints[part];
      blood->AttachTo(unit);
      blood->Scale(2.5f * ElementRadius(*element));
      // The loss sets the extent within 0.1 and 1, so small wounds still show and great ones do
      // not grow without limit.
      blood->extentX = std::clamp(lost, 0.1f, 1.0f);
    }
  }
  auto* client = dynamic_cast<CWorldClient*>(world);
  if (e >= 1 && e <= 4 && client) {
    const float m = std::min(1.0f, LargerExtent(*unit));
    const Vec3 at = unit->GetPartPosition(*element);
    // At least 1, because it is the divisor of the remainders below.
    const int32_t spread = std::max(1, int32_t(m * 100.0f));
    // Scatters the print around the wound by up to about m each way. With m = 0.5 the draw is 0 to
    // 49, which gives -0.5 to 0.48.
    const float dx = 0.02f * float(client->CrtRandom() % spread) - m;
    const float dy = 0.02f * float(client->CrtRandom() % spread) - m;
    const float size = 3.0f * 0.3f * 0.5f * ElementRadius(*element);
    // The low bit picks one of two shapes and the upper half carries the blood value less one:
    // value 3 gives 0x20000 or 0x20001.
    client->AddBloodPrint(at.x + dx, at.y + dy, size, size, (client->CrtRandom() & 1) | ((e - 1) << 16), 0);
  }
}

void CUnitClientSpecific::Flash() {
  CUnit* unit = owner;
  CWorldBase* world = unit ? unit->GetWorld() : nullptr;
  CParticleManager* particles = world ? world->GetParticleManager() : nullptr;
  // A particle manager can only have been found through the unit, so the unit needs no test of its
  // own here.
  if (particles)
    if (CParticle* flash = particles->Add(8259)) {
      flash->attachPart = 7;
      flash->AttachTo(unit);
      flash->Scale(10.0f * unit->GetSize());
    }
  if (flashCountdown == 0) flashShown = 1;
  // A repeated flash extends the count to at least 4 ticks and does not add up; Segment counts it
  // down and ends the flash.
  flashCountdown = std::max(flashCountdown, 4);
}

void CUnitClientSpecific::LeaveBloodPrint() {
  CUnit* unit = owner;
  const SUnitKind* kind = unit ? unit->GetKindRecord() : nullptr;
  auto* client = unit ? dynamic_cast<CWorldClient*>(unit->GetWorld()) : nullptr;
  if (!kind || !client || kind->bloodPrint < 1 || kind->bloodPrint > 4) return;
  Vec3 at = unit->m_Position;
  // The unit's bounds serve as a rough measure when the figure has no body part to take place and
  // size from.
  float radius = 0.75f * LargerExtent(*unit);
  if (CFigure* body = unit->FindPartByName("bd")) {
    at = unit->GetPartPosition(*body);
    radius = 0.5f * ElementRadius(*body);
  }
  // The shape is 2 or 3 here, apart from the 0 and 1 that single hits leave.
  const int32_t variant = (2 + (client->CrtRandom() & 1)) | ((kind->bloodPrint - 1) << 16);
  client->AddBloodPrint(at.x, at.y, 3.0f * radius, 3.0f * radius, variant, 0);
}

// ---------------------------------------------------------------------------
// Phrases and order marks

void CUnitClientSpecific::QueuePhrase(const SAckEntry* entry, int32_t event) {
  CWorldBase* world = owner ? owner->GetWorld() : nullptr;
  // Attached again at each call, so the queue works with the unit's present world and sound
  // manager before the phrase goes in.
  phrases.Attach(owner, world ? world->GetSoundManager() : nullptr);
  phrases.QueuePhrase(entry, event);
}

void CUnitClientSpecific::ClearPhrases() { phrases.ClearPhrases(); }

void CUnitClientSpecific::PurgeFinishedSounds() { phrases.DropFinished(); }

// Stops the marks held so far and then keeps the new ones. Null for both just clears them, as
// Create and Destroy do.
void CUnitClientSpecific::SetOrderMarks(CParticle* dots, CParticle* mark) {
  for (CSmartPtr<CParticle>* kept : {&orderDots, &orderMark})
    if (*kept) (*kept)->Stop();
  orderDots = dots;
  orderMark = mark;
}

void InstallUnitClientHalf() {
  // The factory makes a new half at each call and keeps no pointer to it, so the object belongs to
  // whoever asked for it.
  CClientSpecificManager::SetHalfFactory(kHalfUnit, []() -> CGameBase* { return new CUnitClientSpecific; });
}
