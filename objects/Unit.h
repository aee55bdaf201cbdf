#pragma once
// CUnit: the shared half of every creature and hero on a zone map, the same
// class in the server world and in every client world. It carries the unit's
// name, prototypes, player and side, hostility masks, animation and movement
// state, inventory and the parameter summary that clients receive, and ten
// update channels of its own:
//   4 the summary (SUnitInfo)           9 the name
//   5 appearance codes of the weapons   10 the movement order
//     and the equipment                 11 hostility, side and player
//   6 movement modes and weapon slot    12 the five status values
//   7 time modes, dead and walking      13 the swarm flag
//   8 the animation channel
// What differs between the worlds lives in the unit half (objects/UnitHalf.h):
// the unit forwards most of its behaviour to it.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "objects/MapObject.h"
#include "objects/UnitHalf.h"
#include "objects/UnitParams.h"
#include "objects/UnitRoute.h"
#include "objects/UnitServer.h"
#include "objects/UnitWalker.h"
#include "render/SceneModel.h"
#include "rules/Item.h"

class CPersonage;

using CItemPtr = CSmartPtr<CItem>;
struct SUnitKind;
struct SUnitPrototype;

// Object flag bits of units (besides those of every map object).
constexpr uint32_t kUnitSpeaking = 0x800000;       // cleared by Load
constexpr uint32_t kUnitFlag24 = 0x1000000;        // SetFlag24
constexpr uint32_t kUnitRouteCapped = 0x4000000;   // RangeLimit for a player's unit
constexpr uint32_t kUnitPlainTarget = 0x8000000;   // GetTargetPoint answers the position
constexpr uint32_t kUnitNoCast = 0x10000000;       // the unit server sets it under effect 32
constexpr uint32_t kUnitCorpseItems = 0x20000000;  // a network game's hero body: its goods are a corpse record
constexpr uint32_t kUnitHelmetHidden = 0x40000000;

// A packed item type: the shape index in the high 16 bits and the material
// (or variant) in the low 16 bits; -1 none.
int32_t PackedItemType(const CItem* item);
// The key of an item or -1.
int32_t ItemKey(const CGameBase* item);
// True when the first of the item's quest ids is not 0.
bool IsQuestBoundItem(const CItem* item);

class CUnit : public CMapObject {
 public:
  static constexpr int kClassId = 80;
  static constexpr int kChannels = 14;
  static constexpr int kWeaponSlots = 4, kQuickSlots = 4, kSpellSlots = 8, kEquipmentSlots = 7;
  // Animation loop number that picks idle animations by the weapon.
  static constexpr uint8_t kIdleByWeapon = 254;
  // A saved unit carrying more quest items is refused.
  static constexpr int32_t kMaxQuestItems = 4096;

  CUnit();
  ~CUnit() override;

  // --- CGameBase ---
  int Create() override;
  void Destroy() override;
  void Detach() override;
  int Segment() override;
  CString GetName() const override { return name; }
  // 0 when a count of the state does not fit the bytes that remain.
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  const char* GetClassName() const override { return "CUnit"; }
  int GetClassId() const override { return kClassId; }

  // --- CObject3D ---
  int IsPartShown(CFigure* part) override;
  int AttachHalf(CGameBase* half) override;
  void UpdateSightRange(float value) override;
  int ReloadFigure() override;

  // --- CMapObject ---
  void ApplyEffectScale() override;
  void UpdateStateFlags() override;
  int IsSpecial() override { return 1; }
  void ResetVisualParams() override;
  int ReceiveAttack(void* a, void* b, void* c) override;
  int RecalcParams() override;
  int OnEffectsChanged(int scaleChanged) override;
  int BuildParamsFromPrototype(const char* prototypeName) override;
  void SetUnitParams(const void* record) override;
  void RecalcSpeed() override;
  void SetFlag24(int on) override;
  Vec3 GetEyePoint() override;
  int ApplyUpdate(int flag) override;
  int WriteUpdate() override;
  void PlaceOnGround(float dz) override;
  void GetTargetPoint(Vec3& out, float time) override;
  void GetPosition(Vec3& out) override;
  int IsWalking() override { return walking != 0; }
  // Asks the map-object half (hit points below -5 x the maximum).
  int IsDestroyed() override;
  int IsDead() final { return dead != 0; }
  void ForgetObjects(const CGoneObjects& gone) override;
  void OnEnvironmentChanged() override;
  void OnHitPointsChanged() override;
  float GetStanceFactor() override;
  float GetSize() override { return size; }
  virtual void SetName(const char* text);

