#pragma once
// The message bodies of the player protocol, one writer and one bounded
// reader each, shared by both halves and their tests. A message is its id
// byte and its body, written field after field with no length: the reader
// knows where a body ends only by parsing it, so every reader checks each
// count and length against the bytes that remain before it allocates.
// Readers return false on a short or refused body.
#include <cstdint>
#include <vector>

#include "environment/MaterialLevelList.h"
#include "foundation/MemorySave.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"

// Server to client.
enum ESCPacket : uint8_t {
  SC_LoginReply = 0,
  SC_Detach = 1,
  SC_LoadZone = 2,
  SC_WorldBlock = 3,
  SC_LookAt = 4,
  SC_SessionBlock = 5,
  SC_AddObjects = 6,
  SC_StartGame = 7,
  SC_GoToZone = 8,
  SC_EndOfGame = 9,
  SC_RemoveItemOfPlayer = 10,
  SC_UnitEvent = 11,
  SC_ObjectValues = 12,
  SC_PlayMusic = 13,
  SC_Effect = 14,
  SC_Camera = 15,
  SC_Error = 17,
  SC_WorldValue = 18,
  SC_UICommand = 19,
  SC_AddItemOfPlayer = 20,
  SC_LevelValues = 21,
  SC_Unequip = 22,
  SC_ClearItemsOfPlayer = 23,
  SC_HitNumber = 24,
  SC_UnitVisibility = 25,
  SC_GameOverText = 26,
  SC_ObjectCreate = 64,
  SC_ObjectUpdate = 65,
  SC_ObjectRemove = 66,
  SC_ObjectNotify = 67,
  SC_ManagedCreate = 80,
  SC_ManagedUpdate = 81,
  SC_ManagedRemove = 82,
  SC_PlayerUnits = 96,
  SC_Weather = 112,
  SC_TimeOfDay = 113,
  SC_Wind = 114,
  SC_MaterialLevels = 115,
  SC_Party = 128,
  SC_SetVariable = 129,
  SC_RemoveVariable = 130,
  SC_PartyUpdate = 131,
};

// Client to server.
enum ECSPacket : uint8_t {
  CS_Login = 0,
  CS_Leave = 1,
  CS_RequestParty = 2,
  CS_TravelByExit = 3,
  CS_EnterScreen = 4,
  CS_ReturnToZone = 5,
  CS_TravelToZone = 6,
  CS_BriefingComplete = 7,
  CS_UploadParty = 8,
  CS_ZoneLoaded = 9,
  CS_Pause = 16,
  CS_MoveUnits = 48,
  CS_UnitsTarget = 49,
  CS_UnitOrderAtPoint = 50,
  CS_UnitOrderOnTarget = 51,
  CS_UnitMode = 52,
  CS_UnitStance = 53,
  CS_UnitsUseObject = 54,
  CS_Reserved55 = 55,
  CS_UnitPing = 56,
  CS_UnitFollow = 57,
  CS_UnitsAtPoint = 58,
  CS_UnitSwarm = 59,
  CS_ClientState = 64,
  CS_PartyUpdate = 80,
};

