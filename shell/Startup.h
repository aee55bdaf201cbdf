#pragma once
// Start-up and shutdown of the game: the system messages, the command line,
// the single-instance rule, the installation and disk-space checks and the
// folders of the work path. GameMain runs them in order.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "foundation/Types.h"

namespace plat {
class InstanceLock;
}

// Exit code for a missing installation, a too-old system or a cancelled
// disk-space warning (the shell sees its low byte, 173).
inline constexpr int kExitNotInstalled = 0xDEAD;
// Exit code for a command line the game refuses.
inline constexpr int kExitUsage = 2;
// Start-up texts larger than this are not read.
inline constexpr std::size_t kMaxStartupTextBytes = 1u << 20;
// The window size used when the stored one cannot be had.
inline constexpr int kFallbackScreenWidth = 800;
inline constexpr int kFallbackScreenHeight = 600;
// Below this many free bytes on the work drive the player is warned.
inline constexpr std::uint64_t kLowDiskSpaceBytes = 314572800;  // 300 MiB
// The lock file of the running instance, in the work folder.
inline constexpr char kInstanceLockFile[] = "tessaryn.lock";
// Beside it, the pipe on which a second start asks the running one to the front.
inline constexpr char kInstanceFrontFile[] = "tessaryn.front";

// Index 0: the too-old-system text, index 1: the low-disk-space warning.
extern CStringArray g_SystemMessages;
// File names from the command line; empty by default.
extern CString g_StartScript;
extern CString g_StartMapObjects;
extern CString g_StartMap;
// Folder for movie frames, with a trailing backslash; ".\capture\" by default.
extern CString g_MovieFramePath;

// Reads the file (one message per line, each trimmed); a missing file, one
// that is not a regular file of at most kMaxStartupTextBytes, or one with
// fewer lines than there are built-in texts gives the built-in texts.
void LoadSystemMessages(const char* path = ".\\res\\sysmsg.txt");
// The message, or "" for an index out of range.
const char* GetSystemMessage(int index);

// The command line as the game sees it: the arguments joined by blanks, split
// at every blank, each piece trimmed (runs of blanks give empty pieces).
CStringArray SplitCommandLine(int argc, char** argv);
// Takes each token by the first matching rule: "-moviepath_", "-nocam",
// ".cam", ".scr", ".mob", ".mpr", "-benchmark_", "-devicetarget_"; others are
// ignored. The last two preset the settings record before it is loaded.
void ParseCommandLine(const CStringArray& tokens);
// "-ticks_N": run N ticks (1 to 4294967295, decimal digits only), then quit
// with 0. The last one counts; 0 when there is none. False for a malformed or
// out-of-range count.
bool ParseTickLimit(int argc, char** argv, std::uint32_t& limit);

// The single-instance rule on this system. The running game is found by the
// lock it holds on kInstanceLockFile in the work folder; another process
// cannot raise its window, so it is asked through its kInstanceFrontFile pipe
// to raise the window itself. 1 when `lock` was taken (no other instance: go
// on); 0 when another instance holds it (it has been asked to come to the
// front) or the lock file cannot be used (said on stderr).
int ActivatePreviousInstance(plat::InstanceLock& lock);
// The product key must exist; otherwise tells the player to install the game
// and returns 0.
int CheckInstallation();
// Names on the console a scenario table without the zone where a new game
// starts, or without zones that exits of "map.txt" lead to (a cut or damaged
// "map.txt"), which would show only at a new game or a journey.
void CheckScenarioTable();
// Warns below kLowDiskSpaceBytes (nothing when the amount is unknown); 0 when
// the player cancels.
int CheckDiskSpace(std::optional<std::uint64_t> freeBytes);
// Where the free bytes of the work drive come from (none: the query failed);
// null restores the platform's probe. For tests.
using DiskFreeProbe = std::optional<std::uint64_t> (*)(const char* path);
void SetDiskFreeProbe(DiskFreeProbe probe);
std::optional<std::uint64_t> GetDiskFreeBytes(const char* path);
// Makes saves\, mp\ and textures\ under the work path; failures are ignored.
void MakeWorkFolders();

// Every start-up and shutdown step is named here as it runs, so the order can
// be checked. Null (the default) records nothing.
void SetStartupTrace(CStringArray* trace);
void TraceStartupStep(const char* step);

// Start file names, movie path and system messages as at process start.
void ResetStartupState();
