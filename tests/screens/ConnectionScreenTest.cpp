// The connection screen over the in-memory network: the host row alone and
// selected, servers found on the network before those of the address book,
// the selection following its server's address, hosting and joining, the
// keys that move the selection, the address book kept in its file, and the
// boxes that say why a server cannot be joined.
#include <gtest/gtest.h>

#include <limits>

#include "interface/I3DEditBox.h"
#include "interface/I3DFigure.h"
#include "interface/I3DScrollBar.h"
#include "interface/I3DSurface.h"
#include "net/ChatServer.h"
#include "net/LinkStream.h"
#include "net/MemoryTransport.h"
#include "net/NetLog.h"
#include "net/SessionObjects.h"
#include "platform/Files.h"
#include "screens/ConnectionScreen.h"
#include "screens/MessageBox.h"
#include "tests/screens/SessionScreenFixture.h"

namespace {

class ConnectionScreenTest : public SessionScreenTest {
 protected:
  void SetUp() override {
    SessionScreenTest::SetUp();
    SetLinkTransportFactory(network.Factory());
    CCSSocket::OverrideBroadcastList(&noBroadcast);
    g_LinkServerPort = 0;
    g_pNetLog = &log;
    SetHostLookUp([](const std::string&, std::array<uint8_t, 4>&) { return false; });
    ASSERT_TRUE(plat::MakeFolder((g_GameSession.GetWorkPath() + "config").c_str()) ||
                plat::FolderExists((g_GameSession.GetWorkPath() + "config").c_str()));
  }
  void TearDown() override {
    plat::DeleteFile((g_GameSession.GetWorkPath() + CI3DScreenConnection::kAddressBookFile).c_str());
    SetHostLookUp(nullptr);
    CCSSocket::OverrideBroadcastList(nullptr);
    SetLinkTransportFactory({});
    g_LinkServerPort = kDefaultServerPort;
    g_pNetLog = nullptr;
    SessionScreenTest::TearDown();
  }

  CI3DScreenConnection* Open() {
    auto* screen = new CI3DScreenConnection(g_Interface3D);
    g_Interface3D->PushScreen(screen, false, false);
    return screen;
  }
  // A server as the chat client's discovery lists it.
  static void AddServer(const char* name, uint16_t port, bool wrongProtocol = false, int32_t ostel = 1) {
    auto* info = new CChatServerInfo;
    info->m_ServerName = name;
    info->m_QuestText = "a quest";
    info->m_Players = 2;
    info->m_MaxPlayers = 4;
    info->m_Scenario = ostel;
    info->m_Ping = 0.0456f;
    info->m_RevisionDiffers = wrongProtocol;
    info->m_Address = LoopbackAddress(port);
    g_pChatClient->m_ServerList.push_back(CObj<CCSServerInfo>(info));
  }
  static std::vector<CString> Names(const CI3DScreenConnection& screen) {
    std::vector<CString> names;
    for (const SServerListEntry& row : screen.m_Rows) names.push_back(row.name);
    return names;
  }
  static void Key(int key) { SessionScreenTest::Key(key, 0); }
  static void Type(const char* text) {
    for (const char* c = text; *c; ++c) g_Interface3D->OnChar(static_cast<unsigned char>(*c), 1, 0);
  }

