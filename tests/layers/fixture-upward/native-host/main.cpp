#include "HostRelay.h"
  #  include "VeskaLinux/Hub/HubSocketPath.h"
