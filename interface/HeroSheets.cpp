/*
 * Draws and drives two sheets about a hero: one with the name and the statistics or equipment
 * summary, one with skills and perks that can be bought. Both keep their text on a surface and
 * their pictures as figures, and both answer the mouse by hotspot number, so the order in which
 * hotspots and figures are added is a contract with the handlers. Changes go straight into the
 * hero's record. The perks sheet also keeps a snapshot of it for each hero, from which Refresh can
 * undo purchases or which it can bring up to date. Holding a button repeats its action through
 * Step.
 */
#include "interface/HeroSheets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/BaseManager.h"
#include "interface/I3DFigure.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "net/Party.h"
#include "objects/PerkDatabase.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "platform/Crt.h"

namespace {

int32_t Trunc(float v) { return plat::TruncToInt(v); }

CString Decimal(int32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", int(v));
  return text;
}

CString Caption(const char* key) {
  CString out;
  FindInterfaceText(key, out);
  return out;
}

// Gives null without an owner, so the sheets can be filled in without one.
CTextReader* SheetTexts(CInterface3D* owner) { return owner ? owner->Host().GetTexts() : nullptr; }

// Keeps the screen's first texture (the artwork of both sheets) when the
// widget was given none.
void KeepScreenTexture(CI3DItemObject& sheet) {
  if (sheet.m_Textures.empty() && sheet.m_pScreen && !sheet.m_pScreen->m_Textures.empty())
    sheet.KeepTexture(sheet.m_pScreen->m_Textures[0]);
}

// Left to bottom place the quad on the screen, tl to tb pick its part of the texture. Swapping tl
// with tr mirrors the picture and swapping tt with tb turns it upside down, which is how one arrow
// image serves both directions. The result is null when no figure could be added.
CI3DFigure* SheetQuad(CI3DObject& widget, float depth, float left, float top, float right, float bottom, int32_t tl,
                      int32_t tt, int32_t tr, int32_t tb) {
  CI3DFigure* f = widget.AddFigure(nullptr);
  if (f) f->BuildQuad(depth, 100, left, top, right, bottom, tl, tt, tr, tb);
  return f;
}

// An index past the end is ignored, so callers may name figures that have not been built yet.
void ShowFigure(CI3DObject& widget, size_t index, bool shown) {
  if (index < widget.m_Figures.size() && widget.m_Figures[index]) widget.m_Figures[index]->m_Visible = shown ? 1 : 0;
}

// The order is shared: 0 to 2 match StatOf, 0 to 6 match the values listed in Redraw, and 7
// belongs to DrawEncumbrance. StatAt uses the same indexes.
constexpr const char* kStatNames[8] = {"Strength", "Dexterity", "Intelligence", "Health",
                                       "Mana",     "Actions",   "Experience",   "Encumbrance"};

// The personage record keeps the height factor as its third visual value
// (1.0 for a new hero); the saved heroes carry it there.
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

// Each base value is cut to a whole number before adding, so fractions do not count towards the
// total: 20.6 + 20.6 + 10 gives 50.
int32_t BaseSum(const SUnitParams& p) {
  return plat::TruncToInt(p.strengthBase) + plat::TruncToInt(p.dexterityBase) + plat::TruncToInt(p.intelligenceBase);
}

}  // namespace

void CI3DObjectNameStats::Build() {
  m_LayoutRect = {0, 100, 200, 400};
  // Hotspots 0 and 1 are the left and right arrows, and SetMode leaves these two in place. The
  // arrow figures are added the other way round: figure 0 is the right arrow and figure 1 the
  // left.
  AddHotspot()->SetRect(0, 125, 30, 145);
  AddHotspot()->SetRect(170, 125, 200, 145);
  // The surface starts at screen y 100. Text is placed relative to the surface while hotspots and
  // figures use screen coordinates, so a text row at y 65 has its hotspot at y 165.
  AddSurface(new CI3DSurface(m_pOwner, 0, 100, 200, 400, CI3DSurface::kVisible | CI3DSurface::kColorKey, true));
  KeepScreenTexture(*this);
  SheetQuad(*this, 5.0f, 176, 125, 192, 145, 2, 129, 18, 149);
  SheetQuad(*this, 5.0f, 8, 125, 24, 145, 18, 129, 2, 149);
  SheetQuad(*this, 6.0f, 14, 110, 100, 160, 231, 76, 145, 136);
  SheetQuad(*this, 6.0f, 100, 110, 186, 160, 145, 76, 231, 136);
  static constexpr float kButtonRows[4] = {165, 180, 195, 240};
  // Makes figures 4 to 7 under the minus signs and 8 to 11 under the plus signs. The index range 4
  // to 11 used for showing and hiding them rests on four figures having been added before.
  for (float left : {140.0f, 160.0f})
    for (float y : kButtonRows) SheetQuad(*this, 5.0f, left, y, left + 20, y + 15, 144, 177, 164, 192);
  for (size_t i = 4; i < 12; ++i) ShowFigure(*this, i, m_Mode == kModeCreation);
  static constexpr const char* kKeys[8] = {"infounit_3",  "infounit_4",      "infounit_9",    "infounit_14",
                                           "infounit_17", "lmp_points_left", "lmp_pers_tall", "magic_skills"};
  // Redraw picks these captions by position, so the order of the keys must stay in step with the
  // indexes used there.
  for (int i = 0; i < 8; ++i) m_Texts[i] = Caption(kKeys[i]);
  m_HeldButton = -1;
}

