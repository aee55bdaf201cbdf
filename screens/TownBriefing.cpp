// The briefing player of the town screen: the partners walk into place, the
// script's phrases are shown and spoken with camera shots and gestures, and
// the rewards are listed at the end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "foundation/BareName.h"
#include "foundation/BaseManager.h"
#include "foundation/GlobalVarTable.h"
#include "interface/I3DFigure.h"
#include "interface/I3DScrollText.h"
#include "interface/Interface3D.h"
#include "interface/ItemDraw.h"
#include "platform/AsciiCase.h"
#include "render/Camera.h"
#include "objects/Unit.h"
#include "rules/ItemDatabase.h"
#include "rules/QuestDatabase.h"
#include "rules/RuleText.h"
#include "screens/TownScreen.h"
#include "screens/TravelScreenUtil.h"

namespace {

constexpr float kDegree = float(std::numbers::pi / 180.0);
// Height that takes a unit out of a shot; setting height 0 brings it back.
constexpr float kHidden = -100.0f;
constexpr float kTalkDistance = 2.5f;
// The length counted includes the speaker's name and the colour escapes: 100 characters hold for 5
// seconds.
constexpr float kSecondsPerCharacter = 0.05f;
// The colour escapes of the briefing text: speakers, phrases, narration, rewards.
constexpr char kSpeakerColour[] =
    "\x07"
    "C\xFF\xB3\x31 ";
// The literal is split after \x07 because C is a hex digit and would otherwise be read as part of
// the escape.
constexpr char kPhraseColour[] =
    "\x07"
    "C\xE4\xD7\xA7 ";
constexpr char kNarrationColour[] =
    "\x07"
    "C\xA8\xA8\xA8 ";
constexpr char kRewardColour[] =
    "\x07"
    "C\xFF\xFF\xFF ";

// From kLeader on, the values index m_Spot and m_Facing, and a partner's key is m_Partner[subject
// - 1]. kMiddle is no index and needs its own branch.
enum ESubject : int { kMiddle = -1, kLeader = 0, kFirstPartner = 1, kSecondPartner = 2 };

struct SShot {
  int subject;
  float angle, distance, height;
  // Persons taken below the scene: bit 0 the leader, bit 1 the first partner.
  int hides;
  // Distance in multiples of the distance between the leader and the first partner.
  bool relative;
};

// Numbered from 1 in the script: "#camera 2" takes the second entry, the leader from -30 degrees
// at distance 4 and height 1.5, with the first partner lowered out of view.
constexpr SShot kShots[12] = {
    {kMiddle, 0, 3, 1.5f, 0, true},         {kLeader, -30, 4, 1.5f, 2, false},
    {kFirstPartner, 30, 4, 1.5f, 1, false}, {kSecondPartner, 0, 4, 1.5f, 0, false},
    {kMiddle, 15, 2.7f, 3, 0, true},        {kLeader, -45, 3.5f, 3, 2, false},
    {kFirstPartner, 45, 3.5f, 3, 1, false}, {kSecondPartner, 15, 3.5f, 3, 0, false},
    {kMiddle, -15, 2.4f, 3, 0, true},       {kLeader, -15, 3, 1, 0, false},
    {kFirstPartner, 15, 3, 1, 0, false},    {kSecondPartner, -15, 3, 1, 3, false},
};

// Screen centres of the pictures, chosen by number modulo 7.
constexpr int kSlots[7][2] = {{300, 300}, {500, 300}, {200, 300}, {400, 300}, {600, 300}, {75, 500}, {725, 500}};

// Direction in the ground plane with length 1; a vector without x and y gives zero instead of a
// division by zero.
Vec3 Flat(const Vec3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y);
  return length > 0 ? Vec3{v.x / length, v.y / length, 0} : Vec3{0, 0, 0};
}
Vec3 Minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float PlaneDistance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// A lone "#" and a line starting with "##" count as text, not as directives.
bool IsDirective(const CString& line) { return line.size() > 1 && line[0] == '#' && line[1] != '#'; }

CString Text(const char* key) {
  CString text;
  FindInterfaceText(key, text);
  return text;
}

CString FirstLine(const CString& text) { return text.substr(0, text.find_first_of("\r\n")); }

// Trailing characters are ignored, so "12ab" gives 12. A field without a leading number, or one
// beyond a million either way, gives the fallback.
int ParseInt(const CString& field, int fallback) {
  char* end = nullptr;
  const long value = std::strtol(field.c_str(), &end, 10);
  if (end == field.c_str() || value < -1000000 || value > 1000000) return fallback;
  return int(value);
}

