/*
 * Checks how map object records are stored in chunk files and how they drive the objects of a
 * running server world. The storage tests build the expected bytes by hand with CChunkWriter,
 * compare them with what a record's own Write produces, and then read the same bytes into a new
 * record. Because whole files are compared, the order of chunks counts as much as their content.
 * Other tests feed in odd or broken chunks to fix what the reader accepts, skips or leaves at its
 * default. The last test needs a created world with a loaded zone, and follows records as they
 * make, move and replace objects and effects.
 */
#include "objects/MapObjectRecords.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/TorchObject.h"
#include "rules/Effect.h"
#include "tests/world/ServerWorldFixture.h"
#include "tools/ChunkWriter.h"
#include "world/WorldServer.h"

namespace {

// Several float fields are stored in integer chunks as their raw bit pattern, not as a rounded
// number: 1.25f goes out as 0x3FA00000.
int32_t Bits(float f) { return std::bit_cast<int32_t>(f); }

// Writes records through their own Write into a file and reads them back.
class MapObjectRecordsTest : public testing::Test {
 protected:
  // Takes a record that can be changed, because writing may alter it: a unit sets the homes of its
  // logic records to its position on the way out.
  std::vector<uint8_t> Written(CMEBasicObject& record) {
    const std::string path = folder / "r.mob";
    {
      CChunkFile file;
      EXPECT_TRUE(file.Open(path.c_str(), plat::OpenMode::kCreate));
      record.Write(file);
      EXPECT_FALSE(file.IsDamaged());
    }
    // The inner scope above has ended the CChunkFile by now. Nothing closes it by name, so reading
    // the file here relies on its destructor having run.
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(plat::ReadWholeFile(path, bytes));
    return bytes;
  }

  // The record chunk of the bytes read into a new record of the chunk's id.
  std::unique_ptr<CMEBasicObject> ReadBack(const std::vector<uint8_t>& bytes, bool* damaged = nullptr) {
    const std::string path = folder / "in.mob";
    EXPECT_TRUE(plat::WriteWholeFile(path, bytes.data(), bytes.size()));
    CChunkFile file;
    EXPECT_TRUE(file.Open(path.c_str()));
    // Without a readable header there is no chunk id to choose a class by, so the result is null
    // and the file counts as damaged.
    if (!file.ReadHeader()) {
      if (damaged) *damaged = true;
      return nullptr;
    }
    // The outer chunk's id alone decides the record class. An id that yields no record leaves null
    // here, and As then throws on it.
    std::unique_ptr<CMEBasicObject> record = MakeRecordForChunk(file.GetId());
    if (record) record->ReadFrom(file);
    if (damaged) *damaged = file.IsDamaged();
    return record;
  }

