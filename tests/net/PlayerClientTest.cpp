#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "audio/MusicSystem.h"
#include "foundation/ChatConnection.h"
#include "foundation/FatalError.h"
#include "foundation/LittleEndian.h"
#include "foundation/UpdateHistory.h"
#include "net/CSLink.h"
#include "net/ChatClient.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/MapObjectManager.h"
#include "objects/Object3D.h"
#include "objects/UnitServer.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "objects/UnitRoute.h"
#include "platform/TempFolder.h"
#include "render/GeometryManager.h"
#include "rules/Item.h"
#include "rules/ItemDatabase.h"
#include "rules/ItemManager.h"
#include "rules/SpellDatabase.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/world/ClientWorldFixture.h"
#include "world/SessionChatGame.h"

using namespace PlayerPackets;

namespace {

enum class ETransport { kLocalPair, kChatLink };

// A server player in the server world and the local player of the client
// world, joined by the in-process pair or, as a remote player is, by chat
// connections over two links whose streams the test carries across.
class PlayerClientTest : public testing::TestWithParam<ETransport> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.ok);
    // The server runs the zone it sends, as a host does: the client's zone
    // entry then finds the server's files already loaded.
    ASSERT_TRUE(f.work.MakeStoneZone());
    ASSERT_EQ(g_WorldServer.NewZone("zone.mpr", "zone.mob", "zone"), 1);
    server = static_cast<CPlayerManager*>(g_WorldServer.GetPlayerManager())->NewPlayer();
    client = static_cast<CPlayerManager*>(g_WorldClient.GetPlayerManager())->NewPlayer();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(dynamic_cast<CPlayerServer*>(server->GetSpecific()), nullptr);
    ASSERT_NE(dynamic_cast<CPlayerClient*>(client->GetSpecific()), nullptr);
    if (GetParam() == ETransport::kChatLink) {
      server->SetConnection(new CChatConnection(serverLink));
      client->SetConnection(new CChatConnection(clientLink));
    } else {
      CPtr<CConnection> serverEnd;
      CPtr<CConnection> clientEnd = CLocalConnection::CreatePair(serverEnd);
      server->SetConnection(serverEnd);
      client->SetConnection(clientEnd);
    }
  }
  void TearDown() override {
    for (CMapObject* object : objects) object->Release();
    if (server) {
      server->Detach();
      server->Release();
    }
    if (client) {
      client->Detach();
      client->Release();
    }
  }

  CPlayerServer& S() { return *static_cast<CPlayerServer*>(server->GetSpecific()); }
  CPlayerClient& C() { return *static_cast<CPlayerClient*>(client->GetSpecific()); }
  // What the link layer does between the steps: each link's outgoing bytes
  // reach the other, and both connections take them.
  void Carry() {
    if (GetParam() != ETransport::kChatLink) return;
    for (auto [from, to] : {std::pair{serverLink, clientLink}, std::pair{clientLink, serverLink}}) {
      const std::span<const uint8_t> out = from->PeekOutgoing();
      to->AppendReceived(out.data(), uint32_t(out.size()));
      from->DropOutgoing(uint32_t(out.size()));
    }
    for (CPlayer* player : {server, client})
      if (CConnection* connection = player->GetConnection()) connection->Flush();
  }
  void ServerStep(int expected = 1) {
    Carry();
    ASSERT_EQ(S().DispatchPackets(), expected);
  }
  void ClientReads() {
    ASSERT_EQ(S().FlushToClient(), 1);
    Carry();
    ASSERT_EQ(C().DispatchPackets(), 1) << C().m_Failure;
  }
  // One client step, one server step, and the client reads the answer.
  void Exchange() {
    C().Segment();
    ServerStep();
    ClientReads();
  }
  void LogIn() {
    Exchange();
    ASSERT_EQ(S().GetState(), CPlayerServer::kInZone);
    ASSERT_EQ(C().GetState(), CPlayerClient::kInZone);
  }
  // The server's packet creating the object with the body's fields, and the
  // object's full state.
  void QueueCreate(CMapObject* object, SObjectCreateBody body) {
    CMemorySave& out = S().Outgoing();
    out.Write(uint8_t(SC_ObjectCreate));
    body.key = object->GetKey();
    body.Write(out);
    CMemorySave& state = object->BuildFullState();
    out.Write(state.GetBuffer(), state.GetSize());
  }
  CMapObject* Stone(Vec3 at) { return Made(kCodeStone, at); }
  // A movement order as the host sends it after an effect: a difference
  // against an empty history.
  static CMemorySave OrderAsSent(const SUnitRoute& route) {
    CUpdateHistory history;
    history.Restart(true);
    route.Write(history);
    history.EndUpdate();
    return history.ReferenceDifference();
  }
  // A hero of the host sent to the client; its copy's half, or null.
  CUnitClientSpecific* HeroOnBothSides(Vec3 at, CUnit*& hero) {
    hero = dynamic_cast<CUnit*>(Made(kCodeHero, at));
    if (!hero) return nullptr;
    S().SendObjects({hero});
    ClientReads();
    CUnit* copy = g_WorldClient.GetUnit(hero->GetKey());
    return copy ? dynamic_cast<CUnitClientSpecific*>(copy->GetUnitHalf()) : nullptr;
  }
  CMapObject* Made(int32_t code, Vec3 at) {
    CMapObject* object = g_WorldServer.GetMapObjectManager()->CreateMapObject(code);
    EXPECT_NE(object, nullptr);
    object->AddRef();
    object->PlacePosition(at);
    objects.push_back(object);
    return object;
  }

  CClientWorldFixture f;
  CPtr<CCSLink> serverLink = new CCSLink, clientLink = new CCSLink;
  CPlayer* server = nullptr;
  CPlayer* client = nullptr;
  std::vector<CMapObject*> objects;
};

INSTANTIATE_TEST_SUITE_P(Transports, PlayerClientTest, testing::Values(ETransport::kLocalPair, ETransport::kChatLink),
                         [](const auto& info) {
                           return info.param == ETransport::kChatLink ? "ChatLink" : "LocalPair";
                         });

