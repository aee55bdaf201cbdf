// Parameters of compiled commands and the built-in functions.
#include <cmath>
#include <cstring>

#include "foundation/BaseManager.h"
#include "platform/Crt.h"
#include "script/Script.h"
#include "script/ScriptFault.h"
#include "script/ScriptWorld.h"

namespace {

// One shared group that lives as long as the program, so GroupAt can return a reference to it when
// a slot is unset.
const CScriptObjectGroup& EmptyGroup() {
  static const CScriptObjectGroup empty;
  return empty;
}

// Null has two sources here: a slot that nothing filled, and a holder whose object reads null. The
// functions below treat both as a missing object.
CMapObject* ObjectAt(const SSCCmd& cmd, size_t i) { return cmd.objects[i] ? cmd.objects[i]->Get() : nullptr; }
const CScriptObjectGroup& GroupAt(const SSCCmd& cmd, size_t i) { return cmd.groups[i] ? *cmd.groups[i] : EmptyGroup(); }
// An object of another class reads as missing, so functions meant for units need only one null
// check.
CMapObject* UnitAt(const SSCCmd& cmd, size_t i) {
  CMapObject* object = ObjectAt(cmd, i);
  return object && object->GetClassId() == kScriptUnitClassId ? object : nullptr;
}

// Conditions travel as the floats 1 and 0, which lets Quantify count members by summing them.
float Truth(bool value) { return value ? 1.0f : 0.0f; }

float Distance2D(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

// The text as a decimal integer, as the C library's atoi reads it, without
// its undefined overflow.
int32_t ParseInteger(const CString& text) {
  size_t i = 0;
  while (i < text.size() && ScriptLexer::IsSpace(text[i])) ++i;
  bool negative = false;
  // At most one sign is taken: "--5" stops at the second one and reads 0. Text without digits
  // reads 0 as well.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The cap after each digit keeps the value far inside 64 bits however long the text is. It
    // lies one above INT32_MAX so that -2147483648 stays reachable; without a minus sign the clamp
    // below brings 2147483648 down to 2147483647.
    if (value > INT32_MAX + int64_t{1}) value = INT32_MAX + int64_t{1};
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int Player(float value) { return plat::TruncToInt(value); }

bool IsAlarmNumber(int n) { return n >= 0 && n <= 4; }

}  // namespace

// ---------------------------------------------------------------------------
// Preparation

void SSCCmd::Prepare(CScript& script, SScriptVariables& locals) {
  // Slots are filled afresh each time: what they pointed at last time may be gone.
  for (CScriptObject*& slot : objects) slot = nullptr;
  for (CScriptObjectGroup*& slot : groups) slot = nullptr;
  // Floats and strings are not reset, so a slot with neither a reference nor a call keeps the
  // value it had. Calls come last and overwrite what a reference put into the same slot.
  SetParameters(localRefs, locals);
  SetParameters(globalRefs, script.m_Globals);
  // Each nested call prepares its own command in the same way, so an expression is worked out
  // depth first, arguments before the function that uses them.
  for (SScriptFuncParam& call : calls) CalcParameters(script, locals, call);
}

// Floats and strings are copied into the command, while objects and groups are passed as pointers
// into the variable set. A command can therefore write to a script's object variable, as Quantify
// does, and the set must stay in place while the slots are in use. In the switch, continue means
// the slot was filled and break leads to the fault at the end.
void SSCCmd::SetParameters(const std::vector<SScriptParam>& refs, SScriptVariables& variables) {
  for (const SScriptParam& ref : refs) {
    // A negative slot becomes a huge size_t, so the single comparison in each case rejects it too.
    const size_t slot = static_cast<size_t>(ref.slot);
    // Count gives 0 for a type outside 1 to 4, so no index passes this test for such a type.
    if (ref.index < 0 || ref.index >= variables.Count(ref.type))
      ScriptFault("variable " + std::to_string(ref.index) + " of type " + std::to_string(ref.type) + " does not exist");
    switch (ref.type) {
      case kScriptFloat:
        if (slot >= floats.size()) break;
        floats[slot] = variables.floatValues[ref.index];
        continue;
      case kScriptString:
        if (slot >= strings.size()) break;
        strings[slot] = variables.stringValues[ref.index];
        continue;
      case kScriptObject:
        if (slot >= objects.size()) break;
        objects[slot] = &variables.objectValues[ref.index];
        continue;
      case kScriptGroup:
        if (slot >= groups.size()) break;
        groups[slot] = &variables.groupValues[ref.index];
        continue;
      default: ScriptFault("SSCCmd::SetParameters, unknown parameter type");
    }
    ScriptFault("parameter slot " + std::to_string(ref.slot) + " does not exist");
  }
}

void SSCCmd::CalcParameters(CScript& script, SScriptVariables& locals, SScriptFuncParam& call) {
  const size_t slot = static_cast<size_t>(call.slot);
  switch (call.type) {
    case kScriptFloat:
      if (slot >= floats.size()) break;
      floats[slot] = call.call->CalcFunction(script, locals);
      return;
    case kScriptObject: {
      if (slot >= objects.size()) break;
      CMapObject* result = call.call->CalcObjectFunction(script, locals);
      // Slots point at holders, not at map objects, so the bare result has to be wrapped in one.
      CScriptObject* holder = script.NewTempObject();
      holder->Assign(result);
      objects[slot] = holder;
      return;
    }
    case kScriptGroup: {
      if (slot >= groups.size()) break;
      // The holder is taken before the call runs, and the call may take more for its own
      // arguments, so NewTempGroup has to keep earlier holders at their address.
      CScriptObjectGroup* holder = script.NewTempGroup();
      call.call->CalcGroupFunction(script, locals, *holder);
      groups[slot] = holder;
      return;
    }
    case kScriptString:
      // Preparing first lets a fault in the nested call's own parameters be reported in place of
      // this one.
      call.call->Prepare(script, locals);
      ScriptFault("Function does not return string at SSCCmd::CalcFunction");
    default: ScriptFault("SSCCmd::CalcParameters, unknown function parameter type");
  }
  ScriptFault("parameter slot " + std::to_string(call.slot) + " does not exist");
}

// The command carries one float and one string more than the script declares, strings[0] being the
// script's name for the messages. A script with two float parameters thus needs three floats here,
// while object and group counts must match exactly.
void SSCCmd::CheckParameterCounts(const SOneScript& instance) const {
  // Read before the string count is checked, so an empty list has to be allowed for.
  const char* name = strings.empty() ? "" : strings[0].c_str();
  if (floats.size() != instance.parameters.floatValues.size() + 1)
    ScriptFault(CString("Wrong number of script ") + name + " float parameters");
  if (strings.size() != instance.parameters.stringValues.size() + 1)
    ScriptFault(CString("Wrong number of script ") + name + " string parameters");
  if (objects.size() != instance.parameters.objectValues.size())
    ScriptFault(CString("Wrong number of script ") + name + " object parameters");
  if (groups.size() != instance.parameters.groupValues.size())
    ScriptFault(CString("Wrong number of script ") + name + " group parameters");
}

// ---------------------------------------------------------------------------
// Functions

float SSCCmd::Quantify(CScript& script, SScriptVariables& locals) {
  // Functions 104 to 106 test or sum a condition over a group. Prepare has already filled the
  // slots; a value assigned through the variable's pointer is seen by the condition when it reads
  // its parameters again. With results 1, 0, 1 for three members, 104 stops at the second with 0,
  // 105 stops at the first with 1, and 106 returns 2.
  CScriptObject* variable = objects[0];
  const CScriptObjectGroup& group = GroupAt(*this, 0);
  SScriptFuncParam* condition = nullptr;
  // The first call that yields a float is taken as the condition. The group may come from a call
  // too, but that one is not run again in the loop.
  for (SScriptFuncParam& call : calls)
    if (call.type == kScriptFloat) {
      condition = &call;
      break;
    }
  const int size = group.Size();
  // An empty group: Every holds, Any does not, the sum is 0, whatever c is.
  if (size == 0) return id == 104 ? 1.0f : 0.0f;
  // Without a call the value is the same for each member, so no loop is needed: 2 over three
  // members sums to 6.
  if (!condition) {
    const float c = floats[0];
    if (id == 104) return c;
    if (id == 105) return Truth(c != 0.0f);
    return c * static_cast<float>(size);
  }
  float sum = 0.0f;
  for (int i = 0; i < size; ++i) {
    // The variable keeps the last member tried, so after an early return it holds the one that
    // decided the result.
    if (variable) variable->Assign(group.At(i));
    CalcParameters(script, locals, *condition);
    // The condition has to be compiled into float slot 0 for its new result to be read here.
    const float c = floats[0];
    if (id == 104 && c == 0.0f) return 0.0f;
    if (id == 105 && c != 0.0f) return 1.0f;
    sum += c;
  }
  if (id == 104) return 1.0f;
  if (id == 105) return 0.0f;
  return sum;
}

float SSCCmd::CalcFunction(CScript& script, SScriptVariables& locals) {
  Prepare(script, locals);
  // The cases index the slots directly, so a command must own the slots its id reads: 187 needs
  // six floats, for instance.
  const std::vector<float>& f = floats;
  switch (id) {
    case 69: return Truth(f[0] == f[1]);
    case 70: return Truth(f[0] < f[1]);
    case 71: return Truth(f[0] > f[1]);
    case 72: return Truth(strings[0] == strings[1]);
    case 73: return f[0] + f[1];
    case 74: return f[0] - f[1];
    case 75: return f[0] * f[1];
    case 76: return f[0] / f[1];
    case 77: return Truth(f[0] == 0.0f);
    case 79:
    case 80:
    case 81:
    case 82: {
      SScriptObjectParams params;
      CMapObject* object = ObjectAt(*this, 0);
      if (!object || !script.m_World.GetObjectParams(object, params)) return 0.0f;
      return id == 79 ? params.hitPoints : id == 80 ? params.maxHitPoints : id == 81 ? params.mana : params.maxMana;
    }
    case 83: {
      CMapObject* a = ObjectAt(*this, 0);
      CMapObject* b = ObjectAt(*this, 1);
      // With an object missing the distance is huge rather than 0, so a test for being near fails
      // instead of passing.
      if (!a || !b) return 1e30f;
      return Distance2D(a->m_Position.x - b->m_Position.x, a->m_Position.y - b->m_Position.y);
    }
    case 84: {
      CMapObject* a = ObjectAt(*this, 0);
      if (!a) return 1e30f;
      return Distance2D(a->m_Position.x - f[0], a->m_Position.y - f[1]);
    }
    case 85: {
      CMapObject* a = ObjectAt(*this, 0);
      return a ? a->m_Position.x : 0.0f;
    }
    case 86: {
      CMapObject* a = ObjectAt(*this, 0);
      return a ? a->m_Position.y : 0.0f;
    }
    case 87: {
      CMapObject* a = ObjectAt(*this, 0);
      if (!a) return 0.0f;
      // The stored z counts from the ground up, so the ground height is added. Units have a height
      // query of their own; other objects use the cell's height.
      const Vec3& p = a->m_Position;
      if (a->GetClassId() == kScriptUnitClassId) return p.z + script.m_World.UnitGroundHeight(a, p.x, p.y);
      return p.z + script.m_World.GetCellHeight(p.x, p.y);
    }
    case 88: return static_cast<float>(GroupAt(*this, 0).Size());
    case 92: return Truth(GroupAt(*this, 0).Contains(ObjectAt(*this, 0)));
    case 95: {
      // Uniform in [0, n): a product that rounds up to n is taken back below it.
      const float n = f[0];
      // The product is formed in double and rounds when it becomes a float. For n = 10 and a draw
      // of 4294967295 it is about 9.9999999977, whose nearest float is 10; nextafter then gives
      // the float just below.
      float r = static_cast<float>(static_cast<double>(n) * (script.m_World.NextRandom() / 4294967296.0));
      if (n > 0.0f && r >= n) r = std::nextafter(n, 0.0f);
      if (n < 0.0f && r <= n) r = std::nextafter(n, 0.0f);
      return r;
    }
    case 96: {
      const int relation = script.m_World.GetDiplomacy(plat::TruncToInt(f[0]), plat::TruncToInt(f[1]));
      // Relation 0 maps to 1, relation 2 to -1 and any other value to 0.
      return relation == 0 ? 1.0f : relation == 2 ? -1.0f : 0.0f;
    }
    case 97: {
      CMapObject* unit = UnitAt(*this, 0);
      const int side = plat::TruncToInt(f[0]);
      if (!unit || side < 0) return 0.0f;
      uint32_t first = 0, second = 0;
      script.m_World.GetHostilityMasks(unit, first, second);
      // Sides share bits modulo 32, so 33 tests the same bit as 1. The bit has to be set in both
      // masks.
      const uint32_t bit = 1u << (side % 32);
      return Truth((first & bit) && (second & bit));
    }
    case 99:
    case 100: {
      SScriptObjectParams params;
      CMapObject* object = ObjectAt(*this, 0);
      // Both functions read 0 for a missing object, so 100 is not simply the opposite of 99.
      if (!object || !script.m_World.GetObjectParams(object, params)) return 0.0f;
      return Truth(id == 99 ? !params.dead : params.dead);
    }
    case 101: {
      CMapObject* unit = UnitAt(*this, 0);
      return unit ? static_cast<float>(script.m_World.GetUnitPlayerNumber(unit)) : 0.0f;
    }
    case 102: {
      CMapObject* a = ObjectAt(*this, 0);
      return a ? static_cast<float>(a->GetKey()) : 0.0f;
    }
    case 103:
    case 139:
    case 140:
    case 141: {
      // Alarms outside 0...4 read 0.
      const int n = plat::RoundToInt(f[0]);
      if (!IsAlarmNumber(n)) return 0.0f;
      const SScriptAlarm alarm = script.m_World.GetAlarm(n);
      if (id == 103) return Truth(alarm.active);
      if (id == 139) return static_cast<float>(alarm.frame);
      return id == 140 ? alarm.x : alarm.y;
    }
    case 104:
    case 105:
    // Prepare has run the condition once already, with the variable still at its old value;
    // Quantify runs it again for the members.
    case 106: return Quantify(script, locals);
    case 124: return Truth(script.m_World.HasQuestItem(Player(f[0]), plat::TruncToInt(f[1])));
    case 128: return script.m_World.GetGameVariable(Player(f[0]), strings[0]);
    case 143: {
      CMapObject* unit = UnitAt(*this, 0);
      return unit ? static_cast<float>(script.m_World.GetAIClass(unit)) : -1.0f;
    }
    case 144: {
      CMapObject* lever = ObjectAt(*this, 0);
      if (!lever || lever->GetClassId() != kScriptLeverClassId) return 0.0f;
      return static_cast<float>(script.m_World.GetLeverState(lever));
    }
    case 153: {
      CMapObject* a = ObjectAt(*this, 0);
      return a ? Truth(script.m_World.IsLiquidCell(a->m_Position.x, a->m_Position.y)) : 0.0f;
    }
    case 162: return Truth(script.m_World.IsCameraPlaying());
    case 170: return script.m_World.GetNightValue();
    case 177: return Truth(script.m_World.GetDangerState(Player(f[0])) == 2);
    case 178: return Truth(script.m_World.GetDangerState(Player(f[0])) == 0);
    case 181: return script.m_World.GetWorldTime();
    // Tests the point f[0], f[1] against the rectangle from f[2], f[3] to f[4], f[5], edges
    // included: (5, 5) lies in (0, 0) to (5, 10). Swapped corners match no point.
    case 187: return Truth(f[2] <= f[0] && f[0] <= f[4] && f[3] <= f[1] && f[1] <= f[5]);
    case 188: {
      CMapObject* a = ObjectAt(*this, 0);
      if (!a) return 0.0f;
      const Vec3& p = a->m_Position;
      return Truth(f[0] <= p.x && p.x <= f[2] && f[1] <= p.y && p.y <= f[3]);
    }
    case 189: return script.m_World.GetCellHeight(f[0], f[1]);
    case 190: return script.m_World.GetSurfaceHeight(f[0], f[1]);
    case 191:
    case 192: {
      CMapObject* a = ObjectAt(*this, 0);
      if (!a) return 0.0f;
      // The parameter is an offset from the current frame: at frame 1000, 15 asks for the point at
      // frame 1015.
      const int32_t frame = plat::RoundToInt(static_cast<float>(script.m_World.GetFrameNumber()) + f[0]);
      const Vec3 point = script.m_World.GetFuturePoint(a, frame);
      return id == 191 ? point.x : point.y;
    }
    case 197: return Truth(script.GetArea(plat::RoundToInt(f[0])).Contains(f[1], f[2]));
    case 209: {
      const int living = script.m_World.GetLivingPartyUnits(Player(f[0]));
      // The result is one less than the count, so 3 gives 2; a negative count reads 0.
      return living < 0 ? 0.0f : static_cast<float>(living - 1);
    }
    case 225: return static_cast<float>(script.m_World.GetLootCount(Player(f[0])));
    case 226: return script.m_World.GetMoney(Player(f[0]));
    case 227: {
      CMapObject* a = ObjectAt(*this, 0);
      // A missing object reads 1 here, but 0 in case 230.
      return a ? Truth(a->GetFlags() & 0x100000) : 1.0f;
    }
    case 229: {
      CMapObject* a = ObjectAt(*this, 0);
      return Truth(a && script.m_World.IsSeenByPlayer(0, a));
    }
    case 230: {
      CMapObject* a = ObjectAt(*this, 0);
      return a ? Truth(a->GetFlags() & 0x800000) : 0.0f;
    }
  }
  // Reached by an id without a case above, after Prepare has already worked out its parameters.
  ScriptFault("Function does not return float at SSCCmd::CalcFunction");
}

CMapObject* SSCCmd::CalcObjectFunction(CScript& script, SScriptVariables& locals) {
  Prepare(script, locals);
  switch (id) {
    case 78: return script.m_World.FindObject(plat::TruncToInt(floats[0]));
    case 133: return script.m_World.FindObject(NameToKey(strings[0].c_str()));
    // An id passed as text keeps all its digits: 16777217 has no exact float and would become
    // 16777216 on the way through case 78.
    case 171: return script.m_World.FindObject(ParseInteger(strings[0]));
    case 180: {
      // This id is the unit's and hides the command's own id inside the block; -1 means there is
      // no unit to look up.
      const int32_t id = script.m_World.GetPartyUnitId(Player(floats[0]), plat::RoundToInt(floats[1]));
      return id == -1 ? nullptr : script.m_World.FindObject(id);
    }
    case 228: {
      const int32_t id = script.m_World.GetLeaderId();
      return id == -1 ? nullptr : script.m_World.FindObject(id);
    }
  }
  ScriptFault("Function does not return object at SSCCmd::CalcFunction");
}

// Functions 89 to 91 replace what out held, while the others add to it, so the caller has to pass
// an empty group to get the result alone.
void SSCCmd::CalcGroupFunction(CScript& script, SScriptVariables& locals, CScriptObjectGroup& out) {
  Prepare(script, locals);
  std::vector<CMapObject*> list;
  switch (id) {
    case 89: out.Union(GroupAt(*this, 0), GroupAt(*this, 1)); return;
    case 90: out.Difference(GroupAt(*this, 0), GroupAt(*this, 1)); return;
    case 91: out.Intersection(GroupAt(*this, 0), GroupAt(*this, 1)); return;
    case 93:
      if (CMapObject* unit = UnitAt(*this, 0)) script.m_World.GetSeenObjects(unit, list);
      out.InsertList(list);
      return;
    case 94: {
      const CScriptObjectGroup& group = GroupAt(*this, 0);
      for (int i = 0; i < group.Size(); ++i) {
        CMapObject* object = group.At(i);
        if (!object || object->GetClassId() != kScriptUnitClassId) continue;
        // The list is reused for each unit. InsertList skips objects already in out, so one seen
        // by several units enters once.
        list.clear();
        script.m_World.GetSeenObjects(object, list);
        out.InsertList(list);
      }
      return;
    }
    case 98:
      script.m_World.GetPlayerUnits(Player(floats[0]), list);
      out.InsertList(list);
      return;
    case 165:
      if (script.m_World.GetPlayerSees(Player(floats[0]), list)) out.InsertList(list);
      return;
  }
  ScriptFault("Function does not return group at SSCCmd::CalcFunction");
}
