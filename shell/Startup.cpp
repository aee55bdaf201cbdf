/*
 * Carries out the separate steps of starting the game: reading texts and arguments, checking that
 * the game may run, and making its folders. The command line's results land in globals and in
 * g_GameSettings, while most checks return 1 to go on and 0 to stop. LoadSystemMessages must come
 * before CheckDiskSpace, whose warning is message 1 and would otherwise be empty. ParseCommandLine
 * works on the pieces from SplitCommandLine, but ParseTickLimit reads the raw arguments.
 */
#include "shell/Startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "foundation/LogChannels.h"
#include "foundation/StringUtils.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/FrontRequest.h"
#include "platform/InstanceLock.h"
#include "platform/Registry.h"
#include "foundation/GameSettings.h"
#include "rules/PartyRoster.h"
#include "world/ScenarioTable.h"

CStringArray g_SystemMessages;
CString g_StartScript;
CString g_StartMapObjects;
CString g_StartMap;
CString g_MovieFramePath = ".\\capture\\";

namespace {

const char* const kBuiltInMessages[] = {
    "This Game requires DX7 in order to run!",
    "Not enough free disk space - play on your own risk!",
};
constexpr std::size_t kBuiltInCount = sizeof(kBuiltInMessages) / sizeof(kBuiltInMessages[0]);

// Borrowed from the caller: the array must live until SetStartupTrace is given another one or
// null.
CStringArray* g_Trace = nullptr;
DiskFreeProbe g_DiskFreeProbe = nullptr;

// A token shorter than the prefix compares unequal, so no length test is needed.
bool StartsWith(const CString& token, const char* prefix) { return token.compare(0, std::strlen(prefix), prefix) == 0; }

bool Contains(const CString& token, const char* part) { return token.find(part) != CString::npos; }

// Folds only A to Z, so the result does not depend on the locale.
bool EqualsNoCase(const CString& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Leading digits with an optional sign, as atoi reads them; 0 when none.
std::int32_t NumberAfter(const CString& token, std::size_t prefixLength) {
  // Reading stops at the first character that is no digit, so "-benchmark_250x" with a prefix
  // length of 11 gives 250.
  return static_cast<std::int32_t>(std::strtol(token.c_str() + prefixLength, nullptr, 10));
}

void UseBuiltInMessages() { g_SystemMessages.assign(kBuiltInMessages, kBuiltInMessages + kBuiltInCount); }

}  // namespace

void LoadSystemMessages(const char* path) {
  std::string text;
  if (!plat::ReadWholeFile(path, text, kMaxStartupTextBytes)) {
    // A missing file is normal and passes silently; one that exists but cannot be read is
    // reported.
    if (plat::FileExists(path))
      std::fprintf(stderr, "Tessaryn: system messages not read (%s); using the built-in ones.\n",
                   plat::GetLastFileError().c_str());
    UseBuiltInMessages();
    return;
  }
  SplitString(text, g_SystemMessages, '\n');
  // A short file is replaced as a whole, not topped up, so indexes 0 and 1 have a text after every
  // load.
  if (g_SystemMessages.size() < kBuiltInCount) UseBuiltInMessages();
}

const char* GetSystemMessage(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= g_SystemMessages.size()) return "";
  return g_SystemMessages[static_cast<std::size_t>(index)].c_str();
}

CStringArray SplitCommandLine(int argc, char** argv) {
  CString line;
  for (int i = 1; i < argc; ++i) {
    // Joining first loses the argument borders: a single argument "my map.mpr" comes out as "my"
    // and "map.mpr", and the start map becomes "map.mpr".
    if (i > 1) line += ' ';
    line += argv[i];
  }
  CStringArray tokens;
  SplitString(line, tokens, ' ');
  return tokens;
}

void ParseCommandLine(const CStringArray& tokens) {
  static const char kMoviePath[] = "-moviepath_";
  static const char kBenchmark[] = "-benchmark_";
  static const char kDeviceTarget[] = "-devicetarget_";
  for (const CString& token : tokens) {
    // The order of the tests decides: "-moviepath_a.scr" names a folder here and never reaches the
    // script rule. When several tokens match one rule, the last one wins.
    if (StartsWith(token, kMoviePath)) {
      g_MovieFramePath = token.substr(sizeof(kMoviePath) - 1);
      // The empty test must come first, because back() on an empty string is undefined.
      if (g_MovieFramePath.empty() || g_MovieFramePath.back() != '\\') g_MovieFramePath += '\\';
    } else if (EqualsNoCase(token, "-nocam")) {
      // Accepted for old shortcuts; the camera file is not used.
    } else if (Contains(token, ".cam")) {
    } else if (Contains(token, ".scr")) {
      g_StartScript = token;
    } else if (Contains(token, ".mob")) {
      g_StartMapObjects = token;
    } else if (Contains(token, ".mpr")) {
      g_StartMap = token;
    } else if (StartsWith(token, kBenchmark)) {
      g_GameSettings.m_CreateOutputInfo = 1;
      g_GameSettings.m_NumberOfFrames = NumberAfter(token, sizeof(kBenchmark) - 1);
    } else if (StartsWith(token, kDeviceTarget)) {
      g_GameSettings.m_DrawingTarget = NumberAfter(token, sizeof(kDeviceTarget) - 1);
    }
  }
}

