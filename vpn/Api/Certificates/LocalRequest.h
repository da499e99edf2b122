#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Common/Foundation/Utility/SecureString.h"

// A request that the connection manager answers itself instead of the gateway:
// the certificate-enrollment request or the certificate-store password prompt.
// The manager owns at most one; the certificate decisions below it make the
// password prompt's.
class LocalRequest
{
public:
    enum RequestType : std::int32_t
    {
        CERT_ENROLLMENT = 0,
        CERT_STORE_PASSWORD = 2
    };

    explicit LocalRequest(RequestType type) : m_requestType(type) {}
    virtual ~LocalRequest() = default;

    // 1 when made; the certificate-store password request sets it to 0, and an answer
    // goes on to the gateway only while it is 1.
    std::int32_t m_mark = 1;
    RequestType m_requestType;
    // The PKCS#12 reply received for the request.
    std::vector<unsigned char> m_reply;
    SecureString<std::string> m_password;
    SecureString<std::string> m_certStorePassword;
};
