#include "VeskaApp/SelfTest/DriverShell.h"
#include "VeskaApp/Storage/Export.h"
