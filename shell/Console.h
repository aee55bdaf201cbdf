#pragma once
// Console commands: typed lines and command files.
#include <cstddef>
#include <functional>

#include "foundation/Types.h"

class IConsoleHost;

// Parses and runs one console line.
void ExecuteConsoleLine(const CString& line);

namespace Console {
// "exec" and "execute": runs a text file line by line.
void ExecFile(const CStringArray& arguments);
// Command files that execute further files stop at this depth.
inline constexpr int kMaxExecDepth = 16;
// Command and variable files larger than this are refused.
inline constexpr size_t kMaxCommandFileBytes = size_t(16) << 20;
}  // namespace Console

// The debug commands stay locked until the access word is typed.
extern bool g_DebugCommandsUnlocked;

// The host the commands reach; null: a host that only records what the
// commands asked (tests, and runs before the shell installs its own).
void SetConsoleHost(IConsoleHost* host);
IConsoleHost& GetConsoleHost();
// The access word comes from the settings; an empty word never unlocks.
void SetDebugAccessWordSource(std::function<CString()> source);
// The line as it may be shown or logged: a line typing the access word
// never shows it.
CString MaskAccessWord(const CString& line);
