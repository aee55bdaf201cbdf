#pragma once
// The session server of a hosted multiplayer game: accepts or refuses
// logins, turns each client's appearance into a person every client sees,
// keeps the chat lines, decides which session objects each client receives,
// relays trades, offers the quests' MQ files, runs the network quest with its
// variables and commands, answers info requests and can register with a
// master server.
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "net/CSBase.h"
#include "net/ChatGame.h"
#include "net/PartyCheck.h"
#include "net/SessionObjects.h"

// A list of objects each published for a time (seconds left, holder).
template <class T>
using CTimedList = std::list<std::pair<float, CObj<T>>>;

class CChatServer : public CCSServer {
 public:
  static constexpr size_t kMaxPhrases = 50;
  static constexpr float kTimedSeconds = 60.0f;
  static constexpr float kMasterPeriod = 20.0f;
  static constexpr int kDefaultMasterPort = 28004;
  // What the server keeps of a client's names and chat lines, so that a
  // phrase always fits one datagram.
  static constexpr size_t kMaxNameLength = 31;
  static constexpr size_t kMaxSayLength = 120;
  // File requests one client may have open.
  static constexpr size_t kMaxRequestsPerClient = 64;
  // Lines one address may make at once (said, or a trade asked for or
  // withdrawn), and how many more each second after that. A player types a
  // line in seconds and a paste is a few lines, so an honest one stays
  // within; a flood would otherwise take every link's phrase numbers, which
  // return only 75 to 150 s after use. Each login is a new person, so a peer
  // that logs in again is counted by its address, not by its person.
  static constexpr float kLineBurst = 10;
  static constexpr float kLinesPerSecond = 1;
  // Join and leave lines of one address, counted by the address for the
  // same reason. A whole party behind one router joins at once (at most the
  // player limit of 8) and a player comes back in minutes, not seconds.
  static constexpr float kEventBurst = 8;
  static constexpr float kEventsPerSecond = 0.2f;
  // Addresses counted in each kind; the one counted longest ago makes room.
  static constexpr size_t kMaxCountedAddresses = 256;
  // Login refusals.
  static constexpr uint8_t kRefusedFull = 1, kRefusedBanned = 2, kRefusedPassword = 3;

  // Built on the server port (g_LinkServerPort: 8888).
  explicit CChatServer(int32_t scenario);
  ~CChatServer() override;

  void OnMasterPacket(const SNetAddress& address, CLinkReader& reader) override;
  void OnLinkTimedOut(CCSLink& link) override;
  void OnLinkDisconnected(CCSLink& link) override;
  void CollectObjects(std::vector<std::pair<CDObject*, int>>& out) override;
  void Update(double dt) override;
  void GetServerInfo(CObj<CCSServerInfo>& info) override;
  bool CheckLogin(const SNetAddress& address, CLinkReader& reader, uint8_t& reason) override;

  void SetPassword(const CString& text);
  void SetMasterRegistration(bool on);
  void RegisterWithMaster();

  void AddPhrase(const CString& text, CChatPerson* recipient);
  void BroadcastEvent(int code, const CString& name, CChatPerson* recipient);
  void NotifyAllClients(int code, const CString& name);
  void Kick(CCSLink* link);
  void Ban(CCSLink* link);

  CChatClientState* FindClientState(const CCSLink* link) const;
  CCSLink* FindLinkOfPerson(const CChatPerson* person) const;
  CCSLink* FindLinkByNumber(int32_t personNumber) const;
  // The first non-leader client whose player name begins with the text,
  // compared without case.
  CCSLink* FindLinkByName(const CString& prefix) const;
  // The person whose hero key is the key (its person number is the player
  // index the corpse records keep), or null.
  CChatPerson* FindPersonByHeroKey(int32_t heroKey) const;
  bool IsLeaderLink(const CCSLink* link) const;
  CCSLink* FindLeaderLink() const;
  int32_t GetLeaderHeroKey() const;
  // The game's stream connections are accepted only from clients in the zone.
  bool IsLinkInZone(const CCSLink* link) const;
  bool IsLinkInGame(const CCSLink* link) const { return IsLinkInZone(link); }
  bool IsLive() const { return !IsDead(); }

