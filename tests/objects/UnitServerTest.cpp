// The unit server: its reset record, save and load across the format
// versions with their bounds, the command issuers and their guards, the
// trust gate of order packets and the start of the next command.
#include "net/Player.h"
#include "objects/UnitServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/LogChannels.h"
#include "foundation/MemorySave.h"
#include "objects/Unit.h"
#include "tests/objects/UnitFixture.h"
#include "tests/world/ServerWorldFixture.h"

namespace {

// A unit of its own with both halves but no world.
struct SLoose : SUnitFixture {
  // The false asks the fixture for no world. The server half gets the fixture's parameter record
  // here, so tests start from known parts and rates.
  SLoose() : SUnitFixture(false) {
    const SUnitParams record = FixtureRecord();
    server.SetUnitParams(record);
  }

  // The events the server half has sent so far, oldest first; tests use them to tell a silent
  // refusal from a reported one.
  const std::vector<int32_t>& Events() const { return server.sentEvents; }
};

// The version is set before Save, so the writer already leaves out what that version lacks, and
// Load then reads under the same number.
CMemorySave SavedAt(CUnitServer& server, int32_t version) {
  CMemorySave stream;
  stream.version = version;
  server.Save(stream);
  stream.Seek(0);
  return stream;
}

// Sets the fields that only the later versions carry.
void FillLateFields(CUnitServer& s) {
  s.layerUpdateTick = 55;
  s.stanceChange = 1;
  s.combatValues[3] = 17;
  s.idleCounter = 33;
  s.strike.attack.damage = 12.5f;
  s.orderStartTick = 99;
}

}  // namespace

TEST(UnitServerRecordTest, ResetLeavesStandingAndNothingToIssue) {
  CUnitServer server;
  EXPECT_EQ(server.order.state, kCmdStand);
  EXPECT_EQ(server.next.state, kCmdNone);
  EXPECT_EQ(server.action, kActionStopped);
  EXPECT_EQ(server.pendingHitDirection, -1);
  EXPECT_EQ(server.currentMode, kModeWalk);
  EXPECT_EQ(server.requestedMode, kModeWalk);
  EXPECT_EQ(server.layerUpdateTick, -1);
  EXPECT_EQ(server.savedSide, -1);
  EXPECT_EQ(server.tamerSide, -1);
  // All four sense bits are on.
  EXPECT_EQ(server.senseMask, 15);
  EXPECT_EQ(server.cachedMoveKey, CUnitServer::kNoCachedKey);
  EXPECT_EQ(server.strike.attack.factor, 1.0f);
  EXPECT_EQ(server.strike.targetId, -1);
  EXPECT_EQ(server.sightFactor, 1.0f);
  EXPECT_EQ(server.GetClassId(), 62);
  EXPECT_STREQ(server.GetClassName(), "CUnitServer");
  // Nothing is issued from a reset half.
  EXPECT_EQ(server.StartNextCommand(), 0);
}

TEST(UnitServerRecordTest, ResetHalfSavesItsGoldenLayout) {
  CUnitServer server;
  CMemorySave stream;
  server.Save(stream);
  const uint8_t* b = stream.GetBuffer();
  int32_t at = 0;
  // Copied bytewise because offsets such as 2 are not aligned for an int32_t.
  auto i32 = [&](uint32_t offset) {
    std::memcpy(&at, b + offset, 4);
    return at;
  };
  // Frozen and paused, an empty queue at -1.
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(i32(2), 0);
  EXPECT_EQ(i32(6), -1);
  // The tail: queue link (none), layer tick -1, the constant 2, stance 0, the
  // combat values, idle counter, the attack record with factor 1, order tick.
  const uint32_t n = stream.GetSize();
  // The tail is addressed from the end, so the length of the middle does not matter here. Going
  // backwards it is 4 bytes of order tick, 60 of attack record, 4 of idle counter, 16 of combat
  // values, 1 of stance, 4 each for the constant and the layer tick, and 5 of queue link: 98
  // bytes. Any new field at the end shifts every offset below.
  EXPECT_EQ(i32(n - 4), 0);
  float factor;
  // The factor sits 40 bytes into the 60-byte attack record.
  std::memcpy(&factor, b + n - 4 - 60 + 40, 4);
  EXPECT_EQ(factor, 1.0f);
  EXPECT_EQ(i32(n - 4 - 60 - 4), 0);
  EXPECT_EQ(b[n - 4 - 60 - 4 - 16 - 1], 0);
  EXPECT_EQ(i32(n - 4 - 60 - 4 - 16 - 1 - 4), 2);
  EXPECT_EQ(i32(n - 4 - 60 - 4 - 16 - 1 - 8), -1);
  EXPECT_EQ(i32(n - 4 - 60 - 4 - 16 - 1 - 12), -1);
  // The queue link is a flag byte followed by a number: 0 and then the -1 checked above.
  EXPECT_EQ(b[n - 4 - 60 - 4 - 16 - 1 - 13], 0);

  CUnitServer loaded;
  stream.Seek(0);
  ASSERT_EQ(loaded.Load(stream), 1);
  EXPECT_EQ(stream.GetPosition(), n);
  // Saving the loaded half again must give the same length, so no item was dropped on the way
  // through.
  EXPECT_EQ(SavedAt(loaded, CSave::kFreshVersion).GetSize(), n);
}

