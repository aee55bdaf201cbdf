#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "foundation/ChatConnection.h"
#include "foundation/Packet.h"
#include "net/CSLink.h"
#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/MemoryTransport.h"
#include "net/NetAddress.h"
#include "net/Player.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/script/ScriptLogCapture.h"
#include "rules/PartyRoster.h"
#include "tests/world/ServerWorldFixture.h"
#include "world/LinkJoins.h"
#include "world/NetDriver.h"
#include "world/ServerPlayerHalf.h"

using namespace PlayerPackets;

namespace {

// A client end of a server player: sends through a coder of its own and
// reads the server's packets through another.
struct SClientEnd {
  CPlayer* player = nullptr;
  CPtr<CConnection> serverEnd;
  CPtr<CConnection> end;
  CLzCompressor out, in;
  // A remote player's two links (none for the in-process pair), whose
  // streams the test carries across as the link layer would.
  CPtr<CCSLink> serverLink, clientLink;

  CPlayerServer& Half() const { return *static_cast<CPlayerServer*>(player->GetSpecific()); }
  void Send(const std::function<void(CMemorySave&)>& write) {
    CMemorySave message;
    write(message);
    ASSERT_TRUE(end->SendCompressed(message, out));
    Carry(clientLink, serverLink, serverEnd);
  }
  // The ids of the server's messages in the next packet: empty when none.
  CMemorySave Next() {
    Carry(serverLink, clientLink, end);
    CMemorySave message;
    if (end->HasMessages()) EXPECT_EQ(end->ReceiveCompressed(message, in), 1);
    message.Seek(0);
    return message;
  }
  // The bytes the server's flushes queued on its link, which the client then
  // reads away.
  uint32_t TakeQueued() {
    if (!serverLink) return 0;
    const uint32_t queued = serverLink->GetOutgoingWaiting();
    while (Next().GetSize() > 0) {
    }
    return queued;
  }
  static void Carry(CCSLink* from, CCSLink* to, CConnection* reader) {
    if (!from || !to) return;
    const std::span<const uint8_t> bytes = from->PeekOutgoing();
    to->AppendReceived(bytes.data(), uint32_t(bytes.size()));
    from->DropOutgoing(uint32_t(bytes.size()));
    if (reader) reader->Flush();
  }
};

// What a unit's AI holds of its player's orders, compared before and after
// a message.
struct SOrders {
  int32_t state = 0, wait = 0, kind = 0;
  float x = 0, y = 0;
  const CMapObject *attack = nullptr, *followed = nullptr, *action = nullptr;
  bool operator==(const SOrders&) const = default;
};
SOrders OrdersOf(CUnit* unit) {
  const CUnitAI& ai = unit->GetServer()->ai;
  const CUMPlayer* m = ai.GetPlayerMotivation();
  return {ai.m_State,        ai.m_Wait,
          m->orderKind,      m->point.x,
          m->point.y,        m->attackTarget.Get(),
          m->followed.Get(), ai.m_ActionTarget.Get()};
}

void WriteLogin(CMemorySave& s, int32_t version = kProtocolVersion, const char* name = "Roziv") {
  s.Write(uint8_t(CS_Login));
  SLoginBody body;
  body.version = version;
  SLoginBody::SetField(body.name, name);
  SLoginBody::SetField(body.password, "placeholder....");
  body.Write(s);
}

class PlayerServerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    ASSERT_EQ(world.Create(), 1);
  }
  void TearDown() override {
    for (SClientEnd& c : clients) {
      if (c.player) {
        c.player->Detach();
        c.player->Release();
      }
      if (c.end) c.end->Disconnect();
    }
    clients.clear();
    for (CUnit* unit : units) unit->Release();
    world.Destroy();
  }

  // A player over the in-process pair, or a remote one over a chat link
  // from 127.0.0.9.
  SClientEnd& Join(bool remote = false) {
    SClientEnd& c = clients.emplace_back();
    c.player = static_cast<CPlayerManager*>(world.GetPlayerManager())->NewPlayer();
    EXPECT_NE(c.player, nullptr);
    EXPECT_NE(dynamic_cast<CPlayerServer*>(c.player->GetSpecific()), nullptr);
    if (remote) {
      c.serverLink = new CCSLink;
      c.clientLink = new CCSLink;
      ParseNetAddress("127.0.0.9:4100", 0, c.serverLink->m_PeerAddress);
      c.serverEnd = new CChatConnection(c.serverLink);
      c.end = new CChatConnection(c.clientLink);
    } else {
      c.end = CLocalConnection::CreatePair(c.serverEnd);
    }
    c.player->SetConnection(c.serverEnd);
    return c;
  }
  SClientEnd& LoggedIn(bool remote = false) {
    SClientEnd& c = Join(remote);
    c.Send([](CMemorySave& s) { WriteLogin(s); });
    EXPECT_EQ(c.Half().DispatchPackets(), 1);
    EXPECT_EQ(c.Half().GetState(), CPlayerServer::kInZone);
    c.Next();
    return c;
  }
  CUnit* MakeUnit(CPlayer* owner, Vec3 at) {
    auto* unit = dynamic_cast<CUnit*>(world.GetMapObjectManager()->CreateMapObject(kCodeHero));
    EXPECT_NE(unit, nullptr);
    unit->AddRef();
    static const SUnitParams record = FixtureRecord();
    unit->SetUnitParams(&record);
    unit->PlacePosition(at);
    world.EnterWorld(unit, true);
    unit->UpdateMoveLayerAndRadius();
    if (owner) unit->SetPlayer(owner);
    // Orders reach a unit through its player motivation; an NPC gets one
    // too, so that an order that reached it would show.
    unit->GetServer()->ai.PushUMPlayer();
    units.push_back(unit);
    return unit;
  }

  // A game zone in play where the world makes the heroes of a party.
  void PlayZoneWithSampleHeroes() {
    CUnitDatabase kit = SampleUnits();
    kit.prototypes[0].firstWeapon = "none";  // the test keeps no item database
    kit.prototypes[0].spellList.clear();
    kinds.emplace(kit);
    world.SetZoneMode(CWorldServer::kZoneGame);
    world.m_ZoneInPlay = 1;
  }

  CServerWorkFolder work;
  CWorldServer world;
  std::deque<SClientEnd> clients;  // references stay valid as players join
  std::vector<CUnit*> units;
  std::optional<CUnitDatabaseScope> kinds;
};

TEST_F(PlayerServerTest, ALoginGetsItsReplyAndParty) {
  SClientEnd& c = Join();
  c.Send([](CMemorySave& s) { WriteLogin(s); });
  ASSERT_EQ(c.Half().DispatchPackets(), 1);
  EXPECT_EQ(c.Half().GetState(), CPlayerServer::kInZone);
  EXPECT_EQ(c.Half().FlushToClient(), 1);
  CMemorySave reply = c.Next();
  EXPECT_EQ(reply.Read<uint8_t>(), SC_LoginReply);
  EXPECT_EQ(reply.Read<int32_t>(), c.player->GetKey());
  EXPECT_EQ(reply.Read<uint8_t>(), SC_Party);
  CMemorySave image;
  ASSERT_TRUE(ReadLongBlock(reply, image));
  EXPECT_EQ(reply.GetRemaining(), 0u);
}

TEST_F(PlayerServerTest, TheTrafficLogGivesBothSizesOfAFlush) {
  SClientEnd& c = LoggedIn();
  c.player->m_LogTraffic = 1;
  c.Half().Outgoing().Clear();
  c.Half().Outgoing().Write(std::vector<uint8_t>(300, 7).data(), 300);
  CScriptLogCapture log;
  ASSERT_EQ(c.Half().FlushToClient(), 1);
  CPacket packet;
  ASSERT_TRUE(c.end->Receive(packet));
  EXPECT_TRUE(log.Has("server to client, size = 300 squeezed to " + std::to_string(packet.GetSize()) + "\n"))
      << log.Text();
}

