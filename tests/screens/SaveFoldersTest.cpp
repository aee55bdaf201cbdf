// Save folders: the description file's bytes and its three versions, the
// picture file, quick saves with their description written before the new
// folder replaces the old one, loading and deleting folders.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/MemorySave.h"
#include "interface/Interface3D.h"
#include "platform/Files.h"
#include "screens/SaveFolders.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/screens/SaveGameFixture.h"
#include "tests/world/GameSessionFixture.h"

namespace {

// Little-endian bytes of a hand-made description.
struct SInfoBytes {
  std::vector<uint8_t> bytes;
  // Writes the low 32 bits, lowest byte first: 273 becomes 11 01 00 00 in hex. The 64-bit
  // parameter lets 0x80000001 pass without a change of sign. Each writer returns the object so
  // that calls chain in file order.
  SInfoBytes& I32(int64_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    return *this;
  }
  SInfoBytes& F32(float f) {
    // Copies the bit pattern of the float; a cast would store the rounded number instead.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return I32(u);
  }
  SInfoBytes& Str(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    // Strings carry no length, just a closing zero, which is what the reader has to look for.
    bytes.push_back(0);
    return *this;
  }
};

bool Read(const std::vector<uint8_t>& bytes, SSaveEntry& entry) {
  CMemorySave stream;
  stream.Write(bytes.data(), uint32_t(bytes.size()));
  // Writing leaves the stream at its end, so it is rewound before the entry reads from it.
  stream.Seek(0);
  return entry.ReadInfo(stream);
}

TEST(SaveInfoTest, WritesTheVersionThreeLayoutAndReadsEachVersionByItsFields) {
  SSaveEntry written;
  written.gameHours = 30.5f;
  written.ostelName = "zediv";
  written.zoneName = "gz1g";
  // Bit 32 is lost on writing, which leaves 0x80000001. Its top bit is set, so reading it as a
  // signed number would give a negative time.
  written.saveTime = 0x180000001ll;  // only the low 32 bits are kept
  written.displayName = "Before the gate";
  CMemorySave stream;
  written.WriteInfo(stream);
  const SInfoBytes expected =
      SInfoBytes().I32(273).I32(3).F32(30.5f).Str("zediv").Str("gz1g").I32(0x80000001).Str("Before the gate");
  ASSERT_EQ(std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()), expected.bytes);
  SSaveEntry back;
  ASSERT_TRUE(Read(expected.bytes, back));
  EXPECT_EQ(back.saveTime, int64_t(0x80000001)) << "32 bits, unsigned: a date after 2038 stays a date";
  EXPECT_EQ(back.displayName, "Before the gate");

  struct SCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    int64_t time;
    const char* display;
  };
  // Version 1 ends after the zone name, version 2 adds the time and version 3 the display name;
  // what a version lacks keeps its default. The last case spells out tag 273, version 3 and a zero
  // float, then two letters with no closing zero.
  const SCase cases[] = {
      {"v1", SInfoBytes().I32(273).I32(1).F32(2).Str("o").Str("z").bytes, true, 0, ""},
      {"v2", SInfoBytes().I32(273).I32(2).F32(2).Str("o").Str("z").I32(1000).bytes, true, 1000, ""},
      {"v3", SInfoBytes().I32(273).I32(3).F32(2).Str("o").Str("z").I32(5).Str("mine").bytes, true, 5, "mine"},
      {"bad tag", SInfoBytes().I32(272).I32(3).F32(2).Str("o").Str("z").I32(5).Str("x").bytes, false, 0, ""},
      {"version 4", SInfoBytes().I32(273).I32(4).F32(2).Str("o").Str("z").I32(5).Str("x").bytes, false, 0, ""},
      {"version 0", SInfoBytes().I32(273).I32(0).F32(2).Str("o").Str("z").bytes, false, 0, ""},
      {"cut in a name", SInfoBytes().I32(273).I32(3).F32(2).Str("o").bytes, false, 0, ""},
      {"no end to the name", {0x11, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}, false, 0, ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SSaveEntry entry;
    EXPECT_EQ(Read(c.bytes, entry), c.ok);
    // The bad tag and version 4 cases do hold a time of 5 and a name, so finding the defaults
    // shows that nothing was taken from a refused file.
    EXPECT_EQ(entry.saveTime, c.time);
    EXPECT_EQ(entry.displayName, c.display);
    EXPECT_EQ(entry.zoneName, c.ok ? "z" : "") << "a refused file leaves the fields";
  }
  SSaveEntry longName;
  ASSERT_TRUE(Read(SInfoBytes().I32(273).I32(1).F32(0).Str(std::string(1000, 'n')).Str("z").bytes, longName));
  EXPECT_EQ(longName.ostelName.size(), SSaveEntry::kMaxName) << "cut: a save folder is outside input";
  // The reader has to skip the rest of the long name up to its closing zero. If it stopped at the
  // limit, the zone name would begin with the leftover letters.
  EXPECT_EQ(longName.zoneName, "z");
}

