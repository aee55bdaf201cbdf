/*
 * Keeps the client's end of a session: it sends short coded packets over a connection, passes
 * incoming ones to a shared handler and reads or sets party variables. Each send method notes its
 * code in m_Sent before sending, so the note is made even when there is no connection to carry the
 * packet. Entering a zone puts the player in kStateScreen, and leaving it returns the player to
 * kStatePlaying. Both ways of moving on to another zone go through the leaving step first.
 */
#include "world/ClientPlayerStandIns.h"

#include "foundation/Packet.h"
#include "world/GameSession.h"

float PartyVar(const CParty& party, const char* name) { return party.m_Variables.Get(name ? name : ""); }

void SetPartyVar(CParty& party, const char* name, float value) {
  // A variable of value 0 is no variable.
  if (value == 0.0f)
    party.m_Variables.Remove(name ? name : "");
  else
    party.m_Variables.Set(name ? name : "", value);
}

CClientPlayer::~CClientPlayer() {
  if (m_Connection) m_Connection->Disconnect();
}

// A connection let go is ended, so that the pair's ends let go of each other.
void CClientPlayer::SetConnection(CConnection* connection) {
  // Setting the same connection again must not end it, hence the comparison.
  if (m_Connection && m_Connection.Get() != connection) m_Connection->Disconnect();
  m_Connection = connection;
}

// Empties the queue and returns 1, also when there is no connection. A failed read or a handler
// that answers 0 stops it with 0, leaving later messages queued. With no handler set, packets are
// read and dropped.
int CClientPlayer::Receive() {
  CConnection* connection = m_Connection;
  while (connection && connection->HasMessages()) {
    CPacket packet;
    if (!connection->Receive(packet)) return 0;
    if (s_Handler && !s_Handler(*this, packet)) return 0;
  }
  return 1;
}

void CClientPlayer::PruneWatched() { ++m_Prunes; }
int CClientPlayer::Segment() {
  ++m_Steps;
  return 1;
}

void CClientPlayer::Detach() {
  if (m_Connection) m_Connection->Disconnect();
  m_Connection = nullptr;
  m_Detached = true;
  ReleaseObjects();
}

void CClientPlayer::ReleaseObjects() {
  ++m_Releases;
  m_Units.clear();
}

namespace {

// A packet is the code byte followed by the body; size 0 sends the code alone, so body may then be
// null.
void SendCode(CConnection* connection, uint8_t code, const void* body, uint32_t size) {
  if (!connection) return;
  CPacket packet;
  packet.Write(&code, 1);
  if (size) packet.Write(body, size);
  connection->Send(packet);
}

}  // namespace

void CClientPlayer::SendZoneLoaded() {
  m_Sent.push_back(kZoneLoaded);
  SendCode(m_Connection, kZoneLoaded, nullptr, 0);
}

void CClientPlayer::SendPlayerFlag(int flag) {
  m_Sent.push_back(kPlayerFlag);
  const uint8_t byte = flag ? 1 : 0;
  SendCode(m_Connection, kPlayerFlag, &byte, 1);
}

void CClientPlayer::TakeStaticPacket(CMemorySave& packet) { m_StaticBytes += packet.GetSize(); }

// Without a connection nothing is noted or sent. Otherwise the party request goes out before
// recording starts.
void CClientPlayer::StartRecording(const char* file) {
  if (!m_Connection) return;
  m_Sent.push_back(kRequestParty);
  SendCode(m_Connection, kRequestParty, nullptr, 0);
  m_Connection->StartRecording(file ? file : "");
}

void CClientPlayer::StopRecording() {
  if (m_Connection) m_Connection->StopRecording();
}

void CClientPlayer::SetUploadParty(const CParty& party) { m_PartyToUpload.CopyFrom(party); }

// The screen number travels lowest byte first: 258 goes as 2, 1, 0, 0.
void CClientPlayer::SendEnterZone(int32_t screen) {
  m_Sent.push_back(kEnterZone);
  const uint8_t body[4] = {uint8_t(screen), uint8_t(screen >> 8), uint8_t(screen >> 16), uint8_t(screen >> 24)};
  SendCode(m_Connection, kEnterZone, body, 4);
  m_State = kStateScreen;
}

// Does nothing outside kStateScreen, so a second call in a row sends nothing. The party data is
// refreshed before the update is sent, and the update goes ahead of the leave code.
void CClientPlayer::SendLeaveZone() {
  if (m_State != kStateScreen) return;
  g_GameSession.RefreshPartyData();
  m_Sent.push_back(kPartyUpdate);
  SendCode(m_Connection, kPartyUpdate, nullptr, 0);
  m_Sent.push_back(kLeaveZone);
  SendCode(m_Connection, kLeaveZone, nullptr, 0);
  m_State = kStatePlaying;
}

// The body is the name, a zero byte and the entrance, lowest byte first: "ab" with entrance 3
// gives 'a', 'b', 0, 3, 0, 0, 0. A null name sends just the zero byte and the entrance.
void CClientPlayer::SendGoToZone(const char* zone, int32_t entrance) {
  SendLeaveZone();
  m_Sent.push_back(kQueryByName);
  std::vector<uint8_t> body;
  for (const char* c = zone ? zone : ""; *c; ++c) body.push_back(uint8_t(*c));
  body.push_back(0);
  for (int shift = 0; shift < 32; shift += 8) body.push_back(uint8_t(uint32_t(entrance) >> shift));
  SendCode(m_Connection, kQueryByName, body.data(), uint32_t(body.size()));
}

void CClientPlayer::SendLeaveByExit(int32_t exit) {
  SendLeaveZone();
  m_Sent.push_back(kQueryById);
  const uint8_t body[4] = {uint8_t(exit), uint8_t(exit >> 8), uint8_t(exit >> 16), uint8_t(exit >> 24)};
  SendCode(m_Connection, kQueryById, body, 4);
}
