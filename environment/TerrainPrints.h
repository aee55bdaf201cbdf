#pragma once
// Ground prints: textured decals laid over the terrain (blood pools that
// spread, footprints, scorch marks). Each is a small quad projected once onto
// the ground under it; it lives a number of client steps and fades out over
// its last ones. How long and how opaque depends on the ground kind under it
// and on day or night, from the prints database "prints.db".
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/AArray.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"

class CSave;
class IEnvironmentRenderer;

// How a print looks on one ground kind by day and by night.
struct STPDesc {
  CString name;
  float dayAlpha = 0;
  int32_t dayLife = 0;
  int32_t dayFadeSteps = 0;
  float nightAlpha = 0;
  int32_t nightLife = 0;
  int32_t nightFadeSteps = 0;

  float Alpha(bool night) const { return night ? nightAlpha : dayAlpha; }
  int32_t Life(bool night) const { return night ? nightLife : dayLife; }
  int32_t FadeSteps(bool night) const { return night ? nightFadeSteps : dayFadeSteps; }
};

// A footprint's description: three more values, read and kept.
struct SFPDesc : STPDesc {
  float extra[3] = {0, 0, 0};
};

// The three tables of "prints.db", indexed by ground kind, each also by name.
struct SPrintsTables {
  std::vector<STPDesc> blood;
  std::vector<SFPDesc> foot;
  std::vector<STPDesc> fire;

  // The description of a ground kind, or null when the table has none.
  const STPDesc* Blood(int32_t kind) const { return At(blood, kind); }
  const SFPDesc* Foot(int32_t kind) const { return At(foot, kind); }
  const STPDesc* Fire(int32_t kind) const { return At(fire, kind); }
  // By name (a later description of a name wins); null when unknown.
  const STPDesc* FindBlood(const CString& name) const;
  const SFPDesc* FindFoot(const CString& name) const;
  const STPDesc* FindFire(const CString& name) const;

  // Reads the three tables from the database's bytes; absent blocks and
  // fields read as zeros. Builds the name maps.
  void Read(const uint8_t* data, size_t size);
  void Clear();

 private:
  template <class D>
  static const D* At(const std::vector<D>& table, int32_t kind) {
    return kind >= 0 && size_t(kind) < table.size() ? &table[size_t(kind)] : nullptr;
  }
  std::unordered_map<CString, size_t> m_BloodNames, m_FootNames, m_FireNames;
};
extern SPrintsTables g_PrintsTables;

// Reads "prints.db" of path + "database.res" into g_PrintsTables. A missing
// archive or entry is fatal.
void LoadPrintsDatabase(const char* path);

// What a print needs of the world under it when it is built.
class IPrintGround {
 public:
  virtual ~IPrintGround() = default;
  // The walking height at a point (terrain, or a bridge over it).
  virtual float GetWalkHeight(float x, float y) = 0;
  // Projects the quad (a position block: four x, four y, four z, four w;
  // corner k in lane k) straight down onto the ground from `point`:
  // triangles as position blocks, (u, v) pairs 0-1 over the quad, indices.
  virtual void ProjectPrint(const float quad[16], const Vec3& point, CAArray<float>& positions,
                            CAArray<float>& texCoords, CAArray<uint16_t>& indices) = 0;
};

class CTerrainPrints {
 public:
  // Half sizes a print read from a save may have at most.
  static constexpr float kMaxSavedHalfSize = 64.0f;
  // Bytes a texture name takes at most in a save, its zero included.
  static constexpr int kMaxSavedName = 256;

  CTerrainPrints(float x, float y, float halfWidth, float halfHeight, float angle, float alpha, int32_t life,
                 int32_t fadeSteps, uint32_t colour, uint8_t visible);
  CTerrainPrints(const CTerrainPrints& other);
  CTerrainPrints& operator=(const CTerrainPrints&) = delete;
  virtual ~CTerrainPrints();

