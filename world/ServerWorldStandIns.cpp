/*
 * Records each loading stage reported while the display is not suppressed.
 */
#include "world/ServerWorldStandIns.h"

SLoadingDisplay g_LoadingDisplay;

void ShowLoadingProgress(int32_t stage) {
  if (!g_LoadingDisplay.suppressed) g_LoadingDisplay.stages.push_back(stage);
}
