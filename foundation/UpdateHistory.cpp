/*
 * Codes object fields as differences from two stored states, and decodes them again. A channel is
 * written with Restart, the Write calls and EndUpdate, and read with BeginUpdate, the matching
 * Read calls and EndUpdate; the stream has no field tags, so both sides must use the same fields,
 * sizes and order. A history set chooses the channels by a bit mask: a mode is set, Select
 * prepares each channel, and Commit closes the pass. The operation in progress lives in statics,
 * so one channel must be ended before another begins.
 */
#include "foundation/UpdateHistory.h"

#include <cstring>

#include "platform/Crt.h"

bool CUpdateHistory::s_UpdateReference = false;
bool CUpdateHistory::s_UpdatePrevious = false;
CMemorySave* CUpdateHistory::s_ReadState = nullptr;
CMemorySave* CUpdateHistory::s_ReadSource = nullptr;

namespace {

void Empty(CMemorySave& s) {
  s.FlushBits();
  s.SetSize(0);
}

// The one channel written for a full-state block: its states start empty, so
// every field is coded as changed. One at a time, like every history operation.
CUpdateHistory& FullStateScratch() {
  static CUpdateHistory scratch;
  return scratch;
}

}  // namespace

CUpdateHistory& CUpdateHistory::Restart(bool rebase) {
  m_Reference.Seek(0);
  m_Previous.Seek(0);
  Empty(m_ReferenceDiff);
  Empty(m_PreviousDiff);
  // In a send step the reference state is not meant to advance, so its difference stream covers
  // the changes since the rebase, while the previous one covers only the last step.
  s_UpdateReference = rebase;
  s_UpdatePrevious = true;
  // A null source marks the operation as a write, which is how EndUpdate chooses its branch.
  s_ReadState = nullptr;
  s_ReadSource = nullptr;
  return *this;
}

void CUpdateHistory::BeginUpdate(bool fromPrevious, CMemorySave* source) {
  m_Reference.Seek(0);
  m_Previous.Seek(0);
  s_ReadState = fromPrevious ? &m_Previous : &m_Reference;
  s_ReadSource = source;
}

void CUpdateHistory::EndUpdate() {
  if (s_ReadSource) {
    // The next channel's stream starts with a fresh bit byte.
    s_ReadSource->FlushBits();
    s_ReadSource = nullptr;
    s_ReadState = nullptr;
    return;
  }
  m_ReferenceDiff.FlushBits();
  m_PreviousDiff.FlushBits();
  // Cuts off what an earlier, longer write left behind. If the state held 12 bytes and this write
  // produced 8, its size becomes 8.
  if (s_UpdateReference) m_Reference.SetSize(m_Reference.GetPosition());
  if (s_UpdatePrevious) m_Previous.SetSize(m_Previous.GetPosition());
  s_UpdateReference = s_UpdatePrevious = false;
}

void CUpdateHistory::Clear() {
  Empty(m_Reference);
  Empty(m_Previous);
  Empty(m_ReferenceDiff);
  Empty(m_PreviousDiff);
}

// Codes one field: a bit that is true when the whole field is unchanged, otherwise one such bit
// for each 4-byte word, the bytes of the changed words, and the last n % 4 bytes without a flag.
// For n = 10 with only the second word changed, the bits are false, true, false, and 4 + 2 data
// bytes follow.
void CUpdateHistory::WriteAgainst(CMemorySave& state, CMemorySave& diff, bool update, const uint8_t* bytes,
                                  uint32_t n) {
  const uint32_t p = state.GetPosition();
  const uint32_t words = n / 4;
  // The sum is taken in 64 bits so that it cannot wrap and pass for a field that fits. A field
  // stored only in part counts as new.
  if (uint64_t(state.GetSize()) < uint64_t(p) + n) {
    // New or longer data: every word changed, and the state grows.
    diff.WriteBit(false);
    for (uint32_t w = 0; w < words; ++w) {
      diff.WriteBit(false);
      diff.Write(bytes + 4 * w, 4);
    }
    diff.Write(bytes + 4 * words, n % 4);
    state.Write(bytes, n);
    return;
  }
  const uint8_t* stored = state.GetBuffer() + p;
  if (n == 0 || std::memcmp(stored, bytes, n) == 0) {
    diff.WriteBit(true);
  } else {
    diff.WriteBit(false);
    for (uint32_t w = 0; w < words; ++w) {
      const bool same = std::memcmp(stored + 4 * w, bytes + 4 * w, 4) == 0;
      diff.WriteBit(same);
      if (!same) diff.Write(bytes + 4 * w, 4);
    }
    diff.Write(bytes + 4 * words, n % 4);
  }
  if (update && n > 0)
    state.Write(bytes, n);
  else
    state.Seek(p + n);
}

