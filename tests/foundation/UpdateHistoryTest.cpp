/*
 * Checks the difference coding of CUpdateHistory and the blocks that CUpdateHistorySet builds from
 * several histories. An update is compared with two earlier states, the reference and the previous
 * one, which gives one difference for each. A set puts the differences of the changed channels
 * behind a mask: the step block builds on the previous state, the since-reference block on the
 * reference. The later tests carry such blocks from a server set to client sets and compare the
 * objects. Writer and reader must handle the same fields in the same order, since the data has no
 * field names.
 */
#include "foundation/UpdateHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes so that they can be compared and kept after the history moves on. A null buffer
// gives an empty vector.
Bytes Content(CMemorySave& s) {
  const uint8_t* p = s.GetBuffer();
  return p ? Bytes(p, p + s.GetSize()) : Bytes();
}

TEST(UpdateHistoryTest, FieldCoding) {
  CUpdateHistory h;
  const uint8_t field[6] = {1, 2, 3, 4, 5, 6};
  h.Restart(true).WriteRaw(field, 6);
  h.EndUpdate();
  // New data: bit 0, the word as changed (bit 0 and 4 bytes), the 2 remaining bytes.
  EXPECT_EQ(Content(h.PreviousDifference()), (Bytes{0x00, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Content(h.ReferenceState()), (Bytes{1, 2, 3, 4, 5, 6}));

  h.Restart(false).WriteRaw(field, 6);
  h.EndUpdate();
  EXPECT_EQ(Content(h.PreviousDifference()), (Bytes{0x01}));  // unchanged: one bit 1
  EXPECT_EQ(Content(h.ReferenceDifference()), (Bytes{0x01}));

  // One changed byte resends its whole 4-byte word. The bytes 5 and 6 follow although they are
  // equal, because the tail after the last full word has no bit of its own.
  const uint8_t changed[6] = {1, 9, 3, 4, 5, 6};
  h.Restart(false).WriteRaw(changed, 6);
  h.EndUpdate();
  EXPECT_EQ(Content(h.PreviousDifference()), (Bytes{0x00, 1, 9, 3, 4, 5, 6}));
  EXPECT_EQ(Content(h.PreviousState()), (Bytes{1, 9, 3, 4, 5, 6}));
  EXPECT_EQ(Content(h.ReferenceState()), (Bytes{1, 2, 3, 4, 5, 6}));  // not a rebase

  // A second changed word next to an equal one: bits 0, 1, 0.
  const uint8_t twelve[12] = {1, 9, 3, 4, 5, 6, 0, 0, 7, 7, 7, 7};
  h.Restart(false).WriteRaw(twelve, 12);
  h.EndUpdate();
  EXPECT_EQ(Content(h.PreviousDifference()), (Bytes{0x00, 1, 9, 3, 4, 5, 6, 0, 0, 7, 7, 7, 7}));
  // The same bytes were written as one field of 12 before and now come as 8 and 4. The comparison
  // goes by position in the state, so the first 8 still count as unchanged.
  h.Restart(false).WriteRaw(twelve, 8);
  uint8_t last[4] = {7, 7, 7, 8};
  h.WriteRaw(last, 4);
  h.EndUpdate();
  // Fields share bit bytes: 1 (first field unchanged), then 0, 0 and 4 bytes.
  EXPECT_EQ(Content(h.PreviousDifference()), (Bytes{0x01, 7, 7, 7, 8}));
  EXPECT_EQ(Content(h.PreviousState()), (Bytes{1, 9, 3, 4, 5, 6, 0, 0, 7, 7, 7, 8}));
}

TEST(UpdateHistoryTest, TwelveBytesIntoAnEmptyState) {
  CUpdateHistory h;
  const uint8_t field[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Even with false, the first update into an empty history sets the reference state as well as
  // the previous one. Its bits are one for the field and one for each of the three words, all 0,
  // in a single byte.
  h.Restart(false).WriteRaw(field, 12);
  h.EndUpdate();
  Bytes expect{0x00};
  expect.insert(expect.end(), field, field + 12);
  EXPECT_EQ(Content(h.ReferenceDifference()), expect);
  EXPECT_EQ(Content(h.PreviousDifference()), expect);
  EXPECT_EQ(Content(h.ReferenceState()), Bytes(field, field + 12));
  EXPECT_EQ(Content(h.PreviousState()), Bytes(field, field + 12));
}

// The values fit a sign bit, 7 exponent bits with bias 63 and 8 mantissa bits: 1.0 is 0x3F00, and
// 1.5 adds half a mantissa, 0x80, to give 0x3F80. For 0.9995 the mantissa rounds up to 256, which
// turns exponent 0x3E into 0x3F.
TEST(UpdateHistoryTest, HalfFloats) {
  struct SCase {
    float value;
    uint16_t half;
    float back;
  } cases[] = {
      {1.0f, 0x3F00, 1.0f},     {-2.0f, 0xC000, -2.0f},
      {0.0f, 0x0000, 0.0f},     {0.9995f, 0x3F00, 1.0f},  // the rounding carries into the exponent
      {-1.999f, 0xC000, -2.0f}, {1.5f, 0x3F80, 1.5f},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(CUpdateHistory::HalfFromFloat(c.value), c.half) << c.value;
    EXPECT_EQ(CUpdateHistory::FloatFromHalf(CUpdateHistory::HalfFromFloat(c.value)), c.back) << c.value;
  }
  // The fixed seed repeats the same 2000 values in each run.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> any(-500.0f, 500.0f);
  for (int i = 0; i < 2000; ++i) {
    const float v = any(rng);
    const float back = CUpdateHistory::FloatFromHalf(CUpdateHistory::HalfFromFloat(v));
    // One mantissa step is 1/256 of the power of two at or below the value, so the error may not
    // exceed that share of the value itself.
    EXPECT_LE(std::fabs(back - v), std::fabs(v) / 256.0f) << v;
  }
  // Far beyond the exponent range the sign survives.
  EXPECT_LT(CUpdateHistory::FloatFromHalf(CUpdateHistory::HalfFromFloat(-1e30f)), 0.0f);
  EXPECT_GT(CUpdateHistory::FloatFromHalf(CUpdateHistory::HalfFromFloat(1e30f)), 1e18f);
}

TEST(UpdateHistoryTest, PositionsQuantiseAndClamp) {
  // x and y map -16..528 to 0..65535, and z maps -32..160. For example, y = 0 gives 16 / 544 *
  // 65535 = 1927.5, rounded to 1928, and x = 256 lies in the middle, 32767.5, rounded to 32768.
  struct SCase {
    float x, y, z;
    uint16_t qx, qy, qz;
  } cases[] = {
      {528.0f, -16.0f, 160.0f, 65535, 0, 65535},
      {-16.0f, 528.0f, -32.0f, 0, 65535, 0},
      {600.0f, -100.0f, 1000.0f, 65535, 0, 65535},  // outside: clamped, not wrapped
      {256.0f, 0.0f, 64.0f, 32768, 1928, 32768},
  };
  for (const SCase& c : cases) {
    // A new history for each case has no earlier state, so all three fields are sent in full.
    CUpdateHistory h;
    h.Restart(false).WritePosition({c.x, c.y, c.z});
    h.EndUpdate();
    // Three new 2-byte fields: bits 0, 0, 0 in one bit byte, then the values.
    Bytes expect{
        0, uint8_t(c.qx), uint8_t(c.qx >> 8), uint8_t(c.qy), uint8_t(c.qy >> 8), uint8_t(c.qz), uint8_t(c.qz >> 8)};
    EXPECT_EQ(Content(h.PreviousDifference()), expect) << c.x << " " << c.y << " " << c.z;
  }
  EXPECT_EQ(CUpdateHistory::Unquantise(65535, -16.0f, 528.0f), 528.0f);
  EXPECT_EQ(CUpdateHistory::Unquantise(0, -16.0f, 528.0f), -16.0f);
  // The plain quantiser keeps its 16-bit wrap for callers that want it.
  EXPECT_EQ(CUpdateHistory::Quantise(2.0f, 0.0f, 1.0f), uint16_t(131070));
}

// One object's four channels: position, facing, a counter and a name.
struct SObject {
  Vec3 pos{10, 20, 5};
  Vec3 dir{1, 0, 0};
  int32_t hp = 100;
  uint8_t flags = 0;
  char name[16] = "wolf";
};

// ReadChannel must mirror this field by field. In channel 2, hp takes 4 bytes and flags 1; a swap
// on one side alone would misread both.
void WriteChannel(CUpdateHistory& h, int k, const SObject& o) {
  switch (k) {
    case 0: h.WritePosition(o.pos); break;
    case 1: h.WriteVectorHalf(o.dir); break;
    case 2:
      h.Write(o.hp);
      h.Write(o.flags);
      break;
    default: h.WriteString(o.name); break;
  }
}

void ReadChannel(CUpdateHistory& h, int k, SObject& o) {
  switch (k) {
    case 0: o.pos = h.ReadPosition(); break;
    case 1: o.dir = h.ReadVectorHalf(); break;
    case 2:
      o.hp = h.Read<int32_t>();
      o.flags = h.Read<uint8_t>();
      break;
    default: h.ReadStringInto(o.name, sizeof o.name); break;
  }
}

// Runs one whole update: choose the mode, write the channels that Select hands out, then commit.
// In step mode Select returns null for a channel that was not marked dirty, and that channel is
// skipped.
void Send(CUpdateHistorySet& set, const SObject& o, bool sendStep) {
  set.SetMode(sendStep);
  for (int k = 0; k < 4; ++k)
    if (CUpdateHistory* h = set.Select(k)) {
      WriteChannel(*h, k, o);
      h->EndUpdate();
    }
  set.Commit();
}

void Apply(CUpdateHistorySet& set, CMemorySave& block, bool fromPrevious, SObject& o) {
  // Reading moves the position, so the checks below run on a local copy and not on the block
  // object of the sender.
  CMemorySave copy(block);
  ASSERT_EQ(set.BeginApply(fromPrevious, &copy), 1);
  for (int k = 0; k < 4; ++k)
    if (CUpdateHistory* h = set.Select(k)) {
      ReadChannel(*h, k, o);
      // All of the channel's state must have been read by now; a remainder would mean that
      // ReadChannel and WriteChannel disagree.
      EXPECT_EQ(CUpdateHistory::ReadState()->GetPosition(), CUpdateHistory::ReadState()->GetSize());
      h->EndUpdate();
    }
  set.Commit();
  EXPECT_EQ(copy.GetPosition(), copy.GetSize());
  EXPECT_EQ(copy.ok, 1);
}

// Positions and directions lose precision on the way, so both sides are compared in their coded
// form; hp, flags and name must match exactly.
bool Same(const SObject& a, const SObject& b) {
  auto q = [](float v, float lo, float hi) { return CUpdateHistory::Quantise(v, lo, hi); };
  auto h = [](float v) { return CUpdateHistory::HalfFromFloat(v); };
  return q(a.pos.x, -16, 528) == q(b.pos.x, -16, 528) && q(a.pos.y, -16, 528) == q(b.pos.y, -16, 528) &&
         q(a.pos.z, -32, 160) == q(b.pos.z, -32, 160) && h(a.dir.x) == h(b.dir.x) && h(a.dir.y) == h(b.dir.y) &&
         h(a.dir.z) == h(b.dir.z) && a.hp == b.hp && a.flags == b.flags && std::strcmp(a.name, b.name) == 0;
}

TEST(UpdateHistorySetTest, BlocksCarryTheChangedChannels) {
  CUpdateHistorySet server(4);
  SObject o;
  Send(server, o, false);
  // The full update has just become the reference, so nothing has changed since.
  EXPECT_EQ(server.SinceReferenceBlock().GetSize(), 0u);

  // Step 1 writes channel 2, step 2 channel 0.
  o.hp = 90;
  server.MarkDirty(2);
  Send(server, o, true);
  // Kept now because step 2 does not write channel 2, yet the since-reference block must still
  // carry this difference.
  const Bytes step1Ref = Content(server.Channel(2).ReferenceDifference());
  EXPECT_EQ(Content(server.StepBlock())[0], 0x04);

  o.pos.x = 11;
  server.MarkDirty(0);
  Send(server, o, true);
  EXPECT_EQ(server.AccumulatedMask(), 0x05);
  EXPECT_EQ(server.StepMask(), 0x01);
  Bytes since = Content(server.SinceReferenceBlock());
  // The layout is a 16-bit mask, low byte first, then the differences in channel order, each
  // starting on a new byte. Mask 0x05 names channels 0 and 2.
  Bytes expectSince{0x05, 0x00};
  const Bytes ch0 = Content(server.Channel(0).ReferenceDifference());
  expectSince.insert(expectSince.end(), ch0.begin(), ch0.end());
  expectSince.insert(expectSince.end(), step1Ref.begin(), step1Ref.end());
  EXPECT_EQ(since, expectSince);
  Bytes step = Content(server.StepBlock());
  Bytes expectStep{0x01, 0x00};
  const Bytes ch0p = Content(server.Channel(0).PreviousDifference());
  expectStep.insert(expectStep.end(), ch0p.begin(), ch0p.end());
  EXPECT_EQ(step, expectStep);
  // x changed (bit 0 and its 2 bytes), y and z did not (bit 1 each).
  EXPECT_EQ(ch0p.size(), 3u);
}

TEST(UpdateHistorySetTest, ClientsFollowStepsAndLateClientsCatchUp) {
  std::mt19937 rng(11);
  SObject o;
  CUpdateHistorySet server(4), client(4);
  Send(server, o, false);
  SObject seen = o;
  Send(client, seen, false);  // the client rebases on the full state it received

  for (int step = 0; step < 200; ++step) {
    const int k = int(rng() % 4);
    switch (k) {
      case 0: o.pos = {float(rng() % 540) - 10.0f, float(rng() % 500), float(rng() % 100)}; break;
      case 1: o.dir = {float(rng() % 100) / 99.0f, -0.5f, 0.25f}; break;
      case 2:
        o.hp = int32_t(rng() % 200);
        o.flags ^= uint8_t(rng());
        break;
      default: std::snprintf(o.name, sizeof o.name, "unit%u", unsigned(rng() % 1000)); break;
    }
    server.MarkDirty(k);
    Send(server, o, true);
    // A step block is decoded against the client's previous state, so the client has to apply each
    // one in order.
    Apply(client, server.StepBlock(), true, seen);
    ASSERT_TRUE(Same(seen, o)) << "step " << step;

    if (step % 40 == 39) {
      // A client that holds only the reference state catches up at once.
      SObject late;
      // The server never rebases after its first full update, so a default SObject is still its
      // reference state. That lets one since-reference block stand in for all the steps so far.
      CUpdateHistorySet lateSet(4);
      Send(lateSet, late, false);
      Apply(lateSet, server.SinceReferenceBlock(), false, late);
      ASSERT_TRUE(Same(late, o)) << "step " << step;
    }
  }
}

TEST(UpdateHistorySetTest, StringsAndMismatchedBlocks) {
  CUpdateHistory h;
  h.Restart(false);
  h.WriteString("abcdefg");
  h.WriteString("abc");
  h.EndUpdate();
  CMemorySave src(h.PreviousDifference());
  h.BeginUpdate(true, &src);
  char buffer[8];
  // The string needs exactly 8 bytes and comes back empty, so a buffer must be larger than the
  // string with its zero. The string is still consumed, and the next read finds "abc".
  h.ReadStringInto(buffer, 8);  // 7 characters and the zero fill the buffer
  EXPECT_STREQ(buffer, "");
  h.ReadStringInto(buffer, 8);
  EXPECT_STREQ(buffer, "abc");
  h.EndUpdate();

  // A step block applied to a client that never held the state: no crash,
  // the block is marked bad.
  CUpdateHistorySet client(4);
  // Builds a block by hand: the mask names channel 2, and a single 1 bit claims that its first
  // field is unchanged, though this client has no earlier state to take it from.
  CMemorySave bits;
  bits.Write<uint16_t>(0x0004);
  bits.WriteBit(true);
  bits.Seek(0);
  ASSERT_EQ(client.BeginApply(true, &bits), 1);
  SObject seen;
  CUpdateHistory* ch = client.Select(2);
  ASSERT_NE(ch, nullptr);
  ReadChannel(*ch, 2, seen);
  ch->EndUpdate();
  client.Commit();
  EXPECT_EQ(bits.ok, 0);

  CMemorySave tooShort;
  // One byte cannot hold the 16-bit mask, so BeginApply refuses the block and Select then offers
  // no channel.
  tooShort.Write<uint8_t>(1);
  tooShort.Seek(0);
  EXPECT_EQ(client.BeginApply(true, &tooShort), 0);
  EXPECT_EQ(client.Select(0), nullptr);
  client.Commit();
}

}  // namespace