  // One client step; the remaining life (0: the owner removes the print).
  virtual int Segment();
  // 0 on a refused or short record (the print is then dropped); the built
  // flag is cleared.
  virtual int Load(CSave& stream);
  virtual void Save(CSave& stream);

  // 1, or 0 when the renderer failed.
  int Draw(IEnvironmentRenderer& renderer, IPrintGround& ground);
  void SetTexture(const char* name) { m_TextureName = name ? name : ""; }
  // Drops the projected geometry; the next draw projects again.
  void FreeBuffers();

  uint8_t m_Built = 0;
  uint8_t m_Visible = 1;
  // How far off a hidden print is seen, as a share of the onlooker's sight.
  float m_Factor = 1.0f;
  float m_X, m_Y;
  float m_HalfWidth, m_HalfHeight;
  float m_Grow = 0;
  int16_t m_Life;
  CString m_TextureName;
  float m_UVOffset[2] = {0, 0};
  float m_UVScale[2] = {1, 1};
  float m_UVRotation = 0;
  float m_Angle;
  uint8_t m_Fog = 255;
  float m_Alpha = 1.0f;
  float m_InitialAlpha;
  uint32_t m_Colour;
  int32_t m_FadeSteps;
  // The projected geometry: position blocks of 16 floats, (u, v) pairs.
  CAArray<float> m_Positions;
  CAArray<float> m_TexCoords;
  CAArray<uint16_t> m_Indices;
  int32_t m_VertexCount = 0;
  int32_t m_IndexCount = 0;

 protected:
  // The common record's fields; false on a short or refused record.
  bool LoadBase(CSave& stream);
  void SaveBase(CSave& stream);
  void Build(IPrintGround& ground);
};

class CBloodPrints : public CTerrainPrints {
 public:
  // Grows from `size` to `targetSize` over its first life / 2 steps (at most
  // 45, at least 1) and spins by 30 / life degrees a step.
  CBloodPrints(float x, float y, float size, float targetSize, float alpha, int32_t life, int32_t fadeSteps,
               int32_t variant, uint32_t colour, uint8_t noTracks, float uvRotation, float angle);
  int Segment() override;
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  // Takes a colour of the strongest light at the pool.
  void Relight(uint32_t colour) { m_Colour = colour; }

  float m_Spin = 0;
  int16_t m_GrowSteps = 0;
  int32_t m_BloodSet = 0;
  uint8_t m_NoTracks = 0;
};

class CFootPrints : public CTerrainPrints {
 public:
  // `scale` is the size the walker's gait gave the print (smaller when it
  // sneaks): the print keeps it as its factor, so a small one is seen only
  // from nearer.
  CFootPrints(float x, float y, float halfWidth, float halfHeight, float angle, float alpha, int32_t life,
              int32_t fadeSteps, int32_t variant, float scale, uint8_t visible, int32_t bloodSet);
  // The factor is kept in the record's 4-byte slot after the common fields.
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;

  int32_t m_BloodSet = -1;
};

class CFirePrints : public CTerrainPrints {
 public:
  // `quarter` (0-3) picks the quarter of the texture and its turn.
  CFirePrints(float x, float y, float halfWidth, float halfHeight, float angle, float alpha, int32_t life,
              int32_t fadeSteps, int32_t quarter);
};

// A blood pool's number of growing steps for a life.
int16_t BloodGrowSteps(int32_t life);

class CShadowProjector;
class CTerrain;

// Prints laid on a terrain's land: heights from the terrain, projection onto
// the land triangles under the quad. The client world adds its bridges.
class CTerrainPrintGround : public IPrintGround {
 public:
  explicit CTerrainPrintGround(CTerrain* terrain) : m_Terrain(terrain) {}
  float GetWalkHeight(float x, float y) override;
  void ProjectPrint(const float quad[16], const Vec3& point, CAArray<float>& positions, CAArray<float>& texCoords,
                    CAArray<uint16_t>& indices) override;
  // Feeds the projector the ground's triangles under the quad and finishes it.
  virtual void LayOnGround(CShadowProjector& projector, const float quad[16]);

  CTerrain* m_Terrain;
};