// Rebuilds the hotspots for a mode and redraws. The numbers come from the order of adding.
// Creation has 2 to 5 for the value rows, 6 to 9 for minus, 10 to 13 for plus and 14 for the
// points left. Equipment has 2 to 5 for body parts, 6 to 8 for the weapon, 9 for the encumbrance
// and 10 for the magic skills. The other modes have 2 to 9 for the statistics. StatAt, ChangeValue
// and OnLButtonDown depend on these numbers.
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
  for (size_t i = 4; i < 12; ++i) ShowFigure(*this, i, mode == kModeCreation);
  Redraw();
}

void CI3DObjectNameStats::SetPersonage(int32_t index, const char* name) {
  // With fewer than two heroes there is nobody to step to, so the arrows are hidden and their
  // tooltips set to id 0.
  const bool arrows = m_pParty && m_pParty->m_Personages.size() >= 2;
  ShowFigure(*this, 0, arrows);
  ShowFigure(*this, 1, arrows);
  for (int i = 0; i < 2 && size_t(i) < m_Hotspots.size(); ++i)
    m_Hotspots[size_t(i)]->SetTooltipById(arrows ? 20300 + i : 0);
  m_HeroIndex = index;
  // A null name keeps the one shown before.
  if (name) m_Name = name;
  // The height is edited as a whole percentage: a factor of 1.0 becomes 100. It has to be read
  // before Redraw, which prints m_Height and not the record's factor.
  if (CPersonage* hero = Hero()) m_Height = plat::TruncToInt(HeightFactor(*hero) * 100.0f);
  Redraw();
}

// The line is recorded in m_Lines even when there is no surface to draw on.
void CI3DObjectNameStats::Text(const CString& text, const SI3DRect& rect, int font, uint32_t colour, uint32_t format) {
  m_Lines.push_back({text, rect, font, colour, format});
  if (!m_Surfaces.empty()) m_Surfaces[0]->DrawText(text.c_str(), rect, font, colour, format, true);
}

// The name serves both as the end of the text key ("perk Strength") and as the last argument of
// the lookup. Name and value share one rectangle, aligned to opposite sides.
void CI3DObjectNameStats::DrawValue(const char* name, const CString& value, const SI3DRect& rect) {
  Text(TextEntryFirstLine(SheetTexts(m_pOwner), CString("perk ") + name, name), rect, 0, kBodyColour, kTextLeft);
  Text(value, rect, 0, kBodyColour, kTextRight);
}

// Selection mode takes the load from the screen, the other modes from the hero's record. The row
// position y is not moved on here; callers do that themselves.
void CI3DObjectNameStats::DrawEncumbrance(const CPersonage& hero, int32_t& y) {
  const float load = m_Mode == kModeSelection && m_pScreen ? m_pScreen->GetEquipmentWeight() : hero.GetTotalWeight();
  const float limit = hero.params.carryLimit;
  const int32_t right = m_Mode == kModeEquipment ? 175 : 180;
  char value[32];
  std::snprintf(value, sizeof value, "%d/%d", int(Trunc(load)), int(Trunc(limit)));
  DrawValue(kStatNames[7], value, {20, y, right, y + 15});
  // The comparison uses the uncut values while the row shows whole numbers, so a load of 50.4
  // against a limit of 50 reads 50/50 and still gets the red line. A load equal to the limit does
  // not.
  if (limit < load) Text(m_Texts[4], {20, y + 15, right, y + 30}, 0, kSheetRed, kTextRight);
}