TEST_F(PlayerServerTest, LoginTable) {
  struct SCase {
    const char* name;
    std::function<void(CMemorySave&)> write;
    int dispatched;  // what the dispatch returns
    int32_t state;   // the half's state after it
  };
  const SCase cases[] = {
      {"version 99", [](CMemorySave& s) { WriteLogin(s, 99); }, 0, CPlayerServer::kClosed},
      {"64 printable bytes", [](CMemorySave& s) { WriteLogin(s, 100, std::string(64, 'x').c_str()); }, 1,
       CPlayerServer::kInZone},
      {"an empty name", [](CMemorySave& s) { WriteLogin(s, 100, ""); }, 0, CPlayerServer::kClosed},
      {"a control character", [](CMemorySave& s) { WriteLogin(s, 100, "Ro\tziv"); }, 0, CPlayerServer::kClosed},
      {"a second login",
       [](CMemorySave& s) {
         WriteLogin(s);
         WriteLogin(s);
       },
       0, CPlayerServer::kClosed},
      {"a login cut short",
       [](CMemorySave& s) {
         s.Write(uint8_t(CS_Login));
         s.Write(int32_t(100));
       },
       0, CPlayerServer::kClosed},
  };
  for (const SCase& c : cases) {
    SClientEnd& end = Join();
    end.Send(c.write);
    EXPECT_EQ(end.Half().DispatchPackets(), c.dispatched) << c.name;
    EXPECT_EQ(end.Half().GetState(), c.state) << c.name;
  }

  // The wrong version gets one SC_Error with the message base's text, which
  // the flush of the drop carries; no reply.
  SClientEnd& old = clients.front();
  old.player->Detach();
  CMemorySave error = old.Next();
  EXPECT_EQ(error.Read<uint8_t>(), SC_Error);
  CString text;
  ASSERT_TRUE(ReadText(error, text));
  EXPECT_EQ(text, "The server runs game version 1.0; please join with the same version.");
  EXPECT_EQ(error.GetRemaining(), 0u) << "no reply, no detach after the close";
}

TEST_F(PlayerServerTest, BeforeTheLoginOnlyTheLoginAndAnUploadAreServed) {
  kinds.emplace();  // the host's rules: an upload is a hero of its player-hero records
  SClientEnd& c = Join();
  CUnit* hero = MakeUnit(c.player, {1, 1, 0});
  const SOrders before = OrdersOf(hero);
  c.Send([&](CMemorySave& s) {
    s.Write(uint8_t(CS_MoveUnits));
    SUnitsToPointBody{{hero->GetKey()}, 0, {5, 5, 0}}.Write(s);
    WriteLogin(s);  // ignored with the rest of the packet
  });
  EXPECT_EQ(c.Half().DispatchPackets(), 1);
  EXPECT_EQ(c.Half().GetState(), CPlayerServer::kAwaitingLogin);
  EXPECT_EQ(OrdersOf(hero), before);

  // An upload and a login in one packet are both served.
  CParty party;
  party.Init();
  party.AddPersonage("Hero", "Human Hero", "Hercules");
  c.Send([&](CMemorySave& s) {
    s.Write(uint8_t(CS_UploadParty));
    party.Save(s, true);
    WriteLogin(s);
  });
  EXPECT_EQ(c.Half().DispatchPackets(), 1);
  EXPECT_EQ(c.Half().GetState(), CPlayerServer::kInZone);
  EXPECT_NE(c.player->m_RosterKey, 0);
}

TEST_F(PlayerServerTest, GroupMovesGoToTheSendersOwnUnitsWithTheirDirections) {
  // On a walkable zone, each unit keeps its own place around the point.
  ASSERT_TRUE(work.MakeStoneZone());
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);
  SClientEnd& c = LoggedIn();
  CUnit* a = MakeUnit(c.player, {10, 10, 0});
  CUnit* b = MakeUnit(c.player, {12, 10, 0});
  CUnit* same = MakeUnit(c.player, {11, 10, 0});
  CUnit* npc = MakeUnit(nullptr, {11, 12, 0});
  for (uint8_t id : {CS_MoveUnits, CS_UnitsAtPoint}) {
    const float y = id == CS_MoveUnits ? 25.0f : 15.0f;
    c.Send([&](CMemorySave& s) {
      s.Write(id);
      SUnitsToPointBody{{a->GetKey(), npc->GetKey(), b->GetKey(), same->GetKey()}, 1, {20, y, 0}}.Write(s);
    });
    ASSERT_EQ(c.Half().DispatchPackets(), 1);
    const struct {
      CUnit* unit;
      float x;
    } expected[] = {{a, 19}, {b, 21}, {same, 20}};
    for (const auto& e : expected) {
      const SOrders o = OrdersOf(e.unit);
      EXPECT_EQ(o.kind, id == CS_MoveUnits ? 1 : 2) << int(id) << " (at a point: as a group)";
      EXPECT_EQ(o.state, kAIMoving) << int(id);
      EXPECT_FLOAT_EQ(o.x, e.x) << int(id) << " (on the centre: no offset)";
      EXPECT_FLOAT_EQ(o.y, y) << int(id);
    }
    EXPECT_EQ(OrdersOf(npc).kind, 0) << "an NPC in the list stays out of it";
  }
  // A lone unit goes to the point itself.
  c.Send([&](CMemorySave& s) {
    s.Write(uint8_t(CS_MoveUnits));
    SUnitsToPointBody{{b->GetKey()}, 0, {25, 25, 0}}.Write(s);
  });
  ASSERT_EQ(c.Half().DispatchPackets(), 1);
  EXPECT_FLOAT_EQ(OrdersOf(b).x, 25);
}

// The unit that uses an object is the nearest that can reach it, else the
// nearest of all.
TEST_F(PlayerServerTest, TheNearestUnitThatCanReachAnObjectUsesIt) {
  ASSERT_TRUE(work.MakeStoneZone());
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);
  SClientEnd& c = LoggedIn();
  // Off the map no path leads to the object. The units look towards -y and
  // come from +y; each case has a row of its own.
  const struct {
    const char* name;
    Vec3 near, far;
    bool nearActs;
  } cases[] = {
      {"both reach it", {2, 4, 0}, {2, 6, 0}, true},
      {"the nearer cannot", {-1, 11, 0}, {2, 14, 0}, false},
      {"neither can", {-3, 20, 0}, {-6, 20, 0}, true},
  };
  for (const auto& e : cases) {
    // A body to loot: a living unit would keep a player's unit, which
    // reaches further, off its own cell.
    CUnit* object = MakeUnit(nullptr, {2, e.far.y - 4, 0});
    SUnitAttack lethal;
    lethal.Init();
    lethal.hitResult = kHitRolled;
    object->GetServer()->ReceiveAttack(&lethal, nullptr, nullptr);
    ASSERT_TRUE(object->IsDead());
    CUnit* nearUnit = MakeUnit(c.player, e.near);
    CUnit* farUnit = MakeUnit(c.player, e.far);
    c.Send([&](CMemorySave& s) {
      s.Write(uint8_t(CS_UnitsUseObject));
      SUnitsUseObjectBody{{farUnit->GetKey(), nearUnit->GetKey()}, 0, 101013, -1, object->GetKey()}.Write(s);
    });
    ASSERT_EQ(c.Half().DispatchPackets(), 1) << e.name;
    EXPECT_EQ(OrdersOf(nearUnit).state == kAIUsingObject, e.nearActs) << e.name;
    EXPECT_EQ(OrdersOf(farUnit).state == kAIUsingObject, !e.nearActs) << e.name;
  }
}

