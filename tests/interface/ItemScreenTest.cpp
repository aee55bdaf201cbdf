// The item screen base: the item classes, moving items between parties,
// clicks reported to the screen, the camp background and the drawing rules
// that need no device (caches, picture copy, spin, rune ring, face names).
#include <cmath>
#include <cstring>

#include "interface/I3DFigure.h"
#include "interface/ItemDraw.h"
#include "render/GraphicsProcessor.h"
#include "render/Visualizator.h"
#include "tests/interface/ItemPanelsFixture.h"
#include "tools/PackedPictureWriter.h"

namespace itest {
namespace {

using ItemScreenTest = ItemPanelsTest;

TEST_F(ItemScreenTest, TheSixFiltersSortItemsByKindAndLootClass) {
  struct SCase {
    const char* name;
    // No row has more than one true column: an item belongs to one kind at most, and the gem, the
    // forged axe and "none" belong to no kind.
    bool prototype, rune, instruction, material, scroll, constructible;
  } const cases[] = {
      {"long sword.iron", false, false, false, false, false, true},
      {"forged axe.iron", false, false, false, false, false, false},  // construction flag cleared
      {"helm.iron", false, false, false, false, false, true},
      {"potion", false, false, false, false, false, true},
      {"none", false, false, false, false, false, false},  // a quick item named "none"
      {"material", false, false, false, true, false, false},
      {"instruction weapon", false, false, true, false, false, false},
      {"instruction armour", false, false, true, false, false, false},
      {"instruction quick", false, false, true, false, false, false},
      {"prototype", true, false, false, false, false, false},
      {"rune", false, true, false, false, false, false},
      {"gem", false, false, false, false, false, false},
      {"spell container [heal]", false, false, false, false, true, false},
  };
  for (const SCase& c : cases) {
    CItem* item = Give(a, c.name);
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_EQ(IsSpellPrototypeItem(item), c.prototype) << c.name;
    EXPECT_EQ(IsModifierItem(item), c.rune) << c.name;
    EXPECT_EQ(IsInstructionItem(item), c.instruction) << c.name;
    EXPECT_EQ(IsMaterialItem(item), c.material) << c.name;
    EXPECT_EQ(IsSpellScrollItem(item), c.scroll) << c.name;
    EXPECT_EQ(IsConstructibleEquipment(item), c.constructible) << c.name;
  }
  // Null is a legal argument here and answers false.
  EXPECT_FALSE(IsConstructibleEquipment(nullptr));
}

// Each case starts with one long sword in a and one entry in b, moves that entry from b to a, and
// compares both parties in full.
TEST_F(ItemScreenTest, MoveItemHonoursLimitsShiftWholeStacksAndTheSource) {
  struct SCase {
    const char* what;
    // The limit counts entries in the target, not pieces, and 0 means no limit. With a maximum of
    // 1 a second long sword still goes in, because it joins the entry already there.
    int32_t maximum;
    // A whole stack moves only when both are true; otherwise a single piece does.
    bool shift, wholeAllowed;
    const char* moved;  // item taken from the source's first entry
    std::vector<std::string> target, source;
    bool moves;
  } const cases[] = {
      {"unlimited, one unit", 0, false, true, "potion", {"Long Sword x1", "Potion x1"}, {"Potion x2"}, true},
      {"shift moves the stack", 0, true, true, "potion", {"Long Sword x1", "Potion x3"}, {}, true},
      {"shift without whole stacks", 0, true, false, "potion", {"Long Sword x1", "Potion x1"}, {"Potion x2"}, true},
      {"full, no equal entry", 1, false, true, "potion", {"Long Sword x1"}, {"Potion x3"}, false},
      {"full, an equal entry stacks", 1, false, false, "long sword.iron", {"Long Sword x2"}, {}, true},
      {"room left", 2, false, false, "potion", {"Long Sword x1", "Potion x1"}, {"Potion x2"}, true},
  };
  for (const SCase& c : cases) {
    // Both parties are emptied each round because the contents are compared exactly, leftovers
    // included.
    a.ClearInventory();
    b.ClearInventory();
    Give(a, "long sword.iron");
    // Potions come as a stack of 3, so moving one piece leaves 2 and a refused move leaves 3. The
    // sword is single, so moving it empties the source.
    CItem* item = Give(b, c.moved, std::string(c.moved) == "potion" ? 3 : 1);
    // MoveItem takes the Shift state from the owner, not from an argument, so it is set anew for
    // every case.
    owner().m_ShiftDown = c.shift;
    CItem* added = MoveItem(screen, item, &a, &b, c.maximum, c.wholeAllowed, false);
    EXPECT_EQ(added != nullptr, c.moves) << c.what;
    EXPECT_EQ(Contents(a), c.target) << c.what;
    EXPECT_EQ(Contents(b), c.source) << c.what;
  }
}

TEST_F(ItemScreenTest, MoveItemMarksShopGoodsAndRefusesAnItemNotInTheSource) {
  CItem* potion = Give(b, "potion", 2);
  // The last argument asks for the shop mark. One of the two potions moves, which leaves one piece
  // on each side for the checks below.
  CItem* added = MoveItem(screen, potion, &a, &b, 0, false, true);
  ASSERT_NE(added, nullptr);
  auto* state = dynamic_cast<CRotateItem*>(added->GetRotateItem());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->m_ShopGoods, 1);
  EXPECT_EQ(state->m_Angle, 0.0f);
  EXPECT_EQ(state->m_GlowPhase, 0.0f) << "a fresh state made for the mark is all zero";

