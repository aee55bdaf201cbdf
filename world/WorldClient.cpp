/*
 * Runs the client's side of the world: it builds the sound, terrain, texture and weather parts on
 * top of CWorldBase, takes in what the host sends and steps the objects. Segment is the step:
 * sound and terrain first, then the net drivers and waiting packets, then, unless paused, objects,
 * effects and prints. m_ObjectList owns one count per object and m_ObjectIndex finds it by key;
 * the grid and the named list hold counts of their own, while the stepped list holds none.
 * AddObject, RemoveObject and the grid moves must keep these in agreement.
 */
#include "world/WorldClient.h"
#include "rules/Effect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "audio/MusicSystem.h"
#include "audio/SoundManager.h"
#include "environment/Terrain.h"
#include "foundation/BareName.h"
#include "foundation/ClientHalfManager.h"
#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "foundation/IniFile.h"
#include "foundation/LogChannels.h"
#include "foundation/TextManager.h"
#include "interface/FlyingHitPoints.h"
#include "net/ChatClient.h"
#include "objects/AckDatabase.h"
#include "objects/MapObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitClient.h"
#include "render/GeometryManager.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "render/FigureManager.h"
#include "world/AutoplayNetDriver.h"
#include "world/GameSession.h"
#include "world/SessionServices.h"
#include "world/WorldServer.h"

// Never destroyed, as the server world (its destructor would run at exit).
CWorldClient& g_WorldClient = *new CWorldClient;

namespace {

// The texture kind of pictures that never change (the flying numbers').
constexpr int32_t kStaticTextureKind = 0x3E;

}  // namespace

namespace {

// Clears the caller's pointer before the release, so code run by the release cannot reach the
// object through it.
template <class T>
void ReleaseCounted(T*& object) {
  if (!object) return;
  T* held = object;
  object = nullptr;
  held->Release();
}

// The range is half open: kNamedKeyBase belongs to it, kKeyLimit does not.
bool IsNameKeyed(const CGameBase* object) {
  const int32_t key = object->GetKey();
  return key >= kNamedKeyBase && key < kKeyLimit;
}

// Compared with GetKind, whereas kUnitClassId is compared with GetClassId; the two numbers are not
// interchangeable.
constexpr int32_t kUnitKind = 50;

}  // namespace

// The order is left, top, right, bottom, and the right and bottom edges lie outside, so rectangles
// that touch share no point. {0, 0, 10, 10} holds (0, 0) but not (10, 5).
bool PtInRect(const int32_t rect[4], int32_t x, int32_t y) {
  return x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3];
}

// ---------------------------------------------------------------------------
// The object grid

void CObjectGrid::SetSize(int32_t columns, int32_t rows) {
  columns = std::max(columns, 0);
  rows = std::max(rows, 0);
  // An unchanged size keeps the contents; any other size empties the grid, and the objects have to
  // be added again.
  if (columns == m_Columns && rows == m_Rows) return;
  Clear();
  m_Columns = columns;
  m_Rows = rows;
  m_Cells.assign(size_t(columns) * size_t(rows), {});
}

bool CObjectGrid::CellOf(const Vec3& position, int32_t& column, int32_t& row) const {
  // Checked first because NaN would pass the range tests below, and converting it to an integer is
  // undefined.
  if (!std::isfinite(position.x) || !std::isfinite(position.y)) return false;
  // Positions are rounded before the division into cells of 16 units. With four columns, x = 31.6
  // rounds to 32 and falls in column 2, while x = 64 lies outside and is refused.
  const float rx = std::nearbyint(position.x), ry = std::nearbyint(position.y);
  if (rx < 0 || ry < 0 || rx >= float(m_Columns) * 16 || ry >= float(m_Rows) * 16) return false;
  column = int32_t(rx) / 16;
  row = int32_t(ry) / 16;
  return column < m_Columns && row < m_Rows;
}

// Each entry holds one count on the object. A position outside the grid adds nothing and takes no
// count, and an object added twice is entered twice.
void CObjectGrid::Add(CGameBase* object, const Vec3& position) {
  int32_t c = 0, r = 0;
  if (!object || !CellOf(position, c, r)) return;
  object->AddRef();
  m_Cells[size_t(r) * size_t(m_Columns) + size_t(c)].push_back(object);
}

// The position must fall in the cell the object was added under, since no other cell is searched.
void CObjectGrid::Remove(CGameBase* object, const Vec3& position) {
  int32_t c = 0, r = 0;
  if (!object || !CellOf(position, c, r)) return;
  auto& cell = m_Cells[size_t(r) * size_t(m_Columns) + size_t(c)];
  // Entries are erased first and their counts dropped after the walk, so the object is not freed
  // while the cell is still being searched.
  int32_t taken = 0;
  for (auto it = cell.begin(); it != cell.end();) {
    if (*it == object) {
      it = cell.erase(it);
      ++taken;
    } else {
      ++it;
    }
  }
  while (taken-- > 0) object->Release();
}

void CObjectGrid::Clear() {
  // The entries are swapped out and empty cells put in place before any release, so a release that
  // leads back into the grid finds it valid and of the same size.
  std::vector<std::vector<CGameBase*>> cells;
  cells.swap(m_Cells);
  m_Cells.assign(cells.size(), {});
  for (auto& cell : cells)
    for (CGameBase* object : cell) object->Release();
}

// ---------------------------------------------------------------------------
// Lights tables

