#pragma once
// The session endpoint of every machine in a multiplayer game, the host's
// included: logs in to one chat server, publishes the player's appearance,
// chat lines, leader commands, file requests and trade offer, and keeps what
// the server publishes to it, passing it on to the game and the interface.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/CSBase.h"
#include "net/ChatServer.h"
#include "net/SessionObjects.h"

class CParty;

// Copies of the trade for one pair of offers this player accepted: the
// stamps, and the partner's offer as heard (a peer writes its own stamps).
struct SOfferSnapshot {
  SOfferSnapshot();
  ~SOfferSnapshot();

  int32_t seenStamp = 0;
  int32_t offerStamp = 0;
  std::string heard;
  std::unique_ptr<CParty> ownGoods;
  std::unique_ptr<CParty> partnerGoods;
  std::unique_ptr<CParty> ownParty;
};

class CChatClient : public CCSClient {
 public:
  CChatClient();
  ~CChatClient() override;

  void CollectObjects(std::vector<std::pair<CDObject*, int>>& out) override;
  void Update(double dt) override;
  void OnConnected() override;
  void CreateServerInfo(CObj<CCSServerInfo>& info) override;

  // Publishes an object for the given seconds (a typed chat line: 60).
  void PublishTimed(CDObject* object, float seconds);
  // A leader command for the server, published for 60 seconds.
  void SendCommand(int32_t code, const CString& text);
  CChatPerson* GetOwnPerson() const;
  bool IsLive() const { return !IsDead(); }

  // Trades (the exchange screen drives them).
  void StartProposal(CChatPerson* partner);
  // The own proposal; an acceptance given is withdrawn first (any edit of the
  // offer withdraws it).
  CChatItemProposal* GetOwnProposal();
  // Makes the own proposal's items and money match the trade party.
  void BuildExchangeItemList();
  // True when the own proposal already offers what the trade party holds.
  bool OwnOfferStands() const;
  CChatItemProposal* FindPartnerProposal() const;
  // Accepts the partner's current offer; null without one, when its goods
  // could not all be read, or when the party could not hold the money it
  // would have after the trade (the player is told).
  SOfferSnapshot* AcceptOffer(const CParty& ownParty);
  // Clears the own acceptance, under a new version of the own offer.
  void WithdrawExchange();
  // Leaves the exchange: drops the own proposal, which withdraws it; after an
  // acceptance, the host's word on the exchange is awaited (m_Leaving).
  void CancelExchange();
  // The snapshot of the pair with the partner's offer as heard, or null.
  SOfferSnapshot* FindSnapshot(int32_t offerStamp, int32_t seenStamp, const std::string& heard);
  // Rebuilds the partner party from the partner's proposal.
  void RefreshPartnerOffer();

  std::list<CPtr<CChatPerson>> m_Persons;
  std::list<CPtr<CChatPhrase>> m_Phrases;
  std::list<CPtr<CChatMQFile>> m_Files;
  // Parts received and not yet withdrawn, by object, with their order of
  // arrival (the first of a repeated index counts).
  std::unordered_map<const CChatBLOBPart*, std::pair<uint64_t, CPtr<CChatBLOBPart>>> m_Parts;
  std::list<CObj<CChatCMQRequest>> m_Requests;
  CPtr<CChatZone> m_Zone;
  CPtr<CChatClientState> m_OwnState;
  CPtr<CChatCurrentQuest> m_CurrentQuest;
  std::list<CPtr<CChatAvailableBriefing>> m_Briefings;
  std::list<CPtr<CChatGlobalVar>> m_Variables;
  CObj<CChatCAppear> m_Appearance;
  CTimedList<CDObject> m_TimedPublications;
  // Copies of the commands received, kept until carried out; a host may send
  // a few per quest, never thousands.
  static constexpr size_t kMaxWaitingCommands = 4096;
  std::list<CPtr<CChatCommand>> m_Commands;
  CObj<CChatItemProposal> m_OwnProposal;
  std::list<CPtr<CChatItemProposal>> m_Proposals;
  std::list<SOfferSnapshot> m_Snapshots;
  CPtr<CChatItemXCHG> m_Exchange;
  int32_t m_Scenario = 4;
  // This player's goods placed in the trade, and the partner's as received.
  std::unique_ptr<CParty> m_TradeParty;
  std::unique_ptr<CParty> m_PartnerParty;
  // True only while the partner party holds the partner's current offer,
  // read whole: false while an item could not be read or has not arrived.
  bool m_PartnerOfferValid = false;
  // The player left the exchange after accepting in it: the own proposal is
  // withdrawn, and the exchange (whose first proposal was the own one when
  // m_LeftFirst) and its snapshots wait for the host's word on it.
  bool m_Leaving = false;
  bool m_LeftFirst = false;
  // The partner's offer as last heard (its stamp, money and items' data): the
  // link sends an object again after a late acknowledgement, and only a real
  // change of the offer withdraws an acceptance given to it.
  std::string m_PartnerOfferHeard;
  // Parts looked at to put files together: a host may send 65535 parts of a
  // file, so each part costs a few looks, never one per part already here.
  uint64_t m_PartLooks = 0;
  uint64_t m_PartsArrived = 0;

