// A client's map object (a stone, a torch, a lever or a unit, as the first
// byte says) fed arbitrary update blocks, as creations and as updates, one
// after another: nothing may crash or read out of bounds, the effect list
// never exceeds what one block can carry, and a unit's weapon slot stays
// within its four slots.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/MemorySave.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "fuzz/FuzzSeeds.h"

// For each kind of object, the update blocks a server object sends over
// three steps: a move, two spell effects, hit points.
void FuzzSeeds(CFuzzSeeds& seeds) {
  const int32_t codes[4] = {kCodeStone, kCodeTorch, kCodeLever, kCodeUnit1};
  for (uint8_t kind = 0; kind < 4; ++kind) {
    CMapObjectRoundTrip trip(codes[kind]);
    CMapObject& object = *trip.object;
    std::vector<uint8_t> input{uint8_t(kind << 1 | 1)};
    for (int step = 0; step < 3; ++step) {
      if (step == 0) {
        object.PlacePosition({100.5f, 20.0f, 1.5f});
        object.MarkChanged(2);
      } else if (step == 1) {
        object.AddSpellEffect(MakeSpellEffect(29, 32, 5));
        object.AddSpellEffect(MakeSpellEffect(12, 16, 700, 1));
      } else {
        SMapObjectParams params{};
        CMapObjectManager::FillDefaultParams(params);
        params.hitPoints = 75;
        params.maxHitPoints = 100;
        object.SetParams(params);
      }
      ++trip.server.m_FrameNumber;
      object.Segment();
      if (!(object.m_Flags & kObjDirty)) continue;
      object.FlushUpdateAndNotify();
      CMemorySave& block = object.GetHistory().StepBlock();
      input.insert(input.end(), block.GetBuffer(), block.GetBuffer() + block.GetSize());
    }
    seeds.Add("blocks", std::move(input));
  }
  ClearClientStandIns();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static CObjectTestWorld* client = new CObjectTestWorld(false);
  static const int32_t kCodes[4] = {kCodeStone, kCodeTorch, kCodeLever, kCodeUnit1};
  const int32_t code = kCodes[size ? (data[0] >> 1) & 3 : 0];
  const bool unit = code == kCodeUnit1;
  CMapObject* object = client->Make(code);
  object->AddRef();
  object->m_Flags |= kObjInUnitGroup;
  object->FlushUpdate();
  // Bit 0 of the first byte picks creation or update, bits 1-2 the object;
  // the rest is a sequence of blocks, each read where the last one ended.
  CMemorySave stream;
  if (size > 1) stream.Write(data + 1, uint32_t(size - 1));
  stream.Seek(0);
  int flag = size ? (data[0] & 1) : 0;
  for (int block = 0; block < 8 && stream.GetRemaining() > 0 && stream.ok; ++block) {
    object->ApplyUpdateFrom(flag, stream);
    if (object->m_Effects.size() > size_t(CMapObject::kMaxEffects)) abort();
    if (unit) {
      const int32_t slot = static_cast<CUnit*>(object)->activeWeapon;
      if (slot < -1 || slot > 3) abort();
    }
    object->Segment();
    flag = 1;
  }
  if (size > 1 && stream.ok && stream.GetRemaining() == 0) FuzzAccepted("blocks");
  object->Release();
  ClearClientStandIns();
  return 0;
}
