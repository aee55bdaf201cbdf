/*
 * Turns grids of marked cells into puffs that fade in and out, and draws them as particles.
 * SetCells creates puffs or flips their active flag, Segment moves each alpha towards that flag
 * and erases what has faded, and Draw only reads the puffs. The manager steps and draws the fogs
 * in its list and supplies their random state and frame table. Its Create has to run before a fog
 * is drawn, as it fills that table.
 */
#include "environment/VisibilityFog.h"

#include <algorithm>
#include <cmath>

#include "environment/ClientRandom.h"
#include "environment/EnvironmentRenderer.h"
#include "platform/Crt.h"
#include "world/World.h"

float CVisFogManager::s_Frames[16][4];

int CVisibilityFog::Create() {
  m_Puffs.clear();
  m_Puffs.reserve(100);
  m_BoundsValid = false;
  return 1;
}

void CVisibilityFog::Destroy() {
  m_Puffs.clear();
  m_BoundsValid = false;
}

const char* CVisibilityFog::GetClassName() const { return "CVisibilityFog"; }
int CVisibilityFog::GetClassId() const { return 95; }

void CVisibilityFog::SetCells(const SFogGrid& grid) {
  // Every puff is first marked as leaving and the loop below revives those still marked, so an
  // empty grid fades out the whole fog.
  for (auto& [key, puff] : m_Puffs) puff.active = 0;
  if (grid.width <= 0 || grid.height <= 0) return;
  auto* manager = dynamic_cast<CVisFogManager*>(GetManager());
  CWorld* world = manager ? manager->GetAttachedWorld() : nullptr;
  static SIsaacState detached{};
  SIsaacState& random = manager ? manager->Random() : detached;
  const size_t flagged = std::min(grid.flags.size(), size_t(grid.width) * size_t(grid.height));
  for (size_t n = 0; n < flagged; ++n) {
    if (!grid.flags[n]) continue;
    const uint32_t cellX = uint32_t(grid.x0) + uint32_t(n % size_t(grid.width));
    const uint32_t cellY = uint32_t(grid.y0) + uint32_t(n / size_t(grid.width));
    // Unsigned wrap-around keeps the keys of negative 16-bit cells distinct: cell (-1, 2) gives
    // 0x0001FFFF and cell (0, 2) gives 0x00020000.
    const uint32_t key = (cellY << 16) + cellX;
    auto found = m_Puffs.find(key);
    if (found != m_Puffs.end()) {
      // A known puff keeps its place and alpha, so one caught fading out brightens again from its
      // current level.
      found->second.active = 1;
      continue;
    }
    SFogPuff puff;
    puff.cellX = int16_t(cellX);
    puff.cellY = int16_t(cellY);
    const float r1 = float(double(IsaacNext(random)) * 1.1641532182693481e-10);  // 2^-33: [0, 0.5)
    const float r2 = float(double(IsaacNext(random)) * 1.1641532182693481e-10);
    // The draw shifts the puff by up to a quarter cell either way, and a cell is half a unit: cell
    // 10 lands between 4.875 and 5.125.
    puff.x = (float(puff.cellX) + r1 - 0.25f) * 0.5f;
    puff.y = (float(puff.cellY) + r2 - 0.25f) * 0.5f;
    puff.z = (world ? world->GetGroundHeight(puff.x, puff.y) : 0.0f) + 0.5f;
    puff.alpha = 0;
    puff.active = 1;
    puff.frame = uint8_t(IsaacNext(random) % 15);
    m_Puffs.emplace(key, puff);
    m_BoundsValid = false;
  }
}

int CVisibilityFog::Segment() {
  for (auto it = m_Puffs.begin(); it != m_Puffs.end();) {
    SFogPuff& puff = it->second;
    // Each step covers half the remaining distance: a new puff goes 0.5, 0.75, 0.875, while one at
    // 1 reaches 1/128 after seven steps and is erased below.
    puff.alpha = puff.active ? 1 - (1 - puff.alpha) * 0.5f : puff.alpha * 0.5f;
    puff.frame = uint8_t((puff.frame + 1) % 15);
    if (puff.alpha < 0.01f) {
      it = m_Puffs.erase(it);
      m_BoundsValid = false;
    } else {
      ++it;
    }
  }
  return GetRefCount() > 1 || !m_Puffs.empty();
}

