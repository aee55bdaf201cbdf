#pragma once
// The loading display's state that zone loading sets and the interface's
// loading movie reads: the movie's file name and a byte that suppresses the
// display while a further object file loads into a zone.
#include <cstdint>

#include "foundation/Types.h"

// "Progres.bik" at start-up; zone loading picks one for the zone.
extern CString g_LoadingMovieName;
extern uint8_t g_LoadingDisplaySuppressed;

// Zone loading's progress (0 to 7), shown by the session services'
// loading display.
void ReportLoadingProgress(int32_t stage);
