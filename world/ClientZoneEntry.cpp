// The client world's zone entry, lighting, exits, prints and party variables.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "audio/MusicSystem.h"
#include "environment/Terrain.h"
#include "audio/SoundManager.h"
#include "foundation/BareName.h"
#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "foundation/LogChannels.h"
#include "objects/MapObject.h"
#include "objects/AppearanceTable.h"
#include "render/Figure.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitClient.h"
#include "platform/Files.h"
#include "platform/Ini.h"
#include "render/FigureManager.h"
#include "render/GeometryManager.h"
#include "render/Light.h"
#include "render/Visualizator.h"
#include "render/Texture.h"
#include "rules/Effect.h"
#include "rules/ItemDatabase.h"
#include "world/GameSession.h"
#include "world/SessionServices.h"
#include "world/ShadowProjection.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

CString Lower(CString text) {
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EqualNoCase(const CString& a, const char* b) { return Lower(a) == Lower(b ? b : ""); }

}  // namespace

// ---------------------------------------------------------------------------
// Zone entry

int CWorldClient::ReadZoneExits(CSave& stream) { return ::ReadZoneExits(stream, m_ZoneExits) ? 1 : 0; }

// Reads the whole zone state into locals, checks it, and only then replaces the world's fields and
// content. In a network game a bad state or file ends in RefuseHostInput; in local play a terrain
// that fails to load is fatal. Returns 1 once the zone stands.
int CWorldClient::LoadZone(CSave& stream) {
  const bool network = g_GameSession.IsNetworkGame();
  if (network) g_GameSession.RefreshNetworkIntro();
  if (m_SoundManager) {
    m_SoundManager->SetSfxVolume(0);
    m_SoundManager->StopAll(1);
  }
  m_CombatState = 0;

  int32_t frame = 0;
  CString mapPath, objectPath;
  // The order of these reads is the layout of the stream: frame, map path, object path, exits,
  // cave flag, then the looks. Changing it here alone misreads what follows.
  stream.Read(frame);
  stream.ReadCStringInto(mapPath);
  stream.ReadCStringInto(objectPath);
  std::vector<SZoneExit> exits;
  const bool exitsOk = ::ReadZoneExits(stream, exits);
  int32_t cave = 0;
  stream.Read(cave);
  // The looks of the zone's units, then of the heroes.
  std::vector<SAppearanceSetEx> unitLooks;
  std::vector<SAppearanceSet> heroLooks;
  const bool appearancesOk = exitsOk && CAppearanceTable::Read(stream, unitLooks, heroLooks);
  // The plain reads above are not tested one by one; stream.ok covers them. Up to this point the
  // old frame, exits and paths are untouched.
  if (!exitsOk || !appearancesOk || !stream.ok) return RefuseHostInput("a zone state that cannot be read");
  // A host names only zone files of the maps folder.
  if (network && (!IsBareName(mapPath.c_str()) || !IsBareName(objectPath.c_str())))
    return RefuseHostInput("zone files that are no plain names");
  m_FrameNumber = frame;
  m_ZoneExits = std::move(exits);
  m_CaveFlag = cave;
  m_MapPath = mapPath;
  m_ObjectPath = objectPath;

  if (network) {
    // The server world takes a damaged terrain of its own files as fatal: a
    // host's is tried here first.
    if (!CTerrain::Probe((GetMapsPath() + mapPath).c_str())) return RefuseHostInput("a terrain that cannot be loaded");
  }
  // Takes the names as they were sent, before the maps folder is put in front of mapPath. The
  // packet it leaves in m_StaticPacket is handed to the player's half near the end.
  const int prepared = g_WorldServer.PrepareStaticScenery(mapPath.c_str(), objectPath.c_str());
  if (network && prepared < 0) return RefuseHostInput("zone files that cannot be loaded");
  SessionServices().ShowLoadingStage(8);

  // What belongs to the old zone goes before the terrain is unloaded and the textures are sorted
  // out, so neither step finds it still in place.
  ClearPrints(m_BloodPrints);
  ClearPrints(m_FootPrints);
  ClearPrints(m_FirePrints);
  ClearEffects();
  ClearObjects();
  ReleaseItemsAndSpells();
  if (m_ParticleManager) m_ParticleManager->ReleaseOrphans();
  // No screen of the new zone until the host starts the game in it: its
  // objects arrive meanwhile, and the start sets the screen again.
  if (m_LocalPlayer) m_LocalPlayer->m_ScreenId = 0;
  SessionServices().ShowLoadingStage(9);

  // In local play a path with a drive letter, such as "C:\x", is kept as it is, while "x1" gets
  // the maps folder in front. A host's name gets the folder in any case.
  if (network || (mapPath.size() > 1 && mapPath[1] != ':')) mapPath = GetMapsPath() + mapPath;
  // Unloading comes before DropUnusedTextures, so that textures the old terrain was using can be
  // found unused.
  if (m_Terrain) m_Terrain->Unload();
  if (m_TextureManager) {
    m_TextureManager->ListTextureFiles();
    m_TextureManager->DropUnusedTextures();
  }
  SessionServices().ShowLoadingStage(10);

  // This name stands when there is no local player or the scenario table does not know the party's
  // zone. It later selects the terrain's lights, the lights file and the music theme.
  m_LightsName = "zediv";
  if (m_LocalPlayer)
    if (const SScenarioZone* zone = g_ScenarioTable.FindZone(m_LocalPlayer->m_Party.m_ZoneName.c_str()))
      m_LightsName = zone->ostel;
  m_LightsName = Lower(m_LightsName);

  // A missing terrain object and a failed load are treated alike. Below this point m_Terrain is
  // used without a null test.
  if (!m_Terrain || !m_Terrain->Load(mapPath.c_str(), m_LightsName.c_str(), m_CaveFlag)) {
    if (network) return RefuseHostInput("a terrain that cannot be loaded");
    FatalError("Can't load terrain or map file \"%s\".\n", mapPath.c_str());
  }
  m_ObjectGrid.SetSize(1, 1);
  // Cells of 16 units, the same size FindObjectsInRadius divides by. An extent of 1000 gives 62
  // cells; the lookup clamps positions beyond them to the last one.
  m_ObjectGrid.SetSize(int32_t(m_Terrain->ExtentX()) / 16, int32_t(m_Terrain->ExtentY()) / 16);
  m_MarkGrid.SetSize(1, 1);
  m_MarkGrid.SetSize(int32_t(m_Terrain->ExtentX()) / 16, int32_t(m_Terrain->ExtentY()) / 16);

  // The settings can only take flags away from what the terrain came with. The cave line follows
  // the water setting on purpose of order: a cave has its waves even when the setting is off.
  if (!g_GameSettings.m_EnableWaterWaves) m_Terrain->m_Flags &= ~CTerrain::kWaterWaves;
  if (m_CaveFlag == 1) m_Terrain->m_Flags |= CTerrain::kWaterWaves;
  if (!g_GameSettings.m_EnableSelfShadowing) m_Terrain->m_Flags &= ~CTerrain::kSelfShadowing;
  m_Terrain->SetRelightPeriod(g_GameSettings.m_TerrainLightingFreq / 66);

  // A cave's sky stands still.
  m_Sky.SetTexture(m_CaveFlag == 1 ? "Sky01" : "Sky00", m_CaveFlag != 1);
  m_SkyFlag = m_CaveFlag == 1 ? 0 : 1;
  // A zone's own lights file may be missing or give some hours only: what it
  // leaves out keeps the light before it. One that is there and unusable is said.
  const CString lights = CString("Lights") + (m_CaveFlag == 1 ? "Cave" : "") + m_LightsName + ".ini";
  CString lightsFault;
  if (!LoadLightsConfig(lights.c_str(), &lightsFault) &&
      (plat::FileExists(g_WorkPath + "config\\" + lights) || plat::FolderExists(g_WorkPath + "config\\" + lights)))
    LogChannel(kLogGraphics) << "Zone lights: " << lightsFault << std::endl;
  if (m_SoundManager && g_GameSettings.m_Audio && g_GameSettings.m_AudioSFX) {
    if (m_CaveFlag == 1)
      m_SoundManager->SetReverb(0.3f, 1.0f, 3.0f);
    else
      m_SoundManager->SetReverb(0, 0, 0);
  }

  CreateExitMarkers();
  // With -1 the test in UpdateLighting for a full hour passes even at hour 0, since 0 - (-1) is 1.
  // Otherwise the new terrain could wait for its sunlight until the next hour.
  s_LastRelightHour = -1.0f;
  UpdateLighting();

  if (m_MusicSystem && g_GameSettings.m_Audio && g_GameSettings.m_AudioStreaming) {
    // The zone "gz20g" has a theme of its own; other zones use the theme named like their lights.
    const bool final = m_LocalPlayer && m_LocalPlayer->m_Party.m_ZoneName == "gz20g";
    const CString theme = final ? CString("final") : m_LightsName;
    bool known = false;
    for (const SOstelTheme& t : m_MusicSystem->Themes())
      known = known || (t.kind == m_CaveFlag && EqualNoCase(t.name, theme.c_str()));
    // A host's zone without a music theme of its kind plays none: the theme is
    // looked up by name and kind alike.
    if (known || !network) m_MusicSystem->SetZoneMode(theme.c_str(), m_CaveFlag);
  }

  // The static objects' creation records are read after this packet's
  // messages, as if the host had sent them.
  if (CPlayerClient* half = GetPlayerClient()) half->AppendIncoming(g_WorldServer.m_StaticPacket);
  m_StepCounter = 0;
  // Comes after the texture clean-up above. The textures made here are registered and let go again
  // at once, so an earlier call could see them dropped as unused.
  CreateAppearanceTextures(unitLooks, heroLooks);

  // A setting of 0 leaves the terrain's own wave strength in place.
  if (g_GameSettings.m_DefaultWindForce != 0.0f) m_Terrain->SetWaveStrength(g_GameSettings.m_DefaultWindForce);
  SessionServices().ShowLoadingStage(11);

  // Sent when terrain, grids, lights and looks are in place. The refusals above return earlier, so
  // a refused zone is not reported as loaded.
  if (CPlayerClient* half = GetPlayerClient()) half->SendZoneLoaded();
  SessionServices().CloseLoadingMovie();
  return 1;
}

