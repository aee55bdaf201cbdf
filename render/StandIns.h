#pragma once
// STAND-INS of the renderer side: each keeps only what the client world asks
// of it. Replace a stand-in (delete it here) when its real class lands:
//   g_MainLightIntensity: the brightness of the sun       the renderer (render/)

// The brightness of the renderer's main light, which the client world's
// blood pools start from when they are relit. (stand-in until the renderer's
// sun light lands)
inline float g_MainLightIntensity = 0.5f;
