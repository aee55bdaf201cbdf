#pragma once
// A set of object tiles being built for one object or area, found by cell
// through 16 chains.
#include <cstdint>
#include <vector>

#include "foundation/Vector.h"

class CAIMap;

struct SAITileEntry {
  int32_t x = 0;
  int32_t y = 0;
  int32_t bottom = 0;  // height units
  int32_t top = 0;
  uint8_t type = 0;
  uint8_t transparency = 0;
  uint8_t edge = 0;
  uint8_t spare = 0;
  int32_t next = -1;
};
static_assert(sizeof(SAITileEntry) == 24);

inline SAITileEntry MakeTileEntry(int x, int y, int bottom, int top, int type, int transparency) {
  SAITileEntry e;
  e.x = x;
  e.y = y;
  e.bottom = bottom;
  e.top = top;
  e.type = uint8_t(type);
  e.transparency = uint8_t(transparency);
  return e;
}

struct SAITileSet {
  std::vector<SAITileEntry> entries;
  int32_t heads[16];
  bool chained = true;

  SAITileSet() { Clear(); }
  // Empties the set; the chain heads start again at -1.
  void Clear();
  // Raises the cell's top (its type and class to the smaller), or starts an
  // entry with bottom 2147483647.
  void AddTop(int x, int y, int top, int type, int transparency);
  // Lowers the cell's bottom, or starts an entry with top 0.
  void AddBottom(int x, int y, int bottom, int type, int transparency);
  // The entry of a cell, or null (chained sets only).
  SAITileEntry* Find(int x, int y);
  // min x, max x, min y, max y, from (100000, 0, 100000, 0).
  void GetBounds(int& x0, int& x1, int& y0, int& y1) const;
  // The hazard disc of a spell area: bottom 0, top 1, type 3, class 3.
  void MakeDisc(const CAIMap& map, const Vec3& centre, float radius);
  // The disc cut to a sector along the horizontal part of the direction.
  void MakeSector(const CAIMap& map, const Vec3& centre, float width, const Vec3& direction);

 private:
  static int Chain(int x, int y) { return uint8_t(x + y) & 15; }
  SAITileEntry& Append(int x, int y, int bottom, int top, int type, int transparency);
  void MakeShape(const CAIMap& map, const Vec3& centre, float radius, bool sector, float width, const Vec3& direction);
};
