/*
 * Plays animations on a skeleton of named nodes and places the figures attached to them. The
 * system keeps the node list, the current entry, a queue of entries to follow and the time within
 * the current one. SetTime moves through the queue and loads tracks when the entry changes, Update
 * evaluates the tracks at that time, and Place walks the tree from the root, each node building on
 * its parent. A shared dirty flag lets Update skip the work when nothing changed. The skeleton
 * must be loaded and FindRoot must have found a root before anything is placed.
 */
#include "render/AnimationSystem.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <strings.h>

#include "foundation/BaseManager.h"
#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "foundation/Win32MappedResource.h"
#include "objects/Object3D.h"
#include "render/Figure.h"
#include "render/AnimationTrack.h"
#include "render/FigureManager.h"
#include "world/WorldBase.h"

namespace {

// The figure manager that made the object: it reads skeletons, bones and
// tracks. An object of another manager (a test's) finds none of them.
CFigureManager* FiguresOf(const CGameBase& object) { return dynamic_cast<CFigureManager*>(object.GetManager()); }

// The figure's placement on its node: a part has no parent of its own, so
// both of its frames take the node's.
void PlaceFigure(CFigure& figure, const Vec3& position, const CQuaternion& orientation) {
  figure.Place(position, orientation);
}

void ReleaseFigure(CFigure* figure) {
  if (figure) figure->Release();
}

}  // namespace

CGameBase* CreateAnimationObject(int32_t kind) {
  try {
    if (kind == CAnimationTrack::kKind) return new CAnimationTrack;
    if (kind == CAnimationNode::kKind) return new CAnimationNode;
    if (kind == CAnimationSystem2::kKind) return new CAnimationSystem2;
  } catch (const std::bad_alloc&) {
  }
  // An unknown kind and a failed allocation both end here, so callers have to test for null.
  return nullptr;
}

// ---------------------------------------------------------------------------
// CAnimationNode

int CAnimationNode::Create() {
  Reset();
  return 1;
}

// The figure and the own track hold references and are released before Reset, which only forgets
// the pointers. m_Track is merely borrowed, often pointing at the own track, and is not released.
void CAnimationNode::Destroy() {
  DetachFigure();
  m_Track = nullptr;
  if (CAnimationTrack* own = std::exchange(m_OwnTrack, nullptr)) own->Release();
  Reset();
}

void CAnimationNode::Reset() {
  m_Name = m_ParentName = m_ModelName = "none";
  m_Parent = nullptr;
  m_Children.clear();
  m_Figure = nullptr;
  m_Track = m_OwnTrack = nullptr;
  m_Position = {0, 0, 0};
  m_Orientation = {1, 0, 0, 0};
  m_Morph[0] = m_Morph[1] = m_Morph[2] = 0;
  m_RootScale = 1.0f;
}

int CAnimationNode::AddChild(CAnimationNode* child) {
  if (!child) return 0;
  // Sibling names are unique: a second child of the same name is refused and gets no parent from
  // this call. The child list takes no reference; the system's node list holds it.
  for (const CAnimationNode* c : m_Children)
    if (c->m_Name == child->m_Name) return 0;
  m_Children.push_back(child);
  child->m_Parent = this;
  return 1;
}

void CAnimationNode::Attach(CFigure* figure) {
  if (figure) {
    // The new figure is referenced before the old one is released, so attaching the same figure
    // again cannot drop its last reference in between.
    figure->AddRef();
    PlaceFigure(*figure, m_Position, m_Orientation);
  }
  ReleaseFigure(std::exchange(m_Figure, figure));
}

void CAnimationNode::DetachFigure() { ReleaseFigure(std::exchange(m_Figure, nullptr)); }

