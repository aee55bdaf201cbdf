/*
 * Keeps a party of personages with their items, spells, money and variables, and stores it as a
 * versioned image. The party acts as a small world that owns an item and a spell manager; the
 * lists hold smart pointers to items, and images refer to those items by key. The same image
 * serves for files, tagged streams and copies from one party to another, so Save and Load must
 * stay in step. The file list at the end loads a folder of single-personage parties and writes it
 * back.
 */
#include "net/Party.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "foundation/BareName.h"
#include "foundation/BaseManager.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "foundation/MemorySave.h"
#include "foundation/StringUtils.h"
#include "foundation/TagStream.h"
#include "objects/MapObjectManager.h"
#include "objects/UnitDatabase.h"
#include "platform/Files.h"
#include "world/SaveBlock.h"
#include "world/ScenarioTable.h"
#include "render/FigureManager.h"

namespace {

// Gives 0 when the position is at or past the end, where a plain subtraction of unsigned values
// would wrap to a huge size.
uint32_t Remaining(CSave& stream) {
  const uint32_t size = stream.GetSize(), at = stream.GetPosition();
  return at < size ? size - at : 0;
}

template <class T>
T* MakeAttached(CWorld* world) {
  T* manager = new T;
  // The party keeps a raw pointer, so it takes a count by hand; Delete is the counterpart that
  // takes it off again.
  manager->AddRef();
  manager->AttachWorld(world);
  return manager;
}

template <class T>
T* MakeCreated() {
  T* object = new T;
  object->AddRef();
  object->Create();
  return object;
}

// Takes the party's count off and deletes the object.
template <class T>
void Delete(T*& object) {
  if (!object) return;
  --object->m_RefCount;
  // The object goes whatever count is left, so the smart pointers that depend on it have to be
  // cleared first, as DestroyManagers does.
  delete object;
  object = nullptr;
}

// Checks a manager's instance table before the manager reads it: the count
// within the limit and the bytes left, no key twice and none already taken.
bool CheckInstanceTable(CSave& stream, CBaseManager& manager, int32_t limit) {
  const uint32_t start = stream.GetPosition();
  int32_t count = 0;
  // An entry is three 32-bit values, 12 bytes. With 30 bytes left a count of 2 passes and 3 fails,
  // so a damaged count can't cause a large allocation or reads past the end.
  bool good = stream.Read(count) && count >= 0 && count <= limit && uint32_t(count) <= Remaining(stream) / 12;
  if (good) {
    std::vector<int32_t> keys(static_cast<size_t>(count));
    for (int32_t& key : keys) {
      int32_t kind = 0, word = 0;
      stream.Read(key);
      stream.Read(kind);
      stream.Read(word);
      if (manager.Find(key)) good = false;
    }
    // Sorting brings equal keys side by side, so one pass over neighbours finds a duplicate.
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) good = false;
  }
  if (!good) return false;
  // Goes back to the count, because the manager's own Load reads the same table again. After a
  // failure the position is left where it was.
  stream.Seek(start);
  return true;
}

}  // namespace

// Brings a 64-bit sum into the range money may have: -5 becomes 0 and 3000000000 becomes
// 2147483647.
int32_t PartyMoney(int64_t money) { return int32_t(std::clamp<int64_t>(money, 0, INT32_MAX)); }

// ---------------------------------------------------------------------------
// CPersonage

