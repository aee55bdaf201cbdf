/*
 * Builds keyed images with CRegWriter and reads them back through CRegFile, so that writer and
 * reader are checked against each other. Values are found by section and key name, and on a miss
 * the getters give the caller's default or an empty array. Other tests cut or damage an image:
 * Attach still accepts it if the header is there, lookups must then miss without reading outside
 * it, and Check is the call that judges the whole image. The tests keep the attached bytes alive
 * for as long as the reader uses them.
 */
#include "foundation/RegFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "tools/RegWriter.h"

namespace {

// Flips the case of ASCII letters, which lie 32 apart, and leaves other bytes alone, so a swapped
// name must still match in a lookup.
std::string Swapped(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  return s;
}

class RegFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w.SetInt("RPG", "MaxLevel", 42);
    w.SetFloat("RPG", "Scale", 2.9f);
    w.SetFloat("RPG", "Negative", -2.9f);
    w.SetFloat("RPG", "Huge", 1e20f);
    w.SetString("Music", "Theme", "battle.mp3");
    w.SetIntArray("Tables", "Steps", {1, -2, 3});
    w.SetFloatArray("Tables", "Weights", {0.5f, 1.5f});
    w.SetStringArray("Tables", "Names", {"a", "", "long name"});
    w.AddSection("Empty");
    image = w.Build();
    // image is a member, so the attached bytes stay valid after SetUp returns.
    ASSERT_EQ(reg.Attach(image.data(), image.size()), 1);
  }
  CRegWriter w;
  std::vector<uint8_t> image;
  CRegFile reg;
};

TEST_F(RegFileTest, GettersConvertBetweenNumbersOnly) {
  EXPECT_EQ(reg.GetInt("rpg", "MAXLEVEL", -1), 42);
  // Conversion cuts towards zero: 2.9 gives 2, and -2.9 gives -2 rather than -3.
  EXPECT_EQ(reg.GetInt("RPG", "Scale", -1), 2);
  EXPECT_EQ(reg.GetInt("RPG", "Negative", -1), -2);
  EXPECT_EQ(reg.GetInt("RPG", "Huge", -1), INT32_MIN);  // what the processor's truncation gives
  EXPECT_FLOAT_EQ(reg.GetFloat("RPG", "MaxLevel", 0), 42.0f);
  EXPECT_FLOAT_EQ(reg.GetFloat("RPG", "Scale", 0), 2.9f);
  EXPECT_EQ(reg.GetString("Music", "theme", "x"), "battle.mp3");
  EXPECT_EQ(reg.GetString("RPG", "MaxLevel", "dflt"), "dflt");  // no string conversion
  EXPECT_EQ(reg.GetInt("Music", "Theme", 7), 7);
  EXPECT_EQ(reg.GetInt("Nope", "MaxLevel", 7), 7);
  EXPECT_EQ(reg.GetInt("RPG", "Nope", 7), 7);
  EXPECT_EQ(reg.GetInt("Empty", "Any", 7), 7);
  int scalar = -1;
  EXPECT_NE(reg.FindValue("RPG", nullptr, 0, nullptr), nullptr);  // the section record
  // A lookup for an int array also accepts a single int and reports that by setting scalar to 1.
  EXPECT_NE(reg.FindValue("RPG", "MaxLevel", kRegIntArray, &scalar), nullptr);
  EXPECT_EQ(scalar, 1);
  // FindValue does not convert: the int is no match for a float, although GetFloat reads 42.0 from
  // the same key.
  EXPECT_EQ(reg.FindValue("RPG", "MaxLevel", kRegFloat, &scalar), nullptr);
}