  // The item lies in a, not in the source named: nothing moves, nothing is copied.
  EXPECT_EQ(MoveItem(screen, added, &a, &b, 0, false, false), nullptr);
  EXPECT_EQ(Contents(a), (std::vector<std::string>{"Potion x1"}));
  EXPECT_EQ(Contents(b), (std::vector<std::string>{"Potion x1"}));

  // Stacking onto a full table does not mark what it adds.
  a.ClearInventory();
  Give(a, "potion");
  // The one potion left in b. The table in a already holds a potion entry, so with a maximum of 1
  // this piece can only stack.
  CItem* more = b.m_Inventory[0].Get();
  CItem* stacked = MoveItem(screen, more, &a, &b, 1, false, true);
  ASSERT_NE(stacked, nullptr);
  // The entry that was there before the move is returned, and it still has no rotate state.
  EXPECT_EQ(stacked->GetRotateItem(), nullptr);
  EXPECT_EQ(Contents(a), (std::vector<std::string>{"Potion x2"}));
}

// Moving from an empty source answers null and adds nothing to the target.
TEST_F(ItemScreenTest, MoveAllItemsEmptiesTheSourceAndAnswersTheLastAdded) {
  EXPECT_EQ(MoveAllItems(&a, &b), nullptr);
  EXPECT_TRUE(a.m_Inventory.empty());
  Give(a, "potion");
  Give(b, "long sword.iron");
  Give(b, "potion", 4);
  CItem* last = MoveAllItems(&a, &b);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(Label(last), "Potion");
  // The sword opens a new entry, then the 4 potions join the one already there, 1 + 4 = 5. The
  // answer is therefore the entry that received the last moved item, which need not be the last
  // entry in the target.
  EXPECT_EQ(Contents(a), (std::vector<std::string>{"Potion x5", "Long Sword x1"}));
  EXPECT_TRUE(b.m_Inventory.empty());
}

// A widget over the layout rectangle (100, 100)-(300, 300) whose left half
// holds an item and whose right half is area 7 above y 200.
class CProbeItemWidget : public CI3DItemObject {
 public:
  CProbeItemWidget(CI3DItemScreen* screen, int32_t panel, CItem* item) : CI3DItemObject(screen, panel), m_Item(item) {
    m_LayoutRect = {100, 100, 300, 300};
  }
  // Null with area 0 means that nothing lies at the point. Only the dividing lines at x 200 and y
  // 200 are tested here, not the outer rectangle.
  CItem* ItemAt(int32_t x, int32_t y, int32_t& area) override {
    area = 0;
    if (x < 200) return m_Item;
    if (y < 200) area = 7;
    return nullptr;
  }
  // A plain pointer that holds no reference: the party keeps the item alive while the widget uses
  // it.
  CItem* m_Item;
};

TEST_F(ItemScreenTest, AClickReportsTheItemOrTheAreaAndIsNeverMarkedHandled) {
  CItem* potion = Give(a, "potion");
  screen->AddChild(new CProbeItemWidget(screen, kPanelRepair, potion));
  // A widget under it: it sees every click the item widget leaves unhandled.
  screen->AddChild(new CProbeWidget(&owner(), "under", {0, 0, 800, 600}));
  // The reports end in 8, the panel number given to the widget. At (250, 250) there is neither
  // item nor area, so no report is expected.
  struct SCase {
    int x, y;
    const char* report;
  } const cases[] = {{150, 150, "item Potion 8"}, {250, 150, "area 7 8"}, {250, 250, nullptr}};
  for (const SCase& c : cases) {
    screen->log.clear();
    ProbeLog().clear();
    owner().OnLButtonDown(0, c.x, c.y);
    if (c.report)
      EXPECT_EQ(screen->log, std::vector<std::string>{c.report}) << c.x << "," << c.y;
    else
      EXPECT_TRUE(screen->log.empty()) << c.x << "," << c.y;
    // Exactly one line, also where the item widget has reported something: reporting a click does
    // not use it up.
    EXPECT_EQ(Lines("under lbd").size(), 1u) << "not handled at " << c.x << "," << c.y;
  }
}

TEST_F(ItemScreenTest, TheCampBackgroundLaysOutItsFiguresAndTheCachesTakeTheMemoryLimit) {
  for (bool low : {false, true}) {
    // The flag is set before the background is made, since that is the step that picks the cache
    // limits.
    g_LowTextureMemory = low;
    auto* other = new CFixtureItemScreen(&owner());
    owner().SetScreen(other);
    // A new screen starts at 50 whatever the memory flag says; making the camp background lowers
    // it to 30, or to 20 with low memory.
    EXPECT_EQ(other->m_FigureCache.GetLimit(), 50);
    other->CreateCampBackground();
    ASSERT_NE(other->m_pCampBackground, nullptr);
    EXPECT_EQ(other->m_Children.back(), other->m_pCampBackground);
    EXPECT_EQ(other->m_pCampBackground->m_Figures.size(), size_t(CI3DObjectCampBG::kFigureCount));
    EXPECT_EQ(other->m_FigureCache.GetLimit(), low ? 20 : 30);
    EXPECT_EQ(other->m_PictureCache.GetLimit(), low ? 20 : 30);

    // The left bar: two quads centred on the new y, the others stay.
    CI3DFigure* bar = other->m_pCampBackground->m_Figures[25];
    CI3DFigure* right = other->m_pCampBackground->m_Figures[27];
    float x, y, d, rx, ry, rd;
    // The position is read before the bar moves, so the exact comparison afterwards shows that
    // this figure was left alone.
    right->GetScreenPosition(rx, ry, rd);
    other->m_pCampBackground->MoveLeftBar(300);
    bar->GetScreenPosition(x, y, d);
    EXPECT_NEAR(x, 50.0f, 0.01f);
    EXPECT_NEAR(y, 300.0f, 0.01f) << "a quad is placed at its middle";
    float rx2, ry2, rd2;
    right->GetScreenPosition(rx2, ry2, rd2);
    EXPECT_EQ(ry2, ry);
  }
  // The flag is global and would otherwise carry over into later tests.
  g_LowTextureMemory = false;
}

// ---------------------------------------------------------------------------
// Caches

// A counted object that logs its end.
class CCountedThing : public CGameBase {
 public:
  explicit CCountedThing(std::vector<std::string>* ended, std::string name) : m_Ended(ended), m_Name(std::move(name)) {}
  // Writes into the caller's list when the object dies, so that list must outlive every object and
  // every cache that holds one.
  ~CCountedThing() override { m_Ended->push_back(m_Name); }
  int Create() override { return 1; }
  void Destroy() override {}
  const char* GetClassName() const override { return "CCountedThing"; }
  int GetClassId() const override { return 0; }
  std::vector<std::string>* m_Ended;
  std::string m_Name;
};

// The cache runs on a clock the test moves by hand, which makes ages and ties exact. Its inner
// scope ends before the last check, so the cache's destructor is tested as well.
TEST(FigureCacheTest, TheEntryUsedLongestAgoGoesFirstInNameOrderOnATie) {
  std::vector<std::string> ended;
  uint32_t now = 1000;
  int loads = 0;
  {
    // The loader takes a reference before it returns the object, and the cache gives that
    // reference up when it drops the entry. Without the AddRef the count would not balance.
    CI3DFigureCache cache([&](const char* name) -> CGameBase* {
      ++loads;
      if (std::string(name) == "missing") return nullptr;
      auto* thing = new CCountedThing(&ended, name);
      thing->AddRef();
      return thing;
    });
    cache.m_Clock = [&] { return now; };
    cache.SetLimit(20);
    char name[16];
    // The names are padded to two digits so that name order equals load order. They are looked up
    // at times 1000 to 1019.
    for (int i = 0; i < 20; ++i) {
      std::snprintf(name, sizeof name, "n%02d", i);
      ASSERT_NE(cache.Lookup(name), nullptr);
      ++now;
    }
    EXPECT_EQ(cache.Lookup("missing"), nullptr);
    EXPECT_EQ(cache.GetCount(), 20) << "a failed load inserts nothing";
    // A hit refreshes n00, so n01 is the oldest when the 21st name comes.
    cache.Lookup("n00");
    // Twenty names and the failed one make 21 calls; the hit on n00 does not call the loader.
    EXPECT_EQ(loads, 21);
    ++now;
    // This is entry 21 with a limit of 20. n00 was refreshed at 1020, so n01, last used at 1001,
    // is the oldest.
    cache.Lookup("z21");
    EXPECT_EQ(ended, std::vector<std::string>{"n01"});
    EXPECT_TRUE(cache.Holds("n00") && cache.Holds("z21"));

    // A tie: three entries of the same millisecond; the first in name order
    // goes, and never the entry just inserted, though it ties too.
    ended.clear();
    cache.SetLimit(3);
    // Emptying the cache ends the entries of the first part, so the list is cleared once more
    // before the tie is tested.
    cache.Clear();
    ended.clear();
    now = 5000;
    cache.Lookup("b");
    cache.Lookup("c");
    cache.Lookup("d");
    // All four entries now carry time 5000 and the limit is 3. "a" is first by name but has just
    // been inserted, so "b" goes instead.
    ASSERT_NE(cache.Lookup("a"), nullptr);
    EXPECT_EQ(ended, std::vector<std::string>{"b"});
    EXPECT_TRUE(cache.Holds("a"));
  }
  // "b" ended in the tie; "c", "d" and "a" end with the cache, 1 + 3 = 4.
  EXPECT_EQ(ended.size(), 4u) << "the cache's end releases every entry once";
}

// ---------------------------------------------------------------------------
// Pictures

TEST(PictureCopyTest, APictureFillsTheBottomRowsInOneFiveFiveFive) {
  auto graphics = GetGraphicsProcessor();
  // A row of 256 pixels at two bytes each takes 512 bytes, so 88 bytes of padding follow it.
  const int32_t pitch = 600;  // wider than 512: rows go by the pitch
  // The filler byte makes untouched pixels read as 0xABAB, which shows whether a copy wrote
  // outside its area.
  std::vector<uint8_t> texture(size_t(pitch) * 256, 0xAB);
  std::vector<uint32_t> argb(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      argb[size_t(y * 64 + x)] = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | 0x80;
  argb[0] = 0x00000000u;  // a transparent pixel: alpha bit 0
  const std::vector<uint8_t> file = WritePackedTexture(64, 64, argb, true);
  SPictureTarget bottom;
  bottom.pixels = texture.data();
  bottom.pitch = pitch;
  // A picture 64 rows high lands in rows 192 to 255, because 256 - 64 = 192.
  bottom.fromBottom = true;
  ASSERT_TRUE(CopyPictureToTexture(file.data(), file.size(), *graphics, bottom));
  // Reads one 16-bit pixel, low byte first: alpha in the top bit, then five bits each of red,
  // green and blue.
  auto at = [&](int x, int y) {
    return uint16_t(texture[size_t(y * pitch + 2 * x)] | texture[size_t(y * pitch + 2 * x + 1)] << 8);
  };
  EXPECT_EQ(at(0, 192), 0x0000);
  EXPECT_EQ(at(1, 192), 0x8010) << "red 4 keeps no bit of five";
  // The last pixel has red and green 63 * 4 = 252, and 252 >> 3 = 31. Blue 0x80 >> 3 gives 0x10.
  EXPECT_EQ(at(63, 255), 0x8000 | (31 << 10) | (31 << 5) | 0x10);
  // Texture row 200 is picture row 8, so green is 8 * 4 = 32, and column 10 gives red 40.
  EXPECT_EQ(at(10, 200), 0x8000 | ((40 >> 3) << 10) | ((32 >> 3) << 5) | 0x10);
  EXPECT_EQ(at(64, 200), 0xABAB) << "columns beyond the picture stay";
  EXPECT_EQ(at(0, 191), 0xABAB) << "rows above the picture stay";

  struct SBad {
    const char* what;
    // Each file breaks one condition: 257 rows or 300 columns against a texture of 256 by 256, or
    // data that ends too early.
    std::vector<uint8_t> file;
  } bad[] = {
      {"taller than the texture", WritePackedTexture(4, 257, std::vector<uint32_t>(4 * 257, ~0u), true)},
      {"wider than the texture", WritePackedTexture(300, 1, std::vector<uint32_t>(300, ~0u), true)},
      {"cut short", file},
      {"header only", std::vector<uint8_t>(file.begin(), file.begin() + 76)},
  };
  bad[2].file.resize(file.size() - 4);
  for (const SBad& b : bad) {
    // A refused picture must leave every byte as it was, so a file has to be found bad before any
    // pixel is written.
    std::vector<uint8_t> before(texture);
    EXPECT_FALSE(CopyPictureToTexture(b.file.data(), b.file.size(), *graphics, bottom)) << b.what;
    EXPECT_EQ(texture, before) << b.what;
  }
  FillPictureWhite(bottom);
  EXPECT_EQ(at(0, 0), 0xFFFF);
  EXPECT_EQ(at(255, 255), 0xFFFF);
  // Byte 512 is the first one after the pixels of row 0.
  EXPECT_EQ(texture[512], 0xAB) << "the pitch's padding stays";
}

// ---------------------------------------------------------------------------
// Drawing rules

TEST(ItemDrawRulesTest, AHoveredItemSpinsUpToFiveAndFinishesItsTurnWhenLeft) {
  CRotateItem spin;
  const float dt = 1.0f / 60.0f;
  // Thirty frames are half a second, so the speed reaches 8 * 0.5 = 4, still below the cap.
  for (int i = 0; i < 30; ++i) spin.Spin(dt, true);
  EXPECT_NEAR(spin.m_Speed, 4.0f, 1e-3f) << "8 rad/s each second";
  for (int i = 0; i < 60; ++i) spin.Spin(dt, true);
  // Another second would bring the speed to 12; it is held at exactly 5.
  EXPECT_EQ(spin.m_Speed, 5.0f);
  EXPECT_GE(spin.m_Angle, 0.0f);
  EXPECT_LE(spin.m_Angle, 6.2831855f);
  // Left: it turns on to a full turn and stops at angle 0.
  int frames = 0;
  // The limit of 600 frames, ten seconds, keeps the test from hanging if the item does not come to
  // rest.
  while ((spin.m_Speed != 0.0f || spin.m_Angle != 0.0f) && frames < 600) {
    spin.Spin(dt, false);
    EXPECT_LE(spin.m_Speed, 5.0f);
    ++frames;
  }
  EXPECT_LT(frames, 600);
  EXPECT_EQ(spin.m_Angle, 0.0f);

  CRotateItem* copy = static_cast<CRotateItem*>(spin.Clone());
  // A clone starts without references, not with the count of its source, so it can be deleted
  // directly here.
  EXPECT_EQ(copy->GetCount(), 0);
  delete copy;
}

TEST(ItemDrawRulesTest, RunesRingTheScrollClockwiseFromTheTop) {
  // The ring is a square, not a circle: corners are offset by the full step on both axes. Negative
  // y points up, so k = 0 is above the middle and k = 2 to its right.
  const float expected[8][2] = {{0, -2}, {2, -2}, {2, 0}, {2, 2}, {0, 2}, {-2, 2}, {-2, 0}, {-2, -2}};
  for (int k = 0; k < 8; ++k) {
    float dx, dy;
    RuneRingOffset(k, 2.0f, dx, dy);
    EXPECT_EQ(dx, expected[k][0]) << k;
    EXPECT_EQ(dy, expected[k][1]) << k;
  }
}

TEST(ItemDrawRulesTest, FaceNamesFollowTheModel) {
  struct SCase {
    const char* model;
    const char* figure;
    const char* picture;
  } const cases[] = {{"unhuma", "infaunhumame3face", "facem07"},
                     {"unhufe", "infaunhufeme3face", "facef07"},
                     {"unorc", "infaunorcme3face", "face07"}};
  for (const SCase& c : cases) {
    CString figure, picture;
    // Head number 2 gives a 3 in the figure name, one higher, while face number 7 is written as it
    // is with two digits. The picture's letter is m for "unhuma", f for "unhufe" and absent for
    // "unorc".
    FaceNames(c.model, 2, 7, figure, picture);
    EXPECT_EQ(figure, c.figure);
    EXPECT_EQ(picture, c.picture);
  }
  // The variants of the mission's faces: "a", "c", "b"; none out of range.
  EXPECT_EQ(FacePictureName("unhufe", 3), "facef03");
  EXPECT_EQ(FacePictureName("unhuma", 12, 3), "facem12b");
  EXPECT_EQ(FacePictureName("beast", 7, 1), "face07a");
  EXPECT_EQ(FacePictureName("unhuma", 7, 2), "facem07c");
  // Variant 4 lies past the last letter, so the plain name comes back with no suffix.
  EXPECT_EQ(FacePictureName("unhuma", 7, 4), "facem07");
}

TEST(ItemDrawRulesTest, GlowColoursBySkillType) {
  float rgb[3];
  ASSERT_TRUE(GlowColour(1, rgb));
  EXPECT_EQ(rgb[0], 0.0f);
  EXPECT_EQ(rgb[1], 1.0f);
  EXPECT_EQ(rgb[2], 1.0f);
  ASSERT_TRUE(GlowColour(7, rgb));
  EXPECT_EQ(rgb[2], 1.0f);
  // Type 7 still has a colour, so 8 is the first value past the end; a negative type is refused as
  // well.
  EXPECT_FALSE(GlowColour(8, rgb));
  EXPECT_FALSE(GlowColour(-1, rgb));
}

}  // namespace
}  // namespace itest
