/*
 * Runs a server world in-process and checks that a player's party records and the units built from
 * them agree as the player enters, plays in and leaves a zone. EnterZone turns the personages of
 * player->m_Party into units; LeaveZone and RefreshPartyFromUnits carry their state back, and the
 * deploy list from KeptDeploy takes places and modes from one zone stay to the next. An item may
 * exist twice, once with a unit or the player and once as the party's copy, so many tests compare
 * both. Personages must be in the party before EnterZone to get units from it. The rule databases,
 * chat client pointer, quest database and party roster are globals, so what a test puts there has
 * to be taken out again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "foundation/BaseManager.h"
#include "net/ChatClient.h"
#include "net/Player.h"
#include "net/PlayerPackets.h"
#include "objects/LeverObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "rules/ItemDatabase.h"
#include "rules/ItemManager.h"
#include "rules/PartyRoster.h"
#include "rules/QuestDatabase.h"
#include "rules/SpellDatabase.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/world/ServerWorldFixture.h"
#include "tools/SampleRuleDatabases.h"
#include "world/ItemSrcInfo.h"
#include "world/ServerPlayerHalf.h"
#include "world/WorldServer.h"

namespace {

// Unit key of the first party hero. AddHeroes numbers upwards from here and Hero looks units up by
// the same sum, so the two must change together.
constexpr int32_t kFirstHero = 1000000100;

// A game zone in play (64 x 64 cells: its centre is (16, 16)) and one
// player whose party holds heroes.
class ServerHeroesTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body but still run TearDown, so the bodies may
  // use player without a null check.
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    ReadSampleRuleDatabases();
    ASSERT_EQ(world.Create(), 1);
    ASSERT_TRUE(work.MakeStoneZone());
    ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", "z1"), 1);
    world.SetZoneMode(CWorldServer::kZoneGame);
    world.SetGameKind(CWorldServer::kGameSingle);
    player = world.NewPlayer();
    ASSERT_NE(player, nullptr);
    player->m_Party.Init();
    player->m_Party.m_ZoneName = "nowhere";  // no exits: the map centre
  }
  // The chat client pointer decides whether the world plays as a network game, and a test can end
  // with it still set, so it is cleared before the next one. The world is destroyed while the
  // spell and item databases are still filled.
  void TearDown() override {
    g_pChatClient = nullptr;
    world.Destroy();
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
  }

  // The key comes from the party's size after the add: the first hero makes the size 1 and gets
  // kFirstHero + 0. A test that clears the personages therefore starts again at kFirstHero, and
  // its old units with those keys have to be gone by then.
  void AddHeroes(int count) {
    for (int i = 0; i < count; ++i) {
      CPersonage* hero = player->m_Party.AddPersonage("", "Human Hero", "Hero");
      hero->unitKey = kFirstHero + int32_t(player->m_Party.m_Personages.size()) - 1;
    }
  }
  // Looks the unit up anew on each call and gives null when no unit has the key. Call it again
  // after a zone change instead of keeping the pointer, since leaving removes the living heroes
  // and entering builds new ones.
  CUnit* Hero(int i) { return world.GetUnit(kFirstHero + i); }
  // Uses EXPECT because a gtest ASSERT can't return from a function with a result. A name that
  // isn't in the database is reported here, but the null still goes to the caller.
  CItem* Item(const char* name) {
    CItem* item = world.CreateItemByName(name);
    EXPECT_NE(item, nullptr) << name;
    return item;
  }

  // Members are destroyed in reverse order, so the world goes before the work folder and the unit
  // database declared above it.
  CUnitDatabaseScope units;  // the sample's "Human Hero"
  CServerWorkFolder work;
  CWorldServer world;
  CPlayer* player = nullptr;
};

TEST_F(ServerHeroesTest, HeroesEnterOnALineBehindTheEntryAndComeBackWhereTheyLeft) {
  AddHeroes(3);
  // With no deploy list and no exits for the party's zone name, the entry point falls back to the
  // map centre (16, 16).
  world.EnterZone(player, nullptr, 0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CUnit* hero = Hero(i);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->GetPlayer(), player);
    EXPECT_EQ(player->m_Units.Find(hero->GetKey()), hero);
    // On a line behind the entry (facing away from the centre it runs up the
    // y axis), each moved to a free cell near its place: heroes are wider
    // than the line's spacing.
    if (i == 0) {
      EXPECT_NEAR(hero->m_Position.x, 16.0f, 0.5f);
      EXPECT_NEAR(hero->m_Position.y, 16.0f, 0.5f);
    }
    // The wanted places are 1.2 apart along y: hero 2 belongs at (16, 18.4). The allowed distance
    // of 1.5 is more than that spacing, so this check alone would accept two heroes on one spot;
    // the loop below it rules that out.
    EXPECT_LT(std::hypot(hero->m_Position.x - 16.0f, hero->m_Position.y - (16.0f + 1.2f * float(i))), 1.5f);
    for (int j = 0; j < i; ++j)
      EXPECT_GT(std::hypot(hero->m_Position.x - Hero(j)->m_Position.x, hero->m_Position.y - Hero(j)->m_Position.y),
                0.4f)
          << "apart from hero " << j;
    EXPECT_EQ(hero->m_Position.z, world.GetGroundHeight(hero->m_Position.x, hero->m_Position.y)) << "on the ground";
    const SUnitParams& record = player->m_Party.m_Personages[size_t(i)].params;
    // Shows that the record holds real hit points, so that the comparison with the unit's isn't
    // passed by two empty values.
    EXPECT_GT(record.MaxHitPoints(), 1.0f);
    EXPECT_NEAR(hero->m_Stats.maxHitPoints, record.MaxHitPoints(), 1.0f) << "the personage's hit points";
    EXPECT_EQ(hero->m_Stats.hitPoints, hero->m_Stats.maxHitPoints);
  }
  EXPECT_EQ(player->m_GameTimeFrame, world.m_FrameNumber);
  auto* body = dynamic_cast<CMapObjectServer*>(Hero(0)->GetHalf());
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->partNames.size(), 16u) << "a humanoid hero wears the hero body parts";
  EXPECT_EQ(body->partNames[3], "hr.00") << "with its prototype's hair";
  EXPECT_NE(Hero(0)->GetServer()->ai.GetPlayerMotivation(), nullptr) << "heroes take the player's orders";
  EXPECT_EQ(Hero(0)->m_FigureName, "unhuma") << "the kind's figure, whose height its eyes have";
  for (const auto& protection : body->params.protection) {
    EXPECT_EQ(protection.base, 0.0f) << "a hero's protection is its armour's alone";
    EXPECT_EQ(protection.current, 0.0f);
  }

  // (30, 30) is far from hero 1's place on the entry line, near (16, 17.2), so coming back there
  // can only be due to the kept deploy info.
  Hero(1)->PlacePosition({30, 30, 0});
  auto* half = dynamic_cast<CServerPlayerHalf*>(player->GetSpecific());
  ASSERT_NE(half, nullptr);
  // The same deploy list is filled by LeaveZone, one element for each of the three heroes, and
  // then read and emptied by EnterZone.
  world.LeaveZone(player, world.KeptDeploy(player));
  EXPECT_EQ(Hero(0), nullptr) << "living heroes leave the zone";
  ASSERT_EQ(half->m_Deploy.size(), 3u);
  world.EnterZone(player, world.KeptDeploy(player), 0);
  ASSERT_NE(Hero(1), nullptr);
  EXPECT_NEAR(Hero(1)->m_Position.x, 30.0f, 0.5f);
  EXPECT_NEAR(Hero(1)->m_Position.y, 30.0f, 0.5f);
  EXPECT_TRUE(half->m_Deploy.empty()) << "the info is used once";
}

// Both passes use the same world and player, so each must end without corpses, personages or
// inventory that would upset the counts of the next.
TEST_F(ServerHeroesTest, LeavingWritesTheHeroesBackAndDropsTheDeadOutsideNetworkGames) {
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "network" : "alone");
    g_pChatClient = network ? new CChatClient : nullptr;
    // Starts the hero keys at kFirstHero again; the network pass would otherwise begin with the
    // record left from the first.
    player->m_Party.m_Personages.clear();
    AddHeroes(2);
    world.EnterZone(player, nullptr, 0);
    ASSERT_NE(Hero(0), nullptr);
    ASSERT_NE(Hero(1), nullptr);
    Hero(0)->GetServer()->params.experience = 55;
    Hero(0)->RemoveWeapon(0);
    Hero(0)->AddWeapon(Item("sword.iron"));
    Hero(1)->SetDead(1);
    player->AddObjects({Item("cap.iron")}, 0);

    world.LeaveZone(player, nullptr);
    CParty& party = player->m_Party;
    // Alone, the dead hero's record is dropped and 1 of 2 remains; in a network game both stay.
    // The living hero is at index 0 either way.
    ASSERT_EQ(party.m_Personages.size(), network ? 2u : 1u);
    EXPECT_EQ(party.m_Personages[0].params.experience, 55.0f);
    ASSERT_FALSE(party.m_Personages[0].weapons.empty());
    EXPECT_EQ(party.m_Personages[0].weapons[0]->GetManagerWorld(), &party) << "copies live in the party";
    EXPECT_TRUE(player->items.empty());
    EXPECT_EQ(party.m_Inventory.size(), 1u) << "held items go into the party";
    EXPECT_EQ(Hero(0), nullptr);
    ASSERT_NE(Hero(1), nullptr) << "the dead stay as corpses";
    if (network) EXPECT_FALSE(Hero(1)->HasPlayer()) << "a written-back corpse leaves its player";
    // The corpse still holds the key that the next pass gives to its second hero, so it has to
    // leave the world first.
    world.RemoveObject(kFirstHero + 1);
    party.ClearInventory();
  }
}

// Four heroes with one dead leave three shares, so 10 points give 10 / 3 to each living hero.
TEST_F(ServerHeroesTest, ExperienceIsSharedByTheLivingHumanoidHeroes) {
  AddHeroes(4);
  world.EnterZone(player, nullptr, 0);
  Hero(3)->SetDead(1);
  const float start = player->m_Party.m_Personages[0].params.experience;
  // An amount of 0 must leave the record exactly as it was.
  world.DistributeExperience(player, 0);
  EXPECT_EQ(player->m_Party.m_Personages[0].params.experience, start);
  world.DistributeExperience(player, 10);
  // The expected value is made by AddExperience on a copy of a record instead of by plain
  // addition, so whatever that method does to the amount is included. The dead hero's record
  // serves because all four heroes come from the same prototype and it got no share.
  SUnitParams expected = player->m_Party.m_Personages[3].params;
  const float before = expected.experience;
  expected.AddExperience(10.0f / 3.0f);
  for (int i = 0; i < 3; ++i)
    EXPECT_FLOAT_EQ(player->m_Party.m_Personages[size_t(i)].params.experience, expected.experience) << i;
  EXPECT_EQ(player->m_Party.m_Personages[3].params.experience, before) << "the dead get nothing";
}

TEST_F(ServerHeroesTest, CorpsesGiveTheirRecordOnceAndOnlyDeadOrOwnerlessUnitsAreSearched) {
  AddHeroes(1);
  world.EnterZone(player, nullptr, 0);
  EXPECT_FALSE(world.LootCorpse(Hero(0), player)) << "a living unit of a player";
  EXPECT_FALSE(world.LootCorpse(Hero(0), nullptr));

  // A unit outside the party with a key of its own. The corpse record is filed under that key, so
  // the 4242 here and in AddCorpseItems must match.
  auto* corpse = dynamic_cast<CUnit*>(world.GetMapObjectManager()->CreateMapObject(kCodeUnit1, 4242));
  ASSERT_NE(corpse, nullptr);
  world.EnterWorld(corpse, true);
  corpse->SetDead(1);
  corpse->m_Flags |= 0x20000000;
  CItem* cap = Item("cap.iron");
  world.AddCorpseItems(4242, 7, {cap});
  const int32_t money = player->m_Party.m_Money;
  EXPECT_TRUE(world.LootCorpse(corpse, player));
  EXPECT_EQ(player->m_Party.m_Money, money + 7);
  ASSERT_EQ(player->items.size(), 1u);
  // Compares pointers: the player gets the very item from the record and not a copy of it.
  EXPECT_EQ(player->items[0].Get(), cap);
  EXPECT_FALSE(world.LootCorpse(corpse, player)) << "the record is gone";
}

// The console's "lootall": the first player searches every dead unit, which
// then leaves the world; the living stay.
TEST_F(ServerHeroesTest, LootAllSearchesEveryDeadUnitForTheFirstPlayerAndRemovesIt) {
  AddHeroes(2);
  world.EnterZone(player, nullptr, 0);
  Hero(1)->SetDead(1);
  // Makes a unit without a player. It returns a value, so it can only use EXPECT, and the ASSERT
  // after both calls stops the test if either unit is null.
  auto unitAt = [&](int32_t key) {
    auto* unit = dynamic_cast<CUnit*>(world.GetMapObjectManager()->CreateMapObject(kCodeUnit1, key));
    EXPECT_NE(unit, nullptr);
    if (unit) world.EnterWorld(unit, true);
    return unit;
  };
  CUnit* corpse = unitAt(4242);
  CUnit* living = unitAt(4243);
  ASSERT_TRUE(corpse && living);
  corpse->SetDead(1);
  corpse->m_Flags |= 0x20000000;
  CItem* cap = Item("cap.iron");
  world.AddCorpseItems(4242, 7, {cap});
  const int32_t money = player->m_Party.m_Money;

  world.LootAll();
  EXPECT_EQ(world.FindObject(4242), nullptr);
  EXPECT_EQ(Hero(1), nullptr) << "a dead hero is a dead unit too";
  EXPECT_EQ(world.FindObject(4243), living);
  EXPECT_EQ(Hero(0)->GetPlayer(), player);
  // At least 7, not exactly 7: the dead hero is searched too, and what it carries is rolled and
  // may add money. For the same reason the cap is searched for among the items instead of being
  // expected at a fixed index.
  EXPECT_GE(player->m_Party.m_Money, money + 7);
  EXPECT_TRUE(std::any_of(player->items.begin(), player->items.end(), [&](const auto& item) { return item == cap; }))
      << "the corpse's record; the dead hero's own things are rolled";
  EXPECT_EQ(player->m_Units.Find(kFirstHero + 1), nullptr) << "the player forgets the removed hero";

  // Without a first player nothing is searched or removed.
  living->SetDead(1);
  // The player leaves the zone before being dropped, and the pointer is nulled because it must not
  // be used after DropPlayer. The unit that was living is dead by now, so it would be removed if a
  // first player were still found.
  world.LeaveZone(player, nullptr);
  world.DropPlayer(player);
  player = nullptr;
  ASSERT_EQ(world.FindPlayer(0), nullptr);
  world.LootAll();
  EXPECT_EQ(world.FindObject(4243), living);
}

// The used item names its party copy through the key in its CItemSrcInfo. One use lowers both
// counts, 2 to 1 and 3 to 2, and returns the party's copy; at count 0 the call returns null and
// touches neither.
TEST_F(ServerHeroesTest, ConsumingAnItemUsesThePartysCopyToo) {
  AddHeroes(1);
  world.EnterZone(player, nullptr, 0);
  CParty& party = player->m_Party;
  // The item returned by AddItem is the one the party holds, so its key is the one to link to, not
  // that of the item passed in.
  CItem* partyCopy = party.AddItem(Item("cap.iron"), true, false);
  ASSERT_NE(partyCopy, nullptr);
  partyCopy->m_Count = 3;
  CItem* used = Item("cap.iron");
  used->m_Count = 2;
  used->SetOrigin(new CItemSrcInfo(partyCopy->GetKey()));
  EXPECT_EQ(world.ConsumeItem(Hero(0), used), partyCopy);
  EXPECT_EQ(used->m_Count, 1);
  EXPECT_EQ(partyCopy->m_Count, 2);

  used->m_Count = 0;
  EXPECT_EQ(world.ConsumeItem(Hero(0), used), nullptr);
  EXPECT_EQ(used->m_Count, 0) << "nothing changes at count 0";
  EXPECT_EQ(partyCopy->m_Count, 2);
}

// Refreshing must be repeatable: the party's own cap plus the held one make 2, and a second
// refresh still gives 2, not 3. Only a newly held cap raises it to 3, and leaving the zone
// afterwards keeps it at 3.
TEST_F(ServerHeroesTest, ARefreshCopiesTheLivingHeroesIntoThePartyAndTheyStay) {
  AddHeroes(2);
  world.EnterZone(player, nullptr, 0);
  Hero(0)->GetServer()->params.experience = 77;
  CItem* scroll = Item("spell container [heal]");
  scroll->m_Count = 3;
  Hero(0)->AddQuickItem(scroll);
  Hero(1)->SetDead(1);
  Hero(1)->GetServer()->params.experience = 99;
  player->AddObjects({Item("cap.iron")}, 0);

  CParty& party = player->m_Party;
  CItem* kept = party.AddItem(Item("cap.iron"), true, false);  // the party's own cap
  ASSERT_NE(kept, nullptr);
  // Sums up the party as stack counts, list lengths and the number of instances in its item
  // manager. The last one shows copies from an earlier refresh that left the lists but stayed in
  // the manager.
  auto snapshot = [&] {
    std::vector<int32_t> counts;
    for (const CItemPtr& item : party.m_Inventory) counts.push_back(item->m_Count);
    for (const CPersonage& personage : party.m_Personages)
      for (const CItemList* list : {&personage.weapons, &personage.equipment, &personage.quickItems, &personage.spells})
        counts.push_back(int32_t(list->size()));
    counts.push_back(party.m_ItemManager->GetInstanceMap().GetCount());
    return counts;
  };
  world.RefreshPartyFromUnits(player);
  ASSERT_NE(Hero(0), nullptr) << "the heroes stay in the zone";
  EXPECT_EQ(player->items.size(), 1u) << "the player keeps what it holds";
  ASSERT_EQ(party.m_Inventory.size(), 1u) << "and the party has it too, stacked on its own";
  // The held cap was stacked onto the party's existing item, so the pointer from before the
  // refresh is still the one to check.
  EXPECT_EQ(kept->m_Count, 2);
  const auto once = snapshot();
  world.RefreshPartyFromUnits(player);
  EXPECT_EQ(snapshot(), once) << "a second refresh gives the same party";
  const CPersonage& hero = party.m_Personages[0];
  EXPECT_EQ(hero.params.experience, 77.0f);
  ASSERT_FALSE(hero.quickItems.empty());
  const CItemPtr& copy = hero.quickItems.back();
  EXPECT_EQ(copy->GetManagerWorld(), &party);
  EXPECT_NE(party.m_Personages[1].params.experience, 99.0f) << "the dead are not copied";

  // The hero's scroll knows its party copy: using it uses the copy too.
  ASSERT_TRUE(scroll->m_SrcInfo);
  // The link has to name the copy made by the latest refresh, since two have run by now. A link to
  // an earlier copy would make ConsumeItem miss the one in the party.
  EXPECT_EQ(scroll->m_SrcInfo->m_PartyItemId, copy->GetKey());
  EXPECT_EQ(world.ConsumeItem(Hero(0), scroll), copy.Get());
  EXPECT_EQ(copy->m_Count, 2);

  // Leaving after a refresh puts the held cap into the party once.
  player->AddObjects({Item("cap.iron")}, 0);
  world.RefreshPartyFromUnits(player);
  EXPECT_EQ(kept->m_Count, 3);
  world.LeaveZone(player, nullptr);
  EXPECT_TRUE(player->items.empty());
  ASSERT_EQ(party.m_Inventory.size(), 1u);
  EXPECT_EQ(kept->m_Count, 3);

  world.ClearPartyInventory(player);
  EXPECT_TRUE(party.m_Inventory.empty());
}

// A charge used from a hero's item reaches the party's copy and, in the step,
// the player's client, once however often it was used; then it recharges.
TEST_F(ServerHeroesTest, AChargeUsedFromAHerosItemIsToldToItsPlayerInTheStepAndComesBack) {
  AddHeroes(1);
  world.EnterZone(player, nullptr, 0);
  CItem* wand = Item("spell container [heal]");
  wand->m_MaxCharge = wand->m_Charge = 10.0f;
  wand->m_ChargeRate = 0.01f;
  Hero(0)->AddQuickItem(wand);
  // Gives the party its copy of the wand and links the two; PartyCopyOf needs that link below.
  world.RefreshPartyFromUnits(player);
  CItem* copy = CWorldServer::PartyCopyOf(Hero(0), wand);
  ASSERT_NE(copy, nullptr);
  auto* half = dynamic_cast<CServerPlayerHalf*>(player->GetSpecific());
  ASSERT_NE(half, nullptr);
  CMemorySave& out = half->Outgoing();
  // Entering the zone may have left messages in the buffer already, so what is new is measured
  // from this size.
  const uint32_t before = out.GetSize();

  Hero(0)->GetServer()->ConsumeCharge(wand, 3.0f);
  // Two uses before one step: 10 - 3 - 1 leaves a charge of 6, and that final value is what gets
  // sent.
  Hero(0)->GetServer()->ConsumeCharge(wand, 1.0f);
  EXPECT_EQ(out.GetSize(), before) << "told in the step, not at once";
  world.TellChangedItems();
  EXPECT_FLOAT_EQ(copy->m_Charge, 6.0f);
  EXPECT_EQ(player->m_TrackedItems, std::vector<int32_t>{copy->GetKey()});
  CMemorySave sent;
  // Copies out just the bytes added since before, then reads them from the start: the message
  // type, the key and the charge. Ending exactly at the end of the data proves that no second
  // message follows.
  sent.Write(out.GetBuffer() + before, out.GetSize() - before);
  sent.Seek(0);
  EXPECT_EQ(sent.Read<uint8_t>(), uint8_t(SC_AddItemOfPlayer));
  int32_t key = -1;
  float value = 0;
  ASSERT_TRUE(PlayerPackets::ReadKeyFloat(sent, key, value));
  EXPECT_EQ(key, copy->GetKey()) << "the party's copy, the key the client knows";
  EXPECT_FLOAT_EQ(value, 6.0f) << "its charge";
  EXPECT_EQ(sent.GetPosition(), sent.GetSize()) << "one message for both uses";
  world.TellChangedItems();
  EXPECT_EQ(out.GetSize(), sent.GetSize() + before) << "the list was emptied";

  // Both the hero's item and the party's copy recharge, step by step.
  EXPECT_EQ(std::count(world.m_SteppedItems.begin(), world.m_SteppedItems.end(), wand), 1);
  player->StepTrackedItems();
  // One step adds 0.1, in line with the rate of 0.01 on a full charge of 10.
  EXPECT_FLOAT_EQ(copy->m_Charge, 6.1f);
}

TEST_F(ServerHeroesTest, APartyResendSendsTheHeroesAsTheyAreNowOnceNoUnitIsInDanger) {
  AddHeroes(1);
  world.EnterZone(player, nullptr, 0);
  auto* half = dynamic_cast<CServerPlayerHalf*>(player->GetSpecific());
  ASSERT_NE(half, nullptr);
  half->SetState(CPlayerServer::kInZone);
  half->m_PartyPlaced = 1;
  const float before = player->m_Party.m_Personages[0].params.experience;
  Hero(0)->GetServer()->params.experience = before + 55;

  // A countdown of 1 makes the resend due in the next step. The first call is held back by the
  // alert level, and the second must still find it due once the level is 0.
  half->m_ResendCountdown = 1;
  half->m_AlertLevel = 1;
  half->StepPartyResend();
  EXPECT_EQ(player->m_Party.m_Personages[0].params.experience, before) << "due, it waits while in danger";
  half->m_AlertLevel = 0;
  half->StepPartyResend();
  EXPECT_EQ(player->m_Party.m_Personages[0].params.experience, before + 55);
  EXPECT_GT(half->m_ResendCountdown, 1) << "the countdown starts again";
}

TEST_F(ServerHeroesTest, QuestItemsGoToThePlayerWhereTheZoneWantsThem) {
  // One row of the table: the zone's mode, the kind of game, what the key's record and the lever
  // say, and which of the two items should go to the player.
  struct SCase {
    const char* what;
    int32_t zoneMode;
    bool network;
    const char* listedZone;  // in the key's record
    SLockInfo lock;          // of the zone's lever
    bool unlocked;
    bool keyGiven, capGiven;
  };
  const SLockInfo none{0, 0, 0}, keyOne{SLockInfo::kKeyFlag, 1, 0}, keyTwo{SLockInfo::kKeyFlag, 2, 0};
  // The fixture's zone is "z1" while one row lists "Z1" and expects a match, so the zone name is
  // compared without regard to case. In the edge zone the mode wins over the network game: nothing
  // is given.
  const SCase cases[] = {
      {"a briefing zone gives every quest item", CWorldServer::kZoneBriefing, false, "", none, false, true, false},
      {"a game zone keeps a key it does not want", CWorldServer::kZoneGame, false, "z9", none, false, false, false},
      {"a game zone the key's record names", CWorldServer::kZoneGame, false, "Z1", none, false, true, false},
      {"a locked lever the key opens", CWorldServer::kZoneGame, false, "", keyOne, false, true, false},
      {"a lever already opened", CWorldServer::kZoneGame, false, "", keyOne, true, false, false},
      {"a lever of another key", CWorldServer::kZoneGame, false, "", keyTwo, false, false, false},
      {"a lock without a key", CWorldServer::kZoneGame, false, "", {1, 0, 0}, false, false, false},
      {"a network game gives everything", CWorldServer::kZoneGame, true, "", none, false, true, true},
      {"an edge zone gives nothing", CWorldServer::kZoneEdge, true, "", none, false, false, false},
  };
  const int shapeIndex = g_ItemDatabase.questItems.IndexOf("old key");
  ASSERT_GE(shapeIndex, 0);
  // A reference into the global database, so each case changes the record that the world itself
  // reads. The list is emptied again after the loop.
  SIDBQuestItemShape& shape = g_ItemDatabase.questItems.records[size_t(shapeIndex)];
  auto* lever = dynamic_cast<CLeverObject*>(world.GetMapObjectManager()->CreateMapObject(kCodeLever));
  ASSERT_NE(lever, nullptr);
  world.EnterWorld(lever, true);
  CParty& party = player->m_Party;
  // Held for the whole loop, so the same client can be switched in and out of the global from case
  // to case.
  CPtr<CChatClient> chat = new CChatClient;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    world.SetZoneMode(c.zoneMode);
    g_pChatClient = c.network ? chat.Get() : nullptr;
    shape.list22 = {c.listedZone};
    lever->SetLock(c.lock);
    lever->SetLocked(!c.unlocked);
    // Given items move from the party to the player, so both sides are emptied before each case
    // gets a fresh key and cap.
    party.ClearInventory();
    player->ClearItems();
    party.AddItem(Item("old key"), true, false);
    party.AddItem(Item("cap.iron"), true, false);

    world.GiveZoneQuestItems(player);
    bool keyHeld = false, capHeld = false;
    // The conditional picks which of the two flags is set to true; an item that isn't a quest item
    // counts as the cap.
    for (const CItemPtr& item : player->items) (item->GetClassId() == CItemQuest::kClassId ? keyHeld : capHeld) = true;
    EXPECT_EQ(keyHeld, c.keyGiven);
    EXPECT_EQ(capHeld, c.capGiven);
    // The party starts with 2 items: giving the key alone leaves 1, giving both leaves 0 and
    // giving nothing leaves 2.
    EXPECT_EQ(party.m_Inventory.size(), size_t(2 - int(c.keyGiven) - int(c.capGiven))) << "given items leave the party";
  }
  shape.list22.clear();
}

TEST_F(ServerHeroesTest, HeroesComeBackInTheirModeWithTheWeaponTheyHeldReady) {
  AddHeroes(1);
  world.EnterZone(player, nullptr, 0);
  auto* half = dynamic_cast<CServerPlayerHalf*>(player->GetSpecific());
  ASSERT_NE(half, nullptr);
  CPersonage& personage = player->m_Party.m_Personages[0];
  EXPECT_EQ(Hero(0)->GetPlayerPrototype(), Hero(0)->GetPrototype()) << "the voice of the prototype it was built from";
  // Leaves with the current mode 2 and the ordered mode 1 set to differ, so the checks can tell
  // which one is kept: the deploy element and the personage both hold the ordered 1.
  auto leave = [&](int32_t weapon) {
    Hero(0)->GetServer()->SetWeaponToDraw(weapon);
    Hero(0)->SetMoveModes(2, 1);  // told to sneak
    world.LeaveZone(player, world.KeptDeploy(player));
    ASSERT_EQ(half->m_Deploy.size(), 1u);
  };

  // Lock nibble 1 under the hero's place decides whether it is in the mode
  // it left in at once or changes to it as its steps allow.
  auto nibbleOne = [&](uint32_t value) {
    int cx = 0, cy = 0;
    ASSERT_TRUE(world.m_AIMap.PointToCell(half->m_Deploy[0].position.x, half->m_Deploy[0].position.y, cx, cy));
    // Replaces bits 4 to 7 of the cell and keeps the rest: value 1 sets 0x10. The cell is found
    // from the kept deploy position, so this only works between leave and the next EnterZone.
    uint32_t& pass = world.m_AIMap.Cell(cx, cy).pass;
    pass = (pass & ~0xF0u) | (value << 4);
  };
  leave(2);
  EXPECT_EQ(half->m_Deploy[0].stance, 2);
  EXPECT_EQ(half->m_Deploy[0].moveMode, 1);
  EXPECT_EQ(personage.activeQuickItem, 2);
  EXPECT_EQ(personage.moveMode, 1);
  nibbleOne(0);
  world.EnterZone(player, world.KeptDeploy(player), 0);
  ASSERT_NE(Hero(0), nullptr);
  EXPECT_EQ(Hero(0)->weaponToDraw, 2) << "asked for again after the reset";
  EXPECT_EQ(Hero(0)->orderedMoveMode, 1);
  EXPECT_EQ(Hero(0)->moveMode, 2);

  leave(1);
  nibbleOne(1);
  world.EnterZone(player, world.KeptDeploy(player), 0);
  ASSERT_NE(Hero(0), nullptr);
  EXPECT_EQ(Hero(0)->moveMode, 1);
  EXPECT_EQ(Hero(0)->orderedMoveMode, 1);

  // A briefing zone takes the personage's weapon, not the deploy element's.
  leave(3);
  // Makes the two sources disagree, 1 in the deploy element and 3 in the personage, so that the 3
  // found after entering shows which one was read.
  half->m_Deploy[0].stance = 1;
  world.SetZoneMode(CWorldServer::kZoneBriefing);
  world.EnterZone(player, world.KeptDeploy(player), 0);
  ASSERT_NE(Hero(0), nullptr);
  EXPECT_EQ(Hero(0)->weaponToDraw, 3);
}

TEST_F(ServerHeroesTest, AFollowingHeroFollowsAgainAfterTheZoneChange) {
  AddHeroes(2);
  world.EnterZone(player, nullptr, 0);
  CUnitAI& ai = Hero(1)->GetServer()->ai;
  ASSERT_TRUE(ai.GetPlayerMotivation()->SetFollowTarget(ai, Hero(0)));
  world.LeaveZone(player, world.KeptDeploy(player));
  // The record keeps the followed hero's unit key, since the unit itself is gone after leaving; -1
  // means that nobody is followed. EnterZone can then find the new unit with the same key. The ai
  // reference above is stale from here on, so the last check fetches it again.
  EXPECT_EQ(player->m_Party.m_Personages[1].followedUnit, kFirstHero);
  EXPECT_EQ(player->m_Party.m_Personages[0].followedUnit, -1);
  world.EnterZone(player, world.KeptDeploy(player), 0);
  ASSERT_NE(Hero(1), nullptr);
  EXPECT_EQ(Hero(1)->GetServer()->ai.GetFollowedObject(), Hero(0));
}

TEST_F(ServerHeroesTest, AHeroAddedToThePartyEntersTheZoneAtThePoint) {
  AddHeroes(1);
  world.EnterZone(player, nullptr, 0);
  CParty& party = player->m_Party;
  CPlayer* none = nullptr;
  // Each row breaks one condition: no player, an empty unit name, and a prototype that doesn't
  // exist. A refused call must also leave the party at one personage.
  struct {
    CPlayer** who;
    const char* key;
    const char* prototype;
  } const refused[] = {{&none, "newbie", "Human Hero"}, {&player, "", "Human Hero"}, {&player, "newbie", "Nobody"}};
  for (const auto& c : refused) {
    EXPECT_EQ(world.AddHeroToParty(*c.who, c.key, c.prototype, "Nova", {20, 20, 0}), nullptr) << c.key << c.prototype;
    EXPECT_EQ(party.m_Personages.size(), 1u);
  }

  CUnit* hero = world.AddHeroToParty(player, "newbie", "Human Hero", "Nova", {20, 20, 0});
  ASSERT_NE(hero, nullptr);
  // The key is made from the name, not counted from kFirstHero, so Hero(i) doesn't find this unit.
  // It is also why the same name is refused the second time.
  EXPECT_EQ(hero->GetKey(), NameToKey("newbie"));
  EXPECT_EQ(hero->GetPlayer(), player);
  EXPECT_EQ(player->m_Units.Find(hero->GetKey()), hero);
  EXPECT_LT(std::hypot(hero->m_Position.x - 20.0f, hero->m_Position.y - 20.0f), 1.5f);
  ASSERT_EQ(party.m_Personages.size(), 2u);
  EXPECT_EQ(party.m_Personages[1].displayName, "Nova");
  EXPECT_EQ(party.m_Personages[1].unitKey, hero->GetKey());
  EXPECT_NE(Hero(0), nullptr) << "the heroes already there stay";
  EXPECT_EQ(world.AddHeroToParty(player, "newbie", "Human Hero", "Again", {20, 20, 0}), nullptr) << "one unit id once";
  EXPECT_EQ(party.m_Personages.size(), 2u);
}

TEST_F(ServerHeroesTest, AFinishedBriefingAppliesItsRecord) {
  SBriefingRecord record;
  record.name = "gate";
  record.exp = 30;
  record.money = 12;
  record.giveItems = {"cap.iron"};
  record.removeItems = {"old key", "sword.iron"};
  record.giveQuests = {"q.a"};
  record.completeQuests = {"q.b"};
  record.availableZones = {"z.c"};
  record.completeZones = {"z.d"};
  // Cleared before the record is added as well as at the end, so that entries from elsewhere can't
  // affect the lookup by name.
  g_QuestDatabase.Clear();
  ASSERT_TRUE(g_QuestDatabase.AddBriefing(record));
  AddHeroes(1);
  world.EnterZone(player, nullptr, 0);
  player->AddObjects({Item("old key"), Item("sword.iron")}, 0);
  CParty& party = player->m_Party;
  // Starts the quest at 2, the value a completed one gets, so the later 1 shows that giving it
  // sets the variable anew. Given quests and available zones become 1, completed ones 2.
  party.m_Variables.Set("q.a", 2);
  const int32_t money = party.m_Money;
  const float experience = Hero(0)->GetServer()->params.experience;

  world.OnBriefingComplete(0, "b.x.unknown");
  EXPECT_EQ(party.m_Money, money) << "no record of that name";
  // The record named "gate" is found by the last part of the dotted name.
  world.OnBriefingComplete(0, "b.x.gate");
  EXPECT_GT(Hero(0)->GetServer()->params.experience, experience);
  EXPECT_EQ(party.m_Money, money + 12);
  // The sword is on the record's removal list too, yet it stays: it is a weapon, while the key
  // that goes is a quest item. It moves up to index 0, and the given cap comes after it.
  ASSERT_EQ(player->items.size(), 2u) << "the key went, the sword stays, the cap came";
  EXPECT_EQ(player->items[0]->GetClassId(), CItemWeapon::kClassId);
  EXPECT_EQ(player->items[1]->GetClassId(), CItemArmor::kClassId);
  EXPECT_EQ(party.m_Variables.Get("q.a"), 1.0f);
  EXPECT_EQ(party.m_Variables.Get("z.c"), 1.0f);
  EXPECT_EQ(party.m_Variables.Get("q.b"), 2.0f);
  EXPECT_EQ(party.m_Variables.Get("z.d"), 2.0f);
  g_QuestDatabase.Clear();
}

TEST_F(ServerHeroesTest, ARedeployedPartyStandsWhereItStoodOrBecomesTheRostersCurrentOne) {
  CPartyList& list = g_PartyRoster.m_PartyList;
  list.AddParty("main");
  CParty& other = list.AddParty("other")->m_Party;
  other.Init();
  // Key offset 5 keeps this hero apart from the two of the player's party, so finding a unit with
  // it shows that the other party was deployed.
  other.AddPersonage("", "Human Hero", "Other")->unitKey = kFirstHero + 5;
  list.m_CurrentName = list.m_RestoredName = "main";
  AddHeroes(2);
  world.EnterZone(player, nullptr, 0);
  Hero(1)->PlacePosition({30, 30, 0});
  // Goes through the world script, so the script command itself is tested along with the
  // redeployment it starts. RunThreads runs it before the lambda returns, and the checks can
  // follow at once.
  auto redeploy = [&] {
    ASSERT_TRUE(world.m_WorldScript.Compile("WorldScript( RedeployParty(0) )", "test"));
    world.m_WorldScript.RunThreads();
  };

  redeploy();
  ASSERT_NE(Hero(1), nullptr);
  EXPECT_NEAR(Hero(1)->m_Position.x, 30.0f, 0.5f);
  EXPECT_NEAR(Hero(1)->m_Position.y, 30.0f, 0.5f);
  EXPECT_EQ(player->GetSpecific()->m_ViewPoint.z, -1313.0f) << "the client keeps its view";

  // A script that made another party current swaps the heroes.
  list.m_CurrentName = "other";
  // Only the current name was changed; the restored name is still "main". That difference makes
  // this run store the player's heroes under "main" and bring in those of "other", where the first
  // run put the same heroes back.
  redeploy();
  EXPECT_EQ(Hero(0), nullptr);
  EXPECT_NE(world.GetUnit(kFirstHero + 5), nullptr);
  EXPECT_EQ(list.FindByName("main")->m_Personages.size(), 2u) << "the heroes that left are kept";
  // The roster is global and TearDown doesn't touch it, so the parties added here are removed by
  // the test itself.
  g_PartyRoster.Destroy();
}

}  // namespace