// Each order of the protocol reaches the named unit's player motivation.
TEST_F(PlayerServerTest, OrdersReachTheUnitsPlayerMotivation) {
  SClientEnd& c = LoggedIn();
  CUnit* hero = MakeUnit(c.player, {1, 1, 0});
  CUnit* friendUnit = MakeUnit(c.player, {2, 1, 0});
  CUnit* npc = MakeUnit(nullptr, {3, 3, 0});
  const int32_t hk = hero->GetKey(), nk = npc->GetKey();
  const SOrders npcBefore = OrdersOf(npc);
  CUnitAI& ai = hero->GetServer()->ai;
  auto send = [&](const std::function<void(CMemorySave&)>& write) {
    ai.PushUMPlayer();
    ai.m_Wait = CUnitAI::kWaitIdle;
    c.Send(write);
    ASSERT_EQ(c.Half().DispatchPackets(), 1);
  };
  send([&](CMemorySave& s) {
    s.Write(uint8_t(CS_UnitsTarget));
    SUnitsTargetBody{{hk}, 0, 6, nk}.Write(s);
  });
  EXPECT_EQ(OrdersOf(hero).attack, npc);
  EXPECT_EQ(OrdersOf(hero).state, kAIAttacking);

  send([&](CMemorySave& s) {
    s.Write(uint8_t(CS_UnitOrderAtPoint));
    SOrderAtPointBody{2, hk, {5, 6, 0}, 0}.Write(s);
  });
  EXPECT_EQ(OrdersOf(hero).wait, 2) << "the order is the slot";

  send([&](CMemorySave& s) {
    s.Write(uint8_t(CS_UnitOrderOnTarget));
    SOrderOnTargetBody{3, hk, nk, 0}.Write(s);
  });
  EXPECT_EQ(OrdersOf(hero).wait, 3);
  EXPECT_EQ(OrdersOf(hero).action, npc);

  send([&](CMemorySave& s) {
    s.Write(uint8_t(CS_UnitsUseObject));
    SUnitsUseObjectBody{{hk}, 0, 101013, -1, nk}.Write(s);
  });
  EXPECT_EQ(OrdersOf(hero).state, kAIUsingObject);

  send([&](CMemorySave& s) {
    s.Write(uint8_t(CS_UnitFollow));
    WriteKeyInt(s, friendUnit->GetKey(), hk);
  });
  EXPECT_EQ(OrdersOf(friendUnit).followed, hero);
  send([&](CMemorySave& s) {
    s.Write(uint8_t(CS_UnitFollow));
    WriteKeyInt(s, friendUnit->GetKey(), -1);
  });
  EXPECT_EQ(OrdersOf(friendUnit).followed, nullptr) << "an unknown key ends the following";
  EXPECT_EQ(OrdersOf(npc), npcBefore) << "a target takes no order";
}

// The alert level: 1 while a unit is low on a condition value, 2 while one
// strikes or an enemy of the player that it perceives attacks it.
TEST_F(PlayerServerTest, TheAlertLevelRisesWithAFight) {
  SClientEnd& c = LoggedIn();
  CUnit* hero = MakeUnit(c.player, {1, 1, 0});
  CUnit* beast = MakeUnit(nullptr, {3, 1, 0});
  CUnitServer& half = *hero->GetServer();
  auto* aggression = new CUMAggression;
  aggression->target = hero;
  CUnitAI& beastAI = beast->GetServer()->ai;
  beastAI.AddMotivation(aggression);
  auto level = [&] {
    c.Half().BuildUnitGroup();
    c.Half().SendPlayerUnits(0);
    return c.Half().m_AlertLevel;
  };
  for (float& value : hero->statusValues) value = 5.0f;
  EXPECT_EQ(level(), 0);
  hero->statusValues[2] = 2.0f;
  EXPECT_EQ(level(), 1) << "a condition value at 2.0";

  half.order.state = kCmdAttack;
  EXPECT_EQ(level(), 2) << "an attack";
  half.order.state = kCmdMove;
  EXPECT_EQ(level(), 1);

  half.ai.m_Senses.m_Seen.emplace_back() = beast;
  const uint32_t bit = 1u << (uint32_t(c.player->GetId()) % 32u);
  const struct {
    const char* name;
    uint32_t hostile;
    bool current;
    int32_t expected;
  } watchers[] = {
      {"hostile to the player and attacking", bit, true, 2},
      {"not hostile to the player", ~bit, true, 1},
      {"hostile but not driven by its aggression", bit, false, 1},
  };
  for (const auto& w : watchers) {
    beast->hostileSides = w.hostile;
    beastAI.m_Current = w.current ? static_cast<CAIUnitMotivation*>(aggression) : nullptr;
    EXPECT_EQ(level(), w.expected) << w.name;
  }
  beastAI.m_Current = aggression;
  beast->hostileSides = bit;
  c.Half().m_ScriptGroup = {beast->GetKey()};
  c.Half().m_GroupMarker = 0;
  EXPECT_EQ(level(), 1) << "a unit outside the chosen group";
  beastAI.m_Current = nullptr;
}

