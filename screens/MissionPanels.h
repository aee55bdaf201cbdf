#pragma once
// The small panels of the mission screen: the clock with the pause, speed and
// objectives buttons (bottom right), the stance and swarm buttons (bottom
// left) and the message output with the combat log and the party's item page
// (top). Their buttons are ring sectors and quarter discs about a corner, hit
// by radius and angle.
#include <cstdint>
#include <vector>

#include "foundation/Quaternion.h"
#include "foundation/Types.h"
#include "interface/I3DObject.h"

class CI3DFigure;
class CI3DScreenMission;
class CSpell;
class CTexture;
class CI3DScrollText;
class CI3DSurface;
class CUnit;
struct SUnitPrototype;
class CItem;

// Button-down on a hotspot captures the mouse; button-up acts only with the
// capture, and releases it.
class CI3DMissionPanel : public CI3DObject {
 public:
  CI3DMissionPanel(CInterface3D* owner, CI3DScreenMission* mission) : CI3DObject(owner), m_pMission(mission) {}

  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonUp(uint32_t keys, int x, int y) override;
  void OnMouseMove(uint32_t keys, int x, int y) override;
  int OnMouseWheel(uint32_t keys, int delta, int x, int y) override;

  // The button under a screen point, -1 for none.
  virtual int ButtonAt(int x, int y) const;
  // A panel takes clicks on its buttons only; elsewhere the world hears them.
  bool TakesClickAt(int x, int y) const override { return ButtonAt(x, y) >= 0; }
  virtual void OnButton(int /*button*/) {}
  // Hotspot i's tool tip follows button i: shown only while the cursor is
  // over that button (the ring sectors are no hotspot shapes).
  void UpdateTooltips(int ignored) override;
  void DrawTooltips() override;
  // Hotspot i carries the tip of the text "tip <id>" naming the key action.
  void AddButtonTip(int id, int actionId);

  CI3DScreenMission* m_pMission;
  // The screen point of the button-up being handled.
  int m_UpX = 0, m_UpY = 0;

  // A corner of a built shape: a layout offset from the figure's origin and
  // its texel.
  struct SShapePoint {
    float x, y, u, v;
  };
  // The mission screen's panel textures (0 and 1 the two pictures of the
  // side panels, 2 "battle00") taken in this order; missing ones are skipped.
  void ShareTextures(std::initializer_list<int> which);
  CI3DFigure* AddQuad(float depth, float left, float top, float right, float bottom, int32_t texLeft, int32_t texTop,
                      int32_t texRight, int32_t texBottom);
  // Untextured, drawn in its colour (alpha in the top byte).
  CI3DFigure* AddFlat(float depth, float left, float top, float right, float bottom, uint32_t colour);
  // The arrow model at its texel origin, a flat triangle when there is no model.
  CI3DFigure* AddArrow(float scale);
  // Triangles of points about the layout point (x, y); texels as given. A
  // triangle turns as the builders' quads do (counter-clockwise on the
  // screen), or the device culls it.
  static void BuildShape(CI3DFigure& figure, float depth, float x, float y, const std::vector<SShapePoint>& points,
                         const std::vector<uint16_t>& triangles);
  // Every figure's place now; a slide moves them from there.
  void RememberPlaces();
  // Every remembered figure but `keep` moved by (dx, dy) layout units.
  void SlideFigures(float dx, float dy, const CI3DFigure* keep);
  CI3DFigure* FigureAt(size_t i) const { return i < m_Figures.size() ? m_Figures[i] : nullptr; }

  struct SPlace {
    CI3DFigure* figure;
    float x, y, depth;
  };
  std::vector<SPlace> m_Places;
};

// A rotation about the view axis.
CQuaternion TurnAboutZ(float angle);

