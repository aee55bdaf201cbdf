/*
 * Runs the town screen and the ITownWorld layer through which it reaches the client and server
 * worlds. A click on a townsman lists his topics; choosing one goes through OpenTopic, which reads
 * the script, finds the partners and stages them. Update then drives m_State: walking lasts until
 * no walker waits, a briefing advances as each voice or phrase timer runs out, and an ending waits
 * for a click or key. The marks over people and the check for leaving run only outside those three
 * states. Most input handlers branch on the same m_State, and the leader must have appeared before
 * topics open or the zone can be left.
 */
#include "screens/TownScreen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ai/AIMap.h"
#include "audio/MusicSystem.h"
#include "audio/SoundManager.h"
#include "foundation/BaseManager.h"
#include "foundation/GlobalVarTable.h"
#include "foundation/Isaac.h"
#include "foundation/MemorySave.h"
#include "foundation/Quaternion.h"
#include "foundation/TextManager.h"
#include "interface/I3DFigure.h"
#include "interface/I3DHandlers.h"
#include "interface/I3DScrollBar.h"
#include "interface/I3DScrollText.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "net/ChatClient.h"
#include "net/Player.h"
#include "net/SessionObjects.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitServer.h"
#include "platform/Text.h"
#include "render/Camera.h"
#include "rules/Item.h"
#include "rules/ItemManager.h"
#include "rules/PartyRoster.h"
#include "rules/QuestDatabase.h"
#include "screens/EscapeMenu.h"
#include "screens/ExchangeScreen.h"
#include "screens/MessageBox.h"
#include "screens/ZoneAnswers.h"
#include "screens/ScreenObjectives.h"
#include "screens/ScreenSession.h"
#include "screens/ScriptWords.h"
#include "screens/TownFaces.h"
#include "screens/TravelScreenUtil.h"
#include "world/GameSession.h"
#include "world/ScenarioTable.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

// --- the worlds as the town sees them ---
// The base screen stages its people on the server side itself: it puts units
// in the AI object grid, resets and orders their server halves, and completes
// briefings in the server world. These calls stay behind ITownWorld.

namespace {

ITownWorld g_DefaultTownWorld;
// Null means the default world. The bare pointer is kept, so a world set here must outlive its
// use.
ITownWorld* g_TownWorld = nullptr;

// Null without a first player on the server; SendUnitFlag, SendCamera and SendPosition then act on
// the client world directly.
CPlayerSpecific* ServerFirstHalf() {
  CPlayer* player = ServerFirstPlayer();
  return player ? player->GetSpecific() : nullptr;
}

CUnit* ServerUnitOf(int32_t key) { return dynamic_cast<CUnit*>(g_WorldServer.GetObject(key)); }

}  // namespace

void SetTownWorld(ITownWorld* world) {
  g_TownWorld = world;
  SetMissionWorld(world);
}
ITownWorld& TownWorld() { return g_TownWorld ? *g_TownWorld : g_DefaultTownWorld; }

void ITownWorld::GetSessionPersons(std::vector<STownPerson>& out) {
  out.clear();
  CChatClient* chat = g_pChatClient.Get();
  CChatPerson* own = chat ? chat->GetOwnPerson() : nullptr;
  // Without a live person of our own the list stays empty, so the faces strip has nobody to show.
  if (!own || own->IsDead()) return;
  const CChatItemProposal* mine = chat->m_OwnProposal.Get();
  const auto add = [&](const CChatPerson& person) {
    STownPerson& face = out.emplace_back();
    face.number = person.m_PersonNumber;
    face.name = person.m_PlayerName;
    // By the hero the person names, never by its key: in the base zone every
    // lone hero holds the same key, and the local world's unit under it is
    // the viewer's own.
    face.prototype = person.m_HeroName;
    face.status = person.m_Status;
    // An offer of ours is known by its target. One of theirs must match at both ends, since the
    // list is searched for proposals from this person to us.
    face.weOffer = mine && mine->m_ToPerson.Get() == &person;
    for (const CPtr<CChatItemProposal>& proposal : chat->m_Proposals)
      if (proposal && proposal->m_FromPerson.Get() == &person && proposal->m_ToPerson.Get() == own)
        face.theyOffer = true;
  };
  // The own person goes first and is skipped in the loop: the faces strip relies on index 0 being
  // the local player.
  add(*own);
  for (const CPtr<CChatPerson>& person : chat->m_Persons)
    if (person && person.Get() != own) add(*person);
}
void ITownWorld::ProposeTrade(int32_t number) {
  CChatClient* chat = g_pChatClient.Get();
  if (!chat) return;
  // The person is looked up again by number, so a player who has left in the meantime simply gets
  // no proposal.
  for (const CPtr<CChatPerson>& person : chat->m_Persons)
    if (person && person->m_PersonNumber == number) {
      chat->StartProposal(person.Get());
      return;
    }
}
void ITownWorld::CancelTrade() {
  if (CChatClient* chat = g_pChatClient.Get()) chat->CancelExchange();
}
bool ITownWorld::HasAgreedExchange() { return HasLiveExchange(g_pChatClient.Get()); }

