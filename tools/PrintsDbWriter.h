#pragma once
// Writer of the ground-prints database ("prints.db" in the rule archive): a
// tagged block stream with block 1 the blood table, 2 the foot table and 3
// the fire table. A table holds field 1, its count, then one block of tag 1
// per ground kind in order (kinds without a print: an empty description). A
// description holds field 1 its name, block 2 the day values and block 3 the
// night values (fields 1, 2, 3: alpha, life, fade steps), a foot description
// also block 10 with its three extra floats.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SPrintDesc {
  std::string name;  // empty: no print on this ground kind
  float dayAlpha = 0;
  int32_t dayLife = 0;
  int32_t dayFade = 0;
  float nightAlpha = 0;
  int32_t nightLife = 0;
  int32_t nightFade = 0;
  std::array<float, 3> extra = {};  // foot table only
};

struct SPrintsDb {
  static constexpr size_t kGroundKinds = 16;
  std::array<SPrintDesc, kGroundKinds> blood, foot, fire;

  std::vector<uint8_t> Build() const;
};
