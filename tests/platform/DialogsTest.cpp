/*
 * Tests the platform's message boxes and its two text logs. The box tests get their answer through
 * a scoped hook or, on SDL's offscreen driver, without one, and capture stderr to check the echoed
 * text. The log test points the work path at a temporary folder, appends and rewrites there, and
 * reads the results back, so its later steps depend on the files left by the earlier ones.
 */
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Files.h"
#include "platform/LogFiles.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"

TEST(DialogsTest, HookSeesTheBoxAndAnswersIt) {
  std::string seen;
  unsigned seenFlags = 0;
  {
    plat::ScopedMessageBoxHook hook([&](const char* text, const char* caption, unsigned flags) {
      seen = std::string(caption) + "|" + text;
      seenFlags = flags;
      return static_cast<int>(plat::kIdCancel);
    });
    testing::internal::CaptureStderr();
    int answer = plat::ShowMessageBox("Not enough free disk space - play on your own risk!", "Warning",
                                      plat::kMbOkCancel | plat::kMbIconExclamation);
    std::string echoed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, plat::kIdCancel);
    EXPECT_EQ(seen, "Warning|Not enough free disk space - play on your own risk!");
    // 0x31 is the OK/Cancel value 0x01 combined with the exclamation icon value 0x30, so the hook
    // gets the flags unchanged.
    EXPECT_EQ(seenFlags, 0x31u);
    EXPECT_NE(echoed.find("Warning"), std::string::npos);
    EXPECT_NE(echoed.find("play on your own risk!"), std::string::npos);

    // Hooks nest and restore.
    {
      plat::ScopedMessageBoxHook inner([](const char*, const char*, unsigned) { return int(plat::kIdOk); });
      // Null text and caption are allowed, and the inner hook's answer replaces the outer one's
      // until this block ends.
      EXPECT_EQ(plat::ShowMessageBox(nullptr, nullptr, plat::kMbOkCancel), plat::kIdOk);
    }
    EXPECT_EQ(plat::ShowMessageBox("x", "y", plat::kMbOkCancel), plat::kIdCancel);
  }
}

TEST(DialogsTest, WithoutDisplayNothingBlocksAndTheAnswerIsOk) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!driver || std::strcmp(driver, "offscreen") != 0) GTEST_SKIP() << "needs SDL_VIDEODRIVER=offscreen";
  testing::internal::CaptureStderr();
  EXPECT_EQ(plat::ShowMessageBox("General Game Error", "ERROR", plat::kMbOkCancel | plat::kMbIconError), plat::kIdOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ERROR] General Game Error\n");
}

TEST(LogFilesTest, AppendLinesAndCreateTheErrorFileAnew) {
  plat::TempFolder temp;
  plat::SetWorkPath(temp.GetPath());
  std::string text;

  EXPECT_TRUE(plat::AppendLogLine("first"));
  EXPECT_TRUE(plat::AppendLogLine("second\n"));
  ASSERT_TRUE(plat::ReadWholeFile("log.log", text));
  EXPECT_EQ(text, "first\nsecond\n");

  // An existing file in another letter case is the same file.
  ASSERT_TRUE(plat::WriteWholeFile(temp / "Error.TXT", "old\n", 4));
  EXPECT_TRUE(plat::AppendErrorLine("ERROR!: can't alloc 5 bytes"));
  ASSERT_TRUE(plat::ReadWholeFile(temp / "Error.TXT", text));
  EXPECT_EQ(text, "old\nERROR!: can't alloc 5 bytes\n");
  EXPECT_TRUE(plat::WriteErrorFileAnew("ERROR!: can't alloc 3145728 bytes"));
  ASSERT_TRUE(plat::ReadWholeFile("error.txt", text));
  EXPECT_EQ(text, "ERROR!: can't alloc 3145728 bytes");
  // The two entries are log.log and Error.TXT: the rewrite of error.txt went to the existing
  // spelling and made no second file.
  EXPECT_EQ(plat::ListFiles("*").size(), 2u);

  plat::SetWorkPath(temp / "missing folder");
  // Appending doesn't create a missing work folder; it reports false.
  EXPECT_FALSE(plat::AppendLogLine("lost"));
  plat::SetWorkPath("");
}
