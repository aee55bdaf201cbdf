#pragma once
// CTerrain: the client world's ground of one zone. A height field cut into
// sectors of 32 x 32 units, each with a land layer and, where the zone has
// water, a water layer above it. Sectors are read from the zone's terrain
// archive on demand and kept in a most-recently-used cache; the terrain
// answers height and ground-kind queries, keeps the point lights that light
// its vertices, lights its vertices by the sun and those lights, and plays
// the ambient ground sounds around the listener.
//
// The drawing side (tile lists, levels of detail, the land and water passes,
// tile and water animation, shadows laid on the ground) is in TerrainDraw.cpp.
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Isaac.h"
#include "foundation/MappedResource.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "render/BoundingVolume.h"
#include "render/Material.h"
#include "render/Texture.h"

class CLight;
class CShadowProjector;
class CVisualizatorD3D;

class CSoundManager;
class CTerrain;
class CWorldBase;

// One terrain material (a water body's look), from the archive's header.
struct STerrainMaterial {
  int32_t kind = 0;  // 4: water whose vertices keep the land positions
  float r = 0, g = 0, b = 0;
  float transparency = 0;
  float depthFactor = 1;  // 1 / (1 - transparency)
  int32_t alpha = 0;      // transparency x 255
  float glint[3] = {0, 0, 0};
  int32_t spare = 0;
  float waveRate = 0;
  float second = 0;
  float level = 0;  // the current level shift of this material's water
};

// A node of a vertex's light list; nodes come from a shared pool.
struct SLightNode {
  CLight* light = nullptr;
  SLightNode* next = nullptr;
  uint32_t block = 0;
};

// One lit vertex of a layer.
struct SLVertex3D {
  float sx = 0, sy = 0, sz = 0, rhw = 0;  // transformed position
  uint8_t clip = 0;
  uint32_t diffuse = 0;          // alpha: the vertex alpha; RGB: the final light
  uint32_t specular = 0;         // alpha: the border fade; RGB: specular light or glint
  float rx = 0, ry = 0, rz = 0;  // resting position (water)
  int16_t material = -1;         // water material (water vertices)
  float depth = 0;               // land vertices: water z - land z
  float nx = 0, ny = 0, nz = 0;
  float sun[3] = {0, 0, 0};   // the sun-lit colour, kept for point-light changes
  float base[3] = {0, 0, 0};  // glint colour of the water material, 0 for land
  uint8_t alpha = 255;
  SLightNode* lights = nullptr;
};

// One corner of a drawn tile.
struct STXVertex {
  SLVertex3D* vertex = nullptr;
  float u = 0, v = 0;
};

// Per quadrant and texture slot: the slot's tiles (nine corners a tile) and
// their edge flags (1 row 0, 2 row 15, 4 column 0, 8 column 15).
struct STileList {
  std::vector<STXVertex> corners;
  std::vector<uint8_t> edges;
};

// The rectangle of sectors and local vertex indices a light reaches.
struct SLightRect {
  CLight* light = nullptr;
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  int32_t lx0 = 0, ly0 = 0, lx1 = 0, ly1 = 0;
};

// What the ambient ground sounds ask of the sound manager.
class ITerrainSounds {
 public:
  virtual ~ITerrainSounds() = default;
  virtual bool Exists(const char* name) = 0;
  // The listener's position and forward vector.
  virtual void Listener(float position[3], float forward[3]) = 0;
  // A 2D loop; its handle, or -1.
  virtual int32_t PlayLoop(const char* name, int volume, int pan, int repeats) = 0;
  virtual void SetVolume(int32_t handle, int volume, int pan) = 0;
  virtual void PlayOnce(const char* name, const float position[3], float nearDist, float farDist) = 0;
  virtual void Stop(int32_t handle) = 0;
};

// One ground kind of the fixed table.
struct SGroundKind {
  const char* name;
  float weight;
  int32_t redirect;
  float maxPan;
  int32_t chance;  // one-shot chance, percent per update
};
constexpr int kGroundKinds = 16;
constexpr int32_t kGroundNone = 8;   // outside the terrain
constexpr int32_t kGroundHole = 15;  // holes and tiles past the tables
const SGroundKind& GroundKind(int32_t kind);

// "day" 6-18, "evening" above 18 and below 22, "night" 22 to 2, "morning"
// above 2 and below 6.
const char* DayPhaseName(float hour);

class CSector {
 public:
  static constexpr uint8_t kLoaded = 1, kBuilt = 2, kLit = 4;
  static constexpr int kVertices = 33 * 33;

