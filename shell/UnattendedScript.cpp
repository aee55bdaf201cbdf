#include "shell/UnattendedScript.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "audio/MusicSystem.h"
#include "foundation/LogChannels.h"
#include "foundation/StringUtils.h"
#include "objects/LeverObject.h"
#include "objects/MapObject.h"
#include "net/Party.h"
#include "platform/Files.h"
#include "rules/PartyRoster.h"
#include "shell/Console.h"
#include "shell/GameWindow.h"
#include "world/GameSession.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

constexpr size_t kMaxScriptBytes = 1 << 20;
constexpr char kScriptPrefix[] = "-script_";

CString Trimmed(const CString& text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == CString::npos) return CString();
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

const char* const kVerbs[] = {"newgame", "mainmenu", "zone", "save", "load", "state", "console", "quit"};

}  // namespace

bool CUnattendedScript::Load(const CString& path, CString& error) {
  m_Steps.clear();
  m_Next = 0;
  std::string text;
  if (!plat::ReadWholeFile(path, text, kMaxScriptBytes)) {
    error = "cannot read the script: " + plat::GetLastFileError();
    return false;
  }
  CStringArray lines;
  SplitString(text, lines, '\n');
  uint32_t lastTick = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const CString line = Trimmed(lines[i]);
    if (line.empty() || line.compare(0, 2, "//") == 0) continue;
    auto fail = [&](const char* why) {
      error = path + " line " + std::to_string(i + 1) + ": " + why;
      m_Steps.clear();
      return false;
    };
    SUnattendedStep step;
    char* end = nullptr;
    errno = 0;
    const unsigned long long tick = std::strtoull(line.c_str(), &end, 10);
    if (end == line.c_str() || errno || tick > UINT32_MAX || (*end != ' ' && *end != '\t'))
      return fail("expected a tick, then a step");
    if (tick < lastTick) return fail("the ticks must not go back");
    step.tick = lastTick = uint32_t(tick);
    const CString rest = Trimmed(end);
    const size_t space = rest.find_first_of(" \t");
    step.verb = rest.substr(0, space);
    step.argument = space == CString::npos ? CString() : Trimmed(rest.substr(space));
    if (std::find_if(std::begin(kVerbs), std::end(kVerbs), [&](const char* v) { return step.verb == v; }) ==
        std::end(kVerbs))
      return fail("unknown step");
    const bool needsArgument =
        step.verb == "zone" || step.verb == "save" || step.verb == "load" || step.verb == "console";
    if (needsArgument && step.argument.empty()) return fail("the step needs an argument");
    m_Steps.push_back(step);
  }
  return true;
}

void CUnattendedScript::RunDue(uint32_t tick) {
  while (m_Next < m_Steps.size() && m_Steps[m_Next].tick <= tick) {
    const SUnattendedStep& step = m_Steps[m_Next++];
    LogChannel(kLogConsole) << "script " << step.tick << ": " << step.verb << (step.argument.empty() ? "" : " ")
                            << step.argument << std::endl;
    if (step.verb == "newgame") {
      g_GameSession.QueueNewGame();
    } else if (step.verb == "mainmenu") {
      g_GameSession.RequestMainMenu();
    } else if (step.verb == "zone") {
      // As the party travels: it makes the zone its target, arriving through
      // the zone's first entrance.
      CParty party;
      g_PartyRoster.RestoreParty(party);
      party.m_ZoneName = step.argument;
      party.m_Entry = 0;
      g_PartyRoster.StoreParty(party);
      g_GameSession.QueueGoToZone(step.argument.c_str());
    } else if (step.verb == "save") {
      LogChannel(kLogConsole) << (g_GameSession.SaveGame(step.argument.c_str()) ? "saved " : "not saved ")
                              << step.argument << std::endl;
    } else if (step.verb == "load") {
      g_GameSession.QueueLoadGame(step.argument.c_str(), 0);
    } else if (step.verb == "state") {
      LogChannel(kLogConsole) << DescribeServerZone() << std::flush;
    } else if (step.verb == "console") {
      ExecuteConsoleLine(step.argument);
    } else if (step.verb == "quit") {
      RequestQuit(step.argument.empty() ? 0 : std::atoi(step.argument.c_str()));
    }
  }
}

CString DescribeServerZone() {
  CWorldServer& world = g_WorldServer;
  std::vector<int32_t> ids;
  for (const auto& entry : world.m_AllObjects.GetMap())
    if (dynamic_cast<CMapObject*>(entry.second)) ids.push_back(entry.first);
  std::sort(ids.begin(), ids.end());
  char line[256];
  std::snprintf(line, sizeof line, "zone %s mode %d kind %d objects %zu\n", world.m_ZoneName.c_str(),
                world.GetZoneMode(), world.GetGameKind(), ids.size());
  CString text = line;
  // What the client world shows of it, and its music.
  if (CMusicSystem* music = g_WorldClient.GetMusicSystem()) {
    std::snprintf(line, sizeof line, "client %s music mode %d track %s\n",
                  g_WorldClient.IsInPlay() ? "in play" : "not in play", music->GetMode(),
                  music->GetCurrentTrack().c_str());
    text += line;
  }
  for (int32_t id : ids) {
    const CMapObject* object = world.FindObject(id);
    if (!object) continue;
    // The flags a zone state keeps: invisible, special, stunned, armed or unlocked.
    const uint32_t flags = object->m_Flags & (kObjInvisible | kObjSpecial | kObjStunned | kObjArmed);
    std::snprintf(line, sizeof line, "  %d class %d at %.3f %.3f %.3f hp %d flags %#x", id, object->GetClassId(),
                  object->m_Position.x, object->m_Position.y, object->m_Position.z, int(object->m_Stats.hitPoints),
                  flags);
    text += line;
    if (const auto* lever = dynamic_cast<const CLeverObject*>(object)) text += " lever " + std::to_string(lever->state);
    text += "\n";
  }
  return text;
}

CString FindUnattendedScript(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strncmp(argv[i], kScriptPrefix, sizeof kScriptPrefix - 1) == 0)
      return argv[i] + sizeof kScriptPrefix - 1;
  return CString();
}
