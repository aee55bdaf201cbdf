/*
 * Drives a running game session through its public calls and checks where the effects land: on the
 * server world, the client world, the party roster, the camera or the queue of outgoing messages.
 * Most cases call StartInA first, which puts the session in its first zone; the worlds and the
 * session they then use are globals shared with the fixture. To tie an effect to one call, the
 * cases clear flags or queues just before it, or give two stores different values. Values borrowed
 * from those globals are put back at the end of a case where the code saved them.
 */
#include <gtest/gtest.h>

#include "foundation/GameSettings.h"
#include "foundation/GlobalVarTable.h"
#include "environment/Terrain.h"
#include "net/ChatClient.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "rules/Item.h"
#include "rules/ItemDatabase.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/world/GameSessionFixture.h"
#include "tools/CameraPathWriter.h"
#include "world/SessionChatGame.h"

// The dirty mark is wiped before each call, so what it shows afterwards was set by that call
// alone: set when z goes to -100, still clear when -100 is asked for again.
TEST_F(GameSessionTest, UnitHeightsMoveServerObjectsThroughTheGridOnlyWhenTheyDiffer) {
  StartInA();
  auto* stone = dynamic_cast<CMapObject*>(g_WorldServer.GetObject(100));
  ASSERT_NE(stone, nullptr);
  const Vec3 before = stone->m_Position;
  stone->m_Flags &= ~kObjDirty;
  g_GameSession.SetUnitHeight(100, -100.0f);
  EXPECT_EQ(stone->m_Position.z, -100.0f);
  EXPECT_EQ(stone->m_Position.x, before.x);
  EXPECT_NE(stone->m_Flags & kObjDirty, 0u) << "sent to the clients";
  stone->m_Flags &= ~kObjDirty;
  g_GameSession.SetUnitHeight(100, -100.0f);
  EXPECT_EQ(stone->m_Flags & kObjDirty, 0u) << "an unchanged height is no change";
  // Nothing is checked after this; the call only has to return without touching an object.
  g_GameSession.SetUnitHeight(99999, 5.0f);  // no such object
}

// Two parties can hold the variable: the one of the server's first player and the session's local
// one. Single player reads the server's, a network game the local one.
TEST_F(GameSessionTest, PartyVariablesComeFromTheServersPartyOrInANetworkGameTheLocalOne) {
  StartInA();
  // The player the joined client has on the server, or one made for the test.
  CPlayer* made = nullptr;
  CPlayer* server = ServerFirstPlayer();
  if (!server) {
    // With no player on the server the value is dropped, and a variable that was never stored
    // reads as 0.
    g_GameSession.SetConstructorVariable(3.0f);  // nobody to send it to
    EXPECT_EQ(g_GameSession.GetPartyVarAnywhere("constr.current"), 0.0f);
    server = made = g_WorldServer.GetPlayerManager()->NewPlayer();
  }
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(ServerFirstPlayer(), server);
  // Emptied so that byte 0 of the buffer is the id of the message the next call writes.
  server->GetSpecific()->Outgoing().Clear();
  g_GameSession.SetConstructorVariable(3.0f);
  EXPECT_EQ(PartyVar(server->m_Party, "constr.current"), 3.0f);
  EXPECT_EQ(server->GetSpecific()->Outgoing().GetBuffer()[0], SC_SetVariable) << "and sent to its client";
  EXPECT_EQ(g_GameSession.GetPartyVarAnywhere("constr.current"), 3.0f);
  CGlobalVarTable table;
  g_GameSession.GetPartyVarsByPrefix("constr.", table);
  EXPECT_EQ(table.Get("constr.current"), 3.0f);

  CParty* local = g_GameSession.GetParty();
  ASSERT_NE(local, nullptr);
  // 7 here against 3 on the server shows which party answered each later read. The second variable
  // lies outside the prefix, so a count of 1 proves the filter works.
  SetPartyVar(*local, "constr.current", 7.0f);
  SetPartyVar(*local, "q.other", 1.0f);
  CGlobalVarTable own;
  g_GameSession.GetClientPartyVarsByPrefix("constr.", own);
  EXPECT_EQ(own.GetCount(), 1u);
  EXPECT_EQ(own.Get("constr.current"), 7.0f);
  EXPECT_EQ(g_GameSession.GetPartyVarAnywhere("constr.current"), 3.0f) << "single player: the server's";

  // The presence of a chat client is what turns the session into a network game; from here the
  // same two reads give 7 where they gave 3.
  g_pChatClient = new CChatClient;
  ASSERT_TRUE(g_GameSession.IsNetworkGame());
  EXPECT_EQ(g_GameSession.GetPartyVarAnywhere("constr.current"), 7.0f);
  CGlobalVarTable network;
  g_GameSession.GetPartyVarsByPrefix("constr.", network);
  EXPECT_EQ(network.Get("constr.current"), 7.0f);
  // Only a player made by this test is released here; one that belongs to a joined client is left
  // alone.
  if (made) made->Release();
}

