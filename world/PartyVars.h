#pragma once
// Party variables as the session and the client world read them: an absent
// variable reads 0, and setting 0 removes it, so that saves carry only the
// variables that mean something.
#include "net/Party.h"

float PartyVar(const CParty& party, const char* name);
void SetPartyVar(CParty& party, const char* name, float value);
