// Description texts line by line: every layout with label texts "L0".."L44",
// the duration and resistance forms, rune lists and the camp's help texts.
#include "interface/ItemDescription.h"

#include <map>

#include "ai/AISettings.h"
#include "foundation/TextManager.h"
#include "objects/PerkDatabase.h"
#include "objects/UnitParams.h"
#include "rules/SpellConstructor.h"
#include "rules/SpellDatabase.h"
#include "tests/interface/ItemPanelsFixture.h"

namespace itest {
namespace {

// Texts from a table: captions are the entries "string <key>".
class CTableTexts : public CTextManager {
 public:
  // Keys are the full lookup names, such as "perk Might1" or "string damage_0". A value may hold
  // several lines: the describer takes the first as a title or short name and the rest as body
  // text.
  std::map<std::string, std::string> entries;
  void Caption(const std::string& key, const std::string& text) { entries["string " + key] = text; }

 protected:
  // The pointer goes straight into the map's string, so it stays valid until that entry is changed
  // or erased; adding other entries does not move it. Null tells the caller that there is no such
  // text, which several tests rely on.
  const char* LookupText(const char* name, int32_t* size) override {
    auto it = entries.find(name);
    if (it == entries.end()) return nullptr;
    if (size) *size = static_cast<int32_t>(it->second.size());
    return it->second.data();
  }
};

// One entry per draw: "L <top> text", "R <top> text" (right-aligned) or
// "B<lines>/<format> <top> text"; titles are the white blocks "T <top> text".
class CRecorder : public IDescriptionTarget {
 public:
  // Draws pile up in call order until the list is cleared, so a test that calls the describer
  // directly has to clear it first, as Describe and Help do.
  std::vector<std::string> lines;
  // Font, colour and the 15 pixel row height are checked on every line here, which lets the
  // expected lists hold just side, top and text. Any format other than kTextRight is recorded as
  // "L".
  void DrawLine(const char* text, const SI3DRect& rect, int font, uint32_t colour, uint32_t format) override {
    EXPECT_EQ(font, 0);
    EXPECT_EQ(colour, kBodyColour);
    EXPECT_EQ(rect.bottom - rect.top, 15);
    lines.push_back(std::string(format == kTextRight ? "R " : "L ") + std::to_string(rect.top) + " " + text);
  }
  // A title is told from a body block by its colour alone; its line limit and format are then
  // checked instead of recorded. The left and right edges must match for both kinds.
  void DrawBlock(const char* text, const SI3DRect& rect, int maxLines, int font, uint32_t colour,
                 uint32_t format) override {
    EXPECT_EQ(font, 0);
    EXPECT_EQ(rect.left, 15);
    EXPECT_EQ(rect.right, 185);
    if (colour == kTitleColour) {
      EXPECT_EQ(maxLines, 2);
      EXPECT_EQ(format, kTextWrapCentred);
      lines.push_back("T " + std::to_string(rect.top) + " " + text);
      return;
    }
    lines.push_back("B" + std::to_string(maxLines) + "/" + std::to_string(format) + " " + std::to_string(rect.top) +
                    " " + text);
  }
};

// Joins a text table, a recording target and the describer under test. A test sets item fields,
// calls Describe and compares the recorded lines. The labels stay empty here because SetUp adds no
// "infoitem_" captions, so layout tests use the derived fixture, which numbers them.
class ItemDescriptionTest : public ItemPanelsTest {
 protected:
  void SetUp() override {
    ItemPanelsTest::SetUp();
    // Seven damage types with two names each: "Dam0" is the long form used in weapon damage and
    // hit location lines, "D0" the short form used in resistance lists.
    for (int i = 0; i < 7; ++i) {
      texts.Caption("damage_" + std::to_string(i), "Dam" + std::to_string(i));
      texts.Caption("dmg_" + std::to_string(i), "D" + std::to_string(i));
    }
    texts.Caption("item_weapon", "Weapon");
    texts.Caption("item_armor_upper", "Upper armour");
    texts.Caption("item_spell", "Spell");
    texts.Caption("item_potion", "Potion");
    texts.Caption("item_material", "Material");
    texts.Caption("item_modifier", "Rune");
    texts.Caption("item_prototype", "Prototype");
    texts.Caption("item_weapon_shape", "Weapon plan");
    texts.Caption("school_1", "Fire");
    texts.Caption("mattype_metal", "Metal");
    // The second line must not show up: the material line of a weapon or armour reads "Ir x 3",
    // with the first line alone.
    texts.entries["matshort iron"] = "Ir\nsecond line";
    texts.entries["weapon long_sword iron"] = "Long Sword\nA fine blade.";
    texts.entries["armor helm iron"] = "Helm\nKeeps heads.";
    texts.entries["spell Heal"] = "Heal spell\nMends wounds.";
    // The line starting with "##" is skipped, so rune a is named "Wide". Rune r gets no entry on
    // purpose; its name falls back to "?".
    texts.entries["modifier a"] = "## a comment\nWide";
    texts.entries["modifier d"] = "Long";
    texts.entries["camphelp 3"] = "Help title\nHelp body";
    // Has to follow the captions, because labels are copied at this moment and later changes to
    // the table do not reach them.
    describer.LoadLabels();
  }
  std::vector<std::string> Describe(CItem* item, bool ctrl = false) {
    recorder.lines.clear();
    describer.Describe(*item, ctrl);
    return recorder.lines;
  }
  // A spell scroll of the heal prototype with runes by index + 1 (0 ends).
  CItem* Scroll(std::initializer_list<uint8_t> runes) {
    CItem* scroll = Give(a, "spell container [heal]");
    CSpell* spell = scroll->GetSpell();
    EXPECT_NE(spell, nullptr);
    int k = 0;
    // Codes are record index + 1, so {1, 2, 3} means records 0, 1 and 2. No closing 0 is written;
    // the slots after the list keep what the new spell holds.
    for (uint8_t r : runes) spell->m_Runes[k++] = r;
    return scroll;
  }