namespace {

// The order is that of the lists in CPersonage::Save and Load; Load picks the limit by the list's
// index.
constexpr int32_t kMaxPlaces[4] = {CPersonage::kMaxQuickItems, CPersonage::kMaxWeapons, CPersonage::kMaxEquipment,
                                   CPersonage::kMaxSpells};

CItem* AppendCopy(CItemList& list, CItem* item) {
  if (!item) return nullptr;
  // The clone is given the spell manager of the world the item comes from, or null when the item
  // has no manager or no world.
  CWorld* world = item->GetManager() ? item->GetManagerWorld() : nullptr;
  CItem* copy = item->Clone(world ? world->GetSpellManager() : nullptr);
  if (!copy) return nullptr;
  list.emplace_back(copy);
  return copy;
}

// Compares pointers, not contents: an equal item at another place stays, and an item that is not
// in the list changes nothing.
void RemoveFromList(CItemList& list, CItem* item) {
  auto it = std::find_if(list.begin(), list.end(), [item](const CSmartPtr<CItem>& p) { return p.Get() == item; });
  if (it != list.end()) list.erase(it);
}

// Stores keys only, with -1 for an empty place. The items themselves are in the item manager's
// table, which the party writes before its personages.
void SaveList(CSave& stream, const CItemList& list) {
  stream.Write<int32_t>(int32_t(list.size()));
  for (const auto& item : list) stream.Write<int32_t>(item ? item->GetKey() : -1);
}

// The item manager must have loaded its table already. A key of -1, an unknown key or an object
// that is no CItem gives an empty place, so later items keep their index: the keys 7, -1, 9 make
// three places with the middle one empty.
bool LoadList(CSave& stream, CItemList& list, int32_t limit, CItemManager* items) {
  int32_t n = 0;
  if (!stream.Read(n) || n < 0 || n > limit || uint32_t(n) > Remaining(stream) / 4) return false;
  for (int32_t i = 0; i < n; ++i) {
    int32_t key = -1;
    stream.Read(key);
    CGameBase* found = key == -1 || !items ? nullptr : items->Find(key);
    list.emplace_back(dynamic_cast<CItem*>(found));
  }
  return true;
}

}  // namespace

CPersonage::CPersonage() { SetDefaults(); }

// Leaves the names and unitKey alone. Load calls this first, so fields that an older image lacks
// keep the values set here.
void CPersonage::SetDefaults() {
  ClearLists();
  params = SUnitParams{};
  params.Reset();
  visual[0] = 0.8f;
  visual[1] = 0.2f;
  visual[2] = 1.0f;
  moveMode = 2;
  activeQuickItem = 0;
  screenFlag = 0;
  followedUnit = -1;
  swarm = 1;
}

CItem* CPersonage::AddToList1(CItem* item) { return AppendCopy(quickItems, item); }
CItem* CPersonage::AddToList2(CItem* item) { return AppendCopy(weapons, item); }
CItem* CPersonage::AddToList3(CItem* item) { return AppendCopy(equipment, item); }
CItem* CPersonage::AddToList4(CItem* item) { return AppendCopy(spells, item); }
void CPersonage::RemoveFromList1(CItem* item) { RemoveFromList(quickItems, item); }
void CPersonage::RemoveFromList2(CItem* item) { RemoveFromList(weapons, item); }
void CPersonage::RemoveFromList3(CItem* item) { RemoveFromList(equipment, item); }
void CPersonage::RemoveFromList4(CItem* item) { RemoveFromList(spells, item); }

void CPersonage::ClearLists() {
  quickItems.clear();
  weapons.clear();
  equipment.clear();
  spells.clear();
}

void CPersonage::CopyItemsFrom(const CPersonage& other, CParty& party) {
  // Without this check ClearLists would empty the source as well.
  if (&other == this) return;
  ClearLists();
  const std::pair<CItemList*, const CItemList*> lists[] = {{&quickItems, &other.quickItems},
                                                           {&weapons, &other.weapons},
                                                           {&equipment, &other.equipment},
                                                           {&spells, &other.spells}};
  for (const auto& [to, from] : lists) {
    // Places are made first and filled by index, so an item that is missing or can't be copied
    // leaves an empty place and the others don't move up.
    to->resize(from->size());
    for (size_t i = 0; i < from->size(); ++i) {
      CItem* item = (*from)[i].Get();
      // The copy is made by the given party's item manager, so its key can be found when that
      // party is saved and loaded.
      CItem* copy = item ? party.CreateItem(item) : nullptr;
      if (!copy) continue;
      copy->m_Count = item->m_Count;
      (*to)[i] = copy;
    }
  }
}

// Adds m_Weight as it stands for the items in all four lists; m_Count is not multiplied in and
// empty places add nothing.
float CPersonage::GetTotalWeight() const {
  float total = 0;
  for (const CItemList* list : {&quickItems, &weapons, &spells, &equipment})
    for (const auto& item : *list)
      if (item) total += item->m_Weight;
  return total;
}

