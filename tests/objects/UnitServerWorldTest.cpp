// Unit servers in a server world on a flat writer-made zone: commands make
// units walk around a blocker and fight to a kill; arrows fly and hit; a zone
// saved mid-walk or mid-flight steps on as the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "foundation/MemorySave.h"
#include "foundation/UpdateHistory.h"
#include "ai/AIMap.h"
#include "ai/AISenses.h"
#include "ai/Motivations.h"
#include "net/ChatClient.h"
#include "net/Player.h"
#include "platform/Crt.h"
#include "rules/ItemDatabase.h"
#include "rules/ItemManager.h"
#include "rules/Spell.h"
#include "world/LoadingDisplay.h"
#include "rules/SpellDatabase.h"
#include "rules/Effect.h"
#include "world/SaveBlock.h"
#include "objects/LeverObject.h"
#include "objects/Traps.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "tests/objects/UnitWorldFixture.h"
#include "tests/world/ServerWorldFixture.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"

namespace {

// A bare-handed fighter: attack, defence, weight, range, recovery and a
// blow of 15-20.
SUnitParams Fighter() {
  SUnitParams p = FixtureRecord();
  const float natural[5] = {60, 10, 1, 0.5f, 5};
  std::copy(std::begin(natural), std::end(natural), p.naturalAttack);
  p.naturalDamageMin = 15;
  p.naturalDamageRange = 5;
  p.naturalDamageShare[0] = 1;
  return p;
}

// Lets a unit's item slots go before the shelf that holds their items.
struct SSlotsLetGo {
  std::vector<CItemPtr>& slots;
  ~SSlotsLetGo() {
    for (CItemPtr& slot : slots) slot.Release();
  }
};

class UnitServerWorldTest : public CUnitWorldTest {
 protected:
  void SetUp() override {
    CUnitWorldTest::SetUp();
    player.SetSpecific(&half);
  }

  CUnit* Place(const Vec3& at, int32_t side, SUnitParams record = FixtureRecord()) {
    record.senseA[0] = {20.0f, 20.0f};  // sight
    record.senseB[kSenseVisibility] = {1.0f, 1.0f};
    record.senseB[kSenseViewCone] = {0.5f, 0.5f};
    return CUnitWorldTest::Place(at, side, record);
  }
  // A man-sized body: the figure would give it.
  void Shape(CUnit& unit) override {
    unit.m_Bounds.half = {0.3f, 0.3f, 0.9f};
    unit.m_Bounds.centre = {0, 0, 0.9f};
  }

  // What the player's server half was given to send: unit events and route
  // marks, read back message by message.
  struct SSent {
    std::vector<std::pair<int32_t, int32_t>> events;  // unit key, code
    std::vector<PlayerPackets::SEffectBody> marks;
    int endOfGame = 0;
  };
  SSent Sent() {
    using namespace PlayerPackets;
    SSent sent;
    CMemorySave& out = half.Outgoing();
    out.Seek(0);
    while (out.GetRemaining() > 0) {
      const uint8_t id = out.Read<uint8_t>();
      if (id == SC_UnitEvent) {
        int32_t key = 0, code = 0;
        if (!ReadKeyInt(out, key, code)) break;
        sent.events.emplace_back(key, code);
      } else if (id == SC_Effect) {
        SEffectBody body;
        if (!body.Read(out)) break;
        if (body.routeMode != SEffectBody::kNoRoute) {
          CUpdateHistory history;
          history.Restart(true);
          history.EndUpdate();
          history.BeginUpdate(false, &out);
          SUnitRoute route;
          const int read = route.Read(history, &out);
          history.EndUpdate();
          if (!read) break;
        }
        sent.marks.push_back(body);
      } else if (id == SC_EndOfGame) {
        ++sent.endOfGame;
      } else if (id == SC_LevelValues) {
        out.Read<float>();  // the share of experience the party was told
      } else {
        ADD_FAILURE() << "message " << int(id);
        break;
      }
    }
    EXPECT_EQ(out.GetRemaining(), 0u) << "every message read whole";
    return sent;
  }
  std::vector<int32_t> EventsOf(const CUnit* unit) {
    std::vector<int32_t> codes;
    for (const auto& [key, code] : Sent().events)
      if (key == unit->GetKey()) codes.push_back(code);
    return codes;
  }

  // A slab across the map at x = 15 that crawlers pass under and walkers
  // do not.
  bool PlaceSlab() {
    CAIMap& map = world.m_AIMap;
    SAITileSet slab;
    for (int y = 0; y < map.Height(); ++y)
      for (int x = 29; x <= 30; ++x) {
        slab.AddTop(x, y, 200, 0, 0);
        slab.AddBottom(x, y, 4, 0, 0);
      }
    if (!map.PlaceAreaTiles(slab)) return false;
    map.UpdateRect(0, map.Width() - 1, 0, map.Height() - 1);
    return true;
  }

  // The unit crawls, on layer 1; walking would take it to layer 3.
  static void Crawl(CUnit& unit) {
    CUnitServer& s = *unit.GetServer();
    s.params.reserved106 = 1;
    s.params.zoneValueA = 3;
    unit.moveMode = unit.orderedMoveMode = kModeCrawl;
    unit.UpdateMoveLayerAndRadius();
  }

  // The zone saved and loaded into `restored`, a world not yet created.
  testing::AssertionResult SaveAndLoad(CWorldServer& restored) {
    CMemorySave record;
    if (world.SaveZone(record) != 1) return testing::AssertionFailure() << "the zone was not saved";
    record.Seek(0);
    record.version = kZoneStateVersion;
    if (restored.Create() != 1 || restored.LoadSave(record, nullptr) != 1)
      return testing::AssertionFailure() << "the zone was not loaded";
    return testing::AssertionSuccess();
  }

