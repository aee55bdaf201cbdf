#include "foundation/LzCompressor.h"

#include <cstring>

#include "foundation/DataStream.h"

CLzCompressor::SCode CLzCompressor::s_LengthTable[35];
CLzCompressor::SCode CLzCompressor::s_DistanceTable[34];
bool CLzCompressor::s_TablesReady = false;

namespace {

// The tables are built before main as well, so the first codec pays nothing.
struct STableInit {
  STableInit() { CLzCompressor::InitTables(); }
} s_TableInit;

// Bit cursor over the output buffer: a bit byte is reserved at the output
// position when its first bit is needed and filled from bit 0 upwards; literal
// bytes go to the output position between reservations.
struct SBitWriter {
  uint8_t* out;
  size_t cursor = 0;
  size_t bitByte = 0;
  uint32_t used = 8;  // bits used in the open bit byte; 8 = none open

  void Bits(uint32_t value, uint32_t count) {
    while (count > 0) {
      if (used == 8) {
        bitByte = cursor++;
        out[bitByte] = 0;
        used = 0;
      }
      uint32_t take = 8 - used;
      if (take > count) take = count;
      out[bitByte] |= uint8_t((value & ((1u << take) - 1)) << used);
      value >>= take;
      used += take;
      count -= take;
    }
  }
  void Byte(uint8_t b) { out[cursor++] = b; }
};

// Reader of the same layout; every read checks the input's end.
struct SBitReader {
  const uint8_t* in;
  size_t avail;
  size_t cursor = 0;
  uint32_t bitByte = 0;
  uint32_t left = 0;
  bool failed = false;

  uint32_t Bit() {
    if (left == 0) {
      if (cursor >= avail) {
        failed = true;
        return 0;
      }
      bitByte = in[cursor++];
      left = 8;
    }
    uint32_t bit = bitByte & 1;
    bitByte >>= 1;
    --left;
    return bit;
  }
  uint32_t Bits(uint32_t count) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) v |= Bit() << i;
    return v;
  }
  uint8_t Byte() {
    if (cursor >= avail) {
      failed = true;
      return 0;
    }
    return in[cursor++];
  }
};

void WriteLength(SBitWriter& w, int32_t length) {
  if (length <= 34) {
    CLzCompressor::SCode c = CLzCompressor::LengthCode(length);
    w.Bits(c.value, c.bits);
  } else if (length <= 98) {
    w.Bits(23, 5);
    w.Bits(uint32_t(length - 35), 6);
  } else {
    w.Bits(63, 6);
    w.Bits(uint32_t(length - 99), 7);
  }
}

void WriteDistance(SBitWriter& w, int32_t d) {
  if (d <= 33) {
    CLzCompressor::SCode c = CLzCompressor::DistanceCode(d);
    w.Bits(c.value, c.bits);
  } else if (d <= 97) {
    w.Bits(2, 3);
    w.Bits(uint32_t(d - 34), 6);
  } else if (d <= 353) {
    w.Bits(6, 3);
    w.Bits(uint32_t(d - 98), 8);
  } else {
    w.Bits(3, 2);
    w.Bits(uint32_t(d - 354), 10);
  }
}

// Length after the leading 1 bit.
int32_t ReadLength(SBitReader& r) {
  if (r.Bit() == 0) return r.Bit() == 0 ? 2 : 4;
  if (r.Bit() == 0) {
    if (r.Bit() == 1) return 7 + int32_t(r.Bits(2));
    return r.Bit() == 0 ? 3 : 11 + int32_t(r.Bits(3));
  }
  if (r.Bit() == 0) return r.Bit() == 0 ? 5 : 35 + int32_t(r.Bits(6));
  if (r.Bit() == 0) return 6;
  return r.Bit() == 0 ? 19 + int32_t(r.Bits(4)) : 99 + int32_t(r.Bits(7));
}

int32_t ReadDistance(SBitReader& r) {
  if (r.Bit() == 1) return r.Bit() == 1 ? 354 + int32_t(r.Bits(10)) : 1378 + int32_t(r.Bits(12));
  if (r.Bit() == 1) return r.Bit() == 0 ? 34 + int32_t(r.Bits(6)) : 98 + int32_t(r.Bits(8));
  if (r.Bit() == 0) return r.Bit() == 0 ? 10 + int32_t(r.Bits(3)) : 2 + int32_t(r.Bits(2));
  if (r.Bit() == 0) return 6 + int32_t(r.Bits(2));
  return r.Bit() == 0 ? 18 + int32_t(r.Bits(4)) : int32_t(r.Bits(1));
}

}  // namespace

