/*
 * Checks how fatal errors and DirectX exceptions build their text, which sink receives it and how
 * the process ends. FatalError formats the message and hands it to the installed sink.
 * CFatalErrorCapture puts in a sink that throws SFatalErrorRaised, so a test can compare the text
 * and go on. The default sink ends the process and is therefore tested in a child process. The
 * last test plays the part of operator new to drive the out-of-memory handler.
 */
#include "foundation/FatalError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

constexpr std::int32_t kSurfaceLost = static_cast<std::int32_t>(0x887601C2u);

// The capture must live while raise runs, as it turns the fatal error into an exception carrying
// the text. raise is a plain function pointer, so lambdas passed here cannot capture, and the
// strings they use have to be static or constant.
std::string FatalText(void (*raise)()) {
  CFatalErrorCapture capture;
  try {
    raise();
  } catch (const SFatalErrorRaised& raised) {
    return raised.text;
  }
  ADD_FAILURE() << "no fatal error was raised";
  return {};
}

int LoadOrFail(const char* name) { return FatalError("Can't load map \"%s\".\n", name); }

}  // namespace

TEST(FatalErrorTest, DXErrorShowsTextCodeAndSentence) {
  const std::string text = FatalText([] { FatalDXError(kSurfaceLost, "Can't restore all surfaces"); });
  EXPECT_EQ(text, std::string("Can't restore all surfaces (0x887601C2) ") + GetDXErrorText(kSurfaceLost));
  EXPECT_THAT(GetDXErrorText(kSurfaceLost),
              StartsWith("Access to this surface is being refused because the surface memory is gone."));
}

TEST(FatalErrorTest, FormatsItsArgumentsAndKeepsDataLiteral) {
  // The name holds percent signs of its own. It goes in as an argument, so they must come out as
  // they are.
  EXPECT_EQ(FatalText([] { LoadOrFail("zone%s%n"); }), "Can't load map \"zone%s%n\".\n");
  EXPECT_EQ(FatalText([] { FatalError("CAIMap::Load.\n Can't open %s", "aiReg"); }),
            "CAIMap::Load.\n Can't open aiReg");
}

TEST(FatalErrorTest, LongTextsAreCutAtTheBuffer) {
  static const std::string longText(3000, 'x');
  const std::string plain = FatalText([] { FatalError("%s", longText.c_str()); });
  // A text of 3000 characters keeps its first 1023. In the DirectX form below that leaves no room
  // for the code and the sentence.
  EXPECT_EQ(plain, longText.substr(0, 1023));

  const std::string dx = FatalText([] { FatalDXError(kSurfaceLost, "%s", longText.c_str()); });
  EXPECT_EQ(dx, longText.substr(0, 1023));

  static const std::string nearFull(1000, 'y');
  // 1000 characters and the 14 of " (0x887601C2) " leave 1023 - 1014 = 9 for the sentence, which
  // is just "Access to".
  const std::string combined = FatalText([] { FatalDXError(kSurfaceLost, "%s", nearFull.c_str()); });
  EXPECT_EQ(combined.size(), 1023u);
  EXPECT_THAT(combined, StartsWith(nearFull + " (0x887601C2) Access to"));

  CDXException exception(kSurfaceLost, "%s", longText.c_str());
  EXPECT_EQ(std::string(exception.GetMessage()), longText.substr(0, 1023));
}

