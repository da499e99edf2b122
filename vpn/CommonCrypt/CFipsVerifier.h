#pragma once

#include <atomic>

// Switches OpenSSL's FIPS mode on and off, tells whether it is on, keeps the
// process-wide strict certificate-trust flag and turns its status codes into
// message-catalogue texts.
class CFipsVerifier
{
public:
    CFipsVerifier() = default;
    virtual ~CFipsVerifier() = default;

    // 0: nothing on this platform keeps FIPS mode from being used.
    [[nodiscard]] virtual long VerifyOSEnvironment();
    // Loads the FIPS provider and makes FIPS the default property of every
    // algorithm fetch; FIPSVERIFIER_ERROR_OPENSSL_VERIFICATION_FAILED when
    // OpenSSL refuses. Success when the mode is already on.
    [[nodiscard]] virtual long EnableFips();
    // Takes the FIPS property off again; success when it is already off.
    [[nodiscard]] virtual long DisableFips();
    virtual bool IsFipsEnabled();

    static void SetStrict(bool strict);
    static bool IsStrict();
    // The message-catalogue id of the text that explains a status code.
    static const char* MapStatusToString(long status);

    // Written at attach, read by certificate checks.
    static std::atomic<bool> m_bStrictMode;

private:
    [[nodiscard]] long setFipsMode(bool enable);
};
