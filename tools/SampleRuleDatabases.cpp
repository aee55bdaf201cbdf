#include "tools/SampleRuleDatabases.h"

#include <algorithm>
#include <string>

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

// A kind of six body parts (head, body, two hands, two legs) that runs as
// fast as it walks, so that a unit hurrying to a fight keeps its pace (the
// run factor is also a walking unit's turn rate).
SUnitKind Kind(const char* name, int32_t typeCode, const char* figure, const char* sounds) {
  SUnitKind kind;
  kind.name = name;
  kind.typeCode = typeCode;
  kind.viewAngle = 120;
  kind.figureName = figure;
  kind.soundFolder = sounds;
  // The sound names are the step sounds by ground kind: the sample's walkers
  // step silently (attack, hit and death sounds come from the folder).
  kind.soundNames = {};
  kind.sizeFactor = 1.0f;
  kind.idleSoundChance = 10;
  kind.attackSoundChance = 50;
  kind.footprint = -1;
  // A hit on the kind sounds as on hide, whatever strikes it.
  kind.hitMaterial = "leather";
  kind.hitPointRegen = kind.manaRegen = 0.01f;
  const float modes[4] = {2.0f, 2.0f, 1.0f, 0.5f};  // run, walk, sneak, crawl
  for (int i = 0; i < 4; ++i) kind.modeFactor[i] = modes[i];
  kind.legsMatter = 1;
  kind.damageShare[2] = 1.0f;  // crushing
  const char* types[6] = {"head", "body", "hand", "hand", "leg", "leg"};
  const float weights[6] = {0.5f, 1.0f, 0.5f, 0.5f, 0.75f, 0.75f};
  const float shares[6] = {0.1f, 0.4f, 0.1f, 0.1f, 0.15f, 0.15f};
  for (int i = 0; i < 6; ++i) {
    kind.bodyParts[i].partTypeName = types[i];
    kind.bodyParts[i].weight = weights[i];
    kind.bodyParts[i].share = shares[i];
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
  // A few perk slots of three levels each, which any hero may learn: the
  // hero selection and the camp list them with their prices. Slot n adds its
  // level's bonus to the skill with weapons of class n (swords, axes,
  // daggers, spears, hammers, bows).
  const char* slots[6] = {"sword", "axe", "dagger", "spear", "hammer", "bow"};
  for (int slot = 0; slot < 6; ++slot)
    for (int level = 1; level <= 3; ++level) {
      SPerk perk;
      perk.key = perk.name = slots[slot] + std::to_string(level);
      perk.requiredPerk = level == 1 ? CString("none") : slots[slot] + std::to_string(level - 1);
      perk.requiredSkillName = "none";
      perk.requiredSkill = SPerk::kNoSkill;
      perk.exclusiveGroup = slot + 1;
      perk.cost = 3 * level;
      perk.bonus = uint32_t(level);
      perk.available = 1;
      perks.perks.push_back(perk);
    }
  return perks;
}

// The town elder's welcome pays the hero for listening.
CQuestDatabase SampleQuests() {
  CQuestDatabase quests;
  SBriefingRecord welcome;
  welcome.name = "welcome";
  welcome.exp = 100;
  welcome.money = 50;
  welcome.giveItems = {"cap.iron"};
  quests.m_Briefings.push_back(welcome);
  return quests;
}

CUnitDatabase SampleUnits() {
  CUnitDatabase units;
  const char* names[4] = {"head", "body", "hand", "leg"};
  for (int i = 0; i < 4; ++i) {
    SUnitPartType& type = units.partTypes.emplace_back();
    type.name = names[i];
    type.partKind = i;  // 2 hand, 3 leg
    type.crippleMask = i >= 2 ? 0x3 : 0;
  }
  units.kinds = {Kind("human", 50, "unhuma", "heroes\\human"), Kind("beast", 51, "unbeast", "monsters\\beast")};
  // Humans leave the first footprint type of the atlas under their feet
  // (the humanoid's "ll3" and "rl3"), the left foot first.
  units.kinds[0].footprint = 0;
  units.kinds[0].footPart = 3;
  units.kinds[0].startingFoot = 0;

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
  hero.speed = 1.0f / 25.5f;
  // What a unit perceives with: sight range, night-sight percentage, life
  // sense (none), hearing range, fourth sense (none), peripheral radius.
  const float perceives[6] = {20.0f, 50.0f, 0.0f, 15.0f, 0.0f, 2.0f};
  // How it is perceived: visibility and noise as factors of the ranges, a
  // view cone of 120 degrees (the cosine of half of it), no life or fourth
  // sense to be found by.
  const float perceived[6] = {1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f};
  std::copy(std::begin(perceives), std::end(perceives), hero.senseA);
  std::copy(std::begin(perceived), std::end(perceived), hero.senseB);
  hero.naturalAttack[0] = hero.naturalAttack[1] = 20.0f;
  hero.naturalAttack[2] = 1.0f;
  hero.naturalDamageMin = 2.0f;
  hero.naturalDamageRange = 4.0f;
  hero.naturalAttackKind = 8;
  hero.skillDefaults[0] = hero.skillDefaults[1] = hero.skillDefaults[2] = 10;
  hero.firstWeapon = "sword.iron";
  hero.secondWeapon = "none";
  hero.spellList = {"heal"};
  // A talk in town stands half a step further off than the usual 2.5, and
  // its shots look at the face of a body 1.8 tall (the townsfolk share it).
  hero.portraitSize = 0.5f;
  hero.portraitHeight = 1.6f;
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
  beast.speed = hero.speed;
  std::copy(std::begin(hero.senseA), std::end(hero.senseA), beast.senseA);
  std::copy(std::begin(hero.senseB), std::end(hero.senseB), beast.senseB);
  std::copy(std::begin(hero.naturalAttack), std::end(hero.naturalAttack), beast.naturalAttack);
  beast.naturalDamageMin = 3.0f;
  beast.naturalDamageRange = 3.0f;
  beast.naturalAttackKind = 8;
  beast.firstWeapon = "none";
  beast.secondWeapon = "none";
  // Zone1's hunted beast: young and weak, so that the new game's hero wins
  // the fight alone. It keeps its kind's speed: the unit's speed byte counts
  // steps of 1 / 25.5, and half a step rounds to a unit that walks each
  // route in no time and never turns to strike.
  SUnitPrototype young = beast;
  young.name = "SlopeBeast";
  young.firstPool = young.secondPool = 8.0f;
  young.naturalDamageMin = 1.0f;
  young.naturalDamageRange = 2.0f;
  // The town's people.
  SUnitPrototype townsman = hero;
  townsman.name = "Townsman";
  townsman.firstWeapon = "none";
  townsman.spellList.clear();
  units.prototypes = {hero, beast, townsman, young};

  SPlayerHeroRecord player;
  player.prototypeName = "Human Hero";
  player.voice = 1;
  player.weapons = {"sword.iron"};
  player.spells = {"heal"};
  units.playerHeroes = {player};
  return units;
}

CUnitDatabase SampleNetworkUnits() {
  CUnitDatabase units = SampleUnits();
  // Enough magic that a new hero can learn its starting spell, which would
  // otherwise be put in the party's pack.
  units.prototypes[0].skillFloats[0] = 5.0f;
  // The female figure shares the human kind's body, sounds and rules.
  SUnitKind female = units.kinds[0];
  female.name = "human female";
  female.figureName = "unhufe";
  units.kinds.push_back(female);
  SUnitPrototype heroine = units.prototypes[0];
  heroine.name = "Human Heroine";
  heroine.kindName = female.name;
  heroine.kindIndex = int32_t(units.kinds.size() - 1);
  heroine.firstWeapon = "dagger.iron";
  units.prototypes.push_back(heroine);

  SPlayerHeroRecord hero;
  hero.prototypeName = "Human Hero";
  hero.voice = 1;
  hero.weapons = {"sword.iron"};
  hero.quickItems = {"healing potion"};
  hero.spells = {"heal"};
  // Experience a new hero spends on its skills and perks before it plays.
  hero.experience = 300;
  SPlayerHeroRecord heroineRecord = hero;
  heroineRecord.prototypeName = heroine.name;
  heroineRecord.weapons = {"dagger.iron"};
  units.playerHeroes = {hero, heroineRecord};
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
  CUnitDatabase units = SampleNetworkUnits();
  Add(archive, "perks.pdb", WritePerkDatabase(perks));
  Add(archive, "units.udb", WriteUnitDatabase(units));
  AddSampleNetworkSpellsAndItems(archive);
}

bool WriteSampleDatabaseArchive(const std::string& path) {
  CResWriter archive;
  AddSampleRuleDatabases(archive);
  return archive.WriteFile(path);
}

bool WriteSampleNetworkDatabaseArchive(const std::string& path) {
  CResWriter archive;
  AddSampleNetworkRuleDatabases(archive);
  return archive.WriteFile(path);
}
