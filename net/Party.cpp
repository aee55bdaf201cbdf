// STAND-IN: see net/Party.h.
#include "net/Party.h"

#include <algorithm>
#include <vector>

#include "foundation/Isaac.h"
#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "platform/Files.h"
#include "world/SaveBlock.h"

namespace {

uint32_t Remaining(CSave& stream) {
  const uint32_t size = stream.GetSize(), at = stream.GetPosition();
  return at < size ? size - at : 0;
}

template <class T>
T* MakeAttached(CWorld* world) {
  T* manager = new T;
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
  delete object;
  object = nullptr;
}

// Checks a manager's instance table before the manager reads it: the count
// within the limit and the bytes left, no key twice and none already taken.
bool CheckInstanceTable(CSave& stream, CBaseManager& manager, int32_t limit) {
  const uint32_t start = stream.GetPosition();
  int32_t count = 0;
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
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) good = false;
  }
  if (!good) return false;
  stream.Seek(start);
  return true;
}

}  // namespace

CParty::CParty() = default;

CParty::~CParty() {
  if (m_ItemManager) Clear(true, true);
  Destroy();
}

int CParty::Create() { return Init(); }
const char* CParty::GetClassName() const { return "CParty"; }
int CParty::GetClassId() const { return kClassId; }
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
  if (!m_ItemManager) MakeManagers();
}

void CParty::Destroy() {
  m_Personages.clear();
  m_Inventory.clear();
  DestroyManagers();
}

void CParty::DestroyManagers() {
  m_Personages.clear();
  m_Inventory.clear();
  if (m_ItemConstructor) m_ItemConstructor->Destroy();
  if (m_SpellConstructor) m_SpellConstructor->Destroy();
  Delete(m_ItemConstructor);
  Delete(m_SpellConstructor);
  Delete(m_ItemManager);
  Delete(m_SpellManager);
}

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
  if (&other == this) return;
  Clear(true);
  CMemorySave image;
  const_cast<CParty&>(other).Save(image, true);
  image.Seek(0);
  Load(image, true);
}

void CParty::CopyFrom(const CGameBase& other) {
  if (auto* party = dynamic_cast<const CParty*>(&other)) CopyFrom(*party);
}

CItem* CParty::CreateItem(CItem* description) {
  if (!description) return nullptr;
  EnsureManagers();
  const uint32_t word = description->GetTypeWord();
  CItem* copy =
      m_ItemManager->CreateItemOfKind(description->GetKind(), int32_t(word >> 16), int32_t(word & 0xFFFF), -1);
  if (copy) description->CopyTo(*copy, m_SpellManager);
  return copy;
}

void CParty::Save(CSave& stream) { Save(stream, true); }
int CParty::Load(CSave& stream) { return Load(stream, true); }

void CParty::Save(CSave& stream, bool withVariables) {
  EnsureManagers();
  stream.WriteString(m_ZoneName);
  stream.Write<int32_t>(m_Entry);
  m_ItemManager->Save(stream);
  m_SpellManager->Save(stream);
  m_ItemManager->SaveStates(stream);
  m_SpellManager->SaveStates(stream);
  stream.Write<int32_t>(int32_t(m_Inventory.size()));
  for (const auto& item : m_Inventory) stream.Write<int32_t>(item ? item->GetKey() : -1);
  stream.Write<int32_t>(int32_t(m_Personages.size()));
  for (const CPersonage& personage : m_Personages) {
    stream.WriteString(personage.displayName);
    stream.WriteString(personage.objectName);
    stream.WriteString(personage.prototypeName);
  }
  if (withVariables) m_Variables.Save(stream);
  const uint32_t pad = IsaacNext(g_IsaacState);
  stream.Write<int32_t>(int32_t(uint32_t(m_Money) ^ pad));
  stream.Write<int32_t>(int32_t(pad));
}

int CParty::Load(CSave& stream, bool withVariables) {
  EnsureManagers();
  Clear(withVariables);
  m_ZoneName = stream.ReadCString();
  stream.Read(m_Entry);
  if (!CheckInstanceTable(stream, *m_ItemManager, kMaxManagerObjects) || !m_ItemManager->Load(stream)) return 0;
  if (!CheckInstanceTable(stream, *m_SpellManager, kMaxManagerObjects) || !m_SpellManager->Load(stream)) return 0;
  if (!m_ItemManager->LoadStates(stream) || !m_SpellManager->LoadStates(stream)) return 0;
  int32_t n = 0;
  if (!stream.Read(n) || n < 0 || n > kMaxInventory || uint32_t(n) > Remaining(stream) / 4) return 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t key = -1;
    stream.Read(key);
    CGameBase* found = key == -1 ? nullptr : m_ItemManager->Find(key);
    m_Inventory.emplace_back(dynamic_cast<CItem*>(found));
  }
  int32_t count = 0;
  if (!stream.Read(count) || count < 0 || count > kMaxPersonages || uint32_t(count) > Remaining(stream) / 3) return 0;
  m_Personages.resize(size_t(count));
  for (CPersonage& personage : m_Personages) {
    personage.displayName = stream.ReadCString();
    personage.objectName = stream.ReadCString();
    personage.prototypeName = stream.ReadCString();
  }
  if (withVariables && !m_Variables.Load(stream)) return 0;
  int32_t money = 0;
  stream.Read(money);
  if (stream.version >= 108) {
    int32_t pad = 0;
    stream.Read(pad);
    money = int32_t(uint32_t(money) ^ uint32_t(pad));
  }
  m_Money = money;
  m_ItemManager->ReleaseListed();
  m_SpellManager->ReleaseListed();
  return stream.ok ? 1 : 0;
}

void CParty::Serialize(CTagStream& stream, uint8_t tag) {
  CMemorySave block;
  if (stream.IsReading()) {
    stream.SerializeMemorySave(tag, block);
    block.version = stream.GetVersion();
    block.Seek(0);
    Load(block, true);
  } else {
    Save(block, true);
    stream.SerializeMemorySave(tag, block);
  }
}

CItem* CParty::AddItem(CItem* item, bool wholeCount, bool stack) {
  if (!item) return nullptr;
  const int32_t amount = wholeCount ? item->m_Count : 1;
  if (stack) {
    for (auto& held : m_Inventory)
      if (held && held->IsEqual(*item)) {
        held->m_Count += amount;
        return held;
      }
  }
  CItem* copy = CreateItem(item);
  if (!copy) return nullptr;
  copy->m_Count = amount;
  m_Inventory.emplace_back(copy);
  return copy;
}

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
  for (size_t i = m_Inventory.size(); i-- > 0;)
    if (m_Inventory[i] && m_Inventory[i]->GetClassId() == CItemQuest::kClassId)
      m_Inventory.erase(m_Inventory.begin() + static_cast<std::ptrdiff_t>(i));
}

int CParty::SaveToFile(const CString& folder, const CString& fileName) {
  CMemorySave image, file;
  image.version = kSaveVersion;
  Save(image, true);
  WriteSaveBlock(file, kSaveTagHeroParty, kSaveVersion, image);
  plat::MakeFolder(folder);
  return plat::WriteWholeFile(folder + fileName, file.GetBuffer(), file.GetSize()) ? 1 : 0;
}

CPersonage* CParty::AddPersonage(const char* objectName, const char* prototypeName, const char* displayName) {
  CPersonage& personage = m_Personages.emplace_back();
  personage.objectName = objectName ? objectName : "";
  personage.prototypeName = prototypeName ? prototypeName : "";
  personage.displayName = displayName ? displayName : "";
  return &personage;
}
