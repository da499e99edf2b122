#pragma once

#include <openssl/x509.h>

#include <list>
#include <string>

// The readable parts of a subject-alternative-name extension, in extension order.
class CSubjectAltName
{
public:
    virtual ~CSubjectAltName() = default;
    void Clear();

    std::list<std::string> m_emailNames;
    std::list<std::string> m_dnsNames;
    std::list<std::string> m_ipAddresses; // CIPAddr text: dotted IPv4, eight upper-case IPv6 groups
};

template <class T> class CSubjectAltNameParser;

// Fills a CSubjectAltName from a certificate: e-mail and DNS names up to their
// first NUL, IP addresses of 4 or 16 bytes as text; other kinds are ignored.
template <> class CSubjectAltNameParser<X509>
{
public:
    // SUBJECTALTNAME_ERROR_BAD_PARAMETER for a null certificate; 0 and an empty
    // san without the extension.
    [[nodiscard]] static long ParseContext(CSubjectAltName& san, const X509* cert);
};