  // Trades.
  CChatItemProposal* FindCounterProposal(const CChatItemProposal* proposal) const;
  CChatItemXCHG* FindExchange(const CChatItemProposal* a, const CChatItemProposal* b) const;
  // What finished trades handed to the hero's party and took from it since
  // the last call (its party image is checked against it); forgotten once
  // taken.
  STradeCredit TakeTradeCredit(int32_t heroKey);
  // The hero of the game player on the link, as this host knows it: finished
  // trades of the link's person are credited to it and to nothing else.
  void SetPlayerHero(const CCSLink* link, int32_t heroKey);
  // Peers make the trades: the heroes credited and the items kept for each are
  // bounded; what is beyond is not credited (the host's image then wins).
  static constexpr size_t kMaxCreditHeroes = 256;
  static constexpr size_t kMaxCreditItems = 1024;

  // MQ files.
  void PublishFile(const CString& name, const std::vector<uint8_t>& data);

  // Network quests, variables and commands.
  void RefreshAvailableBriefings();
  void AddAvailableBriefing(const CString& key);
  bool IsBriefingAvailable(const CString& key) const;
  void StartQuest(const CString& quest);
  void CancelQuest();
  void CompleteQuest(const CString& quest);
  bool OfferQuestCompletion(const CString& quest);
  void SetGlobalVar(const CString& name, float value);
  void RaiseGlobalVar(const CString& name, float value);
  void RemoveGlobalVar(const CString& name);
  float GetGlobalVar(const CString& name) const;
  void SendCommandTo(CCSLink* link, int32_t code, int32_t value, const CString& text);
  void SendBriefingItems(const SBriefingRecord& record, bool removeQuestItems);
  // The zone the host runs (null: none).
  void SetZone(CChatZone* zone) { m_Zone = zone; }

  float m_MasterTimer = 0;
  uint8_t m_MasterRegistration = 0;
  int32_t m_MasterTicket = 0;
  SNetAddress m_MasterAddress;
  int32_t m_PhraseCounter = 0;
  std::list<CObj<CChatPerson>> m_Persons;
  std::list<CObj<CChatPhrase>> m_Phrases;
  std::list<CObj<CChatMQFile>> m_Files;
  std::list<CPtr<CChatCMQRequest>> m_FileRequests;
  CObj<CChatZone> m_Zone;
  std::list<CObj<CChatClientState>> m_ClientStates;
  CObj<CChatCurrentQuest> m_CurrentQuest;
  std::list<CObj<CChatAvailableBriefing>> m_Briefings;
  std::list<CObj<CChatGlobalVar>> m_Variables;
  CTimedList<CChatCommand> m_TimedCommands;
  std::list<CPtr<CChatItemProposal>> m_Proposals;
  std::list<CObj<CChatItemXCHG>> m_Exchanges;
  CTimedList<CChatItemXCHG> m_FinishedExchanges;
  // Orders what the host hears of offers and acceptances.
  uint64_t m_TradeClock = 0;
  std::map<int32_t, STradeCredit> m_TradeCredits;  // by hero key
  std::vector<SNetAddress> m_BanList;
  // What an address may still make now, when that was counted (server
  // clock), and whether its lines are being dropped.
  struct SAllowance {
    float allowance = -1;  // below 0: not counted yet
    double clock = 0;
    bool dropped = false;
  };
  using CAllowances = std::map<std::array<uint8_t, 4>, SAllowance>;  // by address
  CAllowances m_LineAllowances;
  CAllowances m_EventAllowances;
  // Refused file requests are logged in one line a second with their count.
  float m_RequestLogAllowance = -1;
  double m_RequestLogClock = 0;
  int64_t m_RefusedRequests = 0;
  CString m_ServerName = "Server";
  CString m_LastQuest;
  int32_t m_MaxPlayers = 8;
  int32_t m_Scenario = 4;
  std::array<uint8_t, 20> m_Password{};
  int32_t m_GameValue = 0;