  // Holds r.mob and in.mob. GoogleTest makes a new fixture for each test, so no test sees the
  // files of another.
  plat::TempFolder folder;
};

// Gives the fields of the common part telling values, mostly different from each other, so that
// two fields swapped in writing or reading show up. State is 0 because a record starts with 1, and
// the empty second line of the description must survive as an entry of its own.
void Fill(CMEObject& r) {
  r.id = 17;
  r.position = {1.5f, 2.5f, -3.0f};
  r.orientation = {0.5f, 0.5f, -0.5f, 0.5f};
  r.nameA = "alpha";
  r.nameB = "beta";
  r.scriptName = "gate";
  r.factoryType = 54;
  r.figureName = "bu.gate";
  r.prototypeName = "stone wall";
  r.number = 42;
  r.visual[0] = 0.1f;
  r.visual[1] = 0.2f;
  r.visual[2] = 0.3f;
  r.special = 1;
  r.state = 0;
  r.side = 3;
  r.nameC = "tex";
  r.nameD = "skin";
  r.description = {"a door", ""};
}

// The object fields in their written order.
void ObjectFields(CChunkWriter& w, const CMEObject& r) {
  std::vector<std::string> description(r.description.begin(), r.description.end());
  // The ids do not rise in order here, and that is intended: these lines must stay in the order in
  // which Write puts the fields out, or the byte comparison fails. Torches, magic traps and levers
  // put their own fields before this block, while a unit also has its logic records after it.
  w.StringList(0xB00D, description);
  w.Byte(0xB011, r.side);
  w.Int(0xB002, r.id);
  w.Int(0xB003, r.factoryType);
  w.String(0xB004, r.nameA);
  w.String(0xB006, r.figureName);
  w.String(0xB00E, r.prototypeName);
  w.String(0xB007, r.nameC);
  w.String(0xB008, r.nameD);
  w.String(0xB00F, r.nameB);
  w.Vector(0xB009, r.position.x, r.position.y, r.position.z);
  w.Quaternion(0xB00A, r.orientation.w, r.orientation.x, r.orientation.y, r.orientation.z);
  w.Byte(0xB013, r.special);
  w.Byte(0xB014, r.state);
  w.Int(0xB012, r.number);
  w.String(0xB016, r.scriptName);
  // With the values of Fill, 0.1, 0.2 and 0.3, the file holds 0.2, 0.1, 0.3. The reader has to
  // swap the first two back, since ExpectObjectFields compares index by index.
  const float visual[3] = {r.visual[1], r.visual[0], r.visual[2]};  // second, first, third
  w.Data(0xB00C, visual, 12);
}

void ExpectObjectFields(const CMEObject& a, const CMEObject& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_TRUE(VectorEquals(a.position, b.position));
  // Compared bit by bit, so the quaternion must come back exactly, without being normalised or
  // rounded.
  EXPECT_EQ(std::memcmp(&a.orientation, &b.orientation, sizeof(CQuaternion)), 0);
  EXPECT_EQ(a.nameA, b.nameA);
  EXPECT_EQ(a.nameB, b.nameB);
  EXPECT_EQ(a.scriptName, b.scriptName);
  EXPECT_EQ(a.factoryType, b.factoryType);
  EXPECT_EQ(a.figureName, b.figureName);
  EXPECT_EQ(a.prototypeName, b.prototypeName);
  EXPECT_EQ(a.number, b.number);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.visual[i], b.visual[i]) << i;
  EXPECT_EQ(a.special, b.special);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.side, b.side);
  EXPECT_EQ(a.nameC, b.nameC);
  EXPECT_EQ(a.nameD, b.nameD);
  EXPECT_EQ(a.description, b.description);
}

// Throws on a null record or one of another class, because the ASSERT macros cannot be used in a
// function that returns a value; GoogleTest reports the exception as a failure. The reference is
// good only while the pointer keeps its record, so it must not be used once the test assigns a new
// record to the same variable.
template <class T>
T& As(std::unique_ptr<CMEBasicObject>& record) {
  T* typed = dynamic_cast<T*>(record.get());
  if (!typed) throw std::runtime_error("wrong record class");
  return *typed;
}