  CTableTexts texts;
  CRecorder recorder;
  // Declared after the recorder and the texts it is built from: members are constructed in this
  // order and destroyed in reverse, so both outlive the describer.
  CItemDescriber describer{recorder, &texts};
};

TEST_F(ItemDescriptionTest, LabelsComeFromTheCaptionsAndMissingOnesAreEmpty) {
  // The fixture's texts hold none of "infoitem_%d".
  EXPECT_TRUE(describer.m_ItemLabels[0].empty());
  texts.Caption("infoitem_44", "Last");
  texts.Caption("infoskill_24", "Skill last");
  // The second load is what brings in the two captions just added; 44 and 24 are the highest label
  // numbers the tests use.
  describer.LoadLabels();
  EXPECT_EQ(describer.m_ItemLabels[44], "Last");
  EXPECT_EQ(describer.m_SkillLabels[24], "Skill last");
}

class LabelledDescriptionTest : public ItemDescriptionTest {
 protected:
  void SetUp() override {
    ItemDescriptionTest::SetUp();
    // Writes over the loaded labels directly, so every expected line shows which label number it
    // used. Calling LoadLabels again in a derived test would lose these values.
    for (int i = 0; i < CItemDescriber::kItemLabels; ++i) describer.m_ItemLabels[i] = "L" + std::to_string(i);
  }
};

TEST_F(LabelledDescriptionTest, AWeaponAtDurabilityZero) {
  auto* sword = static_cast<CItemWeapon*>(Give(a, "long sword.iron"));
  // A worn-out weapon still gets its full layout. The fractions set below are cut, not rounded:
  // 100.7 shows as 100 and 8.9 as 8, and the upper damage is 4.2 + 2.5 = 6.7, shown as 6.
  sword->m_Durability = 0;
  sword->m_MaxDurability = 100.7f;
  sword->m_Weight = 8.9f;
  sword->m_MaxCharge = 15.5f;
  sword->m_SpellCapacity = 3;
  sword->m_MinDamage = 4.2f;
  sword->m_DamageRange = 2.5f;
  // Rows start at 40 and go down by 15. The body leaves one row free after the last line: 175 + 15
  // + 15 = 205.
  const std::vector<std::string> expected = {
      "T 10 Long Sword",
      "L 40 L37 Weapon",
      "L 55 L1 Ir x 3",
      "L 70 L0 8",
      "L 85 L2 15",
      "L 100 L14 0/3",
      "L 115 L3 0/100",
      "L 130 L15 4-6 Dam0",
      "L 145 L20 0",
      "L 160 L38 " + std::to_string(int(GetWeaponFactorOfType(sword->GetTypeWord()))),
      "L 175 L39 " + std::to_string(int(GetWeaponBaseOfType(sword->GetTypeWord()))),
      "B4/17 205 A fine blade.",
  };
  EXPECT_EQ(Describe(sword), expected);
}

TEST_F(LabelledDescriptionTest, ArmourShowsItsResistanceBaseAndWeakListOnlyWhenThereIsOne) {
  auto* helm = static_cast<CItemArmor*>(Give(a, "helm.iron"));
  helm->m_Durability = 12.5f;
  helm->m_MaxDurability = 40;
  helm->m_Weight = 3;
  helm->m_MaxCharge = 0;
  helm->m_SpellCapacity = 0;
  // The base shown is 3.0, which is also the third highest value. Types 1, 3 and 5 lie below it
  // with 1, 2 and 1 and form the weak list; type 0 lies above it with 5 and gets no line on this
  // panel.
  const float mixed[7] = {5, 1, 3, 2, 3, 1, 3};
  std::copy(mixed, mixed + 7, helm->m_FirstProtection);
  const std::vector<std::string> head = {"T 10 Helm", "L 40 L37 Upper armour", "L 55 L1 Ir x 0", "L 70 L0 3",
                                         "L 85 L2 0", "L 100 L14 0/0",         "L 115 L3 12/40"};
  std::vector<std::string> expected = head;
  expected.insert(expected.end(), {"L 130 L25 3.0", "L 145 L24 D1, D3, D5", "B4/17 175 Keeps heads."});
  EXPECT_EQ(Describe(helm), expected);

  // With nothing below the base the L24 row is left out altogether, and the body moves up one row,
  // from 175 to 160.
  std::fill(helm->m_FirstProtection, helm->m_FirstProtection + 7, 2.5f);
  expected = head;
  expected.insert(expected.end(), {"L 130 L25 2.5", "B4/17 160 Keeps heads."});
  EXPECT_EQ(Describe(helm), expected) << "equal resistances: no weak-list line";
}

TEST_F(LabelledDescriptionTest, SpellLayoutWithDurationsAndRunes) {
  CItem* scroll = Scroll({1, 2, 3});
  CSpell* spell = scroll->GetSpell();
  spell->m_ManaCost = 5.9f;
  spell->m_Complexity = 2;
  spell->m_Effect.strength = 20;
  spell->m_Speed = 0.5f;
  spell->m_Range = 12.7f;
  spell->m_SpellFlags = 0;
  spell->m_Effect.radius = 1;
  spell->m_TargetCount = 1;
  struct SCase {
    int32_t duration;
    const char* line;
  } const durations[] = {{0, "L 160 L12 L21"}, {1, "L 160 L12 L21"}, {30, "L 160 L12 2.0L27"}};
  // Durations 0 and 1 both show L21 in place of a number, while 30 shows 2.0, so 15 units make one
  // displayed unit. The area line for radius 1 is 3.1, pi times the radius squared. The rune block
  // at 265 follows the four body rows that start at 205.
  for (const SCase& c : durations) {
    spell->m_Effect.remaining = c.duration;
    const std::vector<std::string> expected = {
        "T 10 Heal spell",
        "L 40 L37 Spell",
        "L 55 L7 5",
        "L 70 L14 2",
        "L 85 L18 Fire",
        "L 100 L8 20",
        "L 115 L9 L21",
        "L 130 L10 12L26",
        "L 145 L11 3.1L26",
        c.line,
        "L 175 L13 1",
        "B4/17 205 Mends wounds.",
        // Rune "r" has no text entry.
        "B3/16 265 L19 Wide, Long, ?.",
    };
    EXPECT_EQ(Describe(scroll), expected) << c.duration;
  }
  // A prototype that takes no effect runes has no strength to show.
  g_SpellDatabase.m_Prototypes.at(size_t(spell->GetPrototypeIndex())).runeLimits[3] = 0;
  // The strength is still 20; the rune limit of the prototype alone turns the number into L28.
  EXPECT_EQ(Describe(scroll)[5], "L 100 L8 L28");
  // A rune code outside the table is listed as "?" too, and a single-object
  // spell shows no area.
  spell->m_Runes[0] = 200;
  spell->m_SpellFlags = 0x10000000u;
  const std::vector<std::string> lines = Describe(scroll);
  // The radius is still 1, but the flag replaces the number with L22. The row itself stays, so the
  // lines after it keep their places, and the runes behind the unknown code are still named.
  EXPECT_EQ(lines[8], "L 145 L11 L22");
  EXPECT_EQ(lines.back(), "B3/16 265 L19 ?, Long, ?.");
}

TEST_F(LabelledDescriptionTest, CtrlShowsTheSpellOfAnItemThatCarriesOne) {
  CItem* sword = Give(a, "long sword.iron");
  CItem* scroll = Scroll({});
  CSmartPtr<CSpell> copy = CSpell::CopyPrototype(*scroll->GetSpell(), a.m_SpellManager);
  sword->AttachSpellKeepValue(copy.Get());
  EXPECT_EQ(Describe(sword, false)[1], "L 40 L37 Weapon");
  const std::vector<std::string> spellLayout = Describe(sword, true);
  ASSERT_GT(spellLayout.size(), 2u);
  EXPECT_EQ(spellLayout[0], "T 10 Heal spell");
  EXPECT_EQ(spellLayout[1], "L 40 L37 Spell");
  // Without Ctrl the weapon names its spell after the body.
  const std::vector<std::string> weapon = Describe(sword, false);
  // The weapon's body takes four rows from 205, so the spell name lands at 205 + 60 = 265, with L6
  // on the row below.
  EXPECT_EQ(weapon[weapon.size() - 2], "L 265 L5 Heal spell");
  EXPECT_EQ(weapon.back(), "L 280 L6");
}

TEST_F(LabelledDescriptionTest, LootLayoutsAndRecordsOutsideTheirTables) {
  CItem* material = Give(a, "material");
  static_cast<CItemLoot*>(material)->m_RecordIndex = 0;
  const std::vector<std::string> lines = Describe(material);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "L 55 L17 Metal");
  EXPECT_EQ(lines[3], "L 70 L0 1");