// Lists the textures in painting order: the body layers, then armour slots 3 to 6, then slots 1
// and 2 in the order their items ask for. A code of -1 is an empty slot.
void CWorldClient::BuildPartLayers(const CStringArray& bodyLayers, const SAppearanceSet& hero, const CString& model,
                                   CStringArray& layers) {
  layers = bodyLayers;
  for (size_t slot : {3, 4, 5, 6})
    if (hero.ArmourCode(slot) != -1) layers.push_back(ArmorTextureName(hero.ArmourCode(slot), model));
  const int32_t a = hero.ArmourCode(1), b = hero.ArmourCode(2);
  // The upper 16 bits of a code select its layer order; the unsigned cast keeps the shift from
  // spreading the sign. If slot 1 has order 2 and slot 2 has order 1, slot 2 is painted first.
  if (a != -1 && b != -1) {
    // Equal orders paint the body first.
    const bool bFirst = GetArmorLayerOrder(int(uint32_t(b) >> 16)) < GetArmorLayerOrder(int(uint32_t(a) >> 16));
    layers.push_back(ArmorTextureName(bFirst ? b : a, model));
    layers.push_back(ArmorTextureName(bFirst ? a : b, model));
  } else if (a != -1 || b != -1) {
    layers.push_back(ArmorTextureName(a != -1 ? a : b, model));
  }
}

