/*
 * Checks the byte layout of network packet bodies and how their readers treat bad input. A table
 * pairs a writer with the exact bytes it has to produce, in hex, and with a reader that checks the
 * decoded values. One test runs the table forwards and back, and another feeds the same readers
 * each shorter prefix of the bytes. The remaining tests build their own streams to probe list
 * counts, block lengths, repeated keys and login text. A stream has a single position, so it has
 * to be rewound with Seek(0) between writing and reading.
 */
#include "net/PlayerPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace PlayerPackets;

namespace {

// Walks the buffer from index 0 to GetSize(), so the result does not depend on the stream position
// and a stream just written needs no rewind. The high half of a byte comes first: 0x7a becomes
// "7a".
std::string Hex(CMemorySave& stream) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (uint32_t i = 0; i < stream.GetSize(); ++i) {
    text += digits[stream.GetBuffer()[i] >> 4];
    text += digits[stream.GetBuffer()[i] & 15];
  }
  return text;
}

CMemorySave FromHex(const std::string& hex) {
  CMemorySave stream;
  // Two digits make one byte. The i + 1 bound ignores an odd last digit, and std::stoi throws if a
  // pair does not start with a hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) stream.Write(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  // Writing leaves the position at the end, so without this a reader would find nothing left.
  stream.Seek(0);
  return stream;
}

// One row of the table. The reader gets its stream from bytes and not from write, so the same
// mistake made in a writer and its reader still shows up.
struct SGolden {
  const char* name;
  std::function<void(CMemorySave&)> write;
  std::string bytes;
  // Reads the body and checks what it read.
  std::function<bool(CMemorySave&)> read;
};

// As little-endian floats this is 0000803f 00000040 00004040, the run that recurs in the rows with
// a point.
const Vec3 k123 = {1, 2, 3};

