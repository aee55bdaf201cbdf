/*
 * Checks spells from construction to release: the values a prototype and its runes give, the
 * parsing of spell texts, the constructor's states, saving and copying, and which targets a spell
 * may affect. Most spells here come from the world's spell manager, which has its constructor
 * begin a container, add runes and end it, and then hands out the finished spell. Rune effects are
 * worked out from the prototype's base values. Runes are kept as eight bytes that end at the first
 * 0. Spells are reference counted and go back to the manager's pool when the last holder lets go.
 */
#include "rules/Spell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "foundation/FatalError.h"
#include "foundation/MemorySave.h"
#include "rules/SpellConstructor.h"
#include "rules/SpellManager.h"
#include "objects/Unit.h"
#include "tests/rules/RulesFixture.h"

namespace {

constexpr float kPi = 3.14159265358979f;

class SpellTest : public RulesTest {
 protected:
  // The spell of the prototype key built with the rune codes.
  CSmartPtr<CSpell> Build(const char* key, std::vector<const char*> codes) {
    // The list keeps the order of the codes. FindRune gives null for an unknown code and nothing
    // here filters it out, so codes must exist in the database that is loaded.
    std::vector<const SSpellRune*> runes;
    for (const char* code : codes) runes.push_back(g_SpellDatabase.FindRune(code));
    return Spells().CreateSpell(g_SpellDatabase.FindPrototype(key), runes);
  }
  // The byte a spell stores for a rune is its index + 1, which keeps 0 free to mark the end. An
  // unknown code has index -1 and so gives 0.
  static uint8_t Byte(const char* code) { return static_cast<uint8_t>(g_SpellDatabase.GetRuneIndex(code) + 1); }
};

TEST_F(SpellTest, TheBarePrototypeGivesItsBaseValues) {
  CSmartPtr<CSpell> s = Build("fireball", {});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetTypeWord(), 0u);
  EXPECT_EQ(s->m_Effect.kind, 0);
  EXPECT_EQ(s->m_Effect.power, 16);
  EXPECT_EQ(s->m_Effect.remaining, 30);
  EXPECT_EQ(s->m_Effect.strength, 15.0f);
  EXPECT_FLOAT_EQ(s->m_Effect.radius, 2.0f) << "an area of 4π is a circle of radius 2";
  EXPECT_EQ(s->m_Speed, 7.5f);
  EXPECT_EQ(s->m_Range, 20.0f);
  EXPECT_EQ(s->m_TargetCount, 2);
  EXPECT_EQ(s->m_ManaCost, 10.0f);
  EXPECT_EQ(s->m_RuneValue, 3);
  EXPECT_EQ(s->m_Price, 100.0f);
  EXPECT_EQ(s->m_Value14[0], 0x5A);
  EXPECT_EQ(s->m_Complexity, 2);
  EXPECT_EQ(s->GetRuneCount(), 0);
  // The prototype index sits in the upper 16 bits of the type word. Fireball is prototype 0, so
  // its word is 0, and heal, prototype 1, gives 65536.
  EXPECT_EQ(Build("heal", {})->GetTypeWord(), 1u << 16);
  EXPECT_EQ(Build("heal", {})->m_Effect.radius, 0.0f) << "no area stays 0";
  // The area kinds of these two prototypes, 117 for storm and 116 for wall, turn into spell flags
  // without a rune.
  EXPECT_EQ(Build("storm", {})->m_SpellFlags, CSpell::kAreaNoShow);
  EXPECT_EQ(Build("wall", {})->m_SpellFlags, CSpell::kAreaNoTarget);
}

