// The mission screen over a scripted world: clicks and keys become the
// player protocol's orders (compared byte for byte with the local player's
// outgoing stream), the press, drag and release states, the hover cursor,
// the saved state, the arrival selection and save, the leave-zone prompt,
// the answers of its boxes, the quest notices with their sounds and the
// clock's speeds and pause.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "foundation/BaseManager.h"
#include "foundation/GameSettings.h"
#include "foundation/MemorySave.h"
#include "foundation/Quaternion.h"
#include "interface/I3DScrollText.h"
#include "interface/I3DToolTip.h"
#include "interface/Interface3D.h"
#include "net/Party.h"
#include "net/Player.h"
#include "objects/LockInfo.h"
#include "objects/MapObject.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "objects/UnitDatabase.h"
#include "render/Camera.h"
#include "rules/Item.h"
#include "rules/Spell.h"
#include "rules/SpellDatabase.h"
#include "screens/MessageBox.h"
#include "screens/MissionPanels.h"
#include "screens/MissionScreen.h"
#include "screens/ScreenObjectives.h"
#include "screens/ScreenSession.h"
#include "interface/I3DFigure.h"
#include "tests/foundation/MemoryTexts.h"
#include "tests/interface/InterfaceHarness.h"
#include "world/GameSession.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian packet bytes written by hand, apart from the senders.
struct SPacket {
  // The id is the first byte and the fields follow without padding. The appenders return the
  // packet itself, so an expected order is written as one chain in the order of the bytes on the
  // stream.
  Bytes bytes;
  explicit SPacket(uint8_t id) { bytes.push_back(id); }
  // Writes the low byte first by shifting, so the result does not depend on the machine's byte
  // order. The cast to unsigned keeps the shift well defined for negative numbers: 301, which is
  // 0x12D, gives 2D 01 00 00, and -1 gives four FF bytes.
  SPacket& I(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  // Copies the bit pattern rather than converting the value, then writes it like an integer: 5.0f
  // is 0x40A00000 and becomes 00 00 A0 40. The later comparison is therefore exact, with no
  // tolerance for rounding.
  SPacket& F(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return I(v);
  }
  SPacket& B(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // A 32-bit count comes before the ids, so {101, 102} takes twelve bytes: 2, 101, 102. An empty
  // list would still write its four-byte count of zero.
  SPacket& List(std::initializer_list<int32_t> ids) {
    I(int32_t(ids.size()));
    for (int32_t id : ids) I(id);
    return *this;
  }
  SPacket& P(const Vec3& p) { return F(p.x).F(p.y).F(p.z); }
};

// For orders that go out as one packet per unit. The outgoing stream has no separators that Sent()
// could split at, so the expected packets are laid end to end and compared as one run of bytes.
Bytes Join(std::initializer_list<SPacket> packets) {
  Bytes all;
  for (const SPacket& p : packets) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
  return all;
}

// A lock that is also a unit, because GetClientUnit hands out units through a dynamic_cast and the
// screen may reach the lock by its key. It starts locked at level 0 and takes key 7.
class CTestLock : public CUnit {
 public:
  int IsLocked() override { return locked; }
  int GetLockLevel() override { return level; }
  // A null opener fits nothing. Tests that arm a quest key put 7 in the screen's key record to
  // pass here and 8 to be turned down.
  int CanUnlock(const SLockInfo* opener) override { return opener && opener->keyId == keyId; }
  int locked = 1, level = 0, keyId = 7;
};

// The worlds as the screen sees them, scripted.
class CScriptedWorld : public IMissionWorld {
 public:
  // This answer and the next come from one flag and are opposites, so a test switches the whole
  // world between the two kinds of game by setting `network` alone.
  bool IsNetworkGame() override { return network; }
  bool IsSinglePlayerServer() override { return !network; }
  // The one player whose outgoing stream collects the orders. Sent() reads and empties that same
  // stream.
  CPlayerClient* GetPlayerClient() override { return &client; }
  // The coordinates are ignored here and in the next two methods. `picked` matters to tests that
  // go through the mouse button handlers; a direct OnWorldClick receives its object as an
  // argument.
  CMapObject* PickObjectAt(int, int) override { return picked; }
  CMapObject* FindObjectAt(int, int) override { return under; }
  Vec3 PickScreenPoint(int, int) override { return ground; }
  // Keeps the rectangle so that a test can check how the two corners were ordered. The list is
  // handed over whatever the rectangle is, so leaving out units that are not of the party is up to
  // the screen.
  void CollectObjectsInRect(const SI3DRect& rect, std::vector<CMapObject*>& out) override {
    lastRect = rect;
    out = inRect;
  }
  // Compares x and y exactly and ignores z. That works because the tests copy the exit point and
  // the ground point from the same numbers. On a miss, or while the exit index is -1, `*index` is
  // left untouched.
  int HitZoneExit(const Vec3& point, int32_t* index) override {
    if (exitIndex < 0 || point.x != exitPoint.x || point.y != exitPoint.y) return 0;
    *index = exitIndex;
    return 1;
  }
  CString GetExitTargetName(int32_t) override { return exitTarget; }
  // An unset variable reads as 0, which the tests use as an open zone or a quest not yet taken.
  // find is used rather than [] so that asking does not create an entry.
  float GetPartyVar(const char* name) override {
    auto it = vars.find(name);
    return it == vars.end() ? 0.0f : it->second;
  }
  CParty* GetParty() override { return &party; }
  // Ignores the unit list: the answer is yes when the scripted exit is asked about and the test
  // has declared the whole party to be inside it.
  int ClientQuery(const std::vector<int32_t>&, int32_t exit) override { return exit == exitIndex && allInExit; }
  // Searches `known`, so a unit must be listed there before the screen can find it by key. An
  // unknown key, or an object that is not a unit, gives null; the unit event sent for key 999
  // relies on that.
  CUnit* GetClientUnit(int32_t id) override {
    for (CMapObject* o : known)
      if (o->GetKey() == id) return dynamic_cast<CUnit*>(o);
    return nullptr;
  }
  void GetSessionHeroes(std::vector<int32_t>& present, std::vector<int32_t>& others, int32_t& own) override {
    present = sessionPresent;
    others = sessionOthers;
    own = sessionOwn;
  }
  bool IsClientPaused() override { return paused; }
  // Records the request without changing `paused`, so the client goes on reporting the scripted
  // state during the same action. A test thus sees the request itself and not its effect.
  void RequestPause(bool p) override { pauseRequests.push_back(p); }
  void SetPaused(bool p) override { serverPaused = p; }
  void SelectObject(CMapObject* object) override { object->m_Flags |= CI3DScreenMission::kSelected; }
  // Clears the flag on the objects in `known` and no others, so the heroes have to be in that list
  // for a new selection to replace the old one.
  void ClearSelection() override {
    for (CMapObject* o : known) o->m_Flags &= ~CI3DScreenMission::kSelected;
  }
  void SetCameraTarget(int32_t key) override { cameraTarget = key; }
  void SetCameraFixedPoint(bool) override {}
  void DrawWorld() override {}
  void StopSounds() override {}
  void ResumeTerrainSounds() override {}
  // Leaving, saving, loading, camera moves and chat commands go into one list of strings, so a
  // comparison with the log checks their order and also that nothing else happened.
  void LeaveGame(int32_t exit) override { log.push_back("leave " + std::to_string(exit)); }
  void ReturnToMainMenu() override { log.push_back("main menu"); }
  // The suffix tells the arrival save, logged as "save savea first", from the quicksave, logged as
  // "save saveq". The result is true, so a failing save is not played through here.
  bool SaveGame(const char* folder, bool presentFirst) override {
    log.push_back(std::string("save ") + folder + (presentFirst ? " first" : ""));
    return true;
  }
  void LoadGame(const char* folder) override { log.push_back(std::string("load ") + folder); }
  bool IsAutosaveOn() override { return autosave; }
  void WriteServerSelection(int32_t id, uint8_t selected) override { serverSelection[id] = selected; }
  CString GetNamedText(const char* name) override {
    auto it = texts.find(name);
    return it == texts.end() ? CString() : it->second;
  }
  void SetTickLength(int32_t ms) override { tick = ms; }
  void GetPlayerItems(std::vector<CItem*>& out) override { out = items; }
  // A fixed middle value makes random timing exact: a face animation delayed by up to 0.3 s starts
  // at -0.15.
  float RandomUnit() override { return 0.5f; }
  CMapObject* FindNearestHostileUnit(CUnit*) override { return hostile; }
  // Key 101 is heroA, and PlayerIdOfUnit below gives the same unit to player 7. The two have to
  // agree for the quest item and choice mode tests.
  bool IsOwnHero(const CUnit* unit) override { return unit && unit->GetKey() == 101; }
  void GetZoneSize(float& width, float& height) override {
    width = zoneWidth;
    height = zoneHeight;
  }
  void GetCameraGround(float& x, float& y, float& hx, float& hy) override {
    x = lookAt.x;
    y = lookAt.y;
    hx = 0;
    hy = 0;
  }
  // Treats the last character of the pattern as a wildcard and drops it: "pers *" would become the
  // prefix "pers ", which matches "pers guard". The pattern must not be empty. The list receives
  // the names, not the texts behind them, and rfind at position 0 looks at the start of the name
  // alone.
  void ListNamedTexts(const char* pattern, std::vector<CString>& out) override {
    out.clear();
    const CString prefix = CString(pattern).substr(0, CString(pattern).size() - 1);
    for (const auto& [name, text] : texts)
      if (name.rfind(prefix, 0) == 0) out.push_back(name);
  }
  // The casts cut the fraction off, which keeps the logged text short: a click that lands on (60,
  // 10) reads "look at 60,10".
  void LookAtGround(float x, float y) override {
    log.push_back("look at " + std::to_string(int(x)) + "," + std::to_string(int(y)));
  }
  int32_t PlayerIdOfUnit(int32_t key) override { return key == 101 ? 7 : -1; }
  void SendChatCommand(int32_t code, const CString& text) override {
    log.push_back("command " + std::to_string(code) + " " + text);
  }
  CString GetZoneName() override { return zoneName; }
  void GetMinimapObjects(std::vector<CUnit*>& seen, std::vector<Vec3>& lightPoints, std::vector<Vec3>& exitPoints,
                         std::vector<Vec3>& otherPoints) override {
    seen = seenUnits;
    lightPoints = lights;
    exitPoints = exits;
    otherPoints = others;
  }
  float GetNightFactor() override { return night; }
  // Class name and count are enough to tell lines apart, and two weapons of one class give the
  // same wording. That lets a test see whether their counts were added together.
  CString FormatItemLine(const CItem& item) override {
    return std::string(item.GetClassName()) + " x" + std::to_string(item.m_Count);
  }

  CPlayerClient client;
  bool network = false, paused = false, serverPaused = false, autosave = true, allInExit = false;
  CMapObject* picked = nullptr;
  CMapObject* under = nullptr;
  // The same point as the `g` of the click table, so a case that does not care about the ground
  // needs no other value.
  Vec3 ground = {5, 6, 1};
  std::vector<CMapObject*> inRect, known;
  SI3DRect lastRect;
  // -1 means that no exit lies anywhere; HitZoneExit then misses for every point.
  int32_t exitIndex = -1;
  Vec3 exitPoint = {};
  CString exitTarget = "zone2";
  std::map<std::string, float> vars;
  std::map<std::string, CString> texts;
  CParty party;
  std::vector<bool> pauseRequests;
  std::vector<std::string> log;
  std::map<int32_t, uint8_t> serverSelection;
  // Starts at -2 because -1 is a real request, the one sent when the own unit is gone. A test can
  // so tell "not called" from "called with no target".
  int32_t cameraTarget = -2;
  std::vector<int32_t> sessionPresent, sessionOthers;
  std::vector<CItem*> items;
  CMapObject* hostile = nullptr;
  // A size of zero is a case of its own: the minimap then counts the zone as 32 x 32.
  float zoneWidth = 0, zoneHeight = 0;
  SMapPoint lookAt = {10, 10};
  int32_t sessionOwn = -1;
  int32_t tick = 0;
  CString zoneName = "zone1";
  std::vector<CUnit*> seenUnits;
  std::vector<Vec3> lights, exits, others;
  float night = 0;
};

// Stands in for the interface's host: it keeps the names of the sounds in the order they were
// asked for and supplies texts from memory. The key bindings and the recorded cursor shapes come
// with its base class.
class CSoundHost : public itest::CFakeHost {
 public:
  int PlaySound(const char* name, bool) override {
    sounds.push_back(name);
    return -1;
  }
  CTextReader* GetTexts() override { return &texts; }
  std::vector<std::string> sounds;
  CMemoryTexts texts;
};

// Two heroes of side 0 form the party. Beside them stand a hostile beast and a body of side 1, a
// friendly unit of side 2 and a lock. The keys differ, so an id in a packet names its unit. The
// mission screen is built anew for each test on the scripted world and the recording host.
class MissionScreenTest : public itest::InterfaceTest {
 protected:
  // The order matters. The world must be installed before the screen is pushed, because the screen
  // already sets the tick length through it while it is being set up, and `known` must be filled
  // before the heroes are announced.
  void SetUp() override {
    InterfaceTest::SetUp();
    owner().SetHost(&soundHost);
    SetMissionWorld(&world);
    g_InterfaceBlock.Clear();
    // Global settings outlive a test, and the drag test changes this one, so the threshold is put
    // back here for each test.
    g_GameSettings.m_CameraFrameSelectionSensetiveArea = 5;
    MakeUnit(heroA, 101, 0);
    MakeUnit(heroB, 102, 0);
    MakeUnit(beast, 201, 1);
    MakeUnit(friendly, 202, 2);
    MakeUnit(body, 203, 1);
    body.dead = 1;
    // One bit for each side: 1u << 1 marks side 1, so the beast and the body count as hostile to
    // the heroes while side 2 does not.
    heroA.hostileSides = heroB.hostileSides = 1u << 1;
    lock.m_Key = 301;
    lock.m_Flags = kObjInUnitGroup;
    lock.m_Position = {7, 8, 0};
    world.known = {&heroA, &heroB, &beast, &friendly, &body, &lock};
    mission = new CI3DScreenMission(&owner());
    owner().PushScreen(mission, false, false);
    // The order of these calls is the order of the party: heroA is unit 0 and heroB is unit 1. The
    // select keys, SelectPartyUnit and the faces are tested with those numbers.
    mission->OnUnitAppeared(&heroA);
    mission->OnUnitAppeared(&heroB);
  }
  void TearDown() override {
    // The interface goes down while the world is still installed, so whatever a closing screen
    // calls on it still has an object behind it. The shared state block is emptied so that the
    // next test does not start as a loaded game.
    DestroyInterface3D();
    SetMissionWorld(nullptr);
    g_InterfaceBlock.Clear();
    InterfaceTest::TearDown();
  }
  // Derives the place from the key: unit 201 stands at (201, 201.5, 2). No two units share a
  // point, so a move order shows whose place was taken, and the halves are exact in a float.
  static void MakeUnit(CUnit& unit, int32_t key, int32_t side) {
    unit.m_Key = key;
    unit.side = side;
    unit.m_Flags = kObjInUnitGroup;
    unit.m_Position = {float(key), float(key) + 0.5f, 2};
  }
  // Sets the flags directly and tells the screen nothing. Tests that look at panels must call
  // RefreshPanels afterwards. The two heroes are the ones whose flag is cleared first.
  void Select(std::initializer_list<CUnit*> units) {
    for (CUnit* u : {&heroA, &heroB}) u->m_Flags &= ~CI3DScreenMission::kSelected;
    for (CUnit* u : units) u->m_Flags |= CI3DScreenMission::kSelected;
  }
  // Returns what was sent since the last call and empties the stream, copying before the clear.
  // Calling it and dropping the result is how a test throws away orders it does not care about.
  Bytes Sent() {
    CMemorySave& out = world.client.Outgoing();
    Bytes bytes(out.GetBuffer(), out.GetBuffer() + out.GetSize());
    out.Clear();
    return bytes;
  }
  // Sets all three states at once, so a double click from an earlier step ends unless it is asked
  // for again. Shift is not touched here.
  void Modifiers(bool ctrl, bool alt, bool dbl = false) {
    owner().m_CtrlDown = ctrl;
    owner().m_AltDown = alt;
    owner().m_LeftDoubleClick = dbl;
  }

  CSoundHost soundHost;
  CScriptedWorld world;
  // Declared before the units, so the units, whose weapon slots may point at these two, are
  // destroyed first.
  CItemWeapon sword, axe;
  CUnit heroA, heroB, beast, friendly, body;
  CTestLock lock;
  CI3DScreenMission* mission = nullptr;
};

// Each row sets up the selection, the modifier keys, the armed action and what lies under the
// pointer, makes one world click and compares the whole outgoing stream. In the orders with a unit
// list, the number after the list is 1 for a double click and 0 otherwise.
TEST_F(MissionScreenTest, ClicksInTheWorldSendTheOrdersByteForByte) {
  struct SCase {
    const char* name;
    std::initializer_list<CUnit*> selected;
    bool ctrl, alt, dbl;
    // The armed action's number, 0 for none, and the slot or button it was armed from. For a quick
    // item the slot goes out with bit 31 set, so slot 1 becomes 0x80000001 and cannot be taken for
    // spell slot 1.
    int pending, index;
    int heldAction;  // an aimed-attack key action held, 0 none
    CMapObject* object;
    CMapObject* under;
    Vec3 ground;
    // Empty when the click must send nothing. The action then stays armed, as `pendingAfter`
    // shows.
    Bytes expected;
    // 0 once the action has been spent. The last row keeps its 2: a Ctrl attack goes around the
    // armed spell and does not use it up.
    int pendingAfter;
  };
  const Vec3 g = {5, 6, 1};
  const Vec3 beastAt = {201, 201.5f, 2};
  // In the attack rows the number before the target is the body part, 5 for the right leg and 6
  // for no aim. Follow sends one packet for each selected unit, while science with both heroes
  // selected names heroA alone. A lock of level 0 is opened by a single unit; with two selected
  // the click becomes a move.
  const SCase cases[] = {
      {"Alt on an enemy moves to it",
       {&heroA},
       false,
       true,
       false,
       0,
       -1,
       0,
       &beast,
       nullptr,
       g,
       SPacket(48).List({101}).I(0).P(beastAt).bytes,
       0},
      {"Ctrl on a friend attacks it",
       {&heroA, &heroB},
       true,
       false,
       false,
       0,
       -1,
       0,
       &friendly,
       nullptr,
       g,
       SPacket(49).List({101, 102}).I(0).I(6).I(202).bytes,
       0},
      {"Ctrl on the ground is the at-point order",
       {&heroA},
       true,
       false,
       false,
       0,
       -1,
       0,
       nullptr,
       nullptr,
       g,
       SPacket(58).List({101}).I(0).P(g).bytes,
       0},
      {"a plain click on an enemy attacks",
       {&heroA},
       false,
       false,
       true,
       0,
       -1,
       0,
       &beast,
       nullptr,
       g,
       SPacket(49).List({101}).I(1).I(6).I(201).bytes,
       0},
      {"a held cs_rleg aims at the right leg",
       {&heroA},
       false,
       false,
       false,
       0,
       -1,
       19,
       &beast,
       nullptr,
       g,
       SPacket(49).List({101}).I(0).I(5).I(201).bytes,
       0},
      {"a plain click on a body uses it",
       {&heroA},
       false,
       false,
       false,
       0,
       -1,
       0,
       &body,
       nullptr,
       g,
       SPacket(54).List({101}).I(0).I(101013).I(-1).I(203).bytes,
       0},
      {"a lock of level 0 with one unit opens it",
       {&heroA},
       false,
       false,
       false,
       0,
       -1,
       0,
       nullptr,
       &lock,
       g,
       SPacket(54).List({101}).I(0).I(0).I(-1).I(301).bytes,
       0},
      {"a lock of level 0 with two units is a move",
       {&heroA, &heroB},
       false,
       false,
       false,
       0,
       -1,
       0,
       nullptr,
       &lock,
       g,
       SPacket(48).List({101, 102}).I(0).P(g).bytes,
       0},
      {"a friend is walked to",
       {&heroA},
       false,
       false,
       false,
       0,
       -1,
       0,
       &friendly,
       nullptr,
       g,
       SPacket(48).List({101}).I(0).P(friendly.m_Position).bytes,
       0},
      {"follow, one packet per unit",
       {&heroA, &heroB},
       false,
       false,
       false,
       7,
       0,
       0,
       &friendly,
       nullptr,
       g,
       Join({SPacket(57).I(101).I(202), SPacket(57).I(102).I(202)}),
       0},
      {"science on a stranger",
       {&heroA, &heroB},
       false,
       false,
       false,
       8,
       1,
       0,
       &friendly,
       nullptr,
       g,
       SPacket(54).List({101}).I(0).I(1).I(-1).I(202).bytes,
       0},
      {"science on a party unit does nothing", {&heroA}, false, false, false, 8, 1, 0, &heroB, nullptr, g, {}, 8},
      {"a point spell at (0, 0) is not sent",
       {&heroA},
       false,
       false,
       false,
       2,
       3,
       0,
       nullptr,
       nullptr,
       {0, 0, 4},
       {},
       2},
      {"a point spell on the ground",
       {&heroA},
       false,
       false,
       false,
       2,
       3,
       0,
       nullptr,
       nullptr,
       g,
       SPacket(50).I(3).I(101).P(g).B(0).bytes,
       0},
      {"a spell on a target",
       {&heroA},
       false,
       false,
       false,
       1,
       4,
       0,
       &beast,
       nullptr,
       g,
       SPacket(51).I(4).I(101).I(201).B(0).bytes,
       0},
      {"a quick item on a target sets bit 31",
       {&heroA},
       false,
       false,
       false,
       3,
       1,
       0,
       &friendly,
       nullptr,
       g,
       SPacket(51).I(int32_t(0x80000001u)).I(101).I(202).B(0).bytes,
       0},
      {"a quick item at a point sets bit 31",
       {&heroA},
       false,
       false,
       false,
       4,
       2,
       0,
       nullptr,
       nullptr,
       g,
       SPacket(50).I(int32_t(0x80000002u)).I(101).P(g).B(0).bytes,
       0},
      {"an armed use opens a locked object",
       {&heroA},
       false,
       false,
       false,
       5,
       -1,
       0,
       nullptr,
       &lock,
       g,
       SPacket(54).List({101}).I(0).I(0).I(9).I(301).bytes,
       0},
      {"a quest key that fits",
       {&heroA},
       false,
       false,
       false,
       6,
       4,
       0,
       nullptr,
       &lock,
       g,
       SPacket(54).List({101}).I(0).I(0).I(9).I(301).bytes,
       0},
      {"Ctrl on an enemy keeps an armed spell",
       {&heroA},
       true,
       false,
       false,
       2,
       3,
       0,
       &beast,
       nullptr,
       g,
       SPacket(49).List({101}).I(0).I(6).I(201).bytes,
       2},
  };
  // Key code 0x30 is bound to action 19, the aimed attack at the right leg. Rows with a held
  // action press that key before the click.
  soundHost.bindings[0x30] = 19;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.selected);
    Modifiers(c.ctrl, c.alt, c.dbl);
    // Actions 5 and 6 carry the key of the item to use, here 9, which comes back as the 9 in front
    // of the target id in their packets. The other actions get -1, for no item.
    mission->SetPendingAction(c.pending, c.index, c.pending >= 5 && c.pending <= 6 ? 9 : -1);
    // A held aim would carry over into the next row and change its body part, so the keys are
    // released before each one.
    std::fill(std::begin(mission->m_HeldKeys), std::end(mission->m_HeldKeys), uint8_t(0));
    if (c.heldAction) mission->OnKeyDown(0, 1, 0x30);
    world.under = c.under;
    world.ground = c.ground;
    mission->m_KeyRecord[1] = 7;  // the lock's key
    // Calls the click handler directly, so the press, drag and threshold logic plays no part in
    // this table.
    mission->OnWorldClick(c.object, 10, 10);
    // Comparing whole vectors checks the length too, so a second packet would fail the row.
    // Reading also empties the stream for the next row.
    EXPECT_EQ(Sent(), c.expected);
    EXPECT_EQ(mission->m_PendingType, c.pendingAfter);
  }
}

