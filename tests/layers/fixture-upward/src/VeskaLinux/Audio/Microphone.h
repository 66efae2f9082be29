#pragma once

// A commented-out include is not read as one: // #include "VeskaApp/AppShell.h"
#include "VeskaCore/Platform/VeskaAudioSource.h"
