// The tagged block stream reader on arbitrary bytes: objects re-created from
// the table, their records, and a walk over every field and block of the root.
#include "foundation/TagStream.h"

#include <cstdint>
#include <cstdlib>
#include <unordered_set>

#include "foundation/MemorySave.h"
#include "fuzz/FuzzSeeds.h"

namespace {

std::unordered_set<CFundament*> g_Taken;

void Take(CFundament* object) {
  if (object) g_Taken.insert(object);
}

// Reads a little of everything, as the rule databases do.
class CFuzzRecord : public CFundament {
 public:
  void Serialize(CTagStream& s) override {
    s.Serialize(0, value);
    s.SerializeString(1, name);
    if (!s.IsReading()) {
      // The seeds' records: a reference, a block of references.
      s.WriteObjectRef(2, child);
      s.SerializeMemorySave(3, bytes);
      s.BeginBlock(4);
      s.WriteObjectRef(1, child);
      s.WriteObjectRef(1, this);
      s.EndBlock();
      return;
    }
    Take(s.ReadObjectRef(2));
    s.SerializeMemorySave(3, bytes);
    if (s.BeginBlock(4)) {
      int count = s.CountTags(1);
      for (int k = 1; k <= count && k <= 64; ++k) {
        s.SetOccurrence(k);
        Take(s.ReadObjectRef(1));
      }
      s.EndBlock();
    }
  }
  int32_t value = 0;
  CString name;
  CMemorySave bytes;
  CFuzzRecord* child = nullptr;
};

// Walks every block down to a depth, reading each tag's first field.
void Walk(CTagStream& s, int depth) {
  uint8_t buffer[16];
  for (int tag = 0; tag < 8; ++tag) {
    s.SerializeField(static_cast<uint8_t>(tag), buffer, sizeof(buffer));
    CString text;
    s.SerializeString(static_cast<uint8_t>(tag), text);
    if (text.size() > 10000000) std::abort();
  }
  if (depth == 0) return;
  for (int tag = 0; tag < 4; ++tag) {
    int count = s.CountTags(static_cast<uint8_t>(tag));
    for (int k = 1; k <= count && k <= 8; ++k) {
      s.SetOccurrence(k);
      if (s.BeginBlock(static_cast<uint8_t>(tag))) {
        Walk(s, depth - 1);
        s.EndBlock();
      }
    }
    s.SetOccurrence(1);
  }
}

}  // namespace

// Two records, one naming the other, written by the stream itself, with
// nested blocks of plain fields at the root.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CTagStream::RegisterClass<CFuzzRecord>(1);
  CFuzzRecord leaf, root;
  leaf.value = 7;
  leaf.name = "leaf";
  root.value = -3;
  root.name = "root";
  root.child = &leaf;
  const uint8_t payload[] = {1, 2, 3, 4, 5};
  root.bytes.Write(payload, sizeof(payload));
  CMemorySave out;
  CTagStream stream;
  stream.Open(out, false);
  for (uint8_t tag = 0; tag < 4; ++tag) {
    int32_t field = tag * 100;
    stream.Serialize(tag, field);
    stream.BeginBlock(tag);
    CString text = "text";
    stream.SerializeString(5, text);
    stream.BeginBlock(1);
    stream.Serialize(2, field);
    stream.EndBlock();
    stream.EndBlock();
  }
  stream.WriteObjectRef(1, &root);
  stream.SerializeMemorySave(5, root.bytes);
  stream.Close(out);
  seeds.Add("objects", out.GetBuffer(), out.GetSize());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool registered = [] {
    CTagStream::RegisterClass<CFuzzRecord>(1);
    return true;
  }();
  (void)registered;

  CMemorySave source;
  if (size) source.Write(data, static_cast<uint32_t>(size));
  source.Seek(0);
  CTagStream stream;
  stream.Open(source, true);
  Walk(stream, 3);
  Take(stream.ReadObjectRef(1));
  if (!g_Taken.empty()) FuzzAccepted("objects");
  CMemorySave bytes;
  stream.SerializeMemorySave(5, bytes);
  stream.Close();
  for (CFundament* object : g_Taken) delete object;
  g_Taken.clear();
  return 0;
}