TEST_F(MissionScreenTest, AQuestKeyThatDoesNotFitOpensNothingAndStaysArmed) {
  Select({&heroA});
  Modifiers(false, false);
  mission->SetPendingAction(CI3DScreenMission::kActionUseKey, 4, 9);
  // The lock takes key 7, so a record of 8 must be turned down. The click then sends nothing and
  // the action survives, ready for another lock.
  mission->m_KeyRecord[1] = 8;
  world.under = &lock;
  mission->OnWorldClick(nullptr, 0, 0);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(mission->m_PendingType, CI3DScreenMission::kActionUseKey);
  // The host appends every shape it is given, so the list is emptied before each hover to leave
  // just the shape that hover chose.
  soundHost.cursorShapes.clear();
  mission->OnHover(nullptr, 0, 0);
  EXPECT_EQ(soundHost.cursorShapes, std::vector<int>{13});
  // With a fitting key the same armed action changes the cursor from 13 to 4. It is not armed
  // again in between, which shows that the refused click left it intact.
  mission->m_KeyRecord[1] = 7;
  soundHost.cursorShapes.clear();
  mission->OnHover(nullptr, 0, 0);
  EXPECT_EQ(soundHost.cursorShapes, std::vector<int>{4});
}

// Runs a full press, move and release for each row. The pointer goes from (300, 300) to (340,
// 290), well past a threshold of 5, so what decides between a click and a drag is the setting, the
// kind of game and the units found in the rectangle.
TEST_F(MissionScreenTest, PressDragAndReleaseFollowTheThresholdAndTheGameKind) {
  struct SCase {
    const char* name;
    int threshold;
    bool network;
    std::vector<CMapObject*> inRect;
    bool clicked;  // a move order rather than a drag selection
    bool aSelected, bSelected;
  };
  const SCase cases[] = {
      {"threshold 0 never drags", 0, false, {&heroB}, true, true, false},
      {"a network game never drags", 5, true, {&heroB}, true, true, false},
      {"a drag over no party unit keeps the selection", 5, false, {&beast}, false, true, false},
      {"a drag over a party unit replaces it", 5, false, {&heroB, &beast}, false, false, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Select({&heroA});
    Modifiers(false, false);
    g_GameSettings.m_CameraFrameSelectionSensetiveArea = c.threshold;
    world.network = c.network;
    world.inRect = c.inRect;
    // With nothing picked a click falls on the ground, so it shows up as a move order whose first
    // byte is 48.
    world.picked = nullptr;
    mission->OnLButtonDown(0, 300, 300);
    mission->OnMouseMove(0, 340, 290);
    mission->OnLButtonUp(0, 340, 290);
    const Bytes sent = Sent();
    // The emptiness test must come first, because a drag sends no order and there is then no first
    // byte to read.
    EXPECT_EQ(!sent.empty() && sent[0] == 48, c.clicked);
    EXPECT_EQ((heroA.m_Flags & CI3DScreenMission::kSelected) != 0, c.aSelected);
    EXPECT_EQ((heroB.m_Flags & CI3DScreenMission::kSelected) != 0, c.bSelected);
    // The release lies above the press, so the rectangle has to be put in order: top 290 comes
    // from the release and bottom 300 from the press. A click leaves the rectangle of an earlier
    // row standing, hence the condition.
    if (!c.clicked) EXPECT_EQ(world.lastRect, (SI3DRect{300, 290, 340, 300}));
  }
}

TEST_F(MissionScreenTest, WhileDraggingTheUnitsInsideAreHighlightedAndThoseLeftBehindLoseIt) {
  Select({&heroA});
  Modifiers(false, false);
  // One unit of each kind: a hero already selected, a hero not selected and a unit outside the
  // party. The middle one is the one expected to light up.
  world.inRect = {&heroA, &heroB, &beast};
  mission->OnLButtonDown(0, 300, 300);
  mission->OnMouseMove(0, 360, 340);
  mission->Update();
  EXPECT_FALSE(heroA.m_Flags & CI3DScreenMission::kHighlighted) << "already selected";
  EXPECT_TRUE(heroB.m_Flags & CI3DScreenMission::kHighlighted);
  EXPECT_FALSE(beast.m_Flags & CI3DScreenMission::kHighlighted) << "not of the party";
  // The world now reports nothing inside, so the highlight of heroB must be taken back by the next
  // update. Units that left the rectangle have to be remembered for that, since the new list no
  // longer names them.
  world.inRect = {};
  mission->OnMouseMove(0, 310, 310);
  mission->Update();
  EXPECT_FALSE(heroB.m_Flags & CI3DScreenMission::kHighlighted);
  // Cancelling ends both the drag and the press, so a later release cannot finish a selection that
  // was given up.
  mission->OnCancel();
  EXPECT_EQ(mission->m_Dragging, 0);
  EXPECT_EQ(mission->m_Pressed, 0);
}

TEST_F(MissionScreenTest, AClickOnAnUnseenObjectIsAClickOnTheGround) {
  Select({&heroA});
  Modifiers(false, false);
  // Without this flag the object counts as unseen. The click must then give a move to the ground
  // point, with neither an attack nor the beast's own position, which would give the hidden unit
  // away.
  beast.m_Flags &= ~kObjInUnitGroup;
  world.picked = &beast;
  mission->OnLButtonDown(0, 300, 300);
  mission->OnLButtonUp(0, 300, 300);
  EXPECT_EQ(Sent(), SPacket(48).List({101}).I(0).P(world.ground).bytes);
}

TEST_F(MissionScreenTest, SelectionByClickShiftAndDoubleClick) {
  Select({});
  Modifiers(false, false);
  // With nothing selected the click picks the unit, and the server's copy is written for the whole
  // party: 1 for the clicked hero and 0 for the other.
  mission->OnWorldClick(&heroB, 0, 0);
  EXPECT_TRUE(heroB.m_Flags & CI3DScreenMission::kSelected);
  EXPECT_EQ(world.serverSelection[102], 1);
  EXPECT_EQ(world.serverSelection[101], 0);
  // With a selection a plain click on a party unit still selects.
  mission->OnWorldClick(&heroA, 0, 0);
  EXPECT_TRUE(heroA.m_Flags & CI3DScreenMission::kSelected);
  EXPECT_FALSE(heroB.m_Flags & CI3DScreenMission::kSelected);
  owner().m_ShiftDown = 1;
  mission->OnWorldClick(&heroB, 0, 0);
  // Combining the two flag words leaves the bit set only when both heroes carry it, so one check
  // shows that Shift added to the selection.
  EXPECT_TRUE(heroA.m_Flags & heroB.m_Flags & CI3DScreenMission::kSelected);
  owner().m_ShiftDown = 0;
  Modifiers(false, false, true);
  mission->OnWorldClick(&heroB, 0, 0);
  EXPECT_EQ(world.cameraTarget, 102) << "a double click follows the unit instead";
  // The stream was not read before in this test, so this covers the earlier clicks too: selecting
  // and following units sends no orders.
  EXPECT_TRUE(Sent().empty());
  world.network = true;
  Select({&heroA});
  Modifiers(false, false);
  // In a network game a player commands the own unit alone, so picking the second party unit must
  // leave it unselected.
  mission->SelectPartyUnit(1);
  EXPECT_FALSE(heroB.m_Flags & CI3DScreenMission::kSelected) << "the own unit stays selected in a network game";
}

TEST_F(MissionScreenTest, EachDrawnFrameHoversOnlyOnceThePointerWasSeen) {
  soundHost.cursorShapes.clear();
  // Before the first mouse message the pointer's place is unknown. A hover at a made-up place such
  // as a screen corner could count as touching the edge, so the frame must skip it.
  mission->Draw();
  EXPECT_TRUE(soundHost.cursorShapes.empty()) << "an unknown pointer place must not scroll the camera";
  mission->OnMouseMove(0, 300, 300);
  // The move may set a shape of its own. Emptying the list afterwards makes sure that the shape
  // seen next comes from the drawn frame.
  soundHost.cursorShapes.clear();
  mission->Draw();
  EXPECT_FALSE(soundHost.cursorShapes.empty());
}

// The hover must announce what a click would do, so the rows follow the same choices as the click
// table: modifier keys, a held aim, the armed action, then the object or the exit under the
// pointer.
TEST_F(MissionScreenTest, HoverShapes) {
  struct SCase {
    const char* name;
    bool selected, ctrl, alt;
    int pending, held;
    CMapObject* object;
    CMapObject* under;
    int32_t exit;
    // -1 means the hover sets no shape at all, which is checked as an empty list. For aimed
    // attacks the shape is 16 plus the body part, so the right leg gives 16 + 5 = 21.
    int shape;  // -1: left as it was
  };
  const SCase cases[] = {
      {"nothing selected", false, false, false, 0, 0, &beast, nullptr, -1, -1},
      {"an enemy", true, false, false, 0, 0, &beast, nullptr, -1, 1},
      {"a friend", true, false, false, 0, 0, &friendly, nullptr, -1, -1},
      {"a body", true, false, false, 0, 0, &body, nullptr, -1, 4},
      {"a lock", true, false, false, 0, 0, nullptr, &lock, -1, 4},
      {"a zone exit", true, false, false, 0, 0, nullptr, nullptr, 2, 15},
      {"Ctrl", true, true, false, 0, 0, &friendly, nullptr, -1, 1},
      {"Alt over an exit", true, false, true, 0, 0, nullptr, nullptr, 2, 15},
      {"an aimed key beats the armed action", true, false, false, 7, 19, &beast, nullptr, -1, 16 + 5},
      {"follow a living unit", true, false, false, 7, 0, &friendly, nullptr, -1, 15},
      {"follow nothing", true, false, false, 7, 0, nullptr, nullptr, -1, 13},
      {"science on a party unit", true, false, false, 8, 0, &heroB, nullptr, -1, 13},
      {"science on a stranger", true, false, false, 8, 0, &friendly, nullptr, -1, 24},
      {"a point spell at (0, 0)", true, false, false, 2, 0, nullptr, nullptr, -1, 23},
  };
  soundHost.bindings[0x30] = 19;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary lists live until the end of this full expression, which covers the call to
    // Select. Do not store them in a local variable first.
    Select(c.selected ? std::initializer_list<CUnit*>{&heroA} : std::initializer_list<CUnit*>{});
    Modifiers(c.ctrl, c.alt);
    mission->SetPendingAction(c.pending, 0, -1);
    std::fill(std::begin(mission->m_HeldKeys), std::end(mission->m_HeldKeys), uint8_t(0));
    if (c.held) mission->OnKeyDown(0, 1, 0x30);
    world.under = c.under;
    world.exitIndex = c.exit;
    // The exit lies exactly on the ground point, so `exitIndex` alone decides whether an exit is
    // hit. The point spell gets (0, 0), a place it must refuse; height 3 shows that a nonzero z
    // does not make the point valid.
    world.exitPoint = world.ground = c.pending == 2 ? Vec3{0, 0, 3} : Vec3{5, 6, 1};
    soundHost.cursorShapes.clear();
    mission->OnHover(c.object, 10, 10);
    if (c.shape < 0)
      EXPECT_TRUE(soundHost.cursorShapes.empty());
    else
      EXPECT_EQ(soundHost.cursorShapes, std::vector<int>{c.shape});
  }
}

