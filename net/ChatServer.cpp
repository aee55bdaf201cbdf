#include "net/ChatServer.h"

CPtr<CChatServer> g_pChatServer;
