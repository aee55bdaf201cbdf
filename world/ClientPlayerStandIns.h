#pragma once
// STAND-IN for the client world's local player: a CPlayer with its client
// half (CPlayerClient) and its party, which the player protocol builds.
// It keeps what the client world and the game session ask of it: the
// connection, the client state, the party, the player's unit ids, the upload-party flag, and the few
// packets the client world has it send. Its Receive takes every waiting
// packet and hands it to a handler a test may install (none: accepted).
// Replace it (delete this file) when the player protocol's client half lands.
// Its virtual functions are defined out of line, so a real class of the same
// name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/Connection.h"
#include "foundation/GlobalVarTable.h"
#include "foundation/MemorySave.h"
#include "foundation/ObjectBase.h"
#include "foundation/Types.h"
#include "net/Party.h"

// A party variable (0 when absent); setting 0 removes it.
float PartyVar(const CParty& party, const char* name);
void SetPartyVar(CParty& party, const char* name, float value);

class CClientPlayer {
 public:
  // Client states.
  enum EState : int32_t { kStateLogin = 0, kStateZone = 1, kStatePlaying = 2, kStateScreen = 3 };
  // Client packet codes the stand-in writes.
  static constexpr uint8_t kZoneLoaded = 9;
  static constexpr uint8_t kPlayerFlag = 16;
  static constexpr uint8_t kRequestParty = 2;
  static constexpr uint8_t kQueryById = 3, kEnterZone = 4, kLeaveZone = 5, kQueryByName = 6, kPartyUpdate = 80;

  virtual ~CClientPlayer();
  // None, then the new one: the old connection is let go.
  virtual void SetConnection(CConnection* connection);
  CConnection* GetConnection() const { return m_Connection; }
  // 0 when a packet cannot be parsed.
  virtual int Receive();
  virtual void PruneWatched();
  virtual int Segment();
  // Lets the connection go and releases what the player holds.
  virtual void Detach();
  virtual void ReleaseObjects();
  virtual void SendZoneLoaded();
  virtual void SendPlayerFlag(int flag);
  // The static-scenery packet's bytes are parsed like the server's.
  virtual void TakeStaticPacket(CMemorySave& packet);
  virtual void StartRecording(const char* file);
  virtual void StopRecording();
  // A copy of the party goes to the server after the login.
  virtual void SetUploadParty(const CParty& party);
  // Into a screen (state 3), back to the zone (state 2, the party sent
  // first), and travel by name or by exit (leaving the screen first).
  virtual void SendEnterZone(int32_t screen);
  virtual void SendLeaveZone();
  virtual void SendGoToZone(const char* zone, int32_t entrance);
  virtual void SendLeaveByExit(int32_t exit);

  // Every received packet goes here (tests); a result of 0 is a parse error.
  static inline std::function<int(CClientPlayer&, CPacket&)> s_Handler;

  CPtr<CConnection> m_Connection;
  int32_t m_State = kStateLogin;
  uint8_t m_UploadParty = 0;
  CParty m_Party;
  CParty m_PartyToUpload;
  std::vector<int32_t> m_Units;  // the ids of the last unit list
  std::vector<uint8_t> m_Sent;   // the codes of the packets sent
  uint32_t m_StaticBytes = 0;
  int32_t m_Prunes = 0, m_Steps = 0, m_Releases = 0;
  bool m_Detached = false;
};
