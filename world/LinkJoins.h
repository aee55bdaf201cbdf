#pragma once
// How often one chat link may open a new game connection on the host.
#include <cstdint>

class CConnection;

// New connections one chat link may open within a window of server steps
// (about a minute at 55 ms a step). A joiner opens one for each zone it
// enters, and entering a zone takes seconds, so only a peer that keeps
// rejoining meets it.
constexpr int32_t kMaxJoinsPerLink = 8;
constexpr int32_t kJoinWindowSteps = 1100;

// Whether the host makes a player of the connection at server step `step`:
// false (logged, the connection ended, its link kicked) when its chat link
// opened too many of late. Other connections are always admitted.
bool AdmitLinkJoin(CConnection* connection, int32_t step);