  CMemoryNetwork network;
  std::ostringstream log;
  std::vector<SNetAddress> noBroadcast;
};

TEST_F(ConnectionScreenTest, FoundServersComeBeforeTheAddressBookAndTheSelectionFollowsItsAddress) {
  g_GameSession.NetworkHeroParty().m_Personages.resize(1);
  g_GameSession.NetworkHeroParty().m_Personages[0].displayName = "Aldericonius|of the hills";
  CI3DScreenConnection* screen = Open();
  ASSERT_NE(g_pChatClient, nullptr) << "the screen makes its chat client";
  ASSERT_EQ(screen->m_Rows.size(), 1u) << "no server: the host row alone";
  EXPECT_EQ(screen->m_SelectedRow, 0);
  EXPECT_EQ(screen->m_pNameBox->m_Text, "Aldericoni") << "the hero's name before '|', ten characters";
  g_GameSession.NetworkHeroParty().m_Personages[0].displayName = "Aldo | the Red";
  g_Interface3D->RequestPop(0);
  Frame();
  screen = Open();
  EXPECT_EQ(screen->m_pNameBox->m_Text, "Aldo") << "a renamed hero's base, without the blank before '|'";
  ASSERT_EQ(screen->m_Hotspots.size(), 24u);
  EXPECT_EQ(screen->m_Hotspots[8]->m_Rect, (SI3DRect{108, 108, 370, 132}));
  EXPECT_EQ(screen->m_Hotspots[23]->m_Rect, (SI3DRect{108, 468, 370, 492}));

  g_pChatClient->AddKnownServer(LoopbackAddress(9001));
  g_pChatClient->m_ServerList.clear();
  AddServer("Listed", 9001);
  AddServer("Found", 9002);
  AddServer("Other", 9003);
  screen->RefreshServerList();
  ASSERT_EQ(screen->m_Rows.size(), 4u);
  EXPECT_EQ(screen->m_Rows[0].name, "??");
  EXPECT_EQ(screen->m_Rows[0].ping, 9999);
  EXPECT_EQ(screen->m_Rows.back().name, "Listed") << "servers of the address book come last";
  EXPECT_TRUE(screen->m_Rows.back().listed);
  EXPECT_EQ(screen->m_Rows[1].ping, 45) << "seconds x 1000, truncated";

  // A click on a row selects it; the selection keeps to its server through a
  // refresh that reorders the rows, and falls back to the host row once the
  // server has gone.
  g_Interface3D->OnLButtonDown(0, 200, 108 + 24 * 3 + 5);
  EXPECT_EQ(screen->m_SelectedRow, 3);
  EXPECT_EQ(screen->m_SelectedAddress, LoopbackAddress(9001));
  g_pChatClient->m_ServerList.reverse();
  screen->RefreshServerList();
  EXPECT_EQ(screen->m_Rows[size_t(screen->m_SelectedRow)].name, "Listed");
  g_pChatClient->m_ServerList.pop_back();  // "Listed"
  screen->RefreshServerList();
  EXPECT_EQ(screen->m_SelectedRow, 0);
  EXPECT_EQ(screen->m_SelectedAddress, SNetAddress{});
}

// What a peer's answer says is drawn within its cell: a name does not run
// under the other columns nor break onto the next row, a long description
// leaves the address and the ping in the panel, and a ping that is no number
// or far out of range shows as the unknown one.
TEST_F(ConnectionScreenTest, APeersTextsStayInTheirCellsAndItsPingInItsRange) {
  CI3DScreenConnection* screen = Open();
  AddServer("Aldric\nrow 0/0 zediv 1 with a name far too long for its column", 9001);
  auto* info = static_cast<CChatServerInfo*>(g_pChatClient->m_ServerList.back().Get());
  info->m_QuestText.clear();
  for (int i = 0; i < 60; ++i) info->m_QuestText += "word\r\n ";
  screen->RefreshServerList();
  ASSERT_EQ(screen->m_Rows.size(), 2u);
  EXPECT_EQ(screen->m_Rows[1].name.find_first_of("\r\n"), CString::npos);
  EXPECT_EQ(screen->m_Rows[1].description.find_first_of("\r\n"), CString::npos);
  screen->MoveSelection(1);
  screen->DrawTable();
  // The row's cells, left to right, each ending before the next begins.
  std::vector<SI3DRect> row;
  for (const auto& drawn : screen->m_Drawn)
    if (drawn.cell.top == 11 + 24 && drawn.cell.left < 300) row.push_back(drawn.cell);
  ASSERT_EQ(row.size(), 4u);
  for (size_t i = 0; i + 1 < row.size(); ++i) EXPECT_LE(row[i].right + 2, row[i + 1].left) << i;
  // The details: name, players, ostel, at most three lines of description,
  // address and ping, all within the table's 400 units.
  ASSERT_FALSE(screen->m_Drawn.empty());
  const auto& ping = screen->m_Drawn.back();
  EXPECT_EQ(ping.text.rfind(screen->m_Labels[6], 0), 0u);
  EXPECT_LE(ping.cell.bottom, 20 + 24 * 8);
  for (const auto& drawn : screen->m_Drawn) {
    EXPECT_LE(drawn.cell.bottom, 400) << drawn.text;
    EXPECT_LE(drawn.cell.right, 590) << drawn.text;
  }

  const struct {
    float ping;
    int32_t shown;
  } pings[] = {{std::numeric_limits<float>::quiet_NaN(), 9999},
               {std::numeric_limits<float>::infinity(), 9999},
               {-std::numeric_limits<float>::infinity(), 9999},
               {1e30f, 9999},
               {CCSServerInfo::kUnknownPing, 9999},
               {-0.5f, 0},
               {0.0456f, 45}};
  for (const auto& p : pings) {
    info->m_Ping = p.ping;
    screen->RefreshServerList();
    EXPECT_EQ(screen->m_Rows[1].ping, p.shown) << p.ping;
  }
}

TEST_F(ConnectionScreenTest, KeysMoveTheSelectionAndScrollItIntoView) {
  CI3DScreenConnection* screen = Open();
  for (uint16_t i = 0; i < 19; ++i) AddServer(("S" + std::to_string(i)).c_str(), uint16_t(9100 + i));
  screen->RefreshServerList();
  ASSERT_EQ(screen->m_Rows.size(), 20u);
  Key(34);  // page down
  EXPECT_EQ(screen->m_SelectedRow, 16);
  EXPECT_EQ(screen->m_FirstRow, 1) << "row 16 is the last of the sixteen shown";
  EXPECT_EQ(screen->m_SelectedAddress, screen->m_Rows[16].address);
  Key(34);
  EXPECT_EQ(screen->m_SelectedRow, 19) << "clamped to the last row";
  Key(33);
  Key(38);
  EXPECT_EQ(screen->m_SelectedRow, 2);
  EXPECT_EQ(screen->m_FirstRow, 2);
  Key(38);
  Key(38);
  Key(38);
  EXPECT_EQ(screen->m_SelectedRow, 0);
  EXPECT_EQ(screen->m_FirstRow, 0);

  // Escape goes back without a word to the network.
  Key(27);
  Frame();
  EXPECT_EQ(Top(), below);
  EXPECT_EQ(g_pChatClient, nullptr) << "the network is closed";
  EXPECT_TRUE(BelowGot(CI3DScreenConnection::kBackResult));
}

TEST_F(ConnectionScreenTest, TheHostRowHostsOnTheCheckedOstelAndAServerIsJoined) {
  CI3DScreenConnection* screen = Open();
  // The check boxes answer only while the host row is selected.
  g_Interface3D->OnLButtonDown(0, 460, 240 + 24 * 2 + 5);
  EXPECT_EQ(screen->m_Ostel, 2);
  EXPECT_FLOAT_EQ(screen->m_Numbered[9]->m_TextureOffset[0], -0.08984375f);
  EXPECT_FLOAT_EQ(screen->m_Numbered[7]->m_TextureOffset[0], 0.0f);

  AddServer("Joinable", 9201, false, 3);
  AddServer("Old", 9202, true);
  screen->RefreshServerList();
  g_Interface3D->OnLButtonDown(0, 200, 108 + 24 + 5);
  g_Interface3D->OnLButtonDown(0, 460, 240 + 5);
  EXPECT_EQ(screen->m_Ostel, 2) << "no ostel choice with a server selected";

  // A server of another protocol cannot be joined.
  const int old = screen->m_Rows[1].name == "Old" ? 1 : 2;
  screen->MoveSelection(old);
  Key(13);
  auto* box = dynamic_cast<CI3DScreenMessageBox*>(Top());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->m_Title, "lmp_wrong_protocol");
  g_Interface3D->RequestPop(0);
  Frame();

