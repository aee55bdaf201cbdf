/*
 * Gives the caller an empty connection list, whatever it held before.
 */
#include "world/AutoplayNetDriver.h"

void CAutoplayNetDriver::TakeConnections(CConnectionList& list) { list.clear(); }