// The button of a layout point in rings about a corner: radius and angle
// (0 to pi/2 measured from the corner's horizontal edge). -1 outside.
struct SCornerButtons {
  int32_t cornerX, cornerY;
  int32_t xSign;     // -1: the buttons lie left of the corner
  float discRadius;  // quarter disc: button `discButton`
  int discButton;
  float ringInner, ringOuter;
  int ringFirst, ringCount;  // sectors over ringSpan
  float ringSpan;
  int Hit(int32_t x, int32_t y) const;
};

class CI3DObjectClock : public CI3DMissionPanel {
 public:
  static constexpr int kPause = 0, kNormal = 1, kFast = 2, kObjectives = 3;
  static constexpr int32_t kNormalTick = 55, kFastTick = 27;

  CI3DObjectClock(CInterface3D* owner, CI3DScreenMission* mission);

  using CI3DObject::Build;
  void Build(int fast);
  void Update() override;
  int ButtonAt(int x, int y) const override;
  void OnButton(int button) override;

  void TogglePause();
  // Keys "accel" and "decel": nothing while paused or in a network game.
  void SetFast();
  void SetNormal();
  void OpenObjectives();

  float m_PulsePhase = 0;
  float m_GearAngle = 0;
  int m_Fast = 0;
  uint8_t m_Blink = 0;
  // What the figures show this frame.
  float m_Pulse = 1;
  float m_DialColour = 1;
  float m_IndicatorAngle = 0;
  bool m_IndicatorShown = true;
  float m_ObjectivesColour = 1;
  float m_Hour = 0;
  enum EFigure { kDial = 0, kFrame = 1, kFirstTooth = 2, kButtonDisc = 6, kRingDisc = 7, kIndicator = 8 };

 private:
  void ChooseSpeed(int fast);
  void BuildFigures();
  void PlaceFigures();
};

class CI3DObjectCommands : public CI3DMissionPanel {
 public:
  static constexpr int kNoneSelected = -1, kMixed = -2;

  CI3DObjectCommands(CInterface3D* owner, CI3DScreenMission* mission);

  void Build() override;
  void Update() override;
  int ButtonAt(int x, int y) const override;
  void OnButton(int button) override;

  void SetStance(int stance);
  void ToggleSwarm();
  // The swarm button's texel column for a shown swarm state.
  static float SwarmTexelOffset(int swarm);

  int m_Stance = kNoneSelected;
  int m_Swarm = kMixed;
  enum EFigure { kFrame = 0, kFirstSector = 1, kIndicator = 5, kSwarmButton = 6 };

 private:
  void ShowState();
};

class CI3DObjectOutput : public CI3DMissionPanel {
 public:
  static constexpr int kSlideDistance = 95;

  CI3DObjectOutput(CInterface3D* owner, CI3DScreenMission* mission, CI3DScrollText* view);

  using CI3DObject::Build;
  void Build(int page, int closed);
  void Update() override;
  int ButtonAt(int x, int y) const override;
  void OnButton(int button) override;

  void AppendText(const CString& text);
  // Empties the log, and the view when it shows the log.
  void ClearLog();
  void ShowPage();
  void SelectPage(int page);
  void AddMoneyLine(int32_t money);
  void AddItemLine(const CItem& item, bool crippled);
  // The party's money and the player's items, those of one kind as one line
  // with their counts added.
  void BuildItemPage();
  // The log line of a "q." variable; returns the quest sound it raises (0
  // none) or -1 when the notice is dropped whole.
  int AddQuestNotice(const char* name, float value, bool singlePlayer);

  CString m_Log;
  CString m_ItemPage;
  int m_Sliding = 0;
  int m_SlideOffset = 0;
  float m_SlideProgress = 0;
  float m_SlideDirection = -1;
  int m_Page = 0;
  enum EFigure { kShade = 0, kBarShade = 1, kArrow = 2, kPage0 = 3, kPage1 = 4, kFrame = 5 };

 private:
  void PlaceFigures();
  CI3DScrollText* m_pView;
};