// Works in two passes: first each hero's armour is painted into a large and a small texture, then
// the figures of the zone's units are thrown away and built again from their looks.
void CWorldClient::CreateAppearanceTextures(const std::vector<SAppearanceSetEx>& units,
                                            const std::vector<SAppearanceSet>& heroes) {
  for (const SAppearanceSet& hero : heroes) {
    if (hero.armour.empty()) continue;
    const SUnitPrototype* prototype = g_unitDatabase.GetPrototype(hero.prototype);
    const SUnitKind* kind = prototype ? g_unitDatabase.GetKind(prototype->kindIndex) : nullptr;
    if (!kind) continue;  // an unknown unit type builds nothing
    const CString model = kind->figureName;
    char skin[300];
    // The skin number is padded to two digits: model "ab" with skin 3 gives "abskin_03.mmp".
    std::snprintf(skin, sizeof skin, "%sskin_%.2d.mmp", model.c_str(), int(prototype->skinNumber));
    CStringArray large;
    BuildPartLayers({skin}, hero, model, large);
    CStringArray small;
    // The small texture holds what BuildPartLayers leaves out: slot 0 and the weapon in hand.
    if (hero.ArmourCode(0) != -1) small.push_back(ArmorTextureName(hero.ArmourCode(0), model));
    if (hero.WeaponInHandCode() != -1) small.push_back(WeaponTextureName(hero.WeaponInHandCode(), model));

    // A hero with a unit id is named by it, one without by its prototype: unit 12 gives "mo12p"
    // and "mo12s", prototype 7 without a unit gives "prot7p" and "prot7s".
    const int32_t number = hero.unit != -1 ? hero.unit : hero.prototype;
    char largeName[32], smallName[32];
    std::snprintf(largeName, sizeof largeName, hero.unit != -1 ? "mo%dp" : "prot%dp", int(number));
    std::snprintf(smallName, sizeof smallName, hero.unit != -1 ? "mo%ds" : "prot%ds", int(number));
    if (!m_TextureManager) continue;
    m_TextureManager->SaveTexture(largeName, 256, 0x5551, large);
    m_TextureManager->SaveTexture(smallName, 128, 0x5551, small);
    // RegisterTexture hands back a reference; it is released at once because nothing here holds on
    // to the texture.
    if (CTexture* t = m_TextureManager->RegisterTexture(1, largeName)) t->Release();
    if (CTexture* t = m_TextureManager->RegisterTexture(2, smallName)) t->Release();
  }

  CFigureManager* figures = GetFigureManager();
  if (!figures) return;
  // The old figures go first, so the ones created below are those of this zone's looks alone.
  figures->ReleaseUnitFigures();
  for (const SAppearanceSetEx& look : units) {
    const SUnitPrototype* prototype = g_unitDatabase.GetPrototype(look.prototype);
    const SUnitKind* kind = prototype ? g_unitDatabase.GetKind(prototype->kindIndex) : nullptr;
    if (!kind) continue;
    CStringArray parts = look.names;
    // Part names sent with the look win. Only when there are none are they worked out from
    // prototype, armour and weapons, with the second list appended behind the first.
    if (parts.empty()) {
      CStringArray plain;
      BuildAppearancePartNames(look.prototype, look.armour, look.weapons, parts, plain);
      parts.insert(parts.end(), plain.begin(), plain.end());
    }
    figures->CreateUnitFigure(kind->figureName, parts, look.visual[0], look.visual[1], look.visual[2]);
  }
}

