#pragma once
// Clients at the far ends of in-process pairs, served by a server world's own
// player halves: each logs in, reports the zone loaded and counts what it
// receives, compressed as it travels and expanded; each views from a unit of
// its own, its view following it. For the benchmarks of what a server sends.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "foundation/Connection.h"
#include "foundation/LzCompressor.h"
#include "foundation/Packet.h"
#include "net/Player.h"
#include "net/PlayerPackets.h"
#include "objects/Unit.h"
#include "world/NetDriver.h"
#include "world/ServerPlayerHalf.h"
#include "world/WorldServer.h"

// A half's view point at this height keeps it where the bench put it.
constexpr float kKeepView = -1313.0f;

// A client at the far end of an in-process pair.
struct SLoopbackClient {
  CPtr<CConnection> end;
  CLzCompressor sending, receiving;
  CMemorySave message;
  CPlayer* player = nullptr;
  CUnit* unit = nullptr;
  uint64_t raw = 0, compressed = 0;

  void Say(uint8_t id) {
    message.Clear();
    message.Write(id);
    if (id == CS_Login) {
      PlayerPackets::SLoginBody login;
      PlayerPackets::SLoginBody::SetField(login.name, "bench");
      PlayerPackets::SLoginBody::SetField(login.password, "bench");
      login.Write(message);
    }
    end->SendCompressed(message, sending);
  }
  // The client's camera follows its unit, as a player's view does.
  void ReportView() {
    message.Clear();
    message.Write(uint8_t(CS_ClientState));
    message.Write(unit->m_Position.x);
    message.Write(unit->m_Position.y);
    end->SendCompressed(message, sending);
  }
  // Reads what came, counting it.
  void Drain() {
    CPacket packet;
    while (end->HasMessages() && end->Receive(packet)) {
      compressed += packet.GetSize();
      if (CPacket::Decompress(packet, receiving, message)) raw += message.GetSize();
    }
  }
  void Leave(CWorldServer& world) {
    unit->SetPlayer(nullptr);
    world.DropPlayer(player);
    end->Disconnect();
  }
};

// Connects a client that views from `unit`: it logs in and is sent the zone
// state; it reports the zone loaded, so that the next step is its entry.
inline void JoinLoopbackClient(CWorldServer& world, SLoopbackClient& client, CUnit* unit) {
  auto* local = static_cast<CLocalNetDriver*>(world.m_NetDriver.Get());
  const std::vector<CGameBase*> before = world.Players();
  client.end = CLocalConnection::CreatePair(local->ConnectionSlot());
  world.Segment();  // the connection becomes a player
  for (CGameBase* player : world.Players())
    if (std::find(before.begin(), before.end(), player) == before.end()) client.player = static_cast<CPlayer*>(player);
  if (!client.player) abort();
  auto* half = static_cast<CServerPlayerHalf*>(client.player->GetSpecific());
  client.unit = unit;
  client.unit->SetPlayer(client.player);
  half->ViewPoint() = {client.unit->m_Position.x, client.unit->m_Position.y, kKeepView};
  client.Say(CS_Login);
  world.Segment();  // the login; the zone state goes out
  if (half->GetState() != CPlayerServer::kZoneSent && half->GetState() != CPlayerServer::kInZone) abort();
  client.Drain();
  client.Say(CS_ZoneLoaded);
}
