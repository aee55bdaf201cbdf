/*
 * Holds the loading display's shared state and forwards progress stages to the session services.
 */
#include "world/LoadingDisplay.h"

#include "world/SessionServices.h"

CString g_LoadingMovieName = "Progres.bik";
uint8_t g_LoadingDisplaySuppressed = 0;

void ReportLoadingProgress(int32_t stage) { SessionServices().ShowLoadingStage(stage); }
