#pragma once
// STAND-INS of the server world. Each class here stands in for one that
// another part of the game owns and has not built yet; each keeps only what
// the server world asks of it. Replace a stand-in (delete it here) when its
// real class lands:
//   ShowLoadingProgress and the loading movie                          (interface/)
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <vector>

#include "foundation/GameBase.h"
#include "foundation/ObjectBase.h"
#include "foundation/MemorySave.h"
#include "foundation/Quaternion.h"
#include "foundation/Vector.h"
#include "foundation/Types.h"
#include "objects/StandIns.h"
#include "objects/UnitLogic.h"

class CGoneObjects;
class CMapObject;
class CWorld;
class CWorldServer;

// The loading display: the stages shown (0 to 9), the movie chosen, and a
// byte that suppresses it while a further object file loads into a zone.
struct SLoadingDisplay {
  std::vector<int32_t> stages;
  CString movie = "Progres.bik";
  uint8_t suppressed = 0;
};
extern SLoadingDisplay g_LoadingDisplay;
void ShowLoadingProgress(int32_t stage);
