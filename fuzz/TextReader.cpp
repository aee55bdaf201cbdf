// Text reader over arbitrary bytes: captions, tokens, fields, comment skipping
// and the scenario tables' directive walk, under a single- and a double-byte
// code page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/CaptionFormat.h"
#include "foundation/TextReader.h"
#include "platform/CodePage.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"

// The sample's scenario tables (the campaign's under both code pages) and its
// zone list.
void FuzzSeeds(CFuzzSeeds& seeds) {
  const char* table = FindSampleText("map.txt");
  const char* zones = FindSampleText("zones.txt");
  seeds.Add("text", 0, table, strlen(table));
  seeds.Add("text", 1, table, strlen(table));
  seeds.Add("text", 0, zones, strlen(zones));
  const char* network = FindSampleText("map-LMP.txt");
  seeds.Add("text", 0, network, strlen(network));
  // The texts and captions the interface reads from texts.res, as stored.
  for (const SSampleSeed& entry : SampleTextEntries()) seeds.Add("text", 0, entry.bytes.data(), entry.bytes.size());
}

namespace {

class BufferReader : public CTextReader {
 public:
  BufferReader(const char* data, int32_t size) : m_Data(data), m_Size(size) {}

 protected:
  const char* LookupText(const char* /*name*/, int32_t* size) override {
    *size = m_Size;
    return m_Data;
  }

 private:
  const char* m_Data;
  int32_t m_Size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 16)) return 0;
  plat::SelectCodePage((data[0] & 1) ? "japanese" : "english");
  // The text lives in its own allocation so that any read past it is caught.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  char* copy = new char[text.size() + 1];
  text.copy(copy, text.size());
  BufferReader r(copy, static_cast<int32_t>(text.size()));

  CString s;
  CStringArray fields;
  r.FindString("any", s);
  (void)FormatCaption(s, {"a", "b", int32_t{3}});
  TrimRightChars(s, "\r\n ");

  // Scenario tables: walk the directives and read each one's data lines.
  if (r.OpenText("t")) {
    for (int guard = 0; guard < 100000 && r.FindLine(nullptr); ++guard) {
      r.ReadLineFields(fields, 1);
      while (!r.AtEnd()) {
        CString tok;
        r.ReadToken(tok);
        if (!tok.empty() && tok[0] == '#') break;
        r.ReadLineFields(fields, 1);
      }
    }
  }
  if (r.OpenText("t")) {
    FuzzAccepted("text");
    r.FindLine("zone name");
    r.FindLine("#zone");
    while (r.ReadLine(s, 1)) {
    }
  }
  if (r.OpenText("t")) {
    while (r.ReadBlock(s, 1) && r.NextLine()) {
    }
  }
  delete[] copy;
  return 0;
}
