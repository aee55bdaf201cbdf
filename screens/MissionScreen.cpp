/*
 * Runs the in-mission screen: builds its panels, keeps the list of party units and turns mouse,
 * keys and session events into orders. The IMissionWorld half forwards the screen's requests to
 * the session, client world and chat globals, and SetMissionWorld can put another world in its
 * place. Clicks reach the panels first; then OnWorldClick weighs the modifier keys and the pending
 * action and sends an order through CPlayerClient. Selection lives in the kSelected flag of the
 * units themselves, so faces and panels must be refreshed after it changes. SaveState and the next
 * CreateLayout pass state through g_InterfaceBlock.
 */
#include "screens/MissionScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "foundation/BaseManager.h"
#include "foundation/GameSettings.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "foundation/MemorySave.h"
#include "foundation/StringUtils.h"
#include "foundation/TextManager.h"
#include "interface/I3DCursor.h"
#include "interface/I3DHandlers.h"
#include "interface/I3DScrollText.h"
#include "interface/Interface3D.h"
#include "net/ChatClient.h"
#include "net/Party.h"
#include "net/SessionObjects.h"
#include "net/Player.h"
#include "objects/LockInfo.h"
#include "objects/MapObject.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitAcks.h"
#include "objects/AckDatabase.h"
#include "render/Camera.h"
#include "render/Light.h"
#include "rules/Item.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "screens/EscapeMenu.h"
#include "screens/MessageBox.h"
#include "screens/MissionPanels.h"
#include "screens/SaveFolders.h"
#include "screens/SaveLoad.h"
#include "screens/ScreenSession.h"
#include "screens/ZoneAnswers.h"
#include "world/GameSession.h"
#include "world/WorldClient.h"
#include "world/ScenarioTable.h"

// --- the worlds as the screen sees them ---

void (*g_SetMissionTickLength)(int32_t milliseconds) = nullptr;
// While false, Draw leaves out the child panels but still draws the world and runs the hover, and
// it reports success.
bool g_MissionPanelsShown = true;

namespace {

// The camera's fixed-point flag: set, it ignores its look-at point.
constexpr uint32_t kCameraFixedPoint = 0x40;

IMissionWorld g_DefaultMissionWorld;
// Null means that MissionWorld falls back to the default world above.
IMissionWorld* g_MissionWorld = nullptr;

// Gives null both when there is no local player and when its specific half is not a CPlayerClient,
// so callers test one pointer for both cases.
CPlayerClient* LocalClientHalf() {
  CPlayer* player = g_WorldClient.GetLocalPlayer();
  return player ? dynamic_cast<CPlayerClient*>(player->GetSpecific()) : nullptr;
}

}  // namespace

// Passing null goes back to the default world. The pointer is merely stored and not deleted here,
// so the given world must outlive its use.
void SetMissionWorld(IMissionWorld* world) { g_MissionWorld = world; }
IMissionWorld& MissionWorld() { return g_MissionWorld ? *g_MissionWorld : g_DefaultMissionWorld; }

bool IMissionWorld::IsNetworkGame() { return g_GameSession.IsNetworkGame(); }
bool IMissionWorld::IsSinglePlayerServer() { return g_GameSession.GetServerGameKind() == 1; }
CPlayerClient* IMissionWorld::GetPlayerClient() { return LocalClientHalf(); }
// Units win over other objects: the general lookup runs when no unit is picked at the pixel. The
// result may still be null.
CMapObject* IMissionWorld::PickObjectAt(int x, int y) {
  if (CMapObject* unit = g_WorldClient.PickUnit(x, y)) return unit;
  return g_WorldClient.FindObjectAt(x, y);
}
CMapObject* IMissionWorld::FindObjectAt(int x, int y) { return g_WorldClient.FindObjectAt(x, y); }
Vec3 IMissionWorld::PickScreenPoint(int x, int y) { return g_WorldClient.PickGroundPoint(float(x), float(y)); }
void IMissionWorld::CollectObjectsInRect(const SI3DRect& rect, std::vector<CMapObject*>& out) {
  // The client world takes the rectangle as four plain numbers in the order left, top, right,
  // bottom.
  const int32_t corners[4] = {rect.left, rect.top, rect.right, rect.bottom};
  g_WorldClient.CollectPickedObjects(corners, out);
}
int IMissionWorld::HitZoneExit(const Vec3& point, int32_t* index) { return g_GameSession.HitZoneExit(point, index); }
CString IMissionWorld::GetExitTargetName(int32_t index) { return g_GameSession.GetExitTargetName(index); }
float IMissionWorld::GetPartyVar(const char* name) { return g_GameSession.GetPartyVar(name); }
CParty* IMissionWorld::GetParty() { return g_GameSession.GetParty(); }
int IMissionWorld::ClientQuery(const std::vector<int32_t>& unitIds, int32_t exitIndex) {
  // The list of units found inside is required by the call and dropped here; callers get just the
  // result code.
  std::vector<int32_t> inside;
  return g_GameSession.ClientQuery(unitIds, exitIndex, inside);
}
CUnit* IMissionWorld::GetClientUnit(int32_t id) { return g_WorldClient.GetUnit(id); }
bool IMissionWorld::IsClientPaused() { return g_GameSession.IsClientPaused(); }
void IMissionWorld::RequestPause(bool paused) { g_GameSession.SendPlayerFlag(paused ? 1 : 0); }
void IMissionWorld::SetPaused(bool paused) { g_GameSession.SetPaused(paused ? 1 : 0); }
void IMissionWorld::SelectObject(CMapObject* object) { g_WorldClient.MarkObjectVisible(object); }
void IMissionWorld::ClearSelection() { g_WorldClient.RemoveVisibleObject(nullptr); }
void IMissionWorld::SetCameraTarget(int32_t key) {
  if (CCamera* camera = g_WorldClient.GetCamera()) camera->SetTargetKey(key);
}
// Without a camera the answer is -1, the same key LookAtGround sets to let go of a followed unit.
int32_t IMissionWorld::GetFollowedKey() {
  CCamera* camera = g_WorldClient.GetCamera();
  return camera ? camera->GetTargetKey() : -1;
}
namespace {

// Linear search by person number, not by hero key. Null without a chat client or when nobody has
// the number, which the two name getters below turn into an empty string.
const CChatPerson* SessionPerson(int32_t playerId) {
  if (!g_pChatClient) return nullptr;
  for (const CPtr<CChatPerson>& person : g_pChatClient->m_Persons)
    if (person && person->m_PersonNumber == playerId) return person.Get();
  return nullptr;
}

}  // namespace

