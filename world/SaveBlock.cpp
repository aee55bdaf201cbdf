#include "world/SaveBlock.h"

#include <cstring>
#include <ostream>

#include "foundation/LzCompressor.h"
#include "foundation/MemorySave.h"
#include "foundation/Packet.h"
#include "foundation/LogChannels.h"

namespace {

// Versions at which the checksum and the flag byte appeared, and the last
// version whose content was stored raw.
constexpr int32_t kLastRawVersion = 100;
constexpr int32_t kLastUncheckedVersion = 107;
constexpr int32_t kLastUnflaggedVersion = 113;

// A refused block is outside input gone wrong: say why on the event channel.
bool Fail(CMemorySave& result, const char* why) {
  LogChannel(kLogEvent) << "Save block refused: " << why << std::endl;
  result.FlushBits();
  result.SetSize(0);
  result.ok = 1;
  return false;
}

}  // namespace

uint32_t SaveBlockChecksum(const uint8_t* data, uint32_t size) {
  uint32_t c = 0;
  for (uint32_t i = 0; i + 4 <= size; i += 4) {
    const uint32_t x = c ^ CSave::FromLittle<uint32_t>(data + i);
    c = x * ((x & 0xFC) | 3);
  }
  return c;
}

void WriteSaveBlock(CSave& file, int32_t tag, int32_t version, CMemorySave& content) {
  content.FlushBits();
  const uint32_t size = content.GetSize();
  const uint8_t* bytes = content.GetBuffer();

  // Each block stands alone: its codec starts fresh, and so does the one
  // that proves the round trip.
  CLzCompressor codec;
  codec.Reset();
  CPacket packed;
  CPacket::Compress(content, codec, packed);

  file.WriteHeader(tag, version);
  if (version > kLastUncheckedVersion) file.Write<uint32_t>(SaveBlockChecksum(bytes, size));

  codec.Reset();
  CMemorySave check;
  const bool roundTrips = CPacket::Decompress(packed, codec, check) && check.GetSize() == size &&
                          (size == 0 || std::memcmp(check.GetBuffer(), bytes, size) == 0);
  if (roundTrips) {
    file.Write<uint8_t>(1);
    file.Write(packed.GetBuffer(), packed.GetSize());
  } else {
    file.Write<uint8_t>(0);
    if (size) file.Write(bytes, size);
  }
}

bool ReadSaveBlock(CMemorySave& result, int32_t tag, int32_t highest, int32_t lowest, CSave& file) {
  if (tag == kSaveTagZone && highest == kSaveVersion) highest = kZoneStateVersion;
  const int32_t previousVersion = file.version;
  const bool headerOk = file.ReadCheckedHeader(tag, highest, lowest) && file.ok;
  const int32_t blockVersion = file.version;
  file.version = previousVersion;
  if (!headerOk) return Fail(result, "wrong tag or version");

  uint8_t flag = 1;
  uint32_t stored = 0;
  bool checked = false;
  if (blockVersion > kLastRawVersion) {
    if (blockVersion > kLastUncheckedVersion) {
      checked = true;
      if (!file.Read(stored)) return Fail(result, "no checksum");
    }
    if (blockVersion > kLastUnflaggedVersion && !file.Read(flag)) return Fail(result, "no flag");
  } else {
    flag = 0;
  }
  // Only 0 and 1 were ever written; anything else is damage.
  if (flag > 1) return Fail(result, "bad flag");

  const uint32_t size = file.GetSize();
  const uint32_t position = file.GetPosition();
  const uint32_t rest = position < size ? size - position : 0;
  // A compressed body is bounded again by its announced size in the codec.
  if (rest > kMaxSaveBlockContent) return Fail(result, "too large");

  CPacket body;
  body.SetSize(rest);
  if (rest && file.Read(body.GetBuffer(), rest) != rest) return Fail(result, "short read");

  if (flag == 1) {
    CLzCompressor codec;
    codec.Reset();
    if (!CPacket::Decompress(body, codec, result) || result.GetSize() > kMaxSaveBlockContent)
      return Fail(result, "damaged body");
  } else {
    result.FlushBits();
    result.SetSize(rest);
    if (rest) std::memcpy(result.GetBuffer(), body.GetBuffer(), rest);
  }

  // A raw body of a checked version is held to its checksum as well.
  if (checked && SaveBlockChecksum(result.GetBuffer(), result.GetSize()) != stored)
    return Fail(result, "checksum differs");

  result.Seek(0);
  result.ok = 1;
  result.version = blockVersion;
  return true;
}
