// The body of the zone-state packet a new client is sent: what the client
// world's zone entry reads back, field for field.
#include <algorithm>

#include "objects/AppearanceTable.h"
#include "objects/Unit.h"
#include "world/ScenarioTable.h"
#include "world/WorldServer.h"

void CWorldServer::WriteZoneEntry(CSave& body) {
  body.Write<int32_t>(m_FrameNumber - 1);
  body.WriteString(m_MapPath.c_str());
  body.WriteString(m_ObjectFilePath.c_str());
  WriteZoneExits(body, m_ZoneExits);
  body.Write<int32_t>(m_CaveSky);
  // The live units, by id, so that two sends of one zone are the same bytes.
  std::vector<int32_t> ids;
  for (const auto& entry : m_LiveObjects.GetMap()) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  CAppearanceTable table;
  for (int32_t id : ids)
    if (const auto* unit = dynamic_cast<const CUnit*>(m_LiveObjects.Lookup(id)); unit) table.AddUnit(*unit);
  table.Write(body);
}
