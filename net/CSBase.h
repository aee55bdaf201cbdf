#pragma once
// Link endpoints: one socket and the links to the peers. CCSBase receives and
// dispatches every datagram, steps the links and drops failed ones, and keeps
// the registry of replicated types and their handlers. CCSServer accepts
// clients through a login handshake; CCSClient logs in to one server, keeps
// one link to it, and finds servers (discovery and the address book).
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <list>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/DataStream.h"
#include "foundation/ObjectBase.h"
#include "net/CSLink.h"
#include "net/CSSocket.h"

class CLinkReader;
class CLinkWriter;
class CTagStream;

// Datagram kinds: the first byte of every datagram.
enum ELinkKind : uint8_t {
  LINK_UPDATE = 0,
  LINK_DISCONNECT = 1,
  LINK_GET_INFO = 3,
  LINK_LOGIN = 4,
  LINK_INFO = 5,
  LINK_ACCEPTED = 6,
  LINK_REJECTED = 7,
  LINK_MASTER = 255,
};

// The rates an endpoint offers a peer in bytes per second: local peers
// (127.0.0.1 and the local network) and the others. The console's "rate" and
// "localrate" set them.
extern int g_LinkRemoteRate;
extern int g_LinkLocalRate;
// The server port: 8888. Tests set another (0: any free port, read back with
// the socket's bound port) so that parallel runs never collide.
extern int g_LinkServerPort;
constexpr int kDefaultServerPort = 8888;

// A server's description as a client's server list keeps it. The session
// layer's description class gives Write, Read, Reset and Clone.
class CCSServerInfo : public CObjectBase {
 public:
  virtual void Write(CLinkWriter& writer) = 0;
  virtual void Read(CLinkReader& reader) = 0;

  SNetAddress m_Address;
  float m_TimeToLive = 0;  // 0 or below: does not age
  // Seconds from the question to the answer; kUnknownPing until a server
  // answered, or when its answer's time stamp is none this client sent.
  static constexpr float kUnknownPing = 9.999f;
  float m_Ping = kUnknownPing;
  int32_t m_RevisionDiffers = 0;
  int32_t m_Origin = 0;  // 0 local network, 1 address book, 2 answered from elsewhere
};

// An entry of the address book: the address and the cached description bytes.
struct SKnownServer {
  SNetAddress address;
  std::vector<uint8_t> cache;
};

class CCSBase : public CObjectBase {
 public:
  using LinkList = std::list<CObj<CCSLink>>;
  using Handler = std::function<void(CCSBase& endpoint, CDObject& object)>;
  using Factory = CDObject* (*)();
  // Datagrams taken from the socket in one step at most.
  static constexpr int kMaxDatagramsPerStep = 256;

  CCSBase();
  // Sends LINK_DISCONNECT to every peer, then lets everything go.
  ~CCSBase() override;
  // An endpoint is held by counted holders only; it is neither reset nor cloned.
  void Reset() override {}
  CObjectBase* Clone() const override { return nullptr; }

  // Slot order follows the design; the datagram handlers get the sender and a
  // reader after the kind byte.
  virtual void RemoveClient(LinkList::iterator node);
  virtual bool OnUpdate(const SNetAddress& address, CLinkReader& reader);
  virtual void OnGetInfo(const SNetAddress& address, CLinkReader& reader);
  virtual void OnLogin(const SNetAddress& address, CLinkReader& reader);
  virtual void OnDisconnect(const SNetAddress& address, CLinkReader& reader);
  virtual void OnInfo(const SNetAddress& address, CLinkReader& reader);
  virtual void OnAccepted(const SNetAddress& address, CLinkReader& reader);
  virtual void OnRejected(const SNetAddress& address, CLinkReader& reader);
  virtual void OnMasterPacket(const SNetAddress& address, CLinkReader& reader);
  virtual void OnLinkTimedOut(CCSLink& link);
  virtual void OnLinkDisconnected(CCSLink& link);
  // The objects the peer of g_pCurrentLink should see now, with priorities.
  virtual void CollectObjects(std::vector<std::pair<CDObject*, int>>& out);
  virtual void Update(double dt);