  CPlayerServer half;
  CPlayer player;
};

TEST_F(UnitServerWorldTest, AMoveOrderWalksAroundABlockerAndReportsArrival) {
  CUnit* walker = Place({10, 10, 0}, 0);
  CUnit* blocker = Place({14, 10, 0}, 0);
  ASSERT_TRUE(walker && blocker);
  walker->SetPlayer(&player);
  CUnitServer& s = *walker->GetServer();
  // Orders reach a player's unit through its AI (which stops a unit it did
  // not send), once its player motivation leads.
  s.ai.PushUMPlayer();
  Step();
  s.ai.GetPlayerMotivation()->Move(s.ai, {18, 10, 0}, false, 0, {0, 0, 0});
  EXPECT_EQ(s.next.value, 1) << "a player's move reports its route";
  Step();
  EXPECT_EQ(s.order.state, kCmdMove);
  EXPECT_EQ(s.action, kActionRoute);
  const SSent sent = Sent();
  ASSERT_EQ(sent.marks.size(), 1u);
  EXPECT_EQ(sent.marks[0].routeMode, kPreviewMove);
  EXPECT_EQ(sent.marks[0].mark, 0) << "the route reaches the point";
  EXPECT_EQ(sent.marks[0].unit, walker->GetKey());
  EXPECT_EQ(sent.marks[0].x, 18.0f);
  EXPECT_EQ(EventsOf(walker), std::vector<int32_t>{1});
  float closest = 1e9f;
  for (int i = 0; i < 1500 && s.action == kActionRoute; ++i) {
    Step();
    closest = std::min(closest, Dist2D2(walker->m_Position, blocker->m_Position));
  }
  EXPECT_NE(s.action, kActionRoute);
  EXPECT_LT(Dist2D2(walker->m_Position, {18, 10, 0}), 0.5f);
  EXPECT_GT(closest, 0.25f) << "it went around the blocker";
  Step();
  EXPECT_EQ(s.order.state, kCmdStand) << "the ended move leaves a stand order";
  walker->SetPlayer(nullptr);
}

TEST_F(UnitServerWorldTest, AMeleeAttackKillsItsTargetAndTellsThePlayer) {
  CUnit* attacker = Place({10, 10, 0}, 0, Fighter());
  // In front of the attacker, which looks towards -y.
  CUnit* victim = Place({10, 7, 0}, 1);
  // The victim's ally in front of it, turned to face it: each sees the other.
  CUnit* witness = Place({11, 3, 0}, 1);
  ASSERT_TRUE(attacker && victim && witness);
  witness->PlaceOrientation({0, witness->m_Orientation.x, witness->m_Orientation.y, 1});
  attacker->SetPlayer(&player);
  CUnitServer& s = *attacker->GetServer();
  victim->SetUserWord(1);  // the sample's beast, worth 50 experience
  SMapObjectParams* life = victim->GetServer()->Derived();
  ASSERT_TRUE(life);
  Step(12);
  const float experienceBefore = s.params.experience;
  ASSERT_TRUE(s.ai.m_Senses.Sees(victim)) << "a player orders attacks only on what its unit sees";
  s.ai.PushUMPlayer();
  Step();
  s.ai.GetPlayerMotivation()->Attack(s.ai, victim, 6, 0);
  int steps = 0;
  for (; steps < 2000 && !victim->IsDead(); ++steps) Step();
  EXPECT_TRUE(victim->IsDead()) << "hit points left " << life->hitPoints << ", action " << s.action << ", order "
                                << s.order.state;
  const std::vector<int32_t> events = EventsOf(attacker);
  EXPECT_NE(std::find(events.begin(), events.end(), 48), events.end()) << "the kill is reported";
  EXPECT_FLOAT_EQ(s.params.experience - experienceBefore, 50.0f * std::pow(1.04f, s.params.intelligence - 25.0f))
      << "outside a network game the killer's party shares it";
  EXPECT_TRUE(witness->GetServer()->ai.m_Senses.Sees(attacker));
  EXPECT_EQ(witness->hostileSides & 1u, 1u) << "the witness turns on the killer's side";
  attacker->SetPlayer(nullptr);
}

// A player's unit with a sword in hand strikes and kills: the sword's class
// picks the strike animation, its recovery and reach time the blows.
TEST_F(UnitServerWorldTest, APlayersUnitWithASwordInHandKillsItsTarget) {
  g_ItemDatabase.weapons.records.resize(1);
  SIDBWeaponShape& shape = g_ItemDatabase.weapons.records[0];
  shape.shapeClass = 0;
  shape.recovery = 12;
  shape.range = 1.5f;
  shape.damageByType[0] = 1;
  CUnit* attacker = Place({10, 10, 0}, 0, Fighter());
  CUnit* victim = Place({10, 7, 0}, 1);
  ASSERT_TRUE(attacker && victim);
  CItemShelf shelf;
  CItem* sword = shelf.Make(kItemKindWeapon, 0, 0, 100.0f);
  sword->InitFromShape(shape);
  sword->m_Durability = sword->m_MaxDurability = 100.0f;
  auto* blade = dynamic_cast<CItemWeapon*>(sword);
  ASSERT_TRUE(blade);
  blade->m_MinDamage = 15;
  blade->m_DamageRange = 5;
  attacker->weapons[0] = sword;
  SSlotsLetGo letGo{attacker->weapons};
  attacker->SetPlayer(&player);
  CUnitServer& s = *attacker->GetServer();
  ASSERT_EQ(s.SelectWeapon(0), 1);
  ASSERT_EQ(s.WeaponInHand(), sword);
  SMapObjectParams* life = victim->GetServer()->Derived();
  ASSERT_TRUE(life);
  Step(12);
  ASSERT_TRUE(s.ai.m_Senses.Sees(victim));
  s.ai.PushUMPlayer();
  Step();
  s.ai.GetPlayerMotivation()->Attack(s.ai, victim, 6, 0);
  for (int steps = 0; steps < 2000 && !victim->IsDead(); ++steps) Step();
  EXPECT_TRUE(victim->IsDead()) << "hit points left " << life->hitPoints << ", action " << s.action << ", order "
                                << s.order.state;
  EXPECT_EQ(attacker->activeWeapon, 0) << "the sword stays in hand";
  attacker->SetPlayer(nullptr);
  g_ItemDatabase.Reset();
}

TEST_F(UnitServerWorldTest, AZoneSavedMidWalkStepsOnAsTheOriginal) {
  CUnit* walker = Place({10, 10, 0}, 0);
  CUnit* blocker = Place({14, 10, 0}, 0);
  CUnit* runner = Place({10, 6, 0}, 0);
  ASSERT_TRUE(walker && blocker && runner);
  // Moves as a player's, so that the units' AI keeps them.
  for (CUnit* unit : {walker, runner}) unit->GetServer()->ai.PushUMPlayer();
  Step();
  walker->GetServer()->ai.GetPlayerMotivation()->Move(walker->GetServer()->ai, {18, 10, 0}, false, 0, {0, 0, 0});
  runner->GetServer()->ai.GetPlayerMotivation()->Move(runner->GetServer()->ai, {18, 4, 0}, false, 1, {0, 0, 0});
  Step(25);
  ASSERT_EQ(walker->GetServer()->action, kActionRoute) << "saved mid-walk";
  CMemorySave record;
  ASSERT_EQ(world.SaveZone(record), 1);
  record.Seek(0);
  record.version = kZoneStateVersion;
  const SIsaacState generator = g_IsaacState;

  // The original steps on from the save with known generators ...
  plat::CrtSrand(7);
  std::vector<Vec3> original;
  for (int i = 0; i < 300; ++i) {
    Step();
    for (CUnit* unit : units) original.push_back(unit->m_Position);
  }

  // ... and the restored zone from the same generators takes the same steps.
  CWorldServer restored;
  ASSERT_EQ(restored.Create(), 1);
  ASSERT_EQ(restored.LoadSave(record, nullptr), 1);
  std::vector<CUnit*> copies;
  for (CUnit* unit : units) {
    auto* copy = dynamic_cast<CUnit*>(restored.FindObject(unit->GetKey()));
    ASSERT_TRUE(copy && copy->GetServer()) << unit->GetKey();
    copies.push_back(copy);
  }
  g_IsaacState = generator;
  plat::CrtSrand(7);
  for (int i = 0; i < 300; ++i) {
    StepWorld(restored, copies, 1);
    for (size_t u = 0; u < copies.size(); ++u) {
      const Vec3& want = original[size_t(i) * copies.size() + u];
      ASSERT_EQ(copies[u]->m_Position.x, want.x) << "unit " << u << " step " << i;
      ASSERT_EQ(copies[u]->m_Position.y, want.y) << "unit " << u << " step " << i;
    }
  }
  EXPECT_LT(Dist2D2(walker->m_Position, {18, 10, 0}), 0.5f) << "the walk went on to its end";
  restored.Destroy();
}

// The AI log's line of an attack tells the chance that met the defence when
// the hit is rolled on arrival, else whether the roll made before hit.
TEST_F(UnitServerWorldTest, TheAttackLogTellsTheChanceOrTheRolledResult) {
  CUnit* attacker = Place({10, 10, 0}, 0, Fighter());
  CUnit* victim = Place({11, 10, 0}, 1, Fighter());
  ASSERT_TRUE(attacker && victim);
  std::vector<std::string> lines;
  const ConsolePrintSink previous = SetConsolePrintSink([&](const CString& text) { lines.push_back(text); });
  const int32_t mask = g_LogFilterMask;
  g_LogFilterMask = 1;
  const struct {
    float hitResult;
    const char* skill;  // none: a number
  } cases[] = {{0.0f, nullptr}, {kHitRolled, "hit"}, {-kHitRolled, "missed"}};
  for (const auto& c : cases) {
    SUnitAttack record{};
    record.damageShare[0] = 1.0f;
    record.damage = 1.0f;
    record.factor = 1.0f;
    record.bodyPart = 1;
    record.backstabPower = 1.0f;
    record.hitResult = c.hitResult;
    lines.clear();
    victim->GetServer()->ReceiveAttack(&record, attacker, attacker);
    std::string skill;
    for (const std::string& line : lines)
      if (const size_t at = line.find(" skill="); line.find("was attacked by") != std::string::npos && at != line.npos)
        skill = line.substr(at + 7, line.find(' ', at + 7) - at - 7);
    if (c.skill) {
      EXPECT_EQ(skill, c.skill);
    } else {
      char* end = nullptr;
      const float chance = std::strtof(skill.c_str(), &end);
      EXPECT_TRUE(!skill.empty() && *end == 0 && std::fabs(chance) < 1e6f) << skill;
    }
  }
  g_LogFilterMask = mask;
  SetConsolePrintSink(previous);
}

TEST_F(UnitServerWorldTest, AnArrowFliesAtItsTargetAndDeliversTheAttackOnArrival) {
  g_ItemDatabase.Reset();
  g_ItemDatabase.weapons.records.emplace_back().shapeClass = 5;  // a bow
  CUnit* archer = Place({10, 10, 0}, 0);
  CUnit* near = Place({13, 10, 0}, 1);  // 3 units: the third step arrives
  CUnit* far = Place({10, 16, 0}, 1);   // 6 units: the fifth
  CUnit* gone = Place({6, 10, 0}, 1);
  ASSERT_TRUE(archer && near && far && gone);
  CItemShelf shelf;
  archer->weapons[0] = shelf.Make(kItemKindWeapon, 0, 0);
  archer->activeWeapon = 0;
  const SSlotsLetGo letGo{archer->weapons};
  CUnitServer& s = *archer->GetServer();
  ASSERT_TRUE(s.HasRangedWeapon());
  SUnitAttack lethal;
  lethal.Init();
  lethal.hitResult = kHitRolled;  // rolled at launch

  auto arrowAt = [&](const CUnit* target) -> CEffectArrowFigure* {
    for (const auto& [key, effect] : world.m_Effects.GetMap())
      if (auto* arrow = dynamic_cast<CEffectArrowFigure*>(effect); arrow && arrow->m_Target == target->GetKey())
        return arrow;
    return nullptr;
  };
  s.DeliverAttack(near, lethal);
  s.DeliverAttack(far, lethal);
  s.DeliverAttack(gone, lethal);
  EXPECT_FALSE(near->IsDead()) << "a ranged attack is not delivered at once";
  const CEffectArrowFigure* arrow = arrowAt(near);
  ASSERT_TRUE(arrow && arrowAt(far) && arrowAt(gone));
  EXPECT_EQ(arrow->m_Shooter, archer->GetKey());
  EXPECT_EQ(arrow->m_FromHand, 1);
  EXPECT_EQ(arrow->m_Position.z, archer->GetEyePoint().z) << "from the eye point";
  EXPECT_EQ(std::memcmp(&arrow->m_Attack, &lethal, sizeof(lethal)), 0);

  world.RemoveObject(gone->GetKey());
  world.StepEffects();
  EXPECT_EQ(world.m_Effects.GetCount(), 2) << "an arrow whose target left ends";
  world.StepEffects();
  EXPECT_FALSE(near->IsDead()) << "still flying";
  world.StepEffects();
  EXPECT_TRUE(near->IsDead()) << "hit on the third step";
  EXPECT_FALSE(arrowAt(near)) << "the arrow ends on arrival";
  EXPECT_FALSE(gone->IsDead());

  // The zone saved with an arrow in the air (the bow put away, as the shelf
  // holds no saved items): the restored arrow hits as the original would.
  archer->weapons[0].Release();
  CWorldServer restored;
  ASSERT_TRUE(SaveAndLoad(restored));
  auto* copy = dynamic_cast<CUnit*>(restored.FindObject(far->GetKey()));
  ASSERT_TRUE(copy);
  restored.StepEffects();
  EXPECT_FALSE(copy->IsDead());
  restored.StepEffects();
  EXPECT_TRUE(copy->IsDead()) << "the fifth step in all";
  EXPECT_EQ(restored.m_Effects.GetCount(), 0);
  restored.Destroy();
  g_ItemDatabase.Reset();
}

TEST_F(UnitServerWorldTest, AnEffectMadeAgainUnderItsKeyLetsTheOldOneGo) {
  CBaseManager* effects = static_cast<CBaseManager*>(world.GetEffectManager());
  CGameBase* first = effects->CreateObject(CEffectParticle::kClassId, 5);
  world.RegisterObject(first);
  world.RegisterObject(first);
  EXPECT_EQ(first->GetRefCount(), 1) << "registered twice, held once";
  CGameBase* second = effects->CreateObject(CEffectParticle::kClassId, 5);
  world.RegisterObject(second);
  EXPECT_EQ(world.m_Effects.Lookup(5), second);
  // The world's end finds no effect still held (a held one is fatal there).
}

TEST_F(UnitServerWorldTest, ACastOfASparklingKindShowsItsSkillsParticleUntilTheStrikeEnds) {
  CUnit* caster = Place({10, 10, 0}, 0);
  CUnit* target = Place({10, 8, 0}, 1);
  ASSERT_TRUE(caster && target);
  caster->SetUserWord(1);
  const SUnitPrototype* prototype = caster->GetPrototype();
  ASSERT_TRUE(prototype);
  g_unitDatabase.kinds[size_t(prototype->kindIndex)].castingSound = 1;
  g_SpellDatabase.Reset();
  g_SpellDatabase.m_Prototypes.resize(4);
  g_SpellDatabase.m_Prototypes[3].skill = 2;
  CItemShelf shelf;
  CItem* scroll = shelf.Make(kItemKindArmor, 1, 0);
  shelf.AttachSpell(*scroll, 1);
  scroll->m_Spell->SetTypeWord(3u << 16);
  scroll->m_Spell->m_Complexity = 0;
  scroll->m_Spell->m_Range = 10;
  caster->spells.resize(CUnit::kSpellSlots);
  caster->spells[0] = scroll;
  const SSlotsLetGo letGo{caster->spells};
  CUnitServer& s = *caster->GetServer();
  // A player's unit, so that its AI waits for orders.
  caster->SetPlayer(&player);
  ASSERT_TRUE(s.Derived());
  s.Derived()->mana = s.Derived()->maxMana = 100;
  Step(12);
  ASSERT_TRUE(s.ai.m_Senses.Sees(target)) << "a player orders casts only at what its unit sees";
  s.CommandUseOn(0, target, 0);
  ASSERT_EQ(s.next.state, kCmdUseOn);
  auto sparkle = [&]() -> CEffectParticle* {
    for (const auto& [key, effect] : world.m_Effects.GetMap())
      if (auto* particle = dynamic_cast<CEffectParticle*>(effect)) return particle;
    return nullptr;
  };
  int steps = 0;
  while (steps < 100 && !sparkle()) {
    Step();
    ++steps;
  }
  const CEffectParticle* particle = sparkle();
  ASSERT_TRUE(particle) << "action " << s.action << " order " << s.order.state;
  EXPECT_EQ(s.action, kActionStrike) << "made at the strike tick";
  EXPECT_EQ(particle->m_Type, 8233) << "skill 2's particle";
  EXPECT_EQ(particle->m_Attached, caster->GetKey());
  EXPECT_EQ(s.loopedSound.Get(), particle);
  while (steps < 200 && s.action == kActionStrike) {
    Step();
    ++steps;
  }
  EXPECT_NE(s.action, kActionStrike);
  EXPECT_FALSE(sparkle()) << "the strike's end takes it out of the world";
  EXPECT_FALSE(s.loopedSound);
  // A caster leaving the world mid-cast takes its sparkle along.
  s.ai.PushUMPlayer();
  Step();
  s.ai.GetPlayerMotivation()->UseOn(s.ai, 0, target, 0);
  for (steps = 0; steps < 100 && !sparkle(); ++steps) Step();
  ASSERT_TRUE(sparkle());
  world.RemoveObject(caster->GetKey());
  EXPECT_FALSE(sparkle());
  EXPECT_FALSE(s.loopedSound);
  CEffectSpell::s_Starts.clear();
  g_SpellDatabase.Reset();
}

TEST_F(UnitServerWorldTest, ASpellThatNeedsAFreeLineMustReachItsTarget) {
  CUnit* caster = Place({10, 10, 0}, 0);
  CUnit* target = Place({14, 10, 0}, 1);
  ASSERT_TRUE(caster && target);
  g_SpellDatabase.Reset();
  g_SpellDatabase.m_Prototypes.resize(2);
  g_SpellDatabase.m_Prototypes[1].value15[0] = 1;  // wants a free line
  CSpell free, lined;
  lined.SetTypeWord(1u << 16);
  const Vec3 underground = {10, 10, -5};
  struct SCase {
    const char* what;
    const CSpell* spell;
    CUnit* from;
    Vec3 start;
    CMapObject* to;
    Vec3 point;
    bool passes;
  } cases[] = {
      {"no line needed", &free, nullptr, underground, target, {}, true},
      {"eye to eye", &lined, caster, caster->m_Position, target, {}, true},
      {"to a point above the ground", &lined, caster, caster->m_Position, nullptr, {14, 12, 0}, true},
      {"from under the ground", &lined, nullptr, underground, target, {}, false},
      {"to a point off the map", &lined, caster, caster->m_Position, nullptr, {-400, -400, 0}, false},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(CUnitServer::LineOfFire(&world, c.spell, c.from, c.start, c.to, c.point), c.passes) << c.what;
  g_SpellDatabase.Reset();
}

TEST_F(UnitServerWorldTest, ChargedItemsCastTheirSpellsOnAHit) {
  world.SetZoneMode(CWorldServer::kZoneGame);
  CEffectSpell::s_KeepStarts = true;
  CUnit* unit = Place({10, 10, 0}, 0);
  CUnit* foe = Place({12, 10, 0}, 1);
  ASSERT_TRUE(unit && foe);
  CUnitServer& s = *unit->GetServer();
  CItemShelf shelf;
  // An item with a cast-on-hit spell of the prototype, cost 5, and a charge.
  auto charged = [&](int32_t kind, uint16_t shape, int32_t prototype, float charge) {
    CItem* item = shelf.Make(kind, shape, 0);
    shelf.AttachSpell(*item, 5);
    item->m_Spell->SetTypeWord(uint32_t(prototype) << 16);
    item->m_Spell->m_SpellFlags = CUnitServer::kCastOnHit;
    item->m_Charge = charge;
    return item;
  };
  CItem* mail = charged(kItemKindArmor, 1, 3, 5);
  CItem* ring = charged(kItemKindArmor, 2, CUnitServer::kHealingPrototype, 9);
  CItem* spent = charged(kItemKindArmor, 3, 3, 4.5f);
  CItem* sword = charged(kItemKindWeapon, 1, 4, 7);
  unit->equipment[1] = mail;
  unit->equipment[2] = ring;
  unit->equipment[3] = spent;
  unit->weapons[0] = sword;
  unit->activeWeapon = 0;
  auto cast = [] {
    std::vector<std::pair<const CSpell*, CMapObject*>> list;
    for (const auto& start : CEffectSpell::s_Starts) list.emplace_back(start.spell, start.target);
    CEffectSpell::s_Starts.clear();
    return list;
  };
  using SCasts = std::vector<std::pair<const CSpell*, CMapObject*>>;
  cast();
  s.CastArmourSpells(true);
  EXPECT_EQ(cast(), (SCasts{{mail->m_Spell, unit}})) << "on a hit all but healing, at the wearer";
  s.CastArmourSpells(false);
  EXPECT_EQ(cast(), (SCasts{{ring->m_Spell, unit}})) << "after damage survived only healing";
  s.CastWeaponSpell(foe);
  EXPECT_EQ(cast(), (SCasts{{sword->m_Spell, foe}}));
  EXPECT_EQ(sword->m_Charge, 2.0f) << "the weapon's charge pays";
  s.CastWeaponSpell(foe);
  EXPECT_TRUE(cast().empty()) << "no longer charged enough";
  // A thrown quick item casts its spell at once and leaves the stack.
  g_ItemDatabase.quickItems.records.resize(1);
  g_ItemDatabase.quickItems.records[0].quickClass = 8;
  CItem* knife = charged(kItemKindQuick, 0, 3, 0);
  knife->m_Count = 1;
  unit->quickItems[1] = knife;
  const int32_t knifeSlot = int32_t(0x80000001u);
  EXPECT_TRUE(s.IsThrowableSlot(knifeSlot));
  s.CommandUseAt(knifeSlot, {14, 10, 0}, 0);
  EXPECT_EQ(cast(), (SCasts{{knife->m_Spell, nullptr}}));
  EXPECT_EQ(knife->m_Count, 0);
  s.CommandUseAt(knifeSlot, {14, 10, 0}, 0);
  EXPECT_TRUE(cast().empty()) << "an empty stack throws nothing";
  for (auto* slots : {&unit->equipment, &unit->weapons, &unit->quickItems})
    for (CItemPtr& slot : *slots) slot.Release();
  g_ItemDatabase.Reset();
  CEffectSpell::s_KeepStarts = false;
  CEffectSpell::s_Starts.clear();
}

TEST_F(UnitServerWorldTest, PlanStrikeStrikesAtOnceInFrontAndAfterTheTurnElsewhere) {
  CUnit* attacker = Place({10, 10, 0}, 0, Fighter());
  ASSERT_TRUE(attacker);
  CUnitServer& s = *attacker->GetServer();
  float move = 0, turnStep = 0;
  attacker->GetStanceFactors(move, turnStep);
  ASSERT_GT(turnStep, 0.0f);
  // The attacker looks towards -y.
  struct SCase {
    const char* what;
    Vec3 at;
    int32_t ticks;  // to the strike; -1: no plan
  } cases[] = {
      {"in front", {10, 9, 0}, 0},
      {"at the side", {11, 10, 0}, int32_t(1.5707964f / turnStep) + 1},
      {"behind", {10, 11, 0}, int32_t(3.1415927f / turnStep) + 1},
      {"out of reach", {10, 4, 0}, -1},
  };
  for (const SCase& c : cases) {
    CUnit* target = Place(c.at, 1);
    ASSERT_TRUE(target);
    SUnitCommand command;
    command.Set(kCmdAttack, 6, target, {0, 0, 0}, 0, 0);
    SUnitStrikePlan plan;
    const bool planned = s.PlanStrike(command, plan);
    EXPECT_EQ(planned, c.ticks >= 0) << c.what;
    if (planned) {
      EXPECT_EQ(plan.strikeTick - s.Now(), c.ticks) << c.what;
      EXPECT_GT(plan.hitTick, plan.strikeTick) << c.what;
    }
    world.RemoveObject(target->GetKey());
  }
}

TEST_F(UnitServerWorldTest, RunControlStartsAndStopsByRequestManaAndMap) {
  CUnit* unit = Place({10, 10, 0}, 0);
  ASSERT_TRUE(unit);
  CUnitServer& s = *unit->GetServer();
  SMapObjectParams* derived = s.Derived();
  ASSERT_TRUE(derived);
  struct SCase {
    const char* what;
    bool player;
    int32_t invulnerability;
    float mana;
    uint8_t running, requested;
    uint8_t runs;
  } cases[] = {
      {"asked and free", false, 0, 0, 0, 1, 1},
      {"not asked", false, 0, 0, 0, 0, 0},
      {"no longer asked stops at once", false, 0, 0, 1, 0, 0},
      {"a player's unit needs mana", true, 0, 0, 0, 1, 0},
      {"with mana", true, 0, 5, 0, 1, 1},
      {"an invulnerable player's unit runs for free", true, 1, 0, 0, 1, 1},
  };
  for (const SCase& c : cases) {
    unit->SetPlayer(c.player ? &player : nullptr);
    unit->SetMoveModes(kModeWalk, kModeWalk);
    player.invulnerability = c.invulnerability;
    derived->mana = c.mana;
    s.currentMode = s.requestedMode = kModeWalk;
    s.currentRun = c.running;
    s.requestedRun = c.requested;
    s.routeRestart = 0;
    s.RunControl();
    EXPECT_EQ(s.currentRun, c.runs) << c.what;
    EXPECT_EQ(unit->moveMode, c.runs ? kModeRun : kModeWalk) << c.what;
    EXPECT_EQ(s.routeRestart, c.runs != c.running) << "only a change of pace re-plans: " << c.what;
  }
  player.invulnerability = 0;
  unit->SetPlayer(nullptr);

  // Liquid under the unit: a runner keeps running through five refusals.
  for (int x = 18; x <= 21; ++x)
    for (int y = 18; y <= 21; ++y) world.m_AIMap.Cell(x, y).flags |= kCellLiquid;
  ASSERT_TRUE(world.m_AIMap.GetCellFlag(unit->m_Position));
  s.currentRun = s.requestedRun = 1;
  s.runCheck = 0;
  for (int i = 0; i < 5; ++i) s.RunControl();
  EXPECT_EQ(s.currentRun, 1) << "five refusals in a row";
  s.RunControl();
  EXPECT_EQ(s.currentRun, 0) << "the sixth ends the run";
  s.RunControl();
  EXPECT_EQ(s.currentRun, 0) << "and none starts there";
}

TEST_F(UnitServerWorldTest, RunningDrainsAPlayersManaUnlessInvulnerable) {
  struct SCase {
    const char* what;
    int32_t invulnerability;
    float mana;
    float manaAfter;  // after two steps on the way
    bool running, event29;
  } cases[] = {
      {"pays max / 150 a step", 0, 100, 98, true, false},
      {"runs dry: event 29", 0, 1.5f, 0, false, true},
      {"invulnerable: free", 1, 100, 100, true, false},
  };
  for (const SCase& c : cases) {
    CUnit* unit = Place({10, 10 + 4.0f * float(units.size()), 0}, 0);
    ASSERT_TRUE(unit);
    unit->SetPlayer(&player);
    player.invulnerability = c.invulnerability;
    CUnitServer& s = *unit->GetServer();
    SMapObjectParams* derived = s.Derived();
    ASSERT_TRUE(derived);
    derived->maxMana = 150;
    s.SetMoveMode(kModeRun);
    // The AI stops what its player motivation did not send.
    s.ai.PushUMPlayer();
    Step();
    s.ai.GetPlayerMotivation()->Move(s.ai, {40, unit->m_Position.y, 0}, false, 0, {0, 0, 0});
    int steps = 0;
    while (steps < 20 && !s.currentRun) {
      derived->mana = c.mana;
      Step();
      ++steps;
    }
    ASSERT_TRUE(s.currentRun) << c.what;
    derived->maxMana = 150;
    derived->mana = c.mana;
    half.Outgoing().Clear();
    Step(2);
    EXPECT_FLOAT_EQ(derived->mana, c.manaAfter) << c.what;
    EXPECT_EQ(s.currentRun != 0, c.running) << c.what;
    const std::vector<int32_t> events = EventsOf(unit);
    EXPECT_EQ(std::count(events.begin(), events.end(), 29), c.event29 ? 1 : 0) << c.what;
    unit->SetPlayer(nullptr);
  }
  player.invulnerability = 0;
}

TEST_F(UnitServerWorldTest, ADeadUnitFallsThenLeavesItsPlayerAndTheScriptLists) {
  CPlayer* listed = world.GetPlayerManager()->NewPlayer();
  ASSERT_TRUE(listed && listed->GetSpecific());
  CUnit* unit = Place({10, 10, 0}, 0);
  ASSERT_TRUE(unit);
  unit->SetPlayer(&player);
  listed->GetSpecific()->m_ScriptGroup = {7, unit->GetKey(), 9};
  CUnitServer& s = *unit->GetServer();
  s.CommandMoveTo({20, 10, 0}, 0, false, 1000000.0f);
  SUnitAttack lethal;
  lethal.Init();
  lethal.hitResult = kHitRolled;
  s.ReceiveAttack(&lethal, nullptr, nullptr);
  ASSERT_TRUE(unit->IsDead());
  unit->heightOffset = 0.1f;
  // The fall speeds up by 0.01 a step and stops at the ground.
  for (float want : {0.09f, 0.07f, 0.04f, 0.0f}) {
    Step();
    EXPECT_NEAR(unit->heightOffset, want, 1e-6f);
  }
  EXPECT_EQ(listed->GetSpecific()->m_ScriptGroup, (std::vector<int32_t>{7, 9}));
  EXPECT_EQ(unit->player, nullptr) << "the body leaves its player";
  EXPECT_EQ(s.order.state, kCmdNone);
  EXPECT_EQ(s.next.state, kCmdNone);
  EXPECT_EQ(s.deathHandled, 1);
}

// A player's unit reaches 0.2 further, also when it becomes the player's in
// the world (a hero placed first, a tamed beast): its lock in the AI map
// grows and shrinks with it where it stands.
TEST_F(UnitServerWorldTest, AUnitGivenAPlayerInTheWorldTakesAPlayersReachAndLock) {
  CUnit* unit = Place({20, 10, 0}, 0);
  ASSERT_TRUE(unit);
  CAIMap& map = world.m_AIMap;
  unit->m_Bounds.half = {0.5f, 0.5f, 0.9f};
  map.Objects().RemoveObject(unit);
  unit->UpdateMoveLayerAndRadius();
  ASSERT_TRUE(map.Objects().AddObject(unit));
  const int cx = unit->m_AICell[0], cy = unit->m_AICell[1];
  auto lockIs = [&](const CLockMatrix* matrix) {
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c)
        if (map.Cell(cx + c - 8, cy + r - 8).staticLock != (matrix ? matrix->Get(r, c) : 0)) return false;
    return true;
  };
  const float alone = unit->outerRadius;
  ASSERT_TRUE(lockIs(CAIMap::GetLockMatrix(alone)));
  unit->SetPlayer(&player);
  EXPECT_FLOAT_EQ(unit->outerRadius, alone + 0.2f);
  EXPECT_NE(CAIMap::GetLockMatrix(alone), CAIMap::GetLockMatrix(unit->outerRadius));
  EXPECT_TRUE(lockIs(CAIMap::GetLockMatrix(unit->outerRadius))) << "filed again with the player's reach";
  unit->SetPlayer(nullptr);
  EXPECT_FLOAT_EQ(unit->outerRadius, alone);
  EXPECT_TRUE(lockIs(CAIMap::GetLockMatrix(alone)));
  map.Objects().RemoveObject(unit);
  EXPECT_TRUE(lockIs(nullptr)) << "no lock left behind";
}

// A walker meets a band of hazard across its way at x = 13. It plans anew
// there only when an area was placed after its route began, or when the zone
// was loaded since: the save does not tell when an area was last placed, so a
// route of the loaded game may cross one unawares.
TEST_F(UnitServerWorldTest, AWalkerReachingAHazardReplansOnlyWhenAnAreaWasPlacedAfterItsRouteBegan) {
  enum { kNoArea, kPlacedAfter, kLoaded };
  for (const int when : {kNoArea, kPlacedAfter, kLoaded}) {
    CUnit* walker = Place({10, 10, 0}, 0);
    ASSERT_TRUE(walker);
    walker->SetPlayer(&player);
    walker->GetServer()->ai.PushUMPlayer();
    Step();
    CUnitAI& ai = walker->GetServer()->ai;
    ai.GetPlayerMotivation()->Move(ai, {16, 10, 0}, false, 0, {0, 0, 0});
    Step(2);
    ASSERT_EQ(walker->GetServer()->action, kActionRoute);
    const int32_t began = walker->GetServer()->route.startTime;
    CWorldServer restored;
    CWorldServer* in = &world;
    CUnit* unit = walker;
    if (when == kLoaded) {
      ASSERT_TRUE(SaveAndLoad(restored));
      in = &restored;
      unit = dynamic_cast<CUnit*>(restored.FindObject(walker->GetKey()));
      ASSERT_TRUE(unit && unit->GetServer());
    }
    CUnitServer& s = *unit->GetServer();
    ASSERT_EQ(s.route.startTime, began);
    CAIMap& map = in->m_AIMap;
    for (int y = 14; y <= 26; ++y)
      for (int x = 25; x <= 27; ++x) map.TileWord(x, y) = 3u << 9;
    if (when == kPlacedAfter) {
      map.Update(world.m_FrameNumber);
      SAITileSet area;
      area.MakeDisc(map, {40, 40, 0}, 1.0f);
      ASSERT_TRUE(map.PlaceAreaTiles(area));
    }
    bool replanned = false;
    for (int i = 0; i < 200 && s.action == kActionRoute && !replanned; ++i) {
      StepWorld(*in, when == kLoaded ? std::vector<CUnit*>{unit} : units, 1);
      replanned = s.action == kActionRoute && s.route.startTime != began;
    }
    EXPECT_EQ(replanned, when != kNoArea) << when;
    // At the band, else through it to the end.
    EXPECT_NEAR(unit->m_Position.x, when != kNoArea ? 13.0f : 16.0f, 1.0f) << when;
    for (int y = 14; y <= 26; ++y)
      for (int x = 25; x <= 27; ++x) world.m_AIMap.TileWord(x, y) = 0;
    walker->SetPlayer(nullptr);
    world.RemoveObject(walker->GetKey());
    if (when == kLoaded) restored.Destroy();
  }
}

TEST_F(UnitServerWorldTest, OnlyAnIdleUnitTakesCommandsButAWaitingMoveEndsAStrike) {
  CUnit* unit = Place({10, 10, 0}, 0, Fighter());
  CUnit* foe = Place({10, 9, 0}, 1);
  ASSERT_TRUE(unit && foe);
  // The foe faces the unit, which holds it for an enemy.
  foe->PlaceOrientation({0, foe->m_Orientation.x, foe->m_Orientation.y, 1});
  unit->hostileSides |= 2u;
  unit->SetPlayer(&player);
  CUnitServer& s = *unit->GetServer();
  s.ai.PushUMPlayer();
  Step(12);
  // A player's unit learns how near the foe is to noticing it: by sight
  // (the first ratio) at once, by nothing else (3.0).
  const float* ratios = unit->statusValues;
  EXPECT_LT(ratios[0], 1.0f);
  EXPECT_EQ(std::count(ratios, ratios + 5, 3.0f), 4);
  CUMPlayer& orders = *s.ai.GetPlayerMotivation();
  // Frozen by its flag, the unit leaves the move waiting.
  unit->m_Flags |= kUnitFlag24;
  orders.Move(s.ai, {14, 14, 0}, false, 0, {0, 0, 0});
  Step();
  EXPECT_EQ(s.next.state, kCmdMove);
  EXPECT_NE(s.order.state, kCmdMove);
  unit->m_Flags &= ~kUnitFlag24;
  Step();
  EXPECT_EQ(s.order.state, kCmdMove) << "taken once the unit is free";
  // A strike in progress gives way to a move that waits.
  orders.Attack(s.ai, foe, 6, 0);
  for (int i = 0; i < 100 && s.action != kActionStrike; ++i) Step();
  ASSERT_EQ(s.action, kActionStrike);
  orders.Move(s.ai, {14, 14, 0}, false, 0, {0, 0, 0});
  Step();
  EXPECT_NE(s.action, kActionStrike);
  Step();
  EXPECT_EQ(s.order.state, kCmdMove);
  unit->SetPlayer(nullptr);
}

TEST_F(UnitServerWorldTest, AHerosFallEndsTheGameForItsPlayerOnce) {
  CUnit* hero = Place({10, 10, 0}, 0);
  CUnit* companion = Place({12, 10, 0}, 0);
  ASSERT_TRUE(hero && companion);
  player.m_Party.m_Personages.resize(2);
  player.m_Party.m_Personages[0].unitKey = hero->GetKey();
  player.m_Party.m_Personages[1].unitKey = companion->GetKey();
  for (CUnit* unit : {hero, companion}) {
    unit->SetPlayer(&player);
    SUnitAttack lethal;
    lethal.Init();
    lethal.hitResult = kHitRolled;
    unit->GetServer()->ReceiveAttack(&lethal, nullptr, nullptr);
    ASSERT_TRUE(unit->IsDead());
  }
  half.Outgoing().Clear();
  Step(3);
  const SSent sent = Sent();
  EXPECT_EQ(sent.endOfGame, 1) << "the companion's fall is no end";
  for (CUnit* unit : {hero, companion}) {
    EXPECT_EQ(unit->player, nullptr);
    EXPECT_EQ(unit->GetServer()->deathHandled, 1);
  }
  player.m_Party.m_Personages.clear();
}

TEST_F(UnitServerWorldTest, AGroupMoveReportsTheRouteAtOnceWithRoomMadeAtTheDestination) {
  CUnit* leader = Place({10, 10, 0}, 0);
  CUnit* follower = Place({10, 12, 0}, 0);
  // A stranger standing on the destination.
  CUnit* stranger = Place({30, 10, 0}, 1);
  ASSERT_TRUE(leader && follower && stranger);
  leader->SetPlayer(&player);
  follower->SetPlayer(&player);
  follower->GetServer()->CommandMoveTo({30, 12, 0}, 0, false, 1000000.0f);
  half.Outgoing().Clear();
  world.m_GroupMove = 1;
  CUnitServer& s = *leader->GetServer();
  s.CommandMoveTo({30, 10, 0}, 0, true, 1000000.0f);
  EXPECT_EQ(s.next.state, kCmdMove);
  EXPECT_EQ(s.next.value, 0) << "reported already";
  const SSent sent = Sent();
  ASSERT_EQ(sent.marks.size(), 1u);
  EXPECT_EQ(sent.marks[0].routeMode, kPreviewMove);
  EXPECT_EQ(sent.marks[0].mark, 0) << "the route reaches the point the stranger stood on";
  EXPECT_EQ(EventsOf(leader), std::vector<int32_t>{1});
  EXPECT_NE(s.action, kActionRoute) << "nobody moves yet";
  for (CUnit* unit : {follower, stranger}) EXPECT_GE(unit->m_AICell[0], 0) << "everybody is back in the grid";
  leader->SetPlayer(nullptr);
  follower->SetPlayer(nullptr);
}

TEST_F(UnitServerWorldTest, SkillsLootStealTameAndUnlockAtTheirHitFrame) {
  constexpr uint32_t kBodyCarriesARecord = 0x20000000;
  CUnit* thief = Place({10, 10, 0}, 0);
  // Both in front of the thief, which looks towards -y.
  CUnit* mark = Place({10.6f, 9, 0}, 1);
  CUnit* body = Place({9.4f, 8.6f, 0}, 1);
  ASSERT_TRUE(thief && mark && body);
  thief->SetPlayer(&player);
  CUnitServer& s = *thief->GetServer();
  SUnitAttack lethal;
  lethal.Init();
  lethal.hitResult = kHitRolled;
  body->GetServer()->ReceiveAttack(&lethal, nullptr, nullptr);
  ASSERT_TRUE(body->IsDead());
  const int32_t bodyKey = body->GetKey();
  world.AddCorpseItems(bodyKey, 7, {});
  body->m_Flags |= kBodyCarriesARecord;
  int32_t money = player.m_Party.m_Money;
  Step(11);
  // A body is never among the units a unit sees, but one it has noticed
  // may be named.
  ASSERT_TRUE(s.ai.m_Senses.HasCorpse(body));
  s.ai.PushUMPlayer();
  Step();
  s.ai.GetPlayerMotivation()->UseObject(s.ai, body, kSkillLoot, 0, 0);
  for (int i = 0; i < 200 && world.GetUnit(bodyKey); ++i) Step();
  EXPECT_EQ(world.GetUnit(bodyKey), nullptr) << "the looted body leaves the world";
  EXPECT_EQ(player.m_Party.m_Money, money + 7) << "what the body carried";

  // The other skills at the hit frame, case by case.
  CItemShelf shelf;
  s.order.param = kSkillSteal;
  auto use = [&] {
    s.sentEvents.clear();
    s.UseSkill(mark);
    return s.sentEvents;
  };
  EXPECT_EQ(use(), std::vector<int32_t>{}) << "an equal skill only makes the victim hostile";
  EXPECT_EQ(mark->hostileSides & 1u, 1u);
  s.params.skill[0] = 10;
  mark->quickItems[2] = shelf.Make(kItemKindQuick, 1, 0);
  EXPECT_EQ(use(), std::vector<int32_t>{});
  ASSERT_EQ(player.items.size(), 1u);
  EXPECT_EQ(mark->quickItems[2].Get(), nullptr) << "the item changed hands";
  EXPECT_EQ(use(), std::vector<int32_t>{34}) << "nothing to take and nothing the world hands over";
  world.AddCorpseItems(mark->GetKey(), 3, {});
  mark->m_Flags |= kBodyCarriesARecord;
  money = player.m_Party.m_Money;
  EXPECT_EQ(use(), std::vector<int32_t>{}) << "the world handed over what the victim carries";
  EXPECT_EQ(player.m_Party.m_Money, money + 3);

  // Taming beats the resistance a stage at a time, else event 22; science
  // on what has no lock fails with event 17.
  s.order.param = kSkillTame;
  EXPECT_EQ(use(), std::vector<int32_t>{});
  EXPECT_EQ(mark->GetServer()->tameStage, 1);
  mark->GetServer()->params.skill[2] = 20;
  EXPECT_EQ(use(), std::vector<int32_t>{22});
  s.order.param = kSkillScience;
  EXPECT_EQ(use(), std::vector<int32_t>{17});
  player.ClearItems();
  thief->SetPlayer(nullptr);
}

// A hero that falls in a network game leaves its goods with its body: the
// body is marked, so that looting it hands over the record the game's end
// made of them (not the kind's loot). Outside a network game no body is
// marked. Either way the fallen unit's marks leave the hearing grid.
TEST_F(UnitServerWorldTest, AFallenHerosGoodsAreLootedBackFromItsBodyInANetworkGame) {
  CUnit* hero = Place({10, 10, 0}, 0);
  CUnit* comrade = Place({10, 12, 0}, 0);
  CUnit* squire = Place({12, 10, 0}, 0);
  ASSERT_TRUE(hero && comrade && squire);
  for (CUnit* unit : {hero, comrade, squire}) unit->SetPlayer(&player);
  CAIHearing& hearing = world.m_AIMap.Hearing();
  CMemorySave marks;
  for (CUnit* unit : {hero, squire}) {
    marks.Write<uint8_t>(1);
    marks.Write<float>(unit->m_Position.x);
    marks.Write<float>(unit->m_Position.y);
    const uint8_t kept[8] = {};
    marks.Write(kept, 8);
    marks.Write<int32_t>(world.m_FrameNumber + 50);
    marks.Write(kept, 8);
    marks.Write<int32_t>(unit->GetKey());
    marks.Write<int32_t>(unit->side);
  }
  marks.Write<uint8_t>(0);
  marks.Seek(0);
  ASSERT_EQ(hearing.Load(marks), 1);
  ASSERT_EQ(hearing.MarkCount(), 2);
  auto fall = [](CUnit* unit) {
    SUnitAttack lethal;
    lethal.Init();
    lethal.hitResult = kHitRolled;
    unit->GetServer()->ReceiveAttack(&lethal, nullptr, nullptr);
    ASSERT_TRUE(unit->IsDead());
  };

  fall(squire);
  EXPECT_EQ(squire->m_Flags & kUnitCorpseItems, 0u) << "a game of one player";
  EXPECT_EQ(hearing.MarkCount(), 1);
  g_pChatClient = new CChatClient;
  fall(hero);
  g_pChatClient = nullptr;
  EXPECT_NE(hero->m_Flags & kUnitCorpseItems, 0u);
  EXPECT_EQ(hearing.MarkCount(), 0);
  CUnitServer& s = *comrade->GetServer();
  ASSERT_TRUE(s.ai.m_Senses.HasCorpse(hero)) << "the player's first other unit noticed the body";

  // What the end of the hero's game keeps of its goods.
  const CItemPtr goods(dynamic_cast<CItem*>(world.GetItemManager()->CreateObject(kItemKindQuest, -1)));
  ASSERT_NE(goods.Get(), nullptr);
  const int32_t heroKey = hero->GetKey();
  world.AddCorpseItems(heroKey, 7, {goods.Get()});
  const int32_t money = player.m_Party.m_Money;
  s.ai.PushUMPlayer();
  Step();
  s.ai.GetPlayerMotivation()->UseObject(s.ai, hero, kSkillLoot, 0, 0);
  for (int i = 0; i < 200 && world.GetUnit(heroKey); ++i) Step();
  EXPECT_EQ(world.GetUnit(heroKey), nullptr) << "the looted body leaves the world";
  EXPECT_EQ(player.m_Party.m_Money, money + 7);
  ASSERT_EQ(player.items.size(), 1u);
  EXPECT_EQ(player.items[0].Get(), goods.Get()) << "the hero's own goods";
  player.ClearItems();
  for (CUnit* unit : {hero, comrade, squire}) unit->SetPlayer(nullptr);
}

// In a game of two players: a blow, a theft or a taming that fails turns the
// victim and every other unit of its player against the other's side, unless
// the victim's side counts that side an ally; a unit of the same side but no
// player stays as it was.
TEST_F(UnitServerWorldTest, HostilityReachesTheVictimsWholePlayerUnlessItsSideIsAllied) {
  constexpr int32_t kTheirs = 1, kOurs = 2;
  CUnit* beast = Place({10, 10, 0}, kTheirs, Fighter());
  CUnit* thief = Place({12, 12, 0}, kTheirs);
  CUnit* victim = Place({11, 10, 0}, kOurs, Fighter());
  CUnit* comrade = Place({24, 24, 0}, kOurs);
  CUnit* stranger = Place({34, 34, 0}, kOurs);
  ASSERT_TRUE(beast && thief && victim && comrade && stranger);
  CPlayer other;  // the thief's player
  victim->SetPlayer(&player);
  comrade->SetPlayer(&player);
  thief->SetPlayer(&other);
  CUnitServer& hurt = *victim->GetServer();
  auto blow = [&](float hitResult) {
    SUnitAttack record = GeneralBlow(hitResult);
    return hurt.ReceiveAttack(&record, beast, beast);
  };
  const struct {
    const char* what;
    std::function<void()> act;
  } acts[] = {
      {"a missed blow", [&] { EXPECT_EQ(blow(-kHitRolled), 0); }},
      {"a blow survived",
       [&] {
         EXPECT_EQ(blow(kHitRolled), 1) << "it did damage";
         EXPECT_FALSE(victim->IsDead());
       }},
      {"a theft caught",
       [&] {
         thief->GetServer()->order.param = kSkillSteal;
         thief->GetServer()->UseSkill(victim);
       }},
      {"a taming resisted", [&] { EXPECT_EQ(hurt.TameStep(thief, 100.0f), 0); }},
  };
  const uint32_t theirs = 1u << kTheirs;
  for (const bool allied : {false, true}) {
    world.m_Diplomacy.Set(kOurs, kTheirs, allied ? CDiplomacy::kAllied : CDiplomacy::kNeutral, 0);
    for (const auto& a : acts) {
      SCOPED_TRACE(std::string(a.what) + (allied ? ", allied" : ", neutral"));
      for (CUnit* unit : {victim, comrade, stranger}) unit->SetEnemyMask(0);
      a.act();
      EXPECT_EQ(victim->hostileSides, allied ? 0u : theirs);
      EXPECT_EQ(comrade->hostileSides, allied ? 0u : theirs) << "the player's other unit";
      EXPECT_EQ(stranger->hostileSides, 0u) << "no unit of the player";
    }
  }
  victim->SetPlayer(nullptr);
  comrade->SetPlayer(nullptr);
  thief->SetPlayer(nullptr);
}

// Science opens a key lock with the key record of an item its player holds,
// the skill added to the record's level; an item the player does not hold
// opens nothing.
TEST_F(UnitServerWorldTest, ScienceOpensWithTheKeyRecordOfAnItemThePlayerHolds) {
  CUnit* locksmith = Place({10, 10, 0}, 0);
  ASSERT_NE(locksmith, nullptr);
  locksmith->SetPlayer(&player);
  auto* door = dynamic_cast<CLeverObject*>(world.GetMapObjectManager()->CreateMapObject(kCodeLever));
  ASSERT_NE(door, nullptr);
  door->stateCount = 2;
  CItemManager* items = world.GetItemManager();
  auto quest = [&](int32_t id) {
    auto* item = dynamic_cast<CItemQuest*>(items->CreateObject(kItemKindQuest, -1));
    EXPECT_NE(item, nullptr);
    item->m_QuestItemId = id;
    return CItemPtr(item);
  };
  const CItemPtr key = quest(42), otherKey = quest(43), elsewhere = quest(42);
  player.items = {key, otherKey};
  CUnitServer& s = *locksmith->GetServer();
  s.order.param = kSkillScience;
  s.params.skill[0] = 7;
  const float skill = s.SpecialSkill(0);
  struct SCase {
    const char* what;
    SLockInfo lock;
    int32_t value;
    bool opens;
  } cases[] = {
      {"the key held", {SLockInfo::kKeyFlag, 42, 0}, key->GetKey(), true},
      {"another key held", {SLockInfo::kKeyFlag, 42, 0}, otherKey->GetKey(), false},
      {"the key, not held", {SLockInfo::kKeyFlag, 42, 0}, elsewhere->GetKey(), false},
      {"no key", {SLockInfo::kKeyFlag, 42, 0}, -1, false},
      {"skill alone", {1, 0, int32_t(skill)}, -1, true},
      {"skill short", {1, 0, int32_t(skill) + 1}, -1, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    door->SetLock(c.lock);
    door->SetLocked(true);
    s.order.value = c.value;
    s.sentEvents.clear();
    s.UseSkill(door);
    EXPECT_EQ(door->IsLocked(), c.opens ? 0 : 1);
    EXPECT_EQ(s.sentEvents, c.opens ? std::vector<int32_t>{} : std::vector<int32_t>{17});
  }
  // A skill type is reached when its rounded value is.
  for (int32_t type : {0, 3, 5}) {
    const float value = s.params.GetSkill(type);
    EXPECT_TRUE(s.HasSkillAtLeast(type, int32_t(std::round(value)))) << type;
    EXPECT_FALSE(s.HasSkillAtLeast(type, int32_t(std::round(value)) + 1)) << type;
  }
  player.ClearItems();
  locksmith->SetPlayer(nullptr);
}

// Taming takes three steps; at the last the beast becomes the tamer's
// player's, and a beast tamed before leaves that player.
TEST_F(UnitServerWorldTest, ATamedBeastJoinsItsTamersPlayerAndTheOneBeforeLeaves) {
  CUnit* tamer = Place({10, 10, 0}, 0);
  CUnit* first = Place({14, 10, 0}, 1);
  CUnit* second = Place({10, 14, 0}, 1);
  ASSERT_TRUE(tamer && first && second);
  tamer->SetPlayer(&player);
  auto tame = [&](CUnit* beast) {
    CUnitAI& ai = beast->GetServer()->ai;
    for (int stage = 0; stage < 3; ++stage) {
      ai.m_State = kAIAttacking;
      ai.m_ActionTarget = tamer;
      ASSERT_EQ(beast->GetServer()->TameStep(tamer, 100.0f), 1);
      EXPECT_EQ(ai.m_State, kAIIdle) << "each step stops what the beast's AI was doing";
      EXPECT_EQ(ai.m_ActionTarget.Get(), nullptr);
    }
    ASSERT_EQ(beast->GetServer()->tameStage, 3);
  };
  tame(first);
  EXPECT_EQ(first->player, &player);
  EXPECT_EQ(first->side, 0);
  tame(second);
  EXPECT_EQ(second->player, &player);
  EXPECT_EQ(first->player, nullptr) << "one tamed beast to a player";
  EXPECT_EQ(tamer->player, &player) << "the tamer is no tamed unit";
  EXPECT_EQ(player.m_Units.Map().size(), 2u);
}

// An attack must be struck standing: a crawler under a slab that walkers
// cannot pass cannot rise, and the order fails at once (the AI learns of it)
// instead of being struck from the crawl.
TEST_F(UnitServerWorldTest, AnAttackThatCannotRiseFromACrawlFailsTheOrder) {
  CUnit* crawler = Place({15.0f, 10, 0}, 0, Fighter());
  CUnit* foe = Place({16.0f, 10, 0}, 1, Fighter());
  ASSERT_TRUE(crawler && foe);
  crawler->SetPlayer(&player);
  CUnitServer& s = *crawler->GetServer();
  Crawl(*crawler);
  s.RefreshMoveModes();
  ASSERT_TRUE(PlaceSlab());
  ASSERT_TRUE(world.m_AIMap.IsObjectOnPassableCell(crawler)) << "the crawler fits under the slab";
  s.order.Set(kCmdAttack, 6, foe, foe->m_Position, 0, 0);
  s.sentEvents.clear();
  s.ExecuteCommand();
  EXPECT_EQ(s.sentEvents, std::vector<int32_t>{13}) << "the stance change is refused";
  EXPECT_EQ(s.orderFailed, 1);
  EXPECT_EQ(s.order.state, kCmdNone) << "the order is cancelled";
  EXPECT_NE(s.action, kActionStrike) << "no blow from the crawl";
  EXPECT_EQ(crawler->moveMode, kModeCrawl);
  crawler->SetPlayer(nullptr);
}

// A change of pace or stance that plays no animation gives the senses the
// new mode's noise and visibility at once, not at the unit's next action.
TEST_F(UnitServerWorldTest, ANewPaceOrStanceIsHeardAndSeenAtOnce) {
  {
    CUnit* unit = Place({10, 10, 0}, 0);
    ASSERT_TRUE(unit);
    CUnitServer& s = *unit->GetServer();
    Step();
    ASSERT_EQ(s.visibilityFactor, 1.0f);
    s.SetMoveMode(kModeCrawl);
    // No figure, so no stance animation: the step that changes the stance
    // starts no action.
    for (int i = 0; i < 5 && unit->moveMode != kModeCrawl; ++i) Step();
    ASSERT_EQ(unit->moveMode, kModeCrawl);
    EXPECT_EQ(s.visibilityFactor, 0.5f) << "a crawler is harder to see";
  }
  {
    CUnit* walker = Place({10, 20, 0}, 0);
    ASSERT_TRUE(walker);
    walker->SetPlayer(&player);
    CUnitServer& s = *walker->GetServer();
    SMapObjectParams* derived = s.Derived();
    ASSERT_TRUE(derived);
    derived->maxMana = 150;  // a player's unit runs on mana
    // The AI stops what its player motivation did not send.
    s.ai.PushUMPlayer();
    Step();
    s.ai.GetPlayerMotivation()->Move(s.ai, {40, walker->m_Position.y, 0}, false, 0, {0, 0, 0});
    for (int i = 0; i < 5 && s.action != kActionRoute; ++i) Step();
    ASSERT_EQ(s.action, kActionRoute);
    EXPECT_EQ(s.noiseFactor, 1.0f) << "a walker is heard";
    s.SetMoveMode(kModeRun);
    for (int i = 0; i < 20 && !s.currentRun; ++i) {
      derived->mana = 100;
      Step();
    }
    ASSERT_TRUE(s.currentRun);
    EXPECT_EQ(s.noiseFactor, 2.0f) << "a runner is louder";
    EXPECT_EQ(s.runFactor, 0.5f);
    walker->SetPlayer(nullptr);
  }
}

TEST_F(UnitServerWorldTest, AHurryingCrawlersGroupMoveIsSearchedOnTheWalkersLayer) {
  ASSERT_TRUE(PlaceSlab());
  for (const bool hurry : {false, true}) {
    CUnit* crawler = Place({10, 10, 0}, 0);
    ASSERT_TRUE(crawler);
    crawler->SetPlayer(&player);
    CUnitServer& s = *crawler->GetServer();
    Crawl(*crawler);
    ASSERT_EQ(crawler->moveLayer, 1);
    half.Outgoing().Clear();
    s.MoveGroup({20, 10, 0}, false, hurry, 1000000.0f);
    const SSent sent = Sent();
    ASSERT_EQ(sent.marks.size(), 1u);
    EXPECT_EQ(sent.marks[0].mark == 0, !hurry) << "a walker's search finds no way under the slab";
    EXPECT_EQ(crawler->moveLayer, 1) << "the layer is the crawler's again";
    EXPECT_EQ(crawler->orderedMoveMode, kModeCrawl);
    crawler->SetPlayer(nullptr);
    world.RemoveObject(crawler->GetKey());
  }
}

// A Teleport to a point its caster may not stand on moves nobody and tells
// the caster's player (event 16) when the move is due; a free point moves it.
TEST_F(UnitServerWorldTest, ATeleportMovesItsCasterAtStep30OrTellsItsPlayerWhyNot) {
  CUnit* unit = Place({10, 10, 0}, 0);
  ASSERT_TRUE(unit);
  unit->SetPlayer(&player);
  CSpell teleport;
  teleport.SetTypeWord(28u << 16);
  teleport.m_Effect.remaining = 5;
  struct SCase {
    Vec3 to;
    float x;  // where the caster stands after 30 steps
    bool told;
  } cases[] = {{{-50, -50, 0}, 10.0f, true}, {{14, 10, 0}, 14.0f, false}};
  for (const SCase& c : cases) {
    world.m_SpellEffects.clear();
    world.CastSpellOnce(&teleport, unit, unit->m_Position, nullptr, c.to, 0);
    ASSERT_EQ(world.m_SpellEffects.size(), 1u);
    CEffectSpell& effect = *world.m_SpellEffects.front();
    half.Outgoing().Clear();
    for (int i = 0; i < 29; ++i) ASSERT_EQ(effect.Update(), 1);
    EXPECT_TRUE(EventsOf(unit).empty());
    half.Outgoing().Clear();
    ASSERT_EQ(effect.Update(), 1);
    EXPECT_EQ(unit->m_Position.x, c.x);
    const std::vector<int32_t> events = EventsOf(unit);
    EXPECT_EQ(std::count(events.begin(), events.end(), 16), c.told ? 1 : 0) << c.x;
    half.Outgoing().Clear();
  }
  world.m_SpellEffects.clear();
  unit->SetPlayer(nullptr);
}

TEST_F(UnitServerWorldTest, ADrinkAtItsHitFrameTakesThePotionFromItsSlot) {
  g_ItemDatabase.quickItems.records.resize(1);
  g_ItemDatabase.quickItems.records[0].quickClass = 2;  // a potion
  CUnit* unit = Place({10, 10, 0}, 0);
  ASSERT_TRUE(unit);
  unit->SetPlayer(&player);
  CUnitServer& s = *unit->GetServer();
  CItemShelf shelf;
  CItemPtr potion = shelf.Make(kItemKindQuick, 0, 0);
  unit->quickItems[2] = potion.Get();
  s.next.Set(kCmdQuickItem, int32_t(0x80000002u), nullptr, {0, 0, 0}, 0, 0);
  for (int i = 0; i < 100 && unit->quickItems[2]; ++i) Step();
  EXPECT_EQ(unit->quickItems[2].Get(), nullptr);
  int traps = 0;
  for (const auto& entry : world.m_AllObjects.GetMap()) {
    auto* trap = dynamic_cast<CTrapObject*>(entry.second);
    traps += trap && trap->m_Position.x == 10.0f && trap->m_Position.y == 10.0f && (trap->m_Flags & kObjArmed) ? 1 : 0;
  }
  EXPECT_EQ(traps, 1) << "an armed trap where the unit drank";
  potion.Release();
  unit->SetPlayer(nullptr);
  g_ItemDatabase.Reset();
}

// Units whose figure "unhuma" has a walking loop and the hit reaction of a
// walking unit (kind 8), for every weapon.
class UnitServerFigureTest : public UnitServerWorldTest {
 protected:
  void SetUp() override {
    std::vector<SAdbRecordDesc> records = {{"walk", AdbFlags(5, 0, 2, 2, 0x7F)},
                                           {"hit.walking", AdbFlags(8, 16, 0, 0, 0x7F)},
                                           {"Swing", AdbFlags(2, 0, 0, 0, 0x40)},
                                           {"dance", AdbFlags(9, 0)},
                                           {"huge", AdbFlags(9, 1)}};
    records[2].duration = 12;
    records[2].attackTime = 7;
    records[2].repeat = 2;
    records[3].repeat = -1;
    records[4].duration = 0xFFFFFFF0u;
    records[4].attackTime = 0x7FFFFFF0;
    const std::vector<uint8_t> bytes = BuildAdbTable(records);
    CResWriter archive;
    ASSERT_TRUE(archive.Add("unhuma.adb", bytes.data(), bytes.size()));
    ASSERT_TRUE(archive.WriteFile("res\\database.res"));
    UnitServerWorldTest::SetUp();
  }
  void Shape(CUnit& unit) override {
    UnitServerWorldTest::Shape(unit);
    unit.SetFigureName("unhuma");
  }
};

// Lengths, hit frames and repeat counts come from the figure's records.
TEST_F(UnitServerFigureTest, AnimationDataComesFromTheRecords) {
  CUnit* unit = Place({10, 10, 0}, 0);
  ASSERT_TRUE(unit && unit->GetAdbTable());
  CUnitServer& s = *unit->GetServer();
  struct SCase {
    int record;
    int32_t duration, hitTime;
  } cases[] = {{0, 10, 5}, {2, 12, 7}, {4, kMaxActionTicks, kMaxActionTicks}};  // none given: 10 and 5
  for (const SCase& c : cases) {
    const uint8_t* record = unit->GetAdbRecord(c.record);
    EXPECT_EQ(CUnitServer::AnimationDuration(record), c.duration) << c.record;
    EXPECT_EQ(CUnitServer::AnimationHitTime(record), c.hitTime) << c.record;
  }
  // A negative repeat loops the named animation, any other plays it once.
  struct SNamed {
    const char* name;
    int32_t state, number;
  } named[] = {{"swing", kCmdAnimOnce, 2}, {"DANCE", kCmdAnimLoop, 3}};
  for (const SNamed& n : named) {
    ASSERT_EQ(s.CommandPlayAnimation(n.name), 1) << n.name;
    EXPECT_EQ(s.next.state, n.state) << n.name;
    EXPECT_EQ(s.next.value, n.number) << n.name;
  }
  EXPECT_EQ(s.CommandPlayAnimation("jump"), 0);
}

// A figure with one record for each strike mask of the object actions and
// each stance change between walking, crawling and sneaking, for weapon
// classes 1 (a sword) and 6 (a crossbow) and for no weapon bit at all; the
// records' lengths and hit frames tell them apart.
class UnitStrikeAnimationTest : public UnitServerWorldTest {
 protected:
  static constexpr uint32_t kSword = 0x2, kCrossbow = 0x40, kNoWeapon = 0x20;
  static constexpr uint32_t kIntoSneak = 0x240000 + 0xc00000;  // from walking
  static constexpr uint32_t kSneakToWalk = 0x20000 + 0x240000 + 0x400000;
  static constexpr uint32_t kCrawlToSneak = 0x30000 + 0x240000 + 0xc00000;
  static constexpr uint32_t kSneakToCrawl = 0x20000 + 0x240000 + 0x1000000;
  void SetUp() override {
    for (uint32_t weapon : {kSword, kCrossbow}) {
      for (uint32_t change : {kIntoSneak, kSneakToWalk, kCrawlToSneak, kSneakToCrawl}) Add(weapon + change);
    }
    for (uint32_t weapon : {kSword, kCrossbow, kNoWeapon})
      for (uint32_t skill : {0x5440000u, 0x5040000u, 0x4c40000u, 0xc000000u, 0xd000000u, 0xd400000u, 0x5800000u})
        Add(skill + weapon + 0x40000);
    Add(7 + 0x40000);  // a skill value of no name
    const std::vector<uint8_t> bytes = BuildAdbTable(records);
    CResWriter archive;
    ASSERT_TRUE(archive.Add("unhuma.adb", bytes.data(), bytes.size()));
    ASSERT_TRUE(archive.WriteFile("res\\database.res"));
    UnitServerWorldTest::SetUp();
    g_ItemDatabase.Reset();
    g_ItemDatabase.weapons.records.emplace_back().shapeClass = 1;
    g_ItemDatabase.weapons.records.emplace_back().shapeClass = 6;
  }
  void TearDown() override {
    UnitServerWorldTest::TearDown();
    g_ItemDatabase.Reset();
  }
  void Shape(CUnit& unit) override {
    UnitServerWorldTest::Shape(unit);
    unit.SetFigureName("unhuma");
  }
  void Add(uint32_t flags) {
    SAdbRecordDesc& record = records.emplace_back();
    record.name = "r" + std::to_string(records.size() - 1);
    record.flags = flags;
    record.duration = 10 + uint32_t(records.size());
    record.attackTime = int32_t(records.size());
  }
  // The record's number, length and hit frame.
  struct SRecord {
    uint8_t number;
    int32_t duration, hitTime;
  };
  SRecord Of(uint32_t flags) const {
    for (size_t i = 0; i < records.size(); ++i)
      if (records[i].flags == flags) return {uint8_t(i), int32_t(records[i].duration), records[i].attackTime};
    ADD_FAILURE() << "no record " << std::hex << flags;
    return {0, 0, 0};
  }
  std::vector<SAdbRecordDesc> records;
};

// Science, stealing and taming are done in the sneak stance, changing into
// it and back; looting changes only for a unit that is not walking; the hit
// comes after the change into the stance.
TEST_F(UnitStrikeAnimationTest, ObjectActionsChooseTheirMaskAndStanceByUnitKindAndMode) {
  enum EWeapon { kBare, kBlade, kBolt };
  struct SCase {
    const char* what;
    int32_t code, mode;
    EWeapon weapon;
    int32_t skill;
    uint32_t mask;        // without the weapon bit and 0x40000
    uint32_t into, back;  // the stance changes, 0 for none
  } cases[] = {
      {"science walking", kCodeHero, kModeWalk, kBlade, kSkillScience, 0x5440000, kIntoSneak, kSneakToWalk},
      {"stealing crawling", kCodeHero, kModeCrawl, kBlade, kSkillSteal, 0x5040000, kCrawlToSneak, kSneakToCrawl},
      {"taming sneaking", kCodeHero, kModeSneak, kBolt, kSkillTame, 0x4c40000, 0, 0},
      {"looting walking", kCodeHero, kModeWalk, kBlade, kSkillLoot, 0xc000000, 0, 0},
      {"looting walking, ranged", kCodeHero, kModeWalk, kBolt, kSkillLoot, 0xd000000, 0, 0},
      {"looting crawling", kCodeHero, kModeCrawl, kBlade, kSkillLoot, 0xd400000, kCrawlToSneak, kSneakToCrawl},
      {"looting sneaking, ranged", kCodeHero, kModeSneak, kBolt, kSkillLoot, 0x5800000, 0, 0},
      {"science without a weapon bit", kCodeHero, kModeSneak, kBare, kSkillScience, 0x5440000, 0, 0},
      {"a beast has no stance to change", kCodeUnit1, kModeWalk, kBlade, kSkillScience, 0x5440000, 0, 0},
      {"a beast looting", kCodeUnit1, kModeCrawl, kBlade, kSkillLoot, 0xd400000, 0, 0},
  };
  CItemShelf shelf;
  float x = 4;
  for (const SCase& c : cases) {
    unitCode = c.code;
    SUnitParams record = FixtureRecord();
    record.naturalAttackKind = 7;  // bare hands give no weapon bit
    CUnit* unit = Place({x += 2, 10, 0}, 0, record);
    ASSERT_TRUE(unit && unit->GetAdbTable()) << c.what;
    const SSlotsLetGo letGo{unit->weapons};
    if (c.weapon != kBare) {
      unit->weapons[0] = shelf.Make(kItemKindWeapon, c.weapon == kBlade ? 0 : 1, 0);
      unit->activeWeapon = 0;
    }
    const uint32_t weaponBit = c.weapon == kBare ? kNoWeapon : c.weapon == kBlade ? kSword : kCrossbow;
    CUnitServer& s = *unit->GetServer();
    s.currentMode = c.mode;
    SL0AnimList list;
    int32_t hitTime = -1;
    s.ChooseAnimation(list, hitTime, kCmdObjectAction, uint32_t(c.skill));
    std::vector<SRecord> expected;
    if (c.into) expected.push_back(Of(weaponBit + c.into));
    expected.push_back(Of(c.mask + weaponBit + 0x40000));
    if (c.back) expected.push_back(Of(weaponBit + c.back));
    ASSERT_EQ(list.entries.size(), expected.size()) << c.what;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(list.entries[i].first, expected[i].number) << c.what << " entry " << i;
      EXPECT_EQ(list.entries[i].duration, expected[i].duration) << c.what << " entry " << i;
    }
    const SRecord& action = expected[c.into ? 1 : 0];
    EXPECT_EQ(hitTime, (c.into ? expected[0].duration : 0) + action.hitTime) << c.what;
    EXPECT_EQ(s.currentMode, c.mode) << c.what << ": the order changes no mode";
  }
  // Another value asks for itself with 0x40000, without weapon bits.
  unitCode = kCodeHero;
  CUnit* unit = Place({x + 2, 10, 0}, 0);
  ASSERT_TRUE(unit);
  SL0AnimList list;
  int32_t hitTime = -1;
  unit->GetServer()->ChooseAnimation(list, hitTime, kCmdObjectAction, 7);
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].first, Of(7 + 0x40000).number);
  EXPECT_EQ(hitTime, Of(7 + 0x40000).hitTime);
}

