/*
 * Turns console lines, typed or read from a file, into calls on the current IConsoleHost, with
 * replies going to the console log channel. ExecuteConsoleLine splits a line, sends script
 * prefixes to RunScriptLine, and looks other commands up in a public table and then, once
 * unlocked, in a debug table. Handlers receive the lower-cased words after the command. "exec"
 * feeds each line of a file back into ExecuteConsoleLine, so the two recurse under a depth limit.
 * The unlock flag, the host pointer and the access word source are shared by all of this.
 */
#include "shell/Console.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <ostream>
#include <sstream>

#include "foundation/BareName.h"
#include "foundation/StringUtils.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "shell/ConsoleHost.h"
#include "shell/GameTick.h"
#include "shell/GameWindow.h"
#include "foundation/LogChannels.h"

// Script lines starting with @, # or $ depend on this flag too. No console command sets it back to
// false.
bool g_DebugCommandsUnlocked = false;

namespace {

using Handler = void (*)(const CStringArray& args);

// Not owned: nothing here deletes it, so whoever installs a host must replace it or reset it to
// null before destroying it.
IConsoleHost* g_ConsoleHost = nullptr;

// A function-local static is built on first use, so the source can be set even while other static
// objects are still being initialised.
std::function<CString()>& AccessWordSource() {
  static std::function<CString()> source;
  return source;
}

// Returns void so that a handler can report and leave in one statement, "return Answer(...)".
void Answer(const CString& text) { LogChannel(kLogConsole) << text << std::endl; }

// Lower case under the game's code page, leaving both bytes of a double-byte character alone.
CString ToLowerGameText(const CString& text) {
  CString lower = text;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(lower[i]);
    // The second byte of a double-byte character can have the value of a capital letter, and
    // lowering it would change the character. The extra step skips it; a lead byte at the very end
    // simply ends the loop.
    if (plat::IsLeadByte(c))
      ++i;
    else
      lower[i] = static_cast<char>(plat::CharLower(c));
  }
  return lower;
}

