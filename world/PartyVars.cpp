/*
 * Reads and writes a party's named float variables, treating a null name as the empty name.
 */
#include "world/PartyVars.h"

float PartyVar(const CParty& party, const char* name) { return party.m_Variables.Get(name ? name : ""); }

void SetPartyVar(CParty& party, const char* name, float value) {
  if (value == 0.0f)
    party.m_Variables.Remove(name ? name : "");
  else
    party.m_Variables.Set(name ? name : "", value);
}
