#pragma once
// The one table of the world-script language: keywords, commands and
// functions with their ids and argument signatures. The ids are stored in
// compiled code and so in saved games: they never change.
//
// Signature letters: f float, s string, o object, g group, O loop variable (a
// global object variable the command assigns). A function signature starts
// with its result letter (F, S, O, G).
#include <cstdint>

// Type codes of values and variables.
enum EScriptType { kScriptFloat = 1, kScriptString = 2, kScriptObject = 3, kScriptGroup = 4 };

// Lexeme classes and compiler-made ids that no table row carries.
enum EScriptId {
  kScriptIdName = 0,      // a name no row matches (variable or script)
  kScriptIdCall = 8,      // call of a declared script
  kScriptIdAssign = 120,  // assignment to a global variable
  kScriptIdNumber = 122,  // number lexeme
  kScriptIdString = 123,  // quoted string lexeme
  kScriptIdOpen = 109,    // (
  kScriptIdClose = 110,   // )
  kScriptIdIf = 111,      // if
  kScriptIdThen = 112,    // then
  kScriptIdComma = 113,   // ,
  kScriptIdEquals = 114,  // =
  kScriptIdColon = 115,   // :
  kScriptIdWorldScript = 116,
  kScriptIdScript = 117,
  kScriptIdDeclareScript = 118,
  kScriptIdGlobalVars = 119,
  kScriptIdFor = 107,
  kScriptIdForIf = 108,
};

struct SScriptTableRow {
  const char* name;
  int32_t id;
  const char* functionSignature;  // result letter, then arguments; null for non-functions
  const char* commandSignature;   // arguments; null for non-commands
};

namespace ScriptTable {

constexpr int kRows = 227;
constexpr int kMaxId = 234;

// The rows followed by one row of zeros.
const SScriptTableRow* Rows();
// The name of the first row with that id, or "Unknown command".
const char* NameOf(int32_t id);
// The argument letters of the first function row with that id whose result
// letter matches the type code, or null.
const char* FunctionSignature(int type, int32_t id);
// The argument letters of the command with that id, or null.
const char* CommandSignature(int32_t id);
// The result type code of the function with that id, or 0.
int FunctionType(int32_t id);
// Whether any row carries the id.
bool IsKnownId(int32_t id);
// The type code of a signature letter (O counts as an object), or 0.
int LetterType(char letter);
// "float", "string", "object" or "group".
const char* TypeName(int type);

}  // namespace ScriptTable