// A field that is no number gives 0, and so do "inf" and "nan", which would otherwise spoil the
// camera position.
float ParseFloat(const CString& field) {
  const float value = std::strtof(field.c_str(), nullptr);
  return std::isfinite(value) ? value : 0.0f;
}

}  // namespace

// Runs of blanks and tabs count as one separator, and a blank line gives no fields.
CStringArray CI3DScreenBase::SplitFields(const CString& line) {
  CStringArray fields;
  size_t start = 0;
  while (start < line.size()) {
    start = line.find_first_not_of(" \t", start);
    if (start == CString::npos) break;
    const size_t end = std::min(line.find_first_of(" \t", start), line.size());
    fields.push_back(line.substr(start, end - start));
    start = end;
  }
  return fields;
}

int CI3DScreenBase::PartnerIndex(int32_t key) const {
  // Must come first: an empty partner slot holds a negative key too, and would match.
  if (key < 0) return -1;
  if (key == m_LeaderKey) return kLeader;
  if (key == m_Partner[0]) return kFirstPartner;
  if (key == m_Partner[1]) return kSecondPartner;
  return -1;
}

// Works out the three standing places and facings, notes where the partners go back to, and sends
// everyone there. With a cage the leader stays and the first partner is brought before him;
// otherwise the first partner stays and the leader comes to him. If either of the two has no place
// in the world, the briefing is dropped.
void CI3DScreenBase::StageBriefing(bool immediate, bool rememberPlaces) {
  ITownWorld& world = TownWorld();
  const float distance = kTalkDistance + world.PrototypeValue(m_Partner[0], 0);
  Vec3 leader{}, leaderAxis{}, partner{}, partnerAxis{};
  if (!world.GetUnitPlace(m_LeaderKey, leader, leaderAxis) || !world.GetUnitPlace(m_Partner[0], partner, partnerAxis)) {
    m_State = kIdle;
    m_StartedByGame = false;
    return;
  }
  if (m_Cage) {
    m_Spot[0] = leader;
    // Units look against their axis, so subtracting it gives a point in front of the leader.
    m_Spot[1] = {leader.x - distance * leaderAxis.x, leader.y - distance * leaderAxis.y,
                 leader.z - distance * leaderAxis.z};
  } else {
    m_Spot[1] = partner;
    m_Spot[0] = {partner.x - distance * partnerAxis.x, partner.y - distance * partnerAxis.y,
                 partner.z - distance * partnerAxis.z};
  }
  const Vec3 middle = {(m_Spot[0].x + m_Spot[1].x) / 2, (m_Spot[0].y + m_Spot[1].y) / 2,
                       (m_Spot[0].z + m_Spot[1].z) / 2};
  const Vec3& p = m_Spot[1];
  // The second partner stands beside the middle, as far from it as the other two: with them at
  // (0,0) and (4,0) the middle is (2,0) and his place (2,-2).
  m_Spot[2] = {middle.x + (p.y - middle.y), middle.y + (middle.x - p.x), middle.z};

  if (rememberPlaces) {
    for (int i : {1, 0}) {
      // Without a cage the first partner is not moved, so there is no place to remember.
      if (i == 0 && !m_Cage) continue;
      Vec3 position{}, axis{};
      if (m_Partner[i] >= 0 && world.GetUnitPlace(m_Partner[i], position, axis)) {
        m_RestorePos[i] = position;
        m_RestoreFacing[i] = Flat({-axis.x, -axis.y, 0});
      }
    }
  }
  m_Facing[1] = Flat(Minus(m_Spot[0], m_Spot[1]));
  m_Facing[0] = Flat(Minus(m_Spot[1], m_Spot[0]));
  m_Facing[2] = Flat(Minus(middle, m_Spot[2]));

  // A walk back from an earlier briefing ends where it was going.
  for (int i : {1, 0}) {
    if ((i == 0 && !m_Cage) || m_Partner[i] < 0) continue;
    for (auto it = m_Walkers.begin(); it != m_Walkers.end();) {
      if (it->key != m_Partner[i]) {
        ++it;
        continue;
      }
      // Walks queued without wait are the ways back. Their target replaces the place recorded
      // above, which would be a point halfway. The walker is erased in either case, so that the
      // unit does not follow two goals.
      if (!it->wait) {
        m_RestorePos[i] = it->target;
        m_RestoreFacing[i] = it->facing;
      }
      it = m_Walkers.erase(it);
    }
  }
  MoveIntoPlace(m_LeaderKey, m_Spot[0], m_Facing[0], true, immediate, false);
  if (m_Partner[1] >= 0) MoveIntoPlace(m_Partner[1], m_Spot[2], m_Facing[2], true, immediate, false);
  if (m_Cage) MoveIntoPlace(m_Partner[0], m_Spot[1], m_Facing[1], true, immediate, false);
  // Units placed at once can begin the briefing now; walking ones put the screen into kWalking
  // first.
  if (immediate)
    BeginBriefing();
  else
    m_State = kWalking;
}

