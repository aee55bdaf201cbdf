/*
 * Lets a player pick, rename, delete, redress or create the hero for a network game, in three
 * modes (list, appearance, equipment) that SetMode switches between by hiding everything and
 * showing one mode's parts. The hero being worked on lives in the session's network party.
 * SelectHero copies a list entry into it, the creation steps rebuild it there, and OnChildClosed
 * and FinishHero copy it back to an entry and its file. Clicks arrive as hotspot numbers whose
 * meaning depends on the mode. The displayed figure is a client object that has to be rebuilt
 * whenever the party is replaced.
 */
#include "screens/HeroSelection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/Isaac.h"
#include "interface/HeroSheets.h"
#include "interface/I3DEditBox.h"
#include "interface/I3DFigure.h"
#include "interface/I3DScreenModel.h"
#include "interface/I3DScrollBar.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "interface/InventoryStrip.h"
#include "interface/ItemInfo.h"
#include "interface/ItemSlots.h"
#include "objects/AckDatabase.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "objects/UnitDatabase.h"
#include "platform/Crt.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "render/Figure.h"
#include "render/Visualizator.h"
#include "rules/Spell.h"
#include "rules/SpellDatabase.h"
#include "screens/CampScreen.h"
#include "screens/ConnectionScreen.h"
#include "screens/MessageBox.h"
#include "screens/ScriptWords.h"
#include "world/GameSession.h"
#include "world/WorldClient.h"

// Redress opens its screen through this pointer, so another maker can be installed in its place. A
// maker that returns null makes Redress push nothing.
CI3DScreen* (*g_MakeRedressCampScreen)(CInterface3D*) = [](CInterface3D* owner) -> CI3DScreen* {
  return new CI3DScreenCamp(owner, true);
};
// Continue goes through this one in the same way, and a null result leaves the player on the hero
// list.
CI3DScreen* (*g_MakeConnectionScreen)(CInterface3D*) = [](CInterface3D* owner) -> CI3DScreen* {
  return new CI3DScreenConnection(owner);
};

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr int32_t kTextureFormat = 3;
constexpr float kScale = 100.0f;
constexpr uint32_t kRowColour = 10999780;
constexpr uint32_t kCaretColour = 3257343;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRowFormat = plat::kTextLeft | plat::kTextNoPrefix;
// ChooseVoice plays a phrase as a sample only if its mask has all of these bits set; a phrase with
// just some of them is skipped.
constexpr uint32_t kVoiceFlags = 0x2282;
constexpr const char* kOkSound = "buttons\\messbox\\ok.wav";
constexpr const char* kCancelSound = "buttons\\messbox\\cancel.wav";
constexpr const char* kSelectSound = "buttons\\save\\select.wav";
constexpr int kKeyEnter = 13, kKeyEscape = 27, kKeyPageUp = 33, kKeyPageDown = 34, kKeyUp = 38, kKeyDown = 40;

// Figure numbers of the layout.
enum : int { kSelectionBar = 2, kFirstQuarter = 3, kMiddleButton = 7, kLeftButton = 8, kRightButton = 9 };

// The lookup result is not checked, so the caller gets whatever the lookup left in the string,
// which starts out empty.
CString Text(const char* key) {
  CString text;
  FindInterfaceText(key, text);
  return text;
}

// A coloured rectangle without a texture.
void MakeFlat(CI3DFigure* figure, float depth, float left, float top, float right, float bottom, uint32_t colour) {
  figure->BuildQuad(depth, kScale, left, top, right, bottom, 0, 0, 0, 0);
  figure->m_pTexture = nullptr;
  figure->m_Flags |= CFigure::kUnlit;
  figure->m_UnlitDiffuse = colour;
}

// Strips spaces at both ends but no other white space, and a text of nothing but spaces comes back
// empty. For "  ab " the first kept position is 2 and the last is 3, so substr(2, 2) gives "ab".
CString Trimmed(const CString& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == CString::npos) return CString();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

template <class List>
CItem* FirstOf(const List& list) {
  return list.empty() ? nullptr : list.front().Get();
}

// Everything of the list but the kept item goes.
void KeepOnly(CItemList& list, const CItem* kept) {
  // Items are compared by pointer, so an equal but separate item is still dropped. With a null
  // kept item the list loses every real item it has.
  list.erase(
      std::remove_if(list.begin(), list.end(), [kept](const CSmartPtr<CItem>& item) { return item.Get() != kept; }),
      list.end());
}

}  // namespace