TEST_F(MapObjectRecordsTest, ObjectsTorchesMagicTrapsAndLeversWriteInTheirOrderAndReadBack) {
  CMEObject object;
  Fill(object);
  CChunkWriter w;
  w.Begin(0xB001);
  ObjectFields(w, object);
  w.End();
  EXPECT_EQ(Written(object), w.Bytes());
  auto back = ReadBack(w.Bytes());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->type, CMEBasicObject::kObject);
  ExpectObjectFields(As<CMEObject>(back), object);

  // A trap comes back as a plain object.
  CMETrap trap;
  Fill(trap);
  // The bytes equal those of the plain object above, outer chunk id included, so the file keeps
  // nothing that would tell a trap apart.
  EXPECT_EQ(Written(trap), w.Bytes());

  CMETorch torch;
  Fill(torch);
  torch.flameRadius = 1.25f;
  torch.flameOffset = {0, 0.5f, 2};
  torch.flameSound = "nature\\fire\\big.wav";
  CChunkWriter t;
  t.Begin(0xBBBF0000);
  t.Vector(0xBBBF0002, 0, 0.5f, 2);
  // The radius follows the offset although its id is the lower one.
  t.Int(0xBBBF0001, Bits(1.25f));
  t.String(0xBBBF0003, "nature\\fire\\big.wav");
  ObjectFields(t, torch);
  t.End();
  EXPECT_EQ(Written(torch), t.Bytes());
  back = ReadBack(t.Bytes());
  CMETorch& torchBack = As<CMETorch>(back);
  ExpectObjectFields(torchBack, torch);
  EXPECT_EQ(torchBack.flameRadius, 1.25f);
  EXPECT_EQ(torchBack.flameOffset.z, 2.0f);
  EXPECT_EQ(torchBack.flameSound, torch.flameSound);

  CMEMagicTrap magic;
  Fill(magic);
  magic.targetSides = 0x6;
  magic.spellName = "fireball{ab}";
  magic.trapValue = -1;
  magic.trapFlag = true;
  magic.areas = {{1, 2, 3}, {4, 5, 6}};
  magic.outline = {{7, 8}};
  CChunkWriter m;
  m.Begin(0xBBAB0000);
  m.Int(0xBBAB0001, 6);
  m.String(0xBBAB0002, "fireball{ab}");
  m.Int(0xBBAB0005, -1);
  // This id shares its upper half with the lever's chunks further down, yet it carries the flag of
  // the magic trap. The lever does not write it.
  m.Byte(0xBBAC0005, 1);
  const int32_t areaCount = 2, outlineCount = 1;
  // Both arrays are stored as a 4-byte count followed by the raw elements. Two areas of 12 bytes
  // make a payload of 4 + 24 = 28 bytes, and one outline point of 8 bytes makes 4 + 8 = 12.
  std::vector<uint8_t> areas(4 + 24), outline(4 + 8);
  std::memcpy(areas.data(), &areaCount, 4);
  std::memcpy(areas.data() + 4, magic.areas.data(), 24);
  std::memcpy(outline.data(), &outlineCount, 4);
  std::memcpy(outline.data() + 4, magic.outline.data(), 8);
  m.Data(0xBBAB0003, areas.data(), areas.size());
  m.Data(0xBBAB0004, outline.data(), outline.size());
  ObjectFields(m, magic);
  m.End();
  EXPECT_EQ(Written(magic), m.Bytes());
  back = ReadBack(m.Bytes());
  CMEMagicTrap& magicBack = As<CMEMagicTrap>(back);
  ExpectObjectFields(magicBack, magic);
  EXPECT_EQ(magicBack.targetSides, 6);
  EXPECT_EQ(magicBack.spellName, "fireball{ab}");
  EXPECT_EQ(magicBack.trapValue, -1);
  EXPECT_TRUE(magicBack.trapFlag);
  ASSERT_EQ(magicBack.areas.size(), 2u);
  // The radius is the third float of an area, so the second area {4, 5, 6} gives 6. A wrong
  // element size or a miscounted header would shift it.
  EXPECT_EQ(magicBack.areas[1].radius, 6.0f);
  ASSERT_EQ(magicBack.outline.size(), 1u);
  EXPECT_EQ(magicBack.outline[0].y, 8.0f);

  CMELever lever;
  Fill(lever);
  lever.lock = {8, 12, 3};
  lever.leverPosition = 2;
  lever.positionCount = 3;
  lever.cyclic = true;
  lever.leverFlagA = true;
  lever.switchable = false;
  CChunkWriter l;
  l.Begin(0xBBAC0000);
  // The lock is one raw block of three 32-bit numbers, with the key id in the middle.
  const int32_t lock[3] = {8, 12, 3};
  l.Data(0xBBAC0006, lock, 12);
  l.Byte(0xBBAC0002, 2);
  l.Byte(0xBBAC0003, 3);
  l.Byte(0xBBAC0004, 1);
  l.Byte(0xBBAC0007, 1);
  l.Byte(0xBBAC0008, 0);
  ObjectFields(l, lever);
  l.End();
  EXPECT_EQ(Written(lever), l.Bytes());
  back = ReadBack(l.Bytes());
  CMELever& leverBack = As<CMELever>(back);
  ExpectObjectFields(leverBack, lever);
  EXPECT_EQ(leverBack.lock.keyId, 12);
  EXPECT_EQ(leverBack.leverPosition, 2);
  EXPECT_EQ(leverBack.positionCount, 3);
  EXPECT_TRUE(leverBack.cyclic);
  EXPECT_TRUE(leverBack.leverFlagA);
  EXPECT_FALSE(leverBack.switchable);
}

