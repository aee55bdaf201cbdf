/*
 * Turns the chunks of a map-object file into records and back, and carries record values into the
 * server world. MakeRecordForChunk picks a class by chunk id; ReadFrom then walks the children,
 * and the class's OnChunk stores each known one, with the placed kinds handing the rest to
 * CMEObject. Write opens one chunk, adds the fields under the same ids and closes it. Apply
 * depends on `object`: while it is null the world is asked to make one, otherwise the existing one
 * is updated or, for torches and sounds, replaced. Placed objects leave the AI grid before they
 * move and enter it again afterwards, inside a lock update.
 */
#include "objects/MapObjectRecords.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/LittleEndian.h"
#include "objects/MapObject.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "rules/Effect.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

// The numbers a unit takes from its block are all finite (the two reserved
// words of `params` aside).
bool IsFiniteBlock(const SMEUnitBlock& block) {
  auto finite = [](const float* values, size_t count) {
    return std::all_of(values, values + count, [](float v) { return std::isfinite(v); });
  };
  // Only floating-point fields are tested; the integers and bytes of the block hold a valid number
  // whatever their bits are.
  const float scalars[] = {block.speed, block.naturalDamageMin, block.naturalDamageRange};
  return finite(scalars, std::size(scalars)) && finite(block.params, 6) &&
         finite(block.naturalAttack, std::size(block.naturalAttack)) &&
         finite(block.naturalDamageShare, std::size(block.naturalDamageShare)) &&
         finite(block.senses, std::size(block.senses));
}

// Object fields.
enum : uint32_t {
  // These values are the stored format. If one changes, OnChunk no longer knows the id in existing
  // files, passes over it without an error, and the field keeps its default.
  kId = 0xB002,
  kFactoryType = 0xB003,
  kNameA = 0xB004,
  kFigureName = 0xB006,
  kNameC = 0xB007,
  kNameD = 0xB008,
  kPosition = 0xB009,
  kOrientation = 0xB00A,
  kVisual = 0xB00C,
  kDescription = 0xB00D,
  kPrototypeName = 0xB00E,
  kNameB = 0xB00F,
  kSide = 0xB011,
  kNumber = 0xB012,
  kSpecial = 0xB013,
  kState = 0xB014,
  kScriptName = 0xB016,
};

// Torches, magic traps, levers.
enum : uint32_t {
  kFlameRadius = 0xBBBF0001,
  kFlameOffset = 0xBBBF0002,
  kFlameSound = 0xBBBF0003,
  kTargetSides = 0xBBAB0001,
  kSpellName = 0xBBAB0002,
  kAreas = 0xBBAB0003,
  kOutline = 0xBBAB0004,
  kTrapValue = 0xBBAB0005,
  kTrapFlag = 0xBBAC0005,  // an id of the lever family
  kLeverPosition = 0xBBAC0002,
  kPositionCount = 0xBBAC0003,
  kCyclic = 0xBBAC0004,
  kLock = 0xBBAC0006,
  kLeverFlagA = 0xBBAC0007,
  kSwitchable = 0xBBAC0008,
};

// Units and their logic.
enum : uint32_t {
  kUnitPrototype = 0xBBBB0002,
  kUnitBlock = 0xBBBB0004,
  kQuestItems = 0xBBBB0005,
  kQuickItems = 0xBBBB0006,
  kSpells = 0xBBBB0007,
  kWeapons = 0xBBBB0008,
  kEquipment = 0xBBBB0009,
  kHasStats = 0xBBBB000A,
  kLogic = 0xBBBC0000,
  // The three old mode ids are only read. WriteLogic stores the mode as a single kLogicMode byte,
  // so a saved record no longer has them.
  kLogicOldMode0 = 0xBBBC0001,
  kLogicByteA = 0xBBBC0002,
  kLogicType = 0xBBBC0003,
  kLogicGuardRadius = 0xBBBC0004,
  kLogicHome = 0xBBBC0005,
  kLogicAlarmPoint = 0xBBBC0006,
  kLogicByteC = 0xBBBC0007,
  kLogicOldMode1 = 0xBBBC0008,
  kLogicOldMode2 = 0xBBBC0009,
  kLogicFloatB = 0xBBBC000A,
  kLogicAlarmMode = 0xBBBC000B,
  kLogicHelpRadius = 0xBBBC000C,
  kLogicActive = 0xBBBC000D,
  kLogicMode = 0xBBBC000E,
  kPatrol = 0xBBBD0000,
  kPatrolPosition = 0xBBBD0001,
  kAction = 0xBBBE0000,
  kActionPosition = 0xBBBE0001,
  kActionCode = 0xBBBE0002,
  kActionValue = 0xBBBE0003,
  kActionByte = 0xBBBE0004,
};

