#pragma once

#include <functional>

namespace veska {

// Reports changes of the network path (an interface or the reachability coming or going).
//
// Thread: GUI thread; the handler runs there. start() is called once; the first report describes the path found
// at start and is always given, shortly after start() (never inside it), so a listener can tell it from later
// changes. The monitor owns the handler and stops calling it when destroyed.
class NetworkPathMonitor {
public:
    virtual ~NetworkPathMonitor() = default;
    virtual void start(std::function<void()> onUpdate) = 0;
};

}  // namespace veska