// The order of these writes is the image format, and Load reads in the same order. Every field is
// written whatever the stream's version, so the image has to be loaded under a version that knows
// them all. A new field needs a version check in Load.
void CPersonage::Save(CSave& stream) const {
  stream.WriteString(displayName);
  stream.WriteString(kindText);
  stream.WriteString(text1);
  stream.WriteString(text2);
  stream.WriteString(prototypeName);
  stream.Write<int32_t>(unitKey);
  params.Save(stream);
  for (float v : visual) stream.Write(v);
  SaveList(stream, quickItems);
  SaveList(stream, weapons);
  SaveList(stream, equipment);
  SaveList(stream, spells);
  stream.WriteString(objectName);
  stream.Write<int32_t>(moveMode);
  stream.Write<int32_t>(activeQuickItem);
  stream.Write<uint8_t>(screenFlag);
  stream.Write<int32_t>(followedUnit);
  stream.Write<int32_t>(swarm);
  stream.WriteString(basePrototypeName);
}

int CPersonage::Load(CSave& stream, CItemManager* items) {
  SetDefaults();
  const int32_t v = stream.version;
  displayName = stream.ReadCString();
  kindText = stream.ReadCString();
  text1 = stream.ReadCString();
  text2 = stream.ReadCString();
  prototypeName = stream.ReadCString();
  stream.Read(unitKey);
  if (!params.Load(stream)) return 0;
  for (float& value : visual) stream.Read(value);
  CItemList* lists[4] = {&quickItems, &weapons, &equipment, &spells};
  for (int i = 0; i < 4; ++i)
    if (!LoadList(stream, *lists[i], kMaxPlaces[i], items)) return 0;
  objectName = stream.ReadCString();
  // The trailing fields came with later versions. An image of version 95 supplies the fields up to
  // followedUnit, keeps swarm at 1 from SetDefaults and takes basePrototypeName from
  // prototypeName.
  if (v >= 81) {
    stream.Read(moveMode);
    stream.Read(activeQuickItem);
    stream.Read(screenFlag);
  }
  if (v >= 91) stream.Read(followedUnit);
  if (v >= 97) stream.Read(swarm);
  basePrototypeName = v >= 107 ? stream.ReadCString() : prototypeName;
  // Most reads above are not checked one by one; the stream's ok flag tells here whether one of
  // them failed.
  return stream.ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// CParty

CParty::CParty() = default;

CParty::~CParty() {
  // Clear makes managers when there are none, so it is called only if they exist. The second
  // argument keeps the spell manager from being attached again to a party that is going away.
  if (m_ItemManager) Clear(true, true);
  Destroy();
}

int CParty::Create() { return Init(); }
const char* CParty::GetClassName() const { return "CParty"; }
int CParty::GetClassId() const { return kClassId; }
// Items and spells need a world to belong to, and the party answers for that much only. Apart from
// their managers and constructors, which are null until made, the world's queries give null or
// zero and its setters do nothing.
CWorldBase* CParty::AsWorldBase() { return nullptr; }
CEffectManager* CParty::GetEffectManager() { return nullptr; }
CFigureManager* CParty::GetFigureManager() { return nullptr; }
CItemConstructor* CParty::GetItemConstructor() { return m_ItemConstructor; }
CSpellConstructor* CParty::GetSpellConstructor() { return m_SpellConstructor; }
CItemManager* CParty::GetItemManager() { return m_ItemManager; }
CMapObjectManager* CParty::GetMapObjectManager() { return nullptr; }
CPlayerManager* CParty::GetPlayerManager() { return nullptr; }
CBaseManager* CParty::GetSpecificManager() { return nullptr; }
CSpellManager* CParty::GetSpellManager() { return m_SpellManager; }
CRefCount* CParty::GetAttachedObject() { return nullptr; }
const char* CParty::GetTexturesPath() { return nullptr; }
int CParty::IsServer() { return 0; }
float CParty::GetCellHeight(float, float) { return 0; }
float CParty::GetGroundHeight(float, float) { return 0; }
float CParty::GetCellWalkHeight(float, float) { return 0; }
float CParty::GetWalkHeight(float, float) { return 0; }
void CParty::SetTimeOfDay(float) {}
void CParty::SetHourLength(float) {}
CMaterialManager* CParty::GetMaterialManager() { return nullptr; }
CTextureManager* CParty::GetTextureManager() { return nullptr; }
CLightManager* CParty::GetLightManager() { return nullptr; }
CParticleManager* CParty::GetParticleManager() { return nullptr; }
CBaseManager* CParty::GetFurtherManager1() { return nullptr; }
CBaseManager* CParty::GetFurtherManager2() { return nullptr; }
void* CParty::Reserved() { return nullptr; }
CGameBase* CParty::GetObject(int32_t) { return nullptr; }
void CParty::MoveObjectInGrid(CGameBase*, const Vec3&) {}

// Starts from new managers even when called again; whatever the party held before is lost.
int CParty::Init() {
  DestroyManagers();
  MakeManagers();
  Clear(true);
  return 1;
}

void CParty::MakeManagers() {
  m_ItemManager = MakeAttached<CItemManager>(this);
  m_SpellManager = MakeAttached<CSpellManager>(this);
  m_ItemConstructor = MakeCreated<CItemConstructor>();
  m_SpellConstructor = MakeCreated<CSpellConstructor>();
}

void CParty::EnsureManagers() {
  // The four objects are made and deleted together, so the item manager stands for all of them. A
  // party made by the default constructor has none until the first call that needs them.
  if (!m_ItemManager) MakeManagers();
}

void CParty::Destroy() {
  m_Personages.clear();
  m_Inventory.clear();
  DestroyManagers();
}

void CParty::DestroyManagers() {
  // The smart pointers let go of their items while the managers still exist; deleting the managers
  // first would leave the lists with items whose manager is gone.
  m_Personages.clear();
  m_Inventory.clear();
  if (m_ItemConstructor) m_ItemConstructor->Destroy();
  if (m_SpellConstructor) m_SpellConstructor->Destroy();
  Delete(m_ItemConstructor);
  Delete(m_SpellConstructor);
  Delete(m_ItemManager);
  Delete(m_SpellManager);
}

// Empties the party but keeps its managers. The lists are cleared before the managers' instances,
// and the spell manager, having been destroyed, is attached to this world again unless
// keepDetached is set. Without withVariables the variables survive.
void CParty::Clear(bool withVariables, bool keepDetached) {
  EnsureManagers();
  m_Personages.clear();
  m_Inventory.clear();
  m_ItemManager->ClearInstances();
  m_SpellManager->Destroy();
  if (!keepDetached) m_SpellManager->AttachWorld(this);
  if (withVariables) m_Variables.Clear();
  m_ZoneName.clear();
  m_Entry = 0;
  m_Money = 0;
}

void CParty::CopyFrom(const CParty& other) {
  // Clear would otherwise wipe the source before it is saved.
  if (&other == this) return;
  Clear(true);
  CMemorySave image;
  // Copying through an image creates the items in this party's own managers, so the two parties
  // share none. The cast is needed because Save is not const: it may make the other party's
  // managers.
  const_cast<CParty&>(other).Save(image, true);
  image.Seek(0);
  Load(image, true);
}

int CParty::CreateCopy(const CParty& other) {
  const int created = Create();
  CopyFrom(other);
  return created;
}

void CParty::CopyFrom(const CGameBase& other) {
  // An object that is not a party is ignored, and this party stays as it was.
  if (auto* party = dynamic_cast<const CParty*>(&other)) CopyFrom(*party);
}

CItem* CParty::CreateItem(CItem* description) {
  if (!description) return nullptr;
  EnsureManagers();
  // The type word carries two 16-bit numbers: 0x00030007 is passed on as 3 and 7.
  const uint32_t word = description->GetTypeWord();
  CItem* copy =
      m_ItemManager->CreateItemOfKind(description->GetKind(), int32_t(word >> 16), int32_t(word & 0xFFFF), -1);
  // The description may belong to another party or world; its contents are copied with this
  // party's spell manager. Callers that care about the count set m_Count afterwards.
  if (copy) description->CopyTo(*copy, m_SpellManager);
  return copy;
}

void CParty::Save(CSave& stream) { Save(stream, true); }
int CParty::Load(CSave& stream) { return Load(stream, true); }

void CParty::Save(CSave& stream, bool withVariables) {
  EnsureManagers();
  stream.WriteString(m_ZoneName);
  stream.Write<int32_t>(m_Entry);
  // Both instance tables come before the states, and all of these before the inventory and
  // personages, whose keys can be resolved only once the items exist.
  m_ItemManager->Save(stream);
  m_SpellManager->Save(stream);
  m_ItemManager->SaveStates(stream);
  m_SpellManager->SaveStates(stream);
  stream.Write<int32_t>(int32_t(m_Inventory.size()));
  for (const auto& item : m_Inventory) stream.Write<int32_t>(item ? item->GetKey() : -1);
  stream.Write<int32_t>(int32_t(m_Personages.size()));
  for (const CPersonage& personage : m_Personages) personage.Save(stream);
  if (withVariables) m_Variables.Save(stream);
  // Money is stored XORed with a random word, followed by that word: 100 with a pad of 15 is
  // written as 107 and 15, and 107 XOR 15 gives 100 again. Each save advances the shared
  // generator, so saving the same party twice need not give the same bytes.
  const uint32_t pad = IsaacNext(g_IsaacState);
  stream.Write<int32_t>(int32_t(uint32_t(m_Money) ^ pad));
  stream.Write<int32_t>(int32_t(pad));
}

// Replaces the party's contents. The old ones are cleared before anything is read, so a return of
// 0 leaves a party that is empty or partly filled, not the former one.
int CParty::Load(CSave& stream, bool withVariables) {
  EnsureManagers();
  Clear(withVariables);
  m_ZoneName = stream.ReadCString();
  stream.Read(m_Entry);
  if (!CheckInstanceTable(stream, *m_ItemManager, kMaxManagerObjects) || !m_ItemManager->Load(stream)) return 0;
  if (!CheckInstanceTable(stream, *m_SpellManager, kMaxManagerObjects) || !m_SpellManager->Load(stream)) return 0;
  // States are read when the objects of both managers exist.
  if (!m_ItemManager->LoadStates(stream) || !m_SpellManager->LoadStates(stream)) return 0;
  int32_t n = 0;
  // A key takes 4 bytes, so the count can't exceed a quarter of what is left.
  if (!stream.Read(n) || n < 0 || n > kMaxInventory || uint32_t(n) > Remaining(stream) / 4) return 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t key = -1;
    stream.Read(key);
    CGameBase* found = key == -1 ? nullptr : m_ItemManager->Find(key);
    m_Inventory.emplace_back(dynamic_cast<CItem*>(found));
  }
  int32_t count = 0;
  // A personage takes at least its record of unit parameters (1784 bytes in
  // the oldest images).
  if (!stream.Read(count) || count < 0 || count > kMaxPersonages || uint32_t(count) > Remaining(stream) / 1784)
    return 0;
  m_Personages.resize(size_t(count));
  for (CPersonage& personage : m_Personages)
    if (!personage.Load(stream, m_ItemManager)) return 0;
  if (withVariables && !m_Variables.Load(stream)) return 0;
  int32_t money = 0;
  stream.Read(money);
  // Images before version 108 hold the plain amount with no pad after it.
  if (stream.version >= 108) {
    int32_t pad = 0;
    stream.Read(pad);
    money = int32_t(uint32_t(money) ^ uint32_t(pad));
  }
  m_Money = money;
  // Comes last, when the inventory and the personages already hold smart pointers to the items
  // they looked up by key.
  m_ItemManager->ReleaseListed();
  m_SpellManager->ReleaseListed();
  return stream.ok ? 1 : 0;
}

