// The session objects on the wire: the bytes of every class, reading them
// back, resets, and reads of hostile data.
#include "net/SessionObjects.h"

#include <gtest/gtest.h>

#include <functional>

#include "net/ChatServer.h"
#include "tests/net/SessionTestUtil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Write and Read both make `link` the current link, so object references are numbered and looked
// up against one and the same link. The link is added to the server by hand; no client ever
// connects to it here.
class SessionObjectsTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    StartServer();
    link = Server().AddClient(LoopbackAddress(9), 1, 2500);
  }
  void TearDown() override {
    // The link is let go first, because the base teardown clears the server that created it.
    link = nullptr;
    SessionTest::TearDown();
  }
  // Close comes before the copy, and the count it returns, not the size of the stream, decides how
  // many bytes are taken.
  Bytes Write(CDObject& o) {
    CCurrentScope<CCSLink> current(g_pCurrentLink, link);
    CMemoryStream s;
    CLinkWriter w(s, 64);
    o.Write(w);
    const size_t n = w.Close();
    return Bytes(s.GetData(), s.GetData() + n);
  }
  // Reads the bytes into a fresh object of the type; false when the read failed.
  bool Read(CDObject& into, const Bytes& bytes, size_t* left = nullptr) {
    CCurrentScope<CCSLink> current(g_pCurrentLink, link);
    CLinkReader r(bytes.data(), bytes.size());
    // Only SFileIOError counts as a failed read; an exception of another type leaves the helper
    // and fails the test. After a failure `left` keeps the caller's value.
    try {
      into.Read(r);
    } catch (const SFileIOError&) {
      return false;
    }
    if (left) *left = r.GetRemaining();
    return true;
  }

  CPtr<CCSLink> link;
};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A string travels as its characters and a closing zero, with no length in front: Z("Ann") is 41
// 6E 6E 00.
Bytes Z(const std::string& s) { return Cat({Bytes(s.begin(), s.end()), {0}}); }
// Lowest byte first whatever the machine's own order: 1000000001 is 0x3B9ACA01 and gives 01 CA 9A
// 3B, and -1 gives four FF bytes.
Bytes I32(int32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
const Bytes kNullRef = {0, 0, 0, 0};

// Each case builds an object and lists the exact bytes it must write. The loop below then checks
// the type id, the bytes, a round trip through a fresh object, and Reset.
TEST_F(SessionObjectsTest, EveryClassHasItsBytes) {
  struct SCase {
    const char* name;
    std::function<CDObject*()> make;
    Bytes bytes;
  };
  // The order of the cases is part of the test: the first must have type id 1 and each later one
  // the next id, up to 17 for the exchange. A new class therefore goes in at the place of its id,
  // not simply at the end.
  const SCase cases[] = {
      {"person",
       [] {
         auto* o = new CChatPerson;
         o->m_PlayerName = "Ann";
         o->m_HeroName = "Hero";
         o->m_Status = 3;
         o->m_Leader = 1;
         o->m_HeroKey = 1000000001;
         o->m_PersonNumber = 7;
         return o;
       },
       Cat({Z("Ann"), Z("Hero"), I32(3), {1}, I32(1000000001), I32(7)})},
      {"phrase",
       [] {
         auto* o = new CChatPhrase;
         o->m_Serial = 12;
         o->m_Text = "^1Ann^7: hi";
         return o;
       },
       Cat({I32(12), Z("^1Ann^7: hi")})},
      {"zone",
       [] {
         auto* o = new CChatZone;
         o->m_Address = "10.0.0.1:8000";
         o->m_ZoneName = "MPGame1";
         return o;
       },
       Cat({Z("10.0.0.1:8000"), Z("MPGame1")})},
      {"client state", [] { return new CChatClientState; }, kNullRef},
      // Status before the host flag; both names empty: 11 bytes.
      {"appearance",
       [] {
         // Only the host flag is set, so the status of 4 and the closing -1 are defaults of a new
         // object.
         auto* o = new CChatCAppear;
         o->m_HostFlag = 1;
         return o;
       },
       Cat({{0, 0}, I32(4), {1}, I32(-1)})},
      {"say",
       [] {
         auto* o = new CChatCSay;
         o->m_Text = "hello";
         return o;
       },
       Z("hello")},
      {"client command",
       [] {
         auto* o = new CChatCCmd;
         o->m_Code = 2;
         o->m_Text = "al";
         return o;
       },
       Cat({I32(2), Z("al")})},
      {"briefing",
       [] {
         auto* o = new CChatAvailableBriefing;
         o->m_Name = "q1_1";
         return o;
       },
       Z("q1_1")},
      {"current quest",
       [] {
         auto* o = new CChatCurrentQuest;
         o->m_QuestName = "q1";
         return o;
       },
       Z("q1")},
      {"variable",
       [] {
         auto* o = new CChatGlobalVar;
         o->m_Name = "q.x";
         // 1.0f is 0x3F800000 as an IEEE single, so its bytes in low-first order are 00 00 80 3F.
         o->m_Value = 1.0f;
         o->m_Serial = 3;
         return o;
       },
       Cat({Z("q.x"), {0, 0, 0x80, 0x3F}, I32(3)})},
      {"MQ file",
       [] {
         auto* o = new CChatMQFile;
         o->m_PartCount = 2;
         o->m_Size = 65;
         o->m_Name = "q1.mq";
         return o;
       },
       Cat({U16(2), I32(65), Z("q1.mq")})},
      {"part",
       [] {
         auto* o = new CChatBLOBPart;
         o->m_Index = 1;
         // All 64 data bytes are written whatever they hold, so a part takes 4 + 2 + 64 = 70
         // bytes.
         o->m_Data.fill(0xAB);
         return o;
       },
       Cat({kNullRef, U16(1), Bytes(64, 0xAB)})},
      {"file request", [] { return new CChatCMQRequest; }, kNullRef},
      {"command",
       [] {
         auto* o = new CChatCommand;
         o->m_Code = 1;
         // 10.0f is 0x41200000, hence 00 00 20 41. The empty text after it still costs its zero
         // byte.
         o->SetFloat(10.0f);
         o->m_Text = "";
         return o;
       },
       Cat({I32(1), {0, 0, 0x20, 0x41}, {0}})},
      // No items: a count of 0 and the fields at once.
      {"proposal",
       [] {
         // The two null references at the end take seven bytes, not eight: the second adds only
         // three, with no leading byte of its own. The exchange below starts with the same seven.
         auto* o = new CChatItemProposal;
         o->m_Money = 50;
         o->m_Accepted = 1;
         o->m_SeenStamp = 2;
         o->m_OfferStamp = 3;
         return o;
       },
       Cat({I32(0), I32(50), {1}, I32(2), I32(3), kNullRef, {0, 0, 0}})},
      {"item",
       [] {
         auto* o = new CChatItem;
         o->m_ItemData.Write("abc", 3);
         return o;
       },
       Cat({U16(3), {'a', 'b', 'c'}})},
      {"exchange",
       [] {
         auto* o = new CChatItemXCHG;
         o->m_Done = 1;
         o->m_FirstStamp = 4;
         o->m_SecondStamp = 5;
         return o;
       },
       Cat({kNullRef, {0, 0, 0}, {1}, I32(4), I32(5)})},
  };
  uint8_t expectedType = 1;
  for (const SCase& c : cases) {
    CObj<CDObject> o = c.make();
    // The increment happens inside the check, so from here on expectedType is one past the type of
    // this case.
    EXPECT_EQ(Server().GetTypeId(*o), expectedType++) << c.name;
    EXPECT_EQ(o->m_ChangeNumber, 1) << c.name;
    const Bytes bytes = Write(*o);
    EXPECT_EQ(bytes, c.bytes) << c.name;
    // Read gives an object that writes the same bytes and consumes them all.
    CObj<CDObject> back = Server().CreateObject(static_cast<uint8_t>(Server().GetTypeId(*o)));
    // 99 is no valid result, so the check for 0 also proves that Read stored the count.
    size_t left = 99;
    ASSERT_TRUE(Read(*back, bytes, &left)) << c.name;
    EXPECT_EQ(left, 0u) << c.name;
    EXPECT_EQ(Write(*back), bytes) << c.name;
    // Reset brings the defaults back, change number included.
    o->Changed();
    // The minus 1 undoes the increment above and gives this case's type again. A newly created
    // object supplies the default bytes that Reset has to reproduce.
    const Bytes fresh = Write(*CObj<CDObject>(Server().CreateObject(uint8_t(expectedType - 1))));
    o->Reset();
    EXPECT_EQ(o->m_ChangeNumber, 1) << c.name;
    EXPECT_EQ(Write(*o), fresh) << c.name;
  }
}

TEST_F(SessionObjectsTest, AReferenceNamesThePublishedNumber) {
  CChatPerson* person = new CChatPerson;
  // The server's list takes over the raw pointer and keeps the person alive for the rest of the
  // test.
  Server().m_Persons.emplace_back(person);
  link->BuildPacket(CCSLink::kPacketLimit);  // publishes and numbers it
  CChatClientState state;
  state.m_Person = person;
  // The first byte is 0 for an object of the writer, then come the type (1, a person) and the
  // number 1 as two bytes, low byte first.
  EXPECT_EQ(Write(state), (Bytes{0x00, 1, 1, 0}));
  // Read back on this side it is the reader's own object (bit 1).
  CChatClientState back;
  ASSERT_TRUE(Read(back, {0x01, 1, 1, 0}));
  EXPECT_EQ(back.m_Person.Get(), person);
  // A reference of another class fails the read.
  EXPECT_FALSE(Read(back, {0x01, 2, 1, 0}));
}

// The description holds no references, so it is written and read without a current link. Its bytes
// come to 6 + 4 + 1 + 3 = 14, the last three being players, maximum and password flag.
TEST_F(SessionObjectsTest, TheServerDescriptionHasItsBytes) {
  CChatServerInfo info;
  EXPECT_EQ(info.m_ServerName, "?");
  info.m_ServerName = "Isles";
  info.m_Scenario = 7;
  info.m_QuestText = "";
  info.m_Players = 2;
  info.m_MaxPlayers = 8;
  info.m_Password = 1;
  CMemoryStream s;
  CLinkWriter w(s, 64);
  info.Write(w);
  const size_t n = w.Close();
  const Bytes expected = Cat({Z("Isles"), I32(7), Z(""), {2, 8, 1}});
  EXPECT_EQ(Bytes(s.GetData(), s.GetData() + n), expected);
  CChatServerInfo back;
  CLinkReader r(expected.data(), expected.size());
  back.Read(r);
  EXPECT_EQ(back.m_ServerName, "Isles");
  EXPECT_EQ(back.m_MaxPlayers, 8);
  // Clone returns a new object through a base pointer; the CObj takes ownership, and the copy must
  // still be of the derived class with its own fields.
  CObj<CCSServerInfo> copy = static_cast<CCSServerInfo*>(back.Clone());
  EXPECT_EQ(static_cast<CChatServerInfo&>(*copy).m_Scenario, 7);
}

TEST_F(SessionObjectsTest, HostileCountsFailTheRead) {
  // A proposal whose count claims more references than bytes remain.
  CChatItemProposal proposal;
  EXPECT_FALSE(Read(proposal, Cat({I32(0x7FFFFFFF), Bytes(40, 0)})));
  // Five references need at least three bytes each, 15 in all, and only 14 follow the count.
  EXPECT_FALSE(Read(proposal, Cat({I32(5), Bytes(14, 0)})));
  EXPECT_TRUE(proposal.m_Items.size() < 5u);
  // An item whose count passes the end.
  CChatItem item;
  // The count promises nine bytes and three are there; the next line claims 65535 with none at
  // all.
  EXPECT_FALSE(Read(item, Cat({U16(9), {1, 2, 3}})));
  EXPECT_FALSE(Read(item, {0xFF, 0xFF}));
  // A string without its zero.
  CChatCSay say;
  EXPECT_FALSE(Read(say, {'a', 'b'}));
  // A reference to a kind the server's peers may not publish.
  CChatClientState state;
  // These are the bytes the server itself wrote for a person in the reference test. Coming in, the
  // leading 0 makes them name an object of the sender, and a person is not a type the peer may
  // send.
  EXPECT_FALSE(Read(state, {0x00, 1, 1, 0}));
}

}  // namespace