CUnitServer* ITownWorld::GetServerUnit(int32_t key) {
  CUnit* unit = ServerUnitOf(key);
  return unit ? unit->GetServer() : nullptr;
}
CUnit* ITownWorld::FindUnitAt(int x, int y) { return dynamic_cast<CUnit*>(g_WorldClient.FindUnitAt(x, y)); }
void ITownWorld::GetPartyVarsByPrefix(const char* prefix, CGlobalVarTable& table) {
  g_GameSession.GetPartyVarsByPrefix(prefix, table);
}
CString ITownWorld::GetPartyZone() { return g_GameSession.GetPartyZone(); }
void ITownWorld::SendUnitFlag(uint8_t mode, int32_t key) {
  if (CPlayerSpecific* half = ServerFirstHalf()) {
    half->SendUnitFlag(mode, key);
    return;
  }
  // What the packet does on the client.
  if (mode == 0) {
    // Modes 0 and 3 are acted out here. Others, such as the 1 and 2 that RefreshMarks sends, have
    // no effect without a server player.
    if (CUnit* unit = g_WorldClient.GetUnit(key)) g_WorldClient.MarkObjectVisible(unit);
  } else if (mode == 3) {
    // A copy, because the loop removes objects from the visible set while it walks the keys.
    const std::vector<int32_t> visible = g_WorldClient.GetVisibleList();
    for (int32_t id : visible)
      if (auto* object = dynamic_cast<CMapObject*>(g_WorldClient.GetObject(id)))
        g_WorldClient.RemoveVisibleObject(object);
  }
}
void ITownWorld::SendCamera(const Vec3& position, const Vec3& target, uint8_t fixed) {
  if (CPlayerSpecific* half = ServerFirstHalf()) {
    half->SendCamera(position, target, fixed);
    return;
  }
  if (CCamera* camera = g_WorldClient.GetCamera()) {
    camera->PlaceAt(position, target);
    camera->SetFixed(fixed != 0);
  }
}
void ITownWorld::SendPosition(const Vec3& point) {
  if (CPlayerSpecific* half = ServerFirstHalf()) {
    half->SendPosition(point, 0, 0);
    return;
  }
  g_WorldClient.LookAt(point);
}
void ITownWorld::SetUnitHeight(int32_t key, float z) { g_GameSession.SetUnitHeight(key, z); }
void ITownWorld::CompleteBriefing(const char* variable) { g_WorldServer.OnBriefingComplete(0, variable); }
void ITownWorld::GetCameraView(Vec3& position, Vec3& ahead) {
  CCamera* camera = g_WorldClient.GetCamera();
  // Without a camera both outputs stay as the caller left them.
  if (!camera) return;
  Vec3 axis;
  camera->GetAxisZ(axis);
  position = camera->m_Position;
  // A point one Z axis step in front of the camera, not a direction.
  ahead = {position.x + axis.x, position.y + axis.y, position.z + axis.z};
}
void ITownWorld::SetCameraFlags(uint32_t set, uint32_t clear) {
  // Bits are cleared before others are set, so a bit given in both masks ends up set.
  if (CCamera* camera = g_WorldClient.GetCamera()) camera->m_Flags = (camera->m_Flags & ~clear) | set;
}
void ITownWorld::SetCameraArea(const Vec3& centre, float radius) {
  if (CCamera* camera = g_WorldClient.GetCamera()) camera->SetAreaLimit(centre, radius);
}
void ITownWorld::PlayTownMusic(const char* ostel) {
  // The ostel's briefing track; an ostel without a theme plays nothing.
  if (CMusicSystem* music = g_WorldClient.GetMusicSystem()) music->PlayBriefing(ostel);
}
void ITownWorld::FadeMusicForSpeech(bool on) {
  if (CSoundManager* sound = g_WorldClient.GetSound()) {
    if (on)
      MusicFadeOut(sound);
    else
      MusicFadeIn(sound);
  }
}
float ITownWorld::GetBorderFade() { return g_GameSession.GetBorderFogDistance(); }
void ITownWorld::SetBorderFade(float width) { g_GameSession.SetBorderFogDistance(width); }
void ITownWorld::SetWeatherNone() { ScreenSession().SetWeather(0, 0); }
int32_t ITownWorld::PlayVoice(const char* path) {
  CSoundManager* sound = g_WorldClient.GetSound();
  // Update reads -1 as "no voice" and times the phrase by m_PhraseTimer instead, so a missing
  // sound file does not stall a briefing.
  if (!sound || !sound->HasSound(path)) return -1;
  return sound->PlaySound(path, 256, 100, 0, 0, 0, 0, 0);
}
bool ITownWorld::IsVoicePlaying(int32_t handle) {
  CSoundManager* sound = g_WorldClient.GetSound();
  return sound && handle >= 0 && sound->IsPlaying(handle);
}
void ITownWorld::StopVoice(int32_t handle) {
  // A negative handle is ignored, which lets Close pass m_Voice without testing it.
  if (CSoundManager* sound = g_WorldClient.GetSound(); sound && handle >= 0) sound->StopSound(handle);
}
float ITownWorld::FrameTime() { return g_GameSession.GetClientFrameTime(); }
uint32_t ITownWorld::RandomWord() { return IsaacNext(g_WorldClient.RandomState()); }
int32_t ITownWorld::RandomBelow(int32_t n) { return ::RandomBelow(n); }
// Party heroes come first, then the named units of the client world. A hero under a named key can
// be listed twice; CreateLayout drops such repeats.
void ITownWorld::GetLocalObjectKeys(std::vector<int32_t>& out) {
  out.clear();
  if (CPlayer* player = g_WorldClient.GetLocalPlayer())
    for (const CPersonage& hero : player->m_Party.m_Personages)
      if (hero.unitKey >= 0) out.push_back(hero.unitKey);
  // The town's people: every unit the client world holds under a named key.
  if (CBaseManager* objects = g_WorldClient.GetMapObjectManager())
    for (CGameBase* object : objects->GetInstanceList())
      if (object && IsNamedKey(object->GetKey())) out.push_back(object->GetKey());
}
void ITownWorld::GetQuestItemLines(std::vector<CString>& out) {
  out.clear();
  // The server's player is preferred; the client's local player stands in where there is no server
  // player.
  CPlayer* player = ServerFirstPlayer();
  if (!player) player = g_WorldClient.GetLocalPlayer();
  if (!player) return;
  for (const CItemPtr& item : player->items)
    if (item && item->GetClassId() == 20) out.push_back(FormatItemLine(*item));
}
CString ITownWorld::ItemLineByName(const char* name) {
  CItemManager* items = g_WorldClient.GetItemManager();
  // The item is created just to have its line formatted, and an unknown name gives an empty line.
  CItemPtr item(items ? items->CreateItem(name) : nullptr);
  return item ? FormatItemLine(*item) : CString();
}
const SBriefingRecord* ITownWorld::FindBriefingRecord(const char* name) { return g_QuestDatabase.FindBriefing(name); }
bool ITownWorld::GetUnitPlace(int32_t key, Vec3& position, Vec3& axisY) {
  // The server unit is asked first, because staging moves that one; the client's unit serves where
  // the server has none. On false the outputs are untouched.
  CUnit* unit = ServerUnitOf(key);
  if (!unit) unit = g_WorldClient.GetUnit(key);
  if (!unit) return false;
  position = unit->m_Position;
  unit->GetAxisY(axisY);
  return true;
}
float ITownWorld::PrototypeValue(int32_t key, int which) {
  // The prototype's portrait size and height: the briefing talks from that
  // much further away and looks that much higher.
  CUnit* unit = ServerUnitOf(key);
  if (!unit) unit = g_WorldClient.GetUnit(key);
  const SUnitPrototype* prototype = unit ? unit->GetPrototype() : nullptr;
  if (!prototype) return 0;
  const float value = which == 0 ? prototype->portraitSize : prototype->portraitHeight;
  // A NaN or infinite value in the prototype would spread into the camera position worked out from
  // it, so it counts as 0.
  return std::isfinite(value) ? value : 0.0f;
}
bool ITownWorld::IsHumanMale(int32_t key) {
  CUnit* unit = g_WorldClient.GetUnit(key);
  const SUnitKind* kind = unit ? unit->GetKindRecord() : nullptr;
  return kind && kind->figureName == "unhuma";
}
void ITownWorld::PlaceUnit(int32_t key, const Vec3& position, const Vec3& facing) {
  CUnit* unit = ServerUnitOf(key);
  if (!unit || !unit->GetServer()) return;
  // Moved through the AI object grid rather than by writing the position, so that the grid and the
  // unit agree on where it stands.
  g_WorldServer.m_AIMap.Objects().MoveObject(unit, position);
  CQuaternion turn;
  // Only x and y of the facing count: the unit turns about the vertical and does not tilt.
  turn.SetYawFromDirection(facing.x, facing.y);
  unit->PlaceOrientation(turn);
  unit->MarkChanged(2);
  // The client's unit is turned here as well, so the shown figure does not depend on the server's
  // change arriving first.
  if (CUnit* shown = g_WorldClient.GetUnit(key)) shown->PlaceOrientation(turn);
  unit->GetServer()->ResetAction();
}
void ITownWorld::CommandMove(int32_t key, const Vec3& point, bool run) {
  if (CUnitServer* server = GetServerUnit(key)) server->ai.CommandMove(point, run ? 1 : 0, 0);
}
void ITownWorld::CommandTurn(int32_t key, const Vec3& point) {
  if (CUnitServer* server = GetServerUnit(key)) server->ai.CommandTurn(point, 0);
}
void ITownWorld::StopAction(int32_t key) {
  if (CUnitServer* server = GetServerUnit(key)) server->ai.StopAction();
}
void ITownWorld::SetUnitHidden(int32_t key, bool hidden) {
  // The sense is inverted: hiding passes 0 and showing passes 1.
  if (CUnit* unit = ServerUnitOf(key)) unit->SetHiddenFlag(hidden ? 0 : 1);
}
void ITownWorld::SetLips(int32_t key, bool moving) {
  CUnit* unit = g_WorldClient.GetUnit(key);
  // Lips belong to the client half of the unit, so nothing moves for a unit the client does not
  // hold.
  if (auto* half = unit ? dynamic_cast<CUnitClientSpecific*>(unit->GetUnitHalf()) : nullptr) half->SetLips(moving);
}
void ITownWorld::PlayAnimation(int32_t key, int32_t number) {
  // The number is cut to a byte. ResetAnimation passes 255 in this place to end a gesture, so 255
  // cannot serve as a gesture's number.
  if (CUnit* unit = ServerUnitOf(key)) unit->SetAnimation(255, uint8_t(number), 0, 0);
}
void ITownWorld::ResetAnimation(int32_t key) {
  CUnit* unit = ServerUnitOf(key);
  if (!unit) return;
  // The gesture the town put on the animation channel ends with the unit's
  // actions.
  unit->SetAnimation(255, 255, 0, 0);
  if (CUnitServer* server = unit->GetServer()) server->ResetAnimationState();
}
void ITownWorld::SetGestureCallback(int32_t key, bool on) {
  CUnitServer* server = GetServerUnit(key);
  if (!server) return;
  // The hook is shared by all server units; the member set on the next line decides which of them
  // call it.
  CUnitServer::animationEndHook = &CI3DScreenBase::GestureCallback;
  server->onAnimationEnd = on ? &CUnitServer::CallAnimationEndHook : nullptr;
}
bool ITownWorld::WalksInTown(int32_t key) {
  CUnit* unit = ServerUnitOf(key);
  // A unit without a server half cannot take orders, so it does not count as walking.
  return unit && unit->GetServer() && !(unit->m_Flags & CI3DScreenBase::kNoTownWalk);
}
bool ITownWorld::IsButtonHeld() { return g_Interface3D && g_Interface3D->m_pCaptured != nullptr; }

