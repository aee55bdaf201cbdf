#pragma once
// The party: the heroes a player leads from zone to zone with their
// equipment, the party's inventory and money, its shared variables and where
// it stands. A party is a small world of its own: it owns an item manager, a
// spell manager and their constructors, so that its items live apart from
// any zone.
//
// Party image (Save/Load): zone name, entry index, both managers' tables and
// states, inventory keys, the personages, the variables (when asked) and the
// money XOR a fresh random pad, then the pad. Every count is checked against
// the bytes left and a limit before anything is made.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/GlobalVarTable.h"
#include "foundation/SmartPtr.h"
#include "foundation/Types.h"
#include "objects/UnitParams.h"
#include "rules/Item.h"
#include "rules/ItemConstructor.h"
#include "rules/ItemManager.h"
#include "rules/SpellConstructor.h"
#include "rules/SpellManager.h"
#include "world/World.h"

class CSave;
class CTagStream;

using CItemList = std::vector<CSmartPtr<CItem>>;
class CParty;

// One hero.
class CPersonage {
 public:
  // Places of the four lists.
  static constexpr int32_t kMaxQuickItems = 4;
  static constexpr int32_t kMaxWeapons = 4;
  static constexpr int32_t kMaxEquipment = 7;
  static constexpr int32_t kMaxSpells = 8;

  CPersonage();
  CPersonage(const CPersonage& other) = default;
  CPersonage& operator=(const CPersonage& other) = default;

  // The image; the lists' keys are looked up in the manager on loading (an
  // unknown key or -1 is an empty place). 0 on a short or oversized image.
  void Save(CSave& stream) const;
  int Load(CSave& stream, CItemManager* items);
  // Every field to the value of a new personage, the lists emptied.
  void SetDefaults();

  // Copies of the item (made in the item's own world) appended to the quick
  // items, weapons, equipment or spells; the copy, or null.
  CItem* AddToList1(CItem* item);
  CItem* AddToList2(CItem* item);
  CItem* AddToList3(CItem* item);
  CItem* AddToList4(CItem* item);
  // The item (by identity) leaves the list; nothing when absent.
  void RemoveFromList1(CItem* item);
  void RemoveFromList2(CItem* item);
  void RemoveFromList3(CItem* item);
  void RemoveFromList4(CItem* item);
  void ClearLists();
  // The lists become copies of the other's, place by place (empty places
  // stay empty), each item made by the party's create-item with its count:
  // the copies belong to that party. Nothing when the other is this one.
  void CopyItemsFrom(const CPersonage& other, CParty& party);
  float GetTotalWeight() const;

  CString displayName;
  CString objectName;
  CString kindText;
  CString text1, text2;
  CString prototypeName;
  CString basePrototypeName;
  int32_t unitKey = -1;
  SUnitParams params{};
  float visual[3] = {0.8f, 0.2f, 1.0f};
  CItemList quickItems, weapons, equipment, spells;
  int32_t moveMode = 2;
  int32_t activeQuickItem = 0;
  uint8_t screenFlag = 0;
  int32_t followedUnit = -1;
  int32_t swarm = 1;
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
  // Create, then the other's image: a party made as a copy of another.
  int CreateCopy(const CParty& other);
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
  // cannot be written, and the old file stays. A name that is not digits up
  // to its last "." is deleted instead; a name with a separator or ".." is
  // refused.
  int SaveToFile(const CString& folder, const CString& fileName);
  // A new personage with those names and its key from the object name (-1
  // for none), built from the unit database.
  CPersonage* AddPersonage(const char* objectName, const char* prototypeName, const char* displayName);
  // The hero's kind text, rule record, visual values and starting kit from
  // the unit database's prototype; 0 when the prototype is unknown.
  int BuildPersonage(CPersonage& personage);
  // The player hero record of the personage's prototype gives it new spells,
  // weapons and quick items; 0 when there is no such record.
  int ApplyHeroTemplate(CPersonage& personage);
  // Standing in an edge zone, the party knows every game zone its exits lead
  // to: "z." + that zone's name becomes 1 unless already set.
  void MarkLocationZones();
  CPersonage* FindPersonageByUnit(int32_t unitKey);
  int RemovePersonageOfUnit(int32_t unitKey);
  // Folder + file name as a save block of tag 276 with the image and its
  // variables; 0 when it cannot be read whole.
  int LoadFromFile(const CString& folder, const CString& fileName);
  // The variable "zs." + zone: 1 while saves\current\<zone>.sav holds the
  // zone's state as the party left it.
  bool IsZoneSaved(const CString& zone) const { return m_Variables.Get("zs." + zone) != 0.0f; }
  void SetZoneSaved(const CString& zone) { m_Variables.Set("zs." + zone, 1.0f); }
  void ClearZoneSaved(const CString& zone) { m_Variables.Remove("zs." + zone); }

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

// A party's money after a sum or difference: held within 0 ... INT32_MAX, so
// that no trade, deal, reward or typed amount wraps it or takes it below
// nothing.
int32_t PartyMoney(int64_t money);

// One hero file of the list: its party (of one hero) and its file name.
struct SPartyFileEntry {
  CParty party;
  CString fileName;
};

// The multiplayer heroes kept as party files in a folder: one party of one
// hero per file.
class CPartyFileList {
 public:
  // Entries are at most this many: the folder is the user's, but a listing
  // is not let grow without bound.
  static constexpr size_t kMaxEntries = 1024;

  // Reads every "*.mp" of the folder that loads whole and holds one hero.
  void Scan();
  // Writes every entry first, then deletes the ".mp" files of entries the
  // user removed, so a failed write loses nothing. Files the scan did not
  // list stay (logged).
  int SaveAll();
  // The current hero becomes a copy of the entry's party and file name.
  void SetCurrent(const SPartyFileEntry& entry);

  CString m_Folder;
  std::vector<std::unique_ptr<SPartyFileEntry>> m_Entries;
  SPartyFileEntry m_Current;
  // The files the last scan listed or the last SaveAll wrote: the only ones
  // SaveAll may delete.
  CStringArray m_ScannedFiles;
};
