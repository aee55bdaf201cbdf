#include "tools/SampleRuleDatabases.h"

#include "objects/AckDatabase.h"
#include "objects/LeverDatabase.h"
#include "objects/PerkDatabase.h"
#include "objects/UnitDatabase.h"
#include "rules/QuestDatabase.h"
#include "tools/ResWriter.h"
#include "tools/RuleDatabaseWriter.h"
#include "tools/SampleRules.h"

namespace {

void Add(CResWriter& archive, const char* name, const std::vector<uint8_t>& bytes) {
  archive.Add(name, bytes.data(), bytes.size());
}

// A kind whose six body parts are flesh: head, body, hands, legs.
SUnitKind Kind(const char* name, int32_t typeCode, const char* figure, const char* sounds) {
  SUnitKind kind;
  kind.name = name;
  kind.typeCode = typeCode;
  kind.viewAngle = 120;
  kind.figureName = figure;
  kind.soundFolder = sounds;
  kind.soundNames = {std::string(sounds) + "\\attack", std::string(sounds) + "\\hit", std::string(sounds) + "\\death"};
  kind.sizeFactor = 1.0f;
  kind.idleSoundChance = 10;
  kind.attackSoundChance = 50;
  kind.footprint = -1;
  const float shares[6] = {0.1f, 0.4f, 0.1f, 0.1f, 0.15f, 0.15f};
  for (int i = 0; i < 6; ++i) {
    kind.bodyParts[i].partTypeName = "flesh";
    kind.bodyParts[i].share = shares[i];
    kind.bodyParts[i].value = i == 2 || i == 3 ? 2 : i >= 4 ? 3 : i;  // hands and legs
  }
  for (float& p : kind.protection) p = 1.0f;
  return kind;
}

}  // namespace

CPerkDatabase SamplePerks() {
  CPerkDatabase perks;
  // The first letter of a group's first name names the governing attribute.
  const char* groups[8][2] = {{"melee", "strength"},      {"ranged", "dexterity"},  {"magic", "intelligence"},
                              {"stealth", "dexterity"},   {"locks", "dexterity"},   {"lore", "intelligence"},
                              {"taming", "intelligence"}, {"trade", "intelligence"}};
  for (const auto& g : groups) {
    SPerkGroup group;
    group.key = g[0];
    group.name = g[0];
    group.names = {g[1]};
    perks.groups.push_back(group);
  }
  return perks;
}

CQuestDatabase SampleQuests() { return CQuestDatabase(); }

CUnitDatabase SampleUnits() {
  CUnitDatabase units;
  SUnitPartType flesh;
  flesh.name = "flesh";
  units.partTypes = {flesh};
  units.kinds = {Kind("human", 50, "unhuma", "heroes\\human"), Kind("beast", 51, "unbeast", "monsters\\beast")};

  SUnitPrototype hero;
  hero.name = "Human Hero";
  hero.kindName = "human";
  hero.kindIndex = 0;
  hero.visual[0] = hero.visual[1] = hero.visual[2] = 0.5f;
  hero.mobility = 1.0f;
  hero.firstPool = hero.secondPool = 75.0f;  // a third of each: attributes of 25
  hero.level = 1;
  hero.protectionFactor = 1.0f;
  hero.naturalWeaponClass = 8;
  hero.firstWeapon = "sword.iron";
  hero.secondWeapon = "none";
  hero.spellList = {"heal"};
  SUnitPrototype beast;
  beast.name = "Beast";
  beast.kindName = "beast";
  beast.kindIndex = 1;
  beast.visual[0] = beast.visual[1] = beast.visual[2] = 0.5f;
  beast.mobility = 1.0f;
  beast.firstPool = beast.secondPool = 60.0f;
  beast.level = 1;
  beast.killExperience = 50;
  beast.protectionFactor = 1.0f;
  beast.naturalWeaponClass = 8;
  beast.firstWeapon = "none";
  beast.secondWeapon = "none";
  // The town's people.
  SUnitPrototype townsman = hero;
  townsman.name = "Townsman";
  townsman.firstWeapon = "none";
  townsman.spellList.clear();
  units.prototypes = {hero, beast, townsman};

  SPlayerHeroRecord player;
  player.prototypeName = "Human Hero";
  player.voice = 1;
  player.weapons = {"sword.iron"};
  player.spells = {"heal"};
  units.playerHeroes = {player};
  return units;
}

CLeverDatabase SampleLevers() {
  CLeverDatabase levers;
  SLeverInfo door;
  door.figureName = "door01";
  door.offsets[0] = 0;
  door.offsets[1] = -1.5f;  // in front of the door
  door.positionCount = 1;
  door.positionScale = 1.0f;
  door.switchTime = 20;
  door.switchSound = "buttons\\menu\\stone.wav";
  SLeverInfo lever = door;
  lever.figureName = "lever01";
  lever.offsets[1] = -1.0f;
  lever.switchTime = 8;
  levers.Records() = {door, lever};
  return levers;
}

void AddSampleRuleDatabases(CResWriter& archive) {
  CPerkDatabase perks = SamplePerks();
  CUnitDatabase units = SampleUnits();
  CLeverDatabase levers = SampleLevers();
  CAckDatabase acks;
  CQuestDatabase quests = SampleQuests();
  Add(archive, "perks.pdb", WritePerkDatabase(perks));
  Add(archive, "quests.qdb", WriteQuestDatabase(quests));
  Add(archive, "units.udb", WriteUnitDatabase(units));
  AddSampleSpellsAndItems(archive);
  Add(archive, "Levers.ldb", WriteLeverDatabase(levers));
  Add(archive, "acks.db", WriteAckDatabase(acks));
}

void AddSampleNetworkRuleDatabases(CResWriter& archive) {
  CPerkDatabase perks = SamplePerks();
  CUnitDatabase units = SampleUnits();
  Add(archive, "perks.pdb", WritePerkDatabase(perks));
  Add(archive, "units.udb", WriteUnitDatabase(units));
  AddSampleSpellsAndItems(archive);
}

bool WriteSampleDatabaseArchive(const std::string& path) {
  CResWriter archive;
  AddSampleRuleDatabases(archive);
  return archive.WriteFile(path);
}
