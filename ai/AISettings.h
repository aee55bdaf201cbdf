#pragma once
// STAND-IN for the AI and rules settings record: only the "RPG" and
// "DifficultyLevels" values that the unit rules read, with their defaults;
// nothing reads "config\ai.reg" yet. The AI settings replace it (add the
// remaining fields and ReadAISettings, keep these names).
#include <cstdint>

struct SAISettings {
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
  float itemDurabilityCritical = 0.3f;                  // "Item Durability Critical"
  // "DifficultyLevels", by difficulty level 0, 1, 2
  float absorption[3] = {1.0f, 1.0f, 1.0f};  // "Absorption"
  float attack[3] = {1.0f, 1.0f, 1.0f};      // "Attack"
  float defence[3] = {1.0f, 1.0f, 1.0f};     // "Defence"
};

extern SAISettings g_AISettings;