// Numbers are little-endian in these bodies, and the floats chosen, such as 0.5 and 0.25, are
// exact in binary, so the readers can compare them with ==. Where one layout serves several
// packets, a single row names them all.
std::vector<SGolden> GoldenBodies() {
  // Two hex digits stand for a byte, so each text field fills 64 bytes: "Roziv" is 5 bytes plus
  // 118 / 2 = 59 zeros, and ":::" is 3 bytes plus 122 / 2 = 61 zeros. With the version in front
  // and rosterKey behind, the body is 4 + 64 + 64 + 4 = 136 bytes.
  std::string login =
      "64000000"
      "526f7a6976" +
      std::string(118, '0') + "3a3a3a" + std::string(122, '0') + "07000000";
  return {
      {"CS_Login",
       [](CMemorySave& s) {
         // The version is not set here, yet the bytes begin with 64000000, so this row also pins
         // its default of 100.
         SLoginBody b;
         SLoginBody::SetField(b.name, "Roziv");
         SLoginBody::SetField(b.password, ":::");
         b.rosterKey = 7;
         b.Write(s);
       },
       login,
       [](CMemorySave& s) {
         SLoginBody b;
         return b.Read(s) && b.version == 100 && SLoginBody::FieldText(b.name) == "Roziv" &&
                SLoginBody::FieldText(b.password) == ":::" && b.rosterKey == 7;
       }},
      {"SC_LookAt",
       [](CMemorySave& s) {
         SLookAtBody{k123, 0.5f, 3}.Write(s);
       },
       "0000803f"
       "00000040"
       "00004040"
       "0000003f"
       "03000000",
       [](CMemorySave& s) {
         SLookAtBody b;
         return b.Read(s) && b.point.z == 3 && b.angle == 0.5f && b.view == 3;
       }},
      {"SC_AddObjects",
       [](CMemorySave& s) {
         // The keys carry no count in front. They run until an int32 of -1, the closing ffffffff.
         SAddObjectsBody{100, 1, {5, 6}}.Write(s);
       },
       "64000000"
       "01"
       "05000000"
       "06000000"
       "ffffffff",
       [](CMemorySave& s) {
         SAddObjectsBody b;
         return b.Read(s) && b.money == 100 && b.flag == 1 && b.keys == std::vector<int32_t>{5, 6};
       }},
      {"SC_ObjectValues",
       [](CMemorySave& s) {
         // The list ends with a lone key of -1 that has no float after it.
         SObjectValuesBody{{{5, 1.0f}}}.Write(s);
       },
       "05000000"
       "0000803f"
       "ffffffff",
       [](CMemorySave& s) {
         SObjectValuesBody b;
         return b.Read(s) && b.values.size() == 1 && b.values[0].key == 5 && b.values[0].value == 1.0f;
       }},
      {"SC_GoToZone and CS_TravelToZone",
       [](CMemorySave& s) {
         // Text is written as its characters and a zero byte, with no length: "z1" becomes 7a 31
         // 00.
         SZoneBody{"z1", 2}.Write(s);
       },
       "7a3100"
       "02000000",
       [](CMemorySave& s) {
         SZoneBody b;
         return b.Read(s) && b.zone == "z1" && b.entry == 2;
       }},
      {"SC_Effect", [](CMemorySave& s) { SEffectBody{0, 1, 1.0f, 2.0f, 9, 4.0f}.Write(s); },
       "00000000"
       "01000000"
       "0000803f"
       "00000040"
       "09000000"
       "00008040",
       [](CMemorySave& s) {
         SEffectBody b;
         return b.Read(s) && b.routeMode == 0 && b.mark == 1 && b.unit == 9 && b.lastDot == 4.0f;
       }},
      {"SC_Camera",
       [](CMemorySave& s) {
         SCameraBody{{1, 0, 0}, {0, 1, 0}, 1}.Write(s);
       },
       "0000803f"
       "00000000"
       "00000000"
       "00000000"
       "0000803f"
       "00000000"
       "01",
       [](CMemorySave& s) {
         SCameraBody b;
         return b.Read(s) && b.position.x == 1 && b.target.y == 1 && b.fixed == 1;
       }},
      {"SC_GameOverText",
       [](CMemorySave& s) {
         STwoTextsBody{"a", "b"}.Write(s);
       },
       "6100"
       "6200",
       [](CMemorySave& s) {
         STwoTextsBody b;
         return b.Read(s) && b.first == "a" && b.second == "b";
       }},
      {"SC_ObjectCreate",
       [](CMemorySave& s) {
         // Fields are set by name, and script is left at its default, which appears as the single
         // 00 after the three visual floats. The parts count takes only two bytes (0100), unlike
         // the four-byte counts of the unit lists.
         SObjectCreateBody b;
         b.key = 7;
         b.kind = 50;
         b.data = 2;
         b.flags = 8;
         b.visual[0] = 1;
         b.figure = "f";
         b.texture = "t";
         b.skin = "none";
         b.parts = {"hr"};
         b.unitName = "U";
         b.unitValue = 3;
         b.Write(s);
       },
       "07000000"
       "32000000"
       "02000000"
       "08000000"
       "0000803f"
       "00000000"
       "00000000"
       "00"
       "6600"
       "7400"
       "6e6f6e6500"
       "0100"
       "687200"
       "5500"
       "03000000",
       [](CMemorySave& s) {
         SObjectCreateBody b;
         return b.Read(s) && b.key == 7 && b.kind == 50 && b.flags == 8 && b.figure == "f" && b.skin == "none" &&
                b.parts == CStringArray{"hr"} && b.unitName == "U" && b.unitValue == 3;
       }},
      {"SC_PlayerUnits",
       [](CMemorySave& s) {
         // Both lists have an int32 count in front: group is 01000000 and then its key 4, while
         // the empty extra is just a zero count.
         SPlayerUnitsBody{1, -1, {4}, 2, {}}.Write(s);
       },
       "01"
       "ffffffff"
       "01000000"
       "04000000"
       "02000000"
       "00000000",
       [](CMemorySave& s) {
         SPlayerUnitsBody b;
         return b.Read(s) && b.paused == 1 && b.marker == -1 && b.group == std::vector<int32_t>{4} && b.alert == 2 &&
                b.extra.empty();
       }},
      {"SC_Wind",
       [](CMemorySave& s) {
         SWindBody{{1, 0, 0}, 2.0f}.Write(s);
       },
       "0000803f"
       "00000000"
       "00000000"
       "00000040",
       [](CMemorySave& s) {
         SWindBody b;
         return b.Read(s) && b.direction.x == 1 && b.strength == 2;
       }},
      {"SC_MaterialLevels",
       [](CMemorySave& s) {
         WriteMaterialLevels(s, {{1, 2, 0.5f, 0.25f}});
       },
       "01000000"
       "01000000"
       "02000000"
       "0000003f"
       "0000803e",
       [](CMemorySave& s) {
         std::vector<SMaterialLevel> l;
         return ReadMaterialLevels(s, l) && l.size() == 1 && l[0].stepsLeft == 2 && l[0].step == 0.25f;
       }},
      {"SC_SetVariable",
       [](CMemorySave& s) {
         SVariableBody{"q.a", 1.0f}.Write(s);
       },
       "712e6100"
       "0000803f",
       [](CMemorySave& s) {
         SVariableBody b;
         return b.Read(s) && b.name == "q.a" && b.value == 1;
       }},
      {"CS_MoveUnits and CS_UnitsAtPoint",
       [](CMemorySave& s) {
         // The flag takes four bytes here, whereas in the CS_UnitOrderAtPoint row it takes one.
         SUnitsToPointBody{{1, 2}, 1, k123}.Write(s);
       },
       "02000000"
       "01000000"
       "02000000"
       "01000000"
       "0000803f"
       "00000040"
       "00004040",
       [](CMemorySave& s) {
         SUnitsToPointBody b;
         return b.Read(s) && b.units == std::vector<int32_t>{1, 2} && b.flag == 1 && b.point.y == 2;
       }},
      {"CS_UnitsTarget",
       [](CMemorySave& s) {
         SUnitsTargetBody{{1}, 0, 5, 9}.Write(s);
       },
       "01000000"
       "01000000"
       "00000000"
       "05000000"
       "09000000",
       [](CMemorySave& s) {
         SUnitsTargetBody b;
         return b.Read(s) && b.units.size() == 1 && b.order == 5 && b.target == 9;
       }},
      {"CS_UnitsUseObject",
       [](CMemorySave& s) {
         SUnitsUseObjectBody{{1}, 1, 101013, -1, 9}.Write(s);
       },
       "01000000"
       "01000000"
       "01000000"
       "958a0100"
       "ffffffff"
       "09000000",
       [](CMemorySave& s) {
         SUnitsUseObjectBody b;
         return b.Read(s) && b.order == 101013 && b.parameter == -1 && b.object == 9;
       }},
      {"CS_UnitOrderAtPoint",
       [](CMemorySave& s) {
         // kItemUse sets the top bit of the order, so with 2 the value is 0x80000002 and is
         // negative as an int32. That is why the reader casts back to uint32_t before comparing.
         SOrderAtPointBody{int32_t(SOrderAtPointBody::kItemUse | 2), 4, k123, 1}.Write(s);
       },
       "02000080"
       "04000000"
       "0000803f"
       "00000040"
       "00004040"
       "01",
       [](CMemorySave& s) {
         SOrderAtPointBody b;
         return b.Read(s) && uint32_t(b.order) == 0x80000002u && b.unit == 4 && b.flag == 1;
       }},
      {"CS_UnitOrderOnTarget",
       [](CMemorySave& s) {
         SOrderOnTargetBody{3, 4, 5, 0}.Write(s);
       },
       "03000000"
       "04000000"
       "05000000"
       "00",
       [](CMemorySave& s) {
         SOrderOnTargetBody b;
         return b.Read(s) && b.order == 3 && b.unit == 4 && b.target == 5;
       }},
      {"key and int32 (SC_UnitEvent, SC_Unequip, CS_UnitPing)", [](CMemorySave& s) { WriteKeyInt(s, 4, 255); },
       "04000000"
       "ff000000",
       [](CMemorySave& s) {
         int32_t k = 0, v = 0;
         return ReadKeyInt(s, k, v) && k == 4 && v == 255;
       }},
      {"key and float (SC_AddItemOfPlayer, SC_HitNumber)", [](CMemorySave& s) { WriteKeyFloat(s, 4, 1.0f); },
       "04000000"
       "0000803f",
       [](CMemorySave& s) {
         int32_t k = 0;
         float v = 0;
         return ReadKeyFloat(s, k, v) && k == 4 && v == 1;
       }},
      {"key and byte (CS_UnitMode, CS_UnitStance, CS_UnitSwarm)", [](CMemorySave& s) { WriteKeyByte(s, 4, 3); },
       "04000000"
       "03",
       [](CMemorySave& s) {
         int32_t k = 0;
         uint8_t v = 0;
         return ReadKeyByte(s, k, v) && k == 4 && v == 3;
       }},
      {"1-or-4 block (SC_LoadZone, SC_SessionBlock)",
       [](CMemorySave& s) {
         // The block header holds twice the length, and its low bit tells the header's size. Three
         // bytes give 3 * 2 = 6, an even number, so the short one-byte header is used.
         CMemorySave b;
         b.Write("abc", 3);
         WriteShortBlock(s, b);
       },
       "06"
       "616263",
       [](CMemorySave& s) {
         CMemorySave b;
         return ReadShortBlock(s, b) && b.GetSize() == 3 && std::memcmp(b.GetBuffer(), "abc", 3) == 0;
       }},
      {"2-or-4 block (SC_Party, CS_PartyUpdate)",
       [](CMemorySave& s) {
         // Same scheme as the 1-or-4 block, but the short header is two bytes wide, so 6 is
         // written as 0600.
         CMemorySave b;
         b.Write("abc", 3);
         WriteLongBlock(s, b);
       },
       "0600"
       "616263",
       [](CMemorySave& s) {
         CMemorySave b;
         return ReadLongBlock(s, b) && b.GetSize() == 3 && std::memcmp(b.GetBuffer(), "abc", 3) == 0;
       }},
  };
}

