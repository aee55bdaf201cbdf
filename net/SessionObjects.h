#pragma once
// The replicated objects of the chat session: seventeen classes with type ids
// 1 to 17, each with its wire layout, and the server description of an info
// answer. Strings travel as their characters and a zero byte, references in
// the link's encoding; every other field is little-endian.
#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "foundation/MemorySave.h"
#include "foundation/Types.h"
#include "net/CSBase.h"
#include "net/DObject.h"

class CChatClientState;

// The value both ends of a chat link compare: the program in the upper 24
// bits, a compatible revision in the lowest byte.
constexpr uint32_t kChatApplicationId = 0x54535201;

enum EChatType : uint8_t {
  kTypePerson = 1,
  kTypePhrase,
  kTypeZone,
  kTypeClientState,
  kTypeAppear,
  kTypeSay,
  kTypeClientCommand,
  kTypeBriefing,
  kTypeCurrentQuest,
  kTypeGlobalVar,
  kTypeMQFile,
  kTypeBlobPart,
  kTypeMQRequest,
  kTypeCommand,
  kTypeProposal,
  kTypeItem,
  kTypeExchange,
};

// Defaults, copying and the reset that constructs again in place, shared by
// every class: T's members are its defaults.
template <class T>
class CChatObject : public CDObject {
 public:
  // Assigning fresh defaults keeps the count and flags (they are the
  // holders'), and releases what the members held.
  void Reset() override { static_cast<T&>(*this) = T(); }
  CObjectBase* Clone() const override { return new T(static_cast<const T&>(*this)); }
};

class CChatPerson : public CChatObject<CChatPerson> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CString m_PlayerName;
  CString m_HeroName;
  int32_t m_Status = 1;
  uint8_t m_Leader = 0;
  int32_t m_HeroKey = -1;
  int32_t m_PersonNumber = -1;
  // Local: the chat line's slot and the first phrase this client is sent after.
  int32_t m_Slot = -1;
  int32_t m_FirstPhrase = 0;
};

class CChatPhrase : public CChatObject<CChatPhrase> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  int32_t m_Serial = 0;
  CString m_Text;
  CPtr<CCSLink> m_Recipient;  // local: null sends it to everybody
};

class CChatZone : public CChatObject<CChatZone> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CString m_Address;
  CString m_ZoneName;
};

class CChatClientState : public CChatObject<CChatClientState> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CPtr<CChatPerson> m_Person;
  CPtr<CCSLink> m_Link;  // local
  // Local, on the host: the hero of the game player on the same link, which
  // the host itself set; trades are credited to it (-1: no player).
  int32_t m_PlayerHero = -1;
};

// The key of a lone hero in its player's base zone. Every player's base zone
// is a world of its own, so every person may hold this key at once.
constexpr int32_t kBaseZoneHeroKey = 1000011214;

class CChatCAppear : public CChatObject<CChatCAppear> {
 public:
  // Status travels before the host flag.
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CString m_PlayerName;
  CString m_HeroName;
  uint8_t m_HostFlag = 0;
  int32_t m_Status = 4;
  int32_t m_HeroKey = -1;
  CPtr<CChatClientState> m_ClientState;  // local, on the server
};

class CChatCSay : public CChatObject<CChatCSay> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CString m_Text;
};

class CChatCCmd : public CChatObject<CChatCCmd> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  int32_t m_Code = 0;
  CString m_Text;
};

class CChatAvailableBriefing : public CChatObject<CChatAvailableBriefing> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CString m_Name;
};

class CChatCurrentQuest : public CChatObject<CChatCurrentQuest> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CString m_QuestName;
};

class CChatGlobalVar : public CChatObject<CChatGlobalVar> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CString m_Name;
  float m_Value = 0;
  int32_t m_Serial = 0;
};

class CChatBLOBPart;

class CChatMQFile : public CChatObject<CChatMQFile> {
 public:
  static constexpr int32_t kPartSize = 64;
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  uint16_t m_PartCount = 0;
  int32_t m_Size = 0;
  CString m_Name;
  std::vector<CObj<CChatBLOBPart>> m_Parts;  // local, on the server
};

class CChatBLOBPart : public CChatObject<CChatBLOBPart> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CPtr<CChatMQFile> m_File;
  uint16_t m_Index = 0;
  std::array<uint8_t, CChatMQFile::kPartSize> m_Data{};
};

class CChatCMQRequest : public CChatObject<CChatCMQRequest> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CPtr<CChatMQFile> m_File;
  CPtr<CCSLink> m_Link;  // local, on the server
};

