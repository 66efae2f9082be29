#pragma once

#include <cstdint>

#include "VeskaCore/Support/Result.h"
