/*
 * Keeps game objects in a table by key, in a list in registration order, and in pools once they
 * are released. Registration fills the map, the list and the list positions together, and
 * Unregister empties them together. CreateObject goes from pool or factory through the table to
 * the object's Create; RemoveObject goes back through Destroy into the pool. Objects that leave
 * the table without being pooled are remembered as departed, so that Destroy can detach those
 * still held. Load has to run before LoadStates, which finds each object by its key.
 */
#include "foundation/BaseManager.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "foundation/Save.h"
#include "platform/Crt.h"
#include "foundation/FatalError.h"

namespace {

// Tries before the search gives up; in a nearly full range it may report no key although one is
// left.
constexpr int kRandomProbes = 100000;
// Bytes of one entry written by CBaseManager::Save: key, kind, user word.
constexpr int64_t kInstanceEntryBytes = 12;

void DefaultHeldInstanceHandler(CBaseManager& manager, CGameBase& object) {
  // No virtual call on the manager: this runs from its destructor too.
  std::fprintf(stderr, "manager %p destroyed while instance %d (kind %d) is still held\n", static_cast<void*>(&manager),
               static_cast<int>(object.m_Key), static_cast<int>(object.m_Kind));
  assert(!"a manager was destroyed while one of its instances is still held");
}

CBaseManager::HeldInstanceHandler g_HeldInstanceHandler = DefaultHeldInstanceHandler;

[[noreturn]] void NoFreeKey() { FatalError("CBaseManager::RegisterInstant.\n Can't find first free key.\n"); }

}  // namespace

// Each step multiplies by 5 and adds the byte, wrapping at 32 bits: "ab" folds to "AB", 65 * 5 +
// 66 = 391, key 1000000391. Different names can share a key: "AF" and "BA" both hash to 395.
int32_t NameToKey(const char* name) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    unsigned c = *p;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    h = h * 5 + c;
  }
  return kNamedKeyBase + static_cast<int32_t>(h % 1000000000u);
}

bool IsNamedKey(int32_t key) { return key >= kNamedKeyBase && key < kKeyLimit; }

// ---------------------------------------------------------------------------
// CObjectHashMap

CGameBase* CObjectHashMap::Lookup(int32_t key) const {
  auto it = m_Map.find(key);
  return it == m_Map.end() ? nullptr : it->second;
}

// The top key only rises here, and RemoveKey leaves it alone, so a removed key is not soon handed
// out again.
CGameBase* CObjectHashMap::SetAt(int32_t key, CGameBase* object) {
  CGameBase*& slot = m_Map[key];
  CGameBase* previous = slot;
  slot = object;
  if (key > m_TopKey) m_TopKey = key;
  return previous;
}

CGameBase* CObjectHashMap::RemoveKey(int32_t key) {
  auto it = m_Map.find(key);
  if (it == m_Map.end()) return nullptr;
  CGameBase* object = it->second;
  m_Map.erase(it);
  return object;
}

void CObjectHashMap::RemoveAll() {
  m_Map.clear();
  m_TopKey = 0;
}

void CObjectHashMap::ReleaseAll(CObjectHashMap& map) {
  // A release may reach back into this map (a manager's own instance map).
  std::vector<CGameBase*> objects;
  objects.reserve(map.m_Map.size());
  for (auto& entry : map.m_Map) objects.push_back(entry.second);
  for (CGameBase* object : objects)
    if (object) object->Release();
  map.RemoveAll();
}

// ---------------------------------------------------------------------------
// CBaseManager

CBaseManager::HeldInstanceHandler CBaseManager::SetHeldInstanceHandler(HeldInstanceHandler handler) {
  // One handler serves all managers; null brings the default back.
  HeldInstanceHandler previous = g_HeldInstanceHandler;
  g_HeldInstanceHandler = handler ? handler : DefaultHeldInstanceHandler;
  return previous;
}

CBaseManager::CBaseManager() { m_Instances.Reserve(100); }

CBaseManager::~CBaseManager() {
  CBaseManager::Destroy();
  // An iterator may outlive the manager; with a null manager its Next and Stop do nothing.
  for (CBaseManagerIterator* it : m_Iterators) it->m_Manager = nullptr;
}

// Resets the key range too, so a narrower one has to be set after this call.
int CBaseManager::Create() {
  m_KeyLow = 0;
  m_KeyHigh = kKeyLimit;
  FreePools();
  m_Instances.RemoveAll();
  ClearList();
  m_Instances.Reserve(1024);
  m_Positions.reserve(1024);
  m_Pools.reserve(256);
  return 1;
}

