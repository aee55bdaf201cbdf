/*
 * Serializes the three print tables into one tagged block stream. SPrintsDb::Build hands
 * WriteTagStream a callback that runs WriteTable once per table, in tag order.
 */
#include "tools/PrintsDbWriter.h"

#include "foundation/TagStream.h"
#include "tools/RuleDatabaseWriter.h"

namespace {

void WriteTable(CTagStream& stream, uint8_t tag, const std::array<SPrintDesc, SPrintsDb::kGroundKinds>& table,
                bool foot) {
  // Blocks nest, so each BeginBlock needs its EndBlock at the same depth; tags are reused freely
  // because they count only within their own block.
  stream.BeginBlock(tag);
  int32_t count = int32_t(table.size());
  stream.Serialize(1, count);
  for (const SPrintDesc& d : table) {
    // The table is const, so a copy supplies fields that Serialize can take as modifiable
    // variables.
    SPrintDesc copy = d;
    stream.BeginBlock(1);
    CString name = copy.name;
    stream.SerializeString(1, name);
    stream.BeginBlock(2);
    stream.Serialize(1, copy.dayAlpha);
    stream.Serialize(2, copy.dayLife);
    stream.Serialize(3, copy.dayFade);
    stream.EndBlock();
    stream.BeginBlock(3);
    stream.Serialize(1, copy.nightAlpha);
    stream.Serialize(2, copy.nightLife);
    stream.Serialize(3, copy.nightFade);
    stream.EndBlock();
    if (foot) {
      stream.BeginBlock(10);
      // extra[0] to extra[2] go out under tags 1 to 3.
      for (uint8_t i = 0; i < 3; ++i) stream.Serialize(uint8_t(i + 1), copy.extra[i]);
      stream.EndBlock();
    }
    stream.EndBlock();
  }
  stream.EndBlock();
}

}  // namespace

std::vector<uint8_t> SPrintsDb::Build() const {
  return WriteTagStream([this](CTagStream& stream) {
    WriteTable(stream, 1, blood, false);
    WriteTable(stream, 2, foot, true);
    WriteTable(stream, 3, fire, false);
  });
}
