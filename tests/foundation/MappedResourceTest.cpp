/*
 * Builds resource archives with CResWriter and checks that reading them back, from a file, from an
 * image in memory or through a Win32 mapping, gives the same entries. MakeEntries supplies names
 * and data, BuildImage turns them into image bytes, and the fixture's Write stores such bytes in a
 * temporary folder for OpenResource. ExpectAllFound then looks each name up in two spellings. The
 * damage tests patch the header or the 22-byte directory records first, and expect a fatal error,
 * a failed lookup or correct data. The last test covers CMMIOResource, which reads one plain file.
 */
#include "foundation/MappedResource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "foundation/MMIOResource.h"
#include "foundation/Win32MappedResource.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "foundation/FatalError.h"
#include "tools/ResWriter.h"

namespace {

// Flips the case of ASCII letters, so a lookup with the result succeeds only if case is folded.
// The two cases lie 32 apart: 'a' (97) becomes 'A' (65). Bytes above 127 fail both range checks,
// whether char is signed or not, and stay as they are.
std::string Swapped(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  return s;
}

// Thousands of names: mixed case, paths, long names up to the limit, empty
// entries, bytes above 127, and many that share a hash.
std::map<std::string, std::string> MakeEntries() {
  std::map<std::string, std::string> entries;
  for (int i = 0; i < 3000; ++i) {
    std::string name = "Models\\Unit" + std::to_string(i) + (i % 3 ? ".MOD" : ".bon");
    // Every seventh entry is empty; the others hold i % 97 copies of one letter. Entry 100 is
    // "www": 100 % 97 = 3 copies of 'a' + 22.
    std::string data = i % 7 == 0 ? "" : std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26));
    entries[name] = data;
  }
  // Anagrams share their byte sum, so they all start at one home record.
  for (const char* name : {"abc", "bca", "cab", "acb", "bac", "cba"}) entries[name] = name;
  // 1023 bytes is the longest name the writer takes. The next name has that length too, 1022
  // letters plus one high byte.
  entries[std::string(1023, 'L')] = "longest";
  entries[std::string(1022, 'm') + "\xC4"] = "high byte";
  entries["\xE4pfel.txt"] = "lower umlaut";
  entries["\xC4PFEL.txt"] = "upper umlaut";  // another name: only ASCII folds
  entries[""] = "unnamed";
  return entries;
}

// The names must still differ once ASCII case is folded, because the writer refuses duplicates and
// the expectation here would fail.
std::vector<uint8_t> BuildImage(const std::map<std::string, std::string>& entries) {
  CResWriter writer;
  for (const auto& [name, data] : entries) EXPECT_TRUE(writer.Add(name, data));
  return writer.Build();
}

class ResourceTest : public ::testing::Test {
 protected:
  // Calls that leave out the name write to the same path, so a later image replaces the earlier
  // one within a test.
  std::string Write(const std::vector<uint8_t>& image, const char* name = "test.res") {
    std::string path = folder / name;
    EXPECT_TRUE(plat::WriteWholeFile(path, image.data(), image.size()));
    return path;
  }
  plat::TempFolder folder;
};

// Checks size, bytes and give-back for each entry. An ASSERT that fails in here ends only this
// helper; the calling test goes on.
void ExpectAllFound(CMappedResource& archive, const std::map<std::string, std::string>& entries) {
  for (const auto& [name, data] : entries) {
    for (const std::string& spelling : {name, Swapped(name)}) {
      // Starts at -1 so that a size left unset can't pass for an empty entry.
      int size = -1;
      void* block = archive.GetEntry(spelling.c_str(), &size);
      // Empty entries must give a block as well, since null means not found. The name is cut to 40
      // characters to keep the message for a 1023-byte name readable.
      ASSERT_NE(block, nullptr) << spelling.substr(0, 40);
      ASSERT_EQ(size, static_cast<int>(data.size()));
      EXPECT_EQ(std::memcmp(block, data.data(), data.size()), 0);
      EXPECT_TRUE(archive.CloseFile(block));
    }
  }
  EXPECT_EQ(archive.GetEntry("no such entry", nullptr), nullptr);
  // "abc" is an entry, so a match on the leading characters alone would wrongly succeed here.
  EXPECT_FALSE(archive.HasEntry("abcd"));
}