// Reads the digits at the start of each name and returns the highest number plus one. "3.mp",
// "17.mp" and "hero.mp" count as 3, 17 and 0, which gives "18.mp"; an empty list gives "1.mp".
// Gaps are not filled, so the number of a deleted hero comes back only if it was the highest.
CString NextHeroFileName(const CStringArray& names) {
  int64_t highest = 0;
  for (const CString& name : names) {
    int64_t number = 0;
    for (char c : name) {
      if (c < '0' || c > '9') break;
      // The cap is applied after each digit, so a name with a very long run of digits cannot
      // overflow the sum.
      number = std::min<int64_t>(number * 10 + (c - '0'), 2000000000);
    }
    highest = std::max(highest, number);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%d.mp", int(std::min<int64_t>(highest + 1, 2147483647)));
  return text;
}

// The part of a hero's name before the first bar, without the spaces that lead up to it: "Ann |
// Red" gives "Ann". A name without a bar comes back unchanged, trailing spaces included.
CString HeroNameBase(const CString& name) {
  const size_t bar = name.find('|');
  if (bar == CString::npos) return name;
  CString base = name.substr(0, bar);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  return base;
}

// The counterpart of HeroNameBase: "Ann" and " Red " give "Ann | Red". A blank custom part returns
// the base alone, which is how a rename removes an earlier addition.
CString RenamedHero(const CString& base, const CString& custom) {
  const CString text = Trimmed(custom);
  return text.empty() ? base : base + " | " + text;
}

CI3DScreenChoosePers::CI3DScreenChoosePers(CInterface3D* owner) : CI3DItemScreen(owner) {}

CI3DScreenChoosePers::~CI3DScreenChoosePers() {
  // The model holds the party's items: it goes with the screen also when
  // the screen is not closed (the owner torn down).
  if (m_pModel) RemoveModel();
}

// The party belongs to the game session, not to this screen, so what is changed here is what other
// users of the network hero party see.
CParty& CI3DScreenChoosePers::Party() { return g_GameSession.NetworkHeroParty(); }

// Null when the party is empty. The pointer leads into the party's own list, so fetch it again
// after the party is cleared or copied over.
CPersonage* CI3DScreenChoosePers::GetCurrentPersonage() {
  CParty& party = Party();
  return party.m_Personages.empty() ? nullptr : &party.m_Personages.front();
}

// This screen has a figure for hero 0 alone; other numbers get null.
CMapObject* CI3DScreenChoosePers::GetPersonageFigure(int32_t hero) { return hero == 0 ? m_pModel : nullptr; }

// ---------------------------------------------------------------------------
// Layout

void CI3DScreenChoosePers::CreateLayout() {
  m_LayoutRect = {0, 0, 800, 600};
  // Back calls this again with false when the player leaves the screen that way.
  g_GameSession.SelectDatabase(true);
  CTexture* campinfo = AddTexture("campinfo", kTextureFormat);
  m_pScreenModel = AddModel();
  m_pScreenModel->Create("unmoco2", "MainMenu00", "MainMenu00labels");
  m_pScreenModel->SetScreenPosition(400, 350, 8);
  m_pScreenModel->SetOrientation({1, 0, 0}, 1.2f * kPi / 2);
  m_pScreenModel->SetVisible(false);
  m_pScreenModel->ShowPart("but03", true);
  m_pScreenModel->ShowPart("button03_multiplayer", true);

  // Hotspots 0 to 4 are made here and 5 to 8, the menu lines, just below. Clicks are told apart by
  // these numbers, so the order of creation must stay. SetMode moves the first four for each mode,
  // while number 4 keeps this rectangle.
  static constexpr SI3DRect kHotspots[5] = {
      {600, 400, 680, 500}, {720, 400, 800, 500}, {300, 470, 330, 500}, {470, 470, 500, 500}, {680, 430, 720, 470}};
  for (const SI3DRect& r : kHotspots) AddHotspot()->SetRect(r.left, r.top, r.right, r.bottom);
  for (int i = 0; i < 4; ++i) AddHotspot()->SetRect(180, 112 + 24 * i, 310, 136 + 24 * i);

  CreateCampBackground();
  CTexture* saveload = AddTexture("saveload", kTextureFormat);
  CTexture* quarters[4] = {};
  for (int i = 0; i < 4; ++i) quarters[i] = AddTexture(("campm" + std::to_string(i + 1)).c_str(), kTextureFormat);

  // Slots 0 to 18 match the figure numbers used below and in SetMode. A slot stays null if its
  // figure could not be made, which is why later code tests a slot before using it.
  m_Numbered.assign(19, nullptr);
  auto figure = [this](int number, CTexture* texture) -> CI3DFigure* {
    CI3DFigure* made = AddFigure(nullptr);
    m_Numbered[size_t(number)] = made;
    if (made) made->m_pTexture = texture;
    return made;
  };
  if (CI3DFigure* f = figure(0, saveload)) f->BuildQuad(3, kScale, 163, 526, 237, 574, 81, 2, 155, 50);
  if (CI3DFigure* f = figure(1, saveload)) f->BuildQuad(3, kScale, 563, 526, 637, 574, 160, 2, 234, 50);
  if (CI3DFigure* f = figure(kSelectionBar, nullptr)) {
    MakeFlat(f, 3, 110, 250, 370, 274, 0xC8A06800u);
    f->m_Visible = 0;
  }
  static constexpr float kQuarters[4][4] = {
      {200, 100, 400, 300}, {400, 100, 600, 300}, {200, 300, 400, 500}, {400, 300, 600, 500}};
  for (int i = 0; i < 4; ++i)
    if (CI3DFigure* f = figure(kFirstQuarter + i, quarters[i]))
      f->BuildQuad(7, kScale, kQuarters[i][0], kQuarters[i][1], kQuarters[i][2], kQuarters[i][3], 28, 28, 228, 228);
  if (CI3DFigure* f = figure(kMiddleButton, campinfo)) f->BuildQuad(3, kScale, 680, 430, 720, 470, 84, 152, 124, 192);
  if (CI3DFigure* f = figure(kLeftButton, campinfo)) f->BuildQuad(3, kScale, 620, 430, 660, 470, 2, 152, 42, 192);
  if (CI3DFigure* f = figure(kRightButton, campinfo)) f->BuildQuad(3, kScale, 740, 430, 780, 470, 43, 152, 83, 192);
  static constexpr float kFrames[3][4] = {{95, 95, 395, 225}, {95, 235, 395, 505}, {405, 95, 705, 505}};
  for (int i = 0; i < 3; ++i)
    if (CI3DFigure* f = figure(10 + i, saveload))
      f->BuildStrip(2, kScale, kFrames[i][0], kFrames[i][1], kFrames[i][2], kFrames[i][3], 5, 2, 254, 180, 249);
  if (CI3DFigure* f = figure(13, nullptr)) MakeFlat(f, 5, 100, 100, 390, 220, 0xA0000000u);
  if (CI3DFigure* f = figure(14, nullptr)) MakeFlat(f, 5, 100, 240, 390, 500, 0xA0000000u);
  for (int i = 0; i < 4; ++i) {
    // The plate sits inside its menu hotspot: for the first line it covers 115 to 134 and the
    // hotspot 112 to 136.
    const float y = float(115 + 24 * i);
    if (CI3DFigure* f = figure(15 + i, saveload)) f->BuildQuad(3, kScale, 180, y, 310, y + 19, 122, 108, 252, 127);
  }

  m_pInfo = new CI3DObjectItemInfo(m_pOwner, this);
  AddChild(m_pInfo);
  m_pInfo->Create(600, 100);
  m_pHeroSheet = new CI3DObjectNameStats(this);
  AddChild(m_pHeroSheet);
  m_pHeroSheet->KeepTexture(campinfo);
  m_pHeroSheet->SetParty(&Party());
  m_pHeroSheet->Build();
  // This texture is found by its position and not by its name, so the order in which textures are
  // loaded above matters. With fewer than three textures loaded the slot widgets are given null.
  CTexture* slots = size_t(2) < m_Textures.size() ? m_Textures[2] : nullptr;  // "campslots"
  m_pQuickSlots = new CI3DObjectQuickSlots(this);
  AddChild(m_pQuickSlots);
  m_pQuickSlots->KeepTexture(slots);
  m_pQuickSlots->Setup(false);
  m_pSpellSlots = new CI3DObjectSpellSlots(this);
  AddChild(m_pSpellSlots);
  m_pSpellSlots->KeepTexture(slots);
  m_pSpellSlots->Setup(false);
  m_pPerks = new CI3DObjectPerks(this);
  AddChild(m_pPerks);
  m_pPerks->KeepTexture(campinfo);
  m_pPerks->SetParty(&Party());
  m_pPerks->Build();
  m_pHeroListBar = new CI3DScrollBar(m_pOwner, 110, 250, 384, 490, 3, 0, 1);
  AddChild(m_pHeroListBar);

  // Faces and voices from the player-hero records, in record order.
  int maleVoice = 0, femaleVoice = 0;
  // A record counts only if its prototype is known and its figure is one of the two named here. It
  // adds a face in any case, but a voice just when the record has one.
  for (const SPlayerHeroRecord& record : g_unitDatabase.playerHeroes) {
    const SUnitPrototype* prototype = g_unitDatabase.FindPrototype(record.prototypeName.c_str());
    const SUnitKind* kind = prototype ? g_unitDatabase.GetKind(prototype->kindIndex) : nullptr;
    if (!kind) continue;
    const bool male = kind->figureName == "unhuma";
    if (!male && kind->figureName != "unhufe") continue;
    (male ? m_MalePrototypes : m_FemalePrototypes).push_back(prototype->name);
    if (!record.voice) continue;
    // The counters move only for records with a voice, so the labels run 1, 2, 3 without gaps even
    // where voiceless records lie between.
    char label[256];
    std::snprintf(label, sizeof label, "%s %d", Text(male ? "lmp_male_voice" : "lmp_female_voice").c_str(),
                  male ? ++maleVoice : ++femaleVoice);
    (male ? m_MaleVoices : m_FemaleVoices).emplace_back(prototype->name, label);
  }
  // The order has to be final before the face strips below receive these lists, because
  // OnFaceClicked marks a face by its index in them. Men are sorted upwards and women downwards.
  // The first man is also the face a new hero starts with. The voice lists keep their record
  // order, which their numbers follow.
  std::sort(m_MalePrototypes.begin(), m_MalePrototypes.end());
  std::sort(m_FemalePrototypes.begin(), m_FemalePrototypes.end());
  std::reverse(m_FemalePrototypes.begin(), m_FemalePrototypes.end());

  m_pMaleFaces = new CI3DObjectInventoryFaces(this, kPanelInventory);
  AddChild(m_pMaleFaces);
  m_pMaleFaces->SetupMerchantPage(&m_MalePrototypes, true, false);
  m_pFemaleFaces = new CI3DObjectInventoryFaces(this, kPanelInventory);
  AddChild(m_pFemaleFaces);
  m_pFemaleFaces->SetupMerchantPage(&m_FemalePrototypes, false, false);
  m_pRenameBox = new CI3DEditBox(m_pOwner, 558, 110, 695, 126);
  AddChild(m_pRenameBox);
  m_pRenameBox->SetLayout(CI3DEditBox::kDigits | CI3DEditBox::kLetters, false, 1, 10, kRowColour, kCaretColour);
  m_pNameBox = new CI3DEditBox(m_pOwner, 0, 127, 200, 143);
  AddChild(m_pNameBox);
  m_pNameBox->SetLayout(CI3DEditBox::kDigits | CI3DEditBox::kLetters, true, 1, 10, kWhite, kCaretColour);
  for (CI3DEditBox* box : {m_pRenameBox, m_pNameBox}) {
    box->SetVisible(0, true);
    box->SetActive(false);
  }
  m_pVoiceListBar = new CI3DScrollBar(m_pOwner, 10, 325, 190, 490, 3, 0, 1);
  AddChild(m_pVoiceListBar);
  m_pVoiceListBar->SetVisible(0, true);
  // A negative handle means that no voice sample has been started.
  m_VoiceSound = -1;
  m_VoiceListTop = m_SelectedVoice = 0;
  // RedrawVoiceList and ChooseVoice use this pointer without a null test, so it must be set before
  // the appearance mode can be entered.
  m_pVoices = &m_MaleVoices;
  m_ModelAngle = 0;
  m_ModelTurn = 0;

  constexpr int kFlags = CI3DSurface::kColorKey | CI3DSurface::kVisible;
  // Text is placed relative to its surface, while hotspots and figures use layout coordinates. The
  // list surface begins at (100, 240), so a text drawn at y 13 appears at 253.
  m_pListSurface = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{100, 240, 390, 500}, kFlags));
  m_pMenuSurface = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{100, 100, 390, 220}, kFlags));
  m_pSidePanel = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{0, 300, 200, 500}, kFlags));
  m_pRenameLabel = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{425, 110, 555, 126}, kFlags));
  m_pRenameLabel->SetVisible(false, false);
  static constexpr const char* kMenu[4] = {"lmp_pers_new", "lmp_pers_rename", "lmp_pers_delete", "lmp_pers_redress"};
  // The menu lines are drawn once here; SetMode later shows or hides their surface without drawing
  // them again.
  for (int i = 0; i < 4; ++i)
    m_pMenuSurface->DrawText(Text(kMenu[i]).c_str(), {0, 16 + 24 * i, 290, 36 + 24 * i}, 1, kWhite, plat::kTextCenter,
                             true);

  // The folder must be set before the scan, and the scan must come before the selection. SetMode
  // is last because it uses the widgets made above and, through SelectHero, loads the selected
  // entry into the party.
  m_Heroes.m_Folder = g_GameSession.GetWorkPath() + "mp\\";
  m_Heroes.Scan();
  RefreshList();
  m_SelectedHero = m_Heroes.m_Entries.empty() ? -1 : 0;
  SetMode(kModeList);
}

