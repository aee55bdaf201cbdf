/*
 * Carries a link endpoint's datagrams over a replaceable transport and knows which addresses are
 * local. Open takes a transport from the factory unless the socket already has one; sending and
 * receiving then pass through it, and do nothing while it is closed. The factory and the broadcast
 * override are shared by the whole process, so they affect sockets that are made or first opened
 * later.
 */
#include "net/CSSocket.h"

#include <optional>

namespace {

LinkTransportFactory& TransportFactory() {
  static LinkTransportFactory factory;
  return factory;
}

// The optional separates no override from an empty list, which leaves new sockets without
// broadcast addresses.
std::optional<std::vector<SNetAddress>>& BroadcastOverride() {
  static std::optional<std::vector<SNetAddress>> list;
  return list;
}

}  // namespace

void SetLinkTransportFactory(LinkTransportFactory factory) { TransportFactory() = std::move(factory); }

std::unique_ptr<ILinkTransport> MakeLinkTransport() {
  if (TransportFactory()) return TransportFactory()();
  return std::make_unique<CUdpTransport>();
}

void CCSSocket::OverrideBroadcastList(const std::vector<SNetAddress>* list) {
  if (list)
    BroadcastOverride() = *list;
  else
    BroadcastOverride().reset();
}

SNetAddress CCSSocket::ClassfulBroadcast(const std::array<uint8_t, 4>& ip) {
  std::array<uint8_t, 4> b = ip;
  if (ip[0] >= 1 && ip[0] <= 126) {
    b[1] = b[2] = b[3] = 255;
  } else if (ip[0] >= 128 && ip[0] <= 191) {
    b[2] = b[3] = 255;
  } else if (ip[0] >= 192 && ip[0] <= 223) {
    b[3] = 255;
  }
  return SNetAddress::Make(b, 0);
}

CCSSocket::CCSSocket() {
  if (BroadcastOverride()) {
    m_Broadcast = *BroadcastOverride();
    return;
  }
  std::array<uint8_t, 4> ip;
  if (plat::GetLocalHostAddress(ip) && ip != std::array<uint8_t, 4>{}) m_Broadcast.push_back(ClassfulBroadcast(ip));
}

CCSSocket::~CCSSocket() { Close(); }

// The old transport is closed before it is replaced. After a null one, the next Open asks the
// factory again.
void CCSSocket::SetTransport(std::unique_ptr<ILinkTransport> transport) {
  Close();
  m_Transport = std::move(transport);
}

bool CCSSocket::Open(int port, bool bindAny) {
  Close();
  if (!m_Transport) m_Transport = MakeLinkTransport();
  const bool bind = port >= 1 || bindAny;
  // A port above 65535 still binds, but as port 0, which means any free one.
  return m_Transport->Open(bind, port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 0);
}

void CCSSocket::Close() {
  if (m_Transport) m_Transport->Close();
}

bool CCSSocket::SendTo(const SNetAddress& address, CMemoryStream& stream) {
  return SendTo(address, stream.GetData(), static_cast<size_t>(stream.GetSize()));
}

bool CCSSocket::SendTo(const SNetAddress& address, const void* data, size_t n) {
  return IsOpen() && m_Transport->SendTo(address, data, n);
}

plat::ReceiveResult CCSSocket::Receive(SNetAddress& address, CMemoryStream& stream) {
  if (!IsOpen()) return plat::ReceiveResult::kNone;
  stream.Seek(0);
  stream.SetEndAtCursor();
  stream.Ensure(kReceiveSize);
  size_t n = 0;
  const plat::ReceiveResult result = m_Transport->Receive(address, stream.GetData(), kReceiveSize, n);
  if (result != plat::ReceiveResult::kDatagram) return result;
  address.Normalise();
  // The transport wrote straight into the buffer, so the stream's position is moved past the n
  // bytes and then back to 0 for reading.
  stream.Seek(n);
  stream.Seek(0);
  return result;
}

bool CCSSocket::IsLocal(const SNetAddress& address) const {
  const std::array<uint8_t, 4> ip = address.GetIp();
  if (ip == std::array<uint8_t, 4>{127, 0, 0, 1}) return true;
  for (const SNetAddress& b : m_Broadcast) {
    const std::array<uint8_t, 4> bip = b.GetIp();
    // The host part is the run of trailing 255 bytes.
    int network = 4;
    while (network > 0 && bip[network - 1] == 255) --network;
    bool same = true;
    for (int i = 0; i < network; ++i) same = same && bip[i] == ip[i];
    if (same) return true;
  }
  return false;
}

bool CCSSocket::GetBroadcastAddress(SNetAddress& address, int index, uint16_t port) const {
  if (index < 0 || index >= static_cast<int>(m_Broadcast.size())) return false;
  address = m_Broadcast[index];
  address.SetPort(port);
  return true;
}