TEST_F(MissionScreenTest, KeysHoldAimsIgnoreRepeatsAndSaveQuickly) {
  // cs_head .. cs_lhand hold head, body, right leg, left leg, right hand, left hand.
  const int expected[6] = {0, 1, 5, 4, 3, 2};
  for (int action = 17; action <= 22; ++action) {
    SCOPED_TRACE(action);
    soundHost.bindings[0x40] = action;
    mission->OnKeyDown(0, 1, 0x40);
    EXPECT_EQ(mission->HeldBodyPart(), expected[action - 17]);
    mission->OnKeyUp(0, 1, 0x40);
    // 6 stands for no aim, the same value that unaimed attack packets carry, so letting go of the
    // key returns to plain attacks.
    EXPECT_EQ(mission->HeldBodyPart(), 6);
  }
  soundHost.bindings[0x41] = 53;
  mission->OnKeyDown(0, 1, 0x41);
  // 0x4000 is the bit that Windows key messages set when the key was already down. The low bits
  // still name key 0x41 with its binding, so this bit alone must stop a second save.
  mission->OnKeyDown(0, 1, 0x41 | 0x4000);
  EXPECT_EQ(world.log, std::vector<std::string>{"save saveq"}) << "a repeat never fires again";
  // Escape disarms an armed action.
  mission->SetPendingAction(CI3DScreenMission::kActionFollow, 0, -1);
  // 27 is the virtual key of Escape. The scan code passed with it has no binding here, so it is
  // the key itself that disarms the action.
  mission->OnKeyDown(27, 1, 0x01);
  EXPECT_EQ(mission->m_PendingType, 0);
  // select2 with Ctrl also follows the unit.
  soundHost.bindings[0x42] = 56;
  // The same key without Ctrl would just select; with Ctrl the camera goes along, as the target
  // 102 shows.
  Modifiers(true, false);
  mission->OnKeyDown(0, 1, 0x42);
  EXPECT_TRUE(heroB.m_Flags & CI3DScreenMission::kSelected);
  EXPECT_EQ(world.cameraTarget, 102);
}

// Each input tried here has an effect outside a choice mode: the quicksave, a move order from the
// selected hero and the minimap's zoom. None of them may happen, and Escape must still lead out of
// the mode.
TEST_F(MissionScreenTest, AChoiceModeTakesNoKeysClicksOrWheelButEscape) {
  mission->SetMode(2);
  soundHost.bindings[0x41] = 53;  // quicksave
  mission->OnKeyDown(0, 1, 0x41);
  Select({&heroA});
  mission->OnLButtonDown(0, 300, 300);
  mission->OnLButtonUp(0, 300, 300);
  const float zoom = mission->GetMap()->m_Zoom;
  // The wheel is reported as taken, with a result of 1, yet the zoom stays. It is swallowed rather
  // than passed on to something else.
  EXPECT_EQ(mission->OnMouseWheel(0, 1200, 790, 10), 1);
  EXPECT_EQ(mission->GetMap()->m_Zoom, zoom);
  soundHost.cursorShapes.clear();
  mission->OnMouseMove(0, 300, 300);
  EXPECT_EQ(soundHost.cursorShapes, std::vector<int>{13});
  EXPECT_TRUE(world.log.empty());
  EXPECT_TRUE(Sent().empty());
  mission->OnKeyDown(27, 1, 0x01);
  EXPECT_EQ(mission->m_ChoiceMode, 0);
}

// Later versions added fields at the end, so an old state is a shorter prefix of a new one. The
// state is written once and cut to the length each version would have, then read back.
TEST_F(MissionScreenTest, TheSavedStateReadsByVersion) {
  SMissionState state;
  state.selection = {101, 102};
  state.minimapZoom = 0.5f;
  state.pause = 1;
  state.money = 900;
  state.log = "hello";
  state.exitPending = 1;
  state.exitIndex = 3;
  CMemorySave stream;
  state.Write(stream);
  const uint32_t whole = stream.GetSize();
  // The parts are the count, two ids, the zoom, the pause byte, the money, "hello" with its ending
  // zero, the exit flag and the exit index: 4 + 8 + 4 + 1 + 4 + 6 + 1 + 4 = 32 bytes.
  EXPECT_EQ(whole, 4u + 8 + 4 + 1 + 4 + 6 + 1 + 4);

  struct SCase {
    int32_t version;
    uint32_t size;  // bytes offered
    int ok;
    const char* log;
    int32_t exitIndex;
  };
  // Version 70 ends after the money, at 21 bytes. From 71 the log follows, at 27 bytes, which is
  // the whole less the flag and index of the exit; those come with 98. Fields a version lacks keep
  // their defaults, an empty log and exit -1. A stream that ends within a field its version
  // requires must fail.
  const SCase cases[] = {
      {70, 4 + 8 + 4 + 1 + 4, 1, "", -1}, {71, whole - 5, 1, "hello", -1},
      {97, whole - 5, 1, "hello", -1},    {98, whole, 1, "hello", 3},
      {98, whole - 1, 0, "", -1},         {71, 4 + 8 + 4 + 1 + 4 + 3, 0, "", -1},  // a log without its end
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.size);
    CMemorySave part;
    part.Write(stream.GetBuffer(), c.size);
    // Writing leaves the position at the end, so it has to go back to the start before the read.
    part.Seek(0);
    SMissionState read;
    ASSERT_EQ(read.Read(part, c.version), c.ok);
    // After a refused read the contents of the state are not defined by the test, so nothing more
    // is compared.
    if (!c.ok) continue;
    EXPECT_EQ(read.selection, state.selection);
    EXPECT_EQ(read.minimapZoom, 0.5f);
    EXPECT_EQ(read.pause, 1);
    EXPECT_EQ(read.log, c.log);
    EXPECT_EQ(read.exitIndex, c.exitIndex);
  }
  CMemorySave hostile;
  // The stream holds this count and nothing after it. Two billion ids of four bytes would be over
  // 8 GB, so the count has to be checked against the bytes left before room is made for the list.
  hostile.Write<int32_t>(0x7FFFFFFF);
  hostile.Seek(0);
  SMissionState read;
  EXPECT_EQ(read.Read(hostile, 98), 0) << "a count beyond the bytes is refused";
}

TEST_F(MissionScreenTest, ALoadedStateReselectsItsHeroesAndNoArrivalSaveIsMade) {
  Select({&heroB});
  // The state goes into the global block with heroB selected. The version is set by hand next,
  // since the reader needs it to know which fields to expect.
  mission->SaveState();
  g_InterfaceBlock.version = 98;
  // The weather the loaded zone state held ends as the play starts.
  struct CWeatherSession : IScreenSession {
    void SetWeather(int32_t kind, float strength) override { weather.emplace_back(kind, strength); }
    std::vector<std::pair<int32_t, float>> weather;
  } session;
  // The session is installed just around the layout, so the recorded weather call can come from
  // nowhere else. It must be taken away again because the object is local.
  SetScreenSession(&session);
  // A second screen beside the fixture's own. It is not pushed, so the interface does not take it
  // over and the test deletes it at the end.
  auto* next = new CI3DScreenMission(&owner());
  next->CreateLayout();
  SetScreenSession(nullptr);
  EXPECT_EQ(session.weather, (std::vector<std::pair<int32_t, float>>{{0, 0.0f}}));
  EXPECT_EQ(next->m_RestoredSelection, std::vector<int32_t>{102});
  EXPECT_EQ(next->m_ArrivalAutosave, 0);
  // An emptied block keeps a screen made later from taking the same state for a loaded game.
  EXPECT_EQ(g_InterfaceBlock.GetSize(), 0u) << "the state is emptied once read";
  // The flags are shared with the first screen, so they are cleared before the units appear. Any
  // selection after that is the work of `next`, which must pick heroB although heroA comes first.
  Select({});
  next->OnUnitAppeared(&heroA);
  next->OnUnitAppeared(&heroB);
  EXPECT_FALSE(heroA.m_Flags & CI3DScreenMission::kSelected);
  EXPECT_TRUE(heroB.m_Flags & CI3DScreenMission::kSelected);
  // Reports success though nothing is written: after a load there is no arrival to save, and the
  // log stays empty.
  EXPECT_TRUE(next->Autosave());
  EXPECT_TRUE(world.log.empty());
  delete next;
}

