#pragma once
// A chat session for the tests: the chat server, optionally the host's own
// chat client (g_pChatClient, with the host flag) and remote clients, stepped
// together on the in-memory network with the recording game stand-in.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "net/ChatClient.h"
#include "net/ChatGame.h"
#include "net/ChatServer.h"
#include "tests/net/NetTestUtil.h"

// A hostile client that names, in its own proposal, items its host relayed
// to it: its link writes them as references to the host's objects rather
// than publishing copies of its own.
class CNamingChatClient : public CChatClient {
 public:
  void CollectObjects(std::vector<std::pair<CDObject*, int>>& out) override {
    CChatClient::CollectObjects(out);
    std::erase_if(out, [](const std::pair<CDObject*, int>& o) {
      return g_pCurrentLink && g_pCurrentLink->m_RemoteByObject.count(o.first) != 0;
    });
  }
};

class SessionTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    game = CStandInChatGame();
    SetChatGame(&game);
  }
  void TearDown() override {
    clients.clear();
    g_pChatClient = nullptr;
    g_pChatServer = nullptr;
    SetChatGame(nullptr);
    NetTest::TearDown();
  }

  void StartServer(int32_t scenario = 4) { g_pChatServer = new CChatServer(scenario); }
  CChatServer& Server() { return *g_pChatServer; }
  uint16_t ServerPort() { return g_pChatServer->GetSocket().GetBoundPort(); }

  // A client that logs in and shows itself under the name (`made`: a client
  // of another kind).
  CChatClient* Join(const CString& name, const std::vector<uint8_t>& login = {}, bool host = false,
                    CChatClient* made = nullptr) {
    CChatClient* client = made ? made : new CChatClient;
    if (host)
      g_pChatClient = client;
    else
      clients.emplace_back(client);
    client->m_Appearance->m_PlayerName = name;
    client->m_Appearance->m_HeroName = name + " hero";
    client->m_Appearance->m_HostFlag = host;
    client->m_Appearance->m_Status = 1;
    client->Connect(LoopbackAddress(ServerPort()), login);
    Settle();
    return client;
  }
  CChatClient* Host(const CString& name = "Host") { return Join(name, {}, true); }
  // A client that logs in from another machine's address.
  CChatClient* JoinFrom(const std::array<uint8_t, 4>& ip, const CString& name) {
    SetLinkTransportFactory(network.Factory(ip));
    CChatClient* client = Join(name);
    SetLinkTransportFactory(network.Factory());
    return client;
  }

  // Steps everything for the given seconds.
  void Settle(double seconds = 0.5) {
    const double dt = 1.0 / 64;
    for (int i = 0; i < static_cast<int>(seconds / dt); ++i) Step(dt);
  }
  void Step(double dt) {
    if (g_pChatServer) g_pChatServer->Update(dt);
    if (g_pChatClient) g_pChatClient->Update(dt);
    for (CPtr<CChatClient>& c : clients)
      if (c) c->Update(dt);
  }
  // The person of a client's own state as the client sees it.
  static CChatPerson* Own(CChatClient* c) { return c->GetOwnPerson(); }
  // The server's person by player name.
  CChatPerson* ServerPerson(const CString& name) {
    for (CObj<CChatPerson>& p : Server().m_Persons)
      if (p->m_PlayerName == name) return p;
    return nullptr;
  }
  // The offer the server holds from the named player, the last if several.
  CChatItemProposal* ServerProposalOf(const CString& name) {
    CChatItemProposal* found = nullptr;
    for (CPtr<CChatItemProposal>& p : Server().m_Proposals)
      if (p && p->m_Owner.Get() == ServerPerson(name)) found = p;
    return found;
  }
  static std::vector<CString> Phrases(CChatClient* c) {
    std::vector<CString> out;
    for (CPtr<CChatPhrase>& p : c->m_Phrases) out.push_back(p->m_Text);
    return out;
  }
  bool Called(const CString& line) const {
    for (const CString& c : game.calls)
      if (c == line) return true;
    return false;
  }

  CStandInChatGame game;
  std::vector<CPtr<CChatClient>> clients;
};