// The leading decimal number (optional sign) of a word; 0 when none, clamped to 32 bits.
int ToInt(const CString& text) {
  errno = 0;
  // Parsed in 64 bits so that the limits below can be tested: "3000000000" becomes 2147483647.
  // strtoll itself saturates on still longer numbers, so they end at the same limits.
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

CString StripQuotes(CString text) {
  // Each end is handled separately, so an unpaired quote goes too. Emptiness is tested again below
  // because a lone quote is already gone by then.
  if (!text.empty() && text.front() == '"') text.erase(0, 1);
  if (!text.empty() && text.back() == '"') text.pop_back();
  return text;
}

// 1 for "1"/"on", 0 for "0"/"off", -1 otherwise.
int ParseSwitch(const CString& word) {
  // The match is case-sensitive and relies on ExecuteConsoleLine having lowered the arguments.
  // Callers treat -1 differently: Filter answers with an error, while Show and Fps do nothing.
  if (word == "1" || word == "on") return 1;
  if (word == "0" || word == "off") return 0;
  return -1;
}

// On an unknown name the caller's rect is left untouched.
bool ParseRect(const CString& position, const std::map<CString, SConsoleRect>& rects, SConsoleRect& rect) {
  auto found = rects.find(position);
  if (found == rects.end()) return false;
  rect = found->second;
  return true;
}

void Help(const CStringArray&) {
  // This text is separate from the command tables; adding a command there does not add it here.
  static const char* const kLines[] = {
      "Commands are:",
      "HELP",
      "  show this screen",
      "DEBUGINFO [pos]",
      "  change debug info position; <pos> = l<eft>, r<ight>, rt, righttop, lt, lefttop",
      "CONSOLE [pos]",
      "  change console position; <pos> = l<eft>, r<ight>, t<op>, b<ottom>, c<enter>, f<ullscreen>",
      "HISTORY [N lines]",
      "  change console history depth",
      "FILTER <[type] [1|on|0|off]]>",
      "  filter system messages; [type] = none, ai, event, graphics, rpg, net, unitacks, all",
      "LISTVAR [N player] <[output file name]>",
      "  dump list of global script variables to console and to file if needed",
      "LOADVAR [N player] [input file name]",
      "  load previously dumped list of global script variables from file",
      "LASTFPS",
      "  show last fps",
      "EXEC<UTE> [input file name]",
      "  execute text file with console commands",
      "QUIT, EXIT",
      "  exit game"};
  for (const char* line : kLines) Answer(line);
}

void DebugInfo(const CStringArray& args) {
  static const std::map<CString, SConsoleRect> kRects = {
      {"left", {10, 10, 290, 590}},      {"l", {10, 10, 290, 590}},       {"right", {510, 10, 790, 590}},
      {"r", {510, 10, 790, 590}},        {"lefttop", {10, 10, 290, 290}}, {"lt", {10, 10, 290, 290}},
      {"righttop", {510, 10, 790, 290}}, {"rt", {510, 10, 790, 290}}};
  SConsoleRect rect;
  // The empty test must come first, since it keeps args[0] from being read when no position was
  // given.
  if (args.empty() || !ParseRect(args[0], kRects, rect)) return Answer("Invalid debug info position");
  GetConsoleHost().SetDebugInfoRect(rect);
}

void ConsolePosition(const CStringArray& args) {
  // Left, top, right, bottom on an 800 by 600 layout, as the fullscreen entry shows. Each position
  // appears under its full name and its short form, both in lower case to match the lowered
  // arguments.
  static const std::map<CString, SConsoleRect> kRects = {
      {"left", {0, 0, 200, 600}},     {"l", {0, 0, 200, 600}},          {"right", {600, 0, 800, 600}},
      {"r", {600, 0, 800, 600}},      {"top", {0, 0, 800, 150}},        {"t", {0, 0, 800, 150}},
      {"bottom", {0, 450, 800, 600}}, {"b", {0, 450, 800, 600}},        {"center", {200, 150, 600, 450}},
      {"c", {200, 150, 600, 450}},    {"fullscreen", {0, 0, 800, 600}}, {"f", {0, 0, 800, 600}}};
  SConsoleRect rect;
  if (args.empty() || !ParseRect(args[0], kRects, rect)) return Answer("Invalid console position");
  GetConsoleHost().SetConsoleRect(rect);
}

void History(const CStringArray& args) {
  if (args.empty()) return Answer("Invalid parameters");
  // A word without a leading number asks for a depth of 0.
  GetConsoleHost().SetConsoleHistory(ToInt(args[0]));
}

// Without arguments it lists the states, with a type alone it replaces the whole mask, and with a
// switch it changes just that type's bits. From mask 4, "filter ai" gives 1, "filter ai on" gives
// 5, and "filter graphics off" gives 0.
void Filter(const CStringArray& args) {
  static const std::map<CString, std::int32_t> kTypes = {{"none", 0}, {"ai", 1},        {"event", 2}, {"graphics", 4},
                                                         {"rpg", 8},  {"unitacks", 16}, {"net", 32},  {"all", 255}};
  if (args.empty()) {
    auto state = [](std::int32_t bit) { return (g_LogFilterMask & bit) ? "on" : "off"; };
    LogChannel(kLogConsole) << "AI: " << state(1) << "\nEVENT: " << state(2) << "\nGRAPHICS: " << state(4)
                            << "\nRPG: " << state(8) << "\nUNITACKS: " << state(16) << "\nNET: " << state(32)
                            << std::endl;
    return;
  }
  auto type = kTypes.find(args[0]);
  if (type == kTypes.end()) return Answer("Invalid parameters");
  if (args.size() == 1) {
    g_LogFilterMask = type->second;
    return;
  }
  switch (ParseSwitch(args[1])) {
    case 1: g_LogFilterMask |= type->second; break;
    case 0: g_LogFilterMask &= ~type->second; break;
    default: Answer("Invalid parameters");
  }
}

void Show(const CStringArray& args) {
  if (args.size() < 2) return Answer("Invalid number of parameters for command \"show\"");
  IConsoleHost& host = GetConsoleHost();
  // Left unset here because each branch that goes on assigns it and the last one returns. The
  // values are the display bits that SetClientDebugFlag takes.
  int flag;
  CStringArray entries;
  if (args[0] == "fps") {
    flag = 1;
    entries = {"FPS"};
  } else if (args[0] == "managers") {
    flag = 4;
    entries = host.GetClientManagerNames();
  } else if (args[0] == "render_info") {
    flag = 2;
    entries = {"triangles submitted", "vertices submitted"};
  } else if (args[0] == "world_data") {
    flag = 8;
    entries = {"Last Event", "World Time"};
  } else {
    return Answer("Invalid parameters in command 'show'");
  }
  // An unrecognised switch word leaves the flags and the panel entries as they were. Switching off
  // also removes the entries named above from the debug panel.
  int on = ParseSwitch(args[1]);
  if (on < 0) return;
  host.SetClientDebugFlag(flag, on == 1);
  if (on == 0)
    for (const CString& entry : entries) host.RemoveDebugInfoEntry(entry);
}

void ListVar(const CStringArray& args) {
  if (args.empty()) return Answer("usage: listvar [Nplayer] <[output file name]>");
  std::vector<std::pair<CString, float>> variables;
  // The player is checked before the file is opened, because opening with "w" would empty an
  // existing file even for a wrong number.
  if (!GetConsoleHost().ListPlayerVariables(ToInt(args[0]), variables)) return Answer("Wrong player number");
  std::FILE* file = nullptr;
  // A refused name or a failed open leaves the file null, and the variables are still listed on
  // the console.
  if (args.size() >= 2 && !IsBareName(args[1])) {
    Answer("Cannot open file " + args[1] + " for writing: not a plain file name");
  } else if (args.size() >= 2) {
    file = std::fopen(plat::ResolvePath(args[1]).c_str(), "w");
    if (!file) Answer("Cannot open file " + args[1] + " for writing");
  }
  for (const auto& [name, value] : variables) {
    LogChannel(kLogConsole) << name << " = " << value << std::endl;
    // One "name value" pair per line is the form LoadVar reads back. %g keeps six significant
    // digits, so 0.1234567 is stored as 0.123457.
    if (file) std::fprintf(file, "%s %g\n", name.c_str(), static_cast<double>(value));
  }
  if (file) std::fclose(file);
}

void LoadVar(const CStringArray& args) {
  if (args.size() < 2) return Answer("usage: loadvar [N player] [input file name]");
  IConsoleHost& host = GetConsoleHost();
  int player = ToInt(args[0]);
  if (!host.HasServerPlayer(player)) return Answer("Wrong player number");
  if (!IsBareName(args[1])) return Answer("Cannot open file " + args[1] + " for reading: not a plain file name");
  std::string text;
  if (!plat::ReadWholeFile(args[1], text, Console::kMaxCommandFileBytes))
    return Answer("Cannot open file " + args[1] + " for reading");
  std::istringstream file(text);
  CString line;
  CStringArray words;
  while (std::getline(file, line)) {
    SplitStringEx(line, words, ' ');
    // Lines with fewer than two words are skipped. atof stops at the first character that cannot
    // belong to the number, so a trailing carriage return does no harm, and a word that is not a
    // number sets 0.
    if (words.size() >= 2) host.SetPlayerVariable(player, words[0], static_cast<float>(std::atof(words[1].c_str())));
  }
}

void LastFps(const CStringArray&) {
  // In milliseconds, so a frame of 20 gives 1000 / 20 = 50 frames per second.
  float frameTime = GetConsoleHost().GetLastFrameTime();
  // No frame drawn yet gives 0 rather than a division by zero.
  float fps = frameTime > 0.0f ? 1000.0f / frameTime : 0.0f;
  LogChannel(kLogConsole) << "Current FPS: " << fps << std::endl;
}

void Give(const CStringArray& args) {
  if (args.size() < 2) {
    Answer("IMPORTANT: use only from global map");
    Answer("give [NPlayer] money [NMoney]");
    Answer("give [NPlayer] exp [NExp]");
    return;
  }
  IConsoleHost& host = GetConsoleHost();
  int player = ToInt(args[0]);
  if (!host.HasServerPlayer(player)) return Answer("Wrong player number");
  // An amount is required for money and exp; without one the chain falls through to "Give what?".
  // Assortment needs no third word, but the player number must still come first and be valid.
  if (args[1] == "money" && args.size() >= 3)
    host.GivePartyMoney(player, ToInt(args[2]));
  else if (args[1] == "exp" && args.size() >= 3)
    host.GivePartyExperience(player, ToInt(args[2]));
  else if (args[1] == "assortment")
    host.RefreshShopAssortment();
  else
    Answer("Give what?");
}

void FadeOut(const CStringArray& args) {
  if (args.empty()) return Answer("FADEOUT nMillSec");
  GetConsoleHost().StartFade(ToInt(args[0]));
  Answer("Ok");
}

void Join(const CStringArray& args) {
  if (args.size() != 1) return Answer("Join has 1 parameter, server name");
  GetConsoleHost().QueueJoin(args[0], "F", "Human Hero", "Hercules");
}

void Server(const CStringArray& args) {
  if (args.size() != 1) return Answer("Join has 1 parameter, map name");
  Answer("Starting up a server");
  GetConsoleHost().QueueHost(args[0], "F", "Human Hero", "Serv");
}

void MemUsage(const CStringArray&) {}

void LootAll(const CStringArray&) {
  Answer("Looting...");
  GetConsoleHost().LootAll();
}

void Net(const CStringArray& args) {
  IConsoleHost& host = GetConsoleHost();
  // Each recognised pair returns from inside this block, so a wrong word count or an unknown first
  // word ends at the usage lines below.
  if (args.size() == 2) {
    if (args[0] == "client") return host.SetTrafficLevel(false, ToInt(args[1]));
    if (args[0] == "server") return host.SetTrafficLevel(true, ToInt(args[1]));
    if (args[0] == "time") {
      g_ShowClientSpeed = ToInt(args[1]) != 0;
      return;
    }
    if (args[0] == "zone") {
      host.SendChatCommand(0, args[1]);
      return;
    }
  }
  Answer("net client 0/1 - show client traffic");
  Answer("net server 0/1 - show server traffic");
  Answer("net time 0/1   - show client time counting info");
}

void Disconnect(const CStringArray&) { GetConsoleHost().DisconnectLocalPlayer(); }

void GenerateAcks(const CStringArray&) {
  IConsoleHost& host = GetConsoleHost();
  // The work path is either empty or ends with a separator, so the file name can be appended
  // directly.
  std::FILE* file = std::fopen(plat::ResolvePath(host.GetWorkPath() + "scenack.txt").c_str(), "w");
  if (!file) return;
  // The callback writes to the open file, so the host has to finish all its visits before this
  // call returns; the file is closed right after it. Phrases without text are left out.
  host.VisitAckPhrases([file](const CString& id, const CString& text) {
    if (text.empty()) return;
    std::fprintf(file, "#say %s\n", id.c_str());
    std::fprintf(file, "%s\n", text.c_str());
  });
  std::fclose(file);
}

// ddmmyyyy at the given time of day, local time; false when not a date.
bool ParseDate(const CString& word, int hour, int minute, int second, std::time_t& time) {
  // Only the first eight characters are read; anything after them is ignored.
  if (word.size() < 8) return false;
  for (int i = 0; i < 8; ++i)
    if (!std::isdigit(static_cast<unsigned char>(word[i]))) return false;
  int day = std::atoi(word.substr(0, 2).c_str());
  int month = std::atoi(word.substr(2, 2).c_str());
  int year = std::atoi(word.substr(4, 4).c_str());
  // A coarse check that does not know month lengths. mktime carries extra days over, so 31022000
  // is taken as 2 March 2000.
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  std::tm parts{};
  parts.tm_mday = day;
  parts.tm_mon = month - 1;
  parts.tm_year = year - 1900;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applied on that date.
  parts.tm_isdst = -1;
  time = std::mktime(&parts);
  return time != static_cast<std::time_t>(-1);
}

void Days(const CStringArray& args) {
  std::time_t birth = 0, today = 0;
  // The second date is set 1 hour, 1 minute and 1 second later in the day than the first. If a
  // one-hour clock change falls between them, the difference still covers the full days, and the
  // cast drops the rest: 01011999 to 02011999 is 90061 seconds, which gives 1.
  if (args.size() >= 2 && ParseDate(args[0], 6, 0, 0, birth) && ParseDate(args[1], 7, 1, 1, today)) {
    long long days = static_cast<long long>(std::difftime(today, birth) / 86400.0);
    LogChannel(kLogConsole) << "Your age: " << days << " days" << std::endl;
    return;
  }
  for (const char* line : {"usage: days [ddmmyyyy] [DDMMYYYY]", "ddmmyyyy - date of birth", "DDMMYYYY - current date",
                           "example:", "> days 25011978 01072000", "Your age: 8192 days"})
    Answer(line);
}

void PartyResend(const CStringArray&) { GetConsoleHost().ResendParty(); }

// With no argument the choice value opens the player list, if the host allows it; with one name
// the chat code is sent along with that name. The two numberings differ: kick is 1 and 2, ban is 2
// and 3. More than one argument does nothing.
void KickOrBan(const CStringArray& args, int choice, int chatCode) {
  IConsoleHost& host = GetConsoleHost();
  if (args.empty()) {
    if (host.CanChoosePlayer()) host.OpenPlayerChoice(choice);
    return;
  }
  if (args.size() == 1 && !args[0].empty()) host.SendChatCommand(chatCode, StripQuotes(args[0]));
}
void Kick(const CStringArray& args) { KickOrBan(args, 1, 2); }
void Ban(const CStringArray& args) { KickOrBan(args, 2, 3); }

void Fps(const CStringArray& args) {
  if (args.empty()) return Answer("Invalid number of parameters for command \"FPS\"");
  int on = ParseSwitch(args[0]);
  if (on >= 0) GetConsoleHost().SetFrameRateShown(on == 1);
}

void SetRate(const CStringArray& args, bool local, const char* usage) {
  if (args.size() != 1) return Answer(usage);
  int rate = ToInt(args[0]);
  // Held between 500 and 100000 bytes per second: 200000 becomes 100000, and a word that is not a
  // number parses as 0 and becomes 500.
  GetConsoleHost().SetLinkRate(local, rate < 500 ? 500 : rate > 100000 ? 100000 : rate);
}
void Rate(const CStringArray& args) {
  SetRate(args, false, "Rate has one parameter - connection rate in bytes per second");
}
void LocalRate(const CStringArray& args) {
  SetRate(args, true, "LocalRate has one parameter - connection rate in bytes per second");
}

void Exec(const CStringArray& args) { Console::ExecFile(args); }

// These run without the access word and in network games as well. Keys must be lower case, since
// the typed command is lowered before the lookup.
const std::map<CString, Handler>& PublicCommands() {
  static const std::map<CString, Handler> commands = {{"console", ConsolePosition},
                                                      {"lastfps", LastFps},
                                                      {"exec", Exec},
                                                      {"execute", Exec},
                                                      {"kick", Kick},
                                                      {"ban", Ban},
                                                      {"fps", Fps},
                                                      {"rate", Rate},
                                                      {"localrate", LocalRate}};
  return commands;
}

// Reached only after unlocking and outside network games. A name that is also in PublicCommands
// would never be found here, because that table is searched first.
const std::map<CString, Handler>& DebugCommands() {
  static const std::map<CString, Handler> commands = {{"help", Help},
                                                      {"debuginfo", DebugInfo},
                                                      {"history", History},
                                                      {"filter", Filter},
                                                      {"show", Show},
                                                      {"listvar", ListVar},
                                                      {"loadvar", LoadVar},
                                                      {"give", Give},
                                                      {"fadeout", FadeOut},
                                                      {"join", Join},
                                                      {"server", Server},
                                                      {"memusage", MemUsage},
                                                      {"lootall", LootAll},
                                                      {"net", Net},
                                                      {"disconnect", Disconnect},
                                                      {"generateacks", GenerateAcks},
                                                      {"days", Days},
                                                      {"partyresend", PartyResend}};
  return commands;
}

void RunScriptLine(const CString& command, const CStringArray& args) {
  IConsoleHost& host = GetConsoleHost();
  // While locked or in a network game the line is dropped without an answer.
  if (!g_DebugCommandsUnlocked || host.IsNetworkGame()) return;
  // Drops the prefix character and puts a space after the first word, so "@Foo 1 2" becomes
  // "WorldScript(Foo 1 2)" and "#Foo 1" becomes "WorldScript( ConsoleFloat( Foo 1 ))".
  CString call = command.substr(1) + " ";
  for (std::size_t i = 0; i < args.size(); ++i) call += (i ? " " : "") + args[i];
  CString script;
  // The default case is '$', the one other prefix ExecuteConsoleLine sends here.
  switch (command[0]) {
    case '@': script = "WorldScript(" + call + ")"; break;
    case '#': script = "WorldScript( ConsoleFloat( " + call + " ))"; break;
    default: script = "WorldScript( ConsoleString( " + call + " ))"; break;
  }
  CString error;
  if (!host.RunWorldScript(script, error)) Answer("Script error: " + error);
}

// Expects the command already lowered, as just the source's word is lowered here. The source is
// asked on each call, so a changed word takes effect at once.
bool IsAccessWord(const CString& command) {
  const auto& source = AccessWordSource();
  if (!source) return false;
  CString word = ToLowerGameText(source());
  return !word.empty() && word == command;
}

}  // namespace

