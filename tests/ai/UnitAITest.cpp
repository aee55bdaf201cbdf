/*
 * Tests a unit's AI from single parts up to a whole fight: the choice among motivations, the
 * senses and their mark, the saved form, rally points, a player's orders and the spell caster's
 * scores. ChooseMotivation is the centre: it lets the senses step, asks the motivations for their
 * power and runs the winner, whose commands are then read from the server's next slot. Early tests
 * put fake motivations on a server without a unit; later ones use SSightUnit objects, which notice
 * each other through hand-filled lists. The settings are global, so a test that changes them puts
 * them back.
 */
#include "ai/UnitAI.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "ai/AISettings.h"
#include "foundation/Isaac.h"
#include "foundation/MemorySave.h"
#include "net/Player.h"
#include "platform/Crt.h"
#include "objects/UnitServer.h"
#include "tests/ai/UnitAITestUtil.h"
#include "tests/objects/MapObjectRoundTrip.h"

namespace {

// A motivation of a chosen type and power that counts what the AI asks of it.
class CFakeMotivation : public CAIUnitMotivation {
 public:
  // The list takes a reference to the object, so a test may keep the raw pointer from Add for as
  // long as the list or the AI's current slot holds the motivation.
  CFakeMotivation(int32_t type, int32_t power, bool duty = false) : type(type), power(power), duty(duty) {}
  // Leaves a trace: a test that finds the power unchanged knows that nothing has reset the
  // motivation.
  void Reset() override { power = 0; }
  CObjectBase* Clone() const override { return new CFakeMotivation(*this); }
  int32_t GetPower(CUnitAI&) override {
    ++asked;
    return power;
  }
  void Act(CUnitAI&) override { ++acted; }
  void Activate(CUnitAI&) override { ++activated; }
  void Deactivate(CUnitAI&) override { ++deactivated; }
  int32_t GetType() const override { return type; }
  bool IsDuty() const override { return duty; }

