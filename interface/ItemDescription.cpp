/*
 * Turns an item, a camp help number or a hovered hero value into lines of text drawn on a
 * description target. Describe, ShowHelp and ShowStatHelp each set the shared cursor back to the
 * top, gather a title and body, and hand over to the layout code. Title and Line draw at the
 * cursor and then move it down, while Right and Body leave it where it is, so the order of calls
 * decides where text lands. LoadLabels has to run first, because the layouts read their labels
 * from the arrays it fills. Text that is not found becomes an empty string or a placeholder, and
 * drawing goes on.
 */
#include "interface/ItemDescription.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "foundation/TextManager.h"
#include "foundation/TextReader.h"
#include "interface/ItemScreen.h"
#include "objects/PerkDatabase.h"
#include "rules/ItemDatabase.h"
#include "objects/UnitParams.h"
#include "platform/CodePage.h"
#include "platform/Crt.h"
#include "rules/Item.h"
#include "rules/Spell.h"
#include "rules/SpellDatabase.h"

namespace {

CString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The result is cut at 511 characters plus the terminator. The attribute on the declaration lets
// the compiler check arguments against the format, so strings must go in through c_str().
CString Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Works byte by byte; the cast to unsigned char keeps bytes above 127 from reaching CharLower as
// negative numbers.
CString Lower(const CString& text) {
  CString out = text;
  for (char& c : out) c = static_cast<char>(plat::CharLower(static_cast<unsigned char>(c)));
  return out;
}

// Record names in text keys: blanks as underscores, lower case.
CString KeyName(const CString& text) {
  // "Dark Steel" becomes "dark_steel".
  CString out = Lower(text);
  for (char& c : out)
    if (c == ' ') c = '_';
  return out;
}

// Item values are shown truncated; values from saves may lie beyond int.
int Trunc(float v) { return plat::TruncToInt(v); }

// The index of the first non-zero of the seven damage shares; 0 when none.
int FirstDamageType(const float shares[7]) {
  // A weapon with several damage types is named after the one with the lowest index, not the
  // largest share: shares of 0.3 at index 2 and 0.7 at index 3 give 2.
  for (int i = 0; i < 7; ++i)
    if (shares[i] != 0.0f) return i;
  return 0;
}

// A missing prototype counts as not numeric, so PowerLine then prints label 28 instead of a
// number.
bool ShowsNumericPower(const SSpellPrototype* prototype) { return prototype && prototype->ShowsStrength(); }

// The same record index points into a different table for each kind. Instruction relies on this
// pairing when it casts the result: kind 0 is a weapon shape and kind 1 an armour shape.
const SIDBItemGeneralShape* InstructionShape(const CItemLoot& loot) {
  switch (loot.m_InstructionKind) {
    case 0: return GetWeaponShape(loot.m_RecordIndex);
    case 1: return GetArmorShape(loot.m_RecordIndex);
    case 2: return GetQuickItemShape(loot.m_RecordIndex);
    default: return nullptr;
  }
}

}  // namespace

// The output has three entries in a fixed order even when a list is empty, so callers may index
// [0] to [2] unchecked. Types equal to the base are left out by exact comparison: {10, 10, 15, 10,
// 5, 10, 10} gives "10.0", the caption of dmg_2 as strong and that of dmg_4 as weak.
void DescribeResistances(const float r[7], CStringArray& out, bool integers, CTextReader* texts) {
  out.clear();
  const float base = r[6];
  CString strong, weak;
  for (int i = 0; i < 6; ++i) {
    if (r[i] == base) continue;
    CString name;
    const CString key = Format("dmg_%d", i);
    if (!texts || !texts->FindString(key.c_str(), name)) name.clear();
    (r[i] > base ? strong : weak) += name + ", ";
  }
  // Each name was added with ", " behind it, so the last two characters go; the size test leaves
  // an empty list alone.
  for (CString* list : {&strong, &weak})
    if (list->size() >= 2) list->resize(list->size() - 2);
  out.push_back(integers ? Format("%d", Trunc(base)) : Format("%.1f", double(base)));
  out.push_back(strong);
  out.push_back(weak);
}

// ---------------------------------------------------------------------------