// Each hostile message comes from a remote-like offender beside an honest
// player; the host runs on and the honest player is untouched.
TEST_F(PlayerServerTest, HostileClientTable) {
  SClientEnd& honest = LoggedIn();
  CUnit* honestHero = MakeUnit(honest.player, {0, 0, 0});
  CUnit* npc = MakeUnit(nullptr, {3, 3, 0});
  const int32_t hk = honestHero->GetKey(), nk = npc->GetKey();
  const float nan = std::numeric_limits<float>::quiet_NaN();

  enum EOutcome { kDropped, kIgnored };
  struct SCase {
    const char* name;
    std::function<void(CMemorySave&, int32_t own)> write;
    EOutcome outcome;
  };
  auto id = [](CMemorySave& s, uint8_t v) { s.Write(v); };
  const SCase cases[] = {
      {"unknown id", [&](CMemorySave& s, int32_t) { id(s, 200); }, kDropped},
      {"id 55", [&](CMemorySave& s, int32_t) { id(s, CS_Reserved55); }, kDropped},
      {"truncated order at point",
       [&](CMemorySave& s, int32_t own) {
         id(s, CS_UnitOrderAtPoint);
         s.Write(int32_t(1));
         s.Write(own);
       },
       kDropped},
      {"truncated order on target",
       [&](CMemorySave& s, int32_t own) {
         id(s, CS_UnitOrderOnTarget);
         s.Write(int32_t(1));
         s.Write(own);
       },
       kDropped},
      {"unit list cut midway",
       [&](CMemorySave& s, int32_t own) {
         id(s, CS_MoveUnits);
         s.Write(int32_t(3));
         s.Write(own);
       },
       kDropped},
      {"n = 0x7FFFFFFF",
       [&](CMemorySave& s, int32_t) {
         id(s, CS_UnitsTarget);
         s.Write(int32_t(0x7FFFFFFF));
       },
       kDropped},
      {"negative n",
       [&](CMemorySave& s, int32_t) {
         id(s, CS_MoveUnits);
         s.Write(int32_t(-5));
       },
       kDropped},
      {"a 2 GB party block",
       [&](CMemorySave& s, int32_t) {
         id(s, CS_PartyUpdate);
         s.Write(uint32_t(0xFFFFFFFFu));
       },
       kDropped},
      {"a second login", [&](CMemorySave& s, int32_t) { WriteLogin(s); }, kDropped},
      {"zone loaded in state 1", [&](CMemorySave& s, int32_t) { id(s, CS_ZoneLoaded); }, kDropped},
      {"return to zone in state 1", [&](CMemorySave& s, int32_t) { id(s, CS_ReturnToZone); }, kDropped},
      {"an upload after the login",
       [&](CMemorySave& s, int32_t) {
         CParty party;
         party.Init();
         party.AddPersonage("Hero", "Human Hero", "Hercules");
         id(s, CS_UploadParty);
         party.Save(s, true);
       },
       kDropped},
      {"a party update outside state 2",
       [&](CMemorySave& s, int32_t) {
         CMemorySave image;
         image.Write(uint8_t(9));
         id(s, CS_PartyUpdate);
         WriteLongBlock(s, image);
       },
       kIgnored},
      {"10000 copies of the honest hero",
       [&](CMemorySave& s, int32_t) {
         id(s, CS_MoveUnits);
         SUnitsToPointBody{std::vector<int32_t>(10000, hk), 0, {1, 1, 0}}.Write(s);
       },
       kIgnored},
      {"move naming the honest hero and an NPC",
       [&](CMemorySave& s, int32_t) {
         id(s, CS_UnitsAtPoint);
         SUnitsToPointBody{{hk, nk}, 0, {1, 1, 0}}.Write(s);
       },
       kIgnored},
      {"target order on the honest hero",
       [&](CMemorySave& s, int32_t) {
         id(s, CS_UnitsTarget);
         SUnitsTargetBody{{hk}, 0, 1, nk}.Write(s);
       },
       kIgnored},
      {"order at point for an NPC",
       [&](CMemorySave& s, int32_t) {
         id(s, CS_UnitOrderAtPoint);
         SOrderAtPointBody{1, nk, {1, 1, 0}, 0}.Write(s);
       },
       kIgnored},
      {"order on target for the honest hero",
       [&](CMemorySave& s, int32_t) {
         id(s, CS_UnitOrderOnTarget);
         SOrderOnTargetBody{1, hk, nk, 0}.Write(s);
       },
       kIgnored},
      {"mode, stance, follow and swarm of the honest hero",
       [&](CMemorySave& s, int32_t) {
         id(s, CS_UnitMode);
         WriteKeyByte(s, hk, 1);
         id(s, CS_UnitStance);
         WriteKeyByte(s, hk, 0);
         id(s, CS_UnitFollow);
         WriteKeyInt(s, hk, nk);
         id(s, CS_UnitSwarm);
         WriteKeyByte(s, hk, 0);
       },
       kIgnored},
      {"use object with the honest hero",
       [&](CMemorySave& s, int32_t) {
         id(s, CS_UnitsUseObject);
         SUnitsUseObjectBody{{hk}, 0, 1, -1, nk}.Write(s);
       },
       kIgnored},
      {"own unit to a non-finite point",
       [&](CMemorySave& s, int32_t own) {
         id(s, CS_UnitOrderAtPoint);
         SOrderAtPointBody{1, own, {nan, 0, 0}, 0}.Write(s);
         id(s, CS_MoveUnits);
         SUnitsToPointBody{{own}, 0, {0, nan, 0}}.Write(s);
       },
       kIgnored},
      {"own unit on an unknown target",
       [&](CMemorySave& s, int32_t own) {
         id(s, CS_UnitOrderOnTarget);
         SOrderOnTargetBody{1, own, 999999, 0}.Write(s);
         id(s, CS_UnitsUseObject);
         SUnitsUseObjectBody{{own}, 0, 1, -1, 999999}.Write(s);
       },
       kIgnored},
      {"travel to a zone that is not in the scenario",
       [&](CMemorySave& s, int32_t) {
         id(s, CS_TravelToZone);
         SZoneBody{"..\\..\\etc", 0}.Write(s);
       },
       kIgnored},
  };
  const int32_t honestMode = honestHero->moveMode;
  const int32_t honestSwarm = honestHero->swarm;
  CUnitAI& honestAI = honestHero->GetServer()->ai;
  for (const SCase& c : cases) {
    SClientEnd& offender = LoggedIn();
    CUnit* own = MakeUnit(offender.player, {5, 5, 0});
    const SOrders honestBefore = OrdersOf(honestHero), npcBefore = OrdersOf(npc), ownBefore = OrdersOf(own);
    offender.Send([&](CMemorySave& s) { c.write(s, own->GetKey()); });
    const int result = offender.Half().DispatchPackets();
    if (c.outcome == kDropped) {
      EXPECT_EQ(result, 0) << c.name;
    } else {
      EXPECT_EQ(result, 1) << c.name;
      EXPECT_EQ(OrdersOf(own), ownBefore) << c.name;
      EXPECT_EQ(offender.Half().GetState(), CPlayerServer::kInZone) << c.name;
    }
    EXPECT_EQ(OrdersOf(honestHero), honestBefore) << c.name;
    EXPECT_EQ(OrdersOf(npc), npcBefore) << c.name;
    EXPECT_EQ(honestHero->GetPlayer(), honest.player) << c.name;
    EXPECT_EQ(honestHero->moveMode, honestMode) << c.name;
    EXPECT_EQ(honestHero->swarm, honestSwarm) << c.name;
    EXPECT_EQ(honest.Half().GetState(), CPlayerServer::kInZone) << c.name;

    // The honest player's own order still goes through.
    honestAI.m_Wait = CUnitAI::kWaitIdle;
    honest.Send([&](CMemorySave& s) {
      s.Write(uint8_t(CS_UnitOrderAtPoint));
      SOrderAtPointBody{1, hk, {1, 2, 0}, 0}.Write(s);
    });
    EXPECT_EQ(honest.Half().DispatchPackets(), 1) << c.name;
    EXPECT_EQ(honestAI.m_Wait, 1) << c.name;
  }
}

