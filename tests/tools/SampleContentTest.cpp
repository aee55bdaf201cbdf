#include "tools/SampleContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ai/AIMap.h"
#include "audio/MusicSystem.h"
#include "foundation/AArray.h"
#include "foundation/MappedResource.h"
#include "foundation/MemorySave.h"
#include "foundation/RegFile.h"
#include "foundation/TagStream.h"
#include "foundation/TextManager.h"
#include "foundation/Win32MappedResource.h"
#include "interface/FlyingHitPoints.h"
#include "interface/I3DCursor.h"
#include "interface/ItemDescription.h"
#include "interface/RichText.h"
#include "objects/AdbLayout.h"
#include "objects/Object3D.h"
#include "objects/PerkDatabase.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitParams.h"
#include "platform/AudioDecode.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "render/AnimationTrack.h"
#include "render/FigData.h"
#include "render/FigureManager.h"
#include "render/Material.h"
#include "render/ModelResourceEntry.h"
#include "render/Texture.h"
#include "screens/EndGameScreen.h"
#include "tests/RunProgram.h"
#include "tools/SampleDrawing.h"
#include "tools/SampleTexts.h"
#include "tools/PicturePainter.h"
#include "tools/SampleInterfaceArt.h"
#include "rules/Item.h"
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "tests/rules/RulesTestWorld.h"
#include "tools/SampleRuleDatabases.h"
#include "tools/SampleRules.h"
#include "world/ScenarioTable.h"
#include "world/WorldClient.h"
#include "world/WorldBase.h"

namespace {

// Every file of a tree by its path under the root, with its bytes.
std::map<std::string, std::vector<uint8_t>> ReadTree(const std::string& root) {
  std::map<std::string, std::vector<uint8_t>> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(plat::ReadWholeFile(entry.path().string(), bytes));
    tree[std::filesystem::relative(entry.path(), root).generic_string()] = std::move(bytes);
  }
  return tree;
}

// FNV-1a over the sorted paths and their bytes.
uint64_t TreeDigest(const std::map<std::string, std::vector<uint8_t>>& tree) {
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  for (const auto& [path, bytes] : tree) {
    mix(reinterpret_cast<const uint8_t*>(path.data()), path.size() + 1);
    mix(bytes.data(), bytes.size());
  }
  return h;
}

// One tree for the suite: writing it takes a moment under the sanitizers.
// A texel of a one-level A4R4G4B4 picture 256 wide, at a stored row, each
// nibble widened to its byte.
uint32_t Texel4444(const std::vector<uint8_t>& mmp, int32_t x, int32_t row) {
  uint16_t v = 0;
  std::memcpy(&v, mmp.data() + sizeof(SMmpHeader) + (size_t(row) * 256 + size_t(x)) * 2, 2);
  uint32_t argb = 0;
  for (int shift = 0; shift < 16; shift += 4) argb |= uint32_t(v >> shift & 0xF) * 0x11u << (2 * shift);
  return argb;
}

class SampleContentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_Folder = std::make_unique<plat::TempFolder>("sample");
    s_Written = WriteSampleContent(s_Folder->GetPath(), &s_Error);
  }
  static void TearDownTestSuite() { s_Folder.reset(); }
  void SetUp() override { ASSERT_TRUE(s_Written) << s_Error; }

  static std::string Path(const std::string& relative) { return *s_Folder / relative; }

  // An archive entry's bytes; empty when missing.
  static std::vector<uint8_t> Entry(const std::string& archive, const char* name) {
    CMappedResource res;
    if (!res.OpenResource(Path(archive).c_str(), 0)) return {};
    int size = 0;
    const auto* data = static_cast<const uint8_t*>(res.GetEntry(name, &size));
    if (!data) return {};
    std::vector<uint8_t> bytes(data, data + size);
    res.CloseFile(const_cast<uint8_t*>(data));
    return bytes;
  }

  static std::unique_ptr<plat::TempFolder> s_Folder;
  static bool s_Written;
  static std::string s_Error;
};
std::unique_ptr<plat::TempFolder> SampleContentTest::s_Folder;
bool SampleContentTest::s_Written = false;
std::string SampleContentTest::s_Error;

TEST_F(SampleContentTest, TheSameDescriptionWritesTheSameTree) {
  const auto tree = ReadTree(s_Folder->GetPath());
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : tree) paths.push_back(path);
  const std::vector<std::string> expected = {"camera/MainMenu.cam",
                                             "config/LightsZediv.ini",
                                             "config/keyboard.ini",
                                             "config/movie.ini",
                                             "maps/ZoneMainMenuNew.grp",
                                             "maps/ZoneMainMenuNew.mob",
                                             "maps/ZoneMainMenuNew.mpr",
                                             "maps/town1.grp",
                                             "maps/town1.mob",
                                             "maps/town1.mpr",
                                             "maps/zone1.grp",
                                             "maps/zone1.mob",
                                             "maps/zone1.mpr",
                                             "res/SMessBase.reg",
                                             "res/aiinfo.res",
                                             "res/database.res",
                                             "res/databaseLMP.res",
                                             "res/figures.res",
                                             "res/gfx.res",
                                             "res/materials.res",
                                             "res/menus.res",
                                             "res/music.reg",
                                             "res/outro.res",
                                             "res/sfx.res",
                                             "res/streamsn.reg",
                                             "res/texts.res",
                                             "res/textsLmp.res",
                                             "res/textures.res",
                                             "stream/briefing1.mp3",
                                             "stream/calm1.mp3",
                                             "stream/calm2.mp3",
                                             "stream/cave1.mp3",
                                             "stream/combat1.mp3",
                                             "stream/constructor1.mp3",
                                             "stream/credits.mp3",
                                             "stream/mainmenu.mp3"};
  EXPECT_EQ(paths, expected);

  // The program, in a process of its own, over a tree that is already there.
  plat::TempFolder other("sample2");
  ASSERT_TRUE(plat::MakeFolder(other / "out/res"));
  ASSERT_TRUE(plat::WriteWholeFile(other / "out/res/database.res", "old", 3));
  const SProgramRun run = RunProgram("mksample", {other / "out"}, other.GetPath());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("36 files"), std::string::npos) << run.output;
  EXPECT_EQ(TreeDigest(ReadTree(other / "out")), TreeDigest(tree));
}

