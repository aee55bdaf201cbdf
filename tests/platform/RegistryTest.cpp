/*
 * Exercises a registry-like store of keys and typed values kept in one text file. The fixture
 * redirects XDG_CONFIG_HOME to a temporary folder, so the calls work on a private file. Several
 * tests write that file directly and then read through the registry calls, which checks parsing,
 * damage handling and refusal separately from writing. A key must be created before values can be
 * set in it, and changes made inside a batch reach the file when the outermost batch ends.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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
    // Copied, because the setenv below may invalidate the pointer getenv returned.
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
  // Tells an unset variable from one set to an empty string, so TearDown can restore either state.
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
  // Matching goes by whole components, so the beginning of a key name does not count as the key.
  EXPECT_FALSE(plat::RegKeyExists("Software\\Keldrin"));
}

TEST_F(RegistryTest, TypedValuesRoundTripThroughTheFile) {
  ASSERT_TRUE(plat::RegCreateKey(kKey));
  const uint32_t number = 0xDEADBEEF;
  const uint8_t blob[4] = {0x00, 0x00, 0x80, 0x3f};
  // Holds backslashes, quotes, a percent sign, a line break, a bracket, a control byte and a byte
  // above 127: characters that could upset a line-based text format unless they are escaped.
  const std::string text = "C:\\Games\\Tess \"100%\"\n]\x01\xE9";
  ASSERT_TRUE(plat::RegSetValue(kKey, "Number", plat::kRegDword, &number, 4));
  ASSERT_TRUE(plat::RegSetValue(kKey, "Float", plat::kRegBinary, blob, 4));
  // The size includes the terminator, and the read below expects that zero byte back as part of
  // the value.
  ASSERT_TRUE(plat::RegSetValue(kKey, "Path", plat::kRegString, text.c_str(), text.size() + 1));
  // The type has no named constant here and the data has a zero in the middle, so both the type
  // number and the explicit length must survive.
  ASSERT_TRUE(plat::RegSetValue(kKey, "Odd", 7, "a\0b", 3));
  ASSERT_TRUE(plat::RegSetValue(kKey, "Bare", plat::kRegString, "xy", 2));  // no terminator kept as given

  plat::RegValueData v;
  ASSERT_TRUE(plat::RegGetValue(kKey, "NUMBER", v));
  EXPECT_EQ(v.type, plat::kRegDword);
  // The value is stored as its raw memory bytes, so 0xDEADBEEF comes back lowest byte first on a
  // little-endian machine.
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
  // Setting a value does not create its key.
  EXPECT_FALSE(plat::RegSetValue("Software\\Nowhere", "x", plat::kRegDword, &one, 4));
  ASSERT_TRUE(plat::RegCreateKey("A\\B\\C"));
  ASSERT_TRUE(plat::RegSetValue("A\\B\\C", "x", plat::kRegDword, &one, 4));
  ASSERT_TRUE(plat::RegCreateKey("A\\BB"));
  // Deleting a key takes its subkeys and their values with it, and the path matches without regard
  // to case.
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
  // Replaces the file behind the registry's back, so the reads below must come from the new text
  // and not from what RegCreateKey left in memory.
  ASSERT_TRUE(plat::WriteWholeFile(plat::RegStorePath(), damaged.data(), damaged.size()));
  plat::RegValueData v;
  ASSERT_TRUE(plat::RegGetValue(kKey, "Good", v));
  // 0x2a is 42. The two refused values fail on form: "2a" has two digits where the good line has
  // eight, and "0g" is not hexadecimal.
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
    // The inner batch has ended by now, so this also shows that only the outer one writes.
    EXPECT_FALSE(plat::FileExists(plat::RegStorePath()));  // nothing written yet
    plat::RegValueData v;
    ASSERT_TRUE(plat::RegGetValue(kKey, "b", v));  // but the batch sees its changes
    EXPECT_EQ(v.bytes[0], 2);
    // A refused change must not spoil the batch: A and B are still saved when it ends.
    EXPECT_FALSE(plat::RegSetValue("Software\\Nowhere", "x", plat::kRegDword, &one, 4));
  }
  plat::RegValueData v;
  ASSERT_TRUE(plat::RegGetValue(kKey, "A", v));
  ASSERT_TRUE(plat::RegGetValue(kKey, "B", v));

  // Setting a value to what it holds leaves the file alone.
  std::string before;
  ASSERT_TRUE(plat::ReadWholeFile(plat::RegStorePath(), before));
  ASSERT_TRUE(plat::DeleteFile(plat::RegStorePath()));
  // The added line makes the text differ from what the store last wrote, so a needless rewrite can
  // show up in the byte-for-byte comparison below.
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

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value unsets the variable. The name is kept as a pointer, so it must outlive this
  // object, as a literal does; the old value is copied before the environment changes.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST_F(RegistryTest, StoreFolderNeedsAbsolutePathsAndFallsBackToTheUsersHome) {
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  // Built at once, because getpwuid may return static storage that a later call overwrites.
  const std::string fromPasswd = std::string(user->pw_dir) + "/.config/tessaryn/registry.txt";
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr), home("HOME", nullptr);
    EXPECT_EQ(plat::RegStorePath(), fromPasswd);
  }
  {
    // A relative XDG_CONFIG_HOME is ignored outright and not joined to HOME.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config"), home("HOME", "/home/someone");
    EXPECT_EQ(plat::RegStorePath(), "/home/someone/.config/tessaryn/registry.txt");
  }
  {
    // An empty variable counts as unset and a relative HOME is skipped too, which leaves the user
    // database.
    ScopedEnv xdg("XDG_CONFIG_HOME", ""), home("HOME", "relative");
    EXPECT_EQ(plat::RegStorePath(), fromPasswd);
  }
}

TEST_F(RegistryTest, AStoreThatCannotBeReadIsKeptAndSaysWhy) {
  namespace fs = std::filesystem;
  const std::string store = plat::RegStorePath();
  // No key has been created yet, and the obstacles below need an existing parent folder.
  fs::create_directories(fs::path(store).parent_path());
  // Each case puts an obstacle at the store's path with make, and intact then confirms that the
  // refused calls left it as it was.
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    bool (*intact)(const std::string& path);
    const char* reason;
  };
  const Case cases[] = {
      {"a pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       [](const std::string& p) { return fs::is_fifo(p); }, "not a regular file"},
      {"a folder", [](const std::string& p) { fs::create_directory(p); },
       [](const std::string& p) { return fs::is_directory(p); }, "not a regular file"},
      {"too large",
       [](const std::string& p) {
         std::string head = "[Software]\n";
         ASSERT_TRUE(plat::WriteWholeFile(p, head.data(), head.size()));
         // One byte above the limit, the smallest size that must be refused.
         fs::resize_file(p, plat::kRegMaxStoreBytes + 1);  // sparse
       },
       [](const std::string& p) { return fs::file_size(p) == plat::kRegMaxStoreBytes + 1; }, "larger than"},
  };
  const uint32_t one = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(store);
    // A plain open for reading on a pipe with no writer would block, so the first case also shows
    // that the check does not hang. The answer alone looks like a missing key; the error text
    // tells the two apart.
    EXPECT_FALSE(plat::RegKeyExists("Software"));
    EXPECT_NE(plat::RegLastError().find(store), std::string::npos) << plat::RegLastError();
    EXPECT_NE(plat::RegLastError().find(c.reason), std::string::npos) << plat::RegLastError();
    EXPECT_FALSE(plat::RegCreateKey(kKey));
    EXPECT_NE(plat::RegLastError().find(c.reason), std::string::npos) << plat::RegLastError();
    {
      plat::RegBatch batch;
      EXPECT_FALSE(plat::RegSetValue(kKey, "A", plat::kRegDword, &one, 4));
      EXPECT_TRUE(batch.End());  // nothing changed, nothing written
    }
    EXPECT_TRUE(c.intact(store));
    // Clears the path for the next case, since mkfifo fails on an existing name. remove_all copes
    // with both files and folders.
    fs::remove_all(store);
  }
  // A missing store is an empty one.
  EXPECT_FALSE(plat::RegKeyExists("Software"));
  // The failures above left an error text, so this also shows that a later successful read clears
  // it.
  EXPECT_EQ(plat::RegLastError(), "");
  EXPECT_TRUE(plat::RegCreateKey(kKey));
}

TEST_F(RegistryTest, AHeldLockIsWaitedForABoundedTime) {
  // Creating a key is a write, so it has to happen before the lock is taken.
  ASSERT_TRUE(plat::RegCreateKey(kKey));
  const std::string lockPath = folder.GetPath() + "tessaryn/registry.lock";
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // flock belongs to the open file description, so this separate open conflicts with the
  // registry's own one even inside one process.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // another holder, as a second process would be
  // Shortens the wait so that the refusals come quickly. The checks up to the restoring call are
  // EXPECTs, so a failure among them does not skip it.
  const uint32_t previous = plat::SetRegLockWaitMs(50);
  const uint32_t one = 1;
  EXPECT_FALSE(plat::RegSetValue(kKey, "A", plat::kRegDword, &one, 4));
  EXPECT_NE(plat::RegLastError().find("registry.lock"), std::string::npos) << plat::RegLastError();
  EXPECT_NE(plat::RegLastError().find("held by another process"), std::string::npos);
  EXPECT_TRUE(plat::RegKeyExists(kKey));  // reading needs no lock
  {
    plat::RegBatch batch;  // a batch can still read, but not write
    EXPECT_TRUE(plat::RegKeyExists(kKey));
    EXPECT_FALSE(plat::RegSetValue(kKey, "A", plat::kRegDword, &one, 4));
  }
  ::close(fd);
  // Closing the only descriptor released the lock, so the same write now succeeds.
  EXPECT_TRUE(plat::RegSetValue(kKey, "A", plat::kRegDword, &one, 4));
  plat::SetRegLockWaitMs(previous);
}

TEST_F(RegistryTest, LargeStoresLoadWhole) {
  // Many keys and many values in one key, with duplicates: the last one wins.
  std::string text = "[Big]\n";
  for (int i = 0; i < 40000; ++i) text += "\"v" + std::to_string(i) + "\"=dword:" + std::string(8, '0') + "\n";
  // Matches "v7" from the loop without regard to case and comes later, so 7 replaces the 0 stored
  // there.
  text += "\"V7\"=dword:00000007\n";
  for (int i = 0; i < 20000; ++i) text += "[Keys\\k" + std::to_string(i) + "]\n\"x\"=\"" + std::to_string(i) + "\"\n";
  ASSERT_TRUE(plat::MakeFolder(folder.GetPath() + "tessaryn"));
  ASSERT_TRUE(plat::WriteWholeFile(plat::RegStorePath(), text.data(), text.size()));
  plat::RegBatch batch;
  plat::RegValueData v;
  ASSERT_TRUE(plat::RegGetValue("Big", "v7", v));
  EXPECT_EQ(v.bytes[0], 7);
  ASSERT_TRUE(plat::RegGetValue("Big", "v39999", v));
  ASSERT_TRUE(plat::RegGetValue("keys\\K19999", "X", v));
  // Reading the bytes as a C string needs a closing zero. The file holds only the quoted digits,
  // so the loader has to supply it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.bytes.data())), "19999");
}

}  // namespace
