// The hero selection over a temporary "mp" folder: the next file name and
// the rename rule, the creation gate, what a finished hero keeps, deleting,
// heroes kept across closing and opening, and a damaged file left alone.
#include <gtest/gtest.h>

#include "interface/HeroSheets.h"
#include "interface/I3DEditBox.h"
#include "interface/InventoryStrip.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "rules/Spell.h"
#include "screens/CampScreen.h"
#include "screens/HeroSelection.h"
#include "screens/MessageBox.h"
#include "rules/SpellDatabase.h"
#include "tests/screens/SessionScreenFixture.h"
#include "tools/SampleContent.h"

namespace {

// Exercises the hero selection against hero files on disk, from the pure naming rules up to whole
// sessions with the screen. The fixture replaces the connection screen with a probe, and its
// helpers open the screen, make a hero through appearance and equipment, and list file names with
// hero names. The tests then drive the screen by direct calls, key codes and clicks, and run a
// Frame where a pushed or popped screen has to settle. Results are checked in the screen's list,
// in the session's current hero and, where saving matters, by loading the file into a separate
// party.
TEST(HeroFileNameTest, OneAboveTheHighestLeadingNumber) {
  struct SCase {
    CStringArray names;
    const char* next;
  } const cases[] = {
      {{}, "1.mp"},
      {{"1.mp", "2.mp", "7.mp"}, "8.mp"},
      {{"3abc.mp", "x.mp"}, "4.mp"},
      {{"99999999999999.mp"}, "2000000001.mp"},
  };
  // Digits at the front count whatever follows them, so "3abc.mp" counts as 3 and gives 4, while
  // "x.mp" counts for nothing. The fourteen nines do not fit an int; they are expected to end at
  // 2000000000, which gives 2000000001.
  for (const SCase& c : cases) EXPECT_EQ(NextHeroFileName(c.names), c.next) << c.names.size();
}

// A suffix of blanks counts as none and leaves the bare base. Otherwise the suffix is trimmed and
// joined to the base with " | ", the mark a later rename splits at.
TEST(HeroFileNameTest, RenameKeepsTheBase) {
  EXPECT_EQ(RenamedHero("Aldo", ""), "Aldo");
  EXPECT_EQ(RenamedHero("Aldo", "   "), "Aldo");
  EXPECT_EQ(RenamedHero("Aldo", " the Red "), "Aldo | the Red");
}

class HeroSelectionTest : public SessionScreenTest {
 protected:
  void SetUp() override {
    SessionScreenTest::SetUp();
    savedConnection = g_MakeConnectionScreen;
    // The factory is a global, so it is saved above and put back in TearDown; otherwise later
    // tests would still get the probe.
    g_MakeConnectionScreen = [](CInterface3D* owner) -> CI3DScreen* {
      return new itest::CProbeScreen(owner, "connection");
    };
  }
  void TearDown() override {
    g_MakeConnectionScreen = savedConnection;
    SessionScreenTest::TearDown();
  }
  CI3DScreenChoosePers* Open() {
    auto* screen = new CI3DScreenChoosePers(g_Interface3D);
    g_Interface3D->PushScreen(screen, false, false);
    return screen;
  }
  // Through both creation steps with the default face and statistics.
  static void Create(CI3DScreenChoosePers* screen, const char* name) {
    // The modes must be passed in this order: a name is needed before the appearance is accepted,
    // and FinishHero follows the equipment step. A failed ASSERT leaves only this helper, so the
    // calling test runs on.
    screen->NewHero();
    ASSERT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeAppearance);
    screen->m_pNameBox->SetText(name);
    ASSERT_TRUE(screen->AcceptAppearance());
    ASSERT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeEquipment);
    screen->FinishHero();
    ASSERT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeList);
  }
  // Gives one string for each entry, such as "6.mp Aldo". The name is that of the party's first
  // personage, so an entry with an empty party must not occur.
  static std::vector<CString> Listed(const CI3DScreenChoosePers& screen) {
    std::vector<CString> out;
    for (const auto& entry : screen.m_Heroes.m_Entries)
      out.push_back(entry->fileName + " " + entry->party.m_Personages.front().displayName);
    return out;
  }
  // Nothing is put between the two parts, so the work path has to end in a separator itself.
  static CString Folder() { return g_GameSession.GetWorkPath() + "mp\\"; }
  static bool Exists(const char* file) { return plat::FileExists((Folder() + file).c_str()); }

  decltype(g_MakeConnectionScreen) savedConnection = nullptr;
};

