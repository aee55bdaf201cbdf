/*
 * Builds small figures.res and menus.res archives in a temporary folder, points the global
 * resources path at them, and checks what a figure manager makes, loads, refuses or reports as
 * fatal. The helpers at the top supply the menu data, the folder and the managers; the tests then
 * ask those managers for figures, models, skeletons, bones, tracks, bounds and menu rectangles.
 * FatalTextOf turns a fatal stop into a text to compare, so a test can go on after it.
 * SetNamedByHost switches between a fatal stop and a refusal for content that is nowhere to be
 * found. The resources path, the menu rectangles, the console sink and the log filter are globals
 * shared by the tests, so a folder must be alive while its managers are made.
 */
#include "render/FigureManager.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <string>

#include "GeometryFixture.h"
#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "foundation/SmartPtr.h"
#include "render/BoundingVolume.h"
#include "objects/StaticObjects.h"
#include "render/AnimationSystem.h"
#include "render/AnimationTrack.h"
#include "render/Figure.h"
#include "render/ModelResourceEntry.h"
#include "tools/RegWriter.h"
#include "world/WorldBase.h"

namespace {

using geomtest::QuadFig;
using geomtest::SEntries;

// "menus.reg" with every key, `change` applied before it is built.
template <class F>
std::vector<uint8_t> MenusReg(F&& change) {
  CRegWriter reg;
  // The counter runs on through both menus, ten per key, so each rectangle has its own numbers:
  // NewGame is 0 to 3, Credits 40 to 43, the escape menu's ResumeGame 80 to 83 and its Options 100
  // to 103. The checks on g_MenuRects count on this order of keys.
  int i = 0;
  for (const char* key : {"NewGame", "LoadGame", "ExitGame", "Options", "Credits", "Multiplayer"})
    reg.SetIntArray("MainMenu", key, {i, i + 1, i + 2, i + 3}), i += 10;
  for (const char* key : {"SaveGame", "LoadGame", "ResumeGame", "ExitMM", "Options"})
    reg.SetIntArray("EscMenu", key, {i, i + 1, i + 2, i + 3}), i += 10;
  // Runs after the full set is in place, so an array that the caller sets under an existing key
  // stands in for the good one.
  change(reg);
  return reg.Build();
}
std::vector<uint8_t> MenusReg() {
  return MenusReg([](CRegWriter&) {});
}

// A resources folder of a figures.res and a menus.res, made current while
// it lives, and a figure manager created on it.
class CFigureFolder {
 public:
  // The old path is copied in the initialiser list, before the body overwrites the global. An
  // empty `menus` writes no menus.res at all, which is a different case from an archive that lacks
  // menus.reg.
  explicit CFigureFolder(const SEntries& figures, const SEntries& menus = {{"menus.reg", MenusReg()}})
      : m_Figures("figures"), m_Saved(g_ResourcesPath) {
    CResWriter figureWriter, menuWriter;
    for (const auto& [name, bytes] : figures) figureWriter.Add(name, bytes.data(), bytes.size());
    for (const auto& [name, bytes] : menus) menuWriter.Add(name, bytes.data(), bytes.size());
    EXPECT_TRUE(figureWriter.WriteFile(m_Figures / "figures.res"));
    if (!menus.empty()) EXPECT_TRUE(menuWriter.WriteFile(m_Figures / "menus.res"));
    g_ResourcesPath = m_Figures.GetPath();
  }
  // Folders may overlap in one scope: they go in reverse order, and each puts back the path it
  // found, so the outermost one restores the original.
  ~CFigureFolder() { g_ResourcesPath = m_Saved; }
  // The menu rectangles are read inside this call, so a bad menus.reg is fatal here and not at a
  // later load. With no world attached, the figures made get no client half.
  std::unique_ptr<CFigureManager> MakeManager() {
    auto manager = std::make_unique<CFigureManager>();
    manager->AttachWorld(nullptr);
    return manager;
  }
  // File names are appended to this directly, so it has to end with a separator.
  std::string Path() const { return m_Figures.GetPath(); }

