#include "tools/FigureFiles.h"

#include <algorithm>
#include <cstring>

#include "foundation/Save.h"
#include "objects/Object3D.h"
#include "tools/ByteWriter.h"

std::vector<uint8_t> BuildSkeletonLinks(const std::vector<std::pair<std::string, std::string>>& links) {
  CByteWriter out;
  out.PutU32(uint32_t(links.size()));
  for (const auto& [node, parent] : links) {
    out.PutU32(uint32_t(node.size()));
    out.PutText(node);
    out.PutU32(uint32_t(parent.size()));
    out.PutText(parent);
  }
  return std::move(out.Bytes());
}

uint32_t AdbFlags(uint32_t kind, uint32_t index, uint32_t cls, uint32_t group, uint32_t bits) {
  return (bits & 0x7FFF) | (group & 7) << 15 | (kind & 0xF) << 18 | (index & 0xFF) << 22 | (cls & 3) << 30;
}

std::vector<uint8_t> BuildAdbTable(const std::vector<SAdbRecordDesc>& records, float a, float b, float c) {
  std::vector<uint8_t> bytes(CAdbTable::kHeader + records.size() * SAdbRecord::kSize, 0);
  CSave::ToLittle(int32_t(records.size()), bytes.data() + 4);
  CSave::ToLittle(a, bytes.data() + 32);
  CSave::ToLittle(b, bytes.data() + 36);
  CSave::ToLittle(c, bytes.data() + 40);
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* r = bytes.data() + CAdbTable::kHeader + i * SAdbRecord::kSize;
    std::memcpy(r, records[i].name.data(), std::min<size_t>(records[i].name.size(), SAdbRecord::kNameSize));
    CSave::ToLittle(records[i].flags, r + 20);
    CSave::ToLittle(records[i].chance, r + 28);
  }
  return bytes;
}
