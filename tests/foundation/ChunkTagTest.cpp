/*
 * Builds one tree of tagged chunks with two writers, the tool's in memory and the game's on disk,
 * and requires the same bytes from both. The tree is then read back through a recursive handler
 * that collects values into a shared record, and damaged copies must end the walk with the damage
 * flag set. A chunk is an 8-byte header, id then size, followed by its content, and the stored
 * size counts the header too. Both builders must therefore change together, and the offsets in the
 * damage test depend on the same layout.
 */
#include "foundation/ChunkTag.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "tools/ChunkWriter.h"

namespace {

enum : uint32_t {
  kRoot = 0x1000,
  kGroup = 0x2000,
  kInt = 1,
  kByte = 2,
  kVector = 3,
  kQuat = 4,
  kName = 5,
  kList = 6,
  kEmpty = 7,
  kUnknown = 8,
  kScrambled = 9,
  kZeroText = 10,
};

// The fixture tree, through the in-memory writer.
void BuildTree(CChunkWriter& w) {
  w.Begin(kRoot);
  w.Int(kInt, -5);
  w.Byte(kByte, 200);
  w.Vector(kVector, 1, 2, 3);
  w.Quaternion(kQuat, 0.5f, 0.1f, 0.2f, 0.3f);
  w.Data(kUnknown, "later writers' data", 19);
  w.Begin(kGroup);
  w.String(kName, "Guard");
  w.StringList(kList, {"a", "", "bc"});
  w.StringList(kList, {});
  w.End();
  w.String(kEmpty, "");
  // The content has a zero byte inside its 8 bytes; the reader is expected to stop there and
  // return "cut".
  w.String(kZeroText, std::string("cut\0here", 8));
  w.ScrambledString(kScrambled, 0x12345678, "say hello");
  w.End();
}

// The same tree through the game's writer.
void WriteTree(CChunkFile& file) {
  file.BeginWrite(kRoot);
  file.WriteIntChunk(kInt, -5);
  file.WriteByteChunk(kByte, 200);
  file.WriteVectorChunk(kVector, 1, 2, 3);
  file.WriteQuaternionChunk(kQuat, CQuaternion(0.5f, 0.1f, 0.2f, 0.3f));
  file.WriteDataChunk(kUnknown, "later writers' data", 19);
  CChunkTag group(&file);
  // The nested tag writes the group's children through the same file, so it must be ended before
  // the next sibling is written through the parent.
  group.BeginWrite(kGroup);
  group.WriteCStringChunk(kName, "Guard");
  group.WriteStringListChunk(kList, {"a", "", "bc"});
  group.WriteStringListChunk(kList, {});
  group.EndWrite();
  file.WriteCStringChunk(kEmpty, "");
  file.WriteDataChunk(kZeroText, "cut\0here", 8);
  // Raw content after a header, written by the caller.
  CChunkWriter scrambled;
  scrambled.ScrambledString(kScrambled, 0x12345678, "say hello");
  const std::vector<uint8_t>& bytes = scrambled.Bytes();
  // WriteHeader takes the size of the content alone, so the 8 header bytes are taken off here and
  // skipped in the raw write below.
  file.WriteHeader(kScrambled, static_cast<int32_t>(bytes.size() - 8));
  file.GetFile()->Write(bytes.data() + 8, bytes.size() - 8);
  file.EndWrite();
}

struct SSeen {
  int32_t i = 0;
  int byte = 0;
  Vec3 v{};
  CQuaternion q;
  // The starting text "unset" lets a chunk that was read as empty be told from one that was never
  // visited.
  CString name, empty = "unset", zeroText, scrambled;
  std::vector<CStringArray> lists;
  int chunks = 0;
};

// Handles one level of the tree: OnChunk picks the reader by the current child's id. For a group
// it starts a nested record with itself as parent, so the recursion follows the file's nesting.
// All levels write into the same SSeen by reference, which must outlive them.
class CRecord : public CChunkTag {
 public:
  CRecord(CChunkTag* parent, SSeen& seen) : CChunkTag(parent), m_Seen(seen) {}
  void OnChunk() override {
    ++m_Seen.chunks;
    switch (GetId()) {
      case kInt: m_Seen.i = ReadInt(); break;
      case kByte: m_Seen.byte = ReadByte(); break;
      case kVector: m_Seen.v = ReadVector(); break;
      case kQuat: m_Seen.q = ReadQuaternion(); break;
      case kName: m_Seen.name = ReadString(); break;
      case kEmpty: m_Seen.empty = ReadString(); break;
      case kZeroText: m_Seen.zeroText = ReadString(); break;
      case kScrambled: m_Seen.scrambled = ReadScrambledString(); break;
      case kList:
        m_Seen.lists.emplace_back();
        // The list is appended before it is read, so a list that fails midway still shows up in
        // the result with the elements it got.
        ReadStringList(m_Seen.lists.back());
        break;
      case kGroup: {
        CRecord inner(this, m_Seen);
        inner.ReadChildren();
        break;
      }
      default: break;  // skipped whole
    }
  }