// One logic record in its written order, its home given.
void LogicChunk(CChunkWriter& w, const SGeneralUnitLogic& l, const Vec3& home) {
  w.Begin(0xBBBC0000);
  w.Byte(0xBBBC000B, uint8_t(l.alarmMode));
  w.Int(0xBBBC000C, Bits(l.helpRadius));
  w.Byte(0xBBBC0002, uint8_t(l.byteA));
  w.Byte(0xBBBC000E, uint8_t(l.mode));
  // Only this one bit of the flags is stored here, as a byte of 0 or 1. Flags of 8 are written as
  // 1, and reading turns the 1 back into 8.
  w.Byte(0xBBBC000D, (l.flags & 8) ? 1 : 0);
  w.Int(0xBBBC0003, l.logicType);
  w.Int(0xBBBC0004, Bits(l.guardRadius));
  w.Int(0xBBBC000A, Bits(l.floatB));
  // The home comes from the caller and not from the record, because a unit's Write replaces each
  // home with the unit's position.
  w.Vector(0xBBBC0005, home.x, home.y, home.z);
  w.Byte(0xBBBC0007, uint8_t(l.byteC));
  w.Byte(0xBBBC0006, uint8_t(l.alarmPoint));
  // Patrol points and their actions are nested chunks without a stored count: the reader learns
  // their number from the chunks it meets. A logic record without patrol points simply ends after
  // the alarm point.
  for (const SPatrolPoint& p : l.patrolPoints) {
    w.Begin(0xBBBD0000);
    w.Vector(0xBBBD0001, p.position.x, p.position.y, p.position.z);
    for (const SActionPoint& a : p.actions) {
      w.Begin(0xBBBE0000);
      w.Vector(0xBBBE0001, a.position[0], a.position[1], a.position[2]);
      w.Int(0xBBBE0002, a.actionCode);
      w.Int(0xBBBE0003, Bits(a.actionValue));
      w.Byte(0xBBBE0004, a.actionByte);
      w.End();
    }
    w.End();
  }
  w.End();
}

TEST_F(MapObjectRecordsTest, AUnitWritesItsStoredPropertiesAndFiveLogicRecords) {
  CMEUnit unit;
  Fill(unit);
  unit.unitPrototype = "Orc Guard";
  unit.unitInfo.hasStats = 1;
  unit.unitInfo.block.maxHitPoints = 120;
  unit.unitInfo.block.speed = 1.5f;
  unit.unitInfo.block.armourLevel = 2;
  unit.unitInfo.block.combatSkill[2] = 9;
  unit.unitInfo.equipment = {"armour.leather"};
  unit.unitInfo.weapons = {"sword.iron", "bow"};
  unit.unitInfo.spells = {"heal"};
  unit.unitInfo.quickItems = {"potion"};
  unit.unitInfo.questItems = {"key.gate"};
  // Only the first of the five logic records is changed. The others go out with their defaults,
  // which is how the last check of this test finds a logic type of 3 in the second.
  SGeneralUnitLogic& l = unit.logic[0];
  l.logicType = 2;
  l.byteA = 0;
  l.flags = 8;
  l.guardRadius = -1;
  l.floatB = 4.5f;
  l.alarmPoint = 1;
  l.byteC = 7;
  l.helpRadius = 12;
  l.alarmMode = 2;
  l.mode = 3;
  SPatrolPoint patrol;
  patrol.position = {10, 11, 12};
  // The members are given in the order position, value, code, byte, whereas the file has the code
  // before the value. The negative code checks that its sign survives.
  patrol.actions.Add(SActionPoint{{1, 2, 3}, 0.5f, -4, 9, 0});
  l.patrolPoints = {patrol};

  CChunkWriter w;
  w.Begin(0xBBBB0000);
  w.Byte(0xBBBB000A, 1);
  w.String(0xBBBB0002, "Orc Guard");
  w.StringList(0xBBBB0009, {"armour.leather"});
  w.StringList(0xBBBB0008, {"sword.iron", "bow"});
  w.StringList(0xBBBB0007, {"heal"});
  w.StringList(0xBBBB0006, {"potion"});
  w.StringList(0xBBBB0005, {"key.gate"});
  // The block is copied into the file as 172 raw bytes, so the memory layout of SMEUnitBlock is
  // part of the file format. Adding, moving or resizing a member changes what existing files mean.
  w.Data(0xBBBB0004, &unit.unitInfo.block, 172);
  ObjectFields(w, unit);
  // All five records are expected with the unit's position as home. The expected bytes are built
  // before Written runs, when the homes in the record itself have not yet been set.
  for (const SGeneralUnitLogic& each : unit.logic) LogicChunk(w, each, unit.position);
  w.End();
  EXPECT_EQ(Written(unit), w.Bytes());
  EXPECT_TRUE(VectorEquals(unit.logic[4].home, unit.position)) << "homes become the position as it is written";

  auto back = ReadBack(w.Bytes());
  CMEUnit& u = As<CMEUnit>(back);
  ExpectObjectFields(u, unit);
  EXPECT_EQ(u.unitPrototype, "Orc Guard");
  EXPECT_EQ(u.unitInfo.hasStats, 1);
  EXPECT_EQ(std::memcmp(&u.unitInfo.block, &unit.unitInfo.block, sizeof(SMEUnitBlock)), 0);
  EXPECT_EQ(u.unitInfo.weapons, unit.unitInfo.weapons);
  EXPECT_EQ(u.unitInfo.questItems, unit.unitInfo.questItems);
  EXPECT_EQ(u.logicCount, 5);
  const SGeneralUnitLogic& r = u.logic[0];
  EXPECT_EQ(r.logicType, 2);
  EXPECT_EQ(r.byteA, 0);
  EXPECT_EQ(r.flags, 8u);
  EXPECT_EQ(r.guardRadius, -1.0f);
  EXPECT_EQ(r.floatB, 4.5f) << "kept in zone files";
  EXPECT_EQ(r.alarmPoint, 1);
  EXPECT_EQ(r.byteC, 7);
  EXPECT_EQ(r.helpRadius, 12.0f);
  EXPECT_EQ(r.alarmMode, 2);
  EXPECT_EQ(r.mode, 3);
  ASSERT_EQ(r.patrolPoints.size(), 1u);
  ASSERT_EQ(r.patrolPoints[0].actions.GetSize(), 1);
  EXPECT_EQ(r.patrolPoints[0].actions[0].actionCode, -4) << "sign-extended and back";
  EXPECT_EQ(r.patrolPoints[0].actions[0].actionValue, 0.5f);
  EXPECT_EQ(r.patrolPoints[0].actions[0].actionByte, 9);
  EXPECT_EQ(u.logic[1].logicType, 3) << "a default record";
}