CString CItemDescriber::Caption(const CString& key) const {
  // A missing reader and a missing key both give an empty string, so callers can join the result
  // into a line without a check.
  CString out;
  if (!m_pTexts || !m_pTexts->FindString(key.c_str(), out)) return CString();
  return out;
}

// The lines are cleared before the entry is opened, so a failed call does not leave the previous
// entry's text behind.
bool ReadTextEntry(CTextReader* texts, const CString& name, CStringArray& lines) {
  lines.clear();
  if (!texts || !texts->OpenText(name.c_str())) return false;
  // The body runs before NextLine, so the line the reader stands on after opening is included. A
  // line that cannot be read is skipped without ending the loop, and an empty line is kept.
  // Nothing returns from inside the loop, so the entry is closed again.
  do {
    CString line;
    if (texts->ReadLine(line, 0) && line.compare(0, 2, "##") != 0) lines.push_back(line);
  } while (texts->NextLine());
  texts->CloseText();
  return true;
}

CString TextEntryFirstLine(CTextReader* texts, const CString& name, const CString& missing) {
  CStringArray lines;
  // An entry made up of comment lines alone opens successfully but yields no lines, so it also
  // falls back to the placeholder.
  if (!ReadTextEntry(texts, name, lines) || lines.empty()) return missing;
  return lines[0];
}

bool CItemDescriber::EntryLines(const CString& name, CStringArray& lines) const {
  return ReadTextEntry(m_pTexts, name, lines);
}

CString CItemDescriber::FirstLine(const CString& name, const CString& missing) const {
  return TextEntryFirstLine(m_pTexts, name, missing);
}

// Labels are copies of the captions at this moment; after the text source changes they stay as
// they were until this is called again.
void CItemDescriber::LoadLabels() {
  for (int i = 0; i < kItemLabels; ++i) m_ItemLabels[i] = Caption(Format("infoitem_%d", i));
  for (int i = 0; i < kSkillLabels; ++i) m_SkillLabels[i] = Caption(Format("infoskill_%d", i));
}

// The title may wrap to two lines, and the step of 30 is two lines of 15. A one-line title takes
// the same room, so the lines below start at the same height for either.
void CItemDescriber::Title(const CString& text) {
  m_Target.DrawBlock(text.c_str(), m_Cursor, 2, 0, kTitleColour, kTextWrapCentred);
  Down(30);
}

// The cursor moves after drawing, so it marks the next free line; Right depends on this.
void CItemDescriber::Line(const CString& text) {
  m_Target.DrawLine(text.c_str(), m_Cursor, 0, kBodyColour, kTextLeft);
  Down(15);
}

// Call it directly after Line: it goes 15 back up on a copy of the cursor, so the value shares the
// label's line and the next Line is not displaced. A negative widen pulls the right edge inwards.
void CItemDescriber::Right(const CString& text, int widen) {
  SI3DRect rect = m_Cursor;
  rect.top -= 15, rect.bottom -= 15, rect.right += widen;
  m_Target.DrawLine(text.c_str(), rect, 0, kBodyColour, kTextRight);
}

// The cursor stays at the top of the body. A caller that draws below it must step down by hand, 15
// for each line allowed.
void CItemDescriber::Body(const CString& text, int maxLines) {
  m_Target.DrawBlock(text.c_str(), m_Cursor, maxLines, 0, kBodyColour, kTextWrapCentred);
}

// The duration is divided by 15 for display, so 45 shows as 3.0 followed by label 27. Values of 0
// and 1 show label 21 instead of a number.
void CItemDescriber::DurationLine(uint32_t duration) {
  if (duration > 1)
    Line(Format("%s %.1f%s", L(12).c_str(), double(float(duration) / 15.0f), L(27).c_str()));
  else
    Line(Format("%s %s", L(12).c_str(), L(21).c_str()));
}

void CItemDescriber::PowerLine(bool numeric, float power) {
  if (numeric)
    Line(Format("%s %d", L(8).c_str(), Trunc(power)));
  else
    Line(Format("%s %s", L(8).c_str(), L(28).c_str()));
}

// The callers pass a spell's speed here; its range is a separate line under label 10. Values below
// 1 would truncate to 0, so they show label 21.
void CItemDescriber::RangeLine(float range) {
  if (range < 1.0f)
    Line(Format("%s %s", L(9).c_str(), L(21).c_str()));
  else
    Line(Format("%s %d", L(9).c_str(), Trunc(range)));
}

