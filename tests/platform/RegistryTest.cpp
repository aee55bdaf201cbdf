#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Files.h"
#include "platform/TempFolder.h"

namespace {

// Points the store at a fresh folder for the test and back afterwards.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadOld = old != nullptr;
    if (old) oldValue = old;
    ::setenv("XDG_CONFIG_HOME", folder.GetPath().c_str(), 1);
  }
  void TearDown() override {
    if (hadOld)
      ::setenv("XDG_CONFIG_HOME", oldValue.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  plat::TempFolder folder;
  bool hadOld = false;
  std::string oldValue;
};

const char kKey[] = "Software\\Keldrin Interactive\\Tessaryn Add-on";

TEST_F(RegistryTest, StoreLivesInOneFileUnderTheConfigFolder) {
  EXPECT_EQ(plat::RegStorePath(), folder.GetPath() + "tessaryn/registry.txt");
  EXPECT_FALSE(plat::RegKeyExists(kKey));
  ASSERT_TRUE(plat::RegCreateKey(std::string(kKey) + "\\General Settings"));
  EXPECT_TRUE(plat::FileExists(plat::RegStorePath()));
  // Parents exist; paths match without regard to case and stray backslashes.
  EXPECT_TRUE(plat::RegKeyExists("SOFTWARE\\keldrin interactive"));
  EXPECT_TRUE(plat::RegKeyExists("\\Software\\Keldrin Interactive\\Tessaryn Add-on\\"));
  EXPECT_FALSE(plat::RegKeyExists("Software\\Keldrin"));
}

TEST_F(RegistryTest, TypedValuesRoundTripThroughTheFile) {
  ASSERT_TRUE(plat::RegCreateKey(kKey));
  const uint32_t number = 0xDEADBEEF;
  const uint8_t blob[4] = {0x00, 0x00, 0x80, 0x3f};
  const std::string text = "C:\\Games\\Tess \"100%\"\n]\x01\xE9";
  ASSERT_TRUE(plat::RegSetValue(kKey, "Number", plat::kRegDword, &number, 4));
  ASSERT_TRUE(plat::RegSetValue(kKey, "Float", plat::kRegBinary, blob, 4));
  ASSERT_TRUE(plat::RegSetValue(kKey, "Path", plat::kRegString, text.c_str(), text.size() + 1));
  ASSERT_TRUE(plat::RegSetValue(kKey, "Odd", 7, "a\0b", 3));
  ASSERT_TRUE(plat::RegSetValue(kKey, "Bare", plat::kRegString, "xy", 2));  // no terminator kept as given

  plat::RegValueData v;
  ASSERT_TRUE(plat::RegGetValue(kKey, "NUMBER", v));
  EXPECT_EQ(v.type, plat::kRegDword);
  EXPECT_EQ(v.bytes, std::vector<uint8_t>({0xEF, 0xBE, 0xAD, 0xDE}));
  ASSERT_TRUE(plat::RegGetValue(kKey, "float", v));
  EXPECT_EQ(v.type, plat::kRegBinary);
  EXPECT_EQ(v.bytes, std::vector<uint8_t>(blob, blob + 4));
  ASSERT_TRUE(plat::RegGetValue(kKey, "Path", v));
  EXPECT_EQ(v.type, plat::kRegString);
  EXPECT_EQ(std::string(v.bytes.begin(), v.bytes.end()), text + std::string(1, '\0'));
  ASSERT_TRUE(plat::RegGetValue(kKey, "Odd", v));
  EXPECT_EQ(v.type, 7u);
  EXPECT_EQ(v.bytes, std::vector<uint8_t>({'a', 0, 'b'}));
  ASSERT_TRUE(plat::RegGetValue(kKey, "Bare", v));
  EXPECT_EQ(v.bytes, std::vector<uint8_t>({'x', 'y'}));

  // Overwrite keeps one value; delete removes it.
  ASSERT_TRUE(plat::RegSetValue(kKey, "number", plat::kRegString, "s", 2));
  ASSERT_TRUE(plat::RegGetValue(kKey, "Number", v));
  EXPECT_EQ(v.type, plat::kRegString);
  EXPECT_TRUE(plat::RegDeleteValue(kKey, "Number"));
  EXPECT_FALSE(plat::RegGetValue(kKey, "Number", v));
  EXPECT_FALSE(plat::RegDeleteValue(kKey, "Number"));
}

TEST_F(RegistryTest, ValuesNeedAnExistingKeyAndGoWithIt) {
  const uint32_t one = 1;
  EXPECT_FALSE(plat::RegSetValue("Software\\Nowhere", "x", plat::kRegDword, &one, 4));
  ASSERT_TRUE(plat::RegCreateKey("A\\B\\C"));
  ASSERT_TRUE(plat::RegSetValue("A\\B\\C", "x", plat::kRegDword, &one, 4));
  ASSERT_TRUE(plat::RegCreateKey("A\\BB"));
  EXPECT_TRUE(plat::RegDeleteKey("a\\b"));
  EXPECT_FALSE(plat::RegKeyExists("A\\B\\C"));
  EXPECT_TRUE(plat::RegKeyExists("A\\BB"));  // a sibling sharing a prefix stays
  plat::RegValueData v;
  EXPECT_FALSE(plat::RegGetValue("A\\B\\C", "x", v));
}

TEST_F(RegistryTest, DamagedLinesAreDroppedAndTheRestIsKept) {
  ASSERT_TRUE(plat::RegCreateKey(kKey));
  const std::string damaged = std::string("[") + kKey + "]\n" +
                              "\"Good\"=dword:0000002a\n"
                              "\"Short\"=dword:2a\n"
                              "\"BadHex\"=hex:0g,00\n"
                              "garbage line\n"
                              "\"Unclosed=\"x\"\n"
                              "[Other%ZZ]\n"
                              "\"Orphan\"=dword:00000001\n";
  ASSERT_TRUE(plat::WriteWholeFile(plat::RegStorePath(), damaged.data(), damaged.size()));
  plat::RegValueData v;
  ASSERT_TRUE(plat::RegGetValue(kKey, "Good", v));
  EXPECT_EQ(v.bytes[0], 42);
  EXPECT_FALSE(plat::RegGetValue(kKey, "Short", v));
  EXPECT_FALSE(plat::RegGetValue(kKey, "BadHex", v));
  EXPECT_FALSE(plat::RegKeyExists("Other%ZZ"));
  // A change rewrites the file whole from what could be read.
  const uint32_t two = 2;
  ASSERT_TRUE(plat::RegSetValue(kKey, "New", plat::kRegDword, &two, 4));
  ASSERT_TRUE(plat::RegGetValue(kKey, "Good", v));
  ASSERT_TRUE(plat::RegGetValue(kKey, "New", v));
}

TEST_F(RegistryTest, BatchWritesOnceWhenItEnds) {
  const uint32_t one = 1, two = 2;
  {
    plat::RegBatch batch;
    ASSERT_TRUE(plat::RegCreateKey(kKey));
    ASSERT_TRUE(plat::RegSetValue(kKey, "A", plat::kRegDword, &one, 4));
    {
      plat::RegBatch inner;  // joins the outer batch
      ASSERT_TRUE(plat::RegSetValue(kKey, "B", plat::kRegDword, &two, 4));
    }
    EXPECT_FALSE(plat::FileExists(plat::RegStorePath()));  // nothing written yet
    plat::RegValueData v;
    ASSERT_TRUE(plat::RegGetValue(kKey, "b", v));  // but the batch sees its changes
    EXPECT_EQ(v.bytes[0], 2);
    EXPECT_FALSE(plat::RegSetValue("Software\\Nowhere", "x", plat::kRegDword, &one, 4));
  }
  plat::RegValueData v;
  ASSERT_TRUE(plat::RegGetValue(kKey, "A", v));
  ASSERT_TRUE(plat::RegGetValue(kKey, "B", v));

  // Setting a value to what it holds leaves the file alone.
  std::string before;
  ASSERT_TRUE(plat::ReadWholeFile(plat::RegStorePath(), before));
  ASSERT_TRUE(plat::DeleteFile(plat::RegStorePath()));
  const std::string marker = before + "; untouched\n";
  ASSERT_TRUE(plat::WriteWholeFile(plat::RegStorePath(), marker.data(), marker.size()));
  ASSERT_TRUE(plat::RegSetValue(kKey, "A", plat::kRegDword, &one, 4));
  {
    plat::RegBatch unchanged;
    ASSERT_TRUE(plat::RegSetValue(kKey, "B", plat::kRegDword, &two, 4));
  }
  std::string after;
  ASSERT_TRUE(plat::ReadWholeFile(plat::RegStorePath(), after));
  EXPECT_EQ(after, marker);
}

}  // namespace