  int32_t type, power;
  bool duty;
  int asked = 0, acted = 0, activated = 0, deactivated = 0;
};

class UnitAITest : public ::testing::Test {
 protected:
  void TearDown() override { g_AISettings = SAISettings(); }
  CFakeMotivation* Add(int32_t type, int32_t power, bool duty = false) {
    auto* m = new CFakeMotivation(type, power, duty);
    ai.AddMotivation(m);
    return m;
  }
  std::vector<int32_t> Types() const {
    std::vector<int32_t> types;
    for (const auto& m : ai.Motivations()) types.push_back(m->GetType());
    return types;
  }
  // A unit server without a unit: the AI's commands land in its slots.
  CUnitServer server;
  CUnitAI& ai = server.ai;
};

TEST_F(UnitAITest, ChoiceKeepsTheCurrentUntilAStrictlyGreaterPower) {
  struct SCase {
    int32_t current;              // power of the current motivation (type 0)
    std::vector<int32_t> others;  // types 1, 2, ... in list order
    int32_t chosen;               // type chosen, kMotNone for none
  };
  // The current motivation counts with 100 added, and a winner has to beat both that sum and 1. A
  // type 0 at 50 thus stands at 150: 150 from another is a tie and changes nothing, 151 wins.
  const SCase cases[] = {
      {50, {150}, 0},        // 150 against 50 + 100
      {50, {151}, 1},        //
      {50, {151, 151}, 1},   // a tie keeps the one nearer the head
      {50, {20, 200}, 2},    //
      {-99, {1}, kMotNone},  // -99 + 100 is not above 1, nor is 1
      {-99, {2}, 1},         //
      {-100, {}, kMotNone},  //
  };
  for (const SCase& c : cases) {
    ai.Reset();
    ai.SetUnitServer(&server);
    server.next.Clear();
    server.order.state = kCmdMove;  // a stand order would take no stop
    // Starts at 100 so that it surely wins the first choice; the power under test is set only
    // afterwards.
    CFakeMotivation* current = Add(0, 100);
    ai.ChooseMotivation();
    ASSERT_EQ(ai.GetCurrentMotivationType(), 0);
    current->power = c.current;
    std::vector<CFakeMotivation*> others;
    for (size_t i = 0; i < c.others.size(); ++i) others.push_back(Add(int32_t(i + 1), c.others[i]));
    ai.ChooseMotivation();
    EXPECT_EQ(ai.GetCurrentMotivationType(), c.chosen) << c.current;
    EXPECT_EQ(current->asked, 2) << "every power is asked every step";
    for (CFakeMotivation* m : others) EXPECT_EQ(m->asked, 1);
    // With no winner the old motivation is still deactivated and the unit is told to stand, or it
    // would go on with the last command.
    if (c.chosen == kMotNone) {
      EXPECT_EQ(ai.m_State, kAIIdle);
      EXPECT_EQ(server.next.state, kCmdStand);
      EXPECT_EQ(current->deactivated, 1);
    } else if (c.chosen != 0) {
      EXPECT_EQ(current->deactivated, 1);
      EXPECT_EQ(others[size_t(c.chosen - 1)]->activated, 1);
      EXPECT_EQ(others[size_t(c.chosen - 1)]->acted, 1);
    } else {
      EXPECT_EQ(current->acted, 2);
    }
  }
}

// Adding takes out the old entry and appends the new one at the tail. Suspection, guard, fear plus
// a sentry therefore becomes suspection, fear, sentry, because guard and sentry are both duties
// and a list holds one of them.
TEST_F(UnitAITest, AddingReplacesExactlyOneEntryOfTheTypeOrTheDuty) {
  Add(kMotSuspection, 0);
  ai.PushUMGuard({1, 2, 0}, -1.0f, 3.0f);
  Add(kMotFear, 0);
  ai.PushUMSentry({5, 5, 0});  // a second duty replaces the guard
  EXPECT_EQ(Types(), (std::vector<int32_t>{kMotSuspection, kMotFear, kMotSentry}));
  ai.PushUMSuspection();
  EXPECT_EQ(Types(), (std::vector<int32_t>{kMotFear, kMotSentry, kMotSuspection}));
  ai.PushUMGuard({1, 2, 0}, -1.0f, -1.0f);
  auto* guard = static_cast<CUMGuard*>(ai.FindMotivation(kMotGuard));
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(guard->radius, g_AISettings.guardRadius);
  EXPECT_EQ(guard->stayTime, g_AISettings.guardStayTime);
  EXPECT_EQ(ai.FindMotivation(kMotSentry), nullptr);
}

TEST_F(UnitAITest, ARemovedCurrentMotivationLivesUntilTheNextChoice) {
  CFakeMotivation* current = Add(kMotSuspection, 500);
  ai.ChooseMotivation();
  ASSERT_EQ(ai.GetCurrentMotivation(), current);
  // The list lets go, but the AI's current slot holds a reference of its own, so the raw pointer
  // stays valid for the checks below.
  ai.RemoveMotivationOfType(kMotSuspection);
  EXPECT_TRUE(ai.Motivations().empty());
  EXPECT_EQ(ai.GetCurrentMotivation(), current);
  EXPECT_EQ(current->power, 500) << "not reset by the list's release";
  EXPECT_FALSE(current->IsDead());
  // It still takes part as the current one; the next winner deactivates it.
  CFakeMotivation* other = Add(kMotFear, 700);
  // 700 has to beat 500 + 100, as the removed motivation keeps the bonus of the current one.
  ai.ChooseMotivation();
  EXPECT_EQ(ai.GetCurrentMotivation(), other);
}

TEST_F(UnitAITest, AnOverlongListFailsEveryLookupAndIsLogged) {
  // Written straight into the list, because AddMotivation would replace the earlier entry of the
  // type. Seventeen entries are one too many, while sixteen are still searched.
  for (int i = 0; i < 17; ++i) ai.m_Motivations.emplace_back(new CUMPlayer);
  EXPECT_EQ(ai.GetPlayerMotivation(), nullptr);
  ai.m_Motivations.pop_back();
  EXPECT_NE(ai.GetPlayerMotivation(), nullptr);
}

TEST_F(UnitAITest, AStrikeRunsOnlyTheSensesAndTheAlarmCountdown) {
  CFakeMotivation* m = Add(kMotSuspection, 500);
  ai.m_AlarmRaised = 1;
  ai.m_AlarmCountdown = 3;
  ai.m_Senses.SetMark({1, 1, 0}, 100, -7);
  // During a strike the choice ends after the senses: the countdown goes from 3 to 2 and the mark
  // from 100 to 93 with its decay of -7, but no power is asked.
  server.action = kActionStrike;
  ai.ChooseMotivation();
  EXPECT_EQ(ai.m_AlarmCountdown, 2);
  EXPECT_EQ(ai.m_Senses.m_MarkPower, 93);
  EXPECT_EQ(m->asked, 0);
  EXPECT_EQ(ai.GetCurrentMotivation(), nullptr);
}

// ---------------------------------------------------------------------------
// Senses

TEST(AISensesTest, MarksKeepTheStrongestAndTellNotableChanges) {
  struct SCase {
    Vec3 point;
    int32_t power;
    bool notable;
    int32_t powerAfter;
  };
  CAISenses senses;
  const SCase cases[] = {
      {{0, 0, 0}, 50, false, 50},    // close and not 100 stronger
      {{0, 0, 0}, 151, true, 151},   // more than 100 stronger
      {{0, 0, 0}, 100, false, 151},  // weaker: kept
      {{3, 2, 0}, 152, true, 152},   // 13 > 10 away
      {{3, 2, 3}, 153, false, 153},  // the height counts itself, not a difference: 9 < 10
      {{5, 2, 4}, 154, true, 154},   // 4 + 16 > 10
  };
  // One senses object runs through the cases, so each is judged against the mark its forerunner
  // left. In the fifth the mark already lies at (3, 2), so only the height of 3 counts and 153
  // replaces 152 without being notable.
  for (const SCase& c : cases) {
    EXPECT_EQ(senses.SetMark(c.point, c.power, -2), c.notable) << c.power;
    EXPECT_EQ(senses.m_MarkPower, c.powerAfter);
  }
  senses.FadeMark();
  EXPECT_EQ(senses.m_MarkPower, 152);
}

TEST(AISensesTest, DelayedSoundsAndIgnoredTargetsCountDown) {
  CAISenses senses;
  senses.m_Sounds.AddHostilitySound(4, 40, "h");
  senses.m_Sounds.Add({9, 9, 0}, 30, "late");
  senses.m_Sounds.Add({1, 2, 0}, 26, "call");  // drops the later plain sound, not the hostility one
  ASSERT_EQ(senses.m_Sounds.m_Sounds.size(), 2u);
  // A delay of 26 stays silent for 26 steps; the sound falls due in the step after its counter has
  // run out.
  for (int step = 1; step <= 26; ++step) {
    senses.StepMemory(nullptr);
    ASSERT_EQ(senses.m_MarkPower, 0) << step;
  }
  senses.StepMemory(nullptr);
  EXPECT_EQ(senses.m_MarkPower, 900) << "due in the 27th step";
  EXPECT_EQ(senses.m_MarkDecay, -3);
  EXPECT_EQ(senses.m_MarkX, 1);
  senses.m_Sounds.RemoveHostilitySounds();
  EXPECT_TRUE(senses.m_Sounds.m_Sounds.empty());
  // A sound reaches a mark of 900 or more no longer.
  senses.m_Sounds.Add({5, 5, 0}, 0, "");
  senses.StepMemory(nullptr);
  EXPECT_EQ(senses.m_MarkX, 1);

  CObjectTestWorld world(true);
  CMapObject* tree = world.Make(kCodeTree, 5);
  // A count of 2 covers three checks, before the first, second and third step, as the entry goes
  // in the step that finds its count at 0.
  senses.m_Ignored.Add(tree, 2);
  senses.m_Ignored.Add(tree, 1);  // the larger count stays
  for (int step = 0; step < 3; ++step) {
    EXPECT_TRUE(senses.m_Ignored.Contains(tree)) << step;
    senses.StepMemory(nullptr);
  }
  EXPECT_FALSE(senses.m_Ignored.Contains(tree));
}

TEST(AISensesTest, SaveSkipsObjectsThatLeftAndBoundsItsCounts) {
  CObjectTestWorld world(true);
  CMapObject* kept = world.Make(kCodeTree, 11);
  CAISenses senses;
  {
    CObjectTestWorld other(true);
    CMapObject* gone = other.Make(kCodeTree, 12);
    senses.m_Seen.emplace_back() = kept;
    senses.m_Seen.emplace_back() = gone;
    senses.m_Corpses.emplace_back() = gone;
    senses.m_Ignored.Add(gone, 4);
    senses.m_Sounds.Add({1, 2, 3}, 7, "heard");
    senses.SetMark({4, 5, 0}, 300, -2);
    CMemorySave s;
    senses.Save(s);
    // The senses outlive the inner world, so they must let go of its object before that world
    // ends.
    senses.DropObject(gone);
    s.Seek(0);
    CAISenses loaded;
    ASSERT_EQ(loaded.Load(s, &world), 1);
    ASSERT_EQ(loaded.m_Seen.size(), 1u);
    EXPECT_EQ(loaded.m_Seen[0].Get(), kept);
    EXPECT_TRUE(loaded.m_Corpses.empty());
    EXPECT_TRUE(loaded.m_Ignored.m_Entries.empty());
    ASSERT_EQ(loaded.m_Sounds.m_Sounds.size(), 1u);
    EXPECT_EQ(loaded.m_Sounds.m_Sounds[0].text, "heard");
    EXPECT_EQ(loaded.m_MarkPower, 300);
    EXPECT_EQ(loaded.m_MarkDecay, -2);
  }
  // Counts beyond the bytes that follow, and an endless sound text.
  CMemorySave huge;
  // The count promises far more entries than the stream has bytes; it has to be compared with the
  // rest of the stream before room is made for them.
  huge.Write<int32_t>(0x10000000);
  huge.Seek(0);
  CAISenses bad;
  EXPECT_EQ(bad.Load(huge, &world), 0);
  CMemorySave text;
  for (int i = 0; i < 4; ++i) text.Write<int32_t>(0);
  for (int i = 0; i < 4; ++i) text.Write<int32_t>(0);
  text.Write<int32_t>(0);  // no ignored targets
  text.Write<int32_t>(1);
  for (int i = 0; i < 4; ++i) text.Write<int32_t>(0);
  text.WriteString(std::string(5000, 'a'));
  text.Write<int32_t>(0);
  text.Write<int32_t>(0);
  text.Seek(0);
  EXPECT_EQ(bad.Load(text, &world), 0);
}

// ---------------------------------------------------------------------------
// Motivations

TEST(MotivationTest, PatrolPointsAndReturnRoute) {
  CUMPatrol patrol;
  // A coordinate is doubled, rounded to a cell number and moved to that cell's centre, with the
  // height cleared. 1.2 gives 2.4, cell 2 and 1.25; -0.3 gives -0.6, cell -1 and -0.25; 2.76 gives
  // 5.52, cell 6 and 3.25.
  patrol.AddPoint({1.2f, -0.3f, 7});
  patrol.AddPoint({2.76f, 3.0f, 1});
  patrol.AddPoint({4, 4, 0});
  EXPECT_FLOAT_EQ(patrol.points[0].point.x, 1.25f);
  EXPECT_FLOAT_EQ(patrol.points[0].point.y, -0.25f);
  EXPECT_EQ(patrol.points[0].point.z, 0.0f);
  EXPECT_FLOAT_EQ(patrol.points[1].point.x, 3.25f);
  patrol.AddReturnRoute();
  std::vector<float> xs;
  for (const SAIRallyPoint& r : patrol.points) xs.push_back(r.point.x);
  EXPECT_EQ(xs, (std::vector<float>{1.25f, 3.25f, 4.25f, 4.25f, 3.25f, 1.25f}));
  // A point on a cell border lies in the even cell, as every point does.
  CUMPatrol borders;
  // Doubled, these are 0.5 and 1.5, halfway between two cells; ties go to the even one, cells 0
  // and 2, so 0.75 ends at 1.25.
  borders.AddPoint({0.25f, 0.75f, 0});
  EXPECT_EQ(borders.points[0].point.x, 0.25f);
  EXPECT_EQ(borders.points[0].point.y, 1.25f);

  CUnitAI ai;
  CUMPatrol empty;
  // The first question about an empty patrol puts a point in and still declines; only the next one
  // answers with a patrol's power.
  EXPECT_EQ(empty.GetPower(ai), -1000);
  EXPECT_EQ(empty.points.size(), 1u) << "a point at the unit: it guards the spot";
  EXPECT_EQ(empty.GetPower(ai), 50);
}

TEST(MotivationTest, FearDistancesAndCorpseWatcher) {
  CObjectTestWorld world(true);  // outlives the AI's references
  CUnitAI ai;
  CUMFear fear;
  fear.fleeDistance = 41.0f;
  EXPECT_EQ(fear.GetPower(ai), -1000);
  EXPECT_FLOAT_EQ(fear.fleeDistance, 40.0f) << "a 31st of the way back toward 10";
  EXPECT_FLOAT_EQ(fear.scatter, 3.0f);
  ai.m_EnemyInSight = 1;
  EXPECT_EQ(fear.GetPower(ai), 3000);

  CUMCorpseWatcher watcher;
  ai.m_Senses.m_FreshCorpses.emplace_back() = world.Make(kCodeTree, 3);
  ai.m_Senses.m_FreshCorpses.emplace_back() = world.Make(kCodeTree, 4);
  ai.m_Senses.m_FreshCorpses[0]->PlacePosition({7, 8, 0});
  // The watcher takes one corpse for each question and leaves a mark of 800 there. Its own power
  // stays at -1000: the mark is what a suspection then follows.
  EXPECT_EQ(watcher.GetPower(ai), -1000);
  EXPECT_EQ(ai.m_Senses.m_MarkPower, 800);
  EXPECT_EQ(ai.m_Senses.m_MarkX, 7);
  EXPECT_EQ(ai.m_Senses.m_FreshCorpses.size(), 1u);
}

TEST(MotivationTest, SuspicionFollowsTheMarkAndOnlyLowersAtOnePlace) {
  CUnitAI ai;
  CUMSuspection s;
  ai.m_Senses.SetMark({3, 4, 0}, 1000, -2);
  EXPECT_EQ(s.GetPower(ai), 1000);
  // The mark fades to 998, but at the same place the smaller of mark and level counts, so 700
  // stays.
  s.level = 700;
  ai.m_Senses.FadeMark();
  EXPECT_EQ(s.GetPower(ai), 700) << "the same place: the level can only fall";
  // Needed because a mark of 900 would lose against the 998 still standing, and the new place
  // would not be taken.
  ai.m_Senses.ClearMark();
  ai.m_Senses.SetMark({5, 4, 0}, 900, -3);
  EXPECT_EQ(s.GetPower(ai), 900);
  EXPECT_EQ(s.point.x, 5);
}

// ---------------------------------------------------------------------------
// Saved form

// An AI with every motivation type (one list can hold one duty) and a save
// at a version.
CMemorySave SaveAI(CUnitAI& ai, int32_t version) {
  CMemorySave s;
  // Save chooses its fields by the version, so it is set before saving and handed on with the
  // stream for a Load by the same rules.
  s.version = version;
  ai.Save(s);
  s.Seek(0);
  s.version = version;
  return s;
}

// Fills the AI so that the saved lists have entries. The duty goes in first, which fixes the
// indices: duty 0, suspection 1, revenge 2, and seven motivations in all. The list sizes set here
// (one rally order, two logic records, one attack, two supports) also enter the byte counts of the
// version test, so change both together.
void FillAI(CUnitAI& ai, int32_t duty) {
  ai.ClearMotivations();
  switch (duty) {
    case kMotGuard: ai.PushUMGuard({1, 2, 3}, 4, 5); break;
    case kMotPatrol: {
      CUMPatrol* p = ai.PushUMPatrol();
      p->AddPoint({1, 1, 0});
      p->points[0].AddLookOrder(0.5f, 10, 2, true);
      break;
    }
    case kMotSentry: ai.PushUMSentry({6, 7, 8}); break;
    default: ai.PushUMFollow(nullptr); break;
  }
  ai.PushUMSuspection();
  ai.PushUMRevenge();
  ai.PushUMCorpseWatcher();
  ai.PushUMFear(1);
  ai.AddMotivation(new CUMPlayer);
  ai.AddMotivation(new CUMTamed);
  // Index 2 is the revenge, an aggression by type; the save stores the current motivation as such
  // an index.
  ai.m_Current = ai.m_Motivations[2];
  ai.m_Rally.AddLookOrder(1.0f, 20, 3, true);
  ai.m_LogicRecords.resize(2);
  ai.m_LogicRecords[1].logicType = 2;
  ai.m_SpellCaster.attacks.resize(1);
  ai.m_SpellCaster.attacks[0].slot = 3;
  ai.m_SpellCaster.supports.resize(2);
  ai.m_SpellCaster.strength = 12;
  ai.m_LogicIndex = 1;
  ai.m_AlarmCountdown = 33;
}

TEST(UnitAISaveTest, EveryMotivationTypeRoundTrips) {
  for (int32_t duty : {kMotGuard, kMotPatrol, kMotSentry, kMotFollow}) {
    CUnitAI ai;
    FillAI(ai, duty);
    auto* fear = static_cast<CUMFear*>(ai.FindMotivation(kMotFear));
    fear->flee[0] = 9;
    fear->flee[2] = 1;
    CMemorySave s = SaveAI(ai, CSave::kFreshVersion);
    CUnitAI loaded;
    ASSERT_EQ(loaded.Load(s, nullptr), 1) << duty;
    EXPECT_EQ(s.GetPosition(), s.GetSize());
    ASSERT_EQ(loaded.Motivations().size(), 7u);
    EXPECT_EQ(loaded.Motivations()[0]->GetType(), duty);
    EXPECT_EQ(loaded.GetCurrentMotivationType(), kMotAggression);
    auto* f = static_cast<CUMFear*>(loaded.FindMotivation(kMotFear));
    EXPECT_EQ(f->coward, 1);
    EXPECT_EQ(f->flee[0], 9);
    EXPECT_EQ(static_cast<CUMAggression*>(loaded.FindMotivation(kMotAggression))->revenge, 1);
    EXPECT_EQ(loaded.m_Rally.orders.size(), 1u);
    EXPECT_EQ(loaded.m_LogicRecords.size(), 2u);
    EXPECT_EQ(loaded.m_LogicRecords[1].logicType, 2);
    EXPECT_EQ(loaded.m_SpellCaster.supports.size(), 2u);
    EXPECT_EQ(loaded.m_LogicIndex, 1);
    EXPECT_EQ(loaded.m_AlarmCountdown, 33);
    // Saving the loaded AI again compares every saved byte, including the fields that no check
    // above names.
    CMemorySave again = SaveAI(loaded, CSave::kFreshVersion);
    ASSERT_EQ(again.GetSize(), s.GetSize());
    EXPECT_EQ(std::memcmp(again.GetBuffer(), s.GetBuffer(), s.GetSize()), 0);
  }
}

TEST(UnitAISaveTest, FormatVersionsDecideWhatABlockHolds) {
  struct SGate {
    int32_t older, newer;
    int32_t duty;
    int32_t bytes;  // that the newer save holds beyond the older one
  };
  // The rally's and the patrol's hold flags; the caster's attacks; its
  // supports, strength and full records; the logic index; the guard's
  // counter; the fear's coward flag with the logic records' reaction.
  const SGate gates[] = {{67, 68, kMotPatrol, 2},   {74, 75, kMotSentry, 4 + 24}, {89, 90, kMotSentry, 16 + 4 + 80 + 4},
                         {112, 113, kMotSentry, 1}, {101, 102, kMotGuard, 4},     {82, 83, kMotSentry, 1 + 2 * 4}};
  // The byte counts follow from FillAI's sizes. Version 75 adds a count of 4 bytes and one attack
  // of 24. Version 90 makes that attack 16 longer, so 40, and adds a count of 4, two supports of
  // 40 and a strength of 4. Version 83 adds 1 byte for the coward flag and 4 for each of two logic
  // records.
  for (const SGate& g : gates) {
    CUnitAI ai;
    FillAI(ai, g.duty);
    // The player's old object group is saved empty between 70 and 93.
    const int32_t groupOld = g.older >= 70 && g.older <= 93 ? 8 : 0;
    // Both groups are taken off so that only the gate's own bytes remain. In the present rows both
    // versions lie on the same side of 70 and of 93, so the 8 cancels out; a row across either
    // border would need it.
    const int32_t groupNew = g.newer >= 70 && g.newer <= 93 ? 8 : 0;
    CMemorySave older = SaveAI(ai, g.older), newer = SaveAI(ai, g.newer);
    EXPECT_EQ(int32_t(newer.GetSize()) - groupNew - (int32_t(older.GetSize()) - groupOld), g.bytes) << g.newer;
    for (CMemorySave* s : {&older, &newer}) {
      CUnitAI loaded;
      ASSERT_EQ(loaded.Load(*s, nullptr), 1) << s->version;
      EXPECT_EQ(s->GetPosition(), s->GetSize()) << s->version;
      const bool has = s == &newer;
      if (g.newer == 68) EXPECT_EQ(loaded.m_Rally.orders[0].hold, has ? 1 : 0);
      if (g.newer == 75) EXPECT_EQ(loaded.m_SpellCaster.attacks.size(), has ? 1u : 0u);
      if (g.newer == 90) {
        EXPECT_EQ(loaded.m_SpellCaster.supports.size(), has ? 2u : 0u);
        if (!has) EXPECT_EQ(loaded.m_SpellCaster.attacks[0].type, 1) << "an old record with a slot is a spell";
      }
      if (g.newer == 113) EXPECT_EQ(loaded.m_LogicIndex, has ? 1 : 0);
      if (g.newer == 102) EXPECT_EQ(static_cast<CUMGuard*>(loaded.FindMotivation(kMotGuard))->counter, 0);
      if (g.newer == 83) EXPECT_EQ(static_cast<CUMFear*>(loaded.FindMotivation(kMotFear))->coward, has ? 1 : 0);
    }
  }
  // The fear's flee point from 112.
  for (int32_t version : {111, 112}) {
    CUMFear fear;
    // flee[2] is the one part set, so a nonzero value after loading can only come from the stream.
    fear.flee[2] = 1;
    CMemorySave s;
    s.version = version;
    fear.Save(s);
    s.Seek(0);
    CUMFear loaded;
    ASSERT_EQ(loaded.Load(s, nullptr), 1);
    EXPECT_EQ(loaded.flee[2], version >= 112 ? 1.0f : 0.0f);
    EXPECT_EQ(s.GetPosition(), s.GetSize());
  }
}

TEST(UnitAISaveTest, APlayerMotivationAtEightySkipsItsObjectGroup) {
  CMemorySave s;
  s.version = 80;
  for (int32_t v : {-1, -1}) s.Write<int32_t>(v);
  for (float f : {1.0f, 2.0f, 3.0f}) s.Write<float>(f);
  s.Write<int32_t>(1);   // order kind
  s.Write<int32_t>(2);   // the group's count
  s.Write<int32_t>(17);  // and ids
  s.Write<int32_t>(18);
  // A value after the block: it is read correctly only if Load has passed over the count and both
  // ids, 12 bytes.
  s.Write<int32_t>(0x5EED);
  s.Seek(0);
  CUMPlayer player;
  ASSERT_EQ(player.Load(s, nullptr), 1);
  EXPECT_EQ(player.orderKind, 1);
  EXPECT_EQ(s.Read<int32_t>(), 0x5EED);
}

TEST(UnitAISaveTest, DamagedBlocksFailTheLoad) {
  CUnitAI ai;
  FillAI(ai, kMotSentry);
  const CMemorySave good = SaveAI(ai, CSave::kFreshVersion);
  // Offsets in the block: the motivation count sits after the fixed head.
  const uint32_t countAt = 4 + 12 + 4 + 13 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 12 + 12 + 4;
  // The head adds up to 89, so the count lies at 89, the current index at 93 and the first type at
  // 97. A field added to the head moves all three, and the cases below would then damage other
  // bytes.
  const uint32_t currentAt = countAt + 4, firstTypeAt = currentAt + 4;
  struct SCase {
    const char* what;
    uint32_t at;
    int32_t value;
  };
  // Seven motivations have the indices 0 to 6, so 7 is the first one too high; -1 means none,
  // which leaves -2 as the first too low.
  const SCase cases[] = {
      {"unknown type", firstTypeAt, 9},
      {"current beyond the list", currentAt, 7},
      {"current below -1", currentAt, -2},
      {"count beyond the bytes", countAt, 0x7FFFFFFF},
  };
  for (const SCase& c : cases) {
    CMemorySave bad(good);
    bad.Seek(c.at);
    bad.Write<int32_t>(c.value);
    bad.Seek(0);
    CUnitAI loaded;
    EXPECT_EQ(loaded.Load(bad, nullptr), 0) << c.what;
  }
  // A second duty, a second motivation of a type.
  for (int32_t second : {kMotGuard, kMotSuspection}) {
    CUnitAI two;
    two.PushUMSentry({1, 1, 1});
    two.PushUMSuspection();
    // Goes around AddMotivation, which would replace the sentry or the suspection instead of
    // keeping two.
    two.m_Motivations.emplace_back(CAIUnitMotivation::Create(second));
    CMemorySave s = SaveAI(two, CSave::kFreshVersion);
    CUnitAI loaded;
    EXPECT_EQ(loaded.Load(s, nullptr), 0) << second;
  }
  // Every truncation fails.
  for (uint32_t cut = 0; cut < good.GetSize(); cut += 7) {
    CMemorySave shortened;
    shortened.Write(good.GetBuffer(), cut);
    shortened.Seek(0);
    CUnitAI partial;
    EXPECT_EQ(partial.Load(shortened, nullptr), 0) << cut;
  }
}

TEST(UnitAISaveTest, TheDefaultCallForHelpRadiusLoadsAsTheSetOne) {
  g_AISettings.callForHelpRadiusDefault = 7.0f;
  g_AISettings.callForHelpRadius = 12.0f;
  // A saved radius equal to the default gives way to the radius in the settings, so 7 comes back
  // as 12; any other value, here 8, is kept.
  for (float saved : {7.0f, 8.0f}) {
    CUnitAI ai;
    ai.m_CallForHelpRadius = saved;
    CMemorySave s = SaveAI(ai, CSave::kFreshVersion);
    CUnitAI loaded;
    ASSERT_EQ(loaded.Load(s, nullptr), 1);
    EXPECT_EQ(loaded.m_CallForHelpRadius, saved == 7.0f ? 12.0f : 8.0f);
  }
  // No fixture restores the settings here, so the test does it itself.
  g_AISettings = SAISettings();
}

// ---------------------------------------------------------------------------
// Rally points and unit logic

TEST_F(UnitAITest, ARallyTurnsWaitsAndEndsWithItsLookOrders) {
  SAIRallyPoint rally;
  rally.point = {2, 3, 0};
  rally.AddLookOrder(0.0f, 0.0f, 4, true);
  ai.GoToRally(rally);
  EXPECT_EQ(ai.m_State, kAIRally);
  EXPECT_EQ(server.next.state, kCmdMove);
  EXPECT_EQ(server.next.point.x, 2.0f);
  server.order.state = kCmdMove;  // still walking
  server.next.Clear();
  ai.StepRally();
  EXPECT_EQ(ai.m_Wait, CUnitAI::kWaitIdle);
  server.order.state = kCmdNone;
  ai.StepRally();
  EXPECT_EQ(ai.m_Wait, CUnitAI::kWaitTurning);
  EXPECT_EQ(server.next.state, kCmdTurn);
  EXPECT_EQ(server.next.point.x, 1.0f);
  server.next.Clear();
  ai.StepRally();
  EXPECT_EQ(server.next.state, kCmdHold);
  EXPECT_EQ(ai.m_Wait, 0) << "frame 0 plus a wait of 0";
  EXPECT_TRUE(ai.m_Rally.orders.empty());
  // Frame 0 does not exceed the stored 0, so the AI stays in the rally although its orders are
  // used up.
  ai.StepRally();
  EXPECT_EQ(ai.m_Wait, 0) << "the frame must pass the stored value";
  EXPECT_EQ(ai.m_State, kAIRally);
}

TEST_F(UnitAITest, FreePointSearchWaitsOutItsCountdown) {
  ai.m_PathRetry = 2;
  Vec3 found;
  SIsaacState saved = g_IsaacState;
  // Two calls use up the countdown, 2 to 1 to 0, before a point is drawn. The random state is
  // shared, so a draw while waiting would shift the random choices that come later.
  EXPECT_FALSE(ai.FindFreePoint({0, 0, 0}, 5, found));
  EXPECT_FALSE(ai.FindFreePoint({0, 0, 0}, 5, found));
  EXPECT_EQ(ai.m_PathRetry, 0);
  EXPECT_EQ(std::memcmp(&saved, &g_IsaacState, sizeof saved), 0) << "no draws while waiting";
  EXPECT_FALSE(ai.FindFreePoint({0, 0, 0}, 5, found)) << "no world to search";
  EXPECT_LE(found.x * found.x + found.y * found.y, 25.0f + 1e-3f);
}

TEST_F(UnitAITest, LogicRecordsGiveDutiesAndReactions) {
  struct SCase {
    int32_t type, reaction;
    std::vector<int32_t> types;
  };
  // The record's type gives the duty and its mode the reactions. Modes 0 and 1 add aggression,
  // suspection, corpse watcher and fear; 2 and 3 leave out the first two; 9 adds nothing. Type 4
  // gets only the player motivation and type 0 an empty list.
  const SCase cases[] = {
      {1, 0, {kMotGuard, kMotAggression, kMotSuspection, kMotCorpseWatcher, kMotFear}},
      {3, 1, {kMotSentry, kMotAggression, kMotSuspection, kMotCorpseWatcher, kMotFear}},
      {2, 2, {kMotPatrol, kMotCorpseWatcher, kMotFear}},
      {1, 3, {kMotGuard, kMotCorpseWatcher, kMotFear}},
      {4, 0, {kMotPlayer}},
      {0, 0, {}},
      {5, 0, {kMotAggression, kMotSuspection, kMotCorpseWatcher, kMotFear}},  // no world, no start point
      {1, 9, {kMotGuard}},
  };
  for (const SCase& c : cases) {
    SGeneralUnitLogic record;
    record.logicType = c.type;
    record.mode = c.reaction;
    record.alarmDelay = -5;
    record.alarmPoint = 2;
    record.helpRadius = g_AISettings.callForHelpRadiusDefault;
    SPatrolPoint p;
    p.position = {1, 1, 0};
    // The point to look at differs from the patrol point only in y, (1, 3) against (1, 1), so the
    // angle comes out as pi / 2.
    SActionPoint look = {{1, 3, 0}, 2.0f, 30, 1, 0};
    p.actions.Add(look);
    record.patrolPoints = {p, p};
    record.patrolPoints[1].position = {4, 1, 0};
    record.byteA = 0;
    ai.SetLogicRecords(&record, 1);
    EXPECT_EQ(Types(), c.types) << c.type << " " << c.reaction;
    EXPECT_EQ(ai.m_AlarmCountdown, 1);
    EXPECT_EQ(ai.m_AlarmStartPoint, 2);
    EXPECT_EQ(ai.m_CallForHelpRadius, g_AISettings.callForHelpRadius);
    if (c.type == 2) {
      const CUMPatrol* patrol = ai.GetPatrolMotivation();
      ASSERT_EQ(patrol->points.size(), 4u) << "there and back";
      EXPECT_FLOAT_EQ(patrol->points[0].orders[0].angle, 1.5707964f);
      EXPECT_EQ(patrol->points[0].orders[0].wait, 30.0f);
      EXPECT_EQ(patrol->points[0].orders[0].hold, 1);
      EXPECT_FLOAT_EQ(patrol->points[3].point.x, 1.25f);
    }
  }
  // The last case left one record and a guard, and both calls name a record that does not exist,
  // so the guard must still be there.
  ai.m_LogicIndex = 3;
  ai.ReapplyLogic();  // an index beyond the records does nothing
  ai.SwitchLogic(5);
  EXPECT_EQ(Types(), (std::vector<int32_t>{kMotGuard}));
}

// ---------------------------------------------------------------------------
// Sight, with units of their own (no world: nothing blocks a line)

// A unit that leaves tells every other live test unit's AI, as the world
// does, and drops their orders: an order holds its target by a counted
// reference, which cannot keep a unit of the test's stack alive.
struct SSightUnit {
  SSightUnit(int32_t side, Vec3 at) {
    unit.Create();
    unit.SetHalf(&server);
    unit.side = side;
    unit.PlacePosition(at);
    SetSenseValues(server, SAISenseValues());
    Live().push_back(this);
  }
  ~SSightUnit() {
    // Out of the list first, so that the loop reaches only the others.
    std::erase(Live(), this);
    for (SSightUnit* other : Live()) {
      other->ai.OnObjectGone(&unit);
      other->server.Reset();
    }
    ai.Reset();
    unit.Destroy();
  }
  static std::vector<SSightUnit*>& Live() {
    static std::vector<SSightUnit*> live;
    return live;
  }
  CUnitServer server;
  CUnit unit;
  CUnitAI& ai = server.ai;
};

class SightTest : public ::testing::Test {
 protected:
  SightTest() {
    watcher.unit.hostileSides = 1u << 1;
    SetSenseValues(watcher.server, {10.0f, 1.0f, 6.0f, 0.0f, 0.5f, 0.0f});
    watcher.ai.m_Senses.m_ScanCountdown = 1000;  // the nearby list is the test's
  }
  void Near(SSightUnit& u) { watcher.ai.m_Senses.m_Nearby.emplace_back() = &u.unit; }
  bool Sees(SSightUnit& u) const { return watcher.ai.m_Senses.Sees(&u.unit); }