int CBaseManager::AttachWorld(CWorld* world) {
  // Stored before Create runs, so that an override of Create can already use the world.
  m_World = world;
  if (!Create()) {
    m_World = nullptr;
    return 0;
  }
  return 1;
}

// Walks are moved to the end first: clearing the list invalidates positions at its elements, but
// not the end position.
void CBaseManager::ClearList() {
  for (CBaseManagerIterator* it : m_Iterators) it->m_Position = m_List.end();
  m_List.clear();
  m_Positions.clear();
}

// Null is let through because RegisterWithKey passes it when the key was free.
void CBaseManager::Depart(CGameBase* object) {
  if (object != nullptr && object->m_Manager == this) m_Departed.insert(object);
}

void CBaseManager::Orphan(CGameBase* object) {
  // The handler comes first, while the object still has the key and manager it may want to report.
  g_HeldInstanceHandler(*this, *object);
  object->m_Manager = nullptr;
  object->m_Key = kKeyNone;
  object->m_Orphaned = true;
}

// Walks a copy, since Destroy and Release may take instances off the list.
void CBaseManager::DestroyListed() {
  // The extra count keeps every instance alive through all the Destroy calls;
  // instances nobody else holds then reach 0 and go into the pool.
  std::vector<CGameBase*> objects(m_List.begin(), m_List.end());
  for (CGameBase* object : objects) object->AddRef();
  for (CGameBase* object : objects) object->Destroy();
  for (CGameBase* object : objects) object->Release();
}

void CBaseManager::Destroy() {
  DestroyListed();
  ClearList();

  // Whatever is still registered, or left the table while held, is held
  // elsewhere. Deleting it would leave its holders dangling: detach it
  // instead, and let the last release delete it.
  std::vector<CGameBase*> held;
  for (auto& entry : m_Instances.GetMap()) held.push_back(entry.second);
  m_Instances.RemoveAll();
  for (CGameBase* object : m_Departed) {
    if (object->m_Manager != this) continue;
    // One nobody holds belongs to whoever took it out of the table.
    if (object->m_RefCount > 0)
      held.push_back(object);
    else
      object->m_Manager = nullptr;
  }
  m_Departed.clear();
  // The tables are empty by now, so a handler that looks into the manager does not find the
  // instances being detached.
  for (CGameBase* object : held) Orphan(object);

  // Comes after DestroyListed, whose last releases may have filled the pools again.
  FreePools();
  m_World = nullptr;
}

// Unlike Destroy, this keeps the world and the pools, and instances held elsewhere keep this
// manager.
void CBaseManager::ClearInstances() {
  DestroyListed();
  // What is still registered is held elsewhere.
  for (auto& entry : m_Instances.GetMap()) Depart(entry.second);
  m_Instances.RemoveAll();
  ClearList();
}

int CBaseManager::OpenArchive(const char*) { return 0; }
int CBaseManager::CloseArchive(const char*) { return 0; }
int CBaseManager::CloseAllArchives() { return 0; }
void* CBaseManager::GetEntry(const char*, int*) { return nullptr; }
bool CBaseManager::CloseFile(void*) { return false; }
int CBaseManager::HasEntry(const char*) { return 0; }
void CBaseManager::FreeCaches() {}

// The range is low up to, but not including, high. With the full range and a top key of 41 the
// result is 42; on an empty table it is 1. Random probing starts only when the top key lies below
// low or has reached the end of the range.
int32_t CBaseManager::FindFirstFreeKey(int32_t low, int32_t high) const {
  if (high <= low) return kKeyNone;
  // Held in 64 bits so that adding 1 cannot overflow.
  int64_t top = m_Instances.GetTopKey();
  // Normal case: count up above the largest key ever registered.
  if (low <= top && top + 1 < high) return static_cast<int32_t>(top + 1);
  int64_t range = static_cast<int64_t>(high) - low;
  for (int probe = 0; probe < kRandomProbes; ++probe) {
    // The first draw is scaled by 32768 and the second added below it, so the offset can go beyond
    // what a single draw gives.
    int64_t r = static_cast<int64_t>(plat::CrtRand()) * 32768;
    r += plat::CrtRand();
    int64_t v = low + r % range;
    if (v == 0) continue;
    if (!m_Instances.Contains(static_cast<int32_t>(v))) return static_cast<int32_t>(v);
  }
  return kKeyNone;
}

int32_t CBaseManager::RegisterInstant(CGameBase* object) {
  int32_t key = FindFirstFreeKey(m_KeyLow, m_KeyHigh);
  if (key == kKeyNone) NoFreeKey();
  RegisterWithKey(key, object);
  return key;
}