TEST_F(ResourceTest, WriterAndEveryReaderAgreeOnEveryEntry) {
  const auto entries = MakeEntries();
  const std::vector<uint8_t> image = BuildImage(entries);
  const std::string path = Write(image);

  CMappedResource file;
  ASSERT_EQ(file.OpenResource(path.c_str(), 0), 1);
  ExpectAllFound(file, entries);

  CWin32MappedResource mapped;
  ASSERT_EQ(mapped.OpenResource(path.c_str(), 0), 1);
  ExpectAllFound(mapped, entries);

  CMappedResource attached;
  ASSERT_EQ(attached.AttachImage(image.data(), image.size()), 1);
  ExpectAllFound(attached, entries);

  CStringArray listed;
  file.ListEntryNames(listed, nullptr);
  // The set hides duplicates, so the size is compared on the list itself. Equal sizes, with each
  // expected name present, leave no room for an extra or repeated name.
  std::set<std::string> names(listed.begin(), listed.end());
  EXPECT_EQ(listed.size(), entries.size());
  for (const auto& [name, data] : entries) EXPECT_TRUE(names.count(name));
}

TEST_F(ResourceTest, HashFoldsOnlyAsciiLetters) {
  EXPECT_EQ(ResHashName("ABC", 3), ResHashName("abc", 3));
  // The byte must count as unsigned: a sign-extended 0xC4 would give 0xFFFFFFC4 instead of 196.
  EXPECT_EQ(ResHashName("\xC4", 1), 0xC4u);
  EXPECT_TRUE(ResNamesEqual("Data\\X.RES", "data\\x.res", 10));
  EXPECT_FALSE(ResNamesEqual("\xC4", "\xE4", 1));
}

TEST_F(ResourceTest, WriterRefusesOverlongAndDuplicateNames) {
  CResWriter writer;
  EXPECT_FALSE(writer.Add(std::string(1024, 'x'), ""));
  EXPECT_TRUE(writer.Add("Units.udb", "1"));
  EXPECT_FALSE(writer.Add("UNITS.UDB", "2"));
  // Neither refused Add may leave anything behind. The second was refused because its name differs
  // from the stored one only in case.
  EXPECT_EQ(writer.GetCount(), 1u);
}

TEST_F(ResourceTest, EmptyArchiveOpensAndFindsNothing) {
  const std::string path = Write(CResWriter().Build());
  CMappedResource archive;
  ASSERT_EQ(archive.OpenResource(path.c_str(), 0), 1);
  // With no records there is no home record to start from, so even the empty name has to come back
  // as -1.
  EXPECT_EQ(archive.FindEntry(""), -1);
  EXPECT_EQ(archive.GetEntry("x", nullptr), nullptr);
  // The old element shows that listing clears the array first, even when it has nothing to add.
  CStringArray names{"stale"};
  archive.ListEntryNames(names, nullptr);
  EXPECT_TRUE(names.empty());
}

// Blocks are shared by exact spelling, although the lookup itself ignores case. Two requests for
// "units.udb" return one block with two users, while "UNITS.UDB" gets its own block with its own
// count.
TEST_F(ResourceTest, BlocksAreSharedAndCountedPerSpelling) {
  CResWriter writer;
  writer.Add("units.udb", "units");
  CMappedResource archive;
  ASSERT_EQ(archive.OpenResource(Write(writer.Build()).c_str(), 0), 1);
  void* a = archive.GetEntry("units.udb", nullptr);
  void* b = archive.GetEntry("units.udb", nullptr);
  void* upper = archive.GetEntry("UNITS.UDB", nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, upper);
  EXPECT_TRUE(archive.CloseFile(a));   // one user left
  EXPECT_TRUE(archive.CloseFile(b));   // freed
  EXPECT_FALSE(archive.CloseFile(a));  // no longer this archive's
  EXPECT_TRUE(archive.CloseFile(upper));
  int foreign = 0;
  EXPECT_FALSE(archive.CloseFile(&foreign));
  EXPECT_FALSE(archive.CloseFile(nullptr));
}