// One figure marks the selected row in both the hero list and the voice list, so each call moves
// it. The arguments are a centre and half sizes: centre y 310 with half height 12 covers 298 to
// 322.
void CI3DScreenChoosePers::ShowSelectionBar(float centreX, float centreY, float halfWidth, float halfHeight) {
  CI3DFigure* bar = m_Numbered.size() > size_t(kSelectionBar) ? m_Numbered[kSelectionBar] : nullptr;
  if (!bar) return;
  MakeFlat(bar, 3, centreX - halfWidth, centreY - halfHeight, centreX + halfWidth, centreY + halfHeight, 0xC8A06800u);
  bar->m_Visible = 1;
}

// Starts from nothing visible, then turns on what the mode needs. Hotspots above the fixed nine
// are removed first, so the rows of a list begin at number 9 whichever mode came before. Entering
// the list mode also reloads the selected hero from its entry, which discards an unfinished
// creation.
void CI3DScreenChoosePers::SetMode(int mode) {
  if (m_pScreenModel) m_pScreenModel->SetVisible(false);
  for (CI3DObject* child :
       std::initializer_list<CI3DObject*>{m_pQuickSlots, m_pSpellSlots, m_pPerks, m_pHeroSheet, m_pMaleFaces,
                                          m_pFemaleFaces, m_pHeroListBar, m_pVoiceListBar, m_pCampBackground})
    if (child) child->SetVisible(0, true);
  for (CI3DFigure* f : m_Numbered)
    if (f) f->m_Visible = 0;
  for (CI3DSurface* s : m_Surfaces) s->SetVisible(false, false);
  while (m_Hotspots.size() > 9) RemoveHotspot(int(m_Hotspots.size()) - 1);
  for (CI3DHotspot* h : m_Hotspots) h->SetTooltipById(0);
  // Both ends are included. Numbers beyond the table and empty slots are passed over.
  auto show = [this](int first, int last) {
    for (int i = first; i <= last && size_t(i) < m_Numbered.size(); ++i)
      if (m_Numbered[size_t(i)]) m_Numbered[size_t(i)]->m_Visible = 1;
  };
  // Places the four background pictures, either 400 wide or squeezed to 290 for the list. The
  // narrow form crops instead of shrinking: the left pictures start at texture column 83 and the
  // right ones end at 173, so 145 columns fill 145 units and the scale stays one to one.
  auto quarters = [this](bool list) {
    static constexpr float kListAt[4][4] = {
        {410, 100, 555, 300}, {555, 100, 700, 300}, {410, 300, 555, 500}, {555, 300, 700, 500}};
    static constexpr float kWide[4][4] = {
        {200, 100, 400, 300}, {400, 100, 600, 300}, {200, 300, 400, 500}, {400, 300, 600, 500}};
    for (int i = 0; i < 4; ++i) {
      CI3DFigure* f = m_Numbered.size() > size_t(kFirstQuarter + i) ? m_Numbered[size_t(kFirstQuarter + i)] : nullptr;
      if (!f) continue;
      const float* r = list ? kListAt[i] : kWide[i];
      const int32_t texLeft = list && i % 2 == 0 ? 83 : 28;
      const int32_t texRight = list && i % 2 == 1 ? 173 : 228;
      f->BuildQuad(7, kScale, r[0], r[1], r[2], r[3], texLeft, 28, texRight, 228);
    }
  };
  if (mode == kModeList) {
    if (m_pScreenModel) {
      m_pScreenModel->ShowPart("but03", true);
      m_pScreenModel->ShowPart("button03_multiplayer", true);
    }
    m_pHeroListBar->SetVisible(1, true);
    // This range includes the selection bar. SelectHero at the end of the branch redraws the list,
    // which hides the bar and shows it again only on a visible selected row.
    show(0, 18);
    for (int i : {kMiddleButton, kLeftButton, kRightButton})
      if (m_Numbered[size_t(i)]) m_Numbered[size_t(i)]->m_Visible = 0;
    quarters(true);
    // Hotspot 0 goes back and 1 goes on in all three modes, though their places differ: here going
    // back is on the right, in the other two modes on the left. The click code relies on this
    // numbering.
    m_Hotspots[0]->SetRect(563, 526, 637, 574);
    m_Hotspots[0]->SetTooltipById(40101);
    m_Hotspots[1]->SetRect(163, 526, 237, 574);
    m_Hotspots[1]->SetTooltipById(40100);
    m_Hotspots[2]->SetRect(455, 470, 485, 500);
    m_Hotspots[3]->SetRect(625, 470, 655, 500);
    for (int i = 0; i < 4; ++i) m_Hotspots[size_t(5 + i)]->SetTooltipById(40200 + i);
    m_pListSurface->SetVisible(true, false);
    m_pMenuSurface->SetVisible(true, false);
    m_pNameBox->SetVisible(0, true);
    m_pNameBox->SetActive(false);
    for (int k = 0; k < kRows; ++k) AddHotspot()->SetRect(110, 250 + 24 * k, 370, 274 + 24 * k);
    // The mode has to be set before SelectHero, since RedrawHeroList draws no rows unless the mode
    // is already the list.
    m_Mode = mode;
    SelectHero(m_SelectedHero);
  } else if (mode == kModeAppearance) {
    m_pVoiceListBar->SetVisible(1, true);
    show(kFirstQuarter, kRightButton);
    quarters(false);
    if (m_pCampBackground) {
      m_pCampBackground->SetVisible(1, true);
      m_pCampBackground->MoveLeftBar(300);
    }
    m_pHeroSheet->SetVisible(1, true);
    m_pMaleFaces->SetVisible(1, true);
    m_pFemaleFaces->SetVisible(1, true);
    m_Hotspots[0]->SetRect(620, 430, 660, 470);
    m_Hotspots[1]->SetRect(740, 430, 780, 470);
    m_Hotspots[2]->SetRect(300, 470, 330, 500);
    m_Hotspots[3]->SetRect(470, 470, 500, 500);
    m_Hotspots[0]->SetTooltipById(40301);
    m_Hotspots[1]->SetTooltipById(40300);
    m_Hotspots[4]->SetTooltipById(40302);
    m_pNameBox->SetVisible(1, true);
    m_pNameBox->SetActive(true);
    m_pSidePanel->SetVisible(true, false);
    // The rows are 15 high and start at 325, matching the text and the selection bar that
    // RedrawVoiceList draws.
    for (int k = 0; k < kVoiceRows; ++k) AddHotspot()->SetRect(10, 325 + 15 * k, 180, 340 + 15 * k);
    m_Mode = mode;
    RedrawVoiceList();
  } else if (mode == kModeEquipment) {
    show(kMiddleButton, kRightButton);
    if (m_pCampBackground) {
      m_pCampBackground->SetVisible(1, true);
      m_pCampBackground->MoveLeftBar(400);
    }
    m_pQuickSlots->SetVisible(1, true);
    m_pSpellSlots->SetVisible(1, true);
    m_pPerks->SetVisible(1, true);
    m_pHeroSheet->SetVisible(1, true);
    m_Hotspots[0]->SetRect(620, 430, 660, 470);
    m_Hotspots[1]->SetRect(740, 430, 780, 470);
    m_Hotspots[0]->SetTooltipById(40501);
    m_Hotspots[1]->SetTooltipById(40500);
    m_Hotspots[4]->SetTooltipById(40502);
    m_pSidePanel->SetVisible(true, false);
    m_pNameBox->SetVisible(0, true);
    m_pNameBox->SetActive(false);
    m_pPerks->SetPersonage(0);
  }
  // Clearing the panel together with the remembered help makes the next Draw write the panel
  // afresh for the new mode.
  m_pInfo->SetItem(nullptr);
  m_ShownHelp.clear();
  m_pHeroSheet->SetMode(mode);
  m_Mode = mode;
}

// ---------------------------------------------------------------------------
// The hero list

void CI3DScreenChoosePers::RemoveModel() {
  // The session holds the figure under this key and m_pModel merely points to it, so the two are
  // dropped together. SelectHero calls this without checking whether a figure exists.
  g_GameSession.RemoveClientObjects({kModelKey});
  m_pModel = nullptr;
}