TEST_F(SpellTest, EachRuneKindChangesItsValue) {
  struct Case {
    std::vector<const char*> runes;
    float radius, effect, mana, range;
    int32_t duration, targets;
    uint32_t flags;
  };
  // Runes add a share of the base, not of the value reached so far. One a adds 2 x 4π, which makes
  // 12π and a radius of about 3.46. Two make 20π and about 4.47, where compounding would give 36π
  // and 6. In the same way t takes 3 x 2 off the target count each time: 2, -4, -10.
  const float area = 4.0f * kPi;
  // Every rune also adds price 10, mana 1, complexity 1 and one rune value.
  const Case cases[] = {
      {{"a"}, std::sqrt((area + 2 * area) / kPi), 15, 11, 20, 30, 2, 0},
      {{"a", "a"}, std::sqrt((area + 4 * area) / kPi), 15, 12, 20, 30, 2, 0},  // the root only after all runes
      {{"d"}, 2, 15, 11, 20, 45, 2, 0},
      {{"e"}, 2, 0, 11, 20, 30, 2, 0},   // no effect value below 0
      {{"m"}, 2, 15, 10, 20, 30, 2, 0},  // never below the base mana cost
      {{"r"}, 2, 15, 11, 40, 30, 2, 0},
      {{"t"}, 2, 15, 11, 20, 30, -4, 0},  // the target count has no floor
      {{"t", "t"}, 2, 15, 12, 20, 30, -10, 0},
      {{"fe", "ff"}, 2, 15, 12, 20, 30, 2, CSpell::kHostileOnly | CSpell::kFriendlyOnly},
      {{"fg", "fh", "fl", "fo"},
       2,
       15,
       14,
       20,
       30,
       2,
       CSpell::kNotMogo | CSpell::kNotHumans | CSpell::kNotMoli | CSpell::kNotOrcs},
      {{"ic", "it"}, 2, 15, 12, 20, 30, 2, CSpell::kRuneIC | CSpell::kRuneIT},
      {{"x"}, 2, 15, 11, 20, 30, 2, 0},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const char* r : c.runes) name += std::string(r) + " ";
    CSmartPtr<CSpell> s = Build("fireball", c.runes);
    ASSERT_TRUE(s) << name;
    EXPECT_FLOAT_EQ(s->m_Effect.radius, c.radius) << name;
    EXPECT_EQ(s->m_Effect.strength, c.effect) << name;
    EXPECT_EQ(s->m_ManaCost, c.mana) << name;
    EXPECT_EQ(s->m_Range, c.range) << name;
    EXPECT_EQ(s->m_Effect.remaining, c.duration) << name;
    EXPECT_EQ(s->m_TargetCount, c.targets) << name;
    EXPECT_EQ(s->m_SpellFlags, c.flags) << name;
    // Each rune raises the rune value, the complexity and the price by the same step whatever its
    // kind, so these three follow from the number of runes alone.
    const int n = static_cast<int>(c.runes.size());
    EXPECT_EQ(s->m_RuneValue, 3 + n) << name;
    EXPECT_EQ(s->m_Complexity, 2 + n) << name;
    EXPECT_EQ(s->m_Price, 100.0f + 10.0f * static_cast<float>(n)) << name;
    EXPECT_EQ(s->GetRuneCount(), n) << name;
  }
  EXPECT_TRUE(Build("fireball", {"it"})->HasIRune());
  EXPECT_FALSE(Build("fireball", {"fe", "x"})->HasIRune());
}

TEST_F(SpellTest, DurationAndTargetBasesAreTakenAsUnsigned) {
  CSpellDbWriter w = TestSpells();
  w.prototypes[0].baseDuration = -2;
  w.prototypes[0].baseTargetCount = -1;
  w.runes[1].factor = 1e-9f;   // d: 1e-9 × 4294967294 ≈ 4
  w.runes[5].factor = -1e-9f;  // t: -1e-9 × 4294967295 ≈ -4
  ReadSpells(w.Build());
  // Taken as signed, both products would be cut to 0, and the results would be 0 for the duration
  // after its floor and -1 for the targets. The expected 2 and -5 can only come from the large
  // unsigned bases.
  CSmartPtr<CSpell> s = Build("fireball", {"d", "t"});
  EXPECT_EQ(s->m_Effect.remaining, 2) << "-2 + 4";
  EXPECT_EQ(s->m_TargetCount, -5) << "-1 - 4";
  // A factor that overflows the conversion gives the platform's INT32_MIN, and
  // the duration stays at 0 or above.
  w.prototypes[0].baseDuration = 30;
  w.runes[1].factor = 1e30f;
  ReadSpells(w.Build());
  EXPECT_EQ(Build("fireball", {"d"})->m_Effect.remaining, 0);
}

