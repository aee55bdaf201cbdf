// The unattended script's input steps: what they accept, and the window
// messages they post, as the platform layer posts a player's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/CSBase.h"
#include "net/CSSocket.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "shell/ScriptInput.h"
#include "shell/UnattendedScript.h"

namespace {

using namespace plat;

// Drains the queue the whole process shares and returns the messages in the order they were
// posted. The tests also call it for its effect alone, to drop what an earlier test left behind.
std::vector<SMessage> TakeAll() {
  std::vector<SMessage> messages;
  SMessage message;
  while (MessageQueue().Take(message)) messages.push_back(message);
  return messages;
}

bool LoadScript(const std::string& text, CString& error) {
  TempFolder folder{"script"};
  const std::string path = folder / "s.txt";
  if (!WriteWholeFile(path, text.data(), text.size())) return false;
  CUnattendedScript script;
  return script.Load(path, error);
}

// The steps are only loaded here, not run, so the screens, objects and variables they name need
// not exist.
TEST(ScriptInputTest, StepsAreCheckedWhenTheScriptLoads) {
  // Together these fix what the parser tolerates: fractions, negative object ids, key names in
  // either case, several modifiers joined by "|", and a wait without its closing number. The text
  // after "shows" may stand bare when it is one word and needs quotes when it holds blanks.
  const char* good[] = {"1 click 400 300\n",
                        "1 click 10.5 20 ctrl|shift\n",
                        "1 rclick 1 2 alt\n",
                        "1 dblclick 3 4\n",
                        "1 drag 1 2 3 4\n",
                        "1 move 5 6\n",
                        "1 key ESCAPE\n",
                        "1 key enter\n",
                        "1 key F5 ctrl\n",
                        "1 key KP_PLUS\n",
                        "1 type My save\n",
                        "1 clickobj 17\n",
                        "1 clickobj -3 shift\n",
                        "1 clickground 18 28\n",
                        "1 screens\n",
                        "1 port 8889\n",
                        "1 wait screen CI3DScreenMainMenu 5\n",
                        "1 wait var q.gz1g.hunt 2\n",
                        "1 wait talkable 1000054752 60\n",
                        "1 wait talkable -3\n",
                        "1 wait shows faces\n",
                        "1 wait shows \"partner money 20\" 60\n",
                        "1 wait shows \"Brenna: hello\"\n"};
  for (const char* line : good) {
    CString error;
    EXPECT_TRUE(LoadScript(line, error)) << line << error;
  }
  // Each line breaks one rule: an operand too few or too many, an unknown name, or a value out of
  // range. Two modifiers parted by a blank are refused, since only "|" joins them. "nan" is
  // refused although C number parsing reads it, 70000 is above the highest port, 65535, and
  // 4294967296 is 2^32, one more than 32 bits hold.
  const char* bad[] = {"1 click 400\n",
                       "1 click 1 2 meta\n",
                       "1 click 1 2 ctrl alt\n",
                       "1 dblclick 1 2 ctrl\n",
                       "1 drag 1 2 3\n",
                       "1 move x 2\n",
                       "1 move 1 nan\n",
                       "1 key\n",
                       "1 key NOSUCH\n",
                       "1 key A B\n",
                       "1 type\n",
                       "1 clickobj\n",
                       "1 clickobj x\n",
                       "1 clickground 1\n",
                       "1 screens now\n",
                       "1 port 0\n",
                       "1 port 70000\n",
                       "1 wait screen\n",
                       "1 wait var q 2 x\n",
                       "1 wait var q x\n",
                       "1 wait talkable\n",
                       "1 wait talkable elder\n",
                       "1 wait talkable 4294967296\n",
                       "1 wait talkable 1 2 3\n",
                       "1 wait shows\n",
                       "1 wait shows two words\n",
                       "1 wait shows \"unclosed 5\n",
                       "1 wait shows \"\" 5\n",
                       "1 wait shows \"text\" 5 6\n",
                       "1 wait shows \"text\" x\n"};
  for (const char* line : bad) {
    CString error;
    EXPECT_FALSE(LoadScript(line, error)) << line;
    // The script's author finds the fault by its line number, so every refusal has to carry it.
    EXPECT_NE(error.find("line 1"), CString::npos) << line << error;
  }
}

// Each step is followed by TakeAll, so the counts and indexes below belong to that one step.
// Messages left in the queue would shift them all.
TEST(ScriptInputTest, InputBecomesTheMessagesOfAPlayersHand) {
  TakeAll();
  CString why;
  // Without an interface owner, layout units are the window's pixels.
  ASSERT_TRUE(PostScriptInput("click", "400 300 ctrl", why)) << why;
  // The modifier wraps the click: Control down, move, press, release, Control up. Without a
  // modifier the first and last fall away, which is why the right click below gives three
  // messages.
  std::vector<SMessage> m = TakeAll();
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].message, WM_KEYDOWN);
  EXPECT_EQ(m[0].wParam, VK_CONTROL);
  EXPECT_EQ(m[1].message, WM_MOUSEMOVE);
  EXPECT_EQ(m[2].message, WM_LBUTTONDOWN);
  EXPECT_EQ(m[2].wParam, MK_LBUTTON | MK_CONTROL);
  // A mouse message packs its point with y in the high 16 bits and x in the low: 300 * 65536 +
  // 400.
  EXPECT_EQ(m[2].lParam, 300 << 16 | 400);
  EXPECT_EQ(m[3].message, WM_LBUTTONUP);
  // The flags give the state after the event: the left button is already up, while Control is
  // still held.
  EXPECT_EQ(m[3].wParam, uint32_t(MK_CONTROL));
  EXPECT_EQ(m[4].message, WM_KEYUP);
  EXPECT_EQ(m[4].wParam, VK_CONTROL);

  ASSERT_TRUE(PostScriptInput("dblclick", "7 8", why));
  m = TakeAll();
  ASSERT_EQ(m.size(), 5u);
  // Windows reports the second press of a pair as WM_LBUTTONDBLCLK in place of another
  // WM_LBUTTONDOWN.
  EXPECT_EQ(m[3].message, WM_LBUTTONDBLCLK) << "the second press of a pair";

  ASSERT_TRUE(PostScriptInput("rclick", "7 8", why));
  m = TakeAll();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[1].message, WM_RBUTTONDOWN);

  ASSERT_TRUE(PostScriptInput("drag", "10 10 50 30", why));
  m = TakeAll();
  // The number of moves on the way is left open, so the end of the drag is checked from the back
  // of the list.
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(m[1].message, WM_LBUTTONDOWN);
  EXPECT_EQ(m[m.size() - 2].message, WM_MOUSEMOVE);
  EXPECT_EQ(m[m.size() - 2].wParam, uint32_t(MK_LBUTTON)) << "moved with the button held";
  EXPECT_EQ(m.back().message, WM_LBUTTONUP);
  // The release must carry the end point, x 50 and y 30, or whatever is dragged would land
  // elsewhere.
  EXPECT_EQ(m.back().lParam, 30 << 16 | 50);

  // Enter types its control character; a bound key goes by its scan code.
  ASSERT_TRUE(PostScriptInput("key", "ENTER", why));
  m = TakeAll();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].wParam, VK_RETURN);
  EXPECT_EQ(m[1].message, WM_CHAR);
  EXPECT_EQ(m[1].wParam, 13u);
  EXPECT_EQ(m[2].message, WM_KEYUP);
  ASSERT_TRUE(PostScriptInput("key", "F5", why));
  m = TakeAll();
  ASSERT_EQ(m.size(), 2u);
  // The virtual codes of the function keys are consecutive, so F5 is F1 plus 4.
  EXPECT_EQ(m[0].wParam, VK_F1 + 4u);
  // Bits 16 to 23 of lParam hold the scan code, and 63 is that of F5 on a PC keyboard.
  EXPECT_EQ((uint32_t(m[0].lParam) >> 16) & 0xFF, 63u);
  ASSERT_TRUE(PostScriptInput("key", "A", why));
  m = TakeAll();
  // A letter sent as a key gives down and up but no WM_CHAR; text for an edit field has to go
  // through "type".
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].wParam, uint32_t('A'));

  ASSERT_TRUE(PostScriptInput("type", "Go 1", why));
  m = TakeAll();
  // Typed text is one WM_CHAR for each character, the blank included, with no key messages around
  // it.
  ASSERT_EQ(m.size(), 4u);
  std::string typed;
  for (const SMessage& c : m) {
    EXPECT_EQ(c.message, WM_CHAR);
    typed += char(c.wParam);
  }
  EXPECT_EQ(typed, "Go 1");
}