// Walks the listed objects and asks each unit that has a client half for its mouth texture. The
// result is not kept; the casts pass over objects of other kinds.
void CWorldClient::LoadMouthTextures() {
  for (CMapObject* object : m_ObjectList)
    if (auto* unit = dynamic_cast<CUnit*>(object))
      if (auto* half = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitHalf())) half->GetMouthTexture();
}

// ---------------------------------------------------------------------------
// Exits

void CWorldClient::CreateExitMarkers() {
  // The list owns one reference to each marker, taken by AddRef below, so the old ones must be
  // released before their pointers are overwritten.
  for (CParticle* marker : m_ExitMarkers)
    if (marker) marker->Release();
  // Marker i belongs to exit i. Exits without a marker keep a null entry, so the two lists stay in
  // step.
  m_ExitMarkers.assign(m_ZoneExits.size(), nullptr);
  for (size_t i = 0; i < m_ZoneExits.size(); ++i) {
    const SZoneExit& exit = m_ZoneExits[i];
    if (EqualNoCase(exit.targetZone, "none") || !m_ParticleManager) continue;
    CParticle* marker = m_ParticleManager->Add(kExitMarkerParticle);
    // This reference belongs to m_ExitMarkers and keeps the marker valid for later updates,
    // whatever the particle manager does with its own.
    marker->AddRef();
    // The shimmer covers the exit's rectangle, turned by its angle.
    const float* area = exit.removeArea;
    // An area of {10, 20, 30, 60} gives the centre (20, 40) and half sizes of 10 and 20. The
    // absolute values below let the corners come in either order.
    marker->PlacePosition({(area[0] + area[2]) * 0.5f, (area[1] + area[3]) * 0.5f, 0});
    marker->extentX = std::fabs(area[2] - area[0]) * 0.5f;
    marker->extentY = std::fabs(area[3] - area[1]) * 0.5f;
    marker->extentCos = std::cos(exit.areaAngle);
    marker->extentSin = std::sin(exit.areaAngle);
    // Shown fully formed.
    for (int step = 0; step < 20; ++step) marker->Segment();
    m_ExitMarkers[i] = marker;
  }
  // The new markers have no target yet; this sets it from the party's variables.
  UpdateExitMarkers();
}

