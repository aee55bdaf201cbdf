// The command executor: each prepared command by its id.
#include <bit>
#include <charconv>
#include <cstring>
#include <list>
#include <locale>
#include <sstream>

#include "platform/Crt.h"
#include "foundation/StringUtils.h"
#include "script/Script.h"
#include "script/ScriptFault.h"
#include "script/ScriptWorld.h"

namespace {

// One row of the particle table: the name a script writes, the type number handed to
// CreateParticleEffect, and the lifetime CreateParticleSource copies into the source's record.
struct SParticleType {
  const char* name;
  int32_t type;
  int32_t lifetime;  // steps; -1 unlimited
};

// Searched from the top without regard to case, so a name must not be repeated under another
// spelling of its letters: the later row would not be found.
const SParticleType kParticleTypes[] = {
    {"AcidRay", 8210, -1},
    {"FireArrow", 8209, -1},
    {"FireBall", 8192, -1},
    {"CampFire", 8193, -1},
    {"FireBlast", 8194, 200},
    {"LightningBlast", 8240, 200},
    {"Fire", 8195, -1},
    {"Smoke", 8196, -1},
    {"VulcanSmoke", 8197, -1},
    {"Healing", 8198, 200},
    {"PoisonFog", 8199, -1},
    {"Geyser", 8201, -1},
    {"Tornado", 8202, -1},
    {"Casting", 8203, 200},
    {"Nuke", 8204, 200},
    {"Mushroom", 8206, 200},
    {"Link", 8212, -1},
    {"BlueGas", 8211, -1},
    {"SphereAcid", 8213, -1},
    {"SphereElectricity", 8214, -1},
    {"SphereFire", 8215, -1},
    {"ClayRing", 8216, 200},
    {"Teleport", 8217, 200},
    {"Modifier1", 8219, 200},
    {"Modifier2", 8220, 200},
    {"Modifier3", 8221, 200},
    {"Modifier4", 8222, 200},
    {"Modifier5", 8223, 200},
    {"Modifier6", 8224, 200},
    {"Modifier7", 8225, 200},
    {"Modifier8", 8226, 200},
    {"Modifier9", 8227, 200},
    {"Modifier10", 8228, 200},
    {"Modifier11", 8229, 200},
    {"Modifier12", 8230, 200},
    {"Antimagic", 8218, -1},
    {"CastingFire", 8231, -1},
    {"CastingElectricity", 8232, -1},
    {"CastingAcid", 8233, -1},
    {"CastingDivination", 8234, -1},
    {"CastingIllusion", 8235, -1},
    {"CastingDomination", 8236, -1},
    {"CastingEnchantment", 8237, -1},
    {"CastingHealing", 8238, -1},
    {"ZoneExit", 8248, -1},
    {"Portal", 8254, -1},
    {"PortalStar", 8253, -1},
    {"Cylinder1", 8255, 200},
    {"Cylinder2", 8256, 200},
    {"FireStar", 8257, 20},
    {"AcidStar", 8258, 20},
    {"Sparks", 8259, 60},
    {"VisionStar1", 8260, -1},
    {"VisionStar2", 8261, -1},
    {"VisionStar3", 8262, -1},
    {"Regeneration", 8263, -1},
    {"Silence", 8264, -1},
    {"FeebleMind", 8265, -1},
    {"FeetCloud1", 8266, -1},
    {"FeetCloud2", 8267, -1},
    {"CurseStars", 8271, -1},
    {"CurseHolder", 8272, -1},
    {"StartTrans", 8273, 200},
    {"Transform", 8274, 200},
};
// Ties the table to its row count, so a row lost or doubled in an edit stops the build. Change the
// number together with the table.
static_assert(sizeof(kParticleTypes) / sizeof(kParticleTypes[0]) == 64);

// Returns a row of the static table, so the pointer stays valid. Null means an unknown name, which
// CreateParticleSource takes as a reason to do nothing.
const SParticleType* FindParticleType(const CString& name) {
  for (const SParticleType& type : kParticleTypes)
    if (EqualNoCase(type.name, name.c_str())) return &type;
  return nullptr;
}

// The position of a word is the skill index that command 205 passes to RaiseSkill, so the order
// matters. That command loops to a literal 8, which has to follow any change in length.
const char* const kSkillWords[] = {"melee", "archery", "backstab", "elemental",
                                   "sense", "astral",  "stealth",  "awareness"};

// Null covers two cases, a slot that points nowhere and a variable that holds no object. The index
// is not checked against the slot count.
CMapObject* ObjectAt(const SSCCmd& cmd, size_t i) { return cmd.objects[i] ? cmd.objects[i]->Get() : nullptr; }
// An object of another class counts as no unit. The unit commands test the result and skip their
// work, so a script that names a missing or wrong object runs on without a fault.
CMapObject* UnitAt(const SSCCmd& cmd, size_t i) {
  CMapObject* object = ObjectAt(cmd, i);
  return object && object->GetClassId() == kScriptUnitClassId ? object : nullptr;
}
// The same filter for levers: anything else in the slot reads as null and the lever commands pass
// over it.
CMapObject* LeverAt(const SSCCmd& cmd, size_t i) {
  CMapObject* object = ObjectAt(cmd, i);
  return object && object->GetClassId() == kScriptLeverClassId ? object : nullptr;
}

// The first entry of a source list with the id, or null.
template <class T>
T* FindById(std::list<T>& list, int id) {
  // The entries live in a list, so the returned pointer survives insertions and the removal of
  // other entries.
  for (T& entry : list)
    if (entry.id == id) return &entry;
  return nullptr;
}

// The entry of the id made afresh: an existing one loses its effect, else
// one is appended.
template <class T>
T& ReuseById(std::list<T>& list, int id, IScriptWorld& world) {
  // Callers get a record with default values apart from its id. Its effect is -1 until they create
  // one, and settings of the earlier source do not carry over.
  T* entry = FindById(list, id);
  if (entry) {
    // The effect has to go before the record is overwritten, because its key is stored nowhere
    // else in the entry.
    if (entry->effect != -1) world.RemoveEffect(entry->effect);
  } else {
    entry = &list.emplace_back();
  }
  *entry = T();
  // The reset above also wiped the id, so it is written afterwards.
  entry->id = id;
  return *entry;
}

// Removes the first entry of the id (all of them with `every`), effects included.
template <class T>
void RemoveById(std::list<T>& list, int id, IScriptWorld& world, bool every = false) {
  // The iterator moves on either by the increment or by what erase returns. Incrementing an erased
  // one would be undefined.
  for (auto it = list.begin(); it != list.end();) {
    if (it->id != id) {
      ++it;
      continue;
    }
    if (it->effect != -1) world.RemoveEffect(it->effect);
    it = list.erase(it);
    // Stopping at the first match suits particles and sounds, whose creation reuses the entry of
    // an id. Lightning is appended without such a search, so command 26 asks for every match.
    if (!every) return;
  }
}

// Trunc and Round part ways on fractions: 2.7 becomes 2 by Trunc and 3 by Round. Swapping them in
// a command changes which id or index a fractional argument reaches.
int Trunc(float value) { return plat::TruncToInt(value); }
int Round(float value) { return plat::RoundToInt(value); }

// A value other than zero sets the bit, negative ones included. Null is accepted because callers
// pass the result of UnitAt or ObjectAt straight in.
void SetFlag(CMapObject* object, uint32_t bit, float flag) {
  if (!object) return;
  if (flag != 0.0f)
    object->m_Flags |= bit;
  else
    object->m_Flags &= ~bit;
}

// "P::N" names member N of party P; a plain N is a member of the player's own party.
void SplitMember(const CString& text, CString& party, CString& member) {
  // The split is at the first "::", so "Red::Scout" gives party "Red" and member "Scout", while
  // "A::B::C" gives "A" and "B::C". Without a separator the party comes back empty.
  size_t at = text.find("::");
  if (at == CString::npos) {
    party.clear();
    member = text;
  } else {
    party = text.substr(0, at);
    member = text.substr(at + 2);
  }
}

// As the console output stream writes a float.
CString FormatFloat(float value) {
  // The stream's default precision is six significant digits: 0.5 prints as "0.5" and 1234567 as
  // "1.23457e+06". The classic locale keeps the decimal point a point.
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

// As "%f" writes a float, in any locale.
CString FixedSix(float value) {
  // The longest float has 39 digits before the point, and with a sign, the point and six decimals
  // it stays far below 400 characters, so the error code needs no test. to_chars writes no
  // terminator, hence the string is built from the end pointer. 2.5 gives "2.500000".
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 6);
  return CString(buffer, result.ptr);
}

// The lethal attack of KillUnit: everything passes.
SAttackInfo LethalAttack() {
  // The braces zero the fields that are not set below. Command 53 hands this to ReceiveAttack for
  // an object of any class, not just a unit.
  SAttackInfo attack{};
  for (float& share : attack.damageShare) share = 1.0f;
  attack.hitResult = 3.4028236e36f;
  attack.damage = 3.4028236e36f;
  attack.factor = 1.0f;
  attack.bodyPart = 6;
  return attack;
}

// The script's amount travels in one damage share, index 5; the other shares stay zero from the
// initializer.
SAttackInfo DamageAttack(float amount) {
  SAttackInfo attack{};
  attack.damageShare[5] = 1.0f;
  attack.hitResult = 100.0f;
  attack.damage = amount;
  attack.factor = 1.0f;
  attack.bodyPart = 1;
  return attack;
}

}  // namespace