TEST(UnitServerRecordTest, EachVersionStopsAtItsFirstMissingItem) {
  // Neighbouring rows pin some gates exactly: the layer tick at 68, the use point and strike
  // direction at 72, the attack record at 105. The others are only bracketed, for example the
  // stance between 72 and 74.
  struct SCase {
    int32_t version;
    bool layer, stance, combat, idle, attack, orderTick;
  } cases[] = {
      {67, false, false, false, false, false, false}, {68, true, false, false, false, false, false},
      {71, true, false, false, false, false, false},  {72, true, false, false, false, false, false},
      {74, true, true, false, false, false, false},   {76, true, true, true, false, false, false},
      {84, true, true, true, true, false, false},     {104, true, true, true, true, false, false},
      {105, true, true, true, true, true, false},     {115, true, true, true, true, true, true},
  };
  for (const SCase& c : cases) {
    CUnitServer saved;
    FillLateFields(saved);
    saved.order.Set(kCmdUseAt, 2, nullptr, {1, 2, 3}, 0, 1);
    saved.order.atUsePoint = 1;
    saved.strike.direction = {4, 5, 6};
    CMemorySave stream = SavedAt(saved, c.version);
    CUnitServer loaded;
    // Filled with the same values on purpose: a field the stream lacks must come back as its reset
    // value, not as what the half held before.
    FillLateFields(loaded);  // a reused half: Load resets first
    ASSERT_EQ(loaded.Load(stream), 1) << c.version;
    // Writer and reader must agree on each gate; if only one of them moved, bytes would be left
    // over or missing here.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize()) << c.version;
    EXPECT_EQ(loaded.layerUpdateTick, c.layer ? 55 : -1) << c.version;
    EXPECT_EQ(loaded.stanceChange, c.stance ? 1 : 0) << c.version;
    EXPECT_EQ(loaded.combatValues[3], c.combat ? 17 : 0) << c.version;
    EXPECT_EQ(loaded.idleCounter, c.idle ? 33 : 0) << c.version;
    EXPECT_EQ(loaded.strike.attack.damage, c.attack ? 12.5f : 0.0f) << c.version;
    EXPECT_EQ(loaded.orderStartTick, c.orderTick ? 99 : 0) << c.version;
    EXPECT_EQ(loaded.order.atUsePoint, c.version >= 72 ? 1 : 0) << c.version;
    EXPECT_EQ(loaded.strike.direction.z, c.version >= 72 ? 6.0f : 0.0f) << c.version;
    EXPECT_EQ(loaded.order.state, kCmdUseAt);
  }
}

TEST(UnitServerRecordTest, BeforeEightyTheStoredMaximumComesFromTheStatistics) {
  SLoose u;
  // The two maxima differ, so the result shows which one won: 321 from the unit's statistics, not
  // the 5 in the parameters. Loading needs a half that is joined to a unit for this.
  u.unit.m_Stats.maxHitPoints = 321;
  u.server.params.storedMaxHitPoints = 5;
  CMemorySave stream = SavedAt(u.server, 79);
  ASSERT_EQ(u.server.Load(stream), 1);
  EXPECT_EQ(u.server.params.storedMaxHitPoints, 321.0f);
}

TEST(UnitServerRecordTest, LoadRefusesValuesOutOfRangeAndShortBlocks) {
  CUnitServer good;
  good.contSpells.resize(2);
  // An intact stream, kept for its length and as the source of the truncated copies below.
  CMemorySave probe = SavedAt(good, CSave::kFreshVersion);
  const uint32_t n = probe.GetSize();
  // Save does not check these fields, so the marker reaches the stream and only Load can refuse.
  // The two sides accept -1, which is what a reset half saves, so -2 and 32 lie outside.
  struct SPatch {
    const char* what;
    std::function<void(CUnitServer&)> set;
    int32_t bad;
  } patches[] = {
      {"action", [](CUnitServer& s) { s.action = 0x5A5A5A51; }, 7},
      {"mode", [](CUnitServer& s) { s.currentMode = 0x5A5A5A51; }, 5},
      {"requested mode", [](CUnitServer& s) { s.requestedMode = 0x5A5A5A51; }, -1},
      {"tame stage", [](CUnitServer& s) { s.tameStage = 0x5A5A5A51; }, 4},
      {"saved side", [](CUnitServer& s) { s.savedSide = 0x5A5A5A51; }, 32},
      {"tamer side", [](CUnitServer& s) { s.tamerSide = 0x5A5A5A51; }, -2},
      {"command state", [](CUnitServer& s) { s.next.state = 0x5A5A5A51; }, 12},
  };
  // Each field carries a marker that the patch finds and overwrites.
  for (const SPatch& p : patches) {
    CUnitServer marked;
    marked.contSpells.resize(2);
    p.set(marked);
    CMemorySave stream = SavedAt(marked, CSave::kFreshVersion);
    uint8_t* bytes = stream.GetBuffer();
    const int32_t marker = 0x5A5A5A51;
    uint32_t at = 0;
    while (at + 4 <= stream.GetSize() && std::memcmp(bytes + at, &marker, 4) != 0) ++at;
    // Fails when the marker was not written at all, which would otherwise patch some unrelated
    // bytes.
    ASSERT_LT(at + 4, stream.GetSize()) << p.what;
    std::memcpy(bytes + at, &p.bad, 4);
    CUnitServer loaded;
    EXPECT_EQ(loaded.Load(stream), 0) << p.what;
  }
  // A spell count beyond the bytes left, or above the bound.
  for (int32_t count : {-1, 20, 5000, std::numeric_limits<int32_t>::max()}) {
    CUnitServer marked;
    marked.contSpells.resize(2);
    CMemorySave stream = SavedAt(marked, CSave::kFreshVersion);
    // The count follows the looped sound's key (-1) and precedes two
    // entries (-1, 0) each.
    const uint32_t at = n - 4 - 60 - 4 - 16 - 1 - 4 - 4 - 5 - 16 - 4;
    int32_t was;
    std::memcpy(&was, stream.GetBuffer() + at, 4);
    // Proves that the offset still points at the spell count before it is overwritten; a change to
    // the tail shows up here first.
    ASSERT_EQ(was, 2);
    std::memcpy(stream.GetBuffer() + at, &count, 4);
    CUnitServer loaded;
    EXPECT_EQ(loaded.Load(stream), 0) << count;
    // A refused count must not have resized the list.
    EXPECT_LE(loaded.contSpells.size(), 2u);
  }
  // Every truncation fails cleanly.
  for (uint32_t cut = 0; cut < n; cut += 7) {
    CMemorySave stream;
    stream.Write(probe.GetBuffer(), cut);
    stream.Seek(0);
    CUnitServer loaded;
    EXPECT_EQ(loaded.Load(stream), 0) << cut;
  }
}

