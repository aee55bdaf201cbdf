/*
 * Wraps the system's IPv4 datagram sockets and name look-ups so that callers handle only 16-byte
 * address records and plain four-byte IPs. Sending turns a record into a sockaddr_in and receiving
 * turns the sender's back, both by copying bytes that are in network order on either side. A
 * socket must be opened before it can send or receive; until then those calls report failure. The
 * look-up functions keep no state and build on one another, the local address search trying the
 * host's own name first and the interface list second.
 */
#include "platform/Net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {

namespace {

sockaddr_in ToSystem(const NetAddress& address) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  // Copied without a swap, since the record already holds network order: port 2300 (0x08FC) is the
  // bytes 08 FC on both sides.
  std::memcpy(&in.sin_port, &address.bytes[2], 2);
  std::memcpy(&in.sin_addr.s_addr, &address.bytes[4], 4);
  return in;
}

NetAddress FromSystem(const sockaddr_in& in) {
  NetAddress address;
  address.bytes[0] = 2;
  std::memcpy(&address.bytes[2], &in.sin_port, 2);
  std::memcpy(&address.bytes[4], &in.sin_addr.s_addr, 4);
  return address;
}

std::array<uint8_t, 4> IpOf(const in_addr& a) {
  std::array<uint8_t, 4> ip;
  std::memcpy(ip.data(), &a.s_addr, 4);
  return ip;
}

}  // namespace

NetAddress NetAddress::Make(const std::array<uint8_t, 4>& ip, uint16_t port) {
  NetAddress address;
  address.bytes[0] = 2;
  address.SetPort(port);
  std::memcpy(&address.bytes[4], ip.data(), 4);
  return address;
}

// Comparison covers all 16 bytes, so two records with the same port and IP but different tails are
// unequal until both pass through here.
void NetAddress::Normalise() {
  bytes[0] = 2;
  bytes[1] = 0;
  for (size_t i = 8; i < 16; ++i) bytes[i] = 0;
}

UdpSocket::~UdpSocket() { Close(); }

bool UdpSocket::Open(bool bindPort, uint16_t port) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd_ < 0) return false;
  if (bindPort) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
      Close();
      return false;
    }
  }
  // The current flags are read first so that O_NONBLOCK is added to them instead of replacing
  // them.
  const int flags = ::fcntl(fd_, F_GETFL, 0);
  int on = 1;
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    Close();
    return false;
  }
  return true;
}

void UdpSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 makes a second call harmless, as when the destructor runs after a failed Open.
  fd_ = -1;
}

uint16_t UdpSocket::GetBoundPort() const {
  if (fd_ < 0) return 0;
  sockaddr_in in{};
  socklen_t length = sizeof in;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &length) != 0) return 0;
  return ntohs(in.sin_port);
}

bool UdpSocket::SendTo(const NetAddress& to, const void* data, size_t n) {
  if (fd_ < 0) return false;
  const sockaddr_in in = ToSystem(to);
  const ssize_t sent = ::sendto(fd_, data, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&in), sizeof in);
  return sent >= 0 && static_cast<size_t>(sent) == n;
}

ReceiveResult UdpSocket::Receive(NetAddress& from, void* data, size_t capacity, size_t& n) {
  n = 0;
  if (fd_ < 0) return ReceiveResult::kFailed;
  sockaddr_in in{};
  socklen_t length = sizeof in;
  // MSG_TRUNC makes the call return the datagram's real length.
  const ssize_t got = ::recvfrom(fd_, data, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&in), &length);
  // Tested before the casts below, because a negative count would turn into a huge size_t.
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? ReceiveResult::kNone : ReceiveResult::kFailed;
  from = FromSystem(in);
  // With a capacity of 512, a 600-byte datagram gives got = 600 and ends here: `from` is set but n
  // stays 0. An empty datagram passes as kDatagram, also with n = 0.
  if (static_cast<size_t>(got) > capacity) return ReceiveResult::kTooLong;
  n = static_cast<size_t>(got);
  return ReceiveResult::kDatagram;
}

bool GetHostName(std::string& name) {
  char buffer[1000];
  if (::gethostname(buffer, sizeof buffer) != 0) return false;
  // A name cut to fit the buffer may come back without its terminator.
  buffer[sizeof buffer - 1] = 0;
  name = buffer;
  return !name.empty();
}

bool ParseDottedIp(const std::string& text, std::array<uint8_t, 4>& ip) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  ip = IpOf(a);
  return true;
}

bool LookUpHost(const std::string& name, std::array<uint8_t, 4>& ip) {
  if (name.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* answer = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &answer) != 0 || !answer) return false;
  bool found = false;
  for (addrinfo* a = answer; a && !found; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    ip = IpOf(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
    found = true;
  }
  ::freeaddrinfo(answer);
  return found;
}

bool LookUpAddressName(const std::array<uint8_t, 4>& ip, std::string& name) {
  sockaddr_in in = ToSystem(NetAddress::Make(ip, 0));
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name fail; otherwise its numeric text would be returned
  // as the name.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&in), sizeof in, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    return false;
  name = host;
  return true;
}

bool GetLocalHostAddress(std::array<uint8_t, 4>& ip) {
  std::string name;
  bool found = GetHostName(name) && LookUpHost(name, ip);
  // A loopback result stays in `ip` and is still returned as found if no interface below offers a
  // better one.
  if (found && ip[0] != 127) return true;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, so that is checked before the family.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const std::array<uint8_t, 4> candidate = IpOf(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr);
    if (candidate[0] == 127 || candidate == std::array<uint8_t, 4>{}) continue;
    ip = candidate;
    found = true;
    break;
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace plat