TEST_F(SampleContentTest, TheScenarioAndTheCaptionsReadFromTheTextArchives) {
  CTextManager texts;
  ASSERT_EQ(texts.AddArchive(Path("res/texts.res").c_str()), 1);
  ASSERT_EQ(texts.AddArchive(Path("res/textsLmp.res").c_str()), 1);
  CScenarioTable table;
  table.Load(texts);
  ASSERT_EQ(table.m_Ostels.size(), 1u);
  EXPECT_EQ(table.m_Ostels[0].name, "Zediv");
  EXPECT_EQ(table.m_Ostels[0].zones.size(), 5u)
      << "both campaign zones, the edge between them, the network base and mission";

  // The new game's party arrives at gz1g's first exit.
  const SScenarioZone* zone = table.FindZone("gz1g");
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->kind, SScenarioZone::kGame);
  EXPECT_EQ(zone->resA, "zone1");
  EXPECT_EQ(zone->resB, "zone1");
  EXPECT_EQ(zone->mapsX, 3);
  ASSERT_EQ(zone->exits.size(), 2u);
  EXPECT_EQ(zone->exits[0].targetZone, "ez1") << "the pass to the town";
  // The global map finds a town only through a game zone's exit.
  EXPECT_EQ(zone->exits[1].targetZone, "bz1g");
  EXPECT_FALSE(zone->exits[1].ContainsPoint(14, 14));
  // The arrival's view stays with the first exit, where a new game's party comes in.
  EXPECT_NE(zone->exits[0].viewAngle, 0.0f);
  EXPECT_EQ(zone->exits[1].viewAngle, 0.0f);
  EXPECT_EQ(zone->exits[0].entrance, 0);
  EXPECT_EQ(zone->exits[0].deployArea[0], 10.0f);
  EXPECT_FALSE(zone->exits[0].ContainsPoint(14, 14)) << "arriving is not leaving";
  EXPECT_TRUE(zone->exits[0].ContainsPoint(5, 5)) << "the corner beyond the deploy area";
  // The pass has no files: it joins the slopes and the town on the global map.
  const SScenarioZone* pass = table.FindZone("ez1");
  ASSERT_NE(pass, nullptr);
  EXPECT_EQ(pass->kind, SScenarioZone::kEdge);
  EXPECT_TRUE(pass->resA.empty());
  ASSERT_EQ(pass->exits.size(), 2u);
  EXPECT_EQ(pass->exits[0].targetZone, "gz1g");
  EXPECT_EQ(pass->exits[1].targetZone, "bz1g");
  const SScenarioZone* town = table.FindZone("bz1g");
  ASSERT_NE(town, nullptr);
  EXPECT_EQ(town->kind, SScenarioZone::kBrief);
  EXPECT_EQ(town->resA, "town1");
  ASSERT_EQ(town->exits.size(), 1u);
  EXPECT_EQ(town->exits[0].targetZone, "gz1g");
  // The global map's zone, without files, leads into the slopes and to the town.
  const SScenarioZone* edge = table.FindZone("ez1");
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->kind, SScenarioZone::kEdge);
  EXPECT_TRUE(edge->resA.empty());
  ASSERT_EQ(edge->exits.size(), 2u);
  EXPECT_EQ(edge->exits[0].targetZone, "gz1g");
  EXPECT_EQ(edge->exits[1].targetZone, "bz1g");
  EXPECT_EQ(edge->exits[1].entrance, 0);
  const SScenarioZone* base = table.FindZone("bz1mpg");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->exits[0].targetZone, "MPGame1");
  const SScenarioZone* mission = table.FindZone("mp1");
  ASSERT_NE(mission, nullptr);
  EXPECT_EQ(mission->kind, SScenarioZone::kGame);
  EXPECT_EQ(mission->resA, "zone1");

  CString caption;
  EXPECT_EQ(texts.FindString("version_name", caption), 1);
  EXPECT_EQ(caption, "Tessaryn sample content");
  EXPECT_EQ(texts.FindString("zone gz1g", caption), 1);
  EXPECT_EQ(caption, "The Windy Slopes");
  ASSERT_EQ(texts.OpenText("weapon sword iron"), 1);
  CString name;
  texts.ReadLine(name, 1);
  EXPECT_EQ(name, "Iron sword");
  texts.CloseText();

  // Every text the description begins is an entry of its own: a text whose
  // "end" is missing would swallow the next ones (a hint's whole entry, once).
  const char* description = FindSampleText("texts.txt");
  ASSERT_NE(description, nullptr);
  const std::string all = description;
  int begun = 0;
  for (size_t at = 0; at < all.size();) {
    const size_t end = std::min(all.find('\n', at), all.size());
    std::string line = all.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, 5, "text ") != 0) continue;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    ++begun;
    EXPECT_EQ(texts.OpenText(line.substr(5).c_str()), 1) << line;
    texts.CloseText();
  }
  EXPECT_GT(begun, 10);
}