 private:
  void OnAppearanceAdded(CChatCAppear& appear);
  void OnAppearanceChanged(CChatCAppear& appear);
  void OnAppearanceRemoved(CChatCAppear& appear);
  void OnSay(CChatCSay& say);
  void OnClientCommand(CChatCCmd& command);
  void OnItemData(CChatItem& item);
  void OnProposalAdded(CChatItemProposal& proposal);
  void OnProposalChanged(CChatItemProposal& proposal);
  void OnProposalRemoved(CChatItemProposal& proposal);
  static void DropReferences(CChatItemProposal& proposal);
  // Sets the exchange done when each side accepted the other's offer as the
  // host last heard it whole, after it did; ends it, told to both, when the
  // host cannot vouch for an offer.
  void TryCompleteExchange(CChatItemXCHG* x);
  // Ends an exchange without a trade (EndSides), and lets it go once no side
  // awaits its end (SettleEndings).
  void EndExchange(CChatItemXCHG* x);
  void EndSides(CChatItemXCHG& x);
  void SettleEndings();
  // Whether the person's client may have heard of the exchange (its link
  // sent it), and whether one side of an exchange that ended is still to
  // show it heard of it, its proposal standing.
  bool MayHaveHeard(const CChatItemXCHG& x, const CChatPerson* person) const;
  bool AwaitsEnd(const CChatItemXCHG& x, bool first) const;
  // The removal's steps: its exchanges end, or move to the finished ones
  // when done; a later word of it is ignored.
  void WithdrawProposal(CChatItemProposal& proposal);
  // Notes the offer's goods once they are all here; false when they changed
  // under a stamp not above the one they were last heard whole with (an
  // honest client raises its stamp with every change).
  bool WatchOffer(CChatItemProposal& proposal);
  // Notes an acceptance given anew (another stamp seen or offered).
  void WatchAcceptance(CChatItemProposal& proposal);
  // Ends the proposal's exchange, or refuses the proposal when it has none,
  // with the reason on the NET channel and on both persons' screens.
  void RefuseOffer(CChatItemProposal& proposal, CChatItemXCHG* x, const CChatPerson* from, const char* fault);
  // The exchange the proposal is a side of, or null.
  CChatItemXCHG* FindExchangeOf(const CChatItemProposal* proposal) const;
  void CreditTrade(const CChatPerson* to, const CChatItemProposal& goods, const CChatItemProposal& given);
  // The hero whose party finished trades of the person reach, or -1.
  int32_t CreditHero(const CChatPerson* to) const;
  // Whether the host can keep all the trade hands `to` and takes from it: a
  // trade it could not record would let the giver's party keep its gift.
  bool CanCredit(const CChatPerson* to, const CChatItemProposal& goods, const CChatItemProposal& given) const;
  // The party this world holds for the player of the person, or null.
  const CParty* HeldParty(const CChatPerson* to) const;
  // Whether the money the trade hands `to` fits the party the host holds for
  // it, with what earlier trades moved.
  bool FitsMoney(const CChatPerson* to, const CChatItemProposal& goods, const CChatItemProposal& given) const;
  // Why the goods `from` offers `to` in a finished exchange cannot be vouched
  // for, or null: a player of this world offers only what the host holds for
  // its party (with what trades since its screen began moved); a person with
  // no player here gives the host's own person items of the rules and money
  // not below 0, and a player of this world nothing.
  const char* CheckOffer(const CChatItemProposal& offer, const CChatPerson* from, const CChatPerson* to);
  // The name, or with "(2)", "(3)", ... when another person holds it
  // (compared without case, a two-byte character only to itself), so that
  // nobody can pass for another.
  CString UniqueName(const CString& name, const CChatPerson* person) const;
  // Counts one line of the person against the allowance of its link's
  // address; false (and a NET line when the dropping starts) when the line
  // is to be dropped.
  bool TakeLine(CChatPerson& person);
  // The same for a join or leave line of a connection from the address.
  bool TakeEventLine(const SNetAddress& address);
  // Counts one against the address's allowance among the allowances; false,
  // and "SKIP <what>: too many at once" when the dropping starts, when none
  // is left.
  bool TakeFromAddress(CAllowances& allowances, const SNetAddress& address, float burst, float perSecond,
                       const CString& what);
  void OnFileRequestAdded(CChatCMQRequest& request);
  void OnFileRequestRemoved(CChatCMQRequest& request);
  void OpenBriefing(const CString& key);
  void KickOrBanByName(const CString& prefix, bool ban);
  void KickOrBan(CCSLink* link, bool ban);
  // A hero key no other person holds (or the base zone's, which all share),
  // else -1.
  int32_t FreeHeroKey(int32_t key, const CChatPerson* person) const;
  bool IsOwnClientLink(const CCSLink* link) const;
  template <class T>
  void AddHandler(int event, void (CChatServer::*method)(T&));
};

// The session's clock and network pump: steps the chat server and the chat
// client by the milliseconds since the last call (scaled by 1/1024; a gap
// above 5000 ms or backwards counts as 1000), then the game session's hook.
void SessionTick();
// Restarts SessionTick's clock (the next call measures from now).
void ResetSessionClock();

// The running chat server of a hosting process, null elsewhere.
extern CPtr<CChatServer>& g_pChatServer;
