#pragma once
// The two traps of a zone map. A mechanical trap (CTrapObject) is armed,
// waits until a unit steps within one unit of it, then sets off a particle
// effect through a world-script line and disarms itself; units disarm it and
// set new ones. A magic trap (CMagicTrapObject) holds a spell, watches circles
// on the ground and casts the spell at the units of chosen sides that stand in
// them, periodically or once per unit that enters. Both act only in the
// server world; clients hold them as plain map objects.
#include <cstdint>
#include <list>
#include <vector>

#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "objects/MapObject.h"
#include "objects/MapObjectRecords.h"

class CSpell;
class CWorldServer;

// Set with the armed bit when a unit places a mechanical trap; cleared when
// its search has come up empty.
constexpr uint32_t kObjArmedByUnit = 0x100000;

class CGeneralTrapObject : public CMapObject {
 public:
  ~CGeneralTrapObject() override;
};

class CTrapObject : public CGeneralTrapObject {
 public:
  static constexpr int kClassId = 85;
  // A unit closer than this sets the trap off.
  static constexpr float kReach = 1.0f;

  CTrapObject() { CTrapObject::Create(); }
  ~CTrapObject() override;
  const char* GetClassName() const override { return "CTrapObject"; }
  int GetClassId() const override { return kClassId; }

  int Create() override;
  int Segment() override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  int IsSpecial() override { return 1; }
  int IsLocked() override { return 1; }
  // Disarms an armed trap: true; false when it was not armed.
  bool TryUnlock(const SLockInfo* opener, int reserved) override;
  int CanUnlock(const SLockInfo*) override { return 1; }

  // A unit placed the trap: armed, and it waits until nobody stands within reach.
  void Arm() { m_Flags |= kObjArmed | kObjArmedByUnit; }
  // The world-script line that sets the trap off at a point, numbers as "%g"
  // writes them in the "C" locale.
  static CString TriggerLine(float x, float y, float z);

  int32_t m_Reserved = 0;  // saved and loaded, read by nothing
};

class CMagicTrapObject : public CGeneralTrapObject {
 public:
  static constexpr int kClassId = 97;
  // Spell flag 28: the spell goes to the victims even with fixed targets.
  static constexpr uint32_t kCastAtVictims = 0x10000000;
  // Sane bounds of a saved trap's lists.
  static constexpr int32_t kMaxListEntries = 65536;

  CMagicTrapObject() { CMagicTrapObject::Create(); }
  ~CMagicTrapObject() override;
  const char* GetClassName() const override { return "CMagicTrapObject"; }
  int GetClassId() const override { return kClassId; }

  int Create() override;
  void Destroy() override;
  int Segment() override;
  // 0 when a count does not fit the bytes that remain.
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  int IsSpecial() override { return 1; }
  void ForgetObjects(const CGoneObjects& gone) override;

  // The zone loader's set-up from the magic-trap record.
  void InitFromRecord(const CMEMagicTrap& record);

  // Every live unit of a chosen side inside an area, in the order found (a
  // unit in two areas is listed twice).
  void CollectVictims(std::vector<CMapObject*>& list);
  void FireAtAll();
  void UpdateVictims();
  void Fire(std::vector<CMapObject*> list);

  uint32_t sideMask = 0xFFFFFFFFu;
  CSmartPtr<CSpell> spell;
  std::vector<SMEArea> areas;
  std::vector<CPlot2D> targets;
  std::list<CMapObjectPtr> victims;
  int32_t reload = 10;  // 0 or less: entry mode
  int32_t countdown = 0;
  int32_t singleVictim = 0;

 private:
  CWorldServer* ServerWorld();
  bool IsInsideAnArea(const CMapObject& object) const;
};