// ---------------------------------------------------------------------------

void CScript::Execute(SSCCmd& cmd, CScriptThreadState& thread, bool& blocked) {
  // The parameter slots must already be filled by Prepare, since cases index them without checking
  // sizes. A case returns when done; leaving the switch means the id is unknown. The flag blocked
  // is raised here and never lowered, so the caller has to pass it in as false.
  const std::vector<float>& f = cmd.floats;
  const CStringArray& s = cmd.strings;
  switch (cmd.id) {
    // Accepted, without effect.
    case 1:
    // These ids need their place in the list: without it they would run into the fault at the end
    // of the function and end the thread.
    case 5:
    case 6:
    case 10:
    case 19:
    case 20:
    case 28:
    case 33:
    case 66:
    case 163:
    case 164: return;

    // Waiting and flow.
    case 7: {
      // The command is run again while it blocks, so the start is noted once and -1 means no sleep
      // is pending. Sleeping 3 from step 10 blocks at 10, 11 and 12 and passes at 13, where the
      // mark is cleared for the next sleep. The subtraction is in 64 bits so that it can't
      // overflow.
      if (thread.sleepStart == -1) thread.sleepStart = thread.steps;
      if (static_cast<int64_t>(thread.steps) - thread.sleepStart < Round(f[0]))
        blocked = true;
      else
        thread.sleepStart = -1;
      return;
    }
    case 9:
      // Measured against the thread's whole run count, not from when the command was reached: in a
      // thread that has already run that often it passes at once.
      if (thread.steps < Round(f[0])) blocked = true;
      return;
    case 222:
      // The argument is computed afresh before each attempt, so a nested call in it is polled
      // until it gives something other than zero.
      if (f[0] == 0.0f) blocked = true;
      return;
    case 185:
      // A missing unit does not block, so a thread can't hang on one that has gone.
      if (CMapObject* unit = UnitAt(cmd, 0); unit && m_World.GetAIState(unit) != 0) blocked = true;
      return;
    case 121:
      // The owner flag is there in a thread's first run only; after a wait the command faults. It
      // merely raises the flag, and the commands after it still run.
      if (!thread.owner) ScriptFault("KillScript command not allowed here");
      *thread.owner = 1;
      return;
    case kScriptIdFor:
    case kScriptIdForIf: RunLoop(cmd, thread); return;
    case kScriptIdCall: CallScript(cmd); return;
    case kScriptIdAssign: Assign(cmd); return;
    case 125: m_World.ConsolePrint(FormatFloat(f[0])); return;
    case 126: m_World.ConsolePrint(s[0]); return;

    // Unit orders.
    case 2:
      // The unit commands from here on share this shape: no unit, no order, and the thread
      // continues.
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.CommandMove(u, {f[0], f[1], 0.0f});
      return;
    case 4:
      // The target's position is read once, at the order. Command 59 passes the object itself
      // instead.
      if (CMapObject* u = UnitAt(cmd, 0))
        if (CMapObject* target = ObjectAt(cmd, 1))
          m_World.CommandMove(u, {target->m_Position.x, target->m_Position.y, 0.0f});
      return;
    case 3:
      // Turns the point into a direction from the unit, with the point's height taken as 0. A unit
      // at (10, 5, 2) facing (13, 9) gets (3, 4, -2).
      if (CMapObject* u = UnitAt(cmd, 0))
        m_World.CommandTurn(u, {f[0] - u->m_Position.x, f[1] - u->m_Position.y, -u->m_Position.z});
      return;
    case 59:
      // The second object is passed on even when it is null, whereas the attack order below is
      // dropped without a target.
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.CommandFollow(u, ObjectAt(cmd, 1));
      return;
    case 60:
      if (CMapObject* u = UnitAt(cmd, 0))
        if (CMapObject* target = ObjectAt(cmd, 1)) m_World.CommandAttack(u, target);
      return;
    case 61:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.CommandUseAt(u, 0, {f[0], f[1], m_World.GetCellHeight(f[0], f[1])});
      return;
    case 201:
    case 62:
    case 63:
    case 64:
    case 65:
      // The mode numbers do not follow the ids: 201 gives 0, 62 gives 1, 63 and 64 both give 2,
      // and 65 gives 3.
      if (CMapObject* u = UnitAt(cmd, 0))
        m_World.SetMoveMode(u, cmd.id == 201 ? 0 : cmd.id == 62 ? 1 : cmd.id == 65 ? 3 : 2);
      return;
    case 176:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.Hold(u);
      return;
    case 52:
      // Drops the motivations and also the action under way; command 36 clears the motivations
      // alone.
      if (CMapObject* u = UnitAt(cmd, 0)) {
        m_World.ClearMotivations(u);
        m_World.StopAction(u);
      }
      return;
    case 51:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.MakeGuard(u, f[0], f[1], f[2]);
      return;
    case 148:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.MakeSentry(u, f[0], f[1]);
      return;
    case 232:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.ReapplyLogic(u);
      return;
    case 27:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.PlayAnimation(u, s[0]);
      return;
    case 50: SetFlag(UnitAt(cmd, 0), 0x800000, f[0]); return;
    case 53:
      if (CMapObject* o = ObjectAt(cmd, 0)) m_World.ReceiveAttack(o, LethalAttack());
      return;
    case 68:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.UnitReceiveAttack(u, DamageAttack(f[0]));
      return;

    // Motivations.
    case 36:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.ClearMotivations(u);
      return;
    case 37:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.PushUMSentry(u, f[0], f[1]);
      return;
    case 38:
      // This form has no fourth argument and passes -1 in its place; command 39 takes the value
      // from the script.
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.PushUMGuard(u, f[0], f[1], f[2], -1.0f);
      return;
    case 39:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.PushUMGuard(u, f[0], f[1], f[2], f[3]);
      return;
    case 40:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.PushUMPatrol(u);
      return;
    case 41:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.ClearPatrolPoints(u);
      return;
    case 42:
      // The centre of the half-unit cell of the point.
      if (CMapObject* u = UnitAt(cmd, 0))
        m_World.AddPatrolPoint(u, {(static_cast<float>(Round(2.0f * f[0])) + 0.5f) * 0.5f,
                                   (static_cast<float>(Round(2.0f * f[1])) + 0.5f) * 0.5f, 0.0f});
      return;
    case 43:
      // The turn parameter is the float's bit pattern taken as an integer.
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.AddPatrolLookOrder(u, f[0], f[1], std::bit_cast<int32_t>(f[2]), 0);
      return;
    case 44:
      if (CMapObject* u = UnitAt(cmd, 0)) {
        m_World.PushUMAggression(u);
        m_World.PushUMSuspection(u);
        m_World.PushUMCorpseWatcher(u);
      }
      return;
    case 45:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.PushUMAggression(u);
      return;
    case 46:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.PushUMRevenge(u);
      return;
    case 47:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.PushUMSuspection(u);
      return;
    case 48:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.PushUMCorpseWatcher(u);
      return;
    case 49:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.PushUMPlayer(u);
      return;
    case 199:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.PushUMFear(u, f[0] != 0.0f ? 1 : 0);
      return;
    case 202:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.PushUMFollow(u, ObjectAt(cmd, 1));
      return;
    case 200: {
      CMapObject* u = UnitAt(cmd, 0);
      if (!u) return;
      // Removing the old motivations first makes a repeated command replace the behaviour instead
      // of stacking it. A mode outside 0 to 3 returns after this removal with nothing pushed,
      // while the four known modes go on to the two pushes that end the case.
      for (int type : {3, 4, 5, 7}) m_World.RemoveMotivationOfType(u, type);
      const int mode = Round(f[0]);
      switch (mode) {
        case 0: m_World.PushUMFear(u, 1); break;
        case 1: m_World.PushUMFear(u, 0); break;
        case 2:
          m_World.PushUMRevenge(u);
          m_World.PushUMFear(u, 0);
          break;
        case 3:
          m_World.PushUMAggression(u);
          m_World.PushUMFear(u, 0);
          break;
        default: return;
      }
      m_World.PushUMSuspection(u);
      m_World.PushUMCorpseWatcher(u);
      return;
    }

    // Sides, players and alarms.
    case 54: {
      // Sides lie in 0...31; others would shift past the mask.
      CMapObject* u = UnitAt(cmd, 0);
      // The enemy mask comes from the new side, not from the one the unit leaves.
      const int side = Trunc(f[0]);
      if (!u || side < 0 || side > 31) return;
      m_World.SetEnemyMask(u, m_World.GetHostileMask(side));
      m_World.SetSide(u, side);
      return;
    }
    case 56: {
      CMapObject* u = UnitAt(cmd, 0);
      const int side = Trunc(f[0]);
      // The remainder keeps the shift inside the 32-bit mask: 33 lands on bit 1. Negative sides
      // are turned away first, as shifting by a negative count is undefined.
      if (u && side >= 0) m_World.AddEnemyMask(u, 1u << (side % 32));
      return;
    }
    // The sign of the third argument picks the relation: positive gives 0, zero gives 1 and
    // negative gives 2.
    case 55: m_World.SetDiplomacy(Trunc(f[0]), Trunc(f[1]), f[2] > 0.0f ? 0 : f[2] == 0.0f ? 1 : 2); return;
    case 131:
      // The player has to exist before the unit is handed over. Command 132 passes -1, which this
      // check is not asked about.
      if (CMapObject* u = UnitAt(cmd, 0); u && m_World.HasPlayer(Trunc(f[0]))) m_World.SetUnitPlayer(u, Trunc(f[0]));
      return;
    case 132:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.SetUnitPlayer(u, -1);
      return;
    case 151: m_World.SetGodMode(Trunc(f[0]), Trunc(f[1])); return;
    case 67: {
      const int n = Trunc(f[0]);
      // Alarm numbers outside 0 to 4 are dropped without a report.
      if (n >= 0 && n <= 4) m_World.InvokeAlarm(n, f[1], f[2]);
      return;
    }
    case 57: m_World.SendEvent(Trunc(f[0]), Trunc(f[1])); return;
    case 58: m_World.SendStringEvent(Trunc(f[0]), s[0]); return;
    case 233: m_World.GameOver(); return;
    case 234: m_World.GameOverWithText(s[0], s[1]); return;

    // Groups and areas.
    case 34:
      if (cmd.groups[0]) cmd.groups[0]->Insert(ObjectAt(cmd, 0));
      return;
    case 35:
      if (cmd.groups[0] && ObjectAt(cmd, 0)) cmd.groups[0]->Remove(ObjectAt(cmd, 0));
      return;
    // GetArea makes the area on first use, so 195 and 196 with the same id build up one area from
    // several shapes until 198 deletes it.
    case 195: GetArea(Round(f[0])).AddRect(f[1], f[2], f[3], f[4]); return;
    case 196: GetArea(Round(f[0])).AddRound(f[1], f[2], f[3]); return;
    case 198: DeleteArea(Round(f[0])); return;

    // Script effects.
    case 11: CreatePointLight(cmd); return;
    case 12: {
      // The effect test matters because a free slot has id 0: without it a search for light 0
      // could stop at an empty slot. The target is read from f[1] to f[3].
      const int id = Round(f[0]);
      for (SScriptLightInfo& light : m_Lights)
        if (light.effect != -1 && light.id == id) {
          MoveSource(light, &f[1], f[4], f[5]);
          return;
        }
      return;
    }
    case 13: {
      const int id = Trunc(f[0]);
      for (SScriptLightInfo& light : m_Lights)
        if (light.effect != -1 && light.id == id) {
          m_World.RemoveEffect(light.effect);
          // Writing a default record sets the effect to -1, which is what marks the slot free for
          // CreatePointLight.
          light = SScriptLightInfo();
          return;
        }
      return;
    }
    case 14: CreateParticleSource(cmd); return;
    case 16:
      if (SParticleInfo* source = FindById(m_Particles, Round(f[0]))) MoveSource(*source, &f[1], f[4], f[5]);
      return;
    case 17: RemoveById(m_Particles, Trunc(f[0]), m_World); return;
    case 186:
      if (SParticleInfo* source = FindById(m_Particles, Trunc(f[0])); source && source->effect != -1)
        m_World.SetParticleSize(source->effect, f[1]);
      return;
    case 18:
    case 231: {
      int32_t objectId;
      // Both ids attach the particles to an object key. 18 gets it as a number, 231 takes it from
      // the object and gives up when there is none; f[0] names the source in both.
      if (cmd.id == 18) {
        objectId = Round(f[1]);
      } else {
        CMapObject* o = ObjectAt(cmd, 0);
        if (!o) return;
        objectId = o->GetKey();
      }
      if (SParticleInfo* source = FindById(m_Particles, Round(f[0])); source && source->effect != -1)
        m_World.AttachParticles(source->effect, objectId);
      return;
    }
    case 15: {
      SLightningInfo bolt;
      // A negative id asks for a generated one. The counter starts at -2 and runs down, and
      // particle sources draw from it too, so the numbers go -2, -3 and so on across both kinds.
      bolt.id = f[0] < 0.0f ? m_NextEffectId-- : Trunc(f[0]);
      bolt.effect = m_World.CreateLightningEffect({f[1], f[2], f[3]}, {f[4], f[5], f[6]}, f[7]);
      m_Lightnings.push_back(bolt);
      return;
    }
    case 26: RemoveById(m_Lightnings, Trunc(f[0]), m_World, true); return;
    case 23:
      // This sound is not entered in m_Sounds, so command 25 can't find it by an id. The last
      // argument is 0 here and 1 for the looping kind.
      if (IsSoundName(s[0])) m_World.CreateSoundEffect(s[0], {f[0], f[1], f[2]}, f[3], f[4], 0);
      return;
    case 22: CreateSoundSource(cmd, false); return;
    case 24: CreateSoundSource(cmd, true); return;
    case 25: RemoveById(m_Sounds, Round(f[0]), m_World); return;

    // World and presentation.
    case 30: m_World.SetWind({f[0], f[1], f[2]}, f[3]); return;
    case 31: m_World.SetBackgroundColour(f[0], f[1], f[2]); return;
    case 184: {
      // Step counts below 1 are raised to 1, so the world is never asked for a change over zero or
      // fewer steps.
      int steps = Round(f[2]);
      m_World.SetWaterLevel(Round(f[0]), f[1], steps < 1 ? 1 : steps);
      return;
    }
    case 182:
      m_World.SetHourLength(-1.0f);
      m_World.SetTimeOfDay(f[0]);
      return;
    case 183:
      m_World.SetHourLength(0.0f);
      m_World.SetTimeOfDay(f[0]);
      return;
    case 160:
      // The name is checked before the world sees it. The report is for names that pass the check
      // but that the world can't load.
      if (IsFileName(s[0]) && !m_World.LoadMap(s[0])) LogRefused("unknown map \"" + s[0] + "\"");
      return;
    case 161:
      if (IsFileName(s[0])) m_World.PlayCamera(s[0]);
      return;
    case 193:
      if (IsFileName(s[0])) m_World.PlayMovie(s[0]);
      return;
    case 29: m_World.PlayMusic(Trunc(f[0]), s[0]); return;
    case 138:
      if (IsFileName(s[0])) m_World.GoToZone(Trunc(f[0]), s[0], Trunc(f[1]));
      return;

    // Objects in the world.
    case 136: m_World.AddUnitToServer(s[0], s[1], s[2], {f[0], f[1], f[2]}); return;
    case 137:
    case 150:
      if (CMapObject* o = ObjectAt(cmd, 0)) m_World.RemoveObject(o->GetKey());
      return;
    case 142:
    case 173:
      if (CMapObject* o = ObjectAt(cmd, 0)) m_World.SetObjectPosition(o, {f[0], f[1], f[2]}, cmd.id == 142);
      return;
    case 194: SetFlag(ObjectAt(cmd, 0), 0x10000, f[0]); return;
    case 149: SetFlag(ObjectAt(cmd, 0), 0x80000, f[0]); return;
    case 204:
      if (CMapObject* lever = LeverAt(cmd, 0)) m_World.EnableLever(lever, f[0] != 0.0f);
      return;
    case 145:
      if (CMapObject* lever = LeverAt(cmd, 0)) m_World.SwitchLever(lever, Trunc(f[0]), -1.0f);
      return;
    case 158:
      if (CMapObject* lever = LeverAt(cmd, 0)) m_World.SwitchLever(lever, Trunc(f[0]), f[1]);
      return;
    case 172:
      if (CMapObject* lever = LeverAt(cmd, 0)) {
        // The four switches f[2] to f[5] become bits 0 to 3. With f[2] and f[4] set the result is
        // 1 + 4 = 5.
        int flags = 0;
        for (int i = 0; i < 4; ++i)
          if (f[2 + i] != 0.0f) flags |= 1 << i;
        m_World.SetLeverScience(lever, Trunc(f[0]), Trunc(f[1]), flags);
      }
      return;

    // Game state, items and quests.
    case 127: m_World.SetGameVariable(Trunc(f[0]), s[0], f[1], false); return;
    case 152: m_World.SetGameVariable(Trunc(f[0]), s[0], f[1], true); return;
    case 130: m_World.DeleteGameVariable(Trunc(f[0]), s[0]); return;
    case 166:
    case 146:
      if (!m_World.GiveItem(Trunc(f[0]), s[0])) LogRefused("unknown item \"" + s[0] + "\"");
      return;
    case 147: m_World.EraseQuestItem(Trunc(f[0]), Trunc(f[1])); return;
    case 175:
      if (CMapObject* u = UnitAt(cmd, 0))
        if (!m_World.GiveUnitQuestItem(u, s[0])) LogRefused("unknown item \"" + s[0] + "\"");
      return;
    case 174:
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.RemoveUnitQuestItem(u, Trunc(f[0]));
      return;
    case 179:
      if (CMapObject* u = UnitAt(cmd, 0))
        if (!m_World.GiveUnitSpell(u, s[0])) LogRefused("unknown spell \"" + s[0] + "\"");
      return;
    case 167: m_World.GiveMoney(Trunc(f[0]), Trunc(f[1])); return;
    case 168:
      // A cast at a point passes no target object; command 169 passes the object together with its
      // present position.
      if (!m_World.CastSpell(s[0], {f[0], f[1], 0.0f}, nullptr, {f[2], f[3], 0.0f}))
        LogRefused("unknown spell \"" + s[0] + "\"");
      return;
    case 169:
      if (CMapObject* target = ObjectAt(cmd, 0))
        if (!m_World.CastSpell(s[0], {f[0], f[1], 0.0f}, target, target->m_Position))
          LogRefused("unknown spell \"" + s[0] + "\"");
      return;
    case 205:
      if (CMapObject* u = UnitAt(cmd, 0)) {
        // "science" goes in as kind 0 with index 0, the other words as kind 1 with their place in
        // the table: "backstab" is (1, 2). A word that matches nothing raises nothing.
        if (EqualNoCase(s[0].c_str(), "science")) {
          m_World.RaiseSkill(u, 0, 0, Trunc(f[0]));
          return;
        }
        for (int i = 0; i < 8; ++i)
          if (EqualNoCase(s[0].c_str(), kSkillWords[i])) {
            m_World.RaiseSkill(u, 1, i, Trunc(f[0]));
            return;
          }
      }
      return;
    case 206:
    case 207:
    case 208:
      // The three ids must stay consecutive, since the attribute index is the distance from 206:
      // 0, 1 or 2.
      if (CMapObject* u = UnitAt(cmd, 0)) m_World.RaiseAttribute(u, cmd.id - 206, Trunc(f[0]));
      return;
    case 159:
      if (!m_World.QuestComplete(Trunc(f[0]), s[0])) LogRefused("unknown quest \"" + s[0] + "\"");
      return;
    case 213:
      // The list is cleared here and not by BuildQuestScript, so a new quest has to begin with
      // this command or it inherits the objectives of the one before.
      QuestObjectives().clear();
      QuestName() = s[0];
      return;
    case 215:
    // The command id is kept as the kind and later selects the condition text. 215 and 221 carry a
    // number, 216 to 219 a text, and 220 both.
    case 221: QuestObjectives().push_back({cmd.id, CString(), f[0]}); return;
    case 216:
    case 217:
    case 218:
    case 219: QuestObjectives().push_back({cmd.id, s[0], 0.0f}); return;
    case 220: QuestObjectives().push_back({cmd.id, s[0], f[0]}); return;
    case 214: BuildQuestScript(); return;
    case 223: m_World.FixItems(); return;

    // Parties.
    case 134: {
      CString party, member;
      SplitMember(s[0], party, member);
      m_World.AddUnitToParty(Trunc(f[0]), party, member, s[1]);
      return;
    }
    case 135: {
      CString party, member;
      SplitMember(s[0], party, member);
      m_World.RemoveUnitFromParty(Trunc(f[0]), party, member);
      return;
    }
    case 154: m_World.CreateParty(Trunc(f[0]), s[0]); return;
    case 155: m_World.RemoveParty(Trunc(f[0]), s[0]); return;
    case 156: m_World.SetCurrentParty(Trunc(f[0]), s[0]); return;
    case 157:
    case 212: {
      CString fromParty, from, toParty, to;
      SplitMember(s[0], fromParty, from);
      SplitMember(s[1], toParty, to);
      if (cmd.id == 157)
        m_World.CopyStats(Trunc(f[0]), fromParty, from, toParty, to);
      else
        m_World.CopyItems(Trunc(f[0]), fromParty, from, toParty, to);
      return;
    }
    case 224: m_World.AddLoot(Trunc(f[0]), s[0], s[1]); return;
    case 203: m_World.CopyLoot(Trunc(f[0]), s[0], s[1]); return;
    case 211: m_World.RedeployParty(Trunc(f[0])); return;
    case 210: m_World.RecalcMercBriefings(); return;
  }
  // Reached by ids without a case. The fault ends the thread instead of skipping the command.
  ScriptFault(CString("no command ") + ScriptTable::NameOf(cmd.id) + " (" + std::to_string(cmd.id) + ")");
}