TEST_F(SpellTest, RunesEndUpSortedAsSignedBytesAndUnknownCodesEndTheList) {
  CSpellDbWriter w = TestSpells();
  while (w.runes.size() < 200) w.AddRune("filler", "z" + std::to_string(w.runes.size() % 100), 0);
  std::memcpy(w.runes[150].code, "q\0\0", 4);  // index 150: byte 151, negative as a signed byte
  ReadSpells(w.Build());
  CSmartPtr<CSpell> s = Build("fireball", {"x", "q", "a"});
  // As signed bytes 151 is -105, so it sorts ahead of a with 1 and x with 15. The zeros that fill
  // the rest are added after sorting; sorted along, they would come before a and x and end the
  // list early.
  const uint8_t expected[8] = {151, Byte("a"), Byte("x"), 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(s->m_Runes, expected, 8));

  // A rune whose code the database no longer finds counts as a 0 byte.
  CSpellConstructor& c = *world.GetSpellConstructor();
  // The constructor is driven by hand because Build takes its runes from the database and could
  // not pass on a changed copy.
  c.SetManager(&Spells());
  c.BeginConstructSpell(g_SpellDatabase.FindPrototype("fireball"));
  SSpellRune stray = *g_SpellDatabase.FindRune("r");
  // "rr" is in no record, so its index is -1 and its byte 0, but the first letter still makes it
  // an r rune.
  std::memcpy(stray.code, "rr", 3);
  c.AddRune(g_SpellDatabase.FindRune("x"));
  c.AddRune(&stray);
  c.EndConstructSpell();
  // The bytes are 15 for x and 0 for the stray rune. Sorting puts the 0 in front, where it ends
  // the list and hides x as well.
  EXPECT_EQ(c.GetContainer()->m_Spell.GetRuneCount(), 0) << "0 sorts before the positive bytes";
  EXPECT_EQ(c.GetContainer()->m_Spell.m_Range, 40.0f) << "its kind still counts";
  c.SetManager(nullptr);
}

TEST_F(SpellTest, SpellTexts) {
  struct Case {
    const char* text;
    int prototype;  // -1: no spell
    std::vector<const char*> runes;
  };
  // Case and the spaces around the name do not matter, and the braces may be empty, left open or
  // absent. Empty and unknown codes are skipped, and reading ends at the first closing brace. A
  // rune the prototype forbids is dropped while the spell is still made. Without a known prototype
  // there is no spell.
  const Case cases[] = {
      {"heal", 1, {}},
      {"  Heal  ", 1, {}},
      {"heal{", 1, {}},
      {"heal {}", 1, {}},
      {"FIREBALL{A;X}", 0, {"a", "x"}},
      {"fireball{ a; x ;r}", 0, {"a", "r"}},  // " x " is no code
      {"fireball{a;;zz;x}}", 0, {"a", "x"}},
      {"heal{a;d}", 1, {"d"}},  // heal takes no area rune
      {"", -1, {}},
      {"nothing{a}", -1, {}},
      {"{a}", -1, {}},
  };
  for (const Case& c : cases) {
    CSmartPtr<CSpell> s = Spells().CreateSpellFromString(c.text);
    if (c.prototype < 0) {
      EXPECT_FALSE(s) << c.text;
      continue;
    }
    ASSERT_TRUE(s) << c.text;
    EXPECT_EQ(s->GetPrototypeIndex(), c.prototype) << c.text;
    std::vector<uint8_t> bytes;
    for (const char* r : c.runes) bytes.push_back(Byte(r));
    // Plain unsigned sorting matches the spell's signed order here, because the test database has
    // 15 runes and their bytes stay far below 128.
    std::sort(bytes.begin(), bytes.end());
    ASSERT_EQ(s->GetRuneCount(), static_cast<int>(bytes.size())) << c.text;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), s->m_Runes)) << c.text;
  }
  EXPECT_EQ(Spells().GetInstanceCount(), 0) << "every spell nobody kept went back";
}