uint32_t ReadLightSection(const CString& path, const char* section, SLightTable& table, CString* badKey) {
  // Returns a mask with bit h set for each hour written, whether read from a key or filled in
  // between two keys. Rows without a bit keep what the caller had in them.
  CIniFile ini(path);
  CStringArray keys;
  ini.ReadSectionKeys(section, keys);
  uint32_t given = 0;
  int32_t prev = 0;
  for (const CString& key : keys) {
    // The hour is taken from the fifth and sixth characters of the key, so "abcd07" means 7. A key
    // of four characters or fewer, or one without digits there, reads as hour 0.
    const CString digits = key.size() > 4 ? key.substr(4, 2) : CString();
    const long hour = std::strtol(digits.c_str(), nullptr, 10);
    if (hour < 0 || hour > 23) continue;
    CAArray<int> values;
    if (!ini.ReadIntList(section, key.c_str(), values) || values.GetSize() < 3) {
      // Just the first bad key is reported; reading goes on with the next one.
      if (badKey && badKey->empty()) *badKey = key;
      continue;
    }
    const int32_t h = int32_t(hour);
    // Scales 0-255 to 0-1, since the factor is 1/255.
    for (int c = 0; c < 3; ++c) table[h][c] = float(values[c]) * 0.003921569f;
    table[h][3] = 1.0f;
    given |= 1u << h;
    // Hours skipped between two keys are blended in a straight line. With red 0.2 at 6 and 0.6 at
    // 10, hour 8 is k = 2 and gets 0.2 + 2 × 0.4 / 4 = 0.4. This relies on rising hours: a key
    // below the previous one fills nothing. Before the first key the blend starts from the row 0
    // already in the table, and hours after the last key are left alone.
    if (h > prev + 1) {
      for (int32_t k = 1; k < h - prev; ++k) {
        for (int c = 0; c < 3; ++c)
          table[prev + k][c] = table[prev][c] + float(k) * (table[h][c] - table[prev][c]) / float(h - prev);
        table[prev + k][3] = 1.0f;
        given |= 1u << (prev + k);
      }
    }
    prev = h;
  }
  return given;
}

// The hour is expected within 0 to 24. The tables hold one row per hour, and the result carries
// fog range, sun, ambient, sky and light direction.
SDayLight ComputeDayLight(float h, bool cave, const SLightTable& sun, const SLightTable& ambient,
                          const SLightTable& sky, float fogDay, float fogNight, float farClip) {
  SDayLight light;
  light.fogEnd = farClip;
  // A black ambient row counts as not given; the ambient light is then 0.8 of the sun's colour.
  auto zero = [](const float* c) { return c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f; };
  if (cave) {
    // A cave has no time of day: row 0 of each table, the day fog and a fixed slanting direction
    // of length 1 are used, and h is not read.
    light.fogStart = fogDay;
    std::copy(sun[0], sun[0] + 4, light.sun);
    for (int c = 0; c < 3; ++c) light.ambient[c] = zero(ambient[0]) ? 0.8f * sun[0][c] : ambient[0][c];
    light.direction = {0.5f, 0.5f, -0.70710677f};
    std::copy(sky[0], sky[0] + 4, light.sky);
    return light;
  }
  // Fog start is constant by day (6-18) and by night (22-2), and moves in a straight line over the
  // four hours between. At 4 and at 20 it is halfway. The test for h < 6 relies on hours up to 2
  // having been taken already.
  if (h >= 6 && h <= 18)
    light.fogStart = fogDay;
  else if (h >= 22 || h <= 2)
    light.fogStart = fogNight;
  else if (h < 6)
    light.fogStart = fogNight + (fogDay - fogNight) * (h - 2) / 4;
  else
    light.fogStart = fogDay + (fogNight - fogDay) * (h - 18) / 4;

  // In degrees: 60 at noon, falling to 30 at 4 and at 20, then rising to 75 at midnight. Both
  // formulas give 30 where they meet, so the light does not jump.
  float elevation;
  if (h >= 4 && h <= 20)
    elevation = 30.0f * (2.0f - std::fabs(h - 12.0f) / 8.0f);
  else
    elevation = 30.0f + 45.0f * (h > 20 ? (h - 20.0f) / 4.0f : (4.0f - h) / 4.0f);
  const float e = elevation * 3.14159265f / 180.0f;
  // One full turn in 24 hours, so 6 o'clock is a quarter turn. The z part of the direction is
  // negative because the light points down.
  const float a = h / 24.0f * 2.0f * 3.14159265f;
  light.direction = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), -std::sin(e)};

  // The clamp keeps an hour of exactly 24 inside the table: whole is 23, f is 1 and next is 0, so
  // the blend ends on row 0, the same as hour 0.
  const int32_t whole = std::clamp(int32_t(std::floor(h)), 0, 23);
  const int32_t next = (whole + 1) % 24;
  const float f = h - float(whole);
  auto blend = [&](const SLightTable& t, int c) { return t[whole][c] + (t[next][c] - t[whole][c]) * f; };
  for (int c = 0; c < 4; ++c) light.sun[c] = blend(sun, c);
  // The black test looks at the current hour's row alone; the substitute uses the sun colour
  // already blended above.
  for (int c = 0; c < 3; ++c) light.ambient[c] = zero(ambient[whole]) ? 0.8f * light.sun[c] : blend(ambient, c);
  for (int c = 0; c < 4; ++c) light.sky[c] = blend(sky, c);
  return light;
}

int32_t SituationMask(int32_t orderedMoveMode, const CString& lightsName, float hour, bool cave, int32_t weatherMode) {
  return int32_t(AckSituationMask(orderedMoveMode, lightsName.c_str(), hour, cave ? 1 : 0, weatherMode));
}

// ---------------------------------------------------------------------------
// Life cycle

CWorldClient::CWorldClient() {
  m_Flags |= kPassScenery | kPassUnits | kPassTerrain | kPassEnvironment | 0x800 | kPassSky | kPassHitPoints;
  // Set in the constructor because CWorldBase::Create seeds the state behind m_Random; left as it
  // was, creating the client would reseed g_IsaacState.
  m_Random = &m_OwnRandom;
}

CWorldClient::~CWorldClient() { CWorldClient::Destroy(); }