TEST_F(GameSessionTest, TerrainSoundsAndCameraPathsFollowTheSession) {
  StartInA();
  CTerrain* terrain = g_WorldClient.GetTerrain();
  ASSERT_NE(terrain, nullptr);
  g_GameSession.StopTerrainSounds();
  EXPECT_EQ(terrain->m_Flags & CTerrain::kAmbientSounds, 0u);
  EXPECT_EQ(terrain->m_AmbientStops, 1);
  g_GameSession.ResumeTerrainSounds();
  EXPECT_NE(terrain->m_Flags & CTerrain::kAmbientSounds, 0u);
  EXPECT_EQ(terrain->m_AmbientStops, 1) << "resuming stops nothing";

  EXPECT_FALSE(g_GameSession.LoadCameraPath("intro.cam")) << "missing";
  EXPECT_FALSE(g_GameSession.IsCameraOnPath());
  ASSERT_TRUE(plat::MakeFolder("camera"));
  // Each key starts with its time, followed by its position: x is 10 at time 3 and 30 at time 5.
  // The later checks on the offset and on the camera's place rest on these numbers.
  std::vector<uint8_t> path = WriteCameraPath({{3, 10, 10, 20, 1, 0, 0, 0}, {5, 30, 10, 20, 1, 0, 0, 0}});
  // Not one whole key: nothing to start at.
  ASSERT_TRUE(CServerWorkFolder::WriteFile("camera\\intro.cam", std::vector<uint8_t>(path.begin(), path.begin() + 35)));
  EXPECT_FALSE(g_GameSession.LoadCameraPath("intro.cam"));
  EXPECT_EQ(g_GameSession.StartCameraPathAt("intro.cam", 0), 0);
  ASSERT_TRUE(CServerWorkFolder::WriteFile("camera\\intro.cam", path));
  // A playable intro.cam is now in place, yet a name with a folder part or an empty name must
  // still start nothing and leave the camera off any path.
  for (const char* bad : {"..\\intro.cam", "sub\\intro.cam", ""}) {
    EXPECT_FALSE(g_GameSession.LoadCameraPath(bad)) << bad;
    EXPECT_EQ(g_GameSession.StartCameraPathAt(bad, 0), 0) << bad;
  }
  EXPECT_FALSE(g_GameSession.IsCameraOnPath());
  EXPECT_TRUE(g_GameSession.LoadCameraPath("intro.cam"));
  EXPECT_TRUE(g_GameSession.IsCameraOnPath());
  EXPECT_TRUE(VectorEquals(camera.m_Position, {10, 10, 20})) << "at the first key";

  // Drops the state LoadCameraPath left on the camera, so the checks below see what
  // StartCameraPathAt sets by itself.
  camera.m_Flags = 0;
  g_WorldClient.m_FrameNumber = 40;
  g_WorldClient.m_StepFraction = 0.5f;
  EXPECT_EQ(g_GameSession.StartCameraPathAt("intro.cam", 2), 1);
  EXPECT_TRUE(g_GameSession.IsCameraOnPath());
  EXPECT_EQ(camera.m_PathIndex, 2);
  // The offset is the client's present time less the first key's time: 40 + 0.5 - 3 = 37.5.
  // Playing subtracts it again to get the time on the path.
  EXPECT_EQ(camera.m_PathTimeOffset, 37.5f) << "the first key plays now";

  // A script-started path plays from its first key now and ends on its last pose.
  camera.m_Flags = 0;
  ASSERT_EQ(g_GameSession.StartCameraPathAt("intro.cam", 0), 1);
  // 41.5 - 37.5 = 4 on the path, halfway between the keys at 3 and 5, so x is halfway between 10
  // and 30.
  EXPECT_EQ(camera.PlayPath(41.5f), 1);
  EXPECT_NEAR(camera.m_Position.x, 20.0f, 1e-4f);
  EXPECT_TRUE(g_GameSession.IsCameraOnPath());
  // 43 - 37.5 = 5.5 lies past the last key at 5: the call returns 0, the path ends and the camera
  // rests on the last key's position.
  EXPECT_EQ(camera.PlayPath(43.0f), 0);
  EXPECT_FALSE(g_GameSession.IsCameraOnPath());
  EXPECT_TRUE(VectorEquals(camera.m_Position, {30, 10, 20}));
}

