#pragma once
// The skeleton and animation player of a 3D object: a tree of nodes read
// from a link list, each with a bone offset blended for the object's morph
// parameters and a track evaluated at the system's time; the part figures
// attached to the nodes follow them. Animations are .adb records
// (objects/AdbLayout.h) played at once or from a first-in first-out queue;
// time counts in key intervals.
#include <cstdint>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/Quaternion.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "objects/AdbLayout.h"

class CAnimationTrack;
class CFigure;
class CModelResourceEntry;
class CObject3D;
class CWin32MappedResource;

class CAnimationNode : public CGameBase {
 public:
  static constexpr int32_t kKind = 12300;
  static constexpr int32_t kClassId = 33;

  CAnimationNode() { Reset(); }

  // Init: Reset. Clear: releases the figure and the own track, then Reset.
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override { return "CAnimationNode"; }
  int GetClassId() const override { return kClassId; }
  CString GetName() const override { return m_Name; }

  // Names "none", no parent, children, figure or tracks (nothing released),
  // placement zero and identity, morph parameters 0; the bone offset stays.
  void Reset();
  // 0 when a child of the same name exists; else appends it and becomes its parent.
  int AddChild(CAnimationNode* child);
  // Holds the figure (the one held before is released) and puts it on the node.
  void Attach(CFigure* figure);
  // Drops and releases the attached figure.
  void DetachFigure();
  // The own track (made on demand) takes the entry and its loose ".ast"
  // data; the result of that load.
  int LoadOwnTrack(const SADEntry* entry);
  // Places this node from its parent (or, as the root, from its track less
  // the pivot offset), then its figure, then its children in order.
  void UpdatePosition(const Vec3& pivot);
  // The own track, made through the node's manager when missing; null
  // when none can be made.
  CAnimationTrack* OwnTrack();

  CString m_Name;
  CString m_ParentName;
  CString m_ModelName;
  CAnimationNode* m_Parent = nullptr;
  std::vector<CAnimationNode*> m_Children;  // not held
  CFigure* m_Figure = nullptr;              // held
  CAnimationTrack* m_Track = nullptr;       // borrowed
  CAnimationTrack* m_OwnTrack = nullptr;    // held
  Vec3 m_BoneOffset = {0, 0, 0};
  float m_Morph[3] = {0, 0, 0};
  Vec3 m_Position = {0, 0, 0};
  CQuaternion m_Orientation = {1, 0, 0, 0};
  // The root's motion scale for its track's animation (the owner's .adb sizes).
  float m_RootScale = 1.0f;
};

class CAnimationSystem2 : public CGameBase {
 public:
  static constexpr int32_t kKind = 12301;
  static constexpr int32_t kClassId = 33;
  // Called on the owner each time an entry's duration elapses.
  using EndCallback = void (CObject3D::*)();

  CAnimationSystem2() { Reset(); }
  ~CAnimationSystem2() override;

  // Init: dirty, Reset. Clear: ReleaseNodes, Reset.
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override { return "CAnimationSystem2"; }
  int GetClassId() const override { return kClassId; }

  // Callback, owner and root null; the node list emptied without releasing;
  // no entry, empty queue, time 0, morph parameters 0, dirty.
  void Reset();
  void ReleaseNodes();

  // Reads the skeleton of the model through the figure manager (replacing
  // any read before): one node per link, then the root.
  int LoadSkeleton(const char* modelName);
  int AddNodeByName(CModelResourceEntry* model, const char* name, const char* parentName);
  int AddNode(CModelResourceEntry* model, CAnimationNode* node);
  CAnimationNode* FindNode(const char* name) const;
  int FindRoot();
  void SetMorphParameters(float a, float b, float c);
  void SetMorphParameters(const float abc[3]) { SetMorphParameters(abc[0], abc[1], abc[2]); }
  int AttachByName(CFigure* figure);
  using CGameBase::Detach;
  int Detach(CFigure* figure);
  int DetachAll();
  void ListNodeNames(CStringArray& names) const;
  CStringArray ListNodeNames() const {
    CStringArray names;
    ListNodeNames(names);
    return names;
  }

  // Plays the entry at once (null: every node's track emptied).
  void SetAnimation(const SADEntry* entry);
  // The owner's .adb record of that name (any case); false (nothing
  // changes) when the owner has no such record.
  bool SetAnimation(const char* name);
  void Enqueue(const SADEntry* entry);
  bool AddEntry(const char* name);
  void ClearQueue() { m_Queue.clear(); }
  // The object's "reset" of its animation: the queue emptied, time 0.
  void Restart();
  void SetTime(float time);
  void AdvanceTime(float step) { SetTime(m_Time + step); }
  // Fills every node's current track from the archive's entry of its name;
  // the archive is a model's animation archive (render/ModelResourceEntry.h).
  int SetNodeAnimations(CWin32MappedResource* archive, const SADEntry* entry);
  int ClearNodeAnimations();
  // When dirty: evaluates the tracks at the time and places the nodes.
  void Update();
  void PlaceIfDirty();

  const SADEntry* GetCurrentEntry() const { return m_Current; }
  float GetTime() const { return m_Time; }
  size_t GetQueueLength() const { return m_Queue.size(); }
  const SADEntry* GetQueuedEntry(size_t i) const { return i < m_Queue.size() ? m_Queue[i] : nullptr; }
  CAnimationNode* GetRoot() const { return m_Root; }
  const std::vector<CAnimationNode*>& GetNodes() const { return m_Nodes; }
  bool IsDirty() const { return m_Dirty; }
  void SetEndCallback(EndCallback callback) { m_EndCallback = callback; }

  // The record of that name (any case) in the owner's .adb table, or null.
  const SADEntry* FindOwnerEntry(const char* name) const;

  CObject3D* m_Owner = nullptr;
  CAnimationNode* m_Root = nullptr;
  std::vector<CAnimationNode*> m_Nodes;  // each held
  const SADEntry* m_Current = nullptr;
  std::vector<const SADEntry*> m_Queue;
  float m_Time = 0;
  EndCallback m_EndCallback = nullptr;
  float m_Morph[3] = {0, 0, 0};
  bool m_Dirty = true;

 private:
  Vec3 PivotOffset() const;
  void Place();
  // The figure manager's animation of the owner's model for the entry; 0
  // when the model has none.
  int LoadModelAnimation(const SADEntry* entry);
  void LoadOwnTracks(const SADEntry* entry);
  bool m_ZeroLoopLogged = false;
};

// The three animation classes of the figure manager's factory (kinds
// 12299-12301), or null for another kind.
CGameBase* CreateAnimationObject(int32_t kind);
