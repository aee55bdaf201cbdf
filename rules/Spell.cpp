/*
 * Models a spell as a prototype refined by runes, and computes the finished values from the two. A
 * container gathers a prototype and a list of rune records; its Rebuild then writes range, costs,
 * effect, flags and the rune bytes into the spell it holds. The spell keeps its runes as one-based
 * indices ended by a zero, the form that counting, copying, comparing and storing rely on. Adding
 * a rune changes only the list, so Rebuild has to follow before the spell shows it. Prototype and
 * rune records come from the rule database and are looked up again by index when a finished spell
 * is queried.
 */
#include "rules/Spell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/FatalError.h"
#include "foundation/Save.h"
#include "platform/Crt.h"
#include "rules/RuleMath.h"
#include "rules/SpellDatabase.h"
#include "rules/SpellManager.h"
#include "objects/Unit.h"

namespace {

// CanAffect compares this with GetClassId before its cast, so it must stay equal to the id that
// CUnit reports; otherwise no target would count as a unit.
constexpr int kUnitClassId = 80;
constexpr float kPi = 3.14159265358979f;

// trunc(factor × base), the base taken as unsigned, through the platform's
// conversion (out of range gives INT32_MIN, never undefined behaviour).
int32_t ScaledUnsigned(float factor, int32_t base) {
  const float product = factor * static_cast<float>(static_cast<uint32_t>(base));
  return plat::TruncToInt(static_cast<double>(product));
}

// A NaN also gives 0, because its comparison with zero is false.
float NotBelowZero(float value) { return value > 0.0f ? value : 0.0f; }

}  // namespace

// ---------------------------------------------------------------------------
// CSpell

CSpell::CSpell() { m_Kind = kKind; }

CSpell::~CSpell() = default;

// Complexity starts at 1, not 0. The effect and the runes are left as they are; Create clears the
// runes itself.
void CSpell::ClearValues() {
  m_Speed = 0;
  m_Range = 0;
  m_TargetCount = 0;
  m_SpellFlags = 0;
  m_ManaCost = 0;
  m_RuneValue = 0;
  m_Price = 0;
  std::memset(m_Value14, 0, sizeof m_Value14);
  m_Complexity = 1;
}

int CSpell::Create() {
  ClearValues();
  std::memset(m_Runes, 0, sizeof m_Runes);
  return 1;
}

// Clears only the runes after detaching; the values and the effect keep their old contents until
// Create or a copy replaces them.
void CSpell::Destroy() {
  Detach();
  std::memset(m_Runes, 0, sizeof m_Runes);
}

// Does nothing when the other object is not a spell.
void CSpell::CopyFrom(const CGameBase& other) {
  if (const auto* spell = dynamic_cast<const CSpell*>(&other)) CopySpell(*spell);
}

void CSpell::CopySpell(const CSpell& source) {
  // Needed because Destroy below would wipe the runes of the very spell being copied.
  if (&source == this) return;
  Destroy();
  m_Effect = source.m_Effect;
  m_Speed = source.m_Speed;
  m_Range = source.m_Range;
  m_TargetCount = source.m_TargetCount;
  m_SpellFlags = source.m_SpellFlags;
  m_ManaCost = source.m_ManaCost;
  m_RuneValue = source.m_RuneValue;
  m_Price = source.m_Price;
  std::memcpy(m_Value14, source.m_Value14, sizeof m_Value14);
  m_Complexity = source.m_Complexity;
  // Only the bytes before the first zero are copied and the rest stay zero, so that HasSameBuild
  // can compare whole arrays.
  const int runes = source.GetRuneCount();
  std::memset(m_Runes, 0, sizeof m_Runes);
  std::memcpy(m_Runes, source.m_Runes, static_cast<size_t>(runes));
  SetTypeWord(source.GetTypeWord());
}

// The new spell comes from the manager, not from the source. The result is null without a manager
// or when the manager makes no spell.
CSmartPtr<CSpell> CSpell::CopyPrototype(const CSpell& source, CSpellManager* manager) {
  if (!manager) return nullptr;
  CSmartPtr<CSpell> spell = manager->CreateEmptySpell();
  if (spell) spell->CopySpell(source);
  return spell;
}

