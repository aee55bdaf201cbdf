// The client half: logs in, reports the camera's view point, flushes what
// the screens ordered, and applies the host's messages to the client world.
// The client trusts its host for the game's state only: a bad packet ends
// the connection with a clear message, and names from the host stay in
// their folder.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "audio/MusicSystem.h"
#include "rules/Effect.h"
#include "foundation/BareName.h"
#include "foundation/ClientHalfManager.h"
#include "foundation/GameSettings.h"
#include "environment/ParticleManager.h"
#include "foundation/LogChannels.h"
#include "net/ChatClient.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitRoute.h"
#include "objects/UnitClient.h"
#include "render/FigureManager.h"
#include "render/Camera.h"
#include "world/SessionServices.h"
#include "world/GameSession.h"
#include "world/ScenarioTable.h"
#include "world/WorldClient.h"

using namespace PlayerPackets;

namespace {

// The particle type of a wisp's hand sparks.
constexpr int32_t kHandSparks = 0x204D;
// An order's marks: the route's dots and the destination's ring.
constexpr int32_t kRouteDots = 0x2039, kGreenRing = 0x203A, kRedCross = 0x203B;
// The style of the numbers shown over a unit.
constexpr int32_t kNumberStyle = 8;

// The one object kind that OnObjectCreate dresses as a human, with its own hair and textures, and
// that OnEffect borrows for its short-lived route walker.
constexpr int32_t kKindHuman = 50;
// Set by OnObjectRemove while the object can still be reached, so that a holder that keeps it
// longer can see it has left the game.
constexpr uint32_t kObjRemoved = 0x1;
constexpr uint32_t kObjNotAUnit = 0x200;
constexpr uint32_t kPartNoShadow = 8;

// Null when the half stands in no world or in one that is not a client world. Most handlers read
// their body first and only then test this, so a message without a world is still taken from the
// stream whole.
CWorldClient* ClientWorld(const CGameBase& half) { return dynamic_cast<CWorldClient*>(half.GetWorld()); }

// The client half of the world's unit under the key, or null.
CUnitClientSpecific* ClientHalfOf(const CGameBase& half, int32_t key) {
  CWorldClient* world = ClientWorld(half);
  CUnit* unit = world ? world->GetUnit(key) : nullptr;
  return unit ? dynamic_cast<CUnitClientSpecific*>(unit->GetUnitHalf()) : nullptr;
}

// The number a unit shows over itself, scaled by its level and clamped
// before it is rounded, so no value from the host overflows.
int32_t ScaledNumber(float value, int32_t level) {
  // Level 25 shows the value as it is, and each level above or below changes it by a factor of
  // 1.04: 100 becomes 104 at level 26, 122 at level 30 and 96 at level 24.
  double scaled = double(value) * std::pow(1.04, double(level - 25));
  // The clamp below would let a NaN through, and rounding one gives no defined number. An infinite
  // result also becomes 0 here, not the limit of the clamp.
  if (!std::isfinite(scaled)) scaled = 0;
  // A billion fits an int32_t, whose largest value is 2147483647, so the cast after rounding
  // cannot overflow.
  scaled = std::clamp(scaled, -1.0e9, 1.0e9);
  return int32_t(std::lround(scaled));
}

}  // namespace

// Ties kHalfKind to this class for the half manager. The factory hands out a bare half: it has no
// owner yet and its state is kNew, so its Segment sends nothing until it is given an owner with a
// live connection.
void InstallPlayerClientHalf() {
  CClientSpecificManager::SetHalfFactory(CPlayerSpecific::kHalfKind, []() -> CGameBase* { return new CPlayerClient; });
}

CPlayerClient::CPlayerClient() { InstallHandlers(); }

CPlayerClient::~CPlayerClient() = default;

// The table is indexed by the id byte of a message, and its 256 entries cover every value a byte
// can take. An id left null here ends the connection in DispatchMessages. Messages carry no length
// of their own, so a handler must read exactly its body, also when it has no use for it; a byte
// too few or too many would make the next id wrong. It returns 0 when the body cannot be used.
void CPlayerClient::InstallHandlers() {
  m_Handlers.fill(nullptr);
  m_Handlers[SC_LoginReply] = &CPlayerClient::OnLoginReply;
  m_Handlers[SC_Detach] = &CPlayerClient::OnDetach;
  m_Handlers[SC_LoadZone] = &CPlayerClient::OnLoadZone;
  m_Handlers[SC_WorldBlock] = &CPlayerClient::OnWorldBlock;
  m_Handlers[SC_LookAt] = &CPlayerClient::OnLookAt;
  m_Handlers[SC_SessionBlock] = &CPlayerClient::OnSessionBlock;
  m_Handlers[SC_AddObjects] = &CPlayerClient::OnAddObjects;
  m_Handlers[SC_StartGame] = &CPlayerClient::OnStartGame;
  m_Handlers[SC_GoToZone] = &CPlayerClient::OnGoToZone;
  m_Handlers[SC_EndOfGame] = &CPlayerClient::OnEndOfGame;
  m_Handlers[SC_RemoveItemOfPlayer] = &CPlayerClient::OnRemoveItemOfPlayer;
  m_Handlers[SC_UnitEvent] = &CPlayerClient::OnUnitEvent;
  m_Handlers[SC_ObjectValues] = &CPlayerClient::OnObjectValues;
  m_Handlers[SC_PlayMusic] = &CPlayerClient::OnPlayMusic;
  m_Handlers[SC_Effect] = &CPlayerClient::OnEffect;
  m_Handlers[SC_Camera] = &CPlayerClient::OnCamera;
  m_Handlers[SC_WorldValue] = &CPlayerClient::OnWorldValue;
  m_Handlers[SC_UICommand] = &CPlayerClient::OnUICommand;
  m_Handlers[SC_AddItemOfPlayer] = &CPlayerClient::OnAddItemOfPlayer;
  m_Handlers[SC_LevelValues] = &CPlayerClient::OnLevelValues;
  m_Handlers[SC_Unequip] = &CPlayerClient::OnUnequip;
  m_Handlers[SC_ClearItemsOfPlayer] = &CPlayerClient::OnClearItems;
  m_Handlers[SC_HitNumber] = &CPlayerClient::OnHitNumber;
  m_Handlers[SC_UnitVisibility] = &CPlayerClient::OnUnitVisibility;
  m_Handlers[SC_GameOverText] = &CPlayerClient::OnGameOverText;
  m_Handlers[SC_ObjectCreate] = &CPlayerClient::OnObjectCreate;
  m_Handlers[SC_ObjectUpdate] = &CPlayerClient::OnObjectUpdate;
  m_Handlers[SC_ObjectRemove] = &CPlayerClient::OnObjectRemove;
  m_Handlers[SC_ObjectNotify] = &CPlayerClient::OnObjectNotify;
  m_Handlers[SC_ManagedCreate] = &CPlayerClient::OnManagedCreate;
  m_Handlers[SC_ManagedUpdate] = &CPlayerClient::OnManagedUpdate;
  m_Handlers[SC_ManagedRemove] = &CPlayerClient::OnManagedRemove;
  m_Handlers[SC_PlayerUnits] = &CPlayerClient::OnPlayerUnits;
  m_Handlers[SC_Weather] = &CPlayerClient::OnWeather;
  m_Handlers[SC_TimeOfDay] = &CPlayerClient::OnTimeOfDay;
  m_Handlers[SC_Wind] = &CPlayerClient::OnWind;
  m_Handlers[SC_MaterialLevels] = &CPlayerClient::OnMaterialLevels;
  m_Handlers[SC_Party] = &CPlayerClient::OnParty;
  m_Handlers[SC_SetVariable] = &CPlayerClient::OnSetVariable;
  m_Handlers[SC_RemoveVariable] = &CPlayerClient::OnRemoveVariable;
  m_Handlers[SC_PartyUpdate] = &CPlayerClient::OnPartyUpdate;
}

