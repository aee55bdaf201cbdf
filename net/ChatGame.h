#pragma once
// What the chat session asks of the rest of the game: the interface's chat
// window and notices, the text tables, the game session's quest and file
// hooks, the quest database's briefings and the local world's rewards. The
// game installs its own; without it (tests, fuzzing) a recording host answers.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/Types.h"
#include "rules/QuestDatabase.h"

class CCSLink;
class CParty;

// A completed trade as the exchange screen applies it; the parties live only
// during the call.
struct STradeResult {
  const CParty* partnerGoods = nullptr;
  const CParty* ownGoods = nullptr;
  const CParty* ownParty = nullptr;
};

class IChatGame {
 public:
  virtual ~IChatGame() = default;

  // Interface.
  virtual void AddChatMessage(const CString& text, int32_t serial) = 0;
  virtual void NotifyPlayerListChanged(int changed) = 0;
  virtual void NotifyExchangeChanged(const STradeResult& trade) = 0;
  // The text of a key in the text tables (the key itself when missing).
  virtual CString LookUpText(const CString& key) = 0;

  // Game session.
  virtual CStringArray GetAvailableQuests(int32_t scenario, const CString& lastQuest) = 0;
  virtual bool LoadQuestTexts(const CString& quest) = 0;
  virtual void ForgetQuestTexts() = 0;
  virtual void ReadQuestRegistry(const CString& quest) = 0;
  virtual CString GetNetworkGameQuestText() = 0;
  // An empty name resets the hosted game.
  virtual void BeginHostedGame(const CString& name) = 0;
  virtual void OnBriefingAvailable(const CString& key) = 0;
  virtual void OnBriefingGone(const CString& key) = 0;
  virtual void OnVariablesChanged() = 0;
  // Files of the maps\ folder under the work folder; names are bare.
  virtual bool MapFileExists(const CString& name) = 0;
  virtual bool WriteMapFile(const CString& name, const std::vector<uint8_t>& bytes) = 0;
  virtual void StartJoinedNetworkGame() = 0;
  virtual void UpdateNetworkQuestVariable() = 0;

  // Quest database: table 0 for canceling, 1 for starting and completing.
  // The session reads the reward (exp, money), the items given (giveItems)
  // and the quests given (giveQuests).
  virtual bool FindBriefing(int table, const CString& key, SBriefingRecord& record) = 0;

  // The local server world's first player, for the session's commands.
  virtual bool CanExecuteCommands() = 0;
  virtual void DistributeExperience(float amount) = 0;
  virtual int32_t GetPartyMoney() = 0;
  // Sets the money and reports the change to the player.
  virtual void SetPartyMoney(int32_t money) = 0;
  // False when no item of that name can be made.
  virtual bool GiveItem(const CString& name) = 0;
  virtual bool TakeItem(const CString& name) = 0;
  virtual void RemoveQuestItems() = 0;

  // Server world: the party it holds for the game player of a remote
  // client's link while the player is in this world, else null (the host's
  // own player trades from this process and is not looked up).
  virtual const CParty* FindPlayerParty(const CCSLink* link) = 0;
};

// The host without a game around it (tests, fuzz targets, benchmarks):
// records every call as a line and answers from its fields; map files live
// in memory unless a folder is set.
class CStandInChatGame : public IChatGame {
 public:
  void AddChatMessage(const CString& text, int32_t serial) override;
  void NotifyPlayerListChanged(int changed) override;
  void NotifyExchangeChanged(const STradeResult& trade) override;
  CString LookUpText(const CString& key) override;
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
  bool FindBriefing(int table, const CString& key, SBriefingRecord& record) override;
  bool CanExecuteCommands() override;
  void DistributeExperience(float amount) override;
  int32_t GetPartyMoney() override;
  void SetPartyMoney(int32_t money) override;
  bool GiveItem(const CString& name) override;
  bool TakeItem(const CString& name) override;
  void RemoveQuestItems() override;
  const CParty* FindPlayerParty(const CCSLink* link) override;

  // Lines of the calls, in order ("chat 3 text", "experience 30", ...).
  CStringArray calls;
  // Answers.
  std::map<CString, CString> texts;
  CStringArray availableQuests;
  CString questText;
  std::map<CString, SBriefingRecord> briefings[2];
  bool inZone = false;
  int32_t money = 0;
  CStringArray knownItems;
  CStringArray heldItems;
  // The parties of the game players on links (not owned).
  std::map<const CCSLink*, const CParty*> playerParties;
  // The maps\ folder: files in memory, or on disk under this folder when set.
  std::map<CString, std::vector<uint8_t>> mapFiles;
  CString mapsFolder;
  // Copies of the trades the interface was told to carry out.
  struct SRecordedTrade {
    std::shared_ptr<CParty> partnerGoods, ownGoods, ownParty;
  };
  std::vector<SRecordedTrade> trades;
};

IChatGame& ChatGame();
// Installs the game's hooks (null: the stand-in again).
void SetChatGame(IChatGame* game);
// The stand-in behind ChatGame() when nothing is installed.
CStandInChatGame& StandInChatGame();

// Writes a file of the maps\ folder beside the old one and swaps it in, so a
// failed write leaves the old file.
bool WriteMapFileSafely(const CString& folder, const CString& name, const std::vector<uint8_t>& bytes);

// The text of a session event (0 "lmp_player_connected" ... 12 "reserved_02")
// filled with the name.
CString FormatEventMessage(int code, const CString& name);