TEST(UnitServerRecordTest, NumbersThatAreNotFiniteAreRefusedAndNeverCast) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  {
    SLoose u;
    u.server.params.naturalAttack[0] = nan;
    u.server.params.naturalAttack[1] = -inf;
    SUnitAttackStats stats;
    // Figures that are not finite come out as 0 here, where they are turned into attack and
    // defence.
    ASSERT_EQ(u.server.GetAttackStats(&stats, 0), 1);
    EXPECT_EQ(stats.attack, 0);
    EXPECT_EQ(stats.defence, 0);
  }
  // Each field carries a marker that the patch finds and overwrites.
  const float marker = 1234.5678f;
  // The marker is found by its bytes, so it must be saved as a plain float without any arithmetic
  // on it.
  struct SPatch {
    const char* what;
    std::function<void(CUnitServer&)> set;
  } patches[] = {
      {"experience", [&](CUnitServer& s) { s.params.experience = marker; }},
      {"attack", [&](CUnitServer& s) { s.params.naturalAttack[0] = marker; }},
      {"sense", [&](CUnitServer& s) { s.params.senseB[1].current = marker; }},
      {"part", [&](CUnitServer& s) { s.params.parts[2].hitPoints = marker; }},
      {"armour", [&](CUnitServer& s) { s.params.parts[0].layer[1].protection[3] = marker; }},
      {"noise", [&](CUnitServer& s) { s.noiseFactor = marker; }},
      {"fall", [&](CUnitServer& s) { s.fallSpeed = marker; }},
  };
  for (const SPatch& p : patches)
    for (float bad : {nan, inf, -inf}) {
      // A fresh fixture each round, so that the stream holds just one bad number and a refusal can
      // only come from that field.
      SLoose u;
      p.set(u.server);
      CMemorySave stream = SavedAt(u.server, CSave::kFreshVersion);
      uint8_t* bytes = stream.GetBuffer();
      uint32_t at = 0;
      while (at + 4 <= stream.GetSize() && std::memcmp(bytes + at, &marker, 4) != 0) ++at;
      ASSERT_LT(at + 4, stream.GetSize()) << p.what;
      std::memcpy(bytes + at, &bad, 4);
      CUnitServer loaded;
      EXPECT_EQ(loaded.Load(stream), 0) << p.what << " " << bad;
      // Even a refused load must not leave a number behind that is not finite, since later rules
      // calculate with these parameters.
      EXPECT_TRUE(loaded.params.IsFinite()) << p.what;
    }
}

// Both commands look at the running order before they touch the waiting one. CommandStop does
// nothing while the unit stands, Hold does nothing while it holds; otherwise they replace what
// waits in next.
TEST(UnitServerCommandTest, StopAndHoldLeaveAStandingOrHoldingOrderAlone) {
  SLoose u;
  CUnitServer& s = u.server;
  // Standing with a command pending: the AI's idle check relies on this.
  s.order.state = kCmdStand;
  s.next.Set(kCmdTurn, 0, nullptr, {1, 0, 0}, 0, 0);
  s.CommandStop();
  EXPECT_EQ(s.next.state, kCmdTurn);
  s.order.state = kCmdMove;
  // The exception to the replacement: the order is a move, so a waiting turn gives way to standing
  // below, but a waiting animation does not.
  for (int32_t animation : {kCmdAnimOnce, kCmdAnimLoop}) {
    s.next.Set(animation, 0, nullptr, {0, 0, 0}, 4, 0);
    s.CommandStop();
    EXPECT_EQ(s.next.state, animation) << "an animation waiting stays";
  }
  s.next.Set(kCmdTurn, 0, nullptr, {1, 0, 0}, 0, 0);
  s.CommandStop();
  EXPECT_EQ(s.next.state, kCmdStand);

  s.order.state = kCmdHold;
  s.next.Set(kCmdTurn, 0, nullptr, {1, 0, 0}, 0, 0);
  s.Hold();
  EXPECT_EQ(s.next.state, kCmdTurn);
  // Standing does not exempt a unit from Hold, only from CommandStop.
  s.order.state = kCmdStand;
  s.Hold();
  EXPECT_EQ(s.next.state, kCmdHold);
}