// Beyond the base's reset, this drops unread incoming bytes, so that messages of one connection
// are not served on the next. The handler table stays as the constructor filled it, and m_Failure
// is kept for whoever reports the lost connection.
int CPlayerClient::Reset() {
  CPlayerSpecific::Reset();
  m_In.Clear();
  m_SkipStart = 0;
  m_UploadParty = 0;
  m_Group.clear();
  m_Group.shrink_to_fit();
  return 1;
}

// ---------------------------------------------------------------------------
// Step, flush and dispatch

int CPlayerClient::Segment() {
  // Runs once a client step and returns 1 on every path; a failed flush is not reported from here.
  // What the senders wrote since the last flush is already in m_Out, so whatever this step adds
  // goes behind it.
  CConnection* connection = m_Owner ? m_Owner->GetConnection() : nullptr;
  switch (m_State) {
    case kNew: {
      // Without a live connection the state stays kNew, so the login is tried again on the next
      // step.
      if (!connection || !connection->IsConnected()) return 1;
      // The party goes ahead of the login in the same packet, so the host has read it by the time
      // it handles the login. The owner is known to exist here, since the connection came from it.
      if (m_UploadParty) {
        WriteId(CS_UploadParty);
        m_Owner->m_Party.Save(m_Out, true);
      }
      WriteId(CS_Login);
      SLoginBody body;
      SLoginBody::SetField(body.name, kLoginName);
      SLoginBody::SetField(body.password, kLoginPassword);
      body.rosterKey = m_Owner->m_RosterKey;
      body.Write(m_Out);
      // From here the half waits; only OnLoginReply moves it on to kInZone.
      m_State = kLoginSent;
      break;
    }
    // Returns ahead of the flush, so anything the senders write while the reply is awaited stays
    // in m_Out and leaves with the first flush after it.
    case kLoginSent: return 1;
    case kInZone: {
      CWorldClient* world = ClientWorld(*this);
      CCamera* camera = world ? world->GetCamera() : nullptr;
      // The message is written each step even without a camera, with a view point of 0, 0, so the
      // host keeps hearing from the client. Only x and y travel.
      const Vec3 view = camera ? camera->GetViewPoint() : Vec3{0, 0, 0};
      WriteId(CS_ClientState);
      m_Out.Write(view.x);
      m_Out.Write(view.y);
      break;
    }
    // kInScreen has nothing of its own to add but still reaches the flush below. Without it the
    // CS_EnterScreen that SendEnterScreen wrote when it changed the state would not leave.
    default: break;
  }
  FlushToServer();
  return 1;
}

int CPlayerClient::FlushToServer() {
  CConnection* connection = m_Owner ? m_Owner->GetConnection() : nullptr;
  if (!connection) return 1;
  if (!connection->IsConnected()) {
    // Messages meant for a dead connection are dropped, so they cannot turn up ahead of the login
    // of a later one.
    m_Out.Clear();
    return 0;
  }
  m_Out.FlushBits();
  const uint32_t size = m_Out.GetSize();
  uint32_t squeezed = 0;
  const bool sent = connection->SendCompressed(m_Out, m_Compressor, &squeezed);
  if (m_Owner->m_LogTraffic)
    LogChannel(kLogNet) << "client to server, size = " << size << " squeezed size = " << squeezed << std::endl;
  m_Out.Clear();
  return sent ? 1 : 0;
}

// The common way out for a packet that cannot be used. It keeps the text for the lost-connection
// path, logs it, disconnects, and returns 0 so that callers can return its result directly. The
// ids print in hexadecimal, and 255 stands for no message read yet: a first message with the
// unhandled id 60 gives "Packet has no handler prevID=ff curID=3c".
int CPlayerClient::Fail(const char* what, uint8_t previous, uint8_t current) {
  char text[128];
  std::snprintf(text, sizeof(text), "%s prevID=%x curID=%x", what, previous, current);
  m_Failure = text;
  LogChannel(kLogNet) << "The connection to the host ended: " << text << std::endl;
  if (CConnection* connection = m_Owner ? m_Owner->GetConnection() : nullptr) connection->Disconnect();
  return 0;
}

int CPlayerClient::DispatchPackets() {
  CConnection* connection = m_Owner ? m_Owner->GetConnection() : nullptr;
  // A missing connection tells the caller to stop, while a quiet one is normal and returns 1. One
  // call takes at most one packet.
  if (!connection) return 0;
  if (!connection->HasMessages()) return 1;
  // A packet that fails to decode cannot be skipped: the decoder's state carries on from packet to
  // packet, so the ones after it would come out wrong too. No id has been read yet, hence 255
  // twice.
  if (!connection->ReceiveCompressed(m_In, m_Decompressor)) return Fail("Undecodable packet", 255, 255);
  m_In.Seek(0);
  // Clears a read error left from earlier use of the stream; otherwise the check after the first
  // handler would fail a good packet.
  m_In.ok = 1;
  return DispatchMessages();
}

int CPlayerClient::DispatchMessages() {
  uint8_t previous = 255;
  // The remaining size is asked again on each turn, so messages that AppendIncoming adds while a
  // handler runs are served by this same loop.
  while (m_In.GetRemaining() > 0) {
    const uint8_t id = m_In.Read<uint8_t>();
    const Handler handler = m_Handlers[id];
    if (!handler) return Fail("Packet has no handler", previous, id);
    // A handler's 0 ends the connection even though more bytes may follow: where the bad body
    // stops is unknown, so the next id cannot be found.
    if (!(this->*handler)()) return Fail("Error during parsing update", previous, id);
    // Catches a body that ran out of bytes without the handler itself noticing.
    if (!m_In.ok) return Fail("Pkt read error", previous, id);
    // SC_Detach let the connection go: nothing after it is read.
    if (id == SC_Detach) return 1;
    previous = id;
  }
  return 1;
}

