#pragma once
// The client world's factory of object halves by kind code:
// 'E' (69) figure, 'F' (70) 3D object, 'G' (71) map object, 'H' (72) unit,
// 'I' (73) player, 'K' (75) torch. Every other kind gives null. The kind is
// the word CBaseManager::Save stores, so these characters also name the
// halves in saved manager states.
#include "foundation/BaseManager.h"

class CClientSpecificManager : public CBaseManager {
 public:
  using HalfFactory = CGameBase* (*)();

  CClientSpecificManager() = default;
  ~CClientSpecificManager() override;

  int Create() override { return CBaseManager::Create(); }
  void Destroy() override { CBaseManager::Destroy(); }
  const char* GetClassName() const override { return "CClientSpecificManager"; }
  int GetClassId() const override { return 48; }

  CGameBase* CreateByKind(int32_t kind) override;

  // Installs the maker of the half of one kind (null removes it); false for a
  // kind outside the table. The half classes live above this layer, so the
  // subsystems that own them (objects, net, render) install their makers.
  static bool SetHalfFactory(int32_t kind, HalfFactory factory);
  static bool IsHalfKind(int32_t kind);
};