 private:
  plat::TempFolder m_Figures;
  CString m_Saved;
};

TEST(FigureManagerTest, KindsMadeByTheFactory) {
  CFigureFolder folder({});
  auto manager = folder.MakeManager();
  // A null class name marks a kind the factory must turn down. The refused kinds 64, 69, 12302 lie
  // just outside the two accepted runs, 65 to 68 and 12299 to 12301, and so pin their ends.
  struct SCase {
    int32_t kind;
    const char* className;  // null: nothing is made
    int classId;
  } cases[] = {
      {65, "CFigure", 68},
      {66, "CFigure", 68},
      {67, "CI3DFigure", 70},
      {68, "CSkyObject", 32},
      {12299, "CAnimationTrack", 34},
      {12300, "CAnimationNode", 33},
      {12301, "CAnimationSystem2", 33},
      {69, nullptr, 0},
      {12302, nullptr, 0},
      {64, nullptr, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.kind);
    CGameBase* object = manager->CreateObject(c.kind, kKeyNone);
    if (!c.className) {
      EXPECT_EQ(object, nullptr);
      continue;
    }
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetClassName(), c.className);
    if (c.classId >= 0) EXPECT_EQ(object->GetClassId(), c.classId);
    EXPECT_EQ(object->GetKind(), c.kind);
  }
  // Kinds 65 and 66 give the same class name and class id, so a cast is needed to tell the two
  // classes apart.
  EXPECT_NE(dynamic_cast<CFigureMapLoaded*>(manager->CreateObject(65, kKeyNone)), nullptr);
  EXPECT_NE(dynamic_cast<CFigureLoaded*>(manager->CreateObject(66, kKeyNone)), nullptr);

  // The third argument picks the class: 0x1000 gives the copying kind 66, and 0 the mapped kind
  // 65. A null folder is stored as an empty string.
  CFigure* copying = manager->CreateFigure("oak", "trunk", 0x1000);
  CFigure* mapped = manager->CreateFigure(nullptr, "trunk", 0);
  EXPECT_EQ(copying->GetKind(), 66);
  EXPECT_EQ(mapped->GetKind(), 65);
  EXPECT_EQ(copying->GetFolder(), "oak");
  EXPECT_EQ(mapped->GetFolder(), "");
  EXPECT_EQ(copying->m_Name, "trunk");
  EXPECT_FALSE(copying->IsLoaded());
  EXPECT_EQ(copying->GetClientSpecific(), nullptr) << "no world: no half";
}

TEST(FigureManagerTest, FiguresLoadFromLooseEntriesOrTheirModel) {
  // The two quads differ in size and in variant count, so a wrong source shows in the positions:
  // the loose one is 1 wide with eight variants, the model's is 2 wide with one.
  const std::vector<uint8_t> loose = QuadFig(0, 0, 1, 1, 0, 8);
  const std::vector<uint8_t> inModel = QuadFig(0, 0, 2, 2, 0, 1);
  const std::vector<uint8_t> model = BuildModelArchive("man", {{"body", inModel}}, {{"body", ""}});
  // A loose figure is found under folder, name and ".fig" run together, so "oak" and "trunk" give
  // "oaktrunk.fig".
  CFigureFolder folder({{"oaktrunk.fig", loose}, {"man.mod", model}});
  auto manager = folder.MakeManager();

  CFigure* trunk = manager->CreateFigure("oak", "trunk", 1);
  ASSERT_EQ(manager->LoadFigure(trunk, nullptr, 1, 0, 0), 1);
  EXPECT_TRUE(trunk->IsLoaded());
  EXPECT_EQ(trunk->m_Positions.data[0], 1.0f) << "blended with a = 1";

  CModelResourceEntry* man = manager->GetModel("man");
  ASSERT_NE(man, nullptr);
  EXPECT_EQ(manager->GetModel("man"), man) << "cached";
  EXPECT_EQ(man->GetBonesArchive(), nullptr) << "a model without bones is kept all the same";
  CFigure* body = manager->CreateFigure("man", "body", 0);
  ASSERT_EQ(manager->LoadFigure(body, man, 0, 0, 0), 1);
  // The first four floats of a position block are the x of four vertices, so index 1 is the second
  // vertex: 2 comes from the model's quad.
  EXPECT_EQ(body->m_Positions.data[1], 2.0f);
  EXPECT_EQ(manager->GetModel("woman"), nullptr);

  // With a model the part is looked up in it; with a null model the loose entry name is tried
  // instead.
  EXPECT_EQ(manager->HasFigure(man, "man", "body"), 1);
  EXPECT_EQ(manager->HasFigure(man, "man", "leg"), 0);
  EXPECT_EQ(manager->HasFigure(nullptr, "oak", "trunk"), 1);
  // Missing data is fatal with the loose name, a model or not; the host of a
  // network game naming it is refused instead.
  CFigure* leg = manager->CreateFigure("man", "leg", 0);
  // Both fatal texts name "manleg.fig", even when the search went through the model. The same
  // missing figure gives 0 and stays unloaded once the host is marked as the one naming it.
  EXPECT_EQ(FatalTextOf([&] { manager->LoadFigure(leg, man, 0, 0, 0); }), "Can't open file \"manleg.fig\"\n");
  EXPECT_EQ(FatalTextOf([&] { manager->LoadFigure(leg, nullptr, 0, 0, 0); }), "Can't open file \"manleg.fig\"\n");
  manager->SetNamedByHost(true);
  EXPECT_EQ(manager->LoadFigure(leg, nullptr, 0, 0, 0), 0);
  EXPECT_FALSE(leg->IsLoaded());
}