// Every caption a screen, panel, message box or tool tip looks up by a key of
// its own (not one named by the content, such as a zone's or a spell's):
// a missing one shows the player the raw key.
TEST_F(SampleContentTest, EveryTextKeyTheScreensAskForIsInTheTexts) {
  CTextManager texts;
  ASSERT_EQ(texts.AddArchive(Path("res/texts.res").c_str()), 1);
  std::vector<std::string> keys = {
      // menus, message boxes and the save screen
      "version_name", "reserved_04", "option_difficulty", "tip option_difficulty", "difficulty_easy", "difficulty_hard",
      "quit", "quit_msg", "game_over", "game_over_msg", "end_of_game", "end_of_game_msg", "leave_zone",
      "leave_zone_msg", "key_already_mapped", "key_already_mapped_msg", "lmp_deletepers", "lmp_deletepers_msg",
      "lmp_no_pers", "lmp_no_pers_msg", "delete", "delete_msg", "overwrite", "overwrite_msg", "no_disc_space",
      "no_disc_space_msg", "save_auto_enter", "save_auto_exit", "save_camp", "save_day", "save_failed",
      "save_failed_msg", "save_quick", "notify_loading", "notify_saving", "show_tutorial_key",
      // the mission screen's output, the objectives and the town
      "format_money", "format_item1", "format_item2", "combat_picked_up", "combat_crippled", "obj_completed",
      "obj_failed", "obj_cost_exp", "obj_cost_money", "topic_prefix", "lmp_status_zone", "lmp_status_base",
      "lmp_status_camp", "lmp_status_connect", "lmp_exch_we_offer", "lmp_exch_they_offer",
      // the network events
      "lmp_player_connected", "lmp_player_disconnected", "lmp_player_kicked", "lmp_player_banned",
      "lmp_player_lost_connection", "lmp_quest_taken", "lmp_quest_canceled", "lmp_quest_completed", "lmp_zone_enabled",
      "lmp_zone_disabled", "lmp_trade_requested", "lmp_trade_canceled", "reserved_02", "lmp_trade_refused",
      // the camp, the hero sheets, the exchange and the item panel
      "camp_current_exp", "camp_current_money", "camp_level_up", "camp_damage", "perk_level", "skills", "perks",
      "perks_av", "magic_skills", "lmp_points_left", "lmp_pers_tall", "lmp_voices", "loot_item", "item_spell",
      "hl_skull", "hl_arms", "hl_torso", "hl_legs", "hl_arm", "hl_leg", "attack", "defense", "mode_weapons",
      "mode_spells", "mode_spelltrade", "mode_spellconstr", "mode_itemtrade", "mode_itemconstr", "mode_itemrepair",
      "xch_accept", "xch_current_money", "xch_money_offer", "xch_money_remote", "xch_remote_header"};
  // The bodies of the hero sheets' value helps.
  for (const char* key : {"hl_skull", "hl_arms", "hl_torso", "hl_legs", "attack", "defense", "camp_damage",
                          "magic_skills", "lmp_points_left", "lmp_pers_tall"})
    keys.push_back(std::string(key) + "_desc");
  // Numbered labels: the key's form and its numbers.
  const struct {
    const char* form;
    int first, last;
  } families[] = {{"infounit_%d", 0, 17},      {"dmg_%d", 0, 6},
                  {"move_%d", 1, 3},           {"obj_%d", 0, 2},
                  {"damage_%d", 0, 6},         {"school_%d", 0, 2},
                  {"infoitem_%d", 0, 44},      {"infoskill_%d", 0, 24},
                  {"lmp_connection_%d", 0, 8}, {"lmp_ostel_name_%d", 0, 3},
                  {"consider_more%d", 0, 25},  {"consider_less%d", 1, 25}};
  char key[64];
  for (const auto& f : families)
    for (int n = f.first; n <= f.last; ++n) {
      std::snprintf(key, sizeof key, f.form, n);
      keys.push_back(key);
    }
  for (const char* group : {"video", "sound", "sens", "game", "select", "actions", "camera", "items", "spells",
                            "cshots", "windows", "debug1", "debug2"})
    keys.push_back(std::string("option_group_") + group);
  // Tool tips by number: the mission panels (1xxxx), the camp and its
  // strips (2xxxx), the tutorial (30xxx), the hero selection, connection
  // and exchange (4xxxx), the boxes (50xxx), saves (60xxx), options (70xxx),
  // objectives (80xxx) and the global map (90xxx).
  std::vector<int> tips = {
      10100, 10101, 10102, 10103, 10104, 10200, 10201, 10202, 10300, 10301, 10302, 10303, 10400, 10401, 10402, 10403,
      10500, 10501, 10502, 10503, 10504, 10510, 10511, 20100, 20101, 20102, 20103, 20104, 20105, 20106, 20107, 20200,
      20201, 20300, 20301, 20400, 20401, 30100, 30101, 30102, 40100, 40101, 40200, 40201, 40202, 40203, 40300, 40301,
      40302, 40400, 40401, 40500, 40501, 40502, 40600, 40601, 40602, 40603, 41000, 41001, 41003, 50100, 50101, 60100,
      60101, 60102, 60103, 70100, 70101, 80100, 80101, 80102, 80110, 80111, 80112, 80200, 80201, 90100, 90101, 90102};
  for (int strip : {21000, 21100, 21200})
    for (int k = 0; k < 6; ++k) tips.push_back(strip + k);
  for (int tip : tips) keys.push_back("tip " + std::to_string(tip));
  for (const std::string& wanted : keys) {
    CString text;
    EXPECT_EQ(texts.FindString(wanted.c_str(), text), 1) << wanted;
  }
}

// The item panel's value helps as the sample's texts and perks make them.
class SampleHelpsTest : public SampleContentTest {
 protected:
  void SetUp() override {
    SampleContentTest::SetUp();
    ASSERT_EQ(texts.AddArchive(Path("res/texts.res").c_str()), 1);
    ASSERT_EQ(g_perkDatabase.Load(Path("res/"), "database.res"), 1);
    ASSERT_GE(g_perkDatabase.perks.size(), 3u);
  }
  void TearDown() override { g_perkDatabase = CPerkDatabase(); }

  // What a help draws: the title and body blocks, the lines and, apart, what
  // stands right-aligned beside a line.
  struct SDrawn : IDescriptionTarget {
    std::vector<std::string> titles, bodies, lines, marks;
    void DrawLine(const char* text, const SI3DRect&, int, uint32_t, uint32_t format) override {
      (format == kTextRight ? marks : lines).push_back(text);
    }
    void DrawBlock(const char* text, const SI3DRect&, int, int, uint32_t colour, uint32_t) override {
      (colour == 0xFFFFFF ? titles : bodies).push_back(text);
    }
  };
  SDrawn Help(const SUnitParams& hero, int32_t type, const CString& key, int32_t index = 0) {
    SDrawn drawn;
    CItemDescriber describer(drawn, &texts);
    describer.LoadLabels();
    SStatHover hover;
    hover.type = type;
    hover.key = key;
    hover.index = index;
    hover.location = 0;
    hover.values = &hero;
    describer.ShowStatHelp(hover);
    return drawn;
  }

  CTextManager texts;
};

// The help of each perk the sample offers names each level and says what it
// gives and costs in the words its labels use for that: the sample's perks
// sit in the slots that add to a weapon class's skill.
TEST_F(SampleHelpsTest, EachPerksHelpNamesItsLevelsWhatTheyGiveAndTheirPrice) {
  const SUnitParams hero{};  // no perk yet: each first level at its base price
  for (size_t group = 0; group * 3 < g_perkDatabase.perks.size(); ++group) {
    CString stem = g_perkDatabase.perks[group * 3].name;
    stem.pop_back();
    const SDrawn drawn = Help(hero, 3, stem + "0");
    ASSERT_LE(group, 6u) << "a slot whose help these words do not fit";
    ASSERT_EQ(drawn.lines.size(), 9u) << stem;
    for (size_t k = 0; k < 3; ++k) {
      const SPerk& level = g_perkDatabase.perks[group * 3 + k];
      EXPECT_EQ(drawn.lines[3 * k], TextEntryFirstLine(&texts, "perk " + level.name, "none")) << level.name;
      EXPECT_EQ(drawn.lines[3 * k + 1], "     Weapon skill: " + std::to_string(level.bonus)) << level.name;
      EXPECT_EQ(drawn.lines[3 * k + 2], "     Price: " + std::to_string(hero.PerkCost(level))) << level.name;
    }
  }
  // A level the hero owns is marked beside its name, and not as missing.
  CString stem = g_perkDatabase.perks[0].name;
  stem.pop_back();
  const SDrawn owned = Help(hero, 3, stem + "0", 1);
  ASSERT_EQ(owned.marks.size(), 1u) << "the one level owned";
  EXPECT_FALSE(owned.marks[0].empty());
  EXPECT_NE(owned.marks[0], "none");
}

