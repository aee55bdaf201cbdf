#pragma once
// CMapObjectManager: owns every map object of a world. It makes objects by
// type code and gives each its halves (an animation system, the 3D half, the
// map-object half and, for units and torches, one more), and is the resource
// manager through which objects reach the rule archive (the figures' .adb
// tables).
#include <cstdint>

#include "foundation/ResourceManager.h"

class CMapObject;
struct SMapObjectParams;
struct SUnitParams;

// Type codes of map objects (their kind).
enum EMapObjectCode : int32_t {
  kCodeHero = 50,
  kCodeUnit1 = 51,
  kCodeUnit2 = 52,
  kCodeTree = 53,
  kCodeBuilding = 54,
  kCodeStone = 55,
  kCodeStuff = 56,
  kCodeFakeUnit = 57,
  kCodeTorch = 58,
  kCodeMagicTrap = 59,
  kCodeLever = 60,
  kCodeTrap = 12304,
};

class CMapObjectManager : public CResourceManager {
 public:
  CMapObjectManager() = default;
  ~CMapObjectManager() override;

  int Create() override;
  void Destroy() override { CResourceManager::Destroy(); }
  const char* GetClassName() const override { return "CMapObjectManager"; }
  int GetClassId() const override { return 45; }
  const char* GetResourceName() const override { return "map objects"; }

  // A new object of the code's class; null for a code without one.
  CGameBase* CreateByKind(int32_t code) override;
  // The object with its animation system and halves; null when it cannot be made.
  CGameBase* CreateObject(int32_t code, int32_t key) override;
  CMapObject* CreateMapObject(int32_t code, int32_t key = kKeyNone);

  // The further half (after 70 and 71) that a code's objects get, or 0.
  static int32_t FurtherHalfOf(int32_t code);

  // The rule values of an object, and of a unit, without prototype.
  static void FillDefaultParams(SMapObjectParams& params);
  static void FillDefaultParams(SUnitParams& params);
  // Defaults for a unit, the object's rule values for anything else; the
  // data word 0.
  void ResetToDefaultParams(CMapObject& object);

  // --- prototypes of the units database ---
  // The rule values of an object and of a unit built from the prototype (its
  // kind and, when there is one, its character record); the defaults when
  // the name is no prototype. 0 (nothing filled) when the prototype exists
  // but a record is missing.
  static int BuildParams(SMapObjectParams* objectParams, SUnitParams* unitParams, const char* prototypeName);
  // The unit half alone, outside any object (hero selection): bases and
  // current values, recalculated. The prototype must exist.
  static void BuildUnitParams(SUnitParams& unitParams, const char* prototypeName);
  // The zone loader's step: a unit takes the prototype's records, offset,
  // visual parameters and sound prototype; every object the prototype's
  // index as its data word (-1 for no prototype). 1.
  int ApplyPrototype(CMapObject& object, const char* prototypeName);
  // A humanoid hero's armour and weapons, every unit's spells, made by the
  // world's item manager; a missing prototype or item is fatal. 1.
  int CreateUnitKit(CMapObject& object, const char* prototypeName);
  // The type code of the prototype's kind; 51 when there is none.
  static int32_t GetUnitTypeCode(const char* prototypeName);
  // The prototype's armour, its two weapons and its spells; a missing
  // prototype is fatal.
  static void GetPrototypeLists(const char* prototypeName, CStringArray& armour, CString& weapon1, CString& weapon2,
                                CStringArray& spells);

  // The first record of the figure's .adb table matching the flags, or null.
  const uint8_t* FindAdbRecordByFlags(const char* figureName, uint32_t flags);
  // The first record whose name equals recordName ignoring case, or null.
  const uint8_t* FindAdbRecordByName(const char* figureName, const char* recordName);
};
