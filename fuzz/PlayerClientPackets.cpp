// Decompressed packets from a host, dispatched by the client half of a
// network game over a few objects and an effect it knows: whatever the bytes,
// the dispatch applies them or ends the connection; the program never ends.
// An input is labelled by its first message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "environment/ParticleManager.h"
#include "foundation/BaseManager.h"
#include "fuzz/FuzzSeeds.h"
#include "net/ChatClient.h"
#include "net/Player.h"
#include "net/PlayerPackets.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "rules/Effect.h"
#include "tests/world/ClientWorldFixture.h"
#include "world/SessionServices.h"

namespace {

using namespace PlayerPackets;

// Every message the client half handles, by the name that labels it.
struct SHandled {
  uint8_t id;
  const char* name;
};
constexpr SHandled kHandled[] = {
    {SC_LoginReply, "LoginReply"},
    {SC_Detach, "Detach"},
    {SC_LoadZone, "LoadZone"},
    {SC_WorldBlock, "WorldBlock"},
    {SC_LookAt, "LookAt"},
    {SC_SessionBlock, "SessionBlock"},
    {SC_AddObjects, "AddObjects"},
    {SC_StartGame, "StartGame"},
    {SC_GoToZone, "GoToZone"},
    {SC_EndOfGame, "EndOfGame"},
    {SC_RemoveItemOfPlayer, "RemoveItemOfPlayer"},
    {SC_UnitEvent, "UnitEvent"},
    {SC_ObjectValues, "ObjectValues"},
    {SC_PlayMusic, "PlayMusic"},
    {SC_Effect, "Effect"},
    {SC_Camera, "Camera"},
    {SC_WorldValue, "WorldValue"},
    {SC_UICommand, "UICommand"},
    {SC_AddItemOfPlayer, "AddItemOfPlayer"},
    {SC_LevelValues, "LevelValues"},
    {SC_Unequip, "Unequip"},
    {SC_ClearItemsOfPlayer, "ClearItemsOfPlayer"},
    {SC_HitNumber, "HitNumber"},
    {SC_UnitVisibility, "UnitVisibility"},
    {SC_GameOverText, "GameOverText"},
    {SC_ObjectCreate, "ObjectCreate"},
    {SC_ObjectUpdate, "ObjectUpdate"},
    {SC_ObjectRemove, "ObjectRemove"},
    {SC_ObjectNotify, "ObjectNotify"},
    {SC_ManagedCreate, "ManagedCreate"},
    {SC_ManagedUpdate, "ManagedUpdate"},
    {SC_ManagedRemove, "ManagedRemove"},
    {SC_PlayerUnits, "PlayerUnits"},
    {SC_Weather, "Weather"},
    {SC_TimeOfDay, "TimeOfDay"},
    {SC_Wind, "Wind"},
    {SC_MaterialLevels, "MaterialLevels"},
    {SC_Party, "Party"},
    {SC_SetVariable, "SetVariable"},
    {SC_RemoveVariable, "RemoveVariable"},
    {SC_PartyUpdate, "PartyUpdate"},
};

const char* LabelOf(uint8_t id) {
  for (const SHandled& h : kHandled)
    if (h.id == id) return h.name;
  return "unhandled";
}

struct SFixture {
  SFixture() {
    // The zone with its region graph, which an entry would build otherwise.
    if (!f.ok || !f.work.MakeStoneZone()) abort();
    // The client world's own player, which a refused zone detaches.
    player = g_WorldClient.GetLocalPlayer();
    if (!player || !dynamic_cast<CPlayerClient*>(player->GetSpecific())) abort();
    player->AddRef();
    Connect();
    player->m_Party.Init();
    // The server's zone, in which its objects and effects get their keys.
    if (g_WorldServer.NewZone("zone.mpr", "zone.mob", "zone") != 1) abort();
    // The creation records of a few server objects and of a light, as the
    // send pass writes them; the server's objects stay for later updates.
    auto* server = static_cast<CPlayerManager*>(g_WorldServer.GetPlayerManager())->NewPlayer();
    if (!server) abort();
    for (int i = 0; i < 3; ++i) {
      CMapObject* stone = g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeStone);
      if (!stone) abort();
      stone->AddRef();
      stones.push_back(stone);
      stone->PlacePosition({8.0f + float(i), 8, 0});
      server->GetSpecific()->SendObjects({stone});
      keys.push_back(stone->GetKey());
    }
    light = MakeEffect(g_WorldServer, CEffectPointLight::kClassId);
    if (!light) abort();
    light->SetPosition({9, 9, 1});
    g_WorldServer.RegisterObject(light);
    server->GetSpecific()->SendEffectCreations({light});
    creations = server->GetSpecific()->Outgoing();
    // Only the bytes are kept: the server's player lets go at once.
    server->Detach();
    server->Release();
  }
  CPlayerClient& Half() { return *static_cast<CPlayerClient*>(player->GetSpecific()); }
  // A host link, which a zone needs to be entered and a detach lets go.
  void Connect() {
    if (player->GetConnection()) return;
    CPtr<CConnection> serverEnd;
    if (!player->SetConnection(CLocalConnection::CreatePair(serverEnd))) abort();
    host = serverEnd;
  }