void CParty::Serialize(CTagStream& stream, uint8_t tag) {
  CMemorySave block;
  if (stream.IsReading()) {
    stream.SerializeMemorySave(tag, block);
    // The block's bytes don't carry their version, so it is taken from the surrounding stream; the
    // version checks in Load depend on it.
    block.version = stream.GetVersion();
    block.Seek(0);
    Load(block, true);
  } else {
    Save(block, true);
    stream.SerializeMemorySave(tag, block);
  }
}

// Adds a copy and leaves the given item as it is, so a caller that moves an item must remove it
// from its source. With stack set, the first equal item takes the amount: if it holds 3 and the
// given item has a count of 5, the result is 8 with wholeCount and 4 without. The returned item
// belongs to the inventory.
CItem* CParty::AddItem(CItem* item, bool wholeCount, bool stack) {
  if (!item) return nullptr;
  const int32_t amount = wholeCount ? item->m_Count : 1;
  if (stack) {
    for (auto& held : m_Inventory)
      if (held && held->IsEqual(*item)) {
        // Counts may come from a peer: the sum is held within int32.
        held->m_Count =
            static_cast<int32_t>(std::clamp<int64_t>(int64_t(held->m_Count) + amount, INT32_MIN, INT32_MAX));
        return held;
      }
  }
  CItem* copy = CreateItem(item);
  if (!copy) return nullptr;
  copy->m_Count = amount;
  m_Inventory.emplace_back(copy);
  return copy;
}

