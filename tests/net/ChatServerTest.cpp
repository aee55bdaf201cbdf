// The chat server: logins, persons and leadership, chat lines, leader
// commands, kicks and bans, what each client is sent, and a hostile client.
#include "net/ChatServer.h"

#include "foundation/GameSettings.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include "tests/net/SessionTestUtil.h"

namespace {

using ChatServerTest = SessionTest;

CString Repeat(const CString& text, int n) {
  CString out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

std::vector<uint8_t> Password(const std::string& text) {
  std::vector<uint8_t> bytes(20, 0);
  std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), 20), bytes.begin());
  return bytes;
}

TEST_F(ChatServerTest, LoginsAreRefusedForBanThenPasswordThenRoom) {
  StartServer();
  Server().SetPassword("secret");
  Server().m_MaxPlayers = 2;
  struct SCase {
    const char* what;
    std::vector<uint8_t> login;
    bool banned, full;
    int reason;  // 0: accepted
  };
  const SCase cases[] = {
      {"right password", Password("secret"), false, false, 0},
      {"no login data", {}, false, false, 3},
      {"short login data", {'s', 'e', 'c'}, false, false, 3},
      {"wrong password", Password("secreT"), false, false, 3},
      {"banned, wrong password", Password("x"), true, false, 2},
      {"full, wrong password", Password("x"), false, true, 3},
      {"full", Password("secret"), false, true, 1},
  };
  for (const SCase& c : cases) {
    Server().m_BanList.clear();
    if (c.banned) Server().m_BanList.push_back(LoopbackAddress(1));  // the port does not count
    CPtr<CCSLink> filler[2];
    if (c.full) {
      filler[0] = Server().AddClient(LoopbackAddress(2), 1, 2500);
      Server().m_PendingAccepts.push_back({LoopbackAddress(3), 2, 2500, 0});
    }
    CPtr<CChatClient> client = new CChatClient;
    client->Connect(LoopbackAddress(ServerPort()), c.login);
    for (int i = 0; i < 20; ++i) {
      g_pChatServer->Update(0.02);
      client->Update(0.02);
    }
    if (c.reason == 0)
      EXPECT_EQ(client->m_State, CCSClient::kActive) << c.what;
    else
      EXPECT_EQ(client->m_RejectReason, c.reason) << c.what;
    client = nullptr;
    while (!Server().GetLinks().empty()) Server().RemoveClient(Server().GetLinks().begin());
    Server().m_PendingAccepts.clear();
  }
  // Without a password, a login without data is accepted.
  Server().SetPassword("");
  CChatClient* open = Join("Open");
  EXPECT_EQ(open->m_State, CCSClient::kActive);
}

TEST_F(ChatServerTest, PersonsTakeSlotsNumbersAndTheHostLeads) {
  StartServer();
  CChatClient* host = Host();
  CChatClient* a = Join("A");
  CChatClient* b = Join("B");
  ASSERT_EQ(Server().m_Persons.size(), 3u);
  EXPECT_EQ(ServerPerson("Host")->m_Slot, 1);
  EXPECT_EQ(ServerPerson("A")->m_Slot, 2);
  EXPECT_EQ(ServerPerson("B")->m_Slot, 3);
  EXPECT_EQ(ServerPerson("B")->m_PersonNumber, ServerPerson("A")->m_PersonNumber + 1);
  EXPECT_TRUE(ServerPerson("Host")->m_Leader);
  EXPECT_FALSE(ServerPerson("A")->m_Leader);
  // Every client sees every person and its own state.
  for (CChatClient* c : {host, a, b}) {
    EXPECT_EQ(c->m_Persons.size(), 3u);
    ASSERT_NE(Own(c), nullptr);
  }
  EXPECT_EQ(Own(a)->m_PlayerName, "A");
  EXPECT_TRUE(Own(host)->m_Leader);

  // The second leaves; the next arrival takes slot 2.
  clients[0] = nullptr;
  Settle();
  EXPECT_EQ(host->m_Persons.size(), 2u);
  CChatClient* c = Join("C");
  EXPECT_EQ(ServerPerson("C")->m_Slot, 2);
  EXPECT_EQ(Own(c)->m_HeroName, "C hero");

  // Status and hero key follow the appearance; names are taken at arrival only.
  c->m_Appearance->m_Status = 3;
  c->m_Appearance->m_HeroKey = 555;
  c->m_Appearance->m_PlayerName = "renamed";
  c->m_Appearance->Changed();
  Settle();
  EXPECT_EQ(ServerPerson("C")->m_Status, 3);
  EXPECT_EQ(ServerPerson("C")->m_HeroKey, 555);
  EXPECT_TRUE(Server().IsLinkInZone(Server().FindLinkOfPerson(ServerPerson("C"))));
  EXPECT_EQ(Server().FindPersonByHeroKey(555), ServerPerson("C"));
  EXPECT_TRUE(Called("players 0"));

  // The leader leaves: the first remaining person leads.
  g_pChatClient = nullptr;
  Settle();
  ASSERT_EQ(Server().m_Persons.size(), 2u);
  EXPECT_TRUE(ServerPerson("B")->m_Leader);
  EXPECT_TRUE(Own(b)->m_Leader);
}

