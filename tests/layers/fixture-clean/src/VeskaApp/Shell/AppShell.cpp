#include "VeskaApp/SelfTest/Surfaces.h"
#include "VeskaApp/Shell/Actions.h"
