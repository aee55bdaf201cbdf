/*
 * Checks the saved form of a string list byte by byte and its loading back, then feeds the loader
 * damaged streams. Loading starts at the stream's current position, so each test seeks to 0 first.
 */
#include "objects/StringArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/MemorySave.h"

namespace {

// Writing leaves the position at the end, hence the Seek.
CMemorySave StreamOf(const std::vector<uint8_t>& bytes) {
  CMemorySave stream;
  if (!bytes.empty()) stream.Write(bytes.data(), uint32_t(bytes.size()));
  stream.Seek(0);
  return stream;
}

TEST(StringArrayTest, AStringListIsItsCountThenZeroTerminatedStrings) {
  CMemorySave stream;
  SaveStringArray(stream, {"hd", "", "bd"});
  const std::vector<uint8_t> expected = {3, 0, 0, 0, 'h', 'd', 0, 0, 'b', 'd', 0};
  ASSERT_EQ(stream.GetSize(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()), expected);

  stream.Seek(0);
  CStringArray read = {"stale"};
  ASSERT_EQ(LoadStringArray(stream, read, 3), 1);
  EXPECT_EQ(read, (CStringArray{"hd", "", "bd"})) << "the list is replaced";
}

// The count is not believed by itself: in the third case it says 5 while three bytes follow.
TEST(StringArrayTest, ABadCountOrAShortStreamLoadsNothingWhole) {
  struct {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t limit;
  } const cases[] = {
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 0}, 8},
      {"above the limit", {3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0}, 2},
      {"more strings than bytes", {5, 0, 0, 0, 'a', 0, 0}, 1000},
      {"a huge count", {0xFF, 0xFF, 0xFF, 0x7F}, 0x7FFFFFFF},
      {"the last string cut", {2, 0, 0, 0, 'a', 0, 'b', 'c'}, 8},
      {"no count", {1, 0}, 8},
  };
  for (const auto& c : cases) {
    CMemorySave stream = StreamOf(c.bytes);
    CStringArray read = {"stale"};
    EXPECT_EQ(LoadStringArray(stream, read, c.limit), 0) << c.what;
    // Strings read before the fault may remain, so only the size is bounded.
    EXPECT_LE(read.size(), 2u) << c.what;  // never sized by the count alone
  }
}

}  // namespace