// The block is empty here, so the layout takes the start for an arrival in a zone. The save needs
// both a hero in the party and the autosave setting; the selection needs the hero alone.
TEST_F(MissionScreenTest, ArrivalPreselectsTheFirstHeroAndSavesOnce) {
  struct SCase {
    bool hero;
    bool autosaveOn;
    std::vector<std::string> log;
  };
  const SCase cases[] = {{true, true, {"save savea first"}}, {true, false, {}}, {false, true, {}}};
  for (const SCase& c : cases) {
    world.party.m_Personages.clear();
    world.log.clear();
    world.autosave = c.autosaveOn;
    if (c.hero) world.party.m_Personages.emplace_back().unitKey = 102;
    CI3DScreenMission screen(&owner());
    screen.CreateLayout();
    EXPECT_EQ(screen.m_RestoredSelection, c.hero ? std::vector<int32_t>{102} : std::vector<int32_t>{});
    screen.Autosave();
    // The second call must add no line, as the expected log holds at most one save.
    screen.Autosave();
    EXPECT_EQ(world.log, c.log);
  }
}

// The prompt comes in two steps. A click on the exit sends the hero there and leaves the exit
// pending; the update then asks whether everyone is inside. Rows without a prompt fail one
// condition each: the party, the target name or the zone variable.
TEST_F(MissionScreenTest, TheLeavePromptNeedsAnOpenExitAndTheWholePartyInIt) {
  struct SCase {
    const char* name;
    CString target;
    float zoneVar;
    bool allIn;
    bool prompt;
  };
  const SCase cases[] = {
      {"every living hero inside", "zone2", 0, true, true},
      {"some hero outside", "zone2", 0, false, false},
      {"an exit to none", "none", 0, true, false},
      {"a closed zone", "zone2", 1, true, false},
  };
  world.party.m_Personages.emplace_back().unitKey = 101;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Select({&heroA});
    world.exitIndex = 4;
    world.exitPoint = world.ground;
    world.exitTarget = c.target;
    // A nonzero variable named "z." plus the target closes that zone.
    world.vars["z.zone2"] = c.zoneVar;
    world.allInExit = c.allIn;
    Modifiers(false, false);
    mission->OnWorldClick(nullptr, 0, 0);
    // Drops the move order that the click sent. The orders are not the subject here, and they
    // would pile up over the rows.
    Sent();
    const int before = owner().GetScreenCount();
    mission->Update();
    EXPECT_EQ(owner().GetScreenCount() - before, c.prompt ? 1 : 0);
    if (c.prompt) {
      auto* box = dynamic_cast<CI3DScreenMessageBox*>(owner().GetTopScreen());
      ASSERT_NE(box, nullptr);
      // The box adds its base to the button number, so the answer 1 arrives as 0x10001. Distinct
      // bases let one OnChildClosed serve several boxes.
      EXPECT_EQ(box->m_ResultBase, 0x10000);
      // The flag is cleared once the box is open; otherwise the next frame would push another box
      // on top of it.
      EXPECT_EQ(mission->m_ExitPending, 0);
      mission->OnChildClosed(0x10001);
      EXPECT_EQ(world.log.back(), "leave 4");
      // The answer was passed in by hand, so the box itself is still open. It is removed so that
      // the next row starts with the mission screen on top.
      owner().RequestPop(0);
      owner().PopScreens();
    }
  }
}

TEST_F(MissionScreenTest, BoxAnswers) {
  // The upper bits name the box and the low ones the answer: 0x20002 is answer 2 of the box with
  // base 0x20000. Its answer 3, and answer 2 of the leave prompt, do nothing at all.
  const std::pair<int, std::vector<std::string>> cases[] = {
      {0x20002, {"main menu"}}, {0x90001, {"main menu"}}, {0x100001, {"main menu"}}, {0x20003, {}}, {0x10002, {}}};
  for (const auto& [result, log] : cases) {
    SCOPED_TRACE(result);
    world.log.clear();
    // The request stays set once made, so it is reset to show that each row makes its own.
    owner().m_PopAllRequest = 0;
    mission->OnChildClosed(result);
    EXPECT_EQ(world.log, log);
    // Going to the main menu and closing all screens belong together. A change that does one
    // without the other fails here.
    EXPECT_EQ(owner().m_PopAllRequest, log.empty() ? 0 : 1);
  }
  mission->OnGameOver(0, nullptr, nullptr);
  auto* box = dynamic_cast<CI3DScreenMessageBox*>(owner().GetTopScreen());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->m_ResultBase, 0x20000);
  EXPECT_EQ(soundHost.sounds.back(), "buttons\\gameover.wav");
}

TEST_F(MissionScreenTest, QuestNoticesWriteColouredLinesAndOneSoundAFrame) {
  // Lines starting with "##" are comments. The first plain line is the quest's title, and "#subobj
  // den" opens a part whose own first plain line is its title. The comments are placed to show
  // that they are skipped in both parts.
  world.texts["quest wolves"] = "## comment\nThe Wolves\n#subobj den\n## note\nFind the den\n";
  // The party holds the quest. Without this entry, lines about its parts would be dropped, as the
  // row for "other" shows.
  world.vars["q.z1.wolves"] = 1;
  CI3DObjectOutput& output = *mission->GetOutput();
  struct SCase {
    const char* name;
    float value;
    CString line;
    int sound;
  };
  // The literals are split after "\x07" on purpose. A hex escape takes as many hex digits as
  // follow, and the C after it is one, so an unsplit "\x07C" would become a single different
  // character.
  const CString quest =
                    "\x07"
                    "C\xEE\xE3\x31 ",
                sub =
                    "\x07"
                    "C\xFF\xB3\x31 ",
                end =
                    "\x07"
                    "C\xE4\xD7\xA7\n";
  // `sound` is an index into the list of files in the loop, 0 for silence. The name's parts after
  // the second dot choose between a quest and one of its parts, and the value chooses the wording:
  // 0 for taken, 2 for completed, 3 for failed.
  const SCase cases[] = {
      {"q.z1.wolves", 0, quest + "combat_get_quest The Wolves" + end, 0},
      {"q.z1.wolves", 2, quest + "combat_complete_quest The Wolves" + end, 3},
      {"q.z1.wolves", 3, quest + "combat_failed_quest The Wolves" + end, 1},
      {"q.z1.wolves.den", 2, sub + "combat_complete_subobj Find the den" + end, 2},
      {"q.z1.other.den", 1, "", 0},  // a quest the party has not got
      {"q.z1", 1, end, 1},           // no quest: an empty line, still noticed
      {"q.a.b.c.d", 2, end, 2},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.value);
    output.m_Log.clear();
    soundHost.sounds.clear();
    mission->GetClock()->m_Blink = 0;
    mission->OnQuestVariable(c.name, c.value);
    EXPECT_EQ(output.m_Log, c.line);
    // The blink follows the log: a notice that writes anything, even the empty line of a name
    // without a quest, starts it, and one that is dropped leaves it off.
    EXPECT_EQ(mission->GetClock()->m_Blink, c.line.empty() ? 0 : 1);
    // The sound is kept back until the update, so several notices in a frame can share one.
    mission->Update();
    static const char* const kSounds[] = {"", "buttons\\quest.wav", "buttons\\subcomplete.wav",
                                          "buttons\\complete.wav"};
    EXPECT_EQ(soundHost.sounds, c.sound ? std::vector<std::string>{kSounds[c.sound]} : std::vector<std::string>{});
  }
  // Two notices arrive before one update. The completion ranks above the plain quest sound and
  // wins although it came first, so the order of the calls does not decide.
  soundHost.sounds.clear();
  mission->OnQuestVariable("q.z1.wolves", 2);
  mission->OnQuestVariable("q.z1.wolves", 1);
  mission->Update();
  EXPECT_EQ(soundHost.sounds, std::vector<std::string>{"buttons\\complete.wav"});
}

