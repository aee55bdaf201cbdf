/*
 * Plays whole journeys, saves, loads and mission set-ups through the game session and checks what
 * is left in the world, the roster, the save folders and the recorded service calls. Most steps
 * put one action into the session's pending slot, run it and read the zone mode it ends in. The
 * party travels through the roster: a test restores a copy, edits it and must store it back before
 * the action runs. Failures are looked for in three places: the mode falls back to the main menu,
 * the services record a box, and the session keeps a reason text.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "foundation/FatalError.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "foundation/TextManager.h"
#include "net/ChatClient.h"
#include "platform/Files.h"
#include "rules/PartyRoster.h"
#include "tests/world/GameSessionFixture.h"
#include "objects/PerkDatabase.h"
#include "objects/UnitDatabase.h"
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "tools/MissionArchiveWriter.h"
#include "tools/SampleRuleDatabases.h"
#include "world/SaveBlock.h"

TEST_F(GameSessionTest, OfTwoRequestsOnlyTheLastRunsAndTheMainMenuClosesTheNetworkAtOnce) {
  // A chat client is put in place so that its closing can be seen. It has to be gone right after
  // the request, before the pending action runs.
  g_pChatClient = new CChatClient;
  // There is one pending slot. The main menu request below overwrites this journey, so zone B is
  // not entered.
  g_GameSession.QueueGoToZone("B");
  g_GameSession.RequestMainMenu();
  EXPECT_EQ(g_pChatClient.Get(), nullptr) << "closed when queued";
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kMainMenu);
  g_GameSession.RunPendingAction();
  EXPECT_EQ(g_WorldServer.GetZoneMode(), CWorldServer::kZoneMainMenu);
  EXPECT_EQ(g_WorldServer.GetGameKind(), CWorldServer::kGameMainMenu);
  EXPECT_FALSE(g_WorldClient.IsConnectionLost()) << "the client is joined";
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kNone);
}

namespace {

// Services that queue the main menu while a box is pushed.
class CQueueingServices : public CRecordingSessionServices {
 public:
  void PushMessageBox(const char* title, const char* text, bool zoneScreenFollows) override {
    // The call is recorded first, so the checks on boxes still see it. The queueing then happens
    // while RunPendingAction is still on the stack.
    CRecordingSessionServices::PushMessageBox(title, text, zoneScreenFollows);
    g_GameSession.QueueGoToZone("gz1g");
  }
};

}  // namespace

TEST_F(GameSessionTest, AnActionQueuedWhileOneRunsRunsNextFrame) {
  CQueueingServices services;
  // The services object is a local, so it must be taken off again before the test returns, or the
  // session would keep a pointer to a dead object.
  SetSessionServices(&services);
  Run(CGameSession::kMainMenu);
  // The scenario table holds no zone of this name, so the journey fails.
  Run(CGameSession::kGoToZone, "Nowhere");  // fails with the box, which queues A
  SetSessionServices(nullptr);
  EXPECT_EQ(g_GameSession.m_Busy, 1);
  EXPECT_EQ(services.Calls("box"), CStringArray{"box error_zone_1 error_zone_2"});
  EXPECT_EQ(services.Calls("sound"), CStringArray{"sound buttons\\gameover.wav"});
  // The running action has to empty the slot before it does its work. Emptied afterwards, the slot
  // would lose what the box had just queued.
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kGoToZone) << "not lost";
  // No new game was run in this test, so the roster gets its party here before the journey to
  // gz1g.
  g_PartyRoster.NewSinglePlayerGame();
  g_GameSession.RunPendingAction();
  EXPECT_EQ(g_WorldServer.m_ZoneName, "gz1g");
}

TEST_F(GameSessionTest, RuleArchivesSwitchOnceEachWayAndNetworkGamesPlayAtLevelZero) {
  // Emptied tables show whether a switch read the four databases again.
  auto empty = [] {
    // All four tables are emptied together, so a switch that read just some of them again is
    // caught by the check below.
    g_unitDatabase.Clear();
    g_perkDatabase = CPerkDatabase();
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
  };
  auto reloaded = [] {
    // One known entry or a count from each database. The result is true when all four were read,
    // so a single forgotten one makes it false.
    return g_unitDatabase.FindPrototype("Human Hero") && !g_perkDatabase.groups.empty() &&
           g_SpellDatabase.GetPrototypeCount() > 0 && g_ItemDatabase.weapons.Size() > 0;
  };
  // A level other than 0, so that both the drop to 0 for network play and the return to the
  // player's own level can be told apart.
  g_GameSettings.m_CurrentDifficulty = 2;
  empty();
  g_GameSession.SelectDatabase(true);
  EXPECT_TRUE(reloaded());
  empty();
  // The archive asked for is already the current one, so nothing is read and the tables stay
  // empty.
  g_GameSession.SelectDatabase(true);
  EXPECT_FALSE(reloaded()) << "a second network game in a row keeps the tables";
  EXPECT_EQ(CurrentRuleArchive(), "databaseLMP.res");
  EXPECT_EQ(g_GameSettings.m_CurrentDifficulty, 0);
  g_GameSession.SelectDatabase(false);
  EXPECT_TRUE(reloaded());
  EXPECT_EQ(g_GameSettings.m_CurrentDifficulty, 2);
  // Three calls give two reloads: to the network archive, none for the repeat, and back.
  EXPECT_EQ(g_RuleArchiveReloads, (std::vector<CString>{"databaseLMP.res", "database.res"}));
}

TEST_F(GameSessionTest, TravelKeepsLeftZonesAndMakesUpTheTimeAway) {
  StartInA();
  EXPECT_EQ(g_WorldServer.GetZoneMode(), CWorldServer::kZoneGame);
  EXPECT_EQ(g_WorldServer.GetGameKind(), CWorldServer::kGameSingle);
  EXPECT_EQ(g_GameSettings.m_DrawVisibleOnly, 1);

  CParty party;
  g_PartyRoster.RestoreParty(party);
  party.m_ZoneName = "B";
  // The game time at which A is left. Leaving copies it to zt.gz1g, and the time away is counted
  // from there.
  SetPartyVar(party, "gtime", 10);
  g_PartyRoster.StoreParty(party);
  Run(CGameSession::kGoToZone, "B");
  EXPECT_EQ(g_WorldServer.m_ZoneName, "B");
  EXPECT_TRUE(plat::FileExists(ZoneStatePath("gz1g"))) << "A's state was written before B loaded";
  g_PartyRoster.RestoreParty(party);
  // Leaving a zone sets two party variables: zs. with the zone's name marks that a state is kept,
  // and zt. with the name holds the game time of leaving.
  EXPECT_EQ(PartyVar(party, "zs.gz1g"), 1);
  EXPECT_EQ(PartyVar(party, "zt.gz1g"), 10);

  struct SCase {
    float hoursAway;
    int32_t steps;
  };
  // One step for each hundredth of an hour away, at most 1000: 3.5 hours give 350, 20 hours would
  // give 2000 and are cut to 1000, and 0.004 hours come to 0.4, which is no whole step.
  for (const SCase& c : {SCase{3.5f, 350}, SCase{20, 1000}, SCase{0.004f, 0}}) {
    g_PartyRoster.RestoreParty(party);
    party.m_ZoneName = "gz1g";
    party.m_Entry = 0;
    SetPartyVar(party, "gtime", 10 + c.hoursAway);
    // The previous round's departure wrote its own time here, so each case sets the leaving time
    // back to 10 to get exactly its hours away.
    SetPartyVar(party, "zt.gz1g", 10);
    SetPartyVar(party, "zs.gz1g", 1);
    g_PartyRoster.StoreParty(party);
    Run(CGameSession::kGoToZone, "gz1g");
    EXPECT_EQ(g_WorldServer.m_ZoneName, "gz1g") << c.hoursAway;
    EXPECT_EQ(g_GameSession.m_CatchUpSteps, c.steps) << c.hoursAway;
    g_PartyRoster.RestoreParty(party);
    party.m_ZoneName = "B";
    g_PartyRoster.StoreParty(party);
    // Going back to B writes A's state anew, so the next case again has a kept state to come back
    // to.
    Run(CGameSession::kGoToZone, "B");
  }

  // A marked zone whose state went missing fails the change instead of rebuilding it.
  ASSERT_TRUE(plat::DeleteFile(ZoneStatePath("gz1g")));
  // The last departure marked gz1g as kept, and that mark is still in the party although the file
  // is now gone.
  g_PartyRoster.RestoreParty(party);
  party.m_ZoneName = "gz1g";
  g_PartyRoster.StoreParty(party);
  Run(CGameSession::kGoToZone, "gz1g");
  // A change that failed leaves this at 1, as does the journey to an unknown zone.
  EXPECT_EQ(g_GameSession.m_Busy, 1);
}

// A zone that cannot be entered says why, naming the file, and leaves the
// main menu under its box, so that the player can act. The player's command
// file runs at a new game when there is one; its absence is no fault.
TEST_F(GameSessionTest, AZoneThatCannotBeEnteredSaysWhyOverTheMainMenu) {
  Run(CGameSession::kMainMenu);
  // New games start in gz1g, whose files are named zoneA, so without this file the first zone
  // cannot be entered.
  ASSERT_TRUE(plat::DeleteFile("maps\\zoneA.mob"));
  // Drops what the main menu recorded, so the lists below hold just the calls of the failing new
  // game.
  Services().calls.clear();
  EXPECT_EQ(Run(CGameSession::kNewGame), CWorldServer::kZoneMainMenu);
  EXPECT_EQ(g_WorldServer.GetGameKind(), CWorldServer::kGameMainMenu);
  EXPECT_EQ(Services().Calls("print Zone"), CStringArray{"print Zone not entered: \"zoneA.mob\" is missing"});
  // Guards the back() below, which must not be called on an empty list.
  ASSERT_FALSE(Services().calls.empty());
  // The box has to be the last call of all. Pushed before the menu was set up, it would not lie on
  // top of it.
  EXPECT_EQ(Services().calls.back(), "box error_zone_1 error_zone_2") << "the box over the menu";
  EXPECT_TRUE(Services().Calls("console").empty()) << "no autoexec.cfg: nothing run";

  ASSERT_TRUE(plat::WriteWholeFile("autoexec.cfg", "lastfps\n", 8));
  ASSERT_TRUE(CServerWorkFolder::WriteStoneFile("maps\\zoneA.mob", 0, 1));
  // The failed attempt left the flag set, and it is put back by hand before the new game is tried
  // again.
  g_GameSession.m_Busy = 0;
  Services().calls.clear();
  EXPECT_EQ(Run(CGameSession::kNewGame), CWorldServer::kZoneGame);
  EXPECT_EQ(Services().Calls("console"), CStringArray{"console exec autoexec.cfg"});
  ASSERT_TRUE(plat::DeleteFile("autoexec.cfg"));
}

TEST_F(GameSessionTest, TheEndOfTheGameInAnyCaseBuildsNoZone) {
  StartInA();
  // This name is not in the scenario table either, yet the session treats it as an ending and not
  // as a zone that failed: the mode changes and no zone is in play.
  Run(CGameSession::kGoToZone, "EndOfGame");
  EXPECT_EQ(g_WorldServer.GetZoneMode(), CWorldServer::kZoneEndOfGame);
  EXPECT_EQ(g_WorldServer.m_ZoneInPlay, 0);
}

TEST_F(GameSessionTest, AMainMenuThatCannotBeBuiltIsFatal) {
  // Other failures fall back to the main menu. When the menu's own map is missing there is nothing
  // left to fall back to, so the process stops with a message.
  ASSERT_TRUE(plat::DeleteFile("maps\\ZoneMainMenuNew.mpr"));
  EXPECT_EQ(FatalTextOf([] { Run(CGameSession::kMainMenu); }), "Can't load map \"ZoneMainMenuNew.mpr\".\n");
}

TEST_F(GameSessionTest, SavesAndLoadsKeepTheOstelsZonesAndTheParty) {
  StartInA();
  CParty party;
  g_PartyRoster.RestoreParty(party);
  SetPartyVar(party, "gold", 42);
  // Marks a zone of ostel "other" as kept, while the game is played in ostel "zediv". A save keeps
  // the states of the current ostel's zones and drops this one.
  SetPartyVar(party, "zs.C", 1);  // another ostel's zone
  g_PartyRoster.StoreParty(party);
  // One byte is enough, because the test asks just whether this file is carried along.
  ASSERT_TRUE(plat::WriteWholeFile(ZoneStatePath("C"), "c", 1));
  party.m_ZoneName = "B";
  g_PartyRoster.StoreParty(party);
  Run(CGameSession::kGoToZone, "B");  // A is kept
  // Values that a float holds exactly, so they can be compared with plain equality after the round
  // trip through the file.
  camera.m_HeightOffset = 2.5f;
  camera.m_Views[5].zoom = 11;
  ASSERT_EQ(g_GameSession.SaveGame("slot"), 1);
  // Changed after the save, so that finding 2.5 and 11 again after the load proves they came from
  // the file.
  camera.m_HeightOffset = 4;
  camera.m_Views[5].zoom = 1;
  EXPECT_TRUE(plat::FileExists("saves\\slot\\scenario.sav"));
  EXPECT_TRUE(plat::FileExists("saves\\slot\\mission.sav"));
  EXPECT_TRUE(plat::FileExists("saves\\slot\\gz1g.sav"));
  EXPECT_FALSE(plat::FileExists("saves\\slot\\C.sav")) << "another ostel's state is dropped";
  // The mark goes from the live party as well as from the file. A mark left without its state
  // would make a later journey to C fail.
  EXPECT_EQ(RosterVar("zs.C"), 0);
  EXPECT_EQ(RecordedServices()->Calls("print"), CStringArray{"print Saved slot"});

  g_PartyRoster.RestoreParty(party);
  // Gold and zone are both moved away from what the save holds, so the load has to bring back 42
  // and B by itself.
  SetPartyVar(party, "gold", 1);
  party.m_ZoneName = "gz1g";
  g_PartyRoster.StoreParty(party);
  Run(CGameSession::kGoToZone, "gz1g");
  Run(CGameSession::kLoadGame, "slot");
  EXPECT_EQ(g_WorldServer.m_ZoneName, "B") << "restored from mission.sav";
  EXPECT_EQ(g_WorldServer.GetGameKind(), CWorldServer::kGameSingle);
  EXPECT_EQ(RosterVar("gold"), 42);
  EXPECT_EQ(camera.m_HeightOffset, 2.5f) << "the camera comes back with the game";
  EXPECT_EQ(camera.m_Views[5].zoom, 11.0f);
  EXPECT_TRUE(plat::FileExists(ZoneStatePath("gz1g")));
  EXPECT_FALSE(plat::FileExists(ZoneStatePath("C")));

  // Saving twice under one name leaves only the second save's files.
  ASSERT_TRUE(plat::WriteWholeFile("saves\\slot\\stray.txt", "x", 1));
  // The new save takes the place of the whole folder instead of writing over single files, so the
  // stray file goes with the old folder.
  ASSERT_EQ(g_GameSession.SaveGame("slot"), 1);
  EXPECT_FALSE(plat::FileExists("saves\\slot\\stray.txt"));

  // Saved while no camera was attached: the save holds none and loading keeps the camera as it is.
  g_WorldClient.SetCamera(nullptr);
  ASSERT_EQ(g_GameSession.SaveGame("bare"), 1);
  g_WorldClient.SetCamera(&camera);
  // Differs from the 2.5 stored in the other save, so a camera restored by mistake would show.
  camera.m_HeightOffset = 3.5f;
  Run(CGameSession::kLoadGame, "bare");
  EXPECT_EQ(g_WorldServer.m_ZoneName, "B");
  EXPECT_EQ(camera.m_HeightOffset, 3.5f);
}

TEST_F(GameSessionTest, AnEdgeZoneSavesNoMissionAndLoadsByTravel) {
  StartInA();
  CParty party;
  g_PartyRoster.RestoreParty(party);
  party.m_ZoneName = "E";
  g_PartyRoster.StoreParty(party);
  Run(CGameSession::kGoToZone, "E");
  EXPECT_EQ(g_WorldServer.GetZoneMode(), CWorldServer::kZoneEdge);
  // The party standing in the edge zone is the server player's, not the roster's.
  CPlayer* made = nullptr;
  // The server may have no player at this point. One is then made for the test, and just that one
  // is released below, after the save has read its party.
  CPlayer* first = ServerFirstPlayer();
  if (!first) first = made = g_WorldServer.GetPlayerManager()->NewPlayer();
  ASSERT_NE(first, nullptr);
  first->m_Party.CopyFrom(party);
  // The extra 77 tells the two parties apart: the roster's lacks it, so finding it after the load
  // shows that the save took the server player's party.
  first->m_Party.m_Money = party.m_Money + 77;
  ASSERT_EQ(g_GameSession.SaveGame("edge"), 1);
  if (made) made->Release();
  // An edge zone keeps no state of its own, so the load cannot restore one and enters the zone as
  // a journey would.
  EXPECT_FALSE(plat::FileExists("saves\\edge\\mission.sav"));
  // Leaves E first, so that being in E afterwards is the work of the load.
  Run(CGameSession::kMainMenu);
  Run(CGameSession::kLoadGame, "edge");
  EXPECT_EQ(g_WorldServer.m_ZoneName, "E");
  EXPECT_EQ(g_WorldServer.GetZoneMode(), CWorldServer::kZoneEdge);
  CParty loaded;
  g_PartyRoster.RestoreParty(loaded);
  EXPECT_EQ(loaded.m_Money, party.m_Money + 77);
}

TEST_F(GameSessionTest, ASaveFailingAtAnyStepLeavesTheOldSaveAndTheGame) {
  StartInA();
  CParty party;
  g_PartyRoster.RestoreParty(party);
  party.m_ZoneName = "B";
  g_PartyRoster.StoreParty(party);
  Run(CGameSession::kGoToZone, "B");
  ASSERT_EQ(g_GameSession.SaveGame("slot"), 1);
  const std::string scenario = Read("saves\\slot\\scenario.sav");
  g_PartyRoster.RestoreParty(party);
  SetPartyVar(party, "gold", 7);
  // A save that succeeds drops this mark, as C belongs to another ostel. Found at 1 after a
  // failure, it shows that the roster is not changed before the files are in place.
  SetPartyVar(party, "zs.C", 1);
  g_PartyRoster.StoreParty(party);
  int failures = 0;
  // Makes the first file change fail, then the second and so on. The first n beyond the number of
  // changes lets the save through and ends the loop; the limit of 20 stops it if saving keeps
  // failing.
  for (int n = 1; n < 20; ++n) {
    plat::FailNthFileChange(n);
    const int saved = g_GameSession.SaveGame("slot");
    // Switched off before anything else, so that the checks below work on an undisturbed file
    // system.
    plat::FailNthFileChange(0);
    if (saved) break;
    ++failures;
    EXPECT_NE(g_GameSession.m_SaveFailure.find("failed by the test hook"), CString::npos)
        << "step " << n << ": " << g_GameSession.m_SaveFailure;
    EXPECT_EQ(Read("saves\\slot\\scenario.sav"), scenario) << "step " << n;
    EXPECT_TRUE(plat::FileExists("saves\\slot\\gz1g.sav")) << "step " << n;
    EXPECT_EQ(RosterVar("zs.C"), 1) << "the game stays, step " << n;
    // The new save is built in this folder beside the old one, and a failed attempt has to clear
    // it away.
    EXPECT_FALSE(plat::FolderExists("saves\\.slot.new")) << "step " << n;
  }
  EXPECT_GE(failures, 4) << "copy, scenario, mission, aside, in";
  // The save that ended the loop holds the party with gold 7, so its file differs from the first
  // one.
  EXPECT_NE(Read("saves\\slot\\scenario.sav"), scenario);

  // A save cut short at its last step leaves the one before it loadable.
  g_PartyRoster.RestoreParty(party);
  SetPartyVar(party, "gold", 9);
  g_PartyRoster.StoreParty(party);
  // Steps 1 to failures each failed once and the next number went through, so this number is the
  // last file change of a save: with 5 failures, the fifth.
  plat::FailNthFileChange(failures);
  EXPECT_EQ(g_GameSession.SaveGame("slot"), 0);
  plat::FailNthFileChange(0);
  EXPECT_EQ(Run(CGameSession::kLoadGame, "slot"), CWorldServer::kZoneGame);
  EXPECT_EQ(g_WorldServer.m_ZoneName, "B");
  // Neither the 9 of the save cut short nor the party of the very first save.
  EXPECT_EQ(RosterVar("gold"), 7) << "the last whole save";
}

// The process ended just before each file change of a save in turn (a kill,
// a crash or a power cut), on a file system that swaps two folders in one
// step and on one that cannot: the save list and the load then find a whole
// save, the one before or the new one, never none.
TEST_F(GameSessionTest, ASaveKilledAtAnyStepLeavesAWholeSaveForTheListAndTheLoad) {
  PlayInB();
  auto setGold = [](float gold) {
    CParty roster;
    g_PartyRoster.RestoreParty(roster);
    SetPartyVar(roster, "gold", gold);
    g_PartyRoster.StoreParty(roster);
  };
  for (const bool swaps : {true, false}) {
    // The argument says whether to refuse, so it is the opposite of swaps. Without the exchange a
    // save has to move the old folder aside and then move the new one in.
    plat::RefuseExchangeForTests(!swaps);
    setGold(1);
    ASSERT_EQ(g_GameSession.SaveGame("slot"), 1);
    int kills = 0;
    for (int n = 1; n < 20; ++n) {
      // Set again each round, because the load at the end of the round before may have put 1 back
      // into the roster.
      setGold(2);
      bool killed = false, finished = false;
      // The save runs in a child process. Its file changes stay on the disk for the checks below,
      // while this process keeps its own memory. The child's exit code tells the outcome: 77 for a
      // kill at change n, 0 for a finished save, and 1 for a failed one, which the predicate
      // rejects.
      EXPECT_EXIT(
          {
            plat::EndProcessAtNthFileChange(n, 77);
            std::_Exit(g_GameSession.SaveGame("slot") ? 0 : 1);
          },
          [&](int status) {
            // The predicate runs in the parent, so the captured flags can be set here and read
            // after the death test.
            killed = ::testing::ExitedWithCode(77)(status);
            finished = ::testing::ExitedWithCode(0)(status);
            return killed || finished;
          },
          "");
      // The save made fewer than n changes and ran to its end, so every step has been tried.
      if (!killed) break;
      ++kills;
      // Asked before the load, so the list must find the save by itself even when the kill left
      // its folder under a temporary name.
      EXPECT_EQ(g_GameSession.ListSaves(), CStringArray{"slot"}) << "swaps " << swaps << ", killed at " << n;
      EXPECT_EQ(Run(CGameSession::kLoadGame, "slot"), CWorldServer::kZoneGame) << "swaps " << swaps << ", " << n;
      EXPECT_EQ(g_WorldServer.m_ZoneName, "B");
      const float gold = RosterVar("gold");
      // Both values are right: a kill before the new save is whole leaves the older one, and a
      // round in which the new one came back makes 2 the older value for the next round.
      EXPECT_TRUE(gold == 1 || gold == 2) << gold;
      // Killed between the two renames, the new save is whole and comes back.
      if (!swaps && n == 5) EXPECT_EQ(gold, 2) << "the new save, recovered";
    }
    // Without the swap, change 4 moves the old folder aside and change 5 moves the new one in. A
    // kill just before change 5 therefore finds no folder named slot, just the two temporary ones.
    EXPECT_EQ(kills, swaps ? 4 : 5) << "copy, scenario, mission, then the swap or the two renames";
    // Loads what the last child wrote, the one that was not killed.
    EXPECT_EQ(Run(CGameSession::kLoadGame, "slot"), CWorldServer::kZoneGame);
    EXPECT_EQ(RosterVar("gold"), 2) << "the save that ran to its end";
    EXPECT_FALSE(plat::FolderExists("saves\\.slot.new"));
    EXPECT_FALSE(plat::FolderExists("saves\\.slot.old"));
  }
}

// What the system refuses is said with the file it refused and why, on
// stderr (and the console line) as well as to the caller.
TEST_F(GameSessionTest, AFailedSaveNamesTheFileAndTheSystemsReason) {
  StartInA();
  // A file stands where the save's folder goes.
  ASSERT_TRUE(plat::MakeFolder("saves"));
  ASSERT_TRUE(plat::WriteWholeFile("saves\\slot", "x", 1));
  // Everything written to stderr from here on is held back until it is fetched below, so the save
  // must be the one thing run in between.
  testing::internal::CaptureStderr();
  EXPECT_EQ(g_GameSession.SaveGame("slot"), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  // A reference, not a copy: the last check reads the same field again after the second save.
  const CString& why = g_GameSession.m_SaveFailure;
  EXPECT_NE(why.find("slot: File exists"), CString::npos) << why;
  EXPECT_NE(said.find("Game not saved: " + why), std::string::npos) << said;
  // What stands in the way is left as it was, neither replaced nor removed.
  EXPECT_EQ(Read("saves\\slot"), "x");
  EXPECT_FALSE(plat::FolderExists("saves\\.slot.new"));
  plat::DeleteFile("saves\\slot");
  EXPECT_EQ(g_GameSession.SaveGame("slot"), 1);
  EXPECT_EQ(why, "") << "cleared by a save that went through";
}

// A fatal error in the middle of a game ends the process with its code and
// its text, without tearing down the loaded worlds from exit-time
// destructors (whose order nothing in them was made for); what the logs
// held goes out too.
TEST_F(GameSessionTest, AFatalErrorWithAZoneLoadedEndsWithItsCodeAndNothingElse) {
  StartInA();
  // Any exit-time destructor that runs ends the process with another code.
  struct SExitTimeProbe {
    // Replaces the exit code with 3 and ends at once, so even one exit-time destructor run shows
    // up as a wrong code.
    ~SExitTimeProbe() { std::_Exit(3); }
  };
  // The static probe is built inside the child, which registers its destructor for a normal exit.
  // An ending through exit() would run it and give 3 instead of 255. The pattern also wants the
  // unflushed log line to come out after the error text.
  EXPECT_EXIT(
      {
        static SExitTimeProbe probe;
        (void)probe;
        SetFatalErrorSink(nullptr);
        LogChannel(kLogConsole) << "a log line not yet flushed";
        FatalError("Texture \"%s\" is damaged.\n", "zone1");
      },
      ::testing::ExitedWithCode(255), "Texture \"zone1\" is damaged.*a log line not yet flushed");
}

TEST_F(GameSessionTest, RefusedNamesAndHalfWrittenSavesTouchNothingAndShowTheBox) {
  StartInA();
  // Names that hold a path or start with a dot are refused, as is "current". The session's own
  // temporary folders, such as .slot.new, start with a dot.
  for (const char* bad : {"current", "../up", ".hidden", "a\\b", ""}) {
    EXPECT_EQ(g_GameSession.SaveGame(bad), 0) << bad;
  }
  EXPECT_TRUE(plat::ListFiles("saves\\*").size() <= 1) << "only current";
  ASSERT_EQ(g_GameSession.SaveGame("slot"), 1);
  std::string scenario = Read("saves\\slot\\scenario.sav");
  // Cut in the middle, as if the writing had stopped half-way: the file is there but its block is
  // not complete.
  scenario.resize(scenario.size() / 2);
  ASSERT_TRUE(plat::WriteWholeFile("saves\\slot\\scenario.sav", scenario.data(), scenario.size()));
  Run(CGameSession::kLoadGame, "slot");
  EXPECT_EQ(g_WorldServer.GetZoneMode(), CWorldServer::kZoneMainMenu) << "never a world without a zone";
  EXPECT_EQ(RecordedServices()->Calls("box").back(), "box error_zone_1 error_zone_2");

  ASSERT_EQ(g_GameSession.SaveGame("slot2"), 0) << "the main menu is no single-player game";
  // The failed load ended in the main menu, so a new game is needed before there is something to
  // save.
  StartInA();
  ASSERT_EQ(g_GameSession.SaveGame("slot2"), 1);
  // The other half of the check: here scenario.sav is whole and mission.sav is damaged, and the
  // load must still end in the menu.
  ASSERT_TRUE(plat::WriteWholeFile("saves\\slot2\\mission.sav", "junk", 4));
  Run(CGameSession::kLoadGame, "slot2");
  EXPECT_EQ(g_WorldServer.GetZoneMode(), CWorldServer::kZoneMainMenu);
}

// A damaged save names files that are not what it says: each is refused,
// the game goes on in the main menu with the failure box, and the reason
// names the file.
TEST_F(GameSessionTest, FilesASaveNamesAreRefusedNotFatal) {
  // A ".mob" that is no map-object file: a terrain archive under that name.
  std::string terrain;
  // The same terrain bytes serve two cases: under a .mob name they have the right ending and the
  // wrong content, and as zoneX.mpr they are a good map that lacks its graph.
  ASSERT_TRUE(plat::ReadWholeFile("maps\\zoneB.mpr", terrain));
  ASSERT_TRUE(plat::WriteWholeFile("maps\\junkB.mob", terrain.data(), terrain.size()));
  // A map with no AI graph beside it.
  ASSERT_TRUE(plat::WriteWholeFile("maps\\zoneX.mpr", terrain.data(), terrain.size()));
  PlayInB();
  ASSERT_EQ(g_GameSession.SaveGame("slot"), 1);
  // Each case edits these untouched bytes, so the changes do not pile up from one case to the
  // next.
  const std::string mission = Read("saves\\slot\\mission.sav");

  struct SCase {
    const char* from;  // a zone file the zone state names, and what it names instead
    const char* to;
    const char* why;
  } cases[] = {
      {"zoneB.mob", "zoneB.mpr", "its object file is not a map-object file"},
      {"zoneB.mob", "zoneB.grp", "its object file is not a map-object file"},
      {"zoneB.mob", "junkB.mob", "its zone files cannot be loaded"},
      {"zoneB.mob", "gone1.mob", "its zone files are missing"},
      {"zoneB.mpr", "zoneB.mob", "its map is not a terrain archive"},
      {"zoneB.mpr", "zoneX.mpr", "its zone has no AI graph"},
  };
  for (const SCase& c : cases) {
    // The edit goes through the save block, which is written anew around it. The block itself is
    // then in order, and the refusal has to come from the file names inside.
    const std::string edited = EditZoneState(mission, [&](std::string& bytes) {
      const size_t at = bytes.find(c.from);
      ASSERT_NE(at, std::string::npos) << c.from;
      // Each replacement name is as long as the one it covers, 9 characters, so the fields behind
      // it stay where they are.
      bytes.replace(at, std::strlen(c.to), c.to);
    });
    ASSERT_TRUE(plat::WriteWholeFile("saves\\slot\\mission.sav", edited.data(), edited.size()));

    Services().calls.clear();
    EXPECT_EQ(Run(CGameSession::kLoadGame, "slot"), CWorldServer::kZoneMainMenu) << c.to;
    EXPECT_EQ(Services().Calls("box"), CStringArray{"box error_zone_1 error_zone_2"}) << c.to;
    EXPECT_NE(
        g_GameSession.m_LoadFailure.find("saves\\slot\\mission.sav: its zone state was refused: " + std::string(c.why)),
        std::string::npos)
        << g_GameSession.m_LoadFailure;
    // The reason is printed once for each refused load, not again by every layer it passes
    // through.
    EXPECT_EQ(Services().Calls("print Game not loaded: ").size(), 1u) << c.to;
  }
  ASSERT_TRUE(plat::WriteWholeFile("saves\\slot\\mission.sav", mission.data(), mission.size()));
  EXPECT_EQ(Run(CGameSession::kLoadGame, "slot"), CWorldServer::kZoneGame) << "the whole save still loads";
  // A load that goes through clears the reason of the one before.
  EXPECT_EQ(g_GameSession.m_LoadFailure, "");
}

// A saved clock the world cannot run (an hour or hour length that is no
// number, or an hour shorter than a frame of the clock) is refused with the
// save named, by the rule a joiner applies to its host's clock; a length of
// 0 (a standing clock) or below (the default) loads.
TEST_F(GameSessionTest, ASavedClockThatCannotRunIsRefusedNamingTheSave) {
  PlayInB();
  ASSERT_EQ(g_GameSession.SaveGame("slot"), 1);
  const std::string mission = Read("saves\\slot\\mission.sav");
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // The pair 0.06 and 1/15 (about 0.0667) closes in on the shortest hour length that is taken: the
  // first is refused and the second loads. 1e-45 is positive but far below it, so it must not pass
  // for a standing clock.
  struct SCase {
    float hour, length;
    bool loads;
  } cases[] = {
      {nan, 1.0f, false},  {inf, 1.0f, false},     {-inf, 1.0f, false},   {12.0f, nan, false},
      {12.0f, inf, false}, {12.0f, 1e-45f, false}, {12.0f, 0.06f, false}, {12.0f, 1.0f / 15.0f, true},
      {12.0f, 0.0f, true}, {12.0f, -1.0f, true},
  };
  for (const SCase& c : cases) {
    const std::string edited = WithZoneStateClock(mission, c.hour, c.length);
    ASSERT_TRUE(plat::WriteWholeFile("saves\\slot\\mission.sav", edited.data(), edited.size()));
    Services().calls.clear();
    const int32_t mode = Run(CGameSession::kLoadGame, "slot");
    if (c.loads) {
      EXPECT_EQ(mode, CWorldServer::kZoneGame) << c.hour << " " << c.length << ": " << g_GameSession.m_LoadFailure;
      // Holds for the lengths 0 and -1 too: neither may leave the world with an hour that is no
      // number.
      EXPECT_TRUE(std::isfinite(g_WorldServer.GetHour())) << c.hour << " " << c.length;
      continue;
    }
    EXPECT_EQ(mode, CWorldServer::kZoneMainMenu) << c.hour << " " << c.length;
    EXPECT_EQ(Services().Calls("box"), CStringArray{"box error_zone_1 error_zone_2"}) << c.hour << " " << c.length;
    EXPECT_NE(g_GameSession.m_LoadFailure.find("saves\\slot\\mission.sav: its zone state was refused: its clock"),
              std::string::npos)
        << g_GameSession.m_LoadFailure;
  }
}

// The party's game time sets the world's hour at every journey: a saved one
// that is no number is refused with the save named, by the rule of the
// saved clock; a finite one loads and the next journey's hour follows it.
TEST_F(GameSessionTest, ASavedGameTimeThatIsNoNumberIsRefusedNamingTheSave) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const float gameTime : {nan, inf, -inf, 30.5f}) {
    // A refused load ends in the main menu, so each round starts a new game and does not inherit
    // the game time of the last one.
    PlayInB();
    CParty party;
    g_PartyRoster.RestoreParty(party);
    SetPartyVar(party, "gtime", gameTime);
    g_PartyRoster.StoreParty(party);
    // Saving accepts a game time of any value. The refusal comes when the file is read.
    ASSERT_EQ(g_GameSession.SaveGame("slot"), 1);
    Services().calls.clear();
    const int32_t mode = Run(CGameSession::kLoadGame, "slot");
    if (std::isfinite(gameTime)) {
      ASSERT_EQ(mode, CWorldServer::kZoneGame) << g_GameSession.m_LoadFailure;
      g_PartyRoster.RestoreParty(party);
      party.m_ZoneName = "gz1g";
      g_PartyRoster.StoreParty(party);
      ASSERT_EQ(Run(CGameSession::kGoToZone, "gz1g"), CWorldServer::kZoneGame);
      // The game time counts on past midnight: 30.5 hours are one day of 24 and 6.5 hours, so the
      // clock stands at half past six.
      EXPECT_NEAR(g_WorldServer.GetHour(), 6.5f, 0.01f);
      continue;
    }
    EXPECT_EQ(mode, CWorldServer::kZoneMainMenu) << gameTime;
    EXPECT_EQ(Services().Calls("box"), CStringArray{"box error_zone_1 error_zone_2"}) << gameTime;
    EXPECT_NE(g_GameSession.m_LoadFailure.find("saves\\slot\\scenario.sav: the party's game time cannot run"),
              std::string::npos)
        << g_GameSession.m_LoadFailure;
  }
}

TEST_F(GameSessionTest, LightningTextsKeepTheirDecimalPointsUnderAnyLocale) {
  std::string seen = "C";
  // Looks for a locale that writes a decimal comma, under either spelling of its name. Where none
  // is installed the test still runs, with the locale it started in.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
    if (std::setlocale(LC_NUMERIC, name)) {
      seen = name;
      break;
    }
  int strikes = 0, thunders = 0;
  // Each call draws at random between a strike and a thunder, so the counts need a good number of
  // calls.
  for (int i = 0; i < 64; ++i) {
    const CString text = g_GameSession.LightningText(1.5f, 2.25f, 3, 4, 5, 6);
    EXPECT_NE(text.find("1.500000,2.250000,3.000000"), CString::npos) << text << " (" << seen << ")";
    EXPECT_EQ(text.find("1,500000"), CString::npos) << text;
    if (text.find("CreateLightning(1,1.500000,2.250000,3.000000,4.000000,5.000000,6.000000,-7)") != CString::npos) {
      ++strikes;
      // The light stands half-way between the two ends of the strike: (1.5 + 4) / 2 = 2.75, (2.25
      // + 5) / 2 = 3.625 and (3 + 6) / 2 = 4.5.
      EXPECT_NE(text.find("CreatePointLight(1,2.750000,3.625000,4.500000,80"), CString::npos) << text;
      EXPECT_TRUE(text.find("lightning\\1.wav") != CString::npos || text.find("lightning\\2.wav") != CString::npos ||
                  text.find("lightning\\3.wav") != CString::npos);
    } else if (text.find("nature\\thunder\\") != CString::npos) {
      ++thunders;
    }
  }
  // The locale belongs to the whole process, so it is put back before the tests that follow.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(strikes + thunders, 64);
  // In 64 calls about 48 strikes and 16 thunders are to be expected, far enough apart for this
  // comparison.
  EXPECT_GT(strikes, thunders) << "three strikes in four";
  EXPECT_GT(thunders, 0);
}

TEST(MissionKindTest, ClassifiesMapsWithoutRegardToCase) {
  // The kind follows from the map's name, here written in small, capital and mixed letters.
  EXPECT_EQ(MissionKind("zone3obr"), 0);
  EXPECT_EQ(MissionKind("ZONE13"), 1);
  EXPECT_EQ(MissionKind("Zone17"), 2);
  EXPECT_EQ(MissionKind("zone10"), 3);
}

TEST_F(GameSessionTest, MissionsArePickedOnePerMapAvoidingTheLastOneWhenTheyCan) {
  // Each entry is a mission, its map and its kind. Asked for kind 0, the pick leaves out m4 and
  // takes one mission from zone2 and one from zone4.
  g_GameSession.m_Missions = {{"m1", "zone2", 0}, {"m2", "zone2", 0}, {"m3", "zone4", 0}, {"m4", "zone12", 1}};
  for (int i = 0; i < 16; ++i) {
    CStringArray out;
    g_GameSession.PickMissions(out, 0, "m1");
    // On zone2 the last mission m1 gives way to m2. On zone4 there is just m3, so the result is
    // the same in every round.
    EXPECT_EQ(out, (CStringArray{"m2", "m3"}));
    out.clear();
    g_GameSession.PickMissions(out, 0, "m3");
    // With m3 as the last mission the first place may hold m1 or m2, so just the length and the
    // second place are fixed.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], "m3") << "the only mission of its map";
  }
  // The generator's state is compared before and after a pick. "none" rules out no mission, so
  // zone2 offers two and a draw is needed.
  const SIsaacState before = g_IsaacState;
  CStringArray out;
  g_GameSession.PickMissions(out, 0, "none");
  EXPECT_NE(std::memcmp(&before, &g_IsaacState, sizeof before), 0) << "drawn from the program's generator";
}

TEST_F(GameSessionTest, MissionTextsAreAddedAndReadOnceAndRefusedWhenNotPlain) {
  CMissionArchiveWriter mission("m1");
  mission.QuestRegistry().SetString("Quest", "Name", "m1");
  mission.SetScenario("#zone M1 zediv game\r\n#res\r\nzoneA zoneA\r\n");
  // Two heroes are shown, so that the briefing's hero can be checked to be the first of them.
  mission.AddText("briefing m1_1", "#show Hero smith\r\n#show Hero other\r\n");
  ASSERT_TRUE(mission.WriteFile("maps\\"));
  ASSERT_TRUE(plat::WriteWholeFile("maps\\broken.mq", "junk", 4));
  const int archives = g_WorldClient.GetTextManager()->GetArchiveCount();
  // A mission name is used to build a file path, so one that leads out of the maps folder is
  // refused.
  EXPECT_FALSE(g_GameSession.LoadMissionText("..\\m1"));
  EXPECT_FALSE(g_GameSession.LoadMissionText("gone"));
  EXPECT_FALSE(g_GameSession.LoadMissionText("broken")) << "a damaged archive is refused, not fatal";
  EXPECT_TRUE(g_GameSession.LoadMissionText("m1"));
  // The second call reports success as well, but the count below grows by one: the archive is not
  // added twice.
  EXPECT_TRUE(g_GameSession.LoadMissionText("m1"));
  EXPECT_EQ(g_WorldClient.GetTextManager()->GetArchiveCount(), archives + 1);
  const size_t zones = g_ScenarioTable.m_Zones.size();
  g_GameSession.ReadQuestRegistry("m1");
  g_GameSession.ReadQuestRegistry("m1");
  EXPECT_EQ(g_ScenarioTable.m_Zones.size(), zones + 1) << "read once";
  EXPECT_EQ(g_GameSession.GetBriefingHero("m1_1"), "smith");
  EXPECT_EQ(g_GameSession.MakeBriefingVariable("m1_1"), "b.smith.m1_1");
  // The variable is "b.", the hero and the briefing's name. Where no text names a hero, "elder"
  // takes the place.
  EXPECT_EQ(g_GameSession.MakeBriefingVariable("gone_1"), "b.elder.gone_1");
  g_GameSession.UnloadMissionTexts();
  EXPECT_EQ(g_WorldClient.GetTextManager()->GetArchiveCount(), archives);
  g_GameSession.MarkBriefingHeard("m1_1");  // loads the mission's texts first
  EXPECT_EQ(PartyVar(fixture.LocalPlayer().m_Party, "b.smith.m1_1"), 1);
  // The part before the underscore names the mission, and here it leads out of the maps folder.
  // The call must return without a fatal error.
  g_GameSession.MarkBriefingHeard("..\\x_1");
  g_GameSession.ClearBriefing("m1_1");
  EXPECT_EQ(PartyVar(fixture.LocalPlayer().m_Party, "b.smith.m1_1"), 0);
}

TEST_F(GameSessionTest, QuestVariablesApplyInSequenceAndCatchUpWhenFarBehind) {
  using E = CGameSession::SQuestEntry;
  // m_QuestNext is the number of the next entry to apply, and m_QuestSeen is the highest number
  // met so far.
  g_GameSession.m_QuestNext = g_GameSession.m_QuestSeen = 5;
  // Each entry is a name, a value and its number. 5 and 6 follow on and are applied, which moves
  // the next number to 7; 8 raises the highest seen but has to wait because 7 is missing.
  g_GameSession.SequenceQuestVariables({E{"q.a", 1, 5}, E{"q.b", 2, 6}, E{"q.d", 4, 8}}, true);
  EXPECT_EQ(g_GameSession.m_QuestNext, 7u);
  EXPECT_EQ(g_GameSession.m_QuestSeen, 8u);
  auto& party = fixture.LocalPlayer().m_Party;
  EXPECT_EQ(PartyVar(party, "q.a"), 1);
  EXPECT_EQ(PartyVar(party, "q.b"), 2);
  EXPECT_EQ(PartyVar(party, "q.d"), 0) << "waits for entry 7";
  EXPECT_EQ(RecordedServices()->questVariables.size(), 2u);
  // The missing 7 comes behind 8 in the list. The entries are applied by number and not by place,
  // so q.c goes first, then q.d, and the next number is 9.
  g_GameSession.SequenceQuestVariables({E{"q.d", 4, 8}, E{"q.c", 3, 7}}, true);
  EXPECT_EQ(g_GameSession.m_QuestNext, 9u);
  EXPECT_EQ(PartyVar(party, "q.c"), 3);
  EXPECT_EQ(PartyVar(party, "q.d"), 4);

  // Far behind: everything up to the highest seen applies at once, in order.
  g_GameSession.m_QuestNext = 9;
  // A gap from 9 to 20 is too wide to wait for, unlike the gap of one above. Entries 12 and 15 are
  // applied in that order although 9 to 11 did not come, and counting goes on at 20 + 1 = 21.
  g_GameSession.m_QuestSeen = 20;
  RecordedServices()->questVariables.clear();
  g_GameSession.SequenceQuestVariables({E{"q.y", 2, 15}, E{"q.x", 1, 12}}, true);
  EXPECT_EQ(g_GameSession.m_QuestNext, 21u);
  ASSERT_EQ(RecordedServices()->questVariables.size(), 2u);
  EXPECT_EQ(RecordedServices()->questVariables[0].first, "q.x");

  // Out of play there is no order to wait for: entry 30 is applied at once, although 21 would be
  // next.
  g_GameSession.SequenceQuestVariables({E{"q.z", 5, 30}}, false);
  EXPECT_EQ(g_GameSession.m_QuestNext, 0u) << "out of play the count starts again";
  EXPECT_EQ(PartyVar(party, "q.z"), 5);
}