  screen->MoveSelection(3 - old);
  Key(13);
  EXPECT_EQ(g_pChatClient->m_State, CCSClient::kConnecting);
  EXPECT_EQ(g_pChatClient->m_ServerAddress, LoopbackAddress(9201));
  EXPECT_EQ(g_pChatClient->m_Scenario, 3) << "the server's ostel is remembered";

  // Hosting with an empty name hosts "?" with the limit and the ostel.
  screen->MoveSelection(0);
  screen->m_pNameBox->SetText("");
  screen->m_pLimitBar->SetPosition(2);
  Frame();
  EXPECT_EQ(screen->m_PlayerLimit, 3);
  Key(13);
  ASSERT_NE(g_pChatServer, nullptr);
  EXPECT_EQ(g_pChatServer->m_ServerName, "?");
  EXPECT_EQ(g_pChatServer->m_MaxPlayers, 3);
  EXPECT_EQ(g_pChatClient->m_Scenario, 2);
}

TEST_F(ConnectionScreenTest, TheAddressBookTakesTypedAddressesAndKeepsThemInItsFile) {
  CI3DScreenConnection* screen = Open();
  g_Interface3D->OnLButtonDown(0, 350, 550);  // open the address box
  ASSERT_TRUE(screen->m_AddressMode);
  EXPECT_TRUE(screen->m_Numbered[5]->m_Visible);
  EXPECT_FLOAT_EQ(screen->m_Numbered[0]->m_Colour[0], 0.5f);
  Type("127.0.0.1:9301");
  Key(13);
  EXPECT_FALSE(screen->m_AddressMode);
  EXPECT_FLOAT_EQ(screen->m_Numbered[0]->m_Colour[0], 1.0f);
  ASSERT_TRUE(g_pChatClient->IsKnownServer(LoopbackAddress(9301)));

  // Not an address: nothing added, the box closes all the same.
  g_Interface3D->OnLButtonDown(0, 350, 550);
  Type("no such host");
  Key(13);
  EXPECT_FALSE(screen->m_AddressMode);
  EXPECT_EQ(g_pChatClient->m_KnownServers.size(), 1u);
  // Escape closes an open box and leaves the screen.
  g_Interface3D->OnLButtonDown(0, 350, 550);
  Key(27);
  EXPECT_FALSE(screen->m_AddressMode);
  EXPECT_EQ(Top(), screen);

  // Back saves the book; the next screen reads it.
  g_Interface3D->OnLButtonDown(0, 600, 550);
  Frame();
  EXPECT_EQ(g_pChatClient, nullptr);
  CI3DScreenConnection* again = Open();
  ASSERT_TRUE(g_pChatClient->IsKnownServer(LoopbackAddress(9301)));
  EXPECT_NE(g_pChatClient->m_KnownIndex, 0) << "a book without an identifier gets one";

  // Removing a listed server takes it out of the book and the file.
  AddServer("Mine", 9301);
  again->RefreshServerList();
  again->MoveSelection(1);
  g_Interface3D->OnLButtonDown(0, 440, 550);
  EXPECT_FALSE(g_pChatClient->IsKnownServer(LoopbackAddress(9301)));
  g_Interface3D->RequestPop(0);
  Frame();
  Open();
  EXPECT_TRUE(g_pChatClient->m_KnownServers.empty());
}