  CClientWorldFixture f;
  CPlayer* player = nullptr;
  CPtr<CConnection> host;
  CMemorySave creations;
  std::vector<int32_t> keys;
  std::vector<CMapObject*> stones;
  CEffect* light = nullptr;
};

SFixture& Fixture() {
  static auto* fixture = new SFixture;  // lives until the process ends, as the worlds do
  return *fixture;
}

// Counted as accepted under the label, when one is given.
void Dispatch(SFixture& f, const uint8_t* data, size_t size, const char* label = nullptr) {
  f.Connect();
  CPlayerClient& half = f.Half();
  half.SetState(CPlayerClient::kInZone);
  CMemorySave& in = half.IncomingStream();
  in.Clear();
  in.Write(f.creations.GetBuffer(), f.creations.GetSize());
  if (size) in.Write(data, uint32_t(size));
  in.Seek(0);
  in.ok = 1;
  if (half.DispatchMessages() && half.m_Failure.empty() && size && label) FuzzAccepted(label);
  // Nothing of the run stays for the next one.
  half.m_Failure.clear();
  f.player->ReleaseObjects();
  g_WorldClient.ClearObjects();
  // The emitters of the objects' effects, which only a client step or a zone
  // change would let go: their particles would pile up run after run.
  if (CParticleManager* particles = g_WorldClient.GetParticleManager()) particles->ReleaseOrphans();
  g_GameSession.m_PendingAction = CGameSession::kNone;
  half.Outgoing().Clear();
  if (CRecordingSessionServices* services = RecordedServices()) services->calls.clear();
}

// What a server half writes, taken as bytes: `write` fills its stream.
template <class Write>
std::vector<uint8_t> ServerBytes(Write write) {
  auto* server = static_cast<CPlayerManager*>(g_WorldServer.GetPlayerManager())->NewPlayer();
  if (!server) abort();
  CPlayerSpecific& half = *server->GetSpecific();
  write(*server, half);
  CMemorySave& out = half.Outgoing();
  std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  server->Detach();
  server->Release();
  return bytes;
}

// A message of the shared body writers, for those no server call sends alone.
template <class Body>
std::vector<uint8_t> BodyBytes(uint8_t id, const Body& body) {
  CMemorySave out;
  out.Write(id);
  body(out);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

CPlayerServer& ServerHalf(CPlayerSpecific& half) { return static_cast<CPlayerServer&>(half); }

}  // namespace

