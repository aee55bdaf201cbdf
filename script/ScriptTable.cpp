/*
 * Holds the fixed table of script words, commands and functions, and answers questions about a row
 * by its numeric id. Signatures are strings with one letter per parameter, and a function's
 * signature has its result type in front as a capital. The lookups go through RowOf, which uses an
 * index from id to row that is built on first use, and LetterType turns signature letters into the
 * type numbers used elsewhere. The tables are constant after that, so the lookups can be called in
 * any order, and the strings they return stay valid for the whole run.
 */
#include "script/ScriptTable.h"

#include <array>

namespace {

// A plain word of the language: both signatures are null, so it is neither a command nor a
// function, though its id is known and has a name.
#define KW(name, id) \
  { name, id, nullptr, nullptr }
// A command, with one letter per parameter. An empty text means no parameters and differs from
// null, which means the row is no command.
#define CMD(name, id, args) \
  { name, id, nullptr, args }
// A function, whose first letter is the result in capitals and whose other letters are the
// parameters: "Foff" returns a float and takes an object and two floats.
#define FN(name, id, sig) \
  { name, id, sig, nullptr }

// Ordered by id; the order only decides between two names of equal length
// that both match, which no two rows do.
const SScriptTableRow kTable[] = {
    CMD("SetSunLight", 1, "fffffffff"),
    CMD("MoveToPoint", 2, "off"),
    CMD("RotateTo", 3, "off"),
    CMD("MoveToObject", 4, "oo"),
    CMD("StartAnimation", 5, "os"),
    CMD("SetDirectionToObject", 6, "f"),
    CMD("Sleep", 7, "f"),
    CMD("WaitSegment", 9, "f"),
    CMD("WaitEndAnimation", 10, ""),
    CMD("CreatePointLight", 11, "ffffffff"),
    CMD("MovePointLight", 12, "ffffff"),
    CMD("DeletePointLight", 13, "f"),
    CMD("CreateParticleSource", 14, "fffffs"),
    CMD("CreateLightning", 15, "ffffffff"),
    CMD("MoveParticleSource", 16, "ffffff"),
    CMD("DeleteParticleSource", 17, "f"),
    CMD("AttachParticleSource", 18, "ff"),
    CMD("SetCameraPosition", 19, "fff"),
    CMD("SetCameraOrientation", 20, "f"),
    CMD("CreateFXSource", 22, "ffffffs"),
    CMD("CreateFX", 23, "fffffs"),
    CMD("CreateRandomizedFXSource", 24, "fffffffffs"),
    CMD("DeleteFXSource", 25, "f"),
    CMD("DeleteLightning", 26, "f"),
    CMD("PlayAnimation", 27, "os"),
    CMD("PlayFX", 28, "ffffs"),
    CMD("PlayMusic", 29, "fs"),
    CMD("SetWind", 30, "ffff"),
    CMD("SetBackGroundColor", 31, "fff"),
    CMD("ShowBitmap", 33, "fs"),
    CMD("AddObject", 34, "go"),
    CMD("RemoveObject", 35, "go"),
    CMD("UMClear", 36, "o"),
    CMD("UMSentry", 37, "off"),
    CMD("UMGuard", 38, "offf"),
    CMD("UMGuardEx", 39, "offff"),
    CMD("UMPatrol", 40, "o"),
    CMD("UMPatrolClear", 41, "o"),
    CMD("UMPatrolAddPoint", 42, "off"),
    CMD("UMPatrolAddPointLook", 43, "offf"),
    CMD("UMStandard", 44, "o"),
    CMD("UMAggression", 45, "o"),
    CMD("UMRevenge", 46, "o"),
    CMD("UMSuspection", 47, "o"),
    CMD("UMCorpseWatcher", 48, "o"),
    CMD("UMPlayer", 49, "o"),
    CMD("BlockUnit", 50, "of"),
    CMD("Guard", 51, "offf"),
    CMD("Idle", 52, "o"),
    CMD("KillUnit", 53, "o"),
    CMD("SetPlayer", 54, "of"),
    CMD("SetDiplomacy", 55, "fff"),
    CMD("SetEnemy", 56, "of"),
    CMD("SendEvent", 57, "ff"),
    CMD("SendStringEvent", 58, "fs"),
    CMD("Follow", 59, "oo"),
    CMD("Attack", 60, "oo"),
    CMD("Cast", 61, "off"),
    CMD("Crawl", 62, "o"),
    CMD("Stand", 63, "o"),
    CMD("Walk", 64, "o"),
    CMD("Run", 65, "o"),
    CMD("SetSpellAggression", 66, "of"),
    CMD("InvokeAlarm", 67, "fff"),
    CMD("InflictDamage", 68, "of"),
    FN("IsEqual", 69, "Fff"),
    FN("IsLess", 70, "Fff"),
    FN("IsGreater", 71, "Fff"),
    FN("IsEqualString", 72, "Fss"),
    FN("Add", 73, "Fff"),
    FN("Sub", 74, "Fff"),
    FN("Mul", 75, "Fff"),
    FN("Div", 76, "Fff"),
    FN("Not", 77, "Ff"),
    FN("GetObject", 78, "Of"),
    FN("HP", 79, "Fo"),
    FN("MaxHP", 80, "Fo"),
    FN("Mana", 81, "Fo"),
    FN("MaxMana", 82, "Fo"),
    FN("DistanceUnitUnit", 83, "Foo"),
    FN("DistanceUnitPoint", 84, "Foff"),
    FN("GetX", 85, "Fo"),
    FN("GetY", 86, "Fo"),
    FN("GetZ", 87, "Fo"),
    FN("GroupSize", 88, "Fg"),
    FN("GroupAdd", 89, "Ggg"),
    FN("GroupSub", 90, "Ggg"),
    FN("GroupCross", 91, "Ggg"),
    FN("GroupHas", 92, "Fgo"),
    FN("UnitSee", 93, "Go"),
    FN("GroupSee", 94, "Gg"),
    FN("Random", 95, "Ff"),
    FN("GetDiplomacy", 96, "Fff"),
    FN("IsEnemy", 97, "Fof"),
    FN("GetPlayerUnits", 98, "Gf"),
    FN("IsAlive", 99, "Fo"),
    FN("IsDead", 100, "Fo"),
    FN("GetPlayer", 101, "Fo"),
    FN("GetObjectID", 102, "Fo"),
    FN("IsAlarm", 103, "Ff"),
    FN("Every", 104, "FOgf"),
    FN("Any", 105, "FOgf"),
    FN("Sum", 106, "FOgf"),
    CMD("For", 107, "Og"),
    CMD("ForIf", 108, "Ogf"),
    KW("(", 109),
    KW(")", 110),
    KW("if", 111),
    KW("then", 112),
    KW(",", 113),
    KW("=", 114),
    KW(":", 115),
    KW("WorldScript", 116),
    KW("Script", 117),
    KW("DeclareScript", 118),
    KW("GlobalVars", 119),
    CMD("KillScript", 121, ""),
    FN("HaveItem", 124, "Fff"),
    CMD("ConsoleFloat", 125, "f"),
    CMD("ConsoleString", 126, "s"),
    CMD("GSSetVar", 127, "fsf"),
    FN("GSGetVar", 128, "Ffs"),
    CMD("GSDelVar", 130, "fs"),
    CMD("AddUnitUnderControl", 131, "fo"),
    CMD("RemoveUnitFromControl", 132, "fo"),
    FN("GetObjectByName", 133, "Os"),
    CMD("AddUnitToParty", 134, "fss"),
    CMD("RemoveUnitFromParty", 135, "fs"),
    CMD("AddUnitToServer", 136, "sssfff"),
    CMD("RemoveUnitFromServer", 137, "o"),
    CMD("LeaveToZone", 138, "fsf"),
    FN("AlarmTime", 139, "Ff"),
    FN("AlarmPosX", 140, "Ff"),
    FN("AlarmPosY", 141, "Ff"),
    CMD("SetCP", 142, "offf"),
    FN("GetAIClass", 143, "Fo"),
    FN("GetLeverState", 144, "Fo"),
    CMD("SwitchLeverState", 145, "of"),
    CMD("GiveQuestItem", 146, "fs"),
    CMD("EraseQuestItem", 147, "ff"),
    CMD("Sentry", 148, "off"),
    CMD("ActivateTrap", 149, "of"),
    CMD("RemoveObjectFromServer", 150, "o"),
    CMD("GodMode", 151, "ff"),
    CMD("GSSetVarMax", 152, "fsf"),
    FN("IsUnitInWater", 153, "Fo"),
    CMD("CreateParty", 154, "fs"),
    CMD("RemoveParty", 155, "fs"),
    CMD("SetCurrentParty", 156, "fs"),
    CMD("CopyStats", 157, "fss"),
    CMD("SwitchLeverStateEx", 158, "off"),
    CMD("QuestComplete", 159, "fs"),
    CMD("AddMob", 160, "s"),
    CMD("PlayCamera", 161, "s"),
    FN("IsCameraPlaying", 162, "F"),
    CMD("ShowCredits", 163, "s"),
    CMD("SetPlayerAggression", 164, "ff"),
    FN("PlayerSee", 165, "Gf"),
    CMD("GiveItem", 166, "fs"),
    CMD("GiveMoney", 167, "ff"),
    CMD("CastSpellPoint", 168, "sffff"),
    CMD("CastSpellUnit", 169, "sffo"),
    FN("IsNight", 170, "F"),
    FN("GetObjectByID", 171, "Os"),
    CMD("SetScience", 172, "offffff"),
    CMD("SetCPFast", 173, "offf"),
    CMD("RemoveQuestItem", 174, "of"),
    CMD("GiveUnitQuestItem", 175, "os"),
    CMD("Rest", 176, "o"),
    FN("IsPlayerInDanger", 177, "Ff"),
    FN("IsPlayerInSafety", 178, "Ff"),
    CMD("GiveUnitSpell", 179, "os"),
    FN("GetUnitOfPlayer", 180, "Off"),
    FN("GetWorldTime", 181, "F"),
    CMD("RunWorldTime", 182, "f"),
    CMD("FixWorldTime", 183, "f"),
    CMD("SetWaterLevel", 184, "fff"),
    CMD("SleepUntilIdle", 185, "o"),
    CMD("SetParticleSourceSize", 186, "ff"),
    FN("IsInSquare", 187, "Fffffff"),
    FN("UnitInSquare", 188, "Foffff"),
    FN("GetZValue", 189, "Fff"),
    FN("GetBSZValue", 190, "Fff"),
    FN("GetFutureX", 191, "Fof"),
    FN("GetFutureY", 192, "Fof"),
    CMD("PlayMovie", 193, "s"),
    CMD("HideObject", 194, "of"),
    CMD("AddRectToArea", 195, "fffff"),
    CMD("AddRoundToArea", 196, "ffff"),
    FN("IsInArea", 197, "Ffff"),
    CMD("DeleteArea", 198, "f"),
    CMD("UMFear", 199, "of"),
    CMD("UMAg", 200, "of"),
    CMD("Lie", 201, "o"),
    CMD("UMFollow", 202, "oo"),
    CMD("CopyLoot", 203, "fss"),
    CMD("EnableLever", 204, "of"),
    CMD("GiveSkill", 205, "osf"),
    CMD("GiveStrength", 206, "of"),
    CMD("GiveDexterity", 207, "of"),
    CMD("GiveIntelligence", 208, "of"),
    FN("GetMercsNumber", 209, "Ff"),
    CMD("RecalcMercBriefings", 210, ""),
    CMD("RedeployParty", 211, "f"),
    CMD("CopyItems", 212, "fss"),
    CMD("QStart", 213, "s"),
    CMD("QFinish", 214, ""),
    CMD("QObjArea", 215, "f"),
    CMD("QObjSeeObject", 216, "s"),
    CMD("QObjSeeUnit", 217, "s"),
    CMD("QObjKillUnit", 218, "s"),
    CMD("QObjKillGroup", 219, "s"),
    CMD("QObjUse", 220, "sf"),
    CMD("QObjGetItem", 221, "f"),
    CMD("SleepUntil", 222, "f"),
    CMD("FixItems", 223, ""),
    CMD("AddLoot", 224, "fss"),
    FN("GetLootItemsCount", 225, "Ff"),
    FN("GetMoney", 226, "Ff"),
    FN("WasLooted", 227, "Fo"),
    FN("GetLeader", 228, "O"),
    FN("IsUnitVisible", 229, "Fo"),
    FN("IsUnitBlocked", 230, "Fo"),
    CMD("AttachParticles", 231, "fo"),
    CMD("ResetTarget", 232, "o"),
    CMD("GameOver", 233, ""),
    CMD("GameOverMsg", 234, "ss"),
    {nullptr, 0, nullptr, nullptr},
};

#undef KW
#undef CMD
#undef FN

// The extra one is the closing row with a null name. Adding or removing a row means changing kRows
// too, or the build stops here.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == ScriptTable::kRows + 1);

// Row index by id (-1 none), for the lookups the interpreter makes per call.
struct SIdIndex {
  // Sized so that kMaxId itself is a valid position. A new row with a higher id needs a higher
  // kMaxId, because the constructor stores by id without a range test.
  std::array<int16_t, ScriptTable::kMaxId + 1> row;
  SIdIndex() {
    row.fill(-1);
    // Starts at kRows - 1 and so leaves out the closing row, whose id of 0 would otherwise be
    // taken for a real one. Going downwards means that the earlier row would win if two had the
    // same id. Ids that no row uses, such as 8 or 21, keep the -1.
    for (int i = ScriptTable::kRows - 1; i >= 0; --i) row[kTable[i].id] = static_cast<int16_t>(i);
  }
};

// The one way from an id to its row, and null for any id without one. Callers may pass unchecked
// numbers, for example ids read from a save.
const SScriptTableRow* RowOf(int32_t id) {
  // Built once, at the first call; the language makes this initialisation happen only once even
  // with several threads.
  static const SIdIndex index;
  // The range tests must come before the array access, as || stops at the first that holds.
  if (id < 0 || id > ScriptTable::kMaxId || index.row[id] < 0) return nullptr;
  return &kTable[index.row[id]];
}

}  // namespace