TEST(SaveShotTest, ThePictureIsItsPixelsLittleEndianAndAShortFileShowsNone) {
  std::vector<uint16_t> pixels(size_t(kSaveShotWidth) * kSaveShotHeight);
  // The multiplier spreads the values so that the two bytes of a pixel differ. Pixel 1 is 0x9E37
  // and must be stored as 37 9E in bytes 2 and 3; swapped bytes would show.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(i * 2654435761u >> 16);
  const std::vector<uint8_t> bytes = PackSaveShot(pixels);
  ASSERT_EQ(bytes.size(), kSaveShotBytes);
  EXPECT_EQ(bytes[2], uint8_t(pixels[1]));
  EXPECT_EQ(bytes[3], uint8_t(pixels[1] >> 8));
  EXPECT_TRUE(PackSaveShot(std::vector<uint16_t>(100)).empty()) << "another size";
}

// Adds an interface with a fake host to the game session, and takes it down before the session
// goes. The free space probe is a global function pointer that a test replaces, so it is kept and
// put back.
class SaveFoldersTest : public GameSessionTest {
 protected:
  void SetUp() override {
    GameSessionTest::SetUp();
    MakeInterface3D(&host);
    g_Interface3D->SetScreenSize(800, 600);
    probe = g_SaveFreeSpaceProbe;
  }
  void TearDown() override {
    g_SaveFreeSpaceProbe = probe;
    DestroyInterface3D();
    GameSessionTest::TearDown();
  }
  // A new game in A whose party has reached the client, as the server's
  // party packet brings it.
  void Start() {
    StartInA();
    GivePartyToClient(30.5f);
  }
  // Screen messages present a frame at once.
  int Messages() const { return host.presents; }

  itest::CFakeHost host;
  bool (*probe)(const char*, uint64_t&) = nullptr;
};