int CWorldClient::Create() {
  // Destroy returns at once unless m_Created is set, so that flag, not any one pointer, decides
  // whether there is something to tear down.
  if (m_Created) Destroy();
  CWorldBase::Create();
  m_Created = true;
  // Has to follow CWorldBase::Create, which copies g_WorkPath from the settings.
  m_TexturesPath = g_WorkPath + "textures\\";
  // The light of every open zone. A file or section that is missing leaves
  // the tables as they are, which an installer is told.
  CString lightsFault;
  if (!LoadLightsConfig("LightsZediv.ini", &lightsFault))
    LogChannel(kLogConsole) << "The lights of the open zones: " << lightsFault << std::endl;

  m_SoundManager = new CSoundManager;
  m_SoundManager->SetRandomState(&RandomState());
  // The text manager selects the code page of the whole game from the setting.
  m_TextManager = new CTextManager(g_GameSettings.m_FontCharSet.c_str());
  m_Terrain = new CTerrain;
  m_Terrain->m_FadeMargin = g_GameSettings.m_BorderFogDistance;
  m_GiPath = "gipath";

  InstallMapObjectClientHalves();
  m_SpecificManager = MakeWorldManager<CClientSpecificManager>(this);
  m_TextureManager = MakeWorldManager<CTextureManager>(this);
  m_MaterialManager = MakeWorldManager<CMaterialManager>(this);
  m_LightManager = MakeWorldManager<CLightManager>(this);
  m_ParticleManager = MakeWorldManager<CParticleManager>(this);

  // The player manager comes from CWorldBase::Create. If no player results, m_LocalPlayer stays
  // null, which is why later code tests it.
  if (auto* players = dynamic_cast<CPlayerManager*>(GetPlayerManager())) m_LocalPlayer = players->NewPlayer();
  // Units the host gives this player's id become the local player's.
  m_OwnPlayer = m_LocalPlayer;
  m_AutoplayDriver = new CAutoplayNetDriver;

  // The terrain gets its world before its Create runs, and becomes the client's current terrain
  // once it is set up.
  m_Terrain->SetWorld(this);
  m_Terrain->Create();
  m_Terrain->SetSoundManager(m_SoundManager);
  SetClientTerrain(m_Terrain);
  m_SoundManager->Create();
  m_TextManager->AddArchive((g_ResourcesPath + "texts.res").c_str());
  m_TextManager->AddArchive((g_ResourcesPath + "textsLmp.res").c_str());

  m_LightningManager = MakeWorldManager<CLightningManager>(this);
  m_VisFogManager = MakeWorldManager<CVisFogManager>(this);
  m_MusicSystem = new CMusicSystem;
  m_MusicSystem->SetRandomState(&RandomState());
  m_MusicSystem->SetSoundManager(m_SoundManager);
  m_MusicSystem->SetResourcesPath(g_ResourcesPath);
  m_MusicSystem->Create();

  m_Weather.Init(this);
  m_BridgeManager.Create();

  if (g_GameSettings.m_ShadowQuality > 0)
    m_Flags |= kPassShadows;
  else
    m_Flags &= ~kPassShadows;
  m_Cursor = plat::LoadCursorFile(g_WorkPath + "wincurs\\Df0000.cur");

  // The client never gives a spell back to its pool.
  CBaseManagerIterator it;
  // This extra count is the one ReleaseItemsAndSpells takes off later.
  for (CGameBase* spell = it.Start(m_SpellManager); spell; spell = it.Next()) spell->AddRef();

  m_PickBuffer.reserve(400);
  m_NextLocalId = kFirstLocalId;
  m_CaveFlag = 0;
  m_CombatState = 0;
  m_WorldValue = -1;
  // SetSize returns early when the size is unchanged, so going through 1 by 1 makes sure that a
  // grid already 4 by 4 is emptied too. Four cells of 16 units cover 64 units a side.
  m_ObjectGrid.SetSize(1, 1);
  m_ObjectGrid.SetSize(4, 4);
  m_MarkGrid.SetSize(1, 1);
  m_MarkGrid.SetSize(4, 4);
  m_StepCounter = 0;
  m_RelightCountdown = 0;
  return 1;
}

void CWorldClient::Destroy() {
  if (!m_Created) return;
  // Cleared before the work starts, so a call that comes back here during the teardown does
  // nothing.
  m_Created = false;
  if (m_Camera) m_Camera->SetTargetKey(-1);
  // Its texture goes back before the texture manager goes.
  m_FlyingHitPoints.reset();
  DestroySky();
  // Items, spells and effects must go while their managers and the local player still exist:
  // ClearEffects empties a list held by the player, and CWorldBase::Destroy deletes the managers.
  ReleaseItemsAndSpells();
  ClearEffects();
  ClearPrints(m_BloodPrints);
  ClearPrints(m_FootPrints);
  ClearPrints(m_FirePrints);
  m_Weather.Destroy();
  m_BridgeManager.Destroy();
  m_ObjectGrid.Clear();
  m_MarkGrid.Clear();
  m_MarkerList.clear();
  m_VisibleList.clear();
  // Named units carry a count besides the one from m_ObjectList, so both lists are released. The
  // stepped list holds no counts and is just cleared.
  for (CMapObject* object : m_NamedObjects) object->Release();
  m_NamedObjects.clear();
  m_SteppedList.clear();
  m_SteppedIndex.clear();
  ReleaseObjectList();
  m_ZoneExits.clear();
  if (m_FigureManager) m_FigureManager->ReleaseUnitFigures();
  m_PickList.clear();
  m_PickBuffer.clear();
  ResetDrawLists();
  m_VertexLists.clear();
  // m_OwnPlayer is a second pointer to m_LocalPlayer without a count of its own, so it is cleared
  // before the player is released.
  m_OwnPlayer = nullptr;
  if (m_LocalPlayer) {
    m_LocalPlayer->Detach();
    ReleaseCounted(m_LocalPlayer);
  }
  if (m_Swarm) m_Swarm->Reset();
  delete m_Swarm;
  m_Swarm = nullptr;
  if (m_AutoplayDriver) m_AutoplayDriver->Reset();
  m_AutoplayDriver.Release();
  // Deletes the object, figure, item, spell and effect managers while the texture, material and
  // light managers are still alive; those follow below.
  CWorldBase::Destroy();
  DeleteWorldPart(m_LightningManager);
  DeleteWorldPart(m_VisFogManager);
  DeleteWorldPart(m_ParticleManager);
  if (m_Terrain) {
    // The shared terrain pointer is cleared only if it still names this world's terrain, so
    // another one set since then stays.
    if (ClientTerrain() == m_Terrain) SetClientTerrain(nullptr);
    m_Terrain->Destroy();
    delete m_Terrain;
    m_Terrain = nullptr;
  }
  // The renderer's sun is one of these lights: the renderer lets it go first.
  if (g_Visualizator && g_Visualizator->GetLight() && m_LightManager &&
      g_Visualizator->GetLight()->GetManager() == m_LightManager)
    g_Visualizator->SetLight(nullptr);
  DeleteWorldPart(m_LightManager);
  DeleteWorldPart(m_MaterialManager);
  // The renderer hands its textures back while the texture manager still exists.
  m_EnvironmentRenderer.ReleaseTextures();
  DeleteWorldPart(m_TextureManager);
  // The music system was given the sound manager in Create, so it goes first.
  if (m_MusicSystem) {
    m_MusicSystem->Destroy();
    delete m_MusicSystem;
    m_MusicSystem = nullptr;
  }
  if (m_SoundManager) {
    m_SoundManager->Destroy();
    delete m_SoundManager;
    m_SoundManager = nullptr;
  }
  delete m_TextManager;
  m_TextManager = nullptr;
  SetCamera(nullptr);
}

