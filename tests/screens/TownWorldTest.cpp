// The town over the real client world of a machine whose server world holds
// no player (a joined machine's base zone): the visibility marks act on the
// local client world, camera moves on the local camera, and the screen's
// update, topics and briefings run without a server player. And the town's
// orders on a real unit of a server world.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/BaseManager.h"
#include "foundation/TextManager.h"
#include "interface/Interface3D.h"
#include "objects/Unit.h"
#include "render/Camera.h"
#include "screens/TownScreen.h"
#include "net/ChatClient.h"
#include "net/Player.h"
#include "net/PlayerPackets.h"
#include "objects/MapObjectManager.h"
#include "objects/MapObjectRecords.h"
#include "objects/UnitClient.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitServer.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/screens/SessionScreenFixture.h"
#include "world/WorldServer.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/TextArchiveWriter.h"
#include "world/GameSession.h"
#include "world/PartyVars.h"

namespace {

TEST(TownWorldTest, WithoutAServerPlayerTheTownRunsOnTheClientWorldAlone) {
  CClientWorldFixture fixture;
  ASSERT_TRUE(fixture.ok);
  ASSERT_EQ(ServerFirstPlayer(), nullptr);
  SetTownWorld(nullptr);
  CCamera camera;
  g_WorldClient.SetCamera(&camera);
  const int32_t key = NameToKey("elder");
  auto* elder = dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(51, key));
  ASSERT_NE(elder, nullptr);
  elder->AddRef();
  elder->PlacePosition({12, 14, 0});
  g_WorldClient.AddObject(elder);

  ITownWorld& world = TownWorld();
  // The speaker's mouth moves while the town says so and closes when it stops.
  auto* lips = dynamic_cast<CUnitClientSpecific*>(elder->GetUnitHalf());
  ASSERT_NE(lips, nullptr);
  world.SetLips(key, true);
  EXPECT_EQ(lips->mouthAnimating, 1);
  lips->mouthFrame = 1;
  world.SetLips(key, false);
  EXPECT_EQ(lips->mouthAnimating, 0);
  EXPECT_EQ(lips->mouthFrame, 0) << "closed again";

  world.SendUnitFlag(0, key);
  const auto shown = [key] {
    const std::vector<int32_t>& list = g_WorldClient.GetVisibleList();
    return std::count(list.begin(), list.end(), key);
  };
  EXPECT_EQ(shown(), 1);
  world.SendUnitFlag(1, key);
  world.SendUnitFlag(2, key);
  EXPECT_EQ(shown(), 1) << "news marks change nothing here";
  world.SendUnitFlag(3, 0);
  EXPECT_TRUE(g_WorldClient.GetVisibleList().empty()) << "none visible";

  world.SendCamera({1, 2, 30}, {12, 14, 0}, 1);
  EXPECT_EQ(camera.m_Position.x, 1.0f);
  EXPECT_EQ(camera.m_Position.z, 30.0f);
  EXPECT_NE(camera.m_Flags & CCamera::kFixed, 0u);
  world.SendPosition({20, 21, 0});
  EXPECT_EQ(camera.m_LookAt.x, 20.0f);
  EXPECT_EQ(camera.m_LookAt.y, 21.0f);

  // A network game: the screen's frame, the elder's topics and a whole
  // briefing run on the client world alone.
  CTextArchiveWriter texts;
  ASSERT_TRUE(texts.AddText("briefing brief1", "The word\r\n#show elder\r\n#phrase elder 1\r\nWelcome.\r\n"));
  ASSERT_TRUE(texts.WriteFile("res\\townfixture.res"));
  ASSERT_TRUE(g_WorldClient.GetTextManager()->AddArchive("res\\townfixture.res"));
  auto* hero = dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(51, 77));
  ASSERT_NE(hero, nullptr);
  hero->AddRef();
  hero->PlacePosition({10, 14, 0});
  g_WorldClient.AddObject(hero);
  g_pChatClient = new CChatClient;
  ASSERT_TRUE(g_GameSession.IsNetworkGame());
  CParty* party = g_GameSession.GetParty();
  ASSERT_NE(party, nullptr);
  SetPartyVar(*party, "b.elder.brief1", 1);

  itest::CFakeHost host;
  MakeInterface3D(&host);
  g_Interface3D->SetScreenSize(800, 600);
  auto* town = new CI3DScreenBase(g_Interface3D);
  g_Interface3D->PushScreen(town, false, false);
  town->Update();
  town->BuildTopics(key);
  EXPECT_EQ(town->m_Topics, CStringArray{"brief1"});
  town->m_pLeader = hero;
  town->m_LeaderKey = hero->GetKey();
  town->StartBriefing("brief1");
  EXPECT_EQ(town->m_State, CI3DScreenBase::kEnding) << "one phrase";
  EXPECT_NE(town->m_Text.find("Welcome."), CString::npos);
  town->EndBriefing();
  EXPECT_EQ(town->m_State, CI3DScreenBase::kIdle);
  EXPECT_EQ(ServerFirstPlayer(), nullptr);
  DestroyInterface3D();

  g_pChatClient = nullptr;
  g_WorldClient.SetCamera(nullptr);
  hero->Release();
  elder->Release();
}