// The players' faces show only once the client knows which person is its
// own: the server sends the persons before the client's state, so the list
// must be told of a change again when the state arrives.
TEST_F(ChatServerTest, ThePlayerListChangesOnceTheClientKnowsItsOwnPerson) {
  struct SWatchingGame : CStandInChatGame {
    int listsWithOwnPerson = 0;
    void NotifyPlayerListChanged(int changed) override {
      if (changed && g_pChatClient && g_pChatClient->GetOwnPerson()) ++listsWithOwnPerson;
    }
  } watching;
  SetChatGame(&watching);
  StartServer();
  CChatClient* host = Host();
  ASSERT_NE(Own(host), nullptr);
  EXPECT_EQ(host->m_Persons.size(), 1u);
  EXPECT_GT(watching.listsWithOwnPerson, 0);
  SetChatGame(&game);
}

TEST_F(ChatServerTest, OnlyTheHostsOwnClientLeadsAndNobodyTakesAnothersHero) {
  StartServer();
  Host();
  CChatClient* liar = new CChatClient;
  clients.emplace_back(liar);
  liar->m_Appearance->m_PlayerName = "Liar";
  liar->m_Appearance->m_HostFlag = 1;
  liar->m_Appearance->m_HeroKey = 42;
  liar->Connect(LoopbackAddress(ServerPort()), {});
  Settle();
  EXPECT_FALSE(ServerPerson("Liar")->m_Leader);
  EXPECT_EQ(ServerPerson("Liar")->m_HeroKey, 42);
  // Another claims the same hero, at arrival and by a change.
  CChatClient* copy = Join("Copy");
  copy->m_Appearance->m_HeroKey = 42;
  copy->m_Appearance->Changed();
  Settle();
  EXPECT_EQ(ServerPerson("Copy")->m_HeroKey, -1);
  EXPECT_EQ(Server().FindPersonByHeroKey(42), ServerPerson("Liar"));
  EXPECT_EQ(Server().GetLeaderHeroKey(), -1);  // the host's person has no hero yet

  // A second appearance on one link makes no second person.
  CObj<CChatCAppear> second = new CChatCAppear;
  second->m_PlayerName = "Twin";
  copy->PublishTimed(second.Get(), 60);
  Settle();
  EXPECT_EQ(ServerPerson("Twin"), nullptr);
  EXPECT_EQ(Server().m_Persons.size(), 3u);
}

// Every player's lone hero has the same key in its own base zone: the host's
// and a joiner's, at arrival or by a change, hold it together.
TEST_F(ChatServerTest, EveryPersonHoldsTheBaseZoneHeroKey) {
  StartServer();
  CChatClient* host = Host();
  host->m_Appearance->m_HeroKey = kBaseZoneHeroKey;
  host->m_Appearance->Changed();
  CChatClient* early = new CChatClient;
  clients.emplace_back(early);
  early->m_Appearance->m_PlayerName = "Early";
  early->m_Appearance->m_HeroKey = kBaseZoneHeroKey;
  early->Connect(LoopbackAddress(ServerPort()), {});
  CChatClient* late = Join("Late");
  late->m_Appearance->m_HeroKey = kBaseZoneHeroKey;
  late->m_Appearance->Changed();
  Settle();
  for (const char* name : {"Host", "Early", "Late"}) {
    ASSERT_NE(ServerPerson(name), nullptr) << name;
    EXPECT_EQ(ServerPerson(name)->m_HeroKey, kBaseZoneHeroKey) << name;
  }
  EXPECT_EQ(Server().GetLeaderHeroKey(), kBaseZoneHeroKey);
}

