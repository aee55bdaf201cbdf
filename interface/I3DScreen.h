#pragma once
// CI3DScreen: the base of every full screen and modal box. It owns child
// widgets and extra handlers, routes input first to the handlers and then to
// the children, and answers the notifications the owner passes to the top
// screen.
#include <cstdint>
#include <vector>

#include "foundation/Types.h"
#include "interface/I3DObject.h"

class CSave;
class CUnit;

class CI3DScreen : public CI3DObject {
 public:
  explicit CI3DScreen(CInterface3D* owner) : CI3DObject(owner) {}
  ~CI3DScreen() override;

  void Show(bool visible) override;
  bool Draw() override;
  void UpdateTooltips(int ignored) override;
  void BlitSurfaces() override;
  void DrawTooltips() override;
  void Update() override;

  // Slot order is part of the design; keep it.
  virtual void CreateLayout() {}
  virtual void Close() {}
  virtual void OnChildClosed(int /*result*/) {}
  virtual void OnItemsPickedUp(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/) {}
  virtual void OnUnitAppeared(CUnit* /*unit*/) {}
  virtual void OnUnitDisappeared(CUnit* /*unit*/) {}
  virtual void OnGameOver(int /*fromCommand*/, const char* /*a*/, const char* /*b*/) {}
  virtual void OnUnitEvent(int32_t /*objectKey*/, int /*code*/, const char* /*text*/) {}
  virtual void OnQuestVariable(const char* /*name*/, float /*value*/) {}
  virtual void StartBriefing(const char* /*name*/) {}
  virtual bool Autosave() { return false; }
  virtual void OnPlayerListChanged(bool /*changed*/) {}
  virtual void OnExchangeChanged(int32_t /*a*/, int32_t /*b*/, int32_t /*c*/) {}
  virtual void SetMode(int /*mode*/) {}
  virtual void RefreshConstruction() {}
  virtual void SaveState() {}
  virtual const char* GetTutorialName() { return nullptr; }
  // What the unattended script's "screens" step prints of the screen beside
  // its class name: one line a test can check (empty: the name alone).
  virtual CString DescribeForScript() { return CString(); }

  // Routing: handlers in order, then visible children under the point (keys:
  // visible children), stopping at the first that handles.
  void OnCancel() override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonUp(uint32_t keys, int x, int y) override;
  void OnMouseMove(uint32_t keys, int x, int y) override;
  void OnRButtonDown(uint32_t keys, int x, int y) override;
  void OnRButtonUp(uint32_t keys, int x, int y) override;
  void OnLButtonDblClk(uint32_t keys, int x, int y) override;
  void OnRButtonDblClk(uint32_t keys, int x, int y) override;
  void OnKeyDown(int key, int repeat, int flags) override;
  void OnChar(int character, int repeat, int flags) override;
  void OnKeyUp(int key, int repeat, int flags) override;
  // Answers 1 whether or not anything handled it.
  int OnMouseWheel(uint32_t keys, int delta, int x, int y) override;

  // The screen owns what it is given; null is ignored.
  CI3DObject* AddChild(CI3DObject* child);
  void AddHandler(CI3DHandler* handler);

  std::vector<CI3DObject*> m_Children;
  std::vector<CI3DHandler*> m_Handlers;

 protected:
  // "NAME L T R B": a hotspot's rectangle in the layout, for the script's
  // description of a screen (what a scripted click aims at); empty when
  // there is no such hotspot.
  CString DescribeHotspot(const char* name, size_t index) const;
  // The first `count` hotspots by their names, joined by "; ".
  CString DescribeHotspots(const char* const* names, size_t count) const;

 private:
  // Handlers in order, then the visible children that qualify.
  template <class Qualifies, class Call>
  void Route(Qualifies qualifies, Call call);
  template <class Call>
  void RouteMouse(int x, int y, Call call);
  template <class Call>
  void RouteKey(Call call);
};