void SetConsoleHost(IConsoleHost* host) { g_ConsoleHost = host; }

IConsoleHost& GetConsoleHost() {
  // Static, so what the commands recorded survives from one call to the next.
  static CRecordingConsoleHost recording;
  return g_ConsoleHost ? *g_ConsoleHost : recording;
}

void SetDebugAccessWordSource(std::function<CString()> source) { AccessWordSource() = std::move(source); }

CString MaskAccessWord(const CString& line) {
  CStringArray words;
  // Splits and lowers the first word exactly as ExecuteConsoleLine does, so a line is hidden when
  // its command would match the access word. Keep the two in step. The whole line is replaced,
  // including any words after the first.
  SplitAtSpacesQuoted(line, words);
  if (words.empty() || !IsAccessWord(ToLowerGameText(words.front()))) return line;
  return "(the access word)";
}

void ExecuteConsoleLine(const CString& line) {
  CStringArray words;
  SplitAtSpacesQuoted(line, words);
  if (words.empty()) return;
  CString command = words.front();
  CStringArray args(words.begin() + 1, words.end());

  // Must come before the lowering below, so that script text keeps the case it was typed in.
  if (command[0] == '@' || command[0] == '#' || command[0] == '$') return RunScriptLine(command, args);

  command = ToLowerGameText(command);
  // File, map, server and player names therefore reach the handlers in lower case.
  for (CString& arg : args) arg = ToLowerGameText(arg);

  // Handled ahead of both tables, so quitting works while locked and in a network game.
  if (command == "quit" || command == "exit") {
    RequestQuit(0);
    return;
  }
  auto publicCommand = PublicCommands().find(command);
  if (publicCommand != PublicCommands().end()) return publicCommand->second(args);

  // This branch always returns, so once unlocked the access word is no longer compared and typing
  // it again gives "Unknown command". In a network game a known debug command is ignored without
  // an answer.
  if (g_DebugCommandsUnlocked) {
    auto debugCommand = DebugCommands().find(command);
    if (debugCommand == DebugCommands().end()) return Answer("Unknown command");
    if (!GetConsoleHost().IsNetworkGame()) debugCommand->second(args);
    return;
  }
  if (IsAccessWord(command)) {
    g_DebugCommandsUnlocked = true;
    return Answer("Activated!");
  }
  Answer("Unknown command");
}

