/*
 * Keeps the client's view of a chat session and passes the server's changes on to the game.
 * Handlers registered in the constructor file arriving objects into lists and drop them again on
 * removal. In the other direction, CollectObjects offers this client's own objects for publishing.
 * File parts are gathered until a file is complete and can be written, while commands wait until
 * Update finds the game ready for them.
 */
#include "net/ChatClient.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/BareName.h"
#include "foundation/CheckedFloat.h"
#include "net/ChatGame.h"
#include "net/NetLog.h"
#include "net/Party.h"
#include "platform/Crt.h"

// Never destroyed, as the chat server.
CPtr<CChatClient>& g_pChatClient = *new CPtr<CChatClient>;

bool IsSessionName(const CString& name) { return IsBareName(name); }

// The length test refuses a bare ".mq": at least one character must come before it, as in "a.mq".
bool IsMQFileName(const CString& name) {
  return IsBareName(name) && name.size() > 3 && name.compare(name.size() - 3, 3, ".mq") == 0;
}

// The cast to T is unchecked, so the method's parameter type has to be the type the handler is
// registered for.
template <class T>
void CChatClient::AddHandler(int event, void (CChatClient::*method)(T&)) {
  AddChatHandler<T>(*this, event, [this, method](CCSBase&, CDObject& o) { (this->*method)(static_cast<T&>(o)); });
}

CChatClient::CChatClient() : CCSClient(-1), m_Appearance(new CChatCAppear) {
  m_ApplicationId = kChatApplicationId;
  InitChatTypes(*this);
  // What the server may publish: all but what only clients publish.
  SetRemoteTypes({kTypePerson, kTypePhrase, kTypeZone, kTypeClientState, kTypeBriefing, kTypeCurrentQuest,
                  kTypeGlobalVar, kTypeMQFile, kTypeBlobPart, kTypeCommand, kTypeProposal, kTypeItem, kTypeExchange});
  // Event 0 is an arrival, 1 a change and 2 a removal. Types without a handler for 1 are not acted
  // on when they change, and commands have only an arrival handler because a copy is queued.
  AddHandler<CChatClientState>(0, &CChatClient::OnStateAdded);
  AddHandler<CChatClientState>(2, &CChatClient::OnStateRemoved);
  AddHandler<CChatPerson>(0, &CChatClient::OnPersonAdded);
  AddHandler<CChatPerson>(1, &CChatClient::OnPersonChanged);
  AddHandler<CChatPerson>(2, &CChatClient::OnPersonRemoved);
  AddHandler<CChatPhrase>(0, &CChatClient::OnPhraseAdded);
  AddHandler<CChatPhrase>(2, &CChatClient::OnPhraseRemoved);
  AddHandler<CChatZone>(0, &CChatClient::OnZoneAdded);
  AddHandler<CChatZone>(2, &CChatClient::OnZoneRemoved);
  AddHandler<CChatAvailableBriefing>(0, &CChatClient::OnBriefingAdded);
  AddHandler<CChatAvailableBriefing>(2, &CChatClient::OnBriefingRemoved);
  AddHandler<CChatCurrentQuest>(0, &CChatClient::OnQuestAdded);
  AddHandler<CChatCurrentQuest>(2, &CChatClient::OnQuestRemoved);
  AddHandler<CChatGlobalVar>(0, &CChatClient::OnVariableAdded);
  AddHandler<CChatGlobalVar>(1, &CChatClient::OnVariableChanged);
  AddHandler<CChatGlobalVar>(2, &CChatClient::OnVariableRemoved);
  AddHandler<CChatMQFile>(0, &CChatClient::OnFileAdded);
  AddHandler<CChatMQFile>(2, &CChatClient::OnFileRemoved);
  AddHandler<CChatBLOBPart>(0, &CChatClient::OnPartAdded);
  AddHandler<CChatBLOBPart>(2, &CChatClient::OnPartRemoved);
  AddHandler<CChatCommand>(0, &CChatClient::OnCommandAdded);
  AddHandler<CChatItemProposal>(0, &CChatClient::OnProposalAdded);
  AddHandler<CChatItemProposal>(1, &CChatClient::OnProposalChanged);
  AddHandler<CChatItemProposal>(2, &CChatClient::OnProposalRemoved);
  for (int event = 0; event < 3; ++event) AddHandler<CChatItem>(event, &CChatClient::OnItemData);
  AddHandler<CChatItemXCHG>(0, &CChatClient::OnExchangeAdded);
  AddHandler<CChatItemXCHG>(1, &CChatClient::OnExchangeChanged);
  AddHandler<CChatItemXCHG>(2, &CChatClient::OnExchangeRemoved);
  InitTradeParties();
}