// "format_money" filled with one amount: the first integer conversion takes
// it, "%%" is a percent sign, and every other byte (other conversions
// included) stands as it is.
CString FormatMoney(const char* format, int32_t amount);

// The selected unit's weapons (at most four) at the bottom left; a click or
// the keys weapon1 to weapon4 switch at once. Each button keeps the slot it
// was built from, so a unit with an empty slot below a filled one switches
// to the weapon that is shown.
class CI3DObjectWeapons : public CI3DMissionPanel {
 public:
  static constexpr int kSlots = 4;
  // How a button is shown: held nearer, higher and lit grey.
  struct SButton {
    int slot = -1;
    float x = 0, y = 0, depth = 0, scale = 1;
    uint32_t specular = 0;
    SI3DRect hotspot;
    CI3DFigure* figure = nullptr;
    float baseScale = 1;  // the figure's own scale as made
  };

  CI3DObjectWeapons(CInterface3D* owner, CI3DScreenMission* mission);

  // The unit is held by its key and found among the party units each time.
  void SetUnit(CUnit* unit);
  CUnit* GetUnit() const;
  void Select(int button);
  // The keys weapon1 to weapon4 name the unit's slot; an empty slot does nothing.
  void SelectSlot(int slot);
  void Update() override;
  int ButtonAt(int x, int y) const override;
  void OnButton(int button) override { Select(button); }
  void PlaceButton(int button, bool held);

  // Alpha test at reference 1 and the specular light around the buttons.
  bool Draw() override;

  std::vector<SButton> m_Buttons;
  int m_Selected = -1;
  int32_t m_UnitKey = -1;

 private:
  // The last button's figure and tip.
  void AddButton(const CItem& weapon);
  CString WeaponTip(const CItem& weapon) const;
  void ShowButton(const SButton& button);
};

// One face of the row.
struct SFaceEntry {
  int32_t unitKey = -1;  // -1 for another player's face
  int32_t lastHitPoints = 0;
  float flash = 0;
  int animation = 0;  // 0 none, 1 nod, 2 shake, 3 glance
  float animationTime = 0;
  float glanceSpeed = 1;
  CString picture;
  int variant = 0;     // 0 plain, 1 "a", 2 "c", 3 "b"
  int expression = 0;  // 1 (event 48) or 2 (hurt) forces the variant
  float expressionTime = 0;
  CString head;
  float build = 0;
  uint8_t otherPlayer = 0;
  int32_t playerId = -1;
  SI3DRect rect;
  bool selected = false;
  float tilt = 0;  // about the negative x axis
  float hitFraction = 0, manaFraction = 0;
  CQuaternion current = {0, 1, 0, 0};  // the head's smoothed orientation
  CQuaternion glanceTarget = {1, 0, 0, 0};
  int shownVariant = -1;  // the picture variant in the face's cell
};

// The row of the party's faces at the bottom centre: a click on a face acts
// as a click on its hero, a hover as hovering it; in a player-choice mode a
// click picks the player to kick or ban.
class CI3DObjectFaces : public CI3DMissionPanel {
 public:
  static constexpr float kSelectedTilt = 3.1415927f / 14;

  CI3DObjectFaces(CInterface3D* owner, CI3DScreenMission* mission);

  // After every change of the party array; ownFound: the own unit is in it
  // (a network game gives it the wider face).
  void Rebuild(bool ownFound);
  void SetSelected(int index, bool on);
  void StartAnimation(int index, int type);
  void Update() override;
  int ButtonAt(int x, int y) const override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnLButtonUp(uint32_t keys, int x, int y) override;
  void OnMouseMove(uint32_t keys, int x, int y) override;

  // "infa" + model + "th", "me" or "fa" by the build + (head number + 1) + "face".
  static CString HeadName(const CString& model, float build, int headNumber);
  // A party unit's head figure and face picture for its build.
  static void FaceNamesOf(const CUnit& unit, float build, CString& head, CString& picture);
  // The same for a prototype of the units database (none: the model's first
  // head and picture).
  static void FaceNamesOf(const CString& model, const SUnitPrototype* prototype, float build, CString& head,
                          CString& picture);
  // Left edge and width of face b: single-player rows of 56, network rows
  // with the own face first.
  static void Place(int b, int count, bool network, bool ownFound, int32_t& left, int32_t& width);