void CI3DObjectNameStats::Redraw() {
  m_Lines.clear();
  if (!m_Surfaces.empty()) m_Surfaces[0]->Clear();
  // The name is drawn before the hero is looked up, so it shows even without a record.
  Text(m_Name, {0, 27, 200, 43}, 1, kSheetWhite, kTextCentred);
  CPersonage* hero = Hero();
  if (!hero) return;
  const SUnitParams& p = hero->params;
  if (m_Mode == kModeCreation) {
    const int32_t values[4] = {Trunc(p.strengthBase), Trunc(p.dexterityBase), Trunc(p.intelligenceBase), m_Height};
    // The points still to be given out: what the three base values leave of kStatSum.
    const int32_t left = kStatSum - (values[0] + values[1] + values[2]);
    static constexpr int32_t kRows[4] = {65, 80, 95, 140};
    for (int i = 0; i < 3; ++i) DrawValue(kStatNames[i], Decimal(values[i]), {20, kRows[i], 130, kRows[i] + 15});
    DrawValue(m_Texts[5].c_str(), Decimal(left), {20, 110, 130, 125});
    DrawValue(m_Texts[6].c_str(), Decimal(m_Height), {20, 140, 130, 155});
    for (int i = 0; i < 4; ++i) {
      const bool height = i == 3;
      // The same bounds as in ChangeValue, so a grey sign marks a button that would be refused.
      // Height runs from 0 to 100 and does not draw on the points left.
      const bool lower = height ? values[i] > 0 : values[i] > kStatMin;
      const bool raise = height ? values[i] < 100 : values[i] < kStatMax && left > 0;
      Text("-", {140, kRows[i], 160, kRows[i] + 15}, 0, lower ? kBodyColour : kSheetGrey, kTextCentred);
      Text("+", {160, kRows[i], 180, kRows[i] + 15}, 0, raise ? kBodyColour : kSheetGrey, kTextCentred);
    }
    return;
  }
  int32_t y = 65;
  if (m_Mode != kModeEquipment) {
    // Listed in the order of kStatNames. These are current values, whereas creation shows the base
    // ones.
    const float values[7] = {p.strength,
                             p.dexterity,
                             p.intelligence,
                             p.MaxHitPoints(),
                             p.MaxMana(),
                             p.rate,
                             p.experience + p.experiencePool};
    for (int i = 0; i < 7; ++i) {
      DrawValue(kStatNames[i], Decimal(Trunc(values[i])), {20, y, 180, y + 15});
      // The extra gap after the third row puts the next one at y 125, matching the hotspot at
      // screen y 225.
      y += i == 2 ? 30 : 15;
    }
    DrawEncumbrance(*hero, y);
    return;
  }
  Text(Caption("infoitem_25"), {20, y, 175, y + 15}, 0, kBodyColour, kTextLeft);
  // Rows run skull, arms, torso, legs, but the record's parts are numbered differently: arms are
  // part 2 and torso is part 1. StatAt holds the same table.
  static constexpr int32_t kLocations[4] = {0, 2, 1, 4};
  static constexpr const char* kNames[4] = {"skull", "arms", "torso", "legs"};
  for (int k = 0; k < 4; ++k) {
    y += 15;
    const SUnitBodyPart& part = p.parts[kLocations[k]];
    // Adds up the layers separately for each of the six protection values and shows the best sum.
    // Two layers with 1 and 3, and 2 and 1, in the first two places give sums of 3 and 4, so the
    // row shows 4.0 if the other sums are lower. The first sum is taken as it is, so the starting
    // 0 does not act as a floor.
    float best = 0;
    for (int t = 0; t < 6; ++t) {
      float sum = 0;
      for (const SArmourLayer& layer : part.layer) sum += layer.protection[t];
      best = t == 0 ? sum : std::max(best, sum);
    }
    char value[32];
    std::snprintf(value, sizeof value, "%.1f", double(best));
    const SI3DRect rect{20, y, 175, y + 15};
    Text("     " + Caption((CString("hl_") + kNames[k]).c_str()), rect, 0, kBodyColour, kTextLeft);
    Text(value, rect, 0, kBodyColour, kTextRight);
  }
  y += 30;
  const int32_t active = hero->activeQuickItem;
  // An active index that is negative or past the end of the list means that no weapon is in hand.
  CItem* weapon = active >= 0 && size_t(active) < hero->weapons.size() ? hero->weapons[size_t(active)].Get() : nullptr;
  if (weapon) {
    SUnitAttackStats stats;
    CMapObject* figure = m_pScreen ? m_pScreen->GetPersonageFigure(m_HeroIndex) : nullptr;
    auto* unit = dynamic_cast<CUnit*>(figure);
    // The client half knows a hero's skills from the summary the host sends
    // of a hero in a zone; the camp's figures are client-only objects without it.
    CUnitSpecific* half = unit && IsNamedKey(unit->GetKey()) ? unit->GetUnitHalf() : nullptr;
    if (!half || !half->GetAttackStats(&stats, 0)) {
      // A figure without the hero's summary: the summary is made from the
      // hero's record, and the weapon's figures follow from it as the half of
      // a hero in a zone works them out.
      SUnitInfo info{};
      p.BuildInfo(unit, info);
      HeroWeaponAttackStats(info, PackedItemType(weapon), stats);
    }
    const SI3DRect rect{20, y, 175, y + 15};
    Text(m_Texts[3], rect, 0, kBodyColour, kTextLeft);
    // The damage type's number completes its caption key: type 2 looks up "damage_2".
    const CString lines[3] = {"     " + m_Texts[0], "     " + m_Texts[1],
                              "     " + m_Texts[2] + " " + Caption(("damage_" + Decimal(stats.damageType)).c_str())};
    char range[32];
    std::snprintf(range, sizeof range, "%d-%d", int(Trunc(stats.minDamage)), int(Trunc(stats.maxDamage)));
    const CString values[3] = {Decimal(stats.attack), Decimal(stats.defence), range};
    for (int i = 0; i < 3; ++i) {
      y += 15;
      Text(lines[i], {20, y, 175, y + 15}, 0, kBodyColour, kTextLeft);
      Text(values[i], {20, y, 175, y + 15}, 0, kBodyColour, kTextRight);
    }
  } else {
    // Stands in for the three weapon rows, so the encumbrance and magic rows stay over their fixed
    // hotspots whether or not there is a weapon.
    y += 45;
  }
  y += 30;
  DrawEncumbrance(*hero, y);
  y += 30;
  Text(m_Texts[7], {20, y, 175, y + 15}, 0, kBodyColour, kTextLeft);
}

