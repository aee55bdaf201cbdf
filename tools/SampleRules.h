#pragma once
// The sample content's spell and item databases, which the sample rule archive
// (tools/SampleRuleDatabases.h) holds: one spell prototype ("heal"), and the
// materials and shapes that the hero's kit, loot and the camp's instructions need.
#include "tools/ItemDbWriter.h"
#include "tools/ResWriter.h"
#include "tools/SpellDbWriter.h"

CSpellDbWriter SampleSpells();
CItemDbWriter SampleItems();
// The network game's items: the sample's, then the player heroes' kit that
// only it has (the weapon "dagger" and the quick item "healing potion").
CItemDbWriter SampleNetworkItems();
// Adds "spells.sdb" and "items.idb" of the sample to the archive.
void AddSampleSpellsAndItems(CResWriter& archive);
// The same with the network game's items.
void AddSampleNetworkSpellsAndItems(CResWriter& archive);
