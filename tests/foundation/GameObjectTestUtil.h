#pragma once
// A small manager and game object for the object-model tests.
#include <cstdint>
#include <utility>

#include "foundation/BaseManager.h"
#include "foundation/Save.h"

class CTestObject : public CGameBase {
 public:
  static inline int s_Live = 0;  // objects constructed and not yet deleted

  CTestObject() { ++s_Live; }
  ~CTestObject() override { --s_Live; }

  int Create() override {
    ++creates;
    return 1;
  }
  void Destroy() override {
    ++destroys;
    if (CGameBase* held = std::exchange(hold, nullptr)) held->Release();
  }
  int Load(CSave& stream) override { return stream.Read(state) ? 1 : 0; }
  void Save(CSave& stream) override { stream.Write<int32_t>(state); }
  const char* GetClassName() const override { return "CTestObject"; }
  int GetClassId() const override { return 1000; }

  int creates = 0;
  int destroys = 0;
  int32_t state = 0;
  CGameBase* hold = nullptr;  // one count this object gives up when destroyed
};

// Makes kinds 'A' and 'B'; any other kind is unknown to it.
class CTestManager : public CBaseManager {
 public:
  CTestManager() { Create(); }
  CGameBase* CreateByKind(int32_t kind) override {
    if (kind != 'A' && kind != 'B') return nullptr;
    ++made;
    return new CTestObject;
  }
  int Create() override { return CBaseManager::Create(); }
  void Destroy() override { CBaseManager::Destroy(); }
  const char* GetClassName() const override { return "CTestManager"; }
  int GetClassId() const override { return 1001; }

  CTestObject* Make(int32_t kind = 'A', int32_t key = -1) { return static_cast<CTestObject*>(CreateObject(kind, key)); }

  int made = 0;
};