TEST(UnitServerCommandTest, AttacksOnNothingOrOneselfAndLostPartsAreGuarded) {
  SLoose victim;  // outlives the attacker's command on it
  SLoose u;
  CUnitServer& s = u.server;
  // A turn waits first, so the check shows that an attack on nothing clears the waiting command
  // instead of leaving it.
  s.next.Set(kCmdTurn, 0, nullptr, {1, 0, 0}, 0, 0);
  s.CommandAttack(nullptr, 1, 0, 2);
  EXPECT_EQ(s.next.state, kCmdNone);
  s.CommandAttack(&u.unit, 1, 0, 2);
  EXPECT_EQ(s.next.state, kCmdNone);
  EXPECT_TRUE(u.Events().empty()) << "ignored without an event";

  // Part 0 of the victim is crippled, so a shot called at it is stored as 6, like any number
  // outside 0 to 6. Parts 1 and 5 are kept as asked. The state is read from the victim, not from
  // the attacker.
  victim.server.params.parts[0].state = kPartCrippled;
  struct SCase {
    int32_t asked, stored;
  } cases[] = {{0, 6}, {1, 1}, {5, 5}, {6, 6}, {7, 6}, {-3, 6}, {1000, 6}};
  for (const SCase& c : cases) {
    s.CommandAttack(&victim.unit, c.asked, 0, 2);
    ASSERT_EQ(s.next.state, kCmdAttack) << c.asked;
    EXPECT_EQ(s.next.param, c.stored) << c.asked;
  }
  EXPECT_EQ(s.next.target.Get(), &victim.unit);
}

TEST(UnitServerCommandTest, IssuersIgnoreNonFinitePointsAndSlotsOutsideTheUnits) {
  SLoose u;
  CUnitServer& s = u.server;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Each point spoils a different component, so a check of x and y alone would not pass.
  for (const Vec3& p : {Vec3{nan, 0, 0}, Vec3{0, inf, 0}, Vec3{0, 0, -inf}}) {
    s.CommandMoveTo(p, 0, false, 10.0f);
    EXPECT_EQ(s.next.state, kCmdNone);
    s.CommandTurn(p, 0);
    EXPECT_EQ(s.next.state, kCmdNone);
    s.CommandUseAt(0, p, 0);
    EXPECT_EQ(s.next.state, kCmdNone);
  }
  // The point is fine here; the search value alone is enough to refuse the move.
  s.CommandMoveTo({1, 2, 0}, 1, true, nan);
  EXPECT_EQ(s.next.state, kCmdNone);
  // The point's own height of 7 is lost: the third component carries the 50 instead.
  s.CommandMoveTo({1, 2, 7}, 1, true, 50.0f);
  EXPECT_EQ(s.next.state, kCmdMove);
  EXPECT_EQ(s.next.param, 1);
  EXPECT_EQ(s.next.point.z, 50.0f) << "the search value rides in the third component";
  EXPECT_EQ(s.next.value, 0) << "no player: no route report";

  // A unit with a player answers a bad slot with event 19, so the refusal is reported and not only
  // dropped.
  u.unit.SetPlayer(&u.player);
  // 8 is the first slot past the end. 0x80000004 is negative as an int32_t while its low bits look
  // like slot 4, so both bounds must be tested on the whole value.
  for (int32_t slot : {8, 100, int32_t(0x80000004u), int32_t(0x80000000u), -1}) {
    s.sentEvents.clear();
    s.CommandUseAt(slot, {1, 1, 0}, 0);
    EXPECT_EQ(s.next.state, kCmdNone) << slot;
    EXPECT_EQ(u.Events(), std::vector<int32_t>{19}) << slot;
  }
  u.unit.SetPlayer(nullptr);
}

TEST(UnitServerCommandTest, TamingNeedsAnotherPlayerAndAnotherPrototype) {
  // Declared before the units and so destroyed after them; a unit may point at its player until it
  // goes.
  CPlayer mine, theirs;
  SLoose other;
  SLoose u;
  CUnitServer& s = u.server;
  struct SCase {
    CPlayer* own;
    CPlayer* target;
    int32_t prototype;
    bool dead;
    bool issued;
  } cases[] = {
      {nullptr, nullptr, 1, false, false},  // neither has a player: the same one
      {&mine, &mine, 1, false, false},     {&mine, nullptr, 1, false, true}, {&mine, &theirs, 1, false, true},
      {&mine, &theirs, 50, false, false},  {&mine, &theirs, 1, true, false},
  };
  for (const SCase& c : cases) {
    u.unit.SetPlayer(c.own);
    other.unit.SetPlayer(c.target);
    other.unit.SetUserWord(c.prototype);
    other.unit.SetDead(c.dead ? 1 : 0);
    // Without this, a command issued in one round would still be waiting when the next one
    // refuses.
    s.next.Clear();
    // An AI unit issues object actions after the use-point check only.
    s.CommandTame(&other.unit, 0);
    EXPECT_EQ(s.next.state == kCmdObjectAction, c.issued) << c.prototype << c.dead;
  }
  u.unit.SetPlayer(nullptr);
  other.unit.SetPlayer(nullptr);
  s.CommandTame(&u.unit, 0);
  EXPECT_EQ(s.next.state, kCmdNone) << "not oneself";
}

