#pragma once

#include <functional>

#include "VeskaUiModel/TrustRelaunch/TrustRelaunch.h"

namespace veska {

// Samples the two trust grants the relaunch watches: whether assistive technologies may read other programs'
// fields, and whether synthesised input is allowed.
//
// Thread: GUI thread. sample() returns at once and calls `done` exactly once, later or before it returns, on the
// GUI thread, with the grants as they are now; a grant that cannot be read counts as absent. The probe must
// outlive its pending samples or drop them when it is destroyed.
class TrustProbe {
public:
    virtual ~TrustProbe() = default;
    virtual void sample(std::function<void(TrustRelaunch::Trust)> done) = 0;
};

}  // namespace veska
