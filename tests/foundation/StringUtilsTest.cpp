/*
 * Tests the string helpers: trimming, splitting, joining, replacing a character, reading
 * length-prefixed text from a byte buffer, and comparing without regard to case. The tests are
 * mostly tables of input and expected result. Output variables often start as "stale", so a helper
 * that appends to old content or leaves it in place on failure is caught.
 */
#include "foundation/StringUtils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/CodePage.h"

namespace {

// Builds a four-byte length, low byte first, followed by the body. The length is taken as given
// and need not match the body, which is how the damaged cases are made. 5 gives 5, 0, 0, 0.
std::vector<std::uint8_t> Prefixed(std::int32_t length, const std::string& body) {
  std::vector<std::uint8_t> bytes;
  // Shifting an unsigned value fills with zeros, so a negative length has well-defined bytes: -1
  // gives four times 255.
  const auto bits = static_cast<std::uint32_t>(length);
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

}  // namespace

TEST(StringUtilsTest, Trim) {
  struct {
    const char* text;
    const char* left;
    const char* right;
  } const cases[] = {
      {"", "", ""},
      {" \t\r\n\v\f", "", ""},
      {"  a b  ", "a b  ", "  a b"},
      {"\tkey = value\r\n", "key = value\r\n", "\tkey = value"},
      {"x", "x", "x"},
  };
  for (const auto& c : cases) {
    // Trimming works in place, so each side gets its own copy.
    CString left = c.text, right = c.text;
    TrimLeftSpaces(left);
    TrimRightSpaces(right);
    EXPECT_EQ(left, c.left) << '"' << c.text << '"';
    EXPECT_EQ(right, c.right) << '"' << c.text << '"';
  }
}

TEST(StringUtilsTest, SplitKeepsOrSkipsEmptyPieces) {
  // Both functions trim spaces from the pieces, but the Ex form drops empty ones. It decides that
  // before trimming: in "a, ,b" the middle piece is a space, so it is kept and then trimmed to
  // nothing.
  struct {
    const char* text;
    char delimiter;
    CStringArray plain;
    CStringArray ex;
  } const cases[] = {
      {"a,,b", ',', {"a", "", "b"}, {"a", "b"}},
      {" a , b ", ',', {"a", "b"}, {"a", "b"}},
      {"a, ,b", ',', {"a", "", "b"}, {"a", "", "b"}},  // only spaces: still added, empty
      {"", ',', {""}, {}},
      {"a,", ',', {"a", ""}, {"a"}},
      {",a", ',', {"", "a"}, {"a"}},
      {"one two", ' ', {"one", "two"}, {"one", "two"}},
      {"abc", ',', {"abc"}, {"abc"}},
  };
  for (const auto& c : cases) {
    CStringArray plain{"stale"}, ex{"stale"};
    EXPECT_EQ(SplitString(c.text, plain, c.delimiter), 1);
    EXPECT_EQ(SplitStringEx(c.text, ex, c.delimiter), 1);
    EXPECT_EQ(plain, c.plain) << '"' << c.text << '"';
    EXPECT_EQ(ex, c.ex) << '"' << c.text << '"';
  }
}

TEST(StringUtilsTest, SplitAtSpacesQuoted) {
  // Spaces inside quotes do not split, and the quote marks stay in the word. A quote may open in
  // the middle of a word, and one left open runs to the end of the text. Tabs are ordinary
  // characters here.
  struct {
    const char* text;
    CStringArray words;
  } const cases[] = {
      {"load \"my map\" now", {"load", "\"my map\"", "now"}},
      {"  a   b  ", {"a", "b"}},
      {"", {}},
      {"\"\"", {"\"\""}},
      {"say \"open quote", {"say", "\"open quote"}},
      {"x\"a b\"y z", {"x\"a b\"y", "z"}},
      {"tab\tstays", {"tab\tstays"}},
  };
  for (const auto& c : cases) {
    CStringArray words{"stale"};
    EXPECT_EQ(SplitAtSpacesQuoted(c.text, words), 1);
    EXPECT_EQ(words, c.words) << '"' << c.text << '"';
  }
}

TEST(StringUtilsTest, JoinAndReplace) {
  CString joined = "stale";
  EXPECT_EQ(JoinStrings(joined, {"a", "b", "c"}, '/'), 1);
  EXPECT_EQ(joined, "a/b/c");
  // An empty list must still clear the old text.
  JoinStrings(joined, {}, '/');
  EXPECT_EQ(joined, "");
  // The delimiter goes between pieces, so two empty ones give a single comma.
  JoinStrings(joined, {"", ""}, ',');
  EXPECT_EQ(joined, ",");

  CString path = "maps\\zone1\\zone1.mob";
  EXPECT_EQ(ReplaceChar(path, '\\', '/'), 1);
  EXPECT_EQ(path, "maps/zone1/zone1.mob");
}

TEST(StringUtilsTest, ReadPrefixedStringStaysInsideTheData) {
  // On success the cursor moves past the prefix and the text, so length 5 consumes 4 + 5 = 9. On
  // failure the text is emptied, while cursor and remaining count stay as they were.
  struct {
    std::vector<std::uint8_t> data;
    int ok;
    const char* text;
    std::size_t consumed;
  } const cases[] = {
      {Prefixed(0, "rest"), 1, "", 4},
      {Prefixed(5, "hello world"), 1, "hello", 9},
      {Prefixed(11, "hello world"), 1, "hello world", 15},
      {Prefixed(12, "hello world"), 0, "", 0},  // one byte past the data
      {Prefixed(-1, "hello"), 0, "", 0},
      {Prefixed(INT32_MIN, "hello"), 0, "", 0},
      {Prefixed(INT32_MAX, "hello"), 0, "", 0},
      {{5, 0, 0}, 0, "", 0},  // not even a whole length
      {{}, 0, "", 0},
  };
  for (const auto& c : cases) {
    // Without a limit the unsigned reader agrees: no length of 2^31 or more fits in the data.
    auto unsignedRead = +[](CString& text, const std::uint8_t*& cursor, std::size_t& remaining) {
      // The call leaves out the limit, which a pointer to the function itself could not do. The
      // plus sign turns the lambda into a plain function pointer, as the list below needs one
      // common type.
      return ReadLengthPrefixedString(text, cursor, remaining);
    };
    for (auto read : {&ReadPrefixedString, &ReadPrefixedStdString, unsignedRead}) {
      const std::uint8_t* cursor = c.data.data();
      std::size_t remaining = c.data.size();
      CString text = "stale";
      EXPECT_EQ(read(text, cursor, remaining), c.ok);
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(cursor, c.data.data() + c.consumed);
      EXPECT_EQ(remaining, c.data.size() - c.consumed);
    }
  }
}

TEST(StringUtilsTest, ReadLengthPrefixedStringTakesLengthsBelowItsLimitOnly) {
  const std::vector<std::uint8_t> data = Prefixed(5, "hello");
  struct {
    std::size_t limit;
    // The limit is exclusive: length 5 passes with 6 but not with 5. A limit of 0 does not mean
    // unlimited.
    int ok;
  } const cases[] = {{6, 1}, {5, 0}, {0, 0}};
  for (const auto& c : cases) {
    const std::uint8_t* cursor = data.data();
    std::size_t remaining = data.size();
    CString text = "stale";
    EXPECT_EQ(ReadLengthPrefixedString(text, cursor, remaining, c.limit), c.ok) << c.limit;
    EXPECT_EQ(text, c.ok ? "hello" : "");
    EXPECT_EQ(remaining, c.ok ? 0u : data.size());
  }
}

TEST(StringUtilsTest, ReadPrefixedStdStringTakesLongTextsWhole) {
  // 10000 is 0x2710, so the prefix needs more than its lowest byte.
  const std::string body(10000, 'q');
  const std::vector<std::uint8_t> data = Prefixed(10000, body);
  const std::uint8_t* cursor = data.data();
  std::size_t remaining = data.size();
  std::string text;
  ASSERT_EQ(ReadPrefixedStdString(text, cursor, remaining), 1);
  EXPECT_EQ(text, body);
  EXPECT_EQ(remaining, 0u);
}

TEST(EqualNoCaseTest, LettersFoldTwoByteCharactersDoNot) {
  EXPECT_TRUE(EqualNoCase("Town_Ostel", "tOWN_oSTEL"));
  EXPECT_TRUE(EqualNoCase("", ""));
  // The shorter text comes first and then second, so stopping at the end of either one would be
  // noticed.
  EXPECT_FALSE(EqualNoCase("town", "towns"));
  EXPECT_FALSE(EqualNoCase("towns", "town"));
  EXPECT_FALSE(EqualNoCase("a_b", "a-b"));
  plat::SelectCodePage("japanese");
  // A trail byte that happens to be an ASCII letter is no letter of its own.
  EXPECT_TRUE(EqualNoCase("\x82\x60x", "\x82\x60X"));
  // Read alone, 0x61 and 0x41 are 'a' and 'A', so folding byte by byte would make these equal.
  EXPECT_FALSE(EqualNoCase("\x82\x61", "\x82\x41"));
  // Puts the selection back, so later tests do not run with two-byte characters.
  plat::SelectCodePage("english");
}
