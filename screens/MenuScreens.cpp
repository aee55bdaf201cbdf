#include "screens/MenuScreens.h"

// STAND-IN: the options, end-game and hero-selection screens are not built
// yet; their makers answer null and the menus open nothing in their place.
CI3DScreen* (*g_MakeOptionsScreen)(CInterface3D*, EMenuOpener) = [](CInterface3D*, EMenuOpener) -> CI3DScreen* {
  return nullptr;
};
CI3DScreen* (*g_MakeCreditsScreen)(CInterface3D*, const char*) = [](CInterface3D*, const char*) -> CI3DScreen* {
  return nullptr;
};
CI3DScreen* (*g_MakeHeroSelectionScreen)(CInterface3D*) = [](CInterface3D*) -> CI3DScreen* { return nullptr; };