void CItemDescriber::Describe(const CItem& item, bool ctrl) {
  m_Cursor = {15, 10, 185, 25};
  // The texts are filled in only when the reader is a text manager. Without the clearing, any
  // other reader would leave the previous item's title and body on show.
  m_Title.clear(), m_Body.clear(), m_TypeName.clear();
  if (auto* manager = dynamic_cast<CTextManager*>(m_pTexts))
    manager->FormatItemDescription(item, m_Title, m_Body, m_TypeName);
  const CItemLoot* loot = item.GetKind() == kItemKindLoot ? dynamic_cast<const CItemLoot*>(&item) : nullptr;
  // The first test that holds decides the layout. Ctrl is looked at near the end, so it has no
  // effect on materials, instructions, prototypes, runes or quick items of class 8. The null test
  // on loot also covers the cast that Material makes.
  if (loot && loot->m_LootKind == 1)
    Material(item);
  else if (IsInstructionItem(&item))
    Instruction(item);
  else if (IsSpellPrototypeItem(&item))
    Prototype(item);
  else if (IsModifierItem(&item))
    Rune(item);
  else if (item.GetKind() == kItemKindQuick && item.GetShapeClass() == 8)
    SpellQuickItem(item);
  else if (IsSpellScrollItem(&item) || (ctrl && item.GetSpell()))
    Spell(item);
  else
    Common(item);
}

void CItemDescriber::Common(const CItem& item) {
  const int32_t kind = item.GetKind();
  const bool weapon = kind == kItemKindWeapon, armour = kind == kItemKindArmor;
  const bool equipment = weapon || armour || kind == kItemKindQuick;
  const SIDBItemGeneralShape* shape = item.GetShapeRecord();
  Title(m_Title);
  Line(Format("%s %s", L(37).c_str(), m_TypeName.c_str()));
  // A shape named "none" has no material line, and neither has an item without a shape record.
  if (equipment && shape && shape->name != "none") {
    const SIDBMaterial* material = GetMaterialRecord(item.GetMaterialId());
    const CString name = FirstLine("matshort " + KeyName(material ? material->name : CString()), "Unknown");
    Line(Format("%s %s x %d", L(1).c_str(), name.c_str(), int(shape->materialAmount)));
  }
  if (kind != kItemKindQuest) Line(Format("%s %d", L(0).c_str(), Trunc(item.m_Weight)));
  // Of the quick items, class 5 alone shows charge and capacity; the same flag later decides
  // whether the spell's name appears under the body.
  const bool charged = weapon || armour || (kind == kItemKindQuick && item.GetShapeClass() == 5);
  CSpell* spell = item.GetSpell();
  if (charged) {
    Line(Format("%s %d", L(2).c_str(), Trunc(item.m_MaxCharge)));
    // Complexity of the carried spell against the item's capacity; an item without a spell shows 0
    // before the slash.
    Line(Format("%s %d/%d", L(14).c_str(), spell ? int(spell->m_Complexity) : 0, int(item.m_SpellCapacity)));
  }
  if (weapon || armour) {
    // A durability at or below zero is shown as 0, not as a negative number.
    const int current = item.m_Durability > 0.0f ? Trunc(item.m_Durability) : 0;
    Line(Format("%s %d/%d", L(3).c_str(), current, Trunc(item.m_MaxDurability)));
  }
  if (const auto* w = weapon ? dynamic_cast<const CItemWeapon*>(&item) : nullptr) {
    float shares[7];
    item.GetDamageByType(shares);
    const CString damage = Caption(Format("damage_%d", FirstDamageType(shares)));
    // The upper end is truncated after adding: a minimum of 4.5 with a range of 3.8 shows 4-8,
    // because 8.3 is cut once rather than 4 and 3 being summed.
    Line(Format("%s %d-%d %s", L(15).c_str(), Trunc(w->m_MinDamage), Trunc(w->m_MinDamage + w->m_DamageRange),
                damage.c_str()));
    Line(Format("%s %d", L(20).c_str(), shape ? int(shape->shapeClass) : 0));
    Line(Format("%s %d", L(38).c_str(), Trunc(GetWeaponFactorOfType(item.GetTypeWord()))));
    const int32_t weaponClass = item.GetWeaponClass();
    // Classes 5 and 6 show the weapon's own range; other classes show the base value of their type
    // in the same place. AttackOrDefence sets the same two classes apart.
    if (weaponClass == 5 || weaponClass == 6)
      Line(Format("%s %d", L(10).c_str(), Trunc(w->m_Range)));
    else
      Line(Format("%s %d", L(39).c_str(), Trunc(GetWeaponBaseOfType(item.GetTypeWord()))));
  }
  if (const auto* a = armour ? dynamic_cast<const CItemArmor*>(&item) : nullptr) {
    CStringArray resistances;
    // Only the base and the weak list are used below; the strong list at index 1 is not drawn.
    DescribeResistances(a->m_FirstProtection, resistances, false, m_pTexts);
    Line(L(25) + " " + resistances[0]);
    if (!resistances[2].empty()) Line(L(24) + " " + resistances[2]);
  }
  Down(15);
  if (kind == kItemKindLoot) {
    // Loot gets a longer body with the "loot_item" caption added, and ends here with nothing below
    // it.
    Body(m_Body + Caption("loot_item"), 7);
    return;
  }
  Body(m_Body, 4);
  // Four body lines take 60. A weapon with all its lines has its body at 205, so the two spell
  // lines start at 265 and end at 295, inside the 300 high surface; a step of 75 would push the
  // second to 310. Other items have fewer lines above and keep a spare line.
  Down(weapon ? 60 : 75);
  if (charged && spell) {
    const SSpellPrototype* prototype = spell->GetPrototype();
    const CString name = FirstLine("spell " + (prototype ? prototype->name : CString()), "Unknown");
    Line(Format("%s %s", L(5).c_str(), name.c_str()));
    Line(L(6));
  }
}