void CPlayerClient::AppendIncoming(CMemorySave& stream) {
  // The reading position is put back after the write at the end, so the handler now running goes
  // on where it was. With 40 of 100 bytes read and 30 appended, the position returns to 40 and 90
  // bytes remain.
  const uint32_t at = m_In.GetPosition();
  m_In.Seek(m_In.GetSize());
  m_In.Write(stream.GetBuffer(), stream.GetSize());
  m_In.Seek(at);
}

void CPlayerClient::OnUnitChanged(CUnit* unit) {
  // A unit that has a player counts as gained by the screens. One without a player, or a null
  // unit, counts as lost.
  if (unit && unit->GetPlayer())
    SessionServices().NotifyUnitAppeared(unit);
  else
    SessionServices().NotifyUnitDisappeared(unit);
  // A lone hero's key travels with the own appearance, so that every client
  // of the session knows whose hero it is.
  if (!unit || !m_Owner || !g_pChatClient || !g_pChatClient->IsLive()) return;
  const std::vector<CPersonage>& personages = m_Owner->m_Party.m_Personages;
  CChatCAppear* appearance = g_pChatClient->m_Appearance.Get();
  // Only a party of exactly one personage has a lone hero, and only that hero's own unit may
  // change the key; other units leave the appearance alone.
  if (!appearance || personages.size() != 1 || personages.front().unitKey != unit->GetKey()) return;
  // The key is withdrawn as -1 when the hero's unit no longer belongs to a player.
  appearance->m_HeroKey = unit->GetPlayer() ? unit->GetKey() : -1;
  appearance->Changed();
}

// ---------------------------------------------------------------------------
// Senders

void CPlayerClient::SendUnitList(uint8_t id, const std::vector<int32_t>& units) {
  WriteId(id);
  WriteKeyList(m_Out, units);
}

// Like the senders below, this only appends an id and its body to m_Out. Nothing leaves before
// Segment flushes, so orders given in one step travel in one packet, in the order of the calls.
// The id must come first, since the host picks its handler by it.
void CPlayerClient::SendMoveUnits(const std::vector<int32_t>& units, const Vec3& point, int32_t flag) {
  WriteId(CS_MoveUnits);
  SUnitsToPointBody{units, flag, point}.Write(m_Out);
}

// The body is the same as that of SendMoveUnits; only the id tells the host which of the two
// orders is meant.
void CPlayerClient::SendUnitsAtPoint(const std::vector<int32_t>& units, const Vec3& point, int32_t flag) {
  WriteId(CS_UnitsAtPoint);
  SUnitsToPointBody{units, flag, point}.Write(m_Out);
}

void CPlayerClient::SendUnitsTarget(const std::vector<int32_t>& units, int32_t target, int32_t order, int32_t flag) {
  WriteId(CS_UnitsTarget);
  SUnitsTargetBody{units, flag, order, target}.Write(m_Out);
}

void CPlayerClient::SendUseObject(const std::vector<int32_t>& units, int32_t object, int32_t order, int32_t parameter,
                                  int32_t flag) {
  WriteId(CS_UnitsUseObject);
  SUnitsUseObjectBody{units, flag, order, parameter, object}.Write(m_Out);
}

void CPlayerClient::SendUseObject(const std::vector<int32_t>& units, int32_t object, int32_t flag) {
  // The short form fills in the default order and -1 as the parameter, so both forms reach the
  // host as one kind of message.
  SendUseObject(units, object, SUnitsUseObjectBody::kDefaultOrder, -1, flag);
}

void CPlayerClient::SendOrderAtPoint(int32_t order, int32_t unit, const Vec3& point, int32_t flag) {
  WriteId(CS_UnitOrderAtPoint);
  // Only the low byte of the flag travels: 1 stays 1, but 256 would arrive as 0.
  SOrderAtPointBody{order, unit, point, uint8_t(flag)}.Write(m_Out);
}

void CPlayerClient::TakeThrownPiece(int32_t slot, int32_t unit) {
  CWorldClient* world = ClientWorld(*this);
  CUnit* u = world ? world->GetUnit(unit) : nullptr;
  CItem* item = u ? u->GetQuickItem(slot) : nullptr;
  // Just a stack of shape class 8 that still has pieces loses one, so the count cannot fall below
  // zero here. A missing unit, an empty slot or another kind of item changes nothing, and the
  // callers send the order either way.
  if (item && item->GetShapeClass() == 8 && item->m_Count > 0) --item->m_Count;
}

void CPlayerClient::SendUseItemAtPoint(int32_t slot, int32_t unit, const Vec3& point, int32_t flag) {
  TakeThrownPiece(slot, unit);
  // The kItemUse bit marks the number as a quick slot instead of an order, so one message serves
  // both uses. The bit is joined to an unsigned value and the result cast back, which keeps the
  // pattern of bits as it is.
  SendOrderAtPoint(int32_t(uint32_t(slot) | SOrderAtPointBody::kItemUse), unit, point, flag);
}

void CPlayerClient::SendOrderOnTarget(int32_t order, int32_t unit, int32_t target, int32_t flag) {
  WriteId(CS_UnitOrderOnTarget);
  SOrderOnTargetBody{order, unit, target, uint8_t(flag)}.Write(m_Out);
}

void CPlayerClient::SendUseItemOnTarget(int32_t slot, int32_t unit, int32_t target, int32_t flag) {
  TakeThrownPiece(slot, unit);
  // The mark is the one the order at a point uses, so the host can tell a slot from an order in
  // both messages by the same bit.
  SendOrderOnTarget(int32_t(uint32_t(slot) | SOrderAtPointBody::kItemUse), unit, target, flag);
}

void CPlayerClient::SendUnitMode(int32_t unit, uint8_t value) {
  CWorldClient* world = ClientWorld(*this);
  // The client's own unit changes at once, without waiting for the host. The message goes out even
  // when this world has no such unit, since the host decides on the order.
  if (CUnit* u = world ? world->GetUnit(unit) : nullptr) u->weaponToDraw = value;
  WriteId(CS_UnitMode);
  WriteKeyByte(m_Out, unit, value);
}

void CPlayerClient::SendUnitStance(int32_t unit, uint8_t mode) {
  CWorldClient* world = ClientWorld(*this);
  // Changed here ahead of the host's answer, as in SendUnitMode.
  if (CUnit* u = world ? world->GetUnit(unit) : nullptr) u->moveMode = mode;
  WriteId(CS_UnitStance);
  WriteKeyByte(m_Out, unit, mode);
}

void CPlayerClient::SendSwarm(int32_t unit, uint8_t flag) {
  CWorldClient* world = ClientWorld(*this);
  // Changed here ahead of the host's answer, as in SendUnitMode.
  if (CUnit* u = world ? world->GetUnit(unit) : nullptr) u->SetSwarm(flag);
  WriteId(CS_UnitSwarm);
  WriteKeyByte(m_Out, unit, flag);
}

