#pragma once
// The records of a zone's map-object file (.mob): one record per object,
// unit or effect that the zone starts with. Each record is a chunk of the
// file: it reads its own child chunks by id (unknown ids are skipped) and
// writes itself back as one chunk, which is how an edited zone is saved. The
// server world turns a record into a world object (CWorldServer::AddObject);
// a record can also be moved and applied again to the object it made.
//
// Leaf payloads: int, a 4-byte value (floats are stored as their bit pattern
// where noted); byte, one byte; vector, three floats; quad, four floats; text,
// the characters without terminator; text list; raw, a fixed byte count
// (another size is skipped and the field keeps its default); array, an int32
// count and that many fixed-size elements (bounded by the bytes there).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ChunkTag.h"
#include "foundation/Quaternion.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "objects/LockInfo.h"
#include "objects/UnitLogic.h"

class CGameBase;

// Record chunk ids.
enum EMERecordChunk : uint32_t {
  kChunkObject = 0xB001,
  kChunkLight = 0xAA01,
  kChunkSound = 0xCC01,
  kChunkParticle = 0xDD01,
  kChunkUnit = 0xBBBB0000,
  kChunkTorch = 0xBBBF0000,
  kChunkMagicTrap = 0xBBAB0000,
  kChunkLever = 0xBBAC0000,
};

// A circle on the ground plane that a magic trap watches.
struct SMEArea {
  float x, y, radius;
};
static_assert(sizeof(SMEArea) == 12);

// A point on the ground plane.
struct CPlot2D {
  float x, y;
};
static_assert(sizeof(CPlot2D) == 8);

class CMEBasicObject : public CChunkTag {
 public:
  enum EType : int32_t {
    kBasic = 0,
    kObject = 1,
    kLight = 2,
    kSound = 3,
    kParticle = 4,
    kUnit = 5,
    kTorch = 6,
    kMagicTrap = 7,
    kLever = 8,
    kTrap = 9,
  };

  CMEBasicObject() = default;
  ~CMEBasicObject() override;

  // The object that the client world holds under the record's key (effects
  // under -3001 - id), or null.
  virtual CGameBase* GetObject();
  virtual void Reserved(void*) {}
  virtual CString GetTitle() { return "error"; }
  // Adds to the position, then Apply.
  virtual void Move(float dx, float dy, float dz);
  virtual void Rebuild() { Apply(); }
  // Gives the record's values to its object, making the object when there is none.
  virtual void Apply() {}
  virtual void Touch() { Apply(); }
  // Writes the record as one chunk inside `parent`.
  virtual void Write(CChunkTag& parent);

  // Reads the children of the record chunk whose header `parent` has just read.
  void ReadFrom(CChunkTag& parent);

  int32_t id = -1;  // -1 takes the id that the world assigns
  CGameBase* object = nullptr;
  Vec3 position = {0, 0, 0};
  CQuaternion orientation = {1, 0, 0, 0};
  CString nameA = "none";
  CString nameB = "none";
  int32_t reserved = -1;
  int32_t type = kBasic;

 protected:
  // Chunk reads that keep the field's default on a payload of another size.
  bool ReadRawExact(void* out, int32_t n);
  // A byte chunk as a flag: true only when the byte is 1.
  bool ReadFlag() { return ReadByte() == 1; }
  float ReadFloatInt() { return ReadFloat(); }
  void WriteFloatInt(uint32_t id, float value);
  // An array leaf: min(count, elements that fit, 65 536) elements.
  template <class T>
  void ReadArray(std::vector<T>& out);
  template <class T>
  void WriteArray(uint32_t id, const std::vector<T>& values);
};

// A placed map object: a plain object, and the base of units, torches, magic
// traps, levers and traps.
class CMEObject : public CMEBasicObject {
 public:
  CMEObject() { type = kObject; }

  void OnChunk() override;
  CString GetTitle() override;
  void Rebuild() override;
  void Apply() override;
  void Touch() override;
  void Write(CChunkTag& parent) override;
  // Writes the object fields in their order.
  virtual void WriteFields();

  CString scriptName;
  int32_t factoryType = 0;
  CString figureName = "none";
  CString prototypeName = "none";
  int32_t number = -1;
  float visual[3] = {0.5f, 0.5f, 0.5f};
  uint8_t special = 0;
  uint8_t state = 1;
  uint8_t side = 0;
  CString nameC = "none";
  CString nameD = "none";
  CStringArray description;

 protected:
  // Moves the made object to the record's placement and visual parameters.
  void ApplyPlacement();
};

// A trap set by a unit: written and read back as a plain object.
class CMETrap : public CMEObject {
 public:
  CMETrap() { type = kTrap; }
};

class CMETorch : public CMEObject {
 public:
  CMETorch() { type = kTorch; }
  void OnChunk() override;
  void Apply() override;
  void Write(CChunkTag& parent) override;

  float flameRadius = 0.7f;
  Vec3 flameOffset = {0, 0, 0};
  CString flameSound = "nature\\fire\\small.wav";
};

