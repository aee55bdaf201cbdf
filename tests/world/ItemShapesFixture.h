#pragma once
// Item shapes for the appearance tests: armour shapes 0-3 of slots 0-3 with
// models 10-13 (shape 1, closed body armour, hides the wounds under it), one
// sword of model 4 and one material; the previous database returns after.
#include "rules/ItemDatabase.h"

struct SItemShapes {
  CItemDatabase saved = g_ItemDatabase;
  SItemShapes() {
    g_ItemDatabase.Reset();
    g_ItemDatabase.materials.records.resize(1);
    g_ItemDatabase.materials.records[0].code = "ir";
    g_ItemDatabase.armors.records.resize(4);
    for (int i = 0; i < 4; ++i) {
      g_ItemDatabase.armors.records[size_t(i)].shapeClass = i;
      g_ItemDatabase.armors.records[size_t(i)].model = 10 + i;
      g_ItemDatabase.armors.records[size_t(i)].value23 = i == 1 ? 0 : 1;
    }
    g_ItemDatabase.weapons.records.resize(1);
    g_ItemDatabase.weapons.records[0].shapeClass = 0;
    g_ItemDatabase.weapons.records[0].model = 4;
  }
  ~SItemShapes() { g_ItemDatabase = saved; }
};