  // --- inventory ---
  // 0 for none; 1 when the item is in a slot already; the slot it took; -1
  // when all four are full.
  int AddWeapon(CItem* item);
  void RemoveWeapon(int i);
  int AddQuickItem(CItem* item);
  void RemoveQuickItem(int i);
  int AddSpell(CItem* item);
  CItem* GetEquipped(int i) const;
  // Takes the item out (the half told); the caller keeps its own reference.
  CItemPtr UnequipSlot(int i);
  // Puts an unbroken item into its equipment slot; answers the item that was
  // there (null for a broken item, nothing changed).
  CItemPtr EquipArmor(CItem* item);
  void SetHiddenFlag(int show);
  void CollectInventoryKeys(int32_t out[11]) const;
  void SendInventoryToHalf();
  float TotalWeight() const;
  void AddQuestItem(CItem* item);
  // Releases quest item i and closes the gap; a bad index does nothing.
  void RemoveQuestItem(int i);
  // Slots on the server; on a client (half class 61) those of the hero's
  // personage in the player's party.
  CItem* GetWeapon(int i) const;
  CItem* GetQuickItem(int i) const;
  CItem* GetSpell(int i) const;
  CGameBase* GetSpellItem(int i) const;
  // The first quest item, else a random quick item (its reference passes to
  // the caller); null when there is none.
  CItemPtr TakeStealableItem();
  void DropAllItems();
  // For a unit with a player: broken equipment and weapons go to the player.
  void RemoveBrokenItems();
  void DropBrokenItems() { RemoveBrokenItems(); }
  void CollectItems(std::vector<CItem*>& list, std::vector<CGameBase*>& attached) const;
  // 0 may cast; 1 too little mana; 3 bad or empty slot; 4 under effect 32.
  int CanCastSpell(int i) const;
  // 0 usable; 1 too little charge; 3 not a usable quick item.
  int CanUseQuickItem(int i) const;

  // --- sides and player ---
  void SetPlayer(CPlayer* newPlayer);
  bool HasPlayer() const { return player != nullptr; }
  CPlayer* GetPlayer() const { return player; }
  void SetSide(int32_t value);
  void SetEnemyMask(uint32_t mask);
  void AddEnemyMask(uint32_t bits);
  // Bit `enemySide` of the enemy mask; a side outside 0 ... 31 adds nothing.
  void AddEnemySide(int32_t enemySide) {
    if (enemySide >= 0 && enemySide < 32) AddEnemyMask(1u << enemySide);
  }
  void SetDiplomacyMask(uint32_t mask);
  bool IsEnemyOf(const CUnit& other) const {
    return (hostileSides & hostileFilter & (1u << (uint32_t(other.side) % 32u))) != 0;
  }
  void SetSwarm(int32_t on);

  // --- state ---
  void SetAnimation(uint8_t id, uint8_t loop, int32_t start, uint8_t flags);
  // The two time states of channel 7, stored when they differ: the
  // animation's (1 held, 2 at the walking speed) and the movement's (1 held).
  // Hands the weapon and equipment appearance codes and the active weapon to
  // the half, which dresses the figure (a hero model shown outside a zone).
  void GetSelectState();
  void SetActionState(int32_t mode);
  void SetMoving(int32_t held);
  void SetDead(int32_t value);
  void SetWalking(int32_t value);
  void SetMoveModes(int32_t mode, int32_t ordered);
  void SetSoundPrototype(int32_t index) { soundPrototype = index; }
  void SetUnitValue(int32_t value) override { SetSoundPrototype(value); }
  // The unit half; the map-object half keeps its own SetHalf.
  using CMapObject::SetHalf;
  void SetHalf(CUnitSpecific* newHalf);
  CUnitSpecific* GetUnitHalf() const { return half.Get(); }
  // The half as the unit server, or null. Asked for every pair of units the
  // senses look at, so it is kept when the half is set.
  CUnitServer* GetServer() const { return m_ServerHalf; }
  // Every field to its default; the half and player let go without being told.
  void ResetState();
  void ResetFields() { ResetState(); }

  // --- prototypes ---
  const SUnitPrototype* GetPrototype() const;
  const SUnitPrototype* GetPlayerPrototype() const;
  const SUnitKind* GetKindRecord() const;
  // The kind's 24-byte block: six animation speeds, little-endian floats.
  void CopyAnimationSpeeds(const SUnitKind& kind);
  void SetPrototypeByName(const char* prototypeName);
  void SetPrototype(const SUnitPrototype* prototype);
  int32_t GetLevel();

  // --- movement and geometry ---
  float GetModeSpeed(int32_t mode) const;
  float GetOrderedSpeed() const { return GetModeSpeed(orderedMoveMode); }
  // The walker's speed factor and turn factor for the effective mode.
  void GetStanceFactors(float& move, float& turn) const;
  // The half's order: its follow target forgets this unit, the walker
  // restarts on it with the stance factors; channel 10.
  void RestartWalk();
  void RefreshWalker() { RestartWalk(); }
  void RestartWalkWithSpeeds(float move, float turn);
  float GetWalkHeight(float x, float y);
  float GroundHeight(float x, float y) { return GetWalkHeight(x, y); }
  float GetEyeHeight() const;
  float GetFullHeight() const;
  float GetBodyHeight() const;
  float ScaleHeight() const { return GetBodyHeight(); }
  Vec3 GetHandPosition();
  float GetScaleRatio() const;
  float RangeLimit(float x) const;
  float RouteLimit(float x) const { return RangeLimit(x); }
  // The .adb record of an animation code for units (50-52), with the
  // fallbacks of a weapon-less and a hold-stance code; null when none.
  const uint8_t* FindAnimation(uint32_t code, int fallback);
  const uint8_t* GetAnimation(int index);
  float GetAnimationSpeed(const uint8_t* record) const;
  float AnimationSpeedFactor(const uint8_t* record) const { return GetAnimationSpeed(record); }
  void UpdateMoveLayerAndRadius();
  float GetBodyRadius();
  bool IsFacing(const CUnit& other) const;
  // The half's movement order, or null.
  SUnitRoute* GetRoute() const { return half ? half->GetRouteRecord() : nullptr; }
  // The walker's evaluation of the order at a time (grid units).
  SWalkerState EvaluateWalk(float time);

