// Parameters of compiled commands and the built-in functions.
#include <cmath>
#include <cstring>

#include "foundation/BaseManager.h"
#include "platform/Crt.h"
#include "script/Script.h"
#include "script/ScriptFault.h"
#include "script/ScriptWorld.h"

namespace {

const CScriptObjectGroup& EmptyGroup() {
  static const CScriptObjectGroup empty;
  return empty;
}

CMapObject* ObjectAt(const SSCCmd& cmd, size_t i) { return cmd.objects[i] ? cmd.objects[i]->Get() : nullptr; }
const CScriptObjectGroup& GroupAt(const SSCCmd& cmd, size_t i) { return cmd.groups[i] ? *cmd.groups[i] : EmptyGroup(); }
CMapObject* UnitAt(const SSCCmd& cmd, size_t i) {
  CMapObject* object = ObjectAt(cmd, i);
  return object && object->GetClassId() == kScriptUnitClassId ? object : nullptr;
}

float Truth(bool value) { return value ? 1.0f : 0.0f; }

float Distance2D(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

// The text as a decimal integer, as the C library's atoi reads it, without
// its undefined overflow.
int32_t ParseInteger(const CString& text) {
  size_t i = 0;
  while (i < text.size() && ScriptLexer::IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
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

void CScript::Prepare(SSCCmd& cmd, SScriptVariables& locals) {
  // Slots are filled afresh each time: what they pointed at last time may be gone.
  for (CScriptObject*& slot : cmd.objects) slot = nullptr;
  for (CScriptObjectGroup*& slot : cmd.groups) slot = nullptr;
  SetParameters(cmd, cmd.localRefs, locals);
  SetParameters(cmd, cmd.globalRefs, m_Globals);
  for (SScriptFuncParam& call : cmd.calls) CalcParameters(cmd, call, locals);
}

void CScript::SetParameters(SSCCmd& cmd, const std::vector<SScriptParam>& refs, SScriptVariables& variables) {
  for (const SScriptParam& ref : refs) {
    const size_t slot = static_cast<size_t>(ref.slot);
    if (ref.index < 0 || ref.index >= variables.Count(ref.type))
      ScriptFault("variable " + std::to_string(ref.index) + " of type " + std::to_string(ref.type) + " does not exist");
    switch (ref.type) {
      case kScriptFloat:
        if (slot >= cmd.floats.size()) break;
        cmd.floats[slot] = variables.floatValues[ref.index];
        continue;
      case kScriptString:
        if (slot >= cmd.strings.size()) break;
        cmd.strings[slot] = variables.stringValues[ref.index];
        continue;
      case kScriptObject:
        if (slot >= cmd.objects.size()) break;
        cmd.objects[slot] = &variables.objectValues[ref.index];
        continue;
      case kScriptGroup:
        if (slot >= cmd.groups.size()) break;
        cmd.groups[slot] = &variables.groupValues[ref.index];
        continue;
      default: ScriptFault("SSCCmd::SetParameters, unknown parameter type");
    }
    ScriptFault("parameter slot " + std::to_string(ref.slot) + " does not exist");
  }
}

void CScript::CalcParameters(SSCCmd& cmd, SScriptFuncParam& call, SScriptVariables& locals) {
  const size_t slot = static_cast<size_t>(call.slot);
  switch (call.type) {
    case kScriptFloat:
      if (slot >= cmd.floats.size()) break;
      cmd.floats[slot] = CalcFunction(*call.call, locals);
      return;
    case kScriptObject: {
      if (slot >= cmd.objects.size()) break;
      CMapObject* result = CalcObjectFunction(*call.call, locals);
      CScriptObject* holder = NewTempObject();
      holder->Assign(result);
      cmd.objects[slot] = holder;
      return;
    }
    case kScriptGroup: {
      if (slot >= cmd.groups.size()) break;
      CScriptObjectGroup* holder = NewTempGroup();
      CalcGroupFunction(*call.call, locals, *holder);
      cmd.groups[slot] = holder;
      return;
    }
    case kScriptString:
      Prepare(*call.call, locals);
      ScriptFault("Function does not return string at SSCCmd::CalcFunction");
    default: ScriptFault("SSCCmd::CalcParameters, unknown function parameter type");
  }
  ScriptFault("parameter slot " + std::to_string(call.slot) + " does not exist");
}

void CScript::CheckParameterCounts(const SOneScript& instance, const SSCCmd& call) {
  const char* name = call.strings.empty() ? "" : call.strings[0].c_str();
  if (call.floats.size() != instance.parameters.floatValues.size() + 1)
    ScriptFault(CString("Wrong number of script ") + name + " float parameters");
  if (call.strings.size() != instance.parameters.stringValues.size() + 1)
    ScriptFault(CString("Wrong number of script ") + name + " string parameters");
  if (call.objects.size() != instance.parameters.objectValues.size())
    ScriptFault(CString("Wrong number of script ") + name + " object parameters");
  if (call.groups.size() != instance.parameters.groupValues.size())
    ScriptFault(CString("Wrong number of script ") + name + " group parameters");
}

// ---------------------------------------------------------------------------
// Functions

float CScript::Quantify(SSCCmd& cmd, SScriptVariables& locals) {
  CScriptObject* variable = cmd.objects[0];
  const CScriptObjectGroup& group = GroupAt(cmd, 0);
  SScriptFuncParam* condition = nullptr;
  for (SScriptFuncParam& call : cmd.calls)
    if (call.type == kScriptFloat) {
      condition = &call;
      break;
    }
  const int size = group.Size();
  // An empty group: Every holds, Any does not, the sum is 0, whatever c is.
  if (size == 0) return cmd.id == 104 ? 1.0f : 0.0f;
  if (!condition) {
    const float c = cmd.floats[0];
    if (cmd.id == 104) return c;
    if (cmd.id == 105) return Truth(c != 0.0f);
    return c * static_cast<float>(size);
  }
  float sum = 0.0f;
  for (int i = 0; i < size; ++i) {
    if (variable) variable->Assign(group.At(i));
    CalcParameters(cmd, *condition, locals);
    const float c = cmd.floats[0];
    if (cmd.id == 104 && c == 0.0f) return 0.0f;
    if (cmd.id == 105 && c != 0.0f) return 1.0f;
    sum += c;
  }
  if (cmd.id == 104) return 1.0f;
  if (cmd.id == 105) return 0.0f;
  return sum;
}

float CScript::CalcFunction(SSCCmd& cmd, SScriptVariables& locals) {
  Prepare(cmd, locals);
  const std::vector<float>& f = cmd.floats;
  switch (cmd.id) {
    case 69: return Truth(f[0] == f[1]);
    case 70: return Truth(f[0] < f[1]);
    case 71: return Truth(f[0] > f[1]);
    case 72: return Truth(cmd.strings[0] == cmd.strings[1]);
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
      CMapObject* object = ObjectAt(cmd, 0);
      if (!object || !m_World.GetObjectParams(object, params)) return 0.0f;
      return cmd.id == 79   ? params.hitPoints
             : cmd.id == 80 ? params.maxHitPoints
             : cmd.id == 81 ? params.mana
                            : params.maxMana;
    }
    case 83: {
      CMapObject* a = ObjectAt(cmd, 0);
      CMapObject* b = ObjectAt(cmd, 1);
      if (!a || !b) return 1e30f;
      return Distance2D(a->m_Position.x - b->m_Position.x, a->m_Position.y - b->m_Position.y);
    }
    case 84: {
      CMapObject* a = ObjectAt(cmd, 0);
      if (!a) return 1e30f;
      return Distance2D(a->m_Position.x - f[0], a->m_Position.y - f[1]);
    }
    case 85: {
      CMapObject* a = ObjectAt(cmd, 0);
      return a ? a->m_Position.x : 0.0f;
    }
    case 86: {
      CMapObject* a = ObjectAt(cmd, 0);
      return a ? a->m_Position.y : 0.0f;
    }
    case 87: {
      CMapObject* a = ObjectAt(cmd, 0);
      if (!a) return 0.0f;
      const Vec3& p = a->m_Position;
      if (a->GetClassId() == kScriptUnitClassId) return p.z + m_World.UnitGroundHeight(a, p.x, p.y);
      return p.z + m_World.GetCellHeight(p.x, p.y);
    }
    case 88: return static_cast<float>(GroupAt(cmd, 0).Size());
    case 92: return Truth(GroupAt(cmd, 0).Contains(ObjectAt(cmd, 0)));
    case 95: {
      // Uniform in [0, n): a product that rounds up to n is taken back below it.
      const float n = f[0];
      float r = static_cast<float>(static_cast<double>(n) * (m_World.NextRandom() / 4294967296.0));
      if (n > 0.0f && r >= n) r = std::nextafter(n, 0.0f);
      if (n < 0.0f && r <= n) r = std::nextafter(n, 0.0f);
      return r;
    }
    case 96: {
      const int relation = m_World.GetDiplomacy(plat::TruncToInt(f[0]), plat::TruncToInt(f[1]));
      return relation == 0 ? 1.0f : relation == 2 ? -1.0f : 0.0f;
    }
    case 97: {
      CMapObject* unit = UnitAt(cmd, 0);
      const int side = plat::TruncToInt(f[0]);
      if (!unit || side < 0) return 0.0f;
      uint32_t first = 0, second = 0;
      m_World.GetHostilityMasks(unit, first, second);
      const uint32_t bit = 1u << (side % 32);
      return Truth((first & bit) && (second & bit));
    }
    case 99:
    case 100: {
      SScriptObjectParams params;
      CMapObject* object = ObjectAt(cmd, 0);
      if (!object || !m_World.GetObjectParams(object, params)) return 0.0f;
      return Truth(cmd.id == 99 ? !params.dead : params.dead);
    }
    case 101: {
      CMapObject* unit = UnitAt(cmd, 0);
      return unit ? static_cast<float>(m_World.GetUnitPlayerNumber(unit)) : 0.0f;
    }
    case 102: {
      CMapObject* a = ObjectAt(cmd, 0);
      return a ? static_cast<float>(a->GetKey()) : 0.0f;
    }
    case 103:
    case 139:
    case 140:
    case 141: {
      // Alarms outside 0...4 read 0.
      const int n = plat::RoundToInt(f[0]);
      if (!IsAlarmNumber(n)) return 0.0f;
      const SScriptAlarm alarm = m_World.GetAlarm(n);
      if (cmd.id == 103) return Truth(alarm.active);
      if (cmd.id == 139) return static_cast<float>(alarm.frame);
      return cmd.id == 140 ? alarm.x : alarm.y;
    }
    case 104:
    case 105:
    case 106: return Quantify(cmd, locals);
    case 124: return Truth(m_World.HasQuestItem(Player(f[0]), plat::TruncToInt(f[1])));
    case 128: return m_World.GetGameVariable(Player(f[0]), cmd.strings[0]);
    case 143: {
      CMapObject* unit = UnitAt(cmd, 0);
      return unit ? static_cast<float>(m_World.GetAIClass(unit)) : -1.0f;
    }
    case 144: {
      CMapObject* lever = ObjectAt(cmd, 0);
      if (!lever || lever->GetClassId() != kScriptLeverClassId) return 0.0f;
      return static_cast<float>(m_World.GetLeverState(lever));
    }
    case 153: {
      CMapObject* a = ObjectAt(cmd, 0);
      return a ? Truth(m_World.IsLiquidCell(a->m_Position.x, a->m_Position.y)) : 0.0f;
    }
    case 162: return Truth(m_World.IsCameraPlaying());
    case 170: return m_World.GetNightValue();
    case 177: return Truth(m_World.GetDangerState(Player(f[0])) == 2);
    case 178: return Truth(m_World.GetDangerState(Player(f[0])) == 0);
    case 181: return m_World.GetWorldTime();
    case 187: return Truth(f[2] <= f[0] && f[0] <= f[4] && f[3] <= f[1] && f[1] <= f[5]);
    case 188: {
      CMapObject* a = ObjectAt(cmd, 0);
      if (!a) return 0.0f;
      const Vec3& p = a->m_Position;
      return Truth(f[0] <= p.x && p.x <= f[2] && f[1] <= p.y && p.y <= f[3]);
    }
    case 189: return m_World.GetCellHeight(f[0], f[1]);
    case 190: return m_World.GetSurfaceHeight(f[0], f[1]);
    case 191:
    case 192: {
      CMapObject* a = ObjectAt(cmd, 0);
      if (!a) return 0.0f;
      const int32_t frame = plat::RoundToInt(static_cast<float>(m_World.GetFrameNumber()) + f[0]);
      const Vec3 point = m_World.GetFuturePoint(a, frame);
      return cmd.id == 191 ? point.x : point.y;
    }
    case 197: return Truth(GetArea(plat::RoundToInt(f[0])).Contains(f[1], f[2]));
    case 209: {
      const int living = m_World.GetLivingPartyUnits(Player(f[0]));
      return living < 0 ? 0.0f : static_cast<float>(living - 1);
    }
    case 225: return static_cast<float>(m_World.GetLootCount(Player(f[0])));
    case 226: return m_World.GetMoney(Player(f[0]));
    case 227: {
      CMapObject* a = ObjectAt(cmd, 0);
      return a ? Truth(a->GetFlags() & 0x100000) : 1.0f;
    }
    case 229: {
      CMapObject* a = ObjectAt(cmd, 0);
      return Truth(a && m_World.IsSeenByPlayer(0, a));
    }
    case 230: {
      CMapObject* a = ObjectAt(cmd, 0);
      return a ? Truth(a->GetFlags() & 0x800000) : 0.0f;
    }
  }
  ScriptFault("Function does not return float at SSCCmd::CalcFunction");
}

CMapObject* CScript::CalcObjectFunction(SSCCmd& cmd, SScriptVariables& locals) {
  Prepare(cmd, locals);
  switch (cmd.id) {
    case 78: return m_World.FindObject(plat::TruncToInt(cmd.floats[0]));
    case 133: return m_World.FindObject(NameToKey(cmd.strings[0].c_str()));
    case 171: return m_World.FindObject(ParseInteger(cmd.strings[0]));
    case 180: {
      const int32_t id = m_World.GetPartyUnitId(Player(cmd.floats[0]), plat::RoundToInt(cmd.floats[1]));
      return id == -1 ? nullptr : m_World.FindObject(id);
    }
    case 228: {
      const int32_t id = m_World.GetLeaderId();
      return id == -1 ? nullptr : m_World.FindObject(id);
    }
  }
  ScriptFault("Function does not return object at SSCCmd::CalcFunction");
}

void CScript::CalcGroupFunction(SSCCmd& cmd, SScriptVariables& locals, CScriptObjectGroup& out) {
  Prepare(cmd, locals);
  std::vector<CMapObject*> list;
  switch (cmd.id) {
    case 89: out.Union(GroupAt(cmd, 0), GroupAt(cmd, 1)); return;
    case 90: out.Difference(GroupAt(cmd, 0), GroupAt(cmd, 1)); return;
    case 91: out.Intersection(GroupAt(cmd, 0), GroupAt(cmd, 1)); return;
    case 93:
      if (CMapObject* unit = UnitAt(cmd, 0)) m_World.GetSeenObjects(unit, list);
      out.InsertList(list);
      return;
    case 94: {
      const CScriptObjectGroup& group = GroupAt(cmd, 0);
      for (int i = 0; i < group.Size(); ++i) {
        CMapObject* object = group.At(i);
        if (!object || object->GetClassId() != kScriptUnitClassId) continue;
        list.clear();
        m_World.GetSeenObjects(object, list);
        out.InsertList(list);
      }
      return;
    }
    case 98:
      m_World.GetPlayerUnits(Player(cmd.floats[0]), list);
      out.InsertList(list);
      return;
    case 165:
      if (m_World.GetPlayerSees(Player(cmd.floats[0]), list)) out.InsertList(list);
      return;
  }
  ScriptFault("Function does not return group at SSCCmd::CalcFunction");
}