  CSector();
  ~CSector();
  CSector(const CSector&) = delete;
  CSector& operator=(const CSector&) = delete;

  // Frees what the sector holds (its vertices' light nodes too).
  void Reset();
  // Reads the section file; a missing or malformed file is fatal.
  void Load(CMappedResource& archive, int32_t sx, int32_t sy, CTerrain& terrain);
  void BuildGeometry();
  // Lights the local rectangle (inclusive) of both layers.
  void LightRect(bool pointLightsOnly, int32_t lx0, int32_t ly0, int32_t lx1, int32_t ly1);
  // Adds pending material level shifts to the water.
  void ApplyShifts();

  bool HasWater() const { return m_HasWater != 0; }
  const Vec3& Position(bool water, int i, int j) const { return m_Positions[Index(water, i, j)]; }
  SLVertex3D& Lit(bool water, int i, int j) { return m_Lit[Index(water, i, j)]; }
  static size_t Index(bool water, int i, int j) { return size_t(water ? kVertices : 0) + size_t(i + 33 * j); }
  // The ground kind of tile (tx, ty) of a layer (water: the second tile block).
  int32_t TileKind(bool water, int tx, int ty) const;

  // --- drawing ---
  // Edge flags of a tile in its slot list.
  static constexpr uint8_t kEdgeRow0 = 1, kEdgeRow15 = 2, kEdgeColumn0 = 4, kEdgeColumn15 = 8;
  // Seam flags: level 0 stitches rows 0 and 15, level 1 columns 0 and 15.
  static constexpr uint8_t kSeamLow = 1, kSeamHigh = 2;
  // A tile whose texture steps through atlas frames: where its nine corners
  // lie in its slot list, its turn and atlas tile, frame and chance.
  struct SAnimatedTile {
    uint8_t quadrant = 0;
    int32_t slot = 0;
    uint32_t first = 0;
    uint8_t rotation = 0;
    int32_t tile = 0;  // within its texture
    int32_t frame = 0, frames = 1;
    int32_t chance = 1000;  // per mille
  };
  // The tile lists of every quadrant and slot, and the animated tiles.
  void BuildTileLists();
  // Tile animation every third tick and the waves of the water every tick,
  // as the terrain's flags allow.
  void Animate(int32_t tick);
  // The sector's box, and that of one of its quadrants ((tx / 8) + 2 (ty / 8)).
  SBoundingVolume Bounds() const;
  SBoundingVolume QuadrantBounds(int quadrant) const;
  // The positions of a layer into the position blocks the transforms read.
  void RefreshBlocks(bool water);
  std::vector<SAnimatedTile> m_AnimatedTiles;
  std::vector<float> m_Blocks;  // land, then water: four points a block
  // Per quadrant: its lit vertices hold clip-space positions (to be clipped).
  uint8_t m_QuadrantClip[4] = {0, 0, 0, 0};

  uint8_t m_Specular = 0;
  uint8_t m_Readiness = 0;
  int32_t m_X = 0, m_Y = 0;
  uint8_t m_HasWater = 0;
  uint8_t m_TileLayers = 0;
  CTerrain* m_Terrain = nullptr;
  float m_MinZ = 0, m_MaxZ = 0;
  std::vector<uint8_t> m_UsedMaterials;
  int32_t m_Lod = 0;
  uint8_t m_Seams[2] = {0, 0};
  uint8_t m_Visibility = 2;
  uint8_t m_QuadrantVisibility[4] = {2, 2, 2, 2};
  std::vector<Vec3> m_Positions;    // land, then water
  std::vector<SLVertex3D> m_Lit;    // same count
  std::vector<uint16_t> m_TileIds;  // land tiles, then water tiles
  std::array<uint8_t, 256> m_Rotations = {};
  std::vector<int16_t> m_WaterMaterials;          // per tile, -1 none; empty without water
  std::array<std::vector<STileList>, 4> m_Slots;  // per quadrant, per texture slot
  std::array<int32_t, kGroundKinds> m_KindCounts = {};
  int32_t m_LastUsed = 0;
  int32_t m_RelightDelay = -1;
  std::list<CSector*>::iterator m_Node;

 private:
  void LightVertex(bool water, int i, int j, bool pointLightsOnly);
  bool InShadow(int gi, int gj, float z);
};

class CTerrain : public CGameBase {
 public:
  // Flag bits.
  static constexpr uint32_t kWaterWaves = 0x1, kTileAnimation = 0x2, kBorderFade = 0x4, kAmbientSounds = 0x8,
                            kSelfShadowing = 0x10;
  static constexpr int32_t kSectorUnits = 32;
  static constexpr int32_t kIdleTicks = 240;