TEST(UnitServerCommandTest, AMoveWithinReachEndsAndTheNextStartsInTheSameStep) {
  SLoose u;
  CUnitServer& s = u.server;
  u.unit.PlacePosition({5, 5, 0});
  s.order.state = kCmdNone;
  // The goal is about 0.11 away from {5, 5}, close enough to count as reached.
  s.CommandMoveTo({5.1f, 5.05f, 0}, 0, false, 20.0f);
  ASSERT_EQ(s.next.state, kCmdMove);
  // The move ends at once; the stand it leaves behind starts in this step.
  EXPECT_EQ(s.StartNextCommand(), 1);
  // One call has taken the move from next, finished it, put standing in its place and started
  // that, so the unit does not spend a step without an order.
  EXPECT_EQ(s.order.state, kCmdStand);
  EXPECT_EQ(s.next.state, kCmdNone);
  EXPECT_EQ(s.action, kActionStand);
}

TEST(UnitServerTrustTest, OnlyTheUnitsOwnPlayerMayOrderIt) {
  SLoose u;
  CPlayer stranger;
  // The log line is matched by player number, so the two players need different ones.
  stranger.SetId(9);
  u.player.SetId(4);
  std::string logged;
  const int32_t oldMask = g_LogFilterMask;
  // The mask lets all channels through, so the refusal reaches the sink whatever the setting was
  // before. Mask and sink are global and are put back at the end.
  g_LogFilterMask = -1;
  auto oldSink = SetConsolePrintSink([&](const CString& text) { logged += text.c_str(); });
  EXPECT_FALSE(u.server.AcceptsOrderFrom(&u.player)) << "a unit without a player takes no orders";
  u.unit.SetPlayer(&u.player);
  // The refusal above may have logged a line; it is dropped so that the accepted order can be
  // shown to log nothing.
  logged.clear();
  EXPECT_TRUE(u.server.AcceptsOrderFrom(&u.player));
  EXPECT_EQ(logged, "");
  EXPECT_FALSE(u.server.AcceptsOrderFrom(&stranger));
  EXPECT_FALSE(u.server.AcceptsOrderFrom(nullptr));
  EXPECT_NE(logged.find("player 9 for unit 77"), std::string::npos) << logged;
  // The sink holds a reference to the local string, so it must be replaced before this function
  // returns.
  SetConsolePrintSink(oldSink);
  g_LogFilterMask = oldMask;
  u.unit.SetPlayer(nullptr);
}

TEST(UnitServerTrustTest, PacketValuesOutsideTheirRangesAreIgnored) {
  SLoose u;
  CUnitServer& s = u.server;
  // A known mode to begin with: a refused value must leave it alone, not clamp it to the nearest
  // valid one.
  u.unit.SetMoveModes(2, 2);
  for (int32_t mode : {-1, 5, 1000}) {
    s.SetMoveMode(mode);
    EXPECT_EQ(u.unit.orderedMoveMode, 2) << mode;
  }
  s.SetMoveMode(1);
  EXPECT_EQ(u.unit.orderedMoveMode, 1);
  u.unit.weaponToDraw = 1;
  for (int32_t slot : {-2, 4, 77}) {
    s.SetWeaponToDraw(slot);
    EXPECT_EQ(u.unit.weaponToDraw, 1) << slot;
  }
  // -1 is a valid choice although it is negative, so a plain test for negative numbers would be
  // wrong.
  s.SetWeaponToDraw(-1);
  EXPECT_EQ(u.unit.weaponToDraw, -1);
}

