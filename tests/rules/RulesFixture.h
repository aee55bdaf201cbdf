#pragma once
// What the rules tests share: a world with its managers and constructors,
// and small spell and item databases written by the tools' writers and read
// into the global databases.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/TagStream.h"
#include "tests/rules/RulesTestWorld.h"
#include "tools/ItemDbWriter.h"
#include "tools/SpellDbWriter.h"

// Prototypes: 0 fireball (area 4π, every rune kind allowed), 1 heal (no
// area runes), 2 storm (area kind 117), 3 wall (area kind 116).
// Runes by code, in this order: a, d, e, m, r, t, fe, ff, fg, fh, fl, fo, ic,
// it, x.
CSpellDbWriter TestSpells();
// Materials 0 iron, 1 oak. Weapons 0 long sword, 1 bow. Armour 0 iron helm
// (upper), 1 boots (lower). Quick items 0 spell container, 1 healing potion
// (class 8, "heal"), 2 rod (wand), 3 bad potion (class 8, unknown spell).
// Quest items 0 old key. Loot 0 material, 1 instruction weapon, 2 gem,
// 3 prototype, 4 rune, 5 instruction armor, 6 instruction quick item.
// Quick item 4 amulet (metal, class 0).
CItemDbWriter TestItems();

// Fields written by hand at the width given, independent of the records'
// own serialise routines.
inline void Int(CTagStream& s, uint8_t tag, int32_t v) { s.SerializeField(tag, &v, 4); }
inline void Float(CTagStream& s, uint8_t tag, float v) { s.SerializeField(tag, &v, 4); }
inline void Text(CTagStream& s, uint8_t tag, const char* text) {
  s.SerializeField(tag, const_cast<char*>(text), static_cast<int>(std::strlen(text) + 1));
}

// Expects `run` to end in the fatal error `text`.
void ExpectFatal(const std::function<void()>& run, const std::string& text);

// Both test databases loaded and a fresh world.
class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  CSpellManager& Spells() { return *world.GetSpellManager(); }
  CItemManager& Items() { return *world.GetItemManager(); }
  // The item of the name, held until the test ends.
  CItem* Make(const char* name);
  // Holds the item until the test ends.
  CItem* Hold(CItem* item);

  CRulesTestWorld world;
  std::vector<CSmartPtr<CItem>> held;
};