  CTerrain();
  ~CTerrain() override;
  int Create() override;
  void Destroy() override;
  int Segment() override;
  const char* GetClassName() const override { return "CTerrain"; }
  int GetClassId() const override { return 11; }

  using CGameBase::Load;
  // Reads the zone's terrain; 1, or 0 when the archive cannot be opened.
  // A missing or malformed header or section is fatal.
  int Load(const char* path, const char* ostelName, int isDungeon);
  // The same from an archive's bytes; `path` names it in the messages.
  int LoadImage(std::vector<uint8_t> image, const char* path, const char* ostelName, int isDungeon);
  void Unload();
  // Whether the archive opens and its header and every section would load
  // (for a host's zone, which must be refused rather than be fatal).
  static bool Probe(const char* path);
  bool IsLoaded() const { return m_Loaded != 0; }

  // Where the ambient sounds go and which world's clock and random state
  // they follow (none: no sounds).
  void SetSounds(ITerrainSounds* sounds) { m_Sounds = sounds; }
  void SetSoundManager(CSoundManager* manager);
  void SetWorld(CWorldBase* world) { m_World = world; }

  // --- queries ---
  float GetHeight(float x, float y, int layer);
  void GetHeights(float x, float y, float& height, float& depth);
  int32_t GetTileMaterialAt(float x, float y);
  uint8_t GetEdgeFade(const Vec3& point) const;
  CSector* GetSector(int32_t sx, int32_t sy, uint8_t readiness, bool create);
  const Vec3* GetVertex(int32_t ix, int32_t iy, int layer);

  // --- sun, relighting, wind ---
  void SetRelightPeriod(int32_t n);
  void SetSunLight(CLight* light, const float colour[4]);
  // A new margin lights the sectors again, as their vertices carry the fade.
  void SetFadeMargin(float margin);
  void SetWind(const Vec3& direction, float strength);
  void SetWaveStrength(float strength);

  // --- lights and water levels ---
  void AddLight(CLight* light);
  void MoveLight(CLight* light, const Vec3& delta);
  void RemoveLight(CLight* light);
  bool HasLight(const CLight* light) const;
  size_t LightCount() const { return m_Lights.size(); }
  const SLightRect* FindLightRect(const CLight* light) const;
  void SetMaterialLevel(int32_t material, float level);

  // --- drawing ---
  // Nine texture coordinates of one atlas tile (k = 3 row + column), turned.
  struct STileUV {
    float u[9], v[9];
  };
  // The sectors around (x, y) within the radius that the passes draw.
  void SetVisibleRange(float x, float y, float radius);
  // Where the levels of detail are measured from (the camera).
  void SetEye(const Vec3& eye) { m_Eye = eye; }
  // The land (slots 0 to textureCount + 1) and the water (the rest) of the
  // visible sectors; 0 when the renderer fails a draw.
  int DrawLand(CVisualizatorD3D& renderer);
  int DrawWater(CVisualizatorD3D& renderer);
  // The land triangles under a set-up projector's quad (the position block
  // given to its Begin: four x, four y, four z, four w); answers how many.
  int ProjectOnto(CShadowProjector& projector, const float quad[16]);
  // The coordinates of an atlas tile of the pages or of an "L" strip.
  const STileUV& TileUV(bool extra, int rotation, int tile) const;
  int32_t TilesPerSide() const { return m_TilesPerSide; }
  int32_t TilesPerTexture() const { return m_TilesPerTexture; }
  int32_t TextureCount() const { return m_TextureCount; }
  // Land slots 0 to textureCount + 1, water slots after them.
  int32_t SlotCount() const { return 2 * (m_TextureCount + 2); }
  // The texture of a slot (none where the terrain has no such page).
  CTexture* SlotTexture(int32_t slot) const;
  int32_t VisibleX0() const { return m_VisibleX0; }
  int32_t VisibleX1() const { return m_VisibleX1; }
  int32_t VisibleY0() const { return m_VisibleY0; }
  int32_t VisibleY1() const { return m_VisibleY1; }
  // The level of detail of a sector at a distance ("LOD1", "LOD2").
  static int32_t LodOf(float distance);
  // Kind of the ground textures in the texture manager.
  static constexpr int32_t kTextureKind = 11;
  // The fraction of the client step, for the water's sway (set by the client world).
  float m_StepFraction = 0;
  // Sectors drawn by the last pass, and draws made.
  int32_t m_DrawnSectors = 0, m_DrawCalls = 0;

