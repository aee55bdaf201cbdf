#include "tools/FigureFiles.h"

#include <algorithm>
#include <cstring>

#include "foundation/Save.h"
#include "objects/AdbLayout.h"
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
  return (bits & adb::kWantedMask) | (group & 7) << adb::kGroupShift | (kind & 0xF) << adb::kKindShift |
         (index & 0xFF) << adb::kIndexShift | (cls & 3) << adb::kClassShift;
}

std::vector<uint8_t> BuildAdbTable(const std::vector<SAdbRecordDesc>& records, float a, float b, float c) {
  std::vector<uint8_t> bytes(adb::kHeaderSize + records.size() * adb::kRecordSize, 0);
  CSave::ToLittle(int32_t(records.size()), bytes.data() + adb::kCountAt);
  const float values[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) CSave::ToLittle(values[i], bytes.data() + adb::kValuesAt + 4 * i);
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* r = bytes.data() + adb::kHeaderSize + i * adb::kRecordSize;
    std::memcpy(r, records[i].name.data(), std::min<size_t>(records[i].name.size(), adb::kNameSize));
    CSave::ToLittle(records[i].flags, r + adb::kFlagsAt);
    CSave::ToLittle(records[i].chance, r + adb::kChanceAt);
  }
  return bytes;
}