TEST_F(MapObjectRecordsTest, AUnitBlockWithANumberThatIsNotFiniteIsRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Each setter spoils one float in a different part of the block, so a check that leaves out one
  // of these groups is caught by name. For arrays, an element past the first is mostly used, such
  // as index 11 of the senses, to show that more than the first is examined.
  struct SCase {
    const char* what;
    std::function<void(SMEUnitBlock&, float)> set;
  } cases[] = {
      {"speed", [](SMEUnitBlock& b, float v) { b.speed = v; }},
      {"mode factor", [](SMEUnitBlock& b, float v) { b.params[2] = v; }},
      {"attack", [](SMEUnitBlock& b, float v) { b.naturalAttack[0] = v; }},
      {"damage", [](SMEUnitBlock& b, float v) { b.naturalDamageRange = v; }},
      {"damage share", [](SMEUnitBlock& b, float v) { b.naturalDamageShare[6] = v; }},
      {"sense", [](SMEUnitBlock& b, float v) { b.senses[11] = v; }},
  };
  for (const SCase& c : cases)
    for (float bad : {nan, inf, -inf}) {
      SMEUnitBlock block{};
      // Serves as a marker: it is valid by itself, so finding 0 instead of 120 afterwards shows
      // that one bad number makes the reader drop the whole block and not just that field.
      block.maxHitPoints = 120;
      c.set(block, bad);
      CChunkWriter w;
      w.Begin(0xBBBB0000);
      w.Data(0xBBBB0004, &block, 172);
      // Placed after the bad block on purpose, to prove that the reader goes on to the next chunk
      // instead of giving up on the record.
      w.Int(0xB002, 33);
      w.End();
      auto back = ReadBack(w.Bytes());
      CMEUnit& u = As<CMEUnit>(back);
      EXPECT_EQ(u.unitInfo.block.maxHitPoints, 0) << c.what << " " << bad << ": the block is not taken";
      EXPECT_EQ(u.id, 33) << "the rest of the record reads on";
    }
}

