#include "VeskaCore/Model/ApiCompat.h"

#include "VeskaCore/Model/VeskaEndpoints.h"

namespace veska {

const std::string& ApiCompat::defaultUpdateURL() {
    static const std::string url = "https://" + VeskaEndpoints::defaultBaseURL().host().value() + "/docs/macos";
    return url;
}

}  // namespace veska
