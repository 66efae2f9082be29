#pragma once

#include <chrono>
#include <string>

#include "VeskaCore/Support/HttpHeaders.h"
#include "VeskaCore/Support/Url.h"

namespace veska {

// A request for the service's status document, as the server choice builds it; the status check may shorten the
// timeout before sending it.
struct StatusRequest {
    Url url;
    std::string method = "GET";
    std::chrono::seconds timeout{60};
    HttpHeaders headers;

    friend bool operator==(const StatusRequest&, const StatusRequest&) = default;
};

}  // namespace veska
