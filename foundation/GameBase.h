#pragma once
// CGameBase: the root of every game object and of every manager. Objects are
// reference counted and owned by a keyed manager (CBaseManager); the last
// release gives an object back to its manager's pool.
#include <cstdint>

#include "foundation/Types.h"

class CBaseManager;
class CSave;
class CWorld;
class CWorldBase;

class CGameBase {
 public:
  CGameBase() = default;
  CGameBase& operator=(const CGameBase&) = delete;

  // Slot order of the virtual operations is part of the design; keep it.
  virtual ~CGameBase();
  // Copies flags, kind and user word (never key, count or manager).
  virtual void CopyFrom(const CGameBase& other);
  virtual int Create() = 0;
  virtual void Destroy() = 0;
  // Drops one reference; at zero the owning manager takes the object back.
  virtual void Release();
  virtual void Detach() {}
  // The per-step tick.
  virtual int Segment() { return 0; }
  virtual CString GetName() const { return "noname"; }
  virtual CString GetDescription() const { return "nodesc"; }
  // Reads the object's own state; non-zero on success.
  virtual int Load(CSave& stream);
  virtual void Save(CSave& stream);
  virtual const char* GetClassName() const = 0;
  virtual int GetClassId() const = 0;

  void AddRef() { ++m_RefCount; }
  int32_t GetRefCount() const { return m_RefCount; }
  int32_t GetKey() const { return m_Key; }
  int32_t GetKind() const { return m_Kind; }
  uint32_t GetFlags() const { return m_Flags; }
  int32_t GetUserWord() const { return m_UserWord; }
  void SetUserWord(int32_t value) { m_UserWord = value; }
  CBaseManager* GetManager() const { return m_Manager; }
  // Returns the previous manager.
  CBaseManager* SetManager(CBaseManager* manager);

  // The world interface of the owning manager (no check for a missing manager).
  CWorld* GetManagerWorld() const;
  // The owning manager's world as a CWorldBase, or null when it has none.
  // Defined with the world interface (world/), which knows CWorld::AsWorldBase.
  CWorldBase* GetWorld() const;

  // True once the object's manager went away while someone still held it:
  // its last release then deletes it.
  bool IsOrphaned() const { return m_Orphaned; }

  int32_t m_RefCount = 0;
  uint32_t m_Flags = 0;
  int32_t m_Key = -1;
  int32_t m_Kind = 0;
  CBaseManager* m_Manager = nullptr;
  int32_t m_UserWord = 0;

 protected:
  // Derived classes may be copy-constructed (prototypes); the copy starts
  // unowned and unreferenced, like CopyFrom.
  CGameBase(const CGameBase& other) : m_Flags(other.m_Flags), m_Kind(other.m_Kind), m_UserWord(other.m_UserWord) {}

 private:
  friend class CBaseManager;
  bool m_Orphaned = false;
};
