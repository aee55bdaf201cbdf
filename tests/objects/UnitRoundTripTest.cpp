/*
 * Puts one server unit through a replication harness and checks that the changes made to it turn
 * up on its client copies. A test joins clients, changes the unit through setters or by writing a
 * field and marking its channel, runs a server step, then compares the copies with the server or
 * reads single fields. Channel numbers are the shared thread: they name the group of state that a
 * change travels in. Where a client is meant to differ from the server, the tests use a bare step
 * and check the expected values by hand. Two tests go further and compare what both sides compute
 * from the state: spell costs and walking.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "objects/UnitClient.h"
#include "foundation/Quaternion.h"
#include "net/Party.h"
#include "net/Player.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "tests/objects/UnitFixture.h"

namespace {

class UnitRoundTripTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(trip.object, nullptr);
    unit = dynamic_cast<CUnit*>(trip.object);
    ASSERT_NE(unit, nullptr);
    server = unit->GetServer();
    ASSERT_NE(server, nullptr);
    // The casts are unchecked, so both objects handed to this callback must be units.
    trip.extraCompare = [](const CMapObject& a, const CMapObject& b) {
      return UnitDifferences(static_cast<const CUnit&>(a), static_cast<const CUnit&>(b));
    };
    serverPlayer.SetId(7);
  }
  void TearDown() override {
    unit->SetPlayer(nullptr);
    // The clients' players let go of their units before the worlds go.
    for (auto& player : players) player->ReleaseObjects();
    ClearClientStandIns();
  }

  // A client whose own player has id 7, the server player's.
  CMapObjectRoundTrip::SClient& Join() {
    // Tests keep the returned reference while further clients join, so the harness must not move
    // its client records.
    auto& c = trip.Join();
    // The world stores a raw pointer to its player. Holding each player by unique_ptr keeps that
    // address fixed when the vector grows. The index follows the order of joining, so players[1]
    // belongs to the second client.
    players.push_back(std::make_unique<CPlayer>());
    players.back()->SetId(7);
    c.world->m_OwnPlayer = players.back().get();
    return c;
  }

  CUnit& Copy(CMapObjectRoundTrip::SClient& c) { return *static_cast<CUnit*>(c.object); }
  // Only for a client's copy: the server's unit carries a CUnitServer half, and this static cast
  // would not notice.
  CUnitClientSpecific& ClientHalf(CMapObjectRoundTrip::SClient& c) {
    return *static_cast<CUnitClientSpecific*>(Copy(c).GetUnitHalf());
  }

  // One server step; every client must equal the server afterwards.
  void StepAndCompare(const char* what) {
    // A fatal assertion here leaves only this helper; the calling test carries on with its next
    // line.
    ASSERT_EQ(trip.Step(), 1) << what;
    for (auto& c : trip.clients) EXPECT_EQ(trip.Differences(c), "") << what;
  }

  // Members are destroyed in reverse order: the trip with its worlds first, then the players those
  // worlds point to, then the shelf and the records.
  CItemFixture records;
  CItemShelf shelf;  // before the trip: the units hold its items
  CPlayer serverPlayer;
  std::vector<std::unique_ptr<CPlayer>> players;
  CMapObjectRoundTrip trip{kCodeUnit1};
  CUnit* unit = nullptr;
  CUnitServer* server = nullptr;
};

TEST_F(UnitRoundTripTest, EveryChannelArrivesOnEveryClient) {
  auto& early = Join();
  StepAndCompare("creation");
  EXPECT_EQ(Copy(early).GetClassId(), CUnit::kClassId);

  const SUnitParams record = FixtureRecord();
  unit->SetUnitParams(&record);
  StepAndCompare("channel 4");
  EXPECT_EQ(Copy(early).m_Stats.hitPoints, 40);

  // Weapons fill the slots in the order they are added, so this one is in slot 0 and the next in
  // slot 1, the one selected further down.
  unit->AddWeapon(shelf.Make(kItemKindWeapon, 1, 2));
  unit->AddWeapon(shelf.Make(kItemKindWeapon, 0, 1));
  unit->EquipArmor(shelf.Make(kItemKindArmor, 0, 5));
  unit->EquipArmor(shelf.Make(kItemKindArmor, 4, 5));
  StepAndCompare("channel 5");
  // A code has the shape in its upper 16 bits and the second number given to Make in the lower:
  // shape 4 with 5 is 0x00040005. Shape 4 lands in slot 4 because CItemFixture gives armour shape
  // i the slot i.
  EXPECT_EQ(ClientHalf(early).armourCodes[4], int32_t(4 << 16 | 5));
  unit->SetHiddenFlag(0);
  StepAndCompare("hidden helmet");
  EXPECT_EQ(ClientHalf(early).armourCodes[0], -1);

  unit->SetMoveModes(3, 1);
  server->SelectWeapon(1);
  StepAndCompare("channel 6");
  EXPECT_EQ(Copy(early).activeWeapon, 1);

  unit->SetActionState(5);
  unit->SetMoving(1);
  unit->SetWalking(1);
  StepAndCompare("channel 7");
  // The state travels in three bits and is read back signed: 5 is 101, which is 5 - 8 = -3.
  // Walking has a single signed bit, so a set bit reads as -1.
  EXPECT_EQ(Copy(early).animTimeMode, -3);
  EXPECT_EQ(Copy(early).walking, -1);

  unit->SetActionState(1);
  unit->SetAnimation(12, CUnit::kIdleByWeapon, 400, 1);
  StepAndCompare("channel 8 while held");
  EXPECT_EQ(Copy(early).animStart, 399);

  unit->SetName("Grimbold");
  StepAndCompare("channel 9");

  // An order arriving while the movement is held starts a step earlier.
  server->route.StartFollow(30, *unit, 55, 40, 50);
  unit->RestartWalk();
  // A bare step, as the client's times are expected to be one less than those given: 30, 40 and 50
  // become 29, 39 and 49.
  ASSERT_EQ(trip.Step(), 1);
  const SUnitRoute& held = *Copy(early).GetRoute();
  EXPECT_EQ(held.type, SUnitRoute::kFollow);
  EXPECT_EQ(held.startTime, 29);
  EXPECT_EQ(held.valueB, 39);
  EXPECT_EQ(held.valueC, 49);
  unit->SetMoving(0);
  server->route.StartTurn(30, *unit, {1, 1, 0}, 0.0f);
  unit->RestartWalk();
  StepAndCompare("channel 10");

  unit->SetPlayer(&serverPlayer);
  unit->SetEnemyMask(0x16);
  unit->SetDiplomacyMask(0xFFFFFFFB);
  unit->SetSide(300);
  StepAndCompare("channel 11");
  // 0x16 is 10110 in binary; the diplomacy mask clears bit 2, which leaves 10010, or 0x12. The
  // side keeps only its low byte: 300 - 256 = 44.
  EXPECT_EQ(Copy(early).hostileSides, 0x12u);
  EXPECT_EQ(Copy(early).side, 44);
  EXPECT_EQ(Copy(early).player, players[0].get());

  // The values are written straight into the array, so channel 12 has to be marked by hand for
  // them to be sent.
  for (int i = 0; i < 5; ++i) unit->statusValues[i] = 0.5f * float(i);
  unit->MarkChanged(12);
  unit->SetSwarm(0);
  StepAndCompare("channels 12 and 13");

  // The host's unit turns as ordered; a late client gets it all in one block.
  const SWalkerState turned = unit->EvaluateWalk(1000.0f);
  // An unrotated unit faces (0, -1), hence the swapped arguments: that direction gives atan2(0, 1)
  // = 0, and (1, 0) gives a quarter turn. Tick 1000 is long after the turn order's start at 30,
  // and its direction (1, 1) comes to 135 degrees.
  unit->PlaceOrientation(QuaternionFromAxisAngle({0, 0, 1}, std::atan2(turned.direction.x, -turned.direction.y)));
  unit->MarkChanged(2);
  StepAndCompare("turned");
  auto& late = Join();
  StepAndCompare("late joiner");
  EXPECT_EQ(Copy(late).name, "Grimbold");

  // Several channels in one step, then players leaving.
  unit->SetDead(1);
  unit->RemoveWeapon(0);
  unit->SetName("");
  unit->SetPlayer(nullptr);
  StepAndCompare("several at once");
  EXPECT_EQ(Copy(early).player, nullptr);
  // The link has two ends: the copy must forget its player, and the player must drop the unit from
  // its own list.
  EXPECT_TRUE(players[0]->m_Units.Empty());
}

TEST_F(UnitRoundTripTest, TheCreationCarriesNameAndSoundPrototype) {
  // Both values are set before any client exists, so the first step has to deliver them together
  // with the new object.
  unit->SetName("Ayla");
  unit->SetSoundPrototype(3);
  auto& c = Join();
  StepAndCompare("creation");
  EXPECT_EQ(Copy(c).name, "Ayla");
  EXPECT_EQ(Copy(c).soundPrototype, 3);
}

TEST_F(UnitRoundTripTest, ChannelElevenTakesOnlyTheClientsOwnPlayer) {
  auto& own = Join();
  auto& other = Join();
  // Join gives each client's player id 7, so the ids are changed before the step that delivers the
  // owner. The copy then goes to the matching id 7, not to id 9, and to id 11 only because of
  // allUnits.
  players[1]->SetId(9);
  auto& every = Join();
  players[2]->SetId(11);
  players[2]->allUnits = true;
  unit->SetPlayer(&serverPlayer);
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(Copy(own).player, players[0].get());
  EXPECT_EQ(Copy(other).player, nullptr);  // neither its own nor -1: nothing
  EXPECT_EQ(Copy(every).player, players[2].get());
}

TEST_F(UnitRoundTripTest, AClientsHeroHasTheSlotsOfItsPersonage) {
  auto& c = Join();
  unit->SetPlayer(&serverPlayer);
  ASSERT_EQ(trip.Step(), 1);
  CUnit& copy = Copy(c);
  ASSERT_EQ(copy.player, players[0].get());
  EXPECT_EQ(copy.GetWeapon(0), nullptr) << "no personage: no slots";

  CParty& party = players[0]->m_Party;
  party.Init();
  CPersonage& hero = *party.AddPersonage("Hero", "", "");
  // The key ties the personage to the unit. With it set, the client's copy answers from the hero's
  // lists, with no further step needed.
  hero.unitKey = unit->GetKey();
  CItemPtr sword(shelf.Make(kItemKindWeapon, 0, 0)), used(shelf.Make(kItemKindQuick, 0, 0)),
      potion(shelf.Make(kItemKindQuick, 0, 0));
  // A used-up item reads as an empty slot but keeps its place, so the potion stays at index 1
  // instead of moving down to 0.
  used->m_Count = 0;
  hero.weapons = {sword};
  hero.quickItems = {used, potion};
  EXPECT_EQ(copy.GetWeapon(0), sword.Get());
  EXPECT_EQ(copy.GetQuickItem(0), nullptr) << "none of it left";
  EXPECT_EQ(copy.GetQuickItem(1), potion.Get());
  EXPECT_EQ(copy.GetSpell(0), nullptr);
  EXPECT_EQ(unit->GetWeapon(0), nullptr) << "the server's unit keeps its own slots";
  hero.ClearLists();
}

// The spell panel answers as the server will: the cost is multiplied by
// 25 / intelligence on both halves, the client's from the summary it got.
TEST_F(UnitRoundTripTest, ClientAndServerAgreeWhetherASpellCanBeCast) {
  auto& c = Join();
  unit->SetPlayer(&serverPlayer);
  SUnitParams record = FixtureRecord();
  // 25 / 20 = 1.25, so the spell's cost of 8 becomes 10 mana.
  record.intelligenceBase = record.intelligence = 20;
  unit->SetUnitParams(&record);
  CItemPtr scroll(shelf.Make(kItemKindSpell, 1, 0));
  shelf.AttachSpell(*scroll, 8);  // 10 mana at 1.25
  ASSERT_EQ(unit->AddSpell(scroll.Get()), 0);
  ASSERT_EQ(trip.Step(), 1);
  CParty& party = players[0]->m_Party;
  party.Init();
  CPersonage& hero = *party.AddPersonage("Hero", "", "");
  hero.unitKey = unit->GetKey();
  // The client looks up spells in the personage while the server uses the unit's own slots, so the
  // scroll must be at index 0 in both.
  hero.spells = {scroll};
  // One below the cost, exactly the cost and one above: exactly 10 must be enough. The amounts are
  // whole numbers because the client's summary holds mana as a 16-bit integer.
  for (float mana : {9.0f, 10.0f, 11.0f}) {
    server->Derived()->mana = mana;
    unit->MarkChanged(0);
    ASSERT_EQ(trip.Step(), 1);
    ASSERT_EQ(Copy(c).m_Stats.mana, int16_t(mana));
    EXPECT_EQ(server->HasCharges(0), mana >= 10) << mana;
    // CanCastSpell returns 0 when the spell can be cast, the opposite sense of HasCharges.
    EXPECT_EQ(Copy(c).CanCastSpell(0) == 0, mana >= 10) << mana;
  }
  hero.ClearLists();
}

TEST_F(UnitRoundTripTest, AHitArrivingWithItsStatisticsShowsTheLoss) {
  auto& c = Join();
  const SUnitParams record = FixtureRecord();
  unit->SetUnitParams(&record);
  // The client must first know the full 40 hit points, since the loss shown is the difference from
  // what it held before.
  ASSERT_EQ(trip.Step(), 1);
  Copy(c).m_Flags |= kObjInUnitGroup;
  // Emptied so that the single entry expected below can come only from the blow.
  c.world->hitNumbers.clear();

  // 40 -> 30 hit points: channels 0 and 4 in one block; the body part lost
  // a quarter, and the blow was electrical.
  SUnitParams hurt = server->params;
  hurt.parts[1].hitPoints = 0.75f * hurt.parts[1].maxHitPoints;
  hurt.flags = kUnitElectricalHit;
  server->params = hurt;
  server->Derived()->hitPoints = 30;
  unit->RecalcParams();
  unit->MarkChanged(0);
  ASSERT_EQ(trip.Step(), 1);
  ASSERT_EQ(c.world->hitNumbers.size(), 1u);
  EXPECT_EQ(c.world->hitNumbers[0].amount, 10);
  EXPECT_EQ(c.world->hitNumbers[0].flags, 4);
  // The electrical blow flashes the unit for four ticks.
  EXPECT_EQ(ClientHalf(c).flashCountdown, 4);
  EXPECT_EQ(ClientHalf(c).flashShown, 1);
}

TEST_F(UnitRoundTripTest, AHostsWeaponSlotOutsideTheFourIsNone) {
  auto& c = Join();
  ASSERT_EQ(trip.Step(), 1);
  // Written to the field directly to get a slot that cannot exist, so channel 6 is marked by hand.
  // Valid slots are 0 to 3; 7 lies above them and -9 below, and both must arrive as -1.
  unit->activeWeapon = 7;
  unit->MarkChanged(6);
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(Copy(c).activeWeapon, -1);
  unit->activeWeapon = -9;
  unit->MarkChanged(6);
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(Copy(c).activeWeapon, -1);
}

// The logical bytes of channels 5, 6, 7 and 11, as every peer must read them.
TEST_F(UnitRoundTripTest, GoldenBytesOfTheSmallChannels) {
  unit->AddWeapon(shelf.Make(kItemKindWeapon, 1, 2));      // 0x00010002
  unit->EquipArmor(shelf.Make(kItemKindArmor, 0, 3));      // helmet, hidden below
  unit->EquipArmor(shelf.Make(kItemKindArmor, 5, 0x102));  // 0x00050102
  unit->SetHiddenFlag(0);
  unit->SetMoveModes(3, 1);
  unit->activeWeapon = 0;
  unit->SetActionState(5);  // low three bits 101
  unit->SetMoving(2);       // 010
  unit->SetDead(1);
  unit->SetWalking(-1);
  unit->SetPlayer(&serverPlayer);  // id 7
  unit->SetEnemyMask(0x80000016);
  unit->SetDiplomacyMask(0xFFFF00FF);
  unit->SetSide(0x1FF);
  unit->FlushUpdate();
  auto bytes = [&](int channel) {
    CMemorySave& state = unit->GetHistory().Channel(channel).ReferenceState();
    return std::vector<uint8_t>(state.GetBuffer(), state.GetBuffer() + state.GetSize());
  };
  // Eleven little-endian 32-bit codes, 44 bytes: four weapon slots, then seven equipment slots,
  // with -1 for none. Weapon 0 is 02 00 01 00; armour slot 5 is the tenth code, at bytes 36 to 39.
  const std::vector<uint8_t> five = {0x02, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(bytes(5), five) << "weapons, then equipment with the hidden helmet as -1";
  // Three 32-bit values: the two move modes, then the active weapon slot.
  EXPECT_EQ(bytes(6), (std::vector<uint8_t>{3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  // From the low end: 101 for the action state, 010 for moving, then one bit each for dead and
  // walking, both set.
  EXPECT_EQ(bytes(7), (std::vector<uint8_t>{0b11010101}));
  EXPECT_EQ(bytes(11), (std::vector<uint8_t>{0x16, 0x00, 0x00, 0x80, 0xFF, 7, 0, 0, 0}))
      << "the two masks ANDed, the side's low byte, the player's id";
}

// An L-shaped path: east along row 20, then north; the client walks the
// order it received exactly as the server does.
TEST_F(UnitRoundTripTest, AJoinedClientWalksThePathTickForTick) {
  const SUnitParams record = FixtureRecord();
  unit->SetUnitParams(&record);
  unit->PlacePosition({10.25f, 10.25f, 0});
  auto& c = Join();
  ASSERT_EQ(trip.Step(), 1);
  float move, turn;
  unit->GetStanceFactors(move, turn);
  EXPECT_NEAR(move, 0.0784f, 1e-4);
  EXPECT_NEAR(turn, 0.0923f, 1e-4);

  SUnitRoute& route = server->route;
  // StartStand takes the start point from the unit and resets the start time to 0, so it has to
  // come before the time and the cells are set.
  route.StartStand(*unit);
  route.startTime = 5;
  // Route coordinates are twice the world's: the unit at 10.25 stands at 20.5, the middle of cell
  // 20. The corner cell (26, 20) belongs to this loop, so the next starts at row 21.
  for (int x = 20; x <= 26; ++x) route.route.push_back({int16_t(x), 20, 512, 0});
  for (int y = 21; y <= 25; ++y) route.route.push_back({26, int16_t(y), 512, 0});
  route.SetPathOrder(26.5f, 25.5f);
  unit->RestartWalk();
  ASSERT_EQ(trip.Step(), 1);
  EXPECT_EQ(trip.Differences(c), "");

  bool ended = false;
  for (int tick = 0; tick < 400 && !ended; tick += 7) {
    const SWalkerState a = unit->EvaluateWalk(float(tick));
    const SWalkerState b = Copy(c).EvaluateWalk(float(tick));
    // Exact equality on purpose: both sides must work from the same numbers, including whatever
    // rounding the order got on its way to the client.
    ASSERT_EQ(a.position.x, b.position.x) << tick;
    ASSERT_EQ(a.position.y, b.position.y) << tick;
    ASSERT_EQ(std::atan2(a.direction.y, a.direction.x), std::atan2(b.direction.y, b.direction.x)) << tick;
    ASSERT_EQ(a.speed, b.speed) << tick;
    // A zero result marks the end of the walk; the limit of 400 ticks stops the loop if that never
    // comes.
    ended = !a.result;
  }
  EXPECT_TRUE(ended);
  // A late joiner walks it too.
  auto& late = Join();
  ASSERT_EQ(trip.Step(), 1);
  // Tick 3 lies before the order's start at 5, so the wait before setting off is compared as well.
  for (int tick : {3, 60, 121, 200}) {
    const SWalkerState a = unit->EvaluateWalk(float(tick));
    const SWalkerState b = Copy(late).EvaluateWalk(float(tick));
    EXPECT_EQ(a.position.x, b.position.x) << tick;
    EXPECT_EQ(a.position.y, b.position.y) << tick;
  }
  Vec3 target;
  unit->GetTargetPoint(target, 1000.0f);
  // The order's end point (26.5, 25.5) halved into world units.
  EXPECT_FLOAT_EQ(target.x, 13.25f);
  EXPECT_FLOAT_EQ(target.y, 12.75f);
}

}  // namespace
