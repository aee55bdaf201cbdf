#pragma once
#include "ai/AIMap.h"
#include "objects/MapObject.h"
#include "world/WorldServer.h"

// Takes an object out of the AI object grid and switches the region graph's
// refresh off for the length of a search; both come back on every path.
class CSearchScope {
 public:
  CSearchScope(CWorldServer* world, CMapObject* object) : m_Map(world ? &world->m_AIMap : nullptr), m_Object(object) {
    if (!m_Map) return;
    m_Refresh = m_Map->GetRefreshFlag();
    m_Map->SetRefreshFlag(false);
    m_Lifted = object && m_Map->Objects().RemoveObject(object);
  }
  ~CSearchScope() {
    if (!m_Map) return;
    if (m_Lifted) m_Map->Objects().AddObject(m_Object);
    m_Map->SetRefreshFlag(m_Refresh);
  }
  CSearchScope(const CSearchScope&) = delete;
  CSearchScope& operator=(const CSearchScope&) = delete;

 private:
  CAIMap* m_Map;
  CMapObject* m_Object;
  bool m_Refresh = false;
  bool m_Lifted = false;
};