// The order and width of the fields are the stored format: Load reads them in exactly this
// sequence, so a change here needs the same change there.
void CSpell::Save(CSave& stream) {
  m_Effect.WriteSpellRecord(stream);
  stream.Write<float>(m_Speed);
  stream.Write<float>(m_Range);
  stream.Write<int32_t>(m_TargetCount);
  stream.Write<uint32_t>(m_SpellFlags);
  stream.Write<float>(m_ManaCost);
  stream.Write<int32_t>(m_RuneValue);
  stream.Write<float>(m_Price);
  stream.Write(m_Value14, sizeof m_Value14);
  stream.Write(m_Runes, sizeof m_Runes);
  stream.Write<uint32_t>(m_Flags);
  stream.Write<int32_t>(m_Complexity);
}

int CSpell::Load(CSave& stream) {
  std::memset(m_Runes, 0, sizeof m_Runes);
  bool ok = m_Effect.ReadSpellRecord(stream);
  // The read stands before "&& ok" so that it still runs after an earlier failure. A failed load
  // therefore returns 0 but may leave some fields already replaced.
  ok = stream.Read(m_Speed) && ok;
  ok = stream.Read(m_Range) && ok;
  ok = stream.Read(m_TargetCount) && ok;
  ok = stream.Read(m_SpellFlags) && ok;
  ok = stream.Read(m_ManaCost) && ok;
  ok = stream.Read(m_RuneValue) && ok;
  ok = stream.Read(m_Price) && ok;
  ok = stream.Read(m_Value14, sizeof m_Value14) == sizeof m_Value14 && ok;
  ok = stream.Read(m_Runes, sizeof m_Runes) == sizeof m_Runes && ok;
  ok = stream.Read(m_Flags) && ok;
  ok = stream.Read(m_Complexity) && ok;
  return ok ? 1 : 0;
}

const SSpellPrototype* CSpell::GetPrototype() const { return GetSpellPrototypeByIndex(GetPrototypeIndex()); }

int CSpell::GetRuneCount() const {
  int n = 0;
  while (n < kMaxRunes && m_Runes[n] != 0) ++n;
  return n;
}

// The cases are prototype indices, so reordering the prototype table would change the results.
// Index 40 gives 3, and an index without a case gives 6.
int CSpell::GetDamageType() const {
  switch (GetPrototypeIndex()) {
    case 0:
    case 3:
    case 6:
    case 40: return 3;
    case 1:
    case 4:
    case 7:
    case 41: return 5;
    case 2:
    case 5:
    case 8: return 4;
    default: return 6;
  }
}

bool CSpell::IsTargetedKind() const {
  const int index = GetPrototypeIndex();
  if (index >= 0 && index <= 8) return true;
  switch (index) {
    case 17:
    case 19:
    case 25:
    case 30:
    case 32:
    case 34:
    case 36:
    case 38: return true;
    default: return false;
  }
}

// The constants are the two-letter codes as little-endian 16-bit numbers: 'i' + 256 × 'c' = 105 +
// 256 × 99 = 25449, and with 't' 29801. Stored runes are one-based, hence the minus 1 in the
// lookup.
bool CSpell::HasIRune() const {
  constexpr int32_t kIC = 25449, kIT = 29801;
  for (int i = 0; i < GetRuneCount(); ++i) {
    const SSpellRune* rune = GetSpellRune(m_Runes[i] - 1);
    if (rune && (rune->GetCodeValue() == kIC || rune->GetCodeValue() == kIT)) return true;
  }
  return false;
}

