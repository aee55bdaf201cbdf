/*
 * Shows the game servers known to the chat client beside a row for hosting one's own game, and
 * starts hosting or joining from the selected row. Update asks the client for news every half
 * second, RefreshServerList turns its answers into m_Rows, and DrawTable repaints the list and the
 * details from them. Row 0 is the host row; the selection is also kept as a network address, so
 * that it survives the rebuilding of the rows. While m_AddressMode is set, the address box takes
 * over: Update stands still, and the list's clicks and keys are ignored. The address book is read
 * after joining the network and must be written before the network is closed.
 */
#include "screens/ConnectionScreen.h"

#include <algorithm>
#include <cstdio>

#include "foundation/CheckedFloat.h"
#include "foundation/Isaac.h"
#include "foundation/MemorySave.h"
#include "foundation/StringUtils.h"
#include "foundation/TagStream.h"
#include "interface/I3DEditBox.h"
#include "interface/I3DFigure.h"
#include "interface/I3DScreenModel.h"
#include "interface/I3DScrollBar.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/SessionObjects.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Time.h"
#include "render/Figure.h"
#include "screens/HeroSelection.h"
#include "screens/MessageBox.h"
#include "world/GameSession.h"

namespace {

constexpr int32_t kTextureFormat = 3;
constexpr float kScale = 100.0f;
constexpr uint32_t kCaretColour = 3257343;
constexpr int32_t kBoxResultBase = 0x10000;
constexpr int kFirstTip = 40600;
constexpr float kRefreshPeriod = 0.5f;
constexpr const char* kOkSound = "buttons\\messbox\\ok.wav";
constexpr const char* kCancelSound = "buttons\\messbox\\cancel.wav";
constexpr const char* kSelectSound = "buttons\\save\\select.wav";
// Moves a checked box's texture onto the checked picture beside the plain one.
constexpr float kCheckedOffset = -0.08984375f;
// Rows and check boxes repeat every 24 units, while their cells and boxes are 21 high, which
// leaves a gap of 3.
constexpr int kCheckBoxTop = 240, kLine = 24;
constexpr int kDefaultPort = 8888;
constexpr uint32_t kRowFormat = plat::kTextLeft | plat::kTextNoPrefix;
// Measured from the left edge of the table surface, which itself starts at 100 on the screen.
constexpr int kPlayersColumn = 142, kOstelColumn = 170, kPingColumn = 232;
constexpr int kDescriptionLines = 3;
// The ping shown for a server that has not answered, and the most shown.
constexpr int32_t kUnknownPing = 9999;
// The stone model: its depth and its turn about the x axis.
constexpr float kModelDepth = 8.0f;
// 1.2 quarter turns, about 1.885 radians or 108 degrees.
constexpr float kModelTurn = 1.2f * 3.14159265f / 2;

// Figure numbers of the layout.
enum : int { kSelectionBar = 4, kAddressFrame = 5, kAddressBackdrop = 6, kFirstCheckBox = 7 };

CString Text(const char* key) {
  CString text;
  FindInterfaceText(key, text);
  return text;
}

CString Number(int value) { return std::to_string(value); }

// A server that has not answered yet shows no number.
CString PingText(int32_t ping) { return ping >= kUnknownPing ? CString("?") : Number(ping); }

// A coloured rectangle without a texture.
void MakeFlat(CI3DFigure* figure, float depth, float left, float top, float right, float bottom, uint32_t colour) {
  // The texture coordinates can all be zero because the texture is removed next; the colour then
  // comes from the unlit diffuse value alone.
  figure->BuildQuad(depth, kScale, left, top, right, bottom, 0, 0, 0, 0);
  figure->m_pTexture = nullptr;
  figure->m_Flags |= CFigure::kUnlit;
  figure->m_UnlitDiffuse = colour;
}

// The two parts are joined as they are, so any separator must already be in one of them.
CString AddressBookPath() { return g_GameSession.GetWorkPath() + CI3DScreenConnection::kAddressBookFile; }

}  // namespace

CI3DScreenConnection::CI3DScreenConnection(CInterface3D* owner) : CI3DScreen(owner) {}