void CWorldClient::SetCamera(CCamera* camera) {
  // The old camera loses its world only if it still points here; one already given to another
  // world is left alone.
  if (m_Camera && m_Camera != camera && m_Camera->GetWorld() == this) m_Camera->SetWorld(nullptr);
  m_Camera = camera;
  if (camera) camera->SetWorld(this);
}

void CWorldClient::CreateOverlays(CDXDirect3D* device) {
  // The device is set before any texture is registered below.
  if (m_TextureManager) m_TextureManager->SetDevice(device);
  CreateSky();
  m_FlyingHitPoints = std::make_unique<CFlyingHitPoints>(this);
  if (m_TextureManager) {
    CTexture* numbers = m_TextureManager->RegisterTexture(kStaticTextureKind, "numbers");
    m_FlyingHitPoints->SetTexture(numbers);
    if (numbers) numbers->Release();
  }
  // SetAttachedObject releases the previous geometry manager, so calling CreateOverlays again
  // replaces it.
  SetAttachedObject(new CGeometryManager(static_cast<CDXDirect3D*>(device), g_ResourcesPath));
  if (m_SoundManager) g_unitDatabase.LoadSoundLists(*m_SoundManager);
}

void CWorldClient::ShowHitNumbers(int32_t objectId, int32_t amount, int32_t flags) {
  if (m_FlyingHitPoints) m_FlyingHitPoints->Add(objectId, amount, flags);
}

void CWorldClient::ReleaseObjectList() {
  // The list and index are emptied before the first release, so a lookup made during a release
  // finds nothing instead of an object on its way out.
  std::list<CMapObject*> objects;
  objects.swap(m_ObjectList);
  m_ObjectIndex.clear();
  for (CMapObject* object : objects) object->Release();
}

// ---------------------------------------------------------------------------
// The step