TEST(UnitServerRulesTest, NumberMendsHoldAtTheEdges) {
  SUnitParams p{};
  // The ratio is 25 / intelligence with a divisor of at least 1, so 50 gives 0.5 and these give
  // 25. NaN fails every comparison, so a test for "less than 1" alone would let it through.
  for (float intelligence : {0.0f, 0.5f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    p.intelligence = intelligence;
    EXPECT_EQ(p.LevelRatio(), 25.0f) << intelligence;
  }
  p.intelligence = 50;
  EXPECT_EQ(p.LevelRatio(), 0.5f);

  // An attack speed of 0 on either side leaves the ready tick.
  SLoose u;
  u.server.readyTick = 40;
  u.server.params.rate = 0;
  u.server.OnEffectsChanged(0);
  EXPECT_EQ(u.server.readyTick, 40);
}

TEST(UnitServerQueryTest, DamageVectorsAndWeaponStrikesForTheAIAndTheProtocol) {
  CItemShelf shelf;  // outlives the unit that holds its scroll
  SLoose u;
  CUnitServer& s = u.server;
  s.params.naturalDamageMin = 10;
  s.params.naturalDamageRange = 5;
  std::fill(std::begin(s.params.naturalDamageShare), std::end(s.params.naturalDamageShare), 0.0f);
  // Entry 0 of the vector is the fixed 0x7fff and damage type t goes to entry 1 + t, so shares 0
  // and 6 fill entries 1 and 7. The latter is 15 * 0.25 = 3.75, which rounds to 4.
  s.params.naturalDamageShare[0] = 0.5f;
  s.params.naturalDamageShare[6] = 0.25f;
  int16_t v[8];
  s.DamageVector(v);
  EXPECT_EQ(std::vector<int16_t>(v, v + 8), (std::vector<int16_t>{0x7fff, 8, 0, 0, 0, 0, 0, 4}))
      << "the natural maximum 15 times each share, 7.5 rounding to even";

  CItem* scroll = shelf.Make(kItemKindSpell, 1, 0);
  shelf.AttachSpell(*scroll, 10);
  CSpell& spell = *shelf.spells.back();
  // A spell's strength is cut, not rounded as natural damage is: 12.7 is sent as 12.
  spell.m_Effect.strength = 12.7f;
  u.unit.spells[2] = scroll;
  struct SCase {
    int32_t prototype;
    int32_t damageType;
    bool weaponStrike;
  } cases[] = {{1, 5, true}, {0, 3, true}, {26, -1, true}, {40, 3, false}, {9, -1, false}};
  for (const SCase& c : cases) {
    // The prototype is the upper half of the type word.
    spell.SetTypeWord(uint32_t(c.prototype) << 16);
    s.SpellDamageVector(2, v);
    std::vector<int16_t> want(8, 0);
    want[0] = 0x7fff;
    const int type = spell.GetDamageType();
    // A -1 in the table leaves the type open; the expected vector then follows what the spell
    // itself answers, and a type outside the range fills no entry.
    if (c.damageType >= 0) ASSERT_EQ(type, c.damageType) << c.prototype;
    if (type >= 0 && type < kDamageTypes) want[size_t(1 + type)] = 12;
    EXPECT_EQ(std::vector<int16_t>(v, v + 8), want) << c.prototype;
    // The order's parameter is the spell slot, so the answer depends on the prototype of the spell
    // held in slot 2.
    s.order.Set(kCmdUseOn, 2, nullptr, {0, 0, 0}, 0, 0);
    EXPECT_EQ(s.IsWeaponStrike(), c.weaponStrike) << c.prototype;
  }
  s.SpellDamageVector(5, v);
  EXPECT_EQ(std::vector<int16_t>(v, v + 8), (std::vector<int16_t>{0x7fff, 0, 0, 0, 0, 0, 0, 0})) << "an empty slot";
  s.order.Set(kCmdAttack, 6, nullptr, {0, 0, 0}, 0, 0);
  EXPECT_TRUE(s.IsWeaponStrike());
  s.order.Set(kCmdMove, 0, nullptr, {0, 0, 0}, 0, 0);
  EXPECT_FALSE(s.IsWeaponStrike());
}

TEST(UnitServerActionTest, AUseLongerThanItsAnimationHoldsIt) {
  // Without a figure the animation lasts 10 ticks and hits at 5.
  struct SCase {
    const char* what;
    int32_t useTime;
    uint8_t legs;
    int32_t hitTime;
    std::vector<std::pair<bool, int32_t>> entries;  // plays its own animation, ticks
  } cases[] = {
      {"fits", 8, 0, 5, {{true, 10}}},
      {"exactly", 10, 0, 5, {{true, 10}}},
      {"held on the hit frame", 14, 0, 9, {{true, 5}, {false, 4}, {false, 5}}},
      {"an immobile unit holds first", 14, 2, 9, {{true, 4}, {false, 10}}},
  };
  for (const SCase& c : cases) {
    SLoose u;
    u.server.params.legsMatter = c.legs;
    SL0AnimList list;
    int32_t hit = -1;
    u.server.BuildUseAnim(list, hit, c.useTime);
    EXPECT_EQ(hit, c.hitTime) << c.what;
    std::vector<std::pair<bool, int32_t>> got;
    // Empty entries name no animation of their own: they go on with the one before them, which is
    // why the pairs record that and not a number.
    for (const SL0Animation& e : list.entries) got.emplace_back(!e.IsEmpty(), e.duration);
    EXPECT_EQ(got, c.entries) << c.what;
    // The hold keeps the animation's phase.
    for (const SL0Animation& e : list.entries)
      if (e.duration == c.useTime - 10) EXPECT_EQ(e.mode, 1) << c.what;
  }
}

// A use cut off while it holds on its hit frame plays the rest of its
// animation from there at once; it does not stand frozen out the hold.
TEST(UnitServerActionTest, AUseCutOffDuringItsHoldPlaysOutAtOnce) {
  // Without a figure the animation lasts 10 ticks and hits at 5; a use of
  // 30 holds for 20. Without a world the tick is 0: the list started 8
  // ticks ago, so the unit is 3 ticks into the hold.
  SLoose u;
  CUnitServer& s = u.server;
  SL0AnimList list;
  int32_t hit = 0;
  // The list is 5 ticks up to the hit, 20 held and 5 to finish, so the hit comes at 25. Started at
  // -8, the hold began at -3.
  s.BuildUseAnim(list, hit, 30);
  ASSERT_EQ(list.entries.size(), 3u);
  list.startTick = -8;
  s.strike.animation = list;
  s.strike.strikeTick = -8;
  s.strike.hitTick = -8 + hit;
  // Playing the list at tick 0 drops the finished first entry, and the hold takes over its
  // animation number; the number read below relies on that.
  s.PlayAnimList(list);
  s.action = kActionStrike;
  ASSERT_EQ(s.queue.entries.front().mode, 1) << "holding";
  const uint8_t number = s.queue.entries.front().first;
  s.EndStrike(false);
  EXPECT_EQ(s.action, kActionAnimOnce);
  ASSERT_EQ(s.queue.entries.size(), 1u);
  const SL0Animation& rest = s.queue.entries.front();
  EXPECT_EQ(rest.first, number);
  EXPECT_NE(rest.mode, 1) << "no longer held";
  EXPECT_EQ(s.queue.startTick + rest.duration, 5) << "the 5 ticks after the hit frame are left";
  // A start of -5 puts the unit 5 ticks into the animation at tick 0, which is its hit frame.
  EXPECT_EQ(u.unit.animStart, -5) << "the animation goes on from its hit frame now";
}

// A strike whose figure has no fitting animation says so on the diagnostic
// stream and goes on with animation 0.
TEST(UnitServerActionTest, AStrikeWithoutAFittingAnimationSaysSoAndPlaysTheFirst) {
  SLoose u;  // no figure: nothing fits
  SL0AnimList list;
  int32_t hit = -1;
  testing::internal::CaptureStderr();
  u.server.ChooseAnimation(list, hit, kCmdAttack, 0x2800000u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Fucking ShITTT!!! ArtIsTs MuSt diE!!! CaN'T FiNd pRoPER ANiMatioN!!!\n");
  // The list is never left empty, so the strike still has something to play.
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].first, 0);
}