// Figures are reached by their number in m_Numbered and hotspots by the order in which they are
// added, so neither order may change without the code that uses the numbers. The figures must
// exist before ChooseOstel and DrawTable touch them, and the labels before DrawTable reads them.
void CI3DScreenConnection::CreateLayout() {
  m_LayoutRect = {0, 0, 800, 600};
  AddTexture("saveload", kTextureFormat);
  // The main menu's stone with only its multiplayer button, turned as on
  // the hero selection screen.
  CI3DScreenModel* model = AddModel();
  model->Create("unmoco2", "MainMenu00", "MainMenu00labels");
  model->SetScreenPosition(400, 350, kModelDepth);
  model->SetOrientation({1, 0, 0}, kModelTurn);
  model->SetVisible(false);
  model->ShowPart("but03", true);
  model->ShowPart("button03_multiplayer", true);

  // One slot for each figure number from 0 to 14. A slot may stay null, which is why each figure
  // is tested before it is built.
  m_Numbered.assign(15, nullptr);
  auto figure = [this](int number) -> CI3DFigure* {
    CI3DFigure* made = AddFigure(nullptr);
    m_Numbered[size_t(number)] = made;
    return made;
  };
  if (CI3DFigure* f = figure(0)) f->BuildQuad(3, kScale, 163, 526, 237, 574, 81, 2, 155, 50);
  if (CI3DFigure* f = figure(1)) f->BuildQuad(3, kScale, 563, 526, 637, 574, 160, 2, 234, 50);
  if (CI3DFigure* f = figure(2)) f->BuildQuad(10, kScale, 332, 532, 380, 568, 206, 147, 254, 183);
  if (CI3DFigure* f = figure(3)) f->BuildQuad(10, kScale, 420, 532, 468, 568, 206, 184, 254, 220);
  if (CI3DFigure* f = figure(kSelectionBar)) MakeFlat(f, 3, 108, 108, 370, 132, 0xC8A06800u);
  if (CI3DFigure* f = figure(kAddressFrame)) {
    f->BuildStrip(2, kScale, 275, 533, 525, 567, 5, 2, 254, 180, 249);
    f->m_Visible = 0;
  }
  if (CI3DFigure* f = figure(kAddressBackdrop)) {
    MakeFlat(f, 5, 280, 538, 520, 563, 0xC8000000u);
    f->m_Visible = 0;
  }
  for (int i = 0; i < 4; ++i) {
    // The boxes start at 240, 264, 288 and 312. Their hotspots below use the same sum, and
    // DrawTable puts the names at the same heights.
    const float y = float(kCheckBoxTop + kLine * i);
    if (CI3DFigure* f = figure(kFirstCheckBox + i)) f->BuildQuad(4, kScale, 450, y, 471, y + 21, 209, 55, 230, 76);
  }
  if (CI3DFigure* f = figure(11)) f->BuildStrip(2, kScale, 95, 95, 395, 505, 5, 2, 254, 180, 249);
  if (CI3DFigure* f = figure(12)) f->BuildStrip(2, kScale, 405, 95, 705, 505, 5, 2, 254, 180, 249);
  if (CI3DFigure* f = figure(13)) MakeFlat(f, 5, 100, 100, 390, 500, 0xA0000000u);
  if (CI3DFigure* f = figure(14)) MakeFlat(f, 5, 410, 100, 700, 500, 0xA0000000u);

  // Hotspots 0 to 3 are the buttons in the order OnLButtonDown expects: connect or host, back,
  // open the address box, remove an address.
  AddHotspot()->SetRect(163, 526, 237, 574);
  AddHotspot()->SetRect(563, 526, 637, 574);
  AddHotspot()->SetRect(332, 532, 380, 568);
  AddHotspot()->SetRect(420, 532, 468, 568);
  for (int i = 0; i < 4; ++i) m_Hotspots[size_t(i)]->SetTooltipById(kFirstTip + i);
  for (int i = 0; i < 4; ++i) AddHotspot()->SetRect(450, kCheckBoxTop + kLine * i, 471, kCheckBoxTop + kLine * i + 21);
  // Hotspot i covers the i-th row on screen, not the i-th server; the click handlers add
  // m_FirstRow to get the entry.
  for (int i = 0; i < kRowsShown; ++i) AddHotspot()->SetRect(108, 108 + kLine * i, 370, 132 + kLine * i);

  for (int i = 0; i < 4; ++i) m_OstelNames[size_t(i)] = Text(("lmp_ostel_name_" + Number(i)).c_str());
  // Needs the check box figures made above, since it marks the choice by shifting their textures.
  ChooseOstel(0);

  m_pTable = AddSurface(
      new CI3DSurface(m_pOwner, SI3DRect{100, 100, 700, 500}, CI3DSurface::kColorKey | CI3DSurface::kVisible));
  m_pRowBar = new CI3DScrollBar(m_pOwner, 108, 108, 384, 492, 3, 0, 1);
  AddChild(m_pRowBar);
  m_pLimitBar = new CI3DHScrollBar(m_pOwner, 450, 196, 650, 206, 3, 5, 1);
  AddChild(m_pLimitBar);
  // The bar counts from 0 and the limit from 1, so position 5 goes with the limit of 6 set next;
  // Update makes the same conversion.
  m_pLimitBar->SetPosition(5);
  m_PlayerLimit = 6;

  m_pNameBox = new CI3DEditBox(m_pOwner, 450, 144, 650, 160);
  AddChild(m_pNameBox);
  m_pNameBox->SetLayout(CI3DEditBox::kDigits | CI3DEditBox::kLetters, false, 1, 10, kServerColour, kCaretColour);
  CString heroName;
  const CParty& heroes = g_GameSession.NetworkHeroParty();
  if (!heroes.m_Personages.empty()) heroName = heroes.m_Personages.front().displayName;
  // The proposed server name is the first hero's base name, cut to its first 10 characters; a
  // shorter name is kept whole.
  heroName = HeroNameBase(heroName).substr(0, 10);
  m_pNameBox->SetText(heroName.c_str());
  // Starts hidden; DrawTable shows and activates the box whenever the host row is selected and the
  // address box is closed.
  m_pNameBox->SetVisible(0, true);
  m_pNameBox->SetActive(false);

  for (int i = 0; i < 9; ++i) m_Labels[size_t(i)] = Text(("lmp_connection_" + Number(i)).c_str());
  m_pAddressBox = new CI3DEditBox(m_pOwner, 285, 542, 515, 558);
  AddChild(m_pAddressBox);
  m_pAddressBox->SetLayout(CI3DEditBox::kAllClasses, false, 1, 30, kServerColour, kCaretColour);
  m_pAddressBox->SetText("");
  m_pAddressBox->SetVisible(0, true);
  m_pAddressBox->SetActive(false);

  // Comes before the address book is loaded, because LoadAddressBook returns at once when there is
  // no chat client.
  g_GameSession.JoinGame();
  LoadAddressBook();

  m_AddressMode = m_WasConnecting = 0;
  m_SelectedRow = 0;
  // An empty address together with row 0 makes the host row the first selection.
  m_SelectedAddress = SNetAddress{};
  RefreshServerList();
  DrawTable();
  m_RefreshTimer = 0;

  // Made without the visible flag and drawn just once; Update shows it while a connection is being
  // tried.
  m_pTitle = AddSurface(new CI3DSurface(m_pOwner, SI3DRect{0, 0, 300, 20}, CI3DSurface::kColorKey));
  m_pTitle->DrawText(m_Labels[8].c_str(), {0, 0, 300, 20}, 2, kServerColour, plat::kTextLeft, true);
}

