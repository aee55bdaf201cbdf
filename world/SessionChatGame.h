#pragma once
// The chat session's view of the game: the interface's chat window and
// notices, the text tables, the game session's network games, mission texts,
// briefings and quest variables, the quest database's briefings, and the
// local server world's first player for the session's commands.
#include "net/ChatGame.h"

// The caption of a text key from the client world's texts, or the key itself.
CString LookUpCaption(const CString& key);

class CSessionChatGame : public IChatGame {
 public:
  void AddChatMessage(const CString& text, int32_t serial) override;
  void NotifyPlayerListChanged(int changed) override;
  void NotifyExchangeChanged(const STradeResult& trade) override;
  CString LookUpText(const CString& key) override;
  // One mission per map of the kind, avoiding the last one where another is left.
  CStringArray GetAvailableQuests(int32_t scenario, const CString& lastQuest) override;
  bool LoadQuestTexts(const CString& quest) override;
  void ForgetQuestTexts() override;
  void ReadQuestRegistry(const CString& quest) override;
  CString GetNetworkGameQuestText() override;
  void BeginHostedGame(const CString& name) override;
  void OnBriefingAvailable(const CString& key) override;
  void OnBriefingGone(const CString& key) override;
  void OnVariablesChanged() override;
  bool MapFileExists(const CString& name) override;
  bool WriteMapFile(const CString& name, const std::vector<uint8_t>& bytes) override;
  void StartJoinedNetworkGame() override;
  void UpdateNetworkQuestVariable() override;
  // Table 0 the quest records (their reward only), 1 the briefing records.
  bool FindBriefing(int table, const CString& key, SBriefingRecord& record) override;
  // The local server world's first player and its party.
  bool CanExecuteCommands() override;
  void DistributeExperience(float amount) override;
  int32_t GetPartyMoney() override;
  void SetPartyMoney(int32_t money) override;
  bool GiveItem(const CString& name) override;
  bool TakeItem(const CString& name) override;
  void RemoveQuestItems() override;
  // A remote player of the server world, found by its chat link.
  const CParty* FindPlayerParty(const CCSLink* link) override;
};

// Installs the game's answers into the chat session, or takes them back.
void InstallSessionChatGame();
void RemoveSessionChatGame();