// A quick item strikes as science does: from walking it changes into the
// sneak stance, and the hit comes after the change.
TEST_F(UnitStrikeAnimationTest, AQuickItemStrikesAsTheFirstSkill) {
  CUnit* unit = Place({10, 10, 0}, 0);
  ASSERT_TRUE(unit && unit->GetAdbTable());
  CItemShelf shelf;
  const SSlotsLetGo letGo{unit->weapons};
  unit->weapons[0] = shelf.Make(kItemKindWeapon, 0, 0);
  unit->activeWeapon = 0;
  CUnitServer& s = *unit->GetServer();
  s.next.Set(kCmdQuickItem, int32_t(0x80000000u), nullptr, {0, 0, 0}, 0, 0);
  s.StartNextCommand();
  const SRecord into = Of(kSword + kIntoSneak), science = Of(0x5440000 + kSword + 0x40000);
  ASSERT_EQ(s.strike.animation.entries.size(), 3u);
  EXPECT_EQ(s.strike.animation.entries[0].first, into.number);
  EXPECT_EQ(s.strike.animation.entries[1].first, science.number);
  EXPECT_EQ(s.strike.animation.entries[2].first, Of(kSword + kSneakToWalk).number);
  EXPECT_EQ(s.strike.hitTick - s.strike.strikeTick, into.duration + science.hitTime);
}