// --- the screen ---

namespace {

constexpr int32_t kTextureFormat = 3;
constexpr float kScale = 100.0f;
constexpr uint32_t kBodyColour = 0xA7D7E4;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int32_t kGameOverBase = 0x20000;
constexpr const char* kClickSound = "buttons\\base\\click1.wav";

// With no line break find_first_of gives npos, and substr then returns the whole text.
CString FirstLine(const CString& text) { return text.substr(0, text.find_first_of("\r\n")); }

// "b.<person>.<topic>" as its three parts; false for any other name.
bool SplitTopicVariable(const CString& name, CString& person, CString& topic) {
  const CStringArray parts = SplitAtDots(name);
  // "b.smith.news" gives "smith" and "news". With two or four parts the outputs are left
  // untouched.
  if (parts.size() != 3 || parts[0] != "b") return false;
  person = parts[1];
  topic = parts[2];
  return true;
}

// Searching backwards from position 0 can match only at the start, so this is a prefix test.
bool IsWorkshopTopic(const CString& topic) { return topic.rfind("constr", 0) == 0; }

int StricmpAscii(const CString& a, const CString& b) { return LowerAscii(a).compare(LowerAscii(b)); }

}  // namespace

CI3DScreenBase::CI3DScreenBase(CInterface3D* owner) : CI3DScreen(owner) {}

CI3DScreenBase::~CI3DScreenBase() = default;

void CI3DScreenBase::ReadPersonNames() {
  ITownWorld& world = TownWorld();
  m_PersonNames.clear();
  std::vector<CString> names;
  world.ListNamedTexts("pers *", names);
  // "pers " is five characters: "pers smith" is filed under the key of "smith", and a bare "pers "
  // is skipped. Only the first line of the text is the name.
  for (const CString& name : names)
    if (name.size() > 5) m_PersonNames[NameToKey(name.c_str() + 5)] = FirstLine(world.GetNamedText(name.c_str()));
}