TEST_F(MapObjectRecordsTest, EffectsWriteInTheirOrderAndReadBack) {
  // Effect records do not share the common object fields. Light, sound and particle each have an
  // id range of their own, even for the record id and the position.
  CMELight light;
  light.id = 5;
  light.position = {1, 2, 3};
  light.nameA = "lamp";
  light.colour = {0.5f, 0.25f, 1};
  light.lightOn = false;
  light.radius = 7.5f;
  CChunkWriter w;
  w.Begin(0xAA01);
  w.Int(0xAA05, 5);
  w.Byte(0xAA06, 0);
  w.Vector(0xAA04, 1, 2, 3);
  w.Vector(0xAA07, 0.5f, 0.25f, 1);
  w.Int(0xAA02, Bits(7.5f));
  w.String(0xAA03, "lamp");
  // A name the test never sets goes out as the text "none", not as an empty string or a left-out
  // chunk.
  w.String(0xAA08, "none");
  w.End();
  EXPECT_EQ(Written(light), w.Bytes());
  auto back = ReadBack(w.Bytes());
  CMELight& l = As<CMELight>(back);
  EXPECT_EQ(l.id, 5);
  EXPECT_EQ(l.radius, 7.5f);
  EXPECT_FALSE(l.lightOn);
  EXPECT_EQ(l.colour.y, 0.25f);
  EXPECT_EQ(l.nameA, "lamp");

  CMESound sound;
  sound.id = 6;
  sound.soundNames = {"a.wav", "b.wav"};
  sound.rangeA = 3;
  sound.rangeB = 4;
  sound.delayMin = 10;
  sound.delayMax = 20;
  sound.ambient = true;
  CChunkWriter s;
  s.Begin(0xCC01);
  s.StringList(0xCC0A, {"a.wav", "b.wav"});
  s.Int(0xCC02, 6);
  s.Vector(0xCC03, 0, 0, 0);
  // The two ranges of a sound are stored as plain whole numbers, so 3 is written as 3, unlike the
  // radius of a light, which is stored as float bits.
  s.Int(0xCC04, 3);
  s.Int(0xCC0B, 4);
  s.String(0xCC05, "none");
  s.String(0xCC08, "none");
  s.Int(0xCC06, 10);
  s.Int(0xCC07, 20);
  s.Byte(0xCC0D, 1);
  s.Byte(0xCC0E, 0);
  s.End();
  EXPECT_EQ(Written(sound), s.Bytes());
  back = ReadBack(s.Bytes());
  CMESound& so = As<CMESound>(back);
  EXPECT_EQ(so.soundNames, sound.soundNames);
  EXPECT_EQ(so.rangeB, 4);
  EXPECT_EQ(so.delayMax, 20);
  EXPECT_TRUE(so.ambient);
  EXPECT_FALSE(so.flagB);

  CMEParticle particle;
  particle.id = 7;
  particle.particleKind = 8193;
  particle.particleScale = 0.5f;
  CChunkWriter p;
  p.Begin(0xDD01);
  p.Int(0xDD02, 7);
  p.Vector(0xDD03, 0, 0, 0);
  p.String(0xDD05, "none");
  p.String(0xDD04, "none");
  p.Int(0xDD06, 8193);
  // The scale is a float in an integer chunk again: 0.5f is stored as 0x3F000000.
  p.Int(0xDD07, Bits(0.5f));
  p.End();
  EXPECT_EQ(Written(particle), p.Bytes());
  back = ReadBack(p.Bytes());
  EXPECT_EQ(As<CMEParticle>(back).particleKind, 8193);
  EXPECT_EQ(As<CMEParticle>(back).particleScale, 0.5f);
}

