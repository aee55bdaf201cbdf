// Chunk files from outside: a walk over any bytes must end, flag a damaged
// tree and never crash or run past its data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/ChunkTag.h"
#include "fuzz/FuzzSeeds.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"

namespace {

// Ids with the top bit are inner chunks; the others are read by their low bits.
class CWalker : public CChunkTag {
 public:
  CWalker(CChunkTag* parent, int depth) : CChunkTag(parent), m_Depth(depth) {}
  void OnChunk() override {
    const uint32_t id = GetId();
    if (id & 0x80000000u) {
      if (m_Depth >= 64) return;
      CWalker inner(this, m_Depth + 1);
      inner.ReadChildren();
      return;
    }
    switch (id & 7) {
      case 0: ReadInt(); break;
      case 1: ReadByte(); break;
      case 2: ReadVector(); break;
      case 3: ReadQuaternion(); break;
      case 4: ReadString(); break;
      case 5: ReadScrambledString(); break;
      case 6: {
        CStringArray list;
        ReadStringList(list);
        break;
      }
      default: break;  // skipped
    }
  }

 private:
  int m_Depth;
};

}  // namespace

// Chunks of the chunk writer in the walker's own scheme: an inner chunk of
// every leaf kind, one nested inside it, and a second top-level one (the
// file's chunks hold chunks).
void FuzzSeeds(CFuzzSeeds& seeds) {
  plat::TempFolder folder("fuzz-chunk-seed");
  const std::string path = folder / "seed.chk";
  {
    CChunkFile file;
    if (!file.Open(path.c_str(), plat::OpenMode::kCreate)) abort();
    CChunkTag outer(&file);
    outer.BeginWrite(0x80000001u);
    outer.WriteIntChunk(0x10, 42);
    outer.WriteByteChunk(0x11, 7);
    outer.WriteVectorChunk(0x12, 1, 2, 3);
    outer.WriteQuaternionChunk(0x13, {1, 0, 0, 0});
    outer.WriteCStringChunk(0x14, "a string");
    outer.WriteStringListChunk(0x16, {"one", "two"});
    const uint8_t skipped[5] = {1, 2, 3, 4, 5};
    outer.WriteDataChunk(0x17, skipped, 5);
    CChunkTag inner(&outer);
    inner.BeginWrite(0x80000002u);
    inner.WriteIntChunk(0x20, -1);
    inner.WriteCStringChunk(0x24, "");
    inner.EndWrite();
    outer.EndWrite();
    CChunkTag second(&file);
    second.BeginWrite(0x80000003u);
    second.WriteIntChunk(0x30, 5);
    second.EndWrite();
    if (file.IsDamaged() || !file.GetFile()->Flush()) abort();
  }
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(path, bytes)) abort();
  seeds.Add("chunks", std::move(bytes));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static plat::TempFolder folder("fuzz-chunk");
  static const std::string path = folder / "walk.mob";
  {
    plat::File out;  // no swap-in: this file is ours alone
    if (!out.Open(path, plat::OpenMode::kCreate) || out.Write(data, size) != size) return 0;
  }
  CChunkFile file;
  if (!file.Open(path.c_str())) return 0;
  // Top-level chunks one after another, as far as they go.
  for (int i = 0; i < 16 && file.ReadHeader(); ++i) {
    CWalker walker(&file, 0);
    walker.ReadChildren();
    if (file.IsDamaged()) return 0;
  }
  if (size) FuzzAccepted("chunks");
  return 0;
}