void CI3DScreenBase::CreateLayout() {
  ITownWorld& world = TownWorld();
  m_LayoutRect = {0, 0, 800, 600};
  ScreenSession().TakeInterfaceBlock();
  // The zone may be missing from the table, so each use below has its own fallback.
  const SScenarioZone* zone = g_ScenarioTable.FindZone(world.GetPartyZone().c_str());
  ReadPersonNames();

  AddTexture("saveload", kTextureFormat);
  const auto panel = [this](float depth, float l, float t, float r, float b, uint32_t colour) {
    CI3DFigure* figure = AddFigure(nullptr);
    if (figure) {
      figure->BuildQuad(depth, kScale, l, t, r, b, 0, 0, 0, 0);
      MakeUntextured(figure, colour);
    }
    return figure;
  };
  const auto frame = [this](float depth, float l, float t, float r, float b) {
    CI3DFigure* figure = AddFigure(nullptr);
    if (figure) figure->BuildStrip(depth, kScale, l, t, r, b, 5, 2, 254, 180, 249);
    return figure;
  };
  // Panels 0 and 1 are the topic list's ground and frame, 2 and 3 the briefing's; Update shows
  // them in these pairs. Each frame lies 5 units outside its ground, as 195 to 605 around 200 to
  // 600.
  m_pPanels[0] = panel(20, 200, 430, 600, 570, 0x80000000u);
  m_pPanels[1] = frame(10, 195, 425, 605, 575);
  m_pPanels[2] = panel(20, 155, 416, 645, 580, 0xA0000000u);
  m_pPanels[3] = frame(20, 150, 411, 650, 585);

  m_pTopicSurface = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{200, 430, 600, 570}, CI3DSurface::kColorKey));
  m_pNameLabel = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{0, 0, 250, 30}, CI3DSurface::kColorKey));
  m_pTopicBar = static_cast<CI3DScrollBar*>(AddChild(new CI3DScrollBar(m_pOwner, 584, 440, 594, 560, 3, 0, 1)));
  m_pBriefingText = static_cast<CI3DScrollText*>(AddChild(new CI3DScrollText(m_pOwner, "", 165, 426, 635, 570, 10)));
  // Everything starts hidden; Update brings up what the current state needs.
  HideAll();

  m_State = kIdle;
  m_LeaveCheck = true;
  m_Leaving = false;
  m_ExitIndex = 0;
  // The leader is unknown until OnUnitAppeared sees the party's first hero. Until then clicks move
  // nobody and CheckLeave does nothing.
  m_pLeader = nullptr;
  m_LeaderKey = -1;

  // Read before the town sets its own value, since Close puts the saved one back.
  m_SavedBorderFade = world.GetBorderFade();
  world.SetBorderFade(4.0f);
  world.PlayTownMusic(zone ? zone->ostel.c_str() : "zediv");
  // A nonzero cage keeps the leader from walking on a click, and TalkTo then leaves his action
  // alone.
  m_Cage = zone ? zone->cage : 0;
  world.ResumeTerrainSounds();
  world.SetWeatherNone();

  AddHandler(new CI3DHandlerSystemKeys(m_pOwner));
  AddHandler(new CI3DHandlerNewCamera(m_pOwner));

  // Close reverses these camera settings: it sets kFixed again and clears the area limit and the
  // briefing flag.
  world.SetCameraFlags(0, CCamera::kFixed);
  if (zone && zone->restricted)
    world.SetCameraArea({zone->restriction[0], zone->restriction[1], 0}, zone->restriction[2]);
  world.SetCameraFlags(CCamera::kBriefing, 0);
  // No target for now; OnUnitAppeared points the camera at the leader.
  world.SetCameraTarget(-1);

  if (world.IsNetworkGame()) {
    m_pFaces = static_cast<CI3DBaseFaces*>(AddChild(new CI3DBaseFaces(m_pOwner)));
    // Fills the strip at once instead of waiting for the next change in the player list.
    OnPlayerListChanged(true);
  }
  std::vector<int32_t> keys;
  world.GetLocalObjectKeys(keys);
  // RefreshMarks sends marks to the people on this list. Heroes without a named key are left out,
  // and each key is kept once.
  m_NamedPeople.clear();
  for (int32_t key : keys)
    if (IsNamedKey(key) && std::find(m_NamedPeople.begin(), m_NamedPeople.end(), key) == m_NamedPeople.end())
      m_NamedPeople.push_back(key);
}

void CI3DScreenBase::HideAll() {
  for (CI3DFigure* figure : m_pPanels)
    if (figure) figure->m_Visible = 0;
  for (CI3DSurface* surface : {m_pTopicSurface, m_pNameLabel})
    if (surface) surface->SetVisible(false, false);
  if (m_pTopicBar) m_pTopicBar->SetVisible(0, true);
  if (m_pBriefingText) m_pBriefingText->SetVisible(0, true);
}

void CI3DScreenBase::Update() {
  CI3DScreen::Update();
  // All parts are hidden each frame and the state's own shown again, so code that changes m_State
  // need not tidy up the previous state's panels.
  HideAll();
  if (m_pNameLabel) m_pNameLabel->SetVisible(m_NameShown, false);
  // Steps before the switch, so the walking case below judges the walkers as they are in this
  // frame.
  StepWalkers();
  switch (m_State) {
    case kTopics: {
      for (int i : {0, 1})
        if (m_pPanels[i]) m_pPanels[i]->m_Visible = 1;
      if (m_pTopicSurface) m_pTopicSurface->SetVisible(true, false);
      m_pTopicBar->SetVisible(1, true);
      int position = 0;
      // The bar reports a position once it has changed, so the list is redrawn on a scroll and not
      // on each frame.
      if (m_pTopicBar->GetChangedPosition(position)) {
        m_FirstTopic = position;
        RedrawTopics();
      }
      break;
    }
    case kWalking:
    case kBriefing:
    case kEnding: {
      ITownWorld& world = TownWorld();
      if (m_State == kWalking) {
        // With no walkers at all nothing is waiting, and the briefing begins on this frame.
        const bool waiting = std::any_of(m_Walkers.begin(), m_Walkers.end(), [](const SWalker& w) { return w.wait; });
        if (!waiting) BeginBriefing();
        // This return and those below skip RefreshMarks and CheckLeave, so the party does not
        // leave the zone in the middle of a briefing.
        return;
      }
      for (int i : {2, 3})
        if (m_pPanels[i]) m_pPanels[i]->m_Visible = 1;
      m_pBriefingText->SetVisible(1, true);
      if (m_Voice >= 0 && world.IsVoicePlaying(m_Voice)) return;
      // The timer must fall below zero: from 1.0 with frames of 0.25, the fourth frame reaches 0
      // and still waits, and the fifth ends the phrase.
      if (m_Voice < 0) m_PhraseTimer -= world.FrameTime();
      // A finished voice or the phrase's time ends the phrase: the next one
      // runs, or the last speaker's lips rest.
      if (m_Voice < 0 && m_PhraseTimer >= 0) return;
      // Cleared before RunBriefing, so the finished voice's handle is not taken for that of the
      // next phrase.
      m_Voice = -1;
      if (m_State == kBriefing)
        RunBriefing(false);
      else if (m_Speaking >= 0)
        world.SetLips(m_Speaking, false);
      return;
    }
    default: break;
  }
  RefreshMarks();
  CheckLeave();
}