  SSightUnit watcher{0, {0, 0, 0}};  // looks toward -y
};

TEST_F(SightTest, ConeLifeSenseAndLosingSight) {
  // One unit for each rule: an enemy 5 ahead in the cone, one 5 behind the back but within the
  // life sense, an ally 8 ahead, and an enemy at 12, past the reach of 10.
  SSightUnit enemy(1, {0, -5, 0}), behind(1, {0, 5, 0}), ally(0, {0, -8, 0}), far(1, {0, -12, 0});
  SetSenseValues(behind.server, {0, 1.0f, 0, 1.0f, 0.5f, 0});  // its life can be sensed
  for (SSightUnit* u : {&enemy, &behind, &ally, &far}) Near(*u);
  watcher.ai.StepSenses();
  EXPECT_TRUE(Sees(enemy));
  EXPECT_TRUE(Sees(behind)) << "life sense within 6 in every direction";
  EXPECT_FALSE(Sees(ally)) << "a narrow scan looks only at enemies and players' units";
  EXPECT_FALSE(Sees(far)) << "beyond the sight reach";
  EXPECT_EQ(watcher.ai.m_EnemyInSight, 0) << "set by the choice, not the senses";

  // A unit without a player keeps an enemy however far it goes; it keeps a
  // non-enemy until 5 % beyond the reach.
  watcher.ai.m_Senses.m_Seen.emplace_back() = &ally.unit;
  enemy.unit.PlacePosition({0, -500, 0});
  // The ally was entered by hand, as the narrow scan does not pick it up. 5 % over 10 puts the
  // limit at 10.5, between the 10.4 and the 10.6 tried.
  ally.unit.PlacePosition({0, -10.4f, 0});
  watcher.ai.StepSenses();
  EXPECT_TRUE(Sees(enemy));
  EXPECT_TRUE(Sees(ally));
  ally.unit.PlacePosition({0, -10.6f, 0});
  watcher.ai.StepSenses();
  EXPECT_FALSE(Sees(ally));
  EXPECT_EQ(watcher.ai.m_Senses.m_MarkPower, 0) << "losing a non-enemy leaves no mark";
}

TEST_F(SightTest, DeadUnitsBecomeCorpsesAndAlliedOnesFreshForOneChoice) {
  SSightUnit friendUnit(0, {0, -3, 0}), foe(1, {0, -4, 0});
  watcher.ai.m_Senses.m_Seen.emplace_back() = &friendUnit.unit;
  friendUnit.unit.dead = 1;
  // The corpse watcher turns the fresh corpse into a mark within the same choice, and it has to,
  // because the fresh list does not last until the next one.
  watcher.ai.PushUMCorpseWatcher();
  watcher.ai.ChooseMotivation();
  EXPECT_TRUE(watcher.ai.m_Senses.m_Seen.empty());
  EXPECT_EQ(watcher.ai.m_Senses.m_Corpses.size(), 1u);
  EXPECT_TRUE(watcher.ai.m_Senses.m_FreshCorpses.empty()) << "emptied after the choice";
  EXPECT_EQ(watcher.ai.m_Senses.m_MarkPower, 800) << "faded, then set again by the corpse watcher";
  EXPECT_EQ(watcher.ai.m_Senses.m_MarkY, -3);

  // A dead enemy is lost from sight like a live one: it leaves the stronger mark.
  watcher.ai.m_Senses.m_Seen.emplace_back() = &foe.unit;
  foe.unit.dead = 1;
  // Losing the foe sets a mark of 1000, which beats the 800 left by the ally and moves the mark to
  // y = -4.
  watcher.ai.ChooseMotivation();
  EXPECT_EQ(watcher.ai.m_Senses.m_Corpses.size(), 2u);
  EXPECT_EQ(watcher.ai.m_Senses.m_MarkPower, 998) << "1000, faded once";
  EXPECT_EQ(watcher.ai.m_Senses.m_MarkY, -4);
}

TEST_F(SightTest, AnAttackedUnitCallsForHelpAndSeesItsAttacker) {
  SSightUnit attacker(1, {0, 30, 0});
  watcher.ai.m_AlarmMode = 1;
  // Reports the attack at once to the senses and the alarm and leaves the attacker as event
  // target, which the next choice hands to the revenge and then clears.
  watcher.ai.SetTarget(&attacker.unit);
  EXPECT_TRUE(Sees(attacker)) << "forced, however far";
  EXPECT_EQ(watcher.ai.m_AlarmRaised, 1);
  EXPECT_EQ(watcher.ai.m_EventTarget.Get(), &attacker.unit);
  watcher.ai.PushUMRevenge();
  watcher.ai.ChooseMotivation();
  EXPECT_EQ(watcher.ai.GetCurrentMotivationType(), kMotAggression);
  EXPECT_EQ(watcher.ai.GetAggressionTarget(), &attacker.unit);
  EXPECT_EQ(watcher.ai.m_State, kAIAttacking);
  EXPECT_EQ(watcher.ai.m_EventTarget.Get(), nullptr);
}

// ---------------------------------------------------------------------------
// Player motivations

class PlayerOrderTest : public SightTest {
 protected:
  PlayerOrderTest() {
    int32_t key = 501;
    for (SSightUnit* u : {&a, &b, &c}) {
      u->unit.m_Key = key++;
      u->unit.player = &player;
      player.m_Units.Add(&u->unit);
      u->ai.PushUMPlayer();
    }
  }
  ~PlayerOrderTest() override {
    // The player lets go of the units while they live.
    for (SSightUnit* u : {&a, &b, &c}) u->unit.player = nullptr;
    player.m_Units.RemoveAll();
  }
  static CUMPlayer& P(SSightUnit& u) { return *u.ai.GetPlayerMotivation(); }
  CPlayerServer half;
  CPlayer player;
  SSightUnit a{0, {0, 0, 0}}, b{0, {2, 0, 0}}, c{0, {4, 0, 0}};
};

TEST_F(PlayerOrderTest, FollowChainsNeverCloseIntoACycle) {
  ASSERT_TRUE(P(b).SetFollowTarget(b.ai, &a.unit));
  ASSERT_TRUE(P(c).SetFollowTarget(c.ai, &b.unit));
  EXPECT_FALSE(P(a).SetFollowTarget(a.ai, &c.unit)) << "c follows b follows a";
  EXPECT_FALSE(P(a).SetFollowTarget(a.ai, &b.unit));
  EXPECT_EQ(P(a).followed.Get(), nullptr);
  std::vector<CUnit*> group;
  CUMPlayer::CollectFollowGroup(b.ai, group);
  EXPECT_EQ(group, (std::vector<CUnit*>{&b.unit, &a.unit, &c.unit}));
  // A cycle from elsewhere (a saved game) still ends every walk.
  P(a).followed = &c.unit;
  // The link was set directly, since SetFollowTarget would refuse it. A walk has to take each unit
  // once, or a, c, b, a would go on without end.
  CUMPlayer::CollectFollowGroup(a.ai, group);
  EXPECT_EQ(group.size(), 3u);
  EXPECT_TRUE(P(c).SetFollowTarget(c.ai, &c.unit)) << "following oneself lets go";
  EXPECT_EQ(P(c).followed.Get(), nullptr);
}

TEST_F(PlayerOrderTest, OrdersMoveAttackAndIgnoreNonFinitePoints) {
  P(a).Move(a.ai, {NAN, 1, 0}, false, 1, {0, 0, 0});
  P(a).UseAt(a.ai, 2, {1, INFINITY, 0}, 0);
  EXPECT_EQ(a.server.next.state, kCmdNone);
  EXPECT_EQ(P(a).orderKind, 0);
  P(b).SetFollowTarget(b.ai, &a.unit);
  P(b).Move(b.ai, {5, 6, 0}, true, 1, {0, 0, 0});
  EXPECT_EQ(P(b).orderKind, 1);
  EXPECT_EQ(P(b).followed.Get(), nullptr) << "a move ends following";
  EXPECT_EQ(b.ai.m_State, kAIMoving);
  EXPECT_EQ(b.server.next.state, kCmdMove);
  EXPECT_EQ(b.server.next.point.x, 5.0f);
  P(a).Attack(a.ai, &a.unit, 6, 0);
  EXPECT_EQ(a.ai.m_State, kAIIdle) << "an attack on itself does nothing";
  P(a).Attack(a.ai, &c.unit, 2, 1);
  EXPECT_EQ(a.ai.m_State, kAIAttacking);
  EXPECT_EQ(a.ai.m_ActionTarget.Get(), &c.unit);
  // A unit that does not swarm tells its player when it is attacked.
  a.unit.swarm = 0;
  a.ai.StopAction();
  a.ai.SetTarget(&c.unit);
  a.ai.ChooseMotivation();
  EXPECT_NE(std::find(a.server.sentEvents.begin(), a.server.sentEvents.end(), 32), a.server.sentEvents.end());
}

// A group move waits for followers that lag behind and then walks; while the
// player fights, it neither waits nor ends following.
TEST_F(PlayerOrderTest, AGroupMoveWaitsForStragglersUnlessThePlayerFights) {
  player.SetSpecific(&half);
  ASSERT_TRUE(P(b).SetFollowTarget(b.ai, &a.unit));
  ASSERT_TRUE(P(c).SetFollowTarget(c.ai, &a.unit));
  c.unit.PlacePosition({40, 0, 0});  // beyond 4 x 2 + 1 of a
  P(a).MoveTogether(a.ai, {10, 10, 0}, true, 1, {0, 0, 0});
  // For a group move point.z serves as a flag, not a height: 0 while the leader waits and 1 once
  // it walks.
  EXPECT_EQ(P(a).orderKind, 2);
  EXPECT_EQ(P(a).point.z, 0.0f) << "waiting";
  EXPECT_EQ(a.ai.m_State, kAIIdle);
  EXPECT_EQ(a.server.next.state, kCmdNone);
  P(a).Act(a.ai);
  EXPECT_EQ(a.server.next.state, kCmdNone) << "still apart";
  // There are two limits: a follower beyond 9 makes the leader wait, and the leader walks again
  // once all are within 6.6, so a small drift around one limit does not switch it back and forth.
  c.unit.PlacePosition({6.0f, 0, 0});  // within 4 x 1.4 + 1
  P(a).Act(a.ai);
  EXPECT_EQ(P(a).point.z, 1.0f);
  EXPECT_EQ(a.ai.m_State, kAIMoving);
  EXPECT_EQ(a.server.next.state, kCmdMove);
  EXPECT_EQ(a.server.next.point.x, 10.0f);
  // The group falls apart on the way: the leader tells its player and waits.
  c.unit.PlacePosition({40, 0, 0});
  P(a).Act(a.ai);
  EXPECT_EQ(P(a).point.z, 0.0f);
  EXPECT_NE(std::find(a.server.sentEvents.begin(), a.server.sentEvents.end(), 33), a.server.sentEvents.end());

  // Level 2 counts as fighting and 1 does not. Here c is still at 40, and yet the leader walks at
  // once.
  half.m_AlertLevel = 2;
  P(a).MoveTogether(a.ai, {12, 10, 0}, true, 1, {0, 0, 0});
  EXPECT_EQ(P(a).point.z, 1.0f) << "a fighting player's group does not wait";
  EXPECT_EQ(a.ai.m_State, kAIMoving);
  P(b).Move(b.ai, {5, 6, 0}, true, 1, {0, 0, 0});
  EXPECT_EQ(P(b).followed.Get(), &a.unit) << "a move in a fight keeps following";
  half.m_AlertLevel = 1;
  P(b).Move(b.ai, {5, 6, 0}, true, 1, {0, 0, 0});
  EXPECT_EQ(P(b).followed.Get(), nullptr);
  P(a).MoveTogether(a.ai, {NAN, 10, 0}, true, 1, {0, 0, 0});
  EXPECT_EQ(P(a).point.x, 12.0f) << "a point not finite orders nothing";
  player.SetSpecific(nullptr);
}

// ---------------------------------------------------------------------------
// Determinism: a seeded fight of 20 guards against 20, twice

std::vector<uint64_t> FightDigests(uint32_t seedValue) {
  uint32_t seed[256];
  for (uint32_t i = 0; i < 256; ++i) seed[i] = seedValue * 2654435761u + i;
  // Both random sources are seeded, since a draw from an unseeded one could make two equal runs
  // differ.
  IsaacSeed(g_IsaacState, seed);
  plat::CrtSrand(seedValue);
  std::vector<std::unique_ptr<SSightUnit>> units;
  for (int i = 0; i < 40; ++i) {
    // Forty units in rows of eight, 2 apart in x and 3 in y, with the sides alternating. The row
    // comes from dividing whole numbers, so unit 13 stands at (10, 3).
    auto& u =
        units.emplace_back(std::make_unique<SSightUnit>(i % 2, Vec3{float(i % 8) * 2.0f, float(i / 8) * 3.0f, 0}));
    u->unit.hostileSides = 1u << (1 - i % 2);
    u->unit.m_Key = 1000 + i;
    SetSenseValues(u->server, {8.0f, 1.0f, 2.0f, 1.0f, 0.3f, 1.5f});
    if (i % 3 == 0)
      u->ai.MakeSentry(u->unit.m_Position);
    else
      u->ai.MakeGuard(u->unit.m_Position, 4.0f);
    u->ai.m_SpellCaster.Rebuild(&u->unit);
  }
  // A second pass, because the lists need the addresses of all units. The countdown is far longer
  // than the 60 steps, so no scan replaces what is entered here.
  for (auto& u : units) {
    u->ai.m_Senses.m_ScanCountdown = 1 << 20;  // no world: the nearby lists are the test's
    for (auto& o : units)
      if (o != u) u->ai.m_Senses.m_Nearby.emplace_back() = &o->unit;
  }
  std::vector<uint64_t> digests;
  for (int step = 0; step < 60; ++step) {
    uint64_t h = 1469598103934665603ull;
    // Xor, then multiply: the order of the values counts, so two units that swap their states
    // change the digest.
    auto mix = [&](int64_t v) { h = (h ^ uint64_t(v)) * 1099511628211ull; };
    for (auto& u : units) {
      // Takes effect before the first unit of step 30 chooses, so all forty choose with the death
      // already there.
      if (step == 30) units[3]->unit.dead = 1;  // a death in mid-fight
      u->ai.ChooseMotivation();
      mix(u->ai.m_State);
      mix(u->ai.GetCurrentMotivationType());
      mix(u->ai.m_Senses.m_MarkPower);
      mix(int64_t(u->ai.m_Senses.m_Seen.size()));
      // The key and not the pointer goes in, as addresses may differ from run to run.
      mix(u->ai.m_ActionTarget ? u->ai.m_ActionTarget->GetKey() : -1);
      mix(u->server.next.state);
      mix(u->server.order.state);
      mix(int64_t(u->ai.m_Rally.orders.size()));
    }
    digests.push_back(h);
  }
  units.clear();
  return digests;
}

TEST(UnitAIDeterminismTest, ASeededFightRepeatsStepForStep) {
  const std::vector<uint64_t> first = FightDigests(5), second = FightDigests(5), other = FightDigests(6);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other) << "the seeds reach the choice";
}

