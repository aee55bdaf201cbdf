#include "shell/UnattendedScript.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "audio/MusicSystem.h"
#include "audio/SoundManager.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "foundation/StringUtils.h"
#include "objects/LeverObject.h"
#include "objects/MapObject.h"
#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/CSSocket.h"
#include "net/NetAddress.h"
#include "net/Party.h"
#include "net/Player.h"
#include "objects/Unit.h"
#include "platform/Files.h"
#include "platform/Time.h"
#include "rules/PartyRoster.h"
#include "shell/Screenshot.h"
#include "shell/ScriptInput.h"
#include "shell/Console.h"
#include "shell/GameWindow.h"
#include "world/GameSession.h"
#include "screens/MissionScreen.h"
#include "screens/TownScreen.h"
#include "interface/Interface3D.h"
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

const char* const kVerbs[] = {"newgame", "mainmenu", "zone",       "save",    "load",  "state", "order",
                              "console", "host",     "connect",    "mission", "leave", "wait",  "seed",
                              "flood",   "quit",     "screenshot", "draw",    "pause", "port",  "sleep"};
// The client world's drawing passes a "draw" step switches.
struct SDrawPass {
  const char* name;
  uint32_t flag;
};
constexpr SDrawPass kDrawPasses[] = {{"sky", CWorldClient::kPassSky},
                                     {"terrain", CWorldClient::kPassTerrain},
                                     {"scenery", CWorldClient::kPassScenery},
                                     {"units", CWorldClient::kPassUnits},
                                     {"shadows", CWorldClient::kPassShadows},
                                     {"environment", CWorldClient::kPassEnvironment},
                                     {"hitpoints", CWorldClient::kPassHitPoints},
                                     // Not the world's: the mission screen's panels over it.
                                     {"panels", 0}};

// "PASS on|off": the pass's flag and whether it is drawn; false for any other text.
bool ParseDrawPass(const CString& text, uint32_t& flag, bool& on) {
  const size_t space = text.find(' ');
  if (space == CString::npos) return false;
  const CString name = text.substr(0, space), state = text.substr(text.find_first_not_of(' ', space));
  if (state != "on" && state != "off") return false;
  on = state == "on";
  for (const SDrawPass& pass : kDrawPasses)
    if (name == pass.name) {
      flag = pass.flag;
      return true;
    }
  return false;
}

// A flood step sends at most this many requests or lines (a test's
// hostile peer, bounded like every sending loop of a test).
constexpr uint32_t kMaxFlood = 100000;

// A run that cannot go on as scripted ends with this code.
constexpr int kScriptFailed = 3;
constexpr uint32_t kWaitSleepMs = 10;
constexpr uint32_t kDefaultWaitSeconds = 30;
constexpr uint32_t kMaxWaitSeconds = 3600;
constexpr uint32_t kMaxPlayers = 64;
constexpr uint32_t kMaxSleepMs = 60000;

// A whole decimal number from `low` to `high`.
bool ParseNumber(const CString& text, uint32_t low, uint32_t high, uint32_t& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != CString::npos || text.size() > 9) return false;
  value = uint32_t(std::strtoul(text.c_str(), nullptr, 10));
  return value >= low && value <= high;
}

// "X Y": a point of the zone's ground, finite.
bool ParsePoint(const CString& argument, float& x, float& y) {
  CStringArray words;
  SplitString(argument, words, ' ');
  std::erase(words, CString());
  if (words.size() != 2) return false;
  float* const out[2] = {&x, &y};
  for (size_t i = 0; i < 2; ++i) {
    char* end = nullptr;
    errno = 0;
    *out[i] = std::strtof(words[i].c_str(), &end);
    if (end == words[i].c_str() || *end || errno || !std::isfinite(*out[i])) return false;
  }
  return true;
}

// An object's key: a whole number of 32 bits.
bool ParseObjectKey(const CString& text, int32_t& key) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end == text.c_str() || *end || errno || value < INT32_MIN || value > INT32_MAX) return false;
  key = int32_t(value);
  return true;
}

struct SWait {
  // "players", "heroes", "dropped", "zone", "mission", "game", "play", "hero", "screen", "shows", "var" or
  // "talkable"
  CString what;
  CString value;       // the name awaited (a party variable's for "var", an object's key for "talkable")
  uint32_t count = 0;  // of players or heroes
  int32_t key = 0;     // the person awaited for "talkable"
  float x = 0, y = 0;  // the point a hero is awaited at; x: a party variable's value
  uint32_t seconds = kDefaultWaitSeconds;
};

