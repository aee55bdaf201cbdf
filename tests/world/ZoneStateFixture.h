#pragma once
// The stone zone (CServerWorkFolder::MakeStoneZone(2)), new in the world,
// given a change of every kind a zone state keeps: a second object file, a moved and named
// door with an effect and a change not sent yet, a removed object, water,
// a start point, relations, the frame and the wind. The clock is left to
// the caller. No test framework here, so that fuzz targets can use it too.
#include "objects/MapObject.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "world/WorldServer.h"

// False when the second object file did not load.
inline bool ChangeStoneZone(CWorldServer& world) {
  world.SetZoneMode(CWorldServer::kZoneGame);
  if (world.LoadMap("other.mob") != 1) return false;
  CMapObject* door = world.FindObject(101);
  if (!door) return false;
  door->PlacePosition({33.0f, 44.0f, 1.0f});
  door->SetScriptName("door");
  world.m_AlwaysSent.SetAt(101, door);
  door->AddSpellEffect(MakeSpellEffect(12, 16, 50));
  door->FlushUpdateAndNotify();
  door->MarkChanged(1);  // a change not sent yet
  world.RemoveObject(103);
  world.m_WaterLevels.push_back({7, 3, 1.5f, 0.25f});
  world.m_StartPoints[2] = {1, 40, 5.0f, 6.0f};
  world.m_Diplomacy.Set(2, 3, CDiplomacy::kHostile, 0);
  world.m_FrameNumber = 321;
  world.SetWind({0, 1, 0}, 0.75f);
  return true;
}