// Each scope closes its archive before the next one opens the same file. Entry "a" is changed
// twice in ways that must not reach the file, and "b" is changed and given back by its last user.
TEST_F(ResourceTest, OnlyWritableArchivesWriteBlocksBackAtLastGiveBack) {
  CResWriter writer;
  writer.Add("a", "aaaa");
  writer.Add("b", "bbbb");
  const std::string path = Write(writer.Build());
  {
    CMappedResource readOnly;
    ASSERT_EQ(readOnly.OpenResource(path.c_str(), 0), 1);
    char* block = static_cast<char*>(readOnly.GetEntry("a", nullptr));
    // Changes only the block in memory; the archive was opened with 0, so giving it back must
    // leave the file alone.
    block[0] = 'X';
    readOnly.CloseFile(block);
  }
  {
    CMappedResource writable;
    ASSERT_EQ(writable.OpenResource(path.c_str(), 1), 1);
    char* block = static_cast<char*>(writable.GetEntry("b", nullptr));
    char* again = static_cast<char*>(writable.GetEntry("b", nullptr));
    block[1] = 'Y';
    // One of two users gives the block back, so one is left and nothing is due to be written yet.
    writable.CloseFile(again);
    // Dropped without give-back: the change is lost.
    static_cast<char*>(writable.GetEntry("a", nullptr))[0] = 'Z';
    writable.FreeCache();
    writable.CloseFile(block);  // no longer cached: refused, nothing written
  }
  {
    CMappedResource writable;
    ASSERT_EQ(writable.OpenResource(path.c_str(), 1), 1);
    char* block = static_cast<char*>(writable.GetEntry("b", nullptr));
    block[1] = 'Y';
    // This block has a single user, so this give-back is the last one and writes it to the file.
    writable.CloseFile(block);
  }
  CMappedResource check;
  ASSERT_EQ(check.OpenResource(path.c_str(), 0), 1);
  // Still "aaaa": neither the 'X' from the read-only archive nor the 'Z' dropped by FreeCache was
  // stored.
  EXPECT_EQ(std::string(static_cast<char*>(check.GetEntry("a", nullptr)), 4), "aaaa");
  EXPECT_EQ(std::string(static_cast<char*>(check.GetEntry("b", nullptr)), 4), "bYbb");
}

// Here the pointer leads into the mapped file itself, so a change needs no write-back by
// CloseFile. Setting byte 2 turns "0000" into "0070", which a separate reader sees after the
// mapping's scope has ended.
TEST_F(ResourceTest, WritableMappingChangesEntriesInPlace) {
  CResWriter writer;
  writer.Add("lights.dat", "0000");
  const std::string path = Write(writer.Build());
  {
    CWin32MappedResource mapped;
    ASSERT_EQ(mapped.OpenResource(path.c_str(), 1), 1);
    int size = 0;
    char* data = static_cast<char*>(mapped.GetEntry("LIGHTS.DAT", &size));
    ASSERT_EQ(size, 4);
    data[2] = '7';
    EXPECT_TRUE(mapped.CloseFile(data));
    mapped.Flush();
  }
  CMappedResource check;
  ASSERT_EQ(check.OpenResource(path.c_str(), 0), 1);
  EXPECT_EQ(std::string(static_cast<char*>(check.GetEntry("lights.dat", nullptr)), 4), "0070");
}

TEST_F(ResourceTest, MissingAndMalformedFilesAreFatalWithTheirPath) {
  CMappedResource archive;
  // FatalTextOf runs the call and returns the text of its fatal error, or an empty string if there
  // was none.
  EXPECT_EQ(FatalTextOf([&] { archive.OpenResource((folder / "none.res").c_str(), 0); }),
            "CMappedResource::OpenResource()\nUnable to open file \"" + (folder / "none.res") + "\"");
  // Two bytes are too few for the header, so this fails as a read error before the format is
  // looked at.
  const std::string shortFile = Write({0x3C, 0xE2}, "short.res");
  EXPECT_EQ(FatalTextOf([&] { archive.OpenResource(shortFile.c_str(), 0); }),
            "CMappedResource::OpenResource()\nUnable to read file \"" + shortFile + "\"");
  // The file is long enough for a header but has the wrong contents. The "%s" in its name must
  // appear unchanged in the message, which fails if the path is ever used as a format string.
  const std::string text = Write(std::vector<uint8_t>(64, '%'), "100%s.res");
  EXPECT_EQ(FatalTextOf([&] { archive.OpenResource(text.c_str(), 0); }), "Wrong format resource file \"" + text + "\"");
  EXPECT_FALSE(archive.IsOpen());
  std::vector<uint8_t> junk(64, 0);
  EXPECT_EQ(FatalTextOf([&] { archive.AttachImage(junk.data(), junk.size()); }), "Wrong format resource\n");
  CWin32MappedResource mapped;
  // Unlike CMappedResource, this class reports a missing file by returning 0, without a fatal
  // error.
  EXPECT_EQ(mapped.OpenResource((folder / "none.res").c_str(), 0), 0);
}