TEST(PlayerPacketsTest, WritersMakeTheGoldenBytesAndReadersConsumeExactlyThem) {
  for (const SGolden& c : GoldenBodies()) {
    // EXPECT is used rather than ASSERT, so one broken body does not hide the results of the rows
    // after it.
    CMemorySave written;
    c.write(written);
    EXPECT_EQ(Hex(written), c.bytes) << c.name;
    CMemorySave stream = FromHex(c.bytes);
    EXPECT_TRUE(c.read(stream)) << c.name;
    // Bytes left over would mean that the reader takes less than the writer puts, even if the
    // values it checked were right.
    EXPECT_EQ(stream.GetRemaining(), 0u) << c.name;
  }
}

TEST(PlayerPacketsTest, EveryBodyCutShortIsRefused) {
  for (const SGolden& c : GoldenBodies()) {
    CMemorySave whole = FromHex(c.bytes);
    // Starts at 0, the empty stream, and stops one byte short of the whole. SC_AddObjects shows
    // why each length matters: cut to 13 of its 17 bytes it still holds both keys, but the closing
    // -1 is gone, so it has to be refused.
    for (uint32_t n = 0; n < whole.GetSize(); ++n) {
      CMemorySave cut;
      cut.Write(whole.GetBuffer(), n);
      cut.Seek(0);
      EXPECT_FALSE(c.read(cut)) << c.name << " cut to " << n << " bytes";
    }
  }
}

