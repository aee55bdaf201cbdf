/*
 * Fills the global AI settings from a settings file. Plain floats go through a table that ties a
 * section and key to a member, while curves and difficulty lists have their own readers. A value's
 * current content is passed as its default, so a missing key leaves it alone; the difficulty lists
 * instead restart from 1.
 */
#include "ai/AISettings.h"

#include <cstdio>

#include "foundation/RegFile.h"

SAISettings g_AISettings;

namespace {

struct SFloatKey {
  const char* section;
  const char* key;
  // A pointer to member lets one loop fill fields of the same type; a new float setting needs just
  // a table row.
  float SAISettings::*field;
};

constexpr SFloatKey kFloatKeys[] = {
    {"Logic", "GuardStayTime", &SAISettings::guardStayTime},
    {"Logic", "SentryStayTime", &SAISettings::sentryStayTime},
    {"Logic", "FollowMinDist", &SAISettings::followMinDist},
    {"Logic", "FollowMaxDist", &SAISettings::followMaxDist},
    {"Logic", "GuardRadius", &SAISettings::guardRadius},
    {"Logic", "CallForHelpRadius", &SAISettings::callForHelpRadius},
    {"Logic", "CallForHelpRadiusDefault", &SAISettings::callForHelpRadiusDefault},
    {"Logic", "FollowLimit", &SAISettings::followLimit},
    {"Logic", "PlayerCallForHelp", &SAISettings::playerCallForHelp},
    {"Logic", "RangedRunDist", &SAISettings::rangedRunDist},
    {"Logic", "RangedAttackDist", &SAISettings::rangedAttackDist},
    {"Logic", "SwarmRadius", &SAISettings::swarmRadius},
    {"RPG", "HumanCrossAnimationSpeed", &SAISettings::humanCrossAnimationSpeed},
    {"RPG", "BackstabAdd", &SAISettings::backstabAdd},
    {"RPG", "BackstabMult", &SAISettings::backstabMult},
    {"RPG", "RotateSpeedMult", &SAISettings::rotateSpeedMult},
    {"RPG", "DamageLevel1", &SAISettings::damageLevel1},
    {"RPG", "DamageLevel1Value", &SAISettings::damageLevel1Value},
    {"RPG", "DamageLevel2", &SAISettings::damageLevel2},
    {"RPG", "DamageLevel2Value", &SAISettings::damageLevel2Value},
    {"RPG", "DamageLevelRunLimit", &SAISettings::damageLevelRunLimit},
    {"RPG", "Int1ExpBonus", &SAISettings::int1ExpBonus},
    {"RPG", "Skill Val 1", &SAISettings::skillVal1},
    {"RPG", "Skill Val 2", &SAISettings::skillVal2},
    {"RPG", "Perk Power Base", &SAISettings::perkPowerBase},
    {"RPG", "Consider Modifier", &SAISettings::considerModifier},
    {"RPG", "Consider Log Base", &SAISettings::considerLogBase},
    {"LMP", "Lost Money", &SAISettings::lostMoney},
    {"LMP", "Lost XP", &SAISettings::lostXP},
    {"RPG", "Item Durability Critical", &SAISettings::itemDurabilityCritical},
};

void ReadCurve(const CRegFile& reg, const char* prefix, float* values) {
  char key[16];
  for (int i = 0; i < 5; ++i) {
    // The keys run from "HP Val 1" to "HP Val 5" for the prefix "HP Val". The 16-byte buffer holds
    // a prefix of up to 13 characters, then the space, the digit and the terminator.
    std::snprintf(key, sizeof(key), "%s %d", prefix, i + 1);
    values[i] = reg.GetFloat("RPG", key, values[i]);
  }
}

void ReadDifficulty(const CRegFile& reg, const char* key, float* values) {
  // A short list leaves the remaining levels at 1: entries 2 and 3 give 2, 3, 1. Entries past the
  // third are ignored.
  for (int i = 0; i < 3; ++i) values[i] = 1.0f;
  CAArray<float> list;
  reg.GetFloatArray("DifficultyLevels", key, list);
  for (int i = 0; i < 3 && i < list.GetSize(); ++i) values[i] = list[i];
}

}  // namespace

void ReadAISettings(const char* path) {
  SAISettings& s = g_AISettings;
  // A nonzero skipLoading keeps the present settings whole, including the difficulty values that a
  // read would reset.
  if (s.skipLoading != 0) return;
  // An unopened file answers every getter with its default.
  CRegFile reg;
  reg.Open(path);
  for (const SFloatKey& k : kFloatKeys) s.*k.field = reg.GetFloat(k.section, k.key, s.*k.field);
  ReadCurve(reg, "HP Val", s.hpVal);
  ReadCurve(reg, "MP Val", s.mpVal);
  s.questsToRespawn = reg.GetInt("Scenario", "QuestsToRespawn", s.questsToRespawn);
  ReadDifficulty(reg, "Absorption", s.absorption);
  ReadDifficulty(reg, "Attack", s.attack);
  ReadDifficulty(reg, "Defence", s.defence);
  reg.Close();
}
