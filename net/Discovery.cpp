// Server discovery and the address book: the client side asks the local
// broadcast addresses and the known servers for their descriptions, keeps the
// answers with a measured ping and ages them out.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/StreamGuard.h"
#include "foundation/TagStream.h"
#include "net/CSBase.h"
#include "net/LinkStream.h"
#include "net/NetLog.h"

namespace {

// A description's Write output as the address book caches it.
std::vector<uint8_t> WriteDescription(CCSServerInfo& info) {
  CMemoryStream stream;
  CLinkWriter w(stream, 1024);
  info.Write(w);
  const size_t n = w.Close();
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + n);
}

}  // namespace

bool CCSClient::IsKnownServer(const SNetAddress& address) const {
  return std::any_of(m_KnownServers.begin(), m_KnownServers.end(),
                     [&](const SKnownServer& k) { return k.address == address; });
}

std::list<CObj<CCSServerInfo>>::iterator CCSClient::FindServerInfo(const SNetAddress& address) {
  return std::find_if(m_ServerList.begin(), m_ServerList.end(),
                      [&](const CObj<CCSServerInfo>& i) { return i && i->m_Address == address; });
}

CCSServerInfo* CCSClient::GetServerInfoAt(int index) const {
  if (index < 0) return nullptr;
  for (const CObj<CCSServerInfo>& info : m_ServerList)
    if (index-- == 0) return info;
  return nullptr;
}

void CCSClient::RefreshServers() {
  SNetAddress address;
  for (int i = 0; m_Socket.GetBroadcastAddress(address, i, static_cast<uint16_t>(g_LinkServerPort)); ++i)
    SendGetInfo(address);
  if (m_KnownServers.empty()) return;
  const int32_t count = static_cast<int32_t>(m_KnownServers.size());
  m_KnownIndex = ((m_KnownIndex % count + count) % count + 1) % count;
  SendGetInfo(m_KnownServers[m_KnownIndex].address);
}

void CCSClient::AddKnownServer(const SNetAddress& address) {
  if (!IsKnownServer(address)) {
    if (m_KnownServers.size() >= kMaxKnownServers) return;
    m_KnownServers.push_back({address, {}});
  }
  // Asked at once, also when the book had it: the player typed it to see it.
  SendGetInfo(address);
  auto entry = FindServerInfo(address);
  if (entry != m_ServerList.end()) {
    (*entry)->m_Origin = 1;
    return;
  }
  CObj<CCSServerInfo> info;
  CreateServerInfo(info);
  if (!info) return;
  info->m_Address = address;
  info->m_Origin = 1;
  info->m_TimeToLive = 0;
  info->m_Ping = CCSServerInfo::kUnknownPing;
  m_ServerList.push_back(std::move(info));
}

void CCSClient::RemoveKnownServer(const SNetAddress& address) {
  std::erase_if(m_KnownServers, [&](const SKnownServer& k) { return k.address == address; });
  std::erase_if(m_ServerList, [&](const CObj<CCSServerInfo>& i) { return i && i->m_Address == address; });
}

void CCSClient::SetKnownServers(const std::vector<SKnownServer>& known, int32_t index) {
  // Copied first: the list given may be this client's own.
  std::vector<SKnownServer> kept(known.begin(), known.begin() + std::min(known.size(), kMaxKnownServers));
  m_KnownServers = std::move(kept);
  m_KnownIndex = index;
  for (const SKnownServer& k : m_KnownServers) {
    if (FindServerInfo(k.address) != m_ServerList.end()) continue;
    CObj<CCSServerInfo> info;
    CreateServerInfo(info);
    if (!info) return;
    if (!k.cache.empty()) {
      CLinkReader reader(k.cache.data(), k.cache.size());
      // A broken cache shows an empty description.
      if (!GuardStreamErrors([&] { info->Read(reader); })) info->Reset();
    }
    info->m_Address = k.address;
    info->m_Origin = 1;
    m_ServerList.push_back(std::move(info));
  }
}

void CCSClient::SerializeKnownServers(CTagStream& t) {
  if (!t.IsReading()) {
    t.BeginBlock(1);
    for (SKnownServer& k : m_KnownServers) {
      t.BeginBlock(1);
      t.SerializeField(1, k.address.bytes.data(), 16);
      int32_t n = static_cast<int32_t>(k.cache.size());
      t.Serialize(2, n);
      t.SerializeField(3, k.cache.data(), n);
      t.EndBlock();
    }
    t.EndBlock();
    t.Serialize(2, m_KnownIndex);
    return;
  }
  if (t.BeginBlock(1)) {
    const int count = std::min<int>(t.CountTags(1), static_cast<int>(kMaxKnownServers));
    m_KnownServers.clear();
    m_KnownServers.resize(count);
    for (int k = 0; k < count; ++k) {
      SKnownServer& known = m_KnownServers[k];
      t.SetOccurrence(k + 1);
      if (!t.BeginBlock(1)) continue;
      t.SerializeField(1, known.address.bytes.data(), 16);
      known.address.Normalise();
      int32_t n = 0;
      t.Serialize(2, n);
      // The cache is taken only when its count is its stored length.
      if (n > 0 && n <= static_cast<int32_t>(kMaxCachedDescription) && t.GetFieldLength(3) == n) {
        known.cache.resize(n);
        t.SerializeField(3, known.cache.data(), n);
      }
      t.EndBlock();
    }
    t.SetOccurrence(1);
    t.EndBlock();
  }
  m_KnownIndex = 0;
  t.Serialize(2, m_KnownIndex);
}

void CCSClient::OnInfo(const SNetAddress& address, CLinkReader& reader) {
  const uint32_t stampBits = reader.U32();
  const uint32_t applicationId = reader.U32();
  if ((applicationId >> 8) != (m_ApplicationId >> 8)) return;
  float stamp;
  std::memcpy(&stamp, &stampBits, 4);

  auto entry = FindServerInfo(address);
  CObj<CCSServerInfo> info;
  CreateServerInfo(info);
  if (!info) return;
  info->Read(reader);
  info->m_Address = address;
  info->m_RevisionDiffers = applicationId != m_ApplicationId;

  const bool known = IsKnownServer(address);
  if (m_Socket.IsLocal(address)) {
    info->m_Origin = known ? 1 : 0;
    info->m_TimeToLive = 20.0f;
  } else if (known) {
    info->m_Origin = 1;
    info->m_TimeToLive = 20.0f + 0.5f * static_cast<float>(m_KnownServers.size());
  } else if (entry == m_ServerList.end()) {
    return;  // neither local, known nor listed
  } else {
    info->m_Origin = 2;
    info->m_TimeToLive = 1e38f;
  }
  // The stamp is this client's clock when it asked, given back by the server:
  // any local game or address-book server can send one unasked, so a stamp
  // that is no time this client could have sent gives no ping.
  const float ping = PingClock() - stamp;
  info->m_Ping =
      std::isfinite(stamp) && ping >= 0 && ping < CCSServerInfo::kUnknownPing ? ping : CCSServerInfo::kUnknownPing;

  if (entry == m_ServerList.end()) {
    if (m_ServerList.size() >= kMaxServerList) return;
    m_ServerList.push_back(std::move(info));
    return;
  }
  *entry = std::move(info);
  if (!known) return;
  for (SKnownServer& k : m_KnownServers)
    if (k.address == address) k.cache = WriteDescription(**entry);
}