TEST_P(PlayerClientTest, AClientLogsInFollowsTheZoneAndReportsItLoaded) {
  LogIn();
  EXPECT_EQ(client->GetKey(), server->GetKey()) << "both worlds name the player alike";

  // The zone, then creations, updates and removals.
  CMemorySave zone = ZoneStatePacket("zone.mpr", "zone.mob");
  S().SendZoneData(zone);
  S().SetZoneSent();
  CMapObject* stone = Stone({8, 8, 0});
  S().SendObjects({stone});
  ClientReads();
  auto* copy = dynamic_cast<CMapObject*>(g_WorldClient.GetObject(stone->GetKey()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetKind(), stone->GetKind());
  EXPECT_EQ(client->m_KnownObjects.Find(stone->GetKey()), copy);

  C().SendZoneLoaded();
  C().Segment();
  ServerStep();
  EXPECT_EQ(S().GetState(), CPlayerServer::kInZone);
  EXPECT_EQ(S().m_PartyPlaced, 1);

  const float visual[3] = {0.5f, 0.25f, 2.0f};
  stone->SetVisualParams(visual);
  stone->MarkChanged(1);
  S().SendObjectUpdates({stone}, stone->m_ChangeStamp);
  // Other players are sent the same object in the same step (an update, or
  // a creation for one who sees it first): the step's changes are flushed
  // once, and the step block stays for them.
  const auto stepBlock = [&] {
    CMemorySave& block = stone->GetHistory().StepBlock();
    return std::vector<uint8_t>(block.GetBuffer(), block.GetBuffer() + block.GetSize());
  };
  const std::vector<uint8_t> step = stepBlock();
  ASSERT_FALSE(step.empty());
  S().SendObjectUpdates({stone}, stone->m_ChangeStamp);
  EXPECT_EQ(stepBlock(), step) << "a second player's update";
  S().SendObjects({stone});
  EXPECT_EQ(stepBlock(), step) << "a creation for a third";
  S().SendObjectUpdates({stone}, stone->m_ChangeStamp);
  EXPECT_EQ(stepBlock(), step);
  ClientReads();
  EXPECT_EQ(copy->GetVisual()[2], 2.0f);

  S().SendMaterialLevels({{3, 10, 1.5f, 0.25f}});
  ClientReads();
  ASSERT_EQ(g_WorldClient.m_MaterialLevels.Size(), 1u) << "the world keeps the water levels";
  EXPECT_EQ(g_WorldClient.m_MaterialLevels.m_Records[0].material, 3);
  EXPECT_EQ(g_WorldClient.m_MaterialLevels.m_Records[0].level, 1.5f);

  // A fight on the host turns the world's music to combat.
  S().Outgoing().Write(uint8_t(SC_PlayerUnits));
  SPlayerUnitsBody{0, -1, {}, 2, {}}.Write(S().Outgoing());
  ClientReads();
  EXPECT_EQ(g_WorldClient.m_CombatState, 2);
  EXPECT_EQ(client->GetFightState(), 2);

  S().SendObjectRemovals({stone});
  ClientReads();
  EXPECT_EQ(g_WorldClient.GetObject(stone->GetKey()), nullptr);
  EXPECT_TRUE(client->m_KnownObjects.Empty());
}

TEST_P(PlayerClientTest, ACreatedObjectWearsTheTexturesItsZoneGaveIt) {
  LogIn();
  CMapObject* board = Stone({2, 2, 0});
  CMapObject* plain = Stone({3, 3, 0});
  ASSERT_EQ(board->GetHalf()->GetClassId(), CMapObjectServer::kClassId);
  auto* half = static_cast<CMapObjectServer*>(board->GetHalf());
  half->textureName = "MainMenu00";
  half->skinName = "MainMenu00labels";
  static_cast<CMapObjectServer*>(plain->GetHalf())->skinName = "none";
  S().SendObjects({board, plain});
  ClientReads();
  struct SCase {
    CMapObject* object;
    const char *texture, *skin;
  } cases[] = {{board, "MainMenu00", "MainMenu00labels"}, {plain, "", ""}};
  for (const SCase& c : cases) {
    auto* copy = dynamic_cast<CMapObject*>(g_WorldClient.GetObject(c.object->GetKey()));
    ASSERT_NE(copy, nullptr);
    auto* drawn = dynamic_cast<CObject3DClientSpecific*>(copy->GetHalf3D());
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->m_TextureName, c.texture) << c.object->GetKey();
    EXPECT_EQ(drawn->m_SkinName, c.skin) << "\"none\" is no skin";
  }
}

TEST_P(PlayerClientTest, ACreatedScriptedObjectShowsThePartysStateOfIt) {
  LogIn();
  CMapObject* lamp = Stone({2, 2, 0});
  CMapObject* plain = Stone({3, 3, 0});
  lamp->SetScriptName("lamp");
  client->m_Party.m_Variables.Set(g_WorldClient.PartyVariableName("lamp"), 1.0f);
  S().SendObjects({lamp, plain});
  ClientReads();
  for (auto [object, lit] : {std::pair{lamp, true}, std::pair{plain, false}}) {
    auto* copy = dynamic_cast<CMapObject*>(g_WorldClient.GetObject(object->GetKey()));
    ASSERT_NE(copy, nullptr);
    auto* half = dynamic_cast<CMapObjectClientSpecific*>(copy->GetHalf());
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->questLight != nullptr, lit) << object->GetKey();
  }
}

// A party from the host brings the objects it names to the states it holds:
// a lamp lit before goes dark when the party says its quest is done.
TEST_P(PlayerClientTest, APartyFromTheHostSetsTheObjectsItNames) {
  LogIn();
  CMapObject* lamp = Stone({2, 2, 0});
  lamp->SetScriptName("lamp");
  const CString name = g_WorldClient.PartyVariableName("lamp");
  client->m_Party.m_Variables.Set(name, 1.0f);
  S().SendObjects({lamp});
  ClientReads();
  auto* copy = dynamic_cast<CMapObject*>(g_WorldClient.GetObject(lamp->GetKey()));
  ASSERT_NE(copy, nullptr);
  auto* half = dynamic_cast<CMapObjectClientSpecific*>(copy->GetHalf());
  ASSERT_NE(half, nullptr);
  ASSERT_NE(half->questLight, nullptr);
  // 2: the quest is done with it; 1: it is wanted again.
  for (float state : {2.0f, 1.0f}) {
    server->m_Party.m_Variables.Set(name, state);
    S().SendParty();
    ClientReads();
    EXPECT_EQ(half->questLight != nullptr, state == 1.0f) << state;
  }
}