void CItemDescriber::SpellQuickItem(const CItem& item) {
  Title(m_Title);
  Line(Format("%s %s", L(37).c_str(), m_TypeName.c_str()));
  // Without a spell the layout is just the title, type and body.
  if (CSpell* spell = item.GetSpell()) {
    PowerLine(ShowsNumericPower(spell->GetPrototype()), spell->m_Effect.strength);
    DurationLine(uint32_t(spell->m_Effect.remaining));
  }
  Down(30);
  Body(m_Body, 8);
}

void CItemDescriber::Spell(const CItem& item) {
  CSpell* spell = item.GetSpell();
  const SSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
  // The item's own texts are dropped here: the title, body and type name of this layout come from
  // the spell's text entry and the "item_spell" caption.
  m_Title.clear(), m_Body.clear();
  CStringArray lines;
  if (prototype && EntryLines("spell " + prototype->name, lines) && !lines.empty()) {
    m_Title = lines[0];
    // The lines after the first are joined with single blanks, so "Burns" and "the foe" become
    // "Burns the foe" and the panel can wrap them anew.
    for (size_t i = 1; i < lines.size(); ++i) m_Body += (i > 1 ? " " : "") + lines[i];
  }
  m_TypeName = Caption("item_spell");
  Title(m_Title);
  Line(Format("%s %s", L(37).c_str(), m_TypeName.c_str()));
  if (!spell) return;
  Line(Format("%s %d", L(7).c_str(), Trunc(spell->m_ManaCost)));
  Line(Format("%s %d", L(14).c_str(), int(spell->m_Complexity)));
  Line(L(18) + " " + Caption(Format("school_%d", prototype ? int(prototype->school) : 0)));
  PowerLine(ShowsNumericPower(prototype), spell->m_Effect.strength);
  RangeLine(spell->m_Speed);
  Line(Format("%s %d%s", L(10).c_str(), Trunc(spell->m_Range), L(26).c_str()));
  // With this flag set, label 22 takes the place of a number. Otherwise the area of the circle is
  // shown: a radius of 2 gives 12.6.
  if (spell->m_SpellFlags & 0x10000000u)
    Line(Format("%s %s", L(11).c_str(), L(22).c_str()));
  else
    Line(Format("%s %.1f%s", L(11).c_str(), double(spell->m_Effect.radius * spell->m_Effect.radius * 3.1415927f),
                L(26).c_str()));
  DurationLine(uint32_t(spell->m_Effect.remaining));
  Line(Format("%s %d", L(13).c_str(), int(spell->m_TargetCount)));
  Down(15);
  Body(m_Body, 4);
  Down(60);
  const int32_t runes = spell->GetRuneCount();
  // Leaving here also protects the last step below, which overwrites the final character of the
  // list: with no runes that would be the end of the label.
  if (runes <= 0) return;
  CString list = L(19);
  for (int32_t k = 0; k < runes; ++k) {
    // Runes are stored in the spell one higher than their record index, hence the subtraction. A
    // number without a record shows as "?" and keeps its place in the list.
    const SSpellRune* rune = GetSpellRune(int(spell->m_Runes[k]) - 1);
    list += ' ';
    list += rune ? FirstLine("modifier " + rune->name, "?") : CString("?");
    list += ',';
  }
  // The comma after the last rune becomes a full stop, as in "a, b."
  list.back() = '.';
  m_Target.DrawBlock(list.c_str(), m_Cursor, 3, 0, kBodyColour, kTextWrapLeft);
}

