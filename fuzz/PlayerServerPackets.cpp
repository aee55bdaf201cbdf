// Decompressed packets from a client, dispatched by a server half in the
// states 0, 1, 2 and 4 beside its own unit, another player's unit and one
// without a player: whatever the bytes, the dispatch serves them or drops
// the sender; the host never ends, and no other player's unit moves.
#include <cstdint>
#include <cstdlib>

#include "net/Player.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "rules/PartyRoster.h"
#include "tests/world/ServerWorldFixture.h"
#include "fuzz/FuzzSeeds.h"

namespace {

struct SFixture {
  SFixture() {
    if (!work.ok || world.Create() != 1) abort();
    auto* players = static_cast<CPlayerManager*>(world.GetPlayerManager());
    player = players->NewPlayer();
    other = players->NewPlayer();
    if (!player || !other) abort();
    own = MakeUnit(player, {1, 1, 0});
    foreign = MakeUnit(other, {2, 2, 0});
    npc = MakeUnit(nullptr, {3, 3, 0});
  }
  CUnit* MakeUnit(CPlayer* owner, Vec3 at) {
    auto* unit = dynamic_cast<CUnit*>(world.GetMapObjectManager()->CreateMapObject(kCodeHero));
    if (!unit) abort();
    unit->AddRef();
    unit->PlacePosition(at);
    world.EnterWorld(unit, false);
    if (owner) unit->SetPlayer(owner);
    // Every unit takes orders, so that one reaching a stranger would show.
    unit->GetServer()->ai.PushUMPlayer();
    return unit;
  }
  CPlayerServer& Half() { return *static_cast<CPlayerServer*>(player->GetSpecific()); }

  CServerWorkFolder work;
  CWorldServer world;
  CPlayer* player = nullptr;
  CPlayer* other = nullptr;
  CUnit* own = nullptr;
  CUnit* foreign = nullptr;
  CUnit* npc = nullptr;
};

SFixture& Fixture() {
  static auto* fixture = new SFixture;  // lives until the process ends
  return *fixture;
}

// Counted as accepted under the label, when one is given.
void Dispatch(SFixture& f, int32_t state, const uint8_t* data, size_t size, const char* label = nullptr) {
  CPlayerServer& half = f.Half();
  // A fresh step each run: what one client may be served in a step, and
  // what waited from the last, start again.
  half.Reset();
  half.SetState(state);
  CMemorySave& in = CPlayerServer::Incoming();
  in.Clear();
  if (size) in.Write(data, uint32_t(size));
  in.Seek(0);
  in.ok = 1;
  if (half.DispatchMessages() && in.GetRemaining() == 0 && size && label) FuzzAccepted(label);
  // Nothing of the run stays for the next one.
  half.Outgoing().Clear();
  g_PartyRoster.m_StoredParties.clear();
  f.world.SetPaused(0);
  if (f.foreign->GetPlayer() != f.other || f.npc->GetPlayer() != nullptr) abort();
  for (CUnit* stranger : {f.foreign, f.npc}) {
    const CUMPlayer* orders = stranger->GetServer()->ai.GetPlayerMotivation();
    if (!orders || orders->orderKind != 0 || orders->attackTarget || orders->followed) abort();
  }
  if (f.own->GetPlayer() != f.player) f.own->SetPlayer(f.player);
  f.own->GetServer()->ai.PushUMPlayer();
}

// The writers' messages: orders to the own unit and others, a state and a pause.
CMemorySave SeedMessages(SFixture& f) {
  using namespace PlayerPackets;
  CMemorySave s;
  s.Write(uint8_t(CS_MoveUnits));
  SUnitsToPointBody{{f.own->GetKey(), f.foreign->GetKey(), f.npc->GetKey()}, 1, {4, 4, 0}}.Write(s);
  s.Write(uint8_t(CS_UnitOrderAtPoint));
  SOrderAtPointBody{1, f.own->GetKey(), {4, 4, 0}, 0}.Write(s);
  s.Write(uint8_t(CS_UnitOrderOnTarget));
  SOrderOnTargetBody{1, f.own->GetKey(), f.npc->GetKey(), 0}.Write(s);
  s.Write(uint8_t(CS_UnitsUseObject));
  SUnitsUseObjectBody{{f.own->GetKey()}, 0, 1, -1, f.npc->GetKey()}.Write(s);
  s.Write(uint8_t(CS_ClientState));
  s.Write(1.0f);
  s.Write(2.0f);
  s.Write(uint8_t(CS_Pause));
  s.Write(uint8_t(1));
  return s;
}

// So that every run also serves whole ones.
void DispatchSeeds(SFixture& f) {
  CMemorySave s = SeedMessages(f);
  for (int32_t state : {1, 2, 4}) Dispatch(f, state, s.GetBuffer(), s.GetSize());
}

}  // namespace

// The messages in the states 1, 2 and 4.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CMemorySave s = SeedMessages(Fixture());
  for (uint8_t state : {1, 2, 3}) seeds.Add("orders", state, s.GetBuffer(), s.GetSize());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  SFixture& f = Fixture();
  static bool seeded = false;
  if (!seeded) {
    DispatchSeeds(f);
    seeded = true;
  }
  if (size == 0) return 0;
  // The first byte chooses the state.
  static const int32_t states[4] = {0, 1, 2, 4};
  Dispatch(f, states[data[0] & 3], data + 1, size - 1, "orders");
  return 0;
}
