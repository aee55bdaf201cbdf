/*
 * Runs a datagram endpoint and its server and client roles. Each step takes waiting datagrams from
 * the socket, dispatches them on their first byte to a virtual handler, then steps the links and
 * drops those that fail. A client repeats its login until the server accepts it; the server then
 * only notes a pending accept, and the client's first update turns that into a link. Removal goes
 * through the virtual RemoveClient, so the client role notices when its last link goes. Since
 * handlers may remove links at nearly any point, code that calls them holds the link and looks its
 * node up again afterwards.
 */
#include "net/CSBase.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/StreamGuard.h"
#include "net/LinkStream.h"
#include "net/NetLog.h"
#include "platform/Random.h"
#include "platform/Time.h"

// AddClient turns these into a send interval of 250 / rate: 2500 gives 0.1 and 12500 gives 0.02.
int g_LinkRemoteRate = 2500;
int g_LinkLocalRate = 12500;
int g_LinkServerPort = kDefaultServerPort;

// ------------------------------------------------------------ CCSBase

CCSBase::CCSBase() : m_PingOrigin(plat::GetTickMs()) {
  m_SendStream.Ensure(CCSLink::kPacketLimit + 1024);
  m_ReceiveStream.Ensure(CCSSocket::kReceiveSize);
}

// The notices need an open socket and the links' addresses and ids, so they go out before the list
// is cleared and the socket closed.
CCSBase::~CCSBase() {
  for (CObj<CCSLink>& link : m_Links)
    if (link) SendDisconnect(link->m_PeerAddress, link->m_LinkId);
  // Links still held elsewhere (by connections) are reset and seen dead.
  m_Links.clear();
  m_Socket.Close();
}

// An event outside 0 to 2 is dropped silently, as the table has three rows; a uint8_t type id
// always fits its 256 columns. Handlers of one event and type run in the order they were added.
void CCSBase::AddHandler(int event, uint8_t typeId, Handler handler) {
  if (event < 0 || event > 2) return;
  m_Handlers[event][typeId].push_back(std::move(handler));
}

// The event is not checked here, so callers must pass 0 to 2. The holder keeps the object alive
// when a handler lets go of it. A handler must not add another for the same event and type,
// because the vector being walked could reallocate.
void CCSBase::RunHandlers(int event, uint8_t typeId, CDObject& object) {
  CPtr<CDObject> keep(&object);
  for (Handler& h : m_Handlers[event][typeId]) h(*this, object);
}

// The match is on the exact class: one derived from a registered class but not registered itself
// gives -1.
int CCSBase::GetTypeId(const CDObject& object) const {
  auto it = m_TypeIds.find(std::type_index(typeid(object)));
  return it == m_TypeIds.end() ? -1 : it->second;
}

CDObject* CCSBase::CreateObject(uint8_t typeId) const { return m_Factories[typeId] ? m_Factories[typeId]() : nullptr; }

// Replaces the whole set; types allowed by an earlier call and not listed again are refused from
// then on.
void CCSBase::SetRemoteTypes(std::initializer_list<uint8_t> typeIds) {
  m_RemoteTypes.reset();
  for (uint8_t t : typeIds) m_RemoteTypes.set(t);
}

CCSBase::LinkList::iterator CCSBase::FindLinkNode(const SNetAddress& address) {
  return std::find_if(m_Links.begin(), m_Links.end(),
                      [&](const CObj<CCSLink>& l) { return l && l->m_PeerAddress == address; });
}

// Compares pointers only, so a link that is already gone gives end(), which RemoveClient accepts.
// A null link matches the first empty node, which lets RemoveClient erase such a node too.
CCSBase::LinkList::iterator CCSBase::FindLinkNode(const CCSLink* link) {
  return std::find_if(m_Links.begin(), m_Links.end(), [&](const CObj<CCSLink>& l) { return l.Get() == link; });
}

