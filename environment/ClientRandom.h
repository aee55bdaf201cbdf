#pragma once
// The random state an environment effect draws from: the client world's own
// ISAAC state, so that drawing never moves the rules' generator.
#include "foundation/Isaac.h"

class CBaseManager;

// The state a test gave, else the manager's world's own, else one of the
// process (a manager without a world is never part of the game).
SIsaacState& ClientRandom(const CBaseManager& manager, SIsaacState* given);