void CItemDescriber::Prototype(const CItem& item) {
  // The cast rests on Describe, which comes here only after IsSpellPrototypeItem has accepted the
  // item.
  const auto& loot = static_cast<const CItemLoot&>(item);
  const SSpellPrototype* p = GetSpellPrototypeByIndex(loot.m_RecordIndex);
  if (!p) return;  // record indexes come from saves and hosts
  Title(m_Title);
  Line(Format("%s %s", L(37).c_str(), m_TypeName.c_str()));
  Line(Format("%s %d", L(7).c_str(), Trunc(p->baseManaCost)));
  Line(Format("%s %d", L(14).c_str(), int(p->baseComplexity)));
  Line(L(18) + " " + Caption(Format("school_%d", int(p->school))));
  PowerLine(ShowsNumericPower(p), p->baseEffectValue);
  RangeLine(p->speed);
  Line(Format("%s %d%s", L(10).c_str(), Trunc(p->baseRange), L(26).c_str()));
  // The prototype holds an area already, so it is printed as it is, whereas Spell works it out
  // from a radius. Below 1 the label 22 stands in for the number.
  if (p->baseArea < 1.0f)
    Line(Format("%s %s", L(11).c_str(), L(22).c_str()));
  else
    Line(Format("%s %.1f%s", L(11).c_str(), double(p->baseArea), L(26).c_str()));
  DurationLine(uint32_t(p->baseDuration));
  Line(Format("%s %d", L(13).c_str(), int(p->baseTargetCount)));
  Down(15);
  Body(m_Body, 4);
}

void CItemDescriber::Rune(const CItem& item) {
  // The loot's record index is used unchanged here, unlike the rune numbers inside a spell, which
  // are one higher. An index without a record draws nothing, not even the title.
  const SSpellRune* rune = GetSpellRune(static_cast<const CItemLoot&>(item).m_RecordIndex);
  if (!rune) return;
  Title(m_Title);
  Line(Format("%s %s", L(37).c_str(), m_TypeName.c_str()));
  Line(Format("%s %d", L(7).c_str(), Trunc(rune->manaCost)));
  Line(Format("%s %d", L(14).c_str(), int(rune->complexity)));
  Down(15);
  Body(m_Body, 8);
}

void CItemDescriber::Material(const CItem& item) {
  // Describe has checked that this is loot of kind 1, which makes the cast valid. An unknown
  // record leaves the target untouched.
  const SIDBMaterial* m = GetMaterialRecord(static_cast<const CItemLoot&>(item).m_RecordIndex);
  if (!m) return;
  Title(m_Title);
  Line(Format("%s %s", L(37).c_str(), m_TypeName.c_str()));
  Line(L(17) + " " + Caption("mattype_" + Lower(m->type)));
  Line(Format("%s %d", L(0).c_str(), Trunc(m->weightFactor)));
  Line(Format("%s %d", L(2).c_str(), Trunc(m->chargeBonus)));
  Line(Format("%s %d", L(14).c_str(), int(m->capacityBonus)));
  Line(Format("%s %d", L(3).c_str(), Trunc(m->durabilityFactor)));
  Line(Format("%s %.1f", L(15).c_str(), double(m->damageFactor)));
  CStringArray resistances;
  DescribeResistances(m->protection, resistances, false, m_pTexts);
  Line(L(4) + " " + resistances[0]);
  if (!resistances[2].empty()) Line(L(24) + " " + resistances[2]);
  Down(15);
  Body(m_Body, 4);
}

