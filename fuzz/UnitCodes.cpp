// Appearance codes as a host sends them (channel 5 and the weapon slot of
// channel 6), applied to a client's hero: armour put on and taken off,
// weapons listed and drawn, skins and wounds composed again. Any codes and
// slots end in a dressed or a plain figure, never a crash or a part list
// that grows without end.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/LittleEndian.h"
#include "fuzz/FuzzSeeds.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "objects/UnitDatabase.h"
#include "render/FigureManager.h"
#include "rules/ItemDatabase.h"
#include "tests/render/GeometryFixture.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"
#include "tools/SampleRuleDatabases.h"

namespace {

constexpr size_t kOpSize = 5;  // an operation byte and an int32

// A client world whose hero "unhuma" has a model of plain and armoured
// parts, armour shapes of slots 0-3, a bow and a sword, two materials.
CUnit& Hero() {
  static CUnit* hero = [] {
    static auto* fixture = new CClientWorldFixture;  // lives until the process ends
    if (!fixture->ok) abort();
    g_unitDatabase = SampleUnits();
    g_ItemDatabase.Reset();
    g_ItemDatabase.materials.records.resize(2);
    for (int i = 0; i < 4; ++i) {
      SIDBArmorShape& armour = g_ItemDatabase.armors.records.emplace_back();
      armour.shapeClass = i;
      armour.model = 10 + i;
    }
    for (int32_t weaponClass : {5, 0}) g_ItemDatabase.weapons.records.emplace_back().shapeClass = weaponClass;
    const std::vector<uint8_t> quad = BuildFigFile(geomtest::QuadDesc(0, 0, 1, 1), '8');
    std::vector<std::pair<std::string, std::vector<uint8_t>>> parts;
    for (const char* name : {"hd", "bd", "hp", "hr.00", "rh1", "rh3", "ll1", "hd.armor10", "hr.00.armor10",
                             "bd.armor11", "rh1.armor11", "hp.armor12", "rh3.arrow00"})
      parts.emplace_back(name, quad);
    CResWriter figures;
    const std::vector<uint8_t> model = BuildModelArchive("unhuma", parts, {{"bd", ""}});
    figures.Add("unhuma.mod", model.data(), model.size());
    if (!figures.WriteFile("res\\units.res") || !g_WorldClient.GetFigureManager()->OpenArchive("res\\units.res"))
      abort();
    auto* unit = dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(kCodeHero, 77));
    if (!unit) abort();
    unit->SetUserWord(0);
    unit->m_FigureName = "unhuma";
    unit->AddRef();  // the world's, which lets it go before its managers
    g_WorldClient.AddObject(unit);
    return unit;
  }();
  return *hero;
}

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  auto ops = [](std::vector<std::pair<uint8_t, int32_t>> list) {
    std::vector<uint8_t> bytes;
    for (auto [op, value] : list) {
      bytes.push_back(op);
      for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(uint32_t(value) >> (8 * b)));
    }
    return bytes;
  };
  seeds.Add("codes", ops({{0, 0 << 16}, {0, 1 << 16 | 1}, {1, 1}, {3, 2 << 16}, {2, 0}, {2, 1}, {5, 0}}));
  seeds.Add("codes", ops({{4, 0}, {2, 0}, {6, 0}, {1, 0}, {7, 1 << 16 | 1}, {2, -1}}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  CUnit& unit = Hero();
  auto* half = dynamic_cast<CUnitClientSpecific*>(unit.GetUnitHalf());
  if (!half) abort();
  half->Create();
  for (size_t at = 0; at + kOpSize <= size; at += kOpSize) {
    const int32_t value = FromLittle<int32_t>(data + at + 1);
    int32_t codes[7];
    for (int i = 0; i < 7; ++i) codes[i] = int32_t(uint32_t(value) + (uint32_t(i) << 16));
    switch (data[at] % 8) {
      case 0: half->ArmourPut(value); break;
      case 1: half->ArmourRecompute(value); break;
      case 2: half->SelectWeapon(value); break;
      case 3: half->SetArmourCodes(codes, 7); break;
      case 4: half->SetWeaponCodes(codes, 4); break;
      case 5: half->InventoryChanged(); break;
      case 6:
        for (SUnitPartInfo& part : unit.info.parts) {
          part.state = value & 3;
          part.hitPoints = int16_t(value >> 8);
          part.maxHitPoints = int16_t(value >> 16);
        }
        half->RebuildWounds();
        break;
      default:
        half->AddWeaponCode(value);
        half->RemoveWeaponCode(value ^ 1);
        break;
    }
    // Each name is worn once at the most: the figure never grows past the model.
    if (unit.m_Parts.size() > 32) abort();
  }
  if (size % kOpSize == 0) FuzzAccepted("codes");
  return 0;
}