int CWorldClient::Segment() {
  ++m_StepCounter;
  // Compared for equality, so this happens once after the counter restarts; Create sets it to 0.
  if (m_StepCounter == 10) {
    SessionServices().OnUICommand("autosave");
    if (m_SoundManager) {
      m_SoundManager->SetSfxVolume(g_GameSettings.m_AudioSFX);
      m_SoundManager->SetSpeechVolume(g_GameSettings.m_AudioSpeech);
      m_SoundManager->SetStreamVolume(g_GameSettings.m_AudioStreaming);
    }
  } else if (m_StepCounter == 90 || (m_StepCounter < 90 && m_CombatState == 2)) {
    // The music stops waiting at step 90, or in an earlier step where the combat state is 2.
    if (m_MusicSystem) m_MusicSystem->SetWaiting(0);
  }

  if (m_MusicSystem) {
    m_MusicSystem->SetCombatState(m_CombatState);
    m_MusicSystem->Segment();
  }
  if (m_SoundManager) m_SoundManager->Segment();
  if (m_Terrain && m_Terrain->IsLoaded()) m_Terrain->Segment();
  if (!m_Paused && m_VisFogManager) m_VisFogManager->Segment();

  // The drivers run before the packets are handled, so what they bring in is dealt with in this
  // same step.
  UpdateDriversAndPeek();

  // The party's charging items fill up here too, between the host's values.
  if (!m_Paused && m_LocalPlayer) m_LocalPlayer->StepTrackedItems();
  if (CPlayerClient* half = GetPlayerClient()) {
    // Every waiting packet; SC_Detach lets the connection go on the way.
    for (CConnection* c = m_LocalPlayer->GetConnection(); c && c->HasMessages(); c = m_LocalPlayer->GetConnection())
      if (!half->DispatchPackets()) return RefuseHostInput("a packet from the host could not be parsed");
    half->Segment();
  }

  // A pause stops the clock, objects, effects and prints, but the drivers and packets above still
  // run, so the host can be heard while paused.
  if (!m_Paused) {
    ++m_FrameNumber;
    // By id, so that an object that leaves during another's step is skipped.
    m_StepScratch.clear();
    for (CMapObject* object : m_SteppedList) m_StepScratch.push_back(object->GetKey());
    for (int32_t id : m_StepScratch) {
      auto found = m_SteppedIndex.find(id);
      if (found == m_SteppedIndex.end()) continue;
      CMapObject* object = *found->second;
      // This count keeps the object alive if its own Segment removes it from the world.
      object->AddRef();
      const int keep = object->Segment();
      // Looked up again because the step may have removed the entry or given the key to another
      // object. A result of 0 ends the stepping alone; the object stays in m_ObjectList.
      found = m_SteppedIndex.find(id);
      if (!keep && found != m_SteppedIndex.end() && *found->second == object) {
        m_SteppedList.erase(found->second);
        m_SteppedIndex.erase(found);
      }
      object->Release();
    }
    StepEffects();
  }

  // Screens over the zone: the units follow the interpolation time.
  if (g_GameSession.IsNetworkGame() && SessionServices().ScreenStackSize() > 1) {
    // The whole frame number plus the fraction of the step already shown.
    const float time = float(m_FrameNumber) + m_StepFraction;
    for (CMapObject* object : m_SteppedList) object->UpdateSightRange(time);
  }

  if (m_ParticleManager) m_ParticleManager->Update(m_Paused);

  if (!m_Paused) {
    StepPrints(m_BloodPrints);
    StepPrints(m_FootPrints);
    StepPrints(m_FirePrints);
  }

  if (!m_Paused && g_GameSettings.m_EnableBloodprintsRelight) {
    // Each unpaused step takes off 55, so a setting of 550 relights the blood every tenth step.
    // Create starts the countdown at 0, which makes the first such step relight at once.
    m_RelightCountdown -= 55;
    if (m_RelightCountdown <= 0) {
      m_RelightCountdown = g_GameSettings.m_TerrainLightingFreq;
      for (auto& print : m_BloodPrints) {
        const Vec3 at = {print->m_X, print->m_Y, m_Terrain ? m_Terrain->GetHeight(print->m_X, print->m_Y, 0) : 0.0f};
        // The renderer's main light (the sun) first, then every other light that reaches the pool.
        const CLight* sun = g_Visualizator ? g_Visualizator->GetLight() : nullptr;
        // The pool takes the brightest single light rather than a sum, so overlapping lights do
        // not add up.
        float brightness = sun ? sun->GetBrightnessAt(at) : 0.0f;
        if (m_LightManager)
          for (CGameBase* object : m_LightManager->GetInstanceList()) {
            const auto* light = static_cast<const CLight*>(object);
            if (light == sun || (light->m_Flags & CLight::kHidden)) continue;
            const float dx = light->m_Position.x - at.x, dy = light->m_Position.y - at.y;
            // Both sides are squared, which saves a square root; height is left out of the
            // distance.
            if (dx * dx + dy * dy > light->m_RangeSquared) continue;
            brightness = std::max(brightness, light->GetBrightnessAt(at));
          }
        brightness = std::clamp(brightness, 0.0f, 1.0f);
        // The grey level goes into all three colour bytes: 0.5 gives 127, or 0x7F, and the result
        // is 0xFF7F7F7F.
        const uint32_t v = uint32_t(brightness * 255.0f);
        static_cast<CBloodPrints*>(print.get())->Relight(0xFF000000u | v * 0x10101u);
      }
    }
  }

  if (m_TextureManager && m_FrameNumber % 32 == 0) m_TextureManager->Housekeeping();
  return 1;
}

// Segment returns this result, so the rest of the step is skipped. The local player is detached,
// and 1 is the value of an ordinary step.
int CWorldClient::RefuseHostInput(const char* why) {
  if (!g_GameSession.IsNetworkGame())
    FatalError("CWorldClient::Segment().\nDisconnecting client due to packet parsing error.\n");
  LogChannel(kLogNet) << "Disconnecting from the host: " << why << std::endl;
  if (m_LocalPlayer) m_LocalPlayer->Detach();
  // The box first: its OK closes the network session and asks for the main
  // menu. Until then the session is busy, so that the connection now lost
  // is not answered under the box, taking it away unseen.
  g_GameSession.m_Busy = 1;
  SessionServices().ShowDisconnectBox();
  return 1;
}

// ---------------------------------------------------------------------------
// Objects

CGameBase* CWorldClient::GetObject(int32_t id) { return FindListed(id); }

// Returns null for a key that is not listed. No count is taken, so a caller that keeps the object
// must add its own.
CMapObject* CWorldClient::FindListed(int32_t id) const {
  auto found = m_ObjectIndex.find(id);
  return found == m_ObjectIndex.end() ? nullptr : *found->second;
}

// Takes over the caller's count on the object. If the key is already listed, the newcomer is
// released and the listed one stays, so the caller must not use its pointer afterwards without a
// count of its own.
int CWorldClient::AddObject(CMapObject* object) {
  if (!object) return 1;
  const int32_t id = object->GetKey();
  if (m_ObjectIndex.count(id)) {
    object->Release();
    return 1;
  }
  if (!m_SteppedIndex.count(id) && object->IsSpecial()) {
    m_SteppedList.push_back(object);
    // The index stores list iterators; those of std::list stay valid while other entries come and
    // go, which allows removal by key without a search.
    m_SteppedIndex[id] = std::prev(m_SteppedList.end());
    m_HighestId = std::max(m_HighestId, id);
  }
  AddObjectBridges(object);
  // A unit that turns up after the first step of a running zone fades in
  // (the player's own named heroes appear at once).
  if (object->GetClassId() == kUnitClassId && m_StepCounter > 0 && !IsNameKeyed(object) &&
      GetLocalPlayerState() == kStateMission)
    if (CUnitSpecific* half = static_cast<CUnit*>(object)->GetUnitHalf()) half->ResetFade();
  m_ObjectList.push_back(object);
  m_ObjectIndex[id] = std::prev(m_ObjectList.end());
  // The grid takes its own count, and a named unit gets a third one below; RemoveObject gives all
  // of them back.
  m_ObjectGrid.Add(object, object->m_Position);
  if (object->GetKind() == kUnitKind && IsNameKeyed(object)) {
    object->AddRef();
    m_NamedObjects.push_back(object);
  }
  return 1;
}

// Enters the object for stepping alone and takes no count, so it must stay alive by other means
// until RemoveObject or ClearObjects drops the entry. A key already stepped is refused with false.
bool CWorldClient::AddSteppedObject(CMapObject* object) {
  if (!object) return false;
  const int32_t id = object->GetKey();
  if (m_SteppedIndex.count(id)) return false;
  m_SteppedList.push_back(object);
  m_SteppedIndex[id] = std::prev(m_SteppedList.end());
  m_HighestId = std::max(m_HighestId, id);
  return true;
}

