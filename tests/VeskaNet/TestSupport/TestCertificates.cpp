#include "TestSupport/TestCertificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace veska::testkit {

namespace {

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("certificate step failed: " + command);
    }
}

}  // namespace

TestCertificates::TestCertificates() {
    char pattern[] = "/tmp/veska-certs-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    directory_ = pattern;
    const std::string d = directory_;
    const std::string newKey = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    auto makeCa = [&](const std::string& name) {
        run("openssl req -x509 " + newKey + " -keyout " + d + "/" + name + ".key -out " + d + "/" + name +
            ".pem -days 2 -subj '/CN=Veska test " + name + "'");
    };
    auto makeLeaf = [&](const std::string& name, const std::string& ca, const std::string& altNames) {
        std::ofstream(d + "/" + name + ".ext") << "subjectAltName=" << altNames << "\n";
        run("openssl req " + newKey + " -keyout " + d + "/" + name + ".key -out " + d + "/" + name +
            ".csr -subj '/CN=" + name + "'");
        run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/" + ca + ".pem -CAkey " + d + "/" + ca +
            ".key -CAcreateserial -days 2 -out " + d + "/" + name + ".pem -extfile " + d + "/" + name + ".ext");
    };
    makeCa("trusted-ca");
    makeCa("stranger-ca");
    makeLeaf("localhost", "trusted-ca", "DNS:localhost,IP:127.0.0.1");
    makeLeaf("other-host", "trusted-ca", "DNS:other.example");
    makeLeaf("stranger", "stranger-ca", "DNS:localhost,IP:127.0.0.1");
}

TestCertificates::~TestCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace veska::testkit