  std::vector<SFaceEntry> m_Faces;
  // The head's rest: half a turn about the x axis.
  static constexpr CQuaternion kBaseOrientation = {0, 1, 0, 0};
  // Figure 0 marks the followed unit; face i has figures 5i + 1 to 5i + 5.
  enum EFacePart { kHead = 1, kHitBar = 2, kManaBar = 3, kFrame = 4, kFlash = 5 };
  CI3DFigure* FaceFigure(size_t face, int part) const { return FigureAt(5 * face + size_t(part)); }
  // Where the camera's followed unit is, for the marker: -1 for none.
  int32_t m_FollowedKey = -1;

 private:
  CUnit* UnitOf(const SFaceEntry& face) const;
  void AddFaceFigures(size_t b);
  void PlaceHead(size_t b, float t);
  // The bars, flash, picture and head of face b this frame.
  void ShowFace(size_t b, float t);
  std::vector<CTexture*> m_FaceTextures;
};

// A column or strip of icon buttons for the selected unit whose choice arms
// the mission screen's pending action; the highlighted button is the armed one.
class CI3DSidePanel : public CI3DMissionPanel {
 public:
  CI3DSidePanel(CInterface3D* owner, CI3DScreenMission* mission) : CI3DMissionPanel(owner, mission) {}

  int ButtonAt(int x, int y) const override;
  // Every button back to the normal look; nothing selected.
  virtual void ClearHighlights();
  virtual void Highlight(int button);
  // The figure index of a button, -1 for none.
  virtual int FigureOfButton(int button) const { return button; }
  CUnit* GetUnit() const;

  // The specular light on while the buttons draw.
  bool Draw() override;

  std::vector<SI3DRect> m_ButtonRects;
  int m_Selected = -1;
  // Held by key and found among the party units each time.
  int32_t m_UnitKey = -1;

 protected:
  // Figure i in the normal look, or lit grey and grown.
  void SetLook(size_t i, bool highlighted);
  // A button's figure: the named model turned half about `axis`, else a flat
  // quad over the rectangle; textured from the 64 x 64 cell at (cellX, cellY),
  // scaled by `normal` and `highlighted` in the two looks.
  CI3DFigure* AddButtonFigure(const CString& name, const Vec3& axis, float x, float y, float depth,
                              const SI3DRect& flat, int32_t cellX, int32_t cellY, float normal = 1.0f,
                              float highlighted = 1.15f);
  void DeleteButtons();
  // Hotspot i's tip, made when missing.
  void SetButtonTip(size_t i, const CString& text, int actionId);
  // Per figure: its built scale and its two looks' factors.
  struct SLook {
    float base, normal, highlighted;
  };
  std::vector<SLook> m_Looks;
};

// The detail lines of a spell for tool tips: charges C1 (items only) and
// C2 to C7, or the scroll's S1 and S2. Labels by their "infoitem_%d" number.
CString SpellDetailLines(const CItem& item, const CSpell& spell, bool charges);
CString ScrollDetailLines(const CItem& item, const CSpell& spell);
// The quick item's or spell's tip text.
CString QuickItemTip(const CItem& item);
CString SpellTip(const CItem& item);

// Follow (value -1) and, for one selected unit, its science (value 0).
class CI3DObjectSkills : public CI3DSidePanel {
 public:
  CI3DObjectSkills(CInterface3D* owner, CI3DScreenMission* mission);

  void SetUnit(CUnit* unit, bool showFollow);
  void Select(int button);
  void SelectByName(const char* name) { Select(std::string(name) == "follow" ? 0 : 1); }
  void OnButton(int button) override { Select(button); }