CCSLink* CCSBase::FindLink(const SNetAddress& address) {
  auto it = FindLinkNode(address);
  return it == m_Links.end() ? nullptr : it->Get();
}

int CCSBase::GetRateFor(const SNetAddress& address) const {
  return m_Socket.IsLocal(address) ? g_LinkLocalRate : g_LinkRemoteRate;
}

CCSLink* CCSBase::AddClient(const SNetAddress& address, uint32_t linkId, int rate) {
  NetLogLine("ADD client " + AddressToString(address));
  auto old = FindLinkNode(address);
  // Lookups by address stop at the first match, so a second link for the same peer would never be
  // reached.
  if (old != m_Links.end()) RemoveClient(old);
  CCSLink* link = new CCSLink(linkId);
  link->m_pEndpoint = this;
  link->m_RoundTripMean = static_cast<float>(m_RetransmissionCap);
  // The mean square starts as the exact square of the mean (a cap of 5 gives 5 and 25), so the
  // spread derived from the two starts at zero.
  link->m_RoundTripMeanSquare = link->m_RoundTripMean * link->m_RoundTripMean;
  link->m_PeerAddress = address;
  // The clamp also keeps the divisor above zero: a rate of 0 or a negative one counts as 500 and
  // gives 0.5, while 50000 or more gives 0.005.
  link->m_SendInterval = 250.0f / static_cast<float>(std::clamp(rate, 500, 50000));
  m_Links.emplace_back(link);
  return link;
}

// Takes end() as nothing to do, so callers can pass a lookup's result unchecked. The remote
// objects are released while the link is still listed.
void CCSBase::RemoveClient(LinkList::iterator node) {
  if (node == m_Links.end()) return;
  CPtr<CCSLink> link = node->Get();
  if (link) {
    NetLogLine("REMOVE client " + AddressToString(link->m_PeerAddress));
    link->ReleaseRemoteObjects();
  }
  // The handlers may have removed other links, never this node: find it again.
  auto again = FindLinkNode(link.Get());
  if (again != m_Links.end()) m_Links.erase(again);
}

// The buffer holds 16 bytes and the kind and value take 5, so extra may be 11 bytes at most. A
// rejection with its one reason byte makes 6.
void CCSBase::SendSmall(const SNetAddress& address, uint8_t kind, uint32_t value, const void* extra, size_t extraSize) {
  uint8_t bytes[16];
  bytes[0] = kind;
  ToLittle(value, bytes + 1);
  size_t n = 5;
  if (extraSize) {
    std::memcpy(bytes + n, extra, extraSize);
    n += extraSize;
  }
  m_Socket.SendTo(address, bytes, n);
}

void CCSBase::SendDisconnect(const SNetAddress& address, uint32_t linkId) {
  SendSmall(address, LINK_DISCONNECT, linkId);
}

float CCSBase::PingClock() const { return static_cast<float>(double(plat::GetTickMs() - m_PingOrigin) / 1000.0); }

void CCSBase::SendGetInfo(const SNetAddress& address) {
  uint32_t stamp;
  const float clock = PingClock();
  // The float travels as its raw bits, so the echoed stamp gives back exactly the same value: 1.5
  // seconds goes out as 0x3FC00000.
  std::memcpy(&stamp, &clock, 4);
  SendSmall(address, LINK_GET_INFO, stamp);
}

void CCSBase::SendAccepted(const SNetAddress& address, uint32_t linkId) { SendSmall(address, LINK_ACCEPTED, linkId); }

void CCSBase::SendRejected(const SNetAddress& address, uint32_t linkId, uint8_t reason) {
  SendSmall(address, LINK_REJECTED, linkId, &reason, 1);
}

