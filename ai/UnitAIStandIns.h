#pragma once
// STAND-INS for the unit server calls of the unit AI, until the unit's server
// half carries them (stand-in: the unit server's commands, order states,
// alert flag, alarm raise and action). Each call reads or records the
// per-half record kept here; replace each by the unit server's operation:
//   AIServerUnit                    the half's unit
//   AICommandStop, AICommandMoveTo,
//   AICommandTurn, AICommandAttack,
//   AIHold                          CUnitServer's commands
//   AIIsMoving, AIOrderStateIs,
//   AILastOrderFailed               CUnitServer's order queries
//   AIServerStandIn(...).alert      the unit server's alert flag
//   AIRaiseAlarm                    SUnitAlarmState::Raise
//   AIServerStandIn(...).action     the unit server's action (5: a strike)
//   AIOfUnit                        the AI of a unit's server half
//   AISendPlayerEvent               CUnitServer::SendPlayerEvent
//   AICommandUse                    the unit server's use and skill commands
//   AIPlayerFighting                the player's fight state being 2
//   AIArmour, AIHitPoints,
//   AIUncrippledMaxHitPoints,
//   AIHasEffect                     the unit statistics and effects
//   AICanUseFrom, AICanReach        the unit server's trial-command tests
//   AISenseValues                   the sense values of the parameter
//                                   record times the unit server's factors
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Vector.h"

class CMapObject;
class CUnit;
class CUnitAI;
class CUnitServer;

struct SAIServerStandIn {
  int32_t action = 0;
  bool moving = false;
  int32_t orderState[2] = {0, 0};  // current and next order; 0 none
  CMapObject* orderTarget = nullptr;
  Vec3 moveTarget = {0, 0, 0};  // of the last move order
  bool lastOrderFailed = false;
  uint8_t alert = 0;
  int32_t alarmLevel = 0;
  CUnitAI* ai = nullptr;  // the AI bound to the half
  std::vector<std::string> calls;
};

SAIServerStandIn& AIServerStandIn(CUnitServer* server);
void ForgetAIServerStandIns();

CUnit* AIServerUnit(CUnitServer* server);
void AICommandStop(CUnitServer* server);
void AICommandMoveTo(CUnitServer* server, const Vec3& point, int32_t a, int32_t b, float limit);
void AICommandTurn(CUnitServer* server, const Vec3& direction, int32_t a);
void AICommandAttack(CUnitServer* server, CMapObject* target, int32_t bodyPart, int32_t flag, int32_t event);
void AIHold(CUnitServer* server);
bool AIIsMoving(CUnitServer* server);
// Whether the current or the next order has the state.
bool AIOrderStateIs(CUnitServer* server, int32_t state);
bool AILastOrderFailed(CUnitServer* server);
void AIRaiseAlarm(CUnitServer* server, int32_t level);

CUnitAI* AIOfUnit(CUnit* unit);
void AISendPlayerEvent(CUnitServer* server, int32_t code);
// A use command recorded by kind ("object", "at", "on"), slot or skill, target and value.
void AICommandUse(CUnitServer* server, const char* kind, int32_t slot, CMapObject* target, const Vec3& point,
                  int32_t value);
bool AIPlayerFighting(CUnit* unit);
// A unit's sense values: the sight range term (sight factor x sight range),
// the visibility term, life-sense range and life visibility, view-cone cosine
// and peripheral radius, the hearing and noise terms and the fourth sense's
// range and visibility. The stand-in takes the current sight range of the
// parameter record and factors of 1, visibility 1, no life sense, a cone of
// cosine 0.5 and no peripheral vision; tests may set a unit's values.
struct SAISenseValues {
  float sight = 0, visibility = 1, life = 0, lifeVisibility = 0, cone = 0.5f, peripheral = 0;
  float hearing = 0, noise = 1, fourth = 0, fourthVisibility = 0;
};
SAISenseValues AISenseValues(CUnit* unit);
void SetAISenseValues(CUnit* unit, const SAISenseValues& values);
void ForgetAISenseValues();
float AISightReach(CUnit* observer, CUnit* observed);
float AILifeReach(CUnit* observer, CUnit* observed);

// (stand-in: the unit statistics) armour 0 of every damage type; hit points
// and their maximum without crippled parts from the parameter record's
// summary, 1 without one; no effects.
int32_t AIArmour(CUnit* unit, int32_t damageType);
float AIHitPoints(CUnit* unit);
float AIUncrippledMaxHitPoints(CUnit* unit);
bool AIHasEffect(CUnit* unit, int32_t effect);

// (stand-in: the unit server's trial commands) every attack or use can be
// carried out from anywhere.
bool AICanUseFrom(CUnitAI& ai, const Vec3& point, int32_t slot, CMapObject* target);
bool AICanReach(CUnitAI& ai, int32_t slot, CMapObject* target, bool inPlace);