// Briefing scenes show and hide units for every player: a shown unit has its
// colours pushed to white until hidden; a unit the player marked is left to
// the player's own marking.
TEST_P(PlayerClientTest, TheHostShowsAndHidesUnits) {
  LogIn();
  CMapObject* hero = Made(kCodeHero, {4, 4, 0});
  SObjectCreateBody body;
  body.kind = kCodeHero;
  body.figure = "unhuma";
  body.parts = {"bd"};
  QueueCreate(hero, body);
  ClientReads();
  CUnit* copy = g_WorldClient.GetUnit(hero->GetKey());
  ASSERT_NE(copy, nullptr);
  auto* drawn = dynamic_cast<CObject3DClientSpecific*>(copy->GetHalf3D());
  ASSERT_NE(drawn, nullptr);
  // How many colour pushes the unit's materials hold.
  auto pushes = [&] {
    size_t most = 0, materials = 0;
    for (const auto& group : drawn->m_Groups)
      for (const auto& use : group.materials) {
        ++materials;
        most = std::max(most, use.saved.size());
      }
    EXPECT_GT(materials, 0u);
    return most;
  };
  struct SStep {
    uint8_t mode;
    uint32_t flags;
    size_t pushes;
    const char* why;
  };
  const SStep steps[] = {
      {1, 0x100, 1, "shown"},
      {1, 0x100, 1, "shown once"},
      {0, 0x110, 1, "marked as well, lit once"},
      {2, 0x110, 1, "a marked unit stays"},
      {3, 0, 0, "every mark goes"},
      {2, 0, 0, "hiding what is not shown does nothing"},
      {0, 0x10, 1, "marked"},
      {1, 0x10, 1, "a marked unit is not shown on top"},
      {3, 0, 0, "unmarked"},
      {1, 0x100, 1, "shown"},
      {2, 0, 0, "hidden"},
  };
  for (const SStep& step : steps) {
    S().SendUnitFlag(step.mode, hero->GetKey());
    ClientReads();
    EXPECT_EQ(copy->m_Flags & 0x110, step.flags) << step.why;
    EXPECT_EQ(pushes(), step.pushes) << step.why;
  }
}

TEST_P(PlayerClientTest, FiguresWearTheirPrototypesHairWeaponAndSparks) {
  CUnitDatabase units = SampleUnits();
  units.prototypes[0].hairNumber = 3;
  units.prototypes[0].naturalWeaponClass = 5;
  units.prototypes[1].hairNumber = -1;
  CUnitDatabaseScope scope(units);
  LogIn();
  const CStringArray goblin = {"bd", "rh3.axeth00", "rh3.sword00", "rh3.pike00", "sling"};
  struct SCase {
    int32_t prototype;
    const char* figure;
    CStringArray parts;
    CStringArray shown;
  };
  const SCase cases[] = {
      {0, "unhuma", {"hr", "bd"}, {"bd", "hr.03"}},
      {1, "unhufe", {"hr", "bd"}, {"bd"}},
      {0, "unmogo", goblin, {"bd", "sling"}},
      {1, "unmogo", goblin, {"bd", "rh3.pike00"}},
      {0, "unmowi", {"bd"}, {"bd"}},
  };
  std::vector<CMapObject*> heroes;
  for (const SCase& c : cases) {
    CMapObject* hero = Made(kCodeHero, {4, 4, 0});
    SObjectCreateBody body;
    body.kind = kCodeHero;
    body.data = c.prototype;
    body.figure = c.figure;
    body.parts = c.parts;
    QueueCreate(hero, body);
    heroes.push_back(hero);
  }
  ClientReads();
  for (size_t i = 0; i < heroes.size(); ++i) {
    auto* copy = dynamic_cast<CMapObject*>(g_WorldClient.GetObject(heroes[i]->GetKey()));
    ASSERT_NE(copy, nullptr);
    CStringArray shown;
    for (const CString& name : {"hr", "hr.03", "bd", "rh3.axeth00", "rh3.sword00", "rh3.pike00", "sling"})
      if (copy->FindPartExact(name.c_str())) shown.push_back(name);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, cases[i].shown) << i;
    // Only the wisp sparks from its hand, at a twentieth of the emitter's size.
    const bool wisp = CString(cases[i].figure) == "unmowi";
    ASSERT_EQ(copy->m_Particles.size(), wisp ? 1u : 0u) << i;
    if (!wisp) continue;
    const CParticle& sparks = *copy->m_Particles[0];
    EXPECT_EQ(sparks.GetKind(), 0x204D);
    EXPECT_FLOAT_EQ(sparks.scale, 0.05f);
    EXPECT_EQ(sparks.attachPart, 0);
    EXPECT_EQ(sparks.attached, copy);
  }
}

// The host sends the parts of its figure that the zone chose for an object,
// and the client loads those alone (a human's hair as its prototype wears it).
TEST_P(PlayerClientTest, TheHostSendsThePartsItsZoneChoseOfAFigure) {
  CUnitDatabase units = SampleUnits();
  units.prototypes[0].hairNumber = 3;
  CUnitDatabaseScope scope(units);
  LogIn();
  CMapObject* hero = Made(kCodeHero, {4, 4, 0});
  hero->SetFigureName("unhuma");
  hero->SetUserWord(0);
  ASSERT_EQ(hero->GetHalf()->GetClassId(), CMapObjectServer::kClassId);
  static_cast<CMapObjectServer*>(hero->GetHalf())->partNames = {"hr", "bd"};
  S().SendObjects({hero});
  ClientReads();
  auto* copy = dynamic_cast<CMapObject*>(g_WorldClient.GetObject(hero->GetKey()));
  ASSERT_NE(copy, nullptr);
  CStringArray shown;
  for (const CString& name : {"hr", "hr.03", "bd", "rh3.axeth00", "rh3.sword00", "rh3.pike00", "sling"})
    if (copy->FindPartExact(name.c_str())) shown.push_back(name);
  EXPECT_EQ(shown, (CStringArray{"hr.03", "bd"}));
}

