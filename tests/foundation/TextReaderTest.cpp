/*
 * Checks the line, token, block and caption reading of the text reader on texts kept in a map in
 * memory. OpenText puts the reader on the first line of an entry, and the later calls work from
 * the current line; where a read takes a second argument, 1 moves on to the next line and 0 stays.
 * The code page decides which bytes form one character, so the double-byte cases select 932 first.
 * Trimming of trailing characters is tested on plain strings at the end.
 */
#include "foundation/TextReader.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/CodePage.h"
#include "tests/foundation/MemoryTexts.h"

namespace {

using MapReader = CMemoryTexts;

struct TextReaderTest : ::testing::Test {
  MapReader r;
  // Restores the global code page, which the double-byte test leaves at Japanese.
  void TearDown() override { plat::SelectCodePage("english"); }
};

}  // namespace

TEST_F(TextReaderTest, Captions) {
  // FindString puts "string " before its key, so the lookup of "ok" reads this entry.
  r.texts["string ok"] = "Done\r\n";
  r.texts["string cut"] = "Before#after\r\n";
  r.texts["string empty"] = "";
  r.texts["string inner"] = "two\r\nlines\r\n\r\n";
  // An empty entry counts as not found, just like a missing one, and both give the key back. Only
  // the line ends at the tail are dropped: "two\r\nlines\r\n\r\n" keeps its inner CR LF. This map
  // compares keys exactly, so "OK" does not find "ok".
  struct {
    const char* key;
    int found;
    const char* want;
  } cases[] = {{"ok", 1, "Done"},     {"cut", 1, "Before"},         {"missing", 0, "missing"},
               {"empty", 0, "empty"}, {"inner", 1, "two\r\nlines"}, {"OK", 0, "OK"}};
  for (const auto& c : cases) {
    // Starts with other content to prove that the output is overwritten even when the lookup
    // fails.
    CString out = "junk";
    EXPECT_EQ(r.FindString(c.key, out), c.found) << c.key;
    EXPECT_EQ(out, c.want) << c.key;
  }
  // A caption lookup ends the text being read.
  r.texts["t"] = "line\n";
  ASSERT_EQ(r.OpenText("t"), 1);
  CString s;
  r.FindString("ok", s);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.ReadLine(s, 0), 0);
}

TEST_F(TextReaderTest, TokensFieldsAndLines) {
  r.texts["t"] = "  first\tsecond  third\r\n\tafter tab\r\nlast";
  ASSERT_EQ(r.OpenText("t"), 1);
  CString tok;
  CStringArray fields;
  EXPECT_EQ(r.ReadToken(tok), 1);
  EXPECT_EQ(tok, "first");
  // The split covers the whole line although ReadToken has already returned "first", and the two
  // blanks before "third" make no empty field.
  EXPECT_EQ(r.ReadLineFields(fields, 1), 1);
  EXPECT_EQ(fields, (CStringArray{"first", "second", "third"}));
  EXPECT_EQ(r.ReadToken(tok), 1);
  EXPECT_EQ(tok, "");  // a TAB ends the token before it begins
  CString line;
  // The empty token before did not use up the TAB: ReadLine still returns the line from its start,
  // without the CR LF.
  EXPECT_EQ(r.ReadLine(line, 1), 1);
  EXPECT_EQ(line, "\tafter tab");
  EXPECT_EQ(r.ReadLineFields(fields, 0), 1);
  EXPECT_EQ(fields, CStringArray{"last"});  // a field ending the text is kept
  // "last" has no line after it, so the move fails and leaves the reader at the end, where the
  // reads below return 0.
  EXPECT_EQ(r.NextLine(), 0);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.ReadToken(tok), 0);
  EXPECT_EQ(r.ReadLineFields(fields, 0), 0);
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(r.OpenText("missing"), 0);
  r.texts["empty"] = "";
  EXPECT_EQ(r.OpenText("empty"), 0);
}

TEST_F(TextReaderTest, CommentsAndBlocks) {
  r.texts["t"] = "head\r\n## note\r\n  ## indented note\r\n\r\nbody one\r\nbody two\r\n#next\r\n";
  ASSERT_EQ(r.OpenText("t"), 1);
  // Leaves the current line "head" first, then passes both comment lines, the indented one too,
  // and stops at the empty line.
  EXPECT_EQ(r.SkipComments(), 1);
  CString line;
  EXPECT_EQ(r.ReadLine(line, 0), 1);
  EXPECT_EQ(line, "");  // an empty line is no comment
  EXPECT_EQ(r.SkipComments(), 1);
  CString block;
  // The block runs from the current line up to the next line that begins with '#', and keeps its
  // line ends.
  EXPECT_EQ(r.ReadBlock(block, 1), 1);
  EXPECT_EQ(block, "body one\r\nbody two\r\n");
  EXPECT_EQ(r.ReadLine(line, 1), 1);
  EXPECT_EQ(line, "#next");
  EXPECT_TRUE(r.AtEnd());
  r.texts["c"] = "a\n## only comments\n## more";
  ASSERT_EQ(r.OpenText("c"), 1);
  // Returns 0 because no line other than comments follows "a".
  EXPECT_EQ(r.SkipComments(), 0);
}

