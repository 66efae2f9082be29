/*
 * Builds a small set of throwaway certificates by running the openssl command-line tool from the
 * constructor: two CAs first, then the leaves they sign, then two leaves with fixed dates and one
 * self-signed certificate. Every command goes through one helper that throws on failure, and every
 * file lands in one temporary folder under the base name that the header's path accessors expect.
 * The order matters, because a leaf can be signed only once its CA's .pem and .key exist.
 */
#include "TestSupport/TestCertificates.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace veska::testkit {

namespace {

// The tool's output is discarded, so the command in the exception is the only clue to which step
// failed.
void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("certificate step failed: " + command);
    }
}

}  // namespace

TestCertificates::TestCertificates() {
    // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/veska-certs-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    directory_ = pattern;
    const std::string d = directory_;
    // -nodes leaves the keys unencrypted, so nothing that loads them stops to ask for a
    // passphrase.
    const std::string newKey = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    auto makeCa = [&](const std::string& name) {
        run("openssl req -x509 " + newKey + " -keyout " + d + "/" + name + ".key -out " + d + "/" + name +
            ".pem -days 2 -subj '/CN=Veska test " + name + "'");
    };
    // The names go into a separate .ext file because x509 -req takes extensions from -extfile, not
    // from the request, by default.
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

    // The req and x509 tools only date certificates from now on; the ca tool takes any validity.
    std::ofstream(d + "/ca.cnf") << "[ca]\ndefault_ca = test\n[test]\ndatabase = " << d
                                 << "/index.txt\nnew_certs_dir = " << d << "\nserial = " << d
                                 << "/serial\ndefault_md = sha256\npolicy = any\n[any]\ncommonName = supplied\n";
    // The ca tool needs its database file to exist, even empty; opening the stream creates it.
    std::ofstream(d + "/index.txt");
    std::ofstream(d + "/serial") << "01\n";
    auto makeDated = [&](const std::string& name, const std::string& from, const std::string& until) {
        std::ofstream(d + "/" + name + ".ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        run("openssl req " + newKey + " -keyout " + d + "/" + name + ".key -out " + d + "/" + name +
            ".csr -subj '/CN=" + name + "'");
        run("openssl ca -batch -notext -config " + d + "/ca.cnf -cert " + d + "/trusted-ca.pem -keyfile " + d +
            "/trusted-ca.key -in " + d + "/" + name + ".csr -out " + d + "/" + name + ".pem -startdate " + from +
            " -enddate " + until + " -extfile " + d + "/" + name + ".ext");
    };
    // Dates read YYYYMMDDHHMMSSZ in UTC, so this one was valid for a single day, 1 to 2 January
    // 2020.
    makeDated("expired", "20200101000000Z", "20200102000000Z");
    makeDated("not-yet-valid", "20990101000000Z", "20991231000000Z");
    run("openssl req -x509 " + newKey + " -keyout " + d + "/self-signed.key -out " + d +
        "/self-signed.pem -days 2 -subj '/CN=self-signed' -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
}

TestCertificates::~TestCertificates() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace veska::testkit