CString IMissionWorld::GetPlayerName(int32_t playerId) {
  const CChatPerson* person = SessionPerson(playerId);
  return person ? person->m_PlayerName : CString();
}
CString IMissionWorld::GetPlayerHero(int32_t playerId) {
  const CChatPerson* person = SessionPerson(playerId);
  return person ? person->m_HeroName : CString();
}
// CreateLayout clears the flag so the camera obeys its look-at point during play, and Close sets
// it again. The other flag bits are left as they are.
void IMissionWorld::SetCameraFixedPoint(bool fixed) {
  if (CCamera* camera = g_WorldClient.GetCamera()) {
    if (fixed)
      camera->m_Flags |= kCameraFixedPoint;
    else
      camera->m_Flags &= ~kCameraFixedPoint;
  }
}
void IMissionWorld::DrawWorld() {
  g_GameSession.DrawWorld();
  // The interface draws over the world: nothing of it may hide behind the
  // world's depths. A failure is fatal in the device.
  if (g_Interface3D)
    if (CDXDirect3D* device = g_Interface3D->GetDevice()) device->Clear(0, nullptr, plat::kClearZBuffer, 0, 1.0f, 0);
}
void IMissionWorld::StopSounds() {
  g_GameSession.StopAllSounds(1);
  g_GameSession.StopTerrainSounds();
}
void IMissionWorld::ResumeTerrainSounds() { g_GameSession.ResumeTerrainSounds(); }
void IMissionWorld::LeaveGame(int32_t exit) { g_GameSession.LeaveGame(exit); }
void IMissionWorld::ReturnToMainMenu() {
  g_GameSession.CloseNetwork();
  g_GameSession.RequestMainMenu();
}
bool IMissionWorld::SaveGame(const char* folder, bool presentFirst) { return SaveGameToFolder(folder, presentFirst); }
void IMissionWorld::LoadGame(const char* folder) { LoadGameFromFolder(folder); }
bool IMissionWorld::IsAutosaveOn() { return g_GameSettings.m_Autosave != 0; }
// Stores the selection in the hero's screenFlag on the server's first player. OnUnitAppeared reads
// that field from a party roster to select a unit again when it appears. An id with no personage
// is ignored.
void IMissionWorld::WriteServerSelection(int32_t unitId, uint8_t selected) {
  CPlayer* player = ServerFirstPlayer();
  if (!player) return;
  if (CPersonage* hero = player->m_Party.FindPersonageByUnit(unitId)) hero->screenFlag = selected;
}
CString IMissionWorld::GetNamedText(const char* name) {
  CTextManager* texts = g_GameSession.GetQuestRegistry();
  int size = 0;
  const char* entry = texts ? texts->GetEntry(name, &size) : nullptr;
  // The string is built from the reported size rather than up to a terminator. A missing entry and
  // one of size zero both give an empty string.
  return entry && size > 0 ? CString(entry, size_t(size)) : CString();
}
// The two lists hold different kinds of number: present gets the unit keys of heroes that exist in
// the world, others gets the person numbers of people without such a unit. The value own stays -1
// until the local person's hero is there.
void IMissionWorld::GetSessionHeroes(std::vector<int32_t>& present, std::vector<int32_t>& others, int32_t& own) {
  present.clear();
  others.clear();
  own = -1;
  if (!g_pChatClient) return;
  const CChatPerson* self = g_pChatClient->GetOwnPerson();
  for (const CPtr<CChatPerson>& person : g_pChatClient->m_Persons) {
    if (!person) continue;
    // A person counts as present only once the hero key is valid and its unit exists in the client
    // world; until then he is listed by number among the others.
    if (person->m_HeroKey < 0 || !g_WorldClient.GetUnit(person->m_HeroKey)) {
      others.push_back(person->m_PersonNumber);
      continue;
    }
    present.push_back(person->m_HeroKey);
    if (person.Get() == self) own = person->m_HeroKey;
  }
}
void IMissionWorld::GetPlayerItems(std::vector<CItem*>& out) {
  out.clear();
  if (CPlayer* player = g_WorldClient.GetLocalPlayer())
    for (const CItemPtr& item : player->items)
      if (item) out.push_back(item.Get());
}
CString IMissionWorld::FormatItemLine(const CItem& item) {
  CString line;
  if (CTextManager* texts = g_WorldClient.GetTextManager()) texts->FormatItemLine(item, line);
  return line;
}
void IMissionWorld::DescribeItem(const CItem& item, CString& title, CString& description) {
  title.clear();
  description.clear();
  CString kind;
  if (CTextManager* texts = g_WorldClient.GetTextManager())
    texts->FormatItemDescription(item, title, description, kind);
}
float IMissionWorld::RandomUnit() {
  const double unit = double(IsaacNext(g_WorldClient.RandomState())) / 4294967296.0;
  // The largest 32-bit draw, 4294967295, gives about 0.9999999998 as a double, which rounds to 1.0
  // as a float. The cap at 0.99999994 keeps the result below 1, so scaling it by a small list size
  // and truncating stays inside the list.
  return std::min(float(unit), 0.99999994f);
}
int32_t IMissionWorld::PlayerIdOfUnit(int32_t unitKey) {
  // A negative key is refused before the search, since persons without a hero may carry a negative
  // hero key and would otherwise match it.
  if (!g_pChatClient || unitKey < 0) return -1;
  for (const CPtr<CChatPerson>& person : g_pChatClient->m_Persons)
    if (person && person->m_HeroKey == unitKey) return person->m_PersonNumber;
  return -1;
}
void IMissionWorld::SendChatCommand(int32_t code, const CString& text) {
  if (g_pChatClient) g_pChatClient->SendCommand(code, text);
}
CMapObject* IMissionWorld::FindNearestHostileUnit(CUnit* unit) { return g_WorldClient.FindNearestOwnUnit(unit); }
bool IMissionWorld::IsOwnHero(const CUnit* unit) {
  CPlayer* player = g_WorldClient.GetLocalPlayer();
  return player && player->IsLinkedObject(unit);
}
// A zone's size is its map count times 32, so 3 by 2 maps give 96 by 64. A zone missing from the
// scenario table gives 0 for both, so callers must not divide by the result unchecked.
void IMissionWorld::GetZoneSize(float& width, float& height) {
  const SScenarioZone* zone = g_ScenarioTable.FindZone(g_GameSession.GetPartyZone().c_str());
  width = zone ? float(zone->mapsX) * 32 : 0;
  height = zone ? float(zone->mapsY) * 32 : 0;
}
CString IMissionWorld::GetZoneName() { return g_GameSession.GetPartyZone(); }
CString IMissionWorld::GetZoneMapPicture() {
  const SScenarioZone* zone = g_ScenarioTable.FindZone(GetZoneName().c_str());
  return zone ? zone->mapsA : CString();
}
float IMissionWorld::GetHourOfDay() { return g_WorldClient.GetHour(); }
float IMissionWorld::GetNightFactor() { return g_WorldClient.GetNightFactor(); }
// Fills four lists from three sources. The local player's group comes back as unit pointers and
// the extra objects as bare positions; lights come from the light manager and exits from the zone.
// Keys whose unit is not in the client world are left out.
void IMissionWorld::GetMinimapObjects(std::vector<CUnit*>& seen, std::vector<Vec3>& lights, std::vector<Vec3>& exits,
                                      std::vector<Vec3>& others) {
  seen.clear();
  lights.clear();
  exits.clear();
  others.clear();
  if (CPlayerClient* player = LocalClientHalf()) {
    for (int32_t key : player->m_Group)
      if (CUnit* unit = g_WorldClient.GetUnit(key)) seen.push_back(unit);
    for (int32_t key : player->m_ExtraObjects)
      if (CUnit* unit = g_WorldClient.GetUnit(key)) others.push_back(unit->m_Position);
  }
  if (CLightManager* manager = g_WorldClient.GetLightManager())
    for (CGameBase* light : manager->GetInstanceList())
      if (auto* placed = dynamic_cast<CBase3D*>(light)) lights.push_back(placed->m_Position);
  const std::vector<SZoneExit>& zoneExits = g_WorldClient.GetZoneExits();
  for (size_t i = 0; i < zoneExits.size(); ++i) {
    // Exits that lead nowhere carry the target "none" in some letter case and are not shown. The
    // index i keeps counting past them because GetExitCentre below takes the place in the full
    // exit list.
    if (EqualNoCase(zoneExits[i].targetZone.c_str(), "none")) continue;
    Vec3 centre{};
    g_WorldClient.GetExitCentre(int32_t(i), centre);
    exits.push_back(centre);
  }
}
// Gives the camera's look-at point and its heading on the ground as a unit vector. With no camera
// the four outputs keep what the caller put in them, so they need starting values.
void IMissionWorld::GetCameraGround(float& x, float& y, float& headingX, float& headingY) {
  CCamera* camera = g_WorldClient.GetCamera();
  if (!camera) return;
  x = camera->m_LookAt.x;
  y = camera->m_LookAt.y;
  // Height is dropped from the direction. A camera at (10, 20) looking at (13, 24) gives (3, 4)
  // with length 5, so the heading is (0.6, 0.8). Looking straight down gives length 0 and the
  // heading (0, 0) instead of a division by zero.
  const Vec3 forward = {camera->m_LookAt.x - camera->m_Position.x, camera->m_LookAt.y - camera->m_Position.y, 0};
  const float length = std::sqrt(forward.x * forward.x + forward.y * forward.y);
  headingX = length > 0 ? forward.x / length : 0;
  headingY = length > 0 ? forward.y / length : 0;
}
void IMissionWorld::LookAtGround(float x, float y) {
  CCamera* camera = g_WorldClient.GetCamera();
  if (!camera) return;
  // First person and the followed unit are both given up before the new point is set, since either
  // would compete with it for the camera. The height of the old look-at point is kept.
  camera->m_Flags &= ~uint32_t(CCamera::kFirstPerson);
  camera->SetTargetKey(-1);
  camera->SetLookAtPoint({x, y, camera->m_LookAt.z});
}
void IMissionWorld::SetCameraYaw(float yaw) {
  if (CCamera* camera = g_WorldClient.GetCamera()) camera->SetYaw(yaw);
}
void IMissionWorld::ListNamedTexts(const char* pattern, std::vector<CString>& out) {
  out.clear();
  CStringArray names;
  if (CTextManager* texts = g_GameSession.GetQuestRegistry()) texts->ListEntryNames(names, pattern);
  for (const CString& name : names) out.push_back(name);
}
void IMissionWorld::SetTickLength(int32_t milliseconds) {
  // The hook starts out null, and until something installs it a change of tick length has no
  // effect.
  if (g_SetMissionTickLength) g_SetMissionTickLength(milliseconds);
}

// --- saved state ---

void SMissionState::Write(CSave& stream) const {
  stream.Write<int32_t>(int32_t(selection.size()));
  for (int32_t id : selection) stream.Write<int32_t>(id);
  stream.Write<float>(minimapZoom);
  stream.Write<uint8_t>(pause);
  stream.Write<int32_t>(money);
  stream.WriteString(log);
  stream.Write<uint8_t>(exitPending);
  stream.Write<int32_t>(exitIndex);
}

// Returns 1 on success and 0 on short or impossible data. The object is reset first, but a failure
// can leave it partly filled, so a caller must drop it on 0, as RestoreState does.
int SMissionState::Read(CSave& stream, int32_t version) {
  *this = SMissionState();
  // Taking the smaller of position and size makes a position past the end count as no bytes left,
  // rather than a negative amount.
  const auto remaining = [&stream] { return stream.GetSize() - std::min(stream.GetPosition(), stream.GetSize()); };
  int32_t count = 0;
  // The count is tested before the resize, so a damaged number cannot ask for a huge list. A count
  // of 5 needs 20 bytes still in the stream.
  if (!stream.Read(count) || count < 0 || uint32_t(count) > kMaxSelection || uint32_t(count) * 4u > remaining())
    return 0;
  selection.resize(size_t(count));
  // These reads need no test of their own, because the check above has shown that four bytes for
  // each id are there.
  for (int32_t& id : selection) stream.Read(id);
  if (!stream.Read(minimapZoom) || !stream.Read(pause)) return 0;
  // The number has to be read to move the stream on to the log. RestoreState does not hand it to
  // the party.
  int32_t dropped = 0;
  if (!stream.Read(dropped)) return 0;  // the party money is the party's own
  money = dropped;
  // Streams of version 70 and older end after the money, so their log stays empty.
  if (version > 70) {
    // Zero-terminated; bounded by the bytes there and the log's limit.
    log.clear();
    for (;;) {
      uint8_t byte = 0;
      // The size is tested before the terminator is looked at, so the longest log accepted is
      // kMaxLogBytes - 1 characters.
      if (!stream.Read(byte) || log.size() >= kMaxLogBytes) return 0;
      if (byte == 0) break;
      log += char(byte);
    }
  }
  // Versions up to 97 carry no exit fields; for these the values set by the reset at the top
  // remain.
  if (version > 97)
    if (!stream.Read(exitPending) || !stream.Read(exitIndex)) return 0;
  return 1;
}

// --- the screen ---

CI3DScreenMission::CI3DScreenMission(CInterface3D* owner) : CI3DScreen(owner) {}