bool ParseWait(const CString& argument, SWait& wait) {
  CStringArray words;
  // "shows" awaits a text that may hold blanks in double quotes, then the seconds.
  if (argument.rfind("shows \"", 0) == 0) {
    const size_t end = argument.find('"', 7);
    if (end == CString::npos || end == 7) return false;
    wait.what = "shows";
    wait.value = argument.substr(7, end - 7);
    SplitString(argument.substr(end + 1), words, ' ');
    std::erase(words, CString());
    return words.empty() || (words.size() == 1 && ParseNumber(words[0], 1, kMaxWaitSeconds, wait.seconds));
  }
  SplitString(argument, words, ' ');
  std::erase(words, CString());
  if (words.empty()) return false;
  wait.what = words[0];
  // What is awaited takes no, one or two words; the seconds may follow.
  const size_t values = wait.what == "play" ? 0 : wait.what == "hero" || wait.what == "var" ? 2 : 1;
  if (words.size() < 1 + values || words.size() > 2 + values) return false;
  if (words.size() == 2 + values && !ParseNumber(words.back(), 1, kMaxWaitSeconds, wait.seconds)) return false;
  if (values >= 1) wait.value = words[1];
  if (wait.what == "var") {
    char* end = nullptr;
    wait.x = std::strtof(words[2].c_str(), &end);
    return end != words[2].c_str() && !*end && std::isfinite(wait.x);
  }
  if (wait.what == "players") return ParseNumber(wait.value, 0, kMaxPlayers, wait.count);
  if (wait.what == "heroes" || wait.what == "dropped") return ParseNumber(wait.value, 0, kMaxPlayers, wait.count);
  if (wait.what == "hero") return ParsePoint(words[1] + " " + words[2], wait.x, wait.y);
  if (wait.what == "talkable") return ParseObjectKey(wait.value, wait.key);
  return wait.what == "play" || wait.what == "zone" || wait.what == "game" || wait.what == "mission" ||
         wait.what == "screen" || wait.what == "shows";
}

// The track the client world's music stream plays; empty in silence.
CString PlayingMusic() {
  CSoundManager* sound = g_WorldClient.GetSound();
  return sound ? sound->GetMusicStreamName() : CString();
}

// Whether the town on top would talk with the person now: a person busy with
// an order of its own ignores the click, so a script awaits this before
// it clicks (in the same tick, so that no step of the world comes between).
bool PersonTalkable(int32_t key) {
  const int count = g_Interface3D ? g_Interface3D->GetScreenCount() : 0;
  auto* town = count > 0 ? dynamic_cast<CI3DScreenBase*>(g_Interface3D->GetScreen(count - 1)) : nullptr;
  CUnit* person = town ? g_WorldClient.GetUnit(key) : nullptr;
  return person && !person->IsDead() && town->IsPersonTalkable(person);
}

// The players the session lists (none outside a network game).
uint32_t SessionPlayers() {
  if (!g_pChatClient || !g_pChatClient->IsLive()) return 0;
  uint32_t players = 0;
  for (const CPtr<CChatPerson>& person : g_pChatClient->m_Persons)
    if (IsLinkObjectAlive(person)) ++players;
  return players;
}

// The mission the host offers to join (none outside a network game).
CString OfferedGame() {
  return g_pChatClient && g_pChatClient->IsLive() && IsLinkObjectAlive(g_pChatClient->m_Zone)
             ? g_pChatClient->m_Zone->m_ZoneName
             : CString();
}

// The players' units of the server world's zone (the heroes), by key.
std::vector<CUnit*> ServerHeroes() {
  std::vector<CUnit*> heroes;
  for (const auto& entry : g_WorldServer.m_AllObjects.GetMap())
    if (auto* unit = dynamic_cast<CUnit*>(entry.second); unit && unit->GetPlayer()) heroes.push_back(unit);
  std::sort(heroes.begin(), heroes.end(), [](CUnit* a, CUnit* b) { return a->GetKey() < b->GetKey(); });
  return heroes;
}

// The local player's first hero as the client world shows it (a joined
// player's hero lives in the host's world, and this is all it sees of it).
CUnit* ClientHero() {
  CPlayer* player = g_WorldClient.GetLocalPlayer();
  if (!player || !g_WorldClient.IsInPlay() || player->GetParty().m_Personages.empty()) return nullptr;
  return g_WorldClient.GetUnit(player->GetParty().m_Personages.front().unitKey);
}