// If A holds key 5 and B is registered under 5, B takes A's place in the list and A is returned,
// departed but with its m_Key still 5. Registering an object again under its own key returns null,
// so the caller does not mistake it for a displaced one.
CGameBase* CBaseManager::RegisterWithKey(int32_t key, CGameBase* object) {
  // An object moving to a new key leaves its old one.
  if (object->m_Manager == this && object->m_Key != key && Find(object->m_Key) == object) Unregister(object->m_Key);

  auto position = m_Positions.find(key);
  if (position == m_Positions.end()) {
    m_Positions.emplace(key, m_List.insert(m_List.end(), object));
  } else {
    // The new object takes over the place of the one that held the key.
    *position->second = object;
  }
  CGameBase* previous = m_Instances.SetAt(key, object);
  // The link to the former manager is overwritten below, so its departed set is told first.
  if (object->m_Manager != nullptr && object->m_Manager != this) object->m_Manager->Forget(object);
  m_Departed.erase(object);
  if (previous != object) Depart(previous);
  object->m_Key = key;
  object->m_Manager = this;
  object->m_Orphaned = false;
  m_LastKey = key;
  return previous == object ? nullptr : previous;
}

// A walk about to return the removed instance steps on before the erase invalidates its position:
// with A, B, C and B removed, it goes on with C.
void CBaseManager::Unlist(int32_t key) {
  auto position = m_Positions.find(key);
  if (position == m_Positions.end()) return;
  for (CBaseManagerIterator* it : m_Iterators)
    if (it->m_Position == position->second) ++it->m_Position;
  m_List.erase(position->second);
  m_Positions.erase(position);
}

// The object keeps its old m_Key, so that number alone does not prove it is registered; callers
// compare Find(m_Key) with the object.
CGameBase* CBaseManager::Unregister(int32_t key) {
  CGameBase* object = m_Instances.RemoveKey(key);
  if (object) {
    Unlist(key);
    Depart(object);
  }
  return object;
}

// A pooled object is reused oldest first and gets its flags and kind set anew before it is
// registered.
CGameBase* CBaseManager::CreateObject(int32_t kind, int32_t key) {
  CGameBase* object = TakeFromPool(kind);
  if (!object) object = CreateByKind(kind);
  if (!object) return nullptr;
  object->m_Flags = 0;
  object->m_Kind = kind;
  if (key == kKeyNone) {
    key = FindFirstFreeKey(m_KeyLow, m_KeyHigh);
    if (key == kKeyNone) {
      PutIntoPool(object);  // not lost when a test sink returns from the fatal error
      NoFreeKey();
    }
    RegisterWithKey(key, object);
  } else {
    CGameBase* displaced = RegisterWithKey(key, object);
    // Nobody would ever give an unheld displaced object back.
    if (displaced && displaced->m_RefCount == 0) RemoveObject(displaced);
  }
  // Runs last, so that the object already has its key and manager.
  object->Create();
  return object;
}

void CBaseManager::RemoveObject(CGameBase* object) {
  if (object == nullptr || object->m_RefCount != 0) return;
  // Only this very object leaves the key (another may have taken it over).
  if (Find(object->m_Key) == object) Unregister(object->m_Key);
  object->Destroy();
  // Unregister has just listed the object as departed, and a pooled one must not stay there.
  m_Departed.erase(object);
  object->m_Manager = nullptr;
  PutIntoPool(object);
}

// The pool owns the object from here on. The key is cleared last because Unregister needs it.
void CBaseManager::PutIntoPool(CGameBase* object) {
  if (Find(object->m_Key) == object) Unregister(object->m_Key);
  m_Pools[object->m_Kind].push_back(object);
  object->m_Key = kKeyNone;
}

CGameBase* CBaseManager::TakeFromPool(int32_t kind) {
  auto pool = m_Pools.find(kind);
  if (pool == m_Pools.end() || pool->second.empty()) return nullptr;
  CGameBase* object = pool->second.front();
  pool->second.pop_front();
  return object;
}

void CBaseManager::FreePools() {
  // Moved out first, so a destructor that reaches back finds empty pools instead of one being
  // walked.
  auto pools = std::move(m_Pools);
  m_Pools.clear();
  for (auto& pool : pools)
    for (CGameBase* object : pool.second) delete object;
}

int CBaseManager::GetPoolSize(int32_t kind) const {
  auto pool = m_Pools.find(kind);
  return pool == m_Pools.end() ? 0 : static_cast<int>(pool->second.size());
}

