#pragma once
// The phrases a unit's client half is saying or about to say. Some events
// always queue, others only into silence; a new event drops what it
// supersedes; the first phrase plays when it reaches the front, waiting a
// few ticks when others were queued before it; the same entry is not started
// twice within five seconds.
#include <cstdint>
#include <deque>
#include <functional>

class CGameBase;
class CSoundManager;
struct SAckEntry;

class CAckPhraseQueue {
 public:
  static constexpr uint32_t kSpeakingFlag = 0x800000;  // on the unit while it speaks a named phrase
  static constexpr uint32_t kRepeatGuardMs = 5000;
  static constexpr int32_t kWaitTicks = 3;

  struct SItem {
    const SAckEntry* entry;
    int32_t event;
    int32_t countdown;  // ticks until it starts; 0 once started
    int32_t handle;     // its sound, -1 none
  };

  // The unit whose speaking flag the queue sets, and the sound manager that
  // plays (either may be null).
  void Attach(CGameBase* unit, CSoundManager* sound);
  void QueuePhrase(const SAckEntry* entry, int32_t event);
  // One client tick for the first phrase.
  void Tick();
  // Stops every queued sound and empties the queue.
  void ClearPhrases();
  // Drops the started phrases whose sounds have ended.
  void DropFinished();

  const std::deque<SItem>& Items() const { return m_Items; }
  // The unit's last sound: events 2 and 28 are said only once it has ended,
  // and then become it.
  int32_t lastSound = -1;

 private:
  bool Ended(int32_t handle) const;
  void DropWhere(const std::function<bool(const SItem&)>& drop);
  // False when the phrase cannot be said now (events 2 and 28 while the
  // last sound plays): the item is dropped.
  bool Start(SItem& item);
  void Leave(const SItem& item);

  std::deque<SItem> m_Items;
  CGameBase* m_Unit = nullptr;
  CSoundManager* m_Sound = nullptr;
  const SAckEntry* m_LastEntry = nullptr;
  uint32_t m_LastStart = 0;
};
