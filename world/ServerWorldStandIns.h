#pragma once
// STAND-INS of the server world. Each class here stands in for one that
// another part of the game owns and has not built yet; each keeps only what
// the server world asks of it. Replace a stand-in (delete it here) when its
// real class lands:
//   CHoover     the loot roller                                        (world/, map-object files)
//   CMEBasicObject and the record classes, CMEObjectsLoader: map-object
//               records and the reading pass over a .mob file           (objects/, map-object files)
//   ShowLoadingProgress and the loading movie                          (interface/)
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/MemorySave.h"
#include "foundation/Quaternion.h"
#include "foundation/Vector.h"
#include "foundation/Types.h"
#include "objects/StandIns.h"

class CMapObject;
class CWorld;
class CWorldServer;

// The loot roller: rolls nothing.
class CHoover : public CGameBase {
 public:
  int Create() override { return 1; }
  void Destroy() override {}
  const char* GetClassName() const override;
  int GetClassId() const override;
  // 0: the stand-in collects nothing and changes nothing.
  virtual int RollUnitLoot(CWorld* world, CMapObject* unit, std::vector<CGameBase*>& items,
                           std::vector<CGameBase*>& newItems, void* spells, int32_t* money);
};

// Map-object records: the fields the server world reads, filled in code.
class CMEBasicObject {
 public:
  enum EType : int32_t {
    kBasic = 0,
    kObject = 1,
    kLight = 2,
    kSound = 3,
    kParticle = 4,
    kUnit = 5,
    kTorch = 6,
    kMagicTrap = 7,
    kLever = 8,
    kTrap = 9,
  };
  virtual ~CMEBasicObject();
  int32_t id = -1;
  CGameBase* object = nullptr;
  Vec3 position = {0, 0, 0};
  CQuaternion orientation = {1, 0, 0, 0};
  CString nameA = "none";
  CString nameB = "none";
  int32_t reserved = -1;
  int32_t type = kBasic;
};

class CMEObject : public CMEBasicObject {
 public:
  CMEObject() { type = kObject; }
  CString scriptName;
  int32_t factoryType = 0;
  CString figureName = "none";
  CString prototypeName = "none";
  int32_t number = -1;
  float visual[3] = {0.5f, 0.5f, 0.5f};
  uint8_t special = 0;
  uint8_t state = 1;
  uint8_t side = 0;
  CString nameC = "none";
  CString nameD = "none";
  CStringArray description;
};

class CMEUnit : public CMEObject {
 public:
  CMEUnit() { type = kUnit; }
  CString unitPrototype = "none";
  CStringArray quickItems;
};

class CMETorch : public CMEObject {
 public:
  CMETorch() { type = kTorch; }
  float flameRadius = 0.7f;
  Vec3 flameOffset = {0, 0, 0};
  CString flameSound = "nature\\fire\\small.wav";
};

class CMEMagicTrap : public CMEObject {
 public:
  CMEMagicTrap() { type = kMagicTrap; }
};

class CMELever : public CMEObject {
 public:
  CMELever() { type = kLever; }
};

class CMETrap : public CMEObject {
 public:
  CMETrap() { type = kTrap; }
};

class CMEEffect : public CMEBasicObject {};

class CMELight : public CMEEffect {
 public:
  CMELight() { type = kLight; }
};

class CMESound : public CMEEffect {
 public:
  CMESound() { type = kSound; }
  CStringArray soundNames;
  uint8_t ambient = 0;
};

class CMEParticle : public CMEEffect {
 public:
  CMEParticle() { type = kParticle; }
};

// The reading pass over a map-object file: reads no records from the file;
// a test may hand in records built in code.
class CMEObjectsLoader {
 public:
  using Fixture = std::function<void(CWorldServer& world, const CString& path, int fromSave)>;

  CMEObjectsLoader(CWorldServer& world, const char* path) : m_World(world), m_Path(path ? path : "") {}
  virtual ~CMEObjectsLoader();
  // True: the stand-in runs the fixture, if any.
  virtual bool Load(int fromSave);

  static inline Fixture s_Fixture;

  CWorldServer& m_World;
  CString m_Path;
};

// The loading display: the stages shown (0 to 9), the movie chosen, and a
// byte that suppresses it while a further object file loads into a zone.
struct SLoadingDisplay {
  std::vector<int32_t> stages;
  CString movie = "Progres.bik";
  uint8_t suppressed = 0;
};
extern SLoadingDisplay g_LoadingDisplay;
void ShowLoadingProgress(int32_t stage);