// Effects.
enum : uint32_t {
  kLightRadius = 0xAA02,
  kLightNameA = 0xAA03,
  kLightPosition = 0xAA04,
  kLightId = 0xAA05,
  kLightOn = 0xAA06,
  kLightColour = 0xAA07,
  kLightNameB = 0xAA08,
  kSoundId = 0xCC02,
  kSoundPosition = 0xCC03,
  kSoundRangeA = 0xCC04,
  kSoundNameA = 0xCC05,
  kSoundDelayMin = 0xCC06,
  kSoundDelayMax = 0xCC07,
  kSoundNameB = 0xCC08,
  kSoundNames = 0xCC0A,
  kSoundRangeB = 0xCC0B,
  kSoundAmbient = 0xCC0D,
  kSoundFlagB = 0xCC0E,
  kParticleId = 0xDD02,
  kParticlePosition = 0xDD03,
  kParticleNameB = 0xDD04,
  kParticleNameA = 0xDD05,
  kParticleKind = 0xDD06,
  kParticleScale = 0xDD07,
};

// A zone file's logic record keeps `mode` here until a chunk sets it.
constexpr int32_t kModeUnset = 4;
// Upper limit on what ReadArray allocates, whatever count the file claims: for 12-byte areas that
// is 786,432 bytes.
constexpr int32_t kMaxArrayElements = 65536;
// Bounds of one logic record's route in a zone file.
constexpr size_t kMaxPatrolPoints = SGeneralUnitLogic::kMaxPatrolPoints;
constexpr int kMaxActionPoints = SGeneralUnitLogic::kMaxActionPoints;

void WriteVector(CChunkTag& tag, uint32_t id, const Vec3& v) { tag.WriteVectorChunk(id, v.x, v.y, v.z); }
void WriteVector(CChunkTag& tag, uint32_t id, const float v[3]) { tag.WriteVectorChunk(id, v[0], v[1], v[2]); }
// Stores the float's bits in an int chunk without converting the number: 1.0f goes out as
// 0x3F800000. The readers take the same four bytes back with ReadFloat.
void WriteFloat(CChunkTag& tag, uint32_t id, float value) { tag.WriteIntChunk(id, std::bit_cast<int32_t>(value)); }

// One action point of a patrol point.
class CActionReader : public CChunkTag {
 public:
  // Holds a reference to the caller's point, which must outlive the reader. Fields without a chunk
  // keep what the caller put there.
  CActionReader(CChunkTag* parent, SActionPoint& point) : CChunkTag(parent), m_Point(point) {}
  void OnChunk() override {
    switch (GetId()) {
      case kActionPosition: {
        const Vec3 v = ReadVector();
        m_Point.position[0] = v.x;
        m_Point.position[1] = v.y;
        m_Point.position[2] = v.z;
        break;
      }
      // Keeps the low 16 bits. WriteLogic widens the code with its sign, so -1 is stored as
      // 0xFFFFFFFF and comes back here as -1.
      case kActionCode: m_Point.actionCode = int16_t(ReadInt()); break;
      case kActionValue: m_Point.actionValue = ReadFloat(); break;
      case kActionByte: m_Point.actionByte = ReadByte(); break;
      default: break;
    }
  }

 private:
  SActionPoint& m_Point;
};

// Reads one patrol point and, through a nested CActionReader, its action points. It writes
// straight into the point that CLogicReader has just appended.
class CPatrolReader : public CChunkTag {
 public:
  CPatrolReader(CChunkTag* parent, SPatrolPoint& point) : CChunkTag(parent), m_Point(point) {}
  void OnChunk() override {
    switch (GetId()) {
      case kPatrolPosition: m_Point.position = ReadVector(); break;
      case kAction: {
        if (m_Point.actions.GetSize() >= kMaxActionPoints) break;  // skipped
        // The slot is added first, but the children are read into a local copy that is then stored
        // by index. The reader thus never holds a reference into the array, and an action chunk
        // without children still leaves a zeroed point.
        SActionPoint point{};
        const int index = m_Point.actions.Add(point);
        CActionReader reader(this, point);
        reader.ReadChildren();
        m_Point.actions[index] = point;
        break;
      }
      default: break;
    }
  }

 private:
  SPatrolPoint& m_Point;
};