// The peers are told first, while the links still hold their address and id. The links are removed
// in this body, so a handler that runs meanwhile still finds the client's lists alive. Each
// RemoveClient must shrink m_Links, or the loop would not end.
CChatClient::~CChatClient() {
  for (CObj<CCSLink>& link : m_Links)
    if (link) SendDisconnect(link->m_PeerAddress, link->m_LinkId);
  while (!m_Links.empty()) RemoveClient(m_Links.begin());
}

void CChatClient::CreateServerInfo(CObj<CCSServerInfo>& info) { info = new CChatServerInfo; }

void CChatClient::OnConnected() { ChatGame().StartJoinedNetworkGame(); }

// An object is published for as long as it is listed here, so dropping it from its container is
// what withdraws it. The number beside each object is its priority. The items of the own proposal
// are listed as objects of their own, next to the proposal that refers to them.
void CChatClient::CollectObjects(std::vector<std::pair<CDObject*, int>>& out) {
  out.emplace_back(m_Appearance.Get(), 1);
  for (auto& [left, object] : m_TimedPublications) out.emplace_back(object.Get(), 1);
  for (CObj<CChatCMQRequest>& request : m_Requests) out.emplace_back(request.Get(), 1);
  if (m_OwnProposal) {
    out.emplace_back(m_OwnProposal.Get(), 1);
    for (CPtr<CChatItem>& item : m_OwnProposal->m_Items) out.emplace_back(item.Get(), 1);
  }
}

// The base step runs first, so a command it brings in can be executed in the same call. A timed
// object goes only once its time is below zero: with 1 second left and steps of 0.25 it reaches
// exactly 0 on the fourth step and is erased on the fifth.
void CChatClient::Update(double dt) {
  CCSClient::Update(dt);
  const float seconds = static_cast<float>(dt);
  for (auto it = m_TimedPublications.begin(); it != m_TimedPublications.end();) {
    it->first -= seconds;
    it = it->first < 0 ? m_TimedPublications.erase(it) : std::next(it);
  }
  if (!m_Commands.empty() && ChatGame().CanExecuteCommands()) ExecuteCommands();
}

void CChatClient::PublishTimed(CDObject* object, float seconds) { m_TimedPublications.emplace_back(seconds, object); }

// Only the timed list receives the new command, so it is withdrawn by Update when its time runs
// out and needs no further call.
void CChatClient::SendCommand(int32_t code, const CString& text) {
  CChatCCmd* command = new CChatCCmd;
  command->m_Code = code;
  command->m_Text = text;
  PublishTimed(command, CChatServer::kTimedSeconds);
}

// The state and the person it names can go separately, so both are checked. Callers must expect
// null before the state arrives and after either is gone.
CChatPerson* CChatClient::GetOwnPerson() const {
  return IsLinkObjectAlive(m_OwnState) && IsLinkObjectAlive(m_OwnState->m_Person) ? m_OwnState->m_Person.Get()
                                                                                  : nullptr;
}

// ------------------------------------------------------------ what the server publishes

// The players as the interface lists them begin with the own person: the
// server sends the persons before the state that names it.
void CChatClient::OnStateAdded(CChatClientState& state) {
  m_OwnState = &state;
  ChatGame().NotifyPlayerListChanged(1);
}
// A newer state may already have taken the place of the one removed, so only the current one is
// cleared. Zones and quests follow the same rule.
void CChatClient::OnStateRemoved(CChatClientState& state) {
  if (m_OwnState.Get() == &state) m_OwnState = nullptr;
}

void CChatClient::OnPersonAdded(CChatPerson& person) {
  m_Persons.emplace_back(&person);
  ChatGame().NotifyPlayerListChanged(1);
}
// Passes 0 because nobody came or went; arrivals, removals and a new own state pass 1.
void CChatClient::OnPersonChanged(CChatPerson&) { ChatGame().NotifyPlayerListChanged(0); }
void CChatClient::OnPersonRemoved(CChatPerson& person) {
  EraseHolding(m_Persons, &person);
  ChatGame().NotifyPlayerListChanged(1);
}

void CChatClient::OnPhraseAdded(CChatPhrase& phrase) {
  m_Phrases.emplace_back(&phrase);
  ChatGame().AddChatMessage(phrase.m_Text, phrase.m_Serial);
}
// Only the reference is dropped here; the game is not told, unlike on arrival.
void CChatClient::OnPhraseRemoved(CChatPhrase& phrase) { EraseHolding(m_Phrases, &phrase); }