// "WHAT KEY at X Y Z hp HP", and " dead" for a dead one.
CString DescribeHero(const char* what, CUnit& unit) {
  char line[160];
  std::snprintf(line, sizeof line, "%s %d at %.3f %.3f %.3f hp %d%s\n", what, int(unit.GetKey()), unit.m_Position.x,
                unit.m_Position.y, unit.m_Position.z, int(unit.m_Stats.hitPoints), unit.IsDead() ? " dead" : "");
  return line;
}

// Within this distance a hero stands at the point it was ordered to.
constexpr float kArrivalDistance = 2.0f;

// A joined player: in a network game another process hosts.
bool IsJoinedPlayer() { return g_pChatClient && g_pChatClient->IsLive() && !g_pChatServer; }

// A player's hero stands at the point: in the server world's zone, or on a
// joined player the own hero as its client world shows it (its server world
// is closed).
bool HeroStandsAt(float x, float y) {
  if (IsJoinedPlayer()) {
    const CUnit* own = ClientHero();
    if (!own) return false;
    const float dx = own->m_Position.x - x, dy = own->m_Position.y - y;
    return dx * dx + dy * dy <= kArrivalDistance * kArrivalDistance;
  }
  for (const CUnit* hero : ServerHeroes()) {
    const float dx = hero->m_Position.x - x, dy = hero->m_Position.y - y;
    if (dx * dx + dy * dy <= kArrivalDistance * kArrivalDistance) return true;
  }
  return false;
}

// Both generators of the rules, and the client world's own, start again from
// the seed, so that a scripted run repeats what it did: the beasts' strolls,
// hits and misses, and what was heard.
void SeedGenerators(uint32_t seed) {
  uint32_t words[256];
  for (uint32_t i = 0; i < 256; ++i) words[i] = seed + i;
  IsaacSeed(g_IsaacState, words);
  plat::CrtSrand(seed);
  for (uint32_t i = 0; i < 256; ++i) words[i] = ~(seed + i);
  IsaacSeed(g_WorldClient.RandomState(), words);
  g_WorldClient.m_CrtRandState = ~seed;
}

// An unattended player has made no hero on the hero screen: it plays the
// sample's one, as a player who takes the first hero offered would.
void MakeNetworkHero() {
  CParty& heroes = g_GameSession.NetworkHeroParty();
  if (heroes.m_Personages.empty()) heroes.AddPersonage("hero", "Human Hero", "Hero");
}

bool Host(uint32_t port) {
  MakeNetworkHero();
  g_LinkServerPort = int(port);
  g_GameSession.HostGame("", 4, 0, "", 1, 0);
  const uint16_t bound = g_pChatServer && g_pChatServer->IsLive() ? g_pChatServer->GetSocket().GetBoundPort() : 0;
  if (bound)
    LogChannel(kLogConsole) << "hosting on port " << bound << std::endl;
  else
    LogChannel(kLogConsole) << "cannot host on port " << port << std::endl;
  return bound != 0;
}

// The host a "connect" step asked for, until the login is accepted: a host
// started at the same time may not listen yet when the login's few tries end.
struct SScriptedJoin {
  SNetAddress peer;
  bool pending = false;
};
SScriptedJoin s_Join;

bool Connect(const CString& address) {
  SNetAddress peer;
  if (!ParseNetAddress(address, kDefaultServerPort, peer)) {
    LogChannel(kLogConsole) << "no such host: " << address << std::endl;
    return false;
  }
  MakeNetworkHero();
  g_GameSession.JoinGame();
  g_GameSession.ConnectChatClient(peer, "");
  s_Join = {peer, true};
  return true;
}

// While a join has not been accepted, a login that gave up is started again,
// as a player would press Join again.
void KeepJoining() {
  if (!s_Join.pending || !g_pChatClient || g_pChatServer) return;
  if (g_pChatClient->m_State == CCSClient::kActive) {
    s_Join.pending = false;
  } else if (g_pChatClient->m_State == CCSClient::kIdle && g_pChatClient->m_RejectReason == 0) {
    LogChannel(kLogConsole) << "script: joining again" << std::endl;
    g_GameSession.ConnectChatClient(s_Join.peer, "");
  }
}

// "requests N" or "chat N": what a flooding step sends.
bool ParseFlood(const CString& argument, CString& what, uint32_t& count) {
  CStringArray words;
  SplitString(argument, words, ' ');
  std::erase(words, CString());
  if (words.size() != 2 || (words[0] != "requests" && words[0] != "chat")) return false;
  what = words[0];
  return ParseNumber(words[1], 1, kMaxFlood, count);
}

