#include "ai/AISettings.h"

SAISettings g_AISettings;
