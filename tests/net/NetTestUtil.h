#pragma once
// The fixture of the net tests: the in-memory network with ephemeral ports,
// a loopback-only broadcast list and the net log kept.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "net/MemoryTransport.h"
#include "net/NetLog.h"
#include "tests/net/TestEndpoints.h"

// Every net test runs on the in-memory network unless it opens UDP sockets
// itself; the server port is any free one, the broadcast list loopback only,
// and the net log is kept.
class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLinkTransportFactory(network.Factory());
    CCSSocket::OverrideBroadcastList(&m_Loopback);
    g_LinkServerPort = 0;
    g_pNetLog = &log;
  }
  void TearDown() override {
    SetLinkTransportFactory({});
    CCSSocket::OverrideBroadcastList(nullptr);
    g_LinkServerPort = kDefaultServerPort;
    g_LinkRemoteRate = 2500;
    g_LinkLocalRate = 12500;
    g_pNetLog = nullptr;
  }
  bool Logged(const std::string& text) const { return log.str().find(text) != std::string::npos; }
  int LoggedCount(const std::string& text) const {
    int n = 0;
    const std::string all = log.str();
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

  // Steps every endpoint for `seconds` in steps of dt (a bounded loop).
  void Run(std::initializer_list<CCSBase*> endpoints, double seconds, double dt = 1.0 / 64,
           const std::function<void()>& eachStep = {}) {
    const int steps = static_cast<int>(seconds / dt + 0.5);
    for (int i = 0; i < steps; ++i) {
      for (CCSBase* e : endpoints) e->Update(dt);
      if (eachStep) eachStep();
    }
  }
  // Steps until done() holds, at most `seconds`; true when it held.
  bool RunUntil(std::initializer_list<CCSBase*> endpoints, const std::function<bool()>& done, double seconds,
                double dt = 1.0 / 64, const std::function<void()>& eachStep = {}) {
    const int steps = static_cast<int>(seconds / dt + 0.5);
    for (int i = 0; i < steps && !done(); ++i) {
      for (CCSBase* e : endpoints) e->Update(dt);
      if (eachStep) eachStep();
    }
    return done();
  }
  // Logs the client in and lets the first updates pass both ways.
  bool Connect(CTestClient& client, CTestServer& server, const std::vector<uint8_t>& login = {}) {
    client.Connect(LoopbackAddress(server.Port()), login);
    return RunUntil(
        {&client, &server},
        [&] { return client.m_State == CCSClient::kActive && server.FirstLink() && client.FirstLink(); }, 10);
  }

  CMemoryNetwork network;
  std::ostringstream log;

 private:
  std::vector<SNetAddress> m_Loopback{SNetAddress::Make({127, 0, 0, 255}, 0)};
};
