#include "render/AnimationSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "foundation/BaseManager.h"
#include "foundation/SmartPtr.h"
#include "objects/StaticObjects.h"
#include "render/AnimationTrack.h"
#include "tools/FigureFiles.h"

namespace {

// Makes the animation classes and serves entries (an owner's .adb) from memory.
class CAnimationTestManager : public CBaseManager {
 public:
  CAnimationTestManager() { Create(); }
  CGameBase* CreateByKind(int32_t kind) override { return CreateAnimationObject(kind); }
  const char* GetClassName() const override { return "CAnimationTestManager"; }
  int GetClassId() const override { return 0; }
  void* GetEntry(const char* name, int* size) override {
    auto it = entries.find(name);
    if (it == entries.end()) return nullptr;
    *size = int(it->second.size());
    return it->second.data();
  }
  std::map<CString, std::vector<uint8_t>> entries;
};

// An owner that counts the end callbacks.
class CCountingStone : public CStone {
 public:
  void OnAnimationEnd() { ++ends; }
  int ends = 0;
};

class AnimationSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system = dynamic_cast<CAnimationSystem2*>(manager.CreateObject(CAnimationSystem2::kKind, -1));
    ASSERT_NE(system.Get(), nullptr);
    owner.m_FigureName = "man";
    system->m_Owner = &owner;
    system->SetEndCallback(static_cast<CAnimationSystem2::EndCallback>(&CCountingStone::OnAnimationEnd));
  }
  void TearDown() override { system->m_Owner = nullptr; }

  // The owner's table: records of these flags and durations, and the three sizes.
  void GiveOwnerTable(const std::vector<SAdbRecordDesc>& records, float s0 = 0, float sb = 0, float s1 = 0) {
    manager.entries["man.adb"] = BuildAdbTable(records, s0, sb, s1);
    owner.SetManager(&manager);
    owner.ForgetAdbTable();
  }
  const SADEntry* Entry(int i) {
    const CAdbTable* table = owner.GetAdbTable();
    return table ? reinterpret_cast<const SADEntry*>(table->Record(i).data) : nullptr;
  }

  CAnimationTestManager manager;
  CCountingStone owner;
  CSmartPtr<CAnimationSystem2> system;
};

SAdbRecordDesc Record(const char* name, uint32_t flags, uint32_t duration) {
  SAdbRecordDesc r;
  r.name = name;
  r.flags = flags;
  r.duration = duration;
  return r;
}

TEST_F(AnimationSystemTest, EntriesEndHoldAndLoopByTheirFlags) {
  struct SCase {
    const char* what;
    uint32_t flags, duration;
    float from, step;
    int ends;
    float time;
  } cases[] = {
      {"equal to the duration is not the end", 0, 10, 0, 10, 0, 10},
      {"a held entry calls back at each advance", 0, 10, 10, 1, 1, 10},
      {"flags 10 loop: 8 + 25", 0x80000000u, 10, 8, 25, 3, 3},
      {"flags 11 hold", 0xC0000000u, 10, 8, 25, 1, 10},
      {"flags 01 hold", 0x40000000u, 10, 8, 25, 1, 10},
      {"a loop of duration 0 holds at its end", 0x80000000u, 0, 0, 1, 1, 0},
  };
  std::vector<SAdbRecordDesc> records;
  for (const SCase& c : cases) records.push_back(Record(c.what, c.flags, c.duration));
  records.push_back(Record("die", 0, 4));
  records.push_back(Record("idle", 0x80000000u, 10));
  GiveOwnerTable(records);
  int i = 0;
  for (const SCase& c : cases) {
    system->SetAnimation(Entry(i));
    system->SetTime(c.from);
    owner.ends = 0;
    system->AdvanceTime(c.step);
    EXPECT_EQ(owner.ends, c.ends) << c.what;
    EXPECT_FLOAT_EQ(system->GetTime(), c.time) << c.what;
    EXPECT_EQ(system->GetCurrentEntry(), Entry(i)) << c.what;
    ++i;
  }

  // Held: every later advance calls back again.
  system->SetAnimation(Entry(i));
  owner.ends = 0;
  for (int i = 0; i < 3; ++i) system->AdvanceTime(5);
  EXPECT_EQ(owner.ends, 3);
  EXPECT_EQ(system->GetTime(), 4.0f);

  // A loop given a time beyond float precision settles within its duration.
  system->SetAnimation(Entry(i + 1));
  system->SetTime(1e30f);
  EXPECT_GE(system->GetTime(), 0.0f);
  EXPECT_LE(system->GetTime(), 10.0f);
}

