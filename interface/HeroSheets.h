#pragma once
// The hero statistics sheet (layout (0, 100)-(200, 400)): the hero's name
// with arrows to page through the party, and by mode the armour and weapon
// values (0), the statistics (1, 11) or the creation controls of the hero
// selection (10): strength, dexterity and intelligence from 15 to 35 with at
// most 75 together, and the height from 0 to 100, each with - and +
// buttons that repeat while held.
#include <cstdint>
#include <vector>

#include "interface/ItemDescription.h"
#include "interface/ItemScreen.h"

class CParty;
class CPersonage;
class CTextReader;
struct SPerk;

// A text a sheet draws on its surface (surface coordinates), kept so that
// what was drawn can be read back.
struct SSheetText {
  CString text;
  SI3DRect rect;
  int font = 0;
  uint32_t colour = 0;
  uint32_t format = 0;
};

// The colours of the sheets' texts (GDI order).
constexpr uint32_t kSheetWhite = 0xFFFFFF;
constexpr uint32_t kSheetGrey = 0x828282;
constexpr uint32_t kSheetRed = 0x0000FF;
constexpr uint32_t kTextCentred = 1;

class CI3DObjectNameStats : public CI3DItemObject {
 public:
  enum : int32_t { kModeEquipment = 0, kModeStats = 1, kModeCreation = 10, kModeSelection = 11 };
  static constexpr int32_t kStatMin = 15, kStatMax = 35, kStatSum = 75;

  explicit CI3DObjectNameStats(CI3DItemScreen* screen) : CI3DItemObject(screen, kPanelEquipment) {}

  // Keeps the screen's first texture when it has none of its own.
  void Build() override;
  // Keeps the arrows (hotspots 0 and 1), lays out the mode's rows and redraws.
  void SetMode(int32_t mode);
  // The party whose heroes the arrows page through.
  void SetParty(CParty* party) { m_pParty = party; }
  // The arrows only for two heroes or more; height in percent from the
  // hero's height factor; redraws.
  void SetPersonage(int32_t index, const char* name);
  void Redraw();
  SStatHover StatAt(int32_t x, int32_t y) const;

  // One press of creation button 6-13 (- then + for strength, dexterity,
  // intelligence, height); whether the value changed.
  bool ChangeValue(int32_t hotspot);
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonUp(uint32_t keys, int x, int y) override;
  void Update() override { Step(GetTimeSeconds()); }
  // The hold's repeat by a frame of dt seconds: from 0.25 s on, every frame.
  void Step(float dt);

  int32_t m_HeroIndex = 0;
  CString m_Name;
  int32_t m_Mode = kModeStats;
  int32_t m_Height = 0;
  int32_t m_HeldButton = -1;
  float m_RepeatTimer = 0;
  CString m_Texts[8];
  CParty* m_pParty = nullptr;
  // What the last redraw wrote.
  std::vector<SSheetText> m_Lines;

 private:
  CPersonage* Hero() const { return m_pScreen ? m_pScreen->GetCurrentPersonage() : nullptr; }
  void EndHold();
  void Text(const CString& text, const SI3DRect& rect, int font, uint32_t colour, uint32_t format);
  // "perk <name>"'s first line left, the value right.
  void DrawValue(const char* name, const CString& value, const SI3DRect& rect);
  void DrawEncumbrance(const CPersonage& hero, int32_t& y);
};

// The hero's skills, science and perks as they stood at the last commit.
// Experience is kept as the record keeps it, so a revert gives back every
// fraction.
struct SPerkRow {
  uint8_t science = 0;
  uint8_t skills[6] = {};
  uint8_t perks[36] = {};
  float earned = 0;
  float spent = 0;
  float total = 0;
  bool changed = false;
};

// One line of the perks sheet.
struct SPerkEntry {
  CString text;
  CString key;
  CString nextKey;  // empty when there is no further level
  int32_t price = 0;
  int32_t level = 0;
  bool learnable = false;
};

// The perks sheet (layout (200, 100)-(600, 500)): six skills and the
// science with their levels and raise prices, the perks owned and those the
// hero may learn, each with its experience price. Purchases stay pending
// until the screen commits or reverts them (Refresh).
class CI3DObjectPerks : public CI3DItemObject {
 public:
  static constexpr int32_t kSkillCount = 6;
  static constexpr int32_t kMaxLevel = 100;
  static constexpr int32_t kOwnedRows = 10;
  static constexpr int32_t kLearnableRows = 23;
  static constexpr const char* kSkillNames[kSkillCount] = {"Melee",     "Archery", "Backstab",
                                                           "Elemental", "Sense",   "Astral"};

  explicit CI3DObjectPerks(CI3DItemScreen* screen) : CI3DItemObject(screen, kPanelEquipment) {}

  void Build() override;
  // The party whose heroes the rows keep; without one the screen's current
  // hero has the only row.
  void SetParty(CParty* party) { m_pParty = party; }
  // One snapshot row per hero of the party.
  void BuildRows();
  void SetPersonage(int32_t index);
  // Commit takes a new snapshot, revert gives the hero its row back; for the
  // current hero, or with `all` for every hero with pending raises.
  void Refresh(bool commit, bool all);
  bool HasPendingRaises() const;
  // The experience the hero could spend before the pending raises.
  int32_t SnapshotExperience() const;
  // The price of the pending raises.
  int32_t PendingCost() const;
  // The lists from the hero's values (recomputed first), then the texts.
  void Redraw();
  void RebuildLists();
  SStatHover PerkAt(int32_t x, int32_t y) const;

  // One purchase by the hotspot of a row: whether anything was bought.
  bool Buy(int32_t hotspot);
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonUp(uint32_t keys, int x, int y) override;
  void Update() override { Step(GetTimeSeconds()); }
  void Step(float dt);

  int32_t m_HeroIndex = 0;
  int32_t m_LearnableScroll = 0;
  int32_t m_OwnedScroll = 0;
  std::vector<SPerkEntry> m_Learnable, m_Owned, m_Skills, m_Science;
  int32_t m_Experience = 0;
  std::vector<SPerkRow> m_Rows;
  int32_t m_HeldRow = -1;
  float m_RepeatTimer = 0;
  CString m_Texts[3];
  CParty* m_pParty = nullptr;
  std::vector<SSheetText> m_Lines;

 private:
  CPersonage* Hero() const { return m_pScreen ? m_pScreen->GetCurrentPersonage() : nullptr; }
  SPerkRow* CurrentRow();
  const SPerkRow* CurrentRow() const;
  static void SnapshotRow(const CPersonage& hero, SPerkRow& row);
  static void RestoreRow(CPersonage& hero, SPerkRow& row);
  // Skill 0-5, or 6 for the science: whether it went up a level.
  bool RaiseSkill(int32_t which);
  bool LearnPerk(const CString& key, int32_t price);
  void ClampScrolls();
  void EndHold();
  void Text(const CString& text, const SI3DRect& rect, uint32_t colour, uint32_t format);
  // A price right-aligned on the line, and its buy mark.
  void Price(int32_t price, const SI3DRect& rect, bool rightColumn);
  // The arrows (figures 0-3) the sheet keeps; later figures are buy marks.
  size_t m_FixedFigures = 0;
};
