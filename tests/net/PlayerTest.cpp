/*
 * Drives the server half of a player through an in-process connection and checks what it writes.
 * Send calls append an opcode byte and a body to the half's Outgoing() stream, and FlushToClient
 * sends that stream as one compressed packet and leaves it empty. Some tests read the stream
 * directly after a Seek(0), others expand the packet at the peer. The rest check what the player
 * holds, such as units and items, through reference counts and back pointers. Where a half is
 * used, SetSpecific joins it to the player first.
 */
#include "net/Player.h"

#include <gtest/gtest.h>

#include "foundation/Packet.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"

using namespace PlayerPackets;

namespace {

// A server half with its player, bound to one end of an in-process pair; the
// other end is read back through a decompressor of its own.
struct SServerEnd {
  SServerEnd() {
    player.SetSpecific(&half);
    peer = CLocalConnection::CreatePair(serverEnd);
    player.SetConnection(serverEnd);
  }
  ~SServerEnd() {
    player.Clear();  // its connection's Disconnect lets the two ends go
    peer->Disconnect();
  }
  // The next packet the client end got, expanded; empty when none waits.
  CMemorySave Next() {
    CMemorySave message;
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a method returning
    // CMemorySave cannot do.
    if (peer->HasMessages()) EXPECT_EQ(peer->ReceiveCompressed(message, coder), 1);
    message.Seek(0);
    return message;
  }