// Makes a list entry the current hero and builds its figure. An index outside the list, such as -1
// for an empty one, clears the selection but leaves the party's contents alone.
void CI3DScreenChoosePers::SelectHero(int32_t index) {
  RemoveModel();
  if (index >= 0 && size_t(index) < m_Heroes.m_Entries.size()) {
    m_SelectedHero = index;
    const SPartyFileEntry& entry = *m_Heroes.m_Entries[size_t(index)];
    // The party is a copy, so changes to it do not reach the entry until OnChildClosed copies them
    // back. Anything that edits the entry itself, as FinishRename does, must select it again to be
    // seen here.
    Party().CopyFrom(entry.party);
    g_GameSession.m_NetworkHeroFile = entry.fileName;
  } else {
    m_SelectedHero = -1;
  }
  CreateModel(true);
  const CPersonage* hero = GetCurrentPersonage();
  // CreateModel leaves the figure without a weapon. Here activeQuickItem serves as an index into
  // the weapons, and a value outside that list keeps the hands empty.
  if (m_pModel && hero)
    if (CUnitSpecific* look = m_pModel->GetUnitHalf())
      look->SelectWeapon(hero->activeQuickItem >= 0 && size_t(hero->activeQuickItem) < hero->weapons.size()
                             ? hero->activeQuickItem
                             : -1);
  m_ModelAngle = 0;
  RedrawHeroList();
}

// Builds the figure of the first personage and sets m_pModel, which stays null if the session has
// no unit under the key. The caller removes the old figure beforehand, as SelectHero and
// OnFaceClicked do.
void CI3DScreenChoosePers::CreateModel(bool allArmour) {
  CParty& party = Party();
  // An empty party gets a default hero, so the later uses of the first personage are valid.
  if (party.m_Personages.empty()) {
    party.Clear(true);
    party.AddPersonage("Hero", "Human Hero", "");
  }
  std::vector<SHeroFigure> figures = HeroFiguresOf(party, kModelKey);
  // The session is handed exactly one figure, however many personages the party has.
  figures.resize(1);
  g_GameSession.CreateHeroFigures(figures, allArmour);
  m_pModel = dynamic_cast<CUnit*>(g_GameSession.GetUnitById(kModelKey));
  if (!m_pModel) return;
  // Not drawn with the world behind the screen: the screen draws it.
  m_pModel->m_Flags |= kObjNoDraw;
  CUnitSpecific* look = m_pModel->GetUnitHalf();
  if (look) look->SelectWeapon(-1);
  // The figure's rest animation (kind 1, number 33) when it has one, begun
  // up to 50 frames back (frames of 1024/15 ms) so that it is not in step
  // with the clock, and the figure posed anew a frame before now.
  if (const uint8_t* rest = m_pModel->FindPartSlot(33)) {
    // SetAnimation takes the record's number, not its address, so the number is found by comparing
    // addresses. The search stops at 255, the largest value that fits the byte passed on.
    int32_t number = 0;
    while (number < 255 && m_pModel->GetAdbRecord(number) != rest) ++number;
    // The clock is widened to 64 bits before the multiplication, so the product cannot wrap in 32
    // bits. A reading of 10240 ms gives frame 150.
    const int32_t now = int32_t(uint64_t(m_pOwner->Host().Now()) * 15 / 1024);
    m_pModel->SetAnimation(CUnitClientSpecific::kNoAnimation, uint8_t(number), now - RandomInt(g_IsaacState, 0, 50), 0);
    if (look) look->RestartAnimationChannel(float(now - 1));
  }
  m_pModel->RecalcCombatValues(party.m_Personages.front().params);
}

// Fits the scroll range to the number of entries and pulls the top row back inside it. With three
// more heroes than rows the range is 3 and the top may be 0 to 3; when all of them fit, both are
// 0. Call it whenever entries are added or removed.
void CI3DScreenChoosePers::RefreshList() {
  const int32_t count = int32_t(m_Heroes.m_Entries.size());
  const int32_t range = count < kRows + 1 ? 0 : count - kRows;
  m_pHeroListBar->SetRange(range);
  if (range == 0) m_HeroListTop = 0;
  m_HeroListTop = std::clamp(m_HeroListTop, 0, range);
}

void CI3DScreenChoosePers::RedrawHeroList() {
  if (!m_pListSurface) return;
  m_pListSurface->Clear();
  // The bar is hidden before the rows are drawn, so it stays away when the selected hero has been
  // scrolled out of view.
  if (m_Numbered.size() > size_t(kSelectionBar) && m_Numbered[kSelectionBar]) m_Numbered[kSelectionBar]->m_Visible = 0;
  if (m_Mode != kModeList) return;
  for (int k = 0; k < kRows; ++k) {
    const size_t index = size_t(m_HeroListTop + k);
    if (index >= m_Heroes.m_Entries.size()) break;
    const CParty& party = m_Heroes.m_Entries[index]->party;
    // An entry without a personage still takes up its row, with an empty name, so row numbers and
    // entry indexes stay in step.
    const CString name = party.m_Personages.empty() ? CString() : party.m_Personages.front().displayName;
    // Row k has its text at 13 + 24k on the surface, which is 253 + 24k in the layout. That lies
    // within the row's hotspot, from 250 + 24k to 274 + 24k, which the selection bar covers from
    // top to bottom.
    m_pListSurface->DrawText(name.c_str(), {12, 13 + 24 * k, 265, 33 + 24 * k}, 1, kRowColour, kRowFormat, true);
    if (int32_t(index) == m_SelectedHero) ShowSelectionBar(240, float(262 + 24 * k), 130, 12);
  }
}

// Unlike RedrawHeroList this does not look at the mode. It clears the side panel and takes over
// the shared selection bar, so callers must make sure that the appearance mode is on or being
// entered.
void CI3DScreenChoosePers::RedrawVoiceList() {
  if (!m_pSidePanel) return;
  m_pSidePanel->Clear();
  if (m_Numbered.size() > size_t(kSelectionBar) && m_Numbered[kSelectionBar]) m_Numbered[kSelectionBar]->m_Visible = 0;
  m_pSidePanel->DrawText(Text("lmp_voices").c_str(), {10, 5, 190, 20}, 0, kWhite, plat::kTextCenter, true);
  for (int k = 0; k < kVoiceRows; ++k) {
    const size_t index = size_t(m_VoiceListTop + k);
    if (index >= m_pVoices->size()) break;
    m_pSidePanel->DrawText((*m_pVoices)[index].second.c_str(), {20, 25 + 15 * k, 175, 40 + 15 * k}, 0, kRowColour,
                           kRowFormat, true);
    // For row 2 the centre is 362.5 and the half height 7.5, so the bar covers 355 to 370, the
    // height of that row's hotspot.
    if (int32_t(index) == m_SelectedVoice) ShowSelectionBar(97.5f, 332.5f + 15.0f * float(k), 82.5f, 7.5f);
  }
}

// Moves by lines or pages in whichever list the mode shows. Steps past either end stop at the
// first or last entry.
void CI3DScreenChoosePers::MoveSelection(int32_t step) {
  if (m_Mode == kModeAppearance) {
    ChooseVoice(m_SelectedVoice + step);
    return;
  }
  if (m_Mode != kModeList || m_Heroes.m_Entries.empty()) return;
  const int32_t index = std::clamp(m_SelectedHero + step, 0, int32_t(m_Heroes.m_Entries.size()) - 1);
  // Scrolls just far enough: one row below the visible part raises the top by one, and a row above
  // it becomes the new top.
  if (index >= m_HeroListTop + kRows) m_HeroListTop = index - (kRows - 1);
  if (index < m_HeroListTop) m_HeroListTop = index;
  m_pHeroListBar->SetPosition(m_HeroListTop);
  SelectHero(index);
}

// ---------------------------------------------------------------------------
// Faces and voices