// Creates the node's private track on first use and keeps it, with one reference, until Destroy.
// Null when the node has no manager or the manager makes no track.
CAnimationTrack* CAnimationNode::OwnTrack() {
  if (m_OwnTrack) return m_OwnTrack;
  CBaseManager* manager = GetManager();
  auto* track = manager ? dynamic_cast<CAnimationTrack*>(manager->CreateObject(CAnimationTrack::kKind, -1)) : nullptr;
  if (!track) return nullptr;
  track->AddRef();
  track->m_Node = this;
  m_OwnTrack = track;
  return track;
}

int CAnimationNode::LoadOwnTrack(const SADEntry* entry) {
  CAnimationTrack* track = OwnTrack();
  if (!track) return 0;
  track->m_Animation = entry;
  CFigureManager* figures = FiguresOf(*this);
  const int loaded = figures ? figures->LoadTrack(this, track, entry) : 0;
  track->m_Time = 0;
  return loaded;
}

// Places this node and then its subtree, parents first, because a child reads its parent's
// finished position and orientation.
void CAnimationNode::UpdatePosition(const Vec3& pivot) {
  if (m_Parent) {
    Vec3 turned;
    // The bone offset is turned by the parent's orientation and added to its position: with an
    // unturned parent at (10, 0, 0), an offset of (0, 2, 0) puts the node at (10, 2, 0).
    m_Parent->m_Orientation.Rotate(turned, m_BoneOffset);
    const Vec3& base = m_Parent->m_Position;
    m_Position = {turned.x + base.x, turned.y + base.y, turned.z + base.z};
    if (m_Track)
      CQuaternion::Multiply(m_Orientation, m_Track->m_Rotation, m_Parent->m_Orientation);
    else
      m_Orientation = m_Parent->m_Orientation;
  } else if (m_Track) {
    // A root takes its place straight from the track. The scale applies only to a loaded
    // animation, and the pivot is subtracted after it, unscaled by it: x = 4 at scale 0.5 with
    // pivot 1 gives 4 * 0.5 - 1 = 1. A root without a track keeps its last placement.
    m_Position = m_Track->m_Position;
    if (m_Track->m_Animation) m_Position.Scale(m_RootScale);
    m_Orientation = m_Track->m_Rotation;
    m_Position = {m_Position.x - pivot.x, m_Position.y - pivot.y, m_Position.z - pivot.z};
  }
  if (m_Figure) {
    PlaceFigure(*m_Figure, m_Position, m_Orientation);
    const CAArray<Vec3>* offsets = m_Track ? &m_Track->m_VertexOffsets : nullptr;
    // Passing null and 0 when there is no track takes away offsets that an earlier track had set.
    m_Figure->SetVertexOffsets(offsets ? offsets->GetData() : nullptr, offsets ? int32_t(offsets->GetSize()) : 0);
  }
  for (CAnimationNode* child : m_Children) child->UpdatePosition(pivot);
}

// ---------------------------------------------------------------------------
// CAnimationSystem2

CAnimationSystem2::~CAnimationSystem2() {
  // Reset clears the node list without releasing anything, so the references have to go first.
  ReleaseNodes();
  Reset();
}

int CAnimationSystem2::Create() {
  m_Dirty = true;
  Reset();
  return 1;
}

void CAnimationSystem2::Destroy() {
  ReleaseNodes();
  Reset();
}

void CAnimationSystem2::Reset() {
  m_EndCallback = nullptr;
  m_Owner = nullptr;
  m_Root = nullptr;
  m_Nodes.clear();
  m_Current = nullptr;
  m_Queue.clear();
  m_Time = 0;
  m_Morph[0] = m_Morph[1] = m_Morph[2] = 0;
  m_Dirty = true;
  m_ZeroLoopLogged = false;
}

void CAnimationSystem2::ReleaseNodes() {
  std::vector<CAnimationNode*> nodes;
  // The list is emptied before any node is released, so code run by a Release finds no
  // half-released nodes in it.
  nodes.swap(m_Nodes);
  m_Root = nullptr;
  for (CAnimationNode* node : nodes) node->Release();
}