// ---------------------------------------------------------------------------
// Loops: the body runs as a nested run of the thread, once per element, from
// the last to the first. The walk goes over a snapshot, so that a body that
// removes objects neither frees what the walk holds nor skips an element.

void CScript::RunLoop(SSCCmd& cmd, CScriptThreadState& thread) {
  // The slot points at the loop variable itself, so assigning through it is what the body sees.
  CScriptObject* variable = cmd.objects[0];
  if (!variable) ScriptFault("loop without its variable");
  std::vector<CMapObjectPtr> snapshot;
  // Without a group the snapshot stays empty and the body does not run.
  if (cmd.groups[0]) cmd.groups[0]->CopyToList(snapshot);
  SScriptFuncParam* condition = nullptr;
  // Prepare evaluated the condition once, before the variable held an element, so its call has to
  // be found and repeated for each one. A condition that is a plain value has no such call, and
  // floats[0] keeps its prepared value throughout.
  if (cmd.id == kScriptIdForIf)
    for (SScriptFuncParam& call : cmd.calls)
      if (call.type == kScriptFloat) {
        condition = &call;
        break;
      }

  // Counts loops inside loops across nested runs. The destructor lowers the count also when a
  // fault passes through the body, so an ended thread leaves no levels behind.
  struct SLoopLevel {
    int32_t& depth;
    explicit SLoopLevel(int32_t& d) : depth(d) {
      if (++depth > kMaxNesting) {
        // Undone by hand, because the destructor of an object whose constructor throws does not
        // run. Level 64 is accepted and level 65 faults.
        --depth;
        ScriptFault("loops nested deeper than " + std::to_string(kMaxNesting) + " levels");
      }
    }
    ~SLoopLevel() { --depth; }
  } level(m_LoopDepth);

  // The test comes before the decrement, so the unsigned index can't wrap: three elements give 2,
  // 1, 0 and an empty snapshot gives none.
  for (size_t i = snapshot.size(); i-- > 0;) {
    CMapObject* element = snapshot[i].Get();
    // The snapshot still holds objects that an earlier pass of the body had removed; the flag
    // tells them apart.
    if (element && (element->GetFlags() & kObjRemove)) continue;
    variable->Assign(element);
    if (cmd.id == kScriptIdForIf) {
      // Recomputes the condition with the variable now set; the test below reads the result from
      // floats[0].
      if (condition) cmd.CalcParameters(*this, thread.locals, *condition);
      if (cmd.floats[0] == 0.0f) continue;
    }
    // The nested run starts the body afresh and gives the thread back as it was.
    struct SNested {
      // Restoring in the destructor covers a fault in the body as well as a normal end. The locals
      // and the owner flag are not saved: the body shares them, so changes it makes to locals last
      // and it can kill the owning script.
      CScriptThreadState& t;
      SScriptThread* block;
      int32_t pc, steps, sleepStart;
      explicit SNested(CScriptThreadState& thread)
          : t(thread), block(thread.block), pc(thread.pc), steps(thread.steps), sleepStart(thread.sleepStart) {}
      ~SNested() {
        t.block = block;
        t.pc = pc;
        t.steps = steps;
        t.sleepStart = sleepStart;
      }
    } nested(thread);
    // The body counts steps from 0 and has no sleep pending, whatever the outer block was doing.
    thread.block = cmd.loopBody;
    thread.pc = 0;
    thread.steps = 0;
    thread.sleepStart = -1;
    // The result is not used and the position is restored afterwards, so a body that stops to wait
    // is not resumed: the loop goes on with the next element.
    thread.Run(*this);
  }
}