TEST_F(HeroSelectionTest, HeroesMadeHereAreListedAgainAfterClosingAndADamagedFileStays) {
  ASSERT_TRUE(plat::MakeFolder(Folder().c_str()));
  const char junk[] = "not a hero";
  // The file is there before the screen opens. It cannot be loaded and so is not listed, yet its
  // number counts: the first hero made becomes 6.mp although the list is empty.
  ASSERT_TRUE(plat::WriteWholeFile(Folder() + "5.mp", junk, sizeof junk));
  CI3DScreenChoosePers* screen = Open();
  EXPECT_EQ(screen->m_SelectedHero, -1);
  Create(screen, "Aldo");
  Create(screen, "Berta");
  EXPECT_EQ(Listed(*screen), (std::vector<CString>{"6.mp Aldo", "7.mp Berta"})) << "numbered above the damaged file";
  EXPECT_EQ(screen->m_SelectedHero, 1);
  EXPECT_EQ(g_GameSession.m_NetworkHeroFile, "7.mp");

  screen->Continue();
  // The stub makes the probe itself, so the test has no pointer to compare and goes by the class
  // name of a temporary one.
  EXPECT_EQ(Top()->GetClassName(), std::string(itest::CProbeScreen(g_Interface3D, "x").GetClassName()));
  EXPECT_TRUE(Exists("5.mp")) << "continue saves all heroes but leaves what it did not list";
  g_Interface3D->RequestPop(0);  // the connection screen
  Frame();
  ASSERT_EQ(Top(), screen);
  screen->Back();
  Frame();
  EXPECT_TRUE(BelowGot(0));
  EXPECT_TRUE(Exists("5.mp"));

  screen = Open();
  EXPECT_EQ(Listed(*screen), (std::vector<CString>{"6.mp Aldo", "7.mp Berta"}));
  // The selection is not remembered: Berta was selected on closing, but opening starts at the
  // first hero.
  EXPECT_EQ(screen->m_SelectedHero, 0);
  EXPECT_EQ(g_GameSession.NetworkHeroParty().m_Personages.front().displayName, "Aldo");
  // The model is registered with the session under a fixed key, and the screen's pointer must be
  // that same unit.
  EXPECT_EQ(screen->m_pModel, g_GameSession.GetUnitById(CI3DScreenChoosePers::kModelKey));
  EXPECT_NE(screen->m_pModel, nullptr);
}

TEST_F(HeroSelectionTest, AppearanceNeedsSeventyFivePointsAndAName) {
  CI3DScreenChoosePers* screen = Open();
  EXPECT_EQ(screen->m_MalePrototypes, (CStringArray{"Human Hero"})) << "faces from the player-hero records";
  ASSERT_EQ(screen->m_MaleVoices.size(), 1u);
  EXPECT_EQ(screen->m_MaleVoices[0].second, "lmp_male_voice 1");
  struct SCase {
    float intelligence;
    const char* name;
    bool accepted;
  } const cases[] = {
      {24, "Aldo", false}, {25, "Aldo", true}, {26, "Aldo", false}, {25, "", false}, {24, "", false},
  };
  for (const SCase& c : cases) {
    screen->NewHero();
    // Fetched in each round, because NewHero starts another hero and the previous pointer may no
    // longer be the current one.
    CPersonage* hero = screen->GetCurrentPersonage();
    ASSERT_NE(hero, nullptr);
    // Two statistics stay at 25, so the third decides the sum: 24 gives 74 and is refused, 25
    // gives 75 and passes, 26 gives 76 and is refused. The sum must match exactly, not just stay
    // below a limit.
    hero->params.strengthBase = hero->params.dexterityBase = 25;
    hero->params.intelligenceBase = c.intelligence;
    screen->m_pNameBox->SetText(c.name);
    EXPECT_EQ(screen->AcceptAppearance(), c.accepted) << c.intelligence << " '" << c.name << "'";
    EXPECT_EQ(screen->m_Mode,
              c.accepted ? CI3DScreenChoosePers::kModeEquipment : CI3DScreenChoosePers::kModeAppearance);
    if (c.accepted) EXPECT_EQ(hero->displayName, c.name);
    // An accepted case is left in the equipment step and a refused one in the appearance step;
    // going back to the list gives the next round the same start.
    screen->SetMode(CI3DScreenChoosePers::kModeList);
  }
}