 private:
  SSeen& m_Seen;
};

SSeen ReadTree(const std::string& path, bool* damaged = nullptr) {
  SSeen seen;
  CChunkFile file;
  EXPECT_TRUE(file.Open(path.c_str()));
  // A root header that can't be accepted leaves the record at its defaults; the damage flag is
  // fetched after the walk either way.
  if (file.ReadHeader()) {
    CRecord record(&file, seen);
    record.ReadChildren();
  }
  if (damaged) *damaged = file.IsDamaged();
  return seen;
}

TEST(ChunkTagTest, GameWriterAndToolWriterAgreeAndReadBack) {
  plat::TempFolder folder;
  CChunkWriter tool;
  BuildTree(tool);
  {
    CChunkFile file;
    ASSERT_TRUE(file.Open((folder / "game.mob").c_str(), plat::OpenMode::kCreate));
    WriteTree(file);
    EXPECT_EQ(file.GetFile()->GetPosition(), file.GetFile()->GetSize());  // EndWrite leaves the end
    EXPECT_EQ(file.GetCount(), static_cast<int32_t>(tool.Bytes().size()));
    EXPECT_FALSE(file.IsDamaged());
  }
  std::vector<uint8_t> game;
  ASSERT_TRUE(plat::ReadWholeFile(folder / "game.mob", game));
  EXPECT_EQ(game, tool.Bytes());

  // Starts as the opposite of what is expected, so the check also proves that ReadTree set it.
  bool damaged = true;
  const SSeen seen = ReadTree(folder / "game.mob", &damaged);
  EXPECT_FALSE(damaged);
  EXPECT_EQ(seen.i, -5);
  EXPECT_EQ(seen.byte, 200);
  EXPECT_EQ(seen.v.z, 3.0f);
  EXPECT_EQ(seen.q.w, 0.5f);
  EXPECT_EQ(seen.q.z, 0.3f);
  EXPECT_EQ(seen.name, "Guard");
  EXPECT_EQ(seen.empty, "");
  EXPECT_EQ(seen.zeroText, "cut");
  EXPECT_EQ(seen.scrambled, "say hello");
  ASSERT_EQ(seen.lists.size(), 2u);
  EXPECT_EQ(seen.lists[0], CStringArray({"a", "", "bc"}));
  EXPECT_TRUE(seen.lists[1].empty());
  // Nine children of the root, the group and the unknown chunk among them, plus the three inside
  // the group.
  EXPECT_EQ(seen.chunks, 12);
}

TEST(ChunkTagTest, LeafSizesFollowTheFormat) {
  CChunkWriter w;
  w.StringList(kList, {});
  // An empty list still stores its count: 8 header bytes + 4.
  EXPECT_EQ(w.Bytes().size(), 12u);
  CChunkWriter v;
  v.Vector(kVector, 0, 0, 0);
  v.Quaternion(kQuat, 1, 0, 0, 0);
  v.Byte(kByte, 1);
  // 8 + 3 * 4 for the vector, 8 + 4 * 4 for the quaternion and 8 + 1 for the byte.
  EXPECT_EQ(v.Bytes().size(), 20u + 24u + 9u);
}

TEST(ChunkTagTest, ShortQuaternionIsIdentity) {
  plat::TempFolder folder;
  CChunkWriter w;
  w.Begin(kRoot);
  // Half of the 16 bytes a quaternion needs. The result must be the identity, not a mix of zeros
  // from the file and leftovers.
  w.Data(kQuat, "\0\0\0\0\0\0\0\0", 8);
  w.Int(kInt, 9);
  w.End();
  ASSERT_TRUE(w.WriteFile(folder / "q.mob"));
  bool damaged = true;
  const SSeen seen = ReadTree(folder / "q.mob", &damaged);
  EXPECT_EQ(seen.q.w, 1.0f);
  EXPECT_EQ(seen.q.x, 0.0f);
  EXPECT_EQ(seen.i, 9);  // the short read stayed inside its chunk
  EXPECT_FALSE(damaged);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Lowest byte first, as the format stores its numbers: 0x1000 becomes 00 10 00 00.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(ChunkTagTest, DamagedTreesEndTheWalkWithoutRunningAway) {
  plat::TempFolder folder;
  CChunkWriter w;
  BuildTree(w);
  const std::vector<uint8_t> good = w.Bytes();
  // Offsets in the fixture: root header 0, first leaf (int) at 8, group at 8+12+9+20+24+27.
  const size_t group = 8 + 12 + 9 + 20 + 24 + 27;
  // The group starts at 100. Its header takes 8 bytes and the name 8 + 5, as "Guard" is stored
  // without a terminator, so the list starts at 121 and its count at 129.
  const size_t firstList = group + 8 + 13;
  // Each case patches a fresh copy of the good bytes. A chunk's size field lies 4 bytes after its
  // start, so offset 12 is the size of the int leaf at 8, and group + 12 that of the group's first
  // child. The cut to 8 + 12 + 4 bytes keeps the root header, the int leaf and half of the next
  // header.
  struct {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
  } cases[] = {
      {"leaf smaller than its header", [](auto& b) { Put32(b, 12, 4); }},
      {"leaf of size zero", [](auto& b) { Put32(b, 12, 0); }},
      {"leaf running past its parent", [=](auto& b) { Put32(b, group + 12, 0x7FFF0000); }},
      {"root larger than the file", [](auto& b) { Put32(b, 4, 0xFFFFFFF0u); }},
      {"file cut inside a chunk", [](auto& b) { b.resize(b.size() - 5); }},
      {"file cut inside a header", [](auto& b) { b.resize(8 + 12 + 4); }},
      {"string list with a huge count", [=](auto& b) { Put32(b, firstList + 8, 0xFFFFFFFFu); }},
      {"list element past its list", [=](auto& b) { Put32(b, firstList + 16, 0x1000); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    c.apply(bad);
    const std::string path = folder / "bad.mob";
    ASSERT_TRUE(plat::WriteWholeFile(path, bad.data(), bad.size()));
    bool damaged = false;
    const SSeen seen = ReadTree(path, &damaged);
    EXPECT_TRUE(damaged);
    // The longest list in the fixture has three elements, so a forged count must not make a list
    // grow beyond that.
    for (const CStringArray& list : seen.lists) EXPECT_LE(list.size(), 3u);
  }
}

TEST(ChunkTagTest, AChildReadInPartIsSkippedToItsEnd) {
  // A handler that takes only the first four bytes of a vector: the rest is
  // skipped, so the next header is the next sibling's, not bytes of the vector.
  plat::TempFolder folder;
  CChunkWriter w;
  w.Begin(kRoot);
  // A vector stored under the int's id: ReadInt takes 4 of its 12 content bytes and leaves 8 to be
  // skipped.
  w.Vector(kInt, 7.0f, 0.0f, 1.0f);
  w.Int(kByte, 3);
  w.End();
  ASSERT_TRUE(w.WriteFile(folder / "p.mob"));
  SSeen seen;
  bool damaged = true;
  {
    CChunkFile file;
    ASSERT_TRUE(file.Open((folder / "p.mob").c_str()));
    ASSERT_TRUE(file.ReadHeader());
    CRecord record(&file, seen);
    record.ReadChildren();
    damaged = file.IsDamaged();
  }
  EXPECT_FALSE(damaged);
  EXPECT_EQ(seen.i, std::bit_cast<int32_t>(7.0f));
  EXPECT_EQ(seen.byte, 3) << "the int leaf read as a byte, then the rest skipped";
  EXPECT_EQ(seen.chunks, 2);
}

TEST(ChunkTagTest, EmptyChunkIsNeitherSkippedNorAnError) {
  plat::TempFolder folder;
  CChunkWriter w;
  w.Begin(kRoot);
  w.Data(kUnknown, "", 0);
  w.Begin(kGroup);
  w.End();
  w.Int(kInt, 4);
  w.End();
  ASSERT_TRUE(w.WriteFile(folder / "e.mob"));
  bool damaged = true;
  const SSeen seen = ReadTree(folder / "e.mob", &damaged);
  EXPECT_FALSE(damaged);
  EXPECT_EQ(seen.i, 4);
  // The chunk without content and the group without children each reach OnChunk once, like the
  // int; the nested walk adds nothing.
  EXPECT_EQ(seen.chunks, 3);
}

}  // namespace