void CCSBase::SendInfo(const SNetAddress& address, uint32_t stamp) {
  CObj<CCSServerInfo> info;
  MakeServerInfo(info);
  // Without a description the asker gets no answer at all, not an empty one.
  if (!info) return;
  CMemoryStream stream;
  CLinkWriter w(stream, 1024);
  w.U8(LINK_INFO);
  w.U32(stamp);
  w.U32(m_ApplicationId);
  info->Write(w);
  w.Close();
  m_Socket.SendTo(address, stream);
}

// These defaults only log, so a datagram meant for the other role is dropped. The server overrides
// the first two, the client the next three.
void CCSBase::OnGetInfo(const SNetAddress&, CLinkReader&) { NetLogLine("ERROR: Can`t handle get info"); }
void CCSBase::OnLogin(const SNetAddress&, CLinkReader&) { NetLogLine("ERROR: Can`t handle login"); }
void CCSBase::OnInfo(const SNetAddress&, CLinkReader&) { NetLogLine("ERROR: Can`t handle info"); }
void CCSBase::OnAccepted(const SNetAddress&, CLinkReader&) { NetLogLine("ERROR: Can`t handle accepted"); }
void CCSBase::OnRejected(const SNetAddress&, CLinkReader&) { NetLogLine("ERROR: Can`t handle rejected"); }
void CCSBase::OnMasterPacket(const SNetAddress&, CLinkReader&) { NetLogLine("ERROR: Can`t handle master packet"); }
void CCSBase::OnLinkTimedOut(CCSLink&) {}
void CCSBase::OnLinkDisconnected(CCSLink&) {}
void CCSBase::CollectObjects(std::vector<std::pair<CDObject*, int>>&) {}

// The result tells whether the address has a link, not whether the update was good: a malformed
// update still returns true. CCSServer::OnUpdate relies on this to tell a new peer from a failing
// one.
bool CCSBase::OnUpdate(const SNetAddress& address, CLinkReader& reader) {
  auto node = FindLinkNode(address);
  if (node == m_Links.end()) {
    NetLogLine("ERROR: Update from unknown host");
    return false;
  }
  CPtr<CCSLink> link = node->Get();
  // One datagram is one boundary: a read past its end fails it.
  const int ok = GuardStreamErrors([&] { return link->ProcessUpdate(reader); });
  // A link that died during its own update is left alone here. A live one that sent a bad update
  // is dropped the same way as a timeout, hook first.
  if (!ok && !link->IsDead()) {
    NetLogLine("ERROR: client " + AddressToString(address) + " sent incorrect update");
    OnLinkTimedOut(*link);
    RemoveClient(FindLinkNode(link.Get()));
  }
  return true;
}

void CCSBase::OnDisconnect(const SNetAddress& address, CLinkReader& reader) {
  const uint32_t linkId = reader.U32();
  auto node = FindLinkNode(address);
  // The id must match as well, so a late notice for an earlier link from the same address cannot
  // end the present one.
  if (node == m_Links.end() || (*node)->m_LinkId != linkId) return;
  CPtr<CCSLink> link = node->Get();
  // The hook runs while the link is still listed; it may remove the link itself, hence the fresh
  // lookup after it.
  OnLinkDisconnected(*link);
  RemoveClient(FindLinkNode(link.Get()));
}

void CCSBase::Dispatch(const SNetAddress& address, const uint8_t* data, size_t n) {
  // Must come before the reader is built: data[0] would not exist and n - 1 would wrap to a huge
  // size.
  if (n == 0) {
    NetLogLine("ZERO length packet received from " + AddressToString(address));
    return;
  }
  CCurrentScope<CCSBase> current(g_pCurrentEndpoint, this);
  CLinkReader reader(data + 1, n - 1);
  // A datagram that ends early is dropped; only an update can end a link.
  GuardStreamErrors([&] {
    switch (data[0]) {
      case LINK_UPDATE: OnUpdate(address, reader); break;
      case LINK_DISCONNECT: OnDisconnect(address, reader); break;
      case LINK_GET_INFO: OnGetInfo(address, reader); break;
      case LINK_LOGIN: OnLogin(address, reader); break;
      case LINK_INFO: OnInfo(address, reader); break;
      case LINK_ACCEPTED: OnAccepted(address, reader); break;
      case LINK_REJECTED: OnRejected(address, reader); break;
      case LINK_MASTER: OnMasterPacket(address, reader); break;
      // Unknown kinds, such as 2, are ignored without a log line.
      default: break;
    }
  });
}