void CI3DScreenChoosePers::OnFaceClicked(const char* prototypeName) {
  if (!prototypeName) return;
  // These starting values hold when there is no hero to take them from. Otherwise a change of face
  // keeps the strength, dexterity, intelligence and third shape value already set, and they must
  // be read before the party is cleared below.
  float kept[3] = {25.0f, 25.0f, 25.0f};
  float shape = 0.7f;
  if (const CPersonage* hero = GetCurrentPersonage()) {
    kept[0] = hero->params.strengthBase;
    kept[1] = hero->params.dexterityBase;
    kept[2] = hero->params.intelligenceBase;
    shape = hero->visual[2];
  }
  // The figure holds the party's items, so it goes before the party is emptied.
  RemoveModel();
  CParty& party = Party();
  party.Clear(true);
  CPersonage* hero = party.AddPersonage("Hero", prototypeName, prototypeName);
  party.ApplyHeroTemplate(*hero);
  // In the list mode the personage read above is a finished hero from the list, whose values must
  // not pass to a new one. The starting values are therefore put back.
  if (m_Mode == kModeList) std::fill(kept, kept + 3, 25.0f), shape = 0.7f;
  SUnitParams& p = hero->params;
  p.strengthBase = p.strength = kept[0];
  p.dexterityBase = p.dexterity = kept[1];
  p.intelligenceBase = p.intelligence = kept[2];
  hero->visual[2] = shape;

  // A strip that does not contain the prototype gets -1, so a choice in one strip removes the mark
  // in the other.
  auto select = [prototypeName](CI3DObjectInventoryFaces* faces, const CStringArray& names) {
    if (!faces) return;
    const auto it = std::find(names.begin(), names.end(), CString(prototypeName));
    faces->m_Selected = it == names.end() ? -1 : int32_t(it - names.begin());
  };
  select(m_pMaleFaces, m_MalePrototypes);
  select(m_pFemaleFaces, m_FemalePrototypes);
  // The earlier choices belonged to the hero that was just cleared, so new ones are taken from the
  // template's items.
  SetChosenItems();

  CreateModel(false);
  m_pHeroSheet->SetPersonage(0, nullptr);
  m_pPerks->BuildRows();
  m_pPerks->SetPersonage(0);
  m_PrototypeName = prototypeName;
  // The voices follow the list that contains the face; a prototype that is not among the women
  // gets the men's voices.
  const bool female =
      std::find(m_FemalePrototypes.begin(), m_FemalePrototypes.end(), m_PrototypeName) != m_FemalePrototypes.end();
  m_pVoices = female ? &m_FemaleVoices : &m_MaleVoices;
  m_SelectedVoice = m_VoiceListTop = 0;
  // The voice is kept in basePrototypeName, the field ChooseVoice also writes, and a new face
  // starts with the first voice of its list.
  if (!m_pVoices->empty()) hero->basePrototypeName = m_pVoices->front().first;
  const int32_t count = int32_t(m_pVoices->size());
  m_pVoiceListBar->SetRange(count < kVoiceRows + 1 ? 0 : count - kVoiceRows);
  m_pVoiceListBar->SetPosition(0);
  if (m_Mode == kModeAppearance) RedrawVoiceList();
}

// Chooses the first weapon, quick item and spell of the hero, with null for an empty list, and
// marks them in the slot widgets. Run it again whenever those lists are replaced.
void CI3DScreenChoosePers::SetChosenItems() {
  CPersonage* hero = GetCurrentPersonage();
  m_pChosenWeapon = hero ? FirstOf(hero->weapons) : nullptr;
  m_pChosenQuickItem = hero ? FirstOf(hero->quickItems) : nullptr;
  m_pChosenSpell = hero ? FirstOf(hero->spells) : nullptr;
  if (m_pQuickSlots) {
    m_pQuickSlots->SetUnitActiveItem(m_pChosenWeapon);
    m_pQuickSlots->FindItemSlot(m_pChosenQuickItem);
  }
  if (m_pSpellSlots) m_pSpellSlots->FindSpellSlot(m_pChosenSpell);
}

// Selects a voice, scrolls it into view, stores it in the hero and plays a sample. The index may
// lie outside the list and is brought to the nearest end. If no suitable phrase is found, the
// choice stands and nothing is heard.
void CI3DScreenChoosePers::ChooseVoice(int32_t index) {
  if (m_pVoices->empty()) return;
  m_SelectedVoice = std::clamp(index, 0, int32_t(m_pVoices->size()) - 1);
  if (m_SelectedVoice >= m_VoiceListTop + kVoiceRows) m_VoiceListTop = m_SelectedVoice - (kVoiceRows - 1);
  if (m_SelectedVoice < m_VoiceListTop) m_VoiceListTop = m_SelectedVoice;
  m_pVoiceListBar->SetPosition(m_VoiceListTop);
  const CString& voice = (*m_pVoices)[size_t(m_SelectedVoice)].first;
  if (CPersonage* hero = GetCurrentPersonage()) hero->basePrototypeName = voice;
  RedrawVoiceList();
  // The previous sample is stopped first, so that samples do not overlap while the player runs
  // through the list.
  if (m_VoiceSound >= 0) StopInterfaceSound(m_VoiceSound);
  m_VoiceSound = -1;
  const SAckRecord* record = g_ackDatabase.FindUnitPhrases(voice.c_str());
  if (!record) return;
  const auto list = record->lists.find(CAckDatabase::kMaskedTag);
  if (list == record->lists.end()) return;
  std::vector<const SAckEntry*> phrases;
  for (const SAckEntry& entry : list->second)
    if (!entry.soundName.empty() && (uint32_t(entry.mask) & kVoiceFlags) == kVoiceFlags) phrases.push_back(&entry);
  if (phrases.empty()) return;
  const int32_t count = int32_t(phrases.size());
  const int32_t roll = g_WorldClient.CrtRandom();
  // A roll equal to kCrtRandMax would give count itself, one past the end, and the remainder turns
  // it into 0. With 4 phrases, half of kCrtRandMax gives about index 2.
  const int32_t first = int32_t(int64_t(count) * roll / plat::kCrtRandMax % count);
  // Goes round the phrases from the rolled one until a sound starts: with 4 phrases and a first
  // index of 3 the order is 3, 0, 1, 2.
  for (int32_t i = 0; i < count && m_VoiceSound < 0; ++i) {
    const int handle = PlayInterfaceSound(phrases[size_t((first + i) % count)]->soundName.c_str(), false);
    if (handle >= 0) m_VoiceSound = handle;
  }
}

// ---------------------------------------------------------------------------
// Menu lines

void CI3DScreenChoosePers::NewHero() {
  // This has to come before SetMode: OnFaceClicked resets the statistics to their starting values
  // only while the mode is still the list.
  if (!m_MalePrototypes.empty()) OnFaceClicked(m_MalePrototypes.front().c_str());
  m_pHeroSheet->SetPersonage(0, "");
  if (m_pListSurface) m_pListSurface->Clear();
  m_ModelAngle = 0;
  SetMode(kModeAppearance);
  m_pNameBox->SetText("");
}

// Only the part after the bar can be edited. "Ann | Red" puts "Red" in the box and keeps "Ann" as
// the base for FinishRename. While the box is active, clicks are ignored and keys go to it.
void CI3DScreenChoosePers::StartRename() {
  if (m_SelectedHero < 0) return;
  const CPersonage* hero = GetCurrentPersonage();
  const CString name = hero ? hero->displayName : CString();
  const size_t bar = name.find('|');
  const CString custom = bar == CString::npos ? CString() : Trimmed(name.substr(bar + 1));
  m_RenameBase = HeroNameBase(name);
  m_pRenameBox->SetVisible(1, true);
  m_pRenameBox->SetActive(true);
  m_pRenameBox->SetText(custom.c_str());
  m_pRenameLabel->SetVisible(true, false);
  m_pRenameLabel->Clear();
  // The whole label, (425,110)-(555,126) on the screen: the text ends where the box begins.
  m_pRenameLabel->DrawText((m_RenameBase + " | ").c_str(), {0, 0, 130, 16}, 1, kRowColour,
                           plat::kTextRight | plat::kTextNoPrefix, true);
}

// Names on disk and names in the list are both gathered, so that a new number clashes with
// neither. A name found in both places does no harm, because NextHeroFileName looks only at the
// highest number.
CStringArray CI3DScreenChoosePers::FileNames() const {
  CStringArray names;
  for (const plat::FileEntry& file : plat::ListFiles(m_Heroes.m_Folder + "*.mp"))
    if (!file.isFolder) names.push_back(file.name);
  for (const auto& entry : m_Heroes.m_Entries) names.push_back(entry->fileName);
  return names;
}

// Writes an entry to its file. A name counts as numbered when there is at least one character
// before the last dot and all of those are digits: "12.mp" is saved in place, while "Ann.mp" moves
// to the next free number.
void CI3DScreenChoosePers::SaveEntry(SPartyFileEntry& entry) {
  const size_t dot = entry.fileName.rfind('.');
  const bool numbered = dot != CString::npos && dot > 0 &&
                        std::all_of(entry.fileName.begin(), entry.fileName.begin() + std::ptrdiff_t(dot),
                                    [](char c) { return c >= '0' && c <= '9'; });
  if (numbered) {
    entry.party.SaveToFile(m_Heroes.m_Folder, entry.fileName);
    return;
  }
  // A file of a name the game does not write moves to a numbered one; the
  // old file goes only once the new one is written.
  const CString old = entry.fileName;
  const CString fresh = NextHeroFileName(FileNames());
  // If writing fails, the entry keeps its old name and the old file is left where it is.
  if (!entry.party.SaveToFile(m_Heroes.m_Folder, fresh)) return;
  plat::DeleteFile(m_Heroes.m_Folder + old);
  entry.fileName = fresh;
  // The session remembers the selected hero by file name, so it has to follow the move.
  if (g_GameSession.m_NetworkHeroFile == old) g_GameSession.m_NetworkHeroFile = fresh;
}