// Damage done to a valid image, and whether the archive still opens.
struct SDamage {
  const char* what;
  // Receives a copy of the valid image and the offset of its directory, where record i starts at
  // dir + 22 * i.
  std::function<void(std::vector<uint8_t>&, int32_t dir)> apply;
  // False for damage to the header, which is refused on opening; true for damage inside records,
  // which shows up only in lookups.
  bool opens;
};

// Stores the lowest byte first, as the image does: 1024 becomes 00 04 00 00. The value is made
// unsigned before shifting, so -1 gives four FF bytes.
void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

TEST_F(ResourceTest, DamagedArchivesGiveAClearErrorOrNotFound) {
  std::map<std::string, std::string> entries;
  // The three anagrams share one chain, so damaged links affect names that need more than one step
  // to reach.
  for (const char* name : {"abc", "bca", "cab", "x1", "y22", "z333"}) entries[name] = std::string("data-") + name;
  const std::vector<uint8_t> good = BuildImage(entries);
  int32_t dir = 0;
  // The header holds the directory offset at byte 8, after the record count at 4 and before the
  // names-block size at 12.
  std::memcpy(&dir, &good[8], 4);
  const int n = static_cast<int>(entries.size());
  const SDamage cases[] = {
      {"count beyond the file", [](auto& b, int32_t) { Put32(b, 4, 0x7fffffff); }, false},
      {"negative count", [](auto& b, int32_t) { Put32(b, 4, -1); }, false},
      {"names block beyond the file", [](auto& b, int32_t) { Put32(b, 12, 1 << 30); }, false},
      {"directory offset negative", [](auto& b, int32_t) { Put32(b, 8, -22); }, false},
      {"every chain a cycle",
       [n](auto& b, int32_t d) {
         // Each record links to itself, so a lookup that follows links without a limit would not
         // end for a name that isn't there.
         for (int i = 0; i < n; ++i) Put32(b, d + 22 * i, i);
       },
       true},
      {"links out of range",
       [n](auto& b, int32_t d) {
         // Links are record indexes from 0 to n - 1. Odd records get n, one past the last, and
         // even records get a negative index.
         for (int i = 0; i < n; ++i) Put32(b, d + 22 * i, i % 2 ? n : -7);
       },
       true},
      {"names outside the block",
       [n](auto& b, int32_t d) {
         // Bytes 18 to 21 of a record hold the name's offset in the names block; one value lies
         // far past its end, the other just before its start.
         for (int i = 0; i < n; ++i) Put32(b, d + 22 * i + 18, i % 2 ? 1 << 30 : -1);
       },
       true},
      {"data beyond the file",
       [n](auto& b, int32_t d) {
         // The offset sits so close to the int32 limit that adding 16 to it would overflow, so a
         // bounds check must not rely on a plain 32-bit sum.
         for (int i = 0; i < n; ++i) Put32(b, d + 22 * i + 8, 0x7ffffff0);
       },
       true},
      {"negative sizes",
       [n](auto& b, int32_t d) {
         for (int i = 0; i < n; ++i) Put32(b, d + 22 * i + 4, -5);
       },
       true},
  };
  for (const SDamage& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the good image each time, so that the damage of one case doesn't carry over to
    // the next.
    std::vector<uint8_t> bad = good;
    c.apply(bad, dir);
    const std::string path = Write(bad);
    CMappedResource archive;
    const std::string error = FatalTextOf([&] { archive.OpenResource(path.c_str(), 0); });
    if (!c.opens) {
      EXPECT_EQ(error, "CMappedResource::OpenResource()\nDamaged resource file \"" + path + "\"");
      // The same damage is refused in memory too, but the message has no path to name.
      EXPECT_EQ(FatalTextOf([&] { archive.AttachImage(bad.data(), bad.size()); }), "Damaged resource image\n");
      continue;
    }
    ASSERT_EQ(error, "");
    for (const auto& [name, data] : entries) {
      void* block = archive.GetEntry(name.c_str(), nullptr);
      // A damaged entry may be missing, but if a block does come back it must hold the right
      // bytes.
      if (block) {
        EXPECT_EQ(std::string(static_cast<char*>(block), data.size()), data);
        archive.CloseFile(block);
      }
    }
    EXPECT_EQ(archive.GetEntry("missing", nullptr), nullptr);
    CStringArray names;
    // The result is not compared, because damaged names may drop out; the listing only has to
    // finish.
    archive.ListEntryNames(names, "*");
  }
}