int CAnimationSystem2::LoadSkeleton(const char* modelName) {
  m_Dirty = true;
  CFigureManager* figures = FiguresOf(*this);
  // Without a figure manager the skeleton is empty, which counts as success.
  if (!figures) {
    ReleaseNodes();
    return 1;
  }
  return figures->LoadSkeleton(this, modelName);
}

int CAnimationSystem2::AddNodeByName(CModelResourceEntry* model, const char* name, const char* parentName) {
  CBaseManager* manager = GetManager();
  auto* node = manager ? dynamic_cast<CAnimationNode*>(manager->CreateObject(CAnimationNode::kKind, -1)) : nullptr;
  if (!node) return 0;
  node->m_Name = name ? name : "";
  node->m_ParentName = parentName ? parentName : "";
  return AddNode(model, node);
}

int CAnimationSystem2::AddNode(CModelResourceEntry* model, CAnimationNode* node) {
  if (!node) return 0;
  // The parent is looked up among the nodes added so far, so parents must be added before their
  // children. Searching before the push also keeps a node from finding itself.
  if (CAnimationNode* parent = FindNode(node->m_ParentName.c_str())) parent->AddChild(node);
  m_Nodes.push_back(node);
  node->AddRef();
  node->m_ModelName = m_Owner ? m_Owner->m_FigureName : CString();
  std::copy(m_Morph, m_Morph + 3, node->m_Morph);
  if (CFigureManager* figures = FiguresOf(*this)) figures->LoadBones(model, node);
  m_Dirty = true;
  return 1;
}

CAnimationNode* CAnimationSystem2::FindNode(const char* name) const {
  if (!name) return nullptr;
  for (CAnimationNode* node : m_Nodes)
    if (node->m_Name == name) return node;
  return nullptr;
}

int CAnimationSystem2::FindRoot() {
  m_Dirty = true;
  m_Root = nullptr;
  for (CAnimationNode* node : m_Nodes) {
    // The root is the first node with an empty parent name. The "none" that a node's Reset sets is
    // not empty, so a node left at its defaults is not taken for one.
    if (node->m_ParentName.empty()) {
      m_Root = node;
      return 1;
    }
  }
  return 0;
}

void CAnimationSystem2::SetMorphParameters(float a, float b, float c) {
  CFigureManager* figures = FiguresOf(*this);
  CModelResourceEntry* model = figures && m_Owner ? figures->GetModel(m_Owner->m_FigureName.c_str()) : nullptr;
  for (CAnimationNode* node : m_Nodes) {
    node->m_Morph[0] = a;
    node->m_Morph[1] = b;
    node->m_Morph[2] = c;
    // The bones are loaded again because they are read with the node's morph values, which must be
    // set first.
    if (figures) figures->LoadBones(model, node);
  }
  // Kept for nodes added later: AddNode copies these values into them.
  m_Morph[0] = a;
  m_Morph[1] = b;
  m_Morph[2] = c;
  m_Dirty = false;
  Place();
}

int CAnimationSystem2::AttachByName(CFigure* figure) {
  m_Dirty = true;
  if (!figure) return 0;
  // A figure goes to the node that bears its own name, replacing whatever figure was there.
  CAnimationNode* node = FindNode(figure->m_Name.c_str());
  if (!node) return 0;
  node->Attach(figure);
  return 1;
}

int CAnimationSystem2::Detach(CFigure* figure) {
  m_Dirty = true;
  for (CAnimationNode* node : m_Nodes) {
    if (figure && node->m_Figure == figure) {
      node->DetachFigure();
      return 1;
    }
  }
  return 0;
}

int CAnimationSystem2::DetachAll() {
  m_Dirty = true;
  for (CAnimationNode* node : m_Nodes) node->DetachFigure();
  return 1;
}

void CAnimationSystem2::ListNodeNames(CStringArray& names) const {
  for (const CAnimationNode* node : m_Nodes) names.push_back(node->m_Name);
}