TEST(UnitServerDamageTest, ReceivedAttacksHitMissOrAreRefused) {
  struct SCase {
    const char* what;
    float hitResult;
    int32_t invulnerability;  // of the victim's player
    bool playersOnBothSides;
    int answer;
    bool damaged;
  } cases[] = {
      {"a rolled hit", kHitRolled, 0, false, 1, true},
      {"a rolled miss", -kHitRolled, 0, false, 0, false},
      {"an invulnerable player's unit", kHitRolled, 1, false, 0, false},
      {"one player's unit on another's", kHitRolled, 0, true, 0, false},
  };
  for (const SCase& c : cases) {
    SLoose foe, victim;  // the victim's AI holds the foe it turns on
    // Side 3 is bit 3 of hostileSides, the bit looked for when a blow misses.
    foe.unit.SetSide(3);
    victim.player.invulnerability = c.invulnerability;
    // Players are attached only where the case is about them, since a player on both sides is
    // itself a reason to refuse the blow.
    if (c.invulnerability || c.playersOnBothSides) victim.unit.SetPlayer(&victim.player);
    if (c.playersOnBothSides) foe.unit.SetPlayer(&foe.player);
    const float before = victim.Derived().hitPoints;
    SUnitAttack record = GeneralBlow(c.hitResult);
    EXPECT_EQ(victim.server.ReceiveAttack(&record, &foe.unit, &foe.unit), c.answer) << c.what;
    EXPECT_EQ(victim.Derived().hitPoints < before, c.damaged) << c.what;
    // A blow that is not taken still shows who struck, unless it was refused.
    if (!c.answer && !c.invulnerability && !c.playersOnBothSides)
      EXPECT_EQ(victim.unit.hostileSides & (1u << 3), 1u << 3) << c.what;
    victim.unit.SetPlayer(nullptr);
    foe.unit.SetPlayer(nullptr);
  }
}

// A timer is stopped by moving its start on by one tick in each step: the current tick moves as
// well, so the time elapsed stays the same. A pause leaves the queue and the unit's animation
// start alone, so the animation played now runs on while the strike and the route wait.
TEST(UnitServerActionTest, FreezingShiftsEveryTimerAndPausingAllButTheQueue) {
  struct SCase {
    const char* what;
    uint8_t frozen, paused;
    int32_t queueShift, otherShift;
  } cases[] = {
      {"running", 0, 0, 0, 0},
      {"frozen", 1, 0, 1, 1},
      {"paused", 0, 1, 0, 1},
  };
  for (const SCase& c : cases) {
    SLoose u;
    CUnitServer& s = u.server;
    s.GetRouteRecord()->startTime = 100;
    // A looping entry has no end, so the step cannot drop it and move the start for a reason other
    // than freezing.
    s.queue.AppendLoop(3);
    s.queue.startTick = 200;
    s.savedQueue.startTick = 300;
    s.strike.strikeTick = 400;
    s.strike.hitTick = 405;
    u.unit.animStart = 500;
    s.frozen = c.frozen;
    s.paused = c.paused;
    s.AnimationStep();
    EXPECT_EQ(s.queue.startTick, 200 + c.queueShift) << c.what;
    EXPECT_EQ(u.unit.animStart, 500 + c.queueShift) << c.what;
    const std::vector<std::pair<int32_t, int32_t>> shifted = {
        {s.route.startTime, 100}, {s.savedQueue.startTick, 300}, {s.strike.strikeTick, 400}, {s.strike.hitTick, 405}};
    for (const auto& [now, was] : shifted) EXPECT_EQ(now, was + c.otherShift) << c.what;
  }
}