TEST_F(GameSessionTest, AScreensBorderFadeWidthReachesTheZoneShownAndLightsItAgainButLeavesTheSetting) {
  StartInA();
  CTerrain* terrain = g_WorldClient.GetTerrain();
  ASSERT_NE(terrain, nullptr);
  const float setting = g_GameSettings.m_BorderFogDistance;
  ASSERT_EQ(g_GameSession.GetBorderFogDistance(), setting);
  if (!terrain->IsLoaded()) ASSERT_EQ(terrain->Load("maps\\zoneA.mpr", "zediv", 0), 1);
  CSector* sector = terrain->GetSector(0, 0, CSector::kBuilt, true);
  ASSERT_NE(sector, nullptr);
  // Set by hand, so that the bit missing after the width changes can only mean that the change
  // cleared it.
  sector->m_Readiness |= CSector::kLit;
  // The vertices carry the fade: a new width lights them again.
  g_GameSession.SetBorderFogDistance(4.0f);
  EXPECT_EQ(terrain->m_FadeMargin, 4.0f);
  EXPECT_EQ(g_GameSession.GetBorderFogDistance(), 4.0f);
  EXPECT_EQ(sector->m_Readiness & CSector::kLit, 0);
  EXPECT_EQ(g_GameSettings.m_BorderFogDistance, setting) << "the player's setting is kept";
  // The next zone keeps the width the screen set until it puts the old one back.
  Run(CGameSession::kGoToZone, "B");
  EXPECT_EQ(terrain->m_FadeMargin, 4.0f);
  g_GameSession.SetBorderFogDistance(setting);
  EXPECT_EQ(terrain->m_FadeMargin, setting);
}

TEST_F(GameSessionTest, ScreenRequestsPopTheScreensAndReachTheServer) {
  StartInA();
  CPlayerClient* player = g_GameSession.GetPlayerClient();
  ASSERT_NE(player, nullptr);
  player->Outgoing().Clear();
  const int32_t pops = Services().popAllRequests;
  g_GameSession.SendEnterZone(5);
  g_GameSession.SendLeaveZone();
  g_GameSession.SendGoToZone("B", 1);
  // Three calls write four messages, because leaving a screen sends the party's state before the
  // request to return. The order matters to the check as well as the ids.
  EXPECT_EQ(WrittenIds(*player),
            (std::vector<uint8_t>{CS_EnterScreen, CS_PartyUpdate, CS_ReturnToZone, CS_TravelToZone}))
      << "back to the zone with the party first";
  EXPECT_EQ(Services().popAllRequests, pops + 3);

  EXPECT_EQ(g_GameSession.RunScriptText("WorldScript(", 1), 0) << "a text that does not compile";
  EXPECT_EQ(g_GameSession.RunScriptText(g_GameSession.LightningText(1, 2, 3, 4, 5, 6).c_str(), 1), 1);
}

