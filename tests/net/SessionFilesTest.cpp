// MQ file transfer, network quests, session variables and commands, and the
// names a host may send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "tests/net/SessionTestUtil.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 31 + 7);
  return b;
}

using SessionFilesTest = SessionTest;

TEST_F(SessionFilesTest, MissingFilesAreFetchedWholeInto) {
  StartServer();
  Host();
  CChatClient* remote = Join("Remote");
  struct SCase {
    const char* name;
    size_t size;
    bool written;
  };
  const SCase cases[] = {{"big.mq", 4000, true}, {"one.mq", 64, true}, {"two.mq", 65, true}, {"empty.mq", 0, false}};
  for (const SCase& c : cases) Server().PublishFile(c.name, Pattern(c.size));
  // Offering a name again leaves the file as it was.
  Server().PublishFile("one.mq", Pattern(10));
  // The host has these files: its own client asks for none.
  for (const SCase& c : cases) game.mapFiles[c.name] = Pattern(c.size);
  game.mapFiles.erase("big.mq");
  game.mapFiles.erase("two.mq");
  game.mapFiles.erase("empty.mq");
  Settle(6);
  EXPECT_EQ(game.mapFiles["big.mq"], Pattern(4000));
  EXPECT_EQ(game.mapFiles["two.mq"], Pattern(65));
  EXPECT_EQ(game.mapFiles.count("empty.mq"), 0u);  // requested, never complete
  EXPECT_EQ(Server().m_Files.front()->m_PartCount, 63);
  EXPECT_TRUE(Called("write big.mq 4000"));
  // Once written the requests are withdrawn and the parts go with them.
  Settle(2);
  for (CObj<CChatCMQRequest>& r : remote->m_Requests) EXPECT_EQ(r->m_File->m_Name, "empty.mq");
  EXPECT_TRUE(remote->m_Parts.empty());
  EXPECT_EQ(Server().m_FileRequests.size(), 2u);  // "empty.mq" of both clients
}

TEST_F(SessionFilesTest, AClientMayHaveOnlySoManyRequestsOpen) {
  StartServer();
  Server().PublishFile("empty.mq", {});  // requested, never complete
  CChatClient* client = Join("C");
  Settle();
  ASSERT_EQ(client->m_Files.size(), 1u);
  for (size_t i = 0; i < CChatServer::kMaxRequestsPerClient + 400; ++i) {
    CChatCMQRequest* r = new CChatCMQRequest;
    r->m_File = client->m_Files.front().Get();
    client->m_Requests.emplace_back(r);
  }
  Settle();
  EXPECT_EQ(Server().m_FileRequests.size(), CChatServer::kMaxRequestsPerClient);
  // The refusals are logged a line a second with their count, not one each.
  EXPECT_GE(LoggedCount("too many file requests"), 1);
  EXPECT_LE(LoggedCount("too many file requests"), 2) << log.str().substr(0, 2000);
}

TEST_F(SessionFilesTest, PartsAreAssembledByIndexWhateverArrivesFirst) {
  // Driven by hand on the client's handlers: the file's data after its
  // parts, parts out of order, repeated and out of range.
  StartServer();
  CChatClient* client = Join("C");
  CCSLink* link = client->GetLinks().front().Get();
  CCurrentScope<CCSLink> current(g_pCurrentLink, link);
  CObj<CChatMQFile> file = new CChatMQFile;
  const Bytes data = Pattern(130);
  std::vector<CObj<CChatBLOBPart>> parts;
  for (uint16_t index : {2, 0, 0, 7}) {
    CChatBLOBPart* p = new CChatBLOBPart;
    p->m_File = file.Get();
    p->m_Index = index;
    for (int i = 0; i < 64 && index * 64 + i < 130; ++i) p->m_Data[i] = data[index * 64 + i];
    if (index == 0 && parts.size() == 2) p->m_Data.fill(0xEE);  // a repeat: ignored
    parts.emplace_back(p);
    client->RunHandlers(0, kTypeBlobPart, *p);
  }
  file->m_Name = "late.mq";
  file->m_Size = 130;
  file->m_PartCount = 3;
  client->RunHandlers(0, kTypeMQFile, *file);
  EXPECT_EQ(game.mapFiles.count("late.mq"), 0u);  // part 1 is missing
  CObj<CChatBLOBPart> one = new CChatBLOBPart;
  one->m_File = file.Get();
  one->m_Index = 1;
  std::copy(data.begin() + 64, data.begin() + 128, one->m_Data.begin());
  client->RunHandlers(0, kTypeBlobPart, *one);
  EXPECT_EQ(game.mapFiles["late.mq"], data);
}