// Needs at least one puff, or the infinities stay in the result; Draw returns early on an empty
// fog. min and max are relative to the centre, so max is the half extent and its length the
// radius.
void CVisibilityFog::ComputeBounds() {
  Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
  for (const auto& [key, puff] : m_Puffs) {
    lo = {std::min(lo.x, puff.x), std::min(lo.y, puff.y), std::min(lo.z, puff.z)};
    hi = {std::max(hi.x, puff.x), std::max(hi.y, puff.y), std::max(hi.z, puff.z)};
  }
  lo = {lo.x - 0.5f, lo.y - 0.5f, lo.z - 0.5f};
  hi = {hi.x + 0.5f, hi.y + 0.5f, hi.z + 0.5f};
  m_Bounds.flags = 3;
  m_Bounds.centre = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  m_Bounds.min = {lo.x - m_Bounds.centre.x, lo.y - m_Bounds.centre.y, lo.z - m_Bounds.centre.z};
  m_Bounds.max = {hi.x - m_Bounds.centre.x, hi.y - m_Bounds.centre.y, hi.z - m_Bounds.centre.z};
  m_Bounds.radius = VectorLength(m_Bounds.max);
  m_BoundsValid = true;
}

int CVisibilityFog::Draw(IEnvironmentRenderer& renderer) {
  if (m_Puffs.empty()) return 1;
  if (m_Puffs.size() > kCullFrom && !m_BoundsValid) ComputeBounds();
  // A fog whose bounds were never needed is never culled.
  if (m_BoundsValid && renderer.ClassifyBounds(m_Bounds) == 2) return 1;
  // Kept between frames, so steady fogs allocate nothing.
  static std::vector<IEnvironmentRenderer::SParticle> particles;
  if (particles.capacity() < 4096) particles.reserve(4096);
  particles.clear();
  for (const auto& [key, puff] : m_Puffs) {
    const float* frame = CVisFogManager::s_Frames[puff.frame];
    // Alpha fills the top byte over white: 0.75 gives 191, hence 0xBFFFFFFF.
    const uint32_t alpha = uint32_t(plat::RoundToInt(puff.alpha * 255)) & 0xFF;
    particles.push_back(
        {{puff.x, puff.y, puff.z}, 0.4f, alpha << 24 | 0xFFFFFFu, frame[0], frame[1], frame[2], frame[3]});
  }
  return renderer.DrawParticles(false, particles.data(), int(particles.size())) ? 1 : 0;
}

CVisFogManager::~CVisFogManager() { CVisFogManager::Destroy(); }

int CVisFogManager::Create() {
  m_Texture = "VisionFog";
  // Four by four cells, with v falling from 1: frame 5 spans u 0.25 to 0.5 and v 0.75 to 0.5.
  for (int k = 0; k < 16; ++k) {
    s_Frames[k][0] = float(k % 4) * 0.25f;
    s_Frames[k][1] = 1 - float(k / 4) * 0.25f;
    s_Frames[k][2] = float(k % 4) * 0.25f + 0.25f;
    s_Frames[k][3] = 1 - float(k / 4 + 1) * 0.25f;
  }
  return CBaseManager::Create();
}

void CVisFogManager::Destroy() {
  m_Texture = nullptr;
  std::list<CVisibilityFog*> fogs;
  // Emptying the member list first means a second Destroy, as from the destructor, finds no fogs
  // to release again.
  fogs.swap(m_Fogs);
  for (CVisibilityFog* fog : fogs) fog->Release();
  CBaseManager::Destroy();
}

int CVisFogManager::Segment() {
  for (auto it = m_Fogs.begin(); it != m_Fogs.end();) {
    CVisibilityFog* fog = *it;
    if (fog->Segment()) {
      ++it;
    } else {
      it = m_Fogs.erase(it);
      fog->Release();
    }
  }
  return 0;
}

const char* CVisFogManager::GetClassName() const { return "CVisFogManager"; }
int CVisFogManager::GetClassId() const { return 96; }
CGameBase* CVisFogManager::CreateByKind(int32_t) { return new CVisibilityFog; }
SIsaacState& CVisFogManager::Random() { return ClientRandom(*this, m_Random); }

CVisibilityFog* CVisFogManager::CreateFog() {
  auto* fog = dynamic_cast<CVisibilityFog*>(CreateObject(0, kKeyNone));
  if (!fog) return nullptr;
  // This reference belongs to the list. Segment drops a fog that has no puffs and no second
  // holder, so the caller must take its own before the next step.
  fog->AddRef();
  m_Fogs.push_back(fog);
  return fog;
}

int CVisFogManager::Draw(IEnvironmentRenderer& renderer) {
  if (m_Fogs.empty()) return 1;
  if (!m_Texture || !renderer.SetTexture(m_Texture)) return 0;
  for (CVisibilityFog* fog : m_Fogs)
    if (!fog->Draw(renderer)) return 0;
  return 1;
}