TEST_F(GameSessionTest, HeroFiguresAreBuiltUntilTheFirstThatCannotBe) {
  StartInA();
  CUnitDatabaseScope units;
  int32_t key = 9000;
  // Registers each item with the client world's manager under a key of its own, counting from
  // 9001.
  auto item = [&key](int32_t kind) {
    CItem* made = NewItemOfKind(kind);
    g_WorldClient.GetItemManager()->RegisterWithKey(++key, made);
    return made;
  };
  CItem* sword = item(kItemKindWeapon);
  CItem* axe = item(kItemKindWeapon);
  CItem* ring = item(kItemKindQuest);  // no armour slot
  SHeroFigure first;
  first.id = 70;
  first.prototype = "Human Hero";
  first.name = "Ayla";
  first.position = {5, 6, 0};
  first.weapons = {sword, axe};
  first.armour = {ring};
  // Differs from the first record in id and prototype only, so the prototype is what makes it
  // fail. The third record could be built, and its absence shows that the loop ends at the failure
  // instead of skipping it.
  SHeroFigure unknown = first;
  unknown.id = 71;
  unknown.prototype = "Nobody";
  SHeroFigure third = first;
  third.id = 72;

  g_GameSession.CreateHeroFigures({first, unknown, third}, false);
  auto* hero = dynamic_cast<CUnit*>(g_WorldClient.GetObject(70));
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->GetKind(), kCodeHero);
  EXPECT_EQ(hero->GetName(), "Ayla");
  EXPECT_EQ(hero->m_Position.x, 5.0f);
  EXPECT_EQ(hero->weapons[0].Get(), sword);
  EXPECT_EQ(hero->weapons[1].Get(), axe);
  EXPECT_EQ(hero->activeWeapon, 0) << "the first weapon in hand";
  EXPECT_EQ(hero->GetEquipped(0), nullptr) << "only items with an armour slot";
  EXPECT_EQ(g_WorldClient.GetObject(71), nullptr);
  EXPECT_EQ(g_WorldClient.GetObject(72), nullptr) << "the building stopped";

  g_GameSession.RemoveClientObjects({70});
  EXPECT_EQ(g_WorldClient.GetObject(70), nullptr);
}

TEST_F(GameSessionTest, APartysHeroesBecomeFigureRecordsWithTheirItemsAndTextures) {
  CUnitDatabaseScope units;
  CItemShelf shelf;  // outlives the party's holds
  CParty party;
  party.Init();
  ASSERT_NE(party.AddPersonage("Hero", "Human Hero", "Ayla"), nullptr);
  ASSERT_NE(party.AddPersonage("Second", "Human Hero", "Bren"), nullptr);
  CPersonage* placed = &party.m_Personages[0];
  party.m_Personages[1].unitKey = -1;  // no unit yet
  placed->unitKey = 1000000013;
  placed->visual[1] = 0.5f;
  CItem* sword = shelf.Make(kItemKindWeapon, 0, 0);
  CItem* helm = shelf.Make(kItemKindArmor, 1, 0);
  CItem* potion = shelf.Make(kItemKindQuick, 0, 0);
  // The null must be dropped on the way into the record: two places here give a list of one weapon
  // below.
  placed->weapons = {sword, nullptr};  // an empty place is no item
  placed->equipment = {helm};
  placed->quickItems = {potion};

  // Ids count up from the given one in the party's order, so the first personage gets 70 and the
  // second 71.
  const std::vector<SHeroFigure> figures = HeroFiguresOf(party, 70);
  ASSERT_EQ(figures.size(), 2u);
  const SHeroFigure& first = figures[0];
  EXPECT_EQ(first.id, 70);
  EXPECT_EQ(first.prototype, "Human Hero");
  EXPECT_EQ(first.name, "Ayla");
  EXPECT_EQ(first.texture, "mo1000000013p") << "the unit's composed textures";
  EXPECT_EQ(first.skin, "mo1000000013s");
  EXPECT_EQ(first.visual[1], 0.5f);
  EXPECT_EQ(first.weapons, (std::vector<CItem*>{sword}));
  EXPECT_EQ(first.armour, (std::vector<CItem*>{helm}));
  EXPECT_EQ(first.quickItems, (std::vector<CItem*>{potion}));
  // Without a unit key the texture name is built from the prototype's index in the database, not
  // from a key.
  const int32_t type = g_unitDatabase.PrototypeIndex("Human Hero");
  EXPECT_EQ(figures[1].id, 71);
  EXPECT_EQ(figures[1].texture, "prot" + std::to_string(type) + "p") << "no unit: the type's";
  EXPECT_EQ(figures[1].weapons.size(), party.m_Personages[1].weapons.size()) << "what its prototype gave it";
}

