#pragma once
// One changed channel of a plain map object (a stone), for the replication
// benchmarks: 0 statistics, 1 visual parameters, 2 placement, 3 effects.
#include "objects/MapObject.h"
#include "objects/MapObjectHalves.h"

inline void ChangePlainObject(CMapObject& o, int channel, int step) {
  switch (channel % 4) {
    case 0:
      static_cast<CMapObjectServer*>(o.GetHalf())->params.hitPoints = float(900 + step % 100);
      o.MarkChanged(0);
      break;
    case 1:
      o.m_Visual[0] = float(step % 8) * 0.1f;
      o.MarkChanged(1);
      break;
    case 2:
      o.PlacePosition({o.m_Position.x + 0.25f, o.m_Position.y, o.m_Position.z});
      o.MarkChanged(2);
      break;
    default:
      if (o.m_Effects.size() > 3) o.m_Effects.clear();
      o.m_Effects.push_back({uint8_t(9 + step % 5), 16, 100, 1.0f, 0, 0});
      o.MarkChanged(3);
      break;
  }
}