void CI3DScreenConnection::Close() {
  DeleteFigures();
  DeleteSurfaces();
  // m_Numbered and the two surface pointers refer to objects just deleted, so they are dropped
  // with them. DrawTable and ChooseOstel test for the empty list, and DrawTable for the null
  // table.
  m_Numbered.clear();
  m_pTable = m_pTitle = nullptr;
}

// Reads back the layout SaveAddressBook writes: one block with tag 1 around the client's known
// servers. If that block is not found, the client's list is left as it was.
void CI3DScreenConnection::LoadAddressBook() {
  if (!g_pChatClient) return;
  std::vector<uint8_t> bytes;
  // A missing or unreadable book leaves the address book empty.
  if (!plat::ReadWholeFile(AddressBookPath(), bytes, CMemorySave::kMaxBlockSize * 100)) return;
  CMemorySave source;
  source.Write(bytes.data(), uint32_t(bytes.size()));
  // Writing left the position at the end; the stream has to read from the first byte.
  source.Seek(0);
  CTagStream stream;
  stream.Open(source, true);
  if (stream.BeginBlock(1)) {
    g_pChatClient->SerializeKnownServers(stream);
    stream.EndBlock();
    int32_t index = g_pChatClient->m_KnownIndex;
    // A book with index 0 gets a fresh one, a random number mixed with the tick count.
    if (index == 0) index = int32_t(IsaacNext(g_IsaacState) ^ plat::GetTickMs());
    // The book's servers are listed at once, with the descriptions it kept.
    g_pChatClient->SetKnownServers(g_pChatClient->m_KnownServers, index);
  }
  stream.Close();
}

