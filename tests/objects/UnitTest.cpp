/*
 * Checks CUnit on its own and inside a server world: its halves, item slots, limits, spell answers
 * and saved form. Most tests build a loose unit that no manager knows, while the fixture near the
 * end creates a whole world, because a load finds players and items again by their keys. The
 * halves handed to loose units belong to the test, so they are declared before the unit that
 * points at them. Item tests watch reference counts to show who holds an item after each call.
 */
#include "objects/Unit.h"
#include "objects/UnitClient.h"

#include <gtest/gtest.h>

#include "foundation/GameSettings.h"
#include "foundation/Isaac.h"
#include "net/Player.h"
#include "objects/MapObjectHalves.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "tests/objects/UnitFixture.h"
#include "tests/world/ServerWorldFixture.h"

namespace {

// A unit of its own with a unit server half but no manager.
struct SLooseUnit {
  SLooseUnit() {
    unit.Create();
    unit.SetHalf(&server);
  }
  // The body runs before the members are destroyed, so Destroy still finds the player and the
  // server half alive.
  ~SLooseUnit() { unit.Destroy(); }
  // Declared before the unit so that it outlives it: members are destroyed in reverse order, and
  // the unit has held this address since the constructor.
  CUnitServer server;
  CUnit unit;
  CPlayer player;  // after the unit: it lets go of the unit first
};

// The server half is kept when the half is set: it follows every way a half
// comes and goes.
TEST(UnitTest, TheServerHalfFollowsTheHalf) {
  CUnitClientSpecific client;  // outlives the unit that holds it for a while
  SLooseUnit u;
  EXPECT_EQ(u.unit.GetServer(), &u.server);
  // Setting another half must undo both ends of the link: the unit's server pointer and the old
  // half's owner.
  u.unit.SetHalf(&client);
  EXPECT_EQ(u.unit.GetServer(), nullptr) << "a client half";
  EXPECT_EQ(u.server.owner, nullptr);
  u.unit.SetHalf(&u.server);
  EXPECT_EQ(u.unit.GetServer(), &u.server);
  // The cast picks the overload: SetHalf also takes a map object half, so a bare nullptr would be
  // ambiguous.
  u.unit.SetHalf(static_cast<CUnitSpecific*>(nullptr));
  EXPECT_EQ(u.unit.GetServer(), nullptr);
  u.unit.SetHalf(&u.server);
  u.unit.ResetState();
  EXPECT_EQ(u.unit.GetServer(), nullptr) << "let go with the state";
  u.unit.SetHalf(&u.server);
}

// A client's unit that joins a player is marked in the player marker colour
// (the hero light's, opaque); leaving the player keeps it.
TEST(UnitTest, AUnitJoiningAPlayerTakesThePlayerMarkerColour) {
  CGameSettings& settings = g_GameSettings;
  // The settings are global and shared with other tests, so they are copied here and put back at
  // the end. The checks between are EXPECTs, which carry on after a failure, so the restore is
  // still reached.
  const CGameSettings saved = settings;
  settings.m_HeroLightR = 0.25f;
  settings.m_HeroLightG = 0.5f;
  settings.m_HeroLightB = 0.75f;
  CMapObjectClientSpecific mark;  // the halves outlive the unit that holds them
  CUnitClientSpecific client;
  {
    CUnit unit;
    CPlayer player;
    unit.Create();
    // The unit holds both halves at once. The colour is read from this one, and setting the unit
    // half next does not displace it.
    unit.SetHalf(&mark);
    unit.SetHalf(&client);
    // The colour before any player is the reference for showing that SetPlayer(nullptr) on an
    // unowned unit writes nothing.
    const std::vector<float> none(std::begin(mark.markerColour), std::end(mark.markerColour));
    unit.SetPlayer(nullptr);
    EXPECT_EQ(std::vector<float>(std::begin(mark.markerColour), std::end(mark.markerColour)), none)
        << "no player, no colour";
    unit.SetPlayer(&player);
    const std::vector<float> marked = {0.25f, 0.5f, 0.75f, 1.0f};
    EXPECT_EQ(std::vector<float>(std::begin(mark.markerColour), std::end(mark.markerColour)), marked);
    unit.SetPlayer(nullptr);
    EXPECT_EQ(std::vector<float>(std::begin(mark.markerColour), std::end(mark.markerColour)), marked);
    unit.SetHalf(static_cast<CUnitSpecific*>(nullptr));
    unit.SetHalf(static_cast<CMapObjectSpecific*>(nullptr));
  }
  settings = saved;
}

TEST(UnitTest, AddingToSlotsAnswersWhereTheItemWent) {
  CItemFixture records;
  CItemShelf shelf;
  SLooseUnit u;
  CUnit& unit = u.unit;
  CItem* a = shelf.Make(kItemKindWeapon, 1, 0);
  // A null weapon answers 0, just like a weapon put into slot 0, but takes no slot: the next
  // weapon still lands in slot 0.
  EXPECT_EQ(unit.AddWeapon(nullptr), 0);
  EXPECT_EQ(unit.AddWeapon(a), 0);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(unit.AddWeapon(shelf.Make(kItemKindWeapon, 1, 0)), i);
  EXPECT_EQ(unit.AddWeapon(unit.weapons[3].Get()), 1) << "already there: 1, whatever its slot";
  CItem* extra = shelf.Make(kItemKindWeapon, 1, 0);
  // All four slots are taken, so the answer is -1 and the unit must not keep a reference to the
  // refused item.
  EXPECT_EQ(unit.AddWeapon(extra), -1);
  EXPECT_EQ(extra->GetRefCount(), 0);
  EXPECT_EQ(a->GetRefCount(), 1);
  unit.RemoveWeapon(0);
  // An index outside the slots is ignored; only the removal from slot 0 changes anything.
  unit.RemoveWeapon(9);
  EXPECT_EQ(a->GetRefCount(), 0);
  EXPECT_EQ(unit.AddSpell(nullptr), 1) << "a null spell finds an empty slot equal to it";
  EXPECT_EQ(unit.AddQuickItem(shelf.Make(kItemKindQuick, 2, 0)), 0);

  // Equipment: a broken item is refused; the old item comes back.
  CItem* helmet = shelf.Make(kItemKindArmor, 0, 1, 4);
  // The last argument decides: at 0.4 the item counts as broken and is refused, at 4 it is worn.
  CItem* broken = shelf.Make(kItemKindArmor, 0, 2, 0.4f);
  EXPECT_EQ(unit.EquipArmor(broken).Get(), nullptr);
  EXPECT_EQ(unit.GetEquipped(0), nullptr);
  EXPECT_EQ(unit.EquipArmor(helmet).Get(), nullptr);
  CItem* better = shelf.Make(kItemKindArmor, 0, 3, 4);
  // The displaced item comes back in a counted pointer that dies with this statement, so the
  // helmet's count is 0 on the next line. Reading it there relies on the shelf keeping its items
  // past their last reference.
  EXPECT_EQ(unit.EquipArmor(better).Get(), helmet);
  EXPECT_EQ(helmet->GetRefCount(), 0);
  EXPECT_EQ(unit.UnequipSlot(0).Get(), better);
  EXPECT_EQ(better->GetRefCount(), 0);
  // Weapon slot 0 was emptied and both helmets are off again, so only slots 1 to 3 and the quick
  // item are left to weigh.
  EXPECT_FLOAT_EQ(unit.TotalWeight(), 4.0f) << "three weapons and a quick item";
}

// What a unit hands its half to dress the figure.
struct CSelectRecorder : CUnitSpecific {
  const char* GetClassName() const override { return "CSelectRecorder"; }
  int GetClassId() const override { return kClientClassId; }
  // Copies the codes, so the checks do not depend on the unit's array living past the call.
  void SetArmourCodes(const int32_t* codes, int n) override { armour.assign(codes, codes + n); }
  void SetWeaponCodes(const int32_t* codes, int n) override { weapons.assign(codes, codes + n); }
  int SelectWeapon(int32_t slot) override {
    selected = slot;
    return 1;
  }
  int InventoryChanged() override { return ++refreshed; }
  std::vector<int32_t> armour, weapons;
  // Starts at -2 because -1 already means no active weapon; an untouched value can then be told
  // from a real answer.
  int32_t selected = -2;
  int refreshed = 0;
};

TEST(UnitTest, TheSelectStateHandsTheSlotsAppearanceCodesAndDrawnWeaponToTheHalf) {
  CItemFixture records;
  CItemShelf shelf;
  CSelectRecorder look;  // outlives the unit
  CUnit unit;
  unit.Create();
  unit.GetSelectState();  // no half: nothing to hand over
  unit.SetHalf(&look);
  CItem* sword = shelf.Make(kItemKindWeapon, 1, 0);
  CItem* bow = shelf.Make(kItemKindWeapon, 2, 0);
  CItem* helmet = shelf.Make(kItemKindArmor, 0, 1, 4);
  unit.AddWeapon(sword);
  unit.AddWeapon(bow);
  unit.EquipArmor(helmet);
  unit.activeWeapon = 1;
  unit.GetSelectState();
  // Every slot is handed over, not just the filled ones. These two are ASSERTs because the checks
  // below index the vectors.
  ASSERT_EQ(look.weapons.size(), size_t(CUnit::kWeaponSlots));
  ASSERT_EQ(look.armour.size(), size_t(CUnit::kEquipmentSlots));
  EXPECT_EQ(look.weapons[0], PackedItemType(sword));
  EXPECT_EQ(look.weapons[1], PackedItemType(bow));
  // An empty slot is handed over as -1, so the position in the array stays the slot number.
  EXPECT_EQ(look.weapons[2], -1);
  EXPECT_EQ(look.armour[size_t(helmet->GetArmorSlot())], PackedItemType(helmet));
  // If both weapons packed to the same code, the two slot checks above could not notice a swap.
  EXPECT_NE(look.weapons[0], look.weapons[1]);
  EXPECT_EQ(look.selected, 1) << "the active weapon is drawn";
  // The recorder was already set while the items were added, so a total of 1 also shows that
  // adding and equipping did not refresh it.
  EXPECT_EQ(look.refreshed, 1) << "and the skins composed again";
  unit.SetHalf(static_cast<CUnitSpecific*>(nullptr));
  unit.Destroy();
}

TEST(UnitTest, BrokenWeaponsLeaveAndTheRestMoveDown) {
  CItemShelf shelf;
  SLooseUnit u;
  CUnit& unit = u.unit;
  CItem* w[4];
  // Weapons 1 and 3 get 0.3 and are broken; 0 and 2 get 5 and stay.
  for (int i = 0; i < 4; ++i) w[i] = shelf.Make(kItemKindWeapon, uint16_t(i), 0, i == 1 || i == 3 ? 0.3f : 5.0f);
  for (CItem* item : w) unit.AddWeapon(item);
  unit.RemoveBrokenItems();  // no player: nothing
  EXPECT_EQ(unit.weapons[1].Get(), w[1]);

  unit.SetPlayer(&u.player);
  // Slot 2 holds a sound weapon that is about to move to slot 1. The active weapon does not follow
  // it but ends at -1.
  unit.activeWeapon = 2;
  // Walking down from the last slot, w[3] leaves first, then w[1], and w[2] closes the gap: {w0,
  // w1, w2, w3} becomes {w0, w2, null, null}.
  unit.RemoveBrokenItems();
  EXPECT_EQ(unit.weapons[0].Get(), w[0]);
  EXPECT_EQ(unit.weapons[1].Get(), w[2]);
  EXPECT_EQ(unit.weapons[2].Get(), nullptr);
  EXPECT_EQ(unit.weapons[3].Get(), nullptr);
  EXPECT_EQ(unit.activeWeapon, -1);
  EXPECT_EQ(u.player.m_Units.Find(unit.GetKey()), &unit);
  ASSERT_EQ(u.player.items.size(), 2u) << "the broken weapons go to the player, last slot first";
  EXPECT_EQ(u.player.items[0].Get(), w[3]);
  EXPECT_EQ(u.player.items[1].Get(), w[1]);
  unit.SetPlayer(nullptr);
  u.player.items.clear();
}

TEST(UnitTest, StealingTakesTheFirstQuestItemElseARandomQuickItem) {
  CItemShelf shelf;
  SLooseUnit u;
  CUnit& unit = u.unit;
  EXPECT_EQ(unit.TakeStealableItem().Get(), nullptr);
  CItem* quick[2] = {shelf.Make(kItemKindQuick, 1, 0), shelf.Make(kItemKindQuick, 2, 0)};
  // The quick items sit in slots 1 and 3 with gaps around them, so the random pick has to pass
  // over empty slots.
  unit.quickItems[1] = quick[0];
  unit.quickItems[3] = quick[1];
  CItem* first = shelf.Make(kItemKindQuest, 1, 0);
  unit.AddQuestItem(first);
  unit.AddQuestItem(shelf.Make(kItemKindQuest, 2, 0));
  EXPECT_EQ(unit.TakeStealableItem().Get(), first);
  // Indexes past the end and below zero must leave the one remaining quest item alone.
  unit.RemoveQuestItem(5);
  unit.RemoveQuestItem(-1);
  EXPECT_EQ(unit.questItems.size(), 1u);
  unit.RemoveQuestItem(0);
  EXPECT_TRUE(unit.questItems.empty());
  CItemPtr taken = unit.TakeStealableItem();
  // The pick is random, so either item is right; the checks below hold for both outcomes.
  EXPECT_TRUE(taken.Get() == quick[0] || taken.Get() == quick[1]);
  EXPECT_EQ(taken->GetRefCount(), 1) << "the caller holds it now";
  // Slot 1 must be empty exactly when its own item was the one taken.
  EXPECT_EQ(unit.quickItems[1].Get() == nullptr, taken.Get() == quick[0]);
}

TEST(UnitTest, LimitsMasksAndHeights) {
  SLooseUnit u;
  CUnit& unit = u.unit;
  EXPECT_FLOAT_EQ(unit.RangeLimit(20), 70.0f);
  // The field is set directly, not through SetPlayer, so the player's unit list is not involved;
  // it is cleared by hand below for the same reason.
  unit.player = &u.player;
  EXPECT_FLOAT_EQ(unit.RangeLimit(20), 1000000.0f);
  unit.m_Flags |= kUnitRouteCapped;
  EXPECT_FLOAT_EQ(unit.RangeLimit(20), 40.0f);
  EXPECT_FLOAT_EQ(unit.RouteLimit(4), 22.0f);
  unit.player = nullptr;

  CUnit other;
  other.side = 36;  // side 4 modulo 32
  // 36 modulo 32 is 4, and 1 << 4 is 0x10, the bit set here. The filter below clears that same
  // bit, which is enough to end the hostility.
  unit.hostileSides = 0x10;
  EXPECT_TRUE(unit.IsEnemyOf(other));
  unit.hostileFilter = ~0x10u;
  EXPECT_FALSE(unit.IsEnemyOf(other));
  // Unlike the enemy test, adding does not wrap: 5 adds 0x20 to 0x10 and gives 0x30, whereas a
  // wrapped 32 would also set bit 0 and -1 would set bit 31.
  for (int32_t side : {5, -1, 32}) unit.AddEnemySide(side);
  EXPECT_EQ(unit.hostileSides, 0x30u) << "side 5 added; sides outside 0 ... 31 add nothing";

  // A side set on a unit without a half marks nothing.
  other.Create();
  other.SetSide(3);
  EXPECT_EQ(other.side, 3);
  EXPECT_NE(other.m_Flags & kObjArmed, 0u);
  EXPECT_EQ(other.GetChangeMask(), 0);

  unit.m_Bounds.half.z = 1.0f;
  unit.m_Bounds.centre.z = 0.3f;
  EXPECT_FLOAT_EQ(unit.GetFullHeight(), 1.0f);
  unit.m_Bounds.flags = 2;
  EXPECT_FLOAT_EQ(unit.GetFullHeight(), 1.8f);
  // The eye height is a share of the full height of 1.8: 0.7 of it in this mode, 1.26, and 0.2 of
  // it once dead, 0.36.
  unit.moveMode = 1;
  EXPECT_FLOAT_EQ(unit.GetEyeHeight(), 1.8f * 0.7f);
  unit.dead = 1;
  EXPECT_FLOAT_EQ(unit.GetEyeHeight(), 1.8f * 0.2f) << "dead whatever the mode";
  EXPECT_FLOAT_EQ(unit.GetBodyHeight(), 2.0f);
}

TEST(UnitTest, SpellAndQuickItemAnswers) {
  CItemFixture records;
  // Quick item shapes: 0 of class 5 (charged), 1 of class 4.
  g_ItemDatabase.quickItems.records.resize(2);
  g_ItemDatabase.quickItems.records[0].quickClass = 5;
  g_ItemDatabase.quickItems.records[1].quickClass = 4;
  CItemShelf shelf;
  SLooseUnit u;
  CUnit& unit = u.unit;
  CItem* scroll = shelf.Make(kItemKindSpell, 1, 0);
  shelf.AttachSpell(*scroll, 10);
  unit.spells[2] = scroll;
  unit.m_Stats.mana = 20;
  unit.info.intelligence = 25;  // the cost as it stands
  // Answer 3 covers having no spell to cast, whether the index is out of range or the slot is
  // empty.
  EXPECT_EQ(unit.CanCastSpell(-1), 3);
  EXPECT_EQ(unit.CanCastSpell(8), 3);
  EXPECT_EQ(unit.CanCastSpell(0), 3);
  EXPECT_EQ(unit.CanCastSpell(2), 0);
  unit.m_Stats.mana = 5;
  EXPECT_EQ(unit.CanCastSpell(2), 1);
  unit.m_Stats.mana = 20;
  // The cost is scaled by 25 over the intelligence: 10 * 25 / 10 = 25, more than the 20 mana there
  // is.
  unit.info.intelligence = 10;  // 2.5 times the cost
  EXPECT_EQ(unit.CanCastSpell(2), 1);
  // With the divisor held at 1 the cost is 10 * 25 = 250. Mana of exactly 250 is enough.
  unit.info.intelligence = 0;  // divided by at least 1
  unit.m_Stats.mana = 250;
  EXPECT_EQ(unit.CanCastSpell(2), 0);
  // The mana still covers the cost, so the changed answer comes from the effect alone.
  unit.m_Effects.push_back(CSpellEffect{32, 16, 10, 1.0f, 0, 0});
  EXPECT_EQ(unit.CanCastSpell(2), 4);

  CItem* wand = shelf.Make(kItemKindQuick, 0, 0);
  shelf.AttachSpell(*wand, 3);
  // The attached spell costs 3, so a charge of 2 falls short and a charge of 3 just suffices.
  wand->m_Charge = 2;
  unit.quickItems[0] = wand;
  EXPECT_EQ(unit.CanUseQuickItem(0), 1);
  wand->m_Charge = 3;
  EXPECT_EQ(unit.CanUseQuickItem(0), 0);
  // The shape sits in the upper 16 bits, so this turns the wand into shape 1. Its charge of 3,
  // enough a moment ago, no longer helps.
  wand->SetTypeWord(1u << 16);  // class 4
  EXPECT_EQ(unit.CanUseQuickItem(0), 3);
  EXPECT_EQ(unit.CanUseQuickItem(1), 3);
}

// Saved with a stream of each version and read back into a fresh unit: the
// fields of the later versions are read only from saves that carry them.
TEST(UnitTest, FullStateEitherSideOfEachVersionGate) {
  CUnitDatabaseScope units;
  struct SCase {
    int32_t version;
    int32_t swarm, prototype, voice;
  };
  // The rows straddle gates at 73, 77 and 106. Below 73 swarm keeps the fresh unit's 1; below 77
  // the prototype keeps the 5 set before the load and the voice stays -1. From 77 the voice takes
  // the loaded prototype's 1, and from 106 its own saved 0.
  const SCase cases[] = {
      {72, 1, 5, -1}, {73, 0, 5, -1}, {76, 0, 5, -1}, {77, 0, 1, 1}, {105, 0, 1, 1}, {106, 0, 1, 0},
  };
  for (const SCase& c : cases) {
    CUnit saved;
    saved.Create();
    saved.SetName("Orm");
    saved.swarm = 0;
    saved.SetUserWord(1);  // "Beast"
    saved.soundPrototype = 0;
    saved.m_Flags |= kUnitSpeaking;
    CMemorySave stream;
    stream.version = c.version;
    saved.Save(stream);
    CUnit loaded;
    loaded.Create();
    // A value differing from the saved 1, so that a field the load skipped shows up.
    loaded.SetUserWord(5);
    stream.Seek(0);
    ASSERT_EQ(loaded.Load(stream), 1) << c.version;
    // Ending exactly at the end shows that the load reads as many bytes as the save wrote for that
    // version.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize()) << c.version;
    EXPECT_EQ(loaded.name, "Orm");
    EXPECT_EQ(loaded.swarm, c.swarm) << c.version;
    EXPECT_EQ(loaded.GetUserWord(), c.prototype) << c.version;
    EXPECT_EQ(loaded.soundPrototype, c.voice) << c.version;
    EXPECT_EQ(loaded.m_Flags & kUnitSpeaking, 0u);
  }
  // An out-of-range prototype saves an empty name, which reads back as none.
  CUnit saved, loaded;
  saved.Create();
  loaded.Create();
  saved.SetUserWord(77);
  CMemorySave stream;
  saved.Save(stream);
  stream.Seek(0);
  ASSERT_EQ(loaded.Load(stream), 1);
  EXPECT_EQ(loaded.GetUserWord(), -1);
}

TEST(UnitTest, ASavedQuestItemCountBeyondTheBytesFailsTheLoad) {
  CUnit saved;
  saved.Create();
  CMemorySave stream;
  stream.version = 72;  // the quest items are then near the end
  saved.Save(stream);
  // Patch the count (the int32 before the outer radius) to a huge value.
  const uint32_t countAt = stream.GetSize() - 8;
  const int32_t huge = 100000000;
  std::memcpy(stream.GetBuffer() + countAt, &huge, 4);
  CUnit loaded;
  loaded.Create();
  stream.Seek(0);
  EXPECT_EQ(loaded.Load(stream), 0);
  EXPECT_TRUE(loaded.questItems.empty());
}

class UnitServerStateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    ASSERT_EQ(world.Create(), 1);
  }
  // The world is closed here, while the work folder, a member declared before it, still exists.
  void TearDown() override { world.Destroy(); }

  CUnit* MakeUnit() {
    auto* unit = dynamic_cast<CUnit*>(world.GetMapObjectManager()->CreateMapObject(kCodeHero));
    // The extra reference is the caller's, who must release it before the world is destroyed.
    if (unit) unit->AddRef();
    return unit;
  }
  CItem* MakeItem(int32_t key, int32_t kind) {
    CItem* item = NewItemOfKind(kind);
    // Keeps the item from counting as broken, since EquipArmor would refuse it.
    item->m_Durability = 5;
    // A saved unit refers to its items by key, so a load finds only items registered with the
    // manager.
    world.GetItemManager()->RegisterWithKey(key, item);
    return item;
  }

  CServerWorkFolder work;
  CWorldServer world;
};