// Either puts the unit on its place at once or orders the walk and queues a walker, which
// StepWalkers then follows. Nothing happens for a unit the server does not have.
void CI3DScreenBase::MoveIntoPlace(int32_t key, const Vec3& position, const Vec3& facing, bool wait, bool atOnce,
                                   bool run) {
  ITownWorld& world = TownWorld();
  if (!world.GetServerUnit(key)) return;
  if (atOnce) {
    // A walk under way there ends here.
    std::erase_if(m_Walkers, [key](const SWalker& w) { return w.key == key; });
    world.PlaceUnit(key, position, facing);
    return;
  }
  // A unit that does not walk in town stays where it is when it is not placed at once.
  if (!world.WalksInTown(key)) return;
  SWalker walker;
  walker.target = position;
  walker.facing = facing;
  walker.key = key;
  walker.wait = wait;
  m_Walkers.push_back(walker);
  world.CommandMove(key, position, run);
}

// Moves each queued walk on by one frame: state 1 is walking, 2 is turning on the spot and 0 is
// done, which removes the walker.
void CI3DScreenBase::StepWalkers() {
  ITownWorld& world = TownWorld();
  const float frame = world.FrameTime();
  for (auto it = m_Walkers.begin(); it != m_Walkers.end();) {
    SWalker& walker = *it;
    Vec3 position{}, axis{};
    // A unit that has left the world can never arrive, so its walker is dropped.
    if (!world.GetUnitPlace(walker.key, position, axis)) {
      it = m_Walkers.erase(it);
      continue;
    }
    walker.elapsed += frame;
    // A blocked unit is put on its target after the timeout, so that a walk cannot go on for ever.
    if (walker.elapsed > kWalkTimeout) {
      world.PlaceUnit(walker.key, walker.target, walker.facing);
      walker.state = 0;
    } else if (walker.state == 1) {
      const float dx = position.x - walker.target.x, dy = position.y - walker.target.y;
      // The square of 0.1: the unit counts as arrived within a tenth of a unit.
      if (dx * dx + dy * dy < 0.01f) {
        walker.state = 2;
        // The turn is given as a point to look at, one step from the unit along the wanted facing.
        world.CommandTurn(walker.key, {position.x + walker.facing.x, position.y + walker.facing.y, position.z});
      }
    } else if (walker.state == 2) {
      const Vec3 facing = Flat({-axis.x, -axis.y, 0});
      const float dx = facing.x - walker.facing.x, dy = facing.y - walker.facing.y;
      // For two directions of length 1 this means less than about 6 degrees apart.
      if (dx * dx + dy * dy < 0.01f) walker.state = 0;
    }
    if (walker.state == 0)
      it = m_Walkers.erase(it);
    else
      ++it;
  }
}

void CI3DScreenBase::BeginBriefing() {
  ITownWorld& world = TownWorld();
  world.StopVoice(m_Voice);
  m_Voice = -1;
  world.FadeMusicForSpeech(true);
  if (m_Script.empty()) {
    m_State = kIdle;
    return;
  }
  world.SendUnitFlag(3, 0);
  // Kept for EndBriefing, which returns to this view unless the game itself started the briefing.
  world.GetCameraView(m_SavedCameraPos, m_SavedCameraAhead);
  m_Text.clear();
  if (m_pBriefingText) m_pBriefingText->SetText("");
  // The first line is the title.
  m_ScriptLine = 1;
  m_State = kBriefing;
  // Gives the opening phrase a second more on the timer and, unless the script names a shot, the
  // view of the whole group.
  m_FirstPhrase = true;
  RunBriefing(false);
}