// Fills one logic record. The caller must set `mode` to kModeUnset first, because the old switches
// compare against the value already there.
class CLogicReader : public CChunkTag {
 public:
  CLogicReader(CChunkTag* parent, SGeneralUnitLogic& logic) : CChunkTag(parent), m_Logic(logic) {}
  void OnChunk() override {
    SGeneralUnitLogic& l = m_Logic;
    switch (GetId()) {
      case kLogicType: l.logicType = ReadInt(); break;
      case kLogicHome: l.home = ReadVector(); break;
      case kLogicByteA: l.byteA = ReadByte(); break;
      // Only a byte of exactly 1 sets the flag; any other value clears it.
      case kLogicActive: l.SetFlag(SGeneralUnitLogic::kActiveFlag, ReadByte() == 1); break;
      case kLogicGuardRadius: l.guardRadius = ReadFloat(); break;
      case kLogicFloatB: l.floatB = ReadFloat(); break;
      case kLogicAlarmPoint: l.alarmPoint = ReadByte(); break;
      case kLogicByteC: l.byteC = ReadByte(); break;
      case kLogicHelpRadius: l.helpRadius = ReadFloat(); break;
      case kLogicAlarmMode: l.alarmMode = ReadByte(); break;
      case kLogicMode: l.mode = ReadByte(); break;
      // Older files kept the mode as three switches.
      case kLogicOldMode0:
        // The three switches can come in any order and the lowest one set wins, as each may only
        // lower the mode. From the unset value 4, switch 2 gives 2 and switch 1 then gives 1; if
        // switch 1 comes first, switch 2 fails its test of 3 or more and the mode stays 1. A
        // switch whose byte is 0 changes nothing.
        if (ReadByte() != 0 && l.mode > 0) l.mode = 0;
        break;
      case kLogicOldMode1:
        if (ReadByte() != 0 && l.mode >= 2) l.mode = 1;
        break;
      case kLogicOldMode2:
        if (ReadByte() != 0 && l.mode >= 3) l.mode = 2;
        break;
      case kPatrol: {
        if (l.patrolPoints.size() >= kMaxPatrolPoints) break;  // skipped
        // The point is built in place and the reader keeps a reference to it. That holds because
        // the nested reader changes only this point and never grows patrolPoints.
        l.patrolPoints.emplace_back();
        CPatrolReader reader(this, l.patrolPoints.back());
        reader.ReadChildren();
        break;
      }
      default: break;
    }
  }

 private:
  SGeneralUnitLogic& m_Logic;
};

// Writes one logic record as a chunk inside the open unit chunk. Patrol points nest in it and
// action points nest in those, and each inner chunk is ended before the one around it. The ids
// match those that CLogicReader and its nested readers accept, so a field added here needs a case
// there too.
void WriteLogic(CChunkTag& unit, const SGeneralUnitLogic& l) {
  CChunkTag tag(&unit);
  tag.BeginWrite(kLogic);
  tag.WriteByteChunk(kLogicAlarmMode, uint8_t(l.alarmMode));
  WriteFloat(tag, kLogicHelpRadius, l.helpRadius);
  tag.WriteByteChunk(kLogicByteA, uint8_t(l.byteA));
  tag.WriteByteChunk(kLogicMode, uint8_t(l.mode));
  tag.WriteByteChunk(kLogicActive, (l.flags & SGeneralUnitLogic::kActiveFlag) ? 1 : 0);
  tag.WriteIntChunk(kLogicType, l.logicType);
  WriteFloat(tag, kLogicGuardRadius, l.guardRadius);
  WriteFloat(tag, kLogicFloatB, l.floatB);
  WriteVector(tag, kLogicHome, l.home);
  tag.WriteByteChunk(kLogicByteC, uint8_t(l.byteC));
  tag.WriteByteChunk(kLogicAlarmPoint, uint8_t(l.alarmPoint));
  for (const SPatrolPoint& patrol : l.patrolPoints) {
    CChunkTag p(&tag);
    p.BeginWrite(kPatrol);
    WriteVector(p, kPatrolPosition, patrol.position);
    for (const SActionPoint& action : patrol.actions) {
      CChunkTag a(&p);
      a.BeginWrite(kAction);
      WriteVector(a, kActionPosition, action.position);
      a.WriteIntChunk(kActionCode, int32_t(action.actionCode));  // sign-extended
      WriteFloat(a, kActionValue, action.actionValue);
      a.WriteByteChunk(kActionByte, action.actionByte);
      a.EndWrite();
    }
    p.EndWrite();
  }
  tag.EndWrite();
}

// The server world's AI object grid.
CAIObjects& AIObjectsOf(CWorldServer& world) { return world.m_AIMap.Objects(); }

}  // namespace

// ---------------------------------------------------------------------------
// The base

CMEBasicObject::~CMEBasicObject() = default;