void CPlayerClient::SendFollow(int32_t unit, int32_t followed) {
  WriteId(CS_UnitFollow);
  WriteKeyInt(m_Out, unit, followed);
}

void CPlayerClient::SendPause(int32_t flag) {
  WriteId(CS_Pause);
  // Whatever the caller passes, the host gets exactly 0 or 1.
  m_Out.Write(uint8_t(flag ? 1 : 0));
}

void CPlayerClient::SendEnterScreen(int32_t screen) {
  WriteId(CS_EnterScreen);
  m_Out.Write(screen);
  // The state changes with the request, not with an answer, so from the next Segment on no view
  // point is sent until LeaveScreen runs.
  m_State = kInScreen;
}

void CPlayerClient::LeaveScreen() {
  // Makes the call harmless outside a screen, so the travel senders can call it without looking at
  // the state first.
  if (m_State != kInScreen) return;
  g_GameSession.RefreshPartyData();
  // Written ahead of CS_ReturnToZone, so the host has the party as the screen left it before it
  // takes the player back into the zone.
  SendPartyUpdateToServer();
  WriteId(CS_ReturnToZone);
  m_State = kInZone;
}

void CPlayerClient::SendReturnToZone() { LeaveScreen(); }

void CPlayerClient::SendTravelByExit(int32_t exit) {
  // Travel counts only in the zone, so a player still in a screen returns first. The host then
  // reads the party update, the return and the travel in that order from one stream.
  LeaveScreen();
  WriteId(CS_TravelByExit);
  m_Out.Write(exit);
}

void CPlayerClient::SendTravelToZone(const char* zone, int32_t entry) {
  LeaveScreen();
  WriteId(CS_TravelToZone);
  // A null zone name is sent as an empty text, since a string cannot be made from a null pointer.
  SZoneBody{zone ? zone : "", entry}.Write(m_Out);
}

void CPlayerClient::SendZoneLoaded() { WriteId(CS_ZoneLoaded); }

void CPlayerClient::SendPartyUpdateToServer() {
  if (!m_Owner) return;
  // The party is saved to a stream of its own first, because it travels as one block that the
  // reader takes out whole. The false must match the form the receiver loads: OnPartyUpdate reads
  // the same short form, while the upload before the login uses true and no block.
  CMemorySave image;
  m_Owner->m_Party.Save(image, false);
  WriteId(CS_PartyUpdate);
  WriteLongBlock(m_Out, image);
}

void CPlayerClient::StartRecording(const char* file) {
  // The request only enters m_Out here, so the host's answer to it comes in after the recording
  // has started.
  WriteId(CS_RequestParty);
  if (CConnection* connection = m_Owner ? m_Owner->GetConnection() : nullptr)
    connection->StartRecording(file ? file : "");
}

void CPlayerClient::StopRecording() {
  if (CConnection* connection = m_Owner ? m_Owner->GetConnection() : nullptr) connection->StopRecording();
}

// ---------------------------------------------------------------------------
// Handlers

int CPlayerClient::OnLoginReply() {
  int32_t key = 0;
  if (!ReadField(m_In, key) || !m_Owner) return 0;
  // The player takes the key the host knows it by in place of the one it was made under.
  if (auto* players = dynamic_cast<CPlayerManager*>(m_Owner->GetManager())) players->ReKey(m_Owner, key);
  // Ends the wait of kLoginSent: the next Segment sends again, beginning with whatever was written
  // in the meantime.
  m_State = kInZone;
  return 1;
}

int CPlayerClient::OnDetach() {
  if (m_Owner) m_Owner->Detach();
  return 1;
}

int CPlayerClient::OnLoadZone() {
  CMemorySave block;
  if (!ReadShortBlock(m_In, block)) return 0;
  // The old zone's objects go before the new zone loads, but only once the block has been read, so
  // a broken message leaves them in place.
  if (m_Owner) m_Owner->ReleaseObjects();
  CWorldClient* world = ClientWorld(*this);
  if (!world) return 1;
  // A zone the world refuses detaches the player from the host: nothing after
  // it is read. The session's queued action tells nothing: the loading screen
  // steps the session's link, and a link that connects meanwhile (a join
  // started from the main menu) queues its own next zone.
  return world->LoadZone(block) && m_Owner && m_Owner->GetConnection() ? 1 : 0;
}

int CPlayerClient::OnWorldBlock() {
  CMemorySave block;
  if (!ReadShortBlock(m_In, block)) return 0;
  CWorldClient* world = ClientWorld(*this);
  // An empty block counts as served without asking the world. So does a block that arrives without
  // a world, since it has already been taken from the stream.
  return !world || block.GetSize() == 0 || world->ReadWorldBlock(block);
}

int CPlayerClient::OnLookAt() {
  SLookAtBody body;
  if (!body.Read(m_In)) return 0;
  CWorldClient* world = ClientWorld(*this);
  if (!world) return 1;
  world->LookAt(body.point);
  if (CCamera* camera = world->GetCamera()) {
    // One zone is always seen from a fixed height and pitch.
    if (m_Owner && m_Owner->m_Party.m_ZoneName == "gz20g")
      camera->ApplyView({23.0f, {1, 0, 0, 0}, float(std::numbers::pi * (1.0 / 180.0) * 30.0)});
    else
      camera->RestoreView(body.view == 3 ? 6 : 7);
    // The yaw is set after either view, so the host's angle is what remains.
    camera->SetYaw(body.angle);
  }
  return 1;
}

int CPlayerClient::OnSessionBlock() {
  CMemorySave block;
  if (!ReadShortBlock(m_In, block)) return 0;
  CWorldClient* world = ClientWorld(*this);
  return !world || world->ReadSessionBlock(block);
}

int CPlayerClient::OnAddObjects() {
  SAddObjectsBody body;
  if (!body.Read(m_In) || !m_Owner) return 0;
  // Kept before it is overwritten, because the notice below needs the difference: money going from
  // 100 to 250 is reported as 150.
  const int32_t old = m_Owner->m_Party.m_Money;
  m_Owner->m_Party.m_Money = body.money;
  CWorldClient* world = ClientWorld(*this);
  // Keys that name no item in this world are skipped, so the list, and with it the count in the
  // notice, can be shorter than what the host sent.
  std::vector<CItem*> items;
  for (int32_t key : body.keys)
    if (auto* item = world ? dynamic_cast<CItem*>(world->GetItemManager()->Find(key)) : nullptr) items.push_back(item);
  m_Owner->AddObjects(items, body.flag);
  // The host's money word may jump anywhere: the change is clamped, never overflowed.
  const int64_t change = std::clamp<int64_t>(int64_t(body.money) - int64_t(old), INT32_MIN, INT32_MAX);
  SessionServices().NotifyItemsPickedUp(static_cast<int32_t>(items.size()), static_cast<int32_t>(change), body.flag);
  return 1;
}