// ---------------------------------------------------------------------------
// Following and detection

TEST_F(SightTest, FollowingWaitsEightStepsThenKeepsNearOrStops) {
  SSightUnit leader(0, {10, 0, 0});
  watcher.ai.CommandFollow(&leader.unit);
  CUnitServer& server = watcher.server;
  // Eight steps only count; the ninth looks at the distance, gives the command and sets the count
  // back to 0.
  for (int step = 0; step < 8; ++step) watcher.ai.StepFollow();
  EXPECT_EQ(server.next.state, kCmdNone);
  watcher.ai.StepFollow();
  ASSERT_EQ(server.next.state, kCmdMove);
  EXPECT_EQ(server.next.point.x, 10.0f);
  EXPECT_EQ(watcher.ai.m_FollowSteps, 0);
  leader.unit.PlacePosition({1, 0, 0});  // within the minimum distance of 2
  server.next.Clear();
  server.order.state = kCmdMove;  // a stand order would take no stop
  for (int step = 0; step < 9; ++step) watcher.ai.StepFollow();
  EXPECT_EQ(server.next.state, kCmdStand);
  // The leader's death is noticed in the very next step, without waiting for the ninth.
  leader.unit.dead = 1;
  watcher.ai.StepFollow();
  EXPECT_EQ(watcher.ai.m_State, kAIIdle);
  EXPECT_EQ(watcher.ai.m_ActionTarget.Get(), nullptr);
}

