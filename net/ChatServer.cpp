#include "net/ChatServer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/BareName.h"
#include "foundation/CaptionFormat.h"
#include "foundation/GameSettings.h"
#include "foundation/StringUtils.h"
#include "net/ChatClient.h"
#include "net/ChatGame.h"
#include "net/LinkStream.h"
#include "net/NetLog.h"
#include "net/Party.h"
#include "platform/CodePage.h"
#include "platform/Time.h"

// Never destroyed: a server still running at exit would close its links and
// log after the tables it reaches are gone.
CPtr<CChatServer>& g_pChatServer = *new CPtr<CChatServer>;

namespace {

// Process-wide counters that no server resets.
int32_t g_PersonCounter = 0;
int32_t g_VariableCounter = 0;

// The longest start of the text within n bytes that splits no character of
// the code page.
CString Cut(const CString& text, size_t n) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  while (p < end) {
    const int length = plat::CharLength(p, end);
    if (size_t(p - begin) + size_t(length) > n) break;
    p += length;
  }
  return CString(begin, p);
}

// What separates a speaker's name from its line in the chat (after the
// colour code that ends the name).
constexpr const char* kNameSeparator = ": ";

// The name of a person whose own name leaves nothing to show.
constexpr const char* kDefaultPlayerName = "Player";

// A character of a name as the chat window draws it.
struct SDrawnChar {
  CString bytes;
  char32_t code;
};