TEST_F(AnimationSystemTest, QueuedEntriesStartAtZeroAndFollowInOrder) {
  GiveOwnerTable({Record("Attack", 0, 10), Record("idle", 0, 4)});
  // With nothing playing, the head starts at once at time 0 whatever the time given.
  system->Enqueue(Entry(1));
  system->SetTime(7);
  EXPECT_EQ(system->GetCurrentEntry(), Entry(1));
  EXPECT_EQ(system->GetTime(), 0.0f);
  EXPECT_EQ(system->GetQueueLength(), 0u);

  // An ended entry gives way to the queue's head, keeping the remainder.
  EXPECT_TRUE(system->SetAnimation("attack")) << "names match in any case";
  EXPECT_TRUE(system->AddEntry("IDLE"));
  EXPECT_FALSE(system->AddEntry("jump"));
  owner.ends = 0;
  system->SetTime(12);
  EXPECT_EQ(owner.ends, 1);
  EXPECT_EQ(system->GetCurrentEntry(), Entry(1));
  EXPECT_FLOAT_EQ(system->GetTime(), 2.0f);

  // The object's reset empties the queue and starts again at 0.
  system->AddEntry("attack");
  system->Restart();
  EXPECT_EQ(system->GetQueueLength(), 0u);
  EXPECT_EQ(system->GetTime(), 0.0f);
  EXPECT_EQ(system->GetCurrentEntry(), Entry(1));
}

// Playing an entry at once with nothing playing and another queued: the
// nodes play the entry's tracks, and the queued one follows it.
TEST_F(AnimationSystemTest, AnEntryPlayedAtOnceKeepsItsTracksAndTheQueueFollows) {
  GiveOwnerTable({Record("wave", 0, 10), Record("bow", 0, 4)});
  ASSERT_EQ(system->AddNodeByName(nullptr, "arm", ""), 1);
  system->Enqueue(Entry(1));
  system->SetAnimation(Entry(0));
  EXPECT_EQ(system->GetCurrentEntry(), Entry(0));
  EXPECT_EQ(system->FindNode("arm")->m_Track->m_Animation, Entry(0)) << "what plays is what is current";
  EXPECT_EQ(system->GetQueuedEntry(0), Entry(1));
  system->SetTime(12);
  EXPECT_EQ(system->GetCurrentEntry(), Entry(1));
  EXPECT_EQ(system->FindNode("arm")->m_Track->m_Animation, Entry(1));
  EXPECT_FLOAT_EQ(system->GetTime(), 2.0f);

  // Playing nothing with an entry queued: every track is empty and nothing
  // is current; the queued entry starts at the next step.
  system->Enqueue(Entry(0));
  system->SetAnimation(static_cast<const SADEntry*>(nullptr));
  EXPECT_EQ(system->GetCurrentEntry(), nullptr);
  EXPECT_EQ(system->FindNode("arm")->m_Track->m_Animation, nullptr);
  EXPECT_EQ(system->GetQueueLength(), 1u);
  system->SetTime(3);
  EXPECT_EQ(system->GetCurrentEntry(), Entry(0));
  EXPECT_EQ(system->FindNode("arm")->m_Track->m_Animation, Entry(0));
  EXPECT_EQ(system->GetTime(), 0.0f);
}