// In the base zone every player's lone hero holds the same key, each in a
// world of its own: the local world's unit under that key is the viewer's
// hero, so each face is the hero its person names.
TEST(TownWorldTest, EachFaceIsTheHeroItsPersonNames) {
  CClientWorldFixture fixture;
  ASSERT_TRUE(fixture.ok);
  CUnitDatabaseScope units;
  SetTownWorld(nullptr);
  auto* mine = dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(kCodeHero, kBaseZoneHeroKey));
  ASSERT_NE(mine, nullptr);
  mine->AddRef();
  mine->SetPrototypeByName("Human Heroine");
  g_WorldClient.AddObject(mine);
  g_pChatClient = new CChatClient;
  const auto person = [](const char* player, const char* hero, int32_t number) {
    CChatPerson* p = new CChatPerson;
    p->m_PlayerName = player;
    p->m_HeroName = hero;
    p->m_HeroKey = kBaseZoneHeroKey;
    p->m_PersonNumber = number;
    g_pChatClient->m_Persons.emplace_back(p);
    return p;
  };
  person("Aldric", "Human Hero", 1);
  CChatClientState* own = new CChatClientState;
  own->m_Person = person("Brenna", "Human Heroine", 2);
  g_pChatClient->m_OwnState = own;

  std::vector<STownPerson> faces;
  TownWorld().GetSessionPersons(faces);
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].name, "Brenna");
  EXPECT_EQ(faces[0].prototype, "Human Heroine");
  EXPECT_EQ(faces[1].name, "Aldric");
  EXPECT_EQ(faces[1].prototype, "Human Hero") << "not the viewer's hero under the same key";

  g_pChatClient = nullptr;
  mine->Release();
}

}  // namespace

namespace {

// The town's orders on a real hero of a new game's server world. The rule
// databases are read here: the hero's kit names the sample's spells and
// items, whatever an earlier test of the process left loaded.
class TownServerTest : public SessionScreenTest {
 protected:
  void SetUp() override {
    SessionScreenTest::SetUp();
    ReadSampleRuleDatabases();
  }
  void TearDown() override {
    SessionScreenTest::TearDown();
    g_ItemDatabase.Reset();
    g_SpellDatabase.Reset();
  }

