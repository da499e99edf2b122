#pragma once

#include <openssl/x509.h>

#include <vector>

// One X.509 distinguished name held as its DER bytes, compared exactly. An
// object without bytes holds no name and is equal to nothing. CERTSTORE codes.
class CCertDistName
{
public:
    CCertDistName(long& status, const unsigned char* der, unsigned int len);
    CCertDistName(long& status, const std::vector<unsigned char>& der);
    CCertDistName(long& status, const X509_NAME* name);

    // CERTSTORE_ERROR_BAD_PARAMETER for null or empty input, keeping the old bytes.
    [[nodiscard]] long setName(const unsigned char* der, unsigned int len);
    // CERTSTORE_ERROR_NULL_POINTER without bytes.
    [[nodiscard]] long GetDER(std::vector<unsigned char>& der) const;
    // A new X509_NAME the caller frees.
    [[nodiscard]] long GetName(X509_NAME*& name) const;
    bool operator==(const CCertDistName& other) const;

private:
    std::vector<unsigned char> m_der;
};