// A unit builds its parameters from its prototype, whatever the unit itself is
// called: "Rex" shows the same as a unit named after its prototype. The block
// after the create changes nothing, so what the units show is what they built.
TEST_P(PlayerClientTest, AUnitBuildsItsParametersFromItsPrototypeWhateverItsName) {
  CUnitDatabase units = SampleUnits();
  CUnitDatabaseScope scope(units);
  LogIn();
  const int32_t prototype = 1;
  std::vector<CUnit*> copies;
  for (const CString& name : {units.prototypes[prototype].name, CString("Rex")}) {
    CMapObject* hero = Made(kCodeHero, {4, 4, 0});
    SObjectCreateBody body;
    body.key = hero->GetKey();
    body.kind = kCodeHero;
    body.data = prototype;
    body.figure = "unhuma";
    body.parts = {"bd"};
    body.unitName = name;
    CMemorySave& out = S().Outgoing();
    out.Write(uint8_t(SC_ObjectCreate));
    body.Write(out);
    out.Write(uint16_t(0));  // no channel
    ClientReads();
    copies.push_back(g_WorldClient.GetUnit(hero->GetKey()));
    ASSERT_NE(copies.back(), nullptr) << name;
  }
  const CUnit& named = *copies[0];
  const CUnit& rex = *copies[1];
  EXPECT_GT(named.m_Stats.maxHitPoints, 0);
  EXPECT_EQ(rex.m_Stats.maxHitPoints, named.m_Stats.maxHitPoints);
  EXPECT_EQ(rex.m_Stats.maxMana, named.m_Stats.maxMana);
  EXPECT_EQ(std::memcmp(&rex.info, &named.info, sizeof rex.info), 0);
}

TEST_P(PlayerClientTest, AUnitTakesItsKindsOffsetAndSpeedsAndTheServersSoundPrototype) {
  CUnitDatabase units = SampleUnits();
  units.kinds[1].figureOffset = 0.25f;
  const float speeds[6] = {1.5f, 2.0f, 0.5f, 3.0f, 0.75f, 1.25f};
  for (int i = 0; i < 6; ++i) ToLittle(speeds[i], units.kinds[1].value36 + 4 * i);
  CUnitDatabaseScope scope(units);
  LogIn();
  auto* beast = dynamic_cast<CUnit*>(Made(kCodeHero, {4, 4, 0}));
  ASSERT_NE(beast, nullptr);
  ASSERT_EQ(g_WorldServer.GetMapObjectManager()->ApplyPrototype(*beast, "Beast"), 1);
  beast->SetSoundPrototype(2);  // speaks as a townsman: not its own prototype
  CMapObject* stone = Stone({5, 5, 0});
  S().SendObjects({beast, stone});
  ClientReads();
  auto* copy = dynamic_cast<CUnit*>(g_WorldClient.GetObject(beast->GetKey()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_Offset.x, 0.0f);
  EXPECT_EQ(copy->m_Offset.y, -0.25f);
  EXPECT_EQ(copy->m_Offset.z, 0.0f);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(copy->animationSpeeds[i], speeds[i]) << i;
  EXPECT_EQ(copy->soundPrototype, 2);
  // Every object, unit or not, registers its figure's lights once.
  for (CMapObject* sent : {static_cast<CMapObject*>(beast), stone}) {
    auto* object = dynamic_cast<CMapObject*>(g_WorldClient.GetObject(sent->GetKey()));
    ASSERT_NE(object, nullptr);
    auto* half = dynamic_cast<CObject3DClientSpecific*>(object->GetHalf3D());
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->m_LightRegistrations, 1) << sent->GetKey();
  }
}

