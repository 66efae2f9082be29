#include "VeskaApp/SelfTest/DriverShell.h"
#include "VeskaCore/Support/Clock.h"

#include "VeskaApp/Shell/AppShell.h"
