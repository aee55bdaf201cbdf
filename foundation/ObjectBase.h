#pragma once
// Shared objects that no manager registers (connections, net drivers, link
// objects, replicated session objects, motivations) and their holders.
//
// CObj<T> is the owning holder: every CObj owns a distinct object (a second
// CObj that takes an object gets a clone), and when the owner lets go of an
// object that others still observe, the object is reset and marked dead.
// CPtr<T> is a plain counted holder that keeps memory alive.
#include <cstdint>
#include <utility>

class CTagStream;

class CFundament {
 public:
  virtual ~CFundament() = default;
  // Writes or reads the object through a tagged block stream; the stream's
  // reading flag tells the direction.
  virtual void Serialize(CTagStream& stream);
};

class CObjectBase : public CFundament {
 public:
  static constexpr uint16_t kShared = 0x0001;
  static constexpr uint16_t kDead = 0x8000;

  CObjectBase() = default;
  // A copy is a new object: nobody holds it yet.
  CObjectBase(const CObjectBase&) : CFundament() {}
  CObjectBase& operator=(const CObjectBase&) { return *this; }

  // Destroys the object's content and constructs it again in place.
  virtual void Reset() = 0;
  // A new object copied from this one, with count 0.
  virtual CObjectBase* Clone() const = 0;

  void AddRef() { ++m_Count; }
  // Drops one reference and deletes the object when the count reaches 0.
  void Release() {
    if (--m_Count == 0) delete this;
  }
  void DecRef() { --m_Count; }
  bool IsUnique() const { return m_Count == 1; }
  bool IsShared() const { return (m_Flags & kShared) != 0; }
  bool IsDead() const { return (m_Flags & kDead) != 0; }
  int32_t GetCount() const { return m_Count; }
  uint16_t GetFlags() const { return m_Flags; }
  // Resets the object while keeping it alive through its own reset.
  void ResetHeld() {
    ++m_Count;
    Reset();
    --m_Count;
  }

  // 32 bits in memory, though the records name a 16-bit count: a peer can
  // make thousands of references to one object (every reference a session
  // object reads is one), and a count that wraps frees an object still held.
  // No record stores the count, so its width is this process's own.
  int32_t m_Count = 0;
  uint16_t m_Flags = 0;
};

inline bool IsLinkObjectAlive(const CObjectBase* object) { return object != nullptr && !object->IsDead(); }

// Small counted root of the input manager and the renderer's shared objects.
class CRefCount {
 public:
  CRefCount() = default;
  CRefCount(const CRefCount&) {}
  CRefCount& operator=(const CRefCount&) { return *this; }
  virtual ~CRefCount() = default;

  void AddRef() { ++m_RefCount; }
  void Release() {
    if (--m_RefCount == 0) delete this;
  }
  int32_t GetRefCount() const { return m_RefCount; }

  int32_t m_RefCount = 0;
};

// The pointer of a holder and its accessors; each holder adds its counting.
template <class T>
class CHolderBase {
 public:
  T* Get() const { return m_Object; }
  operator T*() const { return m_Object; }  // NOLINT: holders read as plain pointers
  T* operator->() const { return m_Object; }
  T& operator*() const { return *m_Object; }

 protected:
  CHolderBase() = default;
  explicit CHolderBase(T* object) : m_Object(object) {}
  // Moves the other holder's object into this one; returns the object held before.
  T* TakeFrom(CHolderBase& other) { return std::exchange(m_Object, std::exchange(other.m_Object, nullptr)); }

  T* m_Object = nullptr;
};

template <class T, class ARG = T*>
class CObj : public CHolderBase<T> {
  using CHolderBase<T>::m_Object;

 public:
  CObj() = default;
  CObj(T* object) { Assign(object); }  // NOLINT: holders convert from plain pointers
  CObj(const CObj& other) : CHolderBase<T>() { Assign(other.m_Object); }
  CObj(CObj&& other) noexcept { this->TakeFrom(other); }
  ~CObj() { Release(); }

  CObj& operator=(T* object) {
    if (object != m_Object) Assign(object);
    return *this;
  }
  CObj& operator=(const CObj& other) { return *this = other.m_Object; }
  CObj& operator=(CObj&& other) noexcept {
    if (this != &other) Drop(this->TakeFrom(other));
    return *this;
  }

  // Takes the object (or its clone when another CObj already owns it). A
  // null or dead object leaves the holder empty.
  // The new object is taken before the old one is let go: the old one may be
  // the only holder of the new one (head = head->next).
  void Assign(T* object) {
    if (object == m_Object && object) return;
    T* taken = nullptr;
    if (object != nullptr && !object->IsDead()) {
      taken = object->IsShared() ? static_cast<T*>(object->Clone()) : object;
      if (taken != nullptr) {
        taken->AddRef();
        taken->m_Flags |= CObjectBase::kShared;
      }
    }
    Drop(std::exchange(m_Object, taken));
  }
  void CopyFrom(const CObj& other) { *this = other.m_Object; }

  // Lets go of the object: when others still hold it, it is reset and
  // marked dead first; the last holder deletes it.
  void Release() { Drop(std::exchange(m_Object, nullptr)); }

 private:
  static void Drop(T* object) {
    if (object == nullptr) return;
    if (object->m_Count != 1) {
      object->m_Flags |= CObjectBase::kDead;
      object->ResetHeld();
    }
    object->Release();
  }
};

template <class T, class ARG = T*>
class CPtr : public CHolderBase<T> {
  using CHolderBase<T>::m_Object;

 public:
  CPtr() = default;
  CPtr(T* object) : CHolderBase<T>(object) {  // NOLINT: holders convert from plain pointers
    if (m_Object) m_Object->AddRef();
  }
  CPtr(const CPtr& other) : CHolderBase<T>() { CopyConstruct(other); }
  CPtr(CPtr&& other) noexcept { this->TakeFrom(other); }
  ~CPtr() { Release(); }

  CPtr& operator=(T* object) {
    if (object) object->AddRef();
    Drop(std::exchange(m_Object, object));
    return *this;
  }
  CPtr& operator=(const CPtr& other) { return *this = other.m_Object; }
  CPtr& operator=(CPtr&& other) noexcept {
    if (this != &other) Drop(this->TakeFrom(other));
    return *this;
  }

  void Assign(const CPtr& other) { *this = other.m_Object; }
  void CopyConstruct(const CPtr& other) {
    m_Object = other.m_Object;
    if (m_Object) m_Object->AddRef();
  }
  void Release() { Drop(std::exchange(m_Object, nullptr)); }

 private:
  static void Drop(T* object) {
    if (object) object->Release();
  }
};