// Moves the position that RunBriefing also advances while collecting text; at the end of the
// script the line is left as it was.
bool CI3DScreenBase::NextScriptLine(CString& line) {
  if (m_ScriptLine >= m_Script.size()) return false;
  line = m_Script[m_ScriptLine++];
  return true;
}

CString CI3DScreenBase::SpeakerName(const CString& field) const {
  ITownWorld& world = TownWorld();
  const int32_t key = NameToKey(field.c_str());
  if (CUnit* unit = world.GetClientUnit(key); unit && !unit->GetName().empty()) return unit->GetName();
  // A speaker the zone does not show still has the name the texts give it.
  const auto stored = m_PersonNames.find(key);
  return stored != m_PersonNames.end() ? stored->second : field;
}

// Plays one step of the script: it carries out directives up to the next "#phrase", collects that
// phrase's text, then sets voice, timer, camera, gestures and lips for it. With skip the text goes
// into m_Text alone and the voice is left out, so that a caller can run through the steps quickly.
// The step after which no phrase follows switches to kEnding and adds the rewards.
void CI3DScreenBase::RunBriefing(bool skip) {
  ITownWorld& world = TownWorld();
  bool lips = true;
  int32_t animation = -1;
  int shot = 0;
  SFreeCamera free;
  CString line;
  bool phrase = false;
  CStringArray phraseFields;
  while (NextScriptLine(line)) {
    if (!IsDirective(line)) continue;
    const CStringArray fields = SplitFields(line);
    if (fields.empty()) continue;
    const CString& directive = fields[0];
    if (directive == "#nolips") {
      lips = false;
    } else if (directive == "#show" && fields.size() >= 2) {
      // Script numbers start at 1: "#show NAME 3" passes 2. Without a number -1 is passed, and
      // ShowActor then draws no picture.
      ShowActor(fields[1], fields.size() >= 3 ? ParseInt(fields[2], 0) - 1 : -1);
    } else if (directive == "#hide" && fields.size() >= 2) {
      // The presence of a third field makes the unit run; its content is not read.
      HideActor(fields[1], skip, fields.size() >= 3);
    } else if (directive == "#animation" && fields.size() >= 2) {
      animation = ParseInt(fields[1], -1);
    } else if (directive == "#camera" && fields.size() >= 2) {
      shot = ParseInt(fields[1], 0);
      // "#camera 2 30 4 1.5" has the five fields for a free camera: the 2 then names just the
      // subject and the rest are angle, distance and height. A later short "#camera" before the
      // phrase cancels it.
      free.given = fields.size() >= 5;
      if (free.given) {
        free.angle = ParseFloat(fields[2]);
        free.distance = ParseFloat(fields[3]);
        free.height = ParseFloat(fields[4]);
      }
    } else if (directive == "#phrase" && fields.size() >= 2) {
      phrase = true;
      phraseFields = fields;
      // Directives behind this phrase stay unread until the next step, so they take effect with
      // the phrase they precede.
      break;
    }
  }

  CString added;
  bool last = true;
  if (phrase) {
    CString text;
    // The text runs to the next directive or the end of the script, its lines joined by line
    // breaks.
    while (m_ScriptLine < m_Script.size() && !IsDirective(m_Script[m_ScriptLine])) {
      if (!text.empty()) text += "\n";
      text += m_Script[m_ScriptLine++];
    }
    added =
        kSpeakerColour + SpeakerName(phraseFields[1]) + ":\n" + (lips ? kPhraseColour : kNarrationColour) + text + "\n";
    m_Text += added;
    // Looks ahead without moving m_ScriptLine. One more phrase clears last; it stays true when
    // none follows or when this step found none.
    for (size_t i = m_ScriptLine; i < m_Script.size() && last; ++i) {
      const CString& later = m_Script[i];
      if (IsDirective(later) && SplitFields(later)[0] == "#phrase") last = false;
    }
  }

  world.StopVoice(m_Voice);
  m_Voice = -1;
  if (phrase && !skip) {
    const int voice = phraseFields.size() >= 3 ? ParseInt(phraseFields[2], 0) : 0;
    // The name comes from party variables a host may set: only a bare name reaches a path.
    if (voice > 0 && IsBareName(m_PendingTopic)) {
      const char* folder = world.RandomBelow(2) == 0 ? "t" : "s";
      char path[200];
      // With topic "abc" and voice 3 this is t\briefing\abc\3.mp3 or the same under s.
      std::snprintf(path, sizeof(path), "%s\\briefing\\%s\\%d.mp3", folder, m_PendingTopic.c_str(), voice);
      m_Voice = world.PlayVoice(path);
    }
    // 100 characters give 5 seconds, or 6 for the first phrase.
    m_PhraseTimer = kSecondsPerCharacter * float(added.size()) + (m_FirstPhrase ? 1.0f : 0.0f);
    if (m_pBriefingText) m_pBriefingText->AppendText(added.c_str());
  }
  if (last) {
    m_State = kEnding;
    AddRewards(skip);
  }

  const CString speaker = phrase ? phraseFields[1] : CString();
  // A speaker who is not among the shown actors leaves the camera as it is.
  const auto actor = std::find_if(m_Actors.begin(), m_Actors.end(), [&](const SActor& a) { return a.name == speaker; });
  // While skipping, the camera is set for the last phrase alone, as the views between would not be
  // seen.
  if (phrase && (!skip || last)) {
    // Undoes the hiding of the previous shot before the new one may lower someone else.
    world.SetUnitHeight(m_LeaderKey, 0);
    if (m_Partner[0] >= 0) world.SetUnitHeight(m_Partner[0], 0);
    if (actor != m_Actors.end()) {
      if (free.given) {
        const int subject = shot == 2 ? kLeader : shot == 3 ? kFirstPartner : shot == 4 ? kSecondPartner : kMiddle;
        PlaceCamera(subject, free.angle * kDegree, free.distance, free.height);
      } else if (shot > 0) {
        SetShot(shot);
      } else if (m_FirstPhrase) {
        // The same view as shot 1. The choice goes from free camera to numbered shot, to this
        // opening view, and last to a view of the speaker.
        PlaceCamera(kMiddle, 0, 3 * PlaneDistance(m_Spot[0], m_Spot[1]), 1.5f);
      } else if (actor->key == m_LeaderKey) {
        PlaceCamera(kLeader, -30 * kDegree, 4, 1.5f);
        // He stands opposite the speaker and would block the view; the last branch lowers the
        // leader for the same reason.
        if (m_Partner[0] >= 0) world.SetUnitHeight(m_Partner[0], kHidden);
      } else if (actor->key == m_Partner[1]) {
        PlaceCamera(kSecondPartner, 0, 4, 1.5f);
      } else {
        PlaceCamera(kFirstPartner, 30 * kDegree, 4, 1.5f);
        world.SetUnitHeight(m_LeaderKey, kHidden);
      }
    }
  }
  if (phrase && !skip) {
    for (const SActor& each : m_Actors) {
      // The speaker is left out here, since his own gesture follows below.
      if (actor != m_Actors.end() && each.key == actor->key) continue;
      Gesture(each.key, false);
      world.SetLips(each.key, false);
    }
    if (actor != m_Actors.end()) {
      // "#animation" replaces the gesture that would otherwise be drawn for the speaker.
      if (animation >= 0) {
        world.PlayAnimation(actor->key, animation);
        world.SetGestureCallback(actor->key, true);
      } else
        Gesture(actor->key, true);
      if (lips) world.SetLips(actor->key, true);
      m_Speaking = actor->key;
    }
  }
  m_FirstPhrase = false;
  if (skip && last) {
    if (m_pBriefingText) {
      // Skipped phrases and rewards went into m_Text without being appended to the display, so the
      // whole text is set at once and scrolled to its end.
      m_pBriefingText->SetText(m_Text.c_str());
      m_pBriefingText->SetPosition(m_pBriefingText->GetRange());
    }
    for (const SActor& each : m_Actors) {
      Gesture(each.key, false);
      world.SetLips(each.key, false);
    }
    m_Speaking = -1;
    RemovePictures();
  }
}