TEST_F(SessionFilesTest, AFileOfManyPartsIsPutTogetherOnceAtAFewLooksAPart) {
  // A host may send a file's parts as fast as a joiner reads: each part costs
  // a few looks, not a walk over all parts here (before: 8 s for 16384).
  StartServer();
  CChatClient* client = Join("C");
  CCurrentScope<CCSLink> current(g_pCurrentLink, client->GetLinks().front().Get());
  constexpr uint16_t kParts = 16384;
  const Bytes data = Pattern(size_t(kParts) * 64 - 5);
  CObj<CChatMQFile> file = new CChatMQFile;
  std::vector<CObj<CChatBLOBPart>> parts;
  auto deliver = [&](uint16_t index) {
    CChatBLOBPart* p = parts.emplace_back(new CChatBLOBPart).Get();
    p->m_File = file.Get();
    p->m_Index = index;
    for (size_t i = 0; i < 64 && size_t(index) * 64 + i < data.size(); ++i) p->m_Data[i] = data[size_t(index) * 64 + i];
    client->RunHandlers(0, kTypeBlobPart, *p);
  };
  // Half the parts before the file's own data, the rest after, backwards.
  for (uint16_t i = 0; i < kParts / 2; ++i) deliver(i);
  file->m_Name = "many.mq";
  file->m_Size = int32_t(data.size());
  file->m_PartCount = kParts;
  client->RunHandlers(0, kTypeMQFile, *file);
  for (uint16_t i = kParts; i-- > kParts / 2;) deliver(i);
  EXPECT_EQ(game.mapFiles["many.mq"], data);
  EXPECT_LE(client->m_PartLooks, 4u * kParts);
  EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), "write many.mq " + std::to_string(data.size())), 1);
  // Withdrawn parts leave the client's list.
  for (CObj<CChatBLOBPart>& p : parts) client->RunHandlers(2, kTypeBlobPart, *p);
  EXPECT_TRUE(client->m_Parts.empty());
}

TEST_F(SessionFilesTest, NamesFromTheHostMustBeBare) {
  StartServer();
  CChatClient* client = Join("C");
  CCurrentScope<CCSLink> current(g_pCurrentLink, client->GetLinks().front().Get());
  for (const char* name : {"../evil.mq", "a\\b.mq", "c:x.mq", ".hidden.mq", "plain.txt", "", "x\n.mq"}) {
    CObj<CChatMQFile> file = new CChatMQFile;
    file->m_Name = name;
    client->RunHandlers(0, kTypeMQFile, *file);
  }
  // A size that does not give its part count, or a negative one.
  for (auto [size, count] : {std::pair{100, 1}, std::pair{-64, 0}}) {
    CObj<CChatMQFile> file = new CChatMQFile;
    file->m_Name = "ok.mq";
    file->m_Size = size;
    file->m_PartCount = uint16_t(count);
    client->RunHandlers(0, kTypeMQFile, *file);
  }
  EXPECT_TRUE(client->m_Files.empty());
  EXPECT_TRUE(client->m_Requests.empty());
  for (const char* name : {"../q", "q/1_1", ".q"}) {
    CObj<CChatCurrentQuest> quest = new CChatCurrentQuest;
    quest->m_QuestName = name;
    client->RunHandlers(0, kTypeCurrentQuest, *quest);
    CObj<CChatAvailableBriefing> briefing = new CChatAvailableBriefing;
    briefing->m_Name = name;
    client->RunHandlers(0, kTypeBriefing, *briefing);
    CObj<CChatZone> zone = new CChatZone;
    zone->m_ZoneName = name;
    client->RunHandlers(0, kTypeZone, *zone);
  }
  EXPECT_EQ(client->m_CurrentQuest.Get(), nullptr);
  EXPECT_TRUE(client->m_Briefings.empty());
  EXPECT_EQ(client->m_Zone.Get(), nullptr);
  for (const CString& call : game.calls) EXPECT_EQ(call.find("load texts"), CString::npos) << call;
  EXPECT_TRUE(Logged("refused"));
}