// A chain body -> neck -> head: the root follows its track (scaled by the
// table's sizes, less the pivot), children their bones turned by the parent.
TEST_F(AnimationSystemTest, NodesArePlacedFromTheRootWithScaleAndPivot) {
  GiveOwnerTable({Record("nod", 0, 10)}, 2, 1, 4);  // scale (2 + (4 - 2) * 0.5) / 1 = 3
  ASSERT_EQ(system->AddNodeByName(nullptr, "body", ""), 1);
  ASSERT_EQ(system->AddNodeByName(nullptr, "neck", "body"), 1);
  ASSERT_EQ(system->AddNodeByName(nullptr, "head", "neck"), 1);
  ASSERT_EQ(system->FindRoot(), 1);
  owner.m_Offset = {0, 0, 1};
  system->SetMorphParameters(0, 0, 0.5f);
  system->FindNode("neck")->m_BoneOffset = {1, 0, 0};
  system->FindNode("head")->m_BoneOffset = {1, 0, 0};
  system->SetAnimation(Entry(0));

  const float h = std::sqrt(0.5f);
  const CQuaternion quarter = {h, 0, 0, h};  // 90 degrees about z
  STrackDesc root;
  root.positions = {{1, 2, 3}};
  root.rotations = {quarter};
  STrackDesc nod;
  nod.rotations = {quarter};
  const std::vector<uint8_t> rootData = BuildTrack(root), nodData = BuildTrack(nod);
  for (auto [name, data] : {std::pair{"body", &rootData}, std::pair{"head", &nodData}}) {
    const uint8_t* cursor = data->data();
    ASSERT_EQ(system->FindNode(name)->m_Track->Read(&cursor, data->data() + data->size()), 1);
  }
  system->SetTime(0.5f);
  system->Update();

  struct SExpect {
    const char* node;
    Vec3 position;
    float angle;  // about z, in quarter turns
  } expected[] = {{"body", {3, 6, 8}, 1}, {"neck", {3, 7, 8}, 1}, {"head", {3, 8, 8}, 2}};
  for (const SExpect& e : expected) {
    const CAnimationNode* node = system->FindNode(e.node);
    EXPECT_NEAR(node->m_Position.x, e.position.x, 1e-5f) << e.node;
    EXPECT_NEAR(node->m_Position.y, e.position.y, 1e-5f) << e.node;
    EXPECT_NEAR(node->m_Position.z, e.position.z, 1e-5f) << e.node;
    const float half = float(M_PI) / 4 * e.angle;
    EXPECT_NEAR(std::fabs(node->m_Orientation.w), std::cos(half), 1e-5f) << e.node;
    EXPECT_NEAR(std::fabs(node->m_Orientation.z), std::sin(half), 1e-5f) << e.node;
  }
  EXPECT_FALSE(system->IsDirty());
}

TEST_F(AnimationSystemTest, SkeletonLinksTracksAndRelease) {
  GiveOwnerTable({Record("walk", 0, 10)});
  system->AddNodeByName(nullptr, "hand", "arm");  // its parent comes later: never linked
  system->AddNodeByName(nullptr, "arm", "");
  system->AddNodeByName(nullptr, "finger", "arm");
  system->AddNodeByName(nullptr, "finger", "arm");  // a second child of one name
  system->FindRoot();
  EXPECT_EQ(system->GetRoot(), system->FindNode("arm"));
  EXPECT_EQ(system->FindNode("hand")->m_Parent, nullptr);
  EXPECT_EQ(system->FindNode("arm")->m_Children.size(), 1u);
  EXPECT_EQ(system->ListNodeNames(), (CStringArray{"hand", "arm", "finger", "finger"})) << "all four are listed";

  // Playing nothing empties every node's current track.
  system->SetAnimation(Entry(0));
  const std::vector<uint8_t> data = BuildTrack({{}, {{1, 1, 1}}, 0, {}});
  const uint8_t* cursor = data.data();
  CAnimationTrack* track = system->FindNode("arm")->m_Track;
  ASSERT_NE(track, nullptr);
  track->Read(&cursor, data.data() + data.size());
  system->SetAnimation(static_cast<const SADEntry*>(nullptr));
  EXPECT_EQ(track->m_PositionKeyCount, 0u);
  EXPECT_EQ(track->m_Node, system->FindNode("arm")) << "the track keeps its node";
  EXPECT_EQ(system->GetCurrentEntry(), nullptr);

  // Nodes (and their tracks) go back to the manager when the system lets them go.
  system->ReleaseNodes();
  EXPECT_EQ(manager.GetPoolSize(CAnimationNode::kKind), 4);
  EXPECT_EQ(manager.GetPoolSize(CAnimationTrack::kKind), 4);
  EXPECT_EQ(system->GetRoot(), nullptr);
}

}  // namespace