// The hero sheets' other value helps, as the camp shows them under the
// cursor: each has its title and a few words, the attack's and the
// defence's each say which they are, and the magic help lists kinds of magic.
TEST_F(SampleHelpsTest, TheHeroSheetsValueHelpsSayWhatEachValueIs) {
  SUnitParams hero{};
  hero.strength = hero.dexterity = hero.intelligence = 25;
  // What the weapons mode's sheet names by key, and the creation's points and build.
  const struct {
    int32_t type;
    const char* key;
  } keyed[] = {{4, "hl_skull"}, {4, "hl_arms"},     {4, "hl_torso"},     {4, "hl_legs"},         {5, "attack"},
               {5, "defense"},  {7, "camp_damage"}, {6, "magic_skills"}, {7, "lmp_points_left"}, {7, "lmp_pers_tall"}};
  for (const auto& c : keyed) {
    const SDrawn drawn = Help(hero, c.type, c.key);
    ASSERT_EQ(drawn.titles.size(), 1u) << c.key;
    EXPECT_FALSE(drawn.titles[0].empty()) << c.key << " has no title";
    ASSERT_EQ(drawn.bodies.size(), 1u) << c.key;
    EXPECT_FALSE(drawn.bodies[0].empty()) << c.key << " says nothing";
  }
  const SDrawn attack = Help(hero, 5, "attack"), defence = Help(hero, 5, "defense");
  EXPECT_NE(attack.titles, defence.titles);
  EXPECT_NE(attack.bodies, defence.bodies);
  for (const std::string& line : defence.lines) EXPECT_EQ(line.find("Attack"), std::string::npos) << line;

  const SDrawn magic = Help(hero, 6, "magic_skills");
  ASSERT_EQ(magic.lines.size(), 5u);
  const std::set<std::string> statistics = {"Strength", "Dexterity", "Intelligence", "Health", "Mana"};
  std::set<std::string> kinds;
  for (const std::string& line : magic.lines) {
    const std::string label = line.substr(std::min<size_t>(5, line.size()));
    EXPECT_EQ(statistics.count(label), 0u) << "a statistic's name for a kind of magic: " << label;
    kinds.insert(label);
  }
  EXPECT_EQ(kinds.size(), 5u) << "each kind of magic its own name";
}

TEST_F(SampleContentTest, KeyedFilesFiguresSoundsAndCamerasReadBack) {
  CMusicSystem music;
  music.SetResourcesPath(Path("res/"));
  ASSERT_EQ(music.Create(), 1);
  EXPECT_EQ(music.GetMainMenuTrack(), "mainmenu");
  ASSERT_EQ(music.Themes().size(), 2u) << "open zones and dungeons of Zediv";
  EXPECT_EQ(music.Themes()[0].calm, (CStringArray{"calm1", "calm2"}));
  EXPECT_EQ(music.Themes()[1].calm, (CStringArray{"cave1"}));
  // Every track a theme names is in the stream folder and decodes.
  for (const char* track : {"mainmenu", "credits", "calm1", "calm2", "cave1", "combat1", "briefing1", "constructor1"}) {
    std::vector<uint8_t> mp3, wav;
    ASSERT_TRUE(plat::ReadWholeFile(Path(std::string("stream/") + track + ".mp3"), mp3)) << track;
    EXPECT_EQ(plat::DecodeMp3ToWav(mp3.data(), mp3.size(), wav), 1) << track;
  }

  CRegFile markers;
  ASSERT_EQ(markers.Open(Path("res/streamsn.reg").c_str()), 1);
  CAArray<int> cuts;
  EXPECT_EQ(markers.GetIntArray("calm1.mp3", "Markers1", cuts), 1) << "sections are named by the track's file";
  EXPECT_EQ(cuts.GetSize(), 4);

  const std::vector<uint8_t> menusReg = Entry("res/menus.res", "menus.reg");
  CRegFile menus;
  ASSERT_EQ(menus.Attach(menusReg.data(), menusReg.size()), 1);
  for (const char* key : {"NewGame", "LoadGame", "ExitGame", "Options", "Credits", "Multiplayer"}) {
    CAArray<int> rect;
    EXPECT_EQ(menus.GetIntArray("MainMenu", key, rect), 1) << key;
    EXPECT_EQ(rect.GetSize(), 4) << key;
  }
  for (const char* key : {"SaveGame", "LoadGame", "ResumeGame", "ExitMM", "Options"}) {
    CAArray<int> rect;
    EXPECT_EQ(menus.GetIntArray("EscMenu", key, rect), 1) << key;
  }

  // The hero's skeleton: nineteen links (body, hips, head, hair, six arm and
  // six leg links, the weapon node, the sword and the dagger), the body its
  // root.
  const std::vector<uint8_t> links = Entry("res/figures.res", "unhuma.lnk");
  ASSERT_GE(links.size(), 14u);
  EXPECT_EQ(links[0], 19);
  EXPECT_EQ(std::string(links.begin() + 4, links.begin() + 10), std::string("\x02\0\0\0bd", 6));
  EXPECT_EQ(std::string(links.begin() + 10, links.begin() + 14), std::string(4, '\0')) << "no parent";

  // The menu model's table answers the rest pose and the entries' animations.
  const std::vector<uint8_t> adb = Entry("res/database.res", "menumodel.adb");
  const CAdbTable* table = CAdbTable::Check(adb.data(), int(adb.size()));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->Count(), 7);
  EXPECT_EQ(table->Record(0).Flags(), 0x80590000u);
  EXPECT_EQ(table->Record(6).Kind(), 1u);
  EXPECT_EQ(table->Record(6).Index(), 11u);
  EXPECT_FALSE(Entry("res/database.res", "unbeast.adb").empty());
  // The heroes' walks and runs keep their length and step times in the
  // record: their clock runs through the steps, where the feet leave prints.
  for (const char* figure : {"unhuma.adb", "unhufe.adb"}) {
    const std::vector<uint8_t> walker = Entry("res/database.res", figure);
    const CAdbTable* walks = CAdbTable::Check(walker.data(), int(walker.size()));
    ASSERT_NE(walks, nullptr) << figure;
    int timed = 0;
    for (int i = 0; i < walks->Count(); ++i) {
      if (walks->Record(i).Kind() != 4 && walks->Record(i).Kind() != 5) continue;
      const auto* record = reinterpret_cast<const SADEntry*>(walks->Record(i).data);
      EXPECT_GT(record->StepTime(0), 0.0f) << figure << " " << record->Name();
      EXPECT_GT(record->StepTime(1), record->StepTime(0)) << figure << " " << record->Name();
      EXPECT_LE(record->StepTime(1), float(record->Duration())) << figure << " " << record->Name();
      ++timed;
    }
    EXPECT_EQ(timed, 2) << figure;
  }

  // The ground prints: three tables of a description per ground kind.
  const std::vector<uint8_t> prints = Entry("res/database.res", "prints.db");
  CMemorySave stream;
  stream.Write(prints.data(), uint32_t(prints.size()));
  stream.Seek(0);
  CTagStream tags;
  tags.Open(stream, true);
  for (uint8_t block : {1, 2, 3}) {
    ASSERT_TRUE(tags.BeginBlock(block)) << int(block);
    int32_t count = 0;
    tags.Serialize(1, count);
    EXPECT_EQ(count, 16);
    tags.EndBlock();
  }
  tags.Close();

  CMappedResource sfx;
  ASSERT_EQ(sfx.OpenResource(Path("res/sfx.res").c_str(), 0), 1);
  CStringArray sounds;
  sfx.ListEntryNames(sounds, "*.wav");
  EXPECT_EQ(sounds.size(), 55u);
  for (const CString& name : sounds) {
    int size = 0;
    void* wav = sfx.GetEntry(name.c_str(), &size);
    plat::WavInfo info;
    EXPECT_EQ(plat::ParseWav(wav, size_t(size), info), 1) << name;
    sfx.CloseFile(wav);
  }
  EXPECT_EQ(plat::GetFileSize(Path("camera/MainMenu.cam")), 72) << "two keys of 36 bytes";

  // The credits: a standing page and a scrolling one, both readable.
  CMappedResource outro;
  ASSERT_EQ(outro.OpenResource(Path("res/outro.res").c_str(), 0), 1);
  int size = 0;
  void* script = outro.GetEntry("credits.scr", &size);
  ASSERT_NE(script, nullptr);
  const std::list<SCreditsEntry> pages = ParseCreditsScript(static_cast<const char*>(script), size_t(size));
  outro.CloseFile(script);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages.front().scrolls);
  EXPECT_TRUE(pages.back().scrolls);
  for (const SCreditsEntry& page : pages) {
    void* rtf = outro.GetEntry(page.page.c_str(), &size);
    ASSERT_NE(rtf, nullptr) << page.page;
    SRichDocument document;
    std::string why;
    EXPECT_TRUE(ParseRichText(static_cast<const char*>(rtf), size_t(size), document, &why)) << page.page << why;
    EXPECT_GE(document.paragraphs.size(), 3u) << page.page;
    outro.CloseFile(rtf);
  }
}