void CWorldClient::UpdateExitMarkers() {
  // LoadZone stores the new exits well before it rebuilds the markers. While the lengths differ,
  // an index could point past the exits, so nothing is updated.
  if (m_ExitMarkers.size() != m_ZoneExits.size() || !m_LocalPlayer) return;
  for (size_t i = 0; i < m_ExitMarkers.size(); ++i) {
    if (!m_ExitMarkers[i]) continue;
    // An exit to zone "a1" is open when the party variable "z.a1" is exactly 1. A missing variable
    // reads as 0 and leaves it closed.
    const bool open = PartyVar(m_LocalPlayer->m_Party, ("z." + m_ZoneExits[i].targetZone).c_str()) == 1.0f;
    m_ExitMarkers[i]->target = {open ? 1.0f : 0.0f, 0, 0};
  }
}

// The first matching exit wins. On a miss the result is 0 and *index is left alone, so callers
// preset it; index may be null.
int CWorldClient::HitZoneExit(const Vec3& point, int32_t* index) {
  for (size_t i = 0; i < m_ZoneExits.size(); ++i) {
    const SZoneExit& exit = m_ZoneExits[i];
    if (exit.targetZone == "none" || !exit.ContainsPoint(point.x, point.y)) continue;
    if (index) *index = int32_t(i);
    return 1;
  }
  return 0;
}

// Sets x and y only: z stays what the caller had, and a bad index leaves the whole point
// unchanged.
void CWorldClient::GetExitCentre(int32_t index, Vec3& point) {
  if (index < 0 || size_t(index) >= m_ZoneExits.size()) return;
  const SZoneExit& exit = m_ZoneExits[size_t(index)];
  point.x = (exit.removeArea[0] + exit.removeArea[2]) * 0.5f;
  point.y = (exit.removeArea[1] + exit.removeArea[3]) * 0.5f;
}

// ---------------------------------------------------------------------------
// Lighting

int CWorldClient::LoadLightsConfig(const char* fileName, CString* fault) {
  const CString path = g_WorkPath + "config\\" + (fileName ? fileName : "");
  CString why;
  // Only a regular file of an initialisation file's size is read; the
  // reason is kept when it is none.
  std::string text;
  // The text itself is not used further; this read serves to learn whether the file is usable and
  // why not. The sections are read from the path below.
  if (!plat::ReadWholeFile(path, text, plat::kMaxIniBytes)) why = plat::GetLastFileError();
  const struct {
    const char* name;
    SLightTable& table;
  } sections[] = {{"sunlight", m_SunTable}, {"ambient", m_AmbientTable}, {"sky", m_SkyTable}};
  for (const auto& section : sections) {
    CString badKey;
    // Each section is read even after a fault was noted, so one bad section does not keep the
    // others from their tables.
    const uint32_t given = ReadLightSection(path, section.name, section.table, &badKey);
    // The first reason found is the one reported; later ones do not replace it.
    if (!why.empty()) continue;
    if (!badKey.empty())
      why = path + ": the key \"" + badKey + "\" of [" + section.name + "] is not three numbers";
    else if (given == 0)
      why = path + ": no colour in a section [" + section.name + "]";
  }
  // The result is 1 only if the file could be read and all three sections gave a colour without a
  // bad key. The reason is handed over on success too, as an empty text, and fault may be null.
  if (fault) *fault = why;
  return why.empty() ? 1 : 0;
}

void CWorldClient::CreateSky() {
  // A sky that has its figure is left as it is. If the figure could not be loaded, a later call
  // tries again.
  if (m_Sky.m_Figure) return;
  m_Sky.Init();
  if (CFigureManager* figures = GetFigureManager()) {
    auto* figure = dynamic_cast<CSkyFigure*>(figures->CreateObject(kSkyFigureKind, kSkyKey));
    if (figure) {
      figure->SetName("nask0");
      figure->SetFolder("");
      // Without the sky's figure file the sky stays empty: no game content
      // needs it, so its absence is not fatal.
      int size = 0;
      void* data = figures->GetEntry("nask0sky.fig", &size);
      // A negative size turned into size_t would become a huge length, so it is raised to 0 first.
      if (data && figure->LoadData(data, size_t(std::max(size, 0)), 0, 0, 0) && figure->IsLoaded()) {
        figure->m_Flags |= CFigure::kColoursValid;
        m_Sky.SetFigure(figure);
      } else {
        figure->AddRef();
        figure->Release();  // back to the manager's pool
      }
      // The entry is closed whether or not the figure accepted it, since both branches above come
      // through here.
      if (data) figures->CloseFile(data);
    }
  }
  if (m_MaterialManager) {
    CMaterial* material = m_MaterialManager->CreateMaterial(18);
    m_Sky.SetMaterial(material);
    // The sky has been given the material, so the reference from CreateMaterial is returned here.
    if (material) material->Release();
  }
}