void CWorldClient::RemoveObject(int32_t id) {
  m_BridgeManager.RemoveObjectBridges(id);
  // Done before the lookup in m_ObjectIndex, because AddSteppedObject can enter an object that is
  // not listed there.
  auto stepped = m_SteppedIndex.find(id);
  if (stepped != m_SteppedIndex.end()) {
    m_SteppedList.erase(stepped->second);
    m_SteppedIndex.erase(stepped);
  }
  auto found = m_ObjectIndex.find(id);
  if (found == m_ObjectIndex.end()) return;
  CMapObject* object = *found->second;
  if (object->GetKind() == kUnitKind && IsNameKeyed(object)) {
    auto named = std::find(m_NamedObjects.begin(), m_NamedObjects.end(), object);
    if (named != m_NamedObjects.end()) {
      m_NamedObjects.erase(named);
      object->Release();
    }
  }
  // In the town the finished sounds of a unit that leaves go with it.
  if (GetLocalPlayerState() == kStateTown)
    if (auto* unit = dynamic_cast<CUnit*>(object))
      if (auto* unitHalf = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitHalf())) unitHalf->PurgeFinishedSounds();
  // The grid finds the entry through m_Position, so the object must still stand where it was last
  // filed.
  m_ObjectGrid.Remove(object, object->m_Position);
  m_ObjectList.erase(found->second);
  m_ObjectIndex.erase(found);
  // The list's count goes last, since it may be the final one and every line above still uses the
  // object.
  object->Release();
}

void CWorldClient::RemoveObjects(const std::vector<int32_t>& ids) {
  for (int32_t id : ids) RemoveObject(id);
}

// Positions of objects in the grid have to change through here, because Remove later searches the
// cell of m_Position alone.
void CWorldClient::MoveObjectInGrid(CGameBase* object, const Vec3& position) {
  auto* mapObject = static_cast<CMapObject*>(object);
  if (!mapObject) return;
  int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  const bool was = m_ObjectGrid.CellOf(mapObject->m_Position, c0, r0);
  const bool will = m_ObjectGrid.CellOf(position, c1, r1);
  // Nothing to refile if the cell stays the same or both positions lie outside. Going from x = 10
  // to 14 stays in column 0; going to 20 moves to column 1.
  if (was == will && (!was || (c0 == c1 && r0 == r1))) {
    mapObject->PlacePosition(position);
    return;
  }
  // Remove drops the grid's count, which could be the last, so one is held across the move. Remove
  // has to come before PlacePosition, as it needs the old position.
  object->AddRef();
  m_ObjectGrid.Remove(object, mapObject->m_Position);
  mapObject->PlacePosition(position);
  m_ObjectGrid.Add(object, position);
  object->Release();
}

// Follows the same steps as MoveObjectInGrid but refiles the object in m_MarkGrid; m_ObjectGrid is
// not touched.
void CWorldClient::MoveObjectInMarkGrid(CGameBase* object, const Vec3& position) {
  auto* mapObject = static_cast<CMapObject*>(object);
  if (!mapObject) return;
  int32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  const bool was = m_MarkGrid.CellOf(mapObject->m_Position, c0, r0);
  const bool will = m_MarkGrid.CellOf(position, c1, r1);
  if (was == will && (!was || (c0 == c1 && r0 == r1))) {
    mapObject->PlacePosition(position);
    return;
  }
  object->AddRef();
  m_MarkGrid.Remove(object, mapObject->m_Position);
  mapObject->PlacePosition(position);
  m_MarkGrid.Add(object, position);
  object->Release();
}

// Empties the zone of objects with positive keys; those with a key of 0 or below stay in the list
// and index.
void CWorldClient::ClearObjects() {
  m_ObjectGrid.Clear();
  m_MarkGrid.Clear();
  m_BridgeManager.Clear();
  m_SteppedList.clear();
  m_SteppedIndex.clear();
  m_VisibleList.clear();
  std::list<CMapObject*> named;
  named.swap(m_NamedObjects);
  for (CMapObject* object : named) object->Release();
  for (auto it = m_ObjectList.begin(); it != m_ObjectList.end();) {
    CMapObject* object = *it;
    if (object->GetKey() > 0) {
      // The key is read and the index entry erased before the release, after which the object may
      // be gone.
      m_ObjectIndex.erase(object->GetKey());
      it = m_ObjectList.erase(it);
      object->Release();
    } else {
      ++it;
    }
  }
  if (m_LocalPlayer) m_LocalPlayer->ReleaseObjects();
  if (auto* geometry = dynamic_cast<CGeometryManager*>(GetAttachedObject())) geometry->ClearCache();
  // The pools are freed last, once the objects have been released.
  if (m_FigureManager) m_FigureManager->FreePools();
  if (m_MapObjectManager) m_MapObjectManager->FreePools();
  if (m_SpecificManager) m_SpecificManager->FreePools();
}

void CWorldClient::StepEffects() {
  if (m_EffectManager) {
    // The walk survives effects leaving during it; results do not matter here.
    CBaseManagerIterator it;
    for (CGameBase* effect = it.Start(m_EffectManager); effect; effect = it.Next()) effect->Segment();
  }
  if (m_Swarm) m_Swarm->Fly(float(m_FrameNumber));
}

void CWorldClient::ClearEffects() {
  // The member list is emptied before the releases, so nothing run by them sees a marker that is
  // already gone.
  std::vector<CParticle*> markers;
  markers.swap(m_ExitMarkers);
  for (CParticle* marker : markers)
    if (marker) marker->Release();
  m_MarkGrid.Clear();
  // The local player's list holds the effects the host sent; their last
  // release resets them, which stops what they play.
  if (m_LocalPlayer) m_LocalPlayer->m_KnownEffects.RemoveAll();
  if (m_Swarm) m_Swarm->Reset();
}