void CChatClient::OnZoneAdded(CChatZone& zone) {
  // A refused zone is not stored, so the previous one stays current and the later removal of the
  // refused one changes nothing.
  if (!IsSessionName(zone.m_ZoneName)) {
    NetLogLine("ERROR: refused zone name from the host");
    return;
  }
  m_Zone = &zone;
}
void CChatClient::OnZoneRemoved(CChatZone& zone) {
  if (m_Zone.Get() == &zone) m_Zone = nullptr;
}

void CChatClient::OnBriefingAdded(CChatAvailableBriefing& briefing) {
  if (!IsSessionName(briefing.m_Name)) {
    NetLogLine("ERROR: refused briefing name from the host");
    return;
  }
  m_Briefings.emplace_back(&briefing);
  ChatGame().OnBriefingAvailable(briefing.m_Name);
}
void CChatClient::OnBriefingRemoved(CChatAvailableBriefing& briefing) {
  // A refused briefing never entered the list, so the game hears of a removal only when the list
  // really shrank.
  const size_t before = m_Briefings.size();
  EraseHolding(m_Briefings, &briefing);
  if (m_Briefings.size() != before) ChatGame().OnBriefingGone(briefing.m_Name);
}

void CChatClient::OnQuestAdded(CChatCurrentQuest& quest) {
  if (!IsSessionName(quest.m_QuestName)) {
    NetLogLine("ERROR: refused quest name from the host");
    return;
  }
  m_CurrentQuest = &quest;
  // The host's own server loaded it already.
  if (!g_pChatServer || g_pChatServer->IsDead()) {
    ChatGame().LoadQuestTexts(quest.m_QuestName);
    ChatGame().ReadQuestRegistry(quest.m_QuestName);
  }
}
void CChatClient::OnQuestRemoved(CChatCurrentQuest& quest) {
  if (m_CurrentQuest.Get() == &quest) m_CurrentQuest = nullptr;
}

void CChatClient::OnVariableAdded(CChatGlobalVar& variable) {
  m_Variables.emplace_back(&variable);
  ChatGame().OnVariablesChanged();
}
void CChatClient::OnVariableChanged(CChatGlobalVar&) { ChatGame().OnVariablesChanged(); }
void CChatClient::OnVariableRemoved(CChatGlobalVar& variable) {
  // Erased before the game is told, so that a game reading the list in that call no longer finds
  // the variable.
  EraseHolding(m_Variables, &variable);
  ChatGame().OnVariablesChanged();
}

void CChatClient::OnCommandAdded(CChatCommand& command) {
  // When the queue is full the newcomer is dropped and the commands already waiting keep their
  // places.
  if (m_Commands.size() >= kMaxWaitingCommands) {
    NetLogLine("SKIP command: too many waiting");
    return;
  }
  // A copy: the host withdraws its command after a minute, which empties the
  // object the link holds, and a player away from the mission that long still
  // gets the reward once back.
  m_Commands.emplace_back(static_cast<CChatCommand*>(command.Clone()));
}

// ------------------------------------------------------------ MQ files

void CChatClient::OnFileAdded(CChatMQFile& file) {
  // The part count must be the size divided by 64, rounded up: 130 bytes give (130 + 63) / 64 = 3
  // parts, 64 bytes give 1. Widening to 64 bits keeps the addition from overflowing for very large
  // sizes.
  if (!IsMQFileName(file.m_Name) || file.m_Size < 0 || file.m_PartCount != (int64_t(file.m_Size) + 63) / 64) {
    NetLogLine("ERROR: refused MQ file from the host");
    return;
  }
  m_Files.emplace_back(&file);
  // A file the game already has stays listed but gets neither a request nor an assembly, so
  // TakePart ignores its parts.
  if (ChatGame().MapFileExists(file.m_Name)) return;
  CChatCMQRequest* request = new CChatCMQRequest;
  request->m_File = &file;
  m_Requests.emplace_back(request);
  if (file.m_PartCount == 0 || m_Assemblies.count(&file)) return;
  m_Assemblies[&file].byIndex.resize(file.m_PartCount);
  // Its parts may have come first: one walk over what is here.
  std::vector<std::pair<uint64_t, CChatBLOBPart*>> early;
  for (auto& [key, arrived] : m_Parts) {
    ++m_PartLooks;
    if (arrived.second->m_File.Get() == &file) early.emplace_back(arrived.first, arrived.second);
  }
  // m_Parts is keyed by object, so its order says nothing about arrival. Sorting by arrival number
  // lets the first of two parts with the same index win, just as when parts come after their file.
  std::sort(early.begin(), early.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, part] : early) TakePart(*part);
}

