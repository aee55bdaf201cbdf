#include "shell/GameMain.h"

// The sockets need no start-up or clean-up on this system, and no network
// work outlives the main loop, so the exit waits for nothing.
int main(int argc, char** argv) { return GameMain(argc, argv); }