void CWorldClient::DestroySky() { m_Sky.Clear(); }

// Works out the light of the current hour and passes it to the renderer, the sky and, once per
// full hour, the terrain. Without a created renderer it changes nothing, not even the exit
// markers.
void CWorldClient::UpdateLighting() {
  CVisualizatorD3D* renderer = GetVisualizator();
  if (renderer == nullptr || !renderer->IsCreated()) return;
  UpdateExitMarkers();
  const float h = GetHour();
  // The hour falls back at midnight: after a relight at 23, an hour of 0.2 would give a negative
  // difference for the whole day. Resetting to -1 makes it 1.2, and the terrain is relit at once.
  if (h < s_LastRelightHour) s_LastRelightHour = -1.0f;
  const SDayLight light =
      ComputeDayLight(h, m_CaveFlag == 1, m_SunTable, m_AmbientTable, m_SkyTable, g_GameSettings.m_FogDayStartDistance,
                      g_GameSettings.m_FogNightStartDistance, g_GameSettings.m_FarClipDistance);
  // Kept as a field because blood prints take their colour from it and the terrain gets it below.
  std::copy(light.sun, light.sun + 4, m_SunColour);
  // The renderer's sun takes the hour's direction and colour.
  CLight* sun = renderer->GetLight();
  if (sun != nullptr) {
    sun->SetDirectional({light.sun[0], light.sun[1], light.sun[2]}, light.direction);
    // SetDirectional takes three colour parts, so the fourth is written to the record afterwards.
    sun->m_Record.diffuse.a = light.sun[3];
  }
  // The computed colours are fractions, while the renderer is given a scale of 255: 0.5 becomes
  // 127.5 here and 127 for the sky, which takes whole numbers.
  renderer->SetSunLight(sun, light.ambient[0] * 255.0f, light.ambient[1] * 255.0f, light.ambient[2] * 255.0f);
  renderer->SetFogRange(light.fogStart, light.fogEnd);
  renderer->SetSkyColor(int32_t(light.sky[0] * 255.0f), int32_t(light.sky[1] * 255.0f), int32_t(light.sky[2] * 255.0f));
  m_Sky.SetColours(light.direction, light.sky, light.sun);
  if (h - s_LastRelightHour >= 1.0f) {
    // Rounding down ties the relight to full hours: done at 13.4 it stores 13, so the next one is
    // due at 14.0 and not at 14.4.
    s_LastRelightHour = std::floor(h);
    if (m_Terrain) m_Terrain->SetSunLight(m_Terrain->SunLight(), m_SunColour);
  }
}

// ---------------------------------------------------------------------------
// Ground prints

namespace {

// Prints lie on the client world's ground: the terrain and its bridges.
class CClientPrintGround : public CTerrainPrintGround {
 public:
  // The base class is given the terrain the world has at this moment. DrawPrints builds a new
  // ground on each call, so a terrain pointer from an earlier zone is not carried over.
  explicit CClientPrintGround(CWorldClient& world) : CTerrainPrintGround(world.GetTerrain()), m_World(world) {}
  float GetWalkHeight(float x, float y) override { return m_World.GetWalkHeight(x, y); }
  void LayOnGround(CShadowProjector& projector, const float quad[16]) override {
    ProjectShadowOnGround(projector, quad, m_Terrain, m_World.GetBridgeManager(), {0, 0, 0}, false, true);
  }

 private:
  CWorldClient& m_World;
};

uint8_t SunByte(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); }

}  // namespace

// Snow on the ground selects the same second set of print values as night does, so the variable
// "night" in the callers covers both.
bool CWorldClient::PrintsSecondSet() { return IsNightTime() != 0 || m_Weather.HasSnowOnGround(); }

