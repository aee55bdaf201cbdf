/*
 * Drives one spell container through a build: SetManager picks the manager, BeginConstructSpell
 * gets a new container from it, AddRune changes that container's spell, and EndConstructSpell
 * settles the values. The finished spell stays in the container, so a caller must take it out
 * before the next SetManager, Create or Destroy.
 */
#include "rules/SpellConstructor.h"

#include "foundation/FatalError.h"
#include "rules/SpellManager.h"

CSpellConstructor::~CSpellConstructor() { CSpellConstructor::Destroy(); }

int CSpellConstructor::Create() {
  m_Container.Release();
  // The manager's count is given back too: merely forgetting it would keep
  // the manager counted for ever.
  m_Manager.Release();
  return 1;
}

void CSpellConstructor::Destroy() {
  m_Container.Release();
  m_Manager.Release();
}

void CSpellConstructor::SetManager(CSpellManager* manager) {
  m_Container.Release();
  m_Manager = manager;
}

int CSpellConstructor::BeginConstructSpell(const SSpellPrototype* prototype) {
  if (!m_Manager) FatalError("CSpellConstructor::BeginConstructSpell.\n There is no valid spell manager.\n");
  if (!prototype) FatalError("No valid spell prototype\n");
  m_Container = m_Manager->CreateContainer();
  if (m_Container) m_Container->m_Prototype = prototype;
  return 1;
}

int CSpellConstructor::AddRune(const SSpellRune* rune) {
  if (!m_Container || !m_Container->CanAddRune(rune)) return 0;
  m_Container->AddRune(rune);
  m_Container->Rebuild();
  return 1;
}

int CSpellConstructor::EndConstructSpell() {
  if (!m_Manager || !m_Container) FatalError("No valid spell manager or spell container.\n");
  // A build without runes has had no rebuild yet, so this call is what fills its spell from the
  // prototype.
  m_Container->Rebuild();
  return 1;
}
