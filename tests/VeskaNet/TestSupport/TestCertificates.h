#pragma once

#include <string>

namespace veska::testkit {

// Certificates made with the openssl tool for one test run, in a temporary folder removed on destruction
// (no key is ever committed). All keys are P-256.
//   trustedCa    a CA the client is told to trust
//   localhost    signed by trustedCa, subjectAltName DNS:localhost, IP:127.0.0.1
//   otherHost    signed by trustedCa, subjectAltName DNS:other.example only
//   strangerCa   a CA the client does not trust, and `stranger` (localhost, 127.0.0.1) signed by it
//   expired, notYetValid   signed by trustedCa for localhost and 127.0.0.1, valid only in 2020 / from 2099
//   selfSigned   its own issuer, for localhost and 127.0.0.1
class TestCertificates {
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::string trustedCaFile() const { return directory_ + "/trusted-ca.pem"; }
    std::string certificateFile(const std::string& name) const { return directory_ + "/" + name + ".pem"; }
    std::string keyFile(const std::string& name) const { return directory_ + "/" + name + ".key"; }

private:
    std::string directory_;
};

}  // namespace veska::testkit
