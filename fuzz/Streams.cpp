// The stream readers on arbitrary bytes: memory blocks, strings, a
// difference applied to a base, a chunk search, the variable table, and the
// data-stream blocks and bits (whose errors end at the guard).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/BitStream.h"
#include "foundation/DataStream.h"
#include "foundation/GlobalVarTable.h"
#include "foundation/MemorySave.h"
#include "foundation/ScrambledBuffer.h"
#include "foundation/StreamGuard.h"
#include "fuzz/FuzzSeeds.h"

// Blocks of both length forms, each followed by its strings, as the memory
// stream writes them; then a variable table.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CMemorySave out;
  for (uint32_t length : {5u, 300u}) {
    CMemorySave block;
    for (uint32_t i = 0; i < length; ++i) block.Write(&i, 1);
    out.WriteLengthPrefixed(block);
    out.WriteString("zone1");
    out.WriteString("a bounded string longer than sixteen");
  }
  CGlobalVarTable table;
  table.Set("gold", 12.5f);
  table.Set("quest", 3);
  table.Save(out);
  seeds.Add("blocks", out.GetBuffer(), out.GetSize());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  CMemorySave input;
  if (size) input.Write(data, static_cast<uint32_t>(size));

  // Blocks, each followed by a string and a bounded string.
  input.Seek(0);
  CMemorySave block;
  char text[16];
  for (int i = 0; i < 64 && input.GetRemaining() > 0; ++i) {
    if (!input.ReadBlock(block)) break;
    FuzzAccepted("blocks");
    input.ReadCString();
    input.ReadString(text, sizeof(text));
  }

  // The first half as a base, the rest as its difference.
  CMemorySave base, difference, out;
  size_t half = size / 2;
  if (half) base.Write(data, static_cast<uint32_t>(half));
  if (size > half) difference.Write(data + half, static_cast<uint32_t>(size - half));
  difference.Seek(0);
  if (out.ApplyDiff(base, difference) && out.GetSize() != base.GetSize()) __builtin_trap();

  CMemorySave chunk;
  CSaveChunk(input).Find(static_cast<int32_t>(size), chunk);

  input.Seek(0);
  CGlobalVarTable table;
  table.Load(input);

  CString scrambled;
  CScrambledBuffer::ReadString(data, size, scrambled);

  GuardStreamErrors([&] {
    CFixedMemStream s(data, size);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 16; ++i) s.ReadBlock(bytes);
  });
  GuardStreamErrors([&] {
    CFixedMemStream s(data, size);
    CBitStream bits;
    bits.AttachBuffered(s, 0);
    for (int i = 0; i < 4096; ++i) {
      uint32_t count = bits.ReadBits(3);
      if (bits.ReadBit())
        bits.ReadByte();
      else
        bits.ReadBits(static_cast<int>(count));
    }
  });
  return 0;
}