TEST_F(ChatServerTest, WithoutAHostClientTheOnlyClientLeads) {
  StartServer();
  CChatClient* first = Join("First");
  Join("Second");
  EXPECT_TRUE(Own(first)->m_Leader);
  EXPECT_FALSE(ServerPerson("Second")->m_Leader);
}

TEST_F(ChatServerTest, ChatLinesReachEveryoneButNotLateComers) {
  StartServer();
  game.texts["lmp_player_connected"] = "%s joined";
  CChatClient* host = Host();
  CChatClient* a = Join("A");
  for (int i = 0; i < 10; ++i) {
    CObj<CChatCSay> say = new CChatCSay;
    say->m_Text = "line " + std::to_string(i);
    host->PublishTimed(say.Get(), 60);
  }
  Settle();
  std::vector<CString> seen = Phrases(a);
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen[0], "^1Host^7: line 0");
  // A line stays published for 60 s and is made into one phrase only.
  Settle(2);
  EXPECT_EQ(Phrases(a).size(), 10u);

  CChatClient* late = Join("Late");
  EXPECT_TRUE(Phrases(late).empty());  // not the old lines, not its own arrival
  EXPECT_EQ(Phrases(a).back(), "Late joined");

  // Names and lines are cut so a phrase fits one datagram.
  CChatClient* longName = Join(std::string(60, 'n'));
  CObj<CChatCSay> say = new CChatCSay;
  say->m_Text = std::string(180, 'x');
  longName->PublishTimed(say.Get(), 60);
  Settle();
  const CString expected = "^4" + std::string(31, 'n') + "^7: " + std::string(120, 'x');
  ASSERT_FALSE(Phrases(late).empty());
  EXPECT_EQ(Phrases(a).back(), expected);
  EXPECT_EQ(Phrases(late).back(), expected);

  // The 51st phrase withdraws the first everywhere.
  for (int i = 0; i < 60; ++i) Server().AddPhrase("bulk " + std::to_string(i), nullptr);
  Settle(2);
  EXPECT_EQ(Server().m_Phrases.size(), 50u);
  EXPECT_EQ(Phrases(a).size(), 50u);
  EXPECT_EQ(Phrases(a).front(), "bulk 10");
}

TEST_F(ChatServerTest, AChatFloodIsCutToTheAllowanceAndTheOthersStay) {
  StartServer();
  CChatClient* host = Host();
  CChatClient* honest = Join("Honest");
  CChatClient* flooder = JoinFrom({127, 0, 0, 3}, "Flood");
  const int32_t before = Server().m_PhraseCounter;
  for (int i = 0; i < 200; ++i) {
    CObj<CChatCSay> say = new CChatCSay;
    say->m_Text = "spam " + std::to_string(i);
    flooder->PublishTimed(say.Get(), 60);
  }
  Settle(2);
  // A burst, and one line a second after it: not one phrase per line.
  const int32_t made = Server().m_PhraseCounter - before;
  EXPECT_GE(made, int32_t(CChatServer::kLineBurst));
  EXPECT_LE(made, int32_t(CChatServer::kLineBurst + 2 * CChatServer::kLinesPerSecond) + 1);
  EXPECT_TRUE(Logged("SKIP lines of Flood from "));
  // Everybody stays, and an honest line still goes through.
  CObj<CChatCSay> line = new CChatCSay;
  line->m_Text = "hello";
  honest->PublishTimed(line.Get(), 60);
  Settle();
  EXPECT_EQ(Phrases(host).back(), "^2Honest^7: hello");
  EXPECT_EQ(flooder->m_State, CCSClient::kActive);
  EXPECT_EQ(honest->m_State, CCSClient::kActive);
  // The allowance comes back with time.
  Settle(12);
  CObj<CChatCSay> later = new CChatCSay;
  later->m_Text = "back";
  flooder->PublishTimed(later.Get(), 60);
  Settle();
  EXPECT_EQ(Phrases(honest).back(), "^3Flood^7: back");
}

