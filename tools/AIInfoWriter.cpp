/*
 * Turns the sixteen ground kinds into one registry image, packs it with a zero-filled table into
 * an archive, and can write that to disk. Sample fills the kinds; the building methods only read
 * them. WriteFile calls Build, which calls BuildTileDesc, and nothing is cached, so each call
 * reflects the current values.
 */
#include "tools/AIInfoWriter.h"

#include "platform/Files.h"
#include "tools/RegWriter.h"
#include "tools/ResWriter.h"

CAIInfoWriter CAIInfoWriter::Sample() {
  CAIInfoWriter w;
  const struct {
    const char* name;
    // The rows below rely on this order, with costMul before speed, while SAITileKindDesc declares
    // speed first: "mud", 5, 70 means cost 5 and speed 70.
    int32_t costMul, speed, look, smell, sound;
  } table[16] = {
      {"grass", 1, 100, 100, 100, 80},  {"road", 1, 110, 100, 100, 100},   {"sand", 2, 90, 100, 110, 60},
      {"mud", 5, 70, 100, 130, 90},     {"shallows", 2, 80, 100, 50, 120}, {"scree", 20, 60, 100, 100, 140},
      {"brush", 3, 85, 80, 120, 110},   {"bridge", 1, 100, 100, 100, 130}, {"rock", 1, 100, 100, 90, 120},
      {"snow", 10, 75, 100, 100, 70},   {"ice", 35, 50, 100, 80, 100},     {"swamp", 40, 50, 90, 150, 100},
      {"floor", 1, 100, 100, 100, 100}, {"carpet", 1, 100, 100, 100, 40},  {"rubble", 9, 70, 100, 100, 150},
      {"abyss", 100, 0, 100, 100, 100},
  };
  for (int i = 0; i < 16; ++i) {
    w.kinds[i].name = table[i].name;
    w.kinds[i].costMul = table[i].costMul;
    w.kinds[i].speed = table[i].speed;
    w.kinds[i].stepLook = table[i].look;
    w.kinds[i].stepSmell = table[i].smell;
    w.kinds[i].stepSound = table[i].sound;
  }
  return w;
}

std::vector<uint8_t> CAIInfoWriter::BuildTileDesc() const {
  CRegWriter reg;
  for (int i = 0; i < 16; ++i) {
    // The array index becomes the section name, so reordering kinds renumbers them in the file.
    const std::string section = std::to_string(i);
    const SAITileKindDesc& k = kinds[i];
    reg.SetString(section, "Name", k.name);
    reg.SetInt(section, "Speed", k.speed);
    reg.SetInt(section, "CostMul", k.costMul);
    reg.SetInt(section, "StepLook", k.stepLook);
    reg.SetInt(section, "StepSmell", k.stepSmell);
    reg.SetInt(section, "StepSound", k.stepSound);
  }
  return reg.Build();
}

std::vector<uint8_t> CAIInfoWriter::Build() const {
  CResWriter res;
  // Both buffers outlive res.Build(), so the pointers given to Add stay valid until the archive is
  // made.
  const std::vector<uint8_t> tileDesc = BuildTileDesc();
  const std::vector<uint8_t> normals(kNormalTableSize, 0);
  res.Add("tileDesc.reg", tileDesc.data(), tileDesc.size());
  res.Add("normal.dat", normals.data(), normals.size());
  return res.Build();
}

bool CAIInfoWriter::WriteFile(const std::string& path) const {
  const std::vector<uint8_t> image = Build();
  return plat::WriteWholeFile(path, image.data(), image.size());
}
