#pragma once
// CSpellConstructor: builds a spell step by step for a spell manager: begin
// with a prototype, add runes one at a time under the prototype's rune
// limits, end with the finished spell inside a spell container.
#include "foundation/GameBase.h"
#include "foundation/SmartPtr.h"
#include "rules/Spell.h"

class CSpellManager;
struct SSpellPrototype;
struct SSpellRune;

class CSpellConstructor : public CGameBase {
 public:
  static constexpr int kClassId = 27;

  CSpellConstructor() = default;
  CSpellConstructor(const CSpellConstructor&) = delete;
  ~CSpellConstructor() override;

  // Both drop the container and give back the manager's count.
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override { return "CSpellConstructor"; }
  int GetClassId() const override { return kClassId; }

  // Drops the container and counts the new manager (null: none).
  void SetManager(CSpellManager* manager);
  // A new container with the prototype; 1. No manager or no prototype is fatal.
  int BeginConstructSpell(const SSpellPrototype* prototype);
  // 1 when the rune was taken (and the spell rebuilt), 0 when refused.
  int AddRune(const SSpellRune* rune);
  // 1 after rebuilding; no manager or no container is fatal.
  int EndConstructSpell();

  CSpellManager* GetManager() const { return m_Manager; }
  CSpellContainer* GetContainer() const { return m_Container; }

 private:
  CSmartPtr<CSpellManager> m_Manager;
  CSmartPtr<CSpellContainer> m_Container;
};