void CI3DScreenBase::RefreshMarks() {
  ITownWorld& world = TownWorld();
  CGlobalVarTable vars;
  world.GetPartyVarsByPrefix("b.", vars);
  std::vector<int32_t> news;
  vars.ForEach([&](const auto& name, float value) {
    CString person, topic;
    // A variable at 1 marks its person as having news. Workshop topics do not count, although
    // BuildTopics lists them.
    if (value == 1 && SplitTopicVariable(CString(name), person, topic) && !IsWorkshopTopic(topic))
      news.push_back(NameToKey(person.c_str()));
  });
  // Every listed person with a client unit gets a flag, 1 for news and 2 for none, so a mark also
  // goes away once its topic is done.
  for (int32_t key : m_NamedPeople)
    if (world.GetClientUnit(key))
      world.SendUnitFlag(std::find(news.begin(), news.end(), key) != news.end() ? 1 : 2, key);
}

bool CI3DScreenBase::IsExitOpen() {
  ITownWorld& world = TownWorld();
  const CString target = world.GetExitTargetName(m_ExitIndex);
  // An exit is closed when its target is named "none" or when the party variable "z." plus the
  // target stands at 1.
  return target != "none" && world.GetPartyVar(("z." + target).c_str()) != 1;
}

void CI3DScreenBase::CheckLeave() {
  ITownWorld& world = TownWorld();
  CParty* party = world.GetParty();
  // Without a party or a leader there is nobody whose place in the exit could be tested.
  if (!m_LeaveCheck || !party || party->m_Personages.empty() || !m_pLeader) return;
  if (!IsExitOpen()) return;
  // One leave while the leader stays in the exit: the zone changes some
  // frames later, and a leave refused is tried again only on a new entry.
  if (!world.ClientQuery({m_LeaderKey}, m_ExitIndex)) {
    // The leader is outside the exit, so the next entry may send a leave again.
    m_Leaving = false;
    return;
  }
  if (m_Leaving) return;
  // Set before the call, so later frames in the exit do not repeat the request. OnChildClosed
  // tests the same flag.
  m_Leaving = true;
  // No frame is presented between the town and the next screen.
  g_InterfaceActive = 0;
  world.LeaveGame(m_ExitIndex);
}

bool CI3DScreenBase::Draw() {
  // The world goes first, so that the interface is drawn over it.
  TownWorld().DrawWorld();
  // Hover effects follow the moving scene while the mouse rests.
  OnMouseMove(0, m_pOwner->m_CursorX, m_pOwner->m_CursorY);
  return CI3DScreen::Draw();
}

void CI3DScreenBase::Close() {
  ITownWorld& world = TownWorld();
  // Undoes what CreateLayout changed outside this screen: the border fade, the sounds and the
  // camera flags.
  world.SetBorderFade(m_SavedBorderFade);
  world.StopVoice(m_Voice);
  m_Voice = -1;
  world.StopSounds();
  world.SetCameraFlags(CCamera::kFixed, CCamera::kAreaLimit | CCamera::kBriefing);
  RemovePictures();
  // The list is simply emptied; the screen does not delete the units it points to.
  m_Units.clear();
  m_pLeader = nullptr;
}

void CI3DScreenBase::SaveState() { ScreenSession().WriteInterfaceWord(0); }

