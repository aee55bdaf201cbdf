#pragma once
// CMapObject: the shared half of every object that stands on a zone map. It
// owns the replication of its state to the clients (a change mask, a change
// stamp and one update history per channel), its spell-effect list, its public
// statistics block and its full-state save. Channels 0-3 belong to every map
// object: 0 statistics, 1 visual parameters, 2 shadow flag and placement,
// 3 spell effects.
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "foundation/MemorySave.h"
#include "foundation/UpdateHistory.h"
#include "objects/Object3D.h"
#include "objects/SpellEffect.h"

class CMapObjectSpecific;
class CWorld;
struct SAttackInfo;
struct SLockInfo;
struct SMapObjectParams;

// Flag bits of the map objects (the CGameBase flags word).
constexpr uint32_t kObjRemove = 0x1;
constexpr uint32_t kObjDirty = 0x2;
constexpr uint32_t kObjAIFiled = 0x8000;
constexpr uint32_t kObjInvisible = 0x10000;
constexpr uint32_t kObjSpecial = 0x20000;
constexpr uint32_t kObjStunned = 0x40000;
constexpr uint32_t kObjArmed = 0x80000;
// A unit of the local player's group (the host's list of the units the party
// sees), on a client: its hit numbers show, its emitters draw, it is drawn
// while unseen, it leaves no footprints, and the mission screen lets the
// player click and hover it.
constexpr uint32_t kObjInUnitGroup = 0x400000;

constexpr int kMapObjectChannels = 4;

// The statistics block that channel 0 carries (hit points and armour as the
// clients see them), rounded to whole numbers.
struct SMapObjectStats {
  uint8_t reserved;
  uint8_t padding;
  int16_t hitPoints;
  int16_t maxHitPoints;
  int16_t mana;
  int16_t maxMana;
  int16_t armour[7];

  static constexpr uint32_t kSize = 24;
  void ToBytes(uint8_t out[kSize]) const;
  void FromBytes(const uint8_t in[kSize]);
};
static_assert(sizeof(SMapObjectStats) == 24);

// A float as the 16-bit value of the statistics block: rounded to the
// nearest (halves to even) through 32 bits, then its low 16 bits.
int16_t StatFromFloat(float value);

class CMapObject;

// The objects that one removal takes out of the world, so that everything
// left forgets all of them in one visit: a teardown removing n objects one at
// a time would visit n x n. One object converts to a set of one.
class CGoneObjects {
 public:
  CGoneObjects() = default;
  CGoneObjects(CMapObject* one) { Add(one); }  // NOLINT: one object is a set of one
  void Add(CMapObject* object);
  // The objects in the order they were added; no null among them.
  const std::vector<CMapObject*>& InOrder() const { return m_InOrder; }
  bool Empty() const { return m_InOrder.empty(); }
  // False for null.
  bool Contains(const CMapObject* object) const;
  bool ContainsKey(int32_t key) const;

 private:
  std::vector<CMapObject*> m_InOrder;
  std::unordered_set<const CMapObject*> m_Objects;
  std::unordered_set<int32_t> m_Keys;
};

class CMapObject : public CObject3D {
 public:
  // Channel 3 counts the effects in one byte: a longer list could not be sent.
  static constexpr int kMaxEffects = 255;
  static constexpr uint32_t kSavedEffectSize = 14;
  static constexpr uint32_t kSentEffectSize = 5;

  CMapObject();
  ~CMapObject() override;

  // CGameBase
  int Create() override;
  void Destroy() override;
  void Detach() override {}
  int Segment() override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;

  // CObject3D
  int AttachHalf(CGameBase* half) override;
  int IsInvisible() override { return (m_Flags & kObjInvisible) != 0; }

