#pragma once
// CBaseManager: a game object that owns game objects by an integer key.
// It creates them by kind (from a per-kind pool of released objects or through
// its factory), registers them under given or fresh keys, takes them back into
// the pool at their last release, and saves and loads its instances and their
// states. Keys are how packets, saves and scripts name objects.
#include <cstdint>
#include <deque>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/GameBase.h"

// Ordinary keys lie in [0, 2000000000); keys made from names in
// [1000000000, 1999999999]; -1 means none.
constexpr int32_t kKeyNone = -1;
constexpr int32_t kKeyLimit = 2000000000;
constexpr int32_t kNamedKeyBase = 1000000000;
// Key that ends an instance-state stream (a real instance under it is escaped).
constexpr int32_t kStateStreamEnd = -1313;

// Key of a name: a hash of its bytes with ASCII letters folded to upper case,
// so the same name gives the same key on every machine and in every locale.
int32_t NameToKey(const char* name);
bool IsNamedKey(int32_t key);

// Key-to-object hash map that remembers the largest key ever stored.
class CObjectHashMap {
 public:
  using Map = std::unordered_map<int32_t, CGameBase*>;

  CGameBase* Lookup(int32_t key) const;
  bool Contains(int32_t key) const { return m_Map.count(key) != 0; }
  // Stores the object under the key; returns the object stored before, or null.
  CGameBase* SetAt(int32_t key, CGameBase* object);
  // Removes the key; returns its object, or null.
  CGameBase* RemoveKey(int32_t key);
  void RemoveAll();
  void Reserve(std::size_t n) { m_Map.reserve(n); }
  int GetCount() const { return static_cast<int>(m_Map.size()); }
  int32_t GetTopKey() const { return m_TopKey; }
  const Map& GetMap() const { return m_Map; }

  // Releases every object of the map, then empties it.
  static void ReleaseAll(CObjectHashMap& map);

 private:
  Map m_Map;
  int32_t m_TopKey = 0;
};

class CBaseManagerIterator;

class CBaseManager : public CGameBase {
 public:
  using InstanceList = std::list<CGameBase*>;

  CBaseManager();
  ~CBaseManager() override;

  // CGameBase
  int Create() override;
  void Destroy() override;
  // Reads the instance set written by Save; 0 when the stream is short or
  // names a kind this manager cannot make.
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;

  // Stores the world and prepares the manager; 1 on success, 0 otherwise.
  virtual int AttachWorld(CWorld* world);
  // The factory of the derived manager: a new object of the kind, or null.
  virtual CGameBase* CreateByKind(int32_t kind) = 0;
  virtual void ClearInstances();
  // Resource operations; only a resource manager gives them a body.
  virtual int OpenArchive(const char* path);
  virtual int CloseArchive(const char* path);
  virtual int CloseAllArchives();
  virtual void* GetEntry(const char* name, int* size);
  virtual bool CloseFile(void* block);
  virtual int HasEntry(const char* name);
  virtual void FreeCaches();
  // Makes (or reuses) an object of the kind, registers it under the key
  // (-1: a fresh key) and creates it. Null when the kind cannot be made.
  virtual CGameBase* CreateObject(int32_t kind, int32_t key);
  // Takes an unreferenced object back into its kind's pool.
  virtual void RemoveObject(CGameBase* object);

  CGameBase* Find(int32_t key) const { return m_Instances.Lookup(key); }
  int32_t FindFirstFreeKey(int32_t low, int32_t high) const;
  // Registers under a fresh key and returns it; no free key is fatal.
  int32_t RegisterInstant(CGameBase* object);
  // Registers under the key; returns the object that held the key before.
  CGameBase* RegisterWithKey(int32_t key, CGameBase* object);
  // Takes the key's object out of the table. A held one stays with this
  // manager (its last release pools it) and is orphaned with the rest if the
  // manager goes first.
  CGameBase* Unregister(int32_t key);
  // Forgets an object of this manager that is being deleted.
  void Forget(CGameBase* object) { m_Departed.erase(object); }

  CGameBase* TakeFromPool(int32_t kind);
  void PutIntoPool(CGameBase* object);
  void FreePools();
  int GetPoolSize(int32_t kind) const;

  void SaveStates(CSave& stream);
  // Reads the states written by SaveStates; 0 when it stops early (an
  // unregistered key, a failed instance load or a short stream).
  int LoadStates(CSave& stream);
  void ReleaseListed();

  int GetInstanceCount() const { return static_cast<int>(m_List.size()); }
  const InstanceList& GetInstanceList() const { return m_List; }
  const CObjectHashMap& GetInstanceMap() const { return m_Instances; }
  int32_t GetTopKey() const { return m_Instances.GetTopKey(); }
  int32_t GetLastKey() const { return m_LastKey; }
  void SetKeyRange(int32_t low, int32_t high) {
    m_KeyLow = low;
    m_KeyHigh = high;
  }
  CWorld* GetAttachedWorld() const { return m_World; }

  // Called when the manager is destroyed while an instance is still held
  // elsewhere. The instance is then left to its holders, detached from the
  // manager; its last release deletes it. The default handler asserts in
  // debug builds. Returns the previous handler.
  using HeldInstanceHandler = void (*)(CBaseManager& manager, CGameBase& object);
  static HeldInstanceHandler SetHeldInstanceHandler(HeldInstanceHandler handler);

 private:
  friend class CBaseManagerIterator;
  void Unlist(int32_t key);
  void ClearList();
  void DestroyListed();
  // Remembers an object of this manager that left the key table.
  void Depart(CGameBase* object);
  void Orphan(CGameBase* object);

  CObjectHashMap m_Instances;
  InstanceList m_List;
  std::unordered_map<int32_t, InstanceList::iterator> m_Positions;
  std::unordered_map<int32_t, std::deque<CGameBase*>> m_Pools;
  // Objects of this manager outside the key table that someone still holds.
  std::unordered_set<CGameBase*> m_Departed;
  // Walks in progress: removing an instance moves any of them past it.
  std::vector<CBaseManagerIterator*> m_Iterators;
  int32_t m_KeyLow = 0;
  int32_t m_KeyHigh = kKeyLimit;
  int32_t m_LastKey = -1;
  CWorld* m_World = nullptr;
};

// Walks a manager's instances in registration order, holding one count on
// the manager while it walks. Instances may leave the list during the walk.
class CBaseManagerIterator {
 public:
  CBaseManagerIterator() = default;
  explicit CBaseManagerIterator(CBaseManager* manager) { Start(manager); }
  CBaseManagerIterator(const CBaseManagerIterator&) = delete;
  CBaseManagerIterator& operator=(const CBaseManagerIterator&) = delete;
  ~CBaseManagerIterator() { Stop(); }

  CGameBase* Start(CBaseManager* manager);
  CGameBase* Begin(CBaseManager* manager) { return Start(manager); }
  CGameBase* Next();
  void Stop();

 private:
  friend class CBaseManager;
  CBaseManager* m_Manager = nullptr;
  CBaseManager::InstanceList::iterator m_Position;
};

// Writes each object as byte 1, key, kind, user word and its state; then byte 0.
template <class Container>
void WriteObjectList(const Container& list, CSave& stream);
void WriteObjectEntry(CGameBase& object, CSave& stream);
void WriteObjectListEnd(CSave& stream);

template <class Container>
void WriteObjectList(const Container& list, CSave& stream) {
  for (auto& entry : list) {
    CGameBase* object = &*entry;
    WriteObjectEntry(*object, stream);
  }
  WriteObjectListEnd(stream);
}