TEST_F(SampleContentTest, TheNetworkRuleArchiveHoldsItsFourDatabases) {
  CUnitDatabase units;
  CPerkDatabase perks;
  EXPECT_EQ(units.Load(Path("res/"), "databaseLMP.res"), 1);
  EXPECT_EQ(perks.Load(Path("res/"), "databaseLMP.res"), 1);
  EXPECT_NE(units.FindPrototype("Human Hero"), nullptr);
  ASSERT_EQ(units.playerHeroes.size(), 2u) << "a hero of each human figure";
  for (const SPlayerHeroRecord& hero : units.playerHeroes) {
    const SUnitPrototype* prototype = units.FindPrototype(hero.prototypeName.c_str());
    ASSERT_NE(prototype, nullptr) << hero.prototypeName;
    const SUnitKind* kind = units.GetKind(prototype->kindIndex);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->figureName, &hero == &units.playerHeroes[0] ? "unhuma" : "unhufe");
    EXPECT_FALSE(hero.weapons.empty() || hero.quickItems.empty() || hero.spells.empty()) << hero.prototypeName;
  }
  for (const char* entry : {"spells.sdb", "items.idb"}) EXPECT_FALSE(Entry("res/databaseLMP.res", entry).empty());
  EXPECT_TRUE(Entry("res/databaseLMP.res", "Levers.ldb").empty()) << "only the four that a switch reloads";
}

}  // namespace