// The box is put away whether or not the name is accepted, since an active box blocks clicks.
// Accepting an empty box removes the custom part of the name.
void CI3DScreenChoosePers::FinishRename(bool accept) {
  m_pRenameBox->SetVisible(0, true);
  m_pRenameBox->SetActive(false);
  m_pRenameLabel->SetVisible(false, false);
  if (!accept || m_SelectedHero < 0 || size_t(m_SelectedHero) >= m_Heroes.m_Entries.size()) {
    RedrawHeroList();
    return;
  }
  SPartyFileEntry& entry = *m_Heroes.m_Entries[size_t(m_SelectedHero)];
  if (!entry.party.m_Personages.empty())
    entry.party.m_Personages.front().displayName = RenamedHero(m_RenameBase, m_pRenameBox->m_Text);
  SaveEntry(entry);
  // The entry was edited directly, so it is selected again to bring the new name into the party
  // and redraw the list.
  SelectHero(m_SelectedHero);
}

void CI3DScreenChoosePers::AskDelete() {
  // Nothing is deleted here. The answer arrives in OnChildClosed as kDeleteBoxBase plus the
  // button's number.
  if (m_SelectedHero < 0) return;
  m_pOwner->PushScreen(new CI3DScreenMessageBox(m_pOwner, "lmp_deletepers", "lmp_deletepers_msg", kDeleteBoxBase,
                                                CI3DScreenMessageBox::kOkButton | CI3DScreenMessageBox::kCancelButton,
                                                plat::kTextCenter),
                       true, true);
}

void CI3DScreenChoosePers::Redress() {
  // The pushed screen gets no hero as an argument. OnChildClosed takes the party as it stands
  // afterwards and writes it to the selected entry.
  if (m_SelectedHero < 0) return;
  if (CI3DScreen* camp = g_MakeRedressCampScreen(m_pOwner)) m_pOwner->PushScreen(camp, false, true);
}

void CI3DScreenChoosePers::OnChildClosed(int result) {
  if (result == kDeleteBoxBase + CI3DScreenMessageBox::kOk && m_SelectedHero >= 0 &&
      size_t(m_SelectedHero) < m_Heroes.m_Entries.size()) {
    const CString file = m_Heroes.m_Entries[size_t(m_SelectedHero)]->fileName;
    plat::DeleteFile(m_Heroes.m_Folder + file);
    m_Heroes.m_Entries.erase(m_Heroes.m_Entries.begin() + m_SelectedHero);
    // The selection passes to the entry that moved into the gap, or to the new last one. Deleting
    // index 2 of three heroes selects 1, and deleting the only hero gives -1.
    m_SelectedHero = std::min(m_SelectedHero, int32_t(m_Heroes.m_Entries.size()) - 1);
    RefreshList();
    // This must run before the copy below: it loads the newly selected hero into the party, which
    // would otherwise still hold the deleted hero and overwrite its neighbour's entry.
    SelectHero(m_SelectedHero);
  }
  // The party is written back for every result, a cancelled box included, so changes made on a
  // pushed screen are kept however it was closed.
  if (m_SelectedHero >= 0 && size_t(m_SelectedHero) < m_Heroes.m_Entries.size()) {
    SPartyFileEntry& entry = *m_Heroes.m_Entries[size_t(m_SelectedHero)];
    entry.party.CopyFrom(Party());
    SaveEntry(entry);
  }
  SetMode(kModeList);
}

// ---------------------------------------------------------------------------
// Making a hero

CString CI3DScreenChoosePers::DescribeForScript() {
  CString about = "mode " + std::to_string(m_Mode) + " heroes " + std::to_string(m_Heroes.m_Entries.size()) +
                  " selected " + std::to_string(m_SelectedHero);
  if (const CPersonage* hero = GetCurrentPersonage()) {
    const SUnitParams& p = hero->params;
    // The index is tested against the current voice list, and a dash stands in when there is no
    // such voice.
    const CString voice = m_pVoices && m_SelectedVoice >= 0 && size_t(m_SelectedVoice) < m_pVoices->size()
                              ? (*m_pVoices)[size_t(m_SelectedVoice)].first
                              : CString("-");
    about += "; hero " + (hero->displayName.empty() ? CString("-") : hero->displayName) + " prototype " +
             hero->prototypeName + " voice " + voice + " stats " + std::to_string(plat::TruncToInt(p.strengthBase)) +
             " " + std::to_string(plat::TruncToInt(p.dexterityBase)) + " " +
             std::to_string(plat::TruncToInt(p.intelligenceBase)) + "; weapons " +
             DescribeItemsForScript(hero->weapons) + "; quick " + DescribeItemsForScript(hero->quickItems) +
             "; spells " + DescribeItemsForScript(hero->spells);
  }
  auto chosen = [](const CItem* item) {
    const CString key = item ? item->GetTextKey() : CString();
    return key.empty() ? CString("-") : key;
  };
  if (m_Mode == kModeEquipment)
    about +=
        "; chosen " + chosen(m_pChosenWeapon) + " / " + chosen(m_pChosenQuickItem) + " / " + chosen(m_pChosenSpell);
  about += "; list";
  // The separator changes after the first name, giving "; list Ann, Bob". An entry without a
  // personage is printed as a question mark.
  const char* separator = " ";
  for (const auto& entry : m_Heroes.m_Entries) {
    const CString name = entry->party.m_Personages.empty() ? CString("?") : entry->party.m_Personages[0].displayName;
    about += separator + name;
    separator = ", ";
  }
  return about;
}

// True when a name has been typed and the three statistics add up to exactly kStatSum. Each value
// is cut to a whole number before adding, so three times 25.6 counts as 75 and not 76.
bool CI3DScreenChoosePers::StatisticsComplete() {
  const CPersonage* hero = GetCurrentPersonage();
  if (!hero || m_pNameBox->m_Text.empty()) return false;
  const SUnitParams& p = hero->params;
  return plat::TruncToInt(p.strengthBase) + plat::TruncToInt(p.dexterityBase) + plat::TruncToInt(p.intelligenceBase) ==
         kStatSum;
}

bool CI3DScreenChoosePers::AcceptAppearance() {
  if (!StatisticsComplete()) {
    PlayInterfaceSound(kCancelSound, false);
    return false;
  }
  PlayInterfaceSound(kOkSound, false);
  SetChosenItems();
  // Needs no null test, because StatisticsComplete has already failed if there is no hero.
  CPersonage* hero = GetCurrentPersonage();
  // Until this step the name exists only in the name box. Storing it lets the way back from the
  // equipment fill the box again.
  hero->displayName = m_pNameBox->m_Text;
  m_pHeroSheet->SetPersonage(0, hero->displayName.c_str());
  RefreshFigure();
  SetMode(kModeEquipment);
  return true;
}

void CI3DScreenChoosePers::ResetCreation() {
  PlayInterfaceSound(kCancelSound, false);
  if (!m_MalePrototypes.empty()) OnFaceClicked(m_MalePrototypes.front().c_str());
  // OnFaceClicked carries the current statistics over to the new hero in the appearance mode, so
  // they are set back here by hand. The figure was built before that, hence the refresh at the
  // end.
  if (CPersonage* hero = GetCurrentPersonage()) {
    SUnitParams& p = hero->params;
    p.strengthBase = p.strength = p.dexterityBase = p.dexterity = p.intelligenceBase = p.intelligence = 25.0f;
    hero->visual[2] = 0.7f;
  }
  m_pNameBox->SetText("");
  m_pHeroSheet->SetPersonage(0, "");
  RefreshFigure();
}

void CI3DScreenChoosePers::RevertRaises() {
  m_pPerks->Refresh(false, false);
  // The choice also returns to the first item of each list, so selections made in the equipment
  // step are lost.
  SetChosenItems();
}

// Tests the hero's skill in the spell's school against its complexity, and the hero's mana against
// its cost. An item without a spell or a spell without a prototype fails.
bool CI3DScreenChoosePers::CanLearn(const CPersonage& hero, const CItem* scroll) const {
  CSpell* spell = scroll ? scroll->GetSpell() : nullptr;
  const SSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
  if (!prototype) return false;
  const SUnitParams& p = hero.params;
  const int32_t skill = plat::TruncToInt(p.GetSkill(prototype->school));
  const float ratio = p.LevelRatio();
  // Maximum mana is divided by the level ratio: 60 at a ratio of 1.5 counts as 40, and a cost of
  // 40.8, cut to 40, still passes. A ratio of zero or less counts as no mana and avoids the
  // division.
  const int32_t mana = ratio > 0 ? plat::TruncToInt(p.MaxMana() / ratio) : 0;
  return skill >= spell->m_Complexity && mana >= plat::TruncToInt(spell->m_ManaCost);
}