CGameBase* CMEBasicObject::GetObject() {
  CBaseManager* manager = g_WorldClient.GetMapObjectManager();
  if (!manager) return nullptr;
  // Effects share the manager with map objects, so their ids are mapped to a negative range: id 0
  // is looked up as -3001 and id 5 as -3006. The choice goes by `type`, which the constructor of
  // each record class sets.
  const bool effect = type == kLight || type == kSound || type == kParticle;
  return manager->Find(effect ? -3001 - id : id);
}

void CMEBasicObject::Move(float dx, float dy, float dz) {
  position.x += dx;
  position.y += dy;
  position.z += dz;
  // Apply is virtual, so a move does whatever the record's class needs: a plain object is placed
  // again, while a torch is made anew.
  Apply();
}

void CMEBasicObject::Write(CChunkTag&) {}

// Must be called right after `parent` has read the record's header. The parent link is set only
// for the walk and then cleared, so the record, which can outlive the reader, keeps no pointer to
// it. The Write methods treat the link the same way.
void CMEBasicObject::ReadFrom(CChunkTag& parent) {
  SetParent(&parent);
  ReadChildren();
  SetParent(nullptr);
}

bool CMEBasicObject::ReadRawExact(void* out, int32_t n) {
  // GetSize counts the header too, so it is taken off before the comparison. The count must still
  // stand at the end of the header, meaning that nothing of the payload has been read. On a
  // mismatch `out` is left untouched.
  if (GetSize() - kChunkHeaderSize != n || GetCount() != kChunkHeaderSize) return false;  // skipped whole
  return ReadRaw(out, n) == n;
}

void CMEBasicObject::WriteFloatInt(uint32_t chunk, float value) { WriteFloat(*this, chunk, value); }

// Replaces `out` with the elements of the current chunk. They are copied as raw bytes, so T must
// be trivially copyable and laid out exactly as in the file; the size asserts on SMEArea and
// CPlot2D guard this.
template <class T>
void CMEBasicObject::ReadArray(std::vector<T>& out) {
  const int32_t count = ReadInt();
  // The count is read first, so what remains is element data only. With 60 bytes left and 12-byte
  // elements, 5 fit, and a claimed count of 100 is cut to 5. A negative remainder becomes 0 before
  // the unsigned division, and a negative count is clamped to 0, which leaves the vector empty.
  const int32_t fit = int32_t(uint32_t(std::max(GetSize() - GetCount(), 0)) / sizeof(T));
  const int32_t n = std::clamp(count, 0, std::min(fit, kMaxArrayElements));
  out.assign(size_t(n), T{});
  if (n > 0) ReadRaw(out.data(), int32_t(size_t(n) * sizeof(T)));
}

// Builds the whole payload in one buffer, as a data chunk is written in a single call: the count
// in the first 4 bytes, then the raw elements. Two areas make 4 + 24 = 28 bytes.
template <class T>
void CMEBasicObject::WriteArray(uint32_t chunk, const std::vector<T>& values) {
  std::vector<uint8_t> bytes(4 + values.size() * sizeof(T));
  ToLittle(uint32_t(values.size()), bytes.data());
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes. The chunk then holds just the count 0.
  if (!values.empty()) std::memcpy(bytes.data() + 4, values.data(), values.size() * sizeof(T));
  WriteDataChunk(chunk, bytes.data(), int32_t(bytes.size()));
}

// ---------------------------------------------------------------------------
// Objects

void CMEObject::OnChunk() {
  // Also the fallback for the units, torches, magic traps and levers, whose own OnChunk sends here
  // the ids it does not handle. An id unknown here as well is ignored.
  switch (GetId()) {
    case kScriptName: scriptName = ReadString(); break;
    case kFactoryType: factoryType = ReadInt(); break;
    case kFigureName: figureName = ReadString(); break;
    case kPrototypeName: prototypeName = ReadString(); break;
    case kNumber: number = ReadInt(); break;
    case kVisual: {
      uint8_t bytes[12];
      if (!ReadRawExact(bytes, 12)) break;
      // Stored as second, first, third.
      visual[1] = FromLittle<float>(bytes);
      visual[0] = FromLittle<float>(bytes + 4);
      visual[2] = FromLittle<float>(bytes + 8);
      break;
    }
    case kSpecial: special = ReadFlag() ? 1 : 0; break;
    case kState: state = ReadFlag() ? 1 : 0; break;
    case kSide: side = ReadByte(); break;
    case kNameC: nameC = ReadString(); break;
    case kNameD: nameD = ReadString(); break;
    case kDescription: ReadStringList(description); break;
    case kId: id = ReadInt(); break;
    case kNameA: nameA = ReadString(); break;
    case kNameB: nameB = ReadString(); break;
    case kPosition: position = ReadVector(); break;
    case kOrientation: orientation = ReadQuaternion(); break;
    default: break;
  }
}