void CScript::CallScript(SSCCmd& cmd) {
  // floats[0] is the position of the script in m_Declared, which is why the float arguments begin
  // at slot 1 below.
  const int index = Trunc(cmd.floats[0]);
  if (index < 0 || index >= static_cast<int>(m_Declared.size()))
    ScriptFault("call of script number " + std::to_string(index) + ", which is not declared");
  const SOneScript& declared = *m_Declared[index];
  // Has to come before the copying, whose loops run by the called script's counts and index the
  // command's slots without a check.
  cmd.CheckParameterCounts(declared);
  // At the limit the call is skipped with a log entry and the calling thread goes on; a bad script
  // number above ends it instead.
  if (m_Instances.size() >= kMaxInstances) {
    LogRefused("instance of " + declared.name + " refused: " + std::to_string(kMaxInstances) +
               " instances run already");
    return;
  }
  // The instance starts as a copy of the declaration, sections and parameters included. Adding to
  // a list moves no other instance, so references to running ones hold.
  m_Instances.push_front(declared);
  SOneScript& instance = m_Instances.front();
  SScriptVariables& p = instance.parameters;
  // Arguments are copied at the call, floats and strings from slot 1, objects and groups from slot
  // 0. Assigning another value to the caller's variable later does not reach the instance.
  for (size_t i = 0; i < p.floatValues.size(); ++i) p.floatValues[i] = cmd.floats[i + 1];
  for (size_t i = 0; i < p.stringValues.size(); ++i) p.stringValues[i] = cmd.strings[i + 1];
  for (size_t i = 0; i < p.objectValues.size(); ++i) p.objectValues[i].Assign(ObjectAt(cmd, i));
  for (size_t i = 0; i < p.groupValues.size(); ++i) {
    if (cmd.groups[i])
      p.groupValues[i].Assign(*cmd.groups[i]);
    else
      p.groupValues[i].Clear();
  }
  // The call runs none of the new script's sections; it leaves the instance in the list with its
  // kill flag down.
  instance.kill = 0;
}

