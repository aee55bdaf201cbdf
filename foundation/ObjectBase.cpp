/*
 * Supplies the default Serialize, which leaves object and stream untouched.
 */
#include "foundation/ObjectBase.h"

void CFundament::Serialize(CTagStream&) {}