// Tells what lies under a point, using the hotspot numbers laid out by SetMode. The type says
// which fields count: 0 a statistic, 4 a body part, 5 the weapon's attack or defence, while 6 and
// 7 carry just a key. PerkAt uses 1 to 3.
SStatHover CI3DObjectNameStats::StatAt(int32_t x, int32_t y) const {
  SStatHover hover;
  const int32_t h = HotspotAt(x, y);
  CPersonage* hero = Hero();
  // Points into the hero's record and is not a copy, so the result must not outlive the record.
  if (hero) hover.values = &hero->params;
  auto statistic = [&hover](int32_t index) {
    hover.type = 0;
    hover.index = index;
    hover.key = kStatNames[index];
  };
  if (m_Mode == kModeStats || m_Mode == kModeSelection) {
    // The two arrows come first, hence the 2 taken off: hotspot 5 is statistic 3, Health.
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
    // With no weapon in hand these two rows report nothing, although their hotspots are still
    // there.
    if ((h == 6 || h == 7) && weapon) hover.type = 5, hover.weapon = weapon, hover.key = h == 6 ? "attack" : "defense";
    if (h == 8) hover.type = 7, hover.key = "camp_damage";
    if (h == 9) statistic(7);
    if (h == 10) hover.type = 6, hover.key = "magic_skills";
  }
  return hover;
}

// Moves one creation value by a single step and returns false when a bound stops it, which also
// ends a held button. Hotspots 6 to 9 lower and 10 to 13 raise, in the same order of values: 12
// gives (12 - 6) % 4 = 2 and raises intelligence, 9 gives 3 and lowers the height.
bool CI3DObjectNameStats::ChangeValue(int32_t hotspot) {
  CPersonage* hero = Hero();
  if (!hero || hotspot < 6 || hotspot > 13) return false;
  const bool raise = hotspot >= 10;
  const int32_t which = (hotspot - 6) % 4;
  if (which == 3) {
    if (raise ? m_Height >= 100 : m_Height <= 0) return false;
    m_Height += raise ? 1 : -1;
    // Keeps the record in step with the whole percentage: 97 is stored as 0.97.
    HeightFactor(*hero) = float(m_Height) * 0.01f;
    return true;
  }
  SUnitParams& p = hero->params;
  const SStat stat = StatOf(p, which);
  // Raising needs both room below kStatMax and points left in the total; lowering looks at the
  // value's own minimum alone. Base and current then move by the same step, so the difference
  // between them is kept.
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
    // Outside creation the arrows are the hotspots that react to a click; the rows serve StatAt.
    // During creation it is the other way round and the arrows do nothing.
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
    // Starting below zero makes the first repeat wait longer: dt has to add up to 0.75 before the
    // timer reaches the 0.25 that Step asks for.
    m_RepeatTimer = -0.5f;
    if (m_pOwner) m_pOwner->m_pCaptured = this;
  }
}

void CI3DObjectNameStats::EndHold() {
  m_HeldButton = -1;
  m_RepeatTimer = 0;
  // The capture is given up only if this widget still holds it, so another widget's capture is
  // left alone.
  if (m_pOwner && m_pOwner->m_pCaptured == this) m_pOwner->m_pCaptured = nullptr;
}

void CI3DObjectNameStats::OnLButtonUp(uint32_t, int, int) {
  if (m_HeldButton >= 0) EndHold();
}

void CI3DObjectNameStats::Step(float dt) {
  if (m_Mode != kModeCreation || m_HeldButton < 0) return;
  m_RepeatTimer += dt;
  if (m_RepeatTimer < 0.25f) return;
  // A refused step means a bound was reached, so the hold ends without waiting for the button to
  // come up.
  if (!ChangeValue(m_HeldButton)) {
    EndHold();
    return;
  }
  if (m_pScreen) m_pScreen->RefreshFigure();
}

// ---------------------------------------------------------------------------
// Perks sheet

namespace {

// A perk level's name without its level digits, with "0": the key of the
// perk's texts.
CString PerkTextKey(const CString& name) {
  CString key = name;
  while (!key.empty() && key.back() >= '1' && key.back() <= '3') key.pop_back();
  return key + "0";
}

// The database keeps the three levels of a perk next to each other, so group g covers records 3g
// to 3g + 2. An incomplete last group is left out: 64 records make 21 groups. The cap keeps g
// within perkLevel.
int32_t PerkGroups() { return int32_t(std::min<size_t>(g_perkDatabase.perks.size() / 3, kPerkSlots)); }

// The cap at 3 keeps the record index 3g + n - 1 inside the perk's own group.
int32_t OwnedLevel(const SUnitParams& p, int32_t group) { return std::min<int32_t>(p.perkLevel[group], 3); }

}  // namespace

