/*
 * Checks how the server chooses and starts spell casts, how long stepped items live and who may
 * search a corpse. The first tests call ChooseSpellTargets directly, with rules whose strike
 * callback notes the struck objects in the fixture. The item test builds a world of its own and
 * sets global network state, which it puts back. The last tests cast through CWorldServer on a
 * stone zone and read the starts kept in static members of CEffectSpell, which are cleared before
 * and after a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "net/ChatServer.h"
#include "net/MemoryTransport.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/StaticObjects.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "rules/Item.h"
#include "rules/Spell.h"
#include "rules/SpellDatabase.h"
#include "ai/AITileSet.h"
#include "tests/world/ServerWorldFixture.h"
#include "world/WorldServer.h"

namespace {

// An item that runs out after a number of steps.
class CCountdownItem : public CItem {
 public:
  explicit CCountdownItem(int steps) : left(steps) {}
  // Counts down before it tests, so an item made with 2 returns 1 on the first call and 0, its
  // end, on the second.
  int Segment() override { return --left > 0 ? 1 : 0; }
  const char* GetClassName() const override { return "CCountdownItem"; }
  int GetClassId() const override { return 19; }
  int left;
};

// Answers with the unit class id but is no CUnit, so it only suits code that asks for the id; a
// cast to CUnit would be invalid.
class CUnitLike : public CStone {
 public:
  int GetClassId() const override { return CWorldBase::kUnitClassId; }
};

class ServerSpellsTest : public testing::Test {
 protected:
  // A stone (or a unit-like object) at (x, y).
  CMapObject* At(float x, float y, bool unit = false) {
    std::unique_ptr<CMapObject> o(unit ? static_cast<CMapObject*>(new CUnitLike) : new CStone);
    o->PlacePosition({x, y, 0});
    objects.push_back(std::move(o));
    return objects.back().get();
  }
  std::vector<std::unique_ptr<CMapObject>> objects;
  std::vector<CMapObject*> struck;
  SSpellTargeting rules{nullptr, nullptr, nullptr, nullptr,
                        [this](CMapObject* target, const Vec3&) { struck.push_back(target); }};
};

TEST_F(ServerSpellsTest, AChainStrikesTheValidTargetsNearestFirstAndStops) {
  CMapObject* a = At(5, 0);
  CMapObject* b = At(1, 0);
  CMapObject* c = At(3, 0);
  rules.accepts = [c](CMapObject* o) { return o != c; };
  // From the origin b is 1 away, c 3 and a 5. With c refused the order is b, a, and the third
  // strike is not spent on either of them again.
  ChooseSpellTargets({a, b, c}, nullptr, {0, 0, 0}, 3, rules);
  EXPECT_EQ(struck, (std::vector<CMapObject*>{b, a})) << "two valid of three: two strikes";

  // Equal distance: the one earlier in grid order first.
  struck.clear();
  rules.accepts = nullptr;
  CMapObject* left = At(-2, 0);
  CMapObject* right = At(2, 0);
  ChooseSpellTargets({right, left}, nullptr, {0, 0, 0}, 1, rules);
  EXPECT_EQ(struck, std::vector<CMapObject*>{right});
}

TEST_F(ServerSpellsTest, AGivenUnitGoesFirstAndTheDeadAndForeignAreDropped) {
  CMapObject* near = At(1, 0);
  // The dead one at 0.5 and the foreign one at 0.7 are both nearer than the valid one at 1, so a
  // filter that let them through would show in the result.
  CMapObject* dead = At(0.5f, 0);
  CMapObject* foreign = At(0.7f, 0);
  CMapObject* given = At(9, 0, true);
  rules.isDead = [dead](CMapObject* o) { return o == dead; };
  rules.mayStrike = [foreign](CMapObject* o) { return o != foreign; };
  int sightTests = 0;
  rules.hasSight = [&](CMapObject*) { return ++sightTests > 0; };
  // The given unit is not in the candidate list and, at 9, is the farthest, yet it takes the first
  // strike. Three of the five strikes lapse.
  ChooseSpellTargets({near, dead, foreign}, given, {0, 0, 0}, 5, rules);
  EXPECT_EQ(struck, (std::vector<CMapObject*>{given, near}));
  EXPECT_EQ(sightTests, 2) << "the foreign one fails before its sight is tested";
}

TEST(ServerWorldItemsTest, SteppedItemsRunUntilTheyEndAndCorpsesBelongToTheirPlayer) {
  CServerWorkFolder work;
  ASSERT_TRUE(work.ok);
  CWorldServer world;
  ASSERT_EQ(world.Create(), 1);
  CCountdownItem shortItem(2), longItem(5);
  world.AddSteppedItem(&shortItem);
  world.AddSteppedItem(&shortItem);
  world.AddSteppedItem(&longItem);
  world.AddSteppedItem(nullptr);
  EXPECT_EQ(world.m_SteppedItems.size(), 2u);
  for (int i = 0; i < 3; ++i) world.UpdateObjects(0);
  EXPECT_EQ(world.m_SteppedItems, std::vector<CItem*>{&longItem});
  EXPECT_EQ(shortItem.GetRefCount(), 0) << "released when it ended";

  // Hosting: the corpse of a hero of player 3 is for player 3; another one for anybody.
  CMemoryNetwork network;
  SetLinkTransportFactory(network.Factory());
  g_LinkServerPort = 0;
  g_pChatServer = new CChatServer(4);
  // These entries turn a hero key into a player number: 1000000013 gives 3 and 1000000014 gives 4.
  // A key without one, such as 77, gives -1.
  for (auto [heroKey, number] : {std::pair{1000000013, 3}, std::pair{1000000014, 4}}) {
    CChatPerson* person = new CChatPerson;
    person->m_HeroKey = heroKey;
    person->m_PersonNumber = number;
    g_pChatServer->m_Persons.emplace_back(person);
  }
  CCountdownItem loot(1);
  world.AddCorpseItems(1000000013, 25, {&loot});
  world.AddCorpseItems(77, 0, {});
  EXPECT_EQ(world.m_CorpseItems.front().playerIndex, 3);
  EXPECT_EQ(world.m_CorpseItems.back().playerIndex, -1) << "no entry: anybody";
  EXPECT_EQ(loot.GetRefCount(), 1);
  // The first key names the corpse and the second the searcher. Player 3 matches the stored 3,
  // player 4 does not, and a stored -1 lets player 4 in; that last entry counts although its item
  // list is empty.
  EXPECT_TRUE(world.HasCorpseItems(1000000013, 1000000013));
  EXPECT_FALSE(world.HasCorpseItems(1000000013, 1000000014));
  EXPECT_TRUE(world.HasCorpseItems(77, 1000000014));
  g_pChatServer = nullptr;
  SetLinkTransportFactory({});
  g_LinkServerPort = kDefaultServerPort;
  EXPECT_FALSE(world.HasCorpseItems(1000000013, 1000000013)) << "not hosting: the searcher's index is -1";

  // The items were declared after the world and are destroyed before it, so the world has to drop
  // its references here, while they still exist.
  world.Destroy();
  EXPECT_EQ(loot.GetRefCount(), 0);
  EXPECT_EQ(longItem.GetRefCount(), 0);
}

}  // namespace

namespace {

// A zone with units standing on it, for casting.
class CastSpellTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    ASSERT_TRUE(work.MakeStoneZone());
    ASSERT_EQ(world.Create(), 1);
    ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);
    world.SetZoneMode(CWorldServer::kZoneGame);
    CEffectSpell::s_Starts.clear();
    CEffectSpell::s_KeepStarts = true;
  }
  void TearDown() override {
    world.Destroy();
    CEffectSpell::s_KeepStarts = false;
    CEffectSpell::s_Starts.clear();
  }
  CUnit* UnitAt(int32_t id, float x, float y) {
    auto* unit = new CUnit;
    world.GetMapObjectManager()->RegisterWithKey(id, unit);
    unit->PlacePosition({x, y, 0});
    world.EnterWorld(unit, true);
    return unit;
  }
  // The targets of the casts started since the last call, by key.
  static std::vector<CMapObject*> Struck() {
    std::vector<CMapObject*> targets;
    for (const auto& start : CEffectSpell::s_Starts) targets.push_back(start.target);
    // Sorting by key lets a test list its units by rising id, whatever the order of the strikes.
    // The comparison reads the keys, so a ground strike, whose target is null, must not be among
    // them.
    std::sort(targets.begin(), targets.end(), [](CMapObject* a, CMapObject* b) { return a->GetKey() < b->GetKey(); });
    CEffectSpell::s_Starts.clear();
    return targets;
  }
  static CSpell Spell(int kind, uint32_t flags, int32_t targets, float range) {
    CSpell spell;
    // The kind sits in the upper half of the type word: kind 5 gives 0x50000.
    spell.SetTypeWord(uint32_t(kind) << 16);
    spell.m_SpellFlags = flags;
    spell.m_TargetCount = targets;
    spell.m_Range = range;
    return spell;
  }

  CServerWorkFolder work;
  CWorldServer world;
};

TEST_F(CastSpellTest, CastsTakeEffectByZoneKindAndTargetCount) {
  CUnit* caster = UnitAt(500, 20, 20);
  CUnit* a = UnitAt(501, 22, 20);
  CUnit* b = UnitAt(502, 25, 20);
  UnitAt(503, 40, 40);  // out of range
  CSpell single = Spell(5, 0, 1, 10);
  // With a caster and a target the passed points are replaced: the source is the caster's place
  // and not the origin, and the point lies 0.3 above the ground under the target. The 7 is handed
  // through unchanged.
  world.CastSpell(&single, caster, {0, 0, 0}, a, {1, 2, 3}, 7);
  ASSERT_EQ(CEffectSpell::s_Starts.size(), 1u);
  EXPECT_EQ(CEffectSpell::s_Starts[0].target, a);
  EXPECT_EQ(CEffectSpell::s_Starts[0].source.x, 20.0f) << "from the caster";
  EXPECT_FLOAT_EQ(CEffectSpell::s_Starts[0].point.z, world.GetGroundHeight(22, 20) + 0.3f);
  EXPECT_EQ(CEffectSpell::s_Starts[0].extra, 7);

  // These kinds start nothing even in a game zone; the count of 1 checked after the mode change
  // covers them as well.
  for (int forbidden : {21, 27, 36}) {
    CSpell never = Spell(forbidden, 0, 1, 10);
    world.CastSpell(&never, nullptr, {0, 0, 0}, a, {0, 0, 0}, 0);
  }
  world.SetZoneMode(2);
  world.CastSpell(&single, caster, {0, 0, 0}, a, {0, 0, 0}, 0);
  EXPECT_EQ(CEffectSpell::s_Starts.size(), 1u) << "outside game zones only casts without a caster";
  world.CastSpell(&single, nullptr, {5, 5, 0}, nullptr, {6, 6, 0}, 0);
  EXPECT_EQ(CEffectSpell::s_Starts.size(), 2u);
  EXPECT_EQ(CEffectSpell::s_Starts[1].source.x, 5.0f);
  world.SetZoneMode(CWorldServer::kZoneGame);

  // A chain of three with a ground strike first: the point, then two of the
  // units in range, each struck at its ground point as the flag says.
  CEffectSpell::s_Starts.clear();
  CSpell chain = Spell(5, CSpell::kFriendlyOnly | 0x20000000, 3, 10);
  // Three units are within range, the one at (40, 40) is not. The ground point uses up one of the
  // three strikes, so two are left for units.
  world.CastSpell(&chain, nullptr, {21, 20, 0}, nullptr, {24, 20, 0}, 0);
  ASSERT_EQ(CEffectSpell::s_Starts.size(), 3u);
  EXPECT_EQ(CEffectSpell::s_Starts[0].target, nullptr) << "the ground point";
  EXPECT_EQ(CEffectSpell::s_Starts[1].target, nullptr) << "the flag keeps every strike on the ground";
  (void)b;
}

TEST_F(CastSpellTest, AChainOfAPlayersHeroStaysInItsGroupAndAnotherCastersInWhatItKnows) {
  auto heroAt = [&](int32_t id, float x, float y, int32_t side) {
    auto* unit = dynamic_cast<CUnit*>(world.GetMapObjectManager()->CreateMapObject(kCodeHero, id));
    EXPECT_NE(unit, nullptr);
    unit->PlacePosition({x, y, 0});
    unit->SetSide(side);
    world.EnterWorld(unit, true);
    return unit;
  };
  CUnit* caster = heroAt(600, 20, 20, 1);
  CUnit* allied = UnitAt(601, 22, 20);
  CUnit* seen = UnitAt(602, 20, 22);
  CUnit* stranger = UnitAt(603, 18, 20);
  allied->SetSide(2);
  seen->SetSide(3);
  stranger->SetSide(4);
  world.m_Diplomacy.Set(1, 2, CDiplomacy::kAllied, 0);
  ASSERT_NE(caster->GetServer(), nullptr);
  caster->GetServer()->ai.m_Senses.m_Seen.emplace_back() = seen;
  // Four strikes for four units in range, so a missing unit was refused by the rules and not by
  // the count.
  CSpell chain = Spell(5, CSpell::kFriendlyOnly, 4, 10);

  world.CastSpell(&chain, caster, {0, 0, 0}, nullptr, {20, 20, 0}, 0);
  EXPECT_EQ(Struck(), (std::vector<CMapObject*>{caster, allied, seen}))
      << "allied sides (its own among them) or what its AI sees";

  CPlayer* player = world.NewPlayer();
  ASSERT_NE(player, nullptr);
  caster->SetPlayer(player);
  // The group replaces the earlier rule altogether: the stranger is now struck, and the allied
  // unit, the seen one and even the caster drop out.
  ServerPlayerOf(player)->SetObjectGroup({stranger});
  world.CastSpell(&chain, caster, {0, 0, 0}, nullptr, {20, 20, 0}, 0);
  EXPECT_EQ(Struck(), (std::vector<CMapObject*>{stranger})) << "a player's hero: its player's group only";
  caster->SetPlayer(nullptr);
}

TEST_F(CastSpellTest, AChainThatNeedsAFreeLineStopsAtWalls) {
  CUnit* caster = UnitAt(500, 20, 20);
  CUnit* open = UnitAt(501, 18, 20);
  CUnit* hidden = UnitAt(502, 24, 20);
  for (CUnit* unit : {caster, open, hidden}) {  // man-sized, with eyes above the ground
    unit->m_Bounds.half = {0.3f, 0.3f, 0.9f};
    unit->m_Bounds.centre = {0, 0, 0.9f};
    ASSERT_GT(unit->GetEyeHeight(), 1.0f);
  }
  // An opaque wall across the map at x = 22, well above every eye.
  const int top = int(10 * world.m_AIMap.HeightScale());
  // Tiles are half a unit wide: 44 stands for x = 22, and 30 to 49 cover y from 15 to 25, which
  // closes the line y = 20 on which the units stand.
  for (int y = 30; y < 50; ++y) ASSERT_TRUE(world.m_AIMap.AddObjectTile(MakeTileEntry(44, y, 0, top, 0, 0)));
  g_SpellDatabase.Reset();
  // Six entries make kinds 0 to 5 valid indexes. Only kind 5 asks for the line, so kind 4 shows
  // that the range alone would reach the hidden unit.
  g_SpellDatabase.m_Prototypes.resize(6);
  g_SpellDatabase.m_Prototypes[5].value15[0] = 1;  // wants a free line
  CSpell free = Spell(4, CSpell::kFriendlyOnly, 4, 10);
  CSpell lined = Spell(5, CSpell::kFriendlyOnly, 4, 10);
  world.CastSpell(&free, caster, {0, 0, 0}, nullptr, {20, 20, 0}, 0);
  EXPECT_EQ(Struck(), (std::vector<CMapObject*>{caster, open, hidden})) << "no line needed: through the wall";
  world.CastSpell(&lined, caster, {0, 0, 0}, nullptr, {20, 20, 0}, 0);
  EXPECT_EQ(Struck(), (std::vector<CMapObject*>{caster, open})) << "a free line: not behind the wall";
  // This source is at x = 26, beyond the wall at 22: it sees the unit at 24, while those at 18 and
  // 20 are now the hidden ones.
  const Vec3 trap = {26, 20, world.GetGroundHeight(26, 20) + 1.5f};
  world.CastSpell(&lined, nullptr, trap, nullptr, {24, 20, 0}, 0);
  EXPECT_EQ(Struck(), std::vector<CMapObject*>{hidden}) << "a caster-less cast sees from its source";
  g_SpellDatabase.Reset();
}

TEST_F(CastSpellTest, AHostileSpellArmsCasterAndTarget) {
  CUnit* caster = UnitAt(500, 20, 20);
  CUnit* target = UnitAt(501, 22, 20);
  // Both spells have flags 0 and differ only in kind, which thus decides. The friendly one goes
  // first, since a flag set by the hostile one would still be there.
  CSpell friendly = Spell(20, 0, 1, 10);
  world.CastSpell(&friendly, caster, {0, 0, 0}, target, {0, 0, 0}, 0);
  EXPECT_FALSE(target->m_Flags & kObjArmed);
  CSpell hostile = Spell(19, 0, 1, 10);
  world.CastSpell(&hostile, caster, {0, 0, 0}, target, {0, 0, 0}, 0);
  EXPECT_TRUE(target->m_Flags & kObjArmed);
  EXPECT_TRUE(caster->m_Flags & kObjArmed);
}

}  // namespace