bool ParseTickLimit(int argc, char** argv, std::uint32_t& limit) {
  static const char kTicks[] = "-ticks_";
  limit = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kTicks, sizeof(kTicks) - 1) != 0) continue;
    const char* digits = argv[i] + sizeof(kTicks) - 1;
    std::uint64_t value = 0;
    const char* p = digits;
    // The bound in the loop stops it as soon as the value passes 32 bits, so the 64-bit sum cannot
    // overflow however many digits follow. "4294967296" is read to its end and then refused by the
    // range test below.
    for (; *p >= '0' && *p <= '9' && value <= UINT32_MAX; ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
    // Refuses a missing number, trailing characters, zero and too large a value. `limit` may still
    // hold an earlier valid count then, so the result must be looked at first.
    if (p == digits || *p != '\0' || value == 0 || value > UINT32_MAX) return false;
    limit = static_cast<std::uint32_t>(value);
  }
  return true;
}

int ActivatePreviousInstance(plat::InstanceLock& lock) {
  if (lock.Acquire(kInstanceLockFile)) return 1;
  // Separates a lock held by another instance from a lock file that cannot be used; both end in 0,
  // but only the first sends the front request.
  if (!lock.HeldElsewhere()) {
    std::fprintf(stderr, "Tessaryn cannot use its lock file %s\n", lock.GetError().c_str());
    return 0;
  }
  const bool asked = plat::FrontRequestChannel::Send(kInstanceFrontFile);
  std::fprintf(stderr, "Tessaryn is already running in this work folder%s.\n",
               asked ? "; its window was asked to come to the front" : "");
  return 0;
}

int CheckInstallation() {
  if (plat::RegKeyExists(g_ProductKeyPath)) return 1;
  // An empty `why` means the store was readable and merely lacks the key; only that message adds
  // the damage text.
  const std::string why = plat::RegLastError(), damage = plat::RegStoreDamage();
  // The box names nothing: the installer is told which store and what is wrong.
  if (!why.empty())
    std::fprintf(stderr, "Tessaryn: the settings store cannot be read: %s\n", why.c_str());
  else
    std::fprintf(stderr, "Tessaryn: the settings store \"%s\" has no key \"%s\"%s%s\n", plat::RegStorePath().c_str(),
                 g_ProductKeyPath, damage.empty() ? "" : ": it is damaged, ", damage.c_str());
  plat::ShowMessageBox("To play the game, please install it properly.", "Error", plat::kMbOk);
  return 0;
}

// Only reports: start-up goes on whatever is found.
void CheckScenarioTable() {
  if (!g_ScenarioTable.FindZone(CPartyList::kNewGameZone))
    LogChannel(kLogConsole) << "The scenario table of \"map.txt\" has no zone \"" << CPartyList::kNewGameZone
                            << "\", where a new game starts: the text is missing, cut or damaged" << std::endl;
  // A text cut between two zones reads whole: what it lost shows in the
  // exits that lead nowhere, which would be refused only when taken.
  CStringArray lacking;
  // The smaller of the two counts keeps the index inside m_Zones even if the campaign count is
  // larger than the table.
  const size_t campaign = std::min(g_ScenarioTable.m_CampaignZoneCount, g_ScenarioTable.m_Zones.size());
  for (size_t i = 0; i < campaign; ++i)
    for (const SZoneExit& exit : g_ScenarioTable.m_Zones[i].exits)
      if (!exit.targetZone.empty() && !IsZonelessTarget(exit.targetZone) &&
          !g_ScenarioTable.FindZone(exit.targetZone.c_str()) &&
          std::find(lacking.begin(), lacking.end(), exit.targetZone) == lacking.end())
        lacking.push_back(exit.targetZone);
  if (lacking.empty()) return;
  std::ostream& console = LogChannel(kLogConsole);
  console << "The scenario table of \"map.txt\" has no zone ";
  // The separator carries the opening quote, so zones A and B print as "A", "B".
  for (size_t i = 0; i < lacking.size(); ++i) console << (i ? ", \"" : "\"") << lacking[i] << "\"";
  console << ", where exits of its zones lead: the text is cut or damaged" << std::endl;
}

int CheckDiskSpace(std::optional<std::uint64_t> freeBytes) {
  // An unknown amount passes, and so does exactly 314572800 bytes; one byte less brings up the
  // warning.
  if (!freeBytes || *freeBytes >= kLowDiskSpaceBytes) return 1;
  return plat::ShowMessageBox(GetSystemMessage(1), "Warning", plat::kMbOkCancel | plat::kMbIconExclamation) !=
         plat::kIdCancel;
}

void SetDiskFreeProbe(DiskFreeProbe probe) { g_DiskFreeProbe = probe; }

std::optional<std::uint64_t> GetDiskFreeBytes(const char* path) {
  // A probe replaces the platform query completely: its empty result is returned as it is, with no
  // second try.
  if (g_DiskFreeProbe) return g_DiskFreeProbe(path);
  std::uint64_t bytes = 0;
  if (!plat::QueryFreeDiskBytes(path, bytes)) return std::nullopt;
  return bytes;
}

void MakeWorkFolders() {
  // The names are appended directly, so the work path must already end in a separator.
  for (const char* folder : {"saves\\", "mp\\", "textures\\"}) plat::MakeFolder(g_GameSettings.m_WorkPath + folder);
}

void SetStartupTrace(CStringArray* trace) { g_Trace = trace; }

void TraceStartupStep(const char* step) {
  if (g_Trace) g_Trace->push_back(step);
}

// Leaves the trace, the disk probe and the values ParseCommandLine put into g_GameSettings as they
// are.
void ResetStartupState() {
  g_SystemMessages.clear();
  g_StartScript.clear();
  g_StartMapObjects.clear();
  g_StartMap.clear();
  g_MovieFramePath = ".\\capture\\";
}