TEST(PlayerPacketsTest, CountsAndLengthsAreBoundedByTheBytesLeft) {
  struct SCase {
    const char* name;
    std::string bytes;
  };
  const SCase lists[] = {
      {"n = 0x7FFFFFFF",
       "ffffff7f"
       "01000000"},
      {"negative n", "ffffffff"},
      {"n one more than the keys",
       "02000000"
       "01000000"},
  };
  for (const SCase& c : lists) {
    CMemorySave s = FromHex(c.bytes);
    std::vector<int32_t> keys;
    EXPECT_FALSE(ReadUnitList(s, keys)) << c.name;
    // A refused list must leave nothing behind, even where the first key could have been read, as
    // in the first and third cases.
    EXPECT_TRUE(keys.empty()) << c.name;
  }

  // Blocks announcing 2 GB, or more than is left, allocate nothing.
  for (const char* hex : {"ffffffff"
                          "00",
                          "0800"
                          "6161",
                          "07"
                          "6161"}) {
    CMemorySave s = FromHex(hex), block;
    EXPECT_FALSE(ReadLongBlock(s, block)) << hex;
    EXPECT_EQ(block.GetSize(), 0u) << hex;
  }
  CMemorySave big;
  // The added 1 is the low bit that selects the four-byte header, which both kinds of block share.
  // The same stream can therefore be given to both readers, with a rewind in between.
  big.Write(uint32_t(2 * 200000 + 1));
  big.Write(std::string(200000, 'x').data(), 200000);
  big.Seek(0);
  CMemorySave block;
  EXPECT_FALSE(ReadShortBlock(big, block)) << "the 1-or-4 block stops at 100000 bytes";
  big.Seek(0);
  EXPECT_TRUE(ReadLongBlock(big, block)) << "the 2-or-4 block is bounded by the bytes only";
  EXPECT_EQ(block.GetSize(), 200000u);

  CMemorySave name;
  name.WriteString(std::string(300, 'n'));
  name.Write(int32_t(0));
  name.Seek(0);
  SObjectCreateBody create;
  CMemorySave head;
  // Stands for the fixed start of the body: key, kind, data and flags take 16 bytes and the three
  // visual floats take 12.
  head.Write(std::string(28, '\0').data(), 28);
  head.Write(uint8_t(0));  // script
  head.Write(name.GetBuffer(), name.GetSize());
  head.Seek(0);
  EXPECT_FALSE(create.Read(head)) << "a figure name over 255 characters";
}

