/*
 * Small stateless helpers: splitting and lower-casing names, a saturating float conversion, a
 * null-tolerant lookup of the interface texts and turning a figure flat-coloured.
 */
#include "screens/TravelScreenUtil.h"

#include "foundation/CheckedFloat.h"
#include "interface/I3DFigure.h"
#include "interface/Interface3D.h"
#include "render/Figure.h"

CTextReader* InterfaceTexts() { return g_Interface3D ? g_Interface3D->Host().GetTexts() : nullptr; }

// "a..b" gives "a", "" and "b"; an empty name gives one empty part, so the list always has an
// element.
CStringArray SplitAtDots(const CString& name) {
  CStringArray parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot == CString::npos ? CString::npos : dot - start));
    if (dot == CString::npos) return parts;
    start = dot + 1;
  }
}

CString LowerAscii(CString text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

int32_t SaturatedInt(float value) { return CheckedFloatToInt(value); }

void MakeUntextured(CI3DFigure* figure, uint32_t colour) {
  figure->m_pTexture = nullptr;
  figure->m_Flags |= CFigure::kUnlit;
  figure->m_UnlitDiffuse = colour;
}
