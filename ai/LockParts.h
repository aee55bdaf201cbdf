#pragma once
// The parts a map object's lock is built from: the AI map builds a lock from
// each part's volume, and a save's reader checks the parts it names.
#include <string>

#include "foundation/Types.h"

class CMapObject;

// The names a non-unit's lock is built from: its server half's parts, else
// its figure's nodes.
const CStringArray& LockPartNames(CMapObject& object);
// The index of the volume of the node of that name, or -1 when the figure
// has none.
int LockPartVolume(CMapObject& object, const std::string& name);
