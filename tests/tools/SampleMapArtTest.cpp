// The global map's art as "map.txt" names it: the ostels, their figures and
// zones read from the scenario lines, every cell of each picture a colour of
// its own, and one figure or picture for every name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/SampleMapArt.h"

namespace {

// The sample covers the mixed cases: an #ostel inside a comment, "none" among the five figure
// lines, a zone with maps and a figure, one with a figure alone, one with neither, and a zone
// whose ostel is never declared.
const char* const kMap =
    "## a comment: #ostel Fake\n"
    "#ostel isle\n"
    "mParty\n"
    "none\n"
    "mQuest\n"
    "mIsle\n"
    "none\n"
    "#zone a isle game\n"
    "#maps\n"
    "2 2\n"
    "amap amapb\n"
    "#figure\n"
    "mA\n"
    "#position\n"
    "1 2 0\n"
    "#zone t isle brief\n"
    "#figure\n"
    "mT\n"
    "#zone e isle edge\n"
    "#zone x elsewhere game\n"
    "#figure\n"
    "mX\n";

TEST(SampleMapArtTest, TheScenarioLinesNameTheOstelsFiguresAndZones) {
  const std::vector<SMapArtOstel> ostels = ReadMapArt(kMap);
  ASSERT_EQ(ostels.size(), 1u);
  const SMapArtOstel& isle = ostels[0];
  EXPECT_EQ(isle.name, "isle");
  EXPECT_EQ(isle.figures[0], "mParty");
  EXPECT_EQ(isle.figures[1], "") << "none";
  EXPECT_EQ(isle.figures[3], "mIsle");
  // Zones a, t and e name isle, in that order; x names "elsewhere" and is dropped. The count is
  // asserted because the lines below index up to zones[2].
  ASSERT_EQ(isle.zones.size(), 3u) << "the zone of another ostel is not its";
  EXPECT_EQ(isle.zones[0].mapA, "amap");
  EXPECT_EQ(isle.zones[0].mapB, "amapb");
  EXPECT_EQ(isle.zones[0].figure, "mA");
  EXPECT_EQ(isle.zones[1].kind, "brief");
  EXPECT_EQ(isle.zones[1].figure, "mT");
  EXPECT_EQ(isle.zones[2].figure, "");
  // A zone line alone does not bring its ostel into being.
  EXPECT_TRUE(ReadMapArt("#zone a isle game\n").empty());
}

TEST(SampleMapArtTest, EveryCellOfAPictureHasAColourOfItsOwn) {
  for (EMapArtSheet sheet : {EMapArtSheet::kMap, EMapArtSheet::kGrey, EMapArtSheet::kSys}) {
    // The set starts afresh for each sheet, so colours must differ within a picture but may repeat
    // between pictures.
    std::set<uint32_t> colours;
    for (int32_t cell = 0; cell < 16; ++cell) {
      colours.insert(MapArtColour(sheet, cell));
      EXPECT_EQ(MapArtColour(sheet, cell) >> 24, 0xFFu);
    }
    EXPECT_EQ(colours.size(), 16u) << int(sheet);
  }
  // Cells are 64 pixels square, four to a row: cell 5 is column 1 of row 1, so it runs from 64 to
  // 128 both ways. The land cell starts at 192 = 3 * 64 both ways, the last of the sixteen.
  EXPECT_EQ(MapArtCell(5), (SPictureRect{64, 64, 128, 128}));
  EXPECT_EQ(MapArtCell(kMapArtLandCell), (SPictureRect{192, 192, 256, 256}));
}

TEST(SampleMapArtTest, EachNamedFigureAndPictureIsWrittenOnce) {
  CResWriter figures, textures;
  ASSERT_TRUE(AddSampleMapFigures(figures, kMap));
  ASSERT_TRUE(AddSampleMapPictures(textures, kMap));
  // A second entry of a name is refused: each was new.
  for (const char* name : {"mParty", "mQuest", "mIsle", "mA", "mT"})
    EXPECT_FALSE(figures.Add(std::string(name) + ".fig", "x")) << name;
  // Here Add succeeds, which shows the name was still free although the text has a #figure mX.
  EXPECT_TRUE(figures.Add("mX.fig", "x")) << "not of this ostel";
  for (const char* name : {"isleMap", "isleMapG", "isleSys", "amap", "amapb"})
    EXPECT_FALSE(textures.Add(std::string(name) + ".mmp", "x")) << name;
  for (const auto* list : {&SampleButtonPictures(), &SampleFacePictures(), &SampleTutorialPictures()})
    for (const std::string& name : *list) EXPECT_FALSE(textures.Add(name + ".mmp", "x")) << name;
  // Without an ostel there is nothing to draw, and both calls report that as failure.
  CResWriter none;
  EXPECT_FALSE(AddSampleMapFigures(none, "## nothing\n"));
  EXPECT_FALSE(AddSampleMapPictures(none, ""));
}

}  // namespace
