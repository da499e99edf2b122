#pragma once

#include <list>
#include <string>

class CSubjectAltName;

// Checks a gateway's name against its certificate: IP-address entries (only for
// an address literal), then DNS names, and only when there are neither, the
// common names. Letter case is ignored. A wildcard stands for the whole or the
// end of the left-most label only ("*.corp.example", "gw*.corp.example") and
// never matches across a dot or an address literal.
class CVerifyServerName
{
public:
    // CERTIFICATE_ERROR_VERIFY_NAME_FAILED when nothing matches.
    [[nodiscard]] static long VerifyCertName(const std::string& serverName, const CSubjectAltName& altNames,
                                             const std::list<std::string>& commonNames);
    // CERTIFICATE_ERROR_BAD_PARAMETER without "*"; ..._VERIFY_NAME_FAILED otherwise
    // unless the pattern is admissible and matches.
    [[nodiscard]] static long compareWildcardCertName(const std::string& serverName, const std::string& certName);
};
