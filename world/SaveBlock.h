#pragma once
// The wrapper of every state written for later play: tag, version, checksum
// of the content, compressed flag, then the content (compressed when that
// round-trips). The owner writes its content into a memory stream; the reader
// hands back a memory stream carrying the block's version, so each field
// reader can test the version at which its field appeared.
//
// Layout by version:
//   66-100   tag, version, raw content
//   101-107  tag, version, compressed content
//   108-113  tag, version, checksum, compressed content
//   114-     tag, version, checksum, flag byte (1 compressed, 0 raw), content
#include <cstdint>

class CSave;
class CMemorySave;

constexpr int32_t kSaveVersion = 116;
// Zone states (tag 258) carry counted player blocks from this version on;
// the reader accepts it for that tag only.
constexpr int32_t kZoneStateVersion = 117;
constexpr int32_t kOldestSaveVersion = 66;

constexpr int32_t kSaveTagZone = 258;         // one zone state
constexpr int32_t kSaveTagScenario = 0xDEAD;  // scenario.sav
constexpr int32_t kSaveTagHeroParty = 276;    // one multiplayer hero party

// Largest content a block may announce or hold; anything above is refused
// before memory is taken for it.
constexpr uint32_t kMaxSaveBlockContent = 64u << 20;

// Over whole little-endian 32-bit words; 1 to 3 trailing bytes do not count.
uint32_t SaveBlockChecksum(const uint8_t* data, uint32_t size);

// Writes one block at the file's current position. The flag byte is written
// whatever the version; callers always pass kSaveVersion.
void WriteSaveBlock(CSave& file, int32_t tag, int32_t version, CMemorySave& content);

// Reads one block from the file's current position to its end. On success
// result holds the content at position 0 with the block's version as its
// format version. A wrong tag, a version outside [lowest, highest], a
// damaged, short or oversized body is refused (false, result emptied).
bool ReadSaveBlock(CMemorySave& result, int32_t tag, int32_t highest, int32_t lowest, CSave& file);
