#pragma once

#include <string>

// The SafeWord soft-token interface of the token manager. No soft-token software
// is supported on this platform: it never reports token software and computes
// no passcode.
class CSWSofTokenIfc
{
public:
    // Never fails: result is 0.
    explicit CSWSofTokenIfc(long& result);

    // Always false.
    bool IsTokenSoftwareAvailable() const { return m_bSoftwareAvailable; }
    // SWSOFTOKENIFC_ERROR_NOT_IMPLEMENTED; passcode is left untouched.
    [[nodiscard]] long GeneratePasscode(const std::string& pin, const std::string& challenge, std::string& passcode);

private:
    bool m_bSoftwareAvailable = false;
};
