#pragma once
// STAND-IN for the chat session layer's server and client objects: a link list,
// a state (negative when the object is not live) and the server's answer to
// "is this link's client in the game". The chat session layer replaces it.
#include <cstdint>
#include <vector>

#include "foundation/ObjectBase.h"
#include "net/CSLink.h"

// A chat object whose links a chat net driver walks (the chat server in the
// server world, the chat client in the client world).
class CChatListener : public CObjectBase {
 public:
  std::vector<CPtr<CCSLink>> m_Links;
  int32_t m_State = 0;

  bool IsLive() const { return m_State >= 0 && !IsDead(); }
  void Reset() override {
    m_Links.clear();
    m_State = 0;
  }
  CObjectBase* Clone() const override { return new CChatListener(*this); }
};

class CChatServer : public CChatListener {
 public:
  // A client entry: the key of its hero unit and its player index.
  struct SEntry {
    int32_t key = -1;
    int32_t playerIndex = -1;
  };
  std::vector<SEntry> m_Entries;

  const SEntry* FindEntryByKey(int32_t key) const {
    for (const SEntry& entry : m_Entries)
      if (entry.key == key) return &entry;
    return nullptr;
  }
  // Links whose client entry is alive and in state 3 (in the game).
  std::vector<CCSLink*> m_InGame;

  bool IsLinkInGame(CCSLink* link) const {
    if (!IsLinkObjectAlive(link)) return false;
    for (CCSLink* l : m_InGame)
      if (l == link) return true;
    return false;
  }
  void Reset() override {
    CChatListener::Reset();
    m_InGame.clear();
    m_Entries.clear();
  }
  CObjectBase* Clone() const override { return new CChatServer(*this); }
};

// The running chat server of a hosting process, null elsewhere.
extern CPtr<CChatServer> g_pChatServer;