  // --- ambient sounds ---
  void CountAmbientSounds();
  void UpdateAmbientSounds();
  // Stops the three ground loops.
  void StopAmbientChannels();

  // The light rectangle of a light of radius r at (x, y).
  SLightRect RectOf(float x, float y, float r) const;

  float ExtentX() const { return m_ExtentX; }
  float ExtentY() const { return m_ExtentY; }
  int32_t SectorsX() const { return m_SectorsX; }
  // The extent in units along x and y (0 before a load).
  int32_t GetWidth() const { return m_SectorsX > 0 ? m_SectorsX * kSectorUnits : 0; }
  int32_t GetHeightCells() const { return m_SectorsY > 0 ? m_SectorsY * kSectorUnits : 0; }
  int32_t SectorsY() const { return m_SectorsY; }
  float HeightScale() const { return m_HeightScale; }
  const std::vector<STerrainMaterial>& Materials() const { return m_Materials; }
  // The numbered pages and the "L" strips found, each with a grey "Wood"
  // material of its own. 0 when a page's pixels could not be loaded (the
  // page is then drawn plain).
  int LoadTextures(int32_t n);
  static constexpr int32_t kPageMaterialKind = 18;
  const std::vector<CSmartPtr<CMaterial>>& PageMaterials() const { return m_PageMaterials; }
  const std::list<CSector*>& Cache() const { return m_Cache; }
  int32_t Tick() const { return m_Tick; }
  const std::string& Name() const { return m_Name; }
  const std::string& GroundSet() const { return m_GroundSet; }
  int32_t TileKindOf(uint32_t tileIndex) const;
  // Tile indices below this have a texture (pages and the "L" strips found).
  int64_t TileLimit() const;
  int32_t FileCount(int32_t kind) const { return m_FileCounts[size_t(kind)]; }
  struct SChannel {
    int32_t handle = -1;
    int32_t kind = -1;
  };
  const std::array<SChannel, 3>& Channels() const { return m_Channels; }
  int32_t m_SunLightSets = 0;
  CLight* SunLight() const { return m_SunLight; }
  const float* SunColour() const { return m_SunColour; }
  int32_t RelightPeriod() const { return m_RelightPeriod; }
  int32_t RelightCountdown() const { return m_RelightCountdown; }
  float WaveStrength() const { return m_WaveStrength; }
  float WaveAmplitude() const { return m_WaveAmplitude; }
  float PhaseSpeed() const { return m_PhaseSpeed; }
  float WavePhase() const { return m_WavePhase; }
  // The wave phase steps along x and y, and the phase offset of vertex (i, j).
  float PhaseX() const { return m_PhaseX; }
  float PhaseY() const { return m_PhaseY; }
  float PhaseOffset(int i, int j) const { return m_PhaseOffsets.empty() ? 0.0f : m_PhaseOffsets[size_t(i + 33 * j)]; }
  int32_t ShadowSteps(int axis) const { return m_ShadowSteps[axis]; }

  uint32_t m_Flags = 0;
  // The border fade's margin ("BorderFogDistance"). The fade is taken into
  // the vertices when they are lit: change it through SetFadeMargin.
  float m_FadeMargin = 32;
  std::vector<std::string> m_TextureNames;
  int32_t m_ExtraTextures = 0;  // "L" textures found
  int32_t m_AmbientStops = 0;

 private:
  friend class CSector;
  using LightKey = int64_t;
  static LightKey KeyOf(const CLight* light);
  void FreeSectors();
  void StopChannels();
  void BuildTileUV();
  int DrawPass(CVisualizatorD3D& renderer, bool water);
  void AnimateVisible();
  int32_t TilesPerSideOrOne() const { return m_TilesPerSide > 0 ? m_TilesPerSide : 1; }
  // Registers (or unregisters) a light with the vertices of a built sector
  // that lie within its radius of `at`, inside local bounds.
  void RegisterLight(CSector& sector, CLight* light, const Vec3& at, int32_t lx0, int32_t ly0, int32_t lx1, int32_t ly1,
                     bool keepInside);
  void RegisterStoredLights(CSector& sector);
  // Walks the sectors of a rectangle: (sector, local bounds).
  template <class F>
  void ForRect(const SLightRect& rect, F&& f);
  void RelightRect(const SLightRect& rect);
  void DropLightRecord(std::unordered_map<LightKey, SLightRect>::iterator it);
  SIsaacState& Random();