// Returns the item only while some of it is left: a count of 3 becomes 2 and gives the item back,
// whereas a count of 1 or wholeStack removes the entry and gives null. Null also means that the
// item was not found. After a removal the caller's pointer may no longer be valid unless it holds
// a count of its own.
CItem* CParty::RemoveItem(CItem* item, bool wholeStack) {
  auto it = std::find_if(m_Inventory.begin(), m_Inventory.end(),
                         [item](const CSmartPtr<CItem>& p) { return item && p.Get() == item; });
  if (it == m_Inventory.end()) return nullptr;
  if (item->m_Count > 1 && !wholeStack) {
    --item->m_Count;
    return item;
  }
  m_Inventory.erase(it);
  return nullptr;
}

void CParty::ClearInventory() { m_Inventory.clear(); }

void CParty::RemoveQuestItems() {
  // Runs from the end so that an erase moves only entries already looked at.
  for (size_t i = m_Inventory.size(); i-- > 0;)
    if (m_Inventory[i] && m_Inventory[i]->GetClassId() == CItemQuest::kClassId)
      m_Inventory.erase(m_Inventory.begin() + static_cast<std::ptrdiff_t>(i));
}

namespace {

// A party file's name: a bare name (no separator, no ".."), so it stays in
// its folder.
bool IsPartyFileName(const CString& name) { return IsBareName(name); }

// Digits up to the last ".": the names the game writes.
bool HasNumberedName(const CString& name) {
  const size_t dot = name.rfind('.');
  if (dot == CString::npos || dot == 0) return false;
  // "12.mp" passes; "hero.mp" fails, and so does "1.2.mp", because its first dot comes before the
  // last one.
  return std::all_of(name.begin(), name.begin() + std::ptrdiff_t(dot), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int CParty::SaveToFile(const CString& folder, const CString& fileName) {
  if (!IsPartyFileName(fileName)) return 0;
  // The parts are joined as they are, so the folder must end with its separator.
  const CString path = folder + fileName;
  // For any other name this call deletes the file and reports 0, so callers that want to keep such
  // a file must test the name first, as SaveAll does.
  if (!HasNumberedName(fileName)) {
    plat::DeleteFile(path);
    return 0;
  }
  CMemorySave image, file;
  image.version = kSaveVersion;
  Save(image, true);
  WriteSaveBlock(file, kSaveTagHeroParty, kSaveVersion, image);
  plat::MakeFolder(folder);
  // Written beside the old file and swapped in: a failed write leaves it.
  const CString temporary = folder + "temp.mp";
  if (!plat::WriteWholeFile(temporary, file.GetBuffer(), file.GetSize())) {
    plat::DeleteFile(temporary);
    return 0;
  }
  return plat::RenamePath(temporary, path, true) ? 1 : 0;
}

// A file that can't be read or whose block is refused leaves the party untouched; only a failure
// inside Load comes after the old contents were cleared.
int CParty::LoadFromFile(const CString& folder, const CString& fileName) {
  if (!IsPartyFileName(fileName)) return 0;
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(folder + fileName, bytes, kMaxSaveBlockContent + 64)) return 0;
  CMemorySave file, image;
  file.Write(bytes.data(), uint32_t(bytes.size()));
  file.Seek(0);
  if (!ReadSaveBlock(image, kSaveTagHeroParty, kSaveVersion, kOldestSaveVersion, file)) return 0;
  image.Seek(0);
  return Load(image, true) && image.ok ? 1 : 0;
}

// Null names become empty, and an empty object name gives a unit key of -1. A prototype that is
// not in the database still yields a personage, with default parameters and no items. The pointer
// leads into m_Personages and must not be used after that personage is removed or the party is
// cleared.
CPersonage* CParty::AddPersonage(const char* objectName, const char* prototypeName, const char* displayName) {
  CPersonage& personage = m_Personages.emplace_back();
  personage.objectName = objectName ? objectName : "";
  personage.prototypeName = prototypeName ? prototypeName : "";
  personage.basePrototypeName = personage.prototypeName;
  personage.displayName = displayName ? displayName : "";
  personage.unitKey = personage.objectName.empty() ? -1 : NameToKey(personage.objectName.c_str());
  BuildPersonage(personage);
  return &personage;
}

namespace {

// Items of the party's item manager made from names, each copied into a list
// of the personage by add; the made item goes again once copied.
void AddMadeItems(CItemManager& items, const CStringArray& names, CPersonage& personage,
                  CItem* (CPersonage::*add)(CItem*)) {
  for (const CString& name : names) {
    // Lists may hold an empty name or "none" where there is no item, such as a prototype without a
    // second weapon.
    if (name.empty() || name == "none") continue;
    CSmartPtr<CItem> made(items.CreateItem(name));
    if (made) (personage.*add)(made);
  }
}

void AddSpellScrolls(CItemManager& items, CSpellManager* spells, const CStringArray& names, CPersonage& personage) {
  for (const CString& name : names) {
    CSmartPtr<CItem> made(items.CreateSpellScroll(name, spells));
    if (made) personage.AddToList4(made);
  }
}

}  // namespace

// Fills a personage from its prototype. The kit is appended to the lists, so they should be empty:
// a second call would add the same items again. Quick items are not touched.
int CParty::BuildPersonage(CPersonage& personage) {
  const SUnitPrototype* prototype = g_unitDatabase.FindPrototype(personage.prototypeName.c_str());
  if (!prototype) return 0;
  EnsureManagers();
  if (const SUnitKind* kind = g_unitDatabase.GetKind(prototype->kindIndex)) personage.kindText = kind->name;
  CMapObjectManager::BuildUnitParams(personage.params, prototype->name.c_str());
  std::copy(std::begin(prototype->visual), std::end(prototype->visual), personage.visual);
  AddMadeItems(*m_ItemManager, prototype->armourList, personage, &CPersonage::AddToList3);
  AddMadeItems(*m_ItemManager, {prototype->firstWeapon, prototype->secondWeapon}, personage, &CPersonage::AddToList2);
  AddSpellScrolls(*m_ItemManager, m_SpellManager, prototype->spellList, personage);
  personage.basePrototypeName = personage.prototypeName;
  return 1;
}

// Meant to follow BuildPersonage. Equipment stays, while money and experience are added to what is
// there, so applying the template twice would count them twice.
int CParty::ApplyHeroTemplate(CPersonage& personage) {
  const SPlayerHeroRecord* record = g_unitDatabase.FindPlayerHero(personage.prototypeName.c_str());
  if (!record) return 0;
  EnsureManagers();
  // The record's kit takes the place of the prototype's: its weapons too,
  // which a built personage holds in hand.
  personage.spells.clear();
  personage.quickItems.clear();
  personage.weapons.clear();
  AddSpellScrolls(*m_ItemManager, m_SpellManager, record->spells, personage);
  AddMadeItems(*m_ItemManager, record->weapons, personage, &CPersonage::AddToList2);
  AddMadeItems(*m_ItemManager, record->quickItems, personage, &CPersonage::AddToList1);
  // The record's purse stays within the money's range.
  m_Money = int32_t(std::clamp<int64_t>(int64_t(m_Money) + record->money, 0, INT32_MAX));
  personage.params.AddExperience(record->experience);
  personage.basePrototypeName = personage.prototypeName;
  return 1;
}

void CParty::MarkLocationZones() {
  const SScenarioZone* zone = g_ScenarioTable.FindZone(m_ZoneName.c_str());
  // Only an edge zone marks anything, and of the zones its exits lead to only those of the game
  // kind.
  if (!zone || zone->kind != SScenarioZone::kEdge) return;
  for (const SZoneExit& exit : zone->exits) {
    const SScenarioZone* target = g_ScenarioTable.FindZone(exit.targetZone.c_str());
    if (!target || target->kind != SScenarioZone::kGame) continue;
    const CString name = "z." + target->name;
    // Sets the variable only while it is 0, so a value that is already there, such as 2, is not
    // put back to 1.
    if (m_Variables.Get(name) == 0.0f) m_Variables.Set(name, 1.0f);
  }
}

CPersonage* CParty::FindPersonageByUnit(int32_t unitKey) {
  // The first match wins; personages without an object name share the key -1.
  for (CPersonage& personage : m_Personages)
    if (personage.unitKey == unitKey) return &personage;
  return nullptr;
}

int CParty::RemovePersonageOfUnit(int32_t unitKey) {
  for (auto it = m_Personages.begin(); it != m_Personages.end(); ++it)
    if (it->unitKey == unitKey) {
      // The erase invalidates the iterator, so the loop is left at once and one personage goes per
      // call.
      m_Personages.erase(it);
      return 1;
    }
  return 0;
}

// ---------------------------------------------------------------------------
// CPartyFileList

void CPartyFileList::Scan() {
  m_Entries.clear();
  m_ScannedFiles.clear();
  for (const plat::FileEntry& file : plat::ListFiles(m_Folder + "*.mp")) {
    if (file.isFolder || m_Entries.size() >= kMaxEntries) continue;
    auto entry = std::make_unique<SPartyFileEntry>();
    if (!entry->party.LoadFromFile(m_Folder, file.name)) continue;
    // Variables are dropped here, so SaveAll writes the listed parties back without them.
    entry->party.m_Variables.Clear();
    if (entry->party.m_Personages.size() != 1) continue;
    entry->fileName = file.name;
    // Records the names that became entries. SaveAll deletes only files named here, so a file
    // skipped above is never removed by it.
    m_ScannedFiles.push_back(file.name);
    m_Entries.push_back(std::move(entry));
  }
}

void CPartyFileList::SetCurrent(const SPartyFileEntry& entry) {
  // A separate copy: later changes to m_Current don't reach the entry, and SaveAll writes the
  // entries only.
  m_Current.party.CopyFrom(entry.party);
  m_Current.fileName = entry.fileName;
}

// Writes the entries first and deletes afterwards. One failed write makes the result 0 but doesn't
// stop the others.
int CPartyFileList::SaveAll() {
  if (m_Folder.empty()) return 0;
  plat::MakeFolder(m_Folder);
  int result = 1;
  // A listed file of a name the game does not write (a hero the user named
  // "hero.mp") is left as it is: writing it would delete it.
  for (auto& entry : m_Entries)
    if (HasNumberedName(entry->fileName) && !entry->party.SaveToFile(m_Folder, entry->fileName)) result = 0;
  auto named = [](const auto& names, const CString& name) {
    return std::any_of(names.begin(), names.end(), [&](const CString& each) { return each == name; });
  };
  CStringArray written;
  // Takes the names of all entries, also of those skipped or not written, so their files survive
  // the clean-up. If 1.mp and 2.mp were scanned and the entry of 2.mp was removed since, 1.mp is
  // in this list and 2.mp is deleted.
  for (const auto& entry : m_Entries) written.push_back(entry->fileName);
  // Only then the files of removed entries go. A file the scan did not list
  // (damaged, of a newer version, or not a single hero) is the user's: it
  // stays where it is.
  for (const plat::FileEntry& file : plat::ListFiles(m_Folder + "*.mp")) {
    if (file.isFolder || named(written, file.name)) continue;
    if (named(m_ScannedFiles, file.name))
      plat::DeleteFile(m_Folder + file.name);
    else
      LogChannel(kLogEvent) << "Hero file \"" << m_Folder << file.name << "\" left in place: it was not listed"
                            << std::endl;
  }
  // The next call compares with this list, so an entry added now and removed later has its file
  // deleted then.
  m_ScannedFiles = std::move(written);
  return result;
}