namespace ScriptTable {

// The array ends with a row whose name is null, so a walk can stop there or count to kRows.
const SScriptTableRow* Rows() { return kTable; }

// Never returns null, so the result can go straight into a message even for an unknown id.
const char* NameOf(int32_t id) {
  const SScriptTableRow* row = RowOf(id);
  return row ? row->name : "Unknown command";
}

// The parameter letters of a function, provided it returns the given type; null for an unknown id,
// a row that is no function, or another result type. GetObject, id 78, has "Of": asked for with
// the object type it gives "f", with the float type null.
const char* FunctionSignature(int type, int32_t id) {
  // Ids are unique, so the first row with the id is the only candidate.
  const SScriptTableRow* row = RowOf(id);
  if (!row || !row->functionSignature) return nullptr;
  // Indexed by type number: 1 float, 2 string, 3 object, 4 group. The order has to match the
  // kScript constants that LetterType returns.
  static const char kResult[] = {0, 'F', 'S', 'O', 'G'};
  // The range is tested first so that kResult is not read outside its five entries.
  if (type < 1 || type > 4 || row->functionSignature[0] != kResult[type]) return nullptr;
  // Skips the result letter. A function without parameters, such as IsNight with "F", gives an
  // empty text and not null, so callers must test the pointer to tell the two apart.
  return row->functionSignature + 1;
}

// Null both for an unknown id and for a keyword or function; an empty text is a command that takes
// nothing.
const char* CommandSignature(int32_t id) {
  const SScriptTableRow* row = RowOf(id);
  return row ? row->commandSignature : nullptr;
}

// The result type of a function, or 0 when the id has none, so it also serves as the test for
// being a function.
int FunctionType(int32_t id) {
  const SScriptTableRow* row = RowOf(id);
  if (!row || !row->functionSignature) return 0;
  // The result letter is made small first, because LetterType knows only small letters apart from
  // 'O'. For 'G' that is 71 - 65 + 97 = 103, which is 'g'.
  return LetterType(static_cast<char>(row->functionSignature[0] - 'A' + 'a'));
}

// True for keywords as well, so it does not say that an id can be executed.
bool IsKnownId(int32_t id) { return RowOf(id) != nullptr; }

// Gives the type number of a signature letter, 0 for any other character. The save reader uses the
// result to index its five counters, so it must stay within 0 to 4.
int LetterType(char letter) {
  switch (letter) {
    case 'f': return kScriptFloat;
    case 's': return kScriptString;
    // A capital 'O' also appears among parameters, as in "Og" of For, and takes an object slot
    // like the small one.
    case 'o':
    case 'O': return kScriptObject;
    case 'g': return kScriptGroup;
    default: return 0;
  }
}

// Text for messages; a number outside the four types gives "unknown" and not null.
const char* TypeName(int type) {
  switch (type) {
    case kScriptFloat: return "float";
    case kScriptString: return "string";
    case kScriptObject: return "object";
    case kScriptGroup: return "group";
    default: return "unknown";
  }
}

}  // namespace ScriptTable