void CLzCompressor::InitTables() {
  s_LengthTable[1] = {0, 1};
  s_LengthTable[2] = {1, 3};
  s_LengthTable[3] = {3, 5};
  s_LengthTable[4] = {5, 3};
  s_LengthTable[5] = {7, 5};
  s_LengthTable[6] = {15, 5};
  for (int32_t l = 7; l <= 10; ++l) s_LengthTable[l] = {uint32_t(11 + 16 * (l - 7)), 6};
  for (int32_t l = 11; l <= 18; ++l) s_LengthTable[l] = {uint32_t(19 + 32 * (l - 11)), 8};
  for (int32_t l = 19; l <= 34; ++l) s_LengthTable[l] = {uint32_t(31 + 64 * (l - 19)), 10};
  s_LengthTable[0] = {0, 0};

  for (int32_t d = 0; d <= 1; ++d) s_DistanceTable[d] = {uint32_t(28 + 32 * d), 6};
  for (int32_t d = 2; d <= 5; ++d) s_DistanceTable[d] = {uint32_t(8 + 16 * (d - 2)), 6};
  for (int32_t d = 6; d <= 9; ++d) s_DistanceTable[d] = {uint32_t(4 + 16 * (d - 6)), 6};
  for (int32_t d = 10; d <= 17; ++d) s_DistanceTable[d] = {uint32_t(16 * (d - 10)), 7};
  for (int32_t d = 18; d <= 33; ++d) s_DistanceTable[d] = {uint32_t(12 + 32 * (d - 18)), 9};
  s_TablesReady = true;
}

CLzCompressor::SCode CLzCompressor::LengthCode(int32_t length) { return s_LengthTable[length]; }

CLzCompressor::SCode CLzCompressor::DistanceCode(int32_t d) { return s_DistanceTable[d]; }

CLzCompressor::CLzCompressor() {
  if (!s_TablesReady) InitTables();
  // A fresh codec's window is all zeros, so two fresh codecs agree on it.
  std::memset(m_Window, 0, sizeof m_Window);
  for (int32_t& link : m_ChainLinks) link = kNoLink;
  Reset();
}

void CLzCompressor::Reset() {
  m_Position = 0;
  m_PreviousByte = 0;
  m_MatchPosition = -1;
  m_MatchLength = 0;
  m_ChainLinks[0] = kNoLink;
  std::memset(m_HashHeads, 0, sizeof m_HashHeads);
  std::memset(m_Linked, 0, sizeof m_Linked);
  std::memset(m_PairNext, 0, sizeof m_PairNext);
  // The window keeps its bytes: note its pairs, oldest first (position 1)
  // up to the newest complete one (position 1023, paired with position 0).
  std::memset(m_LastPair, 0, sizeof m_LastPair);
  for (int32_t x = 1; x < kWindow; ++x) NotePair(x);
  m_Window[0] = m_Window[kWindow - 1] = 0;
  m_Window[kWindow] = m_Window[2 * kWindow - 1] = 0;
}