TEST_F(SightTest, DetectionRatiosOfTheNearbyEnemies) {
  SSightUnit enemy(1, {0, 5, 0}), friendUnit(0, {0, 1, 0});
  enemy.unit.hostileSides = 1u;  // counts side 0 as its enemy
  watcher.unit.hostileSides = 1u << 1;
  SetSenseValues(enemy.server, {10.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 20.0f, 1.0f});
  // Its senses reach 100 and it stands 1 away, so if allies counted, the first ratio would be
  // 0.01.
  SetSenseValues(friendUnit.server, {100.0f, 1.0f, 100.0f, 1.0f, 0.5f, 0.0f, 100.0f, 1.0f});
  Near(enemy);
  Near(friendUnit);
  float out[5];
  watcher.ai.m_Senses.ComputeDetection(&watcher.unit, out);
  // A ratio is distance over reach, so smaller means closer to being noticed: 5 / 10 here and 5 /
  // (20 x 1) for the hearing. A sense that does not work on the watcher leaves 3.
  EXPECT_FLOAT_EQ(out[0], 0.5f) << "5 away from a sight reach of 10";
  EXPECT_FLOAT_EQ(out[1], 3.0f);
  EXPECT_FLOAT_EQ(out[2], 0.25f) << "its hearing of 20 times the watcher's noise";
  EXPECT_FLOAT_EQ(out[3], 3.0f);
  EXPECT_FLOAT_EQ(out[4], 3.0f) << "the watcher gives off no life to sense";
}