// Lays out the sheet and fixes its hotspot numbers: 0 to 3 the scroll arrows, 4 to 9 the skills,
// 10 Science, 11 to 33 the learnable perks, and 34 onwards the owned ones. Buy and PerkAt write
// these numbers out, so kLearnableRows cannot change without them.
void CI3DObjectPerks::Build() {
  m_LayoutRect = {200, 100, 600, 500};
  AddSurface(new CI3DSurface(m_pOwner, 200, 100, 600, 500, CI3DSurface::kVisible | CI3DSurface::kColorKey, true));
  m_LearnableScroll = m_OwnedScroll = 0;
  auto row = [this](int32_t left, int32_t y) { AddHotspot()->SetRect(left, y, left + 170, y + 15); };
  // Owned up, owned down, learnable up, learnable down. OnLButtonDown takes the list from the pair
  // and the direction from even or odd, and ClampScrolls shows the figures by the same indexes.
  static constexpr SI3DRect kArrows[4] = {
      {360, 320, 380, 330}, {360, 480, 380, 490}, {560, 125, 580, 135}, {560, 480, 580, 490}};
  for (const SI3DRect& r : kArrows) AddHotspot()->SetRect(r.left, r.top, r.right, r.bottom);
  row(215, 135);
  row(215, 150);
  AddHotspot();  // skill 2 has no row
  for (int32_t y : {195, 210, 225}) row(215, y);
  // Science is drawn between the skills but numbered after them, so that hotspots 4 to 9 map
  // straight to the skill indexes.
  row(215, 165);
  for (int32_t i = 0; i < kLearnableRows; ++i) row(415, 135 + 15 * i);
  for (int32_t i = 0; i < kOwnedRows; ++i) row(215, 330 + 15 * i);
  KeepScreenTexture(*this);
  for (int k = 0; k < 4; ++k) {
    const SI3DRect& r = kArrows[k];
    const bool up = k % 2 == 0;
    SheetQuad(*this, 6.0f, float(r.left), float(r.top), float(r.right), float(r.bottom), 130, up ? 3 : 13, 150,
              up ? 13 : 3);
  }
  // Figures from here on are the price pictures that Redraw throws away and makes anew; the four
  // arrows below this count stay.
  m_FixedFigures = m_Figures.size();
  static constexpr const char* kKeys[3] = {"skills", "perks", "perks_av"};
  for (int i = 0; i < 3; ++i) m_Texts[i] = Caption(kKeys[i]);
  // Has to run before the first purchase, because a snapshot holds whatever the record contains at
  // that moment.
  BuildRows();
  m_HeldRow = -1;
}

void CI3DObjectPerks::SnapshotRow(const CPersonage& hero, SPerkRow& row) {
  const SUnitParams& p = hero.params;
  row.science = p.combatSkill[0];
  std::copy(p.skill, p.skill + kSkillCount, row.skills);
  std::copy(p.perkLevel, p.perkLevel + kPerkSlots, row.perks);
  row.earned = p.experience;
  row.spent = p.experienceSpent;
  row.total = p.experiencePool;
  row.changed = false;
}

// Puts the saved skills, perks and experience back and keeps the hero's share of hit points, since
// the maximum may change with them. At 30 of 60, with the maximum falling back to 50, the target
// is 50 * 0.5 = 25, and Heal gets the difference from the current value.
void CI3DObjectPerks::RestoreRow(CPersonage& hero, SPerkRow& row) {
  SUnitParams& p = hero.params;
  const float oldMaximum = p.MaxHitPoints();
  const float oldCurrent = p.CurrentHitPoints(oldMaximum);
  p.combatSkill[0] = row.science;
  std::copy(row.skills, row.skills + kSkillCount, p.skill);
  std::copy(row.perks, row.perks + kPerkSlots, p.perkLevel);
  p.experience = row.earned;
  p.experienceSpent = row.spent;
  p.experiencePool = row.total;
  row.changed = false;
  const float maximum = p.MaxHitPoints();
  // The test on the old maximum also keeps the division away from zero.
  if (oldMaximum > 1 && maximum > 1) p.Heal(maximum, maximum * (oldCurrent / oldMaximum) - p.CurrentHitPoints(maximum));
}

// Rows follow the order of the party's heroes, because CurrentRow finds a row by the hero's index.
// Without a party there is a single row.
void CI3DObjectPerks::BuildRows() {
  m_Rows.clear();
  if (m_pParty) {
    for (const CPersonage& hero : m_pParty->m_Personages) SnapshotRow(hero, m_Rows.emplace_back());
  } else if (const CPersonage* hero = Hero()) {
    SnapshotRow(*hero, m_Rows.emplace_back());
  }
}

// Without a party row 0 is used whatever the index, but a negative index still means no row.
SPerkRow* CI3DObjectPerks::CurrentRow() {
  const size_t i = m_pParty ? size_t(m_HeroIndex) : 0;
  return m_HeroIndex >= 0 && i < m_Rows.size() ? &m_Rows[i] : nullptr;
}

