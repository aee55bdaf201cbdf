/*
 * Builds spells through the constructor of the attached world. CreateSpell is handed a prototype
 * and runes, CreateSpellFromString finds them in the global database from a text; both then set
 * the manager, begin, add runes and finish. The constructor is shared, so one build must end
 * before the next starts, because SetManager drops the container in progress.
 */
#include "rules/SpellManager.h"

#include "foundation/FatalError.h"
#include "foundation/StringUtils.h"
#include "objects/RuleArchive.h"
#include "rules/SpellConstructor.h"
#include "rules/SpellDatabase.h"
#include "world/World.h"

CSpellManager::~CSpellManager() { CSpellManager::Destroy(); }

int CSpellManager::Create() { return CBaseManager::Create(); }

void CSpellManager::Destroy() { CResourceManager::Destroy(); }

void CSpellManager::LoadSpells(const char* folder, const char* file) {
  ReadRuleDatabase(CString(folder ? folder : "") + (file ? file : ""), "spells.sdb", "Can't open spells database\n",
                   [](CMemorySave& image) { return g_SpellDatabase.Read(image); });
}

CGameBase* CSpellManager::NewSpellOfKind(int32_t kind) {
  // CreateContainer and CreateEmptySpell cast by kind without a check, so each code must keep
  // making the class it makes here.
  switch (kind) {
    case CSpell::kKind: return new CSpell;
    case CSpellContainer::kKind: return new CSpellContainer;
    default: return nullptr;
  }
}

CSmartPtr<CSpellContainer> CSpellManager::CreateContainer() {
  return static_cast<CSpellContainer*>(CreateObject(CSpellContainer::kKind, kKeyNone));
}

CSmartPtr<CSpell> CSpellManager::CreateEmptySpell() {
  return static_cast<CSpell*>(CreateObject(CSpell::kKind, kKeyNone));
}

namespace {

CSpellConstructor* WorldSpellConstructor(const CSpellManager& manager) {
  CWorld* world = manager.GetAttachedWorld();
  CSpellConstructor* constructor = world ? world->GetSpellConstructor() : nullptr;
  if (!constructor) FatalError("No valid spell constructor\n");
  return constructor;
}

// Ends the construction and copies the spell out of the container.
CSmartPtr<CSpell> FinishSpell(CSpellManager& manager, CSpellConstructor& constructor) {
  if (!constructor.EndConstructSpell()) FatalError("Can't end spell construction\n");
  CSmartPtr<CSpell> spell = CSpell::CopyPrototype(constructor.GetContainer()->m_Spell, &manager);
  // Has to come after the copy: it drops the container that holds the source spell, and gives back
  // the constructor's count on the manager.
  constructor.SetManager(nullptr);
  return spell;
}

}  // namespace

CSmartPtr<CSpell> CSpellManager::CreateSpell(const SSpellPrototype* prototype,
                                             const std::vector<const SSpellRune*>& runes) {
  CSpellConstructor* constructor = WorldSpellConstructor(*this);
  constructor->SetManager(this);
  if (!constructor->BeginConstructSpell(prototype))
    FatalError("Can't begin spell construction with prototype \"%s\"\n", prototype ? prototype->key.c_str() : "");
  // The limit counts runes tried, refused ones included: of ten runes, the last two are not looked
  // at even if earlier ones were refused.
  for (size_t i = 0; i < runes.size() && i < CSpell::kMaxRunes; ++i) constructor->AddRune(runes[i]);
  return FinishSpell(*this, *constructor);
}

void ParseSpellText(const CString& text, CString& key, CStringArray& codes) {
  codes.clear();
  const size_t brace = text.find('{');
  if (text.empty() || brace == CString::npos) {
    key = text;
    TrimLeftSpaces(key);
    TrimRightSpaces(key);
    return;
  }
  // For "heal{ab;rc}" the brace is at 4, the group becomes "ab;rc", the codes are "ab" and "rc",
  // and the key is "heal".
  CString group = text.substr(brace + 1);
  TrimLeftSpaces(group);
  TrimRightSpaces(group);
  std::erase(group, '}');
  // Trimmed again because spaces before the closing brace only reach the end once it is gone: "ab
  // }" becomes "ab " and then "ab".
  TrimLeftSpaces(group);
  TrimRightSpaces(group);
  // Codes are not trimmed one by one: " ab" is no code.
  size_t start = 0;
  for (;;) {
    const size_t end = group.find(';', start);
    codes.push_back(group.substr(start, end == CString::npos ? CString::npos : end - start));
    if (end == CString::npos) break;
    start = end + 1;
  }
  key = text.substr(0, brace);
  TrimLeftSpaces(key);
  TrimRightSpaces(key);
}

CSmartPtr<CSpell> CSpellManager::CreateSpellFromString(const CString& text) {
  if (text.empty()) return nullptr;
  CString key;
  CStringArray codes;
  ParseSpellText(text, key, codes);
  const SSpellPrototype* prototype = g_SpellDatabase.FindPrototype(key);
  // Leaves before the constructor is touched, so a bad key never meets its fatal checks.
  if (!prototype) return nullptr;
  CSpellConstructor* constructor = WorldSpellConstructor(*this);
  constructor->SetManager(this);
  constructor->BeginConstructSpell(prototype);
  for (const CString& code : codes) {
    // "heal{}" and "heal{ab;}" both yield an empty code, which names no rune.
    if (code.empty()) continue;
    if (const SSpellRune* rune = g_SpellDatabase.FindRune(code)) constructor->AddRune(rune);
  }
  return FinishSpell(*this, *constructor);
}