TEST_F(SessionFilesTest, WrittenFilesReplaceTheOldOnlyWhenComplete) {
  plat::TempFolder dir("mq");
  const CString folder = dir / "maps/";
  ASSERT_TRUE(WriteMapFileSafely(folder, "q.mq", Pattern(10)));
  Bytes back;
  ASSERT_TRUE(plat::ReadWholeFile(folder + "q.mq", back));
  EXPECT_EQ(back, Pattern(10));
  EXPECT_FALSE(WriteMapFileSafely(folder, "../q.mq", Pattern(10)));
}

// A quest named x with its briefings: starting gives q.x.x and q.x.x.1 and
// the record's quest variables, and its items to the leader.
class QuestTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    game.availableQuests = {"x"};
    SBriefingRecord start;
    start.giveItems = {"torch", "map"};
    start.giveQuests = {"side"};
    game.briefings[1]["x_1"] = start;
    SBriefingRecord done;
    done.exp = 90;
    done.money = 30;
    done.giveItems = {"crown"};
    game.briefings[1]["x_3"] = done;
    game.briefings[0]["x_1"] = SBriefingRecord{};
    game.knownItems = {"torch", "map", "crown"};
    game.questText = "The X quest";
    StartServer();
    host = Host();
    a = Join("A");
    b = Join("B");
  }
  std::vector<CString> Names(std::list<CPtr<CChatAvailableBriefing>>& list) {
    std::vector<CString> out;
    for (auto& x : list) out.push_back(x->m_Name);
    return out;
  }
  CChatClient *host, *a, *b;
};

TEST_F(QuestTest, TheLeaderStartsCancelsAndCompletesAQuest) {
  EXPECT_EQ(Names(host->m_Briefings), std::vector<CString>{"x_1"});
  EXPECT_TRUE(a->m_Briefings.empty());  // only the leader is offered briefings
  // Opening what is not offered does nothing; a non-leader's command neither.
  host->SendCommand(1, "y_1");
  a->SendCommand(1, "x_1");
  Settle();
  EXPECT_EQ(Server().m_CurrentQuest.Get(), nullptr);

  host->SendCommand(1, "x_1");
  Settle();
  ASSERT_NE(a->m_CurrentQuest.Get(), nullptr);
  EXPECT_EQ(a->m_CurrentQuest->m_QuestName, "x");
  EXPECT_EQ(Names(host->m_Briefings), std::vector<CString>{"x_2"});
  EXPECT_EQ(Server().GetGlobalVar("side"), 1.0f);
  EXPECT_EQ(Server().GetGlobalVar("q.x.x"), 1.0f);
  EXPECT_EQ(Server().GetGlobalVar("q.x.x.1"), 1.0f);
  EXPECT_EQ(a->m_Variables.size(), 3u);
  EXPECT_TRUE(Called("hosted game x"));
  EXPECT_TRUE(Called("registry x"));
  EXPECT_EQ(Phrases(a).back(), "lmp_quest_taken");
  // The items go to the leader and wait until it is in the zone.
  EXPECT_EQ(host->m_Commands.size(), 2u);
  EXPECT_TRUE(a->m_Commands.empty());
  game.inZone = true;
  Settle(0.1);
  EXPECT_TRUE(Called("give torch"));
  EXPECT_TRUE(Called("give map"));
  EXPECT_TRUE(host->m_Commands.empty());

  // The world script reports the goal; the leader collects: 90 / 3 and 30 / 3 each.
  EXPECT_FALSE(Server().OfferQuestCompletion("other"));
  EXPECT_TRUE(Server().OfferQuestCompletion("x"));
  Settle();
  EXPECT_EQ(a->m_CurrentQuest.Get(), nullptr);
  EXPECT_EQ(Names(host->m_Briefings), std::vector<CString>{"x_3"});
  game.calls.clear();
  host->SendCommand(1, "x_3");
  Settle();
  // Each of the three clients carries out its share (they share one stand-in world here).
  EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), "experience 30"), 3);
  EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), "give crown"), 1);
  EXPECT_TRUE(Called("money 10"));
  EXPECT_TRUE(Called("remove quest items"));
  EXPECT_EQ(Phrases(a).back(), "lmp_quest_completed");
  EXPECT_TRUE(Server().m_Variables.empty());
  EXPECT_EQ(Names(host->m_Briefings), std::vector<CString>{"x_1"});

  // Start and cancel: the quest items go, the offer comes back.
  host->SendCommand(1, "x_1");
  Settle();
  host->SendCommand(1, "x_2");
  Settle();
  EXPECT_EQ(Server().m_CurrentQuest.Get(), nullptr);
  EXPECT_EQ(Phrases(a).back(), "lmp_quest_canceled");
  EXPECT_TRUE(Called("hosted game "));
  EXPECT_EQ(Names(host->m_Briefings), std::vector<CString>{"x_1"});
}