// A skeleton, its bones and its animations come from the model's archives
// when there is a model, else from loose entries named by concatenation.
TEST(FigureManagerTest, SkeletonsBonesAndTracksFromTheModelElseLooseEntries) {
  // The variants are equal, so blending them gives x whatever the weights are, and the tests can
  // compare exact offsets.
  auto bone = [](float x, int variants) { return BuildBoneEntry(std::vector<Vec3>(size_t(variants), Vec3{x, 0, 0})); };
  // Two keys, from 0 to x: the node moves along x while its one vertex offset moves along z by the
  // same amount. At time 0.5, track(2) therefore gives 1 for both.
  auto track = [](float x) {
    STrackDesc desc;
    desc.positions = {{0, 0, 0}, {x, 0, 0}};
    desc.verticesPerFrame = 1;
    desc.frames = {{{0, 0, 0}}, {{0, 0, x}}};
    return BuildTrack(desc);
  };
  const std::vector<uint8_t> adb = BuildAdbTable({{.name = "walk", .duration = 10}, {.name = "run", .duration = 10}});
  // Both records point into the bytes of `adb`, one record size apart, so that vector must stay
  // alive and unchanged while they are used.
  const auto* walk = reinterpret_cast<const SADEntry*>(adb.data() + adb::kHeaderSize);
  const auto* run = reinterpret_cast<const SADEntry*>(adb.data() + adb::kHeaderSize + adb::kRecordSize);
  // Loose names are run together from figure, node and, for a track, animation: "beast", "hip" and
  // "walk" give "beasthipwalk.ast". The entry "manbody.bon" is a decoy with x = 9, which must not
  // be read because "man" has a bones archive of its own.
  CFigureFolder folder({
      {"man.mod", BuildModelArchive("man", {}, {{"body", ""}, {"head", "body"}})},
      {"man.bon", BuildBonesArchive({{"head", bone(3, 6)}})},
      {"man.anm", BuildAnimationsArchive({{"walk", {{"body", track(2)}}}})},
      {"bare.mod", BuildModelArchive("bare", {}, {{"root", ""}})},
      {"beast.lnk", BuildSkeletonLinks({{"hip", ""}, {"arm", "hip"}})},
      {"beastarm.bon", bone(5, 8)},
      {"beasthipwalk.ast", track(4)},
      {"manbody.bon", bone(9, 6)},  // the model's own archives come first
  });
  auto manager = folder.MakeManager();
  CStone owner;
  CSmartPtr<CAnimationSystem2> system =
      dynamic_cast<CAnimationSystem2*>(manager->CreateObject(kAnimationSystemKind, kKeyNone));
  ASSERT_NE(system.Get(), nullptr);
  // The owner is a local held by plain address, so the test takes the pointer back at its end. Its
  // figure name is set to match each skeleton before that skeleton is loaded, as SetAnimation is
  // given no figure name.
  system->m_Owner = &owner;
  auto placeAt = [&](float t) {
    system->SetTime(t);
    system->Update();
  };

  // A model: its skeleton entry, its bones, its animation archive.
  owner.m_FigureName = "man";
  ASSERT_EQ(system->LoadSkeleton("man"), 1);
  EXPECT_EQ(system->ListNodeNames(), (CStringArray{"body", "head"}));
  ASSERT_EQ(system->GetRoot(), system->FindNode("body"));
  EXPECT_EQ(system->FindNode("head")->m_BoneOffset.x, 3.0f);
  // The bones archive lists the head alone. A 9 here would mean that the loose decoy had been read
  // after the archive had no entry.
  EXPECT_EQ(system->FindNode("body")->m_BoneOffset.x, 0.0f) << "no bone entry: the offset stays";
  CFigure* body = manager->CreateFigure("man", "body", 0);
  ASSERT_EQ(system->AttachByName(body), 1);
  system->SetAnimation(walk);
  placeAt(0.5f);
  // Halfway from 0 to 2 puts the body at 1. The head has no track of its own and hangs from the
  // body, so its bone offset of 3 brings it to 4.
  EXPECT_FLOAT_EQ(system->FindNode("body")->m_Position.x, 1.0f);
  EXPECT_FLOAT_EQ(system->FindNode("head")->m_Position.x, 4.0f);
  // The part on the node moves with it and takes its track's vertex offsets.
  EXPECT_FLOAT_EQ(body->m_Position.x, 1.0f);
  EXPECT_FLOAT_EQ(body->m_LocalPosition.x, 1.0f);
  ASSERT_EQ(body->m_VertexOffsets.GetSize(), 1);
  EXPECT_FLOAT_EQ(body->m_VertexOffsets[0].z, 1.0f);
  // These calls give 0 without a fatal stop: an animation or bone entry may be missing from a
  // model, unlike the figure data a part is drawn from.
  EXPECT_EQ(manager->LoadAnimation(system, "man", run), 0) << "the model has no such animation";
  EXPECT_EQ(manager->LoadAnimation(system, "bare", walk), 0) << "a model without animations";
  EXPECT_EQ(manager->LoadBones(manager->GetModel("bare"), system->FindNode("head")), 0);
  // A null animation succeeds and leaves the track object on the node with no keys. LoadTrack,
  // further down, answers 0 for a null animation instead.
  EXPECT_EQ(manager->LoadAnimation(system, "man", nullptr), 1);
  EXPECT_EQ(system->FindNode("body")->m_Track->m_PositionKeyCount, 0u) << "no animation: tracks emptied";

  // No model: the loose link list, bones and tracks; eight-variant bones.
  owner.m_FigureName = "beast";
  ASSERT_EQ(system->LoadSkeleton("beast"), 1);
  EXPECT_EQ(system->ListNodeNames(), (CStringArray{"hip", "arm"})) << "the first skeleton's nodes went";
  EXPECT_EQ(system->FindNode("arm")->m_BoneOffset.x, 5.0f);
  system->SetAnimation(walk);
  // A quarter of the way from 0 to 4 puts the hip at 1, and the arm's loose bone offset of 5 makes
  // 6. The arm itself has no track entry, which is why LoadTrack gives 0 for it.
  placeAt(0.25f);
  EXPECT_FLOAT_EQ(system->FindNode("hip")->m_Position.x, 1.0f);
  EXPECT_FLOAT_EQ(system->FindNode("arm")->m_Position.x, 6.0f);
  EXPECT_EQ(manager->LoadTrack(system->FindNode("arm"), system->FindNode("arm")->m_Track, walk), 0);
  EXPECT_EQ(manager->LoadTrack(system->FindNode("hip"), system->FindNode("hip")->m_Track, nullptr), 0);

  // A skeleton that is nowhere is fatal for the game's own figure; one that
  // a host or a save names is refused, leaving no nodes.
  EXPECT_EQ(FatalTextOf([&] { manager->LoadSkeleton(system, "ghost"); }), "Can't load skeleton file for \"ghost\"\n");
  manager->SetNamedByHost(true);
  // The count is compared with its value just before the call, so the check doesn't depend on how
  // many loads were refused earlier.
  const int refused = manager->GetRefusedLoads();
  EXPECT_EQ(manager->LoadSkeleton(system, "ghost"), 0);
  EXPECT_EQ(manager->GetRefusedLoads(), refused + 1);
  EXPECT_TRUE(system->GetNodes().empty());
  manager->SetNamedByHost(false);
  system->m_Owner = nullptr;
}

