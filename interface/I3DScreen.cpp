/*
 * Spreads the calls a screen receives over itself and its children, and hands input to one taker
 * at a time. Drawing, blitting and tool tips do the screen's own part first and then the visible
 * children in the order they were added. Input goes through Route, which reports the outcome in
 * m_Handled; a screen that is itself a child can thus be asked in the same way as a plain widget.
 * Handlers and children belong to the screen and die with it.
 */
#include "interface/I3DScreen.h"

#include <string>

#include "foundation/FatalError.h"
#include "interface/Interface3D.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"

CI3DScreen::~CI3DScreen() {
  for (CI3DHandler* handler : m_Handlers) delete handler;
  m_Handlers.clear();
  for (CI3DObject* child : m_Children) delete child;
  m_Children.clear();
}

CString CI3DScreen::DescribeHotspot(const char* name, size_t index) const {
  if (index >= m_Hotspots.size() || !m_Hotspots[index]) return CString();
  const SI3DRect& r = m_Hotspots[index]->m_Rect;
  // A hotspot named "ok" with the rectangle 10, 20, 110, 60 reads "ok 10 20 110 60".
  return CString(name) + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
         " " + std::to_string(r.bottom);
}

// The name at place i goes with the hotspot at index i, so names must follow the order of adding
// and hold count entries. A missing hotspot is left out together with its separator.
CString CI3DScreen::DescribeHotspots(const char* const* names, size_t count) const {
  CString about;
  for (size_t i = 0; i < count; ++i) {
    const CString spot = DescribeHotspot(names[i], i);
    if (spot.empty()) continue;
    about += (about.empty() ? "" : "; ") + spot;
  }
  return about;
}

void CI3DScreen::Show(bool visible) {
  CI3DObject::Show(visible);
  // A child hidden on its own is passed over, so showing the screen does not bring its surfaces
  // back.
  for (CI3DObject* child : m_Children)
    if (child->m_Visible) child->Show(visible);
}

bool CI3DScreen::Draw() {
  // Comes before any figure, so that the screen and its children draw under the interface's render
  // states.
  m_pOwner->ApplyInterfaceStateBlock();
  CI3DObject::Draw();
  for (CI3DObject* child : m_Children)
    if (child->m_Visible) child->Draw();
  return true;
}

void CI3DScreen::UpdateTooltips(int ignored) {
  // The pass runs untextured with an alpha reference of 1; both come back after it.
  constexpr uint32_t kStateAlphaRef = 24;
  CDXDirect3D* device = m_pOwner->GetDevice();
  // Read before the change below so that it can be put back. Without a device the state calls are
  // skipped, but the tips still advance.
  const uint32_t alphaRef = device ? device->GetRenderState(kStateAlphaRef) : 0;
  if (device) {
    if (g_Visualizator && g_Visualizator->GetDevice()) g_Visualizator->SetTexture(0, nullptr);
    device->SetRenderState(kStateAlphaRef, 1);
  }
  CI3DObject::UpdateTooltips(ignored);
  for (CI3DObject* child : m_Children)
    if (child->m_Visible) child->UpdateTooltips(ignored);
  if (device) device->SetRenderState(kStateAlphaRef, alphaRef);
}

void CI3DScreen::BlitSurfaces() {
  CI3DObject::BlitSurfaces();
  for (CI3DObject* child : m_Children)
    if (child->m_Visible) child->BlitSurfaces();
}

void CI3DScreen::DrawTooltips() {
  CI3DObject::DrawTooltips();
  for (CI3DObject* child : m_Children)
    if (child->m_Visible) child->DrawTooltips();
}

void CI3DScreen::Update() {
  // Hidden children are updated too, unlike in drawing.
  for (CI3DObject* child : m_Children) child->Update();
}

void CI3DScreen::OnCancel() {
  // Cancel is no routed input: it reaches the handlers and children alike, hidden ones included,
  // and m_Handled stops nothing.
  for (CI3DHandler* handler : m_Handlers) handler->OnCancel();
  for (CI3DObject* child : m_Children) static_cast<CI3DHandler*>(child)->OnCancel();
}