// 55 is the normal tick length in milliseconds and 27 the fast one. The first check finds 55
// already set, so the normal speed is applied while the screen is being set up.
TEST_F(MissionScreenTest, TheClockPausesEverywhereAndChangesSpeedOnlyInSinglePlayer) {
  CI3DObjectClock& clock = *mission->GetClock();
  EXPECT_EQ(world.tick, 55);
  struct SCase {
    const char* name;
    bool network, paused;
    std::function<void()> act;
    int tick;
    std::vector<bool> pauses;
  };
  // The key and the button differ while the game is paused: the key does nothing, while the button
  // first asks for the pause to end and then speeds up. In a network game neither changes the
  // tick, but pausing still sends its request.
  const SCase cases[] = {
      {"accel", false, false, [&] { clock.SetFast(); }, 27, {}},
      {"accel while paused", false, true, [&] { clock.SetFast(); }, 55, {}},
      {"the fast button unpauses", false, true, [&] { clock.OnButton(CI3DObjectClock::kFast); }, 27, {false}},
      {"accel in a network game", true, false, [&] { clock.SetFast(); }, 55, {}},
      {"the fast button in a network game", true, false, [&] { clock.OnButton(CI3DObjectClock::kFast); }, 55, {}},
      {"pause in a network game", true, false, [&] { clock.OnButton(CI3DObjectClock::kPause); }, 55, {true}},
      {"pause while paused", false, true, [&] { clock.TogglePause(); }, 55, {false}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock and the world are shared by the rows, so the speed, the stored flag and the
    // recorded requests are put back before each action.
    world.tick = 55;
    clock.m_Fast = 0;
    owner().m_MissionPanelInts[2] = 0;
    world.network = c.network;
    world.paused = c.paused;
    world.pauseRequests.clear();
    c.act();
    EXPECT_EQ(world.tick, c.tick);
    EXPECT_EQ(world.pauseRequests, c.pauses);
    // The interface keeps the speed in this entry, outside the clock. It must agree with the tick
    // length: 1 at 27 and 0 at 55.
    EXPECT_EQ(owner().m_MissionPanelInts[2], c.tick == 27 ? 1 : 0);
  }
}

TEST_F(MissionScreenTest, TheObjectivesKeyOpensTheCurrentZonesObjectivesAndEndsTheBlink) {
  mission->GetClock()->m_Blink = 1;
  // Opening the objectives counts as having read the notice, so it ends the blink that a quest
  // line started. The zone name comes from the world's "zone1".
  mission->GetClock()->OpenObjectives();
  auto* objectives = dynamic_cast<CI3DScreenObjectives*>(owner().GetTopScreen());
  ASSERT_NE(objectives, nullptr);
  EXPECT_EQ(objectives->m_ZoneName, "zone1");
  EXPECT_EQ(mission->GetClock()->m_Blink, 0);
  EXPECT_EQ(soundHost.sounds.back(), "buttons\\battle\\click.wav");
}

TEST_F(MissionScreenTest, WeaponButtonsKeepTheSlotTheyWereBuiltFrom) {
  // Slots 1 and 3 are filled and 0 and 2 are empty, so button numbers and slot numbers differ.
  // Button 0 stands for slot 1 and button 1 for slot 3; code that mixed them up would send the
  // wrong slot.
  heroA.weapons[1] = &sword;
  heroA.weapons[3] = &axe;
  heroA.weaponToDraw = -1;
  Select({&heroA});
  mission->RefreshPanels();
  CI3DObjectWeapons& weapons = *mission->GetWeapons();
  ASSERT_EQ(weapons.m_Buttons.size(), 2u);
  for (size_t b = 0; b < 2; ++b) {
    ASSERT_TRUE(weapons.m_Hotspots[b]->m_pTooltip);
    // The action id of a weapon key is 38 plus the slot: 39 for slot 1 and 41 for slot 3.
    EXPECT_EQ(weapons.m_Hotspots[b]->m_pTooltip->ActionId(), b ? 41 : 39) << "the key of the button's own slot";
  }
  EXPECT_EQ(weapons.m_Selected, -1);
  // The factor 1.2 enters once for each button present when a button is placed. The first was
  // placed alone and gets 24 * 1.2 = 28.8; the second already has 1.2 * 1.2. When the selection
  // moves further down, the first is placed again with two buttons and gets 34.56.
  EXPECT_FLOAT_EQ(weapons.m_Buttons[0].depth, 24 * 1.2f) << "placed when it was the only button";
  EXPECT_FLOAT_EQ(weapons.m_Buttons[1].scale, 1.2f * 1.2f);

  // Choosing button 1 sends order 52 with slot 3. Choosing it again sends nothing, because the
  // panel already shows that weapon as selected.
  weapons.Select(1);
  EXPECT_EQ(Sent(), SPacket(52).I(101).B(3).bytes) << "the button sends the slot it shows";
  EXPECT_EQ(weapons.m_Buttons[1].hotspot, (SI3DRect{120, 495, 160, 600}));
  weapons.Select(1);
  EXPECT_TRUE(Sent().empty()) << "the held weapon stays held";

  // The keys name slots and not buttons: action 38 points at empty slot 0 and does nothing, while
  // 39 finds slot 1 and selects button 0.
  soundHost.bindings[0x50] = 38;  // weapon1: an empty slot
  soundHost.bindings[0x51] = 39;  // weapon2
  mission->OnKeyDown(0, 1, 0x50);
  EXPECT_TRUE(Sent().empty());
  mission->OnKeyDown(0, 1, 0x51);
  EXPECT_EQ(Sent(), SPacket(52).I(101).B(1).bytes);
  EXPECT_EQ(weapons.m_Selected, 0);

  // The panel follows the unit's own state in its update, so a weapon changed by something other
  // than this panel still moves the selection to button 1.
  heroA.weaponToDraw = 3;  // switched elsewhere
  weapons.Update();
  EXPECT_EQ(weapons.m_Selected, 1);
  EXPECT_FLOAT_EQ(weapons.m_Buttons[0].depth, 24 * 1.2f * 1.2f);

  Select({&heroA, &heroB});
  mission->RefreshPanels();
  EXPECT_TRUE(weapons.m_Buttons.empty()) << "two selected units show no weapons";
  heroA.weapons[1] = heroA.weapons[3] = nullptr;
}

TEST_F(MissionScreenTest, InANetworkGameThePartyFollowsTheSessionWithTheOwnUnitFirst) {
  world.network = true;
  Select({});
  // The session lists the own unit second. The party must put it first all the same, select it and
  // send the camera to it.
  world.sessionPresent = {202, 101};
  world.sessionOwn = 101;
  mission->Update();
  EXPECT_EQ(mission->m_PartyUnits, (std::vector<CUnit*>{&heroA, &friendly}));
  EXPECT_TRUE(heroA.m_Flags & CI3DScreenMission::kSelected);
  EXPECT_EQ(world.cameraTarget, 101);

  // A value the screen does not send marks the target. If it is still there after the update, the
  // party was not rebuilt, which would pull the camera back each frame.
  world.cameraTarget = -5;
  mission->Update();
  EXPECT_EQ(world.cameraTarget, -5) << "nothing changed, nothing rebuilt";

  // A change among the players without a hero also counts. With the own unit gone the party keeps
  // the remaining one, and the camera is told -1, no target.
  world.sessionOthers = {3};  // a player without a hero joined
  world.sessionPresent = {202};
  world.sessionOwn = -1;
  mission->Update();
  EXPECT_EQ(mission->m_PartyUnits, std::vector<CUnit*>{&friendly});
  EXPECT_EQ(world.cameraTarget, -1);
}

// A thrown last piece leaves the quick items panel with the order that threw it.
TEST_F(MissionScreenTest, AQuickItemOrderShowsTheUnitsQuickItemsAgain) {
  CItemQuick knife;
  heroA.quickItems[0] = &knife;
  Select({&heroA});
  CI3DObjectItems& items = *mission->GetItems();
  for (const bool atPoint : {false, true}) {
    SCOPED_TRACE(atPoint ? "at a point" : "on a target");
    // The first pass ended with an empty panel, so the count is restored and the panel built again
    // before the second.
    knife.m_Count = 1;
    mission->RefreshPanels();
    ASSERT_EQ(items.m_Entries.size(), 1u);
    mission->SetPendingAction(atPoint ? CI3DScreenMission::kActionItemAtPoint : CI3DScreenMission::kActionItemOnTarget,
                              0, -1);
    // Set by hand between arming and ordering, as if the last piece had been used up. The entry
    // may vanish only because the order itself makes the panel read the unit's items again.
    knife.m_Count = 0;  // the order took the last one
    if (atPoint)
      mission->UseAtPoint({5, 6, 1}, nullptr, true);
    else
      mission->UseOnTarget(&beast, true, 0);
    EXPECT_TRUE(items.m_Entries.empty());
    EXPECT_EQ(mission->m_PendingType, CI3DScreenMission::kActionNone);
  }
  Sent();
  // The knife is a local object and is gone before TearDown runs, while the hero lives on, so the
  // slot must not keep pointing at it.
  heroA.quickItems[0] = nullptr;
}

TEST_F(MissionScreenTest, PickedUpItemsAreLoggedAndTheItemPageAddsCountsOfAKind) {
  CItemArmor mail;
  // The newest items stand at the end of the list. A pick-up of two therefore means the mail and
  // the axe, and they are logged in list order.
  world.items = {&sword, &mail, &axe};
  world.party.m_Money = 0;
  CI3DObjectOutput& output = *mission->GetOutput();
  output.SelectPage(1);
  output.m_Log.clear();
  const std::string weapon = sword.GetClassName(), armour = mail.GetClassName();
  mission->OnItemsPickedUp(2, 0, 0);
  // With no texts loaded the keys show as themselves, so "combat_picked_up" can be read straight
  // from the line.
  EXPECT_EQ(output.m_Log, "combat_picked_up " + armour + " x1\ncombat_picked_up " + weapon + " x1\n")
      << "the last two of the list, no money line, still logged while the item page shows";
  // The sword and the axe are of one class and share a line that stands at the sword's place. The
  // sum must be made on a copy; the next check makes sure the sword's own count is still 1.
  EXPECT_EQ(output.m_ItemPage, weapon + " x2\n" + armour + " x1\n");
  EXPECT_EQ(sword.m_Count, 1) << "the player's own item keeps its count";

  output.m_Log.clear();
  world.party.m_Money = 5;
  // The arguments are one item, five coins and the crippled flag. The flag changes the wording for
  // the item and leaves the money line as it is.
  mission->OnItemsPickedUp(1, 5, 1);
  EXPECT_EQ(output.m_Log, "combat_crippled " + weapon + " x1\ncombat_picked_up format_money\n");
  EXPECT_EQ(output.m_ItemPage.rfind("format_money\n", 0), 0u) << "the money leads the page";
  // A negative amount is money spent, not found, so the log stays as it was.
  mission->OnItemsPickedUp(0, -3, 0);
  EXPECT_EQ(output.m_Log, "combat_crippled " + weapon + " x1\ncombat_picked_up format_money\n");
  // The mail is local to this test, so the world's list must let go of it before it is destroyed.
  world.items.clear();
}

TEST_F(MissionScreenTest, TheLogOpensAtItsNewestLineAndTheItemPageAtItsTop) {
  CI3DObjectOutput& output = *mission->GetOutput();
  CI3DScrollText& view = *mission->GetTextView();
  // Twelve lines on each page make both longer than the view. Without a range to scroll, top and
  // bottom would be the same position and the checks would show nothing.
  for (int i = 0; i < 12; ++i) {
    output.m_Log += "line " + std::to_string(i) + "\n";
    output.m_ItemPage += "item " + std::to_string(i) + "\n";
  }

  output.SelectPage(1);
  ASSERT_GT(view.GetRange(), 0) << "the item page is longer than the view";
  EXPECT_EQ(view.GetPosition(), 0);
  output.SelectPage(0);
  ASSERT_GT(view.GetRange(), 0) << "the log is longer than the view";
  EXPECT_EQ(view.GetPosition(), view.GetRange()) << "turning back to the log shows its newest lines";

  // A loaded game's long log, shown as the layout builds the panel.
  output.Build(0, 0);
  // The panel was built again with the log page chosen and a long log already there, and the view
  // must open at its end as well.
  EXPECT_EQ(view.GetPosition(), view.GetRange());

  // In a network game a unit that comes empties the log; a shown item page stays.
  world.network = true;
  output.SelectPage(1);
  // The number of words shown stands for the item page's content, and the position of 1 is neither
  // the top nor the usual place after a change. Both must survive the emptying of the log that is
  // not on view.
  const size_t itemWords = view.Lexemes().size();
  view.SetPosition(1);
  mission->OnUnitAppeared(&beast);
  EXPECT_TRUE(output.m_Log.empty());
  EXPECT_EQ(view.Lexemes().size(), itemWords);
  EXPECT_EQ(view.GetPosition(), 1) << "the reader keeps the place";
  // Now the log is the page shown, with one line in it. Emptying it has to clear the view too, not
  // just the stored text.
  output.SelectPage(0);
  output.AppendText("said\n");
  ASSERT_FALSE(view.Lexemes().empty());
  mission->OnUnitDisappeared(&beast);
  EXPECT_TRUE(output.m_Log.empty());
  EXPECT_TRUE(view.Lexemes().empty()) << "the log shown goes too";
}

// The wheel is offered to the scrolling panels first, and one that lies under the pointer keeps it
// from the camera. Other panels see it as well but do not hold it back: over a weapon button both
// the panel is reached and the camera zooms.
TEST_F(MissionScreenTest, TheWheelGoesToTheFourScrollingPanelsFirstElseToTheCameraAndTheScreen) {
  struct SCase {
    const char* where;
    int x, y;
    bool zooms;
  } cases[] = {
      {"the information panel", 100, 100, false}, {"the minimap window", 700, 80, false},
      {"the message panel", 400, 60, false},      {"the world", 400, 300, true},
      {"a weapon button", 100, 560, true},
  };
  heroA.weapons[0] = &sword;
  Select({&heroA});
  mission->RefreshPanels();
  CI3DObjectWeapons& weapons = *mission->GetWeapons();
  for (const SCase& c : cases) {
    // The zoom starts from a middle value so that one notch, -120, has room to change it. Both
    // marks are reset because they are carried from row to row.
    g_Camera.m_Zoom = 30;
    weapons.m_Handled = 0;
    EXPECT_EQ(mission->OnMouseWheel(0, -120, c.x, c.y), 1);
    EXPECT_EQ(g_Camera.m_Zoom != 30, c.zooms) << c.where;
    EXPECT_EQ(weapons.m_Handled != 0, c.x == 100 && c.y == 560)
        << c.where << ": only the panel under it sees the wheel";
  }
  // The casts give the four pointers one type, which the braced list needs. Each panel must be
  // visible at the end, so hiding them while the camera takes the wheel has to be undone on every
  // path.
  for (CI3DObject* panel :
       {static_cast<CI3DObject*>(mission->GetMap()), static_cast<CI3DObject*>(mission->GetInfo()),
        static_cast<CI3DObject*>(mission->GetTextView()), static_cast<CI3DObject*>(mission->GetOutput())})
    EXPECT_EQ(panel->m_Visible, 1) << "shown again after the camera's turn";
}

TEST_F(MissionScreenTest, ClickingAFaceSelectsItsHeroAndAChoiceModePicksItsPlayer) {
  Select({});
  Modifiers(false, false);
  mission->RebuildFaces();
  CI3DObjectFaces& faces = *mission->GetFaces();
  ASSERT_EQ(faces.m_Faces.size(), 2u);
  // Two faces of width 56 are centred on x = 400, so they cover 344 to 400 and 400 to 456. The
  // clicks at 420 and 370 below fall on the second and the first.
  EXPECT_EQ(faces.m_Faces[1].rect, (SI3DRect{400, 510, 456, 600}));
  // Goes through the interface and not straight to the screen, so the panel gets the click first.
  // The empty stream afterwards shows that it did not also count as a click in the world.
  owner().OnLButtonDown(0, 420, 550);
  owner().OnLButtonUp(0, 420, 550);
  EXPECT_TRUE(heroB.m_Flags & CI3DScreenMission::kSelected);
  EXPECT_TRUE(faces.m_Faces[1].selected);
  EXPECT_FALSE(faces.m_Faces[0].selected);
  EXPECT_TRUE(Sent().empty());

  // In a choice mode the same face names a player. Key 101 belongs to player 7, which gives
  // "command 4 7"; the mode then ends without touching the selection.
  mission->SetMode(1);
  owner().OnLButtonDown(0, 370, 550);
  EXPECT_EQ(world.log, std::vector<std::string>{"command 4 7"});
  EXPECT_EQ(mission->m_ChoiceMode, 0);
  EXPECT_FALSE(heroA.m_Flags & CI3DScreenMission::kSelected) << "a pick selects nothing";
}

TEST_F(MissionScreenTest, UnitEventsShakeAndChangeTheFacesOfUnitsTheWorldHolds) {
  mission->RebuildFaces();
  // A reference into the panel's list. It stays good as long as the faces are not rebuilt, so no
  // later step may do that.
  std::vector<SFaceEntry>& faces = mission->GetFaces()->m_Faces;
  mission->OnUnitEvent(102, 15, nullptr);
  EXPECT_EQ(faces[1].animation, 2);
  // The delay is 0.3 times the scripted random value of 0.5, written as a negative time that has
  // to run up to zero first.
  EXPECT_FLOAT_EQ(faces[1].animationTime, -0.15f) << "starts after up to 0.3 s";
  mission->OnUnitEvent(101, 48, nullptr);
  EXPECT_EQ(faces[0].expression, 1);
  // Event 15 did start an animation on the known unit, so the key is what makes the difference:
  // the world finds no unit for 999 and the faces stay as they are.
  mission->OnUnitEvent(999, 15, nullptr);
  EXPECT_EQ(faces[0].animation, 0) << "a unit the client world does not hold does nothing";
  Select({&heroA});
  mission->OnWorldClick(nullptr, 0, 0);
  EXPECT_EQ(faces[0].animation, 1) << "the ordered unit nods";
  Sent();
}

TEST_F(MissionScreenTest, AFaceFlashesOnlyBelowTheLowestHitPointsSinceItsRebuild) {
  heroA.m_Stats.hitPoints = 50;
  heroA.m_Stats.maxHitPoints = 100;
  mission->RebuildFaces();
  SFaceEntry& face = mission->GetFaces()->m_Faces[0];
  struct SStep {
    int16_t hitPoints;
    bool flash;
  };
  // The comparison is with the lowest value since the rebuild, not with the last one. After 40 the
  // unit heals to 45, and 42 is a loss but still above 40, so it does not flash; 39 does. The
  // final -5 counts as 0 in the stored value and in the fraction.
  const SStep steps[] = {{50, false}, {40, true}, {45, false}, {42, false}, {39, true}, {-5, true}};
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.hitPoints);
    // A fresh flash starts at exactly 1. Setting it back first keeps one step's flash from being
    // seen in the next.
    face.flash = 0;
    heroA.m_Stats.hitPoints = step.hitPoints;
    mission->GetFaces()->Update();
    EXPECT_EQ(face.flash == 1.0f, step.flash);
  }
  EXPECT_EQ(face.lastHitPoints, 0);
  EXPECT_EQ(face.variant, 2) << "hurt";
  EXPECT_EQ(face.hitFraction, 0.0f);
}

TEST_F(MissionScreenTest, SkillsShowFollowForASelectionAndScienceForOneUnit) {
  CI3DObjectSkills& skills = *mission->GetSkills();
  struct SCase {
    std::initializer_list<CUnit*> selected;
    size_t buttons;
  };
  // Follow needs at least one unit and science exactly one, so the counts are one button for two
  // heroes, two for a single hero and none for an empty selection.
  const SCase cases[] = {{{&heroA, &heroB}, 1}, {{&heroA}, 2}, {{}, 0}};
  for (const SCase& c : cases) {
    Select(c.selected);
    mission->RefreshPanels();
    EXPECT_EQ(skills.m_Values.size(), c.buttons);
  }
  Select({&heroA, &heroB});
  mission->RefreshPanels();
  soundHost.bindings[0x60] = 29;  // use_science: no science button with two units
  mission->OnKeyDown(0, 1, 0x60);
  EXPECT_EQ(mission->m_PendingType, 0);
  soundHost.bindings[0x61] = 28;  // follow
  // The first press arms the action and marks button 0; the second takes both back. The two states
  // have to move together, which the checks on the action and the button cover.
  mission->OnKeyDown(0, 1, 0x61);
  EXPECT_EQ(mission->m_PendingType, CI3DScreenMission::kActionFollow);
  EXPECT_EQ(skills.m_Selected, 0);
  mission->OnKeyDown(0, 1, 0x61);
  EXPECT_EQ(mission->m_PendingType, 0) << "the same button again disarms";
  EXPECT_EQ(skills.m_Selected, -1);
  // The science button's tip names the unit's science level, the first of
  // its special skills (not a skill of the schools).
  soundHost.texts.texts["string infoitem_16"] = "Level";
  // 17 is the level the tip must show. The 3 in the other skill table is a decoy: a tip that read
  // the wrong table would say 3 or 0.
  heroA.info.combatSkill[0] = 17;
  heroA.info.skill[5] = 3;
  Select({&heroA});
  mission->RefreshPanels();
  ASSERT_GE(skills.m_Hotspots.size(), 2u);
  ASSERT_TRUE(skills.m_Hotspots[1]->m_pTooltip);
  // The leading line break is the place of the perk's own line, whose text is not loaded, and the
  // level follows on the second line.
  EXPECT_EQ(skills.m_Hotspots[1]->m_pTooltip->m_Text, "\nLevel 17\n")
      << "the perk's line and the tip's block are left out while their texts are missing";
  mission->OnKeyDown(0, 1, 0x60);
  EXPECT_EQ(mission->m_PendingType, CI3DScreenMission::kActionScience);
  EXPECT_EQ(mission->m_PendingValue, 0);
}