// A server of the address book is listed as soon as the screen reads the
// book, with the description the book kept of it, before it answers again.
TEST_F(ConnectionScreenTest, TheAddressBooksServersAreListedWithTheirKeptDescriptions) {
  Open();
  g_pChatClient->AddKnownServer(LoopbackAddress(9302));
  CChatServerInfo answered;
  answered.m_ServerName = "Kept";
  answered.m_Players = 3;
  {
    CMemoryStream stream;
    CLinkWriter writer(stream, 1024);
    answered.Write(writer);
    const size_t n = writer.Close();
    g_pChatClient->m_KnownServers[0].cache.assign(stream.GetData(), stream.GetData() + n);
  }
  g_Interface3D->OnLButtonDown(0, 600, 550);  // back: the book is saved
  Frame();
  CI3DScreenConnection* again = Open();
  auto* listed = dynamic_cast<CChatServerInfo*>(g_pChatClient->GetServerInfoAt(0));
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->m_Address, LoopbackAddress(9302));
  EXPECT_EQ(listed->m_ServerName, "Kept");
  EXPECT_EQ(listed->m_Players, 3);
  EXPECT_EQ(listed->m_Origin, 1);
  ASSERT_EQ(again->m_Rows.size(), 2u);
  EXPECT_EQ(again->m_Rows[1].name, "Kept");
}

TEST_F(ConnectionScreenTest, AFailedConnectionSaysWhy) {
  const struct {
    int32_t reason;
    const char* title;
  } cases[] = {{1, "lmp_server_full"}, {2, "lmp_you_are_banned"}, {0, "lmp_cannot_connect"}};
  CI3DScreenConnection* screen = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    g_pChatClient->m_State = CCSClient::kConnecting;
    screen->Update();
    EXPECT_TRUE(screen->m_WasConnecting);
    EXPECT_TRUE(screen->m_pTitle->IsVisible());
    g_pChatClient->m_State = CCSClient::kIdle;
    g_pChatClient->m_RejectReason = c.reason;
    screen->Update();
    auto* box = dynamic_cast<CI3DScreenMessageBox*>(Top());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->m_Title, c.title);
    EXPECT_EQ(box->m_Body, CString(c.title) + "_msg");
    EXPECT_FALSE(screen->m_WasConnecting);
    g_Interface3D->RequestPop(0);
    Frame();
  }
  // Hosting while another game holds the server port makes no game.
  CPtr<CChatServer> other = new CChatServer(0);
  g_LinkServerPort = other->GetSocket().GetBoundPort();
  screen->MoveSelection(0);
  Key(13);
  EXPECT_EQ(g_pChatServer.Get(), nullptr);
  auto* box = dynamic_cast<CI3DScreenMessageBox*>(Top());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->m_Title, "lmp_cannot_connect");
  EXPECT_TRUE(other->m_Persons.empty()) << "nobody logged into the other game";
}

}  // namespace
