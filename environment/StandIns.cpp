/*
 * Provides the sky figure and the ground prints in a form that keeps state but draws nothing. The
 * sky figure stores the last sun it was given and counts the calls; a print holds its placement
 * and a life that Segment lowers. The print tables live here as one global.
 */
#include "environment/StandIns.h"

#include <algorithm>
#include <cmath>

#include "environment/TerrainArchive.h"
#include "foundation/MappedResource.h"
#include "objects/StandIns.h"
#include "platform/Files.h"

SPrintsTables g_PrintsTables;

// ---------------------------------------------------------------------------
// Sky

int CSkyFigure::Create() { return 1; }
void CSkyFigure::Destroy() {}
const char* CSkyFigure::GetClassName() const { return "CSkyFigure"; }
int CSkyFigure::GetClassId() const { return 68; }
void CSkyFigure::SetSun(const float colour[4], const Vec3& direction) {
  std::copy(colour, colour + 4, m_SunColour);
  m_SunDirection = direction;
  ++m_SunCalls;
}
void CSkyFigure::Draw() {}

// ---------------------------------------------------------------------------
// Ground prints

CTerrainPrints::CTerrainPrints(float x, float y, float size, float width, float height, uint8_t seen)
    : m_Position{x, y, 0}, m_Size(size), m_Width(width), m_Height(height), m_Seen(seen) {}
CTerrainPrints::~CTerrainPrints() = default;
// From the starting life of 1000, the first 999 calls return 1 and the thousandth returns 0.
int CTerrainPrints::Segment() { return --m_Life > 0 ? 1 : 0; }

CBloodPrints::~CBloodPrints() = default;

CFootPrints::CFootPrints(float x, float y, float size, float width, float height, float factor, int32_t index)
    : CTerrainPrints(x, y, size, width, height, 0) {
  m_Factor = factor;
  m_Index = index;
}
CFootPrints::~CFootPrints() = default;

CFirePrints::~CFirePrints() = default;
