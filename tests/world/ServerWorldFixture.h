#pragma once
// A work folder of its own with the files a server world needs to be created
// (the message base under res\), and the settings pointing at it.
#include <gtest/gtest.h>

#include "foundation/GameSettings.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "tools/MessageBase.h"

class CServerWorkFolder {
 public:
  CServerWorkFolder() {
    plat::SetWorkPath(folder.GetPath());
    plat::ClearPathCache();
    g_GameSettings = CGameSettings();
    plat::MakeFolder("res\\");
    plat::MakeFolder("maps\\");
    EXPECT_TRUE(WriteMessageBase("res\\SMessBase.reg"));
  }
  ~CServerWorkFolder() {
    g_GameSettings = CGameSettings();
    plat::SetWorkPath("");
    plat::ClearPathCache();
  }

  plat::TempFolder folder;
};