void CWorldClient::MarkObjectVisible(CMapObject* object) {
  if (!object) return;
  object->UpdateBoundsFromFigures();
  // Flag 0x10 records that the object is marked, so repeated calls push the tint once. Flag 0x100
  // leaves the tint out but still lets the object be marked.
  if (!(object->m_Flags & 0x10)) {
    if (!(object->m_Flags & 0x100) && object->GetHalf3D()) object->GetHalf3D()->PushTint(true);
    object->m_Flags |= 0x10;
  }
  // The list keeps keys, not pointers, so an object may leave the world while listed; each key is
  // entered once.
  if (std::find(m_VisibleList.begin(), m_VisibleList.end(), object->GetKey()) == m_VisibleList.end())
    m_VisibleList.push_back(object->GetKey());
}

namespace {

// A highlighted object's own colours back.
void RestoreColours(CMapObject* o) {
  // An object that is not marked is left untouched, so the tint is taken back at most once per
  // mark.
  if (!(o->m_Flags & 0x10)) return;
  o->m_Flags &= ~uint32_t(0x110);
  if (o->GetHalf3D()) o->GetHalf3D()->PushTint(false);
}

}  // namespace

// With an object, unmarks that one if it is listed; with null, unmarks all of them.
void CWorldClient::RemoveVisibleObject(CMapObject* object) {
  auto restore = RestoreColours;
  if (object) {
    auto found = std::find(m_VisibleList.begin(), m_VisibleList.end(), object->GetKey());
    if (found == m_VisibleList.end()) return;
    m_VisibleList.erase(found);
    restore(object);
    return;
  }
  // A key whose object has left the world finds nothing and is skipped.
  for (int32_t key : m_VisibleList)
    if (CMapObject* listed = FindListed(key)) restore(listed);
  m_VisibleList.clear();
}

void CWorldClient::DrawMarkers() {
  CMapObjectManager* objects = GetMapObjectManager();
  if (!objects) return;
  for (auto key = m_MarkerList.begin(); key != m_MarkerList.end();) {
    auto* object = dynamic_cast<CMapObject*>(objects->Find(*key));
    if (!object) {
      ++key;  // a key may name an object again
      continue;
    }
    // A dead object loses its marker for good, and its colours are restored on the way.
    if (object->IsDead()) {
      RestoreColours(object);
      key = m_MarkerList.erase(key);
      continue;
    }
    Vec3 at = object->m_Position;
    // If the figure has an "hp" part, the arrow follows it in x and y; the height stays the
    // object's own.
    if (CFigure* part = object->FindPartExact("hp")) {
      const Vec3 hp = object->GetPartPosition(*part);
      at.x = hp.x;
      at.y = hp.y;
    }
    float m[3][4];
    object->m_Orientation.ToRotationMatrix(m);
    if (CVisualizatorD3D* renderer = GetVisualizator())
      renderer->DrawGroundArrow(at, 0.5f, {m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]});
    ++key;
  }
}

// ---------------------------------------------------------------------------
// Connection

void CWorldClient::ConnectLocal(CLocalNetDriver* driver) {
  // The chat driver goes even when the function then returns without connecting.
  DropChatNetDriver();
  if (!driver || !m_LocalPlayer) return;
  CLocalConnection* client = CLocalConnection::CreatePair(driver->ConnectionSlot());
  // The old zone's objects and effects are cleared before the new connection can deliver any.
  ClearObjects();
  ClearEffects();
  // The old connection is let go first, as a step of its own, and then the new one is set.
  m_LocalPlayer->SetConnection(nullptr);
  m_LocalPlayer->SetConnection(client);
}

bool CWorldClient::ConnectChat() {
  if (!g_pChatClient || !g_pChatClient->IsLive() || g_pChatClient->GetLinks().empty() || !m_LocalPlayer) return false;
  InstallChatNetDriver();
  // The cast holds because InstallChatNetDriver has just put a CChatNetDriver in the slot.
  auto* driver = static_cast<CChatNetDriver*>(m_ChatNetDriver.Get());
  CChatConnection* connection = driver->ConnectLink(g_pChatClient->GetLinks().front());
  // On failure the objects, effects and present connection have not been touched yet.
  if (!connection) return false;
  ClearObjects();
  ClearEffects();
  m_LocalPlayer->SetConnection(nullptr);
  m_LocalPlayer->SetConnection(connection);
  return true;
}

bool CWorldClient::UpdateDriversAndPeek() { return UpdateDriversAndCount() > 0; }

int CWorldClient::UpdateDriversAndCount() {
  // The drivers are updated even without a usable connection; the count afterwards includes what
  // they have just brought in. A missing or dead connection counts as 0 messages.
  if (m_NetDriver) m_NetDriver->Update();
  if (m_AutoplayDriver) m_AutoplayDriver->Update();
  if (m_ChatNetDriver && g_pChatClient)
    static_cast<CChatNetDriver*>(m_ChatNetDriver.Get())->AcceptStreamConnections(g_pChatClient);
  CConnection* connection = m_LocalPlayer ? m_LocalPlayer->GetConnection() : nullptr;
  if (!connection || connection->IsDead()) return 0;
  return connection->CountMessages();
}

CPlayerClient* CWorldClient::GetPlayerClient() const {
  return m_LocalPlayer ? dynamic_cast<CPlayerClient*>(m_LocalPlayer->GetSpecific()) : nullptr;
}

int32_t CWorldClient::GetLocalPlayerState() const { return m_LocalPlayer ? m_LocalPlayer->m_ScreenId : 0; }

bool CWorldClient::IsLoggedIn() {
  const CPlayerClient* half = GetPlayerClient();
  return half && half->GetState() == CPlayerClient::kInZone;
}
bool CWorldClient::IsInPlay() { return IsLoggedIn(); }

bool CWorldClient::IsConnectionLost() {
  CConnection* connection = m_LocalPlayer ? m_LocalPlayer->GetConnection() : nullptr;
  // Having no connection at all also counts as lost, as does one that is alive but not connected.
  return !connection || connection->IsDead() || !connection->IsConnected();
}

