/*
 * Says one unit's phrases in order, front item first. QueuePhrase drops what the new event
 * replaces and what has finished, then starts the phrase at once on an empty queue or appends it
 * to wait. Tick counts the front item down, starts it and pops it once its sound has ended. Items
 * keep the entry pointer, so the entries must outlive the queue.
 */
#include "objects/AckPhraseQueue.h"

#include <algorithm>
#include <functional>

#include "audio/SoundManager.h"
#include "foundation/GameBase.h"
#include "objects/AckDatabase.h"
#include "platform/Time.h"

namespace {

// Events whose arrival drops queued phrases of other events.
bool Supersedes(int32_t event, int32_t queued) {
  switch (event) {
    case 13: return queued == 9;
    case 14: return queued == 1;
    case 15:
    case 16:
    case 19: return queued == 3;
    case 17: return queued == 5 || queued == 6;
    default: return false;
  }
}

bool AlwaysQueued(int32_t event) { return (event >= 29 && event <= 31) || (event >= 35 && event <= 38) || event == 42; }

}  // namespace

void CAckPhraseQueue::Attach(CGameBase* unit, CSoundManager* sound) {
  m_Unit = unit;
  m_Sound = sound;
}

bool CAckPhraseQueue::Ended(int32_t handle) const { return handle == -1 || !m_Sound || !m_Sound->IsPlaying(handle); }

// Undoes the flag set by Start; an item that has started must pass through here when it is
// removed, or the unit keeps the flag.
void CAckPhraseQueue::Leave(const SItem& item) {
  if (item.event == 43 && m_Unit) m_Unit->m_Flags &= ~kSpeakingFlag;
}

bool CAckPhraseQueue::Start(SItem& item) {
  item.countdown = 0;
  const bool follows = item.event == 2 || item.event == 28;
  if (follows && !Ended(lastSound)) return false;
  if (item.event == 43 && m_Unit) m_Unit->m_Flags |= kSpeakingFlag;
  const uint32_t now = plat::GetTickMs();
  // A repeat inside the guard plays nothing: its handle stays -1, so the item counts as ended. The
  // unsigned difference stays right when the tick counter wraps.
  if (item.entry && !(item.entry == m_LastEntry && now - m_LastStart < kRepeatGuardMs)) {
    item.handle = m_Sound ? m_Sound->PlaySound(item.entry->soundName.c_str(), 0, 100, 0, 0, 0, 1, 0) : -1;
    m_LastEntry = item.entry;
    m_LastStart = now;
  }
  if (follows) lastSound = item.handle;
  return true;
}

void CAckPhraseQueue::DropWhere(const std::function<bool(const SItem&)>& drop) {
  for (auto it = m_Items.begin(); it != m_Items.end();) {
    if (drop(*it)) {
      Leave(*it);
      it = m_Items.erase(it);
    } else {
      ++it;
    }
  }
}

void CAckPhraseQueue::DropFinished() {
  // Waiting items also have handle -1, which Ended accepts, so the countdown test is what keeps
  // them.
  DropWhere([this](const SItem& item) { return item.countdown <= 0 && Ended(item.handle); });
}

void CAckPhraseQueue::QueuePhrase(const SAckEntry* entry, int32_t event) {
  DropWhere([event](const SItem& item) { return Supersedes(event, item.event); });
  DropFinished();
  const bool empty = m_Items.empty();
  if (!empty && !AlwaysQueued(event)) return;
  SItem item = {entry, event, kWaitTicks, -1};
  if (empty && !Start(item)) return;
  m_Items.push_back(item);
}

void CAckPhraseQueue::Tick() {
  if (m_Items.empty()) return;
  SItem& first = m_Items.front();
  // From 3 the front item goes to 2, then 1, and starts on its third tick.
  if (first.countdown > 1) {
    --first.countdown;
  } else if (first.countdown == 1) {
    if (!Start(first)) m_Items.pop_front();
  } else if (Ended(first.handle)) {
    Leave(first);
    m_Items.pop_front();
  }
}

void CAckPhraseQueue::ClearPhrases() {
  for (const SItem& item : m_Items) {
    if (m_Sound && item.handle != -1) m_Sound->StopSound(item.handle);
    Leave(item);
  }
  m_Items.clear();
}
