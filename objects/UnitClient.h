#pragma once
// CUnitClientSpecific: a unit's half in a client world (class id 61, kind 72).
// It turns what the server sends about a unit into what the player sees and
// hears: the unit walks its movement order along the same trajectory as on the
// server, its animations follow the animation channel, their events play
// sounds, leave footprints and shake the camera; hits bleed and sound; the
// figure wears the armour and weapons of the appearance codes, with skins and
// wounds composed from picture pieces; the mouth moves while it talks; and it
// says the phrases the acknowledgement database picks.
//
// The virtual operations keep the slot order of CUnitSpecific.
#include <cstdint>
#include <string>
#include <vector>

#include "environment/Particle.h"
#include "foundation/GameBase.h"
#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "objects/AckPhraseQueue.h"
#include "objects/UnitHalf.h"
#include "objects/UnitRoute.h"
#include "platform/Display.h"
#include "render/Texture.h"

class CFigure;
class CUnit;
struct SADEntry;
struct SUnitInfo;

class CUnitClientSpecific : public CUnitSpecific {
 public:
  static constexpr int kClassId = kClientClassId;
  static constexpr int32_t kMouthTextureFormat = 61;
  // Fade-in: the share of full opacity gained each client tick.
  static constexpr float kFadeStep = 1.0f / 15.0f;
  // A clock jump above this many ticks advances the animation by a random
  // 500-600 ticks only.
  static constexpr float kLargestStep = 500.0f;
  // The animation number that stands for none.
  static constexpr uint8_t kNoAnimation = 255;

  CUnitClientSpecific();
  ~CUnitClientSpecific() override;

  // --- CGameBase ---
  // Every field to its default.
  int Create() override;
  // Lets the emitters and the mouth texture go.
  void Destroy() override;
  int Segment() override;
  const char* GetClassName() const override { return "CUnitClientSpecific"; }
  int GetClassId() const override { return kClassId; }

  // --- CUnitSpecific, in slot order ---
  int OnFigureReloaded() override;
  void RestartAnimationChannel(float time) override;
  SUnitRoute* GetRouteRecord() override { return &route; }
  void OnPlayerChanged(CPlayer* player) override;
  int32_t GetLevel() override;
  // The weapon of the slot is drawn (-1 none); the small skin follows.
  int SelectWeapon(int32_t slot) override;
  // An armour code goes on: the figure's parts of its slot become armoured.
  // False for an invalid code or when the figure's model is missing.
  int ArmourPut(int32_t code) override;
  // The armour of a slot comes off: the plain parts return.
  int ArmourRecompute(int32_t slot) override;
  // Type-50 units: the full and small skins are composed again.
  int InventoryChanged() override;
  void SetArmourCodes(const int32_t* codes, int n) override;
  void SetWeaponCodes(const int32_t* codes, int n) override;
  int AddWeaponCode(int32_t code) override;
  int RemoveWeaponCode(int32_t code) override;
  void RebuildSmallSkin() override;
  void RebuildWounds() override;
  int WearsLowerArmour() override;
  int WearsUpperArmour() override;
  // The unit at a client time: placed along its order and animated.
  void AdvanceAnimation(float time) override;
  // Placement at the current clock, no time step.
  void OnOrderArrived() override;
  // Fully transparent; the unit fades in over the next ticks.
  void ResetFade() override;
  void OnBodyPartHit(int32_t part, float lost, int32_t flags) override;
  void Flash() override;
  void LeaveBloodPrint() override;
  int GetAttackStats(void* record, int mode) override;
  void QueuePhrase(const SAckEntry* entry, int32_t event) override;
  void ClearPhrases() override;

  // --- the rest ---
  // The unit's mouth texture, kept once found: "%smouth_%.2d" (figure name,
  // prototype skin number) for a humanoid hero, "%smouth" for others. Null
  // without a prototype or when its pixels cannot be loaded.
  CTexture* GetMouthTexture();
  // Starts or stops the talking mouth; a stopped mouth closes at once.
  void SetLips(bool moving);
  // The position of the node that holds the current weapon; false when the
  // figure lacks it.
  bool GetWeaponAttachPoint(Vec3& out);
  // A stranger joining the player's group (counted).
  void Announce() { ++announcements; }
  // The signal of the host's object notice (counted).
  void Signal() { ++signals; }
  // The quick item shown in the unit's hand (-1 none).
  void ShowActiveItem(int32_t slot) {
    shownItem = slot;
    ++itemShows;
  }
  // Drops the phrases whose sounds have ended (nobody steps the half while a
  // screen is over the zone).
  void PurgeFinishedSounds();
  // The marks of the unit's last order (either may be none): the previous
  // order's stop and go.
  void SetOrderMarks(CParticle* dots, CParticle* mark);