void CWorldClient::AddBloodPrint(float x, float y, float size, float targetSize, int32_t variant, uint8_t noTracks) {
  if (!g_GameSettings.m_EnableBloodprints || !m_Terrain) return;
  // The tile's material decides how long a print lasts and how strong it is. A material without an
  // entry, or with no alpha, life or fade steps, takes no print.
  const STPDesc* desc = g_PrintsTables.Blood(m_Terrain->GetTileMaterialAt(x, y));
  const bool night = PrintsSecondSet();
  if (!desc || !(desc->Alpha(night) > 0) || desc->Life(night) <= 0 || desc->FadeSteps(night) <= 0) return;
  // Packs red, green and blue below a fixed top byte: a sun of (1, 0.5, 0) gives 0x01FF7F00.
  const uint32_t colour = 0x01000000u | uint32_t(SunByte(m_SunColour[0])) << 16 |
                          uint32_t(SunByte(m_SunColour[1])) << 8 | SunByte(m_SunColour[2]);
  // The texture is turned by 0 to 3 quarter turns, and the print itself by 0 to 6.283 radians,
  // nearly a full circle, so that equal variants look different.
  const float uvRotation = float(CrtRandom() % 4) * 1.57079632679f;
  const float angle = float(CrtRandom() % 6284) * 0.001f;
  auto print = std::make_unique<CBloodPrints>(x, y, size, targetSize, desc->Alpha(night), desc->Life(night),
                                              desc->FadeSteps(night), variant, colour, noTracks, uvRotation, angle);
  print->m_Fog = m_Terrain->GetEdgeFade({x, y, 0});
  m_BloodPrints.push_back(std::move(print));
}

// Lays a footprint and returns the blood set of the pool it touches, or -1 for none. The blood set
// is returned even when no print can be laid, but with footprints switched off the pools are not
// searched.
int32_t CWorldClient::AddFootPrint(float x, float y, float halfWidth, float halfHeight, float angle, int32_t variant,
                                   float scale, uint8_t visible, int32_t bloodSet) {
  if (!g_GameSettings.m_EnableFootprints) return -1;
  int32_t found = -1;
  // The foot is treated as a circle with the mean of its half sizes: 0.2 and 0.4 give 0.3.
  const float radius = (halfWidth + halfHeight) * 0.5f;
  for (const auto& print : m_BloodPrints) {
    // The cast relies on m_BloodPrints holding nothing but CBloodPrints, which is what
    // AddBloodPrint puts there.
    const auto* pool = static_cast<const CBloodPrints*>(print.get());
    if (!pool->m_NoTracks && std::hypot(pool->m_X - x, pool->m_Y - y) <= pool->m_HalfWidth + radius) {
      found = pool->m_BloodSet;
      break;
    }
  }
  // Blood stepped in now replaces the set the caller brought along; without a pool the caller's
  // set stays.
  if (found != -1) bloodSet = found;
  // Any negative set means a plain footprint. Bringing them all to -1 lets the choice of table
  // below test one value.
  if (bloodSet < 0) bloodSet = -1;
  if (!m_Terrain) return found;
  const int32_t kind = m_Terrain->GetTileMaterialAt(x, y);
  // A bloody footprint lasts and fades like blood on this material, a plain one like a footprint.
  const STPDesc* desc = bloodSet == -1 ? g_PrintsTables.Foot(kind) : g_PrintsTables.Blood(kind);
  const bool night = PrintsSecondSet();
  if (!desc || !(desc->Alpha(night) > 0) || desc->Life(night) <= 0 || desc->FadeSteps(night) <= 0) return found;
  auto print = std::make_unique<CFootPrints>(x, y, halfWidth, halfHeight, angle, desc->Alpha(night), desc->Life(night),
                                             desc->FadeSteps(night), variant, scale, visible, bloodSet);
  print->m_Fog = m_Terrain->GetEdgeFade({x, y, 0});
  m_FootPrints.push_back(std::move(print));
  return found;
}

void CWorldClient::AddFirePrint(float x, float y, float halfWidth, float halfHeight, float angle, float alpha) {
  if (!g_GameSettings.m_EnableFireprints || !m_Terrain) return;
  const STPDesc* desc = g_PrintsTables.Fire(m_Terrain->GetTileMaterialAt(x, y));
  const bool night = PrintsSecondSet();
  // The strength comes from the caller, unlike the other prints; the table supplies only life and
  // fade steps. Written as !(alpha > 0), the test turns NaN away too.
  if (!desc || !(alpha > 0) || desc->Life(night) <= 0 || desc->FadeSteps(night) <= 0) return;
  const int32_t quarter = CrtRandom() % 4;
  auto print = std::make_unique<CFirePrints>(x, y, halfWidth, halfHeight, angle, alpha, desc->Life(night),
                                             desc->FadeSteps(night), quarter);
  print->m_Fog = m_Terrain->GetEdgeFade({x, y, 0});
  m_FirePrints.push_back(std::move(print));
}