void CCSBase::Update(double dt) {
  CCurrentScope<CCSBase> current(g_pCurrentEndpoint, this);
  // A handler may release the last outside holder of this endpoint; this one keeps it alive until
  // the step ends.
  CPtr<CCSBase> keep(this);
  m_Clock += dt;
  // The cap keeps a flood from holding up the links' own step. Skipped datagrams and failed
  // receives count too, so a lasting socket error cannot loop forever.
  for (int i = 0; i < kMaxDatagramsPerStep; ++i) {
    SNetAddress from;
    const plat::ReceiveResult r = m_Socket.Receive(from, m_ReceiveStream);
    if (r == plat::ReceiveResult::kNone) break;
    if (r != plat::ReceiveResult::kDatagram) {
      NetLogLine(r == plat::ReceiveResult::kTooLong ? "SKIP oversize datagram from " + AddressToString(from)
                                                    : CString("SKIP failed receive"));
      continue;
    }
    // The reader works directly on the receive buffer, which the next pass reuses, so handlers
    // must copy what they want to keep.
    Dispatch(from, m_ReceiveStream.GetData(), static_cast<size_t>(m_ReceiveStream.GetSize()));
  }
  // Handlers may remove links while they are stepped: walk a snapshot.
  m_StepLinks.clear();
  for (CObj<CCSLink>& l : m_Links) m_StepLinks.emplace_back(l.Get());
  for (CPtr<CCSLink>& link : m_StepLinks) {
    // An earlier link's handlers may have removed this one since the snapshot was taken.
    if (!IsLinkObjectAlive(link)) continue;
    if (link->Update(dt) || link->IsDead()) continue;
    NetLogLine("TIMEOUT client, drop " + AddressToString(link->m_PeerAddress));
    OnLinkTimedOut(*link);
    RemoveClient(FindLinkNode(link.Get()));
  }
  // Emptied at once so the snapshot does not hold links until the next step; the vector keeps its
  // capacity.
  m_StepLinks.clear();
  ++m_StepCounter;
}

// ------------------------------------------------------------ CCSServer

CCSServer::CCSServer(int port) {
  if (port <= 0) port = g_LinkServerPort;
  // A failed open is only logged: the server object still exists, without a usable socket.
  if (!m_Socket.Open(port, true)) NetLogLine("ERROR: can't open the server socket on port " + std::to_string(port));
}

void CCSServer::MakeServerInfo(CObj<CCSServerInfo>& info) { GetServerInfo(info); }

bool CCSServer::CheckLogin(const SNetAddress&, CLinkReader&, uint8_t&) { return true; }

void CCSServer::OnGetInfo(const SNetAddress& address, CLinkReader& reader) {
  const uint32_t stamp = reader.U32();
  SendInfo(address, stamp);
}