const SPerkRow* CI3DObjectPerks::CurrentRow() const { return const_cast<CI3DObjectPerks*>(this)->CurrentRow(); }

void CI3DObjectPerks::SetPersonage(int32_t index) {
  m_HeroIndex = index;
  m_LearnableScroll = m_OwnedScroll = 0;
  Redraw();
}

// With commit the snapshot takes over the record's present state; without it the record goes back
// to the snapshot. The form for all heroes touches only rows with purchases and does not redraw,
// while the form for the current hero redraws.
void CI3DObjectPerks::Refresh(bool commit, bool all) {
  auto apply = [commit](CPersonage& hero, SPerkRow& row) { commit ? SnapshotRow(hero, row) : RestoreRow(hero, row); };
  if (all) {
    if (m_pParty) {
      for (size_t i = 0; i < m_Rows.size() && i < m_pParty->m_Personages.size(); ++i)
        if (m_Rows[i].changed) apply(m_pParty->m_Personages[i], m_Rows[i]);
    } else if (CPersonage* hero = Hero(); hero && !m_Rows.empty() && m_Rows[0].changed) {
      apply(*hero, m_Rows[0]);
    }
    return;
  }
  CPersonage* hero = Hero();
  SPerkRow* row = CurrentRow();
  if (hero && row) apply(*hero, *row);
  Redraw();
}

bool CI3DObjectPerks::HasPendingRaises() const {
  const SPerkRow* row = CurrentRow();
  return row && row->changed;
}

// The experience free at the time of the snapshot. A pool of 100 with 50 earned and 30 spent gives
// 120.
int32_t CI3DObjectPerks::SnapshotExperience() const {
  const SPerkRow* row = CurrentRow();
  return row ? Trunc(row->total + row->earned - row->spent) : 0;
}

// What has been spent since the snapshot, found from the growth of experienceSpent and not from a
// separate count.
int32_t CI3DObjectPerks::PendingCost() const {
  const SPerkRow* row = CurrentRow();
  const CPersonage* hero = Hero();
  return row && hero ? Trunc(hero->params.experienceSpent - row->spent) : 0;
}

// Works out the entries, prices and free experience from the hero's record. Redraw calls it first,
// and the purchase checks rely on the m_Experience it leaves behind.
void CI3DObjectPerks::RebuildLists() {
  m_Skills.clear();
  m_Science.clear();
  m_Owned.clear();
  m_Learnable.clear();
  m_Experience = 0;
  CPersonage* hero = Hero();
  if (!hero) return;
  SUnitParams& p = hero->params;
  p.RecalculateBare(p.carriedWeight);
  if (m_pScreen) m_pScreen->RefreshFigure();
  CTextReader* texts = SheetTexts(m_pOwner);
  auto skillEntry = [&](const char* name, int32_t level) {
    SPerkEntry e;
    e.text = TextEntryFirstLine(texts, CString("perk ") + name, name);
    e.key = name;
    e.level = level;
    // The price of the next level. It is filled in at the highest level too, where levelRow leaves
    // it out and RaiseSkill refuses.
    e.price = SkillCost(level, level + 1);
    return e;
  };
  for (int32_t k = 0; k < kSkillCount; ++k) m_Skills.push_back(skillEntry(kSkillNames[k], p.skill[k]));
  m_Science.push_back(skillEntry("Science", p.combatSkill[0]));
  CString levelText;
  FindInterfaceText("perk_level", levelText);
  for (int32_t g = 0; g < PerkGroups(); ++g) {
    const int32_t n = OwnedLevel(p, g);
    const SPerk& first = g_perkDatabase.perks[size_t(g * 3)];
    if (n > 0) {
      // Owned level n is record 3g + n - 1 and the next level is 3g + n: for group 4 at level 2
      // these are records 13 and 14.
      const SPerk& record = g_perkDatabase.perks[size_t(g * 3 + n - 1)];
      SPerkEntry e;
      e.key = PerkTextKey(record.name);
      e.text = TextEntryFirstLine(texts, "perk " + e.key, record.name);
      if (n >= 2) {
        char text[512];
        std::snprintf(text, sizeof text, "%s (%s%d)", e.text.c_str(), levelText.c_str(), int(n));
        e.text = text;
      }
      e.level = n;
      // At level 3 nextKey stays empty, which Redraw takes as no price to show and Buy as nothing
      // to sell.
      if (n <= 2) {
        const SPerk& next = g_perkDatabase.perks[size_t(g * 3 + n)];
        e.nextKey = next.name;
        // An owned entry carries the price of its next level, not of the one already held.
        e.price = p.PerkCost(next);
      }
      m_Owned.push_back(e);
    }
    if (p.CanTakePerk(g_perkDatabase, first)) {
      SPerkEntry e;
      // The entry buys its own record: the key is the record's name.
      e.key = first.name;
      e.text = TextEntryFirstLine(texts, "perk " + PerkTextKey(first.name), first.name);
      e.price = p.PerkCost(first);
      e.learnable = true;
      m_Learnable.push_back(e);
    }
  }
  m_Experience = Trunc(p.experiencePool + p.experience - p.experienceSpent);
  ClampScrolls();
}