// A hostile peer's flood, for tests of the host: N rounds of the requests
// that cost the host most (a party, a screen and the return to the zone),
// written into the local player's next packet; or N chat lines.
void Flood(const CString& argument) {
  CString what;
  uint32_t count = 0;
  ParseFlood(argument, what, count);
  if (what == "chat") {
    if (!g_pChatClient || !g_pChatClient->IsLive()) {
      LogChannel(kLogConsole) << "flood not sent: no chat session" << std::endl;
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      CObj<CChatCSay> say = new CChatCSay;
      say->m_Text = "flood " + std::to_string(i);
      g_pChatClient->PublishTimed(say.Get(), 60);
    }
    return;
  }
  CPlayerClient* client = g_WorldClient.GetPlayerClient();
  if (!client || !g_WorldClient.IsInPlay()) {
    LogChannel(kLogConsole) << "flood not sent: the client is not in play" << std::endl;
    return;
  }
  CMemorySave& out = client->Outgoing();
  for (uint32_t i = 0; i < count; ++i) {
    out.Write(uint8_t(CS_RequestParty));
    out.Write(uint8_t(CS_EnterScreen));
    out.Write(int32_t(5));
    out.Write(uint8_t(CS_ReturnToZone));
  }
}

// What a click on the ground sends with the hero selected: the local
// player's move order, through its client half like every order of the
// screens, so the host checks it as it checks a remote player's.
void OrderHero(float x, float y) {
  CPlayerClient* client = g_WorldClient.GetPlayerClient();
  CPlayer* player = g_WorldClient.GetLocalPlayer();
  if (!client || !player || !g_WorldClient.IsInPlay()) {
    LogChannel(kLogConsole) << "order not sent: the client is not in play" << std::endl;
    return;
  }
  const std::vector<CPersonage>& personages = player->GetParty().m_Personages;
  const int32_t hero = personages.empty() ? -1 : personages.front().unitKey;
  // A click can only select a hero the client world shows; a key it does
  // not show would be refused by the host without a word.
  if (hero < 0 || !g_WorldClient.GetUnit(hero)) {
    LogChannel(kLogConsole) << "order not sent: the party has no hero in the zone" << std::endl;
    return;
  }
  client->SendMoveUnits({hero}, {x, y, g_WorldClient.GetGroundHeight(x, y)}, 0);
}

}  // namespace

bool CUnattendedScript::Load(const CString& path, CString& error) {
  m_Steps.clear();
  m_Next = 0;
  m_Delay = 0;
  m_Waiting = false;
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
            std::end(kVerbs) &&
        !IsScriptInputVerb(step.verb))
      return fail("unknown step");
    CString why;
    if (IsScriptInputVerb(step.verb) && !CheckScriptInput(step.verb, step.argument, why)) return fail(why.c_str());
    const bool needsArgument = step.verb == "zone" || step.verb == "save" || step.verb == "load" ||
                               step.verb == "console" || step.verb == "connect" || step.verb == "mission" ||
                               step.verb == "screenshot";
    if (needsArgument && step.argument.empty()) return fail("the step needs an argument");
    uint32_t port = 0;
    if ((step.verb == "host" || step.verb == "port") && !ParseNumber(step.argument, 1, 65535, port))
      return fail("a port from 1 to 65535");
    float x = 0, y = 0;
    if (step.verb == "order" && !ParsePoint(step.argument, x, y)) return fail("order X Y, a point of the zone");
    uint32_t seed = 0;
    if (step.verb == "seed" && !ParseNumber(step.argument, 0, 999999999, seed))
      return fail("a seed from 0 to 999999999");
    CString floodWhat;
    uint32_t floodCount = 0;
    if (step.verb == "flood" && !ParseFlood(step.argument, floodWhat, floodCount))
      return fail("flood requests or chat, then a count from 1 to 100000");
    uint32_t passFlag = 0;
    bool passOn = false;
    if (step.verb == "draw" && !ParseDrawPass(step.argument, passFlag, passOn))
      return fail("draw sky, terrain, scenery, units, shadows, environment, hitpoints or panels, then on or off");
    if (step.verb == "pause" && step.argument != "on" && step.argument != "off") return fail("pause on or off");
    uint32_t sleepMs = 0;
    if (step.verb == "sleep" && !ParseNumber(step.argument, 1, kMaxSleepMs, sleepMs))
      return fail("sleep MS, from 1 to 60000 milliseconds");
    SWait wait;
    if (step.verb == "wait" && !ParseWait(step.argument, wait))
      return fail(
          "wait players, heroes or dropped N, zone, mission, game or screen NAME, shows WORD or \"TEXT\", play, hero "
          "X Y, var NAME VALUE or talkable ID; then at most seconds");
    m_Steps.push_back(step);
  }
  return true;
}

