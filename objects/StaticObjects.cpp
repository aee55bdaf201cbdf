/*
 * Each destructor names CMapObject::Destroy explicitly, so no virtual dispatch occurs.
 */
#include "objects/StaticObjects.h"

CTree::~CTree() { CMapObject::Destroy(); }
CBuilding::~CBuilding() { CMapObject::Destroy(); }
CStone::~CStone() { CMapObject::Destroy(); }
CStuffObject::~CStuffObject() { CMapObject::Destroy(); }