TEST_F(SaveFoldersTest, AQuickSaveCarriesItsDescriptionAndAFailedOneKeepsTheOldSaveWhole) {
  Start();
  ASSERT_TRUE(SaveGameToFolder(kQuickSaveFolder, false));
  SSaveEntry entry;
  ASSERT_TRUE(ReadSaveInfo(kQuickSaveFolder, entry));
  EXPECT_EQ(entry.zoneName, "gz1g");
  EXPECT_EQ(entry.ostelName, "zediv");
  EXPECT_EQ(entry.displayName, "") << "quick saves are named after their folder";
  EXPECT_NE(entry.saveTime, 0);
  EXPECT_EQ(entry.gameHours, 30.5f);
  EXPECT_TRUE(plat::FileExists("saves\\saveq\\scenario.sav"));
  EXPECT_EQ(host.cursorShapes.back(), CInterface3D::kCursorDefault);
  const std::string info = Read("saves\\saveq\\info.sav");

  // Every failing step of the next save: the old save and its description stay.
  const std::string scenario = Read("saves\\saveq\\scenario.sav");
  int failures = 0;
  // Makes the first file change fail, then the second and so on, until n is beyond the changes a
  // save makes and the save succeeds. Each try also starts from whatever the failed one before it
  // left on disk.
  for (int n = 1; n < 20; ++n) {
    plat::FailNthFileChange(n);
    const int before = Messages();
    const bool saved = SaveGameToFolder(kQuickSaveFolder, false);
    // Disarmed at once, so that a failure not yet used up cannot hit later file work.
    plat::FailNthFileChange(0);
    if (saved) break;
    ++failures;
    EXPECT_EQ(Read("saves\\saveq\\info.sav"), info) << "step " << n;
    EXPECT_EQ(Read("saves\\saveq\\scenario.sav"), scenario) << "step " << n;
    EXPECT_EQ(Messages(), before + 2) << "saving, then the failure shown, step " << n;
  }
  // Without this the loop would pass even if the very first save succeeded and no failure had been
  // tried.
  EXPECT_GE(failures, 3);

  // Not enough room: nothing is written, and the player is told.
  g_SaveFreeSpaceProbe = [](const char*, uint64_t& bytes) {
    bytes = 1000;
    return true;
  };
  EXPECT_FALSE(HasDiskSpaceForSave());
  EXPECT_FALSE(SaveGameToFolder(kEnterSaveFolder, true));
  // The room is checked before the folder is made, so a refused save leaves no empty folder
  // behind.
  EXPECT_FALSE(plat::FolderExists("saves\\savea"));
  // A probe that succeeds but reports 0 bytes counts as not knowing, and the save is allowed,
  // unlike the 1000 bytes above.
  g_SaveFreeSpaceProbe = [](const char*, uint64_t& bytes) {
    bytes = 0;  // unknown
    return true;
  };
  EXPECT_TRUE(HasDiskSpaceForSave());
}

TEST_F(SaveFoldersTest, LoadingQueuesAnExistingFolderAndDeletingRemovesItWhole) {
  Start();
  ASSERT_TRUE(SaveGameToFolder("save3", false));
  // Cleared first, because loading is only queued: LoadGameFromFolder leaves the action and the
  // folder name in the session, and this test reads them there.
  g_GameSession.m_PendingAction = CGameSession::kNone;
  LoadGameFromFolder("save9");
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kNone) << "no such folder";
  LoadGameFromFolder("save3");
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kLoadGame);
  EXPECT_EQ(g_GameSession.m_Name, "save3");
  g_GameSession.m_PendingAction = CGameSession::kNone;

  // Refused are the session's working folder, a path that leads out of the saves folder and an
  // empty name. The folder is looked for afterwards, since a false result alone would not prove it
  // was kept.
  for (const char* refused : {"current", "..\\saves", ""}) EXPECT_FALSE(DeleteSaveFolder(refused)) << refused;
  EXPECT_TRUE(plat::FolderExists("saves\\current"));
  EXPECT_TRUE(DeleteSaveFolder("save3"));
  EXPECT_FALSE(plat::FolderExists("saves\\save3"));
  SSaveEntry gone;
  EXPECT_FALSE(ReadSaveInfo("save3", gone));
  EXPECT_EQ(gone.invalid, 1);

  // A picture cut short shows none.
  ASSERT_TRUE(plat::MakeFolder("saves\\save4"));
  // Half the bytes are refused, while a file 10 bytes too long is read and its tail ignored. Two
  // bytes of 7 make the pixel 0x0707.
  const std::vector<uint8_t> half(kSaveShotBytes / 2, 7);
  ASSERT_TRUE(plat::WriteWholeFile("saves\\save4\\shot.sav", half.data(), half.size()));
  std::vector<uint16_t> pixels;
  EXPECT_FALSE(ReadSaveShot("save4", pixels));
  const std::vector<uint8_t> whole(kSaveShotBytes + 10, 7);
  ASSERT_TRUE(plat::WriteWholeFile("saves\\save4\\shot.sav", whole.data(), whole.size()));
  ASSERT_TRUE(ReadSaveShot("save4", pixels));
  EXPECT_EQ(pixels.size(), size_t(kSaveShotWidth) * kSaveShotHeight);
  EXPECT_EQ(pixels[0], 0x0707);
}

}  // namespace
