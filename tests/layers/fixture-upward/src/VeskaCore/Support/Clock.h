#pragma once

#include "VeskaCore/Support/Result.h"
// The core reaching up into the user interface.
#include "VeskaUI/Runtime/QtMainLoop.h"