template <class Qualifies, class Call>
void CI3DScreen::Route(Qualifies qualifies, Call call) {
  m_Handled = 0;
  auto offer = [&](CI3DHandler& handler) {
    // Cleared before the call, or a flag left from an earlier message would end the routing here.
    // The flag is read after the call, so the receiver must still exist then.
    handler.m_Handled = 0;
    call(handler);
    if (handler.m_Handled) m_Handled = 1;
    return m_Handled != 0;
  };
  // Handlers are asked without a test of visibility or position. Of two overlapping children that
  // both handle a click, the one added first gets it and the other does not hear of it.
  for (CI3DHandler* handler : m_Handlers)
    if (offer(*handler)) return;
  for (CI3DObject* child : m_Children)
    if (child->m_Visible && qualifies(*child) && offer(*child)) return;
}

template <class Call>
void CI3DScreen::RouteMouse(int x, int y, Call call) {
  // ContainsPoint converts its own copies, so the receiver still gets screen coordinates. A child
  // hears no move or button release once the cursor is outside its rectangle.
  Route([x, y](CI3DObject& child) { return child.ContainsPoint(x, y); }, call);
}

template <class Call>
void CI3DScreen::RouteKey(Call call) {
  Route([](CI3DObject&) { return true; }, call);
}

void CI3DScreen::OnLButtonDown(uint32_t keys, int x, int y) {
  RouteMouse(x, y, [&](CI3DHandler& h) { h.OnLButtonDown(keys, x, y); });
}
void CI3DScreen::OnLButtonUp(uint32_t keys, int x, int y) {
  RouteMouse(x, y, [&](CI3DHandler& h) { h.OnLButtonUp(keys, x, y); });
}
void CI3DScreen::OnMouseMove(uint32_t keys, int x, int y) {
  RouteMouse(x, y, [&](CI3DHandler& h) { h.OnMouseMove(keys, x, y); });
}
void CI3DScreen::OnRButtonDown(uint32_t keys, int x, int y) {
  RouteMouse(x, y, [&](CI3DHandler& h) { h.OnRButtonDown(keys, x, y); });
}
void CI3DScreen::OnRButtonUp(uint32_t keys, int x, int y) {
  RouteMouse(x, y, [&](CI3DHandler& h) { h.OnRButtonUp(keys, x, y); });
}
void CI3DScreen::OnLButtonDblClk(uint32_t keys, int x, int y) {
  RouteMouse(x, y, [&](CI3DHandler& h) { h.OnLButtonDblClk(keys, x, y); });
}
void CI3DScreen::OnRButtonDblClk(uint32_t keys, int x, int y) {
  RouteMouse(x, y, [&](CI3DHandler& h) { h.OnRButtonDblClk(keys, x, y); });
}
int CI3DScreen::OnMouseWheel(uint32_t keys, int delta, int x, int y) {
  // The receiver's return value is dropped; whether the wheel was used shows in m_Handled.
  RouteMouse(x, y, [&](CI3DHandler& h) { h.OnMouseWheel(keys, delta, x, y); });
  return 1;
}
void CI3DScreen::OnKeyDown(int key, int repeat, int flags) {
  RouteKey([&](CI3DHandler& h) { h.OnKeyDown(key, repeat, flags); });
}
void CI3DScreen::OnChar(int character, int repeat, int flags) {
  RouteKey([&](CI3DHandler& h) { h.OnChar(character, repeat, flags); });
}
void CI3DScreen::OnKeyUp(int key, int repeat, int flags) {
  RouteKey([&](CI3DHandler& h) { h.OnKeyUp(key, repeat, flags); });
}

// The order of adding is the order of both drawing and routing. The child must come from new and
// be added once, since the destructor deletes each entry.
CI3DObject* CI3DScreen::AddChild(CI3DObject* child) {
  if (child) m_Children.push_back(child);
  return child;
}

void CI3DScreen::AddHandler(CI3DHandler* handler) {
  if (handler) m_Handlers.push_back(handler);
}