int CPlayerClient::OnStartGame() {
  int32_t screen = 0, frame = 0;
  if (!ReadField(m_In, screen) || !ReadField(m_In, frame) || !m_Owner) return 0;
  // Taken before m_ScreenId changes. When the start is skipped, m_ScreenId keeps its value, so
  // both fields then name the same screen.
  m_Owner->m_PreviousScreenId = m_Owner->m_ScreenId;
  if (m_SkipStart) {
    // Routed like any key-down: key -1, repeat 13.
    SessionServices().InterfaceKeyDown(-1, 13, 0);
    return 1;
  }
  m_Owner->m_ScreenId = screen;
  SessionServices().ShowScreenById(screen);
  if (CWorldClient* world = ClientWorld(*this)) {
    world->m_FrameNumber = frame;
    // The base screen shows the heroes talking.
    if (screen == 3) world->LoadMouthTextures();
  }
  // The units are copied out of the map first, since a listener told of a unit could change the
  // map and break a loop running over it.
  std::vector<CUnit*> units;
  for (const auto& entry : m_Owner->m_Units.Map()) units.push_back(entry.second);
  // The new screen has seen none of these units appear, so each is reported again once the screen
  // is up.
  for (CUnit* unit : units) OnUnitChanged(unit);
  g_GameSession.StartNetworkIntro();  // network games only
  return 1;
}

int CPlayerClient::OnGoToZone() {
  SZoneBody body;
  if (!body.Read(m_In)) return 0;
  // Only a zone of the scenario or the network game's pseudo-target.
  if (body.zone != "MPGame1" && !g_ScenarioTable.FindZone(body.zone.c_str())) {
    LogChannel(kLogNet) << "Ignored travel to an unknown zone" << std::endl;
    // Unlike a broken body, an unknown zone does not cost the connection: the message was read
    // whole, so the next one starts in the right place.
    return 1;
  }
  g_GameSession.QueueGoToZone(body.zone.c_str());
  return 1;
}

int CPlayerClient::OnEndOfGame() {
  // Null texts mark an end without a message; OnGameOverText makes the same call with the host's
  // two texts.
  SessionServices().EndOfGame(nullptr, nullptr);
  return 1;
}

int CPlayerClient::OnRemoveItemOfPlayer() {
  int32_t key = 0;
  if (!ReadField(m_In, key)) return 0;
  if (m_Owner) m_Owner->RemoveItemByKey(key);
  // Nothing was gained, hence the zeros; the call only tells the screens that the player's items
  // have changed.
  SessionServices().NotifyItemsPickedUp(0, 0, 0);
  return 1;
}

int CPlayerClient::OnUnitEvent() {
  int32_t key = 0, code = 0;
  if (!ReadKeyInt(m_In, key, code)) return 0;
  SessionServices().NotifyUnitEvent(key, code);
  return 1;
}

int CPlayerClient::OnObjectValues() {
  SObjectValuesBody body;
  if (!body.Read(m_In)) return 0;
  CWorldClient* world = ClientWorld(*this);
  // A value for an item this world does not hold is passed over, and the rest of the list still
  // applies.
  for (const auto& v : body.values)
    if (auto* item = world ? dynamic_cast<CItem*>(world->GetItemManager()->Find(v.key)) : nullptr)
      item->m_Value = v.value;
  return 1;
}

int CPlayerClient::OnPlayMusic() {
  CString track;
  if (!ReadText(m_In, track)) return 0;
  // A track from the host stays in the music folder.
  if (!IsBareName(track)) {
    LogChannel(kLogNet) << "Ignored a music track that is not a plain name" << std::endl;
    return 1;
  }
  if (CWorldClient* world = ClientWorld(*this))
    if (CMusicSystem* music = world->GetMusicSystem()) music->PlayOneShot(track.c_str());
  return 1;
}

int CPlayerClient::OnEffect() {
  SEffectBody body;
  if (!body.Read(m_In)) return 0;
  CWorldClient* world = ClientWorld(*this);
  // Null when the player has switched particles off or there is no world. The route below is read
  // all the same, since its bytes stand ahead of the next message.
  CParticleManager* particles = g_GameSettings.m_ShowParticles ? ParticleManagerOf(world) : nullptr;
  CSmartPtr<CParticle> dots, mark;
  if (body.routeMode != SEffectBody::kNoRoute) {
    // A walker of the order for the dots; held here, so it goes on every path.
    CSmartPtr<CMapObject> walker(world ? world->GetMapObjectManager()->CreateMapObject(kKindHuman) : nullptr);
    auto* walkerUnit = dynamic_cast<CUnit*>(walker.Get());
    auto* half = walkerUnit ? dynamic_cast<CUnitClientSpecific*>(walkerUnit->GetUnitHalf()) : nullptr;
    // Takes the order when no walker could be made, so that the stream still moves past it.
    SUnitRoute scratch;
    SUnitRoute& route = half ? half->route : scratch;
    // The order arrives as a delta against an empty history.
    CUpdateHistory history;
    history.Restart(true);
    history.EndUpdate();
    history.BeginUpdate(false, &m_In);
    const int read = route.Read(history, &m_In);
    // Closes the update before the result is looked at, so a failed read leaves it closed as well.
    history.EndUpdate();
    if (!read) return 0;
    if (particles && walkerUnit) {
      // The walker starts along the order, so that its target points ahead
      // are where the dots go; it turns at once.
      walkerUnit->RestartWalkWithSpeeds(0.5f, 1e10f);
      dots = particles->Add(kRouteDots);
      dots->AttachTo(walker.Get());
      // Route mode 0 gives 1, mode 1 gives 0, and the other modes that carry a route give 2.
      dots->extentX = body.routeMode == 0 ? 1.0f : body.routeMode == 1 ? 0.0f : 2.0f;
      dots->extentY = body.lastDot;
      // The one step is run while the particle is attached, so the dots are laid out from the
      // walker. It is detached right after, because the walker's last reference held here goes at
      // the end of this block while the dots live on.
      dots->Segment();
      dots->AttachTo(nullptr);
    }
  }
  if (particles) {
    mark = particles->Add(body.mark == 0 ? kGreenRing : kRedCross);
    mark->PlacePosition({body.x, body.y, 0});
  }
  // Either mark may be null: the dots when there was no route or no walker, and both when
  // particles are off. The two smart pointers hold the particles until the unit's half has been
  // given them.
  if (CUnitClientSpecific* half = ClientHalfOf(*this, body.unit)) half->SetOrderMarks(dots.Get(), mark.Get());
  return 1;
}

int CPlayerClient::OnCamera() {
  SCameraBody body;
  if (!body.Read(m_In)) return 0;
  CWorldClient* world = ClientWorld(*this);
  if (CCamera* camera = world ? world->GetCamera() : nullptr) {
    camera->PlaceAt(body.position, body.target);
    camera->SetFixed(body.fixed != 0);
  }
  return 1;
}