// Must keep the same block tag and contents as LoadAddressBook. The servers come from the chat
// client, so without one nothing is written and the file on disk stays.
void CI3DScreenConnection::SaveAddressBook() {
  if (!g_pChatClient) return;
  CMemorySave block;
  CTagStream stream;
  stream.Open(block, false);
  stream.BeginBlock(1);
  g_pChatClient->SerializeKnownServers(stream);
  stream.EndBlock();
  // The stream is closed before the buffer and its size are taken for the file.
  stream.Close(block);
  // Written beside the old book and swapped in: a failed write keeps it.
  plat::WriteWholeFile(AddressBookPath(), block.GetBuffer(), block.GetSize());
}

// Rebuilds m_Rows from nothing, so row numbers and references into m_Rows do not outlive a call.
// Without a chat client only the host row remains.
void CI3DScreenConnection::RefreshServerList() {
  m_Rows.clear();
  if (g_pChatClient) {
    // The client's list ends at the first null entry.
    for (int i = 0; CCSServerInfo* info = g_pChatClient->GetServerInfoAt(i); ++i) {
      SServerListEntry row;
      // An entry of another type keeps the row's default texts and numbers but still gets its
      // ping, address and marks.
      if (auto* chat = dynamic_cast<CChatServerInfo*>(info)) {
        // A peer's texts: drawn on one line each, so no line feed or other
        // control byte may reach the drawing.
        row.name = WithoutControlBytes(chat->m_ServerName);
        row.description = WithoutControlBytes(chat->m_QuestText);
        row.players = chat->m_Players;
        row.maximum = chat->m_MaxPlayers;
        row.ostel = chat->m_Scenario;
      }
      // The unknown ping (9.999 s, not exact in a float) stays the unknown one.
      row.ping = info->m_Ping >= CCSServerInfo::kUnknownPing
                     ? kUnknownPing
                     : CheckedFloatToInt(double(info->m_Ping) * 1000.0, 0, kUnknownPing, kUnknownPing);
      row.address = info->m_Address;
      row.wrongProtocol = info->m_RevisionDiffers != 0;
      // Marks servers that are in the address book; this decides the row's colour and whether
      // RemoveAddress accepts it.
      row.listed = g_pChatClient->IsKnownServer(info->m_Address);
      m_Rows.push_back(row);
    }
  }
  std::sort(m_Rows.begin(), m_Rows.end(),
            [](const SServerListEntry& a, const SServerListEntry& b) { return a.listed < b.listed; });
  SServerListEntry host;
  host.name = host.description = "??";
  host.ping = kUnknownPing;
  m_Rows.insert(m_Rows.begin(), host);

  // The old row number means nothing after a rebuild, so the selected server is looked up by
  // address. If it has gone, the selection falls back to the host row and the stored address is
  // cleared.
  m_SelectedRow = 0;
  for (size_t i = 1; i < m_Rows.size(); ++i)
    if (m_Rows[i].address == m_SelectedAddress) m_SelectedRow = int32_t(i);
  if (m_SelectedRow == 0) m_SelectedAddress = SNetAddress{};

  if (m_pRowBar) {
    if (m_Rows.size() < size_t(kRowsShown + 1)) {
      m_pRowBar->SetRange(0);
    } else {
      // The range is the number of rows that do not fit: with kRowsShown + 3 rows the bar runs
      // from 0 to 3.
      m_pRowBar->SetRange(int(m_Rows.size()) - kRowsShown);
      m_pRowBar->SetPosition(m_pRowBar->GetPosition());
    }
  }
  // The view goes back to the top here; Update sets it from the bar again when the bar reports a
  // changed position.
  m_FirstRow = 0;
}