bool CSpell::CanAffect(const CGameBase* caster, const CGameBase* target) const {
  const uint32_t flags = m_SpellFlags;
  // With none of the low 16 flag bits set the spell has no restriction, and even a null target
  // passes. Once one is set, the target must be a unit.
  if ((flags & 0xFFFF) == 0) return true;
  const auto* unit = target && target->GetClassId() == kUnitClassId ? dynamic_cast<const CUnit*>(target) : nullptr;
  if (!unit) return false;
  // Only a unit has a side to be hostile to.
  const auto* source = caster && caster->GetClassId() == kUnitClassId ? dynamic_cast<const CUnit*>(caster) : nullptr;
  if (source) {
    // Hostility in either direction counts. With a caster that is not a unit, both side flags are
    // skipped and only the figure tests below can refuse.
    const bool hostile = source->IsEnemyOf(*unit) || unit->IsEnemyOf(*source);
    if ((flags & kFriendlyOnly) && hostile) return false;
    if ((flags & kHostileOnly) && !hostile) return false;
  }
  const CString& model = unit->m_FigureName;
  if ((flags & kNotHumans) && (model == "unhuma" || model == "unhufe")) return false;
  if ((flags & kNotMogo) && model == "unmogo") return false;
  if ((flags & kNotOrcs) && (model == "unorma" || model == "unorfe")) return false;
  if ((flags & kNotMoli) && model == "unmoli") return false;
  return true;
}

// Compares type word and rune bytes only, not costs or effect. Rebuild sorts the runes, so the
// order in which they were added makes no difference.
bool CSpell::HasSameBuild(const CSpell& other) const {
  return GetTypeWord() == other.GetTypeWord() && std::memcmp(m_Runes, other.m_Runes, sizeof m_Runes) == 0;
}

// ---------------------------------------------------------------------------
// CSpellContainer

CSpellContainer::~CSpellContainer() = default;

// Drops the prototype too, so Rebuild does nothing until another is set.
int CSpellContainer::Create() {
  m_Prototype = nullptr;
  m_RuneList.clear();
  m_RuneString.clear();
  m_Spell.Create();
  return 1;
}

void CSpellContainer::Destroy() {
  Detach();
  m_Prototype = nullptr;
  m_RuneList.clear();
  m_RuneString.clear();
  m_Spell.Destroy();
}

bool CSpellContainer::CanAddRune(const SSpellRune* rune) const {
  if (!m_Prototype || !rune) return false;
  // The order must match runeLimits: entry 0 is the limit for 'r', entry 4 that for 'd'. A limit
  // of zero bars the kind; kinds not listed here are accepted.
  static constexpr char kLimitedKinds[] = {'r', 't', 'a', 'e', 'd'};
  for (int i = 0; i < 5; ++i)
    if (rune->GetKind() == kLimitedKinds[i]) return m_Prototype->runeLimits[i] != 0;
  return true;
}

// Keeps the pointer, not a copy, so the record must stay valid until the last Rebuild that uses
// it. A null rune is a fatal error.
void CSpellContainer::AddRune(const SSpellRune* rune) {
  if (!rune) FatalError("Invalid rune");
  m_RuneList.push_back(rune);
}