TEST_F(MissionScreenTest, SpellButtonsKeepTheirSlotsAndCastAtOnceOnTheNearestHostile) {
  CItemSpell scroll, bolt;
  CSpell heal, fire;
  // The kind sits in the upper 16 bits of the type word. Kind 20 is aimed at a point and kind 0 at
  // one object, so the two items arm different actions.
  heal.SetTypeWord(20u << 16);  // not a hostile kind, aimed at a point
  fire.SetTypeWord(0u << 16);   // hostile, aimed at one object
  fire.m_SpellFlags = CSpell::kAreaNoShow;
  scroll.m_Spell = &heal;
  bolt.m_Spell = &fire;
  // Slots 1 and 3 again, so that the button number and the slot sent with an order cannot be
  // confused.
  heroA.spells[1] = &scroll;
  heroA.spells[3] = &bolt;
  Select({&heroA});
  mission->RefreshPanels();
  CI3DObjectSpells& spells = *mission->GetSpells();
  ASSERT_EQ(spells.m_Slots, (std::vector<int>{1, 3}));
  // The column ends at 510 and grows upwards by 40 for each button, so the older one moves up to
  // make room.
  EXPECT_EQ(spells.m_ButtonRects[1], (SI3DRect{760, 470, 800, 510})) << "the newest at the bottom";
  EXPECT_EQ(spells.m_ButtonRects[0], (SI3DRect{760, 430, 800, 470}));

  spells.Select(1);
  EXPECT_EQ(mission->m_PendingType, CI3DScreenMission::kActionSpellOnTarget);
  EXPECT_EQ(mission->m_PendingIndex, 3) << "the slot the button was built from";
  EXPECT_EQ(spells.m_Selected, 1);
  // A spell item that carries no spell only takes the highlight.
  scroll.m_Spell = nullptr;
  spells.Select(0);
  EXPECT_EQ(spells.m_Selected, 0);
  EXPECT_EQ(mission->m_PendingIndex, 3) << "the armed spell stays armed";
  ASSERT_EQ(spells.m_Figures.size(), 2u);
  EXPECT_EQ(spells.m_Figures[0]->m_UnlitSpecular, 0xFF404040u);
  EXPECT_EQ(spells.m_Figures[1]->m_UnlitSpecular, 0xFF000000u) << "the last button's look is normal again";
  // The spell is put back before the key test, since the key for slot 1 needs something to arm.
  scroll.m_Spell = &heal;
  spells.ClearHighlights();
  soundHost.bindings[0x62] = 31;  // spell2: slot 1
  mission->OnKeyDown(0, 1, 0x62);
  EXPECT_EQ(mission->m_PendingType, CI3DScreenMission::kActionSpellAtPoint);
  EXPECT_EQ(spells.m_Selected, 0);

  // With Ctrl the spell is cast at once and no action stays armed. A hostile spell needs a target
  // from the world; when there is none, a sound is played and nothing is sent.
  Modifiers(true, false);
  soundHost.bindings[0x63] = 33;  // spell4 with Ctrl: slot 3 at once
  world.hostile = nullptr;
  soundHost.sounds.clear();
  mission->OnKeyDown(0, 1, 0x63);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(soundHost.sounds, std::vector<std::string>{"buttons\\battle\\nomagic.wav"});
  world.hostile = &beast;
  mission->OnKeyDown(0, 1, 0x63);
  EXPECT_EQ(Sent(), SPacket(51).I(3).I(101).I(201).B(0).bytes);
  EXPECT_EQ(mission->m_PendingType, 0);
  // The offset from the caster turns with the caster. After a quarter turn it lies wholly along x,
  // so y must stay the same; without the turn this could not be told apart from a fixed offset.
  heroA.PlaceOrientation({0.70710677f, 0, 0, 0.70710677f});  // a quarter turn about z
  mission->OnKeyDown(0, 1, 0x62);                            // a friendly spell: just behind the caster's own place
  const Vec3 behind = {heroA.m_Position.x + 0.1f, heroA.m_Position.y, heroA.m_Position.z};
  const Bytes sent = Sent();
  // One byte of id, four each for the spell and the caster, twelve for the point and one at the
  // end make 22. The point therefore starts at byte 9.
  ASSERT_EQ(sent.size(), 22u);
  float got[3];
  std::memcpy(got, sent.data() + 9, 12);
  // The offset goes through a rotation whose factors are rounded, hence the tolerance on x and y.
  // The height is not changed and is compared exactly.
  EXPECT_NEAR(got[0], behind.x, 1e-4);
  EXPECT_NEAR(got[1], behind.y, 1e-4);
  EXPECT_EQ(got[2], behind.z);
  heroA.spells[1] = heroA.spells[3] = nullptr;
  // The two spells are declared after the items and so are destroyed before them. Clearing the
  // pointers keeps the items from holding dead objects when their own turn comes.
  scroll.m_Spell = bolt.m_Spell = nullptr;
}

TEST_F(MissionScreenTest, TheMinimapZoomsWithinItsBoundsAndClicksMoveTheCameraInsideTheZone) {
  CI3DObjectMap& map = *mission->GetMap();
  EXPECT_EQ(map.m_ZoneSize, 32.0f) << "a zone without a size counts as 32 x 32";
  world.zoneWidth = 200;
  world.zoneHeight = 64;
  // Asks for a zoom of 50 in a zone whose maximum is 10, as a saved state from a larger zone
  // might. The value must be brought into the bounds.
  map.Build(50, 0);
  EXPECT_EQ(map.m_MaxZoom, 10.0f);
  EXPECT_EQ(map.m_Zoom, 10.0f) << "a saved zoom above the maximum";
  // Far more turning than the range holds, to show that the lower bound is 1. The next step turns
  // back ten notches of 120 and reaches 2.5.
  map.OnMouseWheel(0, -120000, 790, 10);
  EXPECT_EQ(map.m_Zoom, 1.0f);
  map.OnMouseWheel(0, 1200, 790, 10);
  EXPECT_FLOAT_EQ(map.m_Zoom, 2.5f);
  EXPECT_EQ(mission->OnMouseWheel(0, 1200, 700, 80), 1);
  EXPECT_FLOAT_EQ(map.m_Zoom, 2.5f) << "over the window the wheel is only taken";

  map.m_Zoom = 1;
  // The click below is measured from the look-at point of the last update, so the update has to
  // come first.
  map.Update();  // the look-at point (10, 10)
  world.log.clear();
  // The window's centre is at (700, 80). At zoom 1 half the window spans 100 zone units, so 40
  // pixels to the right are 50 units and the camera goes to 10 + 50 = 60.
  owner().OnLButtonDown(0, 740, 80);  // half the window right: 50 zone units
  owner().OnLButtonUp(0, 740, 80);
  EXPECT_EQ(world.log, std::vector<std::string>{"look at 60,10"});
  world.log.clear();
  // 40 pixels to the left would be 10 - 50 = -40, outside the zone. The click is still the map's,
  // so neither the camera moves nor an order goes out.
  owner().OnLButtonDown(0, 660, 80);  // left of the zone
  owner().OnLButtonUp(0, 660, 80);
  EXPECT_TRUE(world.log.empty());
  EXPECT_TRUE(Sent().empty()) << "no order from a click on the map";
}

TEST(MissionMinimap, TheWindowIsClippedToTheZoneEdgeByEdge) {
  std::vector<SMapPoint> circle;
  // A circle of radius 10 about the zone's corner, of which just a quarter lies inside. Cutting
  // along x = 0 and then along y = 0 must create the corner itself as a new vertex; without it the
  // shape would lose a piece there.
  for (int i = 0; i < 16; ++i) {
    const float a = 2 * 3.1415927f * float(i) / 16;
    circle.push_back({10 * std::cos(a), 10 * std::sin(a)});
  }
  const std::vector<SMapPoint> corner = CI3DObjectMap::ClipToZone(circle, 64, 64);
  ASSERT_GE(corner.size(), 3u);
  for (const SMapPoint& p : corner) {
    EXPECT_GE(p.x, 0);
    EXPECT_GE(p.y, 0);
  }
  EXPECT_NE(std::find(corner.begin(), corner.end(), SMapPoint{0, 0}), corner.end()) << "the zone's corner";
  std::vector<SMapPoint> inside = circle;
  for (SMapPoint& p : inside) p = {p.x + 32, p.y + 32};
  // A shape wholly inside must come back the same, with the same points in the same order and
  // nothing added.
  EXPECT_EQ(CI3DObjectMap::ClipToZone(inside, 64, 64), inside);
  // Moves the circle to x between 122 and 142, past the width of 64, so nothing is left.
  for (SMapPoint& p : inside) p.x += 100;
  EXPECT_TRUE(CI3DObjectMap::ClipToZone(inside, 64, 64).empty());
  // The strip sticks out on both sides of a zone 10 wide: -5 is cut to 0 and 20 to 10, while the
  // heights and the order of the corners stay.
  const std::vector<SMapPoint> strip = CI3DObjectMap::ClipToZone({{-5, 2}, {20, 2}, {20, 8}, {-5, 8}}, 10, 64);
  EXPECT_EQ(strip, (std::vector<SMapPoint>{{0, 2}, {10, 2}, {10, 8}, {0, 8}}));
}

TEST(MissionMinimap, MarkersByTheirRadii) {
  using M = CI3DObjectMap;
  // The first point is 0.71 from the centre and is taken as it is. The point at 0.81 is too far,
  // so the second place is tried: 0.71 is accepted and 0.83 is not, which hides the marker.
  EXPECT_EQ(M::PlaceMarker({0.5f, 0.5f}, {9, 9}), M::kZoomed);
  EXPECT_EQ(M::PlaceMarker({0.8f, 0.1f}, {0.5f, 0.5f}), M::kUnzoomed);
  EXPECT_EQ(M::PlaceMarker({0.8f, 0.1f}, {0.82f, 0.1f}), M::kHidden);
  // Units have a radius of their own, and it is a true distance: 0.74 is inside, while (0.75, 0.1)
  // is about 0.757 away and outside.
  EXPECT_TRUE(M::ShowsUnit({0.74f, 0}));
  EXPECT_FALSE(M::ShowsUnit({0.75f, 0.1f}));
  // The first flag wins over the second, so a unit with both takes colour 0. The last line is an
  // exception tied to one key in one zone, where the first flag does not help.
  EXPECT_EQ(M::UnitColour(true, true, 5, "z1"), 0);
  EXPECT_EQ(M::UnitColour(false, true, 5, "z1"), 2);
  EXPECT_EQ(M::UnitColour(false, false, 5, "z1"), 1);
  EXPECT_EQ(M::UnitColour(true, false, 666666, "gz20g"), 2);
}

TEST_F(MissionScreenTest, NamesComeFromTheUnitThePersonTextsOrTheLevel) {
  world.texts["pers guard"] = "Old Tom\r\nsecond line";
  // The names are read into a table in advance, and the screen was built before the text was set,
  // so they have to be read again here.
  mission->ReadPersonNames();
  CUnit named;
  named.m_Key = NameToKey("guard");
  // The person text is found through the key made from the name after "pers ", which works for
  // named keys alone. Its first line is the name, without the carriage return that ends it.
  ASSERT_TRUE(IsNamedKey(named.m_Key));
  EXPECT_EQ(mission->GetUnitDisplayName(&named), "Old Tom");
  named.name = "Tomas";
  EXPECT_EQ(mission->GetUnitDisplayName(&named), "Tomas") << "a unit's own name comes first";
  CUnit stranger;
  stranger.m_Key = NameToKey("nobody");
  // A named key without a text gives an empty string, which callers must be ready to show.
  EXPECT_EQ(mission->GetUnitDisplayName(&stranger), "");
}

TEST_F(MissionScreenTest, TheInformationPanelTogglesByPageKeysAndForgetsAGoneHoverUnit) {
  CI3DObjectInfo& info = *mission->GetInfo();
  soundHost.bindings[0x70] = 47;  // w_info2
  mission->OnKeyDown(0, 1, 0x70);
  EXPECT_EQ(info.m_Page, 1) << "an open panel switches silently";
  mission->OnKeyDown(0, 1, 0x70);
  EXPECT_EQ(info.m_SlideDirection, 1.0f) << "its own page's key closes it";
  info.Update();
  // The closed state and the page are kept in the interface, outside the panel, after the update.
  // A panel built later can take them up from there.
  EXPECT_EQ(owner().m_MissionPanelBytes[0], 1);
  EXPECT_EQ(owner().m_MissionPanelInts[0], 1);

  Select({&heroA});
  // A unit under the pointer goes before the selected one. Once it is dead the update drops its
  // key, and after a refresh the panel is back at the selection.
  mission->OnHover(&beast, 0, 0);
  EXPECT_EQ(info.GetShownUnit(), &beast);
  beast.dead = 1;
  info.Update();
  EXPECT_EQ(info.m_HoverKey, -1);
  mission->RefreshPanels();
  EXPECT_EQ(info.GetShownUnit(), &heroA);
  beast.dead = 0;
}

TEST(MissionInfo, TheConsiderLineIsClampedTo25) {
  // INT32_MIN has no positive counterpart, so the difference must be clamped before its sign is
  // turned. Zero counts as "more".
  const std::pair<int32_t, const char*> cases[] = {{30, "consider_more25"},  {-3, "consider_less3"},
                                                   {0, "consider_more0"},    {25, "consider_more25"},
                                                   {-40, "consider_less25"}, {INT32_MIN, "consider_less25"}};
  for (const auto& [difference, key] : cases) EXPECT_EQ(CI3DObjectInfo::ConsiderKey(difference), key) << difference;
}

