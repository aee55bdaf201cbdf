#pragma once
// What a unit says: the client's answer to a unit event of the server. The
// phrase is chosen from the acknowledgement database by the unit's player
// prototype and handed to the unit's half, which queues and plays it.
#include <cstdint>

class CUnit;
struct SAckEntry;

// The phrase of an event (event 255 empties the half's queue); null when
// there is none. Events 35-38 also play a crash sound at the unit.
const SAckEntry* PlayUnitAck(CUnit* unit, int32_t event);
// The first phrase of the named list whose phrase name equals `name`, said
// as event 43 when loud, else 42; null when there is none.
const SAckEntry* PlayUnitAckByName(CUnit* unit, const char* name, bool loud);