void CScript::Assign(SSCCmd& cmd) {
  // The type is stored from 0, while the script type constants start at 1, hence the + 1 in the
  // message. Setting global float 3 to 5 arrives as floats {3, 0, 5}.
  const int type = Trunc(cmd.floats[1]);
  const int index = Trunc(cmd.floats[0]);
  // Tests the variable index and that a value came along, before anything is written. For floats
  // the first two slots are index and type, so the value needs a third.
  auto check = [&](int count, size_t slots) {
    if (index < 0 || index >= count || slots == 0)
      ScriptFault("assignment to variable " + std::to_string(index) + " of type " + std::to_string(type + 1) +
                  ", which does not exist");
  };
  switch (type) {
    case 0:
      check(m_Globals.Count(kScriptFloat), cmd.floats.size() > 2);
      m_Globals.floatValues[index] = cmd.floats[2];
      return;
    case 1:
      check(m_Globals.Count(kScriptString), cmd.strings.size());
      m_Globals.stringValues[index] = cmd.strings[0];
      return;
    case 2:
      check(m_Globals.Count(kScriptObject), cmd.objects.size());
      m_Globals.objectValues[index].Assign(ObjectAt(cmd, 0));
      return;
    case 3:
      check(m_Globals.Count(kScriptGroup), cmd.groups.size());
      // A missing group empties the variable instead of leaving its old content.
      if (cmd.groups[0])
        m_Globals.groupValues[index].Assign(*cmd.groups[0]);
      else
        m_Globals.groupValues[index].Clear();
      return;
  }
}

