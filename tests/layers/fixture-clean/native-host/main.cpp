#include "HostRelay.h"
#include "VeskaHub/Server/HubSocketPath.h"
