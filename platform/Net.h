#pragma once
// Non-blocking IPv4 UDP sockets, host names and addresses.
//
// An address is the game's 16-byte record: family 2 (16-bit, little-endian),
// port (16-bit, network order), IPv4 address (4 bytes, network order), eight
// zero bytes. It is converted to and from the system's form only here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct NetAddress {
  std::array<uint8_t, 16> bytes{};

  // Family 2, the port, the four address bytes, a zero tail.
  static NetAddress Make(const std::array<uint8_t, 4>& ip, uint16_t port);
  uint16_t GetPort() const { return static_cast<uint16_t>(bytes[2] << 8 | bytes[3]); }
  void SetPort(uint16_t port) {
    bytes[2] = static_cast<uint8_t>(port >> 8);
    bytes[3] = static_cast<uint8_t>(port);
  }
  std::array<uint8_t, 4> GetIp() const { return {bytes[4], bytes[5], bytes[6], bytes[7]}; }
  // Family 2 with the eight trailing bytes zeroed.
  void Normalise();
  bool operator==(const NetAddress&) const = default;
  auto operator<=>(const NetAddress&) const = default;
};

// What one receive found.
enum class ReceiveResult {
  kNone,      // nothing waits
  kDatagram,  // one datagram, whole
  kTooLong,   // one datagram longer than the buffer: taken and dropped
  kFailed,    // the receive failed (the socket's error is consumed)
};

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Closes a previous socket, makes an IPv4 UDP socket, binds it to any local
  // address and the port when bindPort (port 0: the system chooses), makes it
  // non-blocking and allows broadcast. False (socket closed) on failure.
  bool Open(bool bindPort, uint16_t port);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The locally bound port, 0 while unbound or closed.
  uint16_t GetBoundPort() const;

  // One datagram of n bytes; true only when all of it went out.
  bool SendTo(const NetAddress& to, const void* data, size_t n);
  // At most `capacity` bytes; a longer datagram is reported, never cut.
  ReceiveResult Receive(NetAddress& from, void* data, size_t capacity, size_t& n);

 private:
  int fd_ = -1;
};

// The host's name; false when it cannot be had.
bool GetHostName(std::string& name);
// The first IPv4 address of a host name; false when none.
bool LookUpHost(const std::string& name, std::array<uint8_t, 4>& ip);
// A dotted IPv4 text ("10.0.0.5"); false for anything else.
bool ParseDottedIp(const std::string& text, std::array<uint8_t, 4>& ip);
// The host name of an address by reverse look-up; false when none is found.
bool LookUpAddressName(const std::array<uint8_t, 4>& ip, std::string& name);
// The host's first IPv4 address; when that is a loopback address (some
// systems map their own name to 127.0.1.1), the first non-loopback
// interface's address instead. False when there is none.
bool GetLocalHostAddress(std::array<uint8_t, 4>& ip);

}  // namespace plat