  CItem* rune = Give(a, "rune");
  static_cast<CItemLoot*>(rune)->m_RecordIndex = 1;
  // The name comes from the record, not from the item: record 1 is rune d, whose text is "Long".
  // That text has no second line, yet an empty body block is still drawn.
  EXPECT_EQ(Describe(rune),
            (std::vector<std::string>{"T 10 Long", "L 40 L37 Rune", "L 55 L7 0", "L 70 L14 1", "B8/17 100 "}));

  // Record indexes come from saves and hosts: outside the table, no lines.
  for (const char* name : {"material", "rune", "prototype", "instruction weapon"}) {
    CItem* item = Give(a, name);
    static_cast<CItemLoot*>(item)->m_RecordIndex = 77;
    EXPECT_TRUE(Describe(item).empty()) << name;
    // The lower bound needs a check of its own: -1 passes a plain "less than size" test on signed
    // numbers.
    static_cast<CItemLoot*>(item)->m_RecordIndex = -1;
    EXPECT_TRUE(Describe(item).empty()) << name;
  }
}

TEST_F(ItemDescriptionTest, ResistancesInBothForms) {
  // The base is 3.25, again the third highest value, and its own type 6 appears in neither list.
  // Types 1 and 5 are above it, types 0, 2, 3 and 4 below. One decimal gives "3.2", and the
  // whole-number form asked for by the third argument gives "3".
  const float r[7] = {1.5f, 4, 3, 3, 0, 9, 3.25f};
  CStringArray out;
  DescribeResistances(r, out, false, &texts);
  EXPECT_EQ(out, (CStringArray{"3.2", "D1, D5", "D0, D2, D3, D4"}));
  DescribeResistances(r, out, true, &texts);
  EXPECT_EQ(out[0], "3");
  const float flat[7] = {2, 2, 2, 2, 2, 2, 2};
  DescribeResistances(flat, out, true, &texts);
  // The array still held the previous result, so this also shows that old entries are replaced,
  // not added to. Equal values leave both lists as empty strings, keeping three entries.
  EXPECT_EQ(out, (CStringArray{"2", "", ""}));
}

TEST_F(ItemDescriptionTest, HelpTextsAndAMissingNumber) {
  recorder.lines.clear();
  describer.ShowHelp(3);
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"T 10 Help title", "B16/17 40 Help body"}));
  recorder.lines.clear();
  describer.ShowHelp(4);
  // A help number without a text draws nothing at all, whereas stat help with a missing text still
  // draws an empty title and body.
  EXPECT_TRUE(recorder.lines.empty());
}

}  // namespace
}  // namespace itest