  std::vector<int32_t> m_Values;
};

// The unit's spells in a column at the right edge growing upward; each
// button keeps the slot it was built from.
class CI3DObjectSpells : public CI3DSidePanel {
 public:
  CI3DObjectSpells(CInterface3D* owner, CI3DScreenMission* mission);

  void SetUnit(CUnit* unit);
  void Select(int button);
  // Casts at once: a hostile spell on the nearest hostile unit, another on
  // the unit itself.
  void CastNow(int button);
  int ButtonOfSlot(int slot) const;
  void OnButton(int button) override;

  std::vector<int> m_Slots;
};

// The unit's four quick slots (hotspots 0-3) and up to four quest items of
// the local player's own hero (hotspots 4-7).
class CI3DObjectItems : public CI3DSidePanel {
 public:
  struct SEntry {
    uint8_t quick = 0;
    int32_t itemId = -1;
    CI3DFigure* figure = nullptr;
  };

  CI3DObjectItems(CInterface3D* owner, CI3DScreenMission* mission);

  void SetUnit(CUnit* unit);
  void Select(int hotspot);
  void UseNow(int hotspot);
  void SelectQuestItem(int hotspot);
  int ButtonAt(int x, int y) const override;
  void OnButton(int hotspot) override;
  int FigureOfButton(int hotspot) const override { return hotspot >= 0 && hotspot < 8 ? m_SlotMap[hotspot] : -1; }
  // An open tip of a quick item follows its charge and count.
  void Update() override;

  // For each hotspot the entry shown there, -1 for none.
  int m_SlotMap[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  std::vector<SEntry> m_Entries;
};

// A point of the minimap: zone units or window units (the window spans -1 to 1).
struct SMapPoint {
  float x = 0, y = 0;
  bool operator==(const SMapPoint&) const = default;
};

// The minimap in the top-right corner: a circular window onto the zone's map
// centred on the camera's look-at point, zoomed from 1 to 0.05 x the zone's
// size; a click in it moves the camera there.
class CI3DObjectMap : public CI3DMissionPanel {
 public:
  static constexpr int kSlideDistance = 180;
  static constexpr float kWindowRadius = 80;
  // Where a marker is shown.
  enum EMarkerPlace { kHidden = 0, kZoomed = 1, kUnzoomed = 2 };

  CI3DObjectMap(CInterface3D* owner, CI3DScreenMission* mission);

  using CI3DObject::Build;
  void Build(float zoom, int closed);
  void Update() override;
  int ButtonAt(int x, int y) const override;
  void OnLButtonDown(uint32_t keys, int x, int y) override;
  void OnButton(int button) override;
  int OnMouseWheel(uint32_t keys, int delta, int x, int y) override;

  void ToggleSlide();
  void ResetNorth();
  SMapPoint ScreenToZone(float wx, float wy, bool withZoom) const;
  // The window's outline in zone units, clipped to the zone edge by edge.
  std::vector<SMapPoint> WindowPolygon() const;
  static std::vector<SMapPoint> ClipToZone(std::vector<SMapPoint> polygon, float width, float height);
  // A light's, exit's or network unit's marker by its zoomed and unzoomed window positions.
  static EMarkerPlace PlaceMarker(SMapPoint zoomed, SMapPoint unzoomed);
  // A seen unit's triangle is shown within this radius.
  static bool ShowsUnit(SMapPoint zoomed);
  // 0 a party unit, 2 hostile to the local player's side, else 1.
  static int UnitColour(bool partyUnit, bool hostile, int32_t unitId, const CString& zone);