bool CUnattendedScript::WaitOver(const SUnattendedStep& step) {
  SWait wait;
  ParseWait(step.argument, wait);
  bool over;
  if (wait.what == "players") {
    KeepJoining();
    over = SessionPlayers() == wait.count;
  } else if (wait.what == "heroes")
    over = ServerHeroes().size() == wait.count;
  else if (wait.what == "dropped")
    over = CPlayerServer::s_Refusals >= int32_t(wait.count);
  else if (wait.what == "play")
    // A joined player's client world is in play as soon as the zone is
    // loaded; its hero comes from the host after that, and until it is
    // shown the party still names the base zone's hero.
    over = g_WorldClient.IsInPlay() && (!IsJoinedPlayer() || ClientHero());
  else if (wait.what == "hero")
    over = HeroStandsAt(wait.x, wait.y);
  else if (wait.what == "zone")
    over = g_WorldServer.m_ZoneName == wait.value;
  else if (wait.what == "mission")
    over = g_GameSession.m_HostedGameName == wait.value;
  else if (wait.what == "screen")
    over = ScriptScreenClass(0) == wait.value;
  else if (wait.what == "shows")
    over = DescribeScriptScreens().find(wait.value) != CString::npos;
  else if (wait.what == "var")
    over = g_GameSession.GetPartyVar(wait.value.c_str()) == wait.x;
  else if (wait.what == "talkable")
    over = PersonTalkable(wait.key);
  else
    over = OfferedGame() == wait.value;
  const uint32_t now = m_Clock();
  if (!m_Waiting) {
    m_Waiting = true;
    m_WaitStart = now;
  }
  if (over) {
    m_Waiting = false;
    return true;
  }
  if (now - m_WaitStart >= wait.seconds * 1000u) {
    LogChannel(kLogConsole) << "script: gave up waiting for " << step.argument << std::endl;
    m_Waiting = false;
    m_Next = m_Steps.size();
    RequestQuit(kScriptFailed);
    return false;
  }
  m_Pause(kWaitSleepMs);
  return false;
}

bool CUnattendedScript::SleepOver(const SUnattendedStep& step) {
  const uint32_t now = m_Clock();
  if (!m_Waiting) {
    m_Waiting = true;
    m_WaitStart = now;
  }
  const uint32_t wanted = uint32_t(std::strtoul(step.argument.c_str(), nullptr, 10));
  if (now - m_WaitStart >= wanted) {
    m_Waiting = false;
    return true;
  }
  m_Pause(std::min(kWaitSleepMs, wanted - (now - m_WaitStart)));
  return false;
}

