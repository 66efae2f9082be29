#pragma once

#include <optional>

#include "VeskaInput/Platform/FrontmostApplicationProbe.h"

namespace veska {

// For tests: answers whatever was set last.
class FakeFrontmostApplicationProbe final : public FrontmostApplicationProbe {
public:
    std::optional<FrontmostApplication> frontmostApplication() override { return current; }

    std::optional<FrontmostApplication> current;
};

}  // namespace veska