CString CMEObject::GetTitle() { return std::to_string(number); }

// Writes only child chunks, so the caller must have set the parent and called BeginWrite. The
// derived Write methods call it inside their own record chunk, which is why the common fields look
// the same in each placed kind.
void CMEObject::WriteFields() {
  WriteStringListChunk(kDescription, description);
  WriteByteChunk(kSide, side);
  WriteIntChunk(kId, id);
  WriteIntChunk(kFactoryType, factoryType);
  WriteCStringChunk(kNameA, nameA);
  WriteCStringChunk(kFigureName, figureName);
  WriteCStringChunk(kPrototypeName, prototypeName);
  WriteCStringChunk(kNameC, nameC);
  WriteCStringChunk(kNameD, nameD);
  WriteCStringChunk(kNameB, nameB);
  WriteVector(*this, kPosition, position);
  WriteQuaternionChunk(kOrientation, orientation);
  WriteByteChunk(kSpecial, special ? 1 : 0);
  WriteByteChunk(kState, state ? 1 : 0);
  WriteIntChunk(kNumber, number);
  WriteCStringChunk(kScriptName, scriptName);
  uint8_t bytes[12];
  // The same swap as in OnChunk: the file holds the second value, then the first, then the third.
  // Both sides must change together or the first two trade places on each save and load.
  ToLittle(visual[1], bytes);
  ToLittle(visual[0], bytes + 4);
  ToLittle(visual[2], bytes + 8);
  WriteDataChunk(kVisual, bytes, 12);
}

void CMEObject::Write(CChunkTag& parent) {
  SetParent(&parent);
  BeginWrite(kChunkObject);
  WriteFields();
  EndWrite();
  SetParent(nullptr);
}

// Needs a non-null `object`, which both callers check first. It does not touch the AI grid either:
// the caller takes the object out before and puts it back after. A `state` of 0 sets the no-shadow
// flag and any other value clears it.
void CMEObject::ApplyPlacement() {
  auto* placed = static_cast<CMapObject*>(object);
  placed->Place(position, orientation);
  placed->SetBaseVisual(visual);
  placed->ResetVisualParams();
  if (state)
    placed->m_Flags &= ~kObjNoShadow;
  else
    placed->m_Flags |= kObjNoShadow;
}

void CMEObject::Apply() {
  CWorldServer& world = g_WorldServer;
  if (!object) {
    world.AddObject(*this);
    return;
  }
  auto* placed = static_cast<CMapObject*>(object);
  // The order matters: the object leaves the grid while it still has its old place, is moved, and
  // is then entered under the new one. The lock update spans all three steps, so the removal and
  // the return count as one change.
  world.m_AIMap.BeginLockUpdate();
  AIObjectsOf(world).RemoveObject(placed);
  ApplyPlacement();
  placed->MarkChanged(2);
  placed->MarkChanged(1);
  AIObjectsOf(world).AddObject(placed);
  world.m_AIMap.EndLockUpdate();
}

void CMEObject::Rebuild() {
  if (object) {
    // The key is read from the object before it is removed. `object` is then cleared so that Apply
    // takes the path that makes a new one instead of using the removed object.
    g_WorldServer.RemoveObject(object->GetKey());
    object = nullptr;
  }
  Apply();
}

void CMEObject::Touch() {
  // Marks the object as changed without placing it again, and unlike Apply it makes nothing when
  // the record has no object.
  if (object) static_cast<CMapObject*>(object)->MarkChanged(2);
}

// ---------------------------------------------------------------------------
// Torches, magic traps, levers

void CMETorch::OnChunk() {
  switch (GetId()) {
    case kFlameRadius: flameRadius = ReadFloatInt(); break;
    case kFlameOffset: flameOffset = ReadVector(); break;
    case kFlameSound: flameSound = ReadString(); break;
    // The torch's own ids are tried first; the common fields of a placed object are left to the
    // base.
    default: CMEObject::OnChunk(); break;
  }
}

void CMETorch::Apply() {
  // Its emitter, light and sound are placed when it is made: make it again.
  if (object) {
    g_WorldServer.RemoveObject(object->GetKey());
    object = nullptr;
  }
  // `object` is null at this point on either path, so the base always adds a new one. After
  // Rebuild, which has cleared it already, the removal above is skipped and nothing is removed
  // twice.
  CMEObject::Apply();
}

void CMETorch::Write(CChunkTag& parent) {
  SetParent(&parent);
  BeginWrite(kChunkTorch);
  WriteVector(*this, kFlameOffset, flameOffset);
  WriteFloatInt(kFlameRadius, flameRadius);
  WriteCStringChunk(kFlameSound, flameSound);
  WriteFields();
  EndWrite();
  SetParent(nullptr);
}