  // Event 0 appeared, 1 changed, 2 removed; others are ignored.
  void AddHandler(int event, uint8_t typeId, Handler handler);
  void RunHandlers(int event, uint8_t typeId, CDObject& object);
  // One replicated class: its type id and its factory.
  template <class T>
  void RegisterType(uint8_t typeId) {
    m_TypeIds[std::type_index(typeid(T))] = typeId;
    m_Factories[typeId] = []() -> CDObject* { return new T; };
  }
  // The type id of an object's class, or -1 when it has none.
  int GetTypeId(const CDObject& object) const;
  template <class T>
  int GetTypeIdOf() const {
    auto it = m_TypeIds.find(std::type_index(typeid(T)));
    return it == m_TypeIds.end() ? -1 : it->second;
  }
  // A new object of the type, or null when the type has no factory.
  CDObject* CreateObject(uint8_t typeId) const;
  // The types a peer may publish to this endpoint; an entry or reference of
  // any other fails.
  void SetRemoteTypes(std::initializer_list<uint8_t> typeIds);
  bool IsRemoteTypeAllowed(uint8_t typeId) const { return m_RemoteTypes.test(typeId); }

  // A link for a peer (one of that address is replaced); the rate is clamped
  // to 500 ... 50000.
  CCSLink* AddClient(const SNetAddress& address, uint32_t linkId, int rate);
  LinkList::iterator FindLinkNode(const SNetAddress& address);
  LinkList::iterator FindLinkNode(const CCSLink* link);
  CCSLink* FindLink(const SNetAddress& address);
  LinkList& GetLinks() { return m_Links; }
  const LinkList& GetLinks() const { return m_Links; }

  // Dispatches one datagram by its kind, as the receive loop does.
  void Dispatch(const SNetAddress& address, const uint8_t* data, size_t n);

  // The rate this endpoint offers a peer.
  int GetRateFor(const SNetAddress& address) const;

  void SendDisconnect(const SNetAddress& address, uint32_t linkId);
  // An info request stamped with PingClock(), so that the answer measures
  // the round trip from the moment it left to the moment it is read.
  void SendGetInfo(const SNetAddress& address);
  // Seconds on the platform's millisecond clock since this endpoint was
  // made. m_Clock advances only by the steps the session hands Update (its
  // ticks, a long stall cut short), and a request sent between two steps
  // would carry the step's time: a ping on it counts the rest of a frame.
  // A float32, as the request carries it: the answer's stamp is compared with
  // the clock in the same precision, or an answer in the same millisecond
  // could read as earlier than its request.
  float PingClock() const;
  void SendAccepted(const SNetAddress& address, uint32_t linkId);
  void SendRejected(const SNetAddress& address, uint32_t linkId, uint8_t reason);
  // LINK_INFO with the description GetServerInfo gives; nothing without one.
  void SendInfo(const SNetAddress& address, uint32_t stamp);

  CCSSocket& GetSocket() { return m_Socket; }

  uint32_t m_ApplicationId = 0;
  int32_t m_IdleTimeout = 60;
  int32_t m_RetransmissionCap = 5;
  int32_t m_TurnoverPeriod = 75;
  int32_t m_StepCounter = 1;
  double m_Clock = 0;
  uint32_t m_PingOrigin = 0;

  // The datagram being built (shared by the links) and the one received.
  CMemoryStream m_SendStream;
  CMemoryStream m_ReceiveStream;

 protected:
  // The server's description for an info answer (left empty: none).
  virtual void MakeServerInfo(CObj<CCSServerInfo>&) {}
  // A small datagram: the kind and four bytes, then optional bytes.
  void SendSmall(const SNetAddress& address, uint8_t kind, uint32_t value, const void* extra = nullptr,
                 size_t extraSize = 0);