// Restricts spell scrolls alone: one that carries a spell moves only if the current hero can learn
// it. The panel number plays no part.
bool CI3DScreenChoosePers::CanMove(CItem* item, int32_t) {
  if (!IsSpellScrollItem(item) || !item->GetSpell()) return true;
  const CPersonage* hero = GetCurrentPersonage();
  return hero && CanLearn(*hero, item);
}

void CI3DScreenChoosePers::FinishHero() {
  PlayInterfaceSound(kOkSound, false);
  CParty& party = Party();
  CPersonage* hero = GetCurrentPersonage();
  if (!hero) return;
  // The hero keeps at most one item of each kind, the ones marked in the slots, and the others are
  // removed from it.
  KeepOnly(hero->weapons, m_pChosenWeapon);
  KeepOnly(hero->quickItems, m_pChosenQuickItem);
  KeepOnly(hero->spells, m_pChosenSpell);
  // No more than one weapon is left, so the active index is either 0 or -1 for none.
  hero->activeQuickItem = hero->weapons.empty() ? -1 : 0;
  if (!hero->spells.empty() && !CanLearn(*hero, hero->spells.front().Get())) {
    // This local pointer keeps the spell alive between its removal from the hero and its arrival
    // among the party's items.
    CSmartPtr<CItem> spell = hero->spells.front();
    hero->RemoveFromList4(spell.Get());
    party.AddItem(spell.Get(), true, true);
  }
  m_pPerks->Refresh(true, false);
  if (m_Heroes.m_Entries.size() >= CPartyFileList::kMaxEntries) return;
  auto entry = std::make_unique<SPartyFileEntry>();
  entry->fileName = NextHeroFileName(FileNames());
  // The copy is taken once items and perks are settled, as later changes to the party would not
  // reach this entry.
  entry->party.CopyFrom(party);
  entry->party.SaveToFile(m_Heroes.m_Folder, entry->fileName);
  m_Heroes.m_Entries.push_back(std::move(entry));
  m_SelectedHero = int32_t(m_Heroes.m_Entries.size()) - 1;
  RefreshList();
  // The new hero stands at the end of the list, so the top is moved to bring its row into view
  // before the list is shown.
  if (m_SelectedHero >= m_HeroListTop + kRows) m_HeroListTop = m_SelectedHero - (kRows - 1);
  SetMode(kModeList);
}

// ---------------------------------------------------------------------------
// Continue and back

void CI3DScreenChoosePers::Continue() {
  PlayInterfaceSound(kOkSound, false);
  if (m_SelectedHero >= 0) {
    // The entries are saved before the connection screen opens. Without a selected hero the player
    // gets a message box and stays here.
    m_Heroes.SaveAll();
    if (CI3DScreen* connection = g_MakeConnectionScreen(m_pOwner)) m_pOwner->PushScreen(connection, true, true);
    return;
  }
  m_pOwner->PushScreen(new CI3DScreenMessageBox(m_pOwner, "lmp_no_pers", "lmp_no_pers_msg", kNoHeroBoxBase,
                                                CI3DScreenMessageBox::kOkButton, plat::kTextCenter),
                       true, true);
}

void CI3DScreenChoosePers::Back() {
  m_pOwner->ShowScreenMessage(Text("reserved_04").c_str());
  PlayInterfaceSound(kCancelSound, false);
  // The network is closed and the database switched back before the screen asks to be popped.
  g_GameSession.CloseNetwork();
  g_GameSession.SelectDatabase(false);
  m_pOwner->RequestPop(0);
}

void CI3DScreenChoosePers::Close() {
  m_Heroes.SaveAll();
  RemoveModel();
  if (m_pInfo) m_pInfo->SetItem(nullptr);
}

// ---------------------------------------------------------------------------
// Input

void CI3DScreenChoosePers::OnLButtonDown(uint32_t keys, int x, int y) {
  m_ShownHelp.clear();
  // A rename takes no clicks: only Enter or Escape end it.
  if (m_pRenameBox && m_pRenameBox->m_Active) return;
  // The base class passes the click on first, and a set flag afterwards means it was taken.
  // Without the reset, an old value would block the hotspots below.
  m_Handled = 0;
  CI3DScreen::OnLButtonDown(keys, x, y);
  if (m_Handled) return;
  const int h = HotspotAt(x, y);
  if (h < 0) return;
  // The two turning buttons work in the modes that show the figure. Capturing the mouse brings the
  // release to this screen even if the cursor has left the button, so the turning stops.
  if ((h == 2 || h == 3) && (m_Mode == kModeList || m_Mode == kModeAppearance)) {
    PlayInterfaceSound("buttons\\camp\\move.wav", false);
    m_ModelTurn = h == 2 ? 1 : 2;
    m_pOwner->m_pCaptured = this;
    return;
  }
  if (m_Mode == kModeList) {
    if (h >= 5 && h <= 8) PlayInterfaceSound(kSelectSound, false);
    switch (h) {
      case 0: Back(); return;
      case 1: Continue(); return;
      case 5: NewHero(); return;
      case 6: StartRename(); return;
      case 7: AskDelete(); return;
      case 8: Redress(); return;
      default: break;
    }
    // Rows start at hotspot 9: with the top at 3, hotspot 11 is entry 5. A click on a row below
    // the last entry does nothing.
    if (h >= 9 && size_t(m_HeroListTop + h - 9) < m_Heroes.m_Entries.size()) {
      PlayInterfaceSound(kSelectSound, false);
      SelectHero(m_HeroListTop + h - 9);
    }
    return;
  }
  if (m_Mode == kModeAppearance) {
    if (h == 0) {
      PlayInterfaceSound(kCancelSound, false);
      SetMode(kModeList);
    } else if (h == 1) {
      AcceptAppearance();
    } else if (h == 4) {
      ResetCreation();
    } else if (h >= 9) {
      // An index past the end is allowed here, since ChooseVoice clamps it; a click below the last
      // voice selects that last voice.
      ChooseVoice(m_VoiceListTop + h - 9);
    }
    return;
  }
  if (m_Mode == kModeEquipment) {
    if (h == 0) {
      PlayInterfaceSound(kCancelSound, false);
      RevertRaises();
      m_pHeroSheet->SetPersonage(0, "");
      SetMode(kModeAppearance);
      // The box is filled from the name that AcceptAppearance stored, so a player who steps back
      // does not have to type it again.
      if (const CPersonage* hero = GetCurrentPersonage()) m_pNameBox->SetText(hero->displayName.c_str());
    } else if (h == 1) {
      FinishHero();
    } else if (h == 4) {
      PlayInterfaceSound(kCancelSound, false);
      RevertRaises();
    }
  }
}

void CI3DScreenChoosePers::OnLButtonUp(uint32_t keys, int x, int y) {
  if (m_ModelTurn) {
    m_ModelTurn = 0;
    // The capture is released only if it is still held by this screen, so another holder is not
    // disturbed.
    if (m_pOwner->m_pCaptured == this) m_pOwner->m_pCaptured = nullptr;
    return;
  }
  CI3DScreen::OnLButtonUp(keys, x, y);
}

void CI3DScreenChoosePers::OnKeyDown(int key, int repeat, int flags) {
  m_ShownHelp.clear();
  // While a rename is active its box gets the keys ahead of everything else, and just Enter and
  // Escape end it.
  if (m_pRenameBox && m_pRenameBox->m_Active) {
    if (key == kKeyEnter || key == kKeyEscape) {
      FinishRename(key == kKeyEnter);
      m_Handled = 1;
      return;
    }
    m_pRenameBox->OnKeyDown(key, repeat, flags);
    return;
  }
  m_Handled = 0;
  CI3DScreen::OnKeyDown(key, repeat, flags);
  if (m_Handled) return;
  // A page is as many lines as the visible list has rows, which differs between voices and heroes.
  const int32_t page = m_Mode == kModeAppearance ? kVoiceRows : kRows;
  const bool moves = key == kKeyUp || key == kKeyDown || key == kKeyPageUp || key == kKeyPageDown;
  // The equipment step has no list to move in: those keys are left to others.
  if (moves && m_Mode == kModeEquipment) return;
  switch (key) {
    case kKeyUp: MoveSelection(-1); break;
    case kKeyDown: MoveSelection(1); break;
    case kKeyPageUp: MoveSelection(-page); break;
    case kKeyPageDown: MoveSelection(page); break;
    case kKeyEnter:
      // One step a key: the appearance accepted waits in the equipment.
      if (m_Mode == kModeList)
        Continue();
      else if (m_Mode == kModeAppearance)
        AcceptAppearance();
      else if (m_Mode == kModeEquipment)
        FinishHero();
      break;
    case kKeyEscape:
      // Escape goes back one step at a time: from equipment to appearance, then to the list, then
      // off the screen.
      if (m_Mode == kModeList) {
        Back();
      } else {
        PlayInterfaceSound(kCancelSound, false);
        if (m_Mode == kModeEquipment) {
          RevertRaises();
          m_pHeroSheet->SetPersonage(0, "");
          SetMode(kModeAppearance);
          if (const CPersonage* hero = GetCurrentPersonage()) m_pNameBox->SetText(hero->displayName.c_str());
        } else {
          SetMode(kModeList);
        }
      }
      break;
    // Other keys return before the flag is set, so they remain unhandled.
    default: return;
  }
  // Voices get no selection sound, because ChooseVoice plays a sample of its own.
  if (moves && m_Mode == kModeList) PlayInterfaceSound(kSelectSound, false);
  m_Handled = 1;
}

