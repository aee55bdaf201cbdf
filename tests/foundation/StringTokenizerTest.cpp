/*
 * Tests cutting a string at a separator, starting over, and two-byte characters whose second byte
 * looks like the separator. Split drains a tokenizer until Next returns null.
 */
#include "foundation/StringTokenizer.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"

namespace {

CStringArray Split(const CString& source, const char* sep) {
  StringTokenizer t(source, sep);
  CStringArray out;
  for (const char* s = t.Next(); s; s = t.Next()) out.push_back(s);
  EXPECT_EQ(t.Next(), nullptr);  // a finished tokenizer stays finished
  return out;
}

}  // namespace

TEST(StringTokenizerTest, Splits) {
  // The separator matches as a whole, so ", " makes one cut. One at the very end adds no empty
  // piece, but two in a row leave one between them.
  struct {
    const char* source;
    const char* sep;
    CStringArray want;
  } cases[] = {
      {"alpha, beta", ", ", {"alpha", "beta"}},
      {"alpha, beta, ", ", ", {"alpha", "beta"}},
      {"", ", ", {}},
      {"a,,b", ",", {"a", "", "b"}},
      {"no separator here", "|", {"no separator here"}},
      {"a|b", "", {"a|b"}},
      {"a|b", nullptr, {"a|b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.source, c.sep), c.want) << c.source;
}

TEST(StringTokenizerTest, RestartBeginsAgain) {
  CString src = "x-y";
  StringTokenizer t(src, "-");
  EXPECT_STREQ(t.Next(), "x");
  EXPECT_STREQ(t.Next(), "y");
  EXPECT_EQ(t.Next(), nullptr);
  // Restart itself returns the first piece, so a following Next would give the second.
  EXPECT_STREQ(t.Restart(), "x");
}

TEST(StringTokenizerTest, TrailBytesNeverMatch) {
  plat::SelectCodePage("japanese");
  // 0x83 0x7C is one character whose trail byte is '|'.
  EXPECT_EQ(Split("a\x83|b|c", "|"), (CStringArray{"a\x83|b", "c"}));
  plat::SelectCodePage("english");
  // The same bytes split at both bars here, since 0x83 now stands alone.
  EXPECT_EQ(Split("a\x83|b|c", "|"), (CStringArray{"a\x83", "b", "c"}));
}
