/*
 * Builds copying, headers, strings, differences and chunk search on the virtual Read, Write, Seek
 * and size calls of a stream. Bulk data passes through small stack buffers or, for differences,
 * whole in-memory copies. WriteDiff and ApplyDiff are a pair: the second replays against the base
 * the groups that the first wrote.
 */
#include "foundation/Save.h"

#include <cctype>
#include <vector>

// Writes at this stream's current position, without clearing or rewinding it first. The source is
// left at its end with mode 1.
void CSave::CopyFrom(CSave& source) {
  source.Seek(0);
  source.mode = 1;
  mode = 0;
  uint8_t piece[1024];
  for (;;) {
    uint32_t got = source.Read(piece, sizeof(piece));
    if (got == 0) break;
    Write(piece, got);
  }
}

void CSave::WriteHeader(int32_t tag, int32_t formatVersion) {
  Write<int32_t>(tag);
  Write<int32_t>(formatVersion);
  version = formatVersion;
}

// The version is set only when accepted; a refused header leaves it as it was, though the bytes
// read are consumed.
bool CSave::ReadCheckedHeader(int32_t tag, int32_t highest, int32_t lowest) {
  if (Read<int32_t>() != tag) return false;
  int32_t v = Read<int32_t>();
  if (v > highest || v < lowest) return false;
  version = v;
  return true;
}

// The text should hold no zero byte, since the readers stop at the first one.
void CSave::WriteString(std::string_view text) {
  Write(text.data(), static_cast<uint32_t>(text.size()));
  uint8_t zero = 0;
  Write(&zero, 1);
}

void CSave::ReadString(char* buffer, int size) {
  if (size < 1) return;
  for (int i = 0; i < size; ++i) {
    char c = 0;
    if (Read(&c, 1) == 0) c = 0;
    buffer[i] = c;
    if (c == 0) break;
  }
  // Without a zero in the first size bytes, the last one read is overwritten: size 4 on "abcdef"
  // gives "abc", and the next read starts at "e".
  buffer[size - 1] = 0;
}

CString CSave::ReadCString() {
  CString text;
  ReadCStringInto(text);
  return text;
}

void CSave::ReadCStringInto(CString& text) {
  text.clear();
  for (;;) {
    char c = 0;
    if (Read(&c, 1) == 0 || c == 0) break;
    text.push_back(c);
  }
}

namespace {

// Reads the whole of a stream from its start.
std::vector<uint8_t> ReadAll(CSave& stream) {
  stream.Seek(0);
  std::vector<uint8_t> bytes(stream.GetSize());
  uint32_t got = bytes.empty() ? 0 : stream.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  bytes.resize(got);
  return bytes;
}

}  // namespace

// Base 1 2 3 4 against 1 9 9 4 gives 1 2 9 9 1 0: one equal, two changed (9 9), one equal, none
// changed. Streams of unequal size write nothing.
void CSave::WriteDiff(CSave& base, CSave& changed) {
  if (base.GetSize() != changed.GetSize()) return;
  std::vector<uint8_t> a = ReadAll(base);
  std::vector<uint8_t> b = ReadAll(changed);
  size_t n = a.size() < b.size() ? a.size() : b.size();

  // Built in memory and written once; the layout is that of patching each
  // changed count in place as its bytes come.
  std::vector<uint8_t> out;
  out.reserve(n / 4 + 16);
  bool inEqualRun = true;
  int count = 0;
  size_t countPlace = 0;
  for (size_t i = 0; i < n; ++i) {
    bool equal = a[i] == b[i];
    if (inEqualRun) {
      if (equal) {
        // A count must fit one byte, so the 256th equal byte closes a group of 255 equal and 0
        // changed, and counts as the first of the next run.
        if (++count == 256) {
          out.push_back(255);
          out.push_back(0);
          count = 1;
        }
      } else {
        out.push_back(static_cast<uint8_t>(count));
        countPlace = out.size();
        out.push_back(1);
        out.push_back(b[i]);
        inEqualRun = false;
        count = 1;
      }
    } else if (!equal) {
      // The full run already has 255 in its count place; a new group with 0 equal bytes carries on
      // with this byte.
      if (++count == 256) {
        out.push_back(0);
        countPlace = out.size();
        out.push_back(1);
        count = 1;
      }
      out.push_back(b[i]);
      out[countPlace] = static_cast<uint8_t>(count);
    } else {
      inEqualRun = true;
      count = 1;
    }
  }
  // A closing equal run still needs its changed count, here 0, to complete the group.
  if (inEqualRun) {
    out.push_back(static_cast<uint8_t>(count));
    out.push_back(0);
  }
  Write(out.data(), static_cast<uint32_t>(out.size()));
}

int CSave::ApplyDiff(CSave& base, CSave& difference) {
  std::vector<uint8_t> from = ReadAll(base);
  size_t n = from.size();
  Seek(0);
  size_t done = 0;
  // Holds the largest run a one-byte count can describe.
  uint8_t changedBytes[255];
  while (done < n) {
    uint8_t equal = 0;
    if (difference.Read(&equal, 1) == 0) return 0;
    if (equal > n - done) return 0;
    Write(from.data() + done, equal);
    done += equal;
    uint8_t changed = 0;
    // A difference may end after an equal count; the final test then decides whether the base was
    // covered.
    if (difference.Read(&changed, 1) == 0) break;
    if (changed > n - done) return 0;
    if (difference.Read(changedBytes, changed) != changed) return 0;
    Write(changedBytes, changed);
    done += changed;
  }
  return done == n ? 1 : 0;
}

bool CSaveChunk::Find(int32_t tag, CSave& target) {
  CSave& source = m_Source;
  source.Seek(0);
  source.mode = 1;
  uint32_t total = source.GetSize();
  uint8_t piece[1024];
  for (;;) {
    uint32_t at = source.GetPosition();
    // Position is compared first because the unsigned subtraction would wrap past the end.
    if (at > total || total - at < 8) break;
    int32_t chunkTag = 0;
    uint32_t chunkSize = 0;
    if (!source.Read(chunkTag) || !source.Read(chunkSize)) break;
    // A size that cannot hold its own header or runs past the data is damage.
    if (chunkSize < 8 || chunkSize - 8 > total - at - 8) break;
    // Every chunk is copied, matching or not, which also moves the source to the next header;
    // hence the Clear after a failed search.
    target.Clear();
    target.mode = 0;
    uint32_t left = chunkSize - 8;
    bool whole = true;
    while (left > 0) {
      uint32_t want = left < sizeof(piece) ? left : static_cast<uint32_t>(sizeof(piece));
      uint32_t got = source.Read(piece, want);
      target.Write(piece, got);
      if (got != want) {
        whole = false;
        break;
      }
      left -= got;
    }
    target.Seek(0);
    if (!whole) break;
    if (chunkTag == tag) return true;
  }
  target.Clear();
  return false;
}

bool IsPrintableString(const char* text, int maxLength, int minLength) {
  for (int i = 0; i < maxLength; ++i) {
    // isprint is defined only for unsigned char values and EOF, so a negative char must not reach
    // it.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0) return i >= minLength;
    if (!std::isprint(c)) return false;
  }
  return true;
}