// The first appearance of a key decides its place, so the late 42 does not move behind 7. Repeats
// are dropped from the result but still consumed from the stream.
TEST(PlayerPacketsTest, AUnitListDropsRepeatedKeys) {
  CMemorySave s;
  std::vector<int32_t> many(10000, 42);
  many.push_back(7);
  many.push_back(42);
  WriteKeyList(s, many);
  s.Seek(0);
  std::vector<int32_t> keys;
  ASSERT_TRUE(ReadUnitList(s, keys));
  EXPECT_EQ(keys, (std::vector<int32_t>{42, 7}));
  EXPECT_EQ(s.GetRemaining(), 0u);
}

TEST(PlayerPacketsTest, LoginFieldsAreCheckedForTheirFormOnly) {
  struct SCase {
    std::string field;  // up to 64 bytes
    bool wellFormed;
    std::string text;
  };
  const SCase cases[] = {
      {std::string(64, 'a'), true, std::string(63, 'a')},
      {"Roziv", true, "Roziv"},
      {"", false, ""},
      {"Ro\x07ziv", false, ""},
      {std::string("ok\0\x07", 4), true, "ok"},  // after its end a byte is not looked at
      {"caf\xe9", false, ""},
  };
  for (const SCase& c : cases) {
    SLoginBody body;
    // Copies only the given bytes, so shorter cases rely on a new body having its name zeroed. A
    // case longer than 64 bytes would write past the field.
    std::memcpy(body.name, c.field.data(), c.field.size());
    EXPECT_EQ(SLoginBody::IsWellFormed(body.name), c.wellFormed) << c.field;
    if (c.wellFormed) EXPECT_EQ(SLoginBody::FieldText(body.name), c.text);
  }
}

}  // namespace