// Repaints everything from the current state and also decides which controls show, so call it
// after any change to the rows, the selection, the limit or the address mode. Each text is also
// recorded with its cell in m_Drawn.
void CI3DScreenConnection::DrawTable() {
  const bool hosting = HostRowSelected() && !m_AddressMode;
  if (m_pLimitBar) m_pLimitBar->SetVisible(hosting, true);
  if (m_pNameBox) {
    m_pNameBox->SetVisible(hosting, true);
    m_pNameBox->SetActive(hosting);
  }
  if (m_pTable) m_pTable->Clear();
  // Hidden first and shown again in the loop, so no bar remains when the selected row is scrolled
  // out of view.
  if (CI3DFigure* bar = m_Numbered.empty() ? nullptr : m_Numbered[kSelectionBar]) bar->m_Visible = 0;

  m_Drawn.clear();
  // Every text is clipped to its own cell.
  auto draw = [this](const CString& text, int left, int top, int right, uint32_t colour, uint32_t format) {
    const SI3DRect cell{left, top, right, top + 21};
    m_Drawn.push_back({text, cell});
    if (m_pTable) m_pTable->DrawText(text.c_str(), cell, 1, colour, format | plat::kTextSingleLine, true);
  };
  for (int k = 0; k < kRowsShown && m_FirstRow + k < int(m_Rows.size()); ++k) {
    // With m_FirstRow 4, the third row on screen (k = 2) shows entry 6 at height 11 + 48 = 59.
    const int index = m_FirstRow + k;
    const SServerListEntry& row = m_Rows[size_t(index)];
    const int top = 11 + kLine * k;
    if (index == m_SelectedRow && !m_AddressMode && !m_Numbered.empty() && m_Numbered[kSelectionBar]) {
      m_Numbered[kSelectionBar]->m_Visible = 1;
      // The position is the bar's centre: it was built from 108 to 370 and from 108 to 132, which
      // gives 239 and 120 for the first row.
      m_Numbered[kSelectionBar]->SetScreenPosition(239, float(120 + kLine * k), 3);
    }
    if (index == 0) {
      // Shows what is in the name box at this moment, which is why Update redraws after each edit.
      draw(m_Labels[7] + " " + (m_pNameBox ? m_pNameBox->m_Text : CString()), 12, top, 265, kServerColour, kRowFormat);
      continue;
    }
    const uint32_t colour =
        (m_AddressMode || row.wrongProtocol) ? kGreyColour : (row.listed ? kListedColour : kServerColour);
    // Each column ends where the next begins (the text itself reaches 2
    // units further), so that a long name cannot run under the others.
    draw(row.name, 12, top, kPlayersColumn - 4, colour, kRowFormat);
    draw(Number(row.players) + "/" + Number(row.maximum), kPlayersColumn, top, kOstelColumn - 4, colour,
         plat::kTextLeft);
    // The number comes from the server, so it is checked against the four names before it is used
    // as an index.
    draw(row.ostel >= 0 && row.ostel < 4 ? m_OstelNames[size_t(row.ostel)] : CString("?"), kOstelColumn, top,
         kPingColumn - 4, colour, plat::kTextLeft);
    draw(PingText(row.ping), kPingColumn, top, 265, colour, plat::kTextRight);
  }

  for (int i = 0; i < 4; ++i)
    if (!m_Numbered.empty() && m_Numbered[size_t(kFirstCheckBox + i)])
      m_Numbered[size_t(kFirstCheckBox + i)]->m_Visible = 0;
  // The check boxes were hidden just above, so leaving here gives an empty right half while the
  // address box is open.
  if (m_SelectedRow < 0 || m_SelectedRow >= int(m_Rows.size()) || m_AddressMode) return;

  int y = 20;
  auto line = [&](const CString& text, int left = 340) {
    draw(text, left, y, 590, kServerColour, plat::kTextLeft);
    y += kLine;
  };
  // These lines must match the controls laid over them. From 20 in steps of 24, the first blank
  // line falls at 44 (144 on screen, the name box), the second at 92 (the limit bar at 196), and
  // the four names start at 140, which is 240 on screen, level with the check boxes.
  if (HostRowSelected()) {
    for (int i = 0; i < 4; ++i)
      if (!m_Numbered.empty() && m_Numbered[size_t(kFirstCheckBox + i)])
        m_Numbered[size_t(kFirstCheckBox + i)]->m_Visible = 1;
    line(m_Labels[0]);
    line("");
    line(m_Labels[2] + " " + Number(m_PlayerLimit));
    line("");
    line(m_Labels[3]);
    for (const CString& name : m_OstelNames) line(name, 380);
    return;
  }
  const SServerListEntry& row = m_Rows[size_t(m_SelectedRow)];
  line(m_Labels[0] + " " + row.name);
  line(m_Labels[1] + " " + Number(row.players) + " / " + Number(row.maximum));
  line(row.ostel >= 0 && row.ostel < 4 ? m_Labels[3] + " " + m_OstelNames[size_t(row.ostel)] : m_Labels[3] + " ?");
  // The description's block is drawn one line's box at a time, at most three
  // lines, and the lines below move down only by those drawn: a long one
  // cannot push the address and the ping out of the panel.
  const CString description = m_Labels[4] + " " + row.description;
  // Stands for the height of one line when there is no table to draw on.
  int lines = 1;
  if (m_pTable)
    lines = m_pTable->DrawTextBlock(description.c_str(), {340, y, 590, y + kLine}, kDescriptionLines, 1, kServerColour,
                                    plat::kTextLeft | plat::kTextSingleLine, true);
  // DrawTextBlock bypasses the draw helper, so this text is recorded by hand. The count is held
  // between 1 and 3, so the address below moves down by 24 to 72 units.
  m_Drawn.push_back({description, {340, y, 590, y + kLine * std::clamp(lines, 1, kDescriptionLines)}});
  y += kLine * std::clamp(lines, 1, kDescriptionLines);
  line(m_Labels[5] + " " + AddressToString(row.address));
  line(m_Labels[6] + " " + PingText(row.ping));
}