void CUnattendedScript::RunDue(uint32_t tick) {
  // The script's clock stands still while it waits.
  while (m_Next < m_Steps.size() && uint64_t(m_Steps[m_Next].tick) + m_Delay <= tick) {
    const SUnattendedStep& step = m_Steps[m_Next];
    const bool starting = !m_Waiting;
    // A console line that types the access word is not echoed.
    if (starting)
      LogChannel(kLogConsole) << "script " << step.tick << ": " << step.verb << (step.argument.empty() ? "" : " ")
                              << (step.verb == "console" ? MaskAccessWord(step.argument) : step.argument) << std::endl;
    if (step.verb == "wait" && !WaitOver(step)) {
      ++m_Delay;
      return;
    }
    if (step.verb == "sleep" && !SleepOver(step)) {
      ++m_Delay;
      return;
    }
    ++m_Next;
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
      // The pointer rests in the middle, where the map's marker would have
      // left it: one the script never moved lies in the window's corner,
      // inside the camera's scroll border, and would scroll the new zone's
      // camera off its party to the zone's corner.
      CString unused;
      PostScriptInput("move", "400 300", unused);
    } else if (step.verb == "save") {
      LogChannel(kLogConsole) << (g_GameSession.SaveGame(step.argument.c_str()) ? "saved " : "not saved ")
                              << step.argument << std::endl;
    } else if (step.verb == "load") {
      g_GameSession.QueueLoadGame(step.argument.c_str(), 0);
    } else if (step.verb == "state") {
      LogChannel(kLogConsole) << DescribeServerZone() << std::flush;
      if (g_pChatClient && g_pChatClient->IsLive()) {
        LogChannel(kLogConsole) << "network " << (g_pChatServer ? "host" : "joined") << " players " << SessionPlayers()
                                << " game " << (OfferedGame().empty() ? "-" : OfferedGame()) << " world "
                                << (g_WorldClient.IsConnectionLost() ? "lost" : "connected") << std::endl;
        // A joined player's hero is the host's: what its client world shows of it.
        if (CUnit* own = IsJoinedPlayer() ? ClientHero() : nullptr)
          LogChannel(kLogConsole) << DescribeHero("own hero", *own) << std::flush;
        // What the players' packets cost the host at most in one step.
        if (g_pChatServer)
          LogChannel(kLogConsole) << "host step most messages " << CPlayerServer::s_MostMessagesInAStep
                                  << " reply bytes " << CPlayerServer::s_MostReplyBytesInAStep << " dropped "
                                  << CPlayerServer::s_Refusals << " last "
                                  << (CPlayerServer::s_LastRefusal.empty() ? CString("-")
                                                                           : CPlayerServer::s_LastRefusal)
                                  << std::endl;
      }
    } else if (step.verb == "order") {
      float x = 0, y = 0;
      ParsePoint(step.argument, x, y);
      OrderHero(x, y);
    } else if (step.verb == "console") {
      ExecuteConsoleLine(step.argument);
    } else if (step.verb == "mission") {
      // What the leader's mission choice sends to the host.
      if (g_pChatClient && g_pChatClient->IsLive()) g_pChatClient->SendCommand(0, step.argument);
    } else if (step.verb == "leave") {
      g_GameSession.LeaveGame(0);
    } else if (step.verb == "host" || step.verb == "connect") {
      const bool ok = step.verb == "host" ? Host(uint32_t(std::atoi(step.argument.c_str()))) : Connect(step.argument);
      if (!ok) {
        m_Next = m_Steps.size();
        RequestQuit(kScriptFailed);
      }
    } else if (step.verb == "flood") {
      Flood(step.argument);
    } else if (step.verb == "seed") {
      SeedGenerators(uint32_t(std::strtoul(step.argument.c_str(), nullptr, 10)));
    } else if (step.verb == "screenshot") {
      WriteScreenshotOrQuit(step.argument);
    } else if (step.verb == "draw") {
      uint32_t flag = 0;
      bool on = false;
      ParseDrawPass(step.argument, flag, on);
      if (flag == 0)
        g_MissionPanelsShown = on;
      else
        g_WorldClient.m_Flags = on ? (g_WorldClient.m_Flags | flag) : (g_WorldClient.m_Flags & ~flag);
    } else if (step.verb == "pause") {
      g_GameSession.SetPaused(step.argument == "on" ? 1 : 0);
    } else if (step.verb == "port") {
      g_LinkServerPort = std::atoi(step.argument.c_str());
      // A scripted look for games stays on this machine: the local network's
      // broadcast becomes loopback's.
      const std::vector<SNetAddress> loopback = {SNetAddress::Make({127, 0, 0, 1}, 0)};
      CCSSocket::OverrideBroadcastList(&loopback);
    } else if (step.verb == "screens") {
      LogChannel(kLogConsole) << DescribeScriptScreens() << std::flush;
    } else if (IsScriptInputVerb(step.verb)) {
      CString why;
      if (!PostScriptInput(step.verb, step.argument, why)) {
        LogChannel(kLogConsole) << "script: " << why << std::endl;
        m_Next = m_Steps.size();
        RequestQuit(kScriptFailed);
      }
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
  // Why the last load was refused: a headless run has no box to read.
  if (!g_GameSession.m_LoadFailure.empty()) text += "load refused: " + g_GameSession.m_LoadFailure + "\n";
  // The players' units (the heroes) first, so that a road can follow them.
  for (CUnit* unit : ServerHeroes()) text += DescribeHero("hero", *unit);
  // What the client world shows of it, and its music.
  if (CMusicSystem* music = g_WorldClient.GetMusicSystem()) {
    const CString playing = PlayingMusic();
    std::snprintf(line, sizeof line, "client %s music mode %d playing %s\n",
                  g_WorldClient.IsInPlay() ? "in play" : "not in play", music->GetMode(),
                  playing.empty() ? "-" : playing.c_str());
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