// Lists what the topic's record gives and takes, one coloured line each, after the last phrase. A
// topic without a record adds nothing. With skip the lines go into m_Text alone, because
// RunBriefing then sets the full text itself.
void CI3DScreenBase::AddRewards(bool skip) {
  ITownWorld& world = TownWorld();
  const SBriefingRecord* record = world.FindBriefingRecord(m_PendingTopic.c_str());
  if (!record) return;
  CString lines;
  const auto add = [&lines](const CString& key, const CString& value) {
    lines += kRewardColour + Text(key.c_str()) + " " + value + "\n";
  };
  if (record->exp > 0) add("brief_get_exp", std::to_string(SaturatedInt(record->exp)));
  if (record->money > 0) add("brief_get_money", std::to_string(SaturatedInt(record->money)));
  for (const CString& item : record->giveItems)
    if (const CString line = world.ItemLineByName(item.c_str()); !line.empty()) add("brief_get_item", line);
  // In a network game a topic beginning with z also lists the quest items as lost.
  if (world.IsNetworkGame() && !m_PendingTopic.empty() && m_PendingTopic[0] == 'z') {
    std::vector<CString> lost;
    world.GetQuestItemLines(lost);
    for (const CString& line : lost) add("brief_lost_item", line);
  }
  for (const CString& item : record->removeItems)
    if (const CString line = world.ItemLineByName(item.c_str()); !line.empty()) add("brief_lost_item", line);
  const auto quests = [&](const CStringArray& names, const char* key) {
    for (const CString& name : names) {
      const CStringArray parts = SplitAtDots(name);
      // Quest names have three parts: "a.b.c" looks up the text "quest c", of which the first line
      // is shown. Others are passed over.
      if (parts.size() != 3) continue;
      const CString text = world.GetNamedText(("quest " + parts[2]).c_str());
      if (!text.empty()) add(key, FirstLine(text));
    }
  };
  quests(record->giveQuests, "brief_get_quest");
  quests(record->completeQuests, "brief_complete_quest");
  // The value selects the text: 2 reads "brief_get_specials_2".
  if (record->value > 0)
    lines += kRewardColour + Text(("brief_get_specials_" + std::to_string(record->value)).c_str()) + "\n";
  m_Text += lines;
  if (!skip && m_pBriefingText && !lines.empty()) m_pBriefingText->AppendText(lines.c_str());
}

