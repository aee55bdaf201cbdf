#pragma once
// LZ77 packet codec: a 1024-byte sliding window, prefix codes for match lengths
// and distances, literal bytes interleaved with the bit codes.
//
// The codec keeps its window and search state from one message to the next, so
// a sender's and a receiver's codec must see the same sequence of messages since
// they were reset together. Compressed unit: uint32 count of plain bytes, then
// bit bytes and literal bytes interleaved (a bit byte is reserved where its
// first bit is written; literals follow at the output position).
#include <cstddef>
#include <cstdint>
#include <vector>

class CDataStream;
class CMemoryStream;

class CLzCompressor {
 public:
  enum : int32_t {
    kWindow = 1024,
    kNoLink = 1024,      // chain link meaning "no older position"
    kMaxDistance = 798,  // chain walks stop at this distance
    kMaxMatch = 225,     // a match stops growing at this length
  };

  // Largest plain size a decoder accepts. The encoder never produces more than
  // about 96 plain bytes per compressed byte, which bounds hostile counts too.
  static constexpr uint32_t kMaxMessageSize = 64u << 20;

  CLzCompressor();
  CLzCompressor(const CLzCompressor&) = default;
  CLzCompressor& operator=(const CLzCompressor&) = default;

  // Builds the length and distance code tables; runs once, and again is harmless.
  static void InitTables();

  void Reset();

  // Output bytes needed at most for n input bytes.
  static size_t MaxCompressedSize(size_t n) { return 2 * n + 10; }

  // Compresses n bytes into out (room for MaxCompressedSize(n)); returns the
  // number of bytes written.
  size_t CompressRaw(const uint8_t* in, uint32_t n, uint8_t* out);
  // The same bytes, found by walking both hash chains of every candidate: the
  // straightforward form of the match rules, kept to check CompressRaw against.
  size_t CompressRawByChains(const uint8_t* in, uint32_t n, uint8_t* out);

  // Reads the announced plain size of a unit; 0 when the header is short or the
  // count is out of bounds for a unit of `avail` bytes.
  static int ReadAnnounced(const uint8_t* in, size_t avail, uint32_t* n);

  // Expands the unit at `in` (header included) into out (room for the announced
  // size); `used` gets the bytes consumed. Returns 0 when the input runs out or
  // the header is refused; the window is then out of step with the encoder.
  int DecompressRaw(const uint8_t* in, size_t avail, size_t* used, uint8_t* out, uint32_t n);

  // Vector forms: out receives the whole unit / the plain bytes.
  void Compress(const uint8_t* in, size_t n, std::vector<uint8_t>& out);
  int Decompress(const uint8_t* in, size_t avail, size_t* used, std::vector<uint8_t>& out);

  // Stream forms. Compress takes all bytes of the input (rewound first) and
  // writes one unit at the output's cursor, ending the output there.
  // Decompress expands the unit at the input's cursor into the output (from
  // its start) and moves the input past the unit; returns 0 on a short,
  // refused or unreadable unit, leaving the output empty and the input's
  // cursor where it was.
  void Compress(CDataStream& input, CMemoryStream& output);
  int Decompress(CDataStream& input, CMemoryStream& output);

  // Length and distance code of the tables (value sent lowest bit first, bit count).
  struct SCode {
    uint32_t value;
    uint32_t bits;
  };
  static SCode LengthCode(int32_t length);  // 1-34
  static SCode DistanceCode(int32_t d);     // 0-33

 private:
  uint8_t m_Window[2 * kWindow];  // window, then its mirror
  int32_t m_ChainLinks[kWindow];
  int32_t m_HashHeads[kWindow];
  // 1 where the window position was put on its pair's hash chain since the
  // last reset: a chain walk then reaches it before any stale link.
  uint8_t m_Linked[kWindow];
  // Per window position, what its chain walk for its own two bytes found:
  // 0 not walked yet, d > 0 the next such position lies d further on, -d none
  // closer than d. A chain never changes while it is within reach.
  int16_t m_PairNext[kWindow];
  int32_t NextSamePair(int32_t x, int32_t reach);
  template <bool kByChains>
  size_t CompressUnit(const uint8_t* in, uint32_t n, uint8_t* out);
  // Per pair of bytes (first byte low), 1 + the window position where it was
  // last seen; 0 never. Stale entries show by the bytes at that position.
  uint16_t m_LastPair[65536];
  // Per window position, the distance back to the previous position holding
  // the same two bytes when its pair was completed; 0 none in the window.
  int16_t m_PrevSame[kWindow];
  // The pair at x is complete: records where it was seen before, and here.
  void NotePair(int32_t x);
  int32_t m_Position = 0;
  int32_t m_MatchPosition = -1;
  int32_t m_MatchLength = 0;
  int32_t m_PreviousByte = 0;

  static SCode s_LengthTable[35];
  static SCode s_DistanceTable[34];
  static bool s_TablesReady;
};