void CMEMagicTrap::OnChunk() {
  switch (GetId()) {
    case kTargetSides: targetSides = ReadInt(); break;
    case kSpellName: spellName = ReadString(); break;
    // Each array chunk replaces the whole list, so if the id comes twice the last one counts.
    case kAreas: ReadArray(areas); break;
    case kOutline: ReadArray(outline); break;
    case kTrapValue: trapValue = ReadInt(); break;
    case kTrapFlag: trapFlag = ReadFlag(); break;
    default: CMEObject::OnChunk(); break;
  }
}

// castPoint has no chunk of its own and is not saved here.
void CMEMagicTrap::Write(CChunkTag& parent) {
  SetParent(&parent);
  BeginWrite(kChunkMagicTrap);
  WriteIntChunk(kTargetSides, targetSides);
  WriteCStringChunk(kSpellName, spellName);
  WriteIntChunk(kTrapValue, trapValue);
  WriteByteChunk(kTrapFlag, trapFlag ? 1 : 0);
  WriteArray(kAreas, areas);
  WriteArray(kOutline, outline);
  WriteFields();
  EndWrite();
  SetParent(nullptr);
}

void CMELever::OnChunk() {
  switch (GetId()) {
    case kLock: {
      uint8_t bytes[12];
      // A lock of another size leaves all three fields at their defaults; it is never filled in
      // part.
      if (!ReadRawExact(bytes, 12)) break;
      lock.flags = FromLittle<uint32_t>(bytes);
      lock.keyId = FromLittle<int32_t>(bytes + 4);
      lock.level = FromLittle<int32_t>(bytes + 8);
      break;
    }
    case kLeverPosition: leverPosition = ReadByte(); break;
    case kPositionCount: positionCount = ReadByte(); break;
    case kLeverFlagA: leverFlagA = ReadFlag(); break;
    case kSwitchable: switchable = ReadFlag(); break;
    case kCyclic: cyclic = ReadFlag(); break;
    default: CMEObject::OnChunk(); break;
  }
}

void CMELever::Write(CChunkTag& parent) {
  SetParent(&parent);
  BeginWrite(kChunkLever);
  uint8_t bytes[12];
  ToLittle(lock.flags, bytes);
  ToLittle(lock.keyId, bytes + 4);
  ToLittle(lock.level, bytes + 8);
  WriteDataChunk(kLock, bytes, 12);
  // Position and count are 32-bit in the record but one byte in the file. Values from 0 to 127 are
  // kept whatever the sign of a byte, while 256 would be stored as 0.
  WriteByteChunk(kLeverPosition, uint8_t(leverPosition));
  WriteByteChunk(kPositionCount, uint8_t(positionCount));
  WriteByteChunk(kCyclic, cyclic ? 1 : 0);
  WriteByteChunk(kLeverFlagA, leverFlagA ? 1 : 0);
  WriteByteChunk(kSwitchable, switchable ? 1 : 0);
  WriteFields();
  EndWrite();
  SetParent(nullptr);
}

// ---------------------------------------------------------------------------
// Units

void CMEUnit::OnChunk() {
  switch (GetId()) {
    case kUnitPrototype: unitPrototype = ReadString(); break;
    case kUnitBlock: {
      SMEUnitBlock block;
      // A block with a number that is not finite is refused: the unit keeps
      // its prototype's values.
      if (ReadRawExact(&block, int32_t(sizeof(block))) && IsFiniteBlock(block)) unitInfo.block = block;
      break;
    }
    case kQuestItems: ReadStringList(unitInfo.questItems); break;
    case kQuickItems: ReadStringList(unitInfo.quickItems); break;
    case kSpells: ReadStringList(unitInfo.spells); break;
    case kWeapons: ReadStringList(unitInfo.weapons); break;
    case kEquipment: ReadStringList(unitInfo.equipment); break;
    case kHasStats: unitInfo.hasStats = ReadByte(); break;
    case kLogic: {
      if (logicCount >= kLogicRecords) break;  // a sixth and later are skipped
      // Records fill the array in file order, and logicCount is the next free slot. The limit is
      // tested before this line, so the index stays within 0 to 4.
      SGeneralUnitLogic& l = logic[logicCount++];
      l.mode = kModeUnset;
      CLogicReader reader(this, l);
      reader.ReadChildren();
      // No mode chunk and no old switch was met, so the mode becomes 0. A stored mode of 4 cannot
      // be told from the unset mark and becomes 0 as well.
      if (l.mode == kModeUnset) l.mode = 0;
      break;
    }
    default: CMEObject::OnChunk(); break;
  }
}