TEST_F(SpellTest, BuildingTakesEightRunesFromAListAndAllFromAText) {
  std::vector<const char*> nine(9, "x");
  EXPECT_EQ(Build("fireball", nine)->GetRuneCount(), 8);
  // The rune value tells how many runes were applied, whereas GetRuneCount sees only the bytes
  // that were stored. Eight in both shows that the list was cut before building.
  EXPECT_EQ(Build("fireball", nine)->m_RuneValue, 3 + 8);
  CSmartPtr<CSpell> fromText = Spells().CreateSpellFromString("fireball{x;x;x;x;x;x;x;x;x}");
  EXPECT_EQ(fromText->m_RuneValue, 3 + 9) << "the text offers them all; the spell keeps eight bytes";
  EXPECT_EQ(fromText->GetRuneCount(), 8);

  ExpectFatal([&] { Spells().CreateSpell(nullptr, {}); }, "No valid spell prototype\n");
  // A manager that belongs to no world has no constructor, and creating a spell from a text needs
  // one.
  CSpellManager loose;
  ExpectFatal([&] { loose.CreateSpellFromString("heal"); }, "No valid spell constructor\n");
}

TEST_F(SpellTest, TheConstructor) {
  // The constructor needs a manager before it can begin, and a container before it can take runes.
  // Beginning or ending too early is fatal, while adding a rune too early just returns 0.
  CSpellConstructor& c = *world.GetSpellConstructor();
  ExpectFatal([&] { c.BeginConstructSpell(g_SpellDatabase.FindPrototype("heal")); },
              "CSpellConstructor::BeginConstructSpell.\n There is no valid spell manager.\n");
  ExpectFatal([&] { c.EndConstructSpell(); }, "No valid spell manager or spell container.\n");
  EXPECT_EQ(c.AddRune(g_SpellDatabase.FindRune("x")), 0) << "no container";

  // The count is noted first because SetManager takes a reference, which must be given back by the
  // end of the test.
  const int32_t managerCount = Spells().GetRefCount();
  c.SetManager(&Spells());
  EXPECT_EQ(Spells().GetRefCount(), managerCount + 1);
  c.BeginConstructSpell(g_SpellDatabase.FindPrototype("heal"));
  CSpellContainer* container = c.GetContainer();
  EXPECT_EQ(container->GetRefCount(), 1);
  EXPECT_EQ(c.AddRune(g_SpellDatabase.FindRune("a")), 0) << "heal forbids area runes";
  EXPECT_TRUE(container->m_RuneList.empty());
  EXPECT_EQ(c.AddRune(g_SpellDatabase.FindRune("d")), 1);
  EXPECT_EQ(c.EndConstructSpell(), 1);
  EXPECT_EQ(container->m_Spell.GetRuneCount(), 1);
  // Ending does not close the container. A rune added later is worked in at once, so the count
  // reaches 2 without another EndConstructSpell.
  EXPECT_EQ(c.AddRune(g_SpellDatabase.FindRune("e")), 1) << "after the end a rune rebuilds again";
  EXPECT_EQ(container->m_Spell.GetRuneCount(), 2);
  ExpectFatal([&] { container->AddRune(nullptr); }, "Invalid rune");

  // Creating the constructor again drops the container and gives back the manager's count.
  c.Create();
  EXPECT_EQ(c.GetContainer(), nullptr);
  EXPECT_EQ(Spells().GetRefCount(), managerCount);
  EXPECT_EQ(Spells().GetInstanceCount(), 0) << "the container went back";
}