CI3DScreenMission::~CI3DScreenMission() = default;

// Decides between two starts. A filled block brings back selection, pause, zoom, log and pending
// exit. An empty or null one means a fresh arrival, which picks the first hero and arms the
// autosave.
void CI3DScreenMission::RestoreState(CSave* saved) {
  m_RestoredSelection.clear();
  m_RestoredZoom = 1.0f;
  m_RestoredLog.clear();
  if (saved && saved->GetSize() > 0) {
    // The block was last used for writing, so its position has to go back to the start before the
    // read.
    saved->Seek(0);
    SMissionState state;
    if (state.Read(*saved, saved->version)) {
      m_RestoredSelection = state.selection;
      MissionWorld().SetPaused(state.pause != 0);
      m_RestoredZoom = state.minimapZoom;
      m_RestoredLog = state.log;
      // The exit fields are taken over just when the stream really held them; otherwise the values
      // CreateLayout set before the call stand.
      if (saved->version > 97) {
        m_ExitPending = state.exitPending ? 1 : 0;
        m_ExitIndex = state.exitIndex;
      }
    } else {
      LogChannel(kLogEvent) << "The mission screen's saved state is damaged; it starts afresh.\n";
    }
    // The block is emptied after use, damaged or not, so the same state is not restored twice. The
    // return also keeps the arrival autosave off for a restored mission.
    saved->Clear();
    return;
  }
  CParty* party = MissionWorld().GetParty();
  if (party && !party->m_Personages.empty()) {
    // The unit itself does not exist for the screen yet. Its key waits in the list, and
    // OnUnitAppeared selects the unit when it comes.
    m_RestoredSelection.push_back(party->m_Personages.front().unitKey);
    m_ArrivalAutosave = 1;
  }
}

// Builds the screen anew: state, textures, panels, then the play fields. The panel pointers set
// here are what the event methods test before use.
void CI3DScreenMission::CreateLayout() {
  m_ChoiceMode = 0;
  // These resets must come before RestoreState, which may overwrite the exit fields and the
  // autosave flag. Done afterwards they would wipe a restored pending exit.
  m_ExitIndex = -1;
  m_ExitPending = 0;
  m_ArrivalAutosave = 0;
  RestoreState(&g_InterfaceBlock);

  AddHandler(new CI3DHandlerSystemKeys(m_pOwner));
  // The side panels' pictures are copied into two textures of their own;
  // the other panels cut theirs from "battle00".
  m_pPanelTextures[0] = CreateTexture(256, 256, 32);
  m_pPanelTextures[1] = CreateTexture(256, 256, 32);
  m_pPanelTextures[2] = AddTexture("battle00", 3);
  m_pWeapons = static_cast<CI3DObjectWeapons*>(AddChild(new CI3DObjectWeapons(m_pOwner, this)));
  m_pItems = static_cast<CI3DObjectItems*>(AddChild(new CI3DObjectItems(m_pOwner, this)));
  m_pSpells = static_cast<CI3DObjectSpells*>(AddChild(new CI3DObjectSpells(m_pOwner, this)));
  m_pSkills = static_cast<CI3DObjectSkills*>(AddChild(new CI3DObjectSkills(m_pOwner, this)));
  m_pFaces = static_cast<CI3DObjectFaces*>(AddChild(new CI3DObjectFaces(m_pOwner, this)));
  m_pInfo = static_cast<CI3DObjectInfo*>(AddChild(new CI3DObjectInfo(m_pOwner, this)));
  m_pInfo->Layout(m_pOwner->m_MissionPanelInts[0], m_pOwner->m_MissionPanelBytes[0]);
  m_pMap = static_cast<CI3DObjectMap*>(AddChild(new CI3DObjectMap(m_pOwner, this)));
  // The map starts from the zoom RestoreState left, which is 1.0 when nothing was restored.
  m_pMap->Build(m_RestoredZoom, m_pOwner->m_MissionPanelBytes[2]);
  m_pClock = static_cast<CI3DObjectClock*>(AddChild(new CI3DObjectClock(m_pOwner, this)));
  m_pClock->Build(m_pOwner->m_MissionPanelInts[2]);
  m_pCommands = static_cast<CI3DObjectCommands*>(AddChild(new CI3DObjectCommands(m_pOwner, this)));
  m_pCommands->Build();
  // The scrolling text is made before the output panel, because that panel is given a pointer to
  // it. Both are children of the screen.
  auto* view = new CI3DScrollText(m_pOwner, "", 190, 25, 610, 89, 10.0f);
  view->SetSpacingMode(1);
  m_pTextView = static_cast<CI3DScrollText*>(AddChild(view));
  m_pOutput = static_cast<CI3DObjectOutput*>(AddChild(new CI3DObjectOutput(m_pOwner, this, m_pTextView)));
  // The restored log goes in before the output panel builds its contents.
  m_pOutput->m_Log = m_RestoredLog;
  m_pOutput->Build(m_pOwner->m_MissionPanelInts[1], m_pOwner->m_MissionPanelBytes[1]);
  m_pOutput->BuildItemPage();
  AddHandler(new CI3DHandlerNewCamera(m_pOwner));

  IMissionWorld& world = MissionWorld();
  world.SetCameraFixedPoint(false);
  m_PendingType = kActionNone;
  m_PendingIndex = -1;
  m_PendingValue = -1;
  // A loaded zone state's weather does not carry into the play.
  ScreenSession().SetWeather(0, 0.0f);
  world.ResumeTerrainSounds();

  // The list starts empty and is filled by OnUnitAppeared in a single-player game or by
  // FollowSession in a network game.
  m_PartyUnits.clear();
  m_Pressed = m_Dragging = 0;
  // No body-part key may count as held from an earlier layout, or the first click would be an
  // aimed attack.
  std::fill(std::begin(m_HeldKeys), std::end(m_HeldKeys), uint8_t(0));
  m_QuestSound = 0;
  ReadPersonNames();
  if (world.IsNetworkGame()) OnPlayerListChanged(true);
  // With these forgotten, the first FollowSession sees a change as soon as any person is listed,
  // and so builds the party and its faces.
  m_OwnUnitId = -1;
  m_SessionPresent.clear();
  m_SessionOthers.clear();
}

// Hands back what play has changed outside the screen: camera mode, tick length, cursor mode and
// sounds. The unit pointers are dropped and not deleted, as the screen does not own the units.
void CI3DScreenMission::Close() {
  IMissionWorld& world = MissionWorld();
  world.SetCameraFixedPoint(true);
  world.SetTickLength(CI3DObjectClock::kNormalTick);
  if (g_Cursor) g_Cursor->SetRelativeMode(false);
  world.StopSounds();
  m_PartyUnits.clear();
}

// The order gives the layers: the world first, then the drag rectangle, then the panels on top.
// The hover runs before the panels are drawn, so they show what it has just set.
bool CI3DScreenMission::Draw() {
  MissionWorld().DrawWorld();
  if (m_Dragging) DrawDragRect();
  // The hover follows the world even while the mouse rests, once the pointer
  // has been over the window: before that its place is unknown, and the
  // corner it reads as would scroll the camera.
  if (m_PointerSeen) {
    // The flag marks the call as a replay at the old place, so that OnMouseMove does not take it
    // for a real movement of the pointer.
    m_Redrawing = true;
    OnMouseMove(0, m_pOwner->m_CursorX, m_pOwner->m_CursorY);
    m_Redrawing = false;
  }
  return g_MissionPanelsShown ? CI3DScreen::Draw() : true;
}