TEST_F(UnitServerFigureTest, AWalkingUnitHitOnItsWayReactsAndWalksOn) {
  CUnit* walker = Place({10, 10, 0}, 0);
  ASSERT_TRUE(walker && walker->GetAdbTable());
  walker->SetPlayer(&player);
  CUnitServer& s = *walker->GetServer();
  s.ai.PushUMPlayer();
  Step();
  s.ai.GetPlayerMotivation()->Move(s.ai, {10, 30, 0}, false, 0, {0, 0, 0});
  for (int i = 0; i < 40 && !(s.moveAnimStarted && walker->walking); ++i) Step();
  ASSERT_TRUE(s.moveAnimStarted && walker->walking);
  ASSERT_EQ(s.queue.entries.size(), 1u);
  const SL0Animation walk = s.queue.entries[0];
  EXPECT_EQ(walk.loop, 0) << "the walking loop";

  s.pendingHitDirection = kHitFront;
  Step();
  ASSERT_EQ(s.queue.entries.size(), 2u);
  EXPECT_EQ(s.queue.entries[0].first, 1) << "the reaction first";
  EXPECT_EQ(s.queue.entries[0].mode, 2) << "as a movement entry";
  EXPECT_EQ(s.queue.entries[1], walk) << "then the walk goes on";
  EXPECT_EQ(s.action, kActionRoute) << "without stopping";
  const int32_t started = s.queue.startTick;

  s.pendingHitDirection = kHitBack;
  Step();
  EXPECT_EQ(s.queue.startTick, started) << "a reaction under way is not restarted";
  EXPECT_EQ(s.pendingHitDirection, -1);
  walker->SetPlayer(nullptr);
}

}  // namespace
