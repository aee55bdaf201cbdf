#pragma once

// The game's entry: everything the process does between start and exit.
int GameMain(int argc, char** argv);