int CWorldClient::DrawPrints(IEnvironmentRenderer& renderer) {
  CClientPrintGround ground(*this);
  int result = 1;
  // Blood is drawn first, then footprints, then fire prints. A list that is switched off is
  // skipped and does not count as a failure.
  const std::pair<bool, std::vector<std::unique_ptr<CTerrainPrints>>*> lists[] = {
      {g_GameSettings.m_EnableBloodprints != 0, &m_BloodPrints},
      {g_GameSettings.m_EnableFootprints != 0, &m_FootPrints},
      {g_GameSettings.m_EnableFireprints != 0, &m_FirePrints}};
  for (const auto& [on, list] : lists)
    if (on)
      for (auto& print : *list)
        if (!print->Draw(renderer, ground)) result = 0;
  return result;
}

// Advances each print by a step and removes those whose Segment returns 0 or less. Their buffers
// are freed before the erase destroys them, and the erase returns the next print, so none is
// skipped.
void CWorldClient::StepPrints(std::vector<std::unique_ptr<CTerrainPrints>>& list) {
  for (auto it = list.begin(); it != list.end();) {
    if ((*it)->Segment() > 0) {
      ++it;
      continue;
    }
    (*it)->FreeBuffers();
    it = list.erase(it);
  }
}

// Every print frees its buffers before the list destroys it, as in StepPrints.
void CWorldClient::ClearPrints(std::vector<std::unique_ptr<CTerrainPrints>>& list) {
  for (auto& print : list) print->FreeBuffers();
  list.clear();
}

// Makes hidden footprints visible within a reach scaled by each print's factor: radius 10 and
// factor 0.5 reveal it up to 5 away. Visible prints are not hidden again.
void CWorldClient::RevealFootPrints(const Vec3& centre, float radius) {
  for (auto& print : m_FootPrints)
    if (!print->m_Visible && std::hypot(print->m_X - centre.x, print->m_Y - centre.y) <= radius * print->m_Factor)
      print->m_Visible = 1;
}

// ---------------------------------------------------------------------------
// Party variables

CString CWorldClient::PartyVariableName(const char* objectName) {
  // A joiner's own server world runs no zone: the party its host sent names it.
  CString zone = g_WorldServer.m_ZoneName;
  if (zone.empty() && m_LocalPlayer) zone = m_LocalPlayer->m_Party.m_ZoneName;
  // In zone "a1" the object "gate" gets "q.a1.gate". OnPartyVariable takes such a name apart
  // again, so both must agree on the form.
  return "q." + zone + "." + (objectName ? objectName : "");
}

// Passes a changed variable to the listed objects with that script name. Several objects may share
// a name, and all of them are set.
void CWorldClient::OnPartyVariable(const char* name, float value) {
  const CString full = name ? name : "";
  CString object = full;
  const size_t first = full.find('.');
  if (first != CString::npos) {
    const size_t second = full.find('.', first + 1);
    // The part after the second dot is the object: "q.a1.gate" gives "gate". A name with fewer
    // dots is compared whole.
    if (second != CString::npos) object = full.substr(second + 1);
  }
  for (CMapObject* listed : m_ObjectList)
    if (!listed->m_ScriptName.empty() && listed->m_ScriptName == object) listed->SetStateFromFraction(value);
  // The value 2 also starts the swarm, provided the object part has no dot: "q.a1.gate" qualifies,
  // while "q.gate" stays whole, keeps its dot and does not.
  if (value == 2.0f && object.find('.') == CString::npos) StartSwarm();
}

void CWorldClient::ApplyPartyVariables() {
  if (m_LocalPlayer) ApplyPartyVariables(m_LocalPlayer->m_Party);
}

// Brings every named object to the state the party records. A variable the party lacks reads as 0,
// so its object is set to 0 rather than left alone.
void CWorldClient::ApplyPartyVariables(const CParty& party) {
  for (CMapObject* listed : m_ObjectList)
    if (!listed->m_ScriptName.empty())
      listed->SetStateFromFraction(PartyVar(party, PartyVariableName(listed->m_ScriptName.c_str()).c_str()));
}

void CWorldClient::StartSwarm() {
  // The swarm is created on first use and kept; later starts reset and reuse the same one.
  if (!m_Swarm) {
    m_Swarm = new CEffectMoshka;
    m_Swarm->SetClientWorld(this);
  }
  // The reset comes before the spawn, so a swarm still running starts over. With no local player
  // or no units it is reset but not spawned.
  m_Swarm->Reset();
  // At the local player's hero: its first unit.
  if (m_LocalPlayer && !m_LocalPlayer->m_Units.Empty()) m_Swarm->Spawn(m_LocalPlayer->m_Units.Map().begin()->first);
}