  int32_t m_Loaded = 0;
  std::string m_Name = "none";
  std::string m_BasePath;
  int32_t m_SectorsX = -1, m_SectorsY = -1;
  float m_ExtentX = 0, m_ExtentY = 0;
  float m_HeightScale = 0;
  int32_t m_TextureSize = -1, m_TextureCount = 0, m_TileSize = -1;
  int32_t m_TilesPerSide = 0, m_TilesPerTexture = -1;
  std::vector<STerrainMaterial> m_Materials;
  std::vector<int32_t> m_TileKinds;
  std::vector<int32_t> m_TileFrames;
  std::vector<uint8_t> m_Image;  // the archive's bytes
  std::unique_ptr<CMappedResource> m_Archive;
  std::vector<std::array<uint8_t, 5>> m_Neighbours;  // per vertex position: count, up to four tiles
  std::vector<CSector*> m_Grid;
  std::list<CSector*> m_Cache;
  int32_t m_Tick = 1;
  int32_t m_RelightPeriod = -1, m_RelightCountdown = -1;
  float m_SunColour[4] = {0, 0, 0, 0};
  float m_ShadowSlope[2] = {0, 0};
  int32_t m_ShadowSteps[2] = {-1, -1};
  bool m_SunBelow = false;
  CLight* m_SunLight = nullptr;
  std::unordered_map<LightKey, SLightRect> m_Lights;
  LightKey m_MaxLightKey = -1;
  Vec3 m_WindDirection = {0, 0, 1};
  float m_WaveAmplitude = 0, m_WaveStrength = 0, m_WavePhase = 0, m_PhaseSpeed = 0;
  float m_PhaseX = 0, m_PhaseY = 0;
  std::vector<float> m_PhaseOffsets;
  std::vector<float> m_SineTable;
  std::array<SChannel, 3> m_Channels;
  std::string m_GroundSet = "none";
  std::array<int32_t, kGroundKinds> m_FileCounts = {};
  std::vector<std::vector<float>> m_ShiftInfos;       // per sector, per material
  std::vector<CTextureRef> m_Textures;                // per page, then the "L" textures found
  std::vector<CSmartPtr<CMaterial>> m_PageMaterials;  // one per texture
  std::vector<STileUV> m_TileUV[4];                   // per turn: the atlas tiles
  std::vector<STileUV> m_ExtraUV[4];                  // per turn: the "L" strips
  int32_t m_VisibleX0 = 0, m_VisibleX1 = -1, m_VisibleY0 = 0, m_VisibleY1 = -1;
  Vec3 m_Eye = {0, 0, 0};
  ITerrainSounds* m_Sounds = nullptr;
  std::unique_ptr<ITerrainSounds> m_OwnSounds;
  CWorldBase* m_World = nullptr;
  SIsaacState m_OwnRandom{};
};

// The terrain that the map objects' lights (torches, quest lights) light:
// the client world installs its own; null: none. Returns the previous one.
CTerrain* SetClientTerrain(CTerrain* terrain);
CTerrain* ClientTerrain();
inline void TerrainAddLight(CLight* light) {
  if (CTerrain* t = ClientTerrain()) t->AddLight(light);
}
inline void TerrainRemoveLight(CLight* light) {
  if (CTerrain* t = ClientTerrain()) t->RemoveLight(light);
}
inline void TerrainMoveLight(CLight* light, const Vec3& delta) {
  if (CTerrain* t = ClientTerrain()) t->MoveLight(light, delta);
}

// The triangles of one tile at a level of detail over its gathered corners
// (TerrainGatheredCorners), stitched at an edge where the sector's seam flags
// and the tile's edge flags meet; answers their count.
int TerrainTileTriangles(int32_t lod, uint8_t edges, uint8_t seams, const uint8_t (**triangles)[3]);
// The tile corners (k = 3 row + column) a level of detail gathers, in order;
// answers their count.
int TerrainGatheredCorners(int32_t lod, const uint8_t** corners);
// The nine coordinates of atlas tile (tx, ty) (an "L" strip: tx, rows over
// the whole height), turned `rotation` times.
CTerrain::STileUV MakeTerrainTileUV(int32_t tilesPerSide, int32_t tileSize, bool extra, int rotation, int tx, int ty);

// The pool of light-list nodes shared by every terrain: blocks of 1000, a
// block whose nodes are all free again is deleted.
SLightNode* AllocLightNode();
void FreeLightNode(SLightNode* node);
size_t LightNodeBlocks();