class CChatCommand : public CChatObject<CChatCommand> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;
  // The value as the float32 of codes 0 and 1.
  float GetFloat() const;
  void SetFloat(float value);

  CPtr<CCSLink> m_Target;  // local
  int32_t m_Code = 0;
  int32_t m_Value = 0;
  CString m_Text;
};

class CChatItem : public CChatObject<CChatItem> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CMemorySave m_ItemData;
};

class CChatItemProposal : public CChatObject<CChatItemProposal> {
 public:
  // Items one proposal may name: what an honest sender's datagram carries.
  // Its link writes an object whole into one datagram's payload and every
  // reference takes three bytes, so no honest offer names more; a bigger one
  // never leaves its sender.
  static constexpr uint32_t kMaxItems = CCSLink::kPacketLimit / 3;

  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  std::vector<CPtr<CChatItem>> m_Items;
  int32_t m_Money = 0;
  uint8_t m_Accepted = 0;
  int32_t m_SeenStamp = 0;
  int32_t m_OfferStamp = 1;
  CPtr<CChatPerson> m_FromPerson;
  CPtr<CChatPerson> m_ToPerson;
  // Local, on the server: paired with its counter proposal; the sender's
  // person and the addressee it was accepted with.
  int32_t m_Paired = 0;
  // Local, on the server: its exchange finished; it pairs and counts no more.
  uint8_t m_Spent = 0;
  CPtr<CChatPerson> m_Owner;
  CPtr<CChatPerson> m_Addressee;
  // Local, on the server: what the host heard of the offer and when (by its
  // trade clock). A sender writes its own stamps, so an acceptance is tied
  // to the goods the host heard, never to a stamp alone.
  struct SWatch {
    // What is here of the goods under `heardStamp`: each item's data, empty
    // while it has not come.
    bool heard = false;
    int32_t heardStamp = 0;
    int32_t heardMoney = 0;
    std::vector<std::string> heardItems;
    bool bound = false;  // goods heard whole under `boundStamp`
    int32_t boundStamp = 0;
    std::string boundGoods;
    uint64_t goodsChangedAt = 0;
    bool accepted = false;  // the acceptance last heard, given at `acceptedAt`
    int32_t acceptedSeen = 0;
    int32_t acceptedOwn = 0;
    uint64_t acceptedAt = 0;
  } m_Watch;
};

class CChatItemXCHG : public CChatObject<CChatItemXCHG> {
 public:
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CPtr<CChatPerson> m_FirstPerson;   // local
  CPtr<CChatPerson> m_SecondPerson;  // local
  CPtr<CChatItemProposal> m_FirstProposal;
  CPtr<CChatItemProposal> m_SecondProposal;
  uint8_t m_Done = 0;
  int32_t m_FirstStamp = 0;
  int32_t m_SecondStamp = 0;
  // Local, on the server: each proposal's offer stamp when they were paired
  // (a client that hears of the exchange raises its own), and whether the
  // exchange ended without a trade and stays only until each side that may
  // have heard of it has shown it did, or withdrew.
  int32_t m_FirstPairStamp = 0;
  int32_t m_SecondPairStamp = 0;
  uint8_t m_Ending = 0;
};

// The chat server's description in an info answer.
class CChatServerInfo : public CCSServerInfo {
 public:
  void Reset() override;
  CObjectBase* Clone() const override { return new CChatServerInfo(*this); }
  void Write(CLinkWriter& w) override;
  void Read(CLinkReader& r) override;

  CString m_ServerName = "?";
  int32_t m_Scenario = 4;
  CString m_QuestText = "?";
  uint8_t m_Players = 0;
  uint8_t m_MaxPlayers = 0;
  uint8_t m_Password = 0;
};

// Takes every entry that holds the object out of a list of holders.
template <class T>
void EraseHolding(std::list<T>& list, const void* object) {
  list.remove_if([object](const T& h) { return h.Get() == object; });
}

// The live proposal in the list that answers the given one: from its
// addressee to its proposer. Null when there is none.
CChatItemProposal* FindCounterProposalIn(const std::list<CPtr<CChatItemProposal>>& proposals,
                                         const CChatItemProposal* proposal);

// Registers the seventeen classes with an endpoint, type ids 1 to 17.
void InitChatTypes(CCSBase& endpoint);

// Registers a handler of one event for the class T.
template <class T>
void AddChatHandler(CCSBase& endpoint, int event, CCSBase::Handler handler) {
  const int typeId = endpoint.GetTypeIdOf<T>();
  if (typeId >= 0) endpoint.AddHandler(event, static_cast<uint8_t>(typeId), std::move(handler));
}
