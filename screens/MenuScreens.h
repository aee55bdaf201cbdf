#pragma once
// The screens the menus open that live with other parts of the game: the
// options screen, the end-game screen in credits mode and the hero selection
// of a network game. Each maker answers null while its screen is not there;
// the menus then open nothing. Tests put makers of their own here.
class CInterface3D;
class CI3DScreen;

// Who opened the options or the save screen: it decides where they return.
enum class EMenuOpener { kMainMenu, kGame, kEscapeMenu };

extern CI3DScreen* (*g_MakeOptionsScreen)(CInterface3D* owner, EMenuOpener opener);
// The end-game screen showing the credits script of the name.
extern CI3DScreen* (*g_MakeCreditsScreen)(CInterface3D* owner, const char* name);
extern CI3DScreen* (*g_MakeHeroSelectionScreen)(CInterface3D* owner);