// What the drawing reads: each model with a part figure for every node that
// has one, bones for every node and a track set for every animation record
// (named as the record, one track per node); the sky dome; every texture
// and atlas in a form the texture reader takes; the materials and the
// lightning curves.
TEST_F(SampleContentTest, TheDrawingContentReadsThroughTheGamesOwnReaders) {
  const std::string savedResources = g_ResourcesPath;
  g_ResourcesPath = Path("res/");
  {
    CFigureManager figures;
    figures.AttachWorld(nullptr);
    ASSERT_EQ(figures.Create(), 1);
    struct SExpect {
      const char* model;
      std::vector<const char*> parts;
    };
    const SExpect expected[] = {
        {"menumodel", {"base", "stone"}},
        {"unmoco1", {"stone", "save", "savelabel", "load", "loadlabel", "options", "optionslabel"}},
        {"unmoco2", {"stone", "but03", "button03_multiplayer"}},
        {"unhuma",
         {"bd", "hd", "hp", "hr.00", "lh1", "lh2", "lh3", "rh1", "rh2", "rh3", "ll1", "ll2", "ll3", "rl1", "rl2", "rl3",
          "rh3.sword01", "rh3.dagger01"}},
        {"unhufe",
         {"bd", "hd", "hp", "hr.00", "lh1", "lh2", "lh3", "rh1", "rh2", "rh3", "ll1", "ll2", "ll3", "rl1", "rl2", "rl3",
          "rh3.sword01", "rh3.dagger01"}},
        {"unbeast", {"bd", "hd", "hp", "lh1", "rh1", "ll1", "rl1"}},
        {"tree01", {"trunk", "crown"}},
        {"tree02", {"trunk", "crown"}},
        {"stone01", {"stone"}},
        {"stone02", {"stone"}},
        {"house01", {"house", "roof"}},
        {"door01", {"frame", "door"}},
        {"lever01", {"base", "handle"}},
        {"torch01", {"pole", "flame"}},
        {"trap01", {"trap"}},
        {"st.tr.130", {"trap"}},  // the trap a unit lays with a trap item
        {"efar1", {"arrow"}},
        {"unmobi", {"body", "wings"}},
    };
    for (const SExpect& e : expected) {
      SCOPED_TRACE(e.model);
      CModelResourceEntry* model = figures.GetModel(e.model);
      ASSERT_NE(model, nullptr);
      int size = 0;
      EXPECT_NE(model->GetSkeleton(&size), nullptr);
      for (const char* part : e.parts) {
        const void* data = model->GetPart(part, &size);
        SFigData fig;
        std::string why;
        ASSERT_NE(data, nullptr) << part;
        EXPECT_EQ(ParseFigData(data, size_t(size), fig, &why), 1) << part << ": " << why;
        EXPECT_GT(fig.indices, 0) << part;
        EXPECT_GE(fig.surfaceParam, 17) << part << " names a material of the table";
        EXPECT_LE(fig.surfaceParam, 23) << part;
        // A menu stone's labels are drawn with the object's second texture.
        const std::string name = part;
        const bool label = name.ends_with("label") || name == "button03_multiplayer";
        EXPECT_EQ(fig.surfaceKind, label ? 2 : 1) << part;
        EXPECT_NE(model->GetBones(part, &size), nullptr) << part;
      }
      // Every animation of the figure's table: a track per part.
      const std::vector<uint8_t> adb = Entry("res/database.res", (std::string(e.model) + ".adb").c_str());
      const CAdbTable* table = adb.empty() ? nullptr : CAdbTable::Check(adb.data(), int(adb.size()));
      for (int i = 0; table && i < table->Count(); ++i) {
        const SADEntry* record = reinterpret_cast<const SADEntry*>(table->Record(i).data);
        const std::string name(record->Name());
        CWin32MappedResource* tracks = model->GetAnimationArchive(name.c_str());
        ASSERT_NE(tracks, nullptr) << name;
        for (const char* part : e.parts) {
          const auto* data = static_cast<const uint8_t*>(tracks->GetEntry(part, &size));
          ASSERT_NE(data, nullptr) << name << " " << part;
          CAnimationTrack track;
          const uint8_t* cursor = data;
          EXPECT_EQ(track.Read(&cursor, data + size), 1) << name << " " << part;
          tracks->CloseFile(const_cast<uint8_t*>(data));
        }
      }
    }
    // The sky: a dome seen from inside, every normal towards its centre.
    int size = 0;
    const auto* sky = static_cast<const uint8_t*>(figures.GetEntry("nask0sky.fig", &size));
    ASSERT_NE(sky, nullptr);
    SFigData fig;
    ASSERT_EQ(ParseFigData(sky, size_t(size), fig), 1);
    for (int32_t n = 0; n < fig.normalBlocks * 4; ++n) {
      float z = 0;
      // A block holds four normals as rows: x, y, z, then the fourth values.
      std::memcpy(&z, fig.Normals() + size_t(n / 4) * 64 + 32 + size_t(n % 4) * 4, 4);
      EXPECT_LE(z, 1e-6f) << "normal " << n;
    }
    figures.CloseFile(const_cast<uint8_t*>(sky));
    figures.Destroy();
  }
  {
    CMaterialManager materials;
    materials.AttachWorld(nullptr);
    ASSERT_EQ(materials.Create(), 1);
    const SMaterialDesc& stone = materials.Describe(22);
    EXPECT_EQ(stone.diffuse.r, 1.0f);
    EXPECT_EQ(stone.ambient.g, 1.0f);
    EXPECT_EQ(stone.emissive.b, 0.0f);
    materials.Destroy();
  }
  g_ResourcesPath = savedResources;

  // Textures: the named ones and every atlas of the particle types.
  std::vector<std::string> textures = {
      "ZoneMainMenuNew000", "zone1000",   "town1000",        "Sky00",      "Sky01",   "RainSnow", "VisionFog",
      "bloodprints",        "footprints", "footprints1",     "fireprints", "arrow01", "bird00",   "escMenu00",
      "escMenu00labels",    "MainMenu00", "MainMenu00labels"};
  for (const std::string& atlas : SampleAtlasNames()) textures.push_back(atlas);
  for (const std::string& name : textures) {
    const std::vector<uint8_t> mmp = Entry("res/textures.res", (name + ".mmp").c_str());
    EXPECT_NE(CheckMmp(mmp.data(), mmp.size()), nullptr) << name;
  }
  // The cursor's shapes: 48 pixels high, two frames for waiting and
  // attacking; black around the hot spot's white mark.
  for (const CI3DCursor::SShapeName& shape : CI3DCursor::kShapes) {
    const std::string name = shape.name;
    const std::vector<uint8_t> mmp = Entry("res/textures.res", (name + ".mmp").c_str());
    const SMmpHeader* header = CheckMmp(mmp.data(), mmp.size());
    ASSERT_NE(header, nullptr) << name;
    EXPECT_EQ(header->bitsPerPixel, 32) << name;
    EXPECT_EQ(header->mipLevels, 1) << name;
    EXPECT_EQ(header->height, 48) << name;
    EXPECT_EQ(header->width, name == "cursor_wait" || name == "cursor_attack" ? 96 : 48) << name;
    auto pixel = [&](int32_t x, int32_t y) {
      uint32_t v = 0;
      std::memcpy(&v, mmp.data() + sizeof(SMmpHeader) + (size_t(y) * size_t(header->width) + size_t(x)) * 4, 4);
      return v & 0xFFFFFFu;
    };
    const int32_t hx = std::min(shape.hotX, 45), hy = std::min(shape.hotY, 45);
    EXPECT_EQ(pixel(hx, hy), 0xFFFFFFu) << name << " marks its hot spot";
    EXPECT_EQ(pixel(hx < 24 ? 47 : 0, hy < 24 ? 47 : 0), 0u) << name << " shows through away from it";
  }
  // The unit pieces at the sides the client half composes them at.
  int skins = 0, wounds = 0;
  for (const SSamplePiece& piece : SampleUnitPieces()) {
    const std::vector<uint8_t> mmp = Entry("res/textures.res", (piece.name + ".mmp").c_str());
    const SMmpHeader* header = CheckMmp(mmp.data(), mmp.size());
    ASSERT_NE(header, nullptr) << piece.name;
    EXPECT_EQ(header->width, piece.side) << piece.name;
    skins += piece.kind == SSamplePiece::kSkin && piece.side == 256;
    wounds += piece.kind == SSamplePiece::kWound;
  }
  EXPECT_EQ(skins, 3) << "the hero's, the heroine's and the beast's";
  EXPECT_EQ(wounds, 2 * 6 * 3 + 4 * 3);
  for (const char* name : {"unhumaskin_00", "unhufeskin_00", "unhumamouth_00", "unhufemouth_00", "unbeastmouth",
                           "unhumarlw3", "unhuferlw3", "unbeastlw1"})
    EXPECT_FALSE(Entry("res/textures.res", (std::string(name) + ".mmp").c_str()).empty()) << name;
  // The sword's and the cap's pieces on either figure are named as the item table names them.
  {
    const std::vector<uint8_t> items = SampleItems().Build();
    CMemorySave image;
    image.Write(items.data(), uint32_t(items.size()));
    image.Seek(0);
    g_ItemDatabase.Reset();
    g_ItemDatabase.Read(image);
    for (const char* figure : {"unhuma", "unhufe"})
      for (const CString& name : {CWorldClient::WeaponTextureName(g_ItemDatabase.WeaponIndexOf("sword") << 16, figure),
                                  CWorldClient::ArmorTextureName(g_ItemDatabase.ArmorIndexOf("cap") << 16, figure)})
        EXPECT_FALSE(Entry("res/textures.res", name.c_str()).empty()) << name;
    g_ItemDatabase.Reset();
  }
  std::vector<std::string> effects = {"Lightning", "SmtgLight", "DemonLightning", "DemonLight"};
  for (const std::string& atlas : SampleAtlasNames()) effects.push_back(atlas);
  for (const std::string& name : effects) {
    const std::vector<uint8_t> mmp = Entry("res/gfx.res", (name + ".mmp").c_str());
    EXPECT_NE(CheckMmp(mmp.data(), mmp.size()), nullptr) << name;
  }
  EXPECT_EQ(Entry("res/gfx.res", "lightning.dat").size(), 32u * 400u * 4u);
}

