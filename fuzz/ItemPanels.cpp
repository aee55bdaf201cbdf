// Items from saves and hosts, read through the item load, shown in every
// item panel that needs no device: each description layout (with and
// without Ctrl), the strip categories, the table and slot cells, moves
// between lists, and the picture copy of the bytes. The first byte picks
// the item kind (or, at 255, a picture). Whatever the bytes, nothing ends
// the process and the managers are empty again afterwards.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/MemorySave.h"
#include "fuzz/FuzzSeeds.h"
#include "interface/InventoryStrip.h"
#include "interface/ItemDescription.h"
#include "interface/ItemDraw.h"
#include "interface/ItemScreen.h"
#include "net/Party.h"
#include "render/GraphicsProcessor.h"
#include "tests/rules/RulesTestWorld.h"
#include "tools/PackedPictureWriter.h"

namespace {

constexpr int32_t kKinds[6] = {kItemKindWeapon, kItemKindArmor, kItemKindQuick,
                               kItemKindLoot,   kItemKindSpell, kItemKindQuest};

// Counts what it is given; looks at every text so that a bad one shows.
class CCountingTarget : public IDescriptionTarget {
 public:
  void DrawLine(const char* text, const SI3DRect&, int, uint32_t, uint32_t) override { Take(text); }
  void DrawBlock(const char* text, const SI3DRect&, int, int, uint32_t, uint32_t) override { Take(text); }
  size_t bytes = 0;

 private:
  void Take(const char* text) {
    while (*text++) ++bytes;
  }
};

struct SFixture {
  SFixture() {
    ReadSampleRuleDatabases();
    if (!a.Init() || !b.Init()) abort();
  }
  CParty a, b;
};

SFixture& Fixture() {
  static auto* fixture = new SFixture;  // lives until the process ends
  return *fixture;
}

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  SFixture& f = Fixture();
  const char* names[6] = {"sword.iron", "cap.iron", "spell container [heal]", "sword.iron", "spell container [heal]",
                          "old key"};
  for (int k = 0; k < 6; ++k) {
    CSmartPtr<CItem> item = f.a.m_ItemManager->CreateItem(names[k]);
    if (!item) continue;
    int kind = 0;
    while (kind < 6 && kKinds[kind] != item->GetKind()) ++kind;
    CMemorySave image;
    item->Save(image);
    seeds.Add("item", uint8_t(kind), image.GetBuffer(), image.GetSize());
  }
  const std::vector<uint8_t> picture = WritePackedTexture(8, 8, std::vector<uint32_t>(64, 0xFF808080u), true);
  seeds.Add("picture", uint8_t(255), picture.data(), picture.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  SFixture& f = Fixture();
  if (data[0] == 255) {
    static std::unique_ptr<IGraphicsProcessor> graphics = GetGraphicsProcessor();
    std::vector<uint8_t> texture(512 * 256);
    // At the bottom as items show it, and half out of the texture as the
    // screens' copies may ask.
    SPictureTarget bottom;
    bottom.pixels = texture.data();
    bottom.pitch = 512;
    bottom.fromBottom = true;
    SPictureTarget clipped = bottom;
    clipped.fromBottom = false;
    clipped.x = 200;
    clipped.y = -20;
    clipped.copyWidth = 100;
    clipped.copyHeight = 300;
    for (const SPictureTarget& target : {bottom, clipped})
      if (CopyPictureToTexture(data + 1, size - 1, *graphics, target)) FuzzAccepted("picture");
    return 0;
  }
  CItemManager& items = *f.a.m_ItemManager;
  {
    CSmartPtr<CItem> item = dynamic_cast<CItem*>(items.CreateObject(kKinds[data[0] % 6], -1));
    if (!item) abort();
    CMemorySave image;
    if (size > 1) image.Write(data + 1, uint32_t(size - 1));
    image.Seek(0);
    if (item->Load(image)) FuzzAccepted("item");

    CCountingTarget target;
    CItemDescriber describer(target, nullptr);
    describer.Describe(*item, false);
    describer.Describe(*item, true);
    for (int32_t set = 0; set < 3; ++set) {
      const int32_t category = ItemCategory(item.Get(), set);
      if (category < 0 || category > 5) abort();
    }
    (void)IsConstructibleEquipment(item.Get());

    // Through two lists and back: a table of two, then an unlimited one.
    CItem* placed = f.a.AddItem(item.Get(), true, false);
    if (placed) {
      CItem* moved = MoveItem(nullptr, placed, &f.b, &f.a, 2, true, true);
      if (moved) MoveAllItems(&f.a, &f.b);
    }
  }
  f.a.ClearInventory();
  f.b.ClearInventory();
  if (items.GetInstanceCount() != 0 || f.b.m_ItemManager->GetInstanceCount() != 0) abort();
  return 0;
}
