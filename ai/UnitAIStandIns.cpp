/*
 * Keeps a record for each server half and lets the unit AI's calls read or write it instead of
 * driving a real unit. Commands append a line of text to the record's call log, and some also
 * store their target, while queries answer from fields that other code sets through the returned
 * reference. Sense values sit in a second table keyed by unit, with its own clearing function, so
 * resetting one table leaves the other as it was.
 */
#include "ai/UnitAIStandIns.h"

#include <map>

#include "objects/Unit.h"
#include "objects/UnitStandIns.h"

namespace {

// Keyed by the half; only looked up, never walked, so no order by address.
std::map<CUnitServer*, SAIServerStandIn>& Records() {
  static std::map<CUnitServer*, SAIServerStandIn> records;
  return records;
}

std::string Point(const Vec3& p) { return std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z); }

}  // namespace

// Looking up a half creates its default record, so even a query adds an entry. The reference stays
// valid as further halves are added, but not past ForgetAIServerStandIns.
SAIServerStandIn& AIServerStandIn(CUnitServer* server) { return Records()[server]; }
void ForgetAIServerStandIns() { Records().clear(); }

CUnit* AIServerUnit(CUnitServer* server) { return server ? server->owner : nullptr; }

void AICommandStop(CUnitServer* server) { AIServerStandIn(server).calls.push_back("stop"); }

// Only the target and the log change: the moving flag stays as it was, so AIIsMoving does not turn
// true by itself.
void AICommandMoveTo(CUnitServer* server, const Vec3& point, int32_t a, int32_t b, float limit) {
  AIServerStandIn(server).moveTarget = point;
  AIServerStandIn(server).calls.push_back("move " + Point(point) + " " + std::to_string(a) + " " + std::to_string(b) +
                                          " " + std::to_string(limit));
}

void AICommandTurn(CUnitServer* server, const Vec3& direction, int32_t a) {
  AIServerStandIn(server).calls.push_back("turn " + Point(direction) + " " + std::to_string(a));
}

void AICommandAttack(CUnitServer* server, CMapObject* target, int32_t bodyPart, int32_t flag, int32_t event) {
  SAIServerStandIn& s = AIServerStandIn(server);
  s.orderTarget = target;
  // The next order in slot 1 is kept, so AIOrderStateIs can still match it as well as 3.
  s.orderState[0] = 3;  // the attack becomes the current order
  s.calls.push_back("attack " + std::to_string(target ? target->GetKey() : -1) + " " + std::to_string(bodyPart) + " " +
                    std::to_string(flag) + " " + std::to_string(event));
}

void AIHold(CUnitServer* server) { AIServerStandIn(server).calls.push_back("hold"); }

bool AIIsMoving(CUnitServer* server) { return AIServerStandIn(server).moving; }

bool AIOrderStateIs(CUnitServer* server, int32_t state) {
  // A state of 0 matches as soon as either slot is empty.
  const SAIServerStandIn& s = AIServerStandIn(server);
  return s.orderState[0] == state || s.orderState[1] == state;
}

bool AILastOrderFailed(CUnitServer* server) { return AIServerStandIn(server).lastOrderFailed; }

void AIRaiseAlarm(CUnitServer* server, int32_t level) {
  SAIServerStandIn& s = AIServerStandIn(server);
  // The level only rises: 2 followed by 1 stays 2.
  if (s.alarmLevel < level) s.alarmLevel = level;
}

CUnitAI* AIOfUnit(CUnit* unit) {
  auto* server = unit ? dynamic_cast<CUnitServer*>(unit->GetUnitHalf()) : nullptr;
  if (!server) return nullptr;
  // Uses find rather than AIServerStandIn, so asking about an unknown half adds no record.
  auto it = Records().find(server);
  return it == Records().end() ? nullptr : it->second.ai;
}

namespace {

std::map<CUnit*, SAISenseValues>& SenseValues() {
  static std::map<CUnit*, SAISenseValues> values;
  return values;
}

}  // namespace

SAISenseValues AISenseValues(CUnit* unit) {
  if (!unit) return {};
  // Values that were set replace the whole record, so the parameter record's sight range no longer
  // counts.
  if (auto it = SenseValues().find(unit); it != SenseValues().end()) return it->second;
  SAISenseValues v;
  if (auto* server = dynamic_cast<CUnitServer*>(unit->GetUnitHalf())) v.sight = server->params.senseA[0].current;
  return v;
}

void SetAISenseValues(CUnit* unit, const SAISenseValues& values) { SenseValues()[unit] = values; }
void ForgetAISenseValues() { SenseValues().clear(); }

// Sight 20 against visibility 0.5 reaches 10. A null observer has sight 0 and so reaches 0.
float AISightReach(CUnit* observer, CUnit* observed) {
  return AISenseValues(observer).sight * AISenseValues(observed).visibility;
}

// Both factors default to 0, so the reach is 0 until both units have values set.
float AILifeReach(CUnit* observer, CUnit* observed) {
  return AISenseValues(observer).life * AISenseValues(observed).lifeVisibility;
}

void AISendPlayerEvent(CUnitServer* server, int32_t code) {
  AIServerStandIn(server).calls.push_back("event " + std::to_string(code));
}

void AICommandUse(CUnitServer* server, const char* kind, int32_t slot, CMapObject* target, const Vec3& point,
                  int32_t value) {
  AIServerStandIn(server).calls.push_back(std::string("use ") + kind + " " + std::to_string(slot) + " " +
                                          std::to_string(target ? target->GetKey() : -1) + " " + Point(point) + " " +
                                          std::to_string(value));
}

bool AIPlayerFighting(CUnit*) { return false; }

int32_t AIArmour(CUnit*, int32_t) { return 0; }
float AIHitPoints(CUnit*) { return 1.0f; }
float AIUncrippledMaxHitPoints(CUnit*) { return 1.0f; }
bool AIHasEffect(CUnit*, int32_t) { return false; }

bool AICanUseFrom(CUnitAI&, const Vec3&, int32_t, CMapObject*) { return true; }
bool AICanReach(CUnitAI&, int32_t, CMapObject*, bool) { return true; }
