#pragma once
// Writer of the AI information archive "aiinfo.res": "tileDesc.reg" with one
// section per ground kind ("0" to "15", every key written) and "normal.dat"
// (4096 zero bytes).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SAITileKindDesc {
  std::string name;
  int32_t speed = -1;
  int32_t costMul = 1;
  // Percent.
  int32_t stepLook = 100;
  int32_t stepSmell = 100;
  int32_t stepSound = 100;
};

class CAIInfoWriter {
 public:
  static constexpr size_t kNormalTableSize = 4096;

  std::array<SAITileKindDesc, 16> kinds;

  // The sample kinds: their cost multipliers span every cost row of the cell
  // rating (below 2, 2, 3-9, 10-34, 35 and above) and kind 15 is impassable
  // (above 70).
  static CAIInfoWriter Sample();

  std::vector<uint8_t> BuildTileDesc() const;
  std::vector<uint8_t> Build() const;
  bool WriteFile(const std::string& path) const;
};