// A model with its ".mod" and skeleton but no ".bon" is cached and keeps its
// skeleton: every node's bones are missing (0) and the offsets stay. The
// missing file is named once on the console, at the default filter, also
// when a host named the model and when the other world's manager (both
// worlds have one) loads it too; a lone root needs no bones and says nothing.
TEST(FigureManagerTest, AMissingBoneFileIsNamedOnceForBothWorlds) {
  // The trunk has a parent, so it needs a bone offset and the missing "tree.bon" matters. The
  // stump is a lone root and must add nothing to the log.
  CFigureFolder folder({{"tree.mod", BuildModelArchive("tree", {}, {{"root", ""}, {"trunk", "root"}})},
                        {"stump.mod", BuildModelArchive("stump", {}, {{"root", ""}})}});
  auto server = folder.MakeManager();
  auto client = folder.MakeManager();
  CSmartPtr<CAnimationSystem2> system =
      dynamic_cast<CAnimationSystem2*>(server->CreateObject(kAnimationSystemKind, kKeyNone));
  CSmartPtr<CAnimationSystem2> other =
      dynamic_cast<CAnimationSystem2*>(client->CreateObject(kAnimationSystemKind, kKeyNone));
  ASSERT_NE(system.Get(), nullptr);
  ASSERT_NE(other.Get(), nullptr);
  CString logged;
  // The sink holds a reference to the local `logged`. Up to the point where it is put back,
  // results go into locals and no ASSERT is used, since an early return would leave the global
  // sink writing to a dead string.
  const ConsolePrintSink previous = SetConsolePrintSink([&](const CString& text) { logged += text; });
  const int32_t filter = g_LogFilterMask;
  g_LogFilterMask = 0;
  int loaded = 0;
  // `loaded` starts at 0 and is set inside the lambda, so a fatal stop would leave it at 0 as well
  // as give a text.
  const std::string fatal = FatalTextOf([&] { loaded = server->LoadSkeleton(system, "tree"); });
  const CStringArray nodes = system->ListNodeNames();
  CModelResourceEntry* tree = server->GetModel("tree");
  // The -1 tells a model that was not cached from bones that were not found, and keeps a null
  // model out of LoadBones.
  const int trunkBones = tree ? server->LoadBones(tree, system->FindNode("trunk")) : -1;
  server->SetNamedByHost(true);
  const int again = server->LoadSkeleton(system, "tree");
  server->SetNamedByHost(false);
  const int stump = server->LoadSkeleton(system, "stump");
  const int otherWorld = client->LoadSkeleton(other, "tree");
  g_LogFilterMask = filter;
  SetConsolePrintSink(previous);

  EXPECT_EQ(fatal, "");
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(nodes, (CStringArray{"root", "trunk"}));
  EXPECT_NE(tree, nullptr) << "cached all the same";
  EXPECT_EQ(trunkBones, 0);
  EXPECT_EQ(again, 1);
  EXPECT_EQ(stump, 1);
  EXPECT_EQ(otherWorld, 1);
  // The message lists the manager's open archives by full path, joined with a comma. Comparing the
  // whole log, and not a part of it, is what proves that the four later loads added no second
  // line.
  const std::string archives = folder.Path() + "figures.res, " + folder.Path() + "menus.res";
  EXPECT_EQ(logged, "Can't find bone file \"tree.bon\" for the skeleton of \"tree\" in " + archives +
                        "; its nodes keep no bone offsets\n");
}