// A result of 0 tells the callers that no model animation was loaded, and they fall back to
// LoadOwnTracks. A null entry clears the tracks and returns 1, so it does not take that fallback.
int CAnimationSystem2::LoadModelAnimation(const SADEntry* entry) {
  if (!entry) return ClearNodeAnimations();
  CFigureManager* figures = FiguresOf(*this);
  return figures && m_Owner ? figures->LoadAnimation(this, m_Owner->m_FigureName.c_str(), entry) : 0;
}

void CAnimationSystem2::LoadOwnTracks(const SADEntry* entry) {
  for (CAnimationNode* node : m_Nodes) node->LoadOwnTrack(entry);
}

void CAnimationSystem2::SetAnimation(const SADEntry* entry) {
  // Each node goes back to its own track before loading, whatever track it was borrowing.
  for (CAnimationNode* node : m_Nodes) node->m_Track = node->OwnTrack();
  if (!LoadModelAnimation(entry)) LoadOwnTracks(entry);
  // The entry is current before the time is set: with nothing playing, the
  // queue's head would otherwise start and load its tracks under this
  // entry's name. The queue plays after it.
  m_Current = entry;
  if (!entry) {
    // Nothing plays and every track stays empty: a queued entry starts at
    // the next step, not here, where it would fill the tracks again.
    m_Dirty = true;
    m_Time = 0;
    return;
  }
  // The tracks are already loaded for this entry, and SetTime loads again only if it ends on
  // another one.
  SetTime(0);
}

const SADEntry* CAnimationSystem2::FindOwnerEntry(const char* name) const {
  const CAdbTable* table = m_Owner && name ? m_Owner->GetAdbTable() : nullptr;
  if (!table) return nullptr;
  const std::string_view wanted(name);
  for (int i = 0; i < table->Count(); ++i) {
    const auto* entry = reinterpret_cast<const SADEntry*>(table->Record(i).data);
    const std::string_view have = entry->Name();
    // Lengths are compared first, so a prefix does not match; case is ignored, and the first
    // matching record wins. The result points at the table's record and is not a copy.
    if (have.size() == wanted.size() && strncasecmp(have.data(), wanted.data(), have.size()) == 0) return entry;
  }
  return nullptr;
}

bool CAnimationSystem2::SetAnimation(const char* name) {
  const SADEntry* entry = FindOwnerEntry(name);
  if (!entry) return false;
  SetAnimation(entry);
  return true;
}

void CAnimationSystem2::Enqueue(const SADEntry* entry) { m_Queue.push_back(entry); }

bool CAnimationSystem2::AddEntry(const char* name) {
  const SADEntry* entry = FindOwnerEntry(name);
  if (!entry) return false;
  Enqueue(entry);
  return true;
}

void CAnimationSystem2::Restart() {
  // The queue is cleared first; otherwise, with nothing playing, SetTime would start its head. The
  // current entry stays and plays from 0.
  ClearQueue();
  SetTime(0);
}