int CPlayerClient::OnWorldValue() {
  // Not used, but it stands ahead of the value in the message and so has to be read first.
  uint8_t reserved = 0;
  int32_t value = 0;
  if (!ReadField(m_In, reserved) || !ReadField(m_In, value)) return 0;
  if (CWorldClient* world = ClientWorld(*this)) world->SetWorldValue(value);
  return 1;
}

int CPlayerClient::OnUICommand() {
  CString text;
  if (!ReadText(m_In, text)) return 0;
  SessionServices().OnUICommand(text.c_str());
  return 1;
}

int CPlayerClient::OnAddItemOfPlayer() {
  int32_t key = 0;
  float value = 0;
  if (!ReadKeyFloat(m_In, key, value) || !m_Owner) return 0;
  // The item is looked up among the party's own items, not the world's as in OnAddObjects. An
  // unknown key is ignored.
  CItemManager* items = m_Owner->m_Party.m_ItemManager;
  if (auto* item = items ? dynamic_cast<CItem*>(items->Find(key)) : nullptr) {
    item->m_Charge = value;
    m_Owner->TrackItem(item);
  }
  return 1;
}

int CPlayerClient::OnLevelValues() {
  float value = 0;
  if (!ReadField(m_In, value) || !m_Owner) return 0;
  CWorldBase* world = GetWorld() ? GetWorld()->AsWorldBase() : nullptr;
  // One value from the host becomes a different number over each unit, as each is scaled by its
  // own level: 100 shows as 100 over a unit of level 25 and as 122 over one of level 30.
  for (const auto& entry : m_Owner->m_Units.Map())
    if (world) world->ShowHitNumbers(entry.first, ScaledNumber(value, entry.second->GetLevel()), kNumberStyle);
  return 1;
}

int CPlayerClient::OnUnequip() {
  int32_t key = 0, slot = 0;
  if (!ReadKeyInt(m_In, key, slot)) return 0;
  // The slot number comes from the host, so it is checked against the list before it is used. A
  // negative, too large or empty slot changes nothing.
  if (CPersonage* personage = m_Owner ? m_Owner->m_Party.FindPersonageByUnit(key) : nullptr)
    if (slot >= 0 && size_t(slot) < personage->quickItems.size() && personage->quickItems[size_t(slot)])
      personage->RemoveFromList1(personage->quickItems[size_t(slot)].Get());
  // The unit in the world stops showing its active item even when the party had nothing to take
  // from the slot.
  if (CUnitClientSpecific* half = ClientHalfOf(*this, key)) half->ShowActiveItem(-1);
  return 1;
}

int CPlayerClient::OnClearItems() {
  if (m_Owner) m_Owner->ClearItems();
  SessionServices().NotifyItemsPickedUp(0, 0, 0);
  return 1;
}

int CPlayerClient::OnHitNumber() {
  int32_t key = 0;
  float value = 0;
  if (!ReadKeyFloat(m_In, key, value)) return 0;
  CWorldClient* world = ClientWorld(*this);
  if (CUnit* unit = world ? world->GetUnit(key) : nullptr)
    world->ShowHitNumbers(key, ScaledNumber(value, unit->GetLevel()), kNumberStyle);
  return 1;
}

int CPlayerClient::OnUnitVisibility() {
  // Mode 0 marks one unit visible, 1 shows it, 2 takes the showing back, and 3 empties the whole
  // visible list whatever the key says. The key is read in every mode, since it is part of the
  // message.
  uint8_t mode = 0;
  int32_t key = 0;
  if (!ReadField(m_In, mode) || !ReadField(m_In, key) || mode > 3) return 0;
  CWorldClient* world = ClientWorld(*this);
  CUnit* unit = world ? world->GetUnit(key) : nullptr;
  // The flag word's 0x10 marks a visible unit and 0x100 a shown one; a unit
  // either way has its client half switched on (its colours pushed to white).
  constexpr uint32_t kVisible = 0x10, kShown = 0x100;
  if (mode == 0 && unit) world->MarkObjectVisible(unit);
  // Done only when the unit is neither visible nor shown yet, so that a repeated message does not
  // push the tint twice.
  if (mode == 1 && unit && !(unit->m_Flags & (kVisible | kShown))) {
    unit->m_Flags |= kShown;
    if (CObject3DSpecific* half = unit->GetHalf3D()) half->PushTint(true);
  }
  // Only a unit that is shown and not also visible loses its tint: flags of 0x100 are cleared,
  // while 0x110 stays as it is because the unit is still in sight.
  if (mode == 2 && unit && (unit->m_Flags & (kVisible | kShown)) == kShown) {
    unit->m_Flags &= ~kShown;
    if (CObject3DSpecific* half = unit->GetHalf3D()) half->PushTint(false);
  }
  if (mode == 3 && world) {
    // A copy, because the loop takes objects out of the world's own list as it goes.
    const std::vector<int32_t> visible = world->GetVisibleList();
    for (int32_t id : visible)
      if (auto* object = dynamic_cast<CMapObject*>(world->GetObject(id))) world->RemoveVisibleObject(object);
  }
  return 1;
}

int CPlayerClient::OnGameOverText() {
  STwoTextsBody body;
  if (!body.Read(m_In)) return 0;
  SessionServices().EndOfGame(body.first.c_str(), body.second.c_str());
  return 1;
}