TEST_F(SpellTest, SaveIs62BytesAndTheTypeWordTravelsWithTheManagerEntry) {
  CSmartPtr<CSpell> s = Build("heal", {"d", "e"});
  s->m_Flags = 0x40;
  CMemorySave state;
  s->Save(state);
  EXPECT_EQ(state.GetSize(), CSpell::kSaveSize);

  // The target is built from another prototype with three runes, so whatever Load fails to
  // overwrite stands out against heal's two.
  CSmartPtr<CSpell> other = Build("fireball", {"a", "r", "x"});
  state.Seek(0);
  ASSERT_EQ(other->Load(state), 1);
  EXPECT_EQ(other->GetRuneCount(), 2) << "loading clears the runes first";
  EXPECT_EQ(other->m_Flags, 0x40u);
  EXPECT_EQ(other->m_Effect.strength, s->m_Effect.strength);
  // 0 is the fireball's own type word. Had the state carried heal's, it would be 65536.
  EXPECT_EQ(other->GetTypeWord(), 0u) << "the state holds no type word";

  // A short record fails.
  CMemorySave cut;
  // One byte short of a full record is enough to make Load return 0.
  cut.Write(state.GetBuffer(), CSpell::kSaveSize - 1);
  cut.Seek(0);
  EXPECT_EQ(other->Load(cut), 0);

  CMemorySave list;
  // The entries go first and the states after them into the same stream. Loading has to follow
  // that order, since the entries create the spells that the states then fill.
  Spells().Save(list);
  Spells().SaveStates(list);
  CRulesTestWorld fresh;
  fresh.Create();
  list.Seek(0);
  ASSERT_EQ(fresh.GetSpellManager()->Load(list), 1);
  ASSERT_EQ(fresh.GetSpellManager()->LoadStates(list), 1);
  // The key is saved with the entry, so the spell can be found again in a different world's
  // manager.
  auto* loaded = static_cast<CSpell*>(fresh.GetSpellManager()->Find(s->GetKey()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetPrototypeIndex(), 1) << "the manager entry carries the type word";
  EXPECT_TRUE(loaded->HasSameBuild(*s));
  fresh.Destroy();
}

TEST_F(SpellTest, CopiesTakeValuesRunesAndTypeWord) {
  CSmartPtr<CSpell> s = Build("heal", {"d", "e"});
  // The copy is created through the manager passed in, which is why the null manager at the end of
  // the test yields no spell.
  CSmartPtr<CSpell> copy = CSpell::CopyPrototype(*s, &Spells());
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.Get(), s.Get());
  EXPECT_TRUE(copy->HasSameBuild(*s));
  EXPECT_EQ(copy->m_Effect.remaining, s->m_Effect.remaining);
  EXPECT_EQ(copy->m_Price, s->m_Price);
  // Bytes after the first 0 are not copied.
  s->m_Runes[0] = 0;
  s->m_Runes[5] = 9;
  copy->CopyFrom(*s);
  EXPECT_EQ(copy->m_Runes[5], 0);
  EXPECT_EQ(CSpell::CopyPrototype(*s, nullptr).Get(), nullptr);
}

TEST_F(SpellTest, DamageTypeAndTargetedKindByPrototypeIndex) {
  CSpell s;
  // The answers depend on the index in the type word alone, so indices such as 41 can be tried
  // although the test database has four prototypes.
  const std::map<int, int> damage = {{0, 3}, {3, 3}, {40, 3}, {1, 5}, {41, 5}, {2, 4}, {8, 4}, {9, 6}, {39, 6}};
  for (auto [index, type] : damage) {
    s.SetTypeWord(static_cast<uint32_t>(index) << 16);
    EXPECT_EQ(s.GetDamageType(), type) << index;
  }
  for (int index = 0; index < 45; ++index) {
    s.SetTypeWord(static_cast<uint32_t>(index) << 16);
    const bool targeted = index <= 8 || index == 17 || index == 19 || index == 25 || index == 30 || index == 32 ||
                          index == 34 || index == 36 || index == 38;
    EXPECT_EQ(s.IsTargetedKind(), targeted) << index;
  }
}