// Returns before anything else while the address box is open, so the list, the timer and the base
// update all pause until it closes.
void CI3DScreenConnection::Update() {
  if (m_AddressMode) return;
  const bool connecting = g_pChatClient && g_pChatClient->m_State == CCSClient::kConnecting;
  if (connecting) {
    if (m_pTitle) m_pTitle->SetVisible(true, false);
    // Remembers the attempt, so that the first update after it ends can tell a failed connection
    // from none at all.
    m_WasConnecting = 1;
  } else {
    if (m_pTitle) m_pTitle->SetVisible(false, false);
    if (m_WasConnecting) {
      // The attempt ended and the game did not move on: say why.
      m_WasConnecting = 0;
      // Reasons 1 and 2 have messages of their own; any other value, or a missing client, gives
      // the general one.
      const int32_t reason = g_pChatClient ? g_pChatClient->m_RejectReason : 0;
      PushError(reason == 1 ? "lmp_server_full" : reason == 2 ? "lmp_you_are_banned" : "lmp_cannot_connect");
      return;
    }
  }

  CI3DScreen::Update();
  m_RefreshTimer += GetTimeSeconds();
  // One refresh is made however long the frame was, and the remainder is kept: a timer at 1.2 goes
  // to 0.7 and then 0.2.
  if (m_RefreshTimer > kRefreshPeriod) {
    while (m_RefreshTimer > kRefreshPeriod) m_RefreshTimer -= kRefreshPeriod;
    // Asked first, so that the rows are built from the client's latest state.
    if (g_pChatClient) g_pChatClient->RefreshServers();
    RefreshServerList();
    DrawTable();
  }

  // The three controls below share this flag, so several changes in one frame cost one more
  // repaint.
  bool redraw = false;
  int position = 0;
  if (m_pRowBar && m_pRowBar->GetChangedPosition(position)) {
    m_FirstRow = position;
    redraw = true;
  }
  if (m_pLimitBar && m_pLimitBar->GetChangedPosition(position)) {
    // Position 2 means a limit of 3 players.
    m_PlayerLimit = position + 1;
    redraw = true;
  }
  if (m_pNameBox && m_pNameBox->m_Changed) {
    // Cleared here, or the table would be repainted on every update after the first edit.
    m_pNameBox->m_Changed = 0;
    redraw = true;
  }
  if (redraw) DrawTable();
}

// The key names the caption, and the key with "_msg" added names the body: "lmp_server_full" goes
// with "lmp_server_full_msg".
void CI3DScreenConnection::PushError(const char* key) {
  const CString body = CString(key) + "_msg";
  auto* box = new CI3DScreenMessageBox(m_pOwner, key, body.c_str(), kBoxResultBase, CI3DScreenMessageBox::kOkButton,
                                       plat::kTextCenter);
  m_pOwner->PushScreen(box, true, true);
}

// The four boxes work as one choice: marking one resets the texture of the others. The choice is
// stored even when the figures do not exist.
void CI3DScreenConnection::ChooseOstel(int ostel) {
  m_Ostel = ostel;
  for (int i = 0; i < 4; ++i)
    if (m_Numbered.size() > size_t(kFirstCheckBox + i) && m_Numbered[size_t(kFirstCheckBox + i)])
      m_Numbered[size_t(kFirstCheckBox + i)]->m_TextureOffset[0] = i == ostel ? kCheckedOffset : 0.0f;
}

// Saving takes the servers from the chat client, so it has to come before the network is closed.
// The button saves the book; the Escape key leaves without doing so.
void CI3DScreenConnection::Back(bool saveBook) {
  PlayInterfaceSound(kCancelSound, false);
  if (saveBook) SaveAddressBook();
  g_GameSession.CloseNetwork();
  m_pOwner->RequestPop(kBackResult);
}

