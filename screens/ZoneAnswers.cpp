/*
 * Turns the result code of a box or load screen into a load screen pushed on the owner or a return
 * to the main menu; any other code changes nothing and gives false.
 */
#include "screens/ZoneAnswers.h"

#include <cstdint>

#include "interface/Interface3D.h"
#include "screens/MissionScreen.h"
#include "screens/SaveLoad.h"

bool AnswerGameOverBox(CInterface3D* owner, IMissionWorld& world, int result) {
  switch (uint32_t(result)) {
    case 0x20001: {
      auto* load = new CI3DScreenSaveLoad(owner);
      load->m_SaveMode = false;
      load->m_Sliding = false;
      load->m_Opener = EMenuOpener::kGame;
      owner->PushScreen(load, true, true);
      return true;
    }
    case 0x20002:
    case 0x90001:
    case 0x100001:
      owner->m_PopAllRequest = 1;
      world.ReturnToMainMenu();
      return true;
    default: return false;
  }
}
