#pragma once

#include <optional>
#include <string>

#include "VeskaCore/Platform/Unavailable.h"
#include "VeskaInput/Workspace/FrontmostApplication.h"

namespace veska {

// Which application the user is working in. One thread per probe (the accessibility thread has one of its own);
// a query reads the desktop's state at that moment and never fails loudly: no active window, or one that vanished
// while it was read, gives nothing.
class FrontmostApplicationProbe {
public:
    virtual ~FrontmostApplicationProbe() = default;

    virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
};

// Where the desktop cannot be asked (a Wayland session, no display): always nothing.
class UnavailableFrontmostApplicationProbe final : public FrontmostApplicationProbe, public Unavailable {
public:
    using Unavailable::Unavailable;

    std::optional<FrontmostApplication> frontmostApplication() override { return std::nullopt; }
};

}  // namespace veska