TEST_P(PlayerClientTest, TheHostsCameraWeatherAndUnitMessagesReachTheirParts) {
  LogIn();
  CCamera camera;
  g_WorldClient.SetCamera(&camera);
  S().SendCamera({1, 2, 3}, {4, 5, 6}, 1);
  S().SendWeather(1, 40);
  ClientReads();
  EXPECT_TRUE(VectorEquals(camera.m_Position, {1, 2, 3}));
  Vec3 facing;
  camera.GetAxisZ(facing);
  const float third = 1.0f / std::sqrt(3.0f);
  EXPECT_NEAR(facing.x, third, 1e-5f) << "placed looking at the target";
  EXPECT_NEAR(facing.y, third, 1e-5f);
  EXPECT_NEAR(facing.z, third, 1e-5f);
  EXPECT_NE(camera.GetFlags() & CCamera::kFixed, 0u);
  camera.m_Views[6].zoom = 16;
  camera.m_Views[7].zoom = 17;
  CWeather& weather = g_WorldClient.GetWeather();
  EXPECT_EQ(weather.m_CurrentMode, 1) << "from no weather the rain starts at once";
  EXPECT_EQ(weather.m_FadeLength, 40.0f);
  // The look-at view choice picks a stored view; one zone has a fixed view.
  struct SLook {
    const char* zone;
    int32_t view;
    int32_t restored;
    float zoom;
  };
  for (const SLook& c : {SLook{"gz1g", 3, 6, 16.0f}, SLook{"gz1g", 0, 7, 17.0f}, SLook{"gz20g", 3, -1, 23.0f}}) {
    camera.m_Zoom = 0;
    client->m_Party.m_ZoneName = c.zone;
    S().SendPosition({7, 8, 0}, 1.5f, c.view);
    ClientReads();
    EXPECT_EQ(camera.m_LookAt.x, 7.0f) << c.zone << c.view;
    EXPECT_EQ(camera.m_Zoom, c.zoom) << c.zone << c.view << " restores view " << c.restored;
    EXPECT_NEAR(camera.m_Yaw.z, std::sin(0.75f), 1e-6f);
  }
  g_WorldClient.SetCamera(nullptr);

  // A stranger joining the group in a running mission is announced once; the
  // player's own hero is not.
  auto* hero = dynamic_cast<CUnit*>(Made(kCodeHero, {4, 4, 0}));
  auto* stranger = dynamic_cast<CUnit*>(Made(kCodeHero, {5, 5, 0}));
  ASSERT_TRUE(hero && stranger);
  hero->SetPlayer(server);
  S().SendObjects({hero, stranger});
  ClientReads();
  CUnit* heroCopy = g_WorldClient.GetUnit(hero->GetKey());
  CUnit* strangerCopy = g_WorldClient.GetUnit(stranger->GetKey());
  ASSERT_TRUE(heroCopy && strangerCopy);
  ASSERT_NE(heroCopy->GetPlayer(), nullptr);
  auto half = [](CUnit* unit) { return dynamic_cast<CUnitClientSpecific*>(unit->GetUnitHalf()); };
  client->m_ScreenId = 1;
  g_WorldClient.m_StepCounter = 1;
  for (int i = 0; i < 2; ++i) {
    CMemorySave& out = S().Outgoing();
    out.Write(uint8_t(SC_PlayerUnits));
    SPlayerUnitsBody{0, 0, {hero->GetKey(), stranger->GetKey()}, 0, {}}.Write(out);
    ClientReads();
  }
  EXPECT_EQ(half(strangerCopy)->announcements, 1);
  EXPECT_EQ(half(heroCopy)->announcements, 0);
  EXPECT_NE(heroCopy->m_Flags & kObjInUnitGroup, 0u) << "the group's units are marked";
  {
    CMemorySave& out = S().Outgoing();
    out.Write(uint8_t(SC_PlayerUnits));
    SPlayerUnitsBody{0, 0, {stranger->GetKey()}, 0, {}}.Write(out);
    ClientReads();
  }
  EXPECT_EQ(heroCopy->m_Flags & kObjInUnitGroup, 0u) << "a unit that left the group is not";
  EXPECT_NE(strangerCopy->m_Flags & kObjInUnitGroup, 0u);

  // A unit signal and an emptied quick slot reach the unit's half; the slot
  // leaves the hero's personage, a slot past the list is nothing.
  CItemShelf shelf;
  CPersonage& personage = client->m_Party.m_Personages.emplace_back();
  personage.unitKey = hero->GetKey();
  personage.quickItems.emplace_back(shelf.Make(kItemKindQuick, 0, 0));
  S().SendUnitSignal(stranger->GetKey());
  S().SendQuickSlotEmptied(hero->GetKey(), 1);
  S().SendQuickSlotEmptied(hero->GetKey(), 0);
  ClientReads();
  EXPECT_EQ(half(strangerCopy)->signals, 1);
  EXPECT_EQ(half(heroCopy)->itemShows, 2);
  EXPECT_EQ(half(heroCopy)->shownItem, -1);
  EXPECT_TRUE(personage.quickItems.empty());
  client->m_Party.m_Personages.clear();
  hero->SetPlayer(nullptr);
}

// A quest's variable from the host sets the party's and reaches the screens
// (the quest notice), its removal as the value 0; other variables stay with
// the party.
TEST_P(PlayerClientTest, AQuestVariableFromTheHostReachesTheScreens) {
  LogIn();
  CRecordingSessionServices* services = RecordedServices();
  ASSERT_NE(services, nullptr);
  services->questVariables.clear();
  S().SendVariable("q.gz1g.hunt", 2);
  S().SendVariable("z.gz1g", 2);
  S().SendRemoveVariable("q.gz1g.hunt.beast");
  ClientReads();
  EXPECT_EQ(client->m_Party.m_Variables.Get("q.gz1g.hunt"), 2.0f);
  EXPECT_EQ(client->m_Party.m_Variables.Get("z.gz1g"), 2.0f);
  ASSERT_EQ(services->questVariables.size(), 2u);
  EXPECT_EQ(services->questVariables[0], std::make_pair(CString("q.gz1g.hunt"), 2.0f));
  EXPECT_EQ(services->questVariables[1], std::make_pair(CString("q.gz1g.hunt.beast"), 0.0f));
}

TEST_P(PlayerClientTest, ALoneHerosKeyTravelsWithTheOwnAppearance) {
  LogIn();
  g_pChatClient = new CChatClient;
  auto* hero = dynamic_cast<CUnit*>(Made(kCodeHero, {4, 4, 0}));
  ASSERT_NE(hero, nullptr);
  // The host's units of this player join the client world's own player.
  CPlayer* own = g_WorldClient.GetLocalPlayer();
  ASSERT_NE(own, nullptr);
  own->m_Party.m_Personages.emplace_back().unitKey = hero->GetKey();
  hero->SetPlayer(server);
  CChatCAppear& appearance = *g_pChatClient->m_Appearance;
  const int32_t changes = appearance.m_ChangeNumber;
  S().SendObjects({hero});
  ClientReads();
  EXPECT_EQ(appearance.m_HeroKey, hero->GetKey());
  EXPECT_GT(appearance.m_ChangeNumber, changes);
  // Leaving the player: the appearance names no hero.
  g_WorldClient.GetUnit(hero->GetKey())->SetPlayer(nullptr);
  EXPECT_EQ(appearance.m_HeroKey, -1);
  g_pChatClient = nullptr;
  own->m_Party.m_Personages.clear();
  hero->SetPlayer(nullptr);
}