// Numbers outside 1 to 12 and shots of an absent person change nothing, so the camera keeps its
// view.
void CI3DScreenBase::SetShot(int shot) {
  if (shot < 1 || shot > 12) return;
  const SShot& s = kShots[shot - 1];
  // A shot of the middle depends on the first partner, as it lies between him and the leader.
  const int32_t subjectKey = s.subject == kMiddle   ? m_Partner[0]
                             : s.subject == kLeader ? m_LeaderKey
                                                    : m_Partner[s.subject - 1];
  if (subjectKey < 0) return;
  ITownWorld& world = TownWorld();
  // Shot 1 with the two standing 2.5 apart puts the camera 7.5 away.
  const float distance = s.relative ? s.distance * PlaneDistance(m_Spot[0], m_Spot[1]) : s.distance;
  PlaceCamera(s.subject, s.angle * kDegree, distance, s.height);
  if (s.hides & 1) world.SetUnitHeight(m_LeaderKey, kHidden);
  if ((s.hides & 2) && m_Partner[0] >= 0) world.SetUnitHeight(m_Partner[0], kHidden);
}

// Puts the camera at an angle in radians round the subject, where 0 is straight in front of it,
// and points it at the subject.
void CI3DScreenBase::PlaceCamera(int subject, float angle, float distance, float height) {
  ITownWorld& world = TownWorld();
  Vec3 target{}, facing{};
  if (subject == kMiddle) {
    if (m_Partner[0] < 0) return;
    target = {(m_Spot[0].x + m_Spot[1].x) / 2, (m_Spot[0].y + m_Spot[1].y) / 2, (m_Spot[0].z + m_Spot[1].z) / 2};
    const Vec3 line = Minus(m_Spot[1], m_Spot[0]);
    // At right angles to the line between the two, towards the second partner's side, so that both
    // are seen from the side.
    facing = {line.y, -line.x, 0};
  } else {
    const int32_t key = subject == kLeader ? m_LeaderKey : m_Partner[subject - 1];
    if (key < 0) return;
    target = m_Spot[subject];
    facing = m_Facing[subject];
    const Vec3 f = Flat(facing);
    const float along = world.PrototypeValue(key, 0), rise = world.PrototypeValue(key, 1);
    // The aim is shifted forward and up by the unit's prototype values, so it follows the size of
    // the unit.
    target = {target.x + along * f.x, target.y + along * f.y, target.z + rise};
  }
  const Vec3 f = Flat(facing);
  const float s = std::sin(angle), c = std::cos(angle);
  // Turns the facing about the vertical: facing (1,0), angle 30 degrees and distance 4 give an
  // offset of about (3.46, -2).
  const Vec3 position = {target.x + distance * (f.y * s + f.x * c), target.y + distance * (f.y * c - f.x * s),
                         target.z + height};
  world.SendCamera(position, target, 1);
}