void CMEUnit::Write(CChunkTag& parent) {
  SetParent(&parent);
  BeginWrite(kChunkUnit);
  WriteByteChunk(kHasStats, uint8_t(unitInfo.hasStats));
  WriteCStringChunk(kUnitPrototype, unitPrototype);
  WriteStringListChunk(kEquipment, unitInfo.equipment);
  WriteStringListChunk(kWeapons, unitInfo.weapons);
  WriteStringListChunk(kSpells, unitInfo.spells);
  WriteStringListChunk(kQuickItems, unitInfo.quickItems);
  WriteStringListChunk(kQuestItems, unitInfo.questItems);
  // Goes out as the raw 172 bytes, unused and reserved ones included. The size and offset asserts
  // on SMEUnitBlock hold the layout that existing files rely on.
  WriteDataChunk(kUnitBlock, &unitInfo.block, int32_t(sizeof(unitInfo.block)));
  WriteFields();
  // Writes all five records whatever logicCount says: a unit read with two logic chunks is saved
  // with five, and logicCount is 5 when that file is loaded.
  for (SGeneralUnitLogic& l : logic) {
    // Saving changes the record itself: each home point becomes the unit's current position, and
    // the home read from the file is lost.
    l.home = position;
    WriteLogic(*this, l);
  }
  EndWrite();
  SetParent(nullptr);
}

// Differs from the base update in that the unit's AI also takes the record's logic. The first
// call, with no object yet, is left to the base, which asks the world to make the unit.
void CMEUnit::Apply() {
  if (!object) {
    CMEObject::Apply();
    return;
  }
  auto* unit = static_cast<CMapObject*>(object);
  CWorldServer& world = g_WorldServer;
  world.m_AIMap.BeginLockUpdate();
  AIObjectsOf(world).RemoveObject(unit);
  ApplyPlacement();
  AIObjectsOf(world).AddObject(unit);
  world.m_AIMap.EndLockUpdate();
  // The class id is compared before the cast, as the object is known only as a CMapObject here. An
  // object of another class, or a unit without a server part, gets no logic records but is still
  // placed, reset and marked.
  if (CUnitServer* server = unit->GetClassId() == CUnit::kClassId ? static_cast<CUnit*>(unit)->GetServer() : nullptr)
    server->ai.SetLogicRecords(logic, kLogicRecords);
  // Comes after the new records are handed over, so the reset does not happen under the old logic.
  CUnitServer::ResetActionOf(unit);
  unit->MarkChanged(1);
}

// ---------------------------------------------------------------------------
// Effects

void CMEEffect::Apply() {
  if (!object) {
    g_WorldServer.AddObject(*this);
    return;
  }
  TakeValues();
}

void CMEEffect::TakeValues() {
  // An edited record: its effect takes the values and is sent again.
  auto* effect = dynamic_cast<CEffect*>(object);
  if (!effect) return;
  CWorldServer::TakeEffectRecord(*effect, *this);
  effect->SetChanged();
  effect->Apply(1);
}

void CMEEffect::SetEnabled(bool on) {
  // The choice is kept in the record even when there is no effect yet. On an existing one only bit
  // 0x40 changes, and it means off: flags of 0x01 become 0x41 when disabled and 0x01 again when
  // enabled.
  enabled = on ? 1 : 0;
  if (!object) return;
  if (on)
    object->m_Flags &= ~0x40u;
  else
    object->m_Flags |= 0x40u;
}

void CMEEffect::Move(float dx, float dy, float dz) {
  position.x += dx;
  position.y += dy;
  position.z += dz;
  // The ground is sampled after x and y have moved, so the height is that of the new spot. With
  // ground at 3.0, a z of 2.5 is raised to 3.0 while a z of 5.0 stays.
  position.z = std::max(position.z, g_WorldServer.GetGroundHeight(position.x, position.y));
  Apply();
}

void CMELight::OnChunk() {
  // Effects have id families of their own and do not fall back to CMEObject, so they store no
  // orientation, side or description.
  switch (GetId()) {
    case kLightId: id = ReadInt(); break;
    case kLightPosition: position = ReadVector(); break;
    case kLightNameA: nameA = ReadString(); break;
    case kLightNameB: nameB = ReadString(); break;
    case kLightColour: colour = ReadVector(); break;
    case kLightOn: lightOn = ReadByte() != 0; break;
    case kLightRadius: radius = ReadFloatInt(); break;
    default: break;
  }
}