TEST_F(RegFileTest, ArraysTakeScalarsAsOneElementAndEmptyOnMiss) {
  CAArray<int> ints;
  ASSERT_EQ(reg.GetIntArray("Tables", "Steps", ints), 1);
  ASSERT_EQ(ints.GetSize(), 3);
  EXPECT_EQ(ints[1], -2);
  // The array is reused, so the single value must replace the three steps and not follow them.
  ASSERT_EQ(reg.GetIntArray("RPG", "MaxLevel", ints), 1);
  ASSERT_EQ(ints.GetSize(), 1);
  EXPECT_EQ(ints[0], 42);
  // A miss also empties the array and gives up its storage, hence the null data pointer below.
  EXPECT_EQ(reg.GetIntArray("RPG", "Scale", ints), 0);  // no float-to-int for arrays
  EXPECT_EQ(ints.GetSize(), 0);
  EXPECT_EQ(ints.GetData(), nullptr);

  CAArray<float> floats;
  ASSERT_EQ(reg.GetFloatArray("Tables", "Weights", floats), 1);
  ASSERT_EQ(floats.GetSize(), 2);
  EXPECT_FLOAT_EQ(floats[1], 1.5f);
  ASSERT_EQ(reg.GetFloatArray("RPG", "Scale", floats), 1);
  EXPECT_EQ(floats.GetSize(), 1);

  CStringArray strings{"stale"};
  ASSERT_EQ(reg.GetStringArray("Tables", "Names", strings), 1);
  EXPECT_EQ(strings, CStringArray({"a", "", "long name"}));
  ASSERT_EQ(reg.GetStringArray("Music", "Theme", strings), 1);
  EXPECT_EQ(strings, CStringArray({"battle.mp3"}));
  EXPECT_EQ(reg.GetStringArray("Music", "None", strings), 0);
  EXPECT_TRUE(strings.empty());
}

TEST_F(RegFileTest, StringBufferIsCutAndAlwaysTerminated) {
  char buffer[6];
  std::memset(buffer, 'x', sizeof buffer);
  // length goes in as the size of the buffer and comes out as the length of the text without its
  // terminator: 6 bytes take 5 characters.
  int length = sizeof buffer;
  reg.GetStringBuf("Music", "Theme", buffer, &length, "d");
  EXPECT_STREQ(buffer, "battl");
  EXPECT_EQ(length, 5);
  length = sizeof buffer;
  reg.GetStringBuf("Music", "None", buffer, &length, "a default too long");
  EXPECT_STREQ(buffer, "a def");
  EXPECT_EQ(length, 5);
  // There is no room even for the terminator, and the length comes back as 0.
  length = 0;
  reg.GetStringBuf("Music", "Theme", buffer, &length, "d");
  EXPECT_EQ(length, 0);
}

TEST_F(RegFileTest, SectionNamesInTableOrderAndOpenByPath) {
  CStringArray names;
  ASSERT_EQ(reg.GetSectionNames(names), 1);
  // The names arrive in the order of the section table, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, CStringArray({"Empty", "Music", "RPG", "Tables"}));

  plat::TempFolder folder;
  ASSERT_TRUE(w.WriteFile(folder / "ai.reg"));
  CRegFile file;
  // The case differs from the name written above, so Open must find the file even where file names
  // are case sensitive.
  ASSERT_EQ(file.Open((folder / "AI.REG").c_str()), 1);
  EXPECT_EQ(file.GetInt("RPG", "MaxLevel", 0), 42);
  // 16 bytes are more than the 6-byte header, so it is the content that gets this file refused.
  ASSERT_TRUE(plat::WriteWholeFile(folder / "bad.reg", "not a keyed file", 16));
  EXPECT_EQ(file.Open((folder / "bad.reg").c_str()), 0);
  EXPECT_EQ(file.Open((folder / "none.reg").c_str()), 0);
  // A failed Open also lets go of the file opened before, so the 42 is no longer found.
  EXPECT_EQ(file.GetInt("RPG", "MaxLevel", 3), 3);
}