TEST_F(ResourceTest, NameIndexAnswersAsTheChainsDoOnWrittenAndDamagedArchives) {
  // Compares the two lookups for the exact name, the swapped case and two near misses with an
  // added end or start. FindEntryByChain is the reference, so a shared -1 counts as agreement.
  auto expectSameAnswers = [](const CMappedResource& archive, const std::map<std::string, std::string>& entries) {
    for (const auto& [name, data] : entries)
      for (const std::string& spelling : {name, Swapped(name), name + "x", "Models\\" + name})
        ASSERT_EQ(archive.FindEntry(spelling.c_str()), archive.FindEntryByChain(spelling.c_str()))
            << spelling.substr(0, 40);
  };
  const std::map<std::string, std::string> entries = MakeEntries();
  const std::vector<uint8_t> image = BuildImage(entries);
  CMappedResource archive;
  ASSERT_EQ(archive.AttachImage(image.data(), image.size()), 1);
  EXPECT_TRUE(archive.HasNameIndex());
  expectSameAnswers(archive, entries);
  const std::string path = Write(image);
  CMappedResource fromFile, writable;
  ASSERT_EQ(fromFile.OpenResource(path.c_str(), 0), 1);
  EXPECT_TRUE(fromFile.HasNameIndex());
  ASSERT_EQ(writable.OpenResource(path.c_str(), 1), 1);
  EXPECT_FALSE(writable.HasNameIndex()) << "writable archives keep the chain lookup";

  // Damaged directories: links, name lengths and name offsets set at random.
  std::map<std::string, std::string> small;
  // The first 50 names look like Sounds\Fx7.wav and the rest like Sounds\Fx20\v120, which is i =
  // 120. With the three anagrams that makes 203 records.
  for (int i = 0; i < 200; ++i)
    small["Sounds\\Fx" + std::to_string(i % 50) + (i < 50 ? ".wav" : "\\v" + std::to_string(i))] = "";
  for (const char* name : {"abc", "bca", "cab"}) small[name] = name;
  const std::vector<uint8_t> clean = BuildImage(small);
  int32_t dir = 0;
  std::memcpy(&dir, &clean[8], 4);
  const int n = static_cast<int>(small.size());
  uint32_t seed = 12345;
  // A fixed seed keeps the damage repeatable. The shift drops the low bits, which repeat after
  // short periods in such a generator; the multiplication wraps, as unsigned arithmetic may.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> bad = clean;
    // Between 1 and 40 changes per round; a record can be hit more than once.
    const int damage = 1 + static_cast<int>(next() % 40);
    for (int k = 0; k < damage; ++k) {
      const int record = static_cast<int>(next() % static_cast<uint32_t>(n));
      const size_t at = static_cast<size_t>(dir) + 22u * static_cast<size_t>(record);
      switch (next() % 4) {
        // A valid index but the wrong record, which can close a cycle or join two chains.
        case 0: Put32(bad, static_cast<int>(at), static_cast<int32_t>(next() % static_cast<uint32_t>(n))); break;
        // Picks values at both edges of the valid range: -2 to 0, or n - 2 to n, which is 201 to
        // 203 for 203 records.
        case 1: Put32(bad, static_cast<int>(at), static_cast<int32_t>(next() % 3) - 2 + (next() % 2 ? n : 0)); break;
        case 2:
          // The name length is two bytes, low byte first, so this sets it to 0 to 11.
          bad[at + 16] = static_cast<uint8_t>(next() % 12);
          bad[at + 17] = 0;
          break;
        // Name offsets from -20 to 379: some fall before the names block, others point into the
        // middle of another name.
        default: Put32(bad, static_cast<int>(at + 18), static_cast<int32_t>(next() % 400) - 20); break;
      }
    }
    CMappedResource damaged;
    // Only records were changed, never the header, so attaching must still succeed.
    ASSERT_EQ(damaged.AttachImage(bad.data(), bad.size()), 1);
    SCOPED_TRACE(round);
    expectSameAnswers(damaged, small);
  }
}

