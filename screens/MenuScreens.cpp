/*
 * Supplies the default makers behind three function pointers, through which the menus open the
 * options, credits and hero selection without knowing those classes; the caller pushes the new
 * screen it gets.
 */
#include "screens/MenuScreens.h"

#include "screens/EndGameScreen.h"
#include "screens/HeroSelection.h"
#include "screens/OptionsScreen.h"

// A lambda without captures converts to a plain function pointer, so another maker can be
// assigned.
CI3DScreen* (*g_MakeOptionsScreen)(CInterface3D*, EMenuOpener) = [](CInterface3D* owner,
                                                                    EMenuOpener opener) -> CI3DScreen* {
  auto* screen = new CI3DScreenOptions(owner);
  // Only the escape menu's stone slides the options in.
  screen->m_FromEscapeMenu = opener == EMenuOpener::kEscapeMenu;
  return screen;
};

CI3DScreen* (*g_MakeCreditsScreen)(CInterface3D*, const char*) =
    [](CInterface3D* owner, const char* name) -> CI3DScreen* { return new CI3DScreenEndGame(owner, 1, name); };

CI3DScreen* (*g_MakeHeroSelectionScreen)(CInterface3D*) = [](CInterface3D* owner) -> CI3DScreen* {
  return new CI3DScreenChoosePers(owner);
};
