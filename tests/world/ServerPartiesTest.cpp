/*
 * Checks three rules of the server world: which variables a mercenary's situation sends, which
 * briefing names may be pasted into generated script source, and when a start point may be
 * overwritten. The first two go through free functions whose results are compared as text or truth
 * values. The last needs a created CWorldServer over a work folder and depends on call order,
 * since later SetStartPoint calls meet what earlier ones left.
 */
#include <gtest/gtest.h>

#include "tests/world/ServerWorldFixture.h"
#include "world/WorldServer.h"

namespace {

// Puts the changes into one string in the order they came, so a single comparison checks names,
// values and order. Values are cut to int, and the space after an entry is part of the expected
// text.
CString Render(const std::vector<SVariableChange>& changes) {
  CString text;
  for (const SVariableChange& c : changes) {
    const CString& n = c.name;
    // "b.merc4.n8_4" -> "N8", "amerc_4" -> "amerc"
    const CString shortName = n[0] == 'a' ? "amerc" : "N" + n.substr(n.find(".n") + 2, n.find('_') - n.find(".n") - 2);
    text += shortName + "=" + std::to_string(int(c.value)) + " ";
  }
  return text;
}

TEST(MercenaryVariablesTest, EverySituationSendsItsRow) {
  EXPECT_EQ(MercenaryVariable(3, 2), "b.merc2.n3_2");
  EXPECT_EQ(MercenaryVariable(0, 2), "amerc_2");
  EXPECT_STREQ(MercenaryHome(7), "bz14h");
  EXPECT_STREQ(MercenaryHome(11), "");

  // Companions and amerc together pick the variable that is set: with n8 and n10 at 0, amerc 2
  // gives N9=1 for two companions and N3=1 for one, while amerc 1 with one companion gives N1=1.
  struct SCase {
    bool inParty, atHome;
    float n10, amerc, n8;
    int companions;
    const char* sent;
  } cases[] = {
      {true, true, 0, 0, 0, 0, "N11=0 N8=0 N1=0 N3=0 N9=0 N2=1 "},
      {true, false, 0, 0, 0, 0, "N11=0 N8=0 N1=0 N3=0 N9=0 N2=0 "},
      {true, true, 1, 0, 0, 0, "N11=0 N8=0 N1=0 N2=0 N3=0 N9=0 "},
      {false, true, 2, 1, 0, 0, "N11=0 N8=0 N1=0 N2=0 N3=0 N9=0 N10=0 amerc=0 "},
      {false, true, 0, 2, 1, 3, "N11=0 N1=0 N2=0 N3=0 N9=0 N10=0 "},
      {false, true, 0, 2, 0, 2, "N11=0 N1=0 N3=0 N8=0 N2=0 N9=1 "},
      {false, true, 0, 1, 0, 1, "N11=0 N1=1 N3=0 N8=0 N2=0 N9=0 "},
      {false, true, 0, 2, 0, 1, "N11=0 N1=0 N3=1 N8=0 N2=0 N9=0 "},
      {false, true, 0, 0, 0, 5, "N11=0 N11=1 "},
      {false, true, 0, 0, 1, 0, "N11=0 "},
  };
  for (const SCase& c : cases) {
    std::vector<SVariableChange> changes;
    MercenaryVariableChanges(4, c.inParty, c.atHome, c.n10, c.amerc, c.n8, c.companions, changes);
    EXPECT_EQ(Render(changes), c.sent) << c.inParty << " " << c.n10 << " " << c.amerc << " " << c.n8;
  }
}

// The name ends up between quotes in the script, so a quote, a space or a byte above ASCII is
// refused, as is an empty name. 63 characters pass and 64 do not.
TEST(BriefingCompletionTest, OnlyPlainNamesGoIntoScriptSource) {
  EXPECT_TRUE(IsBriefingName("b.elder.q_1"));
  EXPECT_TRUE(IsBriefingName(CString(63, 'a').c_str()));
  for (const char* bad : {"", "a\"b", "x ) KillScript(", "a b", "caf\xe9"}) EXPECT_FALSE(IsBriefingName(bad)) << bad;
  EXPECT_FALSE(IsBriefingName(CString(64, 'a').c_str()));
  EXPECT_EQ(BriefingCompletionScript(2, "b.x.y"),
            "WorldScript( GSSetVar( 2,\"b.x.y\",2 ) #OnBriefingComplete( 2, \"b.x.y\" ) )");
}

}  // namespace

namespace {

TEST(StartPointTest, AUsedPointChangesOnlyWhenResetAndIndexZeroResetsAll) {
  CServerWorkFolder work;
  ASSERT_TRUE(work.ok);
  CWorldServer world;
  ASSERT_EQ(world.Create(), 1);
  world.m_FrameNumber = 9;
  world.SetStartPoint(5, {1, 1, 0}, 1);
  world.SetStartPoint(-1, {1, 1, 0}, 1);
  world.SetStartPoint(3, {4, 5, 0}, 0);
  EXPECT_EQ(world.m_StartPoints[3].frame, 9);
  EXPECT_EQ(world.m_StartPoints[3].x, 4.0f);
  world.m_FrameNumber = 10;
  world.SetStartPoint(3, {6, 7, 0}, 0);
  EXPECT_EQ(world.m_StartPoints[3].x, 4.0f) << "in use";
  world.SetStartPoint(3, {6, 7, 0}, 1);
  EXPECT_EQ(world.m_StartPoints[3].x, 6.0f);
  world.SetStartPoint(0, {1, 2, 0}, 1);
  EXPECT_EQ(world.m_StartPoints[3].used, 0);
  EXPECT_EQ(world.m_StartPoints[0].used, 1);
  world.Destroy();
}

}  // namespace