// Brings both offsets back into range after a list has changed, and shows an arrow just when there
// are entries further that way. A list that fits its rows has a maximum of 0, so both its arrows
// are hidden.
void CI3DObjectPerks::ClampScrolls() {
  const int32_t ownedMax = std::max<int32_t>(0, int32_t(m_Owned.size()) - kOwnedRows);
  const int32_t learnableMax = std::max<int32_t>(0, int32_t(m_Learnable.size()) - kLearnableRows);
  m_OwnedScroll = std::clamp(m_OwnedScroll, 0, ownedMax);
  m_LearnableScroll = std::clamp(m_LearnableScroll, 0, learnableMax);
  ShowFigure(*this, 0, m_OwnedScroll > 0);
  ShowFigure(*this, 1, m_OwnedScroll < ownedMax);
  ShowFigure(*this, 2, m_LearnableScroll > 0);
  ShowFigure(*this, 3, m_LearnableScroll < learnableMax);
}

void CI3DObjectPerks::Text(const CString& text, const SI3DRect& rect, uint32_t colour, uint32_t format) {
  m_Lines.push_back({text, rect, 0, colour, format});
  if (!m_Surfaces.empty()) m_Surfaces[0]->DrawText(text.c_str(), rect, 0, colour, format, true);
}

// The text goes on the surface but the picture behind it is a figure in screen coordinates, hence
// the 100 added to the row: a row at 35 gets its picture at 135. The price is grey when the free
// experience does not cover it.
void CI3DObjectPerks::Price(int32_t price, const SI3DRect& rect, bool rightColumn) {
  Text(FormatShortNumber(price), rect, m_Experience >= price ? kBodyColour : kSheetGrey, kTextRight);
  const float left = rightColumn ? 550.0f : 350.0f;
  const float top = float(rect.top + 100);
  SheetQuad(*this, 6.0f, left, top, left + 40, top + 15, 124, 138, 164, 153);
}

void CI3DObjectPerks::Redraw() {
  RebuildLists();
  m_Lines.clear();
  while (m_Figures.size() > m_FixedFigures) RemoveFigureAt(int(m_Figures.size()) - 1);
  if (!m_Surfaces.empty()) m_Surfaces[0]->Clear();
  if (!Hero()) return;
  Text(m_Texts[0], {0, 10, 200, 25}, kSheetWhite, kTextCentred);
  Text(m_Texts[1], {0, 205, 200, 220}, kSheetWhite, kTextCentred);
  Text(m_Texts[2], {200, 10, 400, 25}, kSheetWhite, kTextCentred);
  auto levelRow = [this](const SPerkEntry& e, int32_t y) {
    const SI3DRect rect{15, y, 180, y + 15};
    Text(e.text, rect, kBodyColour, kTextLeft);
    // The same rectangle moved 40 to the left, so the level ends at x 140 and leaves room for the
    // price.
    Text(Decimal(e.level), {rect.left - 40, y, rect.right - 40, y + 15}, kBodyColour, kTextRight);
    if (e.level < kMaxLevel) Price(e.price, rect, false);
  };
  // The -1 is the skill without a row, matching the blank hotspot 6 in Build.
  static constexpr int32_t kSkillRows[kSkillCount] = {35, 50, -1, 95, 110, 125};
  for (int32_t k = 0; k < kSkillCount; ++k)
    if (kSkillRows[k] >= 0) levelRow(m_Skills[size_t(k)], kSkillRows[k]);
  levelRow(m_Science[0], 65);
  for (int32_t i = 0; i < kOwnedRows && size_t(m_OwnedScroll + i) < m_Owned.size(); ++i) {
    const SPerkEntry& e = m_Owned[size_t(m_OwnedScroll + i)];
    const SI3DRect rect{15, 230 + 15 * i, 180, 245 + 15 * i};
    Text(e.text, rect, kBodyColour, kTextLeft);
    if (!e.nextKey.empty()) Price(e.price, rect, false);
  }
  for (int32_t i = 0; i < kLearnableRows && size_t(m_LearnableScroll + i) < m_Learnable.size(); ++i) {
    const SPerkEntry& e = m_Learnable[size_t(m_LearnableScroll + i)];
    const SI3DRect rect{215, 35 + 15 * i, 380, 50 + 15 * i};
    Text(e.text, rect, e.learnable ? kBodyColour : kSheetGrey, kTextLeft);
    Price(e.price, rect, true);
  }
}

// A value of kSkillCount stands for Science, which is stored apart from the skills. The level is a
// reference into the hero's record, so raising it takes effect at once.
bool CI3DObjectPerks::RaiseSkill(int32_t which) {
  CPersonage* hero = Hero();
  SPerkRow* row = CurrentRow();
  if (!hero) return false;
  SUnitParams& p = hero->params;
  uint8_t& level = which < kSkillCount ? p.skill[which] : p.combatSkill[0];
  // Worked out before the level goes up, as it depends on the old level.
  const int32_t price = SkillCost(level, level + 1);
  if (level >= kMaxLevel || m_Experience < price) return false;
  ++level;
  p.experienceSpent += float(price);
  if (row) row->changed = true;
  // Also brings m_Experience up to date, so the next repeat of a held button is checked against
  // what is left.
  Redraw();
  return true;
}