TEST(RegFileImageTest, WriterAndReaderAgreeOnThousandsOfMixedCaseNames) {
  CRegWriter w;
  // 40 sections of 120 keys make 4800 values. As k stays below 1000, s * 1000 + k is different for
  // each pair, and a lookup that lands on the wrong key shows.
  for (int s = 0; s < 40; ++s)
    for (int k = 0; k < 120; ++k)
      ASSERT_TRUE(w.SetInt("Section" + std::to_string(s) + (s % 2 ? "X" : "y"), "Key_" + std::to_string(k * 7) + "Ab",
                           s * 1000 + k));
  // Anagrams share a hash; bytes above 127 hash as negative numbers.
  const std::string longUpper(300, 'Q'), longLower(300, 'q');
  // The two names with high bytes stay separate entries, because 0xE9 and 0xC9 do not fold into
  // each other. The long name is stored in upper case and looked up in lower case.
  for (const char* name : {"abc", "bca", "cab", "\xE9t\xE9", "\xC9T\xC9", longUpper.c_str()})
    ASSERT_TRUE(w.SetString("Odd", name, name));
  std::vector<uint8_t> image = w.Build();
  CRegFile reg;
  ASSERT_EQ(reg.Attach(image.data(), image.size()), 1);
  for (int s = 0; s < 40; ++s)
    for (int k = 0; k < 120; ++k) {
      const std::string section = "Section" + std::to_string(s) + (s % 2 ? "X" : "y");
      const std::string key = "Key_" + std::to_string(k * 7) + "Ab";
      ASSERT_EQ(reg.GetInt(Swapped(section).c_str(), Swapped(key).c_str(), -1), s * 1000 + k);
    }
  for (const char* name : {"abc", "bca", "cab", "\xE9t\xE9", "\xC9T\xC9", longLower.c_str()})
    EXPECT_NE(reg.GetString("ODD", name, ""), "") << name;
  EXPECT_EQ(reg.GetString("Odd", "\xC9t\xE9", "none"), "none");  // only ASCII letters fold
  // Read as a signed char, 0xFF is -1, which is 0xFFFFFFFF as an unsigned 32-bit hash.
  EXPECT_EQ(RegHashName("\xFF", 1), 0xFFFFFFFFu);
}