TEST_F(TextReaderTest, FindLine) {
  // Holds near misses on purpose: "#zoneinfo" only begins with the key and "##zone" is a comment,
  // so a search for "#zone" must pass both and stop at "#zone first".
  r.texts["map"] =
      "## header\r\n"
      "#zoneinfo x\r\n"
      "Town Square 3\r\n"
      "##zone hidden\r\n"
      "\r\n"
      "#zone first\r\n"
      "data\r\n"
      "#zone second\r\n";
  CStringArray f;
  ASSERT_EQ(r.OpenText("map"), 1);
  EXPECT_EQ(r.FindLine("#zone"), 1);
  r.ReadLineFields(f, 0);
  EXPECT_EQ(f, (CStringArray{"#zone", "first"}));
  // The search runs forward from the current line, so each new case opens the text again to start
  // at the top.
  ASSERT_EQ(r.OpenText("map"), 1);
  EXPECT_EQ(r.FindLine(nullptr), 1);  // the next directive, comments are none
  r.ReadLineFields(f, 0);
  EXPECT_EQ(f[0], "#zoneinfo");
  ASSERT_EQ(r.OpenText("map"), 1);
  // With several words the text is compared in lower case, so "Town Square 3" matches; the key
  // itself is not converted.
  EXPECT_EQ(r.FindLine("town square"), 1);
  r.ReadLineFields(f, 0);
  EXPECT_EQ(f[2], "3");
  ASSERT_EQ(r.OpenText("map"), 1);
  EXPECT_EQ(r.FindLine("Town Square"), 0);  // key words must be lower case
  ASSERT_EQ(r.OpenText("map"), 1);
  EXPECT_EQ(r.FindLine("town  square"), 0);  // two spaces make an empty word
  ASSERT_EQ(r.OpenText("map"), 1);
  EXPECT_EQ(r.FindLine("Town"), 1);  // one word: exact and case-sensitive
  ASSERT_EQ(r.OpenText("map"), 1);
  EXPECT_EQ(r.FindLine("town"), 0);
  // From the current line onward.
  ASSERT_EQ(r.OpenText("map"), 1);
  ASSERT_EQ(r.FindLine("#zone"), 1);
  // Steps off "#zone first" so that the next search begins at "data" and reaches the second zone.
  r.NextLine();
  EXPECT_EQ(r.FindLine("#zone"), 1);
  r.ReadLineFields(f, 0);
  EXPECT_EQ(f[1], "second");
}

TEST_F(TextReaderTest, DoubleByteCharactersStayWhole) {
  plat::SelectCodePage("japanese");
  // Trail bytes equal to '#', CR, LF and TAB end nothing.
  r.texts["string k"] = "a\x81#b#c";
  CString out;
  EXPECT_EQ(r.FindString("k", out), 1);
  EXPECT_EQ(out, "a\x81#b");
  // Only the LF before "next" ends the line, and only the blank after "z" separates fields, as the
  // other control bytes each follow a lead byte.
  r.texts["t"] = "x\x81\ny\x81\rz \x81\tw\nnext\n";
  ASSERT_EQ(r.OpenText("t"), 1);
  CString line;
  r.ReadLine(line, 0);
  EXPECT_EQ(line, "x\x81\ny\x81\rz \x81\tw");
  CStringArray f;
  r.ReadLineFields(f, 1);
  EXPECT_EQ(f, (CStringArray{"x\x81\ny\x81\rz", "\x81\tw"}));
  r.ReadLine(line, 0);
  EXPECT_EQ(line, "next");
  // A text that ends in a lead byte is read within its bounds.
  r.texts["cut"] = CString("ab\x81", 3);
  ASSERT_EQ(r.OpenText("cut"), 1);
  r.ReadLine(line, 0);
  EXPECT_EQ(line, "ab\x81");
  EXPECT_EQ(r.ReadBlock(line, 1), 1);
  EXPECT_EQ(line, "ab\x81");
  EXPECT_EQ(r.NextLine(), 0);
}

TEST(TrimRightCharsTest, RemovesTheTrailingRun) {
  // Trimming stops at the first character outside the set, so "a \r\n" with "\n" keeps its CR. An
  // empty or null set removes nothing.
  struct {
    const char* in;
    const char* set;
    const char* want;
  } cases[] = {{"abc\r\n\r\n", "\r\n", "abc"}, {"abc", "\r\n", "abc"}, {"\r\n", "\r\n", ""},
               {"a \r\n", "\n", "a \r"},       {"abc  ", "", "abc  "}, {"abc  ", nullptr, "abc  "}};
  for (const auto& c : cases) {
    CString s = c.in;
    TrimRightChars(s, c.set);
    EXPECT_EQ(s, c.want) << c.in;
  }
  plat::SelectCodePage("japanese");
  CString s = "a\x81\n\n";  // the first LF is a trail byte
  TrimRightChars(s, "\n");
  EXPECT_EQ(s, "a\x81\n");
  // This test has no fixture to restore the code page. The checks above are EXPECTs, which do not
  // return early, so this line is reached after a failed check too.
  plat::SelectCodePage("english");
}