// Bone entries of any size but 72 bytes blend eight variants; one too short
// for them is damaged, and so is a model file that is no archive.
TEST(FigureManagerTest, BonesBlendEightVariantsUnlessSeventyTwoBytesAndDamagedModelsAreFatal) {
  auto bone = [](float x, int variants) { return BuildBoneEntry(std::vector<Vec3>(size_t(variants), Vec3{x, 0, 0})); };
  const std::vector<uint8_t> junk(64, 0x5A);
  // At 12 bytes a vector, six variants make the special 72 bytes, nine make 108 and five make 60.
  // Eight need 96, so the hip and the leg are accepted and the tail is too short.
  CFigureFolder folder({
      {"ox.mod", BuildModelArchive("ox", {}, {{"hip", ""}, {"leg", "hip"}, {"tail", "hip"}})},
      {"ox.bon", BuildBonesArchive({{"hip", bone(2, 6)}, {"leg", bone(4, 9)}, {"tail", bone(6, 5)}})},
      {"elk.mod", junk},
  });
  auto manager = folder.MakeManager();
  CStone owner;
  owner.m_FigureName = "ox";
  CSmartPtr<CAnimationSystem2> system =
      dynamic_cast<CAnimationSystem2*>(manager->CreateObject(kAnimationSystemKind, kKeyNone));
  ASSERT_NE(system.Get(), nullptr);
  system->m_Owner = &owner;
  EXPECT_EQ(FatalTextOf([&] { system->LoadSkeleton("ox"); }),
            "Damaged bone entry \"tail\" of \"ox\": 60 bytes, too short for eight variants.\n");
  // The hip and the leg were placed before the tail stopped the loading, so their offsets can
  // still be checked after the fatal text.
  EXPECT_EQ(system->FindNode("hip")->m_BoneOffset.x, 2.0f);
  EXPECT_EQ(system->FindNode("leg")->m_BoneOffset.x, 4.0f) << "nine variants: the first eight";
  EXPECT_EQ(FatalTextOf([&] { manager->GetModel("elk"); }), "Wrong format resource: elk.mod\n");
  system->m_Owner = nullptr;
}