// ---------------------------------------------------------------------------
// Blocks the server sends

int CWorldClient::ReadManagedObjects(CBaseManager* manager, CSave& stream) {
  // Each entry is a non-zero marker byte, the key, the kind, a user word and then the object's own
  // data; a marker of 0 ends the block. Returns 0 as soon as something cannot be read, and entries
  // completed before that remain.
  if (!manager) return 0;
  for (;;) {
    uint8_t marker = 0;
    if (!stream.Read(marker)) return 0;
    if (marker == 0) return 1;
    int32_t key = 0, kind = 0, userWord = 0;
    if (!stream.Read(key) || !stream.Read(kind) || !stream.Read(userWord)) return 0;
    if (CGameBase* held = manager->Find(key)) {
      // The incoming object replaces one with the same key. A count of 0 is first raised to 1, so
      // that the release brings it down to 0 in the regular way.
      if (held->GetRefCount() == 0) held->AddRef();
      held->Release();
    }
    CGameBase* object = manager->CreateObject(kind, key);
    if (!object) return 0;
    object->SetUserWord(userWord);
    // The world's one count per item or spell, which ReleaseItemsAndSpells gives back.
    object->AddRef();
    if (!object->Load(stream) || !stream.ok) {
      object->Release();  // no half-made object stays
      return 0;
    }
  }
}

int CWorldClient::ReadSessionBlock(CSave& stream) {
  // The stream is rewound and its error mark reset, then read as spells followed by items. Unlike
  // ReadWorldBlock, this adds to what is held and replaces only equal keys.
  stream.ok = 1;
  stream.Seek(0);
  if (!ReadManagedObjects(m_SpellManager, stream)) return 0;
  return ReadManagedObjects(m_ItemManager, stream);
}

void CWorldClient::ReleaseItemsAndSpells() {
  for (CBaseManager* manager :
       {static_cast<CBaseManager*>(m_ItemManager), static_cast<CBaseManager*>(m_SpellManager)}) {
    if (!manager) continue;
    // The objects are collected first because releasing them could disturb the manager's list
    // during the walk.
    std::vector<CGameBase*> objects;
    CBaseManagerIterator it;
    for (CGameBase* object = it.Start(manager); object; object = it.Next()) objects.push_back(object);
    for (CGameBase* object : objects) {
      if (object->GetRefCount() == 0) object->AddRef();
      object->Release();
    }
    manager->ClearInstances();
  }
}

void CWorldClient::AddRefItemsAndSpells() {
  for (CBaseManager* manager :
       {static_cast<CBaseManager*>(m_ItemManager), static_cast<CBaseManager*>(m_SpellManager)}) {
    if (!manager) continue;
    CBaseManagerIterator it;
    for (CGameBase* object = it.Start(manager); object; object = it.Next()) object->AddRef();
  }
}

int CWorldClient::ReadWorldBlock(CSave& stream) {
  ReleaseItemsAndSpells();
  // An empty block is valid and leaves the world without items and spells.
  if (stream.GetSize() == 0) return 1;
  stream.ok = 1;
  stream.Seek(0);
  // The order is that of the stream: spells, items, then the states of each. The first failure
  // stops the reading.
  const bool ok = m_SpellManager->Load(stream) && m_ItemManager->Load(stream) && m_SpellManager->LoadStates(stream) &&
                  m_ItemManager->LoadStates(stream) && stream.ok;
  // Counts are added even after a failed read, so that the release below finds the same count on
  // each object as after a good one.
  AddRefItemsAndSpells();
  if (ok) return 1;
  ReleaseItemsAndSpells();  // nothing half-read stays
  return 0;
}

void CWorldClient::SendPlayerFlag(int32_t flag) {
  if (CPlayerClient* player = GetPlayerClient()) player->SendPause(flag);
}

int CWorldClient::ReadWaterLevels(CSave& stream) { return m_MaterialLevels.LoadAndApply(stream, m_Terrain); }

void CWorldClient::SetWind(const Vec3& direction, float strength) {
  // The wind is kept in three places, the base world, the terrain and the weather, so change it
  // here to keep them alike.
  SetWindValues(direction, strength);
  if (m_Terrain) m_Terrain->SetWind(direction, strength);
  m_Weather.SetWind(direction, strength);
}

void CWorldClient::LookAt(const Vec3& position) {
  if (!m_Camera) return;
  // The view point's z is reused, so the target moves in the plane and keeps its height.
  m_Camera->SetLookAtPoint({position.x, position.y, m_Camera->GetViewPoint().z});
  m_Camera->UpdateView();
  m_Camera->KeepAboveObjects();
}

// ---------------------------------------------------------------------------
// Heights

float CWorldClient::GetCellHeight(float x, float y) {
  if (!m_Terrain || !m_Terrain->IsLoaded()) return 0.0f;
  // Points outside the map take the height at its edge: with an extent of 128, x = 200 is read at
  // 127.
  x = std::clamp(x, 0.0f, m_Terrain->ExtentX() - 1);
  y = std::clamp(y, 0.0f, m_Terrain->ExtentY() - 1);
  return m_Terrain->GetHeight(x, y, 0);
}

float CWorldClient::GetGroundHeight(float x, float y) {
  if (!m_Terrain) return 0.0f;
  float land = 0, depth = 0;
  m_Terrain->GetHeights(x, y, land, depth);
  // The height of the surface: the land plus the depth on top of it, so land 3 with depth 2 gives
  // 5.
  return land + depth;
}

float CWorldClient::GetCellWalkHeight(float x, float y) {
  // The bridge manager gets the plain terrain height as its base; GetWalkHeight does the same with
  // land plus depth.
  return m_BridgeManager.GetWalkHeight({x, y, 0}, GetCellHeight(x, y));
}

float CWorldClient::GetWalkHeight(float x, float y) {
  return m_BridgeManager.GetWalkHeight({x, y, 0}, GetGroundHeight(x, y));
}
