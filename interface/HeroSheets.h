#pragma once
// The hero statistics sheet (layout (0, 100)-(200, 400)): the hero's name
// with arrows to page through the party, and by mode the armour and weapon
// values (0), the statistics (1, 11) or the creation controls of the hero
// selection (10): strength, dexterity and intelligence from 15 to 35 with at
// most 75 together, and the height from 0 to 100, each with - and +
// buttons that repeat while held.
#include <cstdint>

#include "interface/ItemDescription.h"
#include "interface/ItemScreen.h"

class CPersonage;

class CI3DObjectNameStats : public CI3DItemObject {
 public:
  enum : int32_t { kModeEquipment = 0, kModeStats = 1, kModeCreation = 10, kModeSelection = 11 };
  static constexpr int32_t kStatMin = 15, kStatMax = 35, kStatSum = 75;

  explicit CI3DObjectNameStats(CI3DItemScreen* screen) : CI3DItemObject(screen, kPanelEquipment) {}

  void Build() override;
  // Keeps the arrows (hotspots 0 and 1) and lays out the mode's rows.
  void SetMode(int32_t mode);
  // Height in percent from the hero's height factor.
  void SetPersonage(int32_t index, const char* name);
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

 private:
  CPersonage* Hero() const { return m_pScreen ? m_pScreen->GetCurrentPersonage() : nullptr; }
  void EndHold();
};
