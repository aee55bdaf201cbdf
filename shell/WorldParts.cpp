/*
 * Forwards the tick's calls to g_WorldServer and g_WorldClient; the one state kept here is the
 * count of client steps.
 */
#include "shell/WorldParts.h"

#include "world/WorldClient.h"
#include "world/WorldServer.h"

int CServerWorldPart::Segment() { return g_WorldServer.Segment(); }

int CClientWorldPart::Segment() {
  // Counted before the step runs, so the step in progress is included, whatever it returns.
  ++segments;
  return g_WorldClient.Segment();
}
bool CClientWorldPart::IsInPlay() { return g_WorldClient.IsInPlay(); }
bool CClientWorldPart::IsConnectionLost() { return g_WorldClient.IsConnectionLost(); }
bool CClientWorldPart::PollPacketWaiting() { return g_WorldClient.UpdateDriversAndPeek(); }
int CClientWorldPart::PollPacketCount() { return g_WorldClient.UpdateDriversAndCount(); }
bool CClientWorldPart::IsPaused() { return g_WorldClient.m_Paused != 0; }
int CClientWorldPart::GetStepCounter() { return g_WorldClient.m_StepCounter; }