// ---------------------------------------------------------------------------
// Script effects

void CScript::MoveSource(SScriptLightInfo& source, const float* target, float steps, float remove) {
  // The start is where the effect is now, so a new order during a move continues from there. If
  // the slot is free or the world has no position for the effect, the record stays as it was.
  Vec3 position{0, 0, 0};
  if (source.effect == -1 || !m_World.GetEffectPosition(source.effect, position)) return;
  source.moving = 1;
  source.remove = Round(remove);
  source.steps = Round(steps);
  // Divided by the steps it will take, so that the source arrives.
  const float count = static_cast<float>(source.steps);
  // From x = 2 to x = 10 in 4 steps gives 2 per step. With no steps the division is avoided and
  // the movement is zero.
  if (source.steps > 0) {
    source.move[0] = (target[0] - position.x) / count;
    source.move[1] = (target[1] - position.y) / count;
    source.move[2] = (target[2] - position.z) / count;
  } else {
    source.move[0] = source.move[1] = source.move[2] = 0.0f;
  }
}

void CScript::CreatePointLight(SSCCmd& cmd) {
  const std::vector<float>& f = cmd.floats;
  const int id = Round(f[0]);
  SScriptLightInfo* slot = nullptr;
  for (SScriptLightInfo& light : m_Lights) {
    if (light.effect == -1) {
      slot = &light;
      break;
    }
    if (light.id == id) {
      // The old effect is removed before the slot is reset, since the reset loses its key.
      m_World.RemoveEffect(light.effect);
      slot = &light;
      break;
    }
  }
  // The slots do not grow: when they are used up by other ids the new light is refused and the
  // existing ones stay.
  if (!slot) {
    LogRefused("point light " + std::to_string(id) + " refused: all " + std::to_string(m_Lights.size()) +
               " light slots hold lights");
    return;
  }
  *slot = SScriptLightInfo();
  slot->id = id;
  // Scripts give colours from 0 to 255 and the effect takes 0 to 1: 51 becomes 0.2. f[4] is passed
  // on unscaled.
  const float scale = 1.0f / 255.0f;
  slot->effect = m_World.CreateLightEffect({f[1], f[2], f[3]}, f[4], f[5] * scale, f[6] * scale, f[7] * scale);
}