// Dropping the request and the assembly abandons a half-received file. Its parts stay in m_Parts
// until they are removed themselves.
void CChatClient::OnFileRemoved(CChatMQFile& file) {
  EraseHolding(m_Files, &file);
  m_Requests.remove_if([&](const CObj<CChatCMQRequest>& r) { return r->m_File.Get() == &file; });
  m_Assemblies.erase(&file);
}

// Every part is remembered, wanted or not, because its file may arrive later and OnFileAdded then
// looks for it here.
void CChatClient::OnPartAdded(CChatBLOBPart& part) {
  m_Parts[&part] = {m_PartsArrived++, &part};
  TakePart(part);
}

void CChatClient::OnPartRemoved(CChatBLOBPart& part) {
  m_Parts.erase(&part);
  auto it = m_Assemblies.find(part.m_File.Get());
  if (it == m_Assemblies.end() || part.m_Index >= it->second.byIndex.size()) return;
  CPtr<CChatBLOBPart>& slot = it->second.byIndex[part.m_Index];
  // A repeated part never got the slot, so its removal must not empty it or lower the count. This
  // keeps have equal to the number of filled slots.
  if (slot.Get() != &part) return;
  slot = nullptr;
  --it->second.have;
}

void CChatClient::TakePart(CChatBLOBPart& part) {
  // Only a part of an accepted file that this client asked for, each index
  // once; indexes past the count and repeats are ignored.
  ++m_PartLooks;
  auto it = m_Assemblies.find(part.m_File.Get());
  if (it == m_Assemblies.end() || !IsLinkObjectAlive(&part)) return;
  SAssembly& assembly = it->second;
  if (part.m_Index >= assembly.byIndex.size() || assembly.byIndex[part.m_Index]) return;
  assembly.byIndex[part.m_Index] = &part;
  // Assemble erases this entry, so neither assembly nor the iterator may be used after the call.
  if (++assembly.have == assembly.byIndex.size()) Assemble(const_cast<CChatMQFile*>(it->first), assembly);
}

void CChatClient::Assemble(CChatMQFile* file, SAssembly& assembly) {
  // Holds the file while the assembly and the requests that refer to it are dropped; its name and
  // address are still needed until the end.
  CPtr<CChatMQFile> keep(file);
  std::vector<uint8_t> bytes;
  bytes.reserve(assembly.byIndex.size() * CChatMQFile::kPartSize);
  for (const CPtr<CChatBLOBPart>& part : assembly.byIndex) {
    ++m_PartLooks;
    bytes.insert(bytes.end(), part->m_Data.begin(), part->m_Data.end());
  }
  // Cuts the filling of the last part: 130 bytes arrive as 3 parts of 64, 192 bytes in all, of
  // which the last 62 go.
  bytes.resize(static_cast<size_t>(file->m_Size));
  m_Assemblies.erase(file);
  if (!ChatGame().WriteMapFile(file->m_Name, bytes)) NetLogLine("ERROR: can't write MQ file " + file->m_Name);
  // The request is withdrawn even when the write failed, so the file is not asked for again.
  m_Requests.remove_if([file](const CObj<CChatCMQRequest>& r) { return r->m_File.Get() == file; });
}

// ------------------------------------------------------------ commands

void CChatClient::ExecuteCommands() {
  IChatGame& game = ChatGame();
  std::list<CPtr<CChatCommand>> commands;
  // Taking the whole queue first means a command that arrives while the game acts on these waits
  // for the next run and does not disturb the loop. Each command leaves the queue here, whether or
  // not it succeeds.
  commands.swap(m_Commands);
  for (CPtr<CChatCommand>& command : commands) {
    const float value = command->GetFloat();
    switch (command->m_Code) {
      case 0:
        if (std::isfinite(value)) game.DistributeExperience(value);
        break;
      case 1:
        // Infinite and NaN amounts are skipped. The sum is made in 64 bits, so 2,000,000,000 plus
        // 500,000,000 reaches PartyMoney as 2,500,000,000, which a signed 32-bit sum could not
        // hold.
        if (std::isfinite(value))
          game.SetPartyMoney(PartyMoney(int64_t(game.GetPartyMoney()) + CheckedFloatToInt(value)));
        break;
      case 2:
        if (!game.GiveItem(command->m_Text)) NetLogLine("SKIP command: no item " + command->m_Text);
        break;
      case 3:
        if (!game.TakeItem(command->m_Text)) NetLogLine("SKIP command: no item " + command->m_Text);
        break;
      case 4: game.RemoveQuestItems(); break;
      // Unknown codes are dropped without a log line.
      default: break;
    }
  }
}
