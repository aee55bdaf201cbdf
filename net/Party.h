#pragma once
// STAND-IN for the party of the player protocol (CParty): only what the
// party roster and the shops use. Replace it (delete this file and its .cpp)
// when the real party lands; the real one keeps these names.
//
// A party is a small world of its own: it owns an item manager, a spell
// manager and their constructors, so that its items live apart from any zone.
// Party image (Save/Load): zone name, entry index, both managers' tables and
// states, inventory keys, personage names, the variables (when asked) and
// the money with its pad.
#include <cstdint>
#include <vector>

#include "foundation/GlobalVarTable.h"
#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "rules/Item.h"
#include "rules/ItemConstructor.h"
#include "rules/ItemManager.h"
#include "rules/SpellConstructor.h"
#include "rules/SpellManager.h"
#include "world/World.h"

class CSave;
class CTagStream;

using CItemList = std::vector<CSmartPtr<CItem>>;

// One hero (the stand-in keeps its names only).
class CPersonage {
 public:
  CString displayName;
  CString objectName;
  CString prototypeName;
  int32_t unitKey = -1;
};

class CParty : public CWorld {
 public:
  static constexpr int kClassId = 9;
  // Limits of a party image.
  static constexpr int32_t kMaxManagerObjects = 4096;
  static constexpr int32_t kMaxInventory = 4096;
  static constexpr int32_t kMaxPersonages = 64;

  CParty();
  CParty(const CParty&) = delete;
  CParty& operator=(const CParty&) = delete;
  ~CParty() override;

  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  // CWorld: the party answers only for its managers and create-item.
  CWorldBase* AsWorldBase() override;
  CEffectManager* GetEffectManager() override;
  CFigureManager* GetFigureManager() override;
  CItemConstructor* GetItemConstructor() override;
  CSpellConstructor* GetSpellConstructor() override;
  CItemManager* GetItemManager() override;
  CMapObjectManager* GetMapObjectManager() override;
  CPlayerManager* GetPlayerManager() override;
  CBaseManager* GetSpecificManager() override;
  CSpellManager* GetSpellManager() override;
  CRefCount* GetAttachedObject() override;
  // A copy of the description item made in this party's item manager.
  CItem* CreateItem(CItem* description) override;
  const char* GetTexturesPath() override;
  int IsServer() override;
  float GetCellHeight(float, float) override;
  float GetGroundHeight(float, float) override;
  float GetCellWalkHeight(float, float) override;
  float GetWalkHeight(float, float) override;
  void SetTimeOfDay(float) override;
  void SetHourLength(float) override;
  CMaterialManager* GetMaterialManager() override;
  CTextureManager* GetTextureManager() override;
  CLightManager* GetLightManager() override;
  CParticleManager* GetParticleManager() override;
  CBaseManager* GetFurtherManager1() override;
  CBaseManager* GetFurtherManager2() override;
  void* Reserved() override;
  CGameBase* GetObject(int32_t) override;
  void MoveObjectInGrid(CGameBase*, const Vec3&) override;

  // Makes the managers and constructors, then Clear(with variables). The
  // other operations make missing managers without clearing the party.
  int Init();
  void Clear(bool withVariables, bool keepDetached = false);
  // Clear(with variables), then the other's image through a memory stream.
  void CopyFrom(const CParty& other);
  void CopyFrom(const CGameBase& other) override;

  void Save(CSave& stream, bool withVariables);
  // 0 when the image is refused or cut short.
  int Load(CSave& stream, bool withVariables);
  void Save(CSave& stream) override;
  int Load(CSave& stream) override;
  // The party as a memory-stream block of a tagged stream (with variables).
  void Serialize(CTagStream& stream, uint8_t tag);

  // With the stack flag, an equal item takes the amount (the whole count or
  // 1) on its count and is returned; else a copy is made and appended.
  CItem* AddItem(CItem* item, bool wholeCount, bool stack);
  CItem* RemoveItem(CItem* item, bool wholeStack);
  void ClearInventory();
  // Releases and removes the quest items (class id 20), last to first.
  void RemoveQuestItems();
  // The party file folder + fileName (a save block of tag 276 with the image
  // and its variables), written beside the old one and swapped in; 0 when it
  // cannot be written.
  int SaveToFile(const CString& folder, const CString& fileName);
  CPersonage* AddPersonage(const char* objectName, const char* prototypeName, const char* displayName);

  CItemManager* m_ItemManager = nullptr;
  CItemConstructor* m_ItemConstructor = nullptr;
  CSpellManager* m_SpellManager = nullptr;
  CSpellConstructor* m_SpellConstructor = nullptr;
  std::vector<CPersonage> m_Personages;
  CItemList m_Inventory;
  int32_t m_Money = 0;
  CGlobalVarTable m_Variables;
  CString m_ZoneName;
  int32_t m_Entry = 0;

 private:
  void MakeManagers();
  void EnsureManagers();
  void DestroyManagers();
};
