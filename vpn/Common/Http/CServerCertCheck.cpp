/*
 * Decides whether a TLS handshake may go on with the server's certificate. Run works out the
 * permitted stores, sets up the certificate helper, has openCertificate hand the certificate to
 * the transport, and then asks the helper to verify the chain. A result with neither error nor
 * reasons is accepted at once; anything else goes to decide, which applies the policy and may ask
 * the transport's callback. The outcome travels in error, while the reasons and thumbprint are
 * left on the transport.
 */
#include "Common/Http/CServerCertCheck.h"

#include <cstdint>
#include <memory>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Http/CTransport.h"
#include "CommonCrypt/Certificates/CCertHelper.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "CommonCrypt/Certificates/CDecodedCertScope.h"
#include "StatusCodes.h"

namespace
{
constexpr const char* kFunction = "PeerCertVerifyCB";
// This mask and the next share no bit. A set of reasons can be confirmed when it has at least one
// bit from this mask and none from the next.
constexpr std::uint32_t kConfirmableReasons = 0xFC083F;
constexpr std::uint32_t kFatalReasons = 0x3F5C0;
constexpr unsigned int kAllStores = CERT_STORE_NSS | CERT_STORE_FILE_USER | CERT_STORE_FILE_MACHINE;

// Verification outcomes the user or the settings may still accept.
bool isRecoverable(long status)
{
    // The position of the status inside family 0x21. Position 0x12 is recoverable, for example,
    // while 0x11 is not.
    const long index = status - StatusCode(0x21, 0);
    return StatusFamily(status) == 0x21 &&
           (index == 0x10 || index == 0x12 || index == 0x13 || (index >= 0x14 && index <= 0x17) || index == 0x28 ||
            index == 0x2A || (index >= 0x3B && index <= 0x41));
}
} // namespace

bool CServerCertCheck::Run(X509_STORE_CTX* storeContext, const std::string& userName, long& error)
{
    // The local policy's store restriction applies to the verification itself.
    const ITransportSettings::ServerCertPolicy& policy = m_transport.GetServerCertPolicy();
    unsigned int storeMask = policy.restrictServerStore ? CERT_STORE_FILE_MACHINE : kAllStores;
    // Exclusions come second and so also cut into the restricted choice: when the machine store is
    // excluded as well, no store is left.
    storeMask &= ~policy.excludedStores;

    // Cleared first because the helper's constructor reports through error; a value left by the
    // caller would look like a failed construction.
    error = 0;
    CCertHelper helper(error, storeMask, userName);
    if (error != 0)
    {
        VQC_LOG_RETURN_CODE_AS(kFunction, 'E', "CCertHelper", error, nullptr, nullptr);
        return false;
    }
    // The handshake has decoded the chain already: each layer below that opens
    // the server certificate again takes it from here.
    std::vector<X509*> decoded = {X509_STORE_CTX_get0_cert(storeContext)};
    if (STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(storeContext))
    {
        for (int i = 0; i < sk_X509_num(untrusted); ++i)
        {
            decoded.push_back(sk_X509_value(untrusted, i));
        }
    }
    // A named object, so that it lasts until Run returns and covers both openCertificate and the
    // verification; a temporary would end on this line.
    const CDecodedCertScope decodedScope(decoded);
    std::vector<unsigned char> der;
    if (error = openCertificate(helper, storeContext, der); error != 0)
    {
        return false;
    }
    if (error = helper.SetCertificatePinList(m_transport.GetCertificatePins()); error != 0)
    {
        VQC_LOG_RETURN_CODE_AS(kFunction, 'E', "CCertHelper::SetCertificatePinList", error, nullptr, nullptr);
        return false;
    }

    // The origin host, not GetHost: PreparePeerUrlAndHeaderForRequest may have put an address in
    // the peer URL, while the certificate must match the name.
    const std::string host = m_transport.GetOrigHost();
    std::string thumbprint;
    unsigned int reasons = 0;
    // Error and reasons are separate results. A return of 0 with reasons set is not yet an
    // acceptance and still goes through decide.
    error = helper.VerifyServerCertificate(
        storeContext, CERT_CONTEXT_SERVER, host.c_str(), thumbprint, reasons,
        policy.ocspRevocation ? CERT_VERIFY_REVOCATION_OCSP : CERT_VERIFY_REVOCATION_NONE, true, storeMask);
    // The reasons are always this handshake's, also when there are none.
    m_transport.setCertConfirmReasons(reasons);
    bool accepted = false;
    if (error == 0 && reasons == 0)
    {
        VQC_LOG_DEBUG_AS(kFunction, 'I', "Return success from VerifyServerCertificate");
        accepted = true;
    }
    else
    {
        accepted = decide(error, reasons, host, der);
    }
    // Stored after a refusal too. An empty thumbprint leaves the one from an earlier handshake in
    // place.
    if (!thumbprint.empty())
    {
        m_transport.GetPeerCertThumbprint() = thumbprint;
    }
    if (accepted)
    {
        error = 0;
    }
    return accepted;
}