void CUpdateHistory::WriteRaw(const void* bytes, uint32_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  WriteAgainst(m_Reference, m_ReferenceDiff, s_UpdateReference, b, n);
  WriteAgainst(m_Previous, m_PreviousDiff, s_UpdatePrevious, b, n);
}

// Goes around both states, so the bytes are sent in full each time and neither state position
// moves. It must be read with ReadRawDirect, since ReadRaw would expect a flag bit.
void CUpdateHistory::WriteRawDirect(const void* bytes, uint32_t n) {
  m_ReferenceDiff.Write(bytes, n);
  m_PreviousDiff.Write(bytes, n);
}

void CUpdateHistory::WriteBlock(CMemorySave& block) {
  m_ReferenceDiff.WriteLengthPrefixed(block);
  m_PreviousDiff.WriteLengthPrefixed(block);
}

void CUpdateHistory::WriteString(const char* text) { WriteRawDirect(text, uint32_t(std::strlen(text) + 1)); }

void CUpdateHistory::WriteHalfFloat(float value) {
  // The comparison sees the 16-bit form, so a change too small to alter it costs just the one
  // unchanged bit.
  const uint16_t h = HalfFromFloat(value);
  WriteRaw(&h, 2);
}

void CUpdateHistory::WriteVectorHalf(const Vec3& v) {
  WriteHalfFloat(v.x);
  WriteHalfFloat(v.y);
  WriteHalfFloat(v.z);
}

void CUpdateHistory::WriteQuantised(float value, float lo, float hi) {
  const uint16_t q = Quantise(value, lo, hi);
  WriteRaw(&q, 2);
}

namespace {

// Positions outside their range stay at its edge instead of wrapping to the
// far side of the zone.
float Clamp(float v, float lo, float hi) {
  // The negated test also sends NaN to the lower edge.
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

}  // namespace

void CUpdateHistory::WritePosition(const Vec3& v) {
  WriteQuantised(Clamp(v.x, kPosXYLo, kPosXYHi), kPosXYLo, kPosXYHi);
  WriteQuantised(Clamp(v.y, kPosXYLo, kPosXYHi), kPosXYLo, kPosXYHi);
  WriteQuantised(Clamp(v.z, kPosZLo, kPosZHi), kPosZLo, kPosZHi);
}

void CUpdateHistory::WritePosition2D(float x, float y) {
  WriteQuantised(Clamp(x, kPos2DLo, kPos2DHi), kPos2DLo, kPos2DHi);
  WriteQuantised(Clamp(y, kPos2DLo, kPos2DHi), kPos2DLo, kPos2DHi);
}

// Mirror of WriteAgainst: unchanged parts come from the state being read against, changed ones
// from the source. Without an open read the output is all zeros.
void CUpdateHistory::ReadRaw(void* out, uint32_t n) {
  uint8_t* o = static_cast<uint8_t*>(out);
  CMemorySave* state = s_ReadState;
  CMemorySave* source = s_ReadSource;
  if (!state || !source) {
    std::memset(o, 0, n);
    return;
  }
  const uint32_t p = state->GetPosition();
  const uint32_t have = state->GetSize() > p ? state->GetSize() - p : 0;
  const uint8_t* stored = state->GetBuffer() ? state->GetBuffer() + p : nullptr;
  // Stored bytes at p + i, or 0 (and the block marked bad) when the states are
  // out of step with the block.
  auto storedAt = [&](uint32_t i, uint32_t count) {
    if (i + count <= have) {
      std::memcpy(o + i, stored + i, count);
    } else {
      std::memset(o + i, 0, count);
      source->ok = 0;
    }
  };

  if (source->ReadBit()) {
    if (n > 0) storedAt(0, n);
  } else {
    const uint32_t words = n / 4;
    for (uint32_t w = 0; w < words; ++w) {
      if (source->ReadBit())
        storedAt(4 * w, 4);
      else
        source->Read(o + 4 * w, 4);
    }
    source->Read(o + 4 * words, n % 4);
    // The previous state always learns the new bytes.
    if (n > 0 && m_Previous.GetSize() >= p) {
      m_Previous.Seek(p);
      m_Previous.Write(o, n);
    }
  }
  // Sets the position explicitly, because the state read against may be the reference, which the
  // write above does not move.
  state->Seek(p + n);
}

void CUpdateHistory::ReadRawDirect(void* out, uint32_t n) {
  if (s_ReadSource)
    s_ReadSource->Read(out, n);
  else
    std::memset(out, 0, n);
}

int CUpdateHistory::ReadBlock(CMemorySave& out) { return s_ReadSource ? s_ReadSource->ReadBlock(out) : 0; }

CString CUpdateHistory::ReadString() { return s_ReadSource ? s_ReadSource->ReadCString() : CString(); }

void CUpdateHistory::ReadStringInto(char* buffer, int size) {
  // The string is taken from the source before the size check, so the stream stays in step even if
  // the buffer cannot take it. A text that fails the length test gives an empty string, not a cut
  // one.
  const CString text = ReadString();
  if (size < 1) return;
  if (int(text.size()) < size - 1)
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  else
    buffer[0] = 0;
}

float CUpdateHistory::ReadHalfFloat() {
  uint16_t h = 0;
  ReadRaw(&h, 2);
  return FloatFromHalf(h);
}

Vec3 CUpdateHistory::ReadVectorHalf() {
  Vec3 v;
  v.x = ReadHalfFloat();
  v.y = ReadHalfFloat();
  v.z = ReadHalfFloat();
  return v;
}

float CUpdateHistory::ReadQuantised(float lo, float hi) {
  uint16_t q = 0;
  ReadRaw(&q, 2);
  return Unquantise(q, lo, hi);
}

Vec3 CUpdateHistory::ReadPosition() {
  Vec3 v;
  v.x = ReadQuantised(kPosXYLo, kPosXYHi);
  v.y = ReadQuantised(kPosXYLo, kPosXYHi);
  v.z = ReadQuantised(kPosZLo, kPosZHi);
  return v;
}

void CUpdateHistory::ReadPosition2D(float* x, float* y) {
  *x = ReadQuantised(kPos2DLo, kPos2DHi);
  *y = ReadQuantised(kPos2DLo, kPos2DHi);
}

// Packs a float into 1 sign bit, 7 exponent bits and 8 mantissa bits, the exponent being the
// float's own less 64. For -2.5 the exponent 128 gives field 64 and the mantissa is 0x40, so the
// result is 0xC040.
uint16_t CUpdateHistory::HalfFromFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const uint32_t sign = bits >> 31;
  // Rounding the top 8 mantissa bits half up may carry into the exponent
  // (0.9995 becomes 1.0, not 0.5).
  const uint32_t rounded = (bits & 0x7FFFFFFFu) + 0x4000u;
  // Nine bits are kept because rounding a NaN can carry the exponent to 256; masked to eight it
  // would become 0 instead of the largest value.
  uint32_t exponent = (rounded >> 23) & 0x1FF;
  uint32_t mantissa = (rounded >> 15) & 0xFF;
  uint32_t field;
  if (exponent < 64) {
    // Field 0 is decoded with exponent 0, so magnitudes below 2 to the power -62 come back as
    // practically zero.
    field = 0;
  } else if (exponent - 64 > 127) {
    // Beyond the 7-bit exponent: the largest value keeps its sign.
    field = 127;
    mantissa = 0xFF;
  } else {
    field = exponent - 64;
  }
  return uint16_t(sign << 15 | field << 8 | mantissa);
}

