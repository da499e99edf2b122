/*
 * Switches OpenSSL between FIPS and ordinary algorithms and supplies texts for the related status
 * codes. Enabling and disabling share one routine, which checks the platform, compares the wanted
 * state with the current one and only then touches OpenSSL. The strict flag is separate: it is
 * shared by the whole process and has no influence on the switch.
 */
#include "CommonCrypt/CFipsVerifier.h"

#include "Common/Foundation/Logging/LogMacros.h"
#include "CommonCrypt/CLibCrypto.h"
#include "CommonCrypt/COpensslUtility.h"
#include "StatusCodes.h"

std::atomic<bool> CFipsVerifier::m_bStrictMode{false};

long CFipsVerifier::VerifyOSEnvironment()
{
    return 0;
}

long CFipsVerifier::EnableFips()
{
    return setFipsMode(true);
}

long CFipsVerifier::DisableFips()
{
    return setFipsMode(false);
}

bool CFipsVerifier::IsFipsEnabled()
{
    // Null selects OpenSSL's default library context. The state is asked for each time, not
    // cached, so changes made elsewhere in the process are seen.
    return CLibCrypto::Get().EVP_default_properties_is_fips_enabled(nullptr) != 0;
}

long CFipsVerifier::setFipsMode(bool enable)
{
    const char* function = enable ? "CFipsVerifier::EnableFips" : "CFipsVerifier::DisableFips";
    // This is a virtual call, so a derived class can stop the switch by returning a nonzero
    // status.
    long status = VerifyOSEnvironment();
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS(function, 'E', "FipsVerifier::VerifyOSEnvironment", status, nullptr, nullptr);
        return status;
    }
    if (IsFipsEnabled() == enable)
    {
        VQC_LOG_DEBUG_AS(function, enable ? 'I' : 'E',
                         enable ? "FIPS mode already enabled" : "FIPS mode already disabled");
        return 0;
    }
    COpensslUtility::InitOpenSSL(true);
    // The provider stays loaded once FIPS mode has been on: OpenSSL keeps its own
    // count and releases it at exit. The fallback (default) provider is kept, so a
    // failed switch leaves every algorithm as available as before.
    const bool switched = (!enable || CLibCrypto::Get().OSSL_PROVIDER_try_load(nullptr, "fips", 1) != nullptr) &&
                          CLibCrypto::Get().EVP_default_properties_enable_fips(nullptr, enable ? 1 : 0) == 1;
    // The conditions above short-circuit: the default properties are changed only if the provider
    // loaded, and disabling skips the load.
    if (switched)
    {
        return 0;
    }
    // Takes the oldest entry off this thread's error queue, before the calls below can add to it.
    const unsigned long error = CLibCrypto::Get().ERR_get_error();
    char text[512] = {};
    COpensslUtility::LoadErrorStrings();
    CLibCrypto::Get().ERR_error_string_n(error, text, sizeof(text));
    VQC_LOG_DEBUG_AS(function, 'E',
                     enable ? "FIPS_mode_set(1) failed with error %lXh, '%s'"
                            : "FIPS_mode_set(0) failed with error %lXh, '%s'",
                     error, text);
    return FIPSVERIFIER_ERROR_OPENSSL_VERIFICATION_FAILED;
}

void CFipsVerifier::SetStrict(bool strict)
{
    m_bStrictMode = strict;
}

bool CFipsVerifier::IsStrict()
{
    return m_bStrictMode;
}

// Returns string literals, which the caller must not free. Status 0 also reaches the default text,
// so call this for failures only.
const char* CFipsVerifier::MapStatusToString(long status)
{
    switch (status)
    {
    case FIPSVERIFIER_ERROR_UNSUPPORTED_PLATFORM:
        return "FIPS is not currently supported on this platform.";
    case FIPSVERIFIER_ERROR_REGISTRY_ACCESS:
        return "Unable to verify the necessary registry keys for FIPS.";
    case FIPSVERIFIER_ERROR_BAD_FIPS_MODE_REGISTRY:
        return "FIPS compliant algorithms for encryption, hashing, and signing have not been enabled on this system.";
    case FIPSVERIFIER_ERROR_OPENSSL_VERIFICATION_FAILED:
        return "The FIPS verification of the OpenSSL libraries have failed. Reinstalling Varek Qorvel Client might "
               "fix this issue.";
    default:
        return "Failed to verify FIPS mode.";
    }
}