// Human males draw one of four animations for talking or idling; other units use 1 for talking and
// 2 for idling.
void CI3DScreenBase::Gesture(int32_t key, bool talking) {
  ITownWorld& world = TownWorld();
  static constexpr int32_t kTalking[4] = {1, 6, 7, 8};
  // Within this method the name means this table, not the screen state.
  static constexpr int32_t kIdle[4] = {2, 10, 12, 13};
  int32_t number = talking ? 1 : 2;
  if (world.IsHumanMale(key)) {
    const uint32_t draw = world.RandomWord() & 3u;
    number = talking ? kTalking[draw] : kIdle[draw];
  }
  world.PlayAnimation(key, number);
}

// Gives an actor whose animation calls back a new idle gesture. It looks the screen up anew, and
// does nothing when the top screen is not a town screen or the unit is no longer among its actors.
void CI3DScreenBase::GestureCallback(int32_t key) {
  auto* town = g_Interface3D ? dynamic_cast<CI3DScreenBase*>(g_Interface3D->GetTopScreen()) : nullptr;
  if (!town) return;
  for (const SActor& actor : town->m_Actors)
    if (actor.key == key) {
      town->Gesture(key, false);
      return;
    }
}

// Shows a person or, when the client has no unit of that name, a picture in one of the slots.
void CI3DScreenBase::ShowActor(const CString& name, int32_t number) {
  ITownWorld& world = TownWorld();
  const int32_t key = NameToKey(name.c_str());
  if (world.GetClientUnit(key)) {
    // Removes an earlier entry first, so that a unit shown twice is listed once and goes with a
    // single "#hide".
    std::erase_if(m_Actors, [key](const SActor& a) { return a.key == key; });
    m_Actors.push_back({key, name});
    world.SendUnitFlag(1, key);
    if (key == m_LeaderKey) world.SetUnitHidden(key, true);
    world.SetGestureCallback(key, true);
    return;
  }
  if (number < 0) return;
  RemovePicture(name);
  // Numbers past 6 start over: 7 uses the place of 0, the point (300, 300).
  const int slot = number % 7;
  const float x = float(kSlots[slot][0]), y = float(kSlots[slot][1]);
  SPicture picture;
  picture.name = name;
  // The first seven numbers get a dark panel of 120 by 120 with a frame reaching 5 further out.
  if (number <= 6) {
    if ((picture.back = AddFigure(nullptr))) {
      picture.back->BuildQuad(20, 100, x - 60, y - 60, x + 60, y + 60, 0, 0, 0, 0);
      MakeUntextured(picture.back, 0xA0000000u);
    }
    if ((picture.frame = AddFigure(nullptr)))
      picture.frame->BuildStrip(20, 100, x - 65, y - 65, x + 65, y + 65, 5, 2, 254, 180, 249);
  }
  // The item shape of that name (read as the item database reads names)
  // numbers the figure and its picture, which sits in the bottom left cell
  // of a texture of its own.
  CString shapeName = plat::FoldAscii(name);
  std::replace(shapeName.begin(), shapeName.end(), '_', ' ');
  if (const SIDBItemGeneralShape* shape = g_ItemDatabase.FindAnyShape(shapeName)) {
    const int p = int(shape->model);
    picture.texture = CreateTexture(256, 256, 32);
    CopyPictureIntoTexture(this, picture.texture, RuleFormat("quitem%04d", p).c_str(), 64, 64, 64, 64, 0, 192);
    if ((picture.picture = AddFigure(RuleFormat("initqu%ditem", p).c_str()))) {
      picture.picture->m_pTexture = picture.texture;
      picture.picture->SetScreenPosition(x, y, 12);
      picture.picture->PlaceOrientation(QuaternionFromAxisAngle({1, 0, 0}, float(std::numbers::pi)));
      if (number > 7) {
        // Places past the panelled slots show the item faded.
        picture.picture->m_Flags |= CFigure::kUnlit;
        picture.picture->m_UnlitDiffuse = 0x82FFFFFFu;
      }
    }
  }
  // Stored even if no shape was found, so that the panel and frame can still be removed by name.
  m_Pictures.push_back(picture);
}

