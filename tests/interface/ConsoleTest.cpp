// The console line (output, history, selection, scrolling) reached through
// the owner's key routing, and the fader on the host's clock.
#include <string>
#include <vector>

#include "interface/I3DConsole.h"
#include "tests/interface/ControlsHarness.h"
#include "world/SessionServices.h"

namespace {

// Drives the console as a player would: characters go in through the owner's OnChar, keys through
// OnKeyDown and OnKeyUp, and the results are read from the console itself. SetUp creates the
// overlays before it fetches the console and then opens it by key, so a case starts with an open,
// empty line. Session services are set to null before the overlays exist and again after the base
// teardown, because they outlive a single case. The fader case uses the host's clock instead and
// reads the fader after a Draw.
class ConsoleTest : public itest::ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    SetSessionServices(nullptr);
    owner().CreateOverlays();
    console = owner().GetConsole();
    owner().OnKeyDown(192, 1, 0x29);  // the key left of 1 opens it
  }
  void TearDown() override {
    ControlsTest::TearDown();
    SetSessionServices(nullptr);
  }
  // Control characters take this path too: "\r" runs the line, "\b" deletes and "\x1b" clears. The
  // cast keeps bytes above 127 from turning negative.
  void Type(const std::string& text) {
    for (char c : text) owner().OnChar(static_cast<unsigned char>(c), 1, 0);
  }
  // Sends only the press. A modifier sent this way stays held until the case sends its OnKeyUp.
  void Key(int key) { owner().OnKeyDown(key, 1, 0); }
  std::vector<std::string> Output() const { return {console->OutputLines().begin(), console->OutputLines().end()}; }

  CI3DConsole* console = nullptr;
};

TEST_F(ConsoleTest, PrintContinuesTheLastLineAndKeepsOnlyTheNewestLines) {
  ASSERT_TRUE(console->IsOpen());
  owner().ConsolePrint("x");
  owner().ConsolePrint("a\nb");
  EXPECT_EQ(Output(), (std::vector<std::string>{"xa", "b"}));
  owner().ConsolePrint("c\n");
  EXPECT_EQ(Output(), (std::vector<std::string>{"xa", "bc", ""}));

  // The first number joins the empty last line, and the final newline opens another empty one. Of
  // the newest 256 lines one is that empty line, so 255 numbers remain, 45 to 299; with ten lines
  // it is nine numbers, 291 to 299.
  for (int i = 0; i < 300; ++i) owner().ConsolePrint((std::to_string(i) + "\n").c_str());
  EXPECT_EQ(console->OutputLines().size(), 256u);
  EXPECT_EQ(console->OutputLines().front(), "45");
  owner().SetConsoleLines(10);
  EXPECT_EQ(console->OutputLines().size(), 10u);
  EXPECT_EQ(console->OutputLines().front(), "291");
}

TEST_F(ConsoleTest, PagesScrollOnlyOverLinesThatDoNotFit) {
  ASSERT_EQ(console->VisibleLines(), 7);  // 150 pixels high
  owner().ConsolePrint("1\n2\n3");
  Key(33);
  EXPECT_EQ(console->ScrollOffset(), 0);
  for (int i = 0; i < 20; ++i) owner().ConsolePrint("\nmore");
  // There are 23 lines now and 7 fit. Page Up alone moves one line, with Ctrl a whole page: 1,
  // then 1 + 7 = 8. Ctrl+Home goes to the limit of 16, Ctrl+Page Down back to 9, and Ctrl+End to
  // the newest line.
  struct Step {
    std::vector<int> keys;  // 17 is held for the rest of the step
    int scroll;
  } steps[] = {{{33}, 1}, {{17, 33}, 8}, {{17, 36}, 23 - 7}, {{17, 34}, 9}, {{34}, 8}, {{17, 35}, 0}};
  for (const Step& step : steps) {
    for (int key : step.keys) Key(key);
    owner().OnKeyUp(17, 1, 0x1D);
    EXPECT_EQ(console->ScrollOffset(), step.scroll) << step.keys.back();
  }
  Key(33);
  owner().ConsolePrint("\nnew");  // scrolled back: the view stays on its lines
  EXPECT_EQ(console->ScrollOffset(), 3);
}