void CItemDescriber::Instruction(const CItem& item) {
  const auto& loot = static_cast<const CItemLoot&>(item);
  const SIDBItemGeneralShape* shape = InstructionShape(loot);
  // Covers both an unknown record and a kind outside 0 to 2, so the code below can count on one of
  // the three kinds.
  if (!shape) return;
  Title(m_Title);
  Line(Format("%s %s", L(37).c_str(), m_TypeName.c_str()));
  const CString material = Caption("mattype_" + Lower(shape->materialType));
  Line(Format("%s %s x %d", L(1).c_str(), material.c_str(), int(shape->materialAmount)));
  Line(Format("%s %d", L(0).c_str(), Trunc(shape->baseWeight)));
  Line(Format("%s %d", L(2).c_str(), Trunc(shape->maxCharge)));
  Line(Format("%s %d", L(14).c_str(), int(shape->spellCapacity)));
  // Quick items, kind 2, have no durability line.
  if (loot.m_InstructionKind <= 1) Line(Format("%s %d", L(3).c_str(), Trunc(shape->maxDurability)));
  if (loot.m_InstructionKind == 0) {
    const auto& w = static_cast<const SIDBWeaponShape&>(*shape);
    const CString damage = Caption(Format("damage_%d", FirstDamageType(w.damageByType)));
    // Shape damage is shown at ten times its stored value: a minimum of 0.5 with a range of 0.25
    // gives 5-7, since 7.5 is truncated.
    Line(Format("%s %d-%d %s", L(15).c_str(), Trunc(w.minDamage * 10.0f), Trunc((w.minDamage + w.damageRange) * 10.0f),
                damage.c_str()));
    Line(Format("%s %d", L(20).c_str(), int(w.shapeClass)));
    Line(Format("%s %d", L(38).c_str(), Trunc(w.attackFactor)));
    if (w.shapeClass == 5 || w.shapeClass == 6)
      Line(Format("%s %d", L(10).c_str(), Trunc(w.range)));
    else
      Line(Format("%s %d", L(39).c_str(), Trunc(w.attackBase)));
  } else if (loot.m_InstructionKind == 1) {
    const auto& a = static_cast<const SIDBArmorShape&>(*shape);
    float r[7];
    // A protection of 0.25 on a shape of class 3 becomes 7.5. The base at index 6 is scaled by the
    // same factor, so types equal to it stay equal and are left out of the lists.
    for (int i = 0; i < 7; ++i) r[i] = a.first.protection[i] * float(a.shapeClass) * 10.0f;
    CStringArray resistances;
    DescribeResistances(r, resistances, false, m_pTexts);
    Line(L(4) + " " + resistances[0]);
    if (!resistances[2].empty()) Line(L(24) + " " + resistances[2]);
  }
  Down(15);
  Body(m_Body, 4);
}

void CItemDescriber::ShowHelp(int32_t number) {
  m_Cursor = {15, 10, 185, 25};
  CStringArray lines;
  // A number without a text leaves the panel blank.
  if (!EntryLines(Format("camphelp %d", int(number)), lines) || lines.empty()) return;
  Title(lines[0]);
  // The body is the second line of the entry alone; later lines are not joined to it as they are
  // in Spell.
  Body(lines.size() > 1 ? lines[1] : CString(), 16);
}

CString FormatShortNumber(int32_t value) {
  // A negative value is treated as the largest int and so comes out as "2.1g".
  const int32_t v = value < 0 ? 2147483647 : value;
  // Forms with a decimal round, forms without one truncate by integer division: 1500 gives "1.5k",
  // 12345 gives "12k" and 999999 gives "999k".
  if (v < 1000) return Format("%d", int(v));
  if (v < 10000) return Format("%.1fk", double(float(v) * 0.001f));
  if (v < 1000000) return Format("%dk", int(v / 1000));
  if (v < 10000000) return Format("%.1fm", double(float(v) * 0.000001f));
  if (v < 1000000000) return Format("%dm", int(v / 1000000));
  return Format("%.1fg", double(float(v) * 0.000000001f));
}

