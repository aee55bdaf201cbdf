#pragma once
// A work folder with what a client world needs besides the server world's
// files (the text archives, "music.reg" and the lights of the main ostel),
// and a client world created in it, destroyed with the fixture. Zone-state
// packets are written as the server writes them. No test framework here, so
// that fuzz targets and benchmarks can use it too.
#include <string>
#include <vector>

#include "foundation/MemorySave.h"
#include "platform/Files.h"
#include "rules/PartyRoster.h"
#include "tests/world/ServerWorldFixture.h"
#include "tools/IniWriter.h"
#include "objects/AppearanceTable.h"
#include "render/Visualizator.h"
#include "net/Player.h"
#include "net/PlayerPackets.h"
#include "world/GameSession.h"
#include "world/SessionServices.h"
#include "world/WorldClient.h"

// A renderer without a device, marked created so that the client world feeds
// it: its matrix stacks, its sun and its colours.
inline void MakeTestRenderer() {
  DestroyVisualizator();
  CVisualizatorD3D* renderer = MakeVisualizator();
  renderer->CVisualizator::Create(nullptr, &g_GameSettings);
  renderer->m_Flags |= CVisualizator::kCreated;
  // A light without a manager belongs to its owner: this one lives as long as the tests.
  static CLight sun;
  renderer->SetLight(&sun);
}

class CClientWorkFolder : public CServerWorkFolder {
 public:
  explicit CClientWorkFolder(bool unitFigures = true) : CServerWorkFolder(unitFigures) {
    ok = ok && WriteClientBaseContent("") && WriteText("config\\LightsZediv.ini", kLights);
    g_GameSettings.m_WorkPath = "";
    g_GameSettings.m_ResourcesPath = "res\\";
    MakeTestRenderer();
    g_PrintsTables = SPrintsTables();
    g_GameSession.Reset();
    RegisterRosterClasses();  // as start-up does
    SetSessionServices(nullptr);
  }
  ~CClientWorkFolder() {
    SetSessionServices(nullptr);
    DestroyVisualizator();
    g_PrintsTables = SPrintsTables();
  }

  static bool WriteText(const char* path, const std::string& text) {
    return plat::WriteWholeFile(path, text.data(), text.size());
  }

  // The far end of the connections tests give the local player.
  CPtr<CConnection> serverEnd;

  static constexpr const char* kLights =
      "[sunlight]\nhour00=0,0,0\nhour12=255,255,255\n[ambient]\nhour00=10,10,10\n[sky]\nhour00=0,0,255\n";
};

// The body of a zone-state packet as the server writes it.
inline CMemorySave ZoneStatePacket(const char* map, const char* objects, const std::vector<SZoneExit>& exits = {},
                                   int32_t cave = 0, const CAppearanceTable& appearances = {}, int32_t frame = 41) {
  CMemorySave body;
  body.Write<int32_t>(frame);
  body.WriteString(map);
  body.WriteString(objects);
  WriteZoneExits(body, exits);
  body.Write<int32_t>(cave);
  appearances.Write(body);
  body.Seek(0);
  return body;
}

// The ids of the messages the client half has written and not yet flushed,
// for the messages the session and the zone entry write; 255 marks a message
// this reader does not know, after which nothing is read.
inline std::vector<uint8_t> WrittenIds(CPlayerClient& half) {
  using namespace PlayerPackets;
  CMemorySave& out = half.Outgoing();
  CMemorySave copy;
  copy.Write(out.GetBuffer(), out.GetSize());
  copy.Seek(0);
  std::vector<uint8_t> ids;
  while (copy.GetRemaining() > 0) {
    const uint8_t id = copy.Read<uint8_t>();
    bool known = true;
    switch (id) {
      case CS_EnterScreen:
      case CS_TravelByExit: copy.Read<int32_t>(); break;
      case CS_Pause: copy.Read<uint8_t>(); break;
      case CS_TravelToZone: {
        SZoneBody body;
        known = body.Read(copy);
        break;
      }
      case CS_PartyUpdate: {
        CMemorySave block;
        known = ReadLongBlock(copy, block);
        break;
      }
      case CS_ReturnToZone:
      case CS_ZoneLoaded:
      case CS_RequestParty: break;
      default: known = false;
    }
    ids.push_back(known && copy.ok ? id : 255);
    if (ids.back() == 255) break;
  }
  return ids;
}

// A client world created in a client work folder.
class CClientWorldFixture {
 public:
  explicit CClientWorldFixture(bool unitFigures = true) : work(unitFigures) {
    if (!work.ok) return;
    g_WorldServer.Create();
    g_WorldClient.Create();
    ok = true;
  }
  ~CClientWorldFixture() {
    g_WorldClient.Destroy();
    g_WorldServer.Destroy();
  }
  CPlayerClient& Player() { return *g_WorldClient.GetPlayerClient(); }
  CPlayer& LocalPlayer() { return *g_WorldClient.GetLocalPlayer(); }

  CClientWorkFolder work;
  bool ok = false;
};