int CPlayerClient::OnObjectCreate() {
  SObjectCreateBody body;
  if (!body.Read(m_In) || !m_Owner) return 0;
  CWorldClient* world = ClientWorld(*this);
  // A missing world is a failure here, unlike in most handlers. The object's full state follows
  // the record in the stream, and without an object there is nothing that can read past it.
  if (!world) return 0;
  // A kind that makes something other than a map object ends up null and is refused by the next
  // line.
  auto* object = dynamic_cast<CMapObject*>(world->GetMapObjectManager()->CreateObject(body.kind, body.key));
  if (!object) return 0;
  // Held while it is built: a failure below gives it back.
  CSmartPtr<CMapObject> hold(object);
  object->SetFigureName(body.figure.c_str());
  object->SetUserWord(body.data);
  object->SetVisualParams(body.visual);
  object->SetBaseVisual(body.visual);
  object->ResetVisualParams();
  object->SetScriptName(body.script.c_str());
  auto* unit = dynamic_cast<CUnit*>(object);
  // A unit's data word numbers its prototype.
  const SUnitPrototype* prototype = unit ? g_unitDatabase.GetPrototype(body.data) : nullptr;
  if (unit) {
    // The kind's figure offset and animation speeds, as the server's unit has them.
    if (const SUnitKind* kind = prototype ? g_unitDatabase.GetKind(prototype->kindIndex) : nullptr) {
      unit->m_Offset = {0, -kind->figureOffset, 0};
      unit->CopyAnimationSpeeds(*kind);
    }
    unit->SetUnitValue(body.unitValue);
  }
  // Only this one bit of the host's flags is taken over; the others in the word stay the client's
  // own.
  object->m_Flags |= body.flags & 8;
  if (body.figure == "unmoco1" || body.figure == "unmoco2") object->m_Flags |= 0x10000000;
  CStringArray parts = body.parts;
  // Human figures wear the prototype's hair, or none.
  if (body.kind == kKindHuman && (body.figure == "unhuma" || body.figure == "unhufe") && prototype && !parts.empty() &&
      parts.front() == "hr") {
    // With no hair of its own the prototype drops the leading "hr" part. Otherwise the number
    // completes the part's name.
    if (prototype->hairNumber == -1) {
      parts.erase(parts.begin());
    } else {
      char hair[16];
      // At least two digits are written: 3 gives "hr.03" and 12 gives "hr.12". Even the longest
      // int makes 14 characters, which fits the buffer with its end.
      std::snprintf(hair, sizeof(hair), "hr.%.2d", int(prototype->hairNumber));
      parts.front() = hair;
    }
  }
  // In a network game the host may name a model this client lacks: that is
  // refused host input, not a fatal error.
  int loaded = 0;
  {
    CNamedContentScope named(world, g_GameSession.IsNetworkGame());
    loaded = object->LoadFigure(body.figure.c_str(), parts, 0);
  }
  // The object is not yet in the known objects nor added to the world, so letting go of the hold
  // is all the undoing needed here.
  if (!loaded) return 0;
  if (body.figure == "unmogo") {
    // The goblin's figure holds every weapon; it shows only its class's.
    const bool pike = prototype && (prototype->naturalWeaponClass & 0xFF) == 5;
    for (const char* part : {"rh3.axeth00", "rh3.sword00", pike ? "rh3.pike00" : "sling"})
      object->RemovePartByName(part);
  }
  if (body.figure == "unmowi") {
    // The wisp's hand sparks, at a twentieth of the emitter's size.
    if (CParticleManager* particles = ParticleManagerOf(world)) {
      CParticle* sparks = particles->Add(kHandSparks);
      sparks->Scale(0.05f / sparks->scale);
      sparks->attachPart = 0;
      sparks->AttachTo(object);
    }
  }
  if (!unit) {
    object->SetPartFlags(kPartNoShadow);
    object->m_Flags |= kObjNotAUnit;
  }
  auto* half3D = dynamic_cast<CObject3DClientSpecific*>(object->GetHalf3D());
  if (half3D) half3D->RegisterLights();
  object->SetAnimation(0, body.figure.c_str());
  object->StopAnimation();
  CString texture = body.texture, skin = body.skin;
  if (body.kind == kKindHuman) {
    // Each human gets texture names built from its key, so that no two share them: key 17 uses
    // "mo17p" and "mo17s". The names the host sent are not used for this kind.
    texture = "mo" + std::to_string(body.key) + "p";
    skin = "mo" + std::to_string(body.key) + "s";
  } else if (skin == "none") {
    // The word "none" in the message stands for no skin, which the client half expects as an empty
    // text.
    skin.clear();
  }
  if (half3D) half3D->SetTextures(texture, skin);
  if (unit) unit->SetName(body.unitName.c_str());
  m_Owner->m_KnownObjects.Add(object);
  // A unit's parameters come from its prototype, whatever the unit is called;
  // a unit whose data word numbers no prototype has none to build from.
  if (!unit)
    object->BuildParamsFromPrototype(body.figure.c_str());
  else if (prototype)
    object->BuildParamsFromPrototype(prototype->name.c_str());
  // The changes made while building are flushed before the host's state is read, so that state is
  // applied on top of them.
  object->FlushUpdate();
  // Reads straight from the incoming stream, right behind the creation record. On failure the
  // object is taken out of the known objects again, and the hold gives back the rest.
  if (!object->ApplyFullState(m_In)) {
    m_Owner->m_KnownObjects.Remove(body.key);
    return 0;
  }
  // The world takes a reference of its own.
  object->AddRef();
  world->AddObject(object);
  // A scripted object shows the state the party keeps for it.
  if (!body.script.empty())
    object->SetStateFromFraction(m_Owner->m_Party.m_Variables.Get(world->PartyVariableName(body.script.c_str())));
  // OnStartGame loads the mouth textures when the base screen opens; this covers units that arrive
  // while it is already up.
  if (unit && m_Owner->m_ScreenId == 3)
    if (auto* half = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitHalf())) half->GetMouthTexture();
  return 1;
}

int CPlayerClient::OnObjectUpdate() {
  int32_t key = 0;
  if (!ReadField(m_In, key) || !m_Owner) return 0;
  // Updates find their object among those the host has created for this player. An unknown key has
  // to end the connection, because only the object itself can tell how long its update is.
  auto* object = dynamic_cast<CMapObject*>(m_Owner->m_KnownObjects.Find(key));
  if (!object || !object->ApplyUpdateFrom(1, m_In)) return 0;
  // For these two classes the world's bridges are rebuilt after the update, so that they follow
  // the new state and not the old one.
  if (object->GetClassId() == 84 || object->GetClassId() == 93)
    if (CWorldClient* world = ClientWorld(*this)) world->RebuildObjectBridges(object);
  return 1;
}

int CPlayerClient::OnObjectRemove() {
  int32_t key = 0;
  if (!ReadField(m_In, key) || !m_Owner) return 0;
  // The unit leaves its player while it is still whole, before any reference to it is given up
  // below.
  if (CUnit* unit = m_Owner->m_Units.Find(key)) unit->SetPlayer(nullptr);
  CGameBase* object = m_Owner->m_KnownObjects.Find(key);
  if (!object) return 0;
  // Must come before the Remove below, which may give up the last reference and leave the pointer
  // dead. From there on only the key is used.
  object->m_Flags |= kObjRemoved;
  m_Owner->m_KnownObjects.Remove(key);
  if (CWorldClient* world = ClientWorld(*this)) world->RemoveObject(key);
  return 1;
}

int CPlayerClient::OnObjectNotify() {
  int32_t key = 0;
  if (!ReadField(m_In, key)) return 0;
  if (CUnitClientSpecific* half = ClientHalfOf(*this, key)) half->Signal();
  return 1;
}

int CPlayerClient::OnManagedCreate() {
  int32_t key = 0, kind = 0;
  if (!ReadField(m_In, key) || !ReadField(m_In, kind) || !m_Owner) return 0;
  CWorldClient* world = ClientWorld(*this);
  CBaseManager* effects = world ? static_cast<CBaseManager*>(world->GetEffectManager()) : nullptr;
  // A bird is the client's own and never travels.
  if (kind == CEffectMoshka::kClassId) return 0;
  auto* effect = effects ? dynamic_cast<CEffect*>(effects->CreateObject(kind, key)) : nullptr;
  if (!effect) return 0;
  // Holds the effect while its state is read. On success the known effects take a reference of
  // their own and this one is given back; on failure nothing is recorded and the reference simply
  // goes.
  effect->AddRef();
  const bool applied = effect->ApplyState(0, m_In);
  if (applied) m_Owner->m_KnownEffects.Add(effect);
  effect->Release();
  return applied ? 1 : 0;
}

