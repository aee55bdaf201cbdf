#pragma once
// A fault of compiled code that only a damaged save can hold (an unknown id,
// a slot or variable out of range, a call with the wrong counts) or a
// KillScript where none is allowed: it ends the thread that met it, never the
// program.
#include "foundation/Types.h"

struct SScriptFault {
  CString message;
};

[[noreturn]] inline void ScriptFault(const CString& message) { throw SScriptFault{message}; }