TEST(FigureManagerTest, DamagedFigureDataIsFatalNamingItsEntry) {
  std::vector<uint8_t> cut = QuadFig(0, 0, 1, 1, 0, 1);
  cut.resize(cut.size() - 3);
  CFigureFolder folder({{"oakcrown.fig", cut}});
  auto manager = folder.MakeManager();
  CFigure* crown = manager->CreateFigure("oak", "crown", 0);
  manager->SetNamedByHost(true);  // the game's own content is damaged: no refusal
  EXPECT_THAT(FatalTextOf([&] { manager->LoadFigure(crown, nullptr, 0, 0, 0); }),
              testing::StartsWith("Damaged figure file \"oakcrown.fig\""));
  // Asking for the bounds of the same damaged entry gives a plain 0, where loading it was fatal.
  SBoundingVolume volume;
  EXPECT_EQ(manager->GetFigureBounds(volume, nullptr, "oak", "crown", 0, 0, 0), 0);
}

TEST(FigureManagerTest, BoundsWithoutLoadingKeepTheOtherFlagBits) {
  SFigDesc desc = geomtest::QuadDesc(0, 0, 1, 1);
  // Each variant gets its own centre and radius, so the result tells which one was picked: variant
  // 3 has centre x 3 and radius 2 + 3 = 5.
  for (int v = 0; v < 8; ++v) desc.bounds[size_t(v)] = {{float(v), 0, 0}, {-1, -1, -1}, {1, 1, 1}, 2.0f + float(v)};
  const std::vector<uint8_t> bytes = BuildFigFile(desc, '8');
  CFigureFolder folder({{"oakcrown01.fig", bytes}});
  auto manager = folder.MakeManager();
  SBoundingVolume volume;
  volume.flags = 0x890;
  ASSERT_EQ(manager->GetFigureBounds(volume, nullptr, "oak", "crown01", 1, 1, 0), 1);
  // Success sets the two low bits and leaves the rest: 0x890 becomes 0x893. After a failed call
  // the flags of a fresh volume are still 0.
  EXPECT_EQ(volume.flags, 0x893u);
  EXPECT_EQ(volume.centre.x, 3.0f) << "variant 3 at a = b = 1";
  EXPECT_EQ(volume.radius, 5.0f);
  SBoundingVolume none;
  EXPECT_EQ(manager->GetFigureBounds(none, nullptr, "oak", "crown02", 0, 0, 0), 0);
  EXPECT_EQ(none.flags, 0u);
}

TEST(FigureManagerTest, InterfaceFiguresLoadWithoutDeclaredBounds) {
  CFigureFolder folder({{"button.fig", QuadFig(0, 0, 1, 1, 0, 1)}});
  auto manager = folder.MakeManager();
  // An interface figure is looked up by its name alone and comes back already loaded, with no
  // separate LoadFigure call. A missing entry gives null, while a null name gives an empty figure.
  CFigure* button = manager->CreateI3DFigure("button");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetClassId(), 70);
  EXPECT_TRUE(button->IsLoaded());
  EXPECT_EQ(button->m_Volume.flags, 0u);
  EXPECT_EQ(manager->CreateI3DFigure("missing"), nullptr);
  CFigure* empty = manager->CreateI3DFigure(nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->IsLoaded());
}