float CUpdateHistory::FloatFromHalf(uint16_t half) {
  const uint32_t sign = uint32_t(half >> 15);
  const uint32_t field = (half >> 8) & 0x7F;
  const uint32_t exponent = field ? field + 64 : 0;
  const uint32_t bits = sign << 31 | exponent << 23 | uint32_t(half & 0xFF) << 15;
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// Maps lo..hi linearly onto 0..65535; hi must differ from lo. In the range -32..160 the value 32
// gives 64 / 192 * 65535 = 21845, and Unquantise turns that back into 32. A value outside the
// range wraps through the 16-bit mask, which is why positions are clamped first.
uint16_t CUpdateHistory::Quantise(float value, float lo, float hi) {
  const float scaled = 65535.0f / (hi - lo) * (value - lo);
  return uint16_t(uint32_t(plat::RoundToInt(scaled)) & 0xFFFF);
}

float CUpdateHistory::Unquantise(uint16_t q, float lo, float hi) { return lo + (hi - lo) * float(q) / 65535.0f; }

// ---------------------------------------------------------------------------

CUpdateHistorySet::CUpdateHistorySet(int channels)
    : m_Channels(size_t(channels > kMaxChannels ? kMaxChannels : channels)) {}

void CUpdateHistorySet::Reset() {
  for (CUpdateHistory& h : m_Channels) h.Clear();
  Empty(m_SinceReference);
  Empty(m_Step);
  Empty(m_Full);
  m_AccumulatedMask = m_StepMask = m_DirtyMask = 0;
  m_ReadSource = nullptr;
  m_Mode = kIdle;
  m_FullPending = false;
  m_FullValid = false;
}

void CUpdateHistorySet::SetMode(bool sendStep) {
  if (sendStep) {
    m_Mode = kSendStep;
  } else {
    m_Mode = kRebase;
    // Sets 16 bits whatever the channel count; Select rejects channel numbers that do not exist.
    m_DirtyMask = 0xFFFF;
    m_FullValid = false;
  }
}

void CUpdateHistorySet::BeginFullState() {
  m_SavedDirtyMask = m_DirtyMask;
  // The mask goes into the block, so it must name exactly the existing channels: 3 channels give
  // 7. Each of them then has to be selected and written, in the order in which the reader will
  // select them.
  m_DirtyMask = uint16_t(ChannelCount() >= 16 ? 0xFFFF : (1u << ChannelCount()) - 1);
  m_Mode = kWriteFullState;
  m_FullPending = false;
  Empty(m_Full);
  m_Full.Write<uint16_t>(m_DirtyMask);
}

int CUpdateHistorySet::BeginApplyFullState(CMemorySave* source) {
  const int whole = BeginApply(false, source);
  // Replaces the mode that BeginApply has just set, so it has to come after that call.
  m_Mode = kApplyFullState;
  return whole;
}

// Select hands out the scratch history before the caller has written to it, so its stream is
// collected here later, at the next Select or at Commit. The scratch is shared by all sets, so two
// full-state writes must not overlap.
void CUpdateHistorySet::TakeFullStateChannel() {
  if (!m_FullPending) return;
  m_FullPending = false;
  CMemorySave& diff = FullStateScratch().PreviousDifference();
  diff.FlushBits();
  if (diff.GetSize() > 0) m_Full.Write(diff.GetBuffer(), diff.GetSize());
}

int CUpdateHistorySet::BeginApply(bool fromPrevious, CMemorySave* source) {
  m_ReadSource = source;
  m_Mode = fromPrevious ? kApplyStep : kApplySinceReference;
  uint16_t mask = 0;
  const bool whole = source->Read(mask);
  // With an unreadable mask no bit is set, and Select then returns null for each channel.
  m_DirtyMask = whole ? mask : 0;
  return whole ? 1 : 0;
}

CUpdateHistory* CUpdateHistorySet::Select(int channel) {
  if (channel < 0 || channel >= ChannelCount() || !(m_DirtyMask & (1u << channel))) return nullptr;
  CUpdateHistory& h = m_Channels[size_t(channel)];
  switch (m_Mode) {
    case kRebase: h.Restart(true); break;
    case kSendStep: h.Restart(false); break;
    case kApplySinceReference: h.BeginUpdate(false, m_ReadSource); break;
    case kApplyStep: h.BeginUpdate(true, m_ReadSource); break;
    case kWriteFullState: {
      // The stream of the channel before must be taken first, because Clear empties the scratch.
      TakeFullStateChannel();
      CUpdateHistory& scratch = FullStateScratch();
      scratch.Clear();
      scratch.Restart(false);
      m_FullPending = true;
      return &scratch;
    }
    case kApplyFullState:
      h.Clear();
      h.BeginUpdate(true, m_ReadSource);
      break;
    case kIdle: break;
  }
  return &h;
}

// Joins the mask and the difference streams in rising channel order. No lengths are stored, so the
// reader must select channels in that order and consume each stream exactly.
void CUpdateHistorySet::BuildBlock(CMemorySave& block, uint16_t mask, bool reference) {
  Empty(block);
  block.Write<uint16_t>(mask);
  for (int k = 0; k < ChannelCount(); ++k) {
    if (!(mask & (1u << k))) continue;
    CUpdateHistory& h = m_Channels[size_t(k)];
    CMemorySave& diff = reference ? h.ReferenceDifference() : h.PreviousDifference();
    diff.FlushBits();
    if (diff.GetSize() > 0) block.Write(diff.GetBuffer(), diff.GetSize());
  }
}

void CUpdateHistorySet::Commit() {
  if (m_Mode == kSendStep) {
    // If channel 0 was dirty in one step and channel 2 in the next, the accumulated mask is 5 and
    // the step mask 4. Channel 0 is not written again; its reference difference from the earlier
    // step is still there to be used.
    m_AccumulatedMask = uint16_t(m_AccumulatedMask | m_DirtyMask);
    m_StepMask = m_DirtyMask;
    m_DirtyMask = 0;
    BuildBlock(m_SinceReference, m_AccumulatedMask, true);
    BuildBlock(m_Step, m_StepMask, false);
  } else if (m_Mode == kRebase) {
    Empty(m_SinceReference);
    Empty(m_Step);
    m_AccumulatedMask = m_StepMask = m_DirtyMask = 0;
  } else if (m_Mode == kWriteFullState) {
    TakeFullStateChannel();
    // Brings back the marks gathered before the full-state write, so the next send step still
    // carries them.
    m_DirtyMask = m_SavedDirtyMask;
  } else if (m_Mode == kApplyFullState) {
    for (int k = 0; k < ChannelCount(); ++k)
      if (m_DirtyMask & (1u << k)) {
        CUpdateHistory& h = m_Channels[size_t(k)];
        h.ReferenceState() = h.PreviousState();
      }
  }
  m_ReadSource = nullptr;
  m_Mode = kIdle;
}