  LinkList m_Links;
  std::unordered_map<std::type_index, uint8_t> m_TypeIds;
  std::array<Factory, 256> m_Factories{};
  CCSSocket m_Socket;
  std::array<std::array<std::vector<Handler>, 256>, 3> m_Handlers;
  std::bitset<256> m_RemoteTypes;
  std::vector<CPtr<CCSLink>> m_StepLinks;
};

class CCSServer : public CCSBase {
 public:
  struct SPendingAccept {
    SNetAddress address;
    uint32_t linkId;
    int32_t rate;
    float waitingTime;
  };
  // A login not followed by an update within this many seconds is forgotten.
  static constexpr float kAcceptPeriod = 60.0f;

  // A port of 0 or below means the server port (g_LinkServerPort).
  explicit CCSServer(int port = 0);

  bool OnUpdate(const SNetAddress& address, CLinkReader& reader) override;
  void OnGetInfo(const SNetAddress& address, CLinkReader& reader) override;
  void OnLogin(const SNetAddress& address, CLinkReader& reader) override;
  void Update(double dt) override;

  // The description of an info answer (null: no answer).
  virtual void GetServerInfo(CObj<CCSServerInfo>& info) = 0;
  // Accepts or refuses a login (reader at the login data); the base accepts.
  virtual bool CheckLogin(const SNetAddress& address, CLinkReader& reader, uint8_t& reason);

  std::list<SPendingAccept> m_PendingAccepts;

 protected:
  void MakeServerInfo(CObj<CCSServerInfo>& info) override;
};

class CCSClient : public CCSBase {
 public:
  enum EState : int32_t { kIdle = 0, kConnecting = 1, kActive = 2 };
  // Entries in the server list at most; answers beyond it are dropped.
  static constexpr size_t kMaxServerList = 1024;
  // Address-book entries and cached description bytes at most.
  static constexpr size_t kMaxKnownServers = 1024;
  static constexpr uint32_t kMaxCachedDescription = 1024;

  // Bound only when the port is 1 or more (the chat client passes -1).
  explicit CCSClient(int port = -1);

  void RemoveClient(LinkList::iterator node) override;  // the connection-lost path
  bool OnUpdate(const SNetAddress& address, CLinkReader& reader) override;
  void OnInfo(const SNetAddress& address, CLinkReader& reader) override;
  void OnAccepted(const SNetAddress& address, CLinkReader& reader) override;
  void OnRejected(const SNetAddress& address, CLinkReader& reader) override;
  void Update(double dt) override;

  virtual void OnConnected() {}
  virtual void CreateServerInfo(CObj<CCSServerInfo>& info) = 0;

  // Starts the login; nothing while connecting to that address already.
  void Connect(const SNetAddress& address, const std::vector<uint8_t>& loginData);
  void SendLogin();

  // Discovery and the address book.
  void RefreshServers();
  void AddKnownServer(const SNetAddress& address);
  void RemoveKnownServer(const SNetAddress& address);
  void SetKnownServers(const std::vector<SKnownServer>& known, int32_t index);
  CCSServerInfo* GetServerInfoAt(int index) const;
  std::list<CObj<CCSServerInfo>>::iterator FindServerInfo(const SNetAddress& address);
  // Reads or writes the address book block.
  void SerializeKnownServers(CTagStream& stream);
  bool IsKnownServer(const SNetAddress& address) const;

  SNetAddress m_ServerAddress;
  std::vector<uint8_t> m_LoginData;
  uint32_t m_LinkId = 0;
  int32_t m_State = kIdle;
  int32_t m_RejectReason = 0;
  float m_RetryTimer = 0;
  float m_RetryInterval = 0;
  std::list<CObj<CCSServerInfo>> m_ServerList;
  std::vector<SKnownServer> m_KnownServers;
  int32_t m_KnownIndex = 0;
};
