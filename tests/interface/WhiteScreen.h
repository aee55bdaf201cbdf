#pragma once
// A white quad over the whole 800 x 600 layout, five units before the
// interface camera: what a stand-in model draws to show where a depth mask
// lets it through.
#include "interface/I3DFigure.h"
#include "render/Visualizator.h"

inline void DrawWhiteScreen() {
  CI3DFigure quad;
  quad.BuildQuad(5.0f, 100, 0, 0, 800, 600, 0, 0, 0, 0);
  quad.m_Flags |= CFigure::kUnlit;
  quad.m_UnlitDiffuse = 0xFFFFFFFFu;
  quad.Draw(g_Visualizator);
}