TEST_F(PlayerServerTest, TheEndOfTheGameEndsItForTheClientOrBringsANetworkHeroBack) {
  SClientEnd& c = LoggedIn();
  CUnit* hero = MakeUnit(c.player, {1, 1, 0});
  CParty& party = c.player->m_Party;
  CPersonage& personage = *party.AddPersonage("Hero", "Human Hero", "Hercules");
  personage.unitKey = hero->GetKey();
  auto ids = [&] {
    std::vector<int> out;
    CMemorySave& stream = c.Half().Outgoing();
    stream.Seek(0);
    if (stream.GetRemaining()) out.push_back(stream.Read<uint8_t>());
    c.Half().Outgoing().Clear();
    return out;
  };

  c.Half().Outgoing().Clear();
  world.m_GameKind = CWorldServer::kGameSingle;
  c.Half().EndOfGame();
  EXPECT_EQ(ids(), std::vector<int>{SC_EndOfGame});
  c.Half().GameOver("Lost", "All");
  EXPECT_EQ(ids(), std::vector<int>{SC_GameOverText});

  world.m_GameKind = CWorldServer::kGameHosted;
  party.m_Money = 1005;
  personage.params.experience = 100;
  const float pool = personage.params.experiencePool;
  c.Half().m_PartyPlaced = 0;
  // The world places the party again: the hero comes back under its new key.
  PlayZoneWithSampleHeroes();
  CUnit* corpse = MakeUnit(nullptr, {2, 2, 0});
  hero->GetServer()->ai.m_Senses.m_Corpses.emplace_back() = corpse;
  c.Half().EndOfGame();
  CUnit* back = world.GetUnit(personage.unitKey);
  ASSERT_NE(back, nullptr);
  const auto& known = back->GetServer()->ai.m_Senses.m_Corpses;
  ASSERT_EQ(known.size(), 2u) << "the new hero knows the dead its old self knew, then that old self";
  EXPECT_EQ(known[0].Get(), corpse);
  EXPECT_EQ(known[1].Get(), hero);
  EXPECT_EQ(ids(), std::vector<int>{SC_UnitEvent}) << "the old hero's unit is told first";
  EXPECT_EQ(party.m_Money, 1005 - 101);
  EXPECT_EQ(personage.unitKey, hero->GetKey() + 1000000);
  EXPECT_EQ(personage.params.experiencePool, pool - 10.0f) << "a tenth of the experience is lost";
  EXPECT_EQ(c.Half().m_ViewPoint.z, CPlayerServer::kNoCameraTurn);
  EXPECT_EQ(c.Half().m_PartyPlaced, 1);
  EXPECT_TRUE(world.HasCorpseItems(hero->GetKey(), personage.unitKey));

  // The lone hero's corpse is among the objects of the player's units.
  c.Half().SendPlayerUnits(0);
  CMemorySave& stream = c.Half().Outgoing();
  stream.Seek(0);
  ASSERT_EQ(stream.Read<uint8_t>(), SC_PlayerUnits);
  SPlayerUnitsBody units;
  ASSERT_TRUE(units.Read(stream));
  EXPECT_EQ(units.extra, std::vector<int32_t>{hero->GetKey()});

  // Only what the hero earned since its creation is at stake: the starting
  // experience of its player-hero record is never lost.
  struct SCase {
    float start, experience, lost;
  } const cases[] = {{60, 100, 4}, {300, 100, 0}, {0, 50, 5}};
  for (const SCase& k : cases) {
    SPlayerHeroRecord record;
    record.prototypeName = "human hero";  // any letter case
    record.experience = k.start;
    g_unitDatabase.playerHeroes = {record};
    personage.params.experience = k.experience;
    personage.params.experienceSpent = 0;
    const float before = personage.params.experiencePool;
    c.Half().m_PartyPlaced = 0;
    c.Half().EndOfGame();
    EXPECT_FLOAT_EQ(before - personage.params.experiencePool, k.lost) << k.start << " " << k.experience;
  }
}

TEST_F(PlayerServerTest, APauseRequestIsOneOrZero) {
  SClientEnd& c = LoggedIn();
  c.Send([](CMemorySave& s) {
    s.Write(uint8_t(CS_Pause));
    s.Write(uint8_t(2));
  });
  ASSERT_EQ(c.Half().DispatchPackets(), 1);
  EXPECT_EQ(world.m_Paused, 1);
  c.Send([](CMemorySave& s) {
    s.Write(uint8_t(CS_Pause));
    s.Write(uint8_t(0));
  });
  ASSERT_EQ(c.Half().DispatchPackets(), 1);
  EXPECT_EQ(world.m_Paused, 0);
}

TEST_F(PlayerServerTest, AnUploadStoresOneHeroUnderAFreshKeyAndHeroKeySkipsKeysInUse) {
  kinds.emplace();  // the host's rules: an upload is a hero of its player-hero records
  CUnit* squatter = MakeUnit(nullptr, {0, 0, 0});
  CPlayerServer::s_HeroKeyCounter = squatter->GetKey();
  SClientEnd& c = Join();
  CParty party;
  party.Init();
  party.AddPersonage("Hero", "Human Hero", "Hercules");
  c.Send([&](CMemorySave& s) {
    s.Write(uint8_t(CS_UploadParty));
    party.Save(s, true);
  });
  ASSERT_EQ(c.Half().DispatchPackets(), 1);
  CParty stored;
  stored.Init();
  ASSERT_TRUE(g_PartyRoster.LoadStoredParty(c.player->m_RosterKey, stored));
  ASSERT_EQ(stored.m_Personages.size(), 1u);
  EXPECT_EQ(stored.m_Personages[0].unitKey, squatter->GetKey() + 1) << "the squatter's key was skipped";

  // Two heroes, or one that no player-hero record makes: refused, nothing
  // stored (the reasons' table is the party check's).
  const size_t storedCount = g_PartyRoster.m_StoredParties.size();
  for (const char* prototype : {"", "Beast"}) {
    SClientEnd& other = Join();
    CParty bad;
    bad.Init();
    bad.AddPersonage("Hero", "Human Hero", "Hercules");
    if (*prototype)
      bad.m_Personages[0].prototypeName = prototype;
    else
      bad.AddPersonage("Other", "Human Hero", "Ajax");
    other.Send([&](CMemorySave& s) {
      s.Write(uint8_t(CS_UploadParty));
      bad.Save(s, true);
    });
    EXPECT_EQ(other.Half().DispatchPackets(), 0) << prototype;
    EXPECT_EQ(g_PartyRoster.m_StoredParties.size(), storedCount) << prototype;
  }
}

TEST_F(PlayerServerTest, TheUnitGroupIsTheScriptsChoiceOrThePlayersOwnUnits) {
  SClientEnd& c = LoggedIn();
  CUnit* a = MakeUnit(c.player, {0, 0, 0});
  CUnit* b = MakeUnit(c.player, {1, 0, 0});
  CUnit* npc = MakeUnit(nullptr, {2, 0, 0});
  for (CUnit* unit : {a, b})
    for (float& value : unit->statusValues) value = 5;
  CPlayerServer& half = c.Half();
  // a sees a stranger, b noticed a corpse: both join the group, and the
  // corpse becomes known to a as well.
  CUnit* stranger = MakeUnit(nullptr, {3, 0, 0});
  CUnit* corpse = MakeUnit(nullptr, {4, 0, 0});
  a->GetServer()->ai.m_Senses.m_Seen.emplace_back() = stranger;
  b->GetServer()->ai.m_Senses.m_Corpses.emplace_back() = corpse;
  half.m_ScriptGroup = {npc->GetKey(), a->GetKey()};
  half.BuildUnitGroup();
  std::vector<int32_t> all = {a->GetKey(), b->GetKey(), npc->GetKey(), stranger->GetKey(), corpse->GetKey()};
  std::sort(all.begin(), all.end());
  EXPECT_EQ(half.m_UnitGroup, all);
  for (CUnit* unit : {a, b}) {
    const auto& corpses = unit->GetServer()->ai.m_Senses.m_Corpses;
    ASSERT_EQ(corpses.size(), 1u);
    EXPECT_EQ(corpses[0].Get(), corpse);
  }

  half.m_GroupMarker = 7;  // the script chose the group alone
  half.BuildUnitGroup();
  EXPECT_EQ(half.m_UnitGroup, (std::vector<int32_t>{npc->GetKey(), a->GetKey()}));
  EXPECT_EQ(half.m_GroupMarker, -1);

  b->statusValues[3] = 2.0f;  // at 2.0 a unit is low
  half.Outgoing().Clear();
  half.SendPlayerUnits(1);
  CMemorySave& out = half.Outgoing();
  out.Seek(0);
  ASSERT_EQ(out.Read<uint8_t>(), SC_PlayerUnits);
  SPlayerUnitsBody body;
  ASSERT_TRUE(body.Read(out));
  EXPECT_EQ(body.paused, 1);
  EXPECT_EQ(body.marker, -1);
  EXPECT_EQ(body.group.size(), 2u);
  EXPECT_EQ(body.alert, 1);
  EXPECT_TRUE(body.extra.empty());
}

