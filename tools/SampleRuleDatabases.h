#pragma once
// The sample content's rule databases, as descriptions that the databases'
// own writers turn into entries of "database.res": perks, units, spells and
// items (tools/SampleRules.h), levers and acknowledgement phrases. Every
// top-level block is written, even empty.
#include <string>

class CAckDatabase;
class CLeverDatabase;
class CPerkDatabase;
class CQuestDatabase;
class CResWriter;
class CUnitDatabase;

// Perk groups for the eight skills; no perk records yet.
CPerkDatabase SamplePerks();
// No quests or briefings yet: both tables are written, empty.
CQuestDatabase SampleQuests();
// Part types "head", "body", "hand" and "leg"; kinds "human" (50, figure
// "unhuma") and "beast" (51, "unbeast"); prototypes "Human Hero", "Beast" and
// "Townsman"; one player hero.
CUnitDatabase SampleUnits();
// The network game's units: the sample's, a kind "human female" (figure
// "unhufe") with the prototype "Human Heroine", and player-hero records for
// "Human Hero" and "Human Heroine" with their starting weapons, quick items
// and spells.
CUnitDatabase SampleNetworkUnits();

// The door and the lever of the sample's first zone.
CLeverDatabase SampleLevers();

// Adds "perks.pdb", "quests.qdb", "units.udb", "spells.sdb", "items.idb", "Levers.ldb" and "acks.db".
void AddSampleRuleDatabases(CResWriter& archive);
// The network games' rule archive: "perks.pdb", "units.udb", "spells.sdb" and "items.idb".
void AddSampleNetworkRuleDatabases(CResWriter& archive);
// The sample "database.res" (new file, then rename); false when it cannot be
// written.
bool WriteSampleDatabaseArchive(const std::string& path);
// The sample "databaseLMP.res" the same way.
bool WriteSampleNetworkDatabaseArchive(const std::string& path);