// ---------------------------------------------------------------------------
// Spell caster

TEST(SpellCasterTest, PrototypeTypes) {
  // Several prototypes share a type; 18 and the index -1 give -1, which is no type.
  const std::pair<int32_t, int32_t> cases[] = {{0, 1},  {41, 1}, {3, 2},  {8, 3},   {30, 4}, {29, 5},
                                               {17, 6}, {33, 6}, {24, 7}, {18, -1}, {-1, -1}};
  for (const auto& [index, type] : cases) EXPECT_EQ(CAISpellCaster::TypeOfPrototype(index), type) << index;
}

TEST_F(SightTest, ScoresByTypeWithSixteenBitSums) {
  SSightUnit a(1, {0, 0, 0}), b(1, {1, 0, 0}), far(1, {4, 0, 0});
  const std::vector<CUnit*> list = {&a.unit, &b.unit, &far.unit};
  auto attack = [](int32_t type, int16_t each, int32_t extra = 0, float radius = 0) {
    CAISpellCaster::SAIPotentialAttack p;
    p.type = type;
    p.extraTargets = extra;
    p.radius = radius;
    // Seven entries are filled, from 1 on, so an attack sums to 7 x each: 10 gives 70, and 5000
    // gives 35000, past the 32767 that 16 signed bits hold.
    for (int i = 1; i < 8; ++i) p.damage[i] = each;
    return p;
  };
  struct SCase {
    const char* what;
    CAISpellCaster::SAIPotentialAttack p;
    CUnit* target;
    CUnit* current;
    float score;
  };
  // The spell row is 1.3 x 70 + 3 for the target and 70 for the one extra target, 164. The area
  // row hits a and b for 140 together: 1.3 x 140 + 3 + 3 x 140 is 605. The current target is worth
  // 10 more, and far loses 4 x 25.
  const SCase cases[] = {
      {"weapon", attack(0, 10), &a.unit, nullptr, 70.0f},
      {"weapon on the current target", attack(0, 10), &a.unit, &a.unit, 80.0f},
      {"through armour wraps", attack(0, 5000), &a.unit, nullptr, float(35000 - 65536)},
      {"a spell and its extra targets", attack(1, 10, 1), &a.unit, nullptr, 1.3f * 70 + 3 + 70},
      {"an area within 1", attack(2, 10, 5, 1.0f), &a.unit, nullptr, 1.3f * 140 + 3 + 140 * 3},
      {"an enemy effect", attack(4, 0, 1), &a.unit, nullptr, 2.0f},
      {"healing the unhurt", attack(7, 0), &a.unit, nullptr, -1e30f},
      {"25 per unit of distance", attack(0, 10), &far.unit, nullptr, 70.0f - 100.0f},
  };
  CAISpellCaster caster;
  for (const SCase& c : cases)
    EXPECT_FLOAT_EQ(caster.ScoreAttack({0, 0, 0}, &watcher.unit, list, c.current, c.target, -1e20f, c.p), c.score)
        << c.what;
}

}  // namespace