void CI3DScreenConnection::OnLButtonDown(uint32_t keys, int x, int y) {
  if (!m_AddressMode) {
    const int spot = HotspotAt(x, y);
    if (spot == 0) {
      ConnectOrHost();
    } else if (spot == 1) {
      Back(true);
    } else if (spot == 2) {
      OpenAddressBox();
    } else if (spot == 3) {
      RemoveAddress();
    } else if (spot >= 4 && spot < 8) {
      // The boxes are hidden for a server row, but their hotspots remain, so the click is ignored
      // there.
      if (HostRowSelected()) ChooseOstel(spot - 4);
    } else if (spot >= kFirstRowHotspot) {
      // A click below the last entry gives a row past the end and does nothing.
      const int row = m_FirstRow + spot - kFirstRowHotspot;
      if (row < int(m_Rows.size())) {
        m_SelectedRow = row;
        // Kept with the row number, so that the next RefreshServerList can find the server again.
        m_SelectedAddress = m_Rows[size_t(row)].address;
        PlayInterfaceSound(kSelectSound, false);
        DrawTable();
      }
    }
  }
  CI3DScreen::OnLButtonDown(keys, x, y);
}

// Selects the row and acts on it at once; on the host row this starts a game.
void CI3DScreenConnection::OnLButtonDblClk(uint32_t keys, int x, int y) {
  if (!m_AddressMode) {
    const int spot = HotspotAt(x, y);
    const int row = m_FirstRow + spot - kFirstRowHotspot;
    if (spot >= kFirstRowHotspot && row < int(m_Rows.size())) {
      m_SelectedRow = row;
      m_SelectedAddress = m_Rows[size_t(row)].address;
      ConnectOrHost();
    }
  }
  CI3DScreen::OnLButtonDblClk(keys, x, y);
}

// Used by the button, the double click and the Enter key. The host row starts a server with the
// chosen name, limit and ostel; another row only begins a connection, whose outcome Update
// watches.
void CI3DScreenConnection::ConnectOrHost() {
  PlayInterfaceSound(kOkSound, false);
  if (m_SelectedRow < 0 || m_SelectedRow >= int(m_Rows.size())) return;
  if (HostRowSelected()) {
    const CString name = m_pNameBox && !m_pNameBox->m_Text.empty() ? m_pNameBox->m_Text : CString("?");
    // Written before hosting begins, while the present chat client can still supply the list.
    SaveAddressBook();
    g_GameSession.HostGame(name.c_str(), m_PlayerLimit, m_Ostel, "", 1, 0);
    // The server port is taken: the player learns that no game was made.
    if (!g_pChatServer) PushError("lmp_cannot_connect");
    return;
  }
  const SServerListEntry& row = m_Rows[size_t(m_SelectedRow)];
  // Refused before the client is asked, so no attempt begins and the selection stays.
  if (row.wrongProtocol) {
    PushError("lmp_wrong_protocol");
    return;
  }
  SaveAddressBook();
  if (!g_pChatClient) return;
  g_pChatClient->Connect(row.address, {});
  g_pChatClient->m_Scenario = row.ostel;
}

void CI3DScreenConnection::MoveSelection(int row) {
  // Steps past either end stop at the first or last row. The inner maximum keeps the upper bound
  // at 0 for an empty list, as std::clamp needs a range that is not reversed.
  m_SelectedRow = std::clamp(row, 0, std::max(int(m_Rows.size()) - 1, 0));
  m_SelectedAddress = m_Rows.empty() ? SNetAddress{} : m_Rows[size_t(m_SelectedRow)].address;
  // Scrolls just far enough: from first row 0, moving to row kRowsShown makes the first row 1,
  // which puts the selection at the bottom.
  if (m_SelectedRow >= m_FirstRow + kRowsShown) m_FirstRow = m_SelectedRow - (kRowsShown - 1);
  if (m_SelectedRow < m_FirstRow) m_FirstRow = m_SelectedRow;
  if (m_pRowBar) m_pRowBar->SetPosition(m_FirstRow);
  DrawTable();
}

// The mode is set before DrawTable runs, for that reads it to grey the rows and clear the right
// half. CloseAddressBox undoes each change made here.
void CI3DScreenConnection::OpenAddressBox() {
  m_AddressMode = 1;
  for (int i = 0; i < 4; ++i) {
    // Halves the first three colour components to dim the buttons, whose clicks are ignored in
    // this mode; the tooltips go as well.
    if (m_Numbered[size_t(i)]) std::fill(m_Numbered[size_t(i)]->m_Colour, m_Numbered[size_t(i)]->m_Colour + 3, 0.5f);
    m_Hotspots[size_t(i)]->SetTooltipById(0);
  }
  if (m_Numbered[kAddressFrame]) m_Numbered[kAddressFrame]->m_Visible = 1;
  if (m_Numbered[kAddressBackdrop]) m_Numbered[kAddressBackdrop]->m_Visible = 1;
  m_pNameBox->SetVisible(0, true);
  m_pNameBox->SetActive(false);
  m_pAddressBox->SetVisible(1, true);
  m_pAddressBox->SetActive(true);
  m_pAddressBox->SetText("");
  DrawTable();
}