void CI3DScreenMission::DrawDragRect() {
  if (!g_Visualizator) return;
  // The rectangle's pixels in the dark grey of colour value 64, one wide.
  constexpr uint32_t kDragColour = 0x404040u;
  const SI3DRect& r = m_DragRect;
  // The fifth point repeats the first, which closes the outline of the polyline.
  const SScreenPoint corners[5] = {
      {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
  g_Visualizator->DrawPolyline(corners, 5, kDragColour);
}

// Runs the screen's regular work: a dead selected unit, session changes, the child panels, the
// question at a zone exit, the drag preview and the quest sound.
void CI3DScreenMission::Update() {
  IMissionWorld& world = MissionWorld();
  int count = 0, index = -1;
  CUnit* first = GetFirstSelected(count, index);
  // A count of 1 guarantees that first is not null. When the one selected unit has died, the
  // panels that would act through it are emptied, while the info panel goes on showing it.
  if (count == 1 && first->IsDead()) {
    if (m_pInfo) m_pInfo->SetUnit(first);
    if (m_pWeapons) m_pWeapons->SetUnit(nullptr);
    if (m_pItems) m_pItems->SetUnit(nullptr);
    if (m_pSpells) m_pSpells->SetUnit(nullptr);
    if (m_pSkills) m_pSkills->SetUnit(nullptr, false);
  }
  // The party list is brought up to date before the base class updates the panels, which draw on
  // it.
  if (world.IsNetworkGame()) FollowSession();
  CI3DScreen::Update();
  // Hints the server queued open one after another while the mission is on top.
  m_pOwner->ShowQueuedTutorial(false);

  // ArmLeaveZone sets the flag with the move order. From then on the world is asked at each update
  // whether the exit can be taken, with the keys of the whole roster and not just of the selected
  // heroes.
  if (m_ExitPending) {
    std::vector<int32_t> heroes;
    if (CParty* party = world.GetParty())
      for (const CPersonage& hero : party->m_Personages) heroes.push_back(hero.unitKey);
    if (!heroes.empty() && world.ClientQuery(heroes, m_ExitIndex)) {
      m_pOwner->PushScreen(
          new CI3DScreenMessageBox(m_pOwner, "leave_zone", "leave_zone_msg", kLeaveZoneBase,
                                   CI3DScreenMessageBox::kOkButton | CI3DScreenMessageBox::kCancelButton, 0),
          true, true);
      // Cleared once the box is open, so that it is not pushed again at the next update. The exit
      // index must stay, since OnChildClosed uses it for the answer.
      m_ExitPending = 0;
    }
  }

  if (m_Dragging) {
    std::vector<CMapObject*> inside;
    world.CollectObjectsInRect(m_DragRect, inside);
    // The preview is redone from scratch: highlights come off the unselected units, then go on
    // those inside. A unit that the shrinking rectangle no longer covers thus loses its mark, and
    // selected units are not touched.
    for (CUnit* unit : m_PartyUnits)
      if (!(unit->m_Flags & kSelected)) unit->m_Flags &= ~kHighlighted;
    for (CMapObject* object : inside) {
      const int i = PartyIndexOf(object);
      if (i >= 0 && !(object->m_Flags & (kSelected | kHighlighted))) object->m_Flags |= kHighlighted;
    }
  }

  static const char* const kQuestSounds[] = {nullptr, "buttons\\quest.wav", "buttons\\subcomplete.wav",
                                             "buttons\\complete.wav"};
  // The range test keeps the index inside the table, and 0 means nothing to play. A value of 2
  // plays the subcomplete sound. The reset after it makes a notice sound once.
  if (m_QuestSound >= 1 && m_QuestSound <= 3) PlayInterfaceSound(kQuestSounds[m_QuestSound], false);
  m_QuestSound = 0;
}

// In a network game the party is derived from the people in the session. The local hero comes
// first and the others follow by rising key: heroes 7, 3 and 5 with 5 as own give the order 5, 3,
// 7.
void CI3DScreenMission::FollowSession() {
  IMissionWorld& world = MissionWorld();
  std::vector<int32_t> present, others;
  int32_t own = -1;
  world.GetSessionHeroes(present, others, own);
  // Sorting makes the comparison independent of the order in which the persons are listed, so a
  // mere reordering does not rebuild the faces.
  std::sort(present.begin(), present.end());
  std::sort(others.begin(), others.end());
  if (present == m_SessionPresent && others == m_SessionOthers && own == m_OwnUnitId) return;
  m_PartyUnits.clear();
  if (CUnit* self = own >= 0 ? world.GetClientUnit(own) : nullptr) {
    // A network game has no free selection: the local hero is the one unit selected here, and
    // SelectPartyUnit and SelectAll refuse to change that.
    world.SelectObject(self);
    m_PartyUnits.push_back(self);
  }
  for (int32_t id : present)
    if (id != own)
      if (CUnit* unit = world.GetClientUnit(id)) m_PartyUnits.push_back(unit);
  // The faces must be told whether the first unit is really the local hero. It is not when that
  // hero has no unit and another one heads the list.
  RebuildFaces(own >= 0 && !m_PartyUnits.empty() && m_PartyUnits.front()->GetKey() == own);
  const bool ownChanged = own != m_OwnUnitId;
  m_SessionPresent = present;
  m_SessionOthers = others;
  m_OwnUnitId = own;
  // Camera and panels move just on a change of the own hero, so other players coming and going do
  // not pull the camera back or cancel a pending action.
  if (ownChanged) {
    world.SetCameraTarget(own);
    RefreshPanels();
  }
}

// Fills the block that the next CreateLayout reads back. Selection is stored as unit keys, since
// the pointers would not survive.
void CI3DScreenMission::SaveState() {
  SMissionState state;
  for (CUnit* unit : m_PartyUnits)
    if (unit->m_Flags & kSelected) state.selection.push_back(unit->GetKey());
  state.minimapZoom = m_pMap ? m_pMap->m_Zoom : m_RestoredZoom;
  // The pause stored is the one the owner kept in m_PausedBeforeOverlay, not what IsClientPaused
  // would say at this moment.
  state.pause = m_pOwner->m_PausedBeforeOverlay;
  if (CParty* party = MissionWorld().GetParty()) state.money = party->m_Money;
  if (m_pOutput) state.log = m_pOutput->m_Log;
  state.exitPending = m_ExitPending;
  state.exitIndex = m_ExitIndex;
  state.Write(g_InterfaceBlock);
}

// The panels that act for one unit get it when exactly one living unit is selected, else null. The
// info panel shows the first selected unit even if it is dead or one of several. A pending action
// is cancelled too, so a change of selection followed by this call also drops an armed spell or
// item.
void CI3DScreenMission::RefreshPanels() {
  int count = 0, index = -1;
  CUnit* first = GetFirstSelected(count, index);
  CUnit* alone = count == 1 && !first->IsDead() ? first : nullptr;
  if (m_pWeapons) m_pWeapons->SetUnit(alone);
  if (m_pItems) m_pItems->SetUnit(alone);
  if (m_pSpells) m_pSpells->SetUnit(alone);
  if (m_pSkills) m_pSkills->SetUnit(alone, count > 0);
  if (m_pInfo) m_pInfo->SetUnit(first);
  ClearPendingAction();
}

// First means first in party order, not first clicked. With nothing selected it returns null,
// count 0 and index -1, so a positive count guarantees a unit.
CUnit* CI3DScreenMission::GetFirstSelected(int& count, int& index) const {
  count = 0;
  index = -1;
  CUnit* first = nullptr;
  for (size_t i = 0; i < m_PartyUnits.size(); ++i) {
    if (!(m_PartyUnits[i]->m_Flags & kSelected)) continue;
    if (!first) {
      first = m_PartyUnits[i];
      index = int(i);
    }
    ++count;
  }
  return first;
}

// Compares pointers, so null or a stranger gives -1. The index is also the number of the unit's
// face.
int CI3DScreenMission::PartyIndexOf(const CMapObject* object) const {
  for (size_t i = 0; i < m_PartyUnits.size(); ++i)
    if (m_PartyUnits[i] == object) return int(i);
  return -1;
}

bool CI3DScreenMission::IsPartyUnit(const CMapObject* object) const { return object && PartyIndexOf(object) >= 0; }

std::vector<int32_t> CI3DScreenMission::SelectedIds() const {
  std::vector<int32_t> ids;
  for (CUnit* unit : m_PartyUnits)
    if (unit->m_Flags & kSelected) ids.push_back(unit->GetKey());
  return ids;
}

// Puts the screen's state into one line of text. With units 3 and 5 selected it begins "selected 3
// 5", with none "selected -". The exit reads -1 unless one is pending, even if an old index is
// still stored.
CString CI3DScreenMission::DescribeForScript() {
  CString about = "selected";
  const std::vector<int32_t> selected = SelectedIds();
  for (int32_t id : selected) {
    about += ' ';
    about += std::to_string(id);
  }
  if (selected.empty()) about += " -";
  about += " pending " + std::to_string(m_PendingType) + " " + std::to_string(m_PendingIndex) + " " +
           std::to_string(m_PendingValue) + " exit " + std::to_string(m_ExitPending ? m_ExitIndex : -1);
  if (const CCamera* camera = g_WorldClient.GetCamera()) {
    char line[96];
    std::snprintf(line, sizeof line, " camera %d %.1f %.1f", int(camera->GetTargetKey()), camera->m_LookAt.x,
                  camera->m_LookAt.y);
    about += line;
  }
  return about + " log " + (m_pOutput ? CI3DScrollText::LastPlainLine(m_pOutput->m_Log) : CString());
}

void CI3DScreenMission::TrackPartyUnit(int index) {
  // The range check lets callers pass an index straight from a key or a lookup, including the -1
  // of PartyIndexOf.
  if (index < 0 || size_t(index) >= m_PartyUnits.size()) return;
  MissionWorld().SetCameraTarget(m_PartyUnits[size_t(index)]->GetKey());
}

// Tries three sources in turn: the unit's own name, the person names read at layout for named
// keys, and the text of its prototype. An unknown named key gives an empty string and does not
// fall through to the prototype.
CString CI3DScreenMission::GetUnitDisplayName(CUnit* unit) const {
  if (!unit) return CString();
  const CString own = unit->GetName();
  if (!own.empty()) return own;
  if (IsNamedKey(unit->GetKey())) {
    auto person = m_PersonNames.find(unit->GetKey());
    return person != m_PersonNames.end() ? person->second : CString();
  }
  const SUnitPrototype* prototype = unit->GetPrototype();
  if (!prototype) return CString();
  CString key = "unit " + prototype->name;
  // Blanks in the name become underscores, starting at offset 5 so that the one in the prefix
  // stays: "Cave Bear" is looked up as "unit Cave_Bear".
  std::replace(key.begin() + 5, key.end(), ' ', '_');
  const CString text = MissionWorld().GetNamedText(key.c_str());
  // Just the first line is the name. If there is no line break, find_first_of gives npos and
  // substr keeps the whole text.
  return text.substr(0, text.find_first_of("\r\n"));
}

// Caches the first line of each "pers" text under the key made from the rest of its entry name, so
// GetUnitDisplayName can look it up by unit key. It must have run before names are asked for.
void CI3DScreenMission::ReadPersonNames() {
  IMissionWorld& world = MissionWorld();
  m_PersonNames.clear();
  std::vector<CString> names;
  world.ListNamedTexts("pers *", names);
  for (const CString& name : names) {
    // The prefix "pers " takes five characters, so a name no longer than that has nothing left to
    // make a key from.
    if (name.size() <= 5) continue;
    const CString text = world.GetNamedText(name.c_str());
    m_PersonNames[NameToKey(name.c_str() + 5)] = text.substr(0, text.find_first_of("\r\n"));
  }
}

// --- screen events ---

void CI3DScreenMission::OnChildClosed(int result) {
  if (uint32_t(result) == 0x10001)
    MissionWorld().LeaveGame(m_ExitIndex);
  else
    AnswerGameOverBox(m_pOwner, MissionWorld(), result);
}

// A nonzero endOfGame chooses its own result base and texts and plays no sound. Null for title or
// body falls back to the standard entry, each on its own.
void CI3DScreenMission::OnGameOver(int endOfGame, const char* title, const char* body) {
  MissionWorld().StopSounds();
  const int32_t buttons = CI3DScreenMessageBox::kOkButton | CI3DScreenMessageBox::kCancelButton;
  if (endOfGame) {
    m_pOwner->PushScreen(
        new CI3DScreenMessageBox(m_pOwner, title ? title : "end_of_game", body ? body : "end_of_game_msg",
                                 CI3DScreenMessageBox::kEndOfGameBase, buttons, 0),
        true, true);
    return;
  }
  PlayInterfaceSound("buttons\\gameover.wav", false);
  m_pOwner->PushScreen(new CI3DScreenMessageBox(m_pOwner, title ? title : "game_over", body ? body : "game_over_msg",
                                                kGameOverBase, buttons, 0),
                       true, true);
}

void CI3DScreenMission::OnItemsPickedUp(int32_t count, int32_t money, int32_t flag) {
  if (m_pOutput) {
    // The items given are the last ones of the player's list.
    std::vector<CItem*> items;
    MissionWorld().GetPlayerItems(items);
    // Limits the count to what the list holds and treats a negative one as 0. With 10 items and a
    // count of 3, lines are added for indices 7, 8 and 9.
    const size_t given = std::min(items.size(), size_t(std::max(count, 0)));
    for (size_t i = items.size() - given; i < items.size(); ++i) m_pOutput->AddItemLine(*items[i], flag != 0);
    m_pOutput->AddMoneyLine(money);
    m_pOutput->BuildItemPage();
  }
  RefreshPanels();
}

// Adds a unit to the party in roster order, selects it if it was selected before, and rebuilds
// faces and panels. In a network game FollowSession owns the list, so just the log is cleared
// here.
void CI3DScreenMission::OnUnitAppeared(CUnit* unit) {
  if (!unit) return;
  IMissionWorld& world = MissionWorld();
  if (world.IsNetworkGame()) {
    if (m_pOutput) m_pOutput->ClearLog();
    return;
  }
  // A second notice for the same unit must not list it twice, as the faces are numbered by the
  // list.
  if (IsPartyUnit(unit)) return;
  CParty* party = world.GetParty();
  uint8_t storedSelection = 0;
  if (!party || party->m_Personages.empty()) {
    m_PartyUnits.push_back(unit);
  } else {
    // Roster order: after every party unit whose hero comes earlier.
    auto rosterIndex = [party](int32_t key) {
      for (size_t i = 0; i < party->m_Personages.size(); ++i)
        if (party->m_Personages[i].unitKey == key) return int(i);
      return -1;
    };
    const int own = rosterIndex(unit->GetKey());
    if (own < 0) {
      m_PartyUnits.push_back(unit);
    } else {
      storedSelection = party->m_Personages[size_t(own)].screenFlag;
      size_t at = 0;
      for (size_t i = 0; i < m_PartyUnits.size(); ++i) {
        const int other = rosterIndex(m_PartyUnits[i]->GetKey());
        // With roster heroes A, B, C and the list A, C, hero B finds A earlier and goes in at 1,
        // giving A, B, C. Units outside the roster have index -1 and do not move the place.
        if (other >= 0 && other < own) at = i + 1;
      }
      m_PartyUnits.insert(m_PartyUnits.begin() + std::ptrdiff_t(at), unit);
    }
  }
  if (storedSelection) world.SelectObject(unit);
  auto restored = std::find(m_RestoredSelection.begin(), m_RestoredSelection.end(), unit->GetKey());
  if (restored != m_RestoredSelection.end()) {
    // The key is used up, so a unit that leaves and appears again later is not selected by the old
    // saved state.
    m_RestoredSelection.erase(restored);
    world.SelectObject(unit);
  }
  // An insertion shifts the indices behind it, so the faces are rebuilt before anything addresses
  // them by index.
  RebuildFaces();
  RefreshPanels();
}

// Takes the pointer out of the list, so the screen no longer touches the unit. The following
// indices move down by one, hence the rebuilt faces; the refresh replaces a unit the panels may
// still show.
void CI3DScreenMission::OnUnitDisappeared(CUnit* unit) {
  if (MissionWorld().IsNetworkGame()) {
    if (m_pOutput) m_pOutput->ClearLog();
    return;
  }
  const int index = PartyIndexOf(unit);
  if (index < 0) return;
  m_PartyUnits.erase(m_PartyUnits.begin() + index);
  RebuildFaces();
  RefreshPanels();
}

void CI3DScreenMission::Nod(int partyIndex) {
  if (m_pFaces) m_pFaces->StartAnimation(partyIndex, 1);
}

void CI3DScreenMission::RebuildFaces(bool ownFound) {
  if (m_pFaces) m_pFaces->Rebuild(ownFound);
}

void CI3DScreenMission::AppendText(const CString& text) {
  if (m_pOutput) m_pOutput->AppendText(text);
}

// Plays a unit's reaction on its face, by voice and in the log. Units outside the party have no
// face but can still speak.
void CI3DScreenMission::OnUnitEvent(int32_t unitId, int code, const char* text) {
  CUnit* unit = MissionWorld().GetClientUnit(unitId);
  if (!unit) return;
  const int face = PartyIndexOf(unit);
  // The face list has its own length and is rebuilt separately from the party list, so the index
  // is checked against it as well.
  if (m_pFaces && face >= 0 && size_t(face) < m_pFaces->m_Faces.size()) {
    if (code >= 11 && code <= 21) m_pFaces->StartAnimation(face, 2);
    if (code == 48) {
      m_pFaces->m_Faces[size_t(face)].expression = 1;
      m_pFaces->m_Faces[size_t(face)].expressionTime = 0;
    }
  }
  const SAckEntry* phrase = nullptr;
  // Codes 42 and 43 name their phrase in the text argument and stay silent without one; the other
  // codes choose the phrase themselves. The face has already reacted by then, so a missing phrase
  // costs just the voice and the log lines.
  if (code == 42 || code == 43)
    phrase = text ? PlayUnitAckByName(unit, text, code == 43) : nullptr;
  else
    phrase = PlayUnitAck(unit, code);
  if (!phrase) return;
  CString said = MissionWorld().GetNamedText(("say " + phrase->phraseName).c_str());
  if (said.empty()) return;
  while (!said.empty() && (said.back() == '\r' || said.back() == '\n')) said.pop_back();
  AppendText(GetUnitDisplayName(unit) + ":\n");
  AppendText(said + "\n");
}

void CI3DScreenMission::OnQuestVariable(const char* name, float value) {
  if (!name || !m_pOutput) return;
  // A negative result means the variable gave no notice, so neither the clock nor the sound
  // reacts.
  const int sound = m_pOutput->AddQuestNotice(name, value, !MissionWorld().IsNetworkGame());
  if (sound < 0) return;
  if (m_pClock) m_pClock->m_Blink = 1;
  // Several notices can come between two updates, and the highest number wins: 1 followed by 3
  // plays sound 3 once.
  m_QuestSound = std::max(m_QuestSound, sound);
}

// Does its work once per fresh arrival; the flag set by RestoreState is cleared even when
// autosaving is switched off. The camera is put on the first party unit before the save.
bool CI3DScreenMission::Autosave() {
  if (!m_ArrivalAutosave) return true;
  IMissionWorld& world = MissionWorld();
  TrackPartyUnit(0);
  if (world.IsAutosaveOn()) world.SaveGame("savea", true);
  m_ArrivalAutosave = 0;
  m_pOwner->ShowTutorialForScreen(false);
  return true;
}

// --- input ---

bool CI3DScreenMission::IsSeen(const CMapObject* object) { return object && (object->m_Flags & kObjInUnitGroup); }

int CI3DScreenMission::DragThreshold() const { return g_GameSettings.m_CameraFrameSelectionSensetiveArea; }

void CI3DScreenMission::PressButton(uint32_t keys, int x, int y) {
  if (m_ChoiceMode) {
    // Only a face can be picked.
    if (m_pFaces) m_pFaces->OnLButtonDown(keys, x, y);
    return;
  }
  // The panels are offered the press first, and m_Handled tells whether one took it. In that case
  // m_Pressed stays 0, which makes OnLButtonUp route the release to the panels as well. While a
  // world press is already open, the panels are skipped.
  if (!m_Pressed && (CI3DScreen::OnLButtonDown(keys, x, y), m_Handled != 0)) return;
  m_Pressed = 1;
  m_PressX = x;
  m_PressY = y;
  m_Dragging = 0;
}

void CI3DScreenMission::OnLButtonDown(uint32_t keys, int x, int y) { PressButton(keys, x, y); }
// Handled like a plain press. The difference comes from m_LeftDoubleClick of the owner, which
// OnWorldClick reads on release.
void CI3DScreenMission::OnLButtonDblClk(uint32_t keys, int x, int y) { PressButton(keys, x, y); }

void CI3DScreenMission::OnMouseMove(uint32_t keys, int x, int y) {
  if (!m_Redrawing) m_PointerSeen = true;
  IInterfaceHost& host = m_pOwner->Host();
  if (m_ChoiceMode) {
    host.SetCursorShape(kCursorCancel);
    if (m_pFaces) m_pFaces->OnMouseMove(keys, x, y);
    return;
  }
  // The shape is set back on each move; a panel or OnHover then replaces it where something else
  // applies.
  host.SetCursorShape(kCursorDefault);
  const int threshold = DragThreshold();
  // Box selection is off in network games and when the threshold setting is 0 or less.
  if (m_Pressed && !MissionWorld().IsNetworkGame() && threshold > 0) {
    // With a threshold of 8, a move of 8 pixels is still a click and 9 starts a drag. Once started
    // it stays a drag, even if the pointer comes back to where it was pressed.
    if (std::abs(x - m_PressX) > threshold || std::abs(y - m_PressY) > threshold) m_Dragging = 1;
    if (m_Dragging) {
      if (m_pInfo) m_pInfo->SetHoverUnit(nullptr);
      // The corners are put in order, so dragging in any direction gives a proper rectangle: from
      // (200, 150) to (120, 180) gives left 120, top 150, right 200, bottom 180.
      m_DragRect = {std::min(x, m_PressX), std::min(y, m_PressY), std::max(x, m_PressX), std::max(y, m_PressY)};
      return;
    }
  }
  if ((CI3DScreen::OnMouseMove(keys, x, y), m_Handled != 0)) return;
  OnHover(MissionWorld().PickObjectAt(x, y), x, y);
}

// Ends what PressButton began: a release without a world press belongs to the panels, one after a
// drag selects units, and the rest is a click on the world.
void CI3DScreenMission::OnLButtonUp(uint32_t keys, int x, int y) {
  if (m_ChoiceMode) return;
  if (!m_Pressed) {
    CI3DScreen::OnLButtonUp(keys, x, y);
    return;
  }
  m_Pressed = 0;
  if (m_Dragging && !MissionWorld().IsNetworkGame()) {
    EndDrag();
    RefreshPanels();
    m_Dragging = 0;
    return;
  }
  m_Dragging = 0;
  CMapObject* object = MissionWorld().PickObjectAt(x, y);
  // An object the party does not see is treated as bare ground, so the click does not give it
  // away.
  if (!IsSeen(object)) object = nullptr;
  OnWorldClick(object, x, y);
}

// Replaces the selection with the party units in the rectangle; the Shift key plays no part.
void CI3DScreenMission::EndDrag() {
  IMissionWorld& world = MissionWorld();
  std::vector<CMapObject*> inside;
  world.CollectObjectsInRect(m_DragRect, inside);
  std::vector<int> listed;
  for (CMapObject* object : inside) {
    const int index = PartyIndexOf(object);
    // The picked list may name an object more than once, and each index must be selected just
    // once. The order of picking is kept.
    if (index >= 0 && std::find(listed.begin(), listed.end(), index) == listed.end()) listed.push_back(index);
  }
  // A rectangle without party units leaves the old selection alone.
  if (listed.empty()) return;
  world.ClearSelection();
  for (CUnit* unit : m_PartyUnits) {
    if (!(unit->m_Flags & kSelected) && (unit->m_Flags & kHighlighted)) unit->m_Flags &= ~kHighlighted;
    // The flag is cleared on each party unit here, besides the world's own clearing, so that just
    // the listed ones are selected afterwards.
    unit->m_Flags &= ~kSelected;
  }
  for (int index : listed) world.SelectObject(m_PartyUnits[size_t(index)]);
  MarkFaces();
  // One unit speaks for the group: the first one picked.
  OnUnitEvent(m_PartyUnits[size_t(listed.front())]->GetKey(), 0, nullptr);
}

int CI3DScreenMission::OnMouseWheel(uint32_t keys, int delta, int x, int y) {
  if (m_ChoiceMode) return 1;
  // The panels that scroll or zoom take the wheel first, each over its own
  // hotspots; the first that takes it ends the routing.
  CI3DObject* const first[] = {m_pMap, m_pInfo, m_pTextView, m_pOutput};
  for (CI3DObject* panel : first) {
    if (!panel || !panel->m_Visible) continue;
    // m_Handled is the panel's answer and may still be set from an earlier event, so it is cleared
    // before each offer.
    panel->m_Handled = 0;
    panel->OnMouseWheel(keys, delta, x, y);
    if (panel->m_Handled) return 1;
  }
  // Else the screen's own routing: the camera zooms and the other panels
  // still see the wheel. The four are out of it for the moment, so none of
  // them is offered the wheel twice; each gets back the visibility it had.
  int shown[std::size(first)] = {};
  for (size_t i = 0; i < std::size(first); ++i)
    if (first[i]) {
      shown[i] = first[i]->m_Visible;
      first[i]->m_Visible = 0;
    }
  CI3DScreen::OnMouseWheel(keys, delta, x, y);
  for (size_t i = 0; i < std::size(first); ++i)
    if (first[i]) first[i]->m_Visible = shown[i];
  return 1;
}

// Forgets held keys and the open press, since the matching release events may no longer arrive. A
// body-part key left marked would turn later clicks into aimed attacks.
void CI3DScreenMission::OnCancel() {
  std::fill(std::begin(m_HeldKeys), std::end(m_HeldKeys), uint8_t(0));
  m_Pressed = 0;
  m_Dragging = 0;
  CI3DScreen::OnCancel();
}

// The lowest index wins when several keys are held: with 2 and 4 down the answer is 2.
int CI3DScreenMission::HeldBodyPart() const {
  for (int i = 0; i < 6; ++i)
    if (m_HeldKeys[i]) return i;
  return kNoBodyPart;
}

// Shows by the cursor what a click at this place would do. Its tests follow those of OnWorldClick,
// Alt first, then held keys and Ctrl, then the pending action, and the two must be changed
// together.
void CI3DScreenMission::OnHover(CMapObject* object, int x, int y) {
  IMissionWorld& world = MissionWorld();
  IInterfaceHost& host = m_pOwner->Host();
  if (!IsSeen(object)) object = nullptr;
  if (m_pInfo) m_pInfo->SetHoverUnit(object && !object->IsDead() ? dynamic_cast<CUnit*>(object) : nullptr);
  int count = 0, index = -1;
  CUnit* first = GetFirstSelected(count, index);
  if (!first) return;
  // From here object may be dead, while target is set for a living one only. The branches below
  // choose between them on purpose.
  CMapObject* target = object && !object->IsDead() ? object : nullptr;

  if (m_pOwner->m_AltDown) {
    int32_t exit = -1;
    if (world.HitZoneExit(world.PickScreenPoint(x, y), &exit)) host.SetCursorShape(kCursorMove);
    return;
  }
  if (const int part = HeldBodyPart(); part != kNoBodyPart) {
    host.SetCursorShape(kCursorAimed + part);
    return;
  }
  if (m_pOwner->m_CtrlDown) {
    host.SetCursorShape(kCursorAttack);
    return;
  }
  auto pointOf = [&](Vec3& point) {
    if (target)
      target->GetPosition(point);
    else
      point = world.PickScreenPoint(x, y);
  };
  // Takes the object already picked, or else looks again at the pixel for one the picking passed
  // over. The result is null unless that object is locked.
  auto lockedUnder = [&](CMapObject* candidate) {
    CMapObject* lock = candidate ? candidate : world.FindObjectAt(x, y);
    return lock && lock->IsLocked() ? lock : nullptr;
  };
  // While this stays -1, the default shape set by OnMouseMove remains.
  int shape = -1;
  switch (m_PendingType) {
    case kActionNone:
      if (!object) {
        CMapObject* lock = world.FindObjectAt(x, y);
        int32_t exit = -1;
        // A lock of level 0 can be tried by a plain click, provided that exactly one unit is
        // selected.
        if (lock && lock->IsLocked() && lock->GetLockLevel() == 0 && count == 1) {
          shape = kCursorUse;
        } else if (world.HitZoneExit(world.PickScreenPoint(x, y), &exit)) {
          const CString zone = world.GetExitTargetName(exit);
          // An exit to the zone "camp" is refused when the party variable "z.camp" is 1.
          // ArmLeaveZone makes the same test.
          if (zone != "none" && world.GetPartyVar(("z." + zone).c_str()) != 1) shape = kCursorMove;
        }
      } else if (target) {
        auto* unit = dynamic_cast<CUnit*>(target);
        if (unit && !m_PartyUnits.empty() && m_PartyUnits.front()->IsEnemyOf(*unit)) shape = kCursorAttack;
      } else {
        shape = kCursorUse;
      }
      break;
    case kActionSpellOnTarget: {
      Vec3 point;
      if (target) target->GetPosition(point);
      shape = target && first->CanCastSpell(m_PendingIndex) == 0 ? kCursorSpell : kCursorSpellCancel;
      break;
    }
    case kActionSpellAtPoint:
    case kActionItemAtPoint: {
      Vec3 point;
      pointOf(point);
      const int test = m_PendingType == kActionSpellAtPoint ? first->CanCastSpell(m_PendingIndex)
                                                            : first->CanUseQuickItem(m_PendingIndex);
      // A ground point whose x and y are both 0 is read as a miss, and a test result other than 0
      // means the unit cannot cast or use it now.
      shape = (point.x == 0 && point.y == 0) || test != 0 ? kCursorSpellCancel : kCursorSpell;
      break;
    }
    case kActionItemOnTarget: {
      const CItem* item = first->GetQuickItem(m_PendingIndex);
      const bool own = !item || item->GetShapeClass() != 8 || target == first;
      shape = target && first->CanUseQuickItem(m_PendingIndex) == 0 && own ? kCursorSpell : kCursorSpellCancel;
      break;
    }
    case kActionUseObject: shape = lockedUnder(object) ? kCursorUse : kCursorCancel; break;
    case kActionUseKey: {
      CMapObject* lock = lockedUnder(object);
      // The key record holds three numbers that together describe the key; the locked object
      // decides whether they fit.
      const SLockInfo key{uint32_t(m_KeyRecord[0]), m_KeyRecord[1], m_KeyRecord[2]};
      shape = lock && lock->CanUnlock(&key) ? kCursorUse : kCursorCancel;
      break;
    }
    case kActionFollow: shape = target ? kCursorMove : kCursorCancel; break;
    case kActionScience:
      if (object)
        shape = IsPartyUnit(object) ? kCursorCancel : kCursorSteal;
      else
        shape = lockedUnder(nullptr) ? kCursorUse : kCursorCancel;
      break;
    default: break;
  }
  if (shape >= 0) host.SetCursorShape(shape);
}

// Shift toggles one unit, a plain choice keeps just that unit. With 0 and 2 selected, Shift on 2
// leaves 0, and a plain 1 leaves 1.
void CI3DScreenMission::SelectPartyUnit(int index) {
  IMissionWorld& world = MissionWorld();
  if (world.IsNetworkGame() || index < 0 || size_t(index) >= m_PartyUnits.size()) return;
  std::vector<uint8_t> states;
  // The states are copied before ClearSelection, because that call and the loop after it change
  // the flags they are read from.
  for (CUnit* unit : m_PartyUnits) states.push_back((unit->m_Flags & kSelected) ? 1 : 0);
  if (m_pOwner->m_ShiftDown) {
    states[size_t(index)] ^= 1;
  } else {
    std::fill(states.begin(), states.end(), uint8_t(0));
    states[size_t(index)] = 1;
  }
  world.ClearSelection();
  for (size_t i = 0; i < m_PartyUnits.size(); ++i) {
    m_PartyUnits[i]->m_Flags &= ~kSelected;
    if (states[i]) world.SelectObject(m_PartyUnits[i]);
  }
  MarkFaces();
  // A unit that has just been deselected with Shift does not answer.
  if (states[size_t(index)]) OnUnitEvent(m_PartyUnits[size_t(index)]->GetKey(), 0, nullptr);
  // When this game is itself the single-player server, the new states also go to the roster there,
  // which keeps them for units that appear later.
  if (world.IsSinglePlayerServer())
    for (size_t i = 0; i < m_PartyUnits.size(); ++i) world.WriteServerSelection(m_PartyUnits[i]->GetKey(), states[i]);
  RefreshPanels();
}

void CI3DScreenMission::MarkFaces() {
  if (!m_pFaces) return;
  for (size_t i = 0; i < m_PartyUnits.size(); ++i)
    m_pFaces->SetSelected(int(i), (m_PartyUnits[i]->m_Flags & kSelected) != 0);
}

void CI3DScreenMission::SelectAll() {
  IMissionWorld& world = MissionWorld();
  if (world.IsNetworkGame()) return;
  PlayInterfaceSound("buttons\\battle\\on_off.wav", false);
  for (CUnit* unit : m_PartyUnits) world.SelectObject(unit);
  MarkFaces();
  if (!m_PartyUnits.empty()) OnUnitEvent(m_PartyUnits.front()->GetKey(), 0, nullptr);
  RefreshPanels();
}

// Turns a click into one order. Alt, aimed keys and Ctrl override a pending action; without them
// the pending action decides, and with none the kind of object under the pointer does.
void CI3DScreenMission::OnWorldClick(CMapObject* object, int x, int y) {
  IMissionWorld& world = MissionWorld();
  const uint8_t flag = m_pOwner->m_LeftDoubleClick ? 1 : 0;
  int count = 0, index = -1;
  CUnit* first = GetFirstSelected(count, index);
  const int partyIndex = PartyIndexOf(object);
  // A single click selects the party unit and a double click sends the camera to it.
  auto selectOrTrack = [&] {
    PlayInterfaceSound("buttons\\battle\\on_off.wav", false);
    if (flag)
      TrackPartyUnit(partyIndex);
    else
      SelectPartyUnit(partyIndex);
  };
  // With nothing selected there is nobody to order, so only a click on a party unit has an effect.
  if (!first) {
    if (partyIndex >= 0) selectOrTrack();
    return;
  }
  CMapObject* target = object && !object->IsDead() ? object : nullptr;
  const bool plain = !m_pOwner->m_AltDown && !m_pOwner->m_CtrlDown && HeldBodyPart() == kNoBodyPart;
  // A party member is selected only when nothing else is going on. With a pending spell or item,
  // or a modifier key, he is a target like others.
  if (plain && m_PendingType == kActionNone && target && partyIndex >= 0) {
    selectOrTrack();
    return;
  }
  CPlayerClient* player = world.GetPlayerClient();
  auto positionOf = [](CMapObject* o) {
    Vec3 point;
    o->GetPosition(point);
    return point;
  };

  if (m_pOwner->m_AltDown) {
    // Alt forces a move, even onto an enemy, whose position is then the goal.
    MoveSelectedTo(object ? positionOf(object) : world.PickScreenPoint(x, y), false, flag);
    return;
  }
  if (HeldBodyPart() != kNoBodyPart || m_pOwner->m_CtrlDown) {
    if (target)
      AttackTarget(target, flag);
    else
      MoveSelectedTo(world.PickScreenPoint(x, y), true, flag);
    return;
  }
  // Only the first selected unit handles the object, whatever the size of the selection. The
  // pending action ends with it.
  auto useObject = [&](CMapObject* lock, int kind, int value) {
    if (player) player->SendUseObject({first->GetKey()}, lock->GetKey(), kind, value, flag);
    Nod(index);
    ClearPendingAction();
  };
  switch (m_PendingType) {
    case kActionNone: {
      if (!object) {
        CMapObject* lock = world.FindObjectAt(x, y);
        if (lock && lock->IsLocked() && lock->GetLockLevel() == 0 && count == 1) {
          if (player) player->SendUseObject({first->GetKey()}, lock->GetKey(), 0, -1, flag);
          Nod(index);
        } else {
          const Vec3 point = world.PickScreenPoint(x, y);
          MoveSelectedTo(point, false, flag);
          LogChannel(kLogGraphics) << "Terrain Coords " << point.x << ' ' << point.y << ' ' << point.z << '\n';
        }
      } else if (!target) {
        UseDeadUnit(object, flag);
      } else {
        auto* unit = dynamic_cast<CUnit*>(target);
        // The first party unit stands for the whole party in the question of enmity. The list
        // cannot be empty here, since a selected unit was found in it.
        if (unit && m_PartyUnits.front()->IsEnemyOf(*unit))
          AttackTarget(target, flag);
        else
          MoveSelectedTo(positionOf(target), false, flag);
      }
      break;
    }
    case kActionSpellOnTarget:
      if (target) UseOnTarget(target, false, 0);
      break;
    case kActionSpellAtPoint:
    case kActionItemAtPoint: {
      // A living target gives its own position, which is more exact than the ground seen behind
      // it.
      const Vec3 point = target ? positionOf(target) : world.PickScreenPoint(x, y);
      if (point.x == 0 && point.y == 0) break;
      UseAtPoint(point, target, m_PendingType == kActionItemAtPoint);
      break;
    }
    case kActionItemOnTarget: {
      if (!target) break;
      // An item of shape class 8 serves only its holder.
      if (const CItem* item = first->GetQuickItem(m_PendingIndex);
          item && item->GetShapeClass() == 8 && target != first)
        break;
      UseOnTarget(target, true, 0);
      break;
    }
    case kActionUseObject:
    case kActionUseKey: {
      CMapObject* lock = object ? object : world.FindObjectAt(x, y);
      if (!lock || !lock->IsLocked()) break;
      if (m_PendingType == kActionUseKey) {
        const SLockInfo key{uint32_t(m_KeyRecord[0]), m_KeyRecord[1], m_KeyRecord[2]};
        // A key that does not fit ends the click without an order, and the action stays pending
        // for another try.
        if (!lock->CanUnlock(&key)) break;
      }
      useObject(lock, 0, m_PendingValue);
      break;
    }
    case kActionFollow:
      if (!target) break;
      // Each selected unit gets its own follow order, voice event 7 and nod, unlike moves, which
      // go out as one order for all.
      for (size_t i = 0; i < m_PartyUnits.size(); ++i) {
        if (!(m_PartyUnits[i]->m_Flags & kSelected)) continue;
        if (player) player->SendFollow(m_PartyUnits[i]->GetKey(), target->GetKey());
        OnUnitEvent(m_PartyUnits[i]->GetKey(), 7, nullptr);
        Nod(int(i));
      }
      ClearPendingAction();
      break;
    case kActionScience:
      if (object) {
        // Party members are refused as in OnHover, and the action stays pending. Other objects are
        // used with kind 1, locked ones found on the ground with kind 0.
        if (partyIndex < 0) useObject(object, 1, -1);
      } else if (CMapObject* lock = world.FindObjectAt(x, y); lock && lock->IsLocked()) {
        useObject(lock, 0, -1);
      }
      break;
    default: break;
  }
}

// Arms the question that Update asks once the heroes reach the exit.
void CI3DScreenMission::ArmLeaveZone(const Vec3& point) {
  IMissionWorld& world = MissionWorld();
  // Cleared before the tests, so an order to another place calls off an exit chosen earlier.
  m_ExitPending = 0;
  int count = 0, index = -1;
  int32_t exit = -1;
  if (!world.HitZoneExit(point, &exit) || !GetFirstSelected(count, index)) return;
  const CString zone = world.GetExitTargetName(exit);
  if (zone == "none" || world.GetPartyVar(("z." + zone).c_str()) == 1) return;
  m_ExitIndex = exit;
  m_ExitPending = 1;
}

// Nods and the exit question come first and happen even without a client half; just the sending
// needs it. With atPoint set the order is the aimed one at a spot, else a plain move.
void CI3DScreenMission::MoveSelectedTo(const Vec3& point, bool atPoint, uint8_t flag) {
  ArmLeaveZone(point);
  for (size_t i = 0; i < m_PartyUnits.size(); ++i)
    if (m_PartyUnits[i]->m_Flags & kSelected) Nod(int(i));
  CPlayerClient* player = MissionWorld().GetPlayerClient();
  if (!player) return;
  if (atPoint)
    player->SendUnitsAtPoint(SelectedIds(), point, flag);
  else
    player->SendMoveUnits(SelectedIds(), point, flag);
}

void CI3DScreenMission::AttackTarget(CMapObject* target, uint8_t flag) {
  auto* unit = dynamic_cast<CUnit*>(target);
  for (size_t i = 0; i < m_PartyUnits.size(); ++i) {
    CUnit* own = m_PartyUnits[i];
    if (!(own->m_Flags & kSelected)) continue;
    Nod(int(i));
    // A unit warns when the target is more than 5 levels above it: against level 12, a level 6
    // unit speaks and a level 7 one does not.
    if (unit && unit->GetLevel() - own->GetLevel() > 5) OnUnitEvent(own->GetKey(), 10, nullptr);
  }
  if (CPlayerClient* player = MissionWorld().GetPlayerClient())
    player->SendUnitsTarget(SelectedIds(), target->GetKey(), HeldBodyPart(), flag);
}

void CI3DScreenMission::UseDeadUnit(CMapObject* object, uint8_t flag) {
  for (size_t i = 0; i < m_PartyUnits.size(); ++i)
    if (m_PartyUnits[i]->m_Flags & kSelected) Nod(int(i));
  if (CPlayerClient* player = MissionWorld().GetPlayerClient())
    player->SendUseObject(SelectedIds(), object->GetKey(), kUseDeadKind, -1, flag);
}

// Sends the pending spell or quick item for each selected unit, all with the same slot number, and
// then ends the action.
void CI3DScreenMission::UseOnTarget(CMapObject* target, bool quickItem, uint8_t flag) {
  CPlayerClient* player = MissionWorld().GetPlayerClient();
  const int slot = m_PendingIndex;
  for (size_t i = 0; i < m_PartyUnits.size(); ++i) {
    CUnit* unit = m_PartyUnits[i];
    if (!(unit->m_Flags & kSelected)) continue;
    if (player) {
      if (quickItem)
        player->SendUseItemOnTarget(slot, unit->GetKey(), target->GetKey(), flag);
      else
        player->SendOrderOnTarget(slot, unit->GetKey(), target->GetKey(), flag);
    }
    // A thrown piece leaves the count at once: a last one leaves the panel.
    if (quickItem && m_pItems) m_pItems->SetUnit(unit);
    // The order has been sent whatever this test says; it decides only whether the face nods.
    if ((quickItem ? unit->CanUseQuickItem(slot) : unit->CanCastSpell(slot)) == 0) Nod(int(i));
  }
  ClearPendingAction();
}

void CI3DScreenMission::UseAtPoint(Vec3 point, CMapObject* target, bool quickItem) {
  CPlayerClient* player = MissionWorld().GetPlayerClient();
  const int slot = m_PendingIndex;
  for (size_t i = 0; i < m_PartyUnits.size(); ++i) {
    CUnit* unit = m_PartyUnits[i];
    if (!(unit->m_Flags & kSelected)) continue;
    // A unit aiming at itself aims a little behind its own place.
    Vec3 aim = point;
    if (unit == target) {
      Vec3 axis;
      unit->GetAxisY(axis);
      // Moves the point 0.1 back along the unit's Y axis: at (10, 20, 0) with the axis (0, 1, 0)
      // the aim becomes (10, 19.9, 0). Aiming exactly at its own place would leave no direction.
      aim = {point.x - 0.1f * axis.x, point.y - 0.1f * axis.y, point.z - 0.1f * axis.z};
    }
    if (player) {
      if (quickItem)
        player->SendUseItemAtPoint(slot, unit->GetKey(), aim, 0);
      else
        player->SendOrderAtPoint(slot, unit->GetKey(), aim, 0);
    }
    if (quickItem && m_pItems) m_pItems->SetUnit(unit);
    if ((quickItem ? unit->CanUseQuickItem(slot) : unit->CanCastSpell(slot)) == 0) Nod(int(i));
  }
  ClearPendingAction();
}

// Records the action that the next world click will carry out and lights its button. Highlights
// are cleared on the three panels first, so at most one action appears armed.
void CI3DScreenMission::SetPendingAction(int type, int index, int value) {
  m_PendingType = type;
  m_PendingIndex = index;
  m_PendingValue = value;
  for (CI3DSidePanel* panel : {static_cast<CI3DSidePanel*>(m_pItems), static_cast<CI3DSidePanel*>(m_pSpells),
                               static_cast<CI3DSidePanel*>(m_pSkills)})
    if (panel) panel->ClearHighlights();
  if ((type == kActionSpellOnTarget || type == kActionSpellAtPoint) && m_pSpells)
    m_pSpells->Highlight(m_pSpells->ButtonOfSlot(index));
  else if (type >= kActionItemOnTarget && type <= kActionUseKey && m_pItems)
    m_pItems->Highlight(index);
  else if ((type == kActionFollow || type == kActionScience) && m_pSkills)
    m_pSkills->Highlight(index);
}

// --- keys ---

void CI3DScreenMission::OnKeyDown(int key, int repeat, int flags) {
  IMissionWorld& world = MissionWorld();
  if (m_ChoiceMode) {
    // While a face is being chosen, Escape ends the choice and other keys do nothing.
    if (key == 27) m_ChoiceMode = 0;
    return;
  }
  if (world.IsNetworkGame()) {
    if (key == 13) {
      m_pOwner->ActivateChat();
      return;
    }
    // Unlike Enter this does not return, so the key still goes on to the panels and the key table.
    if (key == 8) m_pOwner->ClearChat();
  }
  // In Windows key messages 0x4000 marks a key that was already down. Stopping here keeps
  // auto-repeat from toggling the pause or a stance over and over.
  if ((CI3DScreen::OnKeyDown(key, repeat, flags), m_Handled != 0) || (flags & 0x4000)) return;
  if (key == 27) {
    // Escape works in two steps: it first cancels a pending action, and opens the menu only when
    // there is none.
    if (m_PendingType != kActionNone) {
      ClearPendingAction();
      return;
    }
    m_pOwner->PushScreen(new CI3DScreenEscapeMenu(m_pOwner), true, true);
    return;
  }
  // The low nine bits are the scan code and the extended-key bit, so the binding follows the place
  // of the key and not its letter.
  ClickAction(m_pOwner->Host().KeyAction(flags & 0x1FF));
}

// Carries out a bound action. Continuous ranges are turned into numbers from 0 by subtracting
// their first value, so the order of the constants in MissionKeys matters.
void CI3DScreenMission::ClickAction(int action) {
  using namespace MissionKeys;
  IMissionWorld& world = MissionWorld();
  // Ctrl or Alt turns choosing into acting: spells and items are used at once instead of being
  // armed, and a selected unit is also tracked.
  const bool now = m_pOwner->m_CtrlDown || m_pOwner->m_AltDown;
  if (action >= kAimedFirst && action <= kAimedLast) {
    // The table turns the action into a body-part slot. It stays marked until OnKeyUp clears it,
    // and HeldBodyPart reads it for hover and attack.
    m_HeldKeys[kAimedByte[action - kAimedFirst]] = 1;
    return;
  }
  if (action >= kCrawl && action <= kRun) {
    if (m_pCommands) m_pCommands->SetStance(action - kCrawl);
    return;
  }
  if (action >= kSelectFirst && action <= kSelectLast) {
    PlayInterfaceSound("buttons\\battle\\on_off.wav", false);
    SelectPartyUnit(action - kSelectFirst);
    if (now) TrackPartyUnit(action - kSelectFirst);
    return;
  }
  switch (action) {
    case kPause:
      if (m_pClock) m_pClock->TogglePause();
      break;
    case kDecel:
      if (m_pClock) m_pClock->SetNormal();
      break;
    case kAccel:
      if (m_pClock) m_pClock->SetFast();
      break;
    case kObjectives:
      if (m_pClock) m_pClock->OpenObjectives();
      break;
    case kCameraTrack: {
      int count = 0, index = -1;
      CUnit* first = GetFirstSelected(count, index);
      // With nobody selected the key is -1, which releases the camera from the unit it followed.
      world.SetCameraTarget(first ? first->GetKey() : -1);
      break;
    }
    case kCameraNorth:
      if (m_pMap) m_pMap->ResetNorth();
      break;
    case kMinimap:
      if (m_pMap) m_pMap->ToggleSlide();
      break;
    case kSwarm:
      if (m_pCommands) m_pCommands->ToggleSwarm();
      break;
    case kFollow:
      if (m_pSkills) m_pSkills->SelectByName("follow");
      break;
    case kScience:
      if (m_pSkills) m_pSkills->SelectByName("science");
      break;
    case kText1:
    case kText2:
      if (m_pOutput) m_pOutput->SelectPage(action - kText1);
      break;
    // Quick save and quick load share one folder, apart from the "savea" that Autosave writes, so
    // neither overwrites the other.
    case kQuickSave: world.SaveGame("saveq", false); break;
    case kQuickLoad: world.LoadGame("saveq"); break;
    case kSelectAll: SelectAll(); break;
    case kTutorial: m_pOwner->ShowQueuedTutorial(true); break;
    default:
      // The remaining ranges are tested one after another, and a missing panel just makes its keys
      // do nothing.
      if (action >= kWeaponFirst && action <= kWeaponLast && m_pWeapons) m_pWeapons->SelectSlot(action - kWeaponFirst);
      if (action >= kSpellFirst && action <= kSpellLast && m_pSpells) {
        // Keys count spell slots while the panel counts buttons, so the slot has to be converted
        // first.
        const int button = m_pSpells->ButtonOfSlot(action - kSpellFirst);
        if (now)
          m_pSpells->CastNow(button);
        else
          m_pSpells->Select(button);
      }
      if (action >= kItemFirst && action <= kItemLast && m_pItems) {
        if (now)
          m_pItems->UseNow(action - kItemFirst);
        else
          m_pItems->Select(action - kItemFirst);
      }
      if (action >= kInfoFirst && action <= kInfoLast && m_pInfo) m_pInfo->SelectPage(action - kInfoFirst);
      break;
  }
}

void CI3DScreenMission::OnKeyUp(int key, int repeat, int flags) {
  if (m_ChoiceMode) return;
  CI3DScreen::OnKeyUp(key, repeat, flags);
  // The same mask as in OnKeyDown, so the release finds the same action as the press and clears
  // the slot that ClickAction marked.
  const int action = m_pOwner->Host().KeyAction(flags & 0x1FF);
  if (action >= MissionKeys::kAimedFirst && action <= MissionKeys::kAimedLast)
    m_HeldKeys[MissionKeys::kAimedByte[action - MissionKeys::kAimedFirst]] = 0;
}
