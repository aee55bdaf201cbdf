// The tutorial table file ("config\tutorial.ini") read as any text: the table
// the owner keeps must write out and read back to itself.
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzSeeds.h"
#include "interface/Interface3D.h"

void FuzzSeeds(CFuzzSeeds& seeds) { seeds.AddText("table", "mission 2\ncamp 0\r\nbase 11 extra\nlonely\n"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  CInterface3D owner;
  owner.ReadTutorialTable(reinterpret_cast<const char*>(data), size);
  if (!owner.m_TutorialTable.empty()) FuzzAccepted("table");
  const CString written = owner.WriteTutorialTable();
  CInterface3D again;
  again.ReadTutorialTable(written.data(), written.size());
  if (again.m_TutorialTable != owner.m_TutorialTable) abort();
  return 0;
}