// Enter takes one step of the making at a time: the accepted appearance
// waits in the equipment step, whose choice it does not skip.
TEST_F(HeroSelectionTest, EnterTakesOneStepOfTheMakingAtATime) {
  CI3DScreenChoosePers* screen = Open();
  screen->NewHero();
  screen->m_pNameBox->SetText("Aldo");
  constexpr int kEnter = 13, kEscape = 27;
  screen->OnKeyDown(kEnter, 1, 0);
  EXPECT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeEquipment);
  EXPECT_TRUE(screen->m_Heroes.m_Entries.empty()) << "no hero made yet";
  screen->OnKeyDown(kEscape, 1, 0);
  EXPECT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeAppearance);
  // The name is not typed again: it has survived the step back, or this Enter would be refused for
  // want of a name.
  screen->OnKeyDown(kEnter, 1, 0);
  ASSERT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeEquipment);
  screen->OnKeyDown(kEnter, 1, 0);
  EXPECT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeList);
  EXPECT_EQ(Listed(*screen), (std::vector<CString>{"1.mp Aldo"}));
  EXPECT_EQ(Top(), screen) << "the list waits for its own Enter to go on";
  screen->OnKeyDown(kEnter, 1, 0);
  EXPECT_NE(Top(), screen) << "continued to the connection screen";
}

TEST_F(HeroSelectionTest, AFinishedHeroKeepsTheChosenItemsAndCarriesASpellItCannotLearn) {
  CI3DScreenChoosePers* screen = Open();
  screen->NewHero();
  screen->m_pNameBox->SetText("Aldo");
  CPersonage* hero = screen->GetCurrentPersonage();
  CParty& party = g_GameSession.NetworkHeroParty();
  CSmartPtr<CItem> axe(party.m_ItemManager->CreateItem("sword.iron"));
  ASSERT_TRUE(axe);
  // The hero needs a second weapon, or keeping only the chosen one would prove nothing.
  CItem* second = hero->AddToList2(axe.Get());
  ASSERT_NE(second, nullptr);
  ASSERT_GE(hero->weapons.size(), 2u);
  ASSERT_FALSE(hero->spells.empty()) << "the template's spell";
  CItem* spell = hero->spells.front().Get();
  // Raised before the hero is finished, since FinishHero is where an unlearnable spell leaves the
  // hero for the party's inventory.
  spell->GetSpell()->m_Complexity = 100;  // beyond a new hero's skill
  ASSERT_TRUE(screen->AcceptAppearance());
  // The click comes after the appearance is accepted because weapons are chosen in the equipment
  // step.
  screen->OnItemClicked(second, kPanelEquipment);
  EXPECT_EQ(screen->m_pChosenWeapon, second);
  screen->FinishHero();
  // Fetched again rather than relying on the pointer taken before the hero was finished.
  hero = screen->GetCurrentPersonage();
  ASSERT_EQ(hero->weapons.size(), 1u);
  // With the other weapon gone, the chosen one is the sole entry left in the list, and the active
  // index is 0.
  EXPECT_EQ(hero->activeQuickItem, 0);
  EXPECT_TRUE(hero->spells.empty());
  ASSERT_EQ(party.m_Inventory.size(), 1u) << "the spell went to the inventory";
  EXPECT_EQ(party.m_Inventory.front()->GetSpell()->m_Complexity, 100);
}

