#include "shell/StandInGame.h"

void SStandInGame::Install() { GameParts().interfaceOwner = &interfaceOwner; }