void CI3DScreenChoosePers::OnItemClicked(CItem* item, int32_t panel) {
  if (m_Mode != kModeEquipment || panel != kPanelEquipment || !item) return;
  CPersonage* hero = GetCurrentPersonage();
  if (!hero) return;
  // Items are matched by pointer to learn which of the hero's three lists holds the clicked one.
  // The click only marks it as chosen; FinishHero later removes the rest. An item found in none of
  // the lists changes nothing.
  auto holds = [item](const CItemList& list) {
    return std::any_of(list.begin(), list.end(), [item](const CSmartPtr<CItem>& each) { return each.Get() == item; });
  };
  if (holds(hero->weapons))
    m_pChosenWeapon = item;
  else if (holds(hero->quickItems))
    m_pChosenQuickItem = item;
  else if (holds(hero->spells))
    m_pChosenSpell = item;
  else
    return;
  PlayInterfaceSound(kOkSound, false);
  m_pQuickSlots->SetUnitActiveItem(m_pChosenWeapon);
  m_pQuickSlots->FindItemSlot(m_pChosenQuickItem);
  m_pSpellSlots->FindSpellSlot(m_pChosenSpell);
}

// ---------------------------------------------------------------------------
// Frame

void CI3DScreenChoosePers::RefreshFigure() {
  CPersonage* hero = GetCurrentPersonage();
  if (m_pModel && hero) {
    hero->params.ResetBodyPartStates();
    // The first two shape values are worked out by BodyShape from the hero's parameters, while the
    // third is taken as stored. The existing figure is adjusted, so a changed statistic needs no
    // new model.
    float shape[3] = {0, 0, hero->visual[2]};
    hero->params.BodyShape(shape[0], shape[1]);
    m_pModel->SetVisualParams(shape);
    m_pModel->RecalcCombatValues(hero->params);
  }
  if (m_pHeroSheet) m_pHeroSheet->Redraw();
}

// Adds up the three chosen items and the worn armour. Items that are not chosen are left out
// because FinishHero will not keep them. Empty armour slots are skipped.
float CI3DScreenChoosePers::GetEquipmentWeight() {
  float weight = 0;
  for (const CItem* item : {m_pChosenWeapon, m_pChosenQuickItem, m_pChosenSpell})
    if (item) weight += item->m_Weight;
  if (const CPersonage* hero = GetCurrentPersonage())
    for (const auto& armour : hero->equipment)
      if (armour) weight += armour->m_Weight;
  return weight;
}

void CI3DScreenChoosePers::Update() {
  CI3DScreen::Update();
  if (m_ModelTurn) {
    const float step = GetTimeSeconds() * 2.0f * (m_ModelTurn == 1 ? 1.0f : -1.0f);
    // The remainder keeps the angle within one full turn in either direction: 6.2 plus 0.2 becomes
    // about 0.117. Turning the other way gives negative angles.
    m_ModelAngle = std::fmod(m_ModelAngle + step, kTwoPi);
  }
  int position = 0;
  if (m_pHeroListBar && m_pHeroListBar->GetChangedPosition(position)) {
    // Scrolling moves the visible part and leaves the selected hero as it was, even when its row
    // goes out of view.
    m_HeroListTop = position;
    RedrawHeroList();
  }
  if (m_pVoiceListBar && m_pVoiceListBar->GetChangedPosition(position)) {
    m_VoiceListTop = position;
    // The mode is tested here because RedrawVoiceList does not test it, and the side panel belongs
    // to other text in the equipment mode.
    if (m_Mode == kModeAppearance) RedrawVoiceList();
  }
  if (m_Mode == kModeAppearance && m_Numbered.size() > size_t(kRightButton) && m_Numbered[kRightButton]) {
    // Checked on each update, so the button that goes on brightens as soon as the name and
    // statistics are complete and dims again when they are not.
    const float b = StatisticsComplete() ? 1.0f : 0.5f;
    m_Numbered[kRightButton]->SetColour(b, b, b);
  }
}

bool CI3DScreenChoosePers::Draw() {
  if (m_Mode == kModeEquipment && m_pSidePanel) {
    // In this mode the panel shows experience figures in place of the voices, and it is redrawn
    // every frame so that a pending raise shows at once.
    m_pSidePanel->Clear();
    char line[256];
    std::snprintf(line, sizeof line, "%s %d", Text("camp_current_exp").c_str(), int(m_pPerks->SnapshotExperience()));
    m_pSidePanel->DrawText(line, {0, 110, 200, 130}, 1, kWhite, plat::kTextCenter, true);
    m_pSidePanel->DrawText(Text("camp_level_up").c_str(), {0, 130, 200, 150}, 1, kWhite, plat::kTextCenter, true);
    // The cost is shown as a change with its sign: a cost of 120 prints "-120", and no cost prints
    // "+0".
    std::snprintf(line, sizeof line, "%+d", int(-m_pPerks->PendingCost()));
    m_pSidePanel->DrawText(line, {0, 150, 200, 170}, 1, kWhite, plat::kTextCenter, true);
  }
  // The widgets take screen points, as their clicks do.
  const SI3DPoint cursor{m_pOwner->m_CursorX, m_pOwner->m_CursorY};
  int32_t area = 0;
  CItem* hovered = nullptr;
  // The quick slots are asked first, and the spell slots only if those gave neither an item nor a
  // help area. Hidden widgets are not asked.
  if (m_pQuickSlots && m_pQuickSlots->m_Visible) hovered = m_pQuickSlots->ItemAt(cursor.x, cursor.y, area);
  if (!hovered && !area && m_pSpellSlots && m_pSpellSlots->m_Visible)
    hovered = m_pSpellSlots->ItemAt(cursor.x, cursor.y, area);
  m_pHoveredItem = hovered;
  // The panel is written again only when what it explains changed: a held
  // raise changes the values under the cursor as well.
  if (m_pPerks->m_HeldRow >= 0 || m_pHeroSheet->m_HeldButton >= 0) m_ShownHelp.clear();
  if (hovered) {
    m_pInfo->SetItem(hovered);
    // This word differs from the "help" and "stat" keys below, so the panel is written again once
    // the cursor leaves the item.
    m_ShownHelp = "item";
  } else if (area) {
    const CString shown = "help " + std::to_string(area);
    if (shown != m_ShownHelp) m_pInfo->ShowHelp(area);
    m_ShownHelp = shown;
  } else {
    // A negative type means nothing was found. Perks are tried first, then the hero sheet, then
    // the voice rows.
    SStatHover hover;
    if (m_pPerks->m_Visible) hover = m_pPerks->PerkAt(cursor.x, cursor.y);
    if (hover.type < 0 && m_pHeroSheet->m_Visible) hover = m_pHeroSheet->StatAt(cursor.x, cursor.y);
    if (hover.type < 0 && m_Mode == kModeAppearance) {
      const int h = HotspotAt(cursor.x, cursor.y);
      if (h >= 9 && h <= 19) hover.type = 7, hover.key = "lmp_select_voice";
    }
    char shown[160];
    // The text serves as a key for what the panel shows, so the panel is not rewritten each frame.
    // The key name is cut to 60 characters, which with three numbers fits the buffer.
    std::snprintf(shown, sizeof shown, "stat %d %d %d %.60s", int(hover.type), int(hover.index), int(hover.location),
                  hover.key.c_str());
    // Nothing under the cursor leaves the panel blank.
    if (shown != m_ShownHelp) m_pInfo->ShowStatHelp(hover);
    m_ShownHelp = shown;
  }
  CI3DScreen::Draw();
  // The selection is tested as well as the model, because CreateModel builds a figure even when no
  // hero is selected.
  const bool shown = (m_Mode == kModeList && m_SelectedHero >= 0) || m_Mode == kModeAppearance;
  if (shown && m_pModel) {
    // The model stands in the client world but shows only here.
    m_pModel->m_Flags &= ~kObjNoDraw;
    // The figure stands in the middle of the background: 555 is halfway between 410 and 700 in the
    // list, and 400 halfway between 200 and 600 in the wide form. It is drawn after the base class
    // has drawn the rest.
    DrawPersonage(g_Visualizator, m_pModel, m_ModelAngle, m_Mode == kModeList ? 555.0f : 400.0f, false);
    m_pModel->m_Flags |= kObjNoDraw;
  }
  return true;
}