// The network archive of the written sample: the creation offers a face of
// each human figure, and a hero made from either starts with its record's
// weapon, quick item and spell.
TEST_F(HeroSelectionTest, TheSampleOffersBothFiguresAndEachHeroStartsWithItsKit) {
  plat::TempFolder sample("herosample");
  const std::vector<std::string> noZones;
  std::string error;
  ASSERT_TRUE(WriteSampleContent(sample.GetPath(), &error, &noZones)) << error;
  std::vector<uint8_t> archive;
  ASSERT_TRUE(plat::ReadWholeFile(sample / "res/databaseLMP.res", archive));
  // Only this archive is taken from the sample; it has to be in place before the database is
  // selected and the screen opened.
  ASSERT_TRUE(plat::WriteWholeFile("res\\databaseLMP.res", archive.data(), archive.size()));
  g_GameSession.SelectDatabase(false);  // the screen reloads the network archive

  CI3DScreenChoosePers* screen = Open();
  EXPECT_EQ(screen->m_MalePrototypes, (CStringArray{"Human Hero"}));
  EXPECT_EQ(screen->m_FemalePrototypes, (CStringArray{"Human Heroine"}));
  ASSERT_EQ(screen->m_FemaleVoices.size(), 1u);
  EXPECT_EQ(screen->m_FemaleVoices[0].first, "Human Heroine");
  // Yields a readable placeholder instead of failing on an empty list, a second item or a missing
  // record, so a mismatch shows in the failure message.
  auto shape = [](const CItemList& list) {
    const SIDBItemGeneralShape* record = list.size() == 1 ? list.front()->GetShapeRecord() : nullptr;
    return record ? record->name : CString("(not one item)");
  };
  // The same guard for spells: each link from item to spell to prototype may be null.
  auto spellKey = [](const CItemList& list) {
    const CSpell* spell = list.size() == 1 ? list.front()->GetSpell() : nullptr;
    const SSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
    return prototype ? prototype->key : CString("(no spell)");
  };
  struct SCase {
    const char* prototype;
    const char* figure;
    const char* weapon;
  } const cases[] = {{"Human Hero", "unhuma", "sword"}, {"Human Heroine", "unhufe", "dagger"}};
  for (const SCase& c : cases) {
    screen->NewHero();
    screen->OnFaceClicked(c.prototype);
    ASSERT_NE(screen->m_pModel, nullptr) << c.prototype;
    EXPECT_EQ(screen->m_pModel->m_FigureName, c.figure);
    screen->m_pNameBox->SetText("Aldo");
    ASSERT_TRUE(screen->AcceptAppearance()) << c.prototype;
    screen->FinishHero();
    ASSERT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeList);
    CParty saved;
    // The newest hero is the last entry. Loading its file checks what was written, not what is
    // still in memory.
    ASSERT_TRUE(saved.LoadFromFile(Folder(), screen->m_Heroes.m_Entries.back()->fileName));
    const CPersonage& hero = saved.m_Personages.front();
    EXPECT_EQ(hero.prototypeName, c.prototype);
    EXPECT_EQ(shape(hero.weapons), c.weapon) << c.prototype;
    EXPECT_EQ(shape(hero.quickItems), "healing potion") << c.prototype;
    EXPECT_EQ(spellKey(hero.quickItems), "heal") << "the potion's own spell";
    EXPECT_EQ(spellKey(hero.spells), "heal") << c.prototype;
    saved.Clear(true);
  }
}