  virtual void ApplyEffectScale();
  virtual void UpdateStateFlags() {}
  virtual int IsSpecial() { return (m_Flags & kObjSpecial) != 0; }
  virtual void ResetVisualParams();
  virtual int ReceiveAttack(void* a, void* b, void* c);
  virtual int RecalcParams();
  virtual int OnEffectsChanged(int scaleChanged);
  virtual int BuildParamsFromPrototype(const char* name);
  virtual void SetUnitParams(const void*) {}
  virtual void SetParams(const SMapObjectParams& record);
  virtual void RecalcSpeed() {}
  virtual int IsLocked() { return 0; }
  virtual int GetLockLevel() { return 0; }
  virtual int GetKeyId() { return -123; }
  // The value a creation record carries for a unit; other objects keep none.
  virtual void SetUnitValue(int32_t) {}
  virtual bool TryUnlock(const SLockInfo* opener, int reserved);
  virtual int CanUnlock(const SLockInfo* opener);
  virtual bool IsSwitchable() { return true; }
  // The points from which a unit uses the object, `extra` further out.
  virtual void GetUsePoints(std::vector<Vec3>& points, float extra);
  // 0 when the list already holds kMaxEffects effects (nothing added).
  virtual int AddSpellEffect(const CSpellEffect& record);
  virtual void SetFlag24(int) {}
  virtual void SetLightState(int state);
  virtual Vec3 GetEyePoint();
  virtual int ApplyUpdate(int flag);
  virtual int WriteUpdate();
  virtual void PlaceOnGround(float dz);
  virtual void GetTargetPoint(Vec3& out, float) { out = m_Position; }
  virtual void GetPosition(Vec3& out) { out = m_Position; }
  // A unit while it follows a route: its footprint is dynamic.
  virtual int IsWalking() { return 0; }
  virtual int IsDestroyed() { return 0; }
  virtual int IsDead();
  // Drops every reference the object holds to one of the gone objects.
  virtual void ForgetObjects(const CGoneObjects&) {}
  // The world's environment (light, weather) changed.
  virtual void OnEnvironmentChanged() {}
  virtual void OnHitPointsChanged() {}
  virtual float GetStanceFactor() { return 0.0f; }
  virtual float GetSize() { return 0.75f; }

  // Replication.
  void MarkChanged(int channel);
  void FlushUpdate();
  void FlushUpdateAndNotify();
  // Applies one update block (flag 0 a creation's since-reference block, 1 a
  // step block); 1 when every channel read consumed exactly its state.
  int ApplyUpdateFrom(int flag, CMemorySave& stream);
  // The full-state block of the object (every channel coded against empty
  // states), built at most once per frame and again after any change. The
  // creation records of the object carry it. Pending changes should be
  // flushed first, so that later step blocks follow on from it.
  CMemorySave& BuildFullState();
  // Applies a full-state block as a creation (flag 0) and keeps the result as
  // both states of every channel it carries; 1 when every channel read
  // consumed exactly what it carried.
  int ApplyFullState(CMemorySave& stream);
  uint16_t GetChangeMask() const { return m_History.DirtyMask(); }
  CUpdateHistorySet& GetHistory() { return m_History; }

  void SetHalf(CMapObjectSpecific* half);
  CMapObjectSpecific* GetHalf() const { return m_Half; }
  int HasSpellEffect(int kind) const;
  float GetEffectStrength(int kind) const;
  void RemoveAllSpellEffects();
  void SetFigureName(const char* name) { m_FigureName = name ? name : ""; }
  void SetScriptName(const char* name) { m_ScriptName = name ? name : ""; }
  void SetBaseVisual(const float values[3]);
  void SetVisualParams(const float values[3]);
  void ClearBaseProtection();
  void SetStateFromFraction(float value);
  // The statistics block of rule values (rounded to whole numbers).
  void SetStatsFrom(const SMapObjectParams& params);
  bool IsStunned() const { return (m_Flags & kObjStunned) != 0; }
  int NotifyHalfRemoved();

  CSmartPtr<CMapObjectSpecific> m_Half;
  int32_t m_ActivityCounter = 5;
  float m_AnimTimeScale = 1.0f;
  SMapObjectStats m_Stats{};
  std::vector<CSpellEffect> m_Effects;
  CString m_ScriptName;
  float m_BaseVisual[3] = {0, 0, 0};
  int32_t m_AICell[2] = {-1, -1};
  int32_t m_ChangeStamp = -1;

 protected:
  // Gives the history one record per channel, emptied.
  void ResizeHistory(int channels);
  // The block being applied, for channel readers that must bound counts by
  // the bytes that remain; null outside ApplyUpdateFrom.
  CMemorySave* ApplySource() const { return m_ApplySource; }
  // After a channel's reads: did they consume exactly the state read against?
  static bool ChannelConsumed();

  CUpdateHistorySet m_History;

 private:
  // BeginApply or BeginApplyFullState has run on m_History; applies and commits.
  int ApplyBegun(int began, int flag, CMemorySave& stream);

  CMemorySave* m_ApplySource = nullptr;
};

// A counted reference to a map object that saves as its key.
class CMapObjectPtr : public CSmartPtr<CMapObject> {
 public:
  using CSmartPtr<CMapObject>::operator=;
  void Save(CSave& stream) const;
  // -1 releases the object; another key is looked up in the world's
  // map-object manager (null when not found).
  void Load(CSave& stream, CWorld* world);
};