// The interface's sheets, as the screens name them: 256 texels a side, one
// level, and at the middle of every rectangle a figure table cuts from a
// sheet that rectangle's own colour, no two alike on a sheet.
TEST_F(SampleContentTest, TheInterfaceSheetsShowEachTableRectangleInAColourOfItsOwn) {
  std::vector<std::string> names = {"saveload",   "battle00",    "Scrollbar",   "campinfo",     "campslots",
                                    "modifiers2", "Inventory01", "Inventory02", "InventoryM01", "cross"};
  for (const char* table : {"camp", "trade", "repair", "constritem", "constrspell"})
    for (int q = 1; q <= 4; ++q) names.push_back(table + std::to_string(q));
  for (int q = 1; q <= 4; ++q) names.push_back("campm" + std::to_string(q));
  EXPECT_EQ(SampleInterfaceSheets().size(), names.size());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const SInterfaceSheet* sheet = FindInterfaceSheet(name);
    ASSERT_NE(sheet, nullptr);
    const std::vector<uint8_t> mmp = Entry("res/textures.res", (name + ".mmp").c_str());
    const SMmpHeader* header = CheckMmp(mmp.data(), mmp.size());
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->width, 256);
    ASSERT_EQ(header->height, 256);
    ASSERT_EQ(header->bitsPerPixel, 16);
    EXPECT_EQ(header->mipLevels, 1);
    // Stored bottom row first.
    auto pixel = [&](int32_t x, int32_t y) { return Texel4444(mmp, x, 255 - y); };
    std::set<uint32_t> colours;
    for (size_t i = 0; i < sheet->regions.size(); ++i) {
      const SPictureRect& r = sheet->regions[i];
      const uint32_t expected = SheetRegionColour(*sheet, sheet->firstColour + uint32_t(i));
      EXPECT_EQ(pixel(SheetPlateX(r), SheetPlateY(r)), expected) << "region " << i;
      EXPECT_NE(expected, kInterfaceSheetGround);
      colours.insert(expected);
    }
    for (size_t j = 0; j < sheet->ownRegions.size(); ++j)
      colours.insert(SheetRegionColour(*sheet, sheet->firstColour + uint32_t(sheet->regions.size() + j)));
    EXPECT_EQ(colours.size(), sheet->regions.size() + sheet->ownRegions.size());
  }
  // The camp's table quarters: each cell of the four pictures apart.
  const SInterfaceSheet* trade1 = FindInterfaceSheet("trade1");
  const SInterfaceSheet* trade2 = FindInterfaceSheet("trade2");
  EXPECT_NE(SheetRegionColour(*trade1, trade1->firstColour + 3), SheetRegionColour(*trade2, trade2->firstColour));
  // The hero selection's picture quarters: each its own colour.
  std::set<uint32_t> quarters;
  for (int q = 1; q <= 4; ++q) {
    const SInterfaceSheet* quarter = FindInterfaceSheet("campm" + std::to_string(q));
    quarters.insert(SheetRegionColour(*quarter, quarter->firstColour));
  }
  EXPECT_EQ(quarters.size(), 4u);
}

// The flying hit points' picture: each digit's strokes lie where the
// numbers' quads read the digit (v = 0 is the first stored row).
TEST_F(SampleContentTest, TheNumbersPictureHoldsEachDigitWhereTheHitNumbersReadIt) {
  const std::vector<uint8_t> numbers = Entry("res/textures.res", "numbers.mmp");
  const SMmpHeader* header = CheckMmp(numbers.data(), numbers.size());
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header->width, 256);
  ASSERT_EQ(header->height, 256);
  ASSERT_EQ(header->bitsPerPixel, 16);
  const CPicturePainter painted = PaintNumbers(256);
  for (int32_t digit = 0; digit <= 9; ++digit) {
    std::vector<STLVertex> quad;
    ASSERT_TRUE(CFlyingHitPoints::BuildQuads({5, digit, 0, 0}, {400, 300, false}, 0.0f, 800, 600, quad));
    ASSERT_EQ(quad.size(), 4u);
    float u0 = 1, u1 = 0, v0 = 1, v1 = 0;
    for (const STLVertex& corner : quad) {
      u0 = std::min(u0, corner.u), u1 = std::max(u1, corner.u);
      v0 = std::min(v0, corner.v), v1 = std::max(v1, corner.v);
    }
    int stored = 0;
    for (int32_t row = int32_t(v0 * 256); row < int32_t(v1 * 256); ++row)
      for (int32_t x = int32_t(u0 * 256); x < int32_t(u1 * 256); ++x)
        stored += Texel4444(numbers, x, row) == 0xFFFFFFFFu;
    const SPictureRect cell = NumbersDigitCell(digit);
    int strokes = 0;
    for (int32_t y = cell.y0; y < cell.y1; ++y)
      for (int32_t x = cell.x0; x < cell.x1; ++x) strokes += painted.At(x, y) == 0xFFFFFFFFu;
    EXPECT_GT(strokes, 0) << digit;
    EXPECT_EQ(stored, strokes) << digit;
  }
}