namespace PlayerPackets {

constexpr int32_t kProtocolVersion = 100;
// Texts of a message (names, commands, music tracks) are refused beyond this.
constexpr uint32_t kMaxText = 4096;
// Figure, texture, skin and part names of an object creation.
constexpr uint32_t kMaxFigureName = 255;
// A 1-or-4 block longer than this is refused (the 2-or-4 block is bounded by
// the bytes that remain only).
constexpr uint32_t kMaxShortBlock = CMemorySave::kMaxBlockSize;

// --- primitive fields -------------------------------------------------------

void WritePoint(CSave& stream, const Vec3& point);
bool ReadPoint(CSave& stream, Vec3& point);
// A zero-ended text of at most `limit` characters; false when the stream ends
// first or the text is longer.
bool ReadText(CMemorySave& stream, CString& text, uint32_t limit = kMaxText);
// int32 n and n int32 keys; n must be 0 or more and fit in the bytes left.
void WriteKeyList(CSave& stream, const std::vector<int32_t>& keys);
bool ReadKeyList(CMemorySave& stream, std::vector<int32_t>& keys);
// A unit list: a key list without repeated keys (later copies dropped).
bool ReadUnitList(CMemorySave& stream, std::vector<int32_t>& keys);

// The 1-or-4 block: n as one byte 2n up to 127 bytes, else four bytes 2n + 1.
void WriteShortBlock(CMemorySave& stream, CMemorySave& block);
bool ReadShortBlock(CMemorySave& stream, CMemorySave& block);
// The 2-or-4 block: n as two bytes 2n up to 30000 bytes, else four bytes
// 2n + 1. Its length is checked against the bytes left before anything is
// allocated.
void WriteLongBlock(CMemorySave& stream, CMemorySave& block);
bool ReadLongBlock(CMemorySave& stream, CMemorySave& block);

// --- bodies -----------------------------------------------------------------

// CS_Login: 136 bytes.
struct SLoginBody {
  static constexpr uint32_t kFieldSize = 64;
  int32_t version = kProtocolVersion;
  char name[kFieldSize] = {};
  char password[kFieldSize] = {};
  int32_t rosterKey = 0;

  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
  // Sets a field from a text, cut to the field (no zero byte when it fills it).
  static void SetField(char (&field)[kFieldSize], const char* text);
  // At least one character, and printable ones up to the first zero byte or
  // through the first 63 when there is none.
  static bool IsWellFormed(const char (&field)[kFieldSize]);
  // The field cut at 63 characters.
  static CString FieldText(const char (&field)[kFieldSize]);
};

// SC_LookAt.
struct SLookAtBody {
  Vec3 point = {0, 0, 0};
  float angle = 0;
  int32_t view = 0;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// SC_AddObjects: the money after the change, a flag and the item keys, ended
// by -1.
struct SAddObjectsBody {
  int32_t money = 0;
  uint8_t flag = 0;
  std::vector<int32_t> keys;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// SC_ObjectValues: pairs of key and value, ended by key -1.
struct SObjectValuesBody {
  struct SValue {
    int32_t key;
    float value;
  };
  std::vector<SValue> values;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// SC_GoToZone and CS_TravelToZone.
struct SZoneBody {
  CString zone;
  int32_t entry = 0;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// SC_Effect, without the movement order that follows it when the route mode
// is not 3.
struct SEffectBody {
  static constexpr int32_t kNoRoute = 3;
  int32_t routeMode = kNoRoute;
  int32_t mark = 0;
  float x = 0, y = 0;
  int32_t unit = -1;
  float lastDot = 0;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// SC_Camera.
struct SCameraBody {
  Vec3 position = {0, 0, 0};
  Vec3 target = {0, 0, 0};
  uint8_t fixed = 0;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// SC_GameOverText.
struct STwoTextsBody {
  CString first, second;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// SC_ObjectCreate up to the object's full update block, which follows.
struct SObjectCreateBody {
  int32_t key = -1;
  int32_t kind = 0;
  int32_t data = 0;
  uint32_t flags = 0;
  float visual[3] = {0, 0, 0};
  CString script, figure, texture, skin;
  CStringArray parts;
  CString unitName;
  int32_t unitValue = 0;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// SC_PlayerUnits.
struct SPlayerUnitsBody {
  uint8_t paused = 0;
  int32_t marker = -1;
  std::vector<int32_t> group;
  int32_t alert = 0;
  std::vector<int32_t> extra;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// SC_Wind.
struct SWindBody {
  Vec3 direction = {0, 0, 0};
  float strength = 0;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// SC_MaterialLevels: int32 n, n records of 16 bytes.
using SMaterialLevel = ::SMaterialLevel;
void WriteMaterialLevels(CSave& stream, const std::vector<SMaterialLevel>& levels);
bool ReadMaterialLevels(CMemorySave& stream, std::vector<SMaterialLevel>& levels);

// SC_SetVariable.
struct SVariableBody {
  CString name;
  float value = 0;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// CS_MoveUnits and CS_UnitsAtPoint.
struct SUnitsToPointBody {
  std::vector<int32_t> units;
  int32_t flag = 0;
  Vec3 point = {0, 0, 0};
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// CS_UnitsTarget.
struct SUnitsTargetBody {
  std::vector<int32_t> units;
  int32_t flag = 0;
  int32_t order = 0;
  int32_t target = -1;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// CS_UnitsUseObject.
struct SUnitsUseObjectBody {
  static constexpr int32_t kDefaultOrder = 101013;
  std::vector<int32_t> units;
  int32_t flag = 0;
  int32_t order = kDefaultOrder;
  int32_t parameter = -1;
  int32_t object = -1;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// CS_UnitOrderAtPoint: 21 bytes. An item use sets bit 31 of the order.
struct SOrderAtPointBody {
  static constexpr uint32_t kItemUse = 0x80000000u;
  int32_t order = 0;
  int32_t unit = -1;
  Vec3 point = {0, 0, 0};
  uint8_t flag = 0;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

// CS_UnitOrderOnTarget: 13 bytes.
struct SOrderOnTargetBody {
  int32_t order = 0;
  int32_t unit = -1;
  int32_t target = -1;
  uint8_t flag = 0;
  void Write(CSave& stream) const;
  bool Read(CMemorySave& stream);
};

template <class T>
bool ReadField(CMemorySave& stream, T& value) {
  if (stream.GetRemaining() < sizeof(T)) return false;
  return stream.Read(value);
}

// The small fixed bodies: a key and one value.
template <class T>
void WriteKeyValue(CSave& stream, int32_t key, T value) {
  stream.Write(key);
  stream.Write(value);
}
template <class T>
bool ReadKeyValue(CMemorySave& stream, int32_t& key, T& value) {
  if (stream.GetRemaining() < 4 + sizeof(T)) return false;
  stream.Read(key);
  stream.Read(value);
  return true;
}
// key, int32 (SC_UnitEvent, SC_Unequip, CS_UnitPing, CS_UnitFollow)
inline void WriteKeyInt(CSave& stream, int32_t key, int32_t value) { WriteKeyValue(stream, key, value); }
inline bool ReadKeyInt(CMemorySave& stream, int32_t& key, int32_t& value) { return ReadKeyValue(stream, key, value); }
// key, float (SC_AddItemOfPlayer, SC_HitNumber)
inline void WriteKeyFloat(CSave& stream, int32_t key, float value) { WriteKeyValue(stream, key, value); }
inline bool ReadKeyFloat(CMemorySave& stream, int32_t& key, float& value) { return ReadKeyValue(stream, key, value); }
// key, uint8 (CS_UnitMode, CS_UnitStance, CS_UnitSwarm)
inline void WriteKeyByte(CSave& stream, int32_t key, uint8_t value) { WriteKeyValue(stream, key, value); }
inline bool ReadKeyByte(CMemorySave& stream, int32_t& key, uint8_t& value) { return ReadKeyValue(stream, key, value); }

}  // namespace PlayerPackets