// Writes in list order, so loading into an empty manager restores the order. Three instances take
// 4 + 3 * 12 = 40 bytes.
void CBaseManager::Save(CSave& stream) {
  stream.Write<int32_t>(static_cast<int32_t>(m_List.size()));
  for (CGameBase* object : m_List) {
    stream.Write<int32_t>(object->m_Key);
    stream.Write<int32_t>(object->m_Kind);
    stream.Write<int32_t>(object->m_UserWord);
  }
}

// Instances already registered stay, unless an entry names their key, and those made before a
// failure stay too.
int CBaseManager::Load(CSave& stream) {
  FreePools();
  int32_t count = 0;
  if (!stream.Read(count) || count < 0) return 0;
  // Checks the count against the bytes left before making anything. The product needs 64 bits:
  // 400000000 entries would be 4800000000 bytes.
  int64_t remaining = static_cast<int64_t>(stream.GetSize()) - static_cast<int64_t>(stream.GetPosition());
  if (static_cast<int64_t>(count) * kInstanceEntryBytes > remaining) return 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t key = 0, kind = 0, userWord = 0;
    if (!stream.Read(key) || !stream.Read(kind) || !stream.Read(userWord)) return 0;
    CGameBase* object = CreateObject(kind, key);
    if (!object) return 0;
    object->m_UserWord = userWord;
  }
  return 1;
}

void CBaseManager::SaveStates(CSave& stream) {
  for (CGameBase* object : m_List) {
    stream.Write<int32_t>(object->m_Key);
    // The byte after this key tells a real instance (1) from the end of the stream (0).
    if (object->m_Key == kStateStreamEnd) stream.Write<uint8_t>(1);
    object->Save(stream);
  }
  stream.Write<int32_t>(kStateStreamEnd);
  stream.Write<uint8_t>(0);
}

// A record carries no length, so an unknown key cannot be skipped and ends the load. States read
// before that remain applied.
int CBaseManager::LoadStates(CSave& stream) {
  for (;;) {
    int32_t key = 0;
    if (!stream.Read(key)) return 0;
    if (key == kStateStreamEnd) {
      uint8_t more = 0;
      if (!stream.Read(more)) return 0;
      if (more == 0) return 1;
    }
    CGameBase* object = Find(key);
    if (!object) return 0;
    if (!object->Load(stream)) return 0;
  }
}

void CBaseManager::ReleaseListed() {
  // Releasing one instance may release others (it held them): walk the keys
  // and look each one up again.
  std::vector<int32_t> keys;
  keys.reserve(m_List.size());
  for (CGameBase* object : m_List) keys.push_back(object->m_Key);
  for (int32_t key : keys) {
    CGameBase* object = Find(key);
    if (object != nullptr && object->m_RefCount == 0) {
      // Only unheld instances get here; the count of 1 lets Release see a last release.
      object->m_RefCount = 1;
      object->Release();
    }
  }
}

// ---------------------------------------------------------------------------
// CBaseManagerIterator

CGameBase* CBaseManagerIterator::Start(CBaseManager* manager) {
  // Leaves any earlier walk first, so the iterator is listed and counted only once.
  Stop();
  if (!manager) return nullptr;
  m_Manager = manager;
  ++m_Manager->m_RefCount;
  m_Manager->m_Iterators.push_back(this);
  m_Position = m_Manager->m_List.begin();
  return Next();
}

CGameBase* CBaseManagerIterator::Next() {
  if (!m_Manager || m_Position == m_Manager->m_List.end()) return nullptr;
  // The position moves on before the instance is handed out, so the caller may remove that
  // instance at once. After the last one it stands at the end, and instances added later are not
  // reached.
  return *m_Position++;
}

void CBaseManagerIterator::Stop() {
  if (!m_Manager) return;
  auto& walks = m_Manager->m_Iterators;
  walks.erase(std::find(walks.begin(), walks.end(), this));
  // Lowered directly and not through Release, so the end of a walk never deletes the manager.
  --m_Manager->m_RefCount;
  m_Manager = nullptr;
}

// ---------------------------------------------------------------------------

void WriteObjectEntry(CGameBase& object, CSave& stream) {
  stream.Write<uint8_t>(1);
  stream.Write<int32_t>(object.m_Key);
  stream.Write<int32_t>(object.m_Kind);
  stream.Write<int32_t>(object.m_UserWord);
  object.Save(stream);
}

void WriteObjectListEnd(CSave& stream) { stream.Write<uint8_t>(0); }