void CItemDescriber::ShowStatHelp(const SStatHover& h) {
  m_Cursor = {15, 10, 185, 25};
  if (h.type < 0) return;
  CString title, body;
  // Types from 4 up take title and body from two captions, the key and the key with "_desc". Lower
  // types use the first two lines of a "perk" text entry. Missing text leaves the title or body
  // empty, but the value lines still follow.
  if (h.type >= 4) {
    title = Caption(h.key);
    body = Caption(h.key + "_desc");
  } else {
    CStringArray lines;
    if (EntryLines("perk " + h.key, lines)) {
      if (!lines.empty()) title = lines[0];
      if (lines.size() > 1) body = lines[1];
    }
  }
  Title(title);
  // Body lines allowed for each type, fewer where more value lines stand above. Types above 7 use
  // the last entry, and negative types have already returned.
  static constexpr int kBodyLines[8] = {13, 13, 13, 6, 8, 9, 9, 16};
  if (h.type == 3) PerkLevels(h);
  if (h.type >= 0 && h.type <= 2 && h.values) ValueLines(h);
  if (h.type == 5 && h.values) AttackOrDefence(h);
  if (h.type == 6 && h.values) {
    // Skill type 4 is passed over, so labels 40 to 44 pair with types 0, 1, 2, 3 and 5; label 44
    // is the last one in the array.
    static constexpr int32_t kSkillTypes[5] = {0, 1, 2, 3, 5};
    for (int32_t i = 0; i < 5; ++i) {
      Line("     " + L(40 + i));
      Right(Format("%d", Trunc(h.values->GetSkill(kSkillTypes[i]))));
    }
  }
  if (h.type == 4 && h.values && h.location >= 0 && h.location < kBodyParts) {
    const SUnitBodyPart& part = h.values->parts[h.location];
    Line(L(25));
    // Each figure is the sum of one damage type over the layers of the hovered body part; the
    // types run from 0 to 5.
    for (int32_t t = 0; t < 6; ++t) {
      float armour = 0;
      for (const SArmourLayer& layer : part.layer) armour += layer.protection[t];
      Line(Format("     %s:", Caption(Format("damage_%d", int(t))).c_str()));
      Right(Format("%.1f", double(armour)));
    }
  }
  Body(body, kBodyLines[h.type > 7 ? 7 : h.type]);
}

void CItemDescriber::PerkLevels(const SStatHover& h) {
  // The perk whose first level is named by the key's stem and "1".
  CString name = h.key;
  while (!name.empty() && name.back() == '0') name.pop_back();
  // Trailing zeros are stripped before the "1" is added, so a key "swords0" looks up "swords1".
  const int32_t first = g_perkDatabase.IndexByName((name + "1").c_str());
  // A key of no perk shows its title and body only.
  if (first < 0) return;
  // Perks lie in the database in runs of three levels: index 45 gives group 15, whose levels are
  // 45, 46 and 47.
  const int32_t group = first / 3;
  CString shown;
  for (int32_t k = 0; k < 3; ++k) {
    const SPerk* level = g_perkDatabase.At(group * 3 + k);
    if (!level) break;
    // A level without a text of its own repeats the name of the level before it, because the last
    // name serves as the fallback.
    shown = FirstLine("perk " + level->name, shown);
    Line(shown);
    // Levels below the hovered index get label 21 at the right: with index 2, the first two of the
    // three.
    if (k < h.index) Right(L(21));
    const int32_t v = int32_t(level->bonus);
    const CString* label = &m_SkillLabels[10];
    int32_t shownValue = v;
    bool percent = false;
    // The group decides the label and the form of the bonus. Groups 0 to 6 keep label 10 and the
    // plain number, 7 to 14 change the label only, 15 to 22 show a percentage, and those from 23
    // on are plain again.
    if (group >= 7 && group <= 14) {
      label = &m_SkillLabels[11];
    } else if (group >= 15 && group <= 22) {
      static constexpr int kLabels[8] = {12, 14, 15, 16, 17, 3, 1, 22};
      label = &m_SkillLabels[kLabels[group - 15]];
      // A bonus of 20 in group 15 shows 60%, one of 50 in group 22 shows 350%, and one of 25 in
      // the groups between shows 125%.
      shownValue = group == 15 ? (v + 100) / 2 : group == 22 ? v + 300 : v + 100;
      percent = true;
    } else if (group >= 23) {
      label = &m_SkillLabels[23];
    }
    Line(Format(percent ? "     %s %d%%" : "     %s %d", label->c_str(), int(shownValue)));
    // Without hero values the cost shows as 0; a negative cost is shown as 2147483647.
    const int32_t cost = h.values ? h.values->PerkCost(*level) : 0;
    // The cost line gets 15 more width than Line allows, on a copy so that later lines keep their
    // edge. The step down is then made by hand.
    SI3DRect rect = m_Cursor;
    rect.right += 15;
    m_Target.DrawLine(Format("     %s %d", m_SkillLabels[18].c_str(), int(cost < 0 ? 2147483647 : cost)).c_str(), rect,
                      0, kBodyColour, kTextLeft);
    Down(15);
  }
}

