#pragma once
// The client half of a figure: it draws the figure (lit in software, through
// the owner's geometry container when the owner holds one, else through the
// transform library and the device's mesh paths), keeps the screen rectangle
// of its last draw for picking, animates texture atlases and draws a debug
// box around the bounds while the world asks for it.
#include <cstdint>

#include "foundation/AArray.h"
#include "foundation/GameBase.h"
#include "platform/Display.h"

class CDXDirect3D;
class CDXDirectDrawSurface;
class CFigure;
class CLight;
class CMaterial;
class CTexture;
class CVisualizatorD3D;
struct SMeshDesc;

// The base of figure halves: a back pointer to the figure, set by
// CFigure::Set3DClientSpecific.
class CFigureSpecific : public CGameBase {
 public:
  ~CFigureSpecific() override { m_Figure = nullptr; }
  CFigure* m_Figure = nullptr;
};

class CFigureClientSpecific : public CFigureSpecific {
 public:
  // The client-specific manager's kind of a figure half.
  static constexpr int32_t kKind = 69;
  // The world's flag that asks for the bounds boxes.
  static constexpr uint32_t kWorldShowsBounds = 0x4000;
  // Set while the figure's surface kind animates or marks it (13 to 16).
  static constexpr uint32_t kSurfaceAnimated = 0x200;

  ~CFigureClientSpecific() override;
  int Create() override;    // Init: flag word 0, factors 1
  void Destroy() override;  // Clear: back pointer and flag word
  const char* GetClassName() const override { return "CFigureClientSpecific"; }
  int GetClassId() const override { return 54; }

  // Lights (unless its colours are valid) and draws the figure; the caller's
  // rectangle, when given, gets the pixels it covered. Returns 1.
  int DrawLit(CDXDirect3D* device, CLight* const* lights, int32_t lightCount, CMaterial* material, uint8_t alpha,
              plat::Rect* rect, CTexture* texture1, CTexture* texture2);
  // Draws with the unlit colours, the device's constant colour or the
  // colours of the last lighting. Returns 1.
  int Draw(CDXDirect3D* device, uint8_t alpha, plat::Rect* rect);
  // Texture-atlas offsets of surface kinds 13, 14 and 16 for frame time t.
  void AnimateTexture(float t);
  // The figure's bounds as a red line box, while the world asks for it.
  void DrawBoundsBox(CVisualizatorD3D* renderer);

  plat::Rect m_Rect{0, 0, 0, 0};  // the pixels of the last draw that asked for them
  float m_Factors[3] = {1, 1, 1};

 private:
  // Steps shared by both drawings: the view test (false: wholly outside)
  // and the texture-atlas step.
  bool PrepareDraw(CDXDirect3D* device, int* classification);
  void LightColours(CDXDirect3D* device, CLight* const* lights, int32_t lightCount, const CMaterial& material,
                    uint8_t alpha);
};

// Moves every colour's red, green and blue 60 % of the way to their average
// (alpha kept): the soft light of tree crowns.
void SmoothCrownColours(uint32_t* colours, int32_t count);
// The lighting pairs padded to a multiple of four, the padding repeating the
// last pair (so that a padded pair names a vertex and a normal that exist).
void PadLightingPairs(const void* pairs, int32_t count, CAArray<uint32_t>& out);

// A mesh draw (two passes when asked) with the device's specular state on
// around a one-pass draw whose flags ask for it.
int DrawMeshWithSpecular(CDXDirect3D* device, bool twoPass, CDXDirectDrawSurface* first, CDXDirectDrawSurface* second,
                         const SMeshDesc& mesh);

// Installs the maker of the figure half with the client-specific manager.
void InstallFigureClientHalf();
