#include "screens/MenuScreens.h"

#include "screens/OptionsScreen.h"

CI3DScreen* (*g_MakeOptionsScreen)(CInterface3D*, EMenuOpener) = [](CInterface3D* owner,
                                                                    EMenuOpener opener) -> CI3DScreen* {
  auto* screen = new CI3DScreenOptions(owner);
  // Only the escape menu's stone slides the options in.
  screen->m_FromEscapeMenu = opener == EMenuOpener::kEscapeMenu;
  return screen;
};

// STAND-IN: the end-game and hero-selection screens are not built yet; their
// makers answer null and the menus open nothing in their place.
CI3DScreen* (*g_MakeCreditsScreen)(CInterface3D*, const char*) = [](CInterface3D*, const char*) -> CI3DScreen* {
  return nullptr;
};
CI3DScreen* (*g_MakeHeroSelectionScreen)(CInterface3D*) = [](CInterface3D*) -> CI3DScreen* { return nullptr; };