void CItemDescriber::ValueLines(const SStatHover& h) {
  const SUnitParams& p = *h.values;
  const CString* s = m_SkillLabels;
  auto value = [this](const CString& label, float v) { Line(Format("%s %d", label.c_str(), Trunc(v))); };
  // Factors are turned into whole percentages by truncation: 1.259 shows as 125%.
  auto percent = [this](const CString& label, float v) { Line(Format("%s %d%%", label.c_str(), Trunc(v * 100.0f))); };
  if (h.type == 0) {
    switch (h.index) {
      case 0:
        percent(s[0], p.StrengthFactor());
        value(s[1], p.CarryLimit());
        break;
      case 1:
        percent(s[2], p.DexterityFactor());
        value(s[3], p.RatePreview());
        break;
      case 2:
        // Each point of intelligence above 25 multiplies by 1.04: 25 gives 100% and 30 gives 121%.
        percent(s[4], std::pow(1.04f, p.intelligence - 25.0f));
        percent(s[24], p.LevelRatio());
        break;
      default: break;
    }
  } else if (h.type == 1) {
    value(s[5], float(p.GetSkillByte(h.index)));
    if (h.index == 0 || h.index == 1) value(s[6], p.GetSkillLevel(h.index));
    if (h.index == 2) percent(s[7], p.BackstabMultiplier());
  } else if (h.index >= 0 && h.index < kCombatSkills) {
    // The science level and the two values after it, each with its statistic.
    value(s[5], float(p.combatSkill[h.index]));
    // Dexterity counts as its distance from 25, so a skill of 40 with dexterity 30 shows 45.
    if (h.index == 0) value(s[9], float(p.combatSkill[0]) + p.dexterity - 25.0f);
  }
}

void CItemDescriber::AttackOrDefence(const SStatHover& h) {
  const SUnitParams& p = *h.values;
  // Without a weapon the class is -1, which fails the range test for the perk value below and
  // makes that figure 0.
  const int32_t c = h.weapon ? h.weapon->GetWeaponClass() : -1;
  const bool defence = h.key == "defense";
  // For these two classes defence has no breakdown: label 34 replaces the figures and the total.
  if (defence && (c == 5 || c == 6)) {
    m_Target.DrawBlock(L(34).c_str(), m_Cursor, 2, 0, kBodyColour, kTextWrapCentred);
    Down(15);
    return;
  }
  const uint32_t type = h.weapon ? h.weapon->GetTypeWord() : 0;
  const float typeValue = defence ? GetWeaponBaseOfType(type) : GetWeaponFactorOfType(type);
  // Each part is truncated before it is added, so the total matches the figures on show: parts of
  // 3.7 and 2.6 appear as 3 and 2 and add 5, not 6.
  const int32_t numbers[4] = {
      Trunc(p.dexterity - 25.0f),
      Trunc(p.GetRawWeaponSkill(c)),
      Trunc(c >= 0 && c < kPerkSlots ? p.GetPerkValue(c) : 0.0f),
      Trunc(WeaponSkillBonus(h.weapon) + typeValue),
  };
  int32_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    Line("     " + L(29 + i));
    Right(Format("%d", int(numbers[i])), i == 0 ? -10 : 0);
    sum += numbers[i];
  }
  Down(15);
  Line("     " + L(33));
  Right(Format("%d", int(sum)));
  Down(15);
}