// Expects the record's own name, not the text key ending in 0. Marks the row as changed, so that
// Refresh can find and undo the purchase.
bool CI3DObjectPerks::LearnPerk(const CString& key, int32_t price) {
  CPersonage* hero = Hero();
  const SPerk* perk = g_perkDatabase.FindByName(key.c_str());
  // A level that cannot be priced (a negative price) is never sold.
  if (!hero || !perk || price < 0 || m_Experience < price) return false;
  hero->params.TakePerk(g_perkDatabase, *perk);
  hero->params.experienceSpent += float(price);
  if (SPerkRow* row = CurrentRow()) row->changed = true;
  Redraw();
  return true;
}

// Turns a hotspot number into a purchase and returns false when nothing was bought. Rows in the
// two perk lists are shifted by the scroll: hotspot 13 with an offset of 2 is learnable entry 4.
bool CI3DObjectPerks::Buy(int32_t h) {
  if (h >= 4 && h <= 9) return h != 6 && RaiseSkill(h - 4);
  if (h == 10) return RaiseSkill(kSkillCount);
  if (h >= 11 && h <= 33) {
    const size_t i = size_t(h - 11 + m_LearnableScroll);
    if (i >= m_Learnable.size() || !m_Learnable[i].learnable) return false;
    // A copy, because LearnPerk takes the key by reference and its Redraw clears the list the
    // entry came from.
    const SPerkEntry e = m_Learnable[i];
    return LearnPerk(e.key, e.price);
  }
  if (h >= 34) {
    const size_t i = size_t(h - 34 + m_OwnedScroll);
    if (i >= m_Owned.size() || m_Owned[i].nextKey.empty()) return false;
    const SPerkEntry e = m_Owned[i];
    return LearnPerk(e.nextKey, e.price);
  }
  return false;
}

void CI3DObjectPerks::OnLButtonDown(uint32_t, int x, int y) {
  const int32_t h = m_Visible ? HotspotAt(x, y) : -1;
  if (h < 0) return;
  if (h <= 3) {
    int32_t& scroll = h <= 1 ? m_OwnedScroll : m_LearnableScroll;
    // Moves the offset without a check; Redraw rebuilds the lists and ClampScrolls pulls it back
    // into range.
    scroll += h % 2 == 0 ? -1 : 1;
    Redraw();
    return;
  }
  PlayInterfaceSound("buttons\\camp\\perk.wav", false);
  // Only skills and Science repeat while held. After a perk is bought the same row can hold a
  // different entry, so perks take a click each.
  if (Buy(h) && h <= 10) {
    m_HeldRow = h;
    m_RepeatTimer = -0.5f;
    if (m_pOwner) m_pOwner->m_pCaptured = this;
  }
}

void CI3DObjectPerks::EndHold() {
  m_HeldRow = -1;
  m_RepeatTimer = 0;
  if (m_pOwner && m_pOwner->m_pCaptured == this) m_pOwner->m_pCaptured = nullptr;
}

void CI3DObjectPerks::OnLButtonUp(uint32_t, int, int) {
  if (m_HeldRow >= 0) EndHold();
}

void CI3DObjectPerks::Step(float dt) {
  // A hold exists only after a first purchase went through, so an idle sheet does nothing here.
  if (m_HeldRow < 0) return;
  m_RepeatTimer += dt;
  if (m_RepeatTimer < 0.25f) return;
  // Ends the hold once the highest level is reached or the experience runs out.
  if (!Buy(m_HeldRow)) EndHold();
}

// The counterpart of Buy for hovering: type 1 is a skill, 2 Science and 3 a perk, whose index is
// the level held, or 0 when it is still to be learned.
SStatHover CI3DObjectPerks::PerkAt(int32_t x, int32_t y) const {
  SStatHover hover;
  const int32_t h = m_Visible ? HotspotAt(x, y) : -1;
  if (const CPersonage* hero = Hero()) hover.values = &hero->params;
  if (h >= 4 && h <= 9) {
    hover.type = 1;
    hover.index = h - 4;
    hover.key = kSkillNames[h - 4];
  } else if (h == 10) {
    hover.type = 2;
    hover.index = 0;
    hover.key = "Science";
  } else if (h >= 11 && h <= 33) {
    const size_t i = size_t(h - 11 + m_LearnableScroll);
    // A learnable entry is keyed by its record name, so it is turned into the text key here; owned
    // entries already carry theirs.
    if (i < m_Learnable.size()) hover.type = 3, hover.index = 0, hover.key = PerkTextKey(m_Learnable[i].key);
  } else if (h >= 34) {
    const size_t i = size_t(h - 34 + m_OwnedScroll);
    if (i < m_Owned.size()) hover.type = 3, hover.index = m_Owned[i].level, hover.key = m_Owned[i].key;
  }
  return hover;
}
