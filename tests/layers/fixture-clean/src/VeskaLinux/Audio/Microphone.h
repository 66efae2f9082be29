#pragma once

// Ports below the desktop layer, its own headers, and a quoted include that names no module.
#include "Microphone.inl"
#include "VeskaCore/Platform/VeskaAudioSource.h"
#include "VeskaLinux/Audio/PulseServerProbe.h"
#include "VeskaUiModel/Platform/WakeNotifier.h"