TEST_F(PlayerServerTest, APartyUpdateInAScreenKeepsTheServersHeroesAndARemoteOneTheKnownGoods) {
  SClientEnd& c = LoggedIn();
  SClientEnd& far = LoggedIn(true);
  CParty& party = c.player->m_Party;
  party.AddPersonage("Hero", "Human Hero", "Hercules");
  const int32_t hero = party.m_Personages[0].unitKey;
  CParty& farParty = far.player->m_Party;
  farParty.AddPersonage("Hero", "Human Hero", "Hercules");
  farParty.m_Money = 50;
  auto update = [&](int32_t key, int32_t money, SClientEnd& to, uint8_t raise = 0) {
    CParty image;
    image.Init();
    CPersonage* imageHero = image.AddPersonage("Hero", "Human Hero", "Hercules");
    imageHero->unitKey = key;
    imageHero->params.skill[0] = uint8_t(imageHero->params.skill[0] + raise);
    image.m_Money = money;
    CMemorySave block;
    image.Save(block, false);
    to.Send([&](CMemorySave& s) {
      s.Write(uint8_t(CS_PartyUpdate));
      WriteLongBlock(s, block);
    });
  };
  for (SClientEnd* e : {&c, &far}) {
    e->Send([](CMemorySave& s) {
      s.Write(uint8_t(CS_EnterScreen));
      s.Write(int32_t(5));
    });
    ASSERT_EQ(e->Half().DispatchPackets(), 1);
    ASSERT_EQ(e->Half().GetState(), CPlayerServer::kInScreen);
  }
  update(hero, 40, c);
  ASSERT_EQ(c.Half().DispatchPackets(), 1);
  EXPECT_EQ(party.m_Money, 40);
  update(hero + 1, 50, c);  // another hero's key
  EXPECT_EQ(c.Half().DispatchPackets(), 0);
  EXPECT_EQ(party.m_Personages[0].unitKey, hero);
  EXPECT_EQ(party.m_Money, 40);
  // A remote client brings back no money that no trade handed it: the host
  // keeps its party and the client, and sends it the party it holds.
  const int32_t farHero = farParty.m_Personages[0].unitKey;
  update(farHero, 60, far);
  EXPECT_EQ(far.Half().DispatchPackets(), 1);
  EXPECT_EQ(farParty.m_Money, 50);
  update(farHero, 30, far);
  EXPECT_EQ(far.Half().DispatchPackets(), 1);
  EXPECT_EQ(farParty.m_Money, 30);
  // Nor a hero it raised: the host keeps its own.
  const uint8_t skill = farParty.m_Personages[0].params.skill[0];
  update(farHero, 20, far, 1);
  EXPECT_EQ(far.Half().DispatchPackets(), 1);
  EXPECT_EQ(farParty.m_Personages[0].params.skill[0], skill);
  EXPECT_EQ(farParty.m_Money, 30);

  // A finished trade: 20 gold given away, 5 received. An image that keeps
  // the gold it gave is refused, and the host pays the trade itself; one
  // within the trade is taken.
  CMemoryNetwork network;
  SetLinkTransportFactory(network.Factory());
  g_LinkServerPort = 0;
  g_pChatServer = new CChatServer(4);
  auto trade = [&](int64_t received, int64_t given) {
    STradeCredit& credit = g_pChatServer->m_TradeCredits[farHero];
    credit.money = received;
    credit.givenMoney = given;
  };
  trade(5, 20);
  update(farHero, 30, far);
  EXPECT_EQ(far.Half().DispatchPackets(), 1);
  EXPECT_EQ(farParty.m_Money, 15);
  trade(50, 20);
  update(farHero, 45, far);
  EXPECT_EQ(far.Half().DispatchPackets(), 1);
  EXPECT_EQ(farParty.m_Money, 45);
  EXPECT_TRUE(g_pChatServer->m_TradeCredits.empty()) << "each trade counted once";
  g_pChatServer = nullptr;
  SetLinkTransportFactory({});
  g_LinkServerPort = kDefaultServerPort;
}

// A remote client that traded in a screen and comes back to the zone without
// its party's image gets the party the host held back into the zone with the
// trade carried out on it: what it gave is not in two parties. One that sends
// the image first has the trade counted once.
TEST_F(PlayerServerTest, AReturnFromAScreenCarriesOutItsTradesOnThePartyPutBack) {
  ReadSampleRuleDatabases();
  CMemoryNetwork network;
  SetLinkTransportFactory(network.Factory());
  g_LinkServerPort = 0;
  g_pChatServer = new CChatServer(4);
  struct SCleanUp {
    ~SCleanUp() {
      g_pChatServer = nullptr;
      SetLinkTransportFactory({});
      g_LinkServerPort = kDefaultServerPort;
      g_SpellDatabase.Reset();
      g_ItemDatabase.Reset();
    }
  } cleanUp;
  SClientEnd& far = LoggedIn(true);
  CParty& party = far.player->m_Party;
  party.AddPersonage("Hero", "Human Hero", "Hercules");
  const int32_t hero = party.m_Personages[0].unitKey;
  const auto send = [&](uint8_t id, CMemorySave* image) {
    far.Send([&](CMemorySave& s) {
      s.Write(id);
      if (id == CS_EnterScreen) s.Write(int32_t(9));
      if (image) WriteLongBlock(s, *image);
    });
    ASSERT_EQ(far.Half().DispatchPackets(), 1);
  };
  for (const bool imageFirst : {false, true}) {
    party.ClearInventory();
    party.m_Money = 50;
    CSmartPtr<CItem> made = party.m_ItemManager->CreateItem("cap.iron");
    CItem* cap = made ? party.AddItem(made, true, false) : nullptr;
    ASSERT_NE(cap, nullptr);
    send(CS_EnterScreen, nullptr);
    ASSERT_EQ(far.Half().GetState(), CPlayerServer::kInScreen);
    // The trade: the cap and 20 gold went to the partner, 5 gold came.
    STradeCredit& credit = g_pChatServer->m_TradeCredits[hero];
    credit.money = 5;
    credit.givenMoney = 20;
    WriteTradeItem(*cap, credit.givenItems.emplace_back());
    if (imageFirst) {
      CParty traded;
      traded.CopyFrom(party);
      traded.ClearInventory();
      traded.m_Money = 35;
      CMemorySave image;
      traded.Save(image, false);
      send(CS_PartyUpdate, &image);
    }
    send(CS_ReturnToZone, nullptr);
    EXPECT_EQ(far.Half().GetState(), CPlayerServer::kInZone);
    EXPECT_EQ(party.m_Money, 35) << imageFirst;
    EXPECT_TRUE(party.m_Inventory.empty()) << "the cap is the partner's " << imageFirst;
    EXPECT_TRUE(g_pChatServer->m_TradeCredits.empty()) << imageFirst;
  }
  // A trade that finished while the player was back in the zone is carried
  // out on the party when it next enters a screen.
  g_pChatServer->m_TradeCredits[hero].money = 7;
  send(CS_EnterScreen, nullptr);
  EXPECT_EQ(party.m_Money, 42);
  EXPECT_TRUE(g_pChatServer->m_TradeCredits.empty());
}

}  // namespace

namespace {

// A party of one hero, as a client uploads it; `variables` shared variables
// with long names make its image as large as wanted.
void WriteUpload(CMemorySave& s, int variables = 0) {
  CParty party;
  party.Init();
  party.AddPersonage("Hero", "Human Hero", "Hercules");
  for (int i = 0; i < variables; ++i)
    party.m_Variables.Set("q.a_long_name_that_only_makes_the_image_large_" + std::to_string(i), 1.0f);
  s.Write(uint8_t(CS_UploadParty));
  party.Save(s, true);
}

// Hands over the connections given to it, as the chat driver hands over its
// links' connections.
class CHandOverDriver : public CLowLevelNetDriver {
 public:
  void Reset() override { m_New.clear(); }
  CObjectBase* Clone() const override { return new CHandOverDriver(*this); }
  bool IsRemote() override { return true; }
  void TakeConnections(CConnectionList& list) override {
    for (CPtr<CConnection>& c : m_New) list.emplace_back(c.Get());
    m_New.clear();
  }
  std::vector<CPtr<CConnection>> m_New;
};

}  // namespace