void CScript::CreateParticleSource(SSCCmd& cmd) {
  const std::vector<float>& f = cmd.floats;
  // Looked up before the source is touched, so a misspelt name leaves an existing source of that
  // id as it was.
  const SParticleType* type = FindParticleType(cmd.strings[0]);
  if (!type) return;
  int id = Round(f[0]);
  if (id < 0) id = m_NextEffectId--;
  // From here an existing source of the id has lost its effect and settings, so lifetime and
  // effect must be set after this call.
  SParticleInfo& source = ReuseById(m_Particles, id, m_World);
  source.lifetime = type->lifetime;
  source.effect = m_World.CreateParticleEffect(type->type, {f[1], f[2], f[3]}, f[4]);
}

void CScript::CreateSoundSource(SSCCmd& cmd, bool randomized) {
  const std::vector<float>& f = cmd.floats;
  const CString& sound = cmd.strings[0];
  // Checked first for the same reason as the particle name: a refused sound does not disturb the
  // source that has the id.
  if (!IsSoundName(sound)) return;
  int id = Round(f[0]);
  // Sounds have their own counter. A generated number may equal one of a particle source, which
  // does no harm as the lists are searched separately.
  if (id < 0) id = m_NextSoundId--;
  SFXInfo* source = &ReuseById(m_Sounds, id, m_World);
  source->sound = sound;
  source->position[0] = f[1];
  source->position[1] = f[2];
  source->position[2] = f[3];
  source->nearDistance = f[4];
  source->farDistance = f[5];
  // A random source starts no sound here. Its effect stays -1 and the countdown is 0; only the
  // looping kind creates its effect at once.
  if (randomized) {
    source->random = 1;
    source->shortest = Round(f[6]);
    source->longest = Round(f[7]);
    source->scatter = f[8];
    source->countdown = 0;
  } else {
    source->effect = m_World.CreateSoundEffect(sound, {f[1], f[2], f[3]}, f[4], f[5], 1);
  }
}