TEST_F(HeroSelectionTest, DeletingClampsTheSelectionAndRenameKeepsTheBase) {
  CI3DScreenChoosePers* screen = Open();
  Create(screen, "Aldo");
  Create(screen, "Berta");
  ASSERT_EQ(screen->m_SelectedHero, 1);

  screen->StartRename();
  // "Berta" has no suffix yet, so the whole name is the base.
  EXPECT_EQ(screen->m_RenameBase, "Berta");
  g_Interface3D->OnLButtonDown(0, 200, 125);  // the menu's first line: ignored while renaming
  EXPECT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeList);
  screen->m_pRenameBox->SetText("the Red");
  Key(13, 0);
  EXPECT_EQ(screen->m_Heroes.m_Entries[1]->party.m_Personages.front().displayName, "Berta | the Red");
  screen->StartRename();
  // The second rename splits "Berta | the Red" again: the base stays out of the box and only the
  // suffix can be edited. Emptying the box therefore brings back plain "Berta".
  EXPECT_EQ(screen->m_pRenameBox->m_Text, "the Red");
  screen->m_pRenameBox->SetText("");
  Key(13, 0);
  EXPECT_EQ(screen->m_Heroes.m_Entries[1]->party.m_Personages.front().displayName, "Berta");
  CParty saved;
  // Berta was the second hero made in an empty folder, hence 2.mp.
  ASSERT_TRUE(saved.LoadFromFile(Folder(), "2.mp"));
  EXPECT_EQ(saved.m_Personages.front().displayName, "Berta") << "the rename is saved";
  saved.Clear(true);

  screen->AskDelete();
  Key(13, 0);  // the box's OK
  // The Frame lets the box close and its answer reach the screen before the list is checked.
  Frame();
  ASSERT_EQ(Top(), screen);
  EXPECT_EQ(Listed(*screen), (std::vector<CString>{"1.mp Aldo"}));
  EXPECT_EQ(screen->m_SelectedHero, 0) << "the new last one";
  EXPECT_FALSE(Exists("2.mp"));
  screen->AskDelete();
  Key(13, 0);
  Frame();
  EXPECT_TRUE(screen->m_Heroes.m_Entries.empty());
  EXPECT_EQ(screen->m_SelectedHero, -1);

  screen->Continue();
  auto* box = dynamic_cast<CI3DScreenMessageBox*>(Top());
  ASSERT_NE(box, nullptr) << "no hero to continue with";
  // The result base tells this box's answer apart from that of the delete question.
  EXPECT_EQ(box->m_ResultBase, CI3DScreenChoosePers::kNoHeroBoxBase);
}

TEST_F(HeroSelectionTest, RedressingOpensTheCampOnTheHeroAndLeavingItSavesWhatWasPaidFor) {
  CI3DScreenChoosePers* screen = Open();
  screen->Redress();
  Frame();
  EXPECT_EQ(Top(), screen) << "no hero selected";
  Create(screen, "Aldo");
  screen->Redress();
  Frame();
  auto* camp = dynamic_cast<CI3DScreenCamp*>(Top());
  ASSERT_NE(camp, nullptr);
  ASSERT_TRUE(camp->HasWidgets());
  CPersonage* hero = camp->GetCurrentPersonage();
  // The addresses are compared: the camp works on the session's own hero, not on a copy, so what
  // it changes is what gets saved.
  ASSERT_EQ(hero, &g_GameSession.NetworkHeroParty().m_Personages.front());
  const int skill = hero->params.skill[3];
  hero->params.experience = 5000;
  // The rows are built again because the experience was changed directly, behind the widget's
  // back.
  camp->m_pPerks->BuildRows();
  camp->SetMode(CI3DScreenCamp::kModeSkills);
  camp->OnLButtonDown(0, 300, 202);  // the Elemental row
  camp->OnLButtonUp(0, 300, 202);
  // Accepting here pays for the first raise. The second one below is still pending when Escape
  // leaves the camp, so the file must hold skill + 1 and not skill + 2.
  camp->OnLButtonDown(0, 30, 470);   // accept
  camp->OnLButtonDown(0, 300, 202);  // a second raise, never paid for
  camp->OnLButtonUp(0, 300, 202);
  camp->OnKeyDown(27, 1, 1);
  Frame();
  ASSERT_EQ(Top(), screen) << "leaving pops the camp";
  EXPECT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeList);
  CParty saved;
  ASSERT_TRUE(saved.LoadFromFile(Folder(), "1.mp"));
  EXPECT_EQ(saved.m_Personages.front().params.skill[3], skill + 1);
  saved.Clear(true);
}

TEST_F(HeroSelectionTest, AHeroFileOfAnotherNameIsKeptAndMovesToANumberedNameWhenSaved) {
  {
    CParty one;
    one.Init();
    one.AddPersonage("Hero", "Human Hero", "Cid");
    ASSERT_EQ(one.SaveToFile(Folder(), "4.mp"), 1);
    one.Clear(true);
  }
  // Renamed on disk, so the screen meets a hero file whose name has no leading number.
  ASSERT_TRUE(plat::RenamePath(Folder() + "4.mp", Folder() + "hero.mp", false));
  CI3DScreenChoosePers* screen = Open();
  ASSERT_EQ(Listed(*screen), (std::vector<CString>{"hero.mp Cid"}));
  screen->Continue();
  EXPECT_TRUE(Exists("hero.mp")) << "saving all heroes keeps it";
  g_Interface3D->RequestPop(0);
  Frame();
  screen->StartRename();
  screen->m_pRenameBox->SetText("X");
  Key(13, 0);
  // Renaming saves this one hero, which moves it to a numbered name. "hero.mp" counts for nothing
  // in the numbering, so the first free name is 1.mp; the old file goes and the session follows
  // the new name.
  EXPECT_EQ(Listed(*screen), (std::vector<CString>{"1.mp Cid | X"}));
  EXPECT_FALSE(Exists("hero.mp"));
  EXPECT_EQ(g_GameSession.m_NetworkHeroFile, "1.mp");
}