  // Places the unit per its order at the clock after a step of d ticks.
  void PlaceByOrder(float d);
  // The sounds, shakes and footprints of the current animation's events
  // since the last tick.
  void PlayAnimationEvents();
  // The sound an animation event plays between two times ("" none); the
  // miss sound of a missed attack.
  CString EventSoundName(const SADEntry& entry, float last, float now, bool miss);
  // An animation's sound event at t plays in the window since the last tick
  // when last <= t < now; its step events count when last < t <= now (the
  // first step in the window, -1 none).
  static bool SoundTimeInWindow(float t, float last, float now);
  static int FirstStepInWindow(const SADEntry& entry, float last, float now);
  // The step sound of the ground under the unit ("" none).
  CString StepSoundName();
  // The hit sound of a body part ("" none).
  CString HitSoundName(int32_t part) const;
  // Wound level (0-3) of each body part, before armour hides any.
  void WoundLevels(int32_t levels[6]) const;
  // Composes the full (256 x 256) or the small (128 x 128) skin; false when
  // no piece was found.
  bool BuildSkin(bool full, CString& nameOut);
  // The weapon code of the current weapon slot, or -1.
  int32_t CurrentWeaponCode() const;
  // One level of a mouth frame's copy: frame f of the mouth texture (the
  // rectangle's size at x = f x its width) into the skin at the kind's
  // rectangle (left, top, right, bottom in 256ths of the skin's width), the
  // rectangle halved per level and both clamped to their textures. False
  // when nothing is left to copy.
  struct SMouthCopy {
    plat::Rect from, to;
  };
  static bool MouthCopyRects(const int32_t rect[4], int frame, int level, int32_t mouthWidth, int32_t mouthHeight,
                             int32_t skinWidth, int32_t skinHeight, SMouthCopy& out);
  // The idle animation for the weapon in hand.
  const SADEntry* IdleAnimation();

 private:
  // The clock, the placement by order and the animation's advance.
  void PlaceAndAnimate(float time);
  // The emitters the unit carries move to their attach points (no time step).
  void FollowAttachments();
  void ApplySkin(bool full);
  void ShowWeaponParts(bool show);
  void ShowMouthFrame();
  void LeaveFootprint(int stepIndex);
  void Shake();
  int32_t Play3D(const char* name, int priority);
  bool SoundEnded(int32_t handle) const;
  void StopSound(int32_t& handle);

 public:
  // --- fields ---
  CSmartPtr<CParticle> orderDots, orderMark, bleeding;
  float lastEventTime = 0;
  const SADEntry* lastAnimation = nullptr;
  float clock = 0;  // the animation clock, client ticks
  SUnitRoute route;
  uint8_t weaponPartsShown = 0;
  uint8_t arrowShown = 0;
  uint8_t firstPlacement = 1;
  float fade = 1.0f;
  int32_t flashCountdown = 0;
  int32_t lastFootprint = -1;
  int32_t footprintCountdown = -1;
  int32_t idleSound = -1;
  int32_t attackSound = -1;
  CAckPhraseQueue phrases;
  int32_t armourCodes[7] = {-1, -1, -1, -1, -1, -1, -1};
  int32_t weaponCodes[4] = {-1, -1, -1, -1};
  CSmartPtr<CTexture> mouthTexture;
  uint8_t mouthAnimating = 0;
  int32_t mouthCountdown = 0;
  uint8_t mouthFrame = 0;
  float walkSpeedFactor = 1.0f;
  int32_t drawnWeapon = -1;  // the weapon code whose parts the figure shows
  uint8_t flashShown = 0;
  int32_t announcements = 0;
  int32_t signals = 0;
  int32_t shownItem = -1;
  int32_t itemShows = 0;
};

// Installs the client's maker of the unit half (72) in the client-specific
// manager.
void InstallUnitClientHalf();

// What a hero shows of the weapon of appearance code `code` in its hand, from
// the hero's summary: the shape's class, damage type, weight and damage with
// its material, and the shape's two hit values with the hero's skill for the
// class, truncated (no defence for the ranged classes). The damage is not yet
// scaled by the unit's effects. 0, with `stats` untouched, when the code
// names no weapon shape.
int HeroWeaponAttackStats(const SUnitInfo& info, int32_t code, SUnitAttackStats& stats);
