// The scenario-table reader fed arbitrary texts: the input is cut at its first
// NUL into "map.txt" and "map-LMP.txt". Whatever it reads, every ostel's zone
// list must name zones in the table, in rising order.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/TextReader.h"
#include "world/ScenarioTable.h"
#include "fuzz/FuzzSeeds.h"

// The sample's two tables.
void FuzzSeeds(CFuzzSeeds& seeds) {
  std::string both = FindSampleText("map.txt");
  both += '\0';
  both += FindSampleText("map-LMP.txt");
  seeds.AddText("table", both);
}

namespace {

class CFuzzTexts : public CTextReader {
 public:
  std::string first, second;

 protected:
  const char* LookupText(const char* name, int32_t* size) override {
    const std::string* text = std::string(name) == "map.txt" ? &first : &second;
    *size = static_cast<int32_t>(text->size());
    return text->data();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  CFuzzTexts texts;
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  texts.first = all.substr(0, cut);
  if (cut != std::string::npos) texts.second = all.substr(cut + 1);

  CScenarioTable table;
  table.Load(texts);
  if (!table.m_Zones.empty()) FuzzAccepted("table");
  for (const SScenarioOstel& ostel : table.m_Ostels) {
    int32_t previous = -1;
    for (int32_t index : ostel.zones) {
      if (index <= previous || index >= static_cast<int32_t>(table.m_Zones.size())) abort();
      if (table.m_Zones[index].ostel != ostel.name) abort();
      previous = index;
    }
  }
  for (SScenarioZone& zone : table.m_Zones) {
    SScenarioZone* found = table.FindZone(zone.name.c_str());
    if (!found || found > &zone) abort();
    for (const SZoneExit& exit : zone.exits) (void)exit.ContainsPoint(1.0f, 2.0f);
  }
  return 0;
}