void CI3DScreenConnection::CloseAddressBox() {
  m_AddressMode = 0;
  for (int i = 0; i < 4; ++i) {
    if (m_Numbered[size_t(i)]) std::fill(m_Numbered[size_t(i)]->m_Colour, m_Numbered[size_t(i)]->m_Colour + 3, 1.0f);
    m_Hotspots[size_t(i)]->SetTooltipById(kFirstTip + i);
  }
  if (m_Numbered[kAddressFrame]) m_Numbered[kAddressFrame]->m_Visible = 0;
  if (m_Numbered[kAddressBackdrop]) m_Numbered[kAddressBackdrop]->m_Visible = 0;
  m_pAddressBox->SetVisible(0, true);
  m_pAddressBox->SetActive(false);
  // Also brings back the name box if the host row is selected, so it is not shown by hand here.
  DrawTable();
}

// Acts on address book entries alone. The row stays on screen until the next refresh in Update
// rebuilds the list.
void CI3DScreenConnection::RemoveAddress() {
  if (HostRowSelected() || m_SelectedRow >= int(m_Rows.size()) || !g_pChatClient) return;
  const SServerListEntry& row = m_Rows[size_t(m_SelectedRow)];
  if (!row.listed) return;
  g_pChatClient->RemoveKnownServer(row.address);
  SaveAddressBook();
}

// Gives a state on one line, such as "rows 1 selected 0 address closed connecting 0; row 0 host ?
// limit 6 ostel 0". An empty server name becomes "-", so that the fields keep their places.
CString CI3DScreenConnection::DescribeForScript() {
  CString about = "rows " + Number(int(m_Rows.size())) + " selected " + Number(m_SelectedRow) + " address " +
                  (m_AddressMode ? "open " + (m_pAddressBox ? m_pAddressBox->m_Text : CString()) : CString("closed")) +
                  " connecting " + Number(m_WasConnecting);
  for (size_t i = 0; i < m_Rows.size(); ++i) {
    const SServerListEntry& row = m_Rows[i];
    about += "; row " + Number(int(i));
    if (i == 0) {
      about += " host " + (m_pNameBox && !m_pNameBox->m_Text.empty() ? m_pNameBox->m_Text : CString("?")) + " limit " +
               Number(m_PlayerLimit) + " ostel " + Number(m_Ostel);
      continue;
    }
    about += " " + (row.name.empty() ? CString("-") : row.name) + " " + Number(row.players) + "/" +
             Number(row.maximum) + " ostel " + Number(row.ostel) + " at " + AddressToString(row.address);
    if (row.listed) about += " listed";
    if (row.wrongProtocol) about += " other protocol";
  }
  return about;
}

// While the address box is open just Enter and Escape act here, and the return keeps them from
// also hosting or leaving the screen.
void CI3DScreenConnection::OnKeyDown(int key, int repeat, int flags) {
  CI3DScreen::OnKeyDown(key, repeat, flags);
  if (m_AddressMode) {
    if (key == 13) {
      SNetAddress address;
      // An address that does not parse is not added; the box closes all the same.
      if (g_pChatClient && ParseNetAddress(m_pAddressBox->m_Text, kDefaultPort, address))
        g_pChatClient->AddKnownServer(address);
      // The book is written even when the text gave no address.
      SaveAddressBook();
      CloseAddressBox();
      m_Handled = 1;
    } else if (key == 27) {
      CloseAddressBox();
      m_Handled = 1;
    }
    return;
  }
  // Windows key codes: 13 Enter, 27 Escape, 38 and 40 up and down, 33 and 34 page up and page
  // down.
  switch (key) {
    case 13: ConnectOrHost(); break;
    case 27: Back(false); break;
    case 38: MoveSelection(m_SelectedRow - 1); break;
    case 40: MoveSelection(m_SelectedRow + 1); break;
    case 33: MoveSelection(m_SelectedRow - kRowsShown); break;
    case 34: MoveSelection(m_SelectedRow + kRowsShown); break;
    // Leaves before m_Handled is set, so other keys keep whatever the base class decided.
    default: return;
  }
  if (key == 38 || key == 40 || key == 33 || key == 34) PlayInterfaceSound(kSelectSound, false);
  m_Handled = 1;
}