// Writes the low byte first, as the image stores it, whatever the byte order of the machine. The
// vector must already reach past at + 1.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// The same for four bytes: 0x7FFFFFF0 is stored as F0 FF FF 7F.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(RegFileImageTest, DamagedImagesFindNothingWhereDamaged) {
  CRegWriter w;
  // The section names are anagrams, and so are the keys k1 and 1k, so lookups have to follow the
  // collision chains that some of the cases below damage.
  for (const char* s : {"abc", "bca", "cab"}) {
    w.SetInt(s, "k1", 1);
    w.SetInt(s, "1k", 2);
    w.SetStringArray(s, "list", {"x", "y"});
  }
  const std::vector<uint8_t> good = w.Build();
  // Section table at 6; the first section record follows it.
  const size_t firstSection = 6 + 3 * 6;
  // A table entry is a 16-bit link and a 32-bit offset, so entry i has its link at 6 + 6 * i and
  // its offset at 8 + 6 * i. A section record starts with the key count and the name length, 16
  // bits each, and the three-letter name; its key table therefore begins at firstSection + 7.
  struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
  } cases[] = {
      {"section count beyond the image", [](auto& b) { Put16(b, 4, 0xFFFE); }},
      {"zero sections", [](auto& b) { Put16(b, 4, 0); }},
      {"section chains cycle",
       [](auto& b) {
         // Each entry links to itself, so a walk without a limit on its steps could run forever.
         for (int i = 0; i < 3; ++i) Put16(b, 6 + 6 * i, static_cast<uint16_t>(i));
       }},
      {"section links out of the table",
       [](auto& b) {
         // The valid links are 0 to 2, so 3 is the first one outside.
         for (int i = 0; i < 3; ++i) Put16(b, 6 + 6 * i, 3);
       }},
      {"section offsets outside",
       [](auto& b) {
         for (int i = 0; i < 3; ++i) Put32(b, 8 + 6 * i, 0x7FFFFFF0u);
       }},
      {"section name longer than the image", [=](auto& b) { Put16(b, firstSection + 2, 0xFFFF); }},
      {"key count beyond the image", [=](auto& b) { Put16(b, firstSection, 0xFFFF); }},
      {"zero keys", [=](auto& b) { Put16(b, firstSection, 0); }},
      {"key chains cycle",
       [=](auto& b) {
         for (int i = 0; i < 3; ++i) Put16(b, firstSection + 7 + 6 * i, static_cast<uint16_t>(i));
       }},
      {"key offsets outside",
       [=](auto& b) {
         // Adding 16 to this offset wraps to 0 in 32 bits, so a bounds check on such a sum would
         // let it through.
         for (int i = 0; i < 3; ++i) Put32(b, firstSection + 9 + 6 * i, 0xFFFFFFF0u);
       }},
      {"cut short", [](auto& b) { b.resize(b.size() - 9); }},
      {"cut to the header", [](auto& b) { b.resize(6); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    c.apply(bad);
    // An exact-size copy so that the sanitizer catches any read past the end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bad.size()]);
    std::memcpy(exact.get(), bad.data(), bad.size());
    CRegFile reg;
    // Damage behind the header does not make Attach fail; it shows only in the lookups.
    ASSERT_EQ(reg.Attach(exact.get(), bad.size()), 1);
    for (const char* s : {"abc", "bca", "cab"}) {
      const int v = reg.GetInt(s, "k1", -1);
      // A lookup may find the stored 1 or miss, but it must not return anything else, such as the
      // 2 under the colliding key 1k.
      EXPECT_TRUE(v == 1 || v == -1);
      CStringArray list;
      if (reg.GetStringArray(s, "list", list)) EXPECT_EQ(list, CStringArray({"x", "y"}));
    }
    CStringArray names;
    // Nothing is expected of the names; the call only has to walk the damaged table without
    // leaving the image.
    reg.GetSectionNames(names);
  }
  CRegFile reg;
  // One byte less than the header is refused, and the reader then answers with defaults.
  EXPECT_EQ(reg.Attach(good.data(), 5), 0);
  EXPECT_EQ(reg.GetInt("abc", "k1", 9), 9);
}

// A reader that needs the whole file asks Check: every cut of an image, and
// each record pointing past its end, is found and said.
TEST(RegFileImageTest, CheckFindsEveryCutAndEveryRecordPastTheEnd) {
  CRegWriter w;
  w.SetInt("abc", "k1", 1);
  w.SetFloat("abc", "f", 2);
  w.SetString("bca", "s", "text");
  w.SetIntArray("bca", "ints", {1, 2});
  w.SetStringArray("cab", "list", {"x", "y"});
  w.AddSection("empty");
  const std::vector<uint8_t> good = w.Build();
  CString why = "x";
  CRegFile reg;
  ASSERT_EQ(reg.Attach(good.data(), good.size()), 1);
  EXPECT_EQ(reg.Check(&why), 1);
  // Starts at 6, the smallest size that Attach takes, and ends with a single byte missing.
  for (size_t size = 6; size < good.size(); ++size) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
    std::memcpy(exact.get(), good.data(), size);
    ASSERT_EQ(reg.Attach(exact.get(), size), 1);
    // Emptied so that the text of the previous round cannot satisfy the search below.
    why.clear();
    EXPECT_EQ(reg.Check(&why), 0) << size;
    EXPECT_NE(why.find("past its end"), CString::npos) << size << ": " << why;
  }
  std::vector<uint8_t> bad = good;
  // The first key record: after the header, four section entries, the
  // section's counts and name, and its two key entries. A type no value has.
  bad[6 + 4 * 6 + 4 + 3 + 2 * 6] = 0x7F;
  // Attach does not look at the types of values, so byte 6 + 24 + 4 + 3 + 12 = 49 is left for
  // Check to find.
  ASSERT_EQ(reg.Attach(bad.data(), bad.size()), 1);
  EXPECT_EQ(reg.Check(&why), 0);
  EXPECT_NE(why.find("of no known type"), CString::npos) << why;
}

TEST(RegFileImageTest, WriterRefusesWhatTheFormatCannotHold) {
  CRegWriter w;
  // 70000 is above 65535, the largest length or count that 16 bits can hold.
  EXPECT_FALSE(w.SetString("S", "k", std::string(70000, 'x')));
  EXPECT_FALSE(w.SetInt("S", std::string(70000, 'k'), 1));
  EXPECT_FALSE(w.SetIntArray("S", "k", std::vector<int32_t>(70000)));
  // The refused calls leave the writer usable, and the same section and key can still be set.
  EXPECT_TRUE(w.SetInt("S", "k", 1));
  EXPECT_TRUE(w.SetInt("s", "K", 2));  // replaces: names ignore ASCII case
  const std::vector<uint8_t> image = w.Build();
  CRegFile reg;
  ASSERT_EQ(reg.Attach(image.data(), image.size()), 1);
  EXPECT_EQ(reg.GetInt("S", "k", 0), 2);
}

}  // namespace
