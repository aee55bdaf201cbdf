#pragma once
// Trees, buildings, stones and stuff objects: map objects without behaviour
// of their own. They differ only in their class, which other parts of the
// game test by class id. A new one is already in its initial state.
#include "objects/MapObject.h"

class CTree : public CMapObject {
 public:
  static constexpr int kClassId = 82;
  CTree() { CMapObject::Create(); }
  ~CTree() override;
  const char* GetClassName() const override { return "CTree"; }
  int GetClassId() const override { return kClassId; }
};

class CBuilding : public CMapObject {
 public:
  static constexpr int kClassId = 84;
  CBuilding() { CMapObject::Create(); }
  ~CBuilding() override;
  const char* GetClassName() const override { return "CBuilding"; }
  int GetClassId() const override { return kClassId; }
};

class CStone : public CMapObject {
 public:
  static constexpr int kClassId = 83;
  CStone() { CMapObject::Create(); }
  ~CStone() override;
  const char* GetClassName() const override { return "CStone"; }
  int GetClassId() const override { return kClassId; }
};

class CStuffObject : public CMapObject {
 public:
  static constexpr int kClassId = 86;
  CStuffObject() { CMapObject::Create(); }
  ~CStuffObject() override;
  const char* GetClassName() const override { return "CStuffObject"; }
  int GetClassId() const override { return kClassId; }
};
