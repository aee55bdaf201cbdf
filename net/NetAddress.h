#pragma once
// Link-layer addresses and their texts.
#include <array>
#include <cstdint>
#include <string>

#include "foundation/Types.h"
#include "platform/Net.h"

// The 16-byte address of the link layer, compared as all of its bytes.
using SNetAddress = plat::NetAddress;

// "%s:%i" with the host name when resolve is set and a reverse look-up finds
// one, else "%i.%i.%i.%i:%i".
CString AddressToText(const SNetAddress& address, bool resolve);
// The same without resolving; every diagnostic line of the link layer uses it.
inline CString AddressToString(const SNetAddress& address) { return AddressToText(address, false); }
// "host[:port]": the host as a dotted IPv4 address or looked up by name; the
// port after the first colon in decimal (1 to 65535), else the default. False
// when the host is unknown or the port is not a number in that range.
bool ParseNetAddress(const CString& text, int defaultPort, SNetAddress& address);
// The host-name look-up ParseNetAddress uses (the system's by default); tests
// and fuzz targets install one that never asks the network. Null restores it.
using HostLookUp = bool (*)(const std::string& name, std::array<uint8_t, 4>& ip);
void SetHostLookUp(HostLookUp lookUp);
// 127.0.0.1 with the port.
SNetAddress LoopbackAddress(uint16_t port);
