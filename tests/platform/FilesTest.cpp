/*
 * Exercises the file layer against a real temporary folder: whole-file reads and writes, File,
 * stdio and mapped access, folder operations, wildcards, and the hooks that make a change fail.
 * The fixture points the work path at the folder, and the plat functions then get relative names
 * in mixed case with backslashes. Put, Get and std::filesystem use the exact names on disk, so
 * they check results independently of the code under test. The hooks, the umask and the work path
 * are process-wide, so tests that change them must put them back.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <utility>

#include "platform/Paths.h"
#include "platform/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // If no folder could be made, this stops the test before its body runs; with an empty path the
    // relative names would otherwise land in the current folder.
    ASSERT_FALSE(temp_.GetPath().empty());
    plat::SetWorkPath(temp_.GetPath());
  }
  void TearDown() override { plat::SetWorkPath(""); }

  // Creates the parent folders as well and uses the spelling as given, with forward slashes. Get
  // reads the same way, and gives an empty string for a missing file.
  void Put(const std::string& relative, const std::string& content) {
    fs::path path = temp_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string Get(const std::string& relative) {
    std::ifstream in(temp_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  plat::TempFolder temp_;
};

// Keeps the order of the entries, so comparing the names also checks how the listing is sorted.
std::vector<std::string> Names(const std::vector<plat::FileEntry>& entries) {
  std::vector<std::string> names;
  for (const plat::FileEntry& e : entries) names.push_back(e.name);
  return names;
}

}  // namespace

TEST_F(FilesTest, WholeFilesRoundTripAndReplace) {
  std::string text;
  EXPECT_FALSE(plat::ReadWholeFile("missing.txt", text));
  Put("Res/SysMsg.txt", "line1\nline2\n");
  ASSERT_TRUE(plat::ReadWholeFile("res\\sysmsg.txt", text));
  EXPECT_EQ(text, "line1\nline2\n");

  ASSERT_TRUE(plat::WriteWholeFile("res\\SYSMSG.TXT", "new", 3));
  // Read back under the original spelling, which shows that the differently cased name replaced
  // this file and didn't create a second one.
  EXPECT_EQ(Get("Res/SysMsg.txt"), "new");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::ReadWholeFile("res\\sysmsg.txt", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'n', 'e', 'w'}));
  // Null data is allowed when the length is 0 and makes an empty file. Reading it must also clear
  // the bytes left from the read before.
  ASSERT_TRUE(plat::WriteWholeFile("res\\empty.bin", nullptr, 0));
  ASSERT_TRUE(plat::ReadWholeFile("res\\empty.bin", bytes));
  EXPECT_TRUE(bytes.empty());
  // Nothing is left beside the files, and a folder that is missing fails.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "Res"), fs::directory_iterator()), 2);
  EXPECT_FALSE(plat::WriteWholeFile("nofolder\\x.bin", "x", 1));
  EXPECT_FALSE(fs::exists(temp_ / "nofolder"));
  // The reason names the file asked for, never the temporary beside it.
  const std::string why = plat::GetLastFileError();
  // The backslash of the request appears as a forward slash in the message.
  EXPECT_NE(why.find("nofolder/x.bin: "), std::string::npos) << why;
  EXPECT_EQ(why.find(".new-"), std::string::npos) << why;
}

TEST_F(FilesTest, WholeFileWritesReplaceOnlyWritableRegularFiles) {
  // Neither a pipe nor a folder in the target's place is replaced.
  ASSERT_EQ(mkfifo((temp_ / "pipe").c_str(), 0644), 0);
  // Replacing a file by renaming another over it would also swap out a pipe without complaint, so
  // the kind of the target has to be checked beforehand.
  EXPECT_FALSE(plat::WriteWholeFile("pipe", "x", 1));
  EXPECT_NE(plat::GetLastFileError().find("not a regular file"), std::string::npos) << plat::GetLastFileError();
  EXPECT_TRUE(fs::is_fifo(temp_ / "pipe"));
  fs::create_directories(temp_ / "folder");
  EXPECT_FALSE(plat::WriteWholeFile("folder", "x", 1));
  EXPECT_TRUE(fs::is_directory(temp_ / "folder"));

  // A read-only file stays as it is.
  Put("locked.txt", "old");
  fs::permissions(temp_ / "locked.txt", fs::perms::owner_read | fs::perms::group_read);
  // A rename needs write permission on the folder, not on the file, so the file's own mode must be
  // looked at for this to fail.
  EXPECT_FALSE(plat::WriteWholeFile("locked.txt", "new", 3));
  EXPECT_NE(plat::GetLastFileError().find("read-only"), std::string::npos);
  EXPECT_EQ(Get("locked.txt"), "old");

  // A symbolic link stays a link; the file it names gets the new content.
  Put("real/target.txt", "old");
  // The link's target is relative, so it is resolved from the folder that holds the link.
  fs::create_symlink("real/target.txt", temp_ / "link.txt");
  ASSERT_TRUE(plat::WriteWholeFile("link.txt", "new", 3));
  EXPECT_TRUE(fs::is_symlink(temp_ / "link.txt"));
  EXPECT_EQ(Get("real/target.txt"), "new");
  // One entry means that no temporary stayed beside the real file, the folder where it would
  // matter for a link.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_ / "real"), fs::directory_iterator()), 1);

  // The target's mode is kept; a new file gets 0666 less the umask.
  Put("private.txt", "old");
  fs::permissions(temp_ / "private.txt", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(plat::WriteWholeFile("private.txt", "new", 3));
  EXPECT_EQ(fs::status(temp_ / "private.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The umask belongs to the process, so the old one is kept and put back right after the write.
  // 0666 without the bits of 027 is 0640, the mode expected below.
  const mode_t mask = umask(027);
  ASSERT_TRUE(plat::WriteWholeFile("fresh.txt", "x", 1));
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat((temp_ / "fresh.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FilesTest, WholeFileWritesRemoveTemporaryFilesOfGoneWriters) {
  // A process that has ended stands for a writer that crashed midway.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit leaves the child at once, without running the exit handlers or flushing the output
  // buffers it shares in copy with the test program.
  if (child == 0) _exit(0);
  // Waiting also reaps the child. Until then its process id would still exist and its file would
  // look like that of a running writer.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // A temporary is named after its target, then .new-, the writer's process id and a number. The
  // second name carries this test's own id, so it belongs to a living process and must stay.
  const std::string stale = "save.dat.new-" + std::to_string(child) + "-3";
  const std::string live = "save.dat.new-" + std::to_string(getpid()) + "-999999";
  Put(stale, "half");
  Put(live, "in progress");
  Put("notes.new-text", "kept");
  // Writing one file clears leftovers of another in the same folder. The name notes.new-text
  // contains the marker but no process id, so it isn't taken for a temporary.
  ASSERT_TRUE(plat::WriteWholeFile("other.dat", "x", 1));
  EXPECT_FALSE(fs::exists(temp_ / stale));
  EXPECT_TRUE(fs::exists(temp_ / live));
  EXPECT_TRUE(fs::exists(temp_ / "notes.new-text"));
}

TEST_F(FilesTest, WholeFileReadsTakeOnlyRegularFilesUpToTheirLimit) {
  ASSERT_EQ(mkfifo((temp_ / "pipe").c_str(), 0644), 0);
  std::string text;
  EXPECT_FALSE(plat::ReadWholeFile("pipe", text));  // returns at once, no writer needed
  EXPECT_NE(plat::GetLastFileError().find("not a regular file"), std::string::npos);
  EXPECT_FALSE(plat::ReadWholeFile("/dev/zero", text));
  Put("big.txt", std::string(100, '\n'));
  // The limit is inclusive: 100 bytes are refused at 99 and accepted at 100. A refused read leaves
  // the text empty.
  EXPECT_FALSE(plat::ReadWholeFile("big.txt", text, 99));
  EXPECT_TRUE(text.empty());
  ASSERT_TRUE(plat::ReadWholeFile("big.txt", text, 100));
  EXPECT_EQ(text.size(), 100u);
}

// Every way a reader opens a file follows one rule: a pipe, a folder or a
// device in the file's place, or a file larger than the reader's bound, is
// refused at once (a pipe without a writer would hang a blocking open, a
// folder or a device would read without end).
TEST_F(FilesTest, EveryReaderTakesOnlyARegularFileUpToItsBound) {
  ASSERT_EQ(mkfifo((temp_ / "pipe").c_str(), 0644), 0);
  fs::create_directory(temp_ / "folder.grp");
  // Reached through a link, so the check has to look at what the link names and not at the link
  // itself.
  fs::create_symlink("/dev/zero", temp_ / "device");
  // Sparse: one byte past the bound costs no disk.
  std::ofstream(temp_ / "huge").close();
  ASSERT_EQ(truncate((temp_ / "huge").c_str(), off_t(plat::kMaxFileBytes) + 1), 0);
  Put("small", "12345");

  // One row for each way to open a file, brought to a common form that tells whether it opened. A
  // lambda closes what it opened, so no descriptor stays behind between rows.
  struct SReader {
    const char* name;
    std::function<bool(const char* path, uint64_t bound)> open;
  } readers[] = {
      {"OpenForReading",
       [](const char* path, uint64_t bound) {
         const int fd = plat::OpenForReading(path, bound);
         if (fd >= 0) close(fd);
         return fd >= 0;
       }},
      {"File read",
       [](const char* path, uint64_t bound) {
         plat::File file;
         return file.Open(path, plat::OpenMode::kRead, bound);
       }},
      {"File read-write",
       [](const char* path, uint64_t bound) {
         plat::File file;
         return file.Open(path, plat::OpenMode::kReadWrite, bound);
       }},
      {"stdio rb",
       [](const char* path, uint64_t bound) {
         std::FILE* file = plat::OpenStdFile(path, "rb", bound);
         if (file) std::fclose(file);
         return file != nullptr;
       }},
      {"stdio r+b",
       [](const char* path, uint64_t bound) {
         std::FILE* file = plat::OpenStdFile(path, "r+b", bound);
         if (file) std::fclose(file);
         return file != nullptr;
       }},
      {"whole file",
       [](const char* path, uint64_t bound) {
         std::vector<uint8_t> bytes;
         return plat::ReadWholeFile(path, bytes, bound);
       }},
      {"mapped",
       [](const char* path, uint64_t) {
         plat::MappedFile file;
         return file.Open(path) == plat::MappedFile::kOk;
       }},
  };
  for (const SReader& reader : readers) {
    for (const char* refused : {"pipe", "folder.grp", "device", "huge"})
      EXPECT_FALSE(reader.open(refused, plat::kMaxFileBytes)) << reader.name << " " << refused;
    // The file holds 5 bytes, so a bound of 5 is the smallest that lets it through. The mapped
    // reader takes no bound argument and is left out of the check with 4.
    EXPECT_TRUE(reader.open("small", 5)) << reader.name;
    if (std::string(reader.name) != "mapped") EXPECT_FALSE(reader.open("small", 4)) << reader.name << " bound";
  }
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(plat::ReadWholeFile("small", bytes, 4));
  EXPECT_NE(plat::GetLastFileError().find("larger than 4 bytes"), std::string::npos);
  EXPECT_FALSE(plat::ReadWholeFile("folder.grp", bytes));
  EXPECT_NE(plat::GetLastFileError().find("a folder"), std::string::npos);
  // A file opened by the rule reads as any other.
  std::FILE* file = plat::OpenStdFile("small", "rb");
  ASSERT_NE(file, nullptr);
  // Zero-filled and larger than the content, so the 5 bytes read end in a terminator and can be
  // compared as a string.
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof(text), file), 5u);
  std::fclose(file);
  EXPECT_STREQ(text, "12345");
}

TEST_F(FilesTest, FileReadsWritesAndSeeks) {
  plat::File file;
  // Neither the read nor the read-write mode creates a missing file; the create mode does.
  EXPECT_FALSE(file.Open("absent.bin", plat::OpenMode::kRead));
  EXPECT_FALSE(file.Open("absent.bin", plat::OpenMode::kReadWrite));
  ASSERT_TRUE(file.Open("Data.BIN", plat::OpenMode::kCreate));
  EXPECT_EQ(file.Write("0123456789", 10), 10u);
  EXPECT_EQ(file.GetSize(), 10);
  // Seek returns the new position from the start: 10 - 4 = 6, which leaves 4 bytes for the read of
  // 8 below.
  EXPECT_EQ(file.Seek(-4, plat::SeekFrom::kEnd), 6);
  char buffer[8] = {};
  EXPECT_EQ(file.Read(buffer, 8), 4u);  // short at the end
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file.Seek(2), 2);
  EXPECT_EQ(file.Write("ab", 2), 2u);
  EXPECT_EQ(file.GetPosition(), 4);
  // Writing ab at offset 2 turned the content into 01ab456789, and cutting it to 5 bytes leaves
  // 01ab4.
  EXPECT_TRUE(file.SetSize(5));
  plat::File moved = std::move(file);
  // A move hands over the open file and leaves the source closed, so the same object can be opened
  // again below.
  EXPECT_FALSE(file.IsOpen());
  moved.Close();
  EXPECT_EQ(Get("Data.BIN"), "01ab4");

  ASSERT_TRUE(file.Open("data.bin", plat::OpenMode::kAppend));
  EXPECT_EQ(file.Write("Z", 1), 1u);
  file.Close();
  // Open-always keeps the content of an existing file: the size is the 5 bytes from before plus
  // the appended one.
  ASSERT_TRUE(file.Open("DATA.bin", plat::OpenMode::kOpenAlways));
  EXPECT_EQ(file.GetSize(), 6);
  file.Close();
  EXPECT_EQ(Get("Data.BIN"), "01ab4Z");
  EXPECT_FALSE(file.Open("", plat::OpenMode::kRead));  // the work folder itself

  std::FILE* std_file = plat::OpenStdFile("DATA.BIN", "rb");
  ASSERT_NE(std_file, nullptr);
  EXPECT_EQ(std::fgetc(std_file), '0');
  std::fclose(std_file);
}

TEST_F(FilesTest, FoldersDeleteAndRename) {
  Put("Saves/Slot1/scenario.sav", "s");
  // Creates the missing folders along the path and accepts a trailing backslash.
  ASSERT_TRUE(plat::MakeFolder("saves\\Current\\deep\\"));  // under the existing "Saves"
  EXPECT_TRUE(fs::is_directory(temp_ / "Saves/Current/deep"));
  EXPECT_TRUE(plat::MakeFolder("SAVES"));  // existing is fine
  EXPECT_TRUE(plat::FolderExists("saves\\current"));
  EXPECT_FALSE(plat::FileExists("saves\\current"));
  EXPECT_TRUE(plat::FileExists("saves\\slot1\\SCENARIO.SAV"));
  EXPECT_EQ(plat::GetFileSize("saves\\slot1\\SCENARIO.SAV"), 1);
  // A folder has no file size; -1 tells it apart from an empty file.
  EXPECT_EQ(plat::GetFileSize("saves\\slot1"), -1);
  Put("x.txt", "x");
  // A regular file in the middle of the path can't hold a folder, so the call fails.
  EXPECT_FALSE(plat::MakeFolder("x.txt\\sub"));

  EXPECT_FALSE(plat::DeleteFolder("saves"));       // not empty
  EXPECT_FALSE(plat::DeleteFile("saves\\slot1"));  // a folder
  EXPECT_TRUE(plat::DeleteFolder("saves\\current\\DEEP"));
  EXPECT_FALSE(fs::exists(temp_ / "Saves/Current/deep"));

  Put("Saves/Slot2/scenario.sav", "t");
  EXPECT_FALSE(plat::RenamePath("saves\\slot2", "SAVES\\SLOT1"));  // target exists
  // The last argument allows an existing target to be replaced. The file keeps its spelling on
  // disk, scenario.sav, although the call names it Scenario.sav.
  EXPECT_TRUE(plat::RenamePath("saves\\slot2\\scenario.sav", "saves\\slot1\\Scenario.sav", true));
  EXPECT_EQ(Get("Saves/Slot1/scenario.sav"), "t");
  EXPECT_TRUE(plat::RenamePath("saves\\slot1", "saves\\Old"));
  EXPECT_TRUE(plat::FileExists("saves\\old\\scenario.sav"));
  EXPECT_TRUE(plat::DeleteFile("SAVES\\OLD\\SCENARIO.SAV"));
  EXPECT_FALSE(plat::DeleteFile("saves\\old\\scenario.sav"));
  // Removes the folder with its subfolders, where DeleteFolder refused above. A second call fails
  // because nothing is left to delete.
  EXPECT_TRUE(plat::DeleteTree("saves"));
  EXPECT_FALSE(fs::exists(temp_ / "Saves"));
  EXPECT_FALSE(plat::DeleteTree("saves"));
}

TEST(WildcardsTest, MatchAsADirectoryWalkDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything.txt", true},
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*.txt", "A.TXT", true},
      {"*.txt", "a.txt.bak", false},
      {"*.TXT", "a.txt", true},
      {"?.mob", "c.mob", true},
      {"?.mob", "cc.mob", false},
      {"?.mob", ".mob", false},
      {"*.", "README", true},
      {"*.", "a.txt", false},
      {"save*.sav", "Save12.SAV", true},
      {"readme.*", "README", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"", "", true},
      {"", "a", false},
      {"**", "", true},
  };
  // Matching ignores case and must use up the whole name, so a*b*c rejects aXbYcZ for its last
  // letter. A ? stands for exactly one character. As on Windows, *.* also matches a name without a
  // dot, and *. matches just such names.
  for (const Case& c : cases)
    EXPECT_EQ(plat::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST_F(FilesTest, ListsFoldersByWildcard) {
  Put("Maps/a.txt", "12345");
  Put("Maps/B.TXT", "");
  Put("Maps/c.mob", "");
  Put("Maps/README", "");
  Put("Maps/x.tar.gz", "");
  fs::create_directories(temp_ / "Maps/Sub");

  std::vector<plat::FileEntry> all = plat::ListFiles("maps\\*");
  // Sorted without regard to case; by byte value the names that start with capitals would come
  // first.
  EXPECT_EQ(Names(all), (std::vector<std::string>{"a.txt", "B.TXT", "c.mob", "README", "Sub", "x.tar.gz"}));
  EXPECT_EQ(all[0].size, 5);
  EXPECT_FALSE(all[0].isFolder);
  EXPECT_TRUE(all[4].isFolder);
  EXPECT_EQ(Names(plat::ListFiles("MAPS\\*.*")), Names(all));
  EXPECT_EQ(Names(plat::ListFiles("maps/*.TXT")), (std::vector<std::string>{"a.txt", "B.TXT"}));
  // Folders are matched by the same pattern rules as files, so Sub is listed beside README.
  EXPECT_EQ(Names(plat::ListFiles("maps\\*.")), (std::vector<std::string>{"README", "Sub"}));
  // A pattern without wildcards works as a lookup and returns the name as spelled on disk.
  EXPECT_EQ(Names(plat::ListFiles("maps\\C.MOB")), (std::vector<std::string>{"c.mob"}));
  EXPECT_TRUE(plat::ListFiles("nothere\\*").empty());
  EXPECT_EQ(Names(plat::ListFiles("*")), (std::vector<std::string>{"Maps"}));
}

TEST_F(FilesTest, FreeDiskSpaceIsKnownForExistingAndNewPaths) {
  uint64_t free = plat::GetFreeDiskBytes("");
  EXPECT_GT(free, 0u);
  EXPECT_GT(plat::GetFreeDiskBytes("C:\\."), 0u);
  // The path doesn't exist yet, as before a first save, but the space available to it must still
  // be known.
  EXPECT_GT(plat::GetFreeDiskBytes("not\\made\\yet"), 0u);
}

TEST_F(FilesTest, MapsFilesReadOnlyAndWritable) {
  Put("Res/Arch.res", "ARCHIVE");
  plat::MappedFile map;
  EXPECT_FALSE(map.IsOpen());
  EXPECT_EQ(map.Open("res\\missing.res"), plat::MappedFile::kCannotOpen);
  EXPECT_NE(map.GetLastError(), 0);
  EXPECT_EQ(map.Open("res"), plat::MappedFile::kCannotOpen);  // a folder
  ASSERT_EQ(map.Open("RES\\arch.RES"), plat::MappedFile::kOk);
  ASSERT_EQ(map.GetSize(), 7u);
  EXPECT_EQ(std::memcmp(map.GetData(), "ARCHIVE", 7), 0);
  // A read-only mapping offers no writable pointer, so callers must ask for write access when they
  // open it.
  EXPECT_EQ(map.GetWritableData(), nullptr);
  plat::MappedFile moved = std::move(map);
  EXPECT_FALSE(map.IsOpen());
  EXPECT_EQ(std::memcmp(moved.GetData(), "ARCHIVE", 7), 0);

  // A writable view writes through to the file.
  plat::MappedFile rw;
  // Opened while the read-only view of the same file is still held, so the two must not exclude
  // each other.
  ASSERT_EQ(rw.Open("res\\arch.res", true), plat::MappedFile::kOk);
  rw.GetWritableData()[0] = 'a';
  EXPECT_TRUE(rw.Flush());
  rw.Close();
  // Closing resets the size to 0, and a flush without an open mapping reports failure.
  EXPECT_EQ(rw.GetSize(), 0u);
  EXPECT_FALSE(rw.Flush());
  EXPECT_EQ(Get("Res/Arch.res"), "aRCHIVE");
  // The read-only view is a private copy of the file as it was mapped or newer;
  // it is never written.
  moved.Close();

  // A read-only view survives another program cutting the file short.
  Put("Res/Big.res", std::string(256 * 1024, 'z'));
  plat::MappedFile big;
  ASSERT_EQ(big.Open("res\\big.res"), plat::MappedFile::kOk);
  // Touching a page of an ordinary file mapping that lies past the new end raises SIGBUS on POSIX
  // systems, so the view must not depend on the file's length after opening.
  fs::resize_file(temp_ / "Res/Big.res", 0);
  size_t zs = 0;
  for (size_t i = 0; i < big.GetSize(); ++i) zs += big.GetData()[i] == 'z';
  // Counting the letters also catches pages that read as zeros instead of crashing.
  EXPECT_EQ(zs, 256u * 1024);

  Put("empty.res", "");
  plat::MappedFile empty;
  // POSIX mmap refuses a length of 0, so an empty file needs its own handling: it opens, has size
  // 0 and still gives a non-null pointer.
  ASSERT_EQ(empty.Open("EMPTY.res"), plat::MappedFile::kOk);
  EXPECT_TRUE(empty.IsOpen());
  EXPECT_NE(empty.GetData(), nullptr);
  EXPECT_EQ(empty.GetSize(), 0u);
}

TEST_F(FilesTest, CopiesReplaceTheTargetOnlyWhenComplete) {
  Put("saves/a/zone1.sav", "zone state");
  Put("saves/b/zone1.sav", "older");
  ASSERT_TRUE(plat::CopyFile("saves\\a\\zone1.sav", "saves\\b\\zone1.sav"));
  EXPECT_EQ(Get("saves/b/zone1.sav"), "zone state");
  EXPECT_FALSE(plat::CopyFile("saves\\a\\missing.sav", "saves\\b\\zone1.sav"));
  EXPECT_FALSE(plat::CopyFile("saves\\a", "saves\\b\\folder.sav"));  // a folder is no file
  // Neither failed copy changed the target, which still holds what the successful one wrote.
  EXPECT_EQ(Get("saves/b/zone1.sav"), "zone state");
  EXPECT_FALSE(fs::exists(temp_ / "saves/b/folder.sav"));
}

TEST_F(FilesTest, TheTestHookFailsTheNthChangeWithoutTouchingFiles) {
  Put("a.txt", "a");
  Put("b.txt", "b");
  // Counts changes from here on. A write, a copy and a rename count as one each, however many
  // steps they take inside.
  plat::FailNthFileChange(3);
  EXPECT_TRUE(plat::WriteWholeFile("c.txt", "c", 1));  // 1
  EXPECT_TRUE(plat::CopyFile("a.txt", "d.txt"));       // 2
  EXPECT_FALSE(plat::RenamePath("b.txt", "e.txt"));    // 3 fails
  EXPECT_NE(plat::GetLastFileError().find("test hook"), std::string::npos);
  EXPECT_TRUE(fs::exists(temp_ / "b.txt"));
  EXPECT_TRUE(plat::RenamePath("b.txt", "e.txt"));  // the hook fired once
  plat::FailNthFileChange(1);
  EXPECT_FALSE(plat::WriteWholeFile("a.txt", "zz", 2));
  EXPECT_EQ(Get("a.txt"), "a");
  plat::FailNthFileChange(2);
  // Passing 0 disarms the hook; otherwise the second of the two copies below would fail.
  plat::FailNthFileChange(0);
  EXPECT_TRUE(plat::CopyFile("a.txt", "f.txt"));
  EXPECT_TRUE(plat::CopyFile("a.txt", "g.txt"));
}

TEST_F(FilesTest, TwoFoldersSwapInOneStepOrSayTheFileSystemCannot) {
  Put("saves/.slot.new/scenario.sav", "new");
  Put("saves/slot/scenario.sav", "old");
  ASSERT_TRUE(plat::ExchangePaths("saves\\.slot.new", "saves\\SLOT"));
  EXPECT_EQ(Get("saves/slot/scenario.sav"), "new");
  EXPECT_EQ(Get("saves/.slot.new/scenario.sav"), "old");
  // Starts as true so that the check below proves the call itself clears it. The caller can thus
  // tell a plain failure, here a missing folder, from a file system without the swap.
  bool unsupported = true;
  EXPECT_FALSE(plat::ExchangePaths("saves\\.slot.new", "saves\\missing", &unsupported));
  EXPECT_FALSE(unsupported) << "a failure, not a file system that cannot swap";
  plat::RefuseExchangeForTests(true);
  EXPECT_FALSE(plat::ExchangePaths("saves\\.slot.new", "saves\\slot", &unsupported));
  // Switched off before the checks, because the refusal would otherwise carry over into later
  // tests.
  plat::RefuseExchangeForTests(false);
  EXPECT_TRUE(unsupported);
  EXPECT_EQ(Get("saves/slot/scenario.sav"), "new") << "nothing moved";
}

TEST_F(FilesTest, TheEndHookEndsTheProcessJustBeforeTheNthChange) {
  Put("a.txt", "a");
  // The statement runs in a child process, and its file changes are seen here through the same
  // folder. If the hook didn't fire, the child would leave with code 0 and the check for 77 would
  // fail.
  EXPECT_EXIT(
      {
        plat::EndProcessAtNthFileChange(2, 77);
        plat::WriteWholeFile("b.txt", "b", 1);
        plat::RenamePath("a.txt", "c.txt");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(77), "");
  EXPECT_EQ(Get("b.txt"), "b");
  EXPECT_TRUE(fs::exists(temp_ / "a.txt")) << "the second change never ran";
}

// Read-only files go through a buffer; every mix of small and large reads and
// seeks from each origin must give what the file holds, also across the end.
TEST_F(FilesTest, BufferedReadsAgreeWithTheFileWhateverTheMix) {
  // Longer than the read buffer and not a multiple of a block size, so refills and a short last
  // piece both occur.
  std::string content(300 * 1024 + 17, '\0');
  // The second term changes every 512 bytes, so data taken from a neighbouring stretch doesn't
  // pass for the right one.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) ^ (i >> 9));
  Put("big.bin", content);
  plat::File file;
  ASSERT_TRUE(file.Open("big.bin", plat::OpenMode::kRead));
  const int64_t size = static_cast<int64_t>(content.size());
  EXPECT_EQ(file.GetSize(), size);

  // A fixed seed gives the same sequence in each run, so a step number in a failure can be
  // reproduced.
  std::mt19937 random(7);
  int64_t pos = 0;
  std::vector<char> got;
  for (int step = 0; step < 2000; ++step) {
    const int kind = static_cast<int>(random() % 8);
    if (kind == 0) {
      // Goes up to 99 bytes past the end, which is a valid position where reads return 0.
      pos = file.Seek(static_cast<int64_t>(random() % (content.size() + 100)));
    } else if (kind == 1) {
      // At most 69999 back from the end of a 307217-byte file, so the target can't fall before the
      // start.
      pos = file.Seek(-static_cast<int64_t>(random() % 70000), plat::SeekFrom::kEnd);
    } else if (kind == 2) {
      const int64_t back = -static_cast<int64_t>(random() % 5000);
      // A step that would go before the start is skipped, since it would be refused; pos then
      // stays as it was.
      if (pos + back >= 0) pos = file.Seek(back, plat::SeekFrom::kCurrent);
    } else {
      // Mostly record-sized reads, sometimes one larger than the buffer.
      const size_t count = kind == 7 ? 70000 + random() % 90000 : random() % 64;
      got.assign(count, 0);
      const size_t n = file.Read(got.data(), count);
      // The model answer: nothing at or past the end, otherwise the request cut to what is left.
      // With 10 bytes left, a read of 64 gives 10.
      const size_t expected = pos >= size ? 0 : std::min<size_t>(count, static_cast<size_t>(size - pos));
      ASSERT_EQ(n, expected) << "step " << step << " at " << pos;
      // The offset is limited to size so that the pointer stays inside the content when pos is
      // past the end; n is 0 then.
      ASSERT_EQ(0, std::memcmp(got.data(), content.data() + std::min(pos, size), n)) << "step " << step;
      pos += static_cast<int64_t>(n);
    }
    // The reported position must be the caller's, not the point up to which the buffer was filled
    // from the file.
    ASSERT_EQ(file.GetPosition(), pos) << "step " << step;
  }
  EXPECT_EQ(file.Seek(-1), -1);
  EXPECT_EQ(file.GetPosition(), pos);  // a refused seek leaves the position

  // The move has to carry the buffered state along, or the position would jump to where the last
  // refill ended.
  plat::File moved = std::move(file);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(moved.GetPosition(), pos);
  EXPECT_EQ(moved.GetSize(), size);
}