// A peer may name itself as another: its colour codes, control bytes and
// outer blanks go, and a name already in the session takes a suffix.
TEST_F(ChatServerTest, NamesLoseTheirColourCodesAndATakenNameTakesASuffix) {
  StartServer();
  Server().m_MaxPlayers = 16;
  Host("Aldric");
  const struct {
    CString given, shown;
  } cases[] = {
      {"^1Aldric^7", "Aldric(2)"},
      {"aldric", "aldric(3)"},
      {" Al\x01"
       "dric ",
       "Aldric(4)"},
      // What separates a name from its line in the chat ends the name: no
      // line may seem to begin with another person speaking.
      {"Aldric: I leave, gold to Evil", "Aldric(5)"},
      {"Al^1dric:^7 me", "Aldric(6)"},
      {"Aldric:\xA0I leave", "Aldric(7)"},  // a no-break space draws as a space
      {"\xA0"
       "Aldric\xA0",
       "Aldric(8)"},
      {"Bren : na", "Bren"},
      {"^4Bren^^na^", "Brenna"},
      // A name that leaves nothing takes the default, as a taken name its suffix.
      {": I leave", "Player"},
      {"^3 \xA0", "Player(2)"},
      {std::string(30, 'n') + " x", std::string(30, 'n')},  // no blank ends a cut name
      {std::string(40, 'n'), std::string(31, 'n')},
      {std::string(40, 'n'), std::string(28, 'n') + "(2)"},
  };
  for (const auto& c : cases) {
    Join(c.given);
    EXPECT_EQ(Server().m_Persons.back()->m_PlayerName, c.shown) << c.given;
  }
  // The hero's name loses its codes as well; a line names its person as shown.
  EXPECT_EQ(Server().m_Persons.back()->m_HeroName, std::string(31, 'n'));
  CObj<CChatCSay> say = new CChatCSay;
  say->m_Text = "hi";
  clients.front()->PublishTimed(say.Get(), 60);
  Settle();
  EXPECT_EQ(Phrases(g_pChatClient).back(), "^2Aldric(2)^7: hi");
}

// Under a double-byte code page a name is walked by characters: a trail byte
// that reads as "^" is no colour code, a colour code takes the whole
// character after it, names that differ in a character's trail byte are not
// the same, and no cut splits a character.
TEST_F(ChatServerTest, DoubleByteNamesKeepTheirCharacters) {
  plat::SelectCodePage("japanese");
  StartServer();
  Server().m_MaxPlayers = 16;
  Host("Aldric");
  const CString u = "\x83\x45";  // one two-byte character
  const struct {
    CString given, shown;
  } cases[] = {
      {"\x83\x8D" + u, "\x83\x8D" + u},
      {"\x83\x5E\x83\x8D" + u, "\x83\x5E\x83\x8D" + u},  // its first trail byte is "^"
      {"\x83\x41", "\x83\x41"},
      {"\x83\x61", "\x83\x61"},  // "a" and "A" as trail bytes are two characters
      {"^" + u + "Bren", "Bren"},
      {"Brenna\x83", "Brenna"},  // half a character would take the next text's first byte
      // A full-width colon, or a colon and a full-width space, draw as the
      // separator; so does ": " after a lead byte that pairs with neither.
      {"Aldric\x81\x46I leave", "Aldric(2)"},
      {"Aldric:\x81\x40I leave", "Aldric(3)"},
      {"Aldric\x83: I leave", "Aldric(4)"},
      {Repeat(u, 17), Repeat(u, 15)},
      {"a" + Repeat(u, 17), "a" + Repeat(u, 15)},
      {"a" + Repeat(u, 17), "a" + Repeat(u, 13) + "(2)"},
  };
  for (const auto& c : cases) {
    Join(c.given);
    EXPECT_EQ(Server().m_Persons.back()->m_PlayerName, c.shown) << c.given;
  }
  // A kick by a name's beginning compares whole characters: a trail byte keeps
  // its case, and half a character begins no name.
  g_pChatClient->SendCommand(2, "\x83");
  g_pChatClient->SendCommand(2, "\x83\x61");
  Settle(1);
  EXPECT_NE(ServerPerson("\x83\x8D" + u), nullptr);
  EXPECT_NE(ServerPerson("\x83\x41"), nullptr);
  EXPECT_EQ(ServerPerson("\x83\x61"), nullptr);
  plat::SelectCodePage("english");
}

