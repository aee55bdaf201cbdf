#pragma once
// Writers of the rule databases of the rule archive, each through the
// database's own serialise routines in writing mode, so that writer and
// reader cannot drift. Each answers the entry's bytes; pack them with
// CResWriter under the entry name.
#include <cstdint>
#include <vector>

class CLeverDatabase;
class CPerkDatabase;

// "Levers.ldb".
std::vector<uint8_t> WriteLeverDatabase(CLeverDatabase& database);
// "perks.pdb".
std::vector<uint8_t> WritePerkDatabase(CPerkDatabase& database);
