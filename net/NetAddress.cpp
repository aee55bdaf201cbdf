/*
 * Turns link addresses into text and back. Parsing settles the port first and asks the replaceable
 * host look-up only when the host is no dotted address, and the result is written only on success.
 */
#include "net/NetAddress.h"

#include <cstdio>

namespace {
HostLookUp g_HostLookUp = &plat::LookUpHost;
}

void SetHostLookUp(HostLookUp lookUp) { g_HostLookUp = lookUp ? lookUp : &plat::LookUpHost; }

CString AddressToText(const SNetAddress& address, bool resolve) {
  const std::array<uint8_t, 4> ip = address.GetIp();
  std::string name;
  char text[320];
  if (resolve && plat::LookUpAddressName(ip, name)) {
    // The name is cut to 256 characters, so name, colon and port fit the buffer.
    std::snprintf(text, sizeof text, "%.256s:%i", name.c_str(), int(address.GetPort()));
  } else {
    std::snprintf(text, sizeof text, "%i.%i.%i.%i:%i", ip[0], ip[1], ip[2], ip[3], int(address.GetPort()));
  }
  return text;
}

bool ParseNetAddress(const CString& text, int defaultPort, SNetAddress& address) {
  const size_t colon = text.find(':');
  const CString host = text.substr(0, colon);
  int port = defaultPort;
  if (colon != CString::npos) {
    // Strict decimal: digits only, in range.
    const CString digits = text.substr(colon + 1);
    // Five digits at most keep the sum small: "70000" is computed without overflow and then
    // refused by the range check.
    if (digits.empty() || digits.size() > 5) return false;
    port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + (c - '0');
    }
  }
  if (port < 1 || port > 65535) return false;
  std::array<uint8_t, 4> ip;
  if (!plat::ParseDottedIp(host, ip) && !g_HostLookUp(host, ip)) return false;
  address = SNetAddress::Make(ip, static_cast<uint16_t>(port));
  return true;
}

SNetAddress LoopbackAddress(uint16_t port) { return SNetAddress::Make({127, 0, 0, 1}, port); }