int CPlayerClient::OnManagedUpdate() {
  int32_t key = 0;
  if (!ReadField(m_In, key) || !m_Owner) return 0;
  auto* effect = dynamic_cast<CEffect*>(m_Owner->m_KnownEffects.Find(key));
  // An unknown effect or a state that cannot be applied ends the connection, since the position of
  // the next message would be lost.
  return effect && effect->ApplyState(1, m_In) ? 1 : 0;
}

int CPlayerClient::OnManagedRemove() {
  int32_t key = 0;
  if (!ReadField(m_In, key) || !m_Owner) return 0;
  if (!m_Owner->m_KnownEffects.Find(key)) return 0;
  // The last count goes with the key; the effect's reset stops what it plays.
  m_Owner->m_KnownEffects.Remove(key);
  return 1;
}

int CPlayerClient::OnPlayerUnits() {
  CWorldClient* world = ClientWorld(*this);
  // The mark is taken from the whole old group first and then given to the new one, so a unit in
  // both keeps it and one that left loses it.
  for (int32_t key : m_Group)
    if (CUnit* unit = world ? world->GetUnit(key) : nullptr) unit->m_Flags &= ~kObjInUnitGroup;
  SPlayerUnitsBody body;
  if (!body.Read(m_In)) return 0;
  if (world) world->m_Paused = body.paused;
  // The old group is kept for the comparison below: going from 5 and 7 to 7 and 9, only unit 9 can
  // count as newly joined.
  const std::vector<int32_t> before = std::move(m_Group);
  m_Group = body.group;
  // A stranger joining the group in a running mission speaks up.
  const bool announce = world && m_Owner && m_Owner->m_ScreenId == 1 && world->m_StepCounter > 0;
  for (int32_t key : m_Group) {
    CUnit* unit = world ? world->GetUnit(key) : nullptr;
    if (!unit) continue;
    unit->m_Flags |= kObjInUnitGroup;
    // A unit that has a player is no stranger and stays silent, as does one that was in the group
    // before.
    if (announce && !unit->GetPlayer() && std::find(before.begin(), before.end(), key) == before.end())
      if (auto* half = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitHalf())) half->Announce();
  }
  // The world keeps it too: its music turns to combat while the units fight.
  m_AlertLevel = body.alert;
  if (world) world->m_CombatState = body.alert;
  m_ExtraObjects = body.extra;
  return 1;
}

int CPlayerClient::OnWeather() {
  uint8_t mode = 0;
  uint16_t fade = 0;
  if (!ReadField(m_In, mode) || !ReadField(m_In, fade)) return 0;
  if (CWorldClient* world = ClientWorld(*this)) world->GetWeather().SetRainSnow(mode, float(fade));
  return 1;
}

int CPlayerClient::OnTimeOfDay() {
  float hour = 0, length = 0;
  if (!ReadField(m_In, hour) || !ReadField(m_In, length)) return 0;
  // Both values are judged together before either is set, so a clock that cannot run changes
  // nothing and ends the connection.
  if (!CWorldBase::IsRunnableClock(hour, length)) return 0;
  if (CWorldClient* world = ClientWorld(*this)) {
    world->SetHourLength(length);
    world->SetTimeOfDay(hour);
  }
  return 1;
}

int CPlayerClient::OnWind() {
  SWindBody body;
  if (!body.Read(m_In)) return 0;
  if (CWorldClient* world = ClientWorld(*this)) world->SetWind(body.direction, body.strength);
  return 1;
}

int CPlayerClient::OnMaterialLevels() {
  // The world reads the list itself and hands the levels to its terrain.
  if (CWorldClient* world = ClientWorld(*this)) return world->ReadWaterLevels(m_In);
  // Without a world the levels go into a list that is thrown away, only to move the stream past
  // them.
  std::vector<SMaterialLevel> levels;
  return ReadMaterialLevels(m_In, levels) ? 1 : 0;
}

int CPlayerClient::OnParty() {
  CMemorySave image;
  if (!ReadLongBlock(m_In, image) || !m_Owner) return 0;
  CParty& party = m_Owner->m_Party;
  // Copied before the load, which overwrites them. In a network game they are put back ahead of
  // ApplyPartyVariables, so the objects show the kept values and not the host's.
  const CGlobalVarTable variables = party.m_Variables;
  if (!party.Load(image, true)) return 0;
  // The load has replaced the items, so the old keys mean nothing now. The list is built again
  // from the items that are not fully charged: one at 3 of 10 is tracked, one at 10 of 10 is not.
  m_Owner->m_TrackedItems.clear();
  if (CItemManager* items = party.m_ItemManager)
    for (CGameBase* object : items->GetInstanceList())
      if (auto* item = dynamic_cast<CItem*>(object); item && item->m_MaxCharge > item->m_Charge)
        m_Owner->m_TrackedItems.push_back(item->GetKey());
  // In a network game the client keeps its own shared variables.
  if (g_pChatClient) party.m_Variables = variables;
  // Doors, levers and quest objects show the states the party now holds.
  if (CWorldClient* world = ClientWorld(*this)) world->ApplyPartyVariables(party);
  LogChannel(kLogNet) << "party received on client" << std::endl;
  g_GameSession.RefreshPartyData();
  return 1;
}

int CPlayerClient::OnSetVariable() {
  SVariableBody body;
  if (!body.Read(m_In) || !m_Owner) return 0;
  // Every variable is stored, but one whose name has at most two characters goes no further than
  // the table.
  m_Owner->m_Party.m_Variables.Set(body.name, body.value);
  // A quest's variable also reaches the screens (its notice) and the objects
  // that show it.
  if (body.name.size() > 2) g_GameSession.ApplyQuestVariable(body.name.c_str(), body.value);
  return 1;
}

int CPlayerClient::OnRemoveVariable() {
  CString name;
  if (!ReadText(m_In, name) || !m_Owner) return 0;
  m_Owner->m_Party.m_Variables.Remove(name);
  // For the quests a removed variable is the same as one set to 0.
  if (name.size() > 2) g_GameSession.ApplyQuestVariable(name.c_str(), 0);
  return 1;
}

int CPlayerClient::OnPartyUpdate() {
  CMemorySave image;
  if (!ReadLongBlock(m_In, image) || !m_Owner) return 0;
  CParty& party = m_Owner->m_Party;
  // Kept on every update, in a network game or not, which differs from OnParty: there the host's
  // variables stand when no chat client exists.
  const CGlobalVarTable variables = party.m_Variables;
  // The short form that SendPartyUpdateToServer also writes, hence false. A failed load ends the
  // connection, so the variables need no restoring on that path.
  if (!party.Load(image, false)) return 0;
  party.m_Variables = variables;
  return 1;
}
