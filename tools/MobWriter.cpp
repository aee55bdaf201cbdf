/*
 * Turns an SMobContent into nested chunks and swaps the finished file in for the old one.
 * CChunkTag objects are chained: one built on another tag writes inside that tag's chunk, one
 * built on the file writes at the top level. Each BeginWrite therefore needs its EndWrite before
 * the enclosing chunk ends.
 */
#include "tools/MobWriter.h"

#include <bit>

#include "foundation/LittleEndian.h"
#include "platform/Files.h"

namespace {

// The float travels as its bit pattern in an integer chunk, not as a rounded number: 12.0f is
// stored as 0x41400000.
void WriteFloatLeaf(CChunkTag& tag, uint32_t id, float value) { tag.WriteIntChunk(id, std::bit_cast<int32_t>(value)); }

void WriteSettings(CChunkTag& first, const SZoneSettings& s) {
  CChunkTag tag(&first);
  tag.BeginWrite(kMobSettings);
  tag.WriteVectorChunk(kMobLeafWindDirection, s.windDirection.x, s.windDirection.y, s.windDirection.z);
  WriteFloatLeaf(tag, kMobLeafWindForce, s.windForce);
  WriteFloatLeaf(tag, kMobLeafHour, s.hour);
  WriteFloatLeaf(tag, kMobLeafUnusedA, s.unused[0]);
  WriteFloatLeaf(tag, kMobLeafUnusedB, s.unused[1]);
  tag.EndWrite();
}

void WriteSides(CChunkTag& first, const SSideTable& sides) {
  CChunkTag tag(&first);
  tag.BeginWrite(kMobSides);
  // The table is flattened row by row, so relation[a][b] lands at byte 4 * (a * kSides + b) in
  // little-endian order.
  std::vector<uint8_t> bytes(SSideTable::kRawSize);
  for (int a = 0; a < SSideTable::kSides; ++a)
    for (int b = 0; b < SSideTable::kSides; ++b)
      ToLittle(sides.relation[a][b], &bytes[size_t(4 * (a * SSideTable::kSides + b))]);
  tag.WriteDataChunk(kMobLeafSideTable, bytes.data(), SSideTable::kRawSize);
  tag.WriteStringListChunk(kMobLeafSideNames, CStringArray(sides.names, sides.names + SSideTable::kSides));
  tag.EndWrite();
}

}  // namespace

bool WriteMobFile(const std::string& path, SMobContent& content) {
  const std::string fresh = path + ".new";
  bool ok = false;
  {
    // This scope ends the file object's life before the rename or delete below touches the same
    // path.
    CChunkFile file;
    if (!file.Open(fresh.c_str(), plat::OpenMode::kCreate)) return false;
    CChunkTag first(&file);
    first.BeginWrite(kMobContentChunk);
    if (content.settings.present) WriteSettings(first, content.settings);
    WriteSides(first, content.sides);
    // The id alone carries the choice, so the chunk has no data.
    first.WriteDataChunk(content.applySides ? kMobApplySides : kMobKeepSides, nullptr, 0);
    first.WriteCStringChunk(kMobPlainScript, content.script);
    CChunkTag records(&first);
    records.BeginWrite(kMobRecords);
    for (CMEBasicObject* record : content.records)
      if (record) record->Write(records);
    records.EndWrite();
    first.EndWrite();
    if (!content.graph.empty()) {
      // Built on the file, not on `first`, so the graph becomes a sibling of the content chunk.
      CChunkTag graph(&file);
      graph.WriteDataChunk(kMobGraphChunk, content.graph.data(), int32_t(content.graph.size()));
    }
    if (!content.briefingScript.empty()) {
      CChunkTag container(&file);
      container.BeginWrite(kMobScriptContainerChunk);
      // Zero-terminated, as the briefing loader reads it.
      container.WriteDataChunk(kMobPlainScript, content.briefingScript.c_str(),
                               int32_t(content.briefingScript.size() + 1));
      container.EndWrite();
    }
    // Both the damage flag and the flush count, and they are read while the file is still open.
    ok = !file.IsDamaged() && file.GetFile()->Flush();
  }
  if (!ok || !plat::RenamePath(fresh, path, true)) {
    plat::DeleteFile(fresh);
    return false;
  }
  return true;
}