CString CI3DScreenBase::DescribeForScript() {
  CString about = "state " + std::to_string(m_State);
  if (m_State == kTopics) {
    about += " topics";
    const char* separator = " ";
    for (const CString& topic : m_Topics) {
      about += separator + topic + "=" + GetTopicTitle(topic);
      separator = "; ";
    }
  }
  // A network game's faces strip, the local player first, and the party's goods.
  if (m_pFaces) {
    about += " faces " + std::to_string(m_pFaces->FaceCount());
    const char* separator = ": ";
    for (const STownPerson& person : m_pFaces->Players()) {
      about += separator + person.name + " status " + std::to_string(person.status);
      if (person.weOffer) about += " offer-ours";
      if (person.theyOffer) about += " offer-theirs";
      separator = ", ";
    }
    if (const CParty* party = TownWorld().GetParty()) about += "; party " + DescribeGoodsForScript(*party) + ";";
  }
  // The part below strips m_Text to plain words: "Hello\r\n\r\nGo" becomes " text Hello / Go",
  // with the empty line dropped.
  if (m_Text.empty()) return about;
  about += " text";
  CString line;
  for (size_t i = 0; i < m_Text.size(); ++i) {
    const char c = m_Text[i];
    if (c == '\x07' && i + 1 < m_Text.size() && m_Text[i + 1] == 'C') {
      // A colour: the letter, three bytes and the space after them.
      i += 4;
      // i now stands on the last colour byte. The space is stepped over if there is one, and the
      // loop's own increment moves past whichever came last. A code cut off at the end just ends
      // the loop.
      if (i + 1 < m_Text.size() && m_Text[i + 1] == ' ') ++i;
    } else if (c == '\n') {
      if (!line.empty()) about += " " + line + " /";
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) about += " " + line;
  return about;
}

void CI3DScreenBase::OnChildClosed(int result) {
  ITownWorld& world = TownWorld();
  switch (uint32_t(result)) {
    case 0x10001:
      // CheckLeave may already have asked to leave, and the flag keeps this to one request.
      if (!m_Leaving) {
        m_Leaving = true;
        world.LeaveGame(m_ExitIndex);
      }
      break;
    default: AnswerGameOverBox(m_pOwner, world, result); break;
  }
  if (world.IsNetworkGame()) OnPlayerListChanged(true);
}

void CI3DScreenBase::OnPlayerListChanged(bool changed) {
  // The strip exists only in a network game, so the pointer is tested as well as the flag.
  if (changed && m_pFaces && TownWorld().IsNetworkGame()) m_pFaces->Rebuild();
}

void CI3DScreenBase::OnGameOver(int, const char* title, const char* body) {
  PlayInterfaceSound("buttons\\gameover.wav", false);
  m_pOwner->PushScreen(
      new CI3DScreenMessageBox(m_pOwner, title && *title ? title : "game_over", body && *body ? body : "game_over_msg",
                               kGameOverBase, CI3DScreenMessageBox::kOkButton | CI3DScreenMessageBox::kCancelButton, 1),
      true, true);
}

void CI3DScreenBase::OnUnitAppeared(CUnit* unit) {
  ITownWorld& world = TownWorld();
  CParty* party = world.GetParty();
  if (!unit || !party || party->m_Personages.empty()) return;
  const auto order = [party](const CUnit* u) -> int {
    for (size_t i = 0; i < party->m_Personages.size(); ++i)
      if (party->m_Personages[i].unitKey == u->GetKey()) return int(i);
    return -1;
  };
  // The hero's place in the party, or -1 for anyone else.
  const int index = order(unit);
  if (std::find(m_Units.begin(), m_Units.end(), unit) == m_Units.end()) {
    if (index < 0) {
      m_Units.push_back(unit);
    } else {
      // Party units stand first, in party order, and others follow as they came. With party A, B,
      // C and arrivals C, X, A, B the list grows C; C X; A C X; A B C X.
      auto at = std::find_if(m_Units.begin(), m_Units.end(), [&](const CUnit* u) {
        const int other = order(u);
        return other < 0 || other > index;
      });
      m_Units.insert(at, unit);
    }
  }
  // Only the party's first hero becomes leader. This part runs even if the unit was already
  // listed, so a repeated appearance selects him again.
  if (index != 0) return;
  m_pLeader = unit;
  m_LeaderKey = unit->GetKey();
  world.SelectObject(unit);
  world.SetCameraTarget(m_LeaderKey);
  CGlobalVarTable vars;
  const CString zone = world.GetPartyZone();
  world.GetPartyVarsByPrefix(("b." + zone).c_str(), vars);
  CString found;
  vars.ForEach([&](const auto& name, float value) {
    CString person, topic;
    // The prefix also matches longer names: for zone "z1" it lets "b.z10.intro" through, so the
    // person part is compared in full. The first match is kept.
    if (found.empty() && value == 1 && SplitTopicVariable(CString(name), person, topic) && person == zone)
      found = topic;
  });
  // Must follow the setting of m_pLeader, since OpenTopic gives up without a leader.
  if (!found.empty()) StartBriefing(found.c_str());
}

void CI3DScreenBase::OnUnitDisappeared(CUnit* unit) {
  if (unit == m_pLeader) {
    // The pointer must not outlive the unit; with it cleared, OpenTopic and CheckLeave stop at
    // their first tests.
    m_pLeader = nullptr;
    m_LeaderKey = -1;
  }
  std::erase(m_Units, unit);
}

void CI3DScreenBase::StartBriefing(const char* name) {
  m_PendingTopic = name ? name : "";
  // OpenTopic takes this flag back when it finds no leader or no partner.
  m_StartedByGame = true;
  OpenTopic(true, true);
}

bool CI3DScreenBase::IsPersonTalkable(const CUnit* unit) const {
  CUnitServer* server = unit ? TownWorld().GetServerUnit(unit->GetKey()) : nullptr;
  // The answer comes from the orders on the server side, so a unit without a server half cannot be
  // talked to.
  if (!server) return false;
  // Standing or holding, with nothing queued behind.
  return (server->order.state == kCmdStand || server->order.state == kCmdHold) && server->next.state == kCmdNone;
}

// --- input ---

void CI3DScreenBase::OnLButtonDown(uint32_t keys, int x, int y) {
  // While a player is being picked, clicks go to the faces alone and the town below does not
  // react.
  if (m_PickMode) {
    if (m_pFaces) m_pFaces->OnLButtonDown(keys, x, y);
    return;
  }
  // The base class gets the click first; m_Handled then tells whether one of its children used it.
  if ((CI3DScreen::OnLButtonDown(keys, x, y), m_Handled)) return;
  ITownWorld& world = TownWorld();
  switch (m_State) {
    case kIdle: {
      CUnit* unit = world.FindUnitAt(x, y);
      if (unit && !unit->IsDead()) {
        // A living person who is busy swallows the click. A dead one does not reach this test, and
        // the click becomes a walk to that spot.
        if (!IsPersonTalkable(unit)) return;
        PlayInterfaceSound(kClickSound, false);
        TalkTo(unit);
        return;
      }
      if (m_Cage || !m_pLeader) return;
      if (!world.WalksInTown(m_LeaderKey)) return;
      // The double click flag makes him run; OnLButtonDblClk raises it around its own call.
      world.CommandMove(m_LeaderKey, world.PickScreenPoint(x, y), m_pOwner->m_LeftDoubleClick != 0);
      return;
    }
    case kTopics: {
      // Turns a hotspot index into a visible row. With the first row's hotspot at 0, hotspot 2 and
      // m_FirstTopic at 3, the sixth topic (index 5) is chosen. Rows past the end of a short list
      // are ignored.
      const int row = HotspotAt(x, y) - m_TopicHotspots;
      if (m_TopicHotspots >= 0 && row >= 0 && row < kTopicRows && m_FirstTopic + row < int(m_Topics.size()))
        ChooseTopic(row);
      return;
    }
    case kBriefing:
      PlayInterfaceSound(kClickSound, false);
      RunBriefing(false);
      return;
    case kEnding:
      PlayInterfaceSound(kClickSound, false);
      EndBriefing();
      return;
    default: return;
  }
}

void CI3DScreenBase::OnLButtonDblClk(uint32_t keys, int x, int y) {
  if (m_PickMode || m_State != kIdle) return;
  ITownWorld& world = TownWorld();
  CUnit* unit = world.FindUnitAt(x, y);
  if (unit && !unit->IsDead()) {
    const bool walking =
        std::any_of(m_Walkers.begin(), m_Walkers.end(), [unit](const SWalker& w) { return w.key == unit->GetKey(); });
    // A person who is still walking to a place ignores the double click; otherwise it counts as a
    // plain click.
    if (!walking) OnLButtonDown(keys, x, y);
    return;
  }
  m_pOwner->m_LeftDoubleClick = 1;
  OnLButtonDown(keys, x, y);
  // Lowered again at once, or the next single click would also make the leader run.
  m_pOwner->m_LeftDoubleClick = 0;
}

void CI3DScreenBase::OnMouseMove(uint32_t keys, int x, int y) {
  ITownWorld& world = TownWorld();
  if (m_PickMode) {
    m_pOwner->Host().SetCursorShape(kCursorPick);
    if (m_pFaces) m_pFaces->OnMouseMove(keys, x, y);
    return;
  }
  if ((CI3DScreen::OnMouseMove(keys, x, y), m_Handled)) return;
  // The cursor and name label are reset on each move, and the code below sets them again where
  // they apply. Draw repeats the move each frame, so this also clears them when a person walks out
  // from under the mouse.
  m_pOwner->Host().SetCursorShape(0);
  m_NameShown = false;
  switch (m_State) {
    case kTopics: {
      const int row = m_TopicHotspots >= 0 ? HotspotAt(x, y) - m_TopicHotspots : -1;
      const int hover =
          row >= 0 && row < kTopicRows && m_FirstTopic + row < int(m_Topics.size()) ? m_FirstTopic + row : -1;
      // Redrawn only on a change, because Draw calls this handler every frame.
      if (hover != m_HoverTopic) {
        m_HoverTopic = hover;
        RedrawTopics();
      }
      return;
    }
    case kBriefing: m_pOwner->Host().SetCursorShape(kCursorTalk); return;
    case kIdle: break;
    default: return;
  }
  if (world.IsButtonHeld()) return;
  CUnit* unit = world.FindUnitAt(x, y);
  if (!unit || unit->IsDead()) {
    int32_t exit = -1;
    if (world.HitZoneExit(world.PickScreenPoint(x, y), &exit) && IsExitOpen())
      m_pOwner->Host().SetCursorShape(kCursorExit);
    return;
  }
  if (!IsPersonTalkable(unit) || (world.IsNetworkGame() && unit == m_pLeader)) return;
  // Overwrites m_Topics with the hovered person's topics. That disturbs no open list, since this
  // point is reached only in the idle state.
  BuildTopics(unit->GetKey());
  if (!m_Topics.empty()) m_pOwner->Host().SetCursorShape(kCursorTalk);
  const auto name = m_PersonNames.find(unit->GetKey());
  if (name == m_PersonNames.end() || !m_pNameLabel) return;
  int lx = x, ly = y;
  m_pOwner->ScreenToLayout(lx, ly);
  // The label is 250 wide, so 125 to the left centres it on the cursor, 20 above.
  m_pNameLabel->MoveTo(lx - 125, ly - 20);
  m_pNameLabel->Clear();
  m_pNameLabel->DrawText(name->second.c_str(), {0, 0, 250, 30}, 1, kBodyColour, plat::kTextCenter, true);
  m_NameShown = true;
  m_pNameLabel->SetVisible(true, false);
}

bool CI3DScreenBase::HandleBriefingKey(int key) {
  const bool escape = key == 27;
  const bool space = key == 32;
  if (!escape && !space) return false;
  switch (m_State) {
    // The pending topic is staged once more, now immediately. Places are not remembered this time,
    // as the first staging was already asked to do so.
    case kWalking: OpenTopic(true, false); return true;
    case kBriefing:
      PlayInterfaceSound(kClickSound, false);
      // Space moves on by one step. Escape repeats until the state changes, with a limit of 100000
      // steps so that a script which does not end cannot hang the game.
      if (space) {
        RunBriefing(false);
      } else {
        // The rest runs at once: no voices, the camera only for the last phrase.
        for (int guard = 0; m_State == kBriefing && guard < 100000; ++guard) RunBriefing(true);
      }
      return true;
    case kEnding:
      PlayInterfaceSound(kClickSound, false);
      EndBriefing();
      return true;
    default: return false;
  }
}

void CI3DScreenBase::OnKeyDown(int key, int repeat, int flags) {
  ITownWorld& world = TownWorld();
  if (m_PickMode) {
    if (key == 27) m_PickMode = 0;
    return;
  }
  if ((CI3DScreen::OnKeyDown(key, repeat, flags), m_Handled)) return;
  // Assumed handled from here on; the branches that do not use the key set it back to 0.
  m_Handled = 1;
  if (key == 13 && world.IsNetworkGame()) {
    m_pOwner->ActivateChat();
    return;
  }
  // Enter acts as Escape during a briefing. In a network game it has already opened the chat above
  // and does not get this far.
  if (key == 13 && (m_State == kBriefing || m_State == kEnding)) key = 27;
  if (key == 8 && world.IsNetworkGame()) {
    m_pOwner->ClearChat();
    return;
  }
  if (key == 27 && m_State == kIdle) {
    m_pOwner->PushScreen(new CI3DScreenEscapeMenu(m_pOwner), true, true);
    return;
  }
  if (key == 27 && m_State == kTopics) {
    // The rows' hotspots go with the list, and -1 tells the mouse handlers that there are none.
    DeleteHotspots();
    m_TopicHotspots = -1;
    m_State = kIdle;
    return;
  }
  if (HandleBriefingKey(key)) return;
  if (m_State != kIdle) {
    m_Handled = 0;
    return;
  }
  // The action is looked up by the low nine bits of flags, not by key.
  switch (m_pOwner->Host().KeyAction(flags & 0x1FF)) {
    case kObjectivesKey: PushObjectives(); break;
    case kFollowKey: world.SetCameraTarget(m_LeaderKey); break;
    case kQuickSaveKey: world.SaveGame("saveq", false); break;
    case kQuickLoadKey: world.LoadGame("saveq"); break;
    default: m_Handled = 0; break;
  }
}

void CI3DScreenBase::PushObjectives() {
  ITownWorld& world = TownWorld();
  const CString zone = world.GetPartyZone();
  const SScenarioZone* here = g_ScenarioTable.FindZone(zone.c_str());
  const bool network = world.IsNetworkGame();
  CGlobalVarTable vars;
  world.GetPartyVarsByPrefix("q.", vars);
  bool any = false;
  vars.ForEach([&](const auto& name, float value) {
    const CStringArray parts = SplitAtDots(CString(name));
    // One match is enough. ForEach runs on over the remaining variables, so they are passed over
    // here.
    if (any || value != 1 || parts.size() != 3) return;
    const SScenarioZone* of = g_ScenarioTable.FindZone(parts[1].c_str());
    // Alone, the quest's zone must share its ostel with the party's zone: "q.z3.wolf" at 1 counts
    // in z1 if both name the same ostel. In a network game any active quest will do.
    any = network || (of && here && LowerAscii(of->ostel) == LowerAscii(here->ostel));
  });
  if (!any) return;
  auto* objectives = new CI3DScreenObjectives(m_pOwner);
  objectives->Setup(zone.c_str(), nullptr, 0, 1);
  m_pOwner->PushScreen(objectives, true, true);
}

// --- topics ---

void CI3DScreenBase::BuildTopics(int32_t key) {
  ITownWorld& world = TownWorld();
  CGlobalVarTable vars;
  world.GetPartyVarsByPrefix("b.", vars);
  CStringArray briefings;
  // Kept apart so that it can be put last. If several workshop topics are active, the last one met
  // is the one listed.
  CString workshop;
  vars.ForEach([&](const auto& name, float value) {
    CString person, topic;
    if (value != 1 || !SplitTopicVariable(CString(name), person, topic) || NameToKey(person.c_str()) != key) return;
    if (IsWorkshopTopic(topic))
      workshop = topic;
    else
      briefings.push_back(topic);
  });
  // In a network game the topics are sorted without regard to case; otherwise they stay in the
  // order of the variable table.
  if (world.IsNetworkGame())
    std::stable_sort(briefings.begin(), briefings.end(),
                     [](const CString& a, const CString& b) { return StricmpAscii(a, b) < 0; });
  if (!workshop.empty()) briefings.push_back(workshop);
  m_Topics = std::move(briefings);
}

void CI3DScreenBase::TalkTo(CUnit* unit) {
  BuildTopics(unit->GetKey());
  // Checked before "goodbye" is added, so a person with nothing to say opens no list.
  if (m_Topics.empty()) {
    m_State = kIdle;
    return;
  }
  if (!m_Cage && m_pLeader) TownWorld().StopAction(m_LeaderKey);
  DeleteHotspots();
  // The index of the first row's hotspot, from which the mouse handlers count rows.
  m_TopicHotspots = int32_t(m_Hotspots.size());
  for (int k = 0; k < kTopicRows; ++k) AddHotspot()->SetRect(210, 440 + 24 * k, 570, 464 + 24 * k);
  m_Topics.push_back("goodbye");
  // The range is the number of topics that do not fit: 0 when all fit, 2 with two more topics than
  // rows.
  m_pTopicBar->SetRange(m_Topics.size() <= size_t(kTopicRows) ? 0 : int(m_Topics.size()) - kTopicRows);
  m_pTopicBar->SetPosition(0);
  int ignored = 0;
  // The change made by SetPosition is read and dropped here, so the next Update does not take it
  // for a scroll by the player.
  m_pTopicBar->GetChangedPosition(ignored);
  m_FirstTopic = 0;
  m_HoverTopic = -1;
  RedrawTopics();
  m_State = kTopics;
}

CString CI3DScreenBase::GetTopicTitle(const CString& topic) const {
  // Workshop topics carry a number but share one text, "briefing constr"; the others have a text
  // each, looked up in lower case.
  const CString name = IsWorkshopTopic(topic) ? CString("constr") : LowerAscii(topic);
  return FirstLine(TownWorld().GetNamedText(("briefing " + name).c_str()));
}

void CI3DScreenBase::RedrawTopics() {
  if (!m_pTopicSurface) return;
  m_pTopicSurface->Clear();
  CString prefix;
  FindInterfaceText("topic_prefix", prefix);
  for (int k = 0; k < kTopicRows && m_FirstTopic + k < int(m_Topics.size()); ++k) {
    const int index = m_FirstTopic + k;
    const CString line = prefix + " " + GetTopicTitle(m_Topics[size_t(index)]);
    // The surface starts at layout y 430, so row 0's text begins at 442, inside its hotspot from
    // 440 to 464. Both step by 24 and must be changed together.
    m_pTopicSurface->DrawText(line.c_str(), {15, 12 + 24 * k, 380, 34 + 24 * k}, 1,
                              index == m_HoverTopic ? kWhite : kBodyColour, plat::kTextLeft, true);
  }
}

void CI3DScreenBase::ChooseTopic(int row) {
  PlayInterfaceSound(kClickSound, false);
  // The row must already be checked against the list, as OnLButtonDown does, because it is used as
  // an index directly.
  m_PendingTopic = m_Topics[size_t(m_FirstTopic + row)];
  DeleteHotspots();
  m_TopicHotspots = -1;
  OpenTopic(false, true);
}

int32_t CI3DScreenBase::WorkshopNumber(const CString& topic) {
  // The digits start after seven characters and may be nine at most. The largest number,
  // 999999999, fits in 32 bits, so the sum below cannot overflow.
  if (topic.size() <= 7 || topic.size() > 7 + 9) return -1;
  int32_t number = 0;
  for (size_t i = 7; i < topic.size(); ++i) {
    if (topic[i] < '0' || topic[i] > '9') return -1;
    number = number * 10 + (topic[i] - '0');
  }
  return number;
}

void CI3DScreenBase::OpenTopic(bool immediate, bool rememberPlaces) {
  if (!m_pLeader) {
    m_State = kIdle;
    m_StartedByGame = false;
    return;
  }
  if (m_PendingTopic == "goodbye") {
    m_State = kIdle;
    return;
  }
  if (IsWorkshopTopic(m_PendingTopic)) {
    const int32_t number = WorkshopNumber(m_PendingTopic);
    if (number >= 0 && g_PartyRoster.FindShop(number)) {
      // The shop's number is stored before the zone is requested. A malformed number or an unknown
      // shop just returns to the idle state.
      ScreenSession().SetConstructorVariable(float(number));
      ScreenSession().SendEnterZone(5);
    }
    m_State = kIdle;
    return;
  }
  ITownWorld& world = TownWorld();
  // Staging: the partners named by the script's "#show" lines.
  m_Partner[0] = m_Partner[1] = -1;
  const CString script = world.GetNamedText(("briefing " + LowerAscii(m_PendingTopic)).c_str());
  if (script.empty()) {
    m_State = kIdle;
    return;
  }
  m_Script.clear();
  for (size_t start = 0; start < script.size();) {
    size_t end = script.find_first_of("\r\n", start);
    if (end == CString::npos) end = script.size();
    m_Script.push_back(script.substr(start, end - start));
    // A "\r\n" pair counts as one break: in "a\r\nb" end moves from 1 to 2 and the next line
    // starts at 3. Blank lines are kept as empty entries.
    if (end < script.size() && script[end] == '\r' && end + 1 < script.size() && script[end + 1] == '\n') ++end;
    start = end + 1;
  }
  for (const CString& line : m_Script) {
    if (line.rfind("#show", 0) != 0 || line.rfind("##", 0) == 0) continue;
    const CStringArray fields = SplitFields(line);
    // The first field must be exactly "#show"; the prefix test above would let a longer word
    // through.
    if (fields.size() < 2 || fields[0] != "#show") continue;
    const int32_t key = NameToKey(fields[1].c_str());
    // The leader takes part anyway, and someone without a client unit cannot be staged, so neither
    // counts as a partner.
    if (key == m_LeaderKey || !world.GetClientUnit(key)) continue;
    // The first two different people become the partners. Repeats and further names change
    // nothing.
    if (m_Partner[0] < 0)
      m_Partner[0] = key;
    else if (m_Partner[1] < 0 && key != m_Partner[0])
      m_Partner[1] = key;
  }
  // A briefing needs at least one partner besides the leader; without one the topic is dropped and
  // the town goes on.
  if (m_Partner[0] < 0) {
    m_State = kIdle;
    m_StartedByGame = false;
    return;
  }
  StageBriefing(immediate, rememberPlaces);
}