// Sets the time within the current entry and carries any excess into what follows. With a current
// entry of duration 10, a queued one of 4 and time 17, the first leaves 7 and the second leaves 3:
// a looping second entry goes on at 3, a non-looping one is held at 4.
void CAnimationSystem2::SetTime(float time) {
  if (time != m_Time || std::isnan(time) || std::isnan(m_Time)) m_Dirty = true;
  const SADEntry* before = m_Current;
  m_Time = time;
  auto takeHead = [&]() {
    m_Current = m_Queue.front();
    m_Queue.erase(m_Queue.begin());
  };
  // From idle, the queue's head starts at 0, and the time passed in is not counted against it.
  if (!m_Current && !m_Queue.empty()) {
    takeHead();
    m_Time = 0;
  }
  // The comparison is strict, so a time equal to the duration still shows the last moment and does
  // not end the entry.
  while (m_Current && float(m_Current->Duration()) < m_Time) {
    // The ended entry and its duration are kept aside because the callback may change m_Current.
    // It runs once for each end passed, loop rounds included, and again for a held entry whenever
    // a later time exceeds its duration.
    const SADEntry* ended = m_Current;
    const float duration = float(ended->Duration());
    m_Time -= duration;
    if (m_Owner && m_EndCallback) (m_Owner->*m_EndCallback)();
    if (!m_Current) break;  // the callback let the animation go
    if (!m_Queue.empty()) {
      takeHead();
    } else if (ended->Loops() && duration > 0) {
      // A time too large for the duration to bite would never leave the loop.
      if (!(m_Time + duration > m_Time)) m_Time = std::isfinite(m_Time) ? std::fmod(m_Time, duration) : 0;
    } else {
      if (ended->Loops() && !m_ZeroLoopLogged) {
        // A loop of no length never ends: it holds at its end instead.
        m_ZeroLoopLogged = true;
        LogChannel(kLogGraphics) << "Animation \"" << ended->Name() << "\" loops with duration 0; held at its end."
                                 << std::endl;
      }
      m_Time = duration;
    }
    m_Dirty = true;
  }
  // Loading waits until the loop is done, so entries passed over within one step never load their
  // tracks. An entry followed by itself keeps the tracks it has.
  if (m_Current != before) {
    if (!LoadModelAnimation(m_Current)) LoadOwnTracks(m_Current);
    m_Dirty = true;
  }
}

int CAnimationSystem2::SetNodeAnimations(CWin32MappedResource* archive, const SADEntry* entry) {
  m_Dirty = true;
  for (CAnimationNode* node : m_Nodes) {
    CAnimationTrack* track = node->m_Track;
    if (!track) continue;
    int size = 0;
    const auto* data = archive ? static_cast<const uint8_t*>(archive->GetEntry(node->m_Name.c_str(), &size)) : nullptr;
    if (data && size >= 0) {
      const uint8_t* cursor = data;
      track->Read(&cursor, data + size);
    } else {
      // A node the archive has no data for is cleared, so it does not go on playing the previous
      // animation.
      track->ClearKeepNode();
    }
    track->m_Animation = entry;
  }
  return 1;
}

int CAnimationSystem2::ClearNodeAnimations() {
  m_Dirty = true;
  for (CAnimationNode* node : m_Nodes)
    if (node->m_Track) node->m_Track->ClearKeepNode();
  return 1;
}

void CAnimationSystem2::Update() {
  if (!m_Dirty) return;
  for (CAnimationNode* node : m_Nodes)
    if (node->m_Track) node->m_Track->Evaluate(m_Time);
  // The flag is tested again because it may have been cleared while the tracks were evaluated; the
  // nodes are then not placed a second time.
  if (m_Dirty) {
    m_Dirty = false;
    Place();
  }
}

// Places the nodes with the values their tracks already hold, without evaluating them at m_Time.
// Since the flag is cleared, Update does nothing until something sets it again.
void CAnimationSystem2::PlaceIfDirty() {
  if (!m_Dirty) return;
  m_Dirty = false;
  Place();
}

Vec3 CAnimationSystem2::PivotOffset() const {
  if (!m_Owner) return {0, 0, 0};
  // Scaling works on a copy, so the owner's offset stays as it is.
  Vec3 pivot = m_Owner->m_Offset;
  return pivot.Scale(m_Owner->m_SizeFactor);
}

void CAnimationSystem2::Place() {
  if (!m_Root) return;
  // The scale starts from 1 each time, so one computed for an earlier animation or owner does not
  // linger when the conditions below fail.
  m_Root->m_RootScale = 1.0f;
  const CAnimationTrack* track = m_Root->m_Track;
  if (track && track->m_Animation && m_Owner) {
    if (const CAdbTable* table = m_Owner->GetAdbTable())
      m_Root->m_RootScale =
          CAnimationTrack::RootMotionScale(table->Value(0), table->Value(1), table->Value(2), m_Root->m_Morph[2]);
  }
  m_Root->UpdatePosition(PivotOffset());
}
