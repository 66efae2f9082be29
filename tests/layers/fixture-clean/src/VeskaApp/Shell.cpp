#include "VeskaHub/Server/HubSocketServer.h"
#include "VeskaLinux/Audio/Microphone.h"
#include "VeskaUI/Runtime/QtMainLoop.h"