TEST(FigureManagerTest, ArchivesOpenOncePerSpelling) {
  CFigureFolder folder({});
  auto manager = folder.MakeManager();
  // The manager opened figures.res and menus.res itself. The same path again succeeds without a
  // new entry, but paths are compared as text, so "./figures.res" counts as a third archive
  // although it is the same file.
  EXPECT_EQ(manager->GetArchiveCount(), 2);
  EXPECT_EQ(manager->OpenArchive((folder.Path() + "figures.res").c_str()), 1);
  EXPECT_EQ(manager->GetArchiveCount(), 2);
  EXPECT_EQ(manager->OpenArchive((folder.Path() + "./figures.res").c_str()), 1);
  EXPECT_EQ(manager->GetArchiveCount(), 3);
  EXPECT_EQ(manager->OpenArchive((folder.Path() + "nothing.res").c_str()), 0);
}

TEST(FigureManagerTest, MenuRectanglesAndTheirFailures) {
  {
    CFigureFolder folder({});
    auto manager = folder.MakeManager();
    // The four numbers of a key are left, top, right and bottom in that order, so the top of
    // Credits is 40 + 1 and the right of ResumeGame is 80 + 2.
    EXPECT_EQ(g_MenuRects.newGame.left, 0);
    EXPECT_EQ(g_MenuRects.credits.top, 41);
    EXPECT_EQ(g_MenuRects.escResumeGame.right, 82);
    EXPECT_EQ(g_MenuRects.escOptions.bottom, 103);
  }
  struct SCase {
    const char* what;
    SEntries menus;
    const char* text;
  } cases[] = {
      {"no menus.reg", {{"other", {1}}}, "Can't open file \"menus.reg\" with the main/esc menu rects\n"},
      {"not a keyed file",
       {{"menus.reg", {1, 2, 3, 4}}},
       "Can't open \"menus.reg\" as .reg with the main/esc menu rects\n"},
      {"three elements",
       {{"menus.reg", MenusReg([](CRegWriter& r) {
           r.SetIntArray("MainMenu", "Credits", {1, 2, 3});
         })}},
       "Can't get rect for MM Credits\n"},
      {"five elements",
       {{"menus.reg", MenusReg([](CRegWriter& r) {
           r.SetIntArray("EscMenu", "ExitMM", {1, 2, 3, 4, 5});
         })}},
       "Can't get rect for EM ExitMM\n"},
      // The escape menu's Options is read before ResumeGame.
      {"two keys wrong",
       {{"menus.reg", MenusReg([](CRegWriter& r) {
           r.SetIntArray("EscMenu", "ResumeGame", {1});
           r.SetIntArray("EscMenu", "Options", {1});
         })}},
       "Can't get rect for EM Options\n"},
  };
  // The folder is made afresh for each case, and the fatal text comes from making the manager. A
  // key with three, five or one element is refused: a rectangle needs exactly four.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CFigureFolder folder({}, c.menus);
    EXPECT_EQ(FatalTextOf([&] { folder.MakeManager(); }), c.text);
  }
  // Without menus.res the rectangles come from any archive that has them;
  // in none, the menus cannot be laid out.
  g_MenuRects = SMenuRects{};
  // The rectangles were cleared just before, so the 41 found below must come from figures.res and
  // not from an earlier manager.
  CFigureFolder inFigures({{"menus.reg", MenusReg()}}, {});
  EXPECT_EQ(FatalTextOf([&] { inFigures.MakeManager(); }), "");
  EXPECT_EQ(g_MenuRects.credits.top, 41);
  // Made while the previous folder is still alive; the resources path now leads here, so the other
  // folder's menus.reg is out of reach.
  CFigureFolder bare({}, {});
  EXPECT_EQ(FatalTextOf([&] { bare.MakeManager(); }), "Can't open file \"menus.reg\" with the main/esc menu rects\n");
}

}  // namespace