// The fields are read in the order CCSClient::SendLogin writes them, which leaves the reader at
// the login data for CheckLogin. A login for another application gets no answer, not even a
// rejection.
void CCSServer::OnLogin(const SNetAddress& address, CLinkReader& reader) {
  const uint32_t applicationId = reader.U32();
  const uint32_t linkId = reader.U32();
  const int32_t asked = static_cast<int32_t>(reader.U32());
  if (applicationId != m_ApplicationId) return;
  // The lower offer wins: a client asking 12500 of a server that offers it 2500 gets 2500. A value
  // too large for int32_t turns negative, wins here, and is raised to 500 by AddClient.
  const int rate = std::min(asked, GetRateFor(address));
  if (FindLink(address)) {
    NetLogLine("ERROR: Ignoring login request for active session from " + AddressToString(address));
    return;
  }
  // Clients repeat their login until answered, so a repeat refreshes the entry and is accepted
  // again without a second CheckLogin. The waiting time runs on from the first login.
  for (SPendingAccept& p : m_PendingAccepts) {
    if (p.address != address) continue;
    if (p.linkId != linkId) {
      p.linkId = linkId;
      NetLogLine("WARNING: LinkID mismatch from " + AddressToString(address));
    }
    p.rate = rate;
    NetLogLine("Reaccepting client from " + AddressToString(address));
    SendAccepted(address, linkId);
    return;
  }
  uint8_t reason = 0;
  if (CheckLogin(address, reader, reason)) {
    NetLogLine("Accepting client from " + AddressToString(address));
    // No link is made yet; the peer's first update shows that the acceptance arrived.
    m_PendingAccepts.push_back({address, linkId, rate, 0.0f});
    SendAccepted(address, linkId);
  } else {
    SendRejected(address, linkId, reason);
  }
}

bool CCSServer::OnUpdate(const SNetAddress& address, CLinkReader& reader) {
  if (CCSBase::OnUpdate(address, reader)) return true;
  auto pending = std::find_if(m_PendingAccepts.begin(), m_PendingAccepts.end(),
                              [&](const SPendingAccept& p) { return p.address == address; });
  if (pending == m_PendingAccepts.end()) return false;
  // Made before the erase, because the link id and rate are read from the pending entry.
  AddClient(address, pending->linkId, pending->rate);
  m_PendingAccepts.erase(pending);
  // The first update (not read yet: its sender had no link) goes to the new link.
  return CCSBase::OnUpdate(address, reader);
}

void CCSServer::Update(double dt) {
  // Entries age before the base step receives, so a first update arriving in the step where its
  // entry expires comes too late.
  for (auto it = m_PendingAccepts.begin(); it != m_PendingAccepts.end();) {
    it->waitingTime += static_cast<float>(dt);
    if (it->waitingTime > kAcceptPeriod) {
      NetLogLine("Accept period elapsed for " + AddressToString(it->address));
      it = m_PendingAccepts.erase(it);
    } else {
      ++it;
    }
  }
  CCSBase::Update(dt);
}

// ------------------------------------------------------------ CCSClient

CCSClient::CCSClient(int port) {
  if (!m_Socket.Open(port)) NetLogLine("ERROR: can't open the client socket");
}

// A call for another address, or after a login has ended, starts over with a new link id. When the
// call is ignored, its login data is not taken either.
void CCSClient::Connect(const SNetAddress& address, const std::vector<uint8_t>& loginData) {
  if (m_State == kConnecting && m_ServerAddress == address) return;
  m_ServerAddress = address;
  uint16_t random = 0;
  plat::FillRandomBytes(&random, sizeof random);
  // The low 16 bits come from the clock and the next 15 from the random number, so the top bit
  // stays clear. Tick 0x12345 with random 0x8ABC gives 0x0ABC2345.
  m_LinkId = (plat::GetTickMs() & 0xFFFF) | (uint32_t(random & 0x7FFF) << 16);
  m_State = kConnecting;
  // Zero makes the next Update send the first login at once.
  m_RetryTimer = 0;
  m_RetryInterval = 0.1f;
  m_RejectReason = 0;
  m_LoginData = loginData;
}

void CCSClient::SendLogin() {
  CMemoryStream stream;
  CLinkWriter w(stream, 16 + m_LoginData.size());
  w.U8(LINK_LOGIN);
  w.U32(m_ApplicationId);
  w.U32(m_LinkId);
  w.U32(static_cast<uint32_t>(GetRateFor(m_ServerAddress)));
  w.Bytes(m_LoginData.data(), m_LoginData.size());
  w.Close();
  m_Socket.SendTo(m_ServerAddress, stream);
}