// ---------------------------------------------------------------------------
// Quests: the objectives gathered since QStart become a chain of scripts.

CString& CScript::QuestName() {
  // One name for the whole program, made on first use. Both scripts of a world share it, and so do
  // their quest commands.
  static CString name;
  return name;
}

std::vector<SQuestSubobj>& CScript::QuestObjectives() {
  static std::vector<SQuestSubobj> objectives;
  return objectives;
}

void CScript::BuildQuestScript() {
  const CString n = QuestName();
  const std::vector<SQuestSubobj> objectives = QuestObjectives();
  const size_t k = objectives.size();
  // The opening quote is left unclosed on purpose: the uses below add a number or nothing and then
  // close it. For a quest "Den" the first objective's variable is "q.Den.Den.1".
  const CString q = "\"q." + n + "." + n;
  CString text;
  // There is one script more than there are objectives, the last being the one that completes the
  // quest. They are declared up front because each body names the script after it.
  for (size_t i = 0; i <= k; ++i) text += "DeclareScript Su" + std::to_string(i) + "()\n";
  for (size_t j = 0; j < k; ++j) {
    const SQuestSubobj& o = objectives[j];
    CString condition;
    // Numbers go through FixedSix so that the decimal sign is a point in any locale; a comma would
    // read as a parameter separator. Area 3 is written as "3.000000".
    switch (o.kind) {
      case 215: condition = "any( i, Heroes, IsInArea( " + FixedSix(o.value) + ", GetX(i), GetY(i) ) )"; break;
      case 216: condition = "any( i, Heroes, IsLess( DistanceUnitUnit( i, " + o.text + " ), 7 ) )"; break;
      case 217: condition = "IsUnitVisible( " + o.text + " )"; break;
      case 218: condition = "Not( IsAlive( " + o.text + " ) )"; break;
      case 219: condition = "Not( any( i, " + o.text + ", IsAlive(i) ) )"; break;
      case 220: condition = "IsEqual( GetLeverState(" + o.text + "), " + FixedSix(o.value) + " )"; break;
      case 221: condition = "HaveItem( 0, " + FixedSix(o.value) + " )"; break;
    }
    // A fulfilled objective ends its own script, starts the next and sets its variable to 2.
    // KillScript stands first, in the thread's first run, where it is allowed.
    text += "Script Su" + std::to_string(j) + "(if(\n" + condition + "\n)then(\nKillScript()\nSu" +
            std::to_string(j + 1) + "()\nGSSetVar(0," + q + "." + std::to_string(j + 1) + "\",2)\n";
    // All but the last objective also set the next one's variable to 1. With two objectives Su0
    // sets variable 1 to 2 and variable 2 to 1, then Su1 sets variable 2 to 2 and calls Su2.
    if (j + 1 == k)
      text += ")\n)\n";
    else
      text += "GSSetVar(0," + q + "." + std::to_string(j + 2) + "\",1)\n)\n)\n";
  }
  // The closing script has an empty condition and sets the quest's own variable, without a number,
  // to 2. With no objectives it is Su0, so the quest completes straight away.
  text += "Script Su" + std::to_string(k) + "(if()then(KillScript()\nQuestComplete(0,\"" + n + "\")\nGSSetVar(0," + q +
          "\", 2)\n)\n)\n";
  // Only the first script is started here; the others run when the one before calls them.
  text += "WorldScript( Su0() )\n";
  // The scripts are added beside those already compiled. If the text is rejected the reason is
  // logged, and the name is cleared either way.
  if (!Compile(text, "quest " + n)) LogRefused("quest text does not compile: " + FormatError());
  QuestName().clear();
}