  // --- parameters ---
  void RecalcCombatValues(const SUnitParams& params);

  // --- fields, in their order ---
  CString name;
  int32_t soundPrototype = -1;  // the player prototype: sounds and phrases
  CSmartPtr<CUnitSpecific> half;

 private:
  // The half when it is the unit server; `half` changes only in SetHalf. Kept
  // beside the fields a scan of nearby units reads.
  CUnitServer* m_ServerHalf = nullptr;

 public:
  uint32_t hostileSides = 0;
  uint32_t hostileFilter = 0xFFFFFFFFu;
  CPlayer* player = nullptr;
  int32_t side = 0;
  uint8_t animId = 255;
  uint8_t animLoop = 255;  // 254: idle animations chosen by the weapon
  uint8_t animFlags = 0;
  int32_t animStart = 0;
  int32_t animTimeMode = 0;  // 1 the animation is held, 2 it runs at the walking speed
  int32_t moveTimeMode = 0;  // 1 the movement is held
  int32_t moveMode = 2;      // effective: 0 crawl, 1 sneak, 2 walk, 3 run, 4 hold stance
  int32_t orderedMoveMode = 2;
  int32_t activeWeapon = -1;
  int32_t weaponToDraw = -1;
  int32_t dead = 0;
  int32_t walking = 0;
  CUnitWalker walker;
  float heightOffset = 0;
  int32_t moveLayer = 3;
  float size = 0.75f;        // body radius
  float outerRadius = 0.5f;  // reach and spacing, at most 2
  SUnitInfo info{};
  int32_t swarm = 1;
  int32_t serverWord = 0;  // set by the server half around a path search
  // Fixed sizes: 4, 4, 8 and 7 slots.
  std::vector<CItemPtr> weapons, quickItems, spells, equipment;
  std::vector<CItemPtr> questItems;
  float animationSpeeds[6] = {1, 1, 1, 1, 1, 1};  // by animation class; not saved
  float statusValues[5] = {0, 0, 0, 0, 0};
  // The AI class number scripts ask for; no rule of the unit sets it, so it
  // stays 0 unless a script world or tool gives one. Not saved.
  int32_t aiClass = 0;

 private:
  bool IsClientCopy() const;
  const CPersonage* ClientHero() const;
  // Channels 4-13 of an update being applied.
  int ApplyUnitChannels(int flag, float oldFraction);
  // The player of a saved number (server worlds only), or null.
  CPlayer* FindSavedPlayer(int32_t number) const;
  int32_t PlayerNumber() const;
  CItem* FindItem(int32_t key) const;
  // The slot's item leaves (released); channel 5.
  void ClearSlot(CItemPtr& slot);
  // Into the first empty slot: 1 when the item is in one already (whatever
  // its slot), the slot taken, or -1 when all are full.
  int AddToSlots(std::vector<CItemPtr>& slots, CItem* item);
};

// A unit whose model is built from a scene file (type code 57): one figure
// per mesh object of the scene, posed by the scene's node tree, textured
// through the scene's mapping file.
class CFakeUnit : public CUnit {
 public:
  CFakeUnit();
  ~CFakeUnit() override;
  // Init: an empty scene owned by the unit, then the unit's own start.
  int Create() override;
  // Clear: the scene tree, the unit's own clear, then the figures.
  void Destroy() override;
  const char* GetClassName() const override { return "CFakeUnit"; }
  // LoadScene, then a client half for every figure. 1 loaded, else 0.
  virtual int LoadModel(const char* scenePath, const char* mappingPath);
  // 1 loaded; 0 when the scene file does not open or is refused (shown in a
  // message box; the unit stays empty).
  int LoadScene(const char* scenePath, const char* mappingPath);

  SSceneTree m_Scene;
  std::vector<CFigure*> m_Figures;  // one reference each
  std::vector<std::unique_ptr<CFakeFigure>> m_FakeFigures;
  std::vector<std::vector<SScenePlacement>> m_Tracks;  // per figure, from the node of its name
  std::vector<std::unique_ptr<CMaterial>> m_Materials;
  // What the client half textures the figures with: texture per type, material per texture type.
  std::vector<STextureNameRespect> m_TextureNames;
  std::vector<STextureMaterialRespect> m_TextureMaterials;

 private:
  void ReleaseFigures();
  // The client half's texture of each scene texture code takes its name,
  // and its materials of that code take the name and the table's description.
  void ApplySceneTextures();
};