TEST_P(PlayerClientTest, TheClientOrdersItsOwnUnitAndNoOther) {
  LogIn();
  auto* hero = dynamic_cast<CUnit*>(Made(kCodeHero, {4, 4, 0}));
  auto* npc = dynamic_cast<CUnit*>(Made(kCodeHero, {6, 6, 0}));
  ASSERT_TRUE(hero && npc);
  for (CUnit* unit : {hero, npc}) {
    g_WorldServer.EnterWorld(unit, false);
    unit->GetServer()->ai.PushUMPlayer();
  }
  hero->SetPlayer(server);
  C().SendMoveUnits({npc->GetKey(), hero->GetKey()}, {10, 12, 0}, 0);
  C().SendUnitStance(npc->GetKey(), 3);
  C().Segment();
  ServerStep();
  const CUMPlayer* moved = hero->GetServer()->ai.GetPlayerMotivation();
  EXPECT_EQ(moved->orderKind, 1) << "the hero's player motivation took the move";
  EXPECT_EQ(moved->point.y, 12.0f);
  EXPECT_EQ(npc->GetServer()->ai.GetPlayerMotivation()->orderKind, 0);
  EXPECT_NE(npc->moveMode, 3) << "the stranger's stance is not the client's to set";
  hero->SetPlayer(nullptr);
}

// Before a quick item's order leaves, a throwing item (shape class 8) on the
// client loses the piece thrown; other items and empty stacks keep theirs.
TEST_P(PlayerClientTest, AThrownQuickItemLeavesTheClientsStackAsItsOrderGoes) {
  LogIn();
  g_ItemDatabase.quickItems.records.resize(2);
  g_ItemDatabase.quickItems.records[0].quickClass = 8;
  g_ItemDatabase.quickItems.records[1].quickClass = 5;
  auto* hero = dynamic_cast<CUnit*>(Made(kCodeHero, {4, 4, 0}));
  ASSERT_TRUE(hero);
  hero->SetPlayer(server);
  S().SendObjects({hero});
  ClientReads();
  CUnit* copy = g_WorldClient.GetUnit(hero->GetKey());
  ASSERT_TRUE(copy && copy->GetPlayer());
  CParty& party = copy->GetPlayer()->m_Party;  // the hero's items are its personage's
  CItemShelf shelf;
  CItem* knives = shelf.Make(kItemKindQuick, 0, 0);
  CItem* wand = shelf.Make(kItemKindQuick, 1, 0);
  knives->m_Count = 2;
  wand->m_Count = 2;
  CPersonage& personage = party.m_Personages.emplace_back();
  personage.unitKey = hero->GetKey();
  personage.quickItems.emplace_back(knives);
  personage.quickItems.emplace_back(wand);
  const int32_t key = hero->GetKey();
  const uint32_t start = C().Outgoing().GetSize();
  C().SendUseItemAtPoint(0, key, {6, 6, 0}, 0);
  EXPECT_EQ(knives->m_Count, 1) << "at a point";
  C().SendUseItemOnTarget(0, key, key, 0);
  EXPECT_EQ(knives->m_Count, 0) << "on a target";
  C().SendUseItemOnTarget(0, key, key, 0);
  EXPECT_EQ(knives->m_Count, 0) << "an empty stack stays empty";
  C().SendUseItemAtPoint(1, key, {6, 6, 0}, 0);
  C().SendUseItemOnTarget(1, key, key, 0);
  EXPECT_EQ(wand->m_Count, 2) << "a wand is no throwing item";
  C().SendUseItemAtPoint(0, key + 1000, {6, 6, 0}, 0);  // no such unit
  C().Outgoing().Seek(start);
  int orders = 0;
  while (C().Outgoing().GetRemaining() > 0) {
    const uint8_t id = C().Outgoing().Read<uint8_t>();
    if (id == CS_UnitOrderAtPoint) {
      SOrderAtPointBody body;
      ASSERT_TRUE(body.Read(C().Outgoing()));
      EXPECT_NE(uint32_t(body.order) & SOrderAtPointBody::kItemUse, 0u);
    } else if (id == CS_UnitOrderOnTarget) {
      SOrderOnTargetBody body;
      ASSERT_TRUE(body.Read(C().Outgoing()));
      EXPECT_NE(uint32_t(body.order) & SOrderAtPointBody::kItemUse, 0u);
    } else {
      break;
    }
    ++orders;
  }
  EXPECT_EQ(orders, 6) << "every order goes, whatever the count";
  party.m_Personages.clear();
  hero->SetPlayer(nullptr);
  g_ItemDatabase.Reset();
}

// What only a link shows: the bytes left on it.
using PlayerChatLinkTest = PlayerClientTest;
INSTANTIATE_TEST_SUITE_P(Transports, PlayerChatLinkTest, testing::Values(ETransport::kChatLink));

TEST_P(PlayerChatLinkTest, ADroppedPlayersLeftoverBytesDoNotReachTheNextLogin) {
  LogIn();
  // A fault, then a packet the server's half will never expand.
  C().Outgoing().Write(uint8_t(CS_Reserved55));
  ASSERT_EQ(C().FlushToServer(), 1);
  C().SendPause(1);
  ASSERT_EQ(C().FlushToServer(), 1);
  ServerStep(0);
  server->Detach();
  EXPECT_TRUE(serverLink->PeekReceived().empty());

  // A new client over the same server link logs in from scratch (the old
  // one takes the server's last packet first).
  Carry();
  client->Detach();
  clientLink = new CCSLink;
  client->SetConnection(new CChatConnection(clientLink));
  server->SetConnection(new CChatConnection(serverLink));
  LogIn();
}

// The chat session checks what a trader offers against the party the host
// holds for the player on the trader's link, while that player is here.
TEST_P(PlayerChatLinkTest, TheSessionFindsTheRemotePlayersPartyByItsLink) {
  CSessionChatGame game;
  EXPECT_EQ(game.FindPlayerParty(serverLink), nullptr) << "not logged in";
  LogIn();
  EXPECT_EQ(game.FindPlayerParty(serverLink), &server->m_Party);
  EXPECT_EQ(game.FindPlayerParty(clientLink), nullptr);
  EXPECT_EQ(game.FindPlayerParty(nullptr), nullptr);
  server->Detach();
  EXPECT_EQ(game.FindPlayerParty(serverLink), nullptr) << "its connection gone";
}

TEST_P(PlayerClientTest, AnUploadedPartyGoesBeforeTheLogin) {
  CUnitDatabaseScope units;  // the host's rules know the uploaded hero
  client->m_Party.Init();
  client->m_Party.AddPersonage("Hero", "Human Hero", "Hercules");
  C().m_UploadParty = 1;
  LogIn();
  EXPECT_NE(server->m_RosterKey, 0);
}

