#pragma once
// Delta coding of object state for the clients. A CUpdateHistory holds one
// update channel: the reference state (as of the last rebase), the previous
// state (as of the last step that wrote it) and the two difference streams of
// the last write. Every field written through it is compared word by word
// with the stored state and coded as flag bits plus the changed bytes.
//
// The current read or write operation is program-wide: two histories are never
// used interleaved.
#include <cstdint>
#include <vector>

#include "foundation/MemorySave.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"

class CUpdateHistory {
 public:
  // Fixed ranges of positions.
  static constexpr float kPosXYLo = -16.0f, kPosXYHi = 528.0f;
  static constexpr float kPosZLo = -32.0f, kPosZHi = 160.0f;
  static constexpr float kPos2DLo = -32.0f, kPos2DHi = 1056.0f;

  // Prepares a write: states rewound, difference streams emptied. A rebase
  // updates both states, otherwise only the previous state.
  CUpdateHistory& Restart(bool rebase);
  // Prepares a read of this channel from source against the previous state
  // (fromPrevious) or the reference state.
  void BeginUpdate(bool fromPrevious, CMemorySave* source);
  // Ends the current read or write.
  void EndUpdate();
  void Finish() { EndUpdate(); }

  // Empties all four streams.
  void Clear();

  void WriteRaw(const void* bytes, uint32_t n);
  void WriteRawDirect(const void* bytes, uint32_t n);
  void WriteBlock(CMemorySave& block);
  void WriteString(const char* text);
  void WriteHalfFloat(float value);
  void WriteVectorHalf(const Vec3& v);
  void WriteQuantised(float value, float lo, float hi);
  void WritePosition(const Vec3& v);
  void WritePosition2D(float x, float y);
  template <class T>
  void Write(const T& value) {
    WriteRaw(&value, sizeof(T));
  }

  void ReadRaw(void* out, uint32_t n);
  void ReadRawDirect(void* out, uint32_t n);
  int ReadBlock(CMemorySave& out);
  CString ReadString();
  void ReadStringInto(char* buffer, int size);
  float ReadHalfFloat();
  Vec3 ReadVectorHalf();
  float ReadQuantised(float lo, float hi);
  Vec3 ReadPosition();
  void ReadPosition2D(float* x, float* y);
  template <class T>
  T Read() {
    T value{};
    ReadRaw(&value, sizeof(T));
    return value;
  }

  CMemorySave& ReferenceState() { return m_Reference; }
  CMemorySave& PreviousState() { return m_Previous; }
  CMemorySave& ReferenceDifference() { return m_ReferenceDiff; }
  CMemorySave& PreviousDifference() { return m_PreviousDiff; }

  // The state the current read compares against (null while writing), open
  // to the caller until EndUpdate: position == size tells that the channel
  // consumed exactly the whole stored state.
  static CMemorySave* ReadState() { return s_ReadState; }

  // The codings on their own.
  static uint16_t HalfFromFloat(float value);
  static float FloatFromHalf(uint16_t half);
  static uint16_t Quantise(float value, float lo, float hi);
  static float Unquantise(uint16_t q, float lo, float hi);

 private:
  void WriteAgainst(CMemorySave& state, CMemorySave& diff, bool update, const uint8_t* bytes, uint32_t n);

  CMemorySave m_Reference;
  CMemorySave m_Previous;
  CMemorySave m_ReferenceDiff;
  CMemorySave m_PreviousDiff;

  static bool s_UpdateReference;
  static bool s_UpdatePrevious;
  static CMemorySave* s_ReadState;
  static CMemorySave* s_ReadSource;
  static CUpdateHistory* s_Current;
};

// One history per update channel of an object (channel k = bit k of the
// masks), and the two update blocks of the last send step.
//
// The full-state block carries every channel coded against empty states, as
// a lone history codes: a client that has never seen the object reads it
// against empty states and keeps the result as both of its states, so that
// the object arrives whole whatever the server's states were at its rebase.
class CUpdateHistorySet {
 public:
  enum EMode : int32_t {
    kRebase = 0,
    kSendStep = 1,
    kApplySinceReference = 2,
    kApplyStep = 3,
    kIdle = 4,
    kWriteFullState = 5,
    kApplyFullState = 6,
  };
  static constexpr int kMaxChannels = 16;

  explicit CUpdateHistorySet(int channels = kMaxChannels);

  void Reset();
  // false: rebase (every channel dirty); true: a send step.
  void SetMode(bool sendStep);
  // Reads the block's mask; 0 when the block is too short for it.
  int BeginApply(bool fromPrevious, CMemorySave* source);
  // Starts writing the full-state block: every channel is selected, written
  // against empty states; the channels' own states, the masks and the two
  // send blocks stay as they are. Commit ends it.
  void BeginFullState();
  // Starts applying a full-state block (its mask is read); each channel
  // selected is read against an empty state, and Commit makes the result both
  // of its states. 0 when the block is too short for its mask.
  int BeginApplyFullState(CMemorySave* source);
  // The full-state block last written, and whether the object changed since
  // (any mark, rebase or reset makes it stale).
  CMemorySave& FullStateBlock() { return m_Full; }
  bool IsFullStateCurrent(int32_t stamp) const { return m_FullValid && m_FullStamp == stamp; }
  void SetFullStateStamp(int32_t stamp) {
    m_FullStamp = stamp;
    m_FullValid = true;
  }
  // The channel's history prepared for the mode, or null when its bit is clear.
  CUpdateHistory* Select(int channel);
  void Commit();

  void MarkDirty(int channel) {
    m_DirtyMask = uint16_t(m_DirtyMask | (1u << channel));
    m_FullValid = false;
  }

  int ChannelCount() const { return int(m_Channels.size()); }
  CUpdateHistory& Channel(int channel) { return m_Channels[size_t(channel)]; }
  CMemorySave& SinceReferenceBlock() { return m_SinceReference; }
  CMemorySave& StepBlock() { return m_Step; }
  uint16_t AccumulatedMask() const { return m_AccumulatedMask; }
  uint16_t StepMask() const { return m_StepMask; }
  uint16_t DirtyMask() const { return m_DirtyMask; }
  EMode Mode() const { return m_Mode; }

 private:
  void BuildBlock(CMemorySave& block, uint16_t mask, bool reference);
  // Appends the scratch channel just written to the full-state block.
  void TakeFullStateChannel();

  std::vector<CUpdateHistory> m_Channels;
  uint16_t m_AccumulatedMask = 0;
  uint16_t m_StepMask = 0;
  uint16_t m_DirtyMask = 0;
  CMemorySave* m_ReadSource = nullptr;
  EMode m_Mode = kIdle;
  CMemorySave m_SinceReference;
  CMemorySave m_Step;
  CMemorySave m_Full;
  uint16_t m_SavedDirtyMask = 0;
  bool m_FullPending = false;
  bool m_FullValid = false;
  int32_t m_FullStamp = 0;
};
