#pragma once

#include <map>
#include <string>

namespace veska {

// Upgrade and request headers as callers give them: names are kept exactly as written (case-sensitive keys);
// transports decide on the wire order and on case-insensitive checks themselves.
using HttpHeaders = std::map<std::string, std::string>;

}  // namespace veska
