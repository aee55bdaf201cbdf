#pragma once
// The base of the replicated session objects: a shared object with a change
// number that its owner increments after every change. The link layer sends an
// object's data again only when its change number moved.
#include <cstdint>

#include "foundation/ObjectBase.h"

class CLinkWriter;
class CLinkReader;

class CDObject : public CObjectBase {
 public:
  CDObject() = default;
  CDObject(const CDObject& other) : CObjectBase(other), m_ChangeNumber(other.m_ChangeNumber) {}
  // Copies the change number; the count and flags stay the holders'.
  CDObject& operator=(const CDObject& other) {
    m_ChangeNumber = other.m_ChangeNumber;
    return *this;
  }

  // Appends the object's wire fields.
  virtual void Write(CLinkWriter& writer) = 0;
  // Reads the same fields in the same order; throws SFileIOError on bad data.
  virtual void Read(CLinkReader& reader) = 0;

  // For the owner, after a change.
  void Changed() { ++m_ChangeNumber; }

  int32_t m_ChangeNumber = 1;
};