// Takes a person off the scene by undoing what ShowActor and the shots set; a name that is no
// actor is treated as a picture.
void CI3DScreenBase::HideActor(const CString& name, bool skip, bool run) {
  ITownWorld& world = TownWorld();
  const int32_t key = NameToKey(name.c_str());
  const auto actor = std::find_if(m_Actors.begin(), m_Actors.end(), [key](const SActor& a) { return a.key == key; });
  if (actor != m_Actors.end()) {
    world.SendUnitFlag(2, key);
    world.SetLips(key, false);
    world.SetUnitHidden(key, false);
    world.SetUnitHeight(key, 0);
    world.SetGestureCallback(key, false);
    world.ResetAnimation(key);
    m_Actors.erase(actor);
    if (key == m_Partner[1]) {
      // With skip he is put back at once instead of walking. Clearing the slot afterwards keeps
      // EndBriefing from sending him back again.
      MoveIntoPlace(key, m_RestorePos[1], m_RestoreFacing[1], false, skip, run);
      m_Partner[1] = -1;
    }
    return;
  }
  RemovePicture(name);
}

void CI3DScreenBase::RemovePicture(const CString& name) {
  for (auto it = m_Pictures.begin(); it != m_Pictures.end(); ++it)
    if (it->name == name) {
      // The figures go before the texture, which the picture figure still points to.
      for (CI3DFigure* figure : {it->picture, it->frame, it->back})
        if (figure) RemoveFigure(figure);
      if (it->texture) RemoveTextureByPointer(it->texture);
      m_Pictures.erase(it);
      // The erase has made the iterator invalid, so the loop must end here.
      return;
    }
}

void CI3DScreenBase::RemovePictures() {
  for (const SPicture& picture : m_Pictures) {
    for (CI3DFigure* figure : {picture.picture, picture.frame, picture.back})
      if (figure) RemoveFigure(figure);
    if (picture.texture) RemoveTextureByPointer(picture.texture);
  }
  m_Pictures.clear();
}

// Restores voice, music, actors and places, reports the briefing as completed and gives the camera
// back. The partners walk home after the state is idle again, without anyone waiting for them.
void CI3DScreenBase::EndBriefing() {
  ITownWorld& world = TownWorld();
  world.StopVoice(m_Voice);
  m_Voice = -1;
  world.FadeMusicForSpeech(false);
  RemovePictures();
  for (const SActor& actor : m_Actors) {
    world.SendUnitFlag(2, actor.key);
    world.SetLips(actor.key, false);
    world.SetUnitHidden(actor.key, false);
    world.SetUnitHeight(actor.key, 0);
    world.SetGestureCallback(actor.key, false);
    world.ResetAnimation(actor.key);
  }
  m_Actors.clear();
  m_Speaking = -1;
  // Shots may lower these two even when they are not listed as actors, so the loop above is not
  // enough.
  world.SetUnitHeight(m_LeaderKey, 0);
  if (m_Partner[0] >= 0) world.SetUnitHeight(m_Partner[0], 0);
  if (m_Partner[1] >= 0) MoveIntoPlace(m_Partner[1], m_RestorePos[1], m_RestoreFacing[1], false, false, false);
  if (m_Cage && m_Partner[0] >= 0)
    MoveIntoPlace(m_Partner[0], m_RestorePos[0], m_RestoreFacing[0], false, false, false);

  CGlobalVarTable vars;
  world.GetPartyVarsByPrefix("b.", vars);
  CString done;
  vars.ForEach([&](const auto& name, float) {
    const CStringArray parts = SplitAtDots(CString(name));
    // The first variable of the form "b.x.topic" whose last part is the current topic is
    // completed; without a match nothing is reported.
    if (done.empty() && parts.size() == 3 && parts[2] == m_PendingTopic) done = CString(name);
  });
  if (!done.empty()) world.CompleteBriefing(done.c_str());

  m_State = kIdle;
  world.SendUnitFlag(0, m_LeaderKey);
  if (m_StartedByGame) {
    Vec3 position{}, axis{};
    // A briefing started by the game sends the leader's present position and sets the fixed camera
    // flag instead of going back to the saved view.
    if (world.GetUnitPlace(m_LeaderKey, position, axis)) world.SendPosition(position);
    world.SetCameraFlags(0, CCamera::kFixed);
    m_StartedByGame = false;
  } else {
    world.SendCamera(m_SavedCameraPos, m_SavedCameraAhead, 0);
  }
}