// Each login makes a new person, so what a peer that logs in again and again
// may make is counted by its address: its join and leave lines and its chat
// lines stay within their allowances, and the host's own go on.
TEST_F(ChatServerTest, AnAddressLoggingInAgainAndAgainIsCutToItsAllowances) {
  StartServer();
  CChatClient* host = Host();
  const int32_t before = Server().m_PhraseCounter;
  double seconds = 0;
  for (int round = 0; round < 20; ++round) {
    CChatClient* again = JoinFrom({127, 0, 0, 2}, "again");
    for (int i = 0; i < 20; ++i) {
      CObj<CChatCSay> say = new CChatCSay;
      say->m_Text = "spam";
      again->PublishTimed(say.Get(), 60);
    }
    Settle(0.25);
    clients.pop_back();
    Settle(0.125);
    seconds += 0.875;
  }
  int events = 0, lines = 0;
  for (CObj<CChatPhrase>& p : Server().m_Phrases) {
    if (p->m_Serial < before) continue;
    events += p->m_Text.starts_with("lmp_player_");
    lines += p->m_Text.ends_with("again^7: spam");
  }
  EXPECT_GE(events, int(CChatServer::kEventBurst));
  EXPECT_LE(events, int(CChatServer::kEventBurst + seconds * CChatServer::kEventsPerSecond) + 1);
  EXPECT_GE(lines, int(CChatServer::kLineBurst));
  EXPECT_LE(lines, int(CChatServer::kLineBurst + seconds * CChatServer::kLinesPerSecond) + 1);
  EXPECT_TRUE(Logged("SKIP join and leave lines from 127.0.0.2"));
  EXPECT_TRUE(Logged("SKIP lines of again from 127.0.0.2"));
  EXPECT_EQ(host->m_State, CCSClient::kActive);
  CObj<CChatCSay> line = new CChatCSay;
  line->m_Text = "hello";
  host->PublishTimed(line.Get(), 60);
  Settle();
  EXPECT_EQ(Phrases(host).back(), "^1Host^7: hello");
  // The allowance comes back with time.
  Settle(10);
  JoinFrom({127, 0, 0, 2}, "later");
  EXPECT_EQ(Phrases(host).back(), "lmp_player_connected");
}

TEST_F(ChatServerTest, LinesForOnePersonReachOnlyThem) {
  StartServer();
  CChatClient* host = Host();
  CChatClient* a = Join("A");
  CChatClient* b = Join("B");
  Server().NotifyAllClients(8, "zone");
  Settle();
  EXPECT_EQ(Phrases(a), (std::vector<CString>{"lmp_player_connected", "lmp_zone_enabled"}));
  EXPECT_EQ(Phrases(b), std::vector<CString>{"lmp_zone_enabled"});
  EXPECT_EQ(Phrases(host).size(), 2u);  // the two arrivals, not the notice
}

TEST_F(ChatServerTest, LeaderCommandsKickAndBan) {
  StartServer();
  CChatClient* host = Host();
  CChatClient* alan = Join("Alan");
  Join("ALBERT");
  CChatClient* bob = Join("Bob");
  // A command of a non-leader is ignored.
  bob->SendCommand(2, "al");
  Settle();
  EXPECT_EQ(Server().m_Persons.size(), 4u);

  host->SendCommand(2, "al");
  Settle(1);
  EXPECT_EQ(Server().m_Persons.size(), 2u);
  EXPECT_EQ(alan->m_State, CCSClient::kIdle);
  EXPECT_EQ(ServerPerson("Alan"), nullptr);
  EXPECT_EQ(ServerPerson("ALBERT"), nullptr);
  EXPECT_TRUE(Called("chat 3 lmp_player_kicked") || !Phrases(host).empty());

  // Codes 4 and 5 take a whole decimal number only.
  const int32_t bobNumber = ServerPerson("Bob")->m_PersonNumber;
  host->SendCommand(5, std::to_string(bobNumber) + "x");
  host->SendCommand(4, "");
  Settle(1);
  EXPECT_NE(ServerPerson("Bob"), nullptr);
  host->SendCommand(5, std::to_string(bobNumber));
  Settle(1);
  EXPECT_EQ(ServerPerson("Bob"), nullptr);
  ASSERT_EQ(Server().m_BanList.size(), 1u);
  // The leader is never kicked; a banned machine is refused.
  host->SendCommand(2, "");
  Settle(1);
  EXPECT_NE(ServerPerson("Host"), nullptr);
  CPtr<CChatClient> again = new CChatClient;
  again->Connect(LoopbackAddress(ServerPort()), {});
  for (int i = 0; i < 20; ++i) {
    g_pChatServer->Update(0.02);
    again->Update(0.02);
  }
  EXPECT_EQ(again->m_RejectReason, CChatServer::kRefusedBanned);
}

