#pragma once
// Small helpers the objectives screen and the global map share.
#include <cstdint>

#include "foundation/Types.h"

class CI3DFigure;
class CTextReader;

// The owner's text tables, null without an owner or texts.
CTextReader* InterfaceTexts();
// "q.zone.quest" into its parts; empty parts stay.
CStringArray SplitAtDots(const CString& name);
// ASCII letters lowered (the text reader's multi-word keys are lower case).
CString LowerAscii(CString text);
// A float truncated toward zero as the game truncates, but held within
// int32_t and with NaN or an infinity as 0: variables, rewards and positions
// come from saves and from texts a host may send.
int32_t SaturatedInt(float value);
// A figure drawn in one constant colour without texture or lighting.
void MakeUntextured(CI3DFigure* figure, uint32_t colour);