void CSpellContainer::Rebuild() {
  if (!m_Prototype) return;
  const SSpellPrototype& p = *m_Prototype;
  CSpell& s = m_Spell;
  // The numeric values restart from the prototype, so a repeated Rebuild does not add the runes'
  // shares twice.
  s.m_Speed = p.speed;
  s.m_Range = p.baseRange;
  if (p.areaKind == 117)
    s.m_SpellFlags = CSpell::kAreaNoShow;
  else if (p.areaKind == 116)
    s.m_SpellFlags = CSpell::kAreaNoTarget;
  s.m_TargetCount = p.baseTargetCount;
  s.m_ManaCost = p.baseManaCost;
  s.m_RuneValue = p.baseRuneValue;
  s.m_Price = p.basePrice;
  std::memcpy(s.m_Value14, p.value14, sizeof s.m_Value14);
  s.m_Effect.power = 16;
  const int index = g_SpellDatabase.GetPrototypeIndex(p.key);
  // A key the database does not know is stored as kind 255.
  s.m_Effect.kind = static_cast<uint8_t>(index < 0 ? 255 : index);
  s.m_Complexity = p.baseComplexity;
  s.SetTypeWord(static_cast<uint32_t>(s.m_Effect.kind) << 16);
  s.m_Effect.strength = p.baseEffectValue;
  s.m_Effect.radius = p.baseArea;
  s.m_Effect.remaining = p.baseDuration;

  m_RuneString.clear();
  for (const SSpellRune* r : m_RuneList) {
    switch (r->GetKind()) {
      // Factors apply to the prototype's base, not to the running value: base 10 with two runes of
      // 0.5 gives 20, not 22.5. The clamp acts after each rune, so order matters: -1.5 then 0.5
      // gives 0, then 5, while the reverse ends at 0.
      case 'a': s.m_Effect.radius = NotBelowZero(s.m_Effect.radius + r->factor * p.baseArea); break;
      case 'd': {
        // Each share is cut to a whole number on its own: a base of 5 with two runes of 0.5 gives
        // 5 + 2 + 2 = 9, not 10.
        const int32_t duration = WrapAdd(s.m_Effect.remaining, ScaledUnsigned(r->factor, p.baseDuration));
        s.m_Effect.remaining = duration > 0 ? duration : 0;
        break;
      }
      case 'e': s.m_Effect.strength = NotBelowZero(s.m_Effect.strength + r->factor * p.baseEffectValue); break;
      case 'f':
        switch (r->code[1]) {
          case 'e': s.m_SpellFlags |= CSpell::kHostileOnly; break;
          case 'f': s.m_SpellFlags |= CSpell::kFriendlyOnly; break;
          case 'g': s.m_SpellFlags |= CSpell::kNotMogo; break;
          case 'h': s.m_SpellFlags |= CSpell::kNotHumans; break;
          case 'l': s.m_SpellFlags |= CSpell::kNotMoli; break;
          case 'o': s.m_SpellFlags |= CSpell::kNotOrcs; break;
          default: break;
        }
        break;
      case 'i':
        if (r->code[1] == 'c') s.m_SpellFlags |= CSpell::kRuneIC;
        if (r->code[1] == 't') s.m_SpellFlags |= CSpell::kRuneIT;
        break;
      case 'm': s.m_ManaCost = NotBelowZero(s.m_ManaCost + r->factor * p.baseManaCost); break;
      case 'r': s.m_Range = NotBelowZero(s.m_Range + r->factor * p.baseRange); break;
      case 't': s.m_TargetCount = WrapAdd(s.m_TargetCount, ScaledUnsigned(r->factor, p.baseTargetCount)); break;
      default: break;
    }
    s.m_RuneValue = WrapAdd(s.m_RuneValue, 1);
    s.m_Complexity = WrapAdd(s.m_Complexity, r->complexity);
    // Every rune adds its own cost and price, whatever its kind; for an 'm' rune this comes after
    // the scaling above.
    s.m_ManaCost += r->manaCost;
    s.m_Price += r->price;
    const int runeIndex = g_SpellDatabase.GetRuneIndex(r->GetCode());
    m_RuneString.push_back(static_cast<uint8_t>(runeIndex < 0 ? 0 : runeIndex + 1));
  }

  // The field that held the area now holds the radius of a circle of that area.
  if (s.m_Effect.radius > 0.0f) s.m_Effect.radius = std::sqrt(s.m_Effect.radius / kPi);
  // Runes cannot push the cost below the prototype's: base 20 with one 'm' rune of factor -0.5 and
  // own cost 3 gives 13, which is raised back to 20.
  if (s.m_ManaCost < p.baseManaCost) s.m_ManaCost = p.baseManaCost;

  // Bytes are ordered as signed values, so 200 counts as -56 and comes before 5. Stored rune
  // arrays follow this order, and an unsigned sort would make equal builds compare as different.
  std::sort(m_RuneString.begin(), m_RuneString.end(),
            [](uint8_t a, uint8_t b) { return static_cast<int8_t>(a) < static_cast<int8_t>(b); });
  std::memset(s.m_Runes, 0, sizeof s.m_Runes);
  for (size_t i = 0; i < m_RuneString.size() && i < CSpell::kMaxRunes && m_RuneString[i] != 0; ++i)
    s.m_Runes[i] = m_RuneString[i];
}
