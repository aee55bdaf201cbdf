#include "foundation/GameBase.h"

#include "foundation/BaseManager.h"

CGameBase::~CGameBase() {
  if (m_Manager) m_Manager->Forget(this);
}

void CGameBase::CopyFrom(const CGameBase& other) {
  m_Flags = other.m_Flags;
  m_Kind = other.m_Kind;
  m_UserWord = other.m_UserWord;
}

void CGameBase::Release() {
  if (--m_RefCount != 0) return;
  if (m_Manager) {
    m_Manager->RemoveObject(this);
  } else if (m_Orphaned) {
    // Its manager is gone; the last holder deletes it.
    delete this;
  }
  // Objects that never had a manager belong to their owner.
}

int CGameBase::Load(CSave&) { return 1; }

void CGameBase::Save(CSave&) {}

CBaseManager* CGameBase::SetManager(CBaseManager* manager) {
  CBaseManager* previous = m_Manager;
  m_Manager = manager;
  return previous;
}

CWorld* CGameBase::GetManagerWorld() const { return m_Manager->GetAttachedWorld(); }