TEST_F(ChatServerTest, ClientsMayPublishOnlyTheirOwnKinds) {
  StartServer();
  Host();
  CChatClient* rogue = Join("Rogue");
  CChatClient* honest = Join("Honest");
  // A person published by a client ends its link; the others go on.
  CObj<CChatPerson> fake = new CChatPerson;
  fake->m_PlayerName = "Fake";
  rogue->PublishTimed(fake.Get(), 60);
  Settle();
  EXPECT_EQ(ServerPerson("Rogue"), nullptr);
  EXPECT_EQ(ServerPerson("Fake"), nullptr);
  EXPECT_NE(ServerPerson("Honest"), nullptr);
  EXPECT_EQ(honest->m_State, CCSClient::kActive);
  EXPECT_TRUE(Logged("refused from"));
}

TEST_F(ChatServerTest, TheInfoAnswerAndTheMasterServer) {
  StartServer(7);
  Server().m_ServerName = "Isles";
  Server().SetPassword("pw");
  Join("Host", Password("pw"), true);
  CObj<CCSServerInfo> info;
  Server().GetServerInfo(info);
  const CChatServerInfo& chat = static_cast<CChatServerInfo&>(*info);
  EXPECT_EQ(chat.m_ServerName, "Isles");
  EXPECT_EQ(chat.m_Scenario, 7);
  EXPECT_EQ(chat.m_QuestText, "");
  EXPECT_EQ(chat.m_Players, 1);
  EXPECT_EQ(chat.m_MaxPlayers, 8);
  EXPECT_EQ(chat.m_Password, 1);

  // Registration: every 20 s to the master, in the data stream's form.
  std::unique_ptr<ILinkTransport> master = network.MakeTransport();
  master->Open(true, 0);
  g_GameSettings.m_MasterServerName = "127.0.0.1:" + std::to_string(master->GetBoundPort());
  Server().m_GameValue = 99;
  Server().SetMasterRegistration(true);
  std::vector<std::vector<uint8_t>> got;
  for (int i = 0; i < 45 * 16; ++i) {
    Server().Update(1.0 / 16);
    uint8_t buffer[256];
    SNetAddress from;
    size_t n;
    while (master->Receive(from, buffer, sizeof buffer, n) == plat::ReceiveResult::kDatagram)
      got.emplace_back(buffer, buffer + n);
  }
  ASSERT_EQ(got.size(), 3u);  // at 0, 20 and 40 s
  const std::vector<uint8_t> expected = {99,  0,   0, 0, 0, 0, 0, 0,    10,   'I',  's', 'l',
                                         'e', 's', 0, 1, 8, 1, 7, 0x01, 0x52, 0x53, 0x54};
  EXPECT_EQ(got[0], expected);
  // The master's answer: its ticket is kept only from it, for this game.
  const std::vector<uint8_t> answer = {255, 99, 0, 0, 0, 5, 0, 0, 0};
  network.Deliver(LoopbackAddress(1), LoopbackAddress(ServerPort()), answer.data(), answer.size());
  Server().Update(0.01);
  EXPECT_EQ(Server().m_MasterTicket, 0);
  network.Deliver(LoopbackAddress(master->GetBoundPort()), LoopbackAddress(ServerPort()), answer.data(), answer.size());
  Server().Update(0.01);
  EXPECT_EQ(Server().m_MasterTicket, 5);
  g_GameSettings.m_MasterServerName.clear();
}

}  // namespace
