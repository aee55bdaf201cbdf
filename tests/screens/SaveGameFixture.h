#pragma once
// What the save tests share: the running game's party handed to the client
// world, as the server's party packet brings it, with its game time.
#include <gtest/gtest.h>

#include "rules/PartyRoster.h"
#include "world/PartyVars.h"
#include "world/WorldClient.h"

inline void GivePartyToClient(float gameHours) {
  CParty party;
  g_PartyRoster.RestoreParty(party);
  SetPartyVar(party, "gtime", gameHours);
  ASSERT_NE(g_WorldClient.GetLocalPlayer(), nullptr);
  g_WorldClient.GetLocalPlayer()->m_Party.CopyFrom(party);
}