// Characters that draw as a blank.
bool IsBlank(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Characters that draw as a colon.
bool IsColon(char32_t c) {
  return c == ':' || c == 0x2D0 || c == 0x5C3 || c == 0x2236 || c == 0xFE30 || c == 0xFE55 || c == 0xFF1A;
}

// Whether the separator, as it draws, begins at chars[i]: a colon with a
// blank after it, or a two-byte colon, which fills a full-width cell and so
// draws its own blank.
bool BeginsSeparator(const std::vector<SDrawnChar>& chars, size_t i) {
  if (!IsColon(chars[i].code)) return false;
  return chars[i].bytes.size() == 2 || (i + 1 < chars.size() && IsBlank(chars[i + 1].code));
}

// A name as the others are shown it, walked by the characters the chat window
// draws: a colour code ("^" and the character after it) would let it pass for
// another person in another colour, and a control byte or a blank at either
// end would hide a difference. A trail byte is never a "^", and a lead byte
// that pairs with nothing (half a character) would take the first byte of the
// text that follows the name. With `speaker`, the name ends where the
// separator would begin, so that no line seems to begin with another person
// speaking. At most `limit` bytes, no character split.
CString PlainName(const CString& text, size_t limit, bool speaker) {
  const CString visible = WithoutControlBytes(text);
  std::vector<SDrawnChar> chars;
  bool coded = false;
  const char* const end = visible.data() + visible.size();
  for (const char* p = visible.data(); p < end;) {
    char32_t code = 0;
    const int length = plat::DecodeChar(p, end, &code);
    const bool half = length == 1 && plat::IsLeadByte(static_cast<unsigned char>(*p));
    if (coded)
      coded = false;
    else if (length == 1 && *p == '^')
      coded = true;
    else if (!half)
      chars.push_back({CString(p, size_t(length)), code});
    p += length;
  }
  size_t last = 0;
  while (last < chars.size() && !(speaker && BeginsSeparator(chars, last))) ++last;
  size_t first = 0;
  while (first < last && IsBlank(chars[first].code)) ++first;
  CString name;
  size_t kept = first;
  for (; kept < last && name.size() + chars[kept].bytes.size() <= limit; ++kept) name += chars[kept].bytes;
  while (kept > first && IsBlank(chars[kept - 1].code)) name.resize(name.size() - chars[--kept].bytes.size());
  return name;
}

// Takes one from an allowance that holds at most `burst` and refills by
// `perSecond` (below 0: full, not counted yet); false when none is left.
bool TakeFromAllowance(float& allowance, double& clock, double now, float burst, float perSecond) {
  if (allowance < 0) allowance = burst;
  allowance = static_cast<float>(std::min<double>(burst, allowance + (now - clock) * perSecond));
  clock = now;
  if (allowance < 1) return false;
  allowance -= 1;
  return true;
}

// A whole decimal number (an optional minus and digits, within int32).
bool ParseStrictInt(const CString& text, int32_t& value) {
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 10) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (text[0] == '-') v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

template <class T>
void CChatServer::AddHandler(int event, void (CChatServer::*method)(T&)) {
  AddChatHandler<T>(*this, event, [this, method](CCSBase&, CDObject& o) { (this->*method)(static_cast<T&>(o)); });
}

CChatServer::CChatServer(int32_t scenario) : CCSServer(0) {
  m_ApplicationId = kChatApplicationId;
  InitChatTypes(*this);
  // What a client may publish: its appearance, lines, commands, file
  // requests and its side of a trade.
  SetRemoteTypes({kTypeAppear, kTypeSay, kTypeClientCommand, kTypeMQRequest, kTypeProposal, kTypeItem});
  AddHandler<CChatCAppear>(0, &CChatServer::OnAppearanceAdded);
  AddHandler<CChatCAppear>(1, &CChatServer::OnAppearanceChanged);
  AddHandler<CChatCAppear>(2, &CChatServer::OnAppearanceRemoved);
  AddHandler<CChatCSay>(0, &CChatServer::OnSay);
  AddHandler<CChatCCmd>(0, &CChatServer::OnClientCommand);
  AddHandler<CChatCMQRequest>(0, &CChatServer::OnFileRequestAdded);
  AddHandler<CChatCMQRequest>(2, &CChatServer::OnFileRequestRemoved);
  AddHandler<CChatItemProposal>(0, &CChatServer::OnProposalAdded);
  AddHandler<CChatItemProposal>(1, &CChatServer::OnProposalChanged);
  AddHandler<CChatItemProposal>(2, &CChatServer::OnProposalRemoved);
  AddHandler<CChatItem>(0, &CChatServer::OnItemData);
  AddHandler<CChatItem>(1, &CChatServer::OnItemData);
  m_Scenario = scenario;
  RefreshAvailableBriefings();
}

CChatServer::~CChatServer() {
  // The links go first (their removal runs the handlers on these lists).
  for (CObj<CCSLink>& link : m_Links)
    if (link) SendDisconnect(link->m_PeerAddress, link->m_LinkId);
  while (!m_Links.empty()) RemoveClient(m_Links.begin());
}

// ------------------------------------------------------------ logins and people

bool CChatServer::CheckLogin(const SNetAddress& address, CLinkReader& reader, uint8_t& reason) {
  for (const SNetAddress& banned : m_BanList) {
    if (banned.GetIp() == address.GetIp()) {
      reason = kRefusedBanned;
      return false;
    }
  }
  if (m_Password[0] != 0) {
    std::array<uint8_t, 20> given{};
    if (reader.GetRemaining() < given.size()) {
      reason = kRefusedPassword;
      return false;
    }
    reader.Bytes(given.data(), given.size());
    if (given != m_Password) {
      reason = kRefusedPassword;
      return false;
    }
  }
  if (static_cast<int64_t>(m_Links.size() + m_PendingAccepts.size()) >= m_MaxPlayers) {
    reason = kRefusedFull;
    return false;
  }
  return true;
}

void CChatServer::SetPassword(const CString& text) {
  m_Password.fill(0);
  std::memcpy(m_Password.data(), text.data(), std::min(text.size(), m_Password.size()));
}

bool CChatServer::IsOwnClientLink(const CCSLink* link) const {
  if (!g_pChatClient || g_pChatClient->IsDead() || !link) return false;
  const uint16_t port = g_pChatClient->GetSocket().GetBoundPort();
  return link->m_LinkId == g_pChatClient->m_LinkId && port != 0 && link->m_PeerAddress.GetPort() == port &&
         link->m_PeerAddress.GetIp()[0] == 127;
}

int32_t CChatServer::FreeHeroKey(int32_t key, const CChatPerson* person) const {
  if (key == -1 || key == kBaseZoneHeroKey) return key;
  for (const CObj<CChatPerson>& p : m_Persons) {
    if (p && p.Get() != person && p->m_HeroKey == key) {
      NetLogLine("ERROR: hero key " + std::to_string(key) + " is another person's");
      return -1;
    }
  }
  return key;
}

void CChatServer::OnAppearanceAdded(CChatCAppear& appear) {
  CCSLink* link = g_pCurrentLink;
  if (FindClientState(link)) {
    NetLogLine("ERROR: second appearance from " + AddressToString(link->m_PeerAddress) + " ignored");
    return;
  }
  CChatPerson* person = new CChatPerson;
  m_Persons.emplace_back(person);
  CChatClientState* state = new CChatClientState;
  m_ClientStates.emplace_back(state);
  const CString name = PlainName(appear.m_PlayerName, kMaxNameLength, true);
  person->m_PlayerName = UniqueName(name.empty() ? CString(kDefaultPlayerName) : name, person);
  person->m_Status = appear.m_Status;
  person->m_HeroName = PlainName(appear.m_HeroName, kMaxNameLength, false);
  person->m_HeroKey = FreeHeroKey(appear.m_HeroKey, person);
  person->m_PersonNumber = g_PersonCounter++;
  int32_t slot = 1;
  while (std::any_of(m_Persons.begin(), m_Persons.end(),
                     [&](const CObj<CChatPerson>& p) { return p && p.Get() != person && p->m_Slot == slot; }))
    ++slot;
  person->m_Slot = slot;
  person->m_FirstPhrase = m_PhraseCounter;
  state->m_Person = person;
  state->m_Link = link;
  appear.m_ClientState = state;
  // The host leads: its own client's flag counts, nobody else's.
  if (g_pChatClient && !g_pChatClient->IsDead())
    person->m_Leader = appear.m_HostFlag && IsOwnClientLink(link);
  else
    person->m_Leader = m_ClientStates.size() == 1;
  if (link && TakeEventLine(link->m_PeerAddress)) BroadcastEvent(0, person->m_PlayerName, nullptr);
}

void CChatServer::OnAppearanceChanged(CChatCAppear& appear) {
  CChatClientState* state = appear.m_ClientState;
  if (!IsLinkObjectAlive(state) || !IsLinkObjectAlive(state->m_Person)) return;
  CChatPerson& person = *state->m_Person;
  person.m_Status = appear.m_Status;
  if (appear.m_HeroKey == -1 || FreeHeroKey(appear.m_HeroKey, &person) != -1) person.m_HeroKey = appear.m_HeroKey;
  person.Changed();
}

void CChatServer::OnAppearanceRemoved(CChatCAppear& appear) {
  CPtr<CChatClientState> state = appear.m_ClientState.Get();
  appear.m_ClientState = nullptr;
  if (!IsLinkObjectAlive(state)) return;
  CPtr<CChatPerson> person = state->m_Person.Get();
  if (IsLinkObjectAlive(person)) {
    const bool wasLeader = person->m_Leader;
    EraseHolding(m_Persons, person.Get());
    if (wasLeader && !m_Persons.empty()) {
      m_Persons.front()->m_Leader = 1;
      m_Persons.front()->Changed();
    }
  }
  // The player on the link leaves with it: nothing is kept for its hero.
  m_TradeCredits.erase(state->m_PlayerHero);
  EraseHolding(m_ClientStates, state.Get());
}

CString CChatServer::UniqueName(const CString& name, const CChatPerson* person) const {
  const auto taken = [&](const CString& candidate) {
    return std::any_of(m_Persons.begin(), m_Persons.end(), [&](const CObj<CChatPerson>& p) {
      return p && p.Get() != person && EqualNoCase(p->m_PlayerName.c_str(), candidate.c_str());
    });
  };
  // Each try that fails is another person's name: at most one per person.
  CString unique = name;
  for (size_t n = 2; taken(unique); ++n) {
    CString suffix = "(";
    suffix += std::to_string(n);
    suffix += ")";
    unique = Cut(name, kMaxNameLength - suffix.size());
    unique += suffix;
  }
  return unique;
}

bool CChatServer::TakeLine(CChatPerson& person) {
  // A person whose link is gone counts with the others of no address.
  const CCSLink* link = FindLinkOfPerson(&person);
  const SNetAddress address = link ? link->m_PeerAddress : SNetAddress();
  return TakeFromAddress(m_LineAllowances, address, kLineBurst, kLinesPerSecond,
                         "lines of " + person.m_PlayerName + " from " + (link ? AddressToString(address) : "?"));
}

bool CChatServer::TakeEventLine(const SNetAddress& address) {
  return TakeFromAddress(m_EventAllowances, address, kEventBurst, kEventsPerSecond,
                         "join and leave lines from " + AddressToString(address));
}

bool CChatServer::TakeFromAddress(CAllowances& allowances, const SNetAddress& address, float burst, float perSecond,
                                  const CString& what) {
  const std::array<uint8_t, 4> ip = address.GetIp();
  if (allowances.size() >= kMaxCountedAddresses && !allowances.count(ip)) {
    // The address counted longest ago makes room.
    auto oldest = std::min_element(allowances.begin(), allowances.end(),
                                   [](const auto& a, const auto& b) { return a.second.clock < b.second.clock; });
    allowances.erase(oldest);
  }
  SAllowance& a = allowances[ip];
  if (TakeFromAllowance(a.allowance, a.clock, m_Clock, burst, perSecond)) {
    a.dropped = false;
    return true;
  }
  if (!a.dropped) NetLogLine("SKIP " + what + ": too many at once");
  a.dropped = true;
  return false;
}

void CChatServer::OnSay(CChatCSay& say) {
  CChatClientState* state = FindClientState(g_pCurrentLink);
  if (!state || !IsLinkObjectAlive(state->m_Person)) return;
  CChatPerson& p = *state->m_Person;
  if (!TakeLine(p)) return;
  AddPhrase("^" + std::to_string(p.m_Slot) + p.m_PlayerName + "^7" + kNameSeparator + Cut(say.m_Text, kMaxSayLength),
            nullptr);
}

void CChatServer::AddPhrase(const CString& text, CChatPerson* recipient) {
  CChatPhrase* phrase = new CChatPhrase;
  phrase->m_Serial = m_PhraseCounter++;
  phrase->m_Text = text;
  phrase->m_Recipient = recipient ? FindLinkOfPerson(recipient) : nullptr;
  m_Phrases.emplace_back(phrase);
  if (m_Phrases.size() > kMaxPhrases) m_Phrases.pop_front();
}

void CChatServer::BroadcastEvent(int code, const CString& name, CChatPerson* recipient) {
  AddPhrase(FormatEventMessage(code, name), recipient);
}

void CChatServer::NotifyAllClients(int code, const CString& name) {
  std::vector<CChatPerson*> others;
  for (CObj<CChatPerson>& p : m_Persons)
    if (p && !p->m_Leader) others.push_back(p);
  for (CChatPerson* p : others) BroadcastEvent(code, name, p);
}

void CChatServer::KickOrBan(CCSLink* link, bool ban) {
  if (!IsLinkObjectAlive(link) || IsLeaderLink(link)) return;
  CPtr<CCSLink> keep(link);
  CChatClientState* state = FindClientState(link);
  if (state && IsLinkObjectAlive(state->m_Person)) BroadcastEvent(ban ? 3 : 2, state->m_Person->m_PlayerName, nullptr);
  SendDisconnect(link->m_PeerAddress, link->m_LinkId);
  if (ban && m_BanList.size() < 1024) m_BanList.push_back(link->m_PeerAddress);
  RemoveClient(FindLinkNode(link));
}

void CChatServer::Kick(CCSLink* link) { KickOrBan(link, false); }
void CChatServer::Ban(CCSLink* link) { KickOrBan(link, true); }

void CChatServer::KickOrBanByName(const CString& prefix, bool ban) {
  // Search again after each removal: the removal changes the lists.
  for (size_t guard = m_Links.size() + 1; guard > 0; --guard) {
    CCSLink* link = FindLinkByName(prefix);
    if (!link) return;
    KickOrBan(link, ban);
  }
}

void CChatServer::OnLinkTimedOut(CCSLink& link) {
  CChatClientState* state = FindClientState(&link);
  if (state && IsLinkObjectAlive(state->m_Person) && TakeEventLine(link.m_PeerAddress))
    BroadcastEvent(4, state->m_Person->m_PlayerName, nullptr);
}

void CChatServer::OnLinkDisconnected(CCSLink& link) {
  CChatClientState* state = FindClientState(&link);
  if (state && IsLinkObjectAlive(state->m_Person) && TakeEventLine(link.m_PeerAddress))
    BroadcastEvent(1, state->m_Person->m_PlayerName, nullptr);
}

void CChatServer::OnClientCommand(CChatCCmd& command) {
  if (!IsLeaderLink(g_pCurrentLink)) return;
  const CString& text = command.m_Text;
  int32_t number = 0;
  switch (command.m_Code) {
    case 0:
      if (IsBareName(text))
        ChatGame().BeginHostedGame(text);
      else
        NetLogLine("ERROR: refused game name from the leader");
      break;
    case 1: OpenBriefing(text); break;
    case 2: KickOrBanByName(text, false); break;
    case 3: KickOrBanByName(text, true); break;
    case 4:
    case 5:
      if (ParseStrictInt(text, number)) KickOrBan(FindLinkByNumber(number), command.m_Code == 5);
      break;
    default: break;
  }
}

void CChatServer::OnItemData(CChatItem& item) {
  item.Changed();
  // The goods of every offer holding it may be whole now, or changed.
  for (CPtr<CChatItemProposal>& p : m_Proposals)
    if (IsLinkObjectAlive(p) && !p->m_Spent &&
        std::any_of(p->m_Items.begin(), p->m_Items.end(), [&](const CPtr<CChatItem>& i) { return i.Get() == &item; })) {
      CChatItemXCHG* x = FindExchangeOf(p);
      if (!WatchOffer(*p))
        RefuseOffer(*p, x, p->m_Owner, "goods changed without a new offer");
      else
        TryCompleteExchange(x);
    }
}

// ------------------------------------------------------------ lookups

CChatClientState* CChatServer::FindClientState(const CCSLink* link) const {
  if (!link) return nullptr;
  for (const CObj<CChatClientState>& s : m_ClientStates)
    if (s && s->m_Link.Get() == link) return s;
  return nullptr;
}

CCSLink* CChatServer::FindLinkOfPerson(const CChatPerson* person) const {
  for (const CObj<CChatClientState>& s : m_ClientStates)
    if (s && person && s->m_Person.Get() == person) return s->m_Link;
  return nullptr;
}

CCSLink* CChatServer::FindLinkByNumber(int32_t number) const {
  for (const CObj<CChatClientState>& s : m_ClientStates)
    if (s && IsLinkObjectAlive(s->m_Person) && s->m_Person->m_PersonNumber == number) return s->m_Link;
  return nullptr;
}

CCSLink* CChatServer::FindLinkByName(const CString& prefix) const {
  for (const CObj<CChatClientState>& s : m_ClientStates) {
    if (!s || !IsLinkObjectAlive(s->m_Person) || !IsLinkObjectAlive(s->m_Link)) continue;
    if (s->m_Person->m_Leader) continue;
    if (StartsWithNoCase(s->m_Person->m_PlayerName.c_str(), prefix.c_str())) return s->m_Link;
  }
  return nullptr;
}

CChatPerson* CChatServer::FindPersonByHeroKey(int32_t key) const {
  for (const CObj<CChatPerson>& p : m_Persons)
    if (p && p->m_HeroKey == key) return p;
  return nullptr;
}

bool CChatServer::IsLeaderLink(const CCSLink* link) const {
  const CChatClientState* s = FindClientState(link);
  return s && IsLinkObjectAlive(s->m_Person) && s->m_Person->m_Leader;
}

CCSLink* CChatServer::FindLeaderLink() const {
  for (const CObj<CChatClientState>& s : m_ClientStates)
    if (s && IsLinkObjectAlive(s->m_Person) && s->m_Person->m_Leader) return s->m_Link;
  return nullptr;
}

int32_t CChatServer::GetLeaderHeroKey() const {
  for (const CObj<CChatPerson>& p : m_Persons)
    if (p && p->m_Leader) return p->m_HeroKey;
  return -1;
}

bool CChatServer::IsLinkInZone(const CCSLink* link) const {
  if (!IsLinkObjectAlive(link)) return false;
  const CChatClientState* s = FindClientState(link);
  return s && IsLinkObjectAlive(s->m_Person) && s->m_Person->m_Status == 3;
}

// ------------------------------------------------------------ what a client sees

void CChatServer::CollectObjects(std::vector<std::pair<CDObject*, int>>& out) {
  CCSLink* link = g_pCurrentLink;
  for (CObj<CChatPerson>& p : m_Persons) out.emplace_back(p.Get(), 2);
  for (CObj<CChatGlobalVar>& v : m_Variables) out.emplace_back(v.Get(), 2);
  CChatClientState* state = FindClientState(link);
  CChatPerson* person = state && IsLinkObjectAlive(state->m_Person) ? state->m_Person.Get() : nullptr;
  if (state) out.emplace_back(state, 2);
  if (person) {
    for (CObj<CChatPhrase>& phrase : m_Phrases)
      if ((!phrase->m_Recipient || phrase->m_Recipient.Get() == link) && phrase->m_Serial > person->m_FirstPhrase)
        out.emplace_back(phrase.Get(), 2);
  }
  for (CObj<CChatMQFile>& file : m_Files) {
    out.emplace_back(file.Get(), 2);
    const bool requested = std::any_of(
        m_FileRequests.begin(), m_FileRequests.end(),
        [&](const CPtr<CChatCMQRequest>& r) { return r && r->m_File.Get() == file.Get() && r->m_Link.Get() == link; });
    if (requested)
      for (CObj<CChatBLOBPart>& part : file->m_Parts) out.emplace_back(part.Get(), 1);
  }
  if (person && person->m_Leader)
    for (CObj<CChatAvailableBriefing>& b : m_Briefings) out.emplace_back(b.Get(), 2);
  if (m_Zone) out.emplace_back(m_Zone.Get(), 2);
  if (m_CurrentQuest) out.emplace_back(m_CurrentQuest.Get(), 2);
  for (auto& [left, command] : m_TimedCommands)
    if (command && command->m_Target.Get() == link) out.emplace_back(command.Get(), 2);
  if (!person) return;
  for (CPtr<CChatItemProposal>& proposal : m_Proposals) {
    // A spent offer is no longer shown: its goods are what the exchange
    // finished on (or refused), and its sender may still change them.
    if (!IsLinkObjectAlive(proposal) || proposal->m_Spent || proposal->m_ToPerson.Get() != person) continue;
    // Only once every item is there.
    if (!std::all_of(proposal->m_Items.begin(), proposal->m_Items.end(),
                     [](const CPtr<CChatItem>& i) { return IsLinkObjectAlive(i); }))
      continue;
    out.emplace_back(proposal.Get(), 2);
    for (CPtr<CChatItem>& item : proposal->m_Items) out.emplace_back(item.Get(), 2);
  }
  for (CObj<CChatItemXCHG>& x : m_Exchanges) {
    if (!x) continue;
    // One that ended stays only with a side still to show it heard of it:
    // every other side hears it go.
    const bool first = x->m_FirstPerson.Get() == person, second = x->m_SecondPerson.Get() == person;
    if (x->m_Ending ? (first && AwaitsEnd(*x, true)) || (second && AwaitsEnd(*x, false)) : first || second)
      out.emplace_back(x.Get(), 2);
  }
  for (auto& [left, x] : m_FinishedExchanges)
    if (x && (x->m_FirstPerson.Get() == person || x->m_SecondPerson.Get() == person)) out.emplace_back(x.Get(), 2);
}

// ------------------------------------------------------------ step, info, master

void CChatServer::Update(double dt) {
  CCSServer::Update(dt);
  const float seconds = static_cast<float>(dt);
  auto countDown = [seconds](auto& list) {
    for (auto it = list.begin(); it != list.end();) {
      it->first -= seconds;
      it = it->first < 0 ? list.erase(it) : std::next(it);
    }
  };
  countDown(m_FinishedExchanges);
  countDown(m_TimedCommands);
  if (m_MasterRegistration) {
    m_MasterTimer -= seconds;
    if (m_MasterTimer < 0) {
      m_MasterTimer = kMasterPeriod;
      if (!g_GameSettings.m_MasterServerName.empty()) RegisterWithMaster();
    }
  }
}

void CChatServer::GetServerInfo(CObj<CCSServerInfo>& out) {
  CChatServerInfo* info = new CChatServerInfo;
  info->m_ServerName = m_ServerName;
  info->m_Scenario = m_Scenario;
  info->m_QuestText = m_CurrentQuest ? ChatGame().GetNetworkGameQuestText() : CString();
  info->m_Players = static_cast<uint8_t>(std::min<size_t>(m_Links.size(), 255));
  info->m_MaxPlayers = static_cast<uint8_t>(std::clamp(m_MaxPlayers, 0, 255));
  info->m_Password = m_Password[0] != 0;
  out = info;
}

void CChatServer::SetMasterRegistration(bool on) {
  m_MasterRegistration = on;
  if (on && !ParseNetAddress(g_GameSettings.m_MasterServerName, kDefaultMasterPort, m_MasterAddress))
    m_MasterAddress = SNetAddress();
}

void CChatServer::RegisterWithMaster() {
  if (m_MasterAddress == SNetAddress()) return;
  CMemoryStream s;
  s.Write<int32_t>(m_GameValue);
  s.Write<int32_t>(m_MasterTicket);
  s.WriteBlock(m_ServerName);
  s.WriteBlock(m_CurrentQuest ? ChatGame().GetNetworkGameQuestText() : CString());
  s.Write<uint8_t>(static_cast<uint8_t>(std::min<size_t>(m_Links.size(), 255)));
  s.Write<uint8_t>(static_cast<uint8_t>(m_MaxPlayers));
  s.Write<uint8_t>(m_Password[0] != 0);
  s.Write<uint8_t>(static_cast<uint8_t>(m_Scenario));
  s.Write<uint32_t>(m_ApplicationId);
  s.SetEndAtCursor();
  m_Socket.SendTo(m_MasterAddress, s);
}

void CChatServer::OnMasterPacket(const SNetAddress& address, CLinkReader& reader) {
  if (address != m_MasterAddress || m_MasterAddress == SNetAddress()) return;
  const int32_t gameValue = reader.I32();
  const int32_t ticket = reader.I32();
  if (gameValue == m_GameValue) m_MasterTicket = ticket;
}

// ------------------------------------------------------------ trades

namespace {

// An offer names only items its sender's link publishes: an item of another
// offer, relayed to the sender, is not the sender's to give, and its owner
// may change it under a stamp the offer does not carry.
bool NamesOwnItems(const CChatItemProposal& proposal, const CCSLink* link) {
  return std::all_of(proposal.m_Items.begin(), proposal.m_Items.end(), [link](const CPtr<CChatItem>& item) {
    return !item || (link && link->m_RemoteByObject.count(item.Get()) != 0);
  });
}

// The version of the last datagram that brought the peer's object over the
// link (the link's extended sequence), or 0.
int32_t LinkVersion(const CCSLink* link, CDObject* object) {
  if (!link) return 0;
  auto key = link->m_RemoteByObject.find(object);
  if (key == link->m_RemoteByObject.end()) return 0;
  auto remote = link->m_RemoteObjects.find(key->second);
  return remote == link->m_RemoteObjects.end() ? 0 : remote->second.version;
}

}  // namespace

CChatItemProposal* CChatServer::FindCounterProposal(const CChatItemProposal* proposal) const {
  // A spent proposal stays until its client drops it; paired again with old
  // stamps it would finish a second exchange for the same goods.
  CChatItemProposal* counter = FindCounterProposalIn(m_Proposals, proposal);
  return counter && !counter->m_Spent ? counter : nullptr;
}

CChatItemXCHG* CChatServer::FindExchangeOf(const CChatItemProposal* proposal) const {
  // An exchange that ended may still name a proposal paired again since.
  for (const CObj<CChatItemXCHG>& x : m_Exchanges)
    if (x && !x->m_Ending && (x->m_FirstProposal.Get() == proposal || x->m_SecondProposal.Get() == proposal)) return x;
  return nullptr;
}

CChatItemXCHG* CChatServer::FindExchange(const CChatItemProposal* a, const CChatItemProposal* b) const {
  for (const CObj<CChatItemXCHG>& x : m_Exchanges)
    if (x && !x->m_Ending &&
        ((x->m_FirstProposal.Get() == a && x->m_SecondProposal.Get() == b) ||
         (x->m_FirstProposal.Get() == b && x->m_SecondProposal.Get() == a)))
      return x;
  return nullptr;
}

void CChatServer::OnProposalAdded(CChatItemProposal& proposal) {
  // The sender proposes as itself, to another live person.
  CChatClientState* state = FindClientState(g_pCurrentLink);
  CChatPerson* sender = state && IsLinkObjectAlive(state->m_Person) ? state->m_Person.Get() : nullptr;
  CChatPerson* to = proposal.m_ToPerson;
  const bool addressee =
      IsLinkObjectAlive(to) && to != sender &&
      std::any_of(m_Persons.begin(), m_Persons.end(), [to](const CObj<CChatPerson>& p) { return p.Get() == to; });
  if (!sender || !addressee || !NamesOwnItems(proposal, g_pCurrentLink)) {
    NetLogLine("ERROR: trade proposal refused from " + AddressToString(g_pCurrentLink->m_PeerAddress));
    DropReferences(proposal);
    return;
  }
  // A client holds one proposal at a time and drops the one before when it
  // proposes anew: the newer stands for that withdrawal, whose removal may
  // still be on its way (datagrams overtake each other). So a sender holds
  // one proposal here, however many it sends. Which is newer the link tells:
  // everything of the one dropped left before the new one was made.
  const int32_t version = LinkVersion(g_pCurrentLink, &proposal);
  std::vector<CPtr<CChatItemProposal>> earlier;
  for (CPtr<CChatItemProposal>& p : m_Proposals) {
    if (!IsLinkObjectAlive(p) || p->m_Owner.Get() != sender) continue;
    if (LinkVersion(g_pCurrentLink, p) > version) {
      DropReferences(proposal);  // withdrawn already: a later word of it is ignored
      return;
    }
    earlier.push_back(p);
  }
  for (CPtr<CChatItemProposal>& p : earlier) {
    if (!IsLinkObjectAlive(p) || !p->m_Owner) continue;
    WithdrawProposal(*p);
    // It holds nothing while its removal is on its way: a peer could send
    // thousands, each naming the host's own persons.
    DropReferences(*p);
    p->m_Addressee = nullptr;
  }
  proposal.m_Owner = sender;
  proposal.m_Addressee = to;
  proposal.m_FromPerson = sender;
  m_Proposals.emplace_back(&proposal);
  WatchOffer(proposal);
  WatchAcceptance(proposal);
  CChatItemProposal* counter = FindCounterProposal(&proposal);
  if (!counter) {
    if (TakeLine(*sender)) BroadcastEvent(10, sender->m_PlayerName, to);
    return;
  }
  CChatItemXCHG* exchange = new CChatItemXCHG;
  exchange->m_FirstProposal = &proposal;
  exchange->m_SecondProposal = counter;
  exchange->m_FirstPerson = sender;
  exchange->m_SecondPerson = to;
  exchange->m_FirstPairStamp = proposal.m_OfferStamp;
  exchange->m_SecondPairStamp = counter->m_OfferStamp;
  m_Exchanges.emplace_back(exchange);
  proposal.m_Paired = 1;
  counter->m_Paired = 1;
}

void CChatServer::DropReferences(CChatItemProposal& proposal) {
  // A refused proposal holds nothing: a peer could make thousands, each
  // naming the host's own persons.
  proposal.m_Items.clear();
  proposal.m_FromPerson = nullptr;
  proposal.m_ToPerson = nullptr;
}

void CChatServer::OnProposalChanged(CChatItemProposal& proposal) {
  if (!proposal.m_Owner) {  // refused when it came, or withdrawn by a newer one
    DropReferences(proposal);
    return;
  }
  if (proposal.m_Spent) {
    // Its client may be showing that it heard of an exchange that ended.
    SettleEndings();
    return;
  }
  // The persons are the ones it was accepted with, whatever the client wrote.
  proposal.m_FromPerson = proposal.m_Owner.Get();
  proposal.m_ToPerson = proposal.m_Addressee.Get();
  proposal.Changed();
  CChatItemProposal* counter = FindCounterProposal(&proposal);
  CChatItemXCHG* x = FindExchange(&proposal, counter);
  if (!NamesOwnItems(proposal, g_pCurrentLink)) {
    RefuseOffer(proposal, x, proposal.m_Owner, "an item that is not its own");
    return;
  }
  if (!WatchOffer(proposal)) {
    RefuseOffer(proposal, x, proposal.m_Owner, "goods changed without a new offer");
    return;
  }
  WatchAcceptance(proposal);
  TryCompleteExchange(x);
}

bool CChatServer::WatchOffer(CChatItemProposal& p) {
  CChatItemProposal::SWatch& w = p.m_Watch;
  // Under a stamp not raised the goods may only come in, never change, also
  // while some are still on their way: a partner may have read an item
  // before it changed.
  std::vector<std::string> here;
  for (const CPtr<CChatItem>& item : p.m_Items) {
    const bool data = IsLinkObjectAlive(item) && item->m_ItemData.GetSize() != 0;
    here.emplace_back(data ? reinterpret_cast<const char*>(item->m_ItemData.GetBuffer()) : "",
                      data ? item->m_ItemData.GetSize() : 0);
  }
  if (w.heard && p.m_OfferStamp <= w.heardStamp) {
    bool cameIn = p.m_OfferStamp == w.heardStamp && p.m_Money == w.heardMoney && here.size() == w.heardItems.size();
    for (size_t i = 0; cameIn && i < here.size(); ++i)
      cameIn = here[i].empty() || w.heardItems[i].empty() || here[i] == w.heardItems[i];
    if (!cameIn) return false;
    for (size_t i = 0; i < here.size(); ++i)
      if (here[i].empty()) here[i] = w.heardItems[i];
  }
  w.heard = true;
  w.heardStamp = p.m_OfferStamp;
  w.heardMoney = p.m_Money;
  w.heardItems = std::move(here);
  std::string goods;
  if (!HearOffer(p, goods)) return true;  // not all here: nothing to accept yet
  if (w.bound && w.boundStamp == p.m_OfferStamp && w.boundGoods == goods) return true;
  if (w.bound && p.m_OfferStamp <= w.boundStamp) return false;
  w.bound = true;
  w.boundStamp = p.m_OfferStamp;
  w.boundGoods = std::move(goods);
  w.goodsChangedAt = ++m_TradeClock;
  return true;
}

void CChatServer::WatchAcceptance(CChatItemProposal& p) {
  CChatItemProposal::SWatch& w = p.m_Watch;
  if (!p.m_Accepted) {
    w.accepted = false;
    w.acceptedAt = 0;
    return;
  }
  // The same acceptance heard again (the link resends) is not given anew.
  if (w.accepted && w.acceptedSeen == p.m_SeenStamp && w.acceptedOwn == p.m_OfferStamp) return;
  w.accepted = true;
  w.acceptedSeen = p.m_SeenStamp;
  w.acceptedOwn = p.m_OfferStamp;
  w.acceptedAt = ++m_TradeClock;
}

void CChatServer::RefuseOffer(CChatItemProposal& proposal, CChatItemXCHG* x, const CChatPerson* from,
                              const char* fault) {
  const CString name = IsLinkObjectAlive(from) ? from->m_PlayerName : CString("?");
  NetLogLine("ERROR: trade offer of " + name + " refused: " + fault);
  if (!IsLinkObjectAlive(x)) {
    proposal.m_Spent = 1;
    return;
  }
  const CString line = FormatCaption(ChatGame().LookUpText("lmp_trade_refused"), {name.c_str(), fault});
  for (CChatPerson* person : {x->m_FirstPerson.Get(), x->m_SecondPerson.Get()})
    if (IsLinkObjectAlive(person)) AddPhrase(line, person);
  EndExchange(x);
  // The refused offer pairs no more, whoever heard of its exchange.
  proposal.m_Spent = 1;
  SettleEndings();
}

void CChatServer::TryCompleteExchange(CChatItemXCHG* x) {
  if (!IsLinkObjectAlive(x) || x->m_Done || x->m_Ending || !IsLinkObjectAlive(x->m_FirstProposal) ||
      !IsLinkObjectAlive(x->m_SecondProposal))
    return;
  CChatItemProposal& p = *x->m_FirstProposal;
  CChatItemProposal& q = *x->m_SecondProposal;
  // Each side accepted the other's offer under its stamp, after the host
  // heard those goods whole: an acceptance given before they came, or before
  // they changed, is not one of them. Every item of both is here, so what is
  // credited is what was accepted.
  const auto accepts = [](const CChatItemProposal& a, const CChatItemProposal& b) {
    return a.m_Accepted && a.m_SeenStamp == b.m_OfferStamp && b.m_Watch.bound &&
           b.m_Watch.boundStamp == b.m_OfferStamp && a.m_Watch.acceptedAt > b.m_Watch.goodsChangedAt;
  };
  if (!accepts(p, q) || !accepts(q, p) || !IsOfferWhole(p) || !IsOfferWhole(q)) return;
  // Clients say what they offer: the exchange finishes only on goods the
  // host can vouch for. Anything else ends it, told to both sides: an
  // exchange both accepted never stays open.
  for (auto [offer, from, to] : {std::tuple{&p, x->m_FirstPerson.Get(), x->m_SecondPerson.Get()},
                                 std::tuple{&q, x->m_SecondPerson.Get(), x->m_FirstPerson.Get()}}) {
    if (const char* fault = CheckOffer(*offer, from, to)) {
      RefuseOffer(*offer, x, from, fault);
      return;
    }
  }
  for (auto [offer, from, other] :
       {std::tuple{&p, x->m_FirstPerson.Get(), &q}, std::tuple{&q, x->m_SecondPerson.Get(), &p}}) {
    if (!CanCredit(from, *other, *offer)) {
      RefuseOffer(*offer, x, from, "goods the host cannot record");
      return;
    }
    // Money a party cannot hold would be lost to it: the trade moves nothing.
    if (!FitsMoney(from, *other, *offer)) {
      RefuseOffer(*other, x, from == x->m_FirstPerson.Get() ? x->m_SecondPerson.Get() : x->m_FirstPerson.Get(),
                  "more money than the other party can hold");
      return;
    }
  }
  x->m_Done = 1;
  x->m_FirstStamp = p.m_OfferStamp;
  x->m_SecondStamp = q.m_OfferStamp;
  x->Changed();
  p.m_Spent = 1;
  q.m_Spent = 1;
  CreditTrade(x->m_FirstPerson.Get(), q, p);
  CreditTrade(x->m_SecondPerson.Get(), p, q);
}

void CChatServer::EndExchange(CChatItemXCHG* x) {
  // A side that may have heard of the exchange may have accepted in it, an
  // acceptance that could still be on its way: its proposal pairs no more,
  // and the exchange stays published to it until it shows it heard of it
  // (it raises its stamp), so that it hears the exchange go and drops its
  // proposal (its screen hands the goods back). A side that cannot have
  // heard of it keeps its proposal as it stands, to be paired again.
  x->m_Ending = 1;
  EndSides(*x);
  SettleEndings();
}

void CChatServer::EndSides(CChatItemXCHG& x) {
  const CChatPerson* persons[] = {x.m_FirstPerson.Get(), x.m_SecondPerson.Get()};
  CChatItemProposal* proposals[] = {x.m_FirstProposal.Get(), x.m_SecondProposal.Get()};
  for (int side = 0; side < 2; ++side) {
    CChatItemProposal* p = proposals[side];
    if (!IsLinkObjectAlive(p)) continue;
    if (MayHaveHeard(x, persons[side]))
      p->m_Spent = 1;
    else if (!p->m_Spent)
      p->m_Paired = 0;
  }
}

bool CChatServer::MayHaveHeard(const CChatItemXCHG& x, const CChatPerson* person) const {
  CCSLink* link = IsLinkObjectAlive(person) ? FindLinkOfPerson(person) : nullptr;
  if (!link) return false;
  // A published object takes its number on the link when it first goes
  // into a datagram.
  auto it = link->m_PublishedByObject.find(const_cast<CChatItemXCHG*>(&x));
  return it != link->m_PublishedByObject.end() && it->second->m_Number != 0;
}

bool CChatServer::AwaitsEnd(const CChatItemXCHG& x, bool first) const {
  const CChatItemProposal* p = first ? x.m_FirstProposal.Get() : x.m_SecondProposal.Get();
  const int32_t paired = first ? x.m_FirstPairStamp : x.m_SecondPairStamp;
  return x.m_Ending && IsLinkObjectAlive(p) && p->m_Owner && p->m_Spent && p->m_OfferStamp <= paired &&
         std::any_of(m_Proposals.begin(), m_Proposals.end(),
                     [p](const CPtr<CChatItemProposal>& q) { return q.Get() == p; });
}

void CChatServer::SettleEndings() {
  m_Exchanges.remove_if([this](const CObj<CChatItemXCHG>& x) {
    return x && x->m_Ending && !x->m_Done && !AwaitsEnd(*x, true) && !AwaitsEnd(*x, false);
  });
}

int32_t CChatServer::CreditHero(const CChatPerson* to) const {
  // The goods reach the party of the game player on the person's link, by
  // the hero this host gave it: the key a client declares in its appearance
  // is shared by every base zone and can be another player's. A person with
  // no player here has no party for them to reach.
  if (!IsLinkObjectAlive(to)) return -1;
  const CChatClientState* state = FindClientState(FindLinkOfPerson(to));
  const int32_t hero = state ? state->m_PlayerHero : -1;
  return hero == kBaseZoneHeroKey ? -1 : hero;
}

bool CChatServer::CanCredit(const CChatPerson* to, const CChatItemProposal& goods,
                            const CChatItemProposal& given) const {
  const int32_t hero = CreditHero(to);
  // A player of this world whose hero the host has not bound yet (it never
  // entered a screen): what the trade moves could reach no party.
  if (hero == -1) return !HeldParty(to);
  auto it = m_TradeCredits.find(hero);
  if (it == m_TradeCredits.end()) return m_TradeCredits.size() < kMaxCreditHeroes;
  const auto fits = [](const std::vector<CMemorySave>& kept, const CChatItemProposal& offer) {
    const size_t n = size_t(std::count_if(offer.m_Items.begin(), offer.m_Items.end(),
                                          [](const CPtr<CChatItem>& item) { return IsLinkObjectAlive(item); }));
    return kept.size() + n <= kMaxCreditItems;
  };
  return fits(it->second.items, goods) && fits(it->second.givenItems, given);
}

const CParty* CChatServer::HeldParty(const CChatPerson* to) const {
  const CCSLink* link = IsLinkObjectAlive(to) ? FindLinkOfPerson(to) : nullptr;
  return link && !IsOwnClientLink(link) ? ChatGame().FindPlayerParty(link) : nullptr;
}

bool CChatServer::FitsMoney(const CChatPerson* to, const CChatItemProposal& goods,
                            const CChatItemProposal& given) const {
  const CParty* party = HeldParty(to);
  if (!party) return true;
  int64_t money = int64_t(party->m_Money) + std::max(goods.m_Money, 0) - std::max(given.m_Money, 0);
  const int32_t hero = CreditHero(to);
  auto it = hero == -1 ? m_TradeCredits.end() : m_TradeCredits.find(hero);
  if (it != m_TradeCredits.end()) money += it->second.money - it->second.givenMoney;
  return money <= INT32_MAX;
}

void CChatServer::CreditTrade(const CChatPerson* to, const CChatItemProposal& goods, const CChatItemProposal& given) {
  const int32_t hero = CreditHero(to);
  if (hero == -1) return;
  if (m_TradeCredits.size() >= kMaxCreditHeroes && !m_TradeCredits.count(hero)) {
    NetLogLine("ERROR: trade credit for too many heroes");
    return;
  }
  STradeCredit& credit = m_TradeCredits[hero];
  credit.money += std::max(goods.m_Money, 0);
  auto keep = [&](std::vector<CMemorySave>& kept, const CChatItemProposal& offer) {
    for (const CPtr<CChatItem>& item : offer.m_Items) {
      if (!IsLinkObjectAlive(item)) continue;
      if (kept.size() >= kMaxCreditItems) {
        NetLogLine("ERROR: trade credit of hero " + std::to_string(hero) + " full; items not kept");
        return;
      }
      kept.push_back(item->m_ItemData);
    }
  };
  keep(credit.items, goods);
  // Its own offer left the party: the party may not bring it back.
  credit.givenMoney += std::max(given.m_Money, 0);
  keep(credit.givenItems, given);
}

const char* CChatServer::CheckOffer(const CChatItemProposal& offer, const CChatPerson* from, const CChatPerson* to) {
  const CCSLink* fromLink = IsLinkObjectAlive(from) ? FindLinkOfPerson(from) : nullptr;
  const CParty* party = fromLink ? ChatGame().FindPlayerParty(fromLink) : nullptr;
  if (!party) {
    if (IsOwnClientLink(fromLink)) return nullptr;
    // The host holds no party for it (in the base zone each player steps its
    // own world), so nothing it offers is vouched for: nothing of it may
    // reach a party of this process, the host's own or a player's here.
    const CCSLink* toLink = IsLinkObjectAlive(to) ? FindLinkOfPerson(to) : nullptr;
    if (!toLink || (!IsOwnClientLink(toLink) && !ChatGame().FindPlayerParty(toLink))) return nullptr;
    // To the host's own person (a joiner in the town gives the host what its
    // own world holds): goods the rules know, and no debt.
    if (IsOwnClientLink(toLink)) {
      if (offer.m_Money < 0) return "negative money";
      CParty goods;
      goods.Init();
      for (const CPtr<CChatItem>& item : offer.m_Items)
        if (!IsLinkObjectAlive(item) || !ReadTradeItem(item->m_ItemData, goods)) return "goods that cannot be read";
      return nullptr;
    }
    const bool empty =
        offer.m_Money == 0 && std::none_of(offer.m_Items.begin(), offer.m_Items.end(),
                                           [](const CPtr<CChatItem>& i) { return IsLinkObjectAlive(i); });
    return empty ? nullptr : "goods of a person with no player here";
  }
  CParty goods, received, given;
  for (CParty* p : {&goods, &received, &given}) p->Init();
  goods.m_Money = offer.m_Money;
  for (const CPtr<CChatItem>& item : offer.m_Items)
    if (!IsLinkObjectAlive(item) || !ReadTradeItem(item->m_ItemData, goods)) return "goods that cannot be read";
  // What trades moved since its screen began counts as the party's.
  STradeCredit none;
  const CChatClientState* state = FindClientState(fromLink);
  auto it = state ? m_TradeCredits.find(state->m_PlayerHero) : m_TradeCredits.end();
  STradeCredit& credit = it == m_TradeCredits.end() ? none : it->second;
  for (CMemorySave& item : credit.items) ReadTradeItem(item, received);
  for (CMemorySave& item : credit.givenItems) ReadTradeItem(item, given);
  return CheckPartyGoods(*party, goods, received, credit.money, given, credit.givenMoney);
}

void CChatServer::SetPlayerHero(const CCSLink* link, int32_t heroKey) {
  CChatClientState* state = FindClientState(link);
  if (!state) return;
  // What the link's former hero was owed is no one's now.
  if (state->m_PlayerHero != heroKey) m_TradeCredits.erase(state->m_PlayerHero);
  state->m_PlayerHero = heroKey;
}

STradeCredit CChatServer::TakeTradeCredit(int32_t heroKey) {
  STradeCredit credit;
  auto it = m_TradeCredits.find(heroKey);
  if (it == m_TradeCredits.end()) return credit;
  credit = std::move(it->second);
  m_TradeCredits.erase(it);
  return credit;
}

void CChatServer::OnProposalRemoved(CChatItemProposal& proposal) {
  if (!proposal.m_Owner) return;
  WithdrawProposal(proposal);
}

void CChatServer::WithdrawProposal(CChatItemProposal& proposal) {
  CPtr<CChatItemProposal> keep(&proposal);
  EraseHolding(m_Proposals, &proposal);
  if (!proposal.m_Paired && IsLinkObjectAlive(proposal.m_Owner) && TakeLine(*proposal.m_Owner))
    BroadcastEvent(11, proposal.m_Owner->m_PlayerName, proposal.m_Addressee);
  // Any later word of it is of a proposal withdrawn.
  proposal.m_Owner = nullptr;
  for (auto it = m_Exchanges.begin(); it != m_Exchanges.end();) {
    CChatItemXCHG* x = it->Get();
    if (!x || (x->m_FirstProposal.Get() != &proposal && x->m_SecondProposal.Get() != &proposal)) {
      ++it;
      continue;
    }
    // The same object moves over, so the slower partner sees it change to
    // done.
    if (x->m_Done) {
      m_FinishedExchanges.emplace_back(kTimedSeconds, std::move(*it));
      it = m_Exchanges.erase(it);
      continue;
    }
    // Its partner's client drops its proposal when it hears the exchange go:
    // paired again meanwhile, it could finish a trade that side no longer
    // has.
    x->m_Ending = 1;
    EndSides(*x);
    ++it;
  }
  SettleEndings();
}

// ------------------------------------------------------------ MQ files

void CChatServer::PublishFile(const CString& name, const std::vector<uint8_t>& data) {
  for (CObj<CChatMQFile>& f : m_Files)
    if (f->m_Name == name) return;
  if (data.size() > size_t(65535) * CChatMQFile::kPartSize) {
    NetLogLine("ERROR: MQ file " + name + " too big to offer");
    return;
  }
  CChatMQFile* file = new CChatMQFile;
  file->m_Name = name;
  file->m_Size = static_cast<int32_t>(data.size());
  file->m_PartCount = static_cast<uint16_t>((data.size() + 63) / 64);
  for (uint16_t i = 0; i < file->m_PartCount; ++i) {
    CChatBLOBPart* part = new CChatBLOBPart;
    part->m_File = file;
    part->m_Index = i;
    const size_t at = size_t(i) * 64;
    std::memcpy(part->m_Data.data(), data.data() + at, std::min<size_t>(64, data.size() - at));
    file->m_Parts.emplace_back(part);
  }
  m_Files.emplace_back(file);
}

void CChatServer::OnFileRequestAdded(CChatCMQRequest& request) {
  // A client asks for each file on offer once; more is refused.
  const size_t mine = std::count_if(m_FileRequests.begin(), m_FileRequests.end(),
                                    [](const CPtr<CChatCMQRequest>& r) { return r->m_Link.Get() == g_pCurrentLink; });
  if (mine >= kMaxRequestsPerClient) {
    // One line a second at most, however fast they come.
    ++m_RefusedRequests;
    if (TakeFromAllowance(m_RequestLogAllowance, m_RequestLogClock, m_Clock, 1, 1)) {
      NetLogLine("ERROR: too many file requests from " + AddressToString(g_pCurrentLink->m_PeerAddress) + " (" +
                 std::to_string(m_RefusedRequests) + " refused since the last line)");
      m_RefusedRequests = 0;
    }
    return;
  }
  request.m_Link = g_pCurrentLink;
  m_FileRequests.emplace_back(&request);
}

void CChatServer::OnFileRequestRemoved(CChatCMQRequest& request) { EraseHolding(m_FileRequests, &request); }

// ------------------------------------------------------------ quests, variables, commands

void CChatServer::RefreshAvailableBriefings() {
  IChatGame& game = ChatGame();
  game.ForgetQuestTexts();
  for (const CString& quest : game.GetAvailableQuests(m_Scenario, m_LastQuest)) {
    AddAvailableBriefing(quest + "_1");
    game.LoadQuestTexts(quest);
  }
}

void CChatServer::AddAvailableBriefing(const CString& key) {
  CChatAvailableBriefing* b = new CChatAvailableBriefing;
  b->m_Name = key;
  m_Briefings.emplace_back(b);
}

bool CChatServer::IsBriefingAvailable(const CString& key) const {
  return std::any_of(m_Briefings.begin(), m_Briefings.end(),
                     [&](const CObj<CChatAvailableBriefing>& b) { return b && b->m_Name == key; });
}

void CChatServer::OpenBriefing(const CString& key) {
  if (key.size() < 3 || !IsBriefingAvailable(key)) return;
  const CString quest = key.substr(0, key.size() - 2);
  const CString suffix = key.substr(key.size() - 2);
  if (suffix == "_1")
    StartQuest(quest);
  else if (suffix == "_2")
    CancelQuest();
  else if (suffix == "_3")
    CompleteQuest(quest);
}

void CChatServer::StartQuest(const CString& quest) {
  IChatGame& game = ChatGame();
  m_Briefings.clear();
  m_Variables.clear();
  AddAvailableBriefing(quest + "_2");
  CChatCurrentQuest* current = new CChatCurrentQuest;
  current->m_QuestName = quest;
  m_CurrentQuest = current;
  m_LastQuest = quest;
  game.ReadQuestRegistry(quest);
  game.BeginHostedGame(quest);
  BroadcastEvent(5, game.GetNetworkGameQuestText(), nullptr);
  SBriefingRecord record;
  if (!game.FindBriefing(1, quest + "_1", record)) return;
  for (const CString& q : record.giveQuests) SetGlobalVar(q, 1.0f);
  SetGlobalVar("q." + quest + "." + quest, 1.0f);
  SetGlobalVar("q." + quest + "." + quest + ".1", 1.0f);
  SendBriefingItems(record, false);
}

void CChatServer::CancelQuest() {
  IChatGame& game = ChatGame();
  if (m_CurrentQuest) {
    BroadcastEvent(6, game.GetNetworkGameQuestText(), nullptr);
    SBriefingRecord record;
    if (game.FindBriefing(0, m_CurrentQuest->m_QuestName + "_1", record)) SendBriefingItems(record, true);
  }
  m_CurrentQuest = nullptr;
  m_Briefings.clear();
  m_Variables.clear();
  m_Files.clear();
  RefreshAvailableBriefings();
  game.BeginHostedGame("");
}

bool CChatServer::OfferQuestCompletion(const CString& quest) {
  if (!m_CurrentQuest || m_CurrentQuest->m_QuestName != quest) return false;
  m_CurrentQuest = nullptr;
  m_Briefings.clear();
  AddAvailableBriefing(quest + "_3");
  return true;
}

void CChatServer::CompleteQuest(const CString& quest) {
  IChatGame& game = ChatGame();
  SBriefingRecord record;
  if (game.FindBriefing(1, quest + "_3", record)) {
    // The completion is announced when its reward is collected.
    BroadcastEvent(7, game.GetNetworkGameQuestText(), nullptr);
    const float share = 1.0f / static_cast<float>(std::max<size_t>(m_Links.size(), 1));
    for (CObj<CCSLink>& link : m_Links) {
      CChatCommand probe;
      probe.SetFloat(share * record.exp);
      SendCommandTo(link, 0, probe.m_Value, "");
      probe.SetFloat(share * record.money);
      SendCommandTo(link, 1, probe.m_Value, "");
    }
    SendBriefingItems(record, true);
  }
  m_CurrentQuest = nullptr;
  m_Briefings.clear();
  m_Variables.clear();
  m_Files.clear();
  RefreshAvailableBriefings();
}

void CChatServer::SendBriefingItems(const SBriefingRecord& record, bool removeQuestItems) {
  CCSLink* leader = FindLeaderLink();
  if (!IsLinkObjectAlive(leader)) return;
  for (const CString& item : record.giveItems) SendCommandTo(leader, 2, 0, item);
  if (removeQuestItems) SendCommandTo(leader, 4, 0, "");
}

void CChatServer::SendCommandTo(CCSLink* link, int32_t code, int32_t value, const CString& text) {
  CChatCommand* command = new CChatCommand;
  command->m_Target = link;
  command->m_Code = code;
  command->m_Value = value;
  command->m_Text = text;
  m_TimedCommands.emplace_back(kTimedSeconds, command);
}

void CChatServer::SetGlobalVar(const CString& name, float value) {
  if (value == 0) {
    RemoveGlobalVar(name);
    return;
  }
  auto it = std::find_if(m_Variables.begin(), m_Variables.end(),
                         [&](const CObj<CChatGlobalVar>& v) { return v->m_Name == name; });
  CChatGlobalVar* v = it != m_Variables.end() ? it->Get() : m_Variables.emplace_back(new CChatGlobalVar).Get();
  v->m_Name = name;
  v->m_Value = value;
  v->m_Serial = g_VariableCounter++;
  v->Changed();
}

void CChatServer::RaiseGlobalVar(const CString& name, float value) {
  SetGlobalVar(name, std::max(GetGlobalVar(name), value));
}

void CChatServer::RemoveGlobalVar(const CString& name) {
  m_Variables.remove_if([&](const CObj<CChatGlobalVar>& v) { return v->m_Name == name; });
}

float CChatServer::GetGlobalVar(const CString& name) const {
  for (const CObj<CChatGlobalVar>& v : m_Variables)
    if (v->m_Name == name) return v->m_Value;
  return 0;
}

// ------------------------------------------------------------ the session clock

namespace {
bool g_SessionClockStarted = false;
uint32_t g_SessionClockLast = 0;
}  // namespace

void ResetSessionClock() { g_SessionClockStarted = false; }

void SessionTick() {
  const uint32_t now = plat::GetTickMs();
  int64_t elapsed = g_SessionClockStarted ? static_cast<int32_t>(now - g_SessionClockLast) : 0;
  g_SessionClockStarted = true;
  g_SessionClockLast = now;
  if (elapsed > 5000 || elapsed < 0) elapsed = 1000;
  const double seconds = static_cast<double>(elapsed) * (1.0 / 1024.0);
  CPtr<CChatServer> server = g_pChatServer;
  if (server && !server->IsDead()) server->Update(seconds);
  CPtr<CChatClient> client = g_pChatClient;
  if (client && !client->IsDead()) client->Update(seconds);
  ChatGame().UpdateNetworkQuestVariable();
}