// One message of each handler, as the server half (or the body writer both
// halves share) writes it, on the fixture's objects and light where it
// names one; and the longer runs of objects and of a party.
void FuzzSeeds(CFuzzSeeds& seeds) {
  SFixture& f = Fixture();
  const int32_t stone = f.keys[0];
  auto add = [&](uint8_t id, std::vector<uint8_t> bytes) { seeds.Add(LabelOf(id), std::move(bytes)); };
  add(SC_LoginReply, BodyBytes(SC_LoginReply, [&](CMemorySave& s) { s.Write(f.player->GetKey()); }));
  add(SC_Detach, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.Disconnect(); }));
  add(SC_LoadZone, ServerBytes([](CPlayer&, CPlayerSpecific& half) {
        CMemorySave entry;
        g_WorldServer.WriteZoneEntry(entry);
        half.SendZoneData(entry);
      }));
  add(SC_WorldBlock, BodyBytes(SC_WorldBlock, [](CMemorySave& s) {
        CMemorySave block;
        g_WorldServer.GetSpellManager()->Save(block);
        g_WorldServer.GetItemManager()->Save(block);
        g_WorldServer.GetSpellManager()->SaveStates(block);
        g_WorldServer.GetItemManager()->SaveStates(block);
        WriteShortBlock(s, block);
      }));
  add(SC_LookAt, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.SendPosition({8, 8, 0}, 1.0f, 3); }));
  add(SC_SessionBlock, ServerBytes([](CPlayer&, CPlayerSpecific& half) {
        half.SetState(CPlayerServer::kInZone);
        half.OnItemsGiven({}, 1);
      }));
  add(SC_AddObjects, BodyBytes(SC_AddObjects, [](CMemorySave& s) { SAddObjectsBody{250, 1, {}}.Write(s); }));
  add(SC_StartGame, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.SendStartGame(12); }));
  add(SC_GoToZone, BodyBytes(SC_GoToZone, [](CMemorySave& s) { SZoneBody{"MPGame1", 2}.Write(s); }));
  add(SC_EndOfGame, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.EndOfGame(); }));
  add(SC_RemoveItemOfPlayer, BodyBytes(SC_RemoveItemOfPlayer, [](CMemorySave& s) { s.Write(int32_t(77)); }));
  add(SC_UnitEvent, ServerBytes([&](CPlayer&, CPlayerSpecific& half) { half.SendUnitEvent(stone, 3); }));
  add(SC_ObjectValues, BodyBytes(SC_ObjectValues, [&](CMemorySave& s) {
        SObjectValuesBody{{{stone, 1.5f}, {77, 2}}}.Write(s);
      }));
  add(SC_PlayMusic, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.SendMusic("calm1"); }));
  add(SC_Effect, ServerBytes([&](CPlayer&, CPlayerSpecific& half) {
        half.SendRouteMarks(stone, nullptr, 8.5f, 9.5f, SEffectBody::kNoRoute, 1, 0);
      }));
  add(SC_Camera, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.SendCamera({8, 8, 12}, {8, 8, 0}, 1); }));
  add(SC_WorldValue, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.SendWorldValue(7); }));
  add(SC_UICommand, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.SendUICommand("show quests"); }));
  add(SC_AddItemOfPlayer, BodyBytes(SC_AddItemOfPlayer, [](CMemorySave& s) { WriteKeyFloat(s, 77, 0.5f); }));
  add(SC_LevelValues, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.SendLevelValues(2.0f); }));
  add(SC_Unequip, ServerBytes([&](CPlayer&, CPlayerSpecific& half) { half.SendQuickSlotEmptied(stone, 0); }));
  add(SC_ClearItemsOfPlayer, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.OnItemsCleared(); }));
  add(SC_HitNumber, ServerBytes([&](CPlayer&, CPlayerSpecific& half) { half.SendHitNumber(stone, 12.5f); }));
  add(SC_UnitVisibility, ServerBytes([&](CPlayer&, CPlayerSpecific& half) { half.SendUnitFlag(0, stone); }));
  add(SC_GameOverText,
      ServerBytes([](CPlayer&, CPlayerSpecific& half) { ServerHalf(half).GameOver("The end", "of the road"); }));
  add(SC_ObjectCreate, ServerBytes([](CPlayer&, CPlayerSpecific& half) {
        std::vector<CMapObject*> made;
        for (int i = 0; i < 2; ++i) {
          CMapObject* object = g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeStone);
          if (!object) abort();
          object->AddRef();
          object->PlacePosition({20.0f + float(i), 8, 0});
          made.push_back(object);
        }
        half.SendObjects(made);
        half.SendObjectRemovals(made);
        for (CMapObject* object : made) object->Release();
      }));
  add(SC_ObjectUpdate, ServerBytes([&](CPlayer&, CPlayerSpecific& half) {
        CMapObject* moved = f.stones[0];
        const float visual[3] = {0.5f, 0.25f, 2.0f};
        moved->SetVisualParams(visual);
        moved->MarkChanged(1);
        half.SendObjectUpdates({moved}, moved->m_ChangeStamp);
      }));
  add(SC_ObjectRemove, ServerBytes([&](CPlayer&, CPlayerSpecific& half) { half.SendObjectRemovals({f.stones[1]}); }));
  add(SC_ObjectNotify, ServerBytes([&](CPlayer&, CPlayerSpecific& half) { half.SendUnitSignal(stone); }));
  add(SC_ManagedCreate, ServerBytes([](CPlayer&, CPlayerSpecific& half) {
        CEffect* spark = MakeEffect(g_WorldServer, CEffectPointLight::kClassId);
        if (!spark) abort();
        spark->SetPosition({10, 10, 1});
        g_WorldServer.RegisterObject(spark);
        half.SendEffectCreations({spark});
        g_WorldServer.ReleaseEffect(spark->GetKey());
      }));
  add(SC_ManagedUpdate, ServerBytes([&](CPlayer&, CPlayerSpecific& half) {
        f.light->SetPosition({9.5f, 9, 1});
        f.light->SetChanged();
        half.SendEffectUpdates({f.light}, f.light->m_ChangeStamp);
      }));
  add(SC_ManagedRemove, ServerBytes([&](CPlayer&, CPlayerSpecific& half) { half.SendEffectRemovals({f.light}); }));
  add(SC_PlayerUnits, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.SendPlayerUnits(1); }));
  add(SC_Weather, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.SendWeather(1, 30); }));
  add(SC_TimeOfDay, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.SendTimeOfDay(13.5f, 2.0f); }));
  add(SC_Wind, ServerBytes([](CPlayer&, CPlayerSpecific& half) { half.SendWind({0, 1, 0}, 0.5f); }));
  add(SC_MaterialLevels, ServerBytes([](CPlayer&, CPlayerSpecific& half) {
        half.SendMaterialLevels({{1, 10, 0.5f, 0.05f}, {3, 0, 1.0f, 0}});
      }));
  add(SC_Party, ServerBytes([](CPlayer& player, CPlayerSpecific& half) {
        player.m_Party.Init();
        player.m_Party.AddPersonage("Hero", "Human Hero", "Hercules");
        player.m_Party.m_Money = 500;
        half.SendParty();
      }));
  add(SC_SetVariable, ServerBytes([](CPlayer& player, CPlayerSpecific& half) {
        player.m_Party.Init();
        half.SendVariable("q.fuzz", 2.0f);
      }));
  add(SC_RemoveVariable, ServerBytes([](CPlayer& player, CPlayerSpecific& half) {
        player.m_Party.Init();
        half.SendRemoveVariable("q.fuzz");
      }));
  add(SC_PartyUpdate, ServerBytes([](CPlayer& player, CPlayerSpecific& half) {
        player.m_Party.Init();
        player.m_Party.AddPersonage("Hero", "Human Hero", "Hercules");
        half.SendPartyUpdate();
      }));
  // A run of the world's values after the objects.
  add(SC_Weather, ServerBytes([&](CPlayer&, CPlayerSpecific& half) {
        half.SendWeather(1, 30);
        half.SendTimeOfDay(13.5f, 2.0f);
        half.SendWind({0, 1, 0}, 0.5f);
        half.SendWorldValue(7);
        half.SendVariable("q.fuzz", 2.0f);
        half.SendRemoveVariable("q.fuzz");
        half.SendUnitEvent(stone, 3);
        half.SendHitNumber(stone, 12.5f);
        half.SendPosition({8, 8, 0}, 1.0f, 0);
      }));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  SFixture& f = Fixture();
  g_pChatClient = new CChatClient;  // a network game: the host is not trusted
  static bool seeded = false;
  if (!seeded) {
    // The creations alone must be served whole, then updates of each.
    Dispatch(f, nullptr, 0);
    CMemorySave s;
    for (int32_t key : f.keys) {
      s.Write(uint8_t(SC_ObjectRemove));
      s.Write(key);
    }
    s.Write(uint8_t(SC_ManagedRemove));
    s.Write(f.light->GetKey());
    s.Write(uint8_t(SC_WorldValue));
    s.Write(uint8_t(0));
    s.Write(int32_t(5));
    Dispatch(f, s.GetBuffer(), s.GetSize());
    if (g_WorldClient.GetWorldValue() != 5) {
      fprintf(stderr, "seed failed: %s\n", f.Half().m_Failure.c_str());
      abort();
    }
    seeded = true;
  }
  Dispatch(f, data, size, size ? LabelOf(data[0]) : nullptr);
  g_pChatClient = nullptr;
  return 0;
}