// Why the fast form finds what the chain walks find. A position's link is the
// distance to the previous position put on the same hash chain, so a walk from
// the newest position meets every linked position of that hash, nearest
// first, until a link that is stale (its previous position 1024 or more back,
// so none of the hash lies within reach behind it) or the reset head. After
// either it may land anywhere. Hence, within kMaxDistance:
// - the pair search finds the nearest linked position holding the same two
//   bytes, unless an unlinked one (a unit's first pair, or what was in the
//   window before a reset) with those bytes is nearer: then it walks;
// - a candidate of the longer string must hold the string's last pair, so it
//   lies on that pair's chain when its last pair is linked; only a candidate
//   whose last pair is unlinked needs the walk of that chain.
// The pair scan and the string comparison take eight bytes at a time.
namespace {

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Bytes a[0..n) and b[0..n) equal.
inline bool SameBytes(const uint8_t* a, const uint8_t* b, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (Load64(a + i) != Load64(b + i)) return false;
  for (; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

void CLzCompressor::NotePair(int32_t x) {
  const int32_t pair = m_Window[x] | m_Window[x + 1] << 8;
  const int32_t q = m_LastPair[pair] - 1;
  // A stale entry no longer holds the pair: the pair's last sighting then left
  // the window, and with it every earlier one.
  const bool seen = q >= 0 && q != x && (m_Window[q] | m_Window[q + 1] << 8) == pair;
  m_PrevSame[x] = int16_t(seen ? (x - q) & (kWindow - 1) : 0);
  m_LastPair[pair] = uint16_t(x + 1);
}

// Walks the chain from window position x to the next position holding the
// same two bytes; its distance, or -1 when there is none closer than `reach`.
// From a linked position the walk meets the previous sighting of the pair
// first when that one is linked, and none when there is none.
int32_t CLzCompressor::NextSamePair(int32_t x, int32_t reach) {
  if (m_Linked[x]) {
    const int32_t d = m_PrevSame[x];
    if (d == 0 || d >= reach) return -1;
    if (m_Linked[(x - d) & (kWindow - 1)]) return d;
  }
  const int32_t known = m_PairNext[x];
  if (known > 0) return known < reach ? known : -1;
  if (known < 0 && -known >= reach) return -1;
  const uint8_t p0 = m_Window[x], p1 = m_Window[x + 1];
  int32_t d = m_ChainLinks[x];
  while (d < reach) {
    const int32_t idx = (x - d) & (kWindow - 1);
    if (m_Window[idx] == p0 && m_Window[idx + 1] == p1) {
      m_PairNext[x] = int16_t(d);
      return d;
    }
    d += m_ChainLinks[idx];
  }
  m_PairNext[x] = int16_t(-(d < 32767 ? d : 32767));
  return -1;
}

// One unit. The fast search and the chain walks give the same bytes; the
// walks are the straightforward form of the match rules, kept as the
// reference for the fast one.
template <bool kByChains>
size_t CLzCompressor::CompressUnit(const uint8_t* in, uint32_t n, uint8_t* out) {
  out[0] = uint8_t(n);
  out[1] = uint8_t(n >> 8);
  out[2] = uint8_t(n >> 16);
  out[3] = uint8_t(n >> 24);
  SBitWriter w{out + 4};
  if (n == 0) return 4;

  uint8_t* win = m_Window;
  int32_t* links = m_ChainLinks;
  uint8_t* linked = m_Linked;
  int32_t pos = m_Position;
  int32_t mp = m_MatchPosition;
  int32_t len = m_MatchLength;

  auto emitMatch = [&](int32_t a) {
    WriteLength(w, len);  // the length codes begin with the match bit
    WriteDistance(w, (pos - len - a - 1) & (kWindow - 1));
    mp = -1;
  };
  auto emitLiteral = [&](uint8_t c) {
    w.Bits(0, 1);
    w.Byte(c);
  };
  // Whether the walk of the chain from f, first link e, meets distance d.
  auto walkReaches = [&](int32_t f, int32_t e, int32_t d) {
    while (e < d) e += links[(f - e) & (kWindow - 1)];
    return e == d;
  };
  // A new byte in the window: its position is on no chain yet.
  auto place = [&](int32_t at, uint8_t c) {
    win[at] = win[at + kWindow] = c;
    linked[at] = 0;
    m_PairNext[at] = 0;
  };

  // The first byte forms no pair on a chain with the last byte of the
  // previous unit (the window still holds that pair).
  links[pos] = kNoLink;
  m_PairNext[pos] = 0;
  const int32_t boundary = pos;
  pos = (pos + 1) & (kWindow - 1);
  place(pos, in[0]);
  NotePair(boundary);  // the last byte before and the first of this unit
  int32_t prev = in[0];

  for (uint32_t i = 1; i < n; ++i) {
    const int32_t b = in[i];
    const int32_t f = pos;
    const int32_t h = (prev * 4) ^ b;
    const int32_t old = m_HashHeads[h];
    m_HashHeads[h] = f;
    int32_t e = (f - old) & (kWindow - 1);
    if (e == 0) e = kWindow;
    links[f] = e;
    linked[f] = 1;
    pos = (f + 1) & (kWindow - 1);
    place(pos, uint8_t(b));

    NotePair(f);
    if (mp < 0) {
      if constexpr (kByChains) {
        bool found = false;
        while (e < kMaxDistance) {
          const int32_t idx = (f - e) & (kWindow - 1);
          if (win[idx] == prev && win[idx + 1] == b) {
            mp = idx;
            len = 2;
            found = true;
            break;
          }
          e += links[idx];
        }
        if (!found) {
          mp = -1;
          emitLiteral(uint8_t(prev));
        }
      } else {
        const int32_t d = NextSamePair(f, kMaxDistance);
        if (d >= 0) {
          mp = (f - d) & (kWindow - 1);
          len = 2;
        } else {
          emitLiteral(uint8_t(prev));
        }
      }
    } else if (len >= kMaxMatch) {
      emitMatch(mp);
    } else if (win[mp + len] == b) {
      ++len;
    } else {
      bool found = false;
      if constexpr (kByChains) {
        // Look for an older source of the whole string plus b: candidates of
        // the string's first pair (g) must meet candidates of its last pair (e).
        const int32_t s = (pos - len) & (kWindow - 1);
        int32_t g = ((s - mp) & (kWindow - 1)) + links[mp];
        while (g < kMaxDistance) {
          while (e < g) e += links[(f - e) & (kWindow - 1)];
          if (g < e) {
            g += links[(s - g) & (kWindow - 1)];
            continue;
          }
          const int32_t idx = (s - g) & (kWindow - 1);
          if (std::memcmp(win + idx, win + s, size_t(len + 1)) == 0) {
            mp = idx;
            found = true;
            break;
          }
          g += links[idx];
          e += links[(f - e) & (kWindow - 1)];
        }
      } else {
        // An older source of the whole string plus b lies on the chain of the
        // string's first pair (the chain from mp) and on the chain of its last
        // pair (prev, b) (the chain from f), at the same distance g, and holds
        // the same bytes. Either chain, walked over the positions holding its
        // pair, meets the candidates nearest first; the two are walked in turn
        // and the first to decide gives the answer. A candidate is on the other
        // chain when its pair there is linked (mp linked, for the first chain);
        // otherwise that chain is walked to see.
        const int32_t s = (pos - len) & (kWindow - 1);
        const int32_t gm = (s - mp) & (kWindow - 1);
        auto onFirstChain = [&](int32_t g) {
          if (linked[mp] && linked[(s - g) & (kWindow - 1)]) return true;
          int32_t gg = gm + links[mp];
          while (gg < g) gg += links[(s - gg) & (kWindow - 1)];
          return gg == g;
        };
        int32_t gFirst = gm, nodeFirst = mp;
        int32_t gLast = 0, nodeLast = f;
        for (;;) {
          // Along the first pair's chain.
          int32_t d = NextSamePair(nodeFirst, kMaxDistance - gFirst);
          if (d < 0) break;
          gFirst += d;
          nodeFirst = (s - gFirst) & (kWindow - 1);
          if (win[nodeFirst + len] == b && win[nodeFirst + len - 1] == prev &&
              (linked[(f - gFirst) & (kWindow - 1)] || walkReaches(f, e, gFirst)) &&
              SameBytes(win + nodeFirst, win + s, len + 1)) {
            mp = nodeFirst;
            found = true;
            break;
          }
          // Along the last pair's chain.
          d = NextSamePair(nodeLast, kMaxDistance - gLast);
          if (d < 0) break;
          gLast += d;
          nodeLast = (f - gLast) & (kWindow - 1);
          if (gLast > gm) {
            const int32_t c = (s - gLast) & (kWindow - 1);
            if (win[c] == win[s] && win[c + 1] == win[s + 1] && onFirstChain(gLast) &&
                SameBytes(win + c, win + s, len + 1)) {
              mp = c;
              found = true;
              break;
            }
          }
        }
      }
      if (found) ++len;
      if (!found) emitMatch(mp);
    }
    prev = b;
  }

  // No byte follows a match that runs to the end.
  if (mp >= 0)
    emitMatch(mp - 1);
  else
    emitLiteral(uint8_t(prev));

  m_Position = pos;
  m_MatchPosition = mp;
  m_MatchLength = len;
  m_PreviousByte = prev;
  return 4 + w.cursor;
}

size_t CLzCompressor::CompressRaw(const uint8_t* in, uint32_t n, uint8_t* out) {
  return CompressUnit<false>(in, n, out);
}

size_t CLzCompressor::CompressRawByChains(const uint8_t* in, uint32_t n, uint8_t* out) {
  return CompressUnit<true>(in, n, out);
}

int CLzCompressor::ReadAnnounced(const uint8_t* in, size_t avail, uint32_t* n) {
  *n = 0;
  if (avail < 4) return 0;
  const uint32_t v = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
  // 96 plain bytes per compressed byte is more than the best case of the
  // codes (226 bytes for 19 bits), so a larger count is a lie.
  if (v > kMaxMessageSize || uint64_t(v) > uint64_t(avail - 4) * 96) return 0;
  *n = v;
  return 1;
}

int CLzCompressor::DecompressRaw(const uint8_t* in, size_t avail, size_t* used, uint8_t* out, uint32_t n) {
  uint32_t announced = 0;
  *used = 0;
  if (!ReadAnnounced(in, avail, &announced) || announced != n) return 0;
  SBitReader r{in + 4, avail - 4};
  uint8_t* win = m_Window;
  int32_t pos = m_Position;
  uint32_t done = 0;
  while (done < n) {
    if (r.Bit() == 0) {
      const uint8_t c = r.Byte();
      if (r.failed) break;
      out[done++] = c;
      win[pos] = c;
      pos = (pos + 1) & (kWindow - 1);
      continue;
    }
    uint32_t length = uint32_t(ReadLength(r));
    const int32_t d = ReadDistance(r);
    if (r.failed) break;
    if (length > n - done) length = n - done;
    for (uint32_t k = 0; k < length; ++k) {
      const uint8_t c = win[(pos - d - 1) & (kWindow - 1)];
      out[done++] = c;
      win[pos] = c;
      pos = (pos + 1) & (kWindow - 1);
    }
  }
  m_Position = pos;
  if (r.failed) return 0;
  *used = 4 + r.cursor;
  return 1;
}

void CLzCompressor::Compress(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
  out.resize(MaxCompressedSize(n));
  out.resize(CompressRaw(in, uint32_t(n), out.data()));
}

int CLzCompressor::Decompress(const uint8_t* in, size_t avail, size_t* used, std::vector<uint8_t>& out) {
  uint32_t n = 0;
  out.clear();
  *used = 0;
  if (!ReadAnnounced(in, avail, &n)) return 0;
  out.resize(n);
  if (!DecompressRaw(in, avail, used, out.data(), n)) {
    out.clear();
    return 0;
  }
  return 1;
}

namespace {
// Points at `n` bytes of the input from its cursor. Memory streams hold all
// their data in their buffer from offset 0; a file stream's buffer is a
// window, so its bytes are read out into `copy` and the cursor put back.
const uint8_t* StreamBytes(CDataStream& input, size_t n, std::vector<uint8_t>& copy) {
  const uint64_t at = input.GetPosition();
  if (!dynamic_cast<CBufferedStream*>(&input) && input.GetWindowBase() == 0 && at + n <= input.GetCapacity())
    return input.GetData() + size_t(at);
  copy.resize(n);
  if (n) input.Read(copy.data(), n);
  input.Seek(at);
  return copy.data();
}
}  // namespace

void CLzCompressor::Compress(CDataStream& input, CMemoryStream& output) {
  input.Seek(0);
  const size_t n = size_t(input.GetSize());
  if (n > UINT32_MAX) throw SFileIOError("write error");  // the unit's count field cannot hold it
  std::vector<uint8_t> copy;
  const uint8_t* plain = StreamBytes(input, n, copy);
  output.Ensure(MaxCompressedSize(n));
  const uint64_t at = output.GetPosition();
  const size_t m = CompressRaw(plain, uint32_t(n), output.GetData() + size_t(at));
  output.Seek(at + m);
  output.SetEndAtCursor();
}

int CLzCompressor::Decompress(CDataStream& input, CMemoryStream& output) {
  const uint64_t at = input.GetPosition();
  try {
    const size_t avail = size_t(input.GetRemaining());
    std::vector<uint8_t> copy;
    const uint8_t* in = StreamBytes(input, avail, copy);
    uint32_t n = 0;
    size_t used = 0;
    if (ReadAnnounced(in, avail, &n)) {
      output.Reset(n);
      if (DecompressRaw(in, avail, &used, output.GetData(), n)) {
        output.Seek(n);
        output.SetEndAtCursor();
        input.Seek(at + used);
        return 1;
      }
    }
  } catch (const SFileIOError&) {
  }
  output.Reset(0);
  try {
    input.Seek(at);
  } catch (const SFileIOError&) {
  }
  return 0;
}
