#include "interface/HeroSheets.h"

#include <cmath>

#include "interface/Interface3D.h"
#include "net/Party.h"
#include "platform/Crt.h"

namespace {

constexpr const char* kStatNames[8] = {"Strength", "Dexterity", "Intelligence", "Health",
                                       "Mana",     "Actions",   "Experience",   "Encumbrance"};

// STAND-IN: the personage record as landed names no height factor; its third
// visual value (1.0 for a new hero) stands for it.
float& HeightFactor(CPersonage& hero) { return hero.visual[2]; }

// A statistic's base and current value, moved together.
struct SStat {
  float* base;
  float* current;
};

SStat StatOf(SUnitParams& p, int32_t i) {
  switch (i) {
    case 0: return {&p.strengthBase, &p.strength};
    case 1: return {&p.dexterityBase, &p.dexterity};
    default: return {&p.intelligenceBase, &p.intelligence};
  }
}

int32_t BaseSum(const SUnitParams& p) {
  return plat::TruncToInt(p.strengthBase) + plat::TruncToInt(p.dexterityBase) + plat::TruncToInt(p.intelligenceBase);
}

}  // namespace

void CI3DObjectNameStats::Build() {
  m_LayoutRect = {0, 100, 200, 400};
  AddHotspot()->SetRect(0, 125, 30, 145);
  AddHotspot()->SetRect(170, 125, 200, 145);
  m_HeldButton = -1;
}

void CI3DObjectNameStats::SetMode(int32_t mode) {
  m_Mode = mode;
  while (m_Hotspots.size() > 2) RemoveHotspot(int(m_Hotspots.size()) - 1);
  auto row = [this](int32_t left, int32_t right, int32_t y) { AddHotspot()->SetRect(left, y, right, y + 15); };
  if (mode == kModeEquipment) {
    for (int32_t y : {180, 195, 210, 225, 270, 285, 300, 330, 360}) row(20, 180, y);
  } else if (mode == kModeCreation) {
    static constexpr int32_t kRows[4] = {165, 180, 195, 240};
    for (int32_t y : kRows) row(20, 140, y);
    for (int32_t y : kRows) row(140, 160, y);
    for (int32_t y : kRows) row(160, 180, y);
    AddHotspot()->SetRect(20, 210, 180, 225);
  } else {
    for (int32_t y : {165, 180, 195, 225, 240, 255, 270, 285}) row(20, 180, y);
  }
}

void CI3DObjectNameStats::SetPersonage(int32_t index, const char* name) {
  m_HeroIndex = index;
  if (name) m_Name = name;
  if (CPersonage* hero = Hero()) m_Height = plat::TruncToInt(HeightFactor(*hero) * 100.0f);
}

SStatHover CI3DObjectNameStats::StatAt(int32_t x, int32_t y) const {
  SStatHover hover;
  const int32_t h = HotspotAt(x, y);
  CPersonage* hero = Hero();
  if (hero) hover.values = &hero->params;
  auto statistic = [&hover](int32_t index) {
    hover.type = 0;
    hover.index = index;
    hover.key = kStatNames[index];
  };
  if (m_Mode == kModeStats || m_Mode == kModeSelection) {
    if (h >= 2 && h <= 9) statistic(h - 2);
  } else if (m_Mode == kModeCreation) {
    if (h >= 2 && h <= 4) statistic(h - 2);
    if (h == 14) hover.type = 7, hover.key = "lmp_points_left";
    if (h == 5) hover.type = 7, hover.key = "lmp_pers_tall";
  } else if (m_Mode == kModeEquipment) {
    static constexpr int32_t kLocations[4] = {0, 2, 1, 4};
    static constexpr const char* kKeys[4] = {"hl_skull", "hl_arms", "hl_torso", "hl_legs"};
    CItem* weapon = nullptr;
    if (hero && hero->activeQuickItem >= 0 && size_t(hero->activeQuickItem) < hero->weapons.size())
      weapon = hero->weapons[size_t(hero->activeQuickItem)].Get();
    if (h >= 2 && h <= 5) hover.type = 4, hover.location = kLocations[h - 2], hover.key = kKeys[h - 2];
    if ((h == 6 || h == 7) && weapon) hover.type = 5, hover.weapon = weapon, hover.key = h == 6 ? "attack" : "defense";
    if (h == 8) hover.type = 7, hover.key = "camp_damage";
    if (h == 9) statistic(7);
    if (h == 10) hover.type = 6, hover.key = "magic_skills";
  }
  return hover;
}

bool CI3DObjectNameStats::ChangeValue(int32_t hotspot) {
  CPersonage* hero = Hero();
  if (!hero || hotspot < 6 || hotspot > 13) return false;
  const bool raise = hotspot >= 10;
  const int32_t which = (hotspot - 6) % 4;
  if (which == 3) {
    if (raise ? m_Height >= 100 : m_Height <= 0) return false;
    m_Height += raise ? 1 : -1;
    HeightFactor(*hero) = float(m_Height) * 0.01f;
    return true;
  }
  SUnitParams& p = hero->params;
  const SStat stat = StatOf(p, which);
  if (raise ? !(*stat.base < float(kStatMax) && BaseSum(p) < kStatSum) : !(*stat.base > float(kStatMin))) return false;
  const float step = raise ? 1.0f : -1.0f;
  *stat.base += step;
  *stat.current += step;
  return true;
}

void CI3DObjectNameStats::OnLButtonDown(uint32_t, int x, int y) {
  const int32_t h = HotspotAt(x, y);
  if (h < 0) return;
  if (m_Mode != kModeCreation) {
    if (h > 1) return;
    PlayInterfaceSound("buttons\\camp\\hero.wav", false);
    if (m_pScreen) h == 0 ? m_pScreen->PreviousHero() : m_pScreen->NextHero();
    return;
  }
  if (h < 6 || h > 13) return;
  PlayInterfaceSound("buttons\\camp\\perk.wav", false);
  const bool changed = ChangeValue(h);
  if (m_pScreen) m_pScreen->RefreshFigure();
  if (changed) {
    m_HeldButton = h;
    m_RepeatTimer = -0.5f;
    if (m_pOwner) m_pOwner->m_pCaptured = this;
  }
}

void CI3DObjectNameStats::EndHold() {
  m_HeldButton = -1;
  m_RepeatTimer = 0;
  if (m_pOwner && m_pOwner->m_pCaptured == this) m_pOwner->m_pCaptured = nullptr;
}

void CI3DObjectNameStats::OnLButtonUp(uint32_t, int, int) {
  if (m_HeldButton >= 0) EndHold();
}

void CI3DObjectNameStats::Step(float dt) {
  if (m_Mode != kModeCreation || m_HeldButton < 0) return;
  m_RepeatTimer += dt;
  if (m_RepeatTimer < 0.25f) return;
  if (!ChangeValue(m_HeldButton)) {
    EndHold();
    return;
  }
  if (m_pScreen) m_pScreen->RefreshFigure();
}