TEST(ScriptInputTest, WhatIsNotOnTheScreenCannotBeClicked) {
  TakeAll();
  CString why;
  EXPECT_FALSE(PostScriptInput("clickobj", "12345", why));
  // The reason names the object asked for, so a failed run shows which step's target was absent.
  EXPECT_NE(why.find("12345"), CString::npos) << why;
  EXPECT_FALSE(PostScriptInput("clickground", "3 4", why)) << "no camera, no ground";
  // A refused step posts nothing at all, not even the mouse move that would come before the press.
  EXPECT_TRUE(TakeAll().empty());
  EXPECT_EQ(DescribeScriptScreens(), "no screens\n");
  EXPECT_EQ(ScriptScreenClass(0), "");
}

// A scripted run's port is where the connection screen hosts and asks for
// games, and its look for games on the local network stays on loopback.
TEST(ScriptInputTest, ThePortKeepsTheLookForGamesOnLoopback) {
  TempFolder folder{"script"};
  const std::string path = folder / "s.txt";
  const std::string text = "1 port 9123\n";
  ASSERT_TRUE(WriteWholeFile(path, text.data(), text.size()));
  CUnattendedScript script;
  CString error;
  ASSERT_TRUE(script.Load(path, error)) << error;
  // Runs the step that is due at 1, which sets the port.
  script.RunDue(1);
  EXPECT_EQ(g_LinkServerPort, 9123);
  CCSSocket socket;
  SNetAddress address;
  // Index 0 gives the loopback address with the port passed in; index 1 already fails, so a caller
  // walking the list stops after one entry.
  EXPECT_TRUE(socket.GetBroadcastAddress(address, 0, uint16_t(g_LinkServerPort)));
  EXPECT_EQ(address, NetAddress::Make({127, 0, 0, 1}, 9123));
  EXPECT_FALSE(socket.GetBroadcastAddress(address, 1, 9123)) << "no other network is asked";
  // The broadcast list and the port belong to the whole process, so both are put back for the
  // tests that follow.
  CCSSocket::OverrideBroadcastList(nullptr);
  g_LinkServerPort = kDefaultServerPort;
}

}  // namespace
