#pragma once

#include <optional>
#include <string>

namespace veska {

// How a client decides whom to trust over TLS. Certificates are always verified (chain, host name or IP
// address, TLS 1.2 or later, SNI for names); there is deliberately no way to switch that off.
struct TlsOptions {
    // A PEM file of CA certificates trusted instead of the system store. Production leaves it empty;
    // tests name a CA they made themselves.
    std::optional<std::string> trustedCaFile;

    friend bool operator==(const TlsOptions&, const TlsOptions&) = default;
};

}  // namespace veska