TEST_F(UnitServerStateTest, FullStateRoundTripWithMissingItemsAndPlayers) {
  CUnitDatabaseScope units;
  CBaseManager* players = world.GetPlayerManager();
  auto* first = new CPlayer;
  auto* second = new CPlayer;
  // The world holds its players (it drops them when the game closes).
  players->RegisterWithKey(40, first);
  players->RegisterWithKey(41, second);
  first->AddRef();
  second->AddRef();
  CUnit* a = MakeUnit();
  ASSERT_NE(a, nullptr);
  CUnitServer* server = a->GetServer();
  ASSERT_NE(server, nullptr);
  const SUnitParams record = FixtureRecord();
  a->SetUnitParams(&record);
  a->SetName("Hrolf");
  // The second player, so a load that simply took the first one would be noticed.
  a->SetPlayer(second);
  a->SetEnemyMask(0x6);
  a->SetDiplomacyMask(0xF0F0);
  a->SetSide(3);
  a->SetAnimation(4, 254, 77, 1);
  a->SetMoveModes(1, 3);
  a->AddWeapon(MakeItem(501, kItemKindWeapon));
  a->AddSpell(MakeItem(502, kItemKindSpell));
  a->EquipArmor(MakeItem(503, kItemKindArmor));
  a->AddQuestItem(MakeItem(504, kItemKindQuest));
  a->AddQuestItem(MakeItem(505, kItemKindQuest));
  server->SelectWeapon(0);
  a->heightOffset = 0.5f;
  a->moveLayer = 2;
  a->size = 0.6f;
  a->outerRadius = 1.25f;
  a->statusValues[4] = 2.0f;
  a->SetUserWord(0);
  a->soundPrototype = 1;
  a->PlacePosition({10, 10, 0});
  server->route.StartStand(*a);
  for (int x = 21; x <= 24; ++x) server->route.route.push_back({int16_t(x), 20, 512, 0});
  server->route.SetPathOrder(24.5f, 20.5f);
  a->RestartWalk();
  // Set after the walk has started, as a recognisable value that the save has to carry.
  server->route.target = {1, 2, 3};

  CMemorySave stream;
  a->Save(stream);
  // Item 502 leaves the world before the load; the second quest item too.
  world.GetItemManager()->Unregister(502);
  // The first unit still holds both items; only the lookup by key fails from here on.
  world.GetItemManager()->Unregister(505);
  CUnit* b = MakeUnit();
  stream.Seek(0);
  ASSERT_EQ(b->Load(stream), 1);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());

  EXPECT_EQ(b->name, "Hrolf");
  EXPECT_EQ(b->player, second);
  // The saved unit and the loaded one now both belong to this player.
  EXPECT_EQ(second->m_Units.Size(), 2u);
  EXPECT_EQ(b->hostileSides, 0x6u);
  EXPECT_EQ(b->hostileFilter, 0xF0F0u);
  EXPECT_EQ(b->side, 3);
  EXPECT_EQ(b->animId, 4);
  EXPECT_EQ(b->animLoop, 254);
  EXPECT_EQ(b->animStart, 77);
  EXPECT_EQ(b->animFlags, 0) << "not saved";
  EXPECT_EQ(b->moveMode, 1);
  EXPECT_EQ(b->orderedMoveMode, 3);
  EXPECT_EQ(b->activeWeapon, 0);
  EXPECT_EQ(b->weaponToDraw, 0);
  // Both units point at the same item object, because the key is looked up rather than the item
  // copied.
  EXPECT_EQ(b->weapons[0].Get(), a->weapons[0].Get());
  EXPECT_EQ(b->spells[0].Get(), nullptr) << "a missing item leaves the slot empty";
  EXPECT_EQ(b->equipment[0].Get(), a->equipment[0].Get());
  ASSERT_EQ(b->questItems.size(), 2u);
  EXPECT_EQ(b->questItems[0].Get(), a->questItems[0].Get());
  EXPECT_EQ(b->questItems[1].Get(), nullptr) << "a missing quest item stays an empty entry";
  EXPECT_FLOAT_EQ(b->heightOffset, 0.5f);
  EXPECT_EQ(b->moveLayer, 2);
  EXPECT_FLOAT_EQ(b->size, 0.6f);
  EXPECT_FLOAT_EQ(b->outerRadius, 1.25f);
  EXPECT_FLOAT_EQ(b->statusValues[4], 2.0f);
  EXPECT_EQ(b->GetUserWord(), 0);
  EXPECT_EQ(b->soundPrototype, 1);
  EXPECT_EQ(std::memcmp(&b->info, &a->info, sizeof(a->info)), 0) << "rebuilt by RecalcParams";
  // The walker and the server's route.
  EXPECT_EQ(b->walker.waypoints, a->walker.waypoints);
  EXPECT_EQ(b->walker.corners, a->walker.corners);
  // The current piece of the walk is not restored but rebuilt at the next evaluation, so the two
  // walks are compared below at the same time.
  EXPECT_EQ(b->walker.segmentIndex, -1);
  EXPECT_EQ(b->GetServer()->route.route, server->route.route);
  EXPECT_FLOAT_EQ(b->GetServer()->route.target.z, 3.0f);
  const SWalkerState x = a->EvaluateWalk(40), y = b->EvaluateWalk(40);
  EXPECT_EQ(x.position.x, y.position.x);
  EXPECT_EQ(x.position.y, y.position.y);

  // Another world than the server world looks no player up.
  CObjectTestWorld other(true);
  auto* c = dynamic_cast<CUnit*>(other.Make(kCodeHero));
  ASSERT_NE(c, nullptr);
  stream.Seek(0);
  // Keys that find nothing in this world do not fail the load: it answers 1 and leaves the player
  // and the slots empty.
  ASSERT_EQ(c->Load(stream), 1);
  EXPECT_EQ(c->player, nullptr);
  EXPECT_EQ(c->weapons[0].Get(), nullptr);
  a->Release();
  b->Release();
}

}  // namespace