// A map object of a class that is no unit.
class CTestObject : public CGameBase {
 public:
  explicit CTestObject(int classId) : m_ClassId(classId) {}
  int Create() override { return 1; }
  void Destroy() override {}
  const char* GetClassName() const override { return "CTestObject"; }
  int GetClassId() const override { return m_ClassId; }
  int m_ClassId;
};

// A unit of a side, hostile to the sides of the mask, with its model.
struct STestUnit : CUnit {
  STestUnit(int32_t ownSide, uint32_t hostile, const char* model) {
    side = ownSide;
    // Bit n of the mask stands for side n. The hero's 0x2 makes side 1 hostile, which is the foe's
    // side, and the foe's 0x1 makes side 0 hostile in return.
    hostileSides = hostile;
    m_FigureName = model;
  }
};

TEST_F(SpellTest, CanAffect) {
  // The race is told by the model name: "unorfe" and "unorma" both count as orcs. "unmoli" and
  // "unmogo" share their first four letters, so telling them apart takes more than those.
  STestUnit hero(0, 0x2, "unhuma"), foe(1, 0x1, "unorfe"), friendOrc(0, 0, "unorma"), moli(0, 0, "unmoli");
  STestUnit mogo(0, 0, "unmogo");
  CTestObject tree(82), trap(93);
  struct Case {
    uint32_t flags;
    const CGameBase* caster;
    const CGameBase* target;
    bool expected;
  };
  // A null target or one that is no unit passes as long as no filter flag is set. 0x10000 is a
  // flag that filters nothing, so the tree passes with it. Race filters work without a caster, and
  // they also apply to a caster that targets itself. The last case checks that the Moli filter
  // lets a Mogo through.
  const Case cases[] = {
      {0, &hero, nullptr, true},  // no filter: anything
      {0x10000, &hero, &tree, true},
      {CSpell::kHostileOnly, &hero, nullptr, false},
      {CSpell::kHostileOnly, &hero, &tree, false},  // not a unit
      {CSpell::kHostileOnly, &hero, &foe, true},
      {CSpell::kHostileOnly, &hero, &friendOrc, false},
      {CSpell::kFriendlyOnly, &hero, &foe, false},
      {CSpell::kFriendlyOnly, &hero, &friendOrc, true},
      {CSpell::kHostileOnly, nullptr, &friendOrc, true},  // no caster: no hostility test
      {CSpell::kHostileOnly, &trap, &friendOrc, true},    // a caster that is no unit has no side
      {CSpell::kNotOrcs, nullptr, &foe, false},
      {CSpell::kNotOrcs, nullptr, &friendOrc, false},
      {CSpell::kNotOrcs, nullptr, &hero, true},
      {CSpell::kNotHumans, &hero, &hero, false},
      {CSpell::kNotMogo, nullptr, &mogo, false},
      {CSpell::kNotMoli, nullptr, &moli, false},
      {CSpell::kNotMoli | CSpell::kFriendlyOnly, &hero, &mogo, true},
  };
  for (const Case& c : cases) {
    CSpell s;
    s.m_SpellFlags = c.flags;
    // The second number printed is the row in the table, since several cases share the same flags.
    EXPECT_EQ(s.CanAffect(c.caster, c.target), c.expected) << std::hex << c.flags << " " << &c - cases;
  }
}

TEST_F(SpellTest, ReleasedSpellsGoBackToTheManager) {
  {
    CSmartPtr<CSpell> a = Build("heal", {"d"});
    CSmartPtr<CSpell> b = Spells().CreateSpellFromString("fireball{a}");
    EXPECT_EQ(Spells().GetInstanceCount(), 2);
    EXPECT_EQ(a->GetRefCount(), 1);
  }
  EXPECT_EQ(Spells().GetInstanceCount(), 0);
  // Both spells, the one from a rune list and the one from a text, wait in the pool to be used
  // again.
  EXPECT_EQ(Spells().GetPoolSize(CSpell::kKind), 2);
  // Two spells were built but one container is pooled, so the same container served both builds.
  EXPECT_EQ(Spells().GetPoolSize(CSpellContainer::kKind), 1);
}

}  // namespace