// A player in the camp for longer than the host keeps its commands still
// gets the quest's reward once back in the mission, once.
TEST_F(QuestTest, ARewardWaitsForAPlayerAwayLongerThanTheHostPublishesIt) {
  host->SendCommand(1, "x_1");
  Settle();
  ASSERT_TRUE(Server().OfferQuestCompletion("x"));
  Settle();
  game.calls.clear();
  host->SendCommand(1, "x_3");
  Settle(CChatServer::kTimedSeconds + 2);
  EXPECT_TRUE(Server().m_TimedCommands.empty()) << "withdrawn by the host";
  EXPECT_FALSE(Called("experience 30")) << "nothing is carried out outside the mission";
  game.inZone = true;
  Settle(1);
  // The host's three shares and its items, and no more after a second look.
  EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), "experience 30"), 3);
  EXPECT_TRUE(Called("money 30")) << "three shares of 10 in the one stand-in world";
  EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), "give crown"), 1);
  EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), "remove quest items"), 1);
  for (CChatClient* c : {host, a, b}) EXPECT_TRUE(c->m_Commands.empty());
}

TEST_F(QuestTest, VariablesAreSetRaisedAndWithdrawnAtZero) {
  Server().SetGlobalVar("v", 2.0f);
  Server().RaiseGlobalVar("v", 1.0f);
  Server().RaiseGlobalVar("w", -5.0f);  // absent stays absent
  Server().RaiseGlobalVar("u", 3.0f);
  Settle();
  EXPECT_EQ(Server().GetGlobalVar("v"), 2.0f);
  EXPECT_EQ(Server().GetGlobalVar("w"), 0.0f);
  EXPECT_EQ(a->m_Variables.size(), 2u);
  Server().SetGlobalVar("V", 4.0f);  // names keep their case
  Server().SetGlobalVar("v", 0.0f);
  Settle();
  ASSERT_EQ(a->m_Variables.size(), 2u);
  EXPECT_TRUE(Called("variables"));
  for (auto& v : a->m_Variables) EXPECT_NE(v->m_Name, "v");
}

TEST_F(QuestTest, CommandsClampMoneyAndSkipWhatCannotBeDone) {
  game.inZone = true;
  CCSLink* hostLink = Server().FindLinkOfPerson(ServerPerson("Host"));
  auto send = [&](int32_t code, float value, const CString& text) {
    CChatCommand bits;
    bits.SetFloat(value);
    Server().SendCommandTo(hostLink, code, bits.m_Value, text);
  };
  game.money = 2147483000;
  send(1, 1000.0f, "");                                  // saturates
  send(1, std::numeric_limits<float>::infinity(), "");   // ignored
  send(0, std::numeric_limits<float>::quiet_NaN(), "");  // ignored
  send(1, -3.7e12f, "");                                 // clamps, never below nothing
  send(2, 0, "nothing");                                 // makes no item
  send(3, 0, "crown");                                   // not held
  send(9, 0, "");                                        // unknown code
  Settle();
  EXPECT_TRUE(Called("money 2147483647"));
  EXPECT_TRUE(Called("money 0"));
  for (const CString& c : game.calls) {
    EXPECT_EQ(c.find("experience"), CString::npos);
    EXPECT_EQ(c.find("give"), CString::npos);
  }
  EXPECT_TRUE(host->m_Commands.empty());
}

}  // namespace