// The hair part is named with two digits and stands at index 3, where the list without hair
// already has "lh1"; that makes 16 names against 15.
TEST(HeroPartNamesTest, CarryTheHairNumberOrLeaveTheHairOut) {
  const CStringArray bald = HeroPartNames(-1);
  const CStringArray haired = HeroPartNames(3);
  ASSERT_EQ(bald.size(), 15u);
  ASSERT_EQ(haired.size(), 16u);
  EXPECT_EQ(haired[3], "hr.03");
  EXPECT_EQ(bald[3], "lh1");
  EXPECT_EQ(bald.back(), "rl3");
}

TEST_F(GameSessionTest, TheServersZoneEntryIsWhatTheClientReadsBack) {
  StartInA();
  std::vector<SZoneExit> exits = g_WorldServer.GetZoneExits();
  ASSERT_EQ(exits.size(), 1u);
  // A value in the last field, with a second exit behind it, exposes a reader that stops short or
  // runs over: the next exit's target zone would then come out wrong.
  exits[0].areaAngle = 0.25f;  // the last field of an exit
  exits.push_back(exits[0]);
  exits[1].targetZone = "none";
  g_WorldServer.SetZoneExits(exits);
  CMemorySave body;
  g_WorldServer.WriteZoneEntry(body);
  // Writing and reading share one position, so it goes back to the start before the client reads.
  body.Seek(0);
  ASSERT_EQ(g_WorldClient.LoadZone(body), 1);
  EXPECT_EQ(body.GetPosition(), body.GetSize()) << "every byte read";
  ASSERT_EQ(g_WorldClient.GetZoneExits().size(), 2u);
  EXPECT_EQ(g_WorldClient.GetZoneExits()[0].areaAngle, 0.25f);
  EXPECT_EQ(g_WorldClient.GetZoneExits()[1].targetZone, "none");
  // The client takes over a frame number one behind the server's: if the server is at 40, the
  // client starts at 39.
  EXPECT_EQ(g_WorldClient.m_FrameNumber, g_WorldServer.m_FrameNumber - 1);
}

TEST_F(GameSessionTest, TheTownMovieStaysOwedUntilThePartyReachesTheTown) {
  AddZone("bz3g", "zoneC", "zediv", SScenarioZone::kGame, "gz1g");
  StartInA();
  // Works on a copy of the roster's party, which has to be stored before the travel for the
  // changes to count. A negative movie value leaves the variable as the roster has it.
  auto travel = [](const char* zone, float movie) {
    CParty party;
    g_PartyRoster.RestoreParty(party);
    party.m_ZoneName = zone;
    if (movie >= 0) SetPartyVar(party, "movie", movie);
    g_PartyRoster.StoreParty(party);
    Run(CGameSession::kGoToZone, zone);
    ASSERT_EQ(g_WorldServer.m_ZoneName, zone);
  };
  const CString movie = "movie dcity.bik 0 skippable advances";
  travel("B", 1);
  EXPECT_TRUE(Services().Calls("movie").empty());
  EXPECT_EQ(RosterVar("movie"), 1.0f) << "still owed";
  // The 1 stored on the way to B is still there; arriving in this zone plays the movie and sets
  // the variable to 0.
  travel("bz3g", -1);
  EXPECT_EQ(Services().Calls("movie"), CStringArray{movie});
  EXPECT_EQ(RosterVar("movie"), 0.0f);
  travel("gz1g", -1);
  // A value of 0.5 plays nothing, so the count stays at 1 from the earlier visit, but the arrival
  // still resets it to 0.
  travel("bz3g", 0.5f);
  EXPECT_EQ(Services().Calls("movie").size(), 1u) << "only a whole owed movie plays";
  EXPECT_EQ(RosterVar("movie"), 0.0f);
}