TEST_F(ResourceTest, ListingMatchesPatternsByPathParts) {
  CResWriter writer;
  for (const char* name : {"maps\\Zone1.mob", "maps\\zone2.MPR", "texts\\a.txt", "readme", "c:\\x.y", "b.txt"})
    writer.Add(name, "");
  const std::vector<uint8_t> image = writer.Build();
  CMappedResource archive;
  ASSERT_EQ(archive.AttachImage(image.data(), image.size()), 1);
  // A pattern is matched in parts, and an empty drive or directory part takes anything. So "*"
  // also lists c:\x.y, while "d:*" finds nothing, as no name has that drive.
  struct {
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {"*.mob", {"maps\\Zone1.mob"}},  // an empty directory pattern takes any directory
      {"maps\\*.*", {"maps\\Zone1.mob", "maps\\zone2.MPR"}},
      {"MAPS\\zone?.mpr", {"maps\\zone2.MPR"}},
      {"*", {"maps\\Zone1.mob", "maps\\zone2.MPR", "texts\\a.txt", "readme", "c:\\x.y", "b.txt"}},
      {"readme??", {"readme"}},  // the name ended first: only wildcards remain
      {"read", {}},              // the pattern ended first
      {".txt", {}},              // an empty file-name pattern takes only empty names
      {"d:*", {}},
  };
  for (const auto& c : cases) {
    CStringArray names;
    archive.ListEntryNames(names, c.pattern);
    std::vector<std::string> sortedNames(names.begin(), names.end()), expected = c.expected;
    // Both sides are sorted because the order of the listing is not part of what is tested.
    std::sort(sortedNames.begin(), sortedNames.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedNames, expected) << c.pattern;
  }
}

TEST_F(ResourceTest, ListingLeavesOutNamesTooLongForTheNameBuffer) {
  // A 1024-byte name can only come from another writer: make one by hand.
  CResWriter writer;
  writer.Add(std::string(1023, 'a'), "");
  std::vector<uint8_t> image = writer.Build();
  int32_t dir = 0;
  std::memcpy(&dir, &image[8], 4);
  // Appending is enough because the names block is the last part of the image. With a single
  // record, the longer name still has the same home record, so no link needs changing.
  image.push_back('a');                         // one more name byte
  Put32(image, 12, 1024);                       // names-block size
  image[static_cast<size_t>(dir) + 16] = 0x00;  // name length 1024 = 0x0400
  image[static_cast<size_t>(dir) + 17] = 0x04;
  CMappedResource archive;
  ASSERT_EQ(archive.AttachImage(image.data(), image.size()), 1);
  // Lookup handles the long name, with case folded; only the listing leaves it out.
  EXPECT_TRUE(archive.HasEntry(std::string(1024, 'A').c_str()));
  CStringArray names;
  archive.ListEntryNames(names, nullptr);
  EXPECT_TRUE(names.empty());
}

TEST_F(ResourceTest, SingleFileReaderReadsSeeksAndReportsClosedFiles) {
  const std::string path = Write({'0', '1', '2', '3', '4', '5'}, "track.mp3");
  CMMIOResource reader;
  char buffer[8] = {};
  // Without an open file, Read and Seek return -1, which keeps them apart from a read of 0 bytes
  // at the end.
  EXPECT_EQ(reader.Read(buffer, 2), -1);
  EXPECT_EQ(reader.Seek(0, 0), -1);
  int size = 0;
  EXPECT_EQ(reader.Open((folder / "missing.mp3").c_str(), &size), 0);
  ASSERT_EQ(reader.Open(path.c_str(), &size), 1);
  EXPECT_EQ(size, 6);
  EXPECT_EQ(reader.Seek(4, 0), 4);
  // Asks for 8 bytes at position 4 of 6, so only the last 2 arrive.
  EXPECT_EQ(reader.Read(buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "45");
  // Origin 2 counts from the end: 6 - 3 = 3.
  EXPECT_EQ(reader.Seek(-3, 2), 3);
  EXPECT_EQ(reader.Seek(1, 1), 1);  // any other origin counts from the start
  reader.Close();
  EXPECT_EQ(reader.Read(buffer, 1), -1);
}

}  // namespace