TEST(MissionFaces, NamesAndPlacement) {
  // The fraction picks the middle part, "th" for 0.1, "me" for 0.5 and "fa" for 0.9. The number in
  // the name is one more than the argument, so 0 gives 1.
  EXPECT_EQ(CI3DObjectFaces::HeadName("unhuma", 0.1f, 0), "infaunhumath1face");
  EXPECT_EQ(CI3DObjectFaces::HeadName("unhufe", 0.5f, 2), "infaunhufeme3face");
  EXPECT_EQ(CI3DObjectFaces::HeadName("unhuma", 0.9f, 1), "infaunhumafa2face");
  struct SCase {
    int b, count;
    bool network, ownFound;
    int32_t left, width;
  };
  // The row is centred on x = 400. Three faces of 56 start at 400 - 84 = 316. In a network game
  // the own face is 56 wide and the others 40, in all 136, so the row starts at 332 and the third
  // face at 332 + 56 + 40 = 428. Without an own face, three of 40 start at 340.
  const SCase cases[] = {
      {0, 1, false, false, 372, 56}, {0, 3, false, false, 316, 56}, {2, 3, false, false, 428, 56},
      {0, 3, true, true, 332, 56},   {2, 3, true, true, 428, 40},   {0, 3, true, false, 340, 40},
      {1, 3, true, false, 380, 40},
  };
  for (const SCase& c : cases) {
    int32_t left = 0, width = 0;
    CI3DObjectFaces::Place(c.b, c.count, c.network, c.ownFound, left, width);
    EXPECT_EQ(left, c.left) << c.b << "/" << c.count << (c.network ? " network" : "");
    EXPECT_EQ(width, c.width);
  }
}

TEST_F(MissionScreenTest, StanceAndSwarmGoToEverySelectedUnitAndShowTheCommonState) {
  CI3DObjectCommands& commands = *mission->GetCommands();
  Select({&heroA, &heroB});
  heroA.moveMode = 2;
  heroB.moveMode = 3;
  heroA.swarm = 1;
  heroB.swarm = 0;
  commands.Update();
  EXPECT_EQ(commands.m_Stance, CI3DObjectCommands::kMixed);
  EXPECT_EQ(commands.m_Swarm, CI3DObjectCommands::kMixed);
  // The value is 123 / 256, an exact fraction, so the comparison needs no tolerance.
  EXPECT_EQ(CI3DObjectCommands::SwarmTexelOffset(commands.m_Swarm), 0.48046875f);
  soundHost.bindings[0x71] = 23;  // crawl
  mission->OnKeyDown(0, 1, 0x71);
  EXPECT_EQ(Sent(), Join({SPacket(53).I(101).B(0), SPacket(53).I(102).B(0)}));
  // One unit swarms and one does not, so the toggle turns it on for both. The orders do not change
  // the units in this test, which is why heroB is set by hand before the next toggle, which then
  // turns it off.
  commands.ToggleSwarm();
  EXPECT_EQ(Sent(), Join({SPacket(59).I(101).B(1), SPacket(59).I(102).B(1)})) << "a mixed selection swarms";
  heroB.swarm = 1;
  commands.ToggleSwarm();
  EXPECT_EQ(Sent(), Join({SPacket(59).I(101).B(0), SPacket(59).I(102).B(0)}));
  Select({});
  commands.Update();
  EXPECT_EQ(commands.m_Stance, CI3DObjectCommands::kNoneSelected);
}

TEST_F(MissionScreenTest, QuestItemsOfTheOwnHeroArmTheirKeyForALock) {
  CItemQuest quests[5];
  // Keys and quest item ids run in step: item 1 has key 501 and id 7, the number that fits the
  // lock.
  for (int i = 0; i < 5; ++i) {
    quests[i].m_Key = 500 + i;
    quests[i].m_QuestItemId = i + 6;
    world.items.push_back(&quests[i]);
  }
  Select({&heroB});
  mission->RefreshPanels();
  CI3DObjectItems& items = *mission->GetItems();
  EXPECT_TRUE(items.m_Entries.empty()) << "quest items only for the player's own hero";
  Select({&heroA});
  mission->RefreshPanels();
  ASSERT_EQ(items.m_Entries.size(), 4u) << "a fifth quest item is not shown";
  // The panel has eight places, four quick items and then four quest items. Nothing is in the
  // first, so it maps to -1, and place 5 maps to quest item 1.
  EXPECT_EQ(items.m_SlotMap[0], -1);
  EXPECT_EQ(items.m_SlotMap[5], 1);

  // Arms the key of item 1. Its object key 501 goes out in the use order, while the second number
  // of the record, 7, is what the lock compares.
  items.OnButton(5);
  EXPECT_EQ(mission->m_PendingType, CI3DScreenMission::kActionUseKey);
  EXPECT_EQ(mission->m_PendingValue, 501);
  EXPECT_EQ(mission->m_KeyRecord[0], 8);
  EXPECT_EQ(mission->m_KeyRecord[1], 7);
  EXPECT_EQ(items.m_Selected, 5);
  items.OnButton(5);
  EXPECT_EQ(mission->m_PendingType, 0) << "the same item again disarms";
  items.OnButton(5);
  Modifiers(false, false);
  world.under = &lock;
  mission->OnWorldClick(nullptr, 0, 0);
  EXPECT_EQ(Sent(), SPacket(54).List({101}).I(0).I(0).I(501).I(301).bytes);
  // The use spends the action, and the highlight has to go with it.
  EXPECT_EQ(items.m_Selected, -1);
  world.items.clear();
}

TEST_F(MissionScreenTest, CornerTipsFollowTheButtonUnderTheCursor) {
  CI3DObjectClock& clock = *mission->GetClock();
  ASSERT_EQ(clock.m_Hotspots.size(), 4u);
  // Fifty pixels from the right and from the bottom edge are about 71 from the corner, within the
  // ring and midway between its ends.
  owner().m_CursorX = 750;  // ring, 45 degrees: the normal speed
  owner().m_CursorY = 550;
  clock.UpdateTooltips(0);
  for (int i = 0; i < 4; ++i) {
    const CI3DToolTip* tip = clock.m_Hotspots[size_t(i)]->m_pTooltip.get();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->m_State != CI3DToolTip::kHidden, i == 1) << i;
  }
  EXPECT_EQ(clock.m_Hotspots[1]->m_pTooltip->m_Text, "tip 10402");
  world.network = true;
  // The tips are decided when the panel is built, so a change of the kind of game needs a new
  // build to show.
  clock.Build(0);
  EXPECT_EQ(clock.m_Hotspots[1]->m_pTooltip, nullptr) << "no speed buttons in a network game";
  EXPECT_EQ(mission->GetCommands()->m_Hotspots.size(), 5u);

  // The minimap's and the message output's buttons, by the point over them.
  struct SCase {
    CI3DMissionPanel* panel;
    int x, y;
    size_t hotspot;
    const char* text;
  } cases[] = {
      {mission->GetMap(), 790, 10, 0, "tip 10300"},    {mission->GetMap(), 790, 115, 3, "tip 10301"},
      {mission->GetMap(), 790, 145, 4, "tip 10302"},   {mission->GetMap(), 790, 85, 5, "tip 10303"},
      {mission->GetOutput(), 400, 10, 0, "tip 10200"}, {mission->GetOutput(), 200, 10, 1, "tip 10201"},
      {mission->GetOutput(), 230, 10, 2, "tip 10202"}, {mission->GetInfo(), 10, 110, 1, "tip 10101"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    owner().m_CursorX = c.x;
    owner().m_CursorY = c.y;
    c.panel->UpdateTooltips(0);
    // Stops the test before the index is used, since a panel with too few hotspots would otherwise
    // be read past its end.
    ASSERT_LT(c.hotspot, c.panel->m_Hotspots.size());
    const CI3DToolTip* tip = c.panel->m_Hotspots[c.hotspot]->m_pTooltip.get();
    ASSERT_NE(tip, nullptr);
    EXPECT_NE(tip->m_State, CI3DToolTip::kHidden);
    EXPECT_EQ(tip->m_Text, c.text);
  }
}

TEST(MissionCornerButtons, RingsAndDiscsAboutTheCorners) {
  // The panels get no mission screen, so finding the button must work from the point and the
  // screen size alone.
  CInterface3D owner;
  owner.SetScreenSize(800, 600);
  CI3DObjectClock clock(&owner, nullptr);
  CI3DObjectCommands commands(&owner, nullptr);
  struct SCase {
    CI3DMissionPanel* panel;
    int x, y, button;
  };
  // The distance from the corner picks the zone: (790, 590) is 14 away and on the disc, (740, 595)
  // is 60 away and on the ring, (700, 590) is 100 away and past it. On the ring the angle picks
  // the button. The second panel does the same about the lower left corner.
  const SCase cases[] = {
      {&clock, 790, 590, 3},   // quarter disc
      {&clock, 740, 595, 0},   // ring, near the bottom edge
      {&clock, 750, 550, 1},   // ring, 45 degrees
      {&clock, 795, 540, 2},   // ring, near the right edge
      {&clock, 700, 590, -1},  // beyond the ring
      {&commands, 10, 590, 0}, {&commands, 60, 595, 1}, {&commands, 5, 540, 4}, {&commands, 200, 590, -1},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(c.panel->ButtonAt(c.x, c.y), c.button) << c.x << "," << c.y;
    // Off the buttons a click is the world's: a scripted ground click may land there.
    EXPECT_EQ(c.panel->TakesClickAt(c.x, c.y), c.button >= 0) << c.x << "," << c.y;
  }
}

TEST(MissionMoney, OneIntegerConversionTakesTheAmount) {
  // The format comes from a text file, so it is not handed to printf as it stands. The first
  // integer conversion, with its width, takes the amount and "%%" becomes one sign; other
  // conversions stay as plain text, because no arguments exist for them.
  const std::pair<const char*, const char*> cases[] = {
      {"%d gold", "120 gold"}, {"%5d", "  120"},   {"%s %d", "%s 120"}, {"%d%%", "120%"},
      {"%n%d", "%n120"},       {"plain", "plain"}, {"%d %d", "120 %d"},
  };
  for (const auto& [format, text] : cases) EXPECT_EQ(FormatMoney(format, 120), text) << format;
}

}  // namespace