TEST(DXErrorTextTest, TellingCodes) {
  struct {
    std::uint32_t code;
    const char* text;
  } const cases[] = {
      {0x00000000u, "No error.\n"},
      {0x80004001u, "Action not supported.\n"},
      {0x80004005u, "Generic failure.\n"},
      {0x8007000Eu, "DirectDraw does not have enough memory to perform the operation.\n"},
      {0x8876017Cu, "DirectDraw does not have enough memory to perform the operation.\n"},
      {0x8007001Eu, "Access to the input device has been lost. It must be reacquired\n"},
      {0x88760231u,
       "The GUID passed to the DirectDrawCreate function is not a valid DirectDraw driver identifier\n"
       "Probably you have a wrong driver\n"},
      {0x88760236u, "Region passed to Clipper::GetClipList is too small.\n"},
      {0x887602EBu,
       "The device could not be created because the render target surface is not located in video memory\n"},
      {0x887602F8u, "Previous scene has not been completed\nCall EndScene() first!\n"},
      {0x887602F9u, "Attempts to call rendering methods when a scene is not in progress!\nCall BeginScene() first.\n"},
      {0x887602D7u, "D3DERR_TEXTURELOCKED\n"},
      {0x887602E1u, "D3DERR_INVALIDVERTEXTYPE\n"},
      {0x88760826u, "D3DERR_CONFLICTINGTEXTUREPALETTE\n"},
      // Neighbours without a text of their own.
      {0x88760001u, "Unrecognized error value.\n"},
      {0x887602D6u, "Unrecognized error value.\n"},
      {0x80004002u, "Unrecognized error value.\n"},
      {0x00000001u, "Unrecognized error value.\n"},
      {0xFFFFFFFFu, "Unrecognized error value.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(GetDXErrorText(static_cast<std::int32_t>(c.code)), c.text) << std::hex << c.code;
  }
}

TEST(DXErrorTextTest, EveryKnownCodeHasOneLineFeedTerminatedText) {
  // -1 has no text of its own, so its answer is the fallback that marks a code as unknown in the
  // sweep over 0x88760000 to 0x88760FFF.
  const std::string unknown = GetDXErrorText(-1);
  int known = 0;
  for (std::uint32_t n = 0; n < 0x1000; ++n) {
    const std::string text = GetDXErrorText(static_cast<std::int32_t>(0x88760000u | n));
    if (text == unknown) continue;
    ++known;
    EXPECT_EQ(text.back(), '\n') << n;
  }
  // These codes lie outside the swept range and have to be listed one by one.
  for (std::uint32_t code :
       {0x80004001u, 0x80004005u, 0x80070005u, 0x8007000Cu, 0x8007000Eu, 0x80070015u, 0x8007001Eu, 0x80070057u}) {
    const std::string text = GetDXErrorText(static_cast<std::int32_t>(code));
    EXPECT_NE(text, unknown) << std::hex << code;
    EXPECT_EQ(text.back(), '\n');
  }
  EXPECT_EQ(known, 140);  // with the eight above, the 148 codes of the table
}

TEST(DXExceptionTest, KeepsResultAndPrintsEightUpperCaseHexDigits) {
  // The message keeps its own line feed, and the code follows it padded to eight digits, 5 as
  // 0x00000005.
  CDXException small(5, "Can't lock %s.\n", "surface");
  EXPECT_EQ(small.GetResult(), 5);
  EXPECT_STREQ(small.GetMessage(), "Can't lock surface.\n (0x00000005) Unrecognized error value.\n");

  CDXException lost(kSurfaceLost, "Can't flip to GDI surface.\n");
  EXPECT_THAT(lost.GetMessage(), HasSubstr(" (0x887601C2) Access to this surface"));

  // Without a result code the text ends after the message and GetResult gives 0.
  CDXException plain("Can't apply state block %d.\n", 7);
  EXPECT_STREQ(plain.GetMessage(), "Can't apply state block 7.\n");
  EXPECT_EQ(plain.GetResult(), 0);

  try {
    throw CDXException(kSurfaceLost, "Can't restore display mode.\n");
  } catch (const CGameException& caught) {
    EXPECT_THAT(caught.GetMessage(), StartsWith("Can't restore display mode.\n (0x887601C2) "));
  }
}

TEST(FatalErrorSinkTest, InstalledSinkReceivesTheTextAndCaptureRestoresIt) {
  // A lambda without captures is needed for the sink, so the text goes to a static. Throwing an
  // int brings control back to the test and tells this sink apart from the capture's.
  static std::string seen;
  const FatalErrorSink recording = [](const char* text) {
    seen = text;
    throw 42;
  };
  EXPECT_EQ(SetFatalErrorSink(recording), &DefaultFatalErrorSink);
  {
    CFatalErrorCapture capture;
    EXPECT_THROW(FatalError("inner"), SFatalErrorRaised);
  }
  EXPECT_THROW(FatalError("outer %d", 1), int);
  EXPECT_EQ(seen, "outer 1");
  // Setting a sink returns the one before it: the first call gives back recording, the second
  // shows that null put the default in.
  EXPECT_EQ(SetFatalErrorSink(nullptr), recording);
  EXPECT_EQ(SetFatalErrorSink(nullptr), &DefaultFatalErrorSink);  // null stands for the default
}

// An exit status keeps only its low eight bits, so -1 arrives as 255.
TEST(FatalErrorDeathTest, DefaultSinkShowsTheTextAndEndsWithMinusOne) {
  EXPECT_EXIT(LoadOrFail("zone1"), testing::ExitedWithCode(255),
              testing::AllOf(HasSubstr("Tessaryn"), HasSubstr("Can't load map \"zone1\".")));
}

TEST(FatalErrorDeathTest, SecondFatalErrorEndsAtOnceWithoutShowing) {
  // The exit-time handler raises while the first error is being reported.
  EXPECT_EXIT(
      {
        std::atexit([] { FatalError("second error"); });
        FatalError("first error");
      },
      testing::ExitedWithCode(255), testing::AllOf(HasSubstr("first error"), Not(HasSubstr("second error"))));
}

TEST(OutOfMemoryTest, ShowsOnceThenLetsTheAllocationFail) {
  // The contract of operator new: call the handler while one is installed,
  // throw std::bad_alloc once there is none.
  int handlerCalls = 0;
  auto allocateWithoutMemory = [&handlerCalls] {
    while (std::new_handler handler = std::get_new_handler()) {
      // The limit makes the lambda return without throwing if the handler stays installed, so the
      // test fails instead of looping forever.
      if (++handlerCalls > 3) return;  // a handler that never gives up
      handler();
    }
    throw std::bad_alloc();
  };

  const std::new_handler original = std::get_new_handler();
  InstallOutOfMemoryHandler();
  EXPECT_EQ(std::get_new_handler(), &OnOutOfMemory);
  testing::internal::CaptureStderr();
  EXPECT_THROW(allocateWithoutMemory(), std::bad_alloc);
  const std::string shown = testing::internal::GetCapturedStderr();
  // One call is enough because no handler is installed after it; the next pass of the loop finds
  // none and throws.
  EXPECT_EQ(handlerCalls, 1);
  const std::size_t first = shown.find("Memory depleted");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(shown.find("Memory depleted", first + 1), std::string::npos);

  RemoveOutOfMemoryHandler();
  EXPECT_EQ(std::get_new_handler(), original);
}
