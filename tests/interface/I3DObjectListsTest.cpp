// A widget's figures, textures and materials: counted once each, given the
// plain material and the first texture, released with the widget or on
// removal, and made without a client world for the builders' figures.
#include <gtest/gtest.h>

#include "interface/I3DFigure.h"
#include "interface/I3DObject.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

using itest::InterfaceTest;

TEST_F(InterfaceTest, WithoutAWorldAWidgetBuildsItsOwnFiguresAndCountsEachOnce) {
  CI3DObject widget(&owner());
  EXPECT_EQ(widget.m_pPlainMaterial, nullptr);
  EXPECT_EQ(widget.AddFigure("panel"), nullptr) << "named figures come from the world's figure manager";
  CI3DFigure* a = widget.AddFigure(nullptr);
  CI3DFigure* b = widget.AddFigure(nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(widget.AttachFigure(a), 1) << "held already";
  EXPECT_EQ(a->GetRefCount(), 1) << "not counted twice";
  a->AddRef();  // a second holder keeps it past its removal
  EXPECT_EQ(widget.RemoveFigure(a), 1);
  EXPECT_EQ(widget.RemoveFigure(a), 0);
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(widget.AttachFigure(a), 0);
  a->Release();
  EXPECT_EQ(widget.m_Figures, (std::vector<CI3DFigure*>{b, a}));
  EXPECT_EQ(widget.ReplaceFigure(b, "other"), nullptr);
  EXPECT_EQ(widget.KeepTexture(nullptr), 0);
  // The widget's destruction releases both (the sanitizers see a leak or a
  // second release).
}

TEST_F(InterfaceTest, InAClientWorldFiguresTakeThePlainMaterialAndTheFirstTexture) {
  CClientWorldFixture world;
  ASSERT_TRUE(world.ok);
  CTextureManager* textures = g_WorldClient.GetTextureManager();
  ASSERT_NE(textures, nullptr);
  {
    CI3DObject widget(&owner());
    ASSERT_NE(widget.m_pPlainMaterial, nullptr);
    ASSERT_NE(widget.m_pLitMaterial, nullptr);
    EXPECT_EQ(widget.m_pPlainMaterial->m_Desc.emissive.r, 0.0f);
    EXPECT_EQ(widget.m_pLitMaterial->m_Desc.emissive.g, 1.0f);
    EXPECT_EQ(widget.AddTexture("no such picture", 3), nullptr) << "an unloaded texture is refused";

    CTexture* kept = textures->CreateTexture(3);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(widget.KeepTexture(kept), 1);
    EXPECT_EQ(kept->GetRefCount(), 2);
    CI3DFigure* figure = widget.AddFigure(nullptr);
    ASSERT_NE(figure, nullptr);
    EXPECT_NE(figure->GetManager(), nullptr) << "made by the world's figure manager";
    EXPECT_EQ(figure->m_pMaterial, widget.m_pPlainMaterial);
    EXPECT_EQ(figure->m_pTexture, kept);
    widget.RemoveTextureByPointer(kept);
    EXPECT_EQ(kept->GetRefCount(), 1);
    EXPECT_TRUE(widget.m_Textures.empty());
    widget.KeepTexture(kept);
    kept->Release();  // the widget's count is the last
  }
}

}  // namespace
