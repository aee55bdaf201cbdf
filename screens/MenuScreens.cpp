#include "screens/MenuScreens.h"

// STAND-IN: the options, end-game and hero-selection screens are not built
// yet; their makers answer null and the menus open nothing in their place.
CI3DScreen* MakeOptionsScreen(CInterface3D*, EMenuOpener) { return nullptr; }
CI3DScreen* MakeCreditsScreen(CInterface3D*, const char*) { return nullptr; }
CI3DScreen* MakeHeroSelectionScreen(CInterface3D*) { return nullptr; }
