#pragma once
// CSmartPtr<T>: the counted holder of game objects. Its last release gives the
// object back to its manager's pool (CGameBase::Release).
#include <utility>

#include "foundation/GameBase.h"
#include "foundation/ObjectBase.h"

template <class T, class ARG = T*>
class CSmartPtr : public CHolderBase<T> {
  using CHolderBase<T>::m_Object;

 public:
  CSmartPtr() = default;
  CSmartPtr(T* object) : CHolderBase<T>(object) {  // NOLINT: holders convert from plain pointers
    if (m_Object) m_Object->AddRef();
  }
  CSmartPtr(const CSmartPtr& other) : CSmartPtr(other.m_Object) {}
  CSmartPtr(CSmartPtr&& other) noexcept { this->TakeFrom(other); }
  template <class U>
  CSmartPtr(const CSmartPtr<U>& other) : CSmartPtr(other.Get()) {}  // NOLINT
  ~CSmartPtr() { Release(); }

  // The new object gains its reference before the old one loses its own, so
  // assigning the held object changes nothing.
  CSmartPtr& operator=(T* object) {
    if (object) object->AddRef();
    Drop(std::exchange(m_Object, object));
    return *this;
  }
  CSmartPtr& operator=(const CSmartPtr& other) { return *this = other.m_Object; }
  CSmartPtr& operator=(CSmartPtr&& other) noexcept {
    if (this != &other) Drop(this->TakeFrom(other));
    return *this;
  }

  void Release() { Drop(std::exchange(m_Object, nullptr)); }

 private:
  static void Drop(T* object) {
    if (object) object->Release();
  }
};