TEST(UnitServerDamageTest, AnAlarmIsShoutedOnceAndEchoedOnlyWhenLouder) {
  SLoose a, b, c;
  SLoose* all[] = {&a, &b, &c};
  // Everybody sees everybody else, so each shout can reach both others.
  for (SLoose* u : all)
    for (SLoose* other : all)
      if (u != other) u->server.ai.m_Senses.m_Seen.emplace_back() = &other->unit;
  a.server.alarm.Raise(2);
  b.server.alarm.Raise(2);
  c.server.alarm.Raise(3);
  auto step = [&] {
    // The order counts: a shouts first, b then hears its own level and stays silent, and c goes
    // over both with 3.
    for (SLoose* u : all) u->server.AlarmUpdate();
  };
  step();
  EXPECT_EQ(a.server.alarm.acknowledged, 2) << "the first shout";
  EXPECT_EQ(b.server.alarm.acknowledged, 0) << "an alarm already heard at its level is not repeated";
  EXPECT_EQ(c.server.alarm.acknowledged, 3) << "a louder one is";
  // One step is done, so these 18 make 19 and the shout still stands; the 20th step ends it.
  for (int i = 1; i < 19; ++i) step();
  EXPECT_EQ(a.server.alarm.acknowledged, 2) << "a shout lasts 19 steps";
  step();
  EXPECT_EQ(a.server.alarm.acknowledged, 0);
  EXPECT_EQ(c.server.alarm.acknowledged, 0);
  // The lists point from one unit to another, so they are emptied before the units are destroyed
  // one by one.
  for (SLoose* u : all) u->server.ai.m_Senses.m_Seen.clear();
}

// Shouts and claims of enemies pass only between allies: a neutral unit in
// sight neither hears the shout nor learns the enemies.
TEST(UnitServerDamageTest, OnlyAlliesHearAShoutOrLearnTheEnemies) {
  SLoose a, neutral;
  neutral.unit.SetSide(5);
  a.server.ai.m_Senses.m_Seen.emplace_back() = &neutral.unit;
  a.server.alarm.Raise(2);
  // Raised to the same level as a on purpose: had it heard the shout, it would stay silent with 0,
  // as b does in the test above.
  neutral.server.alarm.Raise(2);
  a.server.AlarmUpdate();
  neutral.server.AlarmUpdate();
  EXPECT_EQ(neutral.server.alarm.acknowledged, 2) << "it heard nothing, so it shouts itself";
  // Known enemies are a bit for each side, so side 7 would appear as 1 << 7 on the neutral unit.
  a.unit.AddEnemySide(7);
  a.unit.m_Flags |= 0x80000;
  a.server.SpreadEnemyKnowledge();
  EXPECT_EQ(neutral.server.knownEnemies & (1u << 7), 0u);
  a.server.ai.m_Senses.m_Seen.clear();
}

TEST(UnitServerActionTest, MovementLayersByHeightKindAndMobilityAndTheLayerOfEachMode) {
  // Units without a figure have no body radius: the height decides.
  const struct {
    const char* what;
    int32_t kind;
    float halfHeight;
    int32_t legs;
    int16_t first, second, third;
  } cases[] = {
      {"a tall man is capped below the giants' class", kCodeHero, 1.0f, 0, 3, 1, 2},
      {"a beast as tall is not", kCodeUnit1, 1.0f, 0, 4, 2, 4},
      {"a small beast", kCodeUnit1, 0.2f, 0, 2, 1, 1},
      {"an immobile unit keeps its third", kCodeUnit1, 1.0f, 2, 0, 0, 9},
  };
  for (const auto& c : cases) {
    SLoose u;
    u.unit.m_Kind = c.kind;
    u.unit.m_Bounds.half.z = c.halfHeight;
    u.server.params.legsMatter = c.legs;
    // A number the calculation does not produce in these cases, so the immobile unit's 9 shows
    // that its third layer was left untouched.
    u.server.params.zoneValueB = 9;
    // Works out the three layers from height, kind and mobility. It must run before
    // UpdateMoveLayerAndRadius, which only picks one of them by the ordered mode.
    u.unit.RecalcSpeed();
    const SUnitParams& p = u.server.params;
    EXPECT_EQ(p.zoneValueA, c.first) << c.what;
    // Despite its name, reserved106 is in use: it holds the layer for crawling.
    EXPECT_EQ(p.reserved106, c.second) << c.what;
    EXPECT_EQ(p.zoneValueB, c.third) << c.what;
    // Crawling takes the second, sneaking the third, the rest the first.
    const int16_t byMode[4] = {c.second, c.third, c.first, c.first};
    for (int32_t mode : {kModeCrawl, kModeSneak, kModeWalk, kModeRun}) {
      u.unit.orderedMoveMode = mode;
      u.unit.UpdateMoveLayerAndRadius();
      EXPECT_EQ(u.unit.moveLayer, byMode[mode]) << c.what << ", mode " << mode;
    }
  }
}