TEST_F(MapObjectRecordsTest, ReadingRulesOfBytesModesAndOddPayloads) {
  // Byte flags are true only when 1 (the light's switch on any non-zero);
  // a missing state keeps its default; raw leaves of another size and
  // arrays counting more than they hold keep to what is there.
  CChunkWriter w;
  w.Begin(0xBBAB0000);
  w.Byte(0xB013, 2);                        // special: not 1, so false
  // The three visual floats need 12 bytes. If these 8 were copied anyway, the first value would
  // become 0 instead of keeping its default of 0.5.
  w.Data(0xB00C, "\0\0\0\0\0\0\0\0", 8);    // visual of the wrong size: skipped
  // The payload is 12 bytes: 4 for the count and 8 of data. The reader must go by the data, and 8
  // / 12 leaves no whole area, whatever the count says.
  const int32_t huge[3] = {1000000, 0, 0};  // counts a million areas, holds 8 bytes
  w.Data(0xBBAB0003, huge, sizeof(huge));
  // A count below zero, with no data after it, must give an empty outline. Taken as unsigned it
  // would be a huge number.
  const int32_t negative[1] = {-5};
  w.Data(0xBBAB0004, negative, sizeof(negative));
  w.Byte(0xBBAC0005, 7);  // trapFlag: not 1
  w.Int(0xB002, 9);       // read after the odd leaves
  w.End();
  // Starts as true so that the check below also proves that ReadBack has set it. Payloads of an
  // odd size are skipped without marking the file as damaged.
  bool damaged = true;
  auto back = ReadBack(w.Bytes(), &damaged);
  EXPECT_FALSE(damaged);
  CMEMagicTrap& m = As<CMEMagicTrap>(back);
  EXPECT_EQ(m.special, 0);
  EXPECT_EQ(m.state, 1) << "no state chunk keeps it true";
  EXPECT_EQ(m.visual[0], 0.5f);
  EXPECT_TRUE(m.areas.empty()) << "8 bytes hold no 12-byte area";
  EXPECT_TRUE(m.outline.empty());
  EXPECT_FALSE(m.trapFlag);
  EXPECT_EQ(m.id, 9);

  CChunkWriter l;
  l.Begin(0xAA01);
  // The same value of 2 that leaves the flags above false turns the light on, since its switch
  // tests for non-zero.
  l.Byte(0xAA06, 2);
  l.End();
  back = ReadBack(l.Bytes());
  EXPECT_TRUE(As<CMELight>(back).lightOn);

  // Logic modes: the older switches act on the mode as it stands, and an
  // explicit mode after them wins; a sixth logic record is skipped.
  struct SCase {
    std::vector<std::pair<uint32_t, uint8_t>> chunks;
    int32_t mode;
  } cases[] = {
      {{}, 0},
      {{{0xBBBC0009, 1}}, 2},
      {{{0xBBBC0008, 1}}, 1},
      {{{0xBBBC0001, 1}}, 0},
      {{{0xBBBC0009, 0}}, 0},
      {{{0xBBBC0009, 1}, {0xBBBC000E, 3}}, 3},
      {{{0xBBBC000E, 3}, {0xBBBC0009, 1}}, 2},
  };
  // The chunks are written in the order listed, which is all that sets the last two cases apart. A
  // switch of 1 followed by mode 3 ends at 3, while mode 3 followed by the switch ends at 2, so
  // the explicit mode has no lasting priority.
  for (const SCase& c : cases) {
    CChunkWriter u;
    u.Begin(0xBBBB0000);
    u.Begin(0xBBBC0000);
    for (auto [id, value] : c.chunks) u.Byte(id, value);
    u.End();
    u.End();
    back = ReadBack(u.Bytes());
    EXPECT_EQ(As<CMEUnit>(back).logic[0].mode, c.mode) << c.chunks.size();
  }
  CChunkWriter six;
  six.Begin(0xBBBB0000);
  // The records get the logic types 10 to 15. A unit holds five, so index 4 must keep 14; a 15
  // there would mean that the sixth record had overwritten the last slot.
  for (int i = 0; i < 6; ++i) {
    six.Begin(0xBBBC0000);
    six.Int(0xBBBC0003, 10 + i);
    six.End();
  }
  // Read after the surplus record, to show that skipping it leaves the reader at the right place.
  six.Int(0xB002, 33);
  six.End();
  back = ReadBack(six.Bytes(), &damaged);
  EXPECT_FALSE(damaged);
  CMEUnit& u = As<CMEUnit>(back);
  EXPECT_EQ(u.logicCount, 5);
  EXPECT_EQ(u.logic[4].logicType, 14);
  EXPECT_EQ(u.id, 33);
}

}  // namespace

namespace {

TEST(MapObjectRecordEditingTest, RecordsMakeMoveTouchAndRebuildTheirObjects) {
  CServerWorkFolder work;
  ASSERT_TRUE(work.ok);
  ASSERT_TRUE(work.MakeStoneZone());
  // This is the global server world and not a copy, so the test ends with Destroy to leave nothing
  // behind for later tests.
  CWorldServer& world = g_WorldServer;
  ASSERT_EQ(world.Create(), 1);
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);

  CMEObject stone;
  stone.id = 700;
  stone.factoryType = kCodeStone;
  stone.position = {5, 5, 0};
  stone.number = 12;
  EXPECT_EQ(stone.GetTitle(), "12");
  stone.Apply();  // no object yet: the world makes one
  CMapObject* made = world.FindObject(700);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(stone.object, made);
  // Clears the changes noted while the object was made, so that the mask checked later comes from
  // Move alone.
  made->FlushUpdate();