  float m_CentreX = 0, m_CentreY = 0;
  float m_HeadingX = 0, m_HeadingY = 1;
  float m_ZoneWidth = 32, m_ZoneHeight = 32, m_ZoneSize = 32;
  float m_Scale = 2.0f / 32;
  float m_Zoom = 1, m_MaxZoom = 1.6f;
  std::vector<SMapPoint> m_Outline;
  std::vector<SMapPoint> m_Polygon;
  int m_Sliding = 0;
  int m_SlideOffset = 0;
  float m_SlideProgress = 0;
  float m_SlideDirection = -1;
  int m_ZoomHeld = 0;
  float m_NorthHighlight = 0;
  enum EFigure {
    kBorder = 0,
    kMapPicture = 1,
    kMarkers = 2,
    kShade = 3,
    kBarShade = 4,
    kArrow = 5,
    kZoomIn = 6,
    kZoomOut = 7,
    kNorth = 8,
    kHeading = 9,
    kFrame = 10,
    kCentreDot = 11,
  };
  // Markers by colour index: 0 party, 1 others and exits, 2 hostile, 3 lights.
  struct SMarker {
    int shape;  // 0 a unit's triangle, 1 a square, 2 a diamond
    SMapPoint at;
    float angle;  // a triangle's facing
    int colour;
  };
  std::vector<SMarker> m_Markers;
  void CollectMarkers();
  // The map picture over the clipped window, the zone's border and the markers.
  void BuildWindowFigures();

 private:
  void BuildFigures(const CString& picture);
};

// The sliding panel at the top left: the unit under the cursor, or else the
// selected one, on one of four pages (vitals, body parts, statistics,
// effects). Units are held by key and looked up each frame.
class CI3DObjectInfo : public CI3DMissionPanel {
 public:
  static constexpr int kSlideDistance = 185;

  CI3DObjectInfo(CInterface3D* owner, CI3DScreenMission* mission);

  void Layout(int page, int closed);
  void Update() override;
  int ButtonAt(int x, int y) const override;
  void OnButton(int button) override;
  void SelectPage(int page);
  void SetUnit(CUnit* unit);
  void SetHoverUnit(CUnit* unit);
  // The unit shown: the hovered one when it is still there, else the selected one.
  CUnit* GetShownUnit() const;
  // The text key of the consider line for a level difference, clamped to +-25.
  static CString ConsiderKey(int32_t difference);

  int m_Page = 0;
  int m_Sliding = 0;
  int m_SlideOffset = 0;
  float m_SlideProgress = 0;
  float m_SlideDirection = -1;
  int32_t m_UnitKey = -1;
  int32_t m_HoverKey = -1;

  bool Draw() override;
  // The lines of a page's text, as the surface shows them.
  struct SLine {
    CString text;
    SI3DRect rect;
    uint32_t colour;
    uint32_t format;
  };
  std::vector<SLine> m_Lines;
  void DrawVitals(CUnit& unit);
  void DrawBodyParts(CUnit& unit);
  void DrawStatistics(CUnit& unit);
  void DrawEffects(CUnit& unit);
  // The portrait's zoom s and the model height h that stands at the foot of
  // its window: the prototype's, s times the unit's size factor. A prototype
  // without them shows the whole unit standing at the foot of the window.
  static void PortraitScale(CUnit& unit, float& size, float& height);
  // The unit's own model in the portrait window, drawn in camera space behind
  // a depth mask that keeps it inside the window; the unit's place, look and
  // flags are put back after.
  void DrawPortrait(CUnit& unit, float size, float height);
  // The size ruler beside the portrait: its 220 rows at the portrait's zoom
  // (15 for the full height), standing on the window's foot.
  void ShowSizeGauge(float size);
  // A bar figure showing the left r of its picture; hidden for r <= 0.
  static void ShowBar(CI3DFigure* bar, float r, float width, const SI3DRect& rect);
  // The effect icons' cells: the icon number in each, -1 for none.
  int32_t m_IconCells[6] = {-1, -1, -1, -1, -1, -1};
  CI3DSurface* m_pText = nullptr;

 private:
  void AddLine(const CString& text, const SI3DRect& rect, uint32_t colour = 0xA7D7E4, uint32_t format = 0);
  void Reposition();
};