// What one remote client's packets cost the host, beside an honest player:
// the messages served in one step, the bytes one step queues on its link and
// the parties stored for it stay bounded, and a client that keeps asking for
// more than it may be served, or never logs in, is dropped within a known
// number of steps and named by its address in the net log.
TEST_F(PlayerServerTest, HostileClientCostTable) {
  kinds.emplace();  // the host's rules: an upload is a hero of its player-hero records
  using S = CPlayerServer;
  // A network game: a login takes the party its connection uploaded.
  world.m_GameKind = CWorldServer::kGameHosted;
  SClientEnd& honest = LoggedIn();
  CUnit* npc = MakeUnit(nullptr, {3, 3, 0});
  const int32_t nk = npc->GetKey();
  auto repeat = [](int n, uint8_t id, const std::function<void(CMemorySave&)>& body = nullptr) {
    return [=](CMemorySave& s, int32_t) {
      for (int i = 0; i < n; ++i) {
        s.Write(id);
        if (body) body(s);
      }
    };
  };
  struct SCase {
    const char* name;
    bool login;  // the offender logs in before the packet
    std::function<void(CMemorySave&, int32_t own)> write;
    int32_t steps;         // server steps run
    bool dropped;          // by the last of them
    int32_t mostMessages;  // served in one step
    int32_t served;        // in all the steps
    uint32_t mostQueued;   // bytes one step queued on the link, at most
  };
  const int32_t lag = S::kMaxBusySteps + 1;  // the step a flooding client is dropped at
  const int32_t cap = S::kMaxMessagesPerStep;
  const SCase cases[] = {
      // An empty party's image is a few dozen bytes: one per step.
      {"1600 party requests", true, repeat(1600, CS_RequestParty), lag, true, 1, lag, 256},
      {"1600 screen and return pairs", true,
       [](CMemorySave& s, int32_t) {
         for (int i = 0; i < 1600; ++i) {
           s.Write(uint8_t(CS_EnterScreen));
           s.Write(int32_t(5));
           s.Write(uint8_t(CS_ReturnToZone));
         }
       },
       lag, true, 2, 2 * lag, 512},
      {"1000 uses of an object", true,
       [&](CMemorySave& s, int32_t own) {
         for (int i = 0; i < 1000; ++i) {
           s.Write(uint8_t(CS_UnitsUseObject));
           SUnitsUseObjectBody{{own, own}, 0, 1, -1, nk}.Write(s);
         }
       },
       lag, true, 1, lag, 64},
      {"three steps' worth of pings", true, repeat(3 * cap, CS_UnitPing, [](CMemorySave& s) { WriteKeyInt(s, 1, 0); }),
       4, false, cap, 3 * cap, 64},
      {"pings for more steps than a client may lag", true,
       repeat((lag + 1) * cap, CS_UnitPing, [](CMemorySave& s) { WriteKeyInt(s, 1, 0); }), lag, true, cap, lag * cap,
       64},
      {"more plain bytes than a client sends", true,
       repeat(int(S::kMaxPacketSize / 9) + 1, CS_ClientState,
              [](CMemorySave& s) {
                s.Write(1.0f);
                s.Write(1.0f);
              }),
       1, true, 0, 0, 64},
      {"two uploads before the login", false,
       [](CMemorySave& s, int32_t) {
         WriteUpload(s);
         WriteUpload(s);
         WriteLogin(s);
       },
       1, true, 2, 2, 64},
      {"an upload and no login", false, [](CMemorySave& s, int32_t) { WriteUpload(s); }, S::kMaxLoginSteps + 1, true, 1,
       1, 64},
      // About 100 KB of shared variables come back with the login's party.
      {"a party whose image its link could not hold", false,
       [](CMemorySave& s, int32_t) {
         WriteUpload(s, 1800);
         WriteLogin(s);
       },
       1, true, 2, 2, 64},
  };
  const size_t storedBefore = g_PartyRoster.m_StoredParties.size();
  for (const SCase& c : cases) {
    SClientEnd& offender = c.login ? LoggedIn(true) : Join(true);
    CUnit* own = MakeUnit(offender.player, {5, 5, 0});
    offender.Send([&](CMemorySave& s) { c.write(s, own->GetKey()); });
    CScriptLogCapture log;
    const CString name = offender.player->PeerText();
    EXPECT_NE(name.find("(127.0.0.9:4100, "), CString::npos) << c.name << ": " << name;
    int32_t most = 0, served = 0;
    uint32_t mostQueued = 0, mostWaiting = 0;
    size_t mostStored = 0;
    bool dropped = false;
    for (int32_t step = 0; step < c.steps && !dropped; ++step) {
      dropped = offender.Half().DispatchPackets() == 0;
      most = std::max(most, offender.Half().MessagesThisStep());
      served += offender.Half().MessagesThisStep();
      mostWaiting = std::max(mostWaiting, offender.Half().WaitingBytes());
      mostStored = std::max(mostStored, g_PartyRoster.m_StoredParties.size());
      if (dropped) {
        world.DropPlayer(offender.player);  // as the server world's step does
        offender.player = nullptr;
      } else {
        offender.Half().FlushToClient();
      }
      mostQueued = std::max(mostQueued, offender.TakeQueued());
    }
    EXPECT_EQ(dropped, c.dropped) << c.name;
    EXPECT_EQ(most, c.mostMessages) << c.name;
    EXPECT_EQ(served, c.served) << c.name;
    EXPECT_LE(mostQueued, c.mostQueued) << c.name;
    EXPECT_LE(mostWaiting, S::kMaxPacketSize) << c.name << ": what waits for the next step";
    EXPECT_LE(mostStored, storedBefore + 1) << c.name << ": one party per connection";
    if (dropped) {
      EXPECT_TRUE(log.Has("Dropping player 0 " + name + ": ")) << c.name << "\n" << log.Text();
      EXPECT_TRUE(log.Has("Disconnecting player ")) << c.name;
      EXPECT_EQ(g_PartyRoster.m_StoredParties.size(), storedBefore) << c.name << ": the upload left with it";
    }
    // The honest player is served as before.
    honest.Send([&](CMemorySave& s) {
      s.Write(uint8_t(CS_ClientState));
      s.Write(7.0f);
      s.Write(8.0f);
    });
    EXPECT_EQ(honest.Half().DispatchPackets(), 1) << c.name;
    EXPECT_EQ(honest.Half().m_ViewPoint.x, 7.0f) << c.name;
  }
}

// In a network game a player's hero leaves the zone with it: players that
// join, enter the zone and leave, again and again, leave no hero behind.
TEST_F(PlayerServerTest, ANetworkPlayersHeroLeavesTheZoneWithIt) {
  world.m_GameKind = CWorldServer::kGameHosted;
  PlayZoneWithSampleHeroes();
  std::vector<int32_t> keys;  // of every hero the rounds made
  auto heroes = [&] {
    std::vector<CUnit*> units;
    for (int32_t key : keys)
      if (CUnit* unit = world.GetUnit(key)) units.push_back(unit);
    return units;
  };
  for (int round = 0; round < 5; ++round) {
    SClientEnd& c = Join(true);
    c.Send([](CMemorySave& s) {
      WriteUpload(s);
      WriteLogin(s);
    });
    ASSERT_EQ(c.Half().DispatchPackets(), 1);
    ASSERT_EQ(c.player->m_Party.m_Personages.size(), 1u);
    keys.push_back(c.player->m_Party.m_Personages[0].unitKey);
    c.Half().SetZoneSent();
    c.Send([](CMemorySave& s) { s.Write(uint8_t(CS_ZoneLoaded)); });
    ASSERT_EQ(c.Half().DispatchPackets(), 1);
    ASSERT_EQ(heroes().size(), 1u) << "round " << round;
    EXPECT_EQ(heroes()[0]->GetPlayer(), c.player) << "round " << round;
    world.DropPlayer(c.player);
    c.player = nullptr;
    EXPECT_TRUE(heroes().empty()) << "round " << round << ": the hero left with its player";
  }
}