class CMEMagicTrap : public CMEObject {
 public:
  CMEMagicTrap() { type = kMagicTrap; }
  void OnChunk() override;
  CString GetTitle() override { return "MagicTrap"; }
  void Write(CChunkTag& parent) override;

  int32_t targetSides = -1;  // replaced from the side table when the file is read
  CString spellName;
  Vec3 castPoint = {0, 0, 0};  // the position, when the file is read
  std::vector<SMEArea> areas;
  std::vector<CPlot2D> outline;
  int32_t trapValue = 15;
  bool trapFlag = false;
};

class CMELever : public CMEObject {
 public:
  CMELever() { type = kLever; }
  void OnChunk() override;
  void Write(CChunkTag& parent) override;

  SLockInfo lock = {1, 0, 0};
  int32_t leverPosition = 0;  // the lever's current position (its `position` chunk)
  int32_t positionCount = 2;
  bool leverFlagA = false;
  bool switchable = false;
  bool cyclic = false;
};

// The 172-byte block of a unit's stored properties, kept raw.
struct SMEUnitBlock {
  int32_t hitPoints;
  int32_t maxHitPoints;
  int32_t mana;
  int32_t maxMana;
  float speed;
  float params[8];  // rate, modeFactor (4), namedMark, two reserved words
  int32_t reserved100;
  uint8_t value104;
  uint8_t value108;
  uint8_t unused58[2];
  float naturalAttack[4];  // the first, second, fourth and fifth
  float naturalDamageMin;
  float naturalDamageRange;
  float naturalDamageShare[7];
  uint8_t armourLevel;
  uint8_t unused113[3];
  float senses[12];  // senseA then senseB, each pair in order
  uint8_t combatSkill[3];
  uint8_t unused167[5];
};
static_assert(sizeof(SMEUnitBlock) == 172);
static_assert(offsetof(SMEUnitBlock, speed) == 16 && offsetof(SMEUnitBlock, reserved100) == 52 &&
              offsetof(SMEUnitBlock, value104) == 56 && offsetof(SMEUnitBlock, naturalAttack) == 60 &&
              offsetof(SMEUnitBlock, naturalDamageMin) == 76 && offsetof(SMEUnitBlock, naturalDamageShare) == 84 &&
              offsetof(SMEUnitBlock, armourLevel) == 112 && offsetof(SMEUnitBlock, senses) == 116 &&
              offsetof(SMEUnitBlock, combatSkill) == 164);
static_assert(std::is_trivially_copyable_v<SMEUnitBlock>);

// A unit's stored properties.
struct SMEUnitInfo {
  SMEUnitBlock block{};
  CStringArray questItems;  // item database names
  CStringArray quickItems;
  CStringArray spells;
  CStringArray weapons;
  CStringArray equipment;
  int32_t hasStats = 0;
};

class CMEUnit : public CMEObject {
 public:
  static constexpr int kLogicRecords = 5;

  CMEUnit() { type = kUnit; }
  void OnChunk() override;
  void Apply() override;
  void Write(CChunkTag& parent) override;

  int32_t logicCount = 0;
  SGeneralUnitLogic logic[kLogicRecords];
  CString unitPrototype = "none";
  SMEUnitInfo unitInfo;
};

class CMEEffect : public CMEBasicObject {
 public:
  void Apply() override;
  // Stores the enabled byte; the effect's flag bit 6 is cleared when on.
  virtual void SetEnabled(bool on);

  // Effects stay at or above the ground.
  void Move(float dx, float dy, float dz) override;

  uint8_t enabled = 1;  // not stored

 protected:
  // The record's effect takes its place and values and is updated.
  void TakeValues();
};

class CMELight : public CMEEffect {
 public:
  CMELight() { type = kLight; }
  void OnChunk() override;
  CString GetTitle() override { return "Light"; }
  void Write(CChunkTag& parent) override;

  Vec3 colour = {1, 1, 1};
  bool lightOn = true;
  float radius = 10.0f;
};

class CMESound : public CMEEffect {
 public:
  CMESound() { type = kSound; }
  void OnChunk() override;
  CString GetTitle() override { return "Sound"; }
  void Apply() override;
  void Write(CChunkTag& parent) override;

  CStringArray soundNames;
  int32_t rangeA = 10;
  int32_t rangeB = 15;
  int32_t delayMin = 1500;
  int32_t delayMax = 3000;
  bool ambient = false;
  bool flagB = false;
};

class CMEParticle : public CMEEffect {
 public:
  CMEParticle() { type = kParticle; }
  void OnChunk() override;
  CString GetTitle() override { return "Particle source"; }
  void Apply() override;
  void Write(CChunkTag& parent) override;

  int32_t particleKind = 0;
  float particleScale = 1.0f;
};

// A new record of the chunk id, or null for an id that is no record.
std::unique_ptr<CMEBasicObject> MakeRecordForChunk(uint32_t id);