  // Members are destroyed in reverse order, so the half outlives the player joined to it.
  CPlayerServer half;
  CPlayer player;
  CPtr<CConnection> serverEnd;
  CPtr<CConnection> peer;
  // Carries state from packet to packet, so packets must be expanded in the order they were
  // flushed.
  CLzCompressor coder;
};

TEST(PlayerTest, FlushesAlwaysSendAPacketAndTheCodersStayInStep) {
  SServerEnd end;
  // Fifty flushes mixing empty and full streams: the peer's coder, reset
  // with the half, expands each in order.
  for (int i = 0; i < 50; ++i) {
    // Multiples of 3 leave the stream empty: 17 of the fifty flushes carry nothing, 33 carry one
    // value.
    if (i % 3) end.half.SendWorldValue(i);
    EXPECT_EQ(end.half.FlushToClient(), 1);
    EXPECT_EQ(end.half.Outgoing().GetSize(), 0u);
    CMemorySave message = end.Next();
    if (i % 3 == 0) {
      EXPECT_EQ(message.GetSize(), 0u) << i;
      continue;
    }
    // One opcode byte, one further byte and a four-byte value: 1 + 1 + 4 = 6.
    ASSERT_EQ(message.GetSize(), 6u) << i;
    EXPECT_EQ(message.Read<uint8_t>(), SC_WorldValue);
    EXPECT_EQ(message.Read<uint8_t>(), 0);
    EXPECT_EQ(message.Read<int32_t>(), i);
  }
  EXPECT_FALSE(end.peer->HasMessages());

  // A new connection starts the half's coders afresh: so must the peer's.
  CPtr<CConnection> second;
  CPtr<CConnection> peer = CLocalConnection::CreatePair(second);
  end.player.SetConnection(second);
  end.half.SendWorldValue(5);
  end.half.FlushToClient();
  // end.coder holds state from the first connection and would be out of step with the restarted
  // half.
  CLzCompressor fresh;
  CMemorySave message;
  ASSERT_EQ(peer->ReceiveCompressed(message, fresh), 1);
  EXPECT_EQ(message.GetSize(), 6u);
  // second and peer are destroyed before end, so the player lets go of the connection while both
  // still exist.
  end.player.SetConnection(nullptr);
}

TEST(PlayerTest, WithoutAConnectionTheServerFlushSendsNothing) {
  CPlayerServer half;
  CPlayer player;
  player.SetSpecific(&half);
  // Leaves something to send, though the 0 below comes from the missing connection: with one, even
  // an empty stream returns 1.
  half.SendLevelValues(1);
  EXPECT_EQ(half.FlushToClient(), 0);
  player.Clear();
}

TEST(PlayerTest, WritersClearTheirDirtyFlags) {
  SServerEnd end;
  // Every bit starts set, so a writer that clears too few or too many shows in the final value.
  end.player.m_DirtyFlags = -1;
  end.half.SendWeather(1, 30);
  end.half.SendTimeOfDay(12, 60);
  end.half.SendWind({1, 0, 0}, 2);
  end.half.SendMaterialLevels({});
  end.player.m_ScreenId = 3;
  end.half.SendStartGame(77);
  // 0x3E is bits 1 to 5, after five writers have run; bit 0 and bits 6 and up must survive.
  EXPECT_EQ(end.player.m_DirtyFlags, -1 & ~0x3E);
  CMemorySave& out = end.half.Outgoing();
  out.Seek(0);
  EXPECT_EQ(out.Read<uint8_t>(), SC_Weather);
  EXPECT_EQ(out.Read<uint8_t>(), 1);
  EXPECT_EQ(out.Read<uint16_t>(), 30);
  EXPECT_EQ(out.Read<uint8_t>(), SC_TimeOfDay);
  out.Seek(out.GetPosition() + 8);
  EXPECT_EQ(out.Read<uint8_t>(), SC_Wind);
  out.Seek(out.GetPosition() + 16);
  EXPECT_EQ(out.Read<uint8_t>(), SC_MaterialLevels);
  // An empty list still sends its packet, with a zero int32 as the whole body.
  EXPECT_EQ(out.Read<int32_t>(), 0);
  EXPECT_EQ(out.Read<uint8_t>(), SC_StartGame);
  EXPECT_EQ(out.Read<int32_t>(), 3);
  EXPECT_EQ(out.Read<int32_t>(), 77);
  EXPECT_EQ(out.GetRemaining(), 0u);
}

TEST(PlayerTest, VariablesOnlyGrowAndThePartyGoesWithItsCountdown) {
  SServerEnd end;
  CParty& party = end.player.m_Party;
  party.Init();
  end.half.SetVariable("z.a", 2);
  end.half.SetVariable("z.a", 1);  // smaller: nothing
  EXPECT_EQ(party.m_Variables.Get("z.a"), 2);
  end.half.SendRemoveVariable("z.a");
  EXPECT_EQ(party.m_Variables.Get("z.a"), 0);
  CMemorySave& out = end.half.Outgoing();
  out.Seek(0);
  // One set packet precedes the removal, so the smaller value wrote nothing to the stream.
  EXPECT_EQ(out.Read<uint8_t>(), SC_SetVariable);
  SVariableBody v;
  ASSERT_TRUE(v.Read(out));
  EXPECT_EQ(v.value, 2);
  EXPECT_EQ(out.Read<uint8_t>(), SC_RemoveVariable);
  CString name;
  ASSERT_TRUE(ReadText(out, name));
  EXPECT_EQ(out.GetRemaining(), 0u);

  party.m_Money = 321;
  // Everything queued so far has been read, so the first party packet starts here.
  const uint32_t partyAt = out.GetPosition();
  for (int i = 0; i < 20; ++i) {
    end.half.SendParty();
    EXPECT_GE(end.half.m_ResendCountdown, 900);
    EXPECT_LE(end.half.m_ResendCountdown, 1800);
  }
  out.Seek(partyAt);
  ASSERT_EQ(out.Read<uint8_t>(), SC_Party);
  CMemorySave image;
  ASSERT_TRUE(ReadLongBlock(out, image));
  CParty copy;
  ASSERT_EQ(copy.Load(image, true), 1);
  EXPECT_EQ(copy.m_Money, 321);
}

TEST(PlayerTest, UnitsAreCountedOnceAndLetGoWhenThePlayerReleases) {
  CUnitServer server;
  CUnit unit;
  unit.Create();
  unit.SetHalf(&server);
  unit.m_Key = 1000000200;
  {
    CPlayer player;
    unit.SetPlayer(&player);
    player.AddUnit(&unit);  // already there: no second count
    EXPECT_EQ(player.m_Units.Size(), 1u);
    EXPECT_EQ(unit.GetRefCount(), 1);
    // The unit outlives the player, so its back pointer and the player's reference must go before
    // this block ends.
    player.ReleaseObjects();
    EXPECT_EQ(unit.GetPlayer(), nullptr);
    EXPECT_TRUE(player.m_Units.Empty());
    EXPECT_EQ(unit.GetRefCount(), 0);
  }
  unit.Destroy();
}

TEST(PlayerTest, MarkedUnitsAreChosenFirstAndThenDetached) {
  CUnitServer halves[3];
  CUnit units[3];
  CPlayer player;
  for (int i = 0; i < 3; ++i) {
    units[i].Create();
    units[i].SetHalf(&halves[i]);
    units[i].m_Key = 1000000300 + i;
    units[i].SetPlayer(&player);
  }
  // True means drop: the first and last units go, the middle one stays. Detaching shrinks m_Units,
  // so doing it while walking that container would change it underfoot.
  player.DropMarkedUnits([](CUnit& unit) { return unit.GetKey() != 1000000301; });
  EXPECT_EQ(units[0].GetPlayer(), nullptr);
  EXPECT_EQ(units[1].GetPlayer(), &player);
  EXPECT_EQ(units[2].GetPlayer(), nullptr);
  EXPECT_EQ(player.m_Units.Size(), 1u);
  player.ReleaseObjects();
  EXPECT_EQ(units[1].GetPlayer(), nullptr);
  for (CUnit& unit : units) unit.Destroy();
}

TEST(PlayerTest, ItemsGivenRemovedAndClearedReachTheClient) {
  SServerEnd end;
  CItemQuick a, b;
  a.m_Key = 11;
  b.m_Key = 12;
  end.half.SetState(CPlayerServer::kInZone);
  end.player.AddObjects({&a, &b}, 1);
  // An unknown key returns 0 and queues nothing; the stream below holds a removal for 11 alone.
  EXPECT_EQ(end.player.RemoveItemByKey(99), 0);
  EXPECT_EQ(end.player.RemoveItemByKey(11), 1);
  end.player.ClearItems();
  EXPECT_TRUE(end.player.items.empty());
  // Both items are locals destroyed before end, so the player must hold no reference to them by
  // then.
  EXPECT_EQ(a.GetRefCount(), 0);
  EXPECT_EQ(b.GetRefCount(), 0);

  CMemorySave& out = end.half.Outgoing();
  out.Seek(0);
  EXPECT_EQ(out.Read<uint8_t>(), SC_SessionBlock);
  CMemorySave block;
  ASSERT_TRUE(ReadShortBlock(out, block));
  EXPECT_EQ(out.Read<uint8_t>(), SC_AddObjects);
  SAddObjectsBody given;
  ASSERT_TRUE(given.Read(out));
  EXPECT_EQ(given.keys, (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(given.flag, 1);
  EXPECT_EQ(out.Read<uint8_t>(), SC_RemoveItemOfPlayer);
  EXPECT_EQ(out.Read<int32_t>(), 11);
  EXPECT_EQ(out.Read<uint8_t>(), SC_ClearItemsOfPlayer);
  EXPECT_EQ(out.GetRemaining(), 0u);
}

TEST(PlayerTest, DisconnectClosesOnceAndFlushesTheDetach) {
  SServerEnd end;
  end.half.SetState(CPlayerServer::kInZone);
  end.half.Disconnect();
  EXPECT_EQ(end.half.GetState(), CPlayerServer::kClosed);
  EXPECT_EQ(end.half.DispatchPackets(), 0);
  // A second call on a closed half queues no further SC_Detach.
  end.half.Disconnect();
  CMemorySave first = end.Next();
  ASSERT_EQ(first.GetSize(), 1u);
  EXPECT_EQ(first.Read<uint8_t>(), SC_Detach);
  EXPECT_EQ(end.Next().GetSize(), 0u) << "closed already: an empty flush";
}

}  // namespace