void CMELight::Write(CChunkTag& parent) {
  SetParent(&parent);
  BeginWrite(kChunkLight);
  WriteIntChunk(kLightId, id);
  WriteByteChunk(kLightOn, lightOn ? 1 : 0);
  WriteVector(*this, kLightPosition, position);
  WriteVector(*this, kLightColour, colour);
  WriteFloatInt(kLightRadius, radius);
  WriteCStringChunk(kLightNameA, nameA);
  WriteCStringChunk(kLightNameB, nameB);
  EndWrite();
  SetParent(nullptr);
}

void CMESound::OnChunk() {
  switch (GetId()) {
    case kSoundId: id = ReadInt(); break;
    case kSoundPosition: position = ReadVector(); break;
    case kSoundNameA: nameA = ReadString(); break;
    case kSoundNameB: nameB = ReadString(); break;
    case kSoundNames: ReadStringList(soundNames); break;
    case kSoundRangeA: rangeA = ReadInt(); break;
    case kSoundRangeB: rangeB = ReadInt(); break;
    case kSoundDelayMin: delayMin = ReadInt(); break;
    case kSoundDelayMax: delayMax = ReadInt(); break;
    case kSoundAmbient: ambient = ReadFlag(); break;
    case kSoundFlagB: flagB = ReadFlag(); break;
    default: break;
  }
}

// A sound is never updated in place: its old effect is released, if the world still holds it, and
// a new one is added with the current values.
void CMESound::Apply() {
  CWorldServer& world = g_WorldServer;
  if (object) {
    if (world.m_Effects.Contains(object->GetKey())) world.ReleaseEffect(object->GetKey());
    object = nullptr;
  }
  // With a rangeA of 0 or less no new effect is added, so applying such a record after an edit
  // removes the sound. `object` then stays null.
  if (rangeA > 0) world.AddObject(*this);
}

void CMESound::Write(CChunkTag& parent) {
  SetParent(&parent);
  BeginWrite(kChunkSound);
  WriteStringListChunk(kSoundNames, soundNames);
  WriteIntChunk(kSoundId, id);
  WriteVector(*this, kSoundPosition, position);
  WriteIntChunk(kSoundRangeA, rangeA);
  WriteIntChunk(kSoundRangeB, rangeB);
  WriteCStringChunk(kSoundNameA, nameA);
  WriteCStringChunk(kSoundNameB, nameB);
  WriteIntChunk(kSoundDelayMin, delayMin);
  WriteIntChunk(kSoundDelayMax, delayMax);
  WriteByteChunk(kSoundAmbient, ambient ? 1 : 0);
  WriteByteChunk(kSoundFlagB, flagB ? 1 : 0);
  EndWrite();
  SetParent(nullptr);
}

void CMEParticle::OnChunk() {
  switch (GetId()) {
    case kParticleId: id = ReadInt(); break;
    case kParticlePosition: position = ReadVector(); break;
    case kParticleNameA: nameA = ReadString(); break;
    case kParticleNameB: nameB = ReadString(); break;
    case kParticleKind: particleKind = ReadInt(); break;
    case kParticleScale: particleScale = ReadFloatInt(); break;
    default: break;
  }
}

void CMEParticle::Apply() {
  // A kind of 0 only prevents a new effect from being made. One that already exists still takes
  // the record's values, whatever the kind is now.
  if (object)
    TakeValues();
  else if (particleKind != 0)
    g_WorldServer.AddObject(*this);
}

void CMEParticle::Write(CChunkTag& parent) {
  SetParent(&parent);
  BeginWrite(kChunkParticle);
  WriteIntChunk(kParticleId, id);
  WriteVector(*this, kParticlePosition, position);
  WriteCStringChunk(kParticleNameA, nameA);
  WriteCStringChunk(kParticleNameB, nameB);
  WriteIntChunk(kParticleKind, particleKind);
  WriteFloatInt(kParticleScale, particleScale);
  EndWrite();
  SetParent(nullptr);
}

// ---------------------------------------------------------------------------

std::unique_ptr<CMEBasicObject> MakeRecordForChunk(uint32_t id) {
  // The record comes back with its defaults, and the caller still has to call ReadFrom to fill it.
  // Null stands for an unknown id and for failed allocation alike, so the caller cannot tell them
  // apart. CMETrap has no case, since its chunk id is that of a plain object.
  try {
    switch (id) {
      case kChunkLight: return std::make_unique<CMELight>();
      case kChunkObject: return std::make_unique<CMEObject>();
      case kChunkSound: return std::make_unique<CMESound>();
      case kChunkParticle: return std::make_unique<CMEParticle>();
      case kChunkMagicTrap: return std::make_unique<CMEMagicTrap>();
      case kChunkLever: return std::make_unique<CMELever>();
      case kChunkUnit: return std::make_unique<CMEUnit>();
      case kChunkTorch: return std::make_unique<CMETorch>();
      default: return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