namespace {

TEST_F(MissionScreenTest, SpellDetailLinesForChargedItemsAndScrolls) {
  // Each label is replaced by "L" and its number, so the expected lines show which text was used
  // where.
  for (int n : {7, 8, 9, 10, 11, 12, 13, 21, 22, 26, 27, 28})
    soundHost.texts.texts["string infoitem_" + std::to_string(n)] = "L" + std::to_string(n);
  CItemQuick wand;
  wand.m_MaxCharge = 30;
  // The fractions are chosen to show the cutting: 5.9 charges read 5, a cost of 12.7 reads 12 and
  // a range of 20.9 reads 20.
  wand.m_Charge = 5.9f;
  CSpell aimed, area;
  aimed.m_ManaCost = 12.7f;
  aimed.m_Speed = 0.5f;
  aimed.m_Range = 20.9f;
  aimed.m_SpellFlags = CSpell::kAreaNoShow;
  aimed.m_Effect.remaining = 1;
  aimed.m_TargetCount = 3;
  area.m_ManaCost = 4;
  area.m_Speed = 4.2f;
  area.m_Range = 7;
  // A radius of 2 is shown as an area: pi times 4 is 12.57, written as 12.6. The aimed spell has
  // the no-area flag and gets a word there.
  area.m_Effect.radius = 2;
  area.m_Effect.remaining = 20;
  area.m_TargetCount = 1;
  const struct {
    const char* name;
    CString lines, expected;
  } cases[] = {
      {"aimed, charged", SpellDetailLines(wand, aimed, true),
       "L7 12/30 (5)\nL8 L28  L9 L21 \nL10 20L26  L11 L22 \nL12 L21  L13 3 \n"},
      {"area, a spell's own lines", SpellDetailLines(wand, area, false),
       "L8 L28  L9 4 \nL10 7L26  L11 12.6L26 \nL12 1.3L27  L13 1 \n"},
      {"scroll, short", ScrollDetailLines(wand, aimed), "L8 L28\nL12 L21\n"},
      {"scroll, lasting", ScrollDetailLines(wand, area), "L8 L28\nL12 1.3L27\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lines, c.expected) << c.name;
  // A prototype that takes effect runes shows the strength as a number.
  g_SpellDatabase.Reset();
  // The prototype's entry decides whether the strength is a number or a word. 7.9 is cut to 7, and
  // with the limit back at 0 the word returns although the strength is unchanged.
  g_SpellDatabase.m_Prototypes.emplace_back().runeLimits[3] = 1;
  area.m_Effect.strength = 7.9f;
  EXPECT_EQ(ScrollDetailLines(wand, area), "L8 7\nL12 1.3L27\n");
  EXPECT_EQ(SpellDetailLines(wand, area, false).substr(0, 6), "L8 7  ");
  g_SpellDatabase.m_Prototypes[0].runeLimits[3] = 0;
  EXPECT_EQ(ScrollDetailLines(wand, area), "L8 L28\nL12 1.3L27\n") << "no effect runes: a word";
  // The database is global, so it is emptied again for the tests that follow.
  g_SpellDatabase.Reset();
}

TEST_F(MissionScreenTest, MinimapMarkersTakeTheirColoursTexelsAndHideOutsideTheirRadii) {
  world.zoneWidth = world.zoneHeight = 64;
  mission->GetMap()->Build(1.0f, 0);
  CI3DObjectMap& map = *mission->GetMap();
  world.lookAt = {32, 32};
  beast.hostileSides = 1u << 0;  // hostile to the party's side 0
  heroA.m_Position = {32, 32, 0};
  beast.m_Position = {36, 32, 0};
  friendly.m_Position = {32, 36, 0};
  body.m_Position = {33, 33, 0};  // dead: no marker
  lock.m_Position = {};
  CUnit far;
  // At zoom 1 one zone unit is 2 / 64 of a window unit. This unit is 28 units off on both axes,
  // 0.875 each and about 1.24 in all, beyond the 0.75 that units are shown within.
  far.m_Position = {60, 60, 0};  // beyond the units' radius
  world.seenUnits = {&heroA, &beast, &friendly, &body, &far};
  world.lights = {{40, 32, 0}, {0, 0, 0}};  // the second beyond every radius
  world.exits = {{32, 24, 0}};
  world.others = {{30, 30, 0}};  // only in a network game
  map.Update();
  std::vector<int> colours, shapes;
  for (const CI3DObjectMap::SMarker& m : map.m_Markers) {
    colours.push_back(m.colour);
    shapes.push_back(m.shape);
  }
  // The order is units, lights, exits. The body, the far unit and the light at (0, 0) are dropped,
  // and the network list is not used, which leaves five markers.
  EXPECT_EQ(colours, (std::vector<int>{0, 2, 1, 3, 1}));
  EXPECT_EQ(shapes, (std::vector<int>{0, 0, 0, 1, 1}));
  // Window units: 4 zone units right of the centre at scale 2 / 64.
  EXPECT_FLOAT_EQ(map.m_Markers[1].at.x, 0.125f);
  EXPECT_FLOAT_EQ(map.m_Markers[2].at.y, -0.125f) << "north is up";
  // A unit faces against its Y axis: unturned it faces south, down the map;
  // turned a quarter to the left it faces east, to the right of the map.
  EXPECT_NEAR(map.m_Markers[1].angle, 3.1415927f / 2, 1e-5) << "facing south";
  beast.PlaceOrientation(QuaternionFromAxisAngle({0, 0, 1}, 3.1415927f / 2));
  map.Update();
  EXPECT_NEAR(map.m_Markers[1].angle, 0, 1e-5) << "facing east";
  beast.PlaceOrientation({1, 0, 0, 0});
  const CI3DFigure& figure = *map.m_Figures[CI3DObjectMap::kMarkers];
  // Units are triangles of three corners. Lights and exits have four corners drawn as two
  // triangles, hence six indices but four texture coordinates: 21 and 17 in all.
  ASSERT_EQ(figure.m_Indices.count, 3 * 3 + 2 * 6);
  ASSERT_EQ(figure.m_TexCoords.count, 3 * 3 + 2 * 4);
  // Every corner of a marker takes the texel (240 + 4c, 252) of its colour c.
  const float expectedU[] = {240, 248, 244, 252, 244};
  int corner = 0;
  for (size_t m = 0; m < 5; ++m)
    for (int k = 0; k < (m < 3 ? 3 : 4); ++k, ++corner) {
      // Half a texel is added, 1 / 512 of a texture 256 wide, so the sample falls in the middle of
      // the texel and takes no colour from its neighbour. The vertical coordinate is flipped, so
      // there it is subtracted.
      EXPECT_FLOAT_EQ(figure.m_TexCoords.data[corner].u, expectedU[m] / 256 + 1.0f / 512) << m;
      EXPECT_FLOAT_EQ(figure.m_TexCoords.data[corner].v, 1 - 252.0f / 256 - 1.0f / 512) << m;
    }
  world.network = true;
  map.Update();
  ASSERT_EQ(map.m_Markers.size(), 6u);
  EXPECT_EQ(map.m_Markers.back().shape, 2) << "a network unit's diamond";
  EXPECT_EQ(map.m_Markers.back().colour, 0);
}

// Panels that draw into the same texture must keep their cells apart, or one picture overwrites
// another. Texture 1 has no room to spare: eight spells, two skills and six effect icons of 64 x
// 64 fill its sixteen cells exactly.
TEST_F(MissionScreenTest, ThePanelsPictureCellsNeverOverlapInTheirSharedTextures) {
  // Every panel full: eight spells, four weapons, four quick items and four
  // quest items of the own hero, both skills, six effect icons.
  std::vector<std::unique_ptr<CItemSpell>> spells;
  std::vector<std::unique_ptr<CItemWeapon>> weapons;
  std::vector<std::unique_ptr<CItemQuick>> quick;
  std::vector<std::unique_ptr<CItemQuest>> quests;
  for (int i = 0; i < 8; ++i) heroA.spells[size_t(i)] = spells.emplace_back(new CItemSpell).get();
  for (int i = 0; i < 4; ++i) {
    heroA.weapons[size_t(i)] = weapons.emplace_back(new CItemWeapon).get();
    CItemQuick* item = quick.emplace_back(new CItemQuick).get();
    item->m_Count = 1;
    heroA.quickItems[size_t(i)] = item;
    world.items.push_back(quests.emplace_back(new CItemQuest).get());
  }
  Select({&heroA});
  mission->RefreshPanels();
  struct SCell {
    const char* panel;
    int texture;
    float x, y, w, h;
  };
  std::vector<SCell> cells;
  auto collect = [&cells](const char* panel, int texture, const std::vector<CI3DFigure*>& figures, float w, float h) {
    // The offsets are fractions of a texture 256 wide. The vertical one marks the far edge of the
    // cell, so the height is taken off to get the near one.
    for (const CI3DFigure* f : figures)
      cells.push_back({panel, texture, f->m_TextureOffset[0] * 256, f->m_TextureOffset[1] * 256 - h, w, h});
  };
  ASSERT_EQ(mission->GetSpells()->m_Figures.size(), 8u);
  ASSERT_EQ(mission->GetWeapons()->m_Figures.size(), 4u);
  ASSERT_EQ(mission->GetItems()->m_Figures.size(), 8u);
  ASSERT_EQ(mission->GetSkills()->m_Figures.size(), 2u);
  collect("spells", 1, mission->GetSpells()->m_Figures, 64, 64);
  collect("skills", 1, mission->GetSkills()->m_Figures, 64, 64);
  collect("weapons", 0, mission->GetWeapons()->m_Figures, 42, 128);
  collect("items", 0, mission->GetItems()->m_Figures, 64, 64);
  CUnit& shown = heroA;
  for (uint8_t k = 0; k < 6; ++k) shown.m_Effects.push_back({});
  CI3DObjectInfo& info = *mission->GetInfo();
  info.SetUnit(&heroA);
  info.m_Page = 3;
  info.m_SlideProgress = 0;
  info.Draw();
  std::vector<CI3DFigure*> icons;
  // These figures are the places of the effect icons. Hidden ones are left out, since they draw
  // nothing and may hold old offsets.
  for (size_t i = 26; i < 32; ++i)
    if (info.m_Figures[i]->m_Visible) icons.push_back(info.m_Figures[i]);
  collect("effect icons", 1, icons, 64, 64);
  for (size_t a = 0; a < cells.size(); ++a) {
    const SCell& c = cells[a];
    EXPECT_TRUE(c.x >= 0 && c.y >= 0 && c.x + c.w <= 256 && c.y + c.h <= 256) << c.panel;
    for (size_t b = a + 1; b < cells.size(); ++b) {
      const SCell& d = cells[b];
      if (c.texture != d.texture) continue;
      // Two cells are apart when one ends before the other begins on either axis. Touching edges
      // are fine, as the full texture requires.
      const bool apart = c.x + c.w <= d.x || d.x + d.w <= c.x || c.y + c.h <= d.y || d.y + d.h <= c.y;
      EXPECT_TRUE(apart) << c.panel << " " << a << " and " << d.panel << " " << b;
    }
  }
  // The items belong to the pointers of this test and go with them. The hero, the world's list
  // and, through the last refresh, the panels must let go of them first.
  for (size_t i = 0; i < 8; ++i) heroA.spells[i] = nullptr;
  for (size_t i = 0; i < 4; ++i) heroA.weapons[i] = heroA.quickItems[i] = nullptr;
  world.items.clear();
  shown.m_Effects.clear();
  mission->RefreshPanels();
}

TEST_F(MissionScreenTest, TheInformationPanelShowsManaOnlyForThePartyAndHidesAClosedPanelsUnit) {
  soundHost.texts.texts["string infounit_0"] = "HP";
  heroA.m_Stats.hitPoints = 30;
  heroA.m_Stats.maxHitPoints = 60;
  heroA.m_Stats.mana = 7;
  heroA.m_Stats.maxMana = 10;
  // The beast gets the same mana as the hero, so the line that is left out for it cannot be
  // explained by an empty value.
  beast.m_Stats = heroA.m_Stats;
  // Hit points below zero are shown as 0, and at 0 the bar is hidden altogether rather than drawn
  // with no length.
  beast.m_Stats.hitPoints = -4;
  CI3DObjectInfo& info = *mission->GetInfo();
  info.m_SlideProgress = 0;
  info.m_Page = 0;
  auto texts = [&info] {
    std::vector<CString> out;
    for (const CI3DObjectInfo::SLine& l : info.m_Lines) out.push_back(l.text);
    return out;
  };
  info.SetUnit(&heroA);
  info.Draw();
  EXPECT_EQ(texts(), (std::vector<CString>{mission->GetUnitDisplayName(&heroA), "30", "7"}));
  EXPECT_TRUE(info.m_Figures[10]->m_Visible && info.m_Figures[12]->m_Visible) << "both bars";
  info.SetHoverUnit(&beast);
  info.Draw();
  EXPECT_EQ(texts(), (std::vector<CString>{mission->GetUnitDisplayName(&beast), "0"})) << "a stranger: no mana";
  EXPECT_FALSE(info.m_Figures[10]->m_Visible) << "no hit points: no bar";
  info.m_Page = 2;
  // With no unit under the pointer the panel returns to the unit given by SetUnit, the hero.
  info.SetHoverUnit(nullptr);
  info.Draw();
  ASSERT_GE(info.m_Lines.size(), 2u);
  EXPECT_EQ(info.m_Lines[1].text, "HP 30/60");
  // 0 is fully open and 1 fully closed. A closed panel must build no lines, though its unit is
  // still set.
  info.m_SlideProgress = 1;
  info.Draw();
  EXPECT_TRUE(info.m_Lines.empty()) << "closed: no unit";
}

// The statistics page of the information panel, line by line, for a
// stranger with a client half: its sight at the world's darkness, the attack
// its half reports, its resistances and, for a caster, the caster line.
TEST_F(MissionScreenTest, TheStatisticsPageShowsSightAttackResistancesAndTheCasterLine) {
  for (int n = 0; n <= 16; ++n) soundHost.texts.texts["string infounit_" + std::to_string(n)] = "U" + std::to_string(n);
  soundHost.texts.texts["string dmg_0"] = "Cutting";
  soundHost.texts.texts["string dmg_2"] = "Crushing";
  soundHost.texts.texts["string dmg_3"] = "Fire";
  soundHost.texts.texts["string move_1"] = "walking";
  g_unitDatabase.Clear();
  // A whole share in damage type 2 makes the attack line name "dmg_2", so the text for "Crushing"
  // has to appear there.
  g_unitDatabase.kinds.emplace_back().damageShare[2] = 1;
  SUnitPrototype& prototype = g_unitDatabase.prototypes.emplace_back();
  prototype.kindIndex = 0;
  prototype.spellList = {"fire"};
  CUnitClientSpecific half;  // outlives the units that hold it
  CUnit named;
  MakeUnit(named, 1000000123, 1);
  world.known.push_back(&named);
  // Both units get the same numbers. What differs on their pages comes from the client half of the
  // one and the body parts of the other.
  for (CUnit* u : {&beast, &named}) {
    u->SetUserWord(0);
    u->m_Stats.hitPoints = 30;
    u->m_Stats.maxHitPoints = 60;
    // Half of the sight is lost in full darkness, and the night is at 0.5, so a quarter goes: 20
    // becomes 15.
    u->info.senseA[0] = 20;  // sight range
    u->info.senseA[1] = 50;  // half of it at night
    u->info.naturalAttack[0] = 8;
    u->info.naturalAttack[1] = 6;
    // The damage runs from the minimum to the minimum plus the range, 2 to 2 + 3, shown as "2-5".
    u->info.naturalDamageMin = 2;
    u->info.naturalDamageRange = 3;
    u->info.rate = 4;
    u->m_Stats.armour[3] = 2;  // stronger against fire than the base
  }
  beast.SetHalf(&half);
  world.night = 0.5f;
  CI3DObjectInfo& info = *mission->GetInfo();
  info.m_SlideProgress = 0;
  info.m_Page = 2;
  auto lines = [&info](CUnit* unit) {
    info.SetHoverUnit(unit);
    info.Draw();
    std::vector<CString> out;
    for (size_t i = 1; i < info.m_Lines.size(); ++i) out.push_back(info.m_Lines[i].text);
    return out;
  };
  const std::vector<CString> stranger = {"U0 30/60",        "U1 0/0", "U2 0.0 walking", "U6 15U13", "U3 8", "U4 6",
                                         "U9 2-5 Crushing", "U15 4",  "U10 0",          "U11 Fire", "U5"};
  std::vector<CString> shown = lines(&beast);
  // The beast belongs to the fixture and outlives the local half, so it has to let go of it here.
  // The cast picks one of the SetHalf overloads, since a bare null would fit more than one.
  beast.SetHalf(static_cast<CUnitSpecific*>(nullptr));
  // One line more than the list is required, so that the line read after the loop is sure to
  // exist.
  ASSERT_GE(shown.size(), stranger.size() + 1);
  for (size_t i = 0; i < stranger.size(); ++i) EXPECT_EQ(shown[i], stranger[i]) << i;
  EXPECT_EQ(shown[stranger.size()].substr(0, 4), "U16 ") << "the consider line closes a stranger's page";
  // Without a half there is no attack to show; a named unit's resistances
  // add its intact body parts' armour, weighed by their kinds.
  named.info.parts[0] = {0, 0, 0, {10, 0, 0, 0, 0, 0, 0}, 3, 5, 5};  // a head, armoured against cutting
  named.info.parts[1] = {1, 0, 0, {40, 0, 0, 0, 0, 0, 0}, 1, 5, 5};  // a crippled body counts for nothing
  shown = lines(&named);
  ASSERT_GE(shown.size(), 8u);
  // The three attack lines U3, U4 and U9 are gone, so U15 moves up from index 7 to 4.
  EXPECT_EQ(shown[4], "U15 4") << "no attack lines";
  EXPECT_EQ(shown[5], "U10 0");
  EXPECT_EQ(shown[6], "U11 Cutting, Fire") << "cutting from the head, fire from the block";
  info.SetHoverUnit(nullptr);
  // The named unit is local, so the world's list drops it before it is destroyed.
  world.known.pop_back();
  g_unitDatabase.Clear();
}

TEST_F(MissionScreenTest, AFacesHeadAndPictureComeFromTheKindsModelAndThePrototypesNumbers) {
  g_unitDatabase.Clear();
  SUnitKind& kind = g_unitDatabase.kinds.emplace_back();
  kind.name = "human";
  kind.figureName = "unhuma";
  SUnitPrototype& prototype = g_unitDatabase.prototypes.emplace_back();
  prototype.kindIndex = 0;
  prototype.hairNumber = 2;
  prototype.skinNumber = 7;
  heroA.SetUserWord(0);
  CString head, picture;
  // The head name ends in 3 because the hair number 2 is counted from zero, and 0.9 gives "fa".
  // The picture takes the skin number as two digits, 07.
  CI3DObjectFaces::FaceNamesOf(heroA, 0.9f, head, picture);
  EXPECT_EQ(head, "infaunhumafa3face");
  EXPECT_EQ(picture, "facem07");
  mission->GetFaces()->Rebuild(true);
  ASSERT_FALSE(mission->GetFaces()->m_Faces.empty());
  EXPECT_EQ(mission->GetFaces()->m_Faces[0].picture, "facem07");
  // The unit's word is taken off the prototype before the tables are emptied, so the hero does not
  // go on naming an entry that no longer exists.
  heroA.SetUserWord(-1);
  g_unitDatabase.Clear();
}

}  // namespace
