// Chunk files from outside: a walk over any bytes must end, flag a damaged
// tree and never crash or run past its data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/ChunkTag.h"
#include "fuzz/FuzzSeeds.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "objects/MapObjectManager.h"
#include "tools/MobWriter.h"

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

// An object file of the object-file writer: settings, a script and stones.
void FuzzSeeds(CFuzzSeeds& seeds) {
  plat::TempFolder folder("fuzz-chunk-seed");
  std::vector<CMEObject> stones(3);
  SMobContent content;
  content.script = "say \"hello\"";
  for (size_t i = 0; i < stones.size(); ++i) {
    stones[i].id = 100 + int32_t(i);
    stones[i].factoryType = kCodeStone;
    stones[i].position = {10.0f + float(i), 20.0f, 0};
    content.records.push_back(&stones[i]);
  }
  std::vector<uint8_t> bytes;
  if (!WriteMobFile(folder / "seed.mob", content) || !plat::ReadWholeFile(folder / "seed.mob", bytes)) abort();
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