// The host tells the charge left in a party item: the client's copy takes it
// and recharges from there, step by step.
TEST_P(PlayerClientTest, AnItemsChargeFromTheHostReachesThePartysItemWhichRechargesThere) {
  ReadSampleRuleDatabases();
  LogIn();
  server->m_Party.Init();
  CItem* made = server->m_Party.m_ItemManager->CreateItem("spell container [heal]");
  ASSERT_NE(made, nullptr);
  made->m_MaxCharge = made->m_Charge = 10.0f;
  made->m_ChargeRate = 0.01f;
  CItem* held = server->m_Party.AddItem(made, true, false);
  ASSERT_NE(held, nullptr);
  S().SendParty();
  ClientReads();
  auto* copy = dynamic_cast<CItem*>(client->m_Party.m_ItemManager->Find(held->GetKey()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_Charge, 10.0f);
  EXPECT_TRUE(client->m_TrackedItems.empty()) << "a full item is not followed";

  held->m_Charge = 6.0f;
  server->TrackItem(held);
  ClientReads();
  EXPECT_EQ(copy->m_Charge, 6.0f);
  EXPECT_EQ(client->m_TrackedItems, std::vector<int32_t>{copy->GetKey()});
  client->StepTrackedItems();
  EXPECT_FLOAT_EQ(copy->m_Charge, 6.1f);
  g_ItemDatabase.Reset();
  g_SpellDatabase.Reset();
}

TEST_P(PlayerClientTest, ABadPacketFromTheHostEndsTheConnectionNotTheProgram) {
  LogIn();
  S().Outgoing().Write(uint8_t(SC_Error));  // no entry in the client's table
  ASSERT_EQ(S().FlushToClient(), 1);
  Carry();
  EXPECT_EQ(C().DispatchPackets(), 0);
  EXPECT_NE(C().m_Failure.find("Packet has no handler prevID=ff curID=11"), std::string::npos) << C().m_Failure;
  EXPECT_FALSE(client->GetConnection()->IsConnected());
}

// The host's hour and hour length are taken only when the client's clock
// stays a number with them; anything else is a bad packet, the connection
// ends and the clock keeps its hour.
TEST_P(PlayerClientTest, TheHostsTimeOfDayIsTakenOnlyWhenTheClockStaysANumber) {
  LogIn();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float hour, length;
    bool taken;
  } cases[] = {
      {13.5f, 60.0f, true}, {-3.0f, 0.0f, true}, {12.0f, -1.0f, true}, {nan, 60.0f, false},    {inf, 60.0f, false},
      {-inf, 0.0f, false},  {12.0f, nan, false}, {12.0f, inf, false},  {12.0f, 1e-45f, false},
  };
  for (const auto& c : cases) {
    g_WorldClient.SetHourLength(60.0f);
    g_WorldClient.SetTimeOfDay(6.0f);
    CMemorySave& in = C().IncomingStream();
    in.Clear();
    in.Write(uint8_t(SC_TimeOfDay));
    in.Write(c.hour);
    in.Write(c.length);
    in.Seek(0);
    EXPECT_EQ(C().DispatchMessages(), c.taken ? 1 : 0) << c.hour << " " << c.length;
    for (int frame = 0; frame < 2; ++frame, ++g_WorldClient.m_FrameNumber) {
      const float hour = g_WorldClient.GetHour();
      EXPECT_TRUE(std::isfinite(hour)) << c.hour << " " << c.length;
      if (frame == 0) EXPECT_NEAR(hour, c.taken ? c.hour : 6.0f, 0.01f) << c.hour << " " << c.length;
    }
  }
}

// A network game's host may name a model this client does not have: that
// ends the connection as bad host input, not the program.
TEST_P(PlayerClientTest, AModelTheHostNamesAndThisClientLacksEndsTheConnection) {
  LogIn();
  plat::TempFolder empty;
  g_WorldClient.SetAttachedObject(new CGeometryManager(nullptr, empty.GetPath()));
  g_pChatClient = new CChatClient;
  CMapObject* hero = Made(kCodeHero, {4, 4, 0});
  SObjectCreateBody body;
  body.kind = kCodeHero;
  body.figure = "ghost";  // no parts named: its link list names them
  QueueCreate(hero, body);
  ASSERT_EQ(S().FlushToClient(), 1);
  Carry();
  int dispatched = -1;
  const std::string fatal = FatalTextOf([&] { dispatched = C().DispatchPackets(); });
  g_pChatClient = nullptr;
  EXPECT_EQ(fatal, "");
  EXPECT_EQ(dispatched, 0);
  EXPECT_NE(C().m_Failure.find("Error during parsing update"), std::string::npos) << C().m_Failure;
  EXPECT_FALSE(client->GetConnection()->IsConnected());
  EXPECT_EQ(g_WorldClient.GetObject(hero->GetKey()), nullptr);
}

TEST_P(PlayerClientTest, NamesFromTheHostStayInTheirFolder) {
  LogIn();
  CMusicSystem& music = *g_WorldClient.GetMusicSystem();
  music.SetZoneMode("Zediv", 0);
  S().SendMusic("..\\..\\secret");
  ASSERT_EQ(S().FlushToClient(), 1);
  Carry();
  ASSERT_EQ(C().DispatchPackets(), 1);
  EXPECT_EQ(music.GetOneShot(), 0) << "no track outside the music folder";
  S().SendMusic("Battle1");
  CMemorySave& out = S().Outgoing();
  out.Write(uint8_t(SC_GoToZone));
  SZoneBody{"..\\evil", 0}.Write(out);
  ASSERT_EQ(S().FlushToClient(), 1);
  Carry();
  ASSERT_EQ(C().DispatchPackets(), 1);
  EXPECT_EQ(music.GetOneShot(), 1) << "a plain track plays";
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kNone);
}

