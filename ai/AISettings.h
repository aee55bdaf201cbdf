#pragma once
// Tuning values of the unit AI and of several unit rules: built with their
// defaults, filled once at start-up from "config\ai.reg", read-only afterwards.
#include <cstdint>

struct SAISettings {
  uint8_t skipLoading = 0;  // not 0: ReadAISettings keeps the defaults
  // "Logic"
  float guardStayTime = 10.0f;            // "GuardStayTime"
  float sentryStayTime = 10.0f;           // "SentryStayTime"
  float followMinDist = 2.0f;             // "FollowMinDist"
  float followMaxDist = 4.0f;             // "FollowMaxDist"
  float guardRadius = 10.0f;              // "GuardRadius"
  float callForHelpRadius = 7.0f;         // "CallForHelpRadius"
  float callForHelpRadiusDefault = 7.0f;  // "CallForHelpRadiusDefault"
  float followLimit = 15.0f;              // "FollowLimit"
  float playerCallForHelp = 16.0f;        // "PlayerCallForHelp"
  float rangedRunDist = 4.0f;             // "RangedRunDist"
  float rangedAttackDist = 7.0f;          // "RangedAttackDist"
  float swarmRadius = 10.0f;              // "SwarmRadius"
  // "RPG"
  float humanCrossAnimationSpeed = 1.0f;                // "HumanCrossAnimationSpeed"
  float backstabAdd = 3.0f;                             // "BackstabAdd"
  float backstabMult = 0.0f;                            // "BackstabMult"
  float rotateSpeedMult = 100.0f;                       // "RotateSpeedMult"
  float damageLevel1 = 0.5f;                            // "DamageLevel1"
  float damageLevel1Value = 0.5f;                       // "DamageLevel1Value"
  float damageLevel2 = 0.0f;                            // "DamageLevel2"
  float damageLevel2Value = 0.33f;                      // "DamageLevel2Value"
  float damageLevelRunLimit = 0.5f;                     // "DamageLevelRunLimit"
  float int1ExpBonus = 0.2f;                            // "Int1ExpBonus"
  float hpVal[5] = {25.0f, 30.0f, 50.0f, 1.1f, 1.61f};  // "HP Val 1" ... "HP Val 5"
  float mpVal[5] = {25.0f, 30.0f, 50.0f, 1.1f, 1.61f};  // "MP Val 1" ... "MP Val 5"
  float skillVal1 = 50.0f;                              // "Skill Val 1"
  float skillVal2 = 5.0f;                               // "Skill Val 2"
  float perkPowerBase = 2.0f;                           // "Perk Power Base"
  float considerModifier = 200.0f;                      // "Consider Modifier"
  float considerLogBase = 1.61f;                        // "Consider Log Base"
  // "LMP"
  float lostMoney = 0.1f;  // "Lost Money"
  float lostXP = 0.1f;     // "Lost XP"
  // "Scenario"
  int32_t questsToRespawn = 3;  // "QuestsToRespawn"
  // "RPG"
  float itemDurabilityCritical = 0.3f;  // "Item Durability Critical"
  // "DifficultyLevels", by difficulty level 0, 1, 2
  float absorption[3] = {1.0f, 1.0f, 1.0f};  // "Absorption"
  float attack[3] = {1.0f, 1.0f, 1.0f};      // "Attack"
  float defence[3] = {1.0f, 1.0f, 1.0f};     // "Defence"
};

extern SAISettings g_AISettings;

// Fills g_AISettings from the keyed file at `path`; a missing file, section or
// key keeps the value the record holds.
void ReadAISettings(const char* path);