 private:
  template <class T>
  void AddHandler(int event, void (CChatClient::*method)(T&));
  void OnPersonAdded(CChatPerson& person);
  void OnPersonChanged(CChatPerson& person);
  void OnPersonRemoved(CChatPerson& person);
  void OnPhraseAdded(CChatPhrase& phrase);
  void OnPhraseRemoved(CChatPhrase& phrase);
  void OnStateAdded(CChatClientState& state);
  void OnStateRemoved(CChatClientState& state);
  void OnZoneAdded(CChatZone& zone);
  void OnZoneRemoved(CChatZone& zone);
  void OnBriefingAdded(CChatAvailableBriefing& briefing);
  void OnBriefingRemoved(CChatAvailableBriefing& briefing);
  void OnQuestAdded(CChatCurrentQuest& quest);
  void OnQuestRemoved(CChatCurrentQuest& quest);
  void OnVariableAdded(CChatGlobalVar& variable);
  void OnVariableChanged(CChatGlobalVar& variable);
  void OnVariableRemoved(CChatGlobalVar& variable);
  void OnFileAdded(CChatMQFile& file);
  void OnFileRemoved(CChatMQFile& file);
  void OnPartAdded(CChatBLOBPart& part);
  void OnPartRemoved(CChatBLOBPart& part);
  void OnCommandAdded(CChatCommand& command);
  void OnProposalAdded(CChatItemProposal& proposal);
  void OnProposalChanged(CChatItemProposal& proposal);
  void OnProposalRemoved(CChatItemProposal& proposal);
  void OnItemData(CChatItem& item);
  void OnExchangeAdded(CChatItemXCHG& exchange);
  void OnExchangeChanged(CChatItemXCHG& exchange);
  void OnExchangeRemoved(CChatItemXCHG& exchange);
  void InitTradeParties();
  // The partner's offer changed or may have: withdraws the own acceptance when
  // what it offers differs from what was heard, and reads it again.
  void OnPartnerOfferHeard();
  void DropExchange();
  // The parts of one requested file by index, filled as they arrive.
  struct SAssembly {
    std::vector<CPtr<CChatBLOBPart>> byIndex;
    size_t have = 0;
  };
  // Takes a part into its file's table; writes the file once every index is
  // there.
  void TakePart(CChatBLOBPart& part);
  void Assemble(CChatMQFile* file, SAssembly& assembly);
  std::unordered_map<const CChatMQFile*, SAssembly> m_Assemblies;
  void ExecuteCommands();
};

// The one chat client of the process (hosting or joining), null otherwise.
extern CPtr<CChatClient>& g_pChatClient;

// An item of a trade party as a CChatItem carries it, and read back into a
// party: false (the item skipped) for an unknown kind, a spell key the party
// already uses, a state cut short or a stack beyond the bound.
class CItem;
class CMemorySave;
// Pieces one traded stack may hold.
constexpr int32_t kMaxTradeStack = 1000000;
void WriteTradeItem(CItem& item, CMemorySave& out);
bool ReadTradeItem(CMemorySave& data, CParty& party);
// Whether every item of the offer is here with its data.
bool IsOfferWhole(const CChatItemProposal& offer);
// An offer as it is heard: its stamp, money and each item's data, an item
// not (or no longer) here as a mark of its own. False when the goods are not
// all here (IsOfferWhole).
bool HearOffer(const CChatItemProposal& offer, std::string& heard);

// Names from the host (MQ files, quests, briefings, zones) before any path
// is built from them: a bare name; an MQ file's ends in ".mq".
bool IsSessionName(const CString& name);
bool IsMQFileName(const CString& name);