void CCSClient::Update(double dt) {
  // Server-list ageing.
  for (auto it = m_ServerList.begin(); it != m_ServerList.end();) {
    CCSServerInfo* info = *it;
    // Entries at 0 or below do not age, so they must be skipped before the subtraction or they
    // would be dropped as expired.
    if (!info || info->m_TimeToLive <= 0) {
      ++it;
      continue;
    }
    info->m_TimeToLive -= static_cast<float>(dt);
    if (info->m_TimeToLive > 0) {
      ++it;
    } else if (IsKnownServer(info->m_Address)) {
      // An address-book server stays listed when it stops answering and only loses its ping. Its
      // time to live is now 0 or below, so it ages no further.
      info->m_Ping = CCSServerInfo::kUnknownPing;
      ++it;
    } else {
      it = m_ServerList.erase(it);
    }
  }
  // Receiving comes before the retry check, so an answer arriving in this step stops a needless
  // login.
  CCSBase::Update(dt);
  if (m_State != kConnecting) return;
  m_RetryTimer -= static_cast<float>(dt);
  if (m_RetryTimer > 0) return;
  // The interval doubles after each login, giving waits of 0.2, 0.4, 0.8, 1.6 and 3.2 seconds. So
  // five logins go out and the attempt fails about 6.2 seconds after the first.
  if (m_RetryInterval > 3.0f) {
    NetLogLine("Connection failed");
    m_State = kIdle;
    return;
  }
  SendLogin();
  m_RetryInterval *= 2;
  m_RetryTimer = m_RetryInterval;
}

void CCSClient::OnAccepted(const SNetAddress& address, CLinkReader& reader) {
  const uint32_t linkId = reader.U32();
  if (address != m_ServerAddress) {
    NetLogLine("ERROR: Accepted msg received from unknown host " + AddressToString(address));
  } else if (linkId != m_LinkId) {
    NetLogLine("ERROR: Accepted msg received with wrong linkID");
  } else if (m_State != kConnecting) {
    // Expected when a repeated login was accepted twice; the second acceptance must not replace
    // the running link.
    NetLogLine("ERROR: Accept for already started session from " + AddressToString(address));
  } else {
    // The order matters: updates are refused unless the state is active, and OnConnected must find
    // the link already made.
    m_State = kActive;
    AddClient(m_ServerAddress, linkId, GetRateFor(m_ServerAddress));
    NetLogLine("Start connection");
    OnConnected();
  }
}

void CCSClient::OnRejected(const SNetAddress& address, CLinkReader& reader) {
  const uint32_t linkId = reader.U32();
  const uint8_t reason = reader.U8();
  if (address != m_ServerAddress) {
    NetLogLine("ERROR: Rejected msg received from unknown host " + AddressToString(address));
  } else if (linkId != m_LinkId) {
    NetLogLine("ERROR: Rejected msg received with wrong linkID from " + AddressToString(address));
  } else if (m_State != kConnecting) {
    NetLogLine("ERROR: Reject not during connecting from " + AddressToString(address));
  } else {
    m_RejectReason = reason;
    // Leaving kConnecting also stops the retries in Update.
    m_State = kIdle;
  }
}

bool CCSClient::OnUpdate(const SNetAddress& address, CLinkReader& reader) {
  if (m_State == kActive) return CCSBase::OnUpdate(address, reader);
  NetLogLine("ERROR: Normal update when not in active state");
  return false;
}

void CCSClient::RemoveClient(LinkList::iterator node) {
  // Without this return, a call with end() and no links would set the state to idle and cancel a
  // login in progress.
  if (node == m_Links.end()) return;
  CCSBase::RemoveClient(node);
  // Checked after the base call, since the link leaves the list only there.
  if (m_Links.empty()) {
    NetLogLine("CONNECTION LOST server link is lost, entering idle");
    m_State = kIdle;
  }
}