TEST_F(HeroSelectionTest, AFemaleFaceTakesTheFemaleVoicesAndTheKeysMoveThroughThem) {
  CI3DScreenChoosePers* screen = Open();
  screen->NewHero();
  // The lists are replaced by hand after NewHero so that one face stands in both. The female list
  // then decides the voices, although the male row shows the face as selected too.
  screen->m_FemalePrototypes = {"Human Hero"};
  screen->m_FemaleVoices = {{"Human Hero", "F 1"}, {"Voice Two", "F 2"}};
  screen->OnFaceClicked("Human Hero");
  EXPECT_EQ(screen->m_pVoices, &screen->m_FemaleVoices);
  EXPECT_EQ(screen->m_SelectedVoice, 0);
  EXPECT_EQ(screen->GetCurrentPersonage()->basePrototypeName, "Human Hero") << "the first voice";
  EXPECT_EQ(screen->m_pFemaleFaces->m_Selected, 0);
  EXPECT_EQ(screen->m_pMaleFaces->m_Selected, 0) << "listed among the male faces too";
  // Key 40 is the down arrow and 34 is Page Down. With two voices, the arrow goes from 0 to 1 and
  // the page has nowhere further to go.
  Key(40, 0);
  EXPECT_EQ(screen->m_SelectedVoice, 1);
  EXPECT_EQ(screen->GetCurrentPersonage()->basePrototypeName, "Voice Two");
  Key(34, 0);
  EXPECT_EQ(screen->m_SelectedVoice, 1) << "clamped to the list";
  // With the female list empty, the same face now counts as male, and the female row loses its
  // selection.
  screen->m_FemalePrototypes.clear();
  screen->OnFaceClicked("Human Hero");
  EXPECT_EQ(screen->m_pVoices, &screen->m_MaleVoices);
  EXPECT_EQ(screen->m_pFemaleFaces->m_Selected, -1);
}

TEST_F(HeroSelectionTest, PageDownScrollsTheSelectionIntoView) {
  CI3DScreenChoosePers* screen = Open();
  Create(screen, "Aldo");
  // Twenty-four copies and Aldo make 25 heroes, more than the list shows at once. The copies go
  // straight into the entries, named 2.mp to 25.mp, without being saved, so RefreshList must
  // follow.
  for (int i = 0; i < 24; ++i) {
    auto entry = std::make_unique<SPartyFileEntry>();
    entry->party.CopyFrom(screen->m_Heroes.m_Entries[0]->party);
    entry->fileName = std::to_string(i + 2) + ".mp";
    screen->m_Heroes.m_Entries.push_back(std::move(entry));
  }
  screen->RefreshList();
  screen->SelectHero(0);
  Key(34, 0);
  // A page is ten heroes. Hero 10 fits with the top at 1, where rows 1 to 10 are in view, so the
  // list scrolls no further than it must.
  EXPECT_EQ(screen->m_SelectedHero, 10);
  EXPECT_EQ(screen->m_HeroListTop, 1);
  Key(38, 0);
  EXPECT_EQ(screen->m_SelectedHero, 9);
  // A page up from 9 would reach -1 and is held at 0, which also brings the top back to 0.
  Key(33, 0);
  EXPECT_EQ(screen->m_SelectedHero, 0);
  EXPECT_EQ(screen->m_HeroListTop, 0);
  // The equipment step has no list: the keys move nothing and are not taken.
  screen->NewHero();
  screen->m_pNameBox->SetText("Berta");
  ASSERT_TRUE(screen->AcceptAppearance());
  Key(40, 0);
  EXPECT_EQ(screen->m_Handled, 0);
  EXPECT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeEquipment);
}

}  // namespace