  CUnitDatabaseScope units;
};

TEST_F(TownServerTest, TheOrdersReachTheServerHalfOfARealUnit) {
  StartInA();
  SetTownWorld(nullptr);
  // A person of side 0 placed as a zone places its units.
  CMEUnit record;
  record.id = 900;
  record.factoryType = g_unitDatabase.GetUnitKindByName("Human Hero");
  record.unitPrototype = "Human Hero";
  record.figureName = "unhuma";
  record.position = {20, 20, g_WorldServer.GetGroundHeight(20, 20)};
  record.logicCount = 1;
  record.logic[0].logicType = 4;
  ASSERT_NE(g_WorldServer.AddObject(record), -1);
  const int32_t key = 900;
  ITownWorld& world = TownWorld();
  CUnitServer* server = world.GetServerUnit(key);
  ASSERT_NE(server, nullptr);
  // Its first step takes the standing order it was made with.
  server->StepCommands();
  CI3DScreenBase town(g_Interface3D);
  auto* unit = dynamic_cast<CUnit*>(g_WorldServer.GetObject(key));
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(town.IsPersonTalkable(unit))
      << "standing: order " << server->order.state << " next " << server->next.state;
  EXPECT_TRUE(world.WalksInTown(key));

  // Put at once, it faces the way it was given: against its Y axis.
  Vec3 start{}, axis{};
  ASSERT_TRUE(world.GetUnitPlace(key, start, axis));
  const Vec3 spot = {start.x + 1, start.y + 1, start.z};
  world.PlaceUnit(key, spot, {0.6f, 0.8f, 0});
  Vec3 placed{};
  ASSERT_TRUE(world.GetUnitPlace(key, placed, axis));
  EXPECT_EQ(placed.x, spot.x);
  EXPECT_EQ(placed.y, spot.y);
  EXPECT_NEAR(-axis.x, 0.6f, 1e-5f);
  EXPECT_NEAR(-axis.y, 0.8f, 1e-5f);

  // The prototype's portrait size and height set the briefing's talk
  // distance and look-at height.
  const int32_t kept = unit->GetUserWord();
  unit->SetUserWord(int32_t(g_unitDatabase.prototypes.size()));
  SUnitPrototype& prototype = g_unitDatabase.prototypes.emplace_back();
  prototype.portraitSize = 1.5f;
  prototype.portraitHeight = 2.25f;
  EXPECT_EQ(world.PrototypeValue(key, 0), 1.5f);
  EXPECT_EQ(world.PrototypeValue(key, 1), 2.25f);
  EXPECT_EQ(world.PrototypeValue(-5, 0), 0.0f) << "no unit";
  g_unitDatabase.prototypes.pop_back();
  unit->SetUserWord(kept);

  world.CommandMove(key, {start.x + 3, start.y, 0}, false);
  EXPECT_EQ(server->next.state, kCmdMove);
  EXPECT_FALSE(town.IsPersonTalkable(unit)) << "a walking person is not talked to";

  // The visibility mark goes out through the server's first player.
  CPlayer* made = nullptr;
  CPlayer* player = ServerFirstPlayer();
  if (!player) player = made = g_WorldServer.GetPlayerManager()->NewPlayer();
  ASSERT_NE(player, nullptr);
  CPlayerSpecific* half = player->GetSpecific();
  ASSERT_NE(half, nullptr);
  half->Outgoing().Clear();
  world.SendUnitFlag(1, key);
  CMemorySave& sent = half->Outgoing();
  sent.Seek(0);
  EXPECT_EQ(sent.Read<uint8_t>(), SC_UnitVisibility);
  EXPECT_EQ(sent.Read<uint8_t>(), 1);
  EXPECT_EQ(sent.Read<int32_t>(), key);
  if (made) made->Release();
}

TEST_F(TownServerTest, ATownsmansPrototypePlacesTheTalkAndItsAnimationPlayedOnceEndsInAGesture) {
  StartInA();
  // The real town's world, its gestures seen on their way.
  struct CRecordingTown : ITownWorld {
    std::vector<int32_t> played;
    void PlayAnimation(int32_t key, int32_t number) override {
      played.push_back(number);
      ITownWorld::PlayAnimation(key, number);
    }
  } recording;
  SetTownWorld(&recording);
  const int32_t key = NameToKey("smith");
  CMEUnit record;
  record.id = key;
  record.factoryType = g_unitDatabase.GetUnitKindByName("Townsman");
  record.unitPrototype = "Townsman";
  record.figureName = "unhuma";
  record.position = {20, 20, g_WorldServer.GetGroundHeight(20, 20)};
  ASSERT_NE(g_WorldServer.AddObject(record), -1);
  CUnitServer* server = TownWorld().GetServerUnit(key);
  auto* unit = dynamic_cast<CUnit*>(g_WorldServer.GetObject(key));
  ASSERT_TRUE(server && unit);
  // The sample's prototype, read back from its file, moves the talk and the shots.
  EXPECT_EQ(TownWorld().PrototypeValue(key, 0), 0.5f);
  EXPECT_EQ(TownWorld().PrototypeValue(key, 1), 1.6f);
  EXPECT_EQ(TownWorld().PrototypeValue(key + 1, 1), 0.0f) << "no unit, no values";
  // The client world shows it: the town can make it an actor.
  auto* shown = dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(51, key));
  ASSERT_NE(shown, nullptr);
  shown->AddRef();
  g_WorldClient.AddObject(shown);

  auto* town = new CI3DScreenBase(g_Interface3D);
  g_Interface3D->PushScreen(town, false, false);
  town->ShowActor("smith", -1);
  ASSERT_NE(server->onAnimationEnd, nullptr);
  server->StartAnimOnce(SL0AnimList{});
  server->ActionStep();
  ASSERT_EQ(recording.played.size(), 1u);
  const std::vector<int32_t> idle = {2, 10, 12, 13};  // any figure's and the human male's idle gestures
  EXPECT_NE(std::find(idle.begin(), idle.end(), recording.played[0]), idle.end()) << recording.played[0];

  // Hidden again, its animations end without the town, and what it was
  // doing ends: no strike or command is left but to stand.
  server->StartAnimLoop(SL0AnimList{});
  server->strike.hitTick = 99;
  server->next.Set(kCmdMove, 0, nullptr, {30, 30, 0}, 0, 0);
  town->HideActor("smith", true, false);
  EXPECT_EQ(server->onAnimationEnd, nullptr);
  EXPECT_EQ(server->action, kActionStopped);
  EXPECT_EQ(server->strike.hitTick, 0);
  EXPECT_EQ(server->order.state, kCmdNone);
  EXPECT_EQ(server->next.state, kCmdStand);
  recording.played.clear();
  server->StartAnimOnce(SL0AnimList{});
  server->ActionStep();
  EXPECT_TRUE(recording.played.empty());
  g_Interface3D->RequestPop(0);
  g_Interface3D->PopScreens();
  SetTownWorld(nullptr);
  shown->Release();
}

}  // namespace
