#pragma once
// Writers of the rule databases of the rule archive, each through the
// database's own serialise routines in writing mode, so that writer and
// reader cannot drift. Each answers the entry's bytes; pack them with
// CResWriter under the entry name.
#include <cstdint>
#include <functional>
#include <vector>

class CAckDatabase;
class CLeverDatabase;
class CPerkDatabase;
class CQuestDatabase;
class CTagStream;
class CUnitDatabase;

// The bytes of one writing pass of a tagged block stream.
std::vector<uint8_t> WriteTagStream(const std::function<void(CTagStream&)>& body);

// "Levers.ldb".
std::vector<uint8_t> WriteLeverDatabase(CLeverDatabase& database);
// "perks.pdb".
std::vector<uint8_t> WritePerkDatabase(CPerkDatabase& database);
// "units.udb"; the player-hero block only when there are player heroes.
std::vector<uint8_t> WriteUnitDatabase(CUnitDatabase& database);
// "quests.qdb": the quest table, then the briefing table; a table left out
// is absent from the file.
std::vector<uint8_t> WriteQuestDatabase(CQuestDatabase& database, bool quests = true, bool briefings = true);
// "acks.db".
std::vector<uint8_t> WriteAckDatabase(CAckDatabase& database);