TEST_F(ConsoleTest, EnterRunsTheLineAndTheHistoryWalksBothWays) {
  Type("one\r");
  Type("two\r");
  EXPECT_EQ(RecordedServices()->Calls("console"), (CStringArray{"console one", "console two"}));
  EXPECT_EQ(Output(), (std::vector<std::string>{"> one", "> two", ""}));
  // Both ends of the history have an empty position: a third Up goes past "one" to an empty line,
  // and Down then returns through "one" and "two".
  const std::vector<std::string> walk = {"two", "one", "", "one", "two", "", ""};
  const int keys[] = {38, 38, 38, 40, 40, 40, 40};
  for (size_t i = 0; i < walk.size(); ++i) {
    Key(keys[i]);
    EXPECT_EQ(console->EditText(), walk[i]) << i;
  }
  // Empty and repeated lines are recorded as well, or two commands and forty empty lines could not
  // fill the limit of 30.
  for (int i = 0; i < 40; ++i) Type("\r");
  EXPECT_EQ(console->History().size(), 30u);
}

TEST_F(ConsoleTest, ShiftSelectsAndATypedCharacterReplacesTheSelection) {
  Type("hello");
  owner().OnKeyDown(16, 1, 0x2A);
  Key(36);
  owner().OnKeyUp(16, 1, 0x2A);
  EXPECT_EQ(console->Caret(), 0);
  EXPECT_EQ(console->Anchor(), 5);
  Type("x");
  EXPECT_EQ(console->EditText(), "x");
  EXPECT_EQ(console->Caret(), 1);

  Type("yz");
  // From the end of "xyz", Left puts the caret before "z" and Shift+Left selects "y".
  Key(37);
  owner().OnKeyDown(16, 1, 0x2A);
  Key(37);
  owner().OnKeyUp(16, 1, 0x2A);
  Type("\b");  // Backspace takes the selection
  EXPECT_EQ(console->EditText(), "xz");
  Key(36);
  Type("\b");  // nothing before the caret
  EXPECT_EQ(console->EditText(), "xz");
  // A character typed while Ctrl is held is not inserted.
  owner().OnKeyDown(17, 1, 0x1D);
  Type("q");
  owner().OnKeyUp(17, 1, 0x1D);
  EXPECT_EQ(console->EditText(), "xz");
  Type("\x1b");
  EXPECT_EQ(console->EditText(), "");
  Type(std::string(1100, 'k'));  // the line has no length limit
  EXPECT_EQ(console->EditText(), std::string(1100, 'k'));
}

TEST_F(ConsoleTest, ARectangleIsKeptBetweenTheSmallestConsoleAndTheScreen) {
  struct Case {
    SI3DRect layout;
    int width, height, visible;
  } cases[] = {{{0, 0, 10, 10}, 76, 69, 2}, {{0, 0, 800, 600}, 800, 600, 37}, {{-100, 0, 1000, 900}, 800, 600, 37}};
  for (const Case& c : cases) {
    owner().SetConsoleRect(c.layout);
    EXPECT_EQ(console->Width(), c.width);
    EXPECT_EQ(console->Height(), c.height);
    EXPECT_EQ(console->VisibleLines(), c.visible);
    EXPECT_TRUE(console->IsOpen());
  }
}

TEST_F(ConsoleTest, TheFaderReachesBlackInItsTimeAndAFadeBackEndsIt) {
  CI3DFader& fader = *owner().GetFader();
  // Rows share one fader, so their order matters. A positive start fades to black in that many
  // milliseconds and then holds; a negative one fades back, 500 of 1000 ms giving 127.5, and ends
  // inactive.
  struct Step {
    int start;  // 1 = no new start
    uint32_t now;
    float opacity;
    bool active;
  } steps[] = {
      {1000, 0, 0, true},   {1, 500, 127.5f, true},   {1, 1000, 255, true},
      {1, 5000, 255, true}, {-1000, 5000, 255, true}, {1, 5500, 127.5f, true},
      {1, 6001, 0, false},  {0, 7000, 255, true},     {1, 9000, 255, true},  // black at once, and it stays
  };
  for (const Step& step : steps) {
    host.now = step.now;
    if (step.start != 1) fader.Start(step.start);
    owner().Draw();
    EXPECT_EQ(fader.IsActive(), step.active) << step.now;
    if (step.active) EXPECT_FLOAT_EQ(fader.Opacity(), step.opacity) << step.now;
  }
}

}  // namespace