TEST_P(PlayerClientTest, AnEffectCarriesTheRouteOrderThatFollowsIt) {
  LogIn();
  SUnitRoute route;
  route.SetPathOrder(10, 12);
  CMemorySave order = OrderAsSent(route);
  CUnit* hero = nullptr;
  CUnitClientSpecific* half = HeroOnBothSides({4, 4, 0}, hero);
  ASSERT_NE(half, nullptr);
  const int32_t objects = g_WorldClient.GetMapObjectManager()->GetInstanceCount();
  S().SendRouteMarks(hero->GetKey(), &order, 1, 2, 2, 1, 3);
  ClientReads();
  // The dots of a mode-2 route and the red cross at the destination.
  ASSERT_TRUE(half->orderDots && half->orderMark);
  EXPECT_EQ(half->orderDots->GetKind(), 0x2039);
  EXPECT_EQ(half->orderDots->extentX, 2.0f);
  EXPECT_EQ(half->orderDots->extentY, 3.0f);
  EXPECT_EQ(half->orderDots->attached, nullptr) << "the walker that laid them is gone";
  EXPECT_EQ(half->orderMark->GetKind(), 0x203B);
  EXPECT_EQ(half->orderMark->m_Position.y, 2.0f);
  EXPECT_EQ(g_WorldClient.GetMapObjectManager()->GetInstanceCount(), objects);
  // An order without a route: a green ring alone; the old marks stop.
  CSmartPtr<CParticle> oldMark = half->orderMark;
  S().SendRouteMarks(hero->GetKey(), nullptr, 1, 2, SEffectBody::kNoRoute, 0, 0);
  S().SendWorldValue(9);
  ClientReads();
  EXPECT_EQ(g_WorldClient.GetWorldValue(), 9) << "the effects' bodies were read exactly";
  EXPECT_FALSE(oldMark->IsEmitting());
  EXPECT_EQ(half->orderDots, nullptr);
  ASSERT_NE(half->orderMark, nullptr);
  EXPECT_EQ(half->orderMark->GetKind(), 0x203A);
}

TEST_P(PlayerClientTest, RouteDotsLieAlongTheOrderAhead) {
  LogIn();
  // A straight path along y = 4 from x = 4 to x = 10 (grid units doubled).
  SUnitRoute route;
  route.point[0] = 8;
  route.point[1] = 8;
  route.startTime = g_WorldClient.m_FrameNumber;
  route.SetPathOrder(20, 8);
  for (int16_t x = 8; x <= 20; ++x) route.route.push_back({x, 8, 512, 0});
  CMemorySave order = OrderAsSent(route);
  CUnit* hero = nullptr;
  CUnitClientSpecific* half = HeroOnBothSides({4, 4, 0}, hero);
  ASSERT_NE(half, nullptr);
  S().SendRouteMarks(hero->GetKey(), &order, 10, 4, 0, 0, 20);
  ClientReads();
  ASSERT_TRUE(half->orderDots);
  const auto& dots = half->orderDots->particles;
  ASSERT_GT(dots.size(), 3u) << "one dot a step ahead, not one dot where the walker stood";
  float lastX = 0;
  for (const SSingleParticle* dot : dots) {
    EXPECT_NEAR(dot->position.y, 4.0f, 0.01f);
    EXPECT_GE(dot->position.x, 3.9f);
    EXPECT_LE(dot->position.x, 10.0f);
    EXPECT_GT(dot->position.x, lastX) << "the dots run ahead along the path";
    lastX = dot->position.x;
  }
}

// A unit ordered on the host walks on the client: the order travels once,
// and at every later step the client's copy, placed at that step's time,
// stands where the host's unit stands, along the whole path and its turn.
TEST_P(PlayerClientTest, AUnitOrderedOnTheHostWalksTheSameTrajectoryOnTheClient) {
  LogIn();
  auto* hero = dynamic_cast<CUnit*>(Made(kCodeHero, {10, 10, 0}));
  ASSERT_NE(hero, nullptr);
  const SUnitParams record = FixtureRecord();
  hero->SetUnitParams(&record);
  S().SendObjects({hero});
  ClientReads();
  CUnit* copy = g_WorldClient.GetUnit(hero->GetKey());
  ASSERT_NE(copy, nullptr);

  // An L-shaped path (grid units are world units doubled): east, then north.
  SUnitRoute& order = *hero->GetRoute();
  order.Clear();
  order.point[0] = order.point[1] = 20;
  order.startTime = g_WorldServer.m_FrameNumber + 1;
  order.SetPathOrder(32, 26);
  for (int16_t x = 20; x <= 32; ++x) order.route.push_back({x, 20, 512, 0});
  for (int16_t y = 21; y <= 26; ++y) order.route.push_back({32, y, 512, 0});
  hero->RestartWalk();
  int32_t sent = -1;
  float farthest = 0;
  for (int step = 0; step < 1500; ++step) {
    const int32_t frame = ++g_WorldServer.m_FrameNumber;
    // The host's unit stands where its walker puts it.
    const SWalkerState state = hero->EvaluateWalk(float(frame));
    hero->PlacePosition({state.position.x * 0.5f, state.position.y * 0.5f, 0});
    if (hero->m_ChangeStamp != sent) {
      sent = hero->m_ChangeStamp;
      S().SendObjectUpdates({hero}, sent);
      ClientReads();
    }
    g_WorldClient.m_FrameNumber = frame;
    copy->UpdateSightRange(float(frame));
    ASSERT_NEAR(copy->m_Position.x, hero->m_Position.x, 0.01f) << "step " << step;
    ASSERT_NEAR(copy->m_Position.y, hero->m_Position.y, 0.01f) << "step " << step;
    farthest = std::max(farthest, std::hypot(copy->m_Position.x - 10.0f, copy->m_Position.y - 10.0f));
  }
  EXPECT_GT(farthest, 6.0f) << "the copy walked the path";
  EXPECT_NEAR(copy->m_Position.x, 16.0f, 0.05f);
  EXPECT_NEAR(copy->m_Position.y, 13.0f, 0.05f);
  const Vec3 facing = ObjectFacing(*copy);
  EXPECT_GT(facing.y, 0.99f) << "facing north at the end, where the path went";
}

}  // namespace