namespace Console {

void ExecFile(const CStringArray& arguments) {
  // Counts the command files now running, across the recursion through ExecuteConsoleLine. A file
  // that executes itself gets 16 levels deep; the next attempt is refused with a message, and the
  // outer files carry on with their remaining lines.
  static int depth = 0;
  if (arguments.empty()) return Answer("usage: exec<ute> [input file name]");
  CString name = StripQuotes(arguments[0]);
  if (depth >= kMaxExecDepth) return Answer("Cannot execute file " + name + ": command files nested too deeply");
  if (!IsBareName(name)) return Answer("Cannot open file " + name + " for reading: not a plain file name");
  std::string text;
  if (!plat::ReadWholeFile(name, text, kMaxCommandFileBytes))
    return Answer("Cannot open file " + name + " for reading");
  std::istringstream file(text);
  // Raised only after the last early return, so each increase is matched by one decrease below.
  ++depth;
  CString line;
  try {
    while (std::getline(file, line)) {
      // Files with Windows line endings leave a carriage return that would otherwise stick to the
      // last word, turning "quit" into an unknown command.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ExecuteConsoleLine(line);
    }
  } catch (...) {
    // Without this, an exception from a command would leave the count too high, and enough of them
    // would make later files be refused as nested too deeply.
    --depth;
    throw;
  }
  --depth;
}

}  // namespace Console