long CServerCertCheck::openCertificate(CCertHelper& helper, X509_STORE_CTX* storeContext,
                                       std::vector<unsigned char>& der)
{
    unsigned int length = 0;
    unsigned char* bytes = nullptr;
    long error = CCertHelper::X509ToDER(X509_STORE_CTX_get0_cert(storeContext), length, bytes);
    // Takes ownership before the error test, so the bytes are released on each path out. They must
    // come from new[] to suit this owner.
    const std::unique_ptr<unsigned char[]> owner(bytes);
    if (error != 0)
    {
        return error;
    }
    // A copy, because decide passes the bytes to the callback after this method has released its
    // own.
    der.assign(bytes, bytes + length);
    // Drops the previous handshake's certificate first, so that a failed opening leaves the
    // transport with none instead of an outdated one.
    m_transport.setServerCertificate(nullptr);
    CCertificate* opened = nullptr;
    error = helper.OpenCertificate(length, bytes, opened);
    std::unique_ptr<CCertificate> certificate(opened);
    if (error != 0)
    {
        VQC_LOG_RETURN_CODE_AS(kFunction, 'E', "CCertHelper::OpenCertificate", error, nullptr, nullptr);
        return error;
    }
    m_transport.setServerCertificate(std::move(certificate));
    return 0;
}

// The tests run from the strictest to the most lenient, and the first that applies sets the error;
// the callback is reached only when none of them refuses. A recoverable error with no reasons also
// gets that far.
bool CServerCertCheck::decide(long& error, unsigned reasons, const std::string& host,
                              const std::vector<unsigned char>& der)
{
    if (error != 0 && !isRecoverable(error))
    {
        VQC_LOG_RETURN_CODE_AS(kFunction, 'E', "CCertHelper::VerifyServerCertificate", error, nullptr, nullptr);
        return false;
    }
    // Reasons 0x1 pass this test. 0x20001 is refused although 0x1 is confirmable, because 0x20000,
    // the pin failure bit of CHttpSessionTrust, lies in the fatal mask.
    if (reasons != 0 && ((reasons & kConfirmableReasons) == 0 || (reasons & kFatalReasons) != 0))
    {
        VQC_LOG_DEBUG_AS(kFunction, 'E',
                         "An unrecoverable error has been encountered with the received server certificate");
        error = CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED;
        return false;
    }
    // Comes before strict trust, so with both in force the caller sees the always-on code.
    if (m_transport.IsAlwaysOnEnabled())
    {
        error = CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED_WITH_ALWAYS_ON;
        return false;
    }
    if (m_transport.GetServerCertPolicy().strictTrust)
    {
        error = CTRANSPORT_ERROR_UNTRUSTED_CERT_DISALLOWED;
        return false;
    }
    ITransportCB* callback = m_transport.GetTransportCB();
    if (callback == nullptr)
    {
        error = CTRANSPORT_ERROR_PEER_CERT;
        return false;
    }
    // The answer replaces the verification error: 0 accepts the certificate, and another value
    // becomes the reported reason for the refusal.
    error = callback->OnPeerCertVerificationError(host, reasons, der);
    if (error != 0)
    {
        VQC_LOG_RETURN_CODE_AS(kFunction, 'E', "ITransportCB::OnPeerCertVerificationError", error, nullptr, nullptr);
    }
    return error == 0;
}