// A chat link may open a new connection for each zone its player enters,
// but one that keeps opening them is refused until a while has passed.
TEST_F(PlayerServerTest, AChatLinkThatKeepsRejoiningIsRefused) {
  world.m_GameKind = CWorldServer::kGameHosted;
  CPtr<CCSLink> link = new CCSLink;
  ParseNetAddress("127.0.0.9:4100", 0, link->m_PeerAddress);
  CHandOverDriver driver;
  auto rejoin = [&] {
    for (CGameBase* player : world.Players()) world.DropPlayer(player);
    driver.m_New.emplace_back(new CChatConnection(link));
    world.AcceptConnections(&driver);
    return world.Players().size();
  };
  CScriptLogCapture log;
  for (int32_t i = 0; i < kMaxJoinsPerLink; ++i) EXPECT_EQ(rejoin(), 1u) << i;
  EXPECT_TRUE(log.Has("Accepted player 0 key ")) << log.Text();
  EXPECT_TRUE(log.Has(" (127.0.0.9:4100, no person)")) << log.Text();
  EXPECT_EQ(rejoin(), 0u) << "one rejoin too many";
  EXPECT_TRUE(log.Has("Refused a connection from 127.0.0.9:4100")) << log.Text();
  world.m_StepCounter += kJoinWindowSteps;
  EXPECT_EQ(rejoin(), 1u) << "a minute later";
  for (CGameBase* player : world.Players()) world.DropPlayer(player);
}

// A player that goes takes its placed party out of the zone in every game
// kind, but only while it plays there: in a screen its party holds the
// heroes already, and the zone has none of them left to give back.
TEST_F(PlayerServerTest, ADisconnectTakesThePartyOutOfTheZoneOnlyWhileItPlaysThere) {
  const struct {
    int32_t kind;
    bool inScreen;
    std::vector<int> sent;  // the ids of the last packet
  } cases[] = {
      {CWorldServer::kGameSingle, false, {SC_PartyUpdate, SC_Detach}},
      {CWorldServer::kGameHosted, false, {SC_PartyUpdate, SC_Party, SC_Detach}},
      {CWorldServer::kGameSingle, true, {SC_Detach}},
      {CWorldServer::kGameHosted, true, {SC_Detach}},
  };
  PlayZoneWithSampleHeroes();
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << k.kind << (k.inScreen ? " in a screen" : " in the zone"));
    world.m_GameKind = k.kind;
    SClientEnd& c = LoggedIn();
    CParty& party = c.player->m_Party;
    party.Clear(true);
    party.AddPersonage("Hero", "Human Hero", "Hercules");
    const int32_t key = party.m_Personages[0].unitKey;
    c.Half().SetZoneSent();
    c.Send([](CMemorySave& s) { s.Write(uint8_t(CS_ZoneLoaded)); });
    ASSERT_EQ(c.Half().DispatchPackets(), 1);
    ASSERT_NE(world.GetUnit(key), nullptr);
    if (k.inScreen) {
      c.Send([](CMemorySave& s) {
        s.Write(uint8_t(CS_EnterScreen));
        s.Write(int32_t(5));
      });
      ASSERT_EQ(c.Half().DispatchPackets(), 1);
      ASSERT_EQ(c.Half().GetState(), CPlayerServer::kInScreen);
    }
    c.Half().Outgoing().Clear();
    c.Next();

    c.Half().Disconnect();
    EXPECT_EQ(world.GetUnit(key), nullptr) << "no hero stays behind without its player";
    ASSERT_EQ(party.m_Personages.size(), 1u) << "the party keeps its hero";
    EXPECT_EQ(c.Half().m_PartyPlaced, k.inScreen ? 1 : 0);
    CMemorySave packet = c.Next();
    std::vector<int> ids;  // but the game time the zone adds to the party
    CMemorySave image;
    SVariableBody time;
    while (packet.GetRemaining() > 0) {
      const uint8_t id = packet.Read<uint8_t>();
      if (id == SC_SetVariable)
        ASSERT_TRUE(time.Read(packet));
      else
        ids.push_back(id);
      if (id == SC_Party || id == SC_PartyUpdate) ASSERT_TRUE(ReadLongBlock(packet, image));
    }
    EXPECT_EQ(ids, k.sent);
    // The records of where the heroes stood go with a reset.
    auto* half = dynamic_cast<CServerPlayerHalf*>(&c.Half());
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->m_Deploy.empty(), !k.inScreen);
    c.Half().Reset();
    EXPECT_TRUE(half->m_Deploy.empty());
    c.player->Detach();
    c.player->Release();
    c.player = nullptr;
  }
}

// A network hero whose unit is gone when its game ends: the party taken from
// the zone has no hero left to bring back.
TEST_F(PlayerServerTest, TheEndOfANetworkGameWithTheHerosUnitGoneBringsNoHeroBack) {
  world.m_GameKind = CWorldServer::kGameHosted;
  SClientEnd& c = LoggedIn();
  PlayZoneWithSampleHeroes();
  CParty& party = c.player->m_Party;
  // A name longer than a string keeps in place: read after its personage
  // went, it would be memory already given back.
  CPersonage& personage = *party.AddPersonage("Hero", "A Hero Of A Rather Long Prototype Name", "Hercules");
  personage.unitKey = 1234567;  // no unit has it
  c.Half().m_PartyPlaced = 1;
  c.Half().Outgoing().Clear();
  c.Half().EndOfGame();
  EXPECT_TRUE(party.m_Personages.empty());
  EXPECT_EQ(c.Half().m_PartyPlaced, 1) << "the party is placed again";
}

// The weapon choice and the movement mode of a unit go through its server
// half: a slot the unit has not is ignored, and a mode becomes the ordered
// one, which the unit's rules take up when it can move so.
TEST_F(PlayerServerTest, AWeaponChoiceAndAMovementModeGoThroughTheUnitsServerHalf) {
  SClientEnd& c = LoggedIn();
  CUnit* hero = MakeUnit(c.player, {1, 1, 0});
  CUnitServer& half = *hero->GetServer();
  const int32_t hk = hero->GetKey();
  auto send = [&](uint8_t id, uint8_t value) {
    half.idleCounter = 7;
    c.Send([&](CMemorySave& s) {
      s.Write(id);
      WriteKeyByte(s, hk, value);
    });
    ASSERT_EQ(c.Half().DispatchPackets(), 1);
  };
  send(CS_UnitMode, 2);
  EXPECT_EQ(hero->weaponToDraw, 2);
  EXPECT_EQ(half.idleCounter, 0) << "a choice wakes the unit";
  send(CS_UnitMode, 200);
  EXPECT_EQ(hero->weaponToDraw, 2) << "no weapon slot 200";

  const int32_t mode = hero->moveMode;
  send(CS_UnitStance, kModeSneak);
  EXPECT_EQ(hero->orderedMoveMode, kModeSneak);
  EXPECT_EQ(hero->moveMode, mode) << "the unit changes its mode in its own step";
  EXPECT_EQ(half.idleCounter, 0);
}