TEST_F(GameSessionTest, ChatCommandsServeTheServerWorldsFirstPlayerInABriefing) {
  StartInA();
  // Item tables are global; the destructor puts them back even when a failed ASSERT leaves the
  // test early.
  struct SRestore {
    CItemDatabase items = g_ItemDatabase;
    ~SRestore() { g_ItemDatabase = items; }
  } restore;
  ReadItems(SampleItems().Build());
  CSessionChatGame game;
  CPlayer* made = nullptr;
  CPlayer* player = ServerFirstPlayer();
  if (!player) {
    EXPECT_FALSE(game.CanExecuteCommands()) << "nobody to serve";
    EXPECT_FALSE(game.GiveItem("sword.iron"));
    player = made = g_WorldServer.GetPlayerManager()->NewPlayer();
  }
  ASSERT_NE(player, nullptr);
  player->m_Party.Init();
  CPlayerSpecific* half = player->GetSpecific();
  ASSERT_NE(half, nullptr);

  // Each row that refuses differs from the first in one value, so zone mode, zone in play and
  // player state are each shown to be needed.
  struct SCase {
    int32_t zoneMode, inPlay, state;
    bool serves;
  } cases[] = {
      {CWorldServer::kZoneBriefing, 1, CPlayerServer::kInZone, true},
      {CWorldServer::kZoneGame, 1, CPlayerServer::kInZone, false},
      {CWorldServer::kZoneBriefing, 0, CPlayerServer::kInZone, false},
      {CWorldServer::kZoneBriefing, 1, CPlayerServer::kInScreen, false},
  };
  const int32_t mode = g_WorldServer.GetZoneMode(), inPlay = g_WorldServer.m_ZoneInPlay, state = half->GetState();
  for (const SCase& c : cases) {
    g_WorldServer.SetZoneMode(c.zoneMode);
    g_WorldServer.m_ZoneInPlay = c.inPlay;
    half->SetState(c.state);
    EXPECT_EQ(game.CanExecuteCommands(), c.serves) << c.zoneMode << " " << c.inPlay << " " << c.state;
  }
  g_WorldServer.SetZoneMode(mode);
  g_WorldServer.m_ZoneInPlay = inPlay;

  half->SetState(CPlayerServer::kInZone);  // told of what it is given
  player->m_Party.m_Money = 40;
  EXPECT_EQ(game.GetPartyMoney(), 40);
  half->Outgoing().Clear();
  game.SetPartyMoney(55);
  EXPECT_EQ(player->m_Party.m_Money, 55);
  EXPECT_NE(half->Outgoing().GetSize(), 0u) << "the change is reported";

  EXPECT_TRUE(game.GiveItem("sword.iron"));
  EXPECT_TRUE(game.GiveItem("cap.iron"));
  EXPECT_FALSE(game.GiveItem("nothing.known"));
  ASSERT_EQ(player->items.size(), 2u);
  EXPECT_TRUE(game.TakeItem("sword.iron"));
  EXPECT_FALSE(game.TakeItem("sword.iron")) << "only one was held";
  ASSERT_EQ(player->items.size(), 1u);
  EXPECT_EQ(player->items[0]->GetClassId(), CItemArmor::kClassId);

  // Keys are registered with the party's item manager. One such item goes to the player and one to
  // the party's inventory, since the removal has to empty both places of quest items.
  auto questItem = [&](int32_t key) {
    CItem* made = NewItemOfKind(kItemKindQuest);
    player->m_Party.m_ItemManager->RegisterWithKey(key, made);
    return made;
  };
  player->AddObjects({questItem(9001)}, 0);
  player->m_Party.m_Inventory.emplace_back(questItem(9002));
  game.RemoveQuestItems();
  ASSERT_EQ(player->items.size(), 1u) << "the quest item went, the cap stays";
  EXPECT_EQ(player->items[0]->GetClassId(), CItemArmor::kClassId);
  EXPECT_TRUE(player->m_Party.m_Inventory.empty()) << "the party's quest items go too";
  half->SetState(state);
  if (made) made->Release();
}
