#pragma once
// The hero selection of a network game: the player's heroes kept one to a
// file in "mp\", the selected hero's figure, and the making of a new hero
// (face and voice, statistics and name, then starting equipment and raises).
// From here a hero is renamed, deleted, re-dressed in the camp, or taken on
// to the connection screen. The screen works on the session's network hero
// party, into which it copies the selected hero.
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/Types.h"
#include "interface/ItemScreen.h"
#include "net/Party.h"

class CI3DEditBox;
class CI3DFigure;
class CI3DObjectInventoryFaces;
class CI3DObjectItemInfo;
class CI3DObjectNameStats;
class CI3DObjectPerks;
class CI3DObjectQuickSlots;
class CI3DObjectSpellSlots;
class CI3DScreenModel;
class CI3DScrollBar;
class CI3DSurface;
class CUnit;

// The camp opened from the hero selection for re-dressing (tests put their own).
extern CI3DScreen* (*g_MakeRedressCampScreen)(CInterface3D* owner);
// The connection screen the selection continues to (tests put their own).
extern CI3DScreen* (*g_MakeConnectionScreen)(CInterface3D* owner);

class CI3DScreenChoosePers : public CI3DItemScreen {
 public:
  enum : int32_t { kModeList = 9, kModeAppearance = 10, kModeEquipment = 11 };
  static constexpr int32_t kDeleteBoxBase = 0x10000, kNoHeroBoxBase = 0x20000;
  static constexpr int32_t kStatSum = 75;
  static constexpr int kRows = 10, kVoiceRows = 11;
  // The key of the client world's model of the hero.
  static constexpr int32_t kModelKey = 0x3F000001;

  explicit CI3DScreenChoosePers(CInterface3D* owner);
  ~CI3DScreenChoosePers() override;

  void CreateLayout() override;
  bool Draw() override;
  void Update() override;
  void Close() override;
  void OnChildClosed(int result) override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonUp(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  // "mode M heroes N selected I; hero NAME prototype P voice V stats S D I;
  // weapons ...; quick ...; spells ...; chosen W / Q / S; list NAME, ...".
  CString DescribeForScript() override;

  void OnItemClicked(CItem* item, int32_t panel) override;
  bool CanMove(CItem* item, int32_t panel) override;
  void RefreshFigure() override;
  CPersonage* GetCurrentPersonage() override;
  CMapObject* GetPersonageFigure(int32_t hero) override;
  void OnFaceClicked(const char* prototypeName) override;
  float GetEquipmentWeight() override;

  void SetMode(int mode) override;
  void SelectHero(int32_t index);
  // The client world's model of the party's personage (a default hero when
  // the party has none); all its armour when a hero is selected.
  void CreateModel(bool allArmour);

  // Menu lines and buttons, as the clicks and keys reach them.
  void Continue();
  void Back();
  void NewHero();
  void StartRename();
  void FinishRename(bool accept);
  void AskDelete();
  void Redress();
  // Appearance to equipment: only with 75 statistic points and a name.
  bool AcceptAppearance();
  // Equipment to the list: the new hero gets its file.
  void FinishHero();
  void ResetCreation();
  // One voice of the list chosen, its sample played.
  void ChooseVoice(int32_t index);
  // Up, down, page up and page down in the hero or voice list.
  void MoveSelection(int32_t step);

  void RefreshList();
  void RedrawHeroList();
  void RedrawVoiceList();

  CParty& Party();
  bool StatisticsComplete();

  int32_t m_Mode = kModeList;
  int32_t m_SelectedHero = -1;
  CI3DScrollBar* m_pHeroListBar = nullptr;
  int32_t m_HeroListTop = 0;
  CUnit* m_pModel = nullptr;
  CItem* m_pChosenWeapon = nullptr;
  CItem* m_pChosenQuickItem = nullptr;
  CItem* m_pChosenSpell = nullptr;
  CI3DObjectNameStats* m_pHeroSheet = nullptr;
  CI3DObjectQuickSlots* m_pQuickSlots = nullptr;
  CI3DObjectSpellSlots* m_pSpellSlots = nullptr;
  CI3DObjectInventoryFaces* m_pMaleFaces = nullptr;
  CI3DObjectInventoryFaces* m_pFemaleFaces = nullptr;
  CI3DObjectPerks* m_pPerks = nullptr;
  CI3DObjectItemInfo* m_pInfo = nullptr;
  CStringArray m_MalePrototypes, m_FemalePrototypes;
  float m_ModelAngle = 0;
  int32_t m_ModelTurn = 0;
  CI3DEditBox* m_pRenameBox = nullptr;
  CI3DEditBox* m_pNameBox = nullptr;
  CI3DScrollBar* m_pVoiceListBar = nullptr;
  CString m_PrototypeName;
  using CVoiceList = std::vector<std::pair<CString, CString>>;  // voice name, label
  CVoiceList m_MaleVoices, m_FemaleVoices;
  CVoiceList* m_pVoices = &m_MaleVoices;
  int32_t m_VoiceListTop = 0;
  int32_t m_SelectedVoice = 0;
  int m_VoiceSound = -1;

  CPartyFileList m_Heroes;
  CI3DScreenModel* m_pScreenModel = nullptr;  // owned by the widget's models
  std::vector<CI3DFigure*> m_Numbered;
  CI3DSurface* m_pListSurface = nullptr;
  CI3DSurface* m_pMenuSurface = nullptr;
  CI3DSurface* m_pSidePanel = nullptr;
  CI3DSurface* m_pRenameLabel = nullptr;
  CString m_RenameBase;
  // What the description panel explains now ("item", "help <n>", "stat ...").
  CString m_ShownHelp;

 private:
  void RemoveModel();
  // The folder's hero files and the entries' names.
  CStringArray FileNames() const;
  // The entry written to its file.
  void SaveEntry(SPartyFileEntry& entry);
  void ShowSelectionBar(float centreX, float centreY, float halfWidth, float halfHeight);
  void SetChosenItems();
  void RevertRaises();
  // Whether the hero can learn the spell of a scroll: the skill of its
  // school and the mana it costs.
  bool CanLearn(const CPersonage& hero, const CItem* scroll) const;
};

// "%d.mp" with one more than the highest leading number among the names
// (a name without leading digits counts 0).
CString NextHeroFileName(const CStringArray& names);
// The rename's result: the base alone for an empty custom part, else
// "base | custom".
CString RenamedHero(const CString& base, const CString& custom);
// The base of a hero's name: the part before its "|" without trailing
// blanks; a name without "|" is all base.
CString HeroNameBase(const CString& name);