// zone1's pond: liquid of the lake's kind, all of it within its hollow, so
// that the hero's road, the way to the town and the beasts' rounds stay dry.
TEST_F(SampleContentTest, Zone1HasItsPondAwayFromTheRoadAndTheBeasts) {
  const CString resources = g_ResourcesPath;
  g_ResourcesPath = Path("res/");
  CAIMap map;
  map.BeginLockUpdate();
  ASSERT_EQ(map.Load(Path("maps/zone1.mpr").c_str()), 1);
  map.EndLockUpdate();
  g_ResourcesPath = resources;
  int liquid = 0, astray = 0;
  for (int y = 0; y < map.Height(); ++y)
    for (int x = 0; x < map.Width(); ++x) {
      if ((map.Cell(x, y).flags & 0x80) == 0) continue;
      ++liquid;
      // Cells are half a unit; the pond's hollow reaches 7 around (76, 56).
      astray += std::hypot(float(x) * 0.5f - 76, float(y) * 0.5f - 56) > 7.5f;
    }
  EXPECT_GT(liquid, 50);
  EXPECT_EQ(astray, 0);
}

// A weapon's skill takes the perk of the slot its weapon class names: each
// weapon of both games' items is of the class of the perk slot named after it
// (the "dagger" perks, "Knife fighter", raise the skill with daggers), and
// each weapon has such a perk.
TEST_F(SampleContentTest, EachWeaponIsOfTheClassItsPerkRaises) {
  const CPerkDatabase perks = SamplePerks();
  for (const CItemDbWriter& items : {SampleItems(), SampleNetworkItems()}) {
    ReadItems(items.Build());
    ASSERT_GT(g_ItemDatabase.weapons.Size(), 0);
    for (const auto& weapon : g_ItemDatabase.weapons.records) {
      const int32_t index = perks.IndexByName((weapon.name + "1").c_str());
      ASSERT_GE(index, 0) << "no perk raises the skill with " << weapon.name;
      EXPECT_EQ(weapon.shapeClass, index / 3) << weapon.name;
    }
  }
  g_ItemDatabase.Reset();
}

// Every item the sample's rule databases can make (both games' items, every
// shape with every material it takes, every loot kind with every record its
// kind names) has the picture and the figure the item panels ask for.
TEST_F(SampleContentTest, EveryItemOfTheRuleDatabasesHasItsPictureAndItsFigure) {
  const auto names = [](const std::string& path, const char* pattern) {
    CMappedResource archive;
    CStringArray list;
    if (archive.OpenResource(path.c_str(), 0)) archive.ListEntryNames(list, pattern);
    std::set<std::string> out;
    for (const CString& name : list) out.insert(name.substr(0, name.rfind('.')));
    return out;
  };
  const std::set<std::string> pictures = names(Path("res/textures.res"), "*.mmp");
  const std::set<std::string> figures = names(Path("res/figures.res"), "*.fig");
  ReadSpells(SampleSpells().Build());
  ReadItems(SampleNetworkItems().Build());
  const CItemDatabase& db = g_ItemDatabase;
  std::vector<std::unique_ptr<CItem>> items;
  const auto make = [&](CItem* item, int shape, int material) {
    item->SetTypeWord(uint32_t(shape) << 16 | uint32_t(material));
    items.emplace_back(item);
    return item;
  };
  for (int m = 0; m < db.materials.Size(); ++m) {
    for (int i = 0; i < db.weapons.Size(); ++i)
      if (db.weapons.records[size_t(i)].materialType == db.materials.records[size_t(m)].type)
        make(new CItemWeapon, i, m);
    for (int i = 0; i < db.armors.Size(); ++i)
      if (db.armors.records[size_t(i)].materialType == db.materials.records[size_t(m)].type) make(new CItemArmor, i, m);
  }
  for (int i = 0; i < db.quickItems.Size(); ++i) make(new CItemQuick, i, 0);
  for (int i = 0; i < db.questItems.Size(); ++i) make(new CItemQuest, i, 0);
  for (int i = 0; i < db.loot.Size(); ++i) {
    const SIDBLootItemShape& shape = db.loot.records[size_t(i)];
    const int counts[] = {db.weapons.Size(), db.armors.Size(), db.quickItems.Size(),
                          g_SpellDatabase.GetPrototypeCount(), g_SpellDatabase.GetRuneCount()};
    const int records = shape.lootKind == 1                                       ? db.materials.Size()
                        : shape.lootKind != 2                                     ? 1
                        : shape.instructionKind >= 0 && shape.instructionKind < 5 ? counts[shape.instructionKind]
                                                                                  : 0;
    for (int r = 0; r < records; ++r) {
      auto* loot = static_cast<CItemLoot*>(make(new CItemLoot, i, 0));
      loot->m_LootKind = shape.lootKind;
      loot->m_InstructionKind = shape.instructionKind;
      loot->m_RecordIndex = r;
    }
  }
  EXPECT_GT(items.size(), 30u);
  for (const auto& item : items) {
    const std::string picture = item->GetPictureName(), figure = item->GetIconFigureName();
    EXPECT_EQ(pictures.count(picture), 1u) << "picture " << picture;
    EXPECT_EQ(figures.count(figure), 1u) << "figure " << figure;
  }
  // A spell item shows its prototype's button picture on the scroll's plate.
  for (const SSpellPrototype& prototype : g_SpellDatabase.m_Prototypes) {
    char name[16];
    std::snprintf(name, sizeof name, "spell%04d", int(prototype.figureNumber));
    if (prototype.shopMask) EXPECT_EQ(pictures.count(name), 1u) << name;
  }
  EXPECT_EQ(figures.count(CItemSpell().GetIconFigureName()), 1u);
  g_SpellDatabase.Reset();
  g_ItemDatabase.Reset();
}