namespace itest {
namespace {

// Below ten of a unit there is one decimal, rounded, so 9999 becomes "10.0k"; from ten upwards the
// number is whole and cut, so 999999 stays "999k". Negative values, as a price that overflowed
// gives, read like the largest int, "2.1g".
TEST(FormatShortNumberTest, EachRangeInItsForm) {
  struct SCase {
    int32_t value;
    const char* text;
  } const cases[] = {{0, "0"},
                     {999, "999"},
                     {1000, "1.0k"},
                     {1500, "1.5k"},
                     {9999, "10.0k"},
                     {10000, "10k"},
                     {999999, "999k"},
                     {1000000, "1.0m"},
                     {9999999, "10.0m"},
                     {10000000, "10m"},
                     {999999999, "999m"},
                     {1000000000, "1.0g"},
                     {2147483647, "2.1g"},
                     {-1, "2.1g"},
                     {-2147483647 - 1, "2.1g"}};
  for (const SCase& c : cases) EXPECT_EQ(FormatShortNumber(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace itest

namespace itest {
namespace {

// Perk groups 0 and 15 of three levels each; the global table comes back
// afterwards.
class StatHelpTest : public LabelledDescriptionTest {
 protected:
  void SetUp() override {
    LabelledDescriptionTest::SetUp();
    for (int i = 0; i < CItemDescriber::kSkillLabels; ++i) describer.m_SkillLabels[i] = "S" + std::to_string(i);
    saved = g_perkDatabase.perks;
    // 48 entries are 16 groups of three levels; level k of group g sits at 3 * g + k, which puts
    // group 15 at 45.
    g_perkDatabase.perks.assign(48, SPerk{});
    const char* names[3] = {"Might1", "Might2", "Might3"};
    for (int k = 0; k < 3; ++k) {
      g_perkDatabase.perks[size_t(k)].name = names[k];
      g_perkDatabase.perks[size_t(k)].bonus = uint32_t(5 * (k + 1));
      g_perkDatabase.perks[size_t(k)].cost = 10 * (k + 1);
      SPerk& speed = g_perkDatabase.perks[size_t(45 + k)];
      speed.name = "Haste" + std::to_string(k + 1);
      speed.bonus = uint32_t(10 * k);
      speed.cost = 50;
    }
    // Prices grow by 1.61 to the cost and double with every level the hero
    // owns: the third level's price lies beyond int.
    savedSettings = g_AISettings;
    g_AISettings.skillVal1 = 1;
    g_AISettings.skillVal2 = 1;
    g_AISettings.perkPowerBase = 2;
    // 1.61 to the 44th is about 1.26 billion. The two levels in perkLevel[5] double it twice to
    // about 5 billion, beyond 2147483647. That group is neither 0 nor 15, so it raises prices
    // without marking a tested level as owned.
    g_perkDatabase.perks[2].cost = 44;
    texts.entries["perk Might1"] = "Might\nStronger blows.";
    texts.entries["perk Might2"] = "Might II";
    texts.entries["perk Might0"] = "Might perk\nAll about might.";
    params = SUnitParams{};
    params.perkLevel[5] = 2;
  }
  // The perk table and the settings are globals that other tests read too, so both go back before
  // the base fixture is taken down.
  void TearDown() override {
    g_perkDatabase.perks = saved;
    g_AISettings = savedSettings;
    LabelledDescriptionTest::TearDown();
  }
  std::vector<std::string> Help(const SStatHover& h) {
    recorder.lines.clear();
    describer.ShowStatHelp(h);
    return recorder.lines;
  }
  std::vector<SPerk> saved;
  SAISettings savedSettings;
  SUnitParams params;
};

TEST_F(StatHelpTest, PerkLevelsWithOwnedMarksEffectsAndPrices) {
  SStatHover h;
  h.type = 3;
  h.index = 1;  // one level owned
  h.key = "Might0";
  h.values = &params;
  // PerkCost reports a price that does not fit as a negative number, and the panel shows the
  // largest int for it; the expected texts apply the same rule.
  auto cost = [&](int k) {
    const int32_t c = params.PerkCost(g_perkDatabase.perks[size_t(k)]);
    return std::to_string(c < 0 ? 2147483647 : c);
  };
  ASSERT_LT(params.PerkCost(g_perkDatabase.perks[2]), 0) << "the fixture's third price must not fit";
  const std::vector<std::string> expected = {
      "T 10 Might perk",
      "L 40 Might",
      "R 40 L21",
      "L 55      S10 5",
      "L 70      S18 " + cost(0),
      "L 85 Might II",
      "L 100      S10 10",
      "L 115      S18 " + cost(1),
      "L 130 Might II",  // no text of its own: the previous one
      "L 145      S10 15",
      "L 160      S18 2147483647",
      "B6/17 175 All about might.",
  };
  EXPECT_EQ(Help(h), expected);

  // The key without its final digit picks the group, so "Haste0" leads to the perks at 45. With no
  // level owned there is no right-hand mark: one title, three lines for each of three levels and
  // one body make 11.
  h.key = "Haste0";
  h.index = 0;
  const std::vector<std::string> haste = Help(h);
  ASSERT_EQ(haste.size(), 11u);
  EXPECT_EQ(haste[2], "L 55      S12 50%") << "(0 + 100) / 2";
  EXPECT_EQ(haste[5], "L 100      S12 55%");

  // A key of no perk: title and body only.
  h.key = "Nothing0";
  EXPECT_EQ(Help(h), (std::vector<std::string>{"T 10 ", "B6/17 40 "}));
  h.type = -1;
  EXPECT_TRUE(Help(h).empty());
}

TEST_F(StatHelpTest, TextOnlyAndMagicSkills) {
  texts.Caption("lmp_points_left", "Points");
  texts.Caption("lmp_points_left_desc", "Points to spend.");
  SStatHover h;
  h.type = 7;
  h.key = "lmp_points_left";
  EXPECT_EQ(Help(h), (std::vector<std::string>{"T 10 Points", "B16/17 40 Points to spend."}));

  h.type = 4;
  h.key = "hl_arms";
  h.location = 2;
  h.values = &params;
  // The layers of one location are added up: 3 * 1.25 = 3.75, shown as 3.8. The 9 put on part 1
  // must not appear, so the first value stays 0.0.
  for (int layer = 0; layer < 3; ++layer) params.parts[2].layer[layer].protection[1] = 1.25f;
  params.parts[1].layer[0].protection[0] = 9;  // another location
  const std::vector<std::string> arms = Help(h);
  // One title, one heading, six rows of label and value, and one body: 1 + 1 + 12 + 1 = 15.
  ASSERT_EQ(arms.size(), 15u);
  EXPECT_EQ(arms[1], "L 40 L25");
  EXPECT_EQ(arms[2], "L 55      Dam0:");
  EXPECT_EQ(arms[3], "R 55 0.0");
  EXPECT_EQ(arms[5], "R 70 3.8") << "three layers of 1.25";
  EXPECT_EQ(arms.back(), "B8/17 145 ") << "the body follows the last line";

  h.type = 6;
  h.key = "magic_skills";
  params.intelligence = 25;
  params.skill[3] = 7;
  h.values = &params;
  const std::vector<std::string> lines = Help(h);
  // Five rows of label and value between title and body: 1 + 10 + 1 = 12. Unlike item
  // descriptions, the body follows without a free row, at 100 + 15.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1], "L 40      L40");
  EXPECT_EQ(lines[2], "R 40 " + std::to_string(int(params.GetSkill(0))));
  EXPECT_EQ(lines[9], "L 100      L44");
  EXPECT_EQ(lines.back(), "B9/17 115 ") << "the body follows the last line";
}

TEST_F(StatHelpTest, StatisticsSkillsScienceAndAttackLines) {
  g_AISettings.hpVal[0] = 25;
  g_AISettings.mpVal[0] = 20;
  g_AISettings.backstabAdd = 1.5f;
  params.strength = 30;
  params.dexterity = 30;
  params.intelligence = 26;
  params.skill[0] = 7;
  params.combatSkill[0] = 4;
  // This bonus is added to the combat skill, giving 4 + 5 = 9 in the last case below, and it is
  // part of the attack sum as well.
  params.perkLevel[0] = 1;  // Might1: bonus 5
  texts.entries["perk Strength"] = "Strength\nHow strong.";
  struct SCase {
    int32_t type, index;
    std::vector<std::string> lines;
  } const cases[] = {
      {0, 0, {"T 10 Strength", "L 40 S0 120%", "L 55 S1 360", "B13/17 70 How strong."}},
      {0, 1, {"T 10 ", "L 40 S2 150%", "L 55 S3 " + std::to_string(int(params.RatePreview())), "B13/17 70 "}},
      {0, 2, {"T 10 ", "L 40 S4 104%", "L 55 S24 96%", "B13/17 70 "}},
      {0, 5, {"T 10 ", "B13/17 40 "}},
      {1, 0, {"T 10 ", "L 40 S5 7", "L 55 S6 7", "B13/17 70 "}},
      {1, 2, {"T 10 ", "L 40 S5 0", "L 55 S7 150%", "B13/17 70 "}},
      {2, 0, {"T 10 ", "L 40 S5 4", "L 55 S9 9", "B13/17 70 "}},
  };
  SStatHover h;
  h.values = &params;
  for (const SCase& c : cases) {
    h.type = c.type;
    h.index = c.index;
    // One key has a text; the others check that the computed lines are drawn under an empty title,
    // and that index 5 of type 0, which has no lines, puts the body directly at 40.
    h.key = c.type == 0 && c.index == 0 ? "Strength" : "Other";
    EXPECT_EQ(Help(h), c.lines) << c.type << " " << c.index;
  }

  CItem* sword = Give(a, "long sword.iron");
  texts.Caption("attack", "Attack");
  h.type = 5;
  h.key = "attack";
  h.weapon = sword;
  // Taken from the weapon's type word so the expectation follows the rules table. The total is the
  // sum of the rows above it, 5 + 7 + 5 + bonus, and stands at 115 because one row is left free
  // before it.
  const int32_t bonus = int(GetWeaponFactorOfType(sword->GetTypeWord()));
  const std::vector<std::string> attack = {
      "T 10 Attack",
      "L 40      L29",
      "R 40 5",
      "L 55      L30",
      "R 55 7",
      "L 70      L31",
      "R 70 5",
      "L 85      L32",
      "R 85 " + std::to_string(bonus),
      "L 115      L33",
      "R 115 " + std::to_string(17 + bonus),
      "B9/17 145 ",
  };
  EXPECT_EQ(Help(h), attack);
}

}  // namespace
}  // namespace itest