  stone.state = 0;
  stone.visual[0] = 0.9f;
  // Move adds an offset to the record's position, 5 + 1 = 6 and 5 + 2 = 7, and passes the record's
  // other edited values on to the existing object in the same step.
  stone.Move(1, 2, 0);
  EXPECT_EQ(made->m_Position.x, 6.0f);
  EXPECT_EQ(made->m_Position.y, 7.0f);
  EXPECT_EQ(made->m_AICell[0], 12) << "filed again where it stands";
  EXPECT_EQ(made->m_Visual[0], 0.9f);
  EXPECT_EQ(made->m_BaseVisual[0], 0.9f);
  EXPECT_NE(made->m_Flags & kObjNoShadow, 0u);
  EXPECT_EQ(made->GetChangeMask() & 0x6, 0x6) << "channels 1 and 2";
  made->FlushUpdate();
  stone.Touch();
  // The mask is compared as a whole, which works because it was flushed just before: Touch marks
  // channel 2, bit 0x4, and nothing else, although the position has not changed.
  EXPECT_EQ(made->GetChangeMask(), 0x4);

  // Rebuild replaces the object under the same id, so the earlier pointer is not used after this.
  // The count of 3 shows that the old object has left the world and does not stand beside the new
  // one.
  stone.Rebuild();
  ASSERT_NE(stone.object, nullptr);
  EXPECT_EQ(world.FindObject(700), stone.object);
  EXPECT_EQ(world.m_AllObjects.GetCount(), 3) << "the two stones of the zone and the remade one";

  // A torch is always made again, so that its fire is placed anew.
  CMETorch torch;
  torch.id = 701;
  torch.factoryType = kCodeTorch;
  torch.position = {8, 8, 0};
  torch.Apply();
  ASSERT_NE(torch.object, nullptr);
  torch.flameRadius = 2.0f;
  torch.Apply();
  // Looked up by id again, since the second Apply has replaced the torch. The flame radius of 2
  // comes out as a light radius of 20, ten times as much.
  ASSERT_NE(world.FindObject(701), nullptr);
  EXPECT_FLOAT_EQ(static_cast<CTorchObject*>(world.FindObject(701))->GetTorchHalf()->lightRadius, 20.0f);

  // Effects stay on the ground; titles name them.
  CMELight light;
  light.position = {3, 3, 0};
  // The move would put the light at height -5, but the height is held at 0. The record has no
  // effect yet, so this call also makes one.
  light.Move(0, 0, -5);
  EXPECT_EQ(light.position.z, 0.0f);
  EXPECT_EQ(light.GetTitle(), "Light");
  // An edited effect record gives its effect the new values; the effect is
  // the same one and is sent again.
  auto* lamp = dynamic_cast<CEffectPointLight*>(light.object);
  ASSERT_NE(lamp, nullptr) << "moved without an effect: the world makes one";
  // Cleared by hand so that finding the flag set after the next Move proves that the edit marked
  // the effect to be sent again.
  lamp->m_Flags &= ~CEffect::kChanged;
  light.colour = {0.5f, 0.25f, 1};
  light.radius = 6;
  light.Move(1, 0, 0);
  EXPECT_EQ(light.object, lamp);
  EXPECT_EQ(lamp->m_Colour.y, 0.25f);
  EXPECT_EQ(lamp->m_Range, 6.0f);
  EXPECT_EQ(lamp->m_Position.x, 4.0f);
  EXPECT_NE(lamp->GetFlags() & CEffect::kChanged, 0u);
  CMEParticle smoke;
  smoke.position = {4, 4, 0};
  smoke.Apply();
  EXPECT_EQ(smoke.object, nullptr) << "kind 0 makes none";
  smoke.particleKind = 8202;
  smoke.Apply();
  auto* emitter = dynamic_cast<CEffectParticle*>(smoke.object);
  ASSERT_NE(emitter, nullptr);
  emitter->m_Flags &= ~CEffect::kChanged;
  // Changing from one non-zero kind to another keeps the emitter and only alters its type, unlike
  // a torch, which is made anew.
  smoke.particleKind = 8209;
  smoke.particleScale = 2;
  smoke.Move(0, 1, 0);
  EXPECT_EQ(smoke.object, emitter);
  EXPECT_EQ(emitter->m_Type, 8209);
  EXPECT_EQ(emitter->m_Size, 2.0f);
  EXPECT_EQ(emitter->m_Position.y, 5.0f);
  EXPECT_NE(emitter->GetFlags() & CEffect::kChanged, 0u);
  // Titles are available from a default record, with no world object behind it.
  EXPECT_EQ(CMESound().GetTitle(), "Sound");
  EXPECT_EQ(CMEParticle().GetTitle(), "Particle source");
  EXPECT_EQ(CMEMagicTrap().GetTitle(), "MagicTrap");
  world.Destroy();
}

}  // namespace
