/*
 * Chooses which client certificate a connection attempt presents and moves on to the next when one
 * is refused. resetCertRegistration fills m_clientCerts, preselectClientCert picks the starting
 * one, and the getCertFor... and getNextAggAuthClientCert methods then work through the list from
 * the front. The choice is stored in the host's ConnectIfcData, and its thumbprint in the user
 * preferences for the next attempt. When the list runs out, certAuthHasFailed clears both and
 * prepares the enrollment prompt. A PKCS#12 import can also supply the certificate, owned by
 * m_pImportedCert.
 */
#include "Api/Certificates/ClientCertSelection.h"

#include <algorithm>
#include <cstring>

#include "Api/Certificates/ApiCert.h"
#include "Api/Certificates/CertEnrollmentDecisions.h"
#include "Api/Certificates/ICertDecisionHost.h"
#include "Api/Certificates/LocalRequest.h"
#include "Api/Config/CertificateMatch.h"
#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/PreferenceBase.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/i18n/MsgCatalog.h"
#include "StatusCodes.h"

const char* const ClientCertSelection::kDefaultKeyUsage = "8";
const char* const ClientCertSelection::kDefaultExtKeyUsage = "clientAuth";

namespace
{
// Used as a group: one of these bits is enough to make a certificate a machine certificate for
// sorting and for rememberedClientCert.
constexpr unsigned int kMachineStoreBits =
    CERT_STORE_MSCAPI_MACHINE | CERT_STORE_MSCAPI_SCARD_MACHINE | CERT_STORE_FILE_MACHINE | CERT_STORE_MAC_SYSTEM;
constexpr unsigned int kPkcs12ImportStores = 0x540F;

// Copies text into a criteria field, cut to the field's size less its terminator.
template <std::size_t N> void setCriteria(char (&field)[N], const std::string& text)
{
    // Longer text is cut, not refused: a field of 32 characters keeps the first 31 and the
    // terminator.
    const std::size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// Makes cert the attempt's client certificate, with the store certificate that
// the TLS handshake offers.
void useClientAuthCert(ConnectIfcData& data, CertObj* cert)
{
    // Both pointers are set in one call so that they describe the same certificate; a null cert
    // clears both.
    data.setClientAuthCert(cert, cert != nullptr ? cert->getClientCertificate() : nullptr);
}

std::string translated(const char* id)
{
    std::string text;
    MsgCatalog::getMessage(id, text);
    return text;
}
} // namespace

ClientCertSelection::ClientCertSelection(ICertDecisionHost& host, ApiCert& apiCert) : m_host(host), m_apiCert(apiCert)
{
}

// Rebuilds the candidate list for host. The default usages apply when the host has no certificate
// match; a match replaces both of them, even with empty texts.
void ClientCertSelection::resetCertRegistration(const std::string& host)
{
    CERT_ENTRY criteria;
    setCriteria(criteria.keyUsage, kDefaultKeyUsage);
    setCriteria(criteria.extKeyUsage, kDefaultExtKeyUsage);
    if (const std::shared_ptr<ProfileMgr> profiles = m_host.getProfileMgr(); profiles != nullptr)
    {
        const HostInitSettings* settings = profiles->getHostInitSettings(host, false);
        if (const CertificateMatch* match = settings != nullptr ? settings->getCertificateMatch() : nullptr)
        {
            VQC_LOG_DEBUG('I', "%s", match->dump().c_str());
            setCriteria(criteria.keyUsage, match->getFormattedMatchKey());
            setCriteria(criteria.extKeyUsage, match->getFormattedExtendedMatchKey());
            setCriteria(criteria.distName, match->getFormattedDistinguishedName());
            setCriteria(criteria.templateIdentifier, match->getFormattedTemplateIdentifierMatching());
            criteria.matchOnlyCertsWithEKU = match->isMatchOnlyCertsWithEKU();
            criteria.matchOnlyCertsWithKU = match->isMatchOnlyCertsWithKU();
        }
    }
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (!preferences)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::acquireInstance", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
        // Leaves before the listing, so the earlier candidate list stays as it was.
        return;
    }
    std::string storeType = PreferenceBase::AllStores;
    if (const long status = preferences->getPreferenceValue(CertificateStoreLinux, storeType); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getPreferenceValue", status, nullptr, "CertificateStoreLinux");
        // Set again because the failed call had the variable as its output and may have changed
        // it.
        storeType = PreferenceBase::AllStores;
    }
    const std::list<CertObj*> listed =
        m_apiCert.getCertList(&criteria, storeType, m_host.data().getProtocolType(), m_host.data().getIkeAuthMethod(),
                              m_host.isOperatingMode(OM_MANAGEMENT_TUNNEL));
    setClientCertList(listed);
}

// Pins reach the connection data only when the host's settings enable pinning; otherwise whatever
// is set there is left alone.
void ClientCertSelection::setConnectionDataCertificatePins(const HostProfile& hostEntry)
{
    const std::shared_ptr<ProfileMgr> profiles = m_host.getProfileMgr();
    const HostInitSettings* settings =
        profiles != nullptr ? profiles->getHostInitSettings(hostEntry.getHostName(), false) : nullptr;
    if (settings == nullptr || !settings->isEnabled(CertificatePinning))
    {
        return;
    }
    // The host entry's own pins come first and those of its settings follow. Duplicates are kept.
    std::list<std::string> pins = hostEntry.getCertificatePinList();
    const std::list<std::string>& settingsPins = settings->getCertificatePinList();
    pins.insert(pins.end(), settingsPins.begin(), settingsPins.end());
    m_host.data().SetCertificatePins(pins);
}

// Sorting predicate: true when first must come before second. Two certificates outside the machine
// stores are never ranked against each other.
bool ClientCertSelection::clientCertOrder(CertObj* first, CertObj* second)
{
    const unsigned int a = first->GetStoreType();
    const unsigned int b = second->GetStoreType();
    const bool aMachine = (a & kMachineStoreBits) != 0;
    const bool bMachine = (b & kMachineStoreBits) != 0;
    if (aMachine != bMachine)
    {
        return aMachine;
    }
    // Compares the whole store value and not single bits, so the plain machine store goes ahead of
    // the smart-card machine store only when each certificate has exactly that one type.
    return aMachine && a == CERT_STORE_MSCAPI_MACHINE && b == CERT_STORE_MSCAPI_SCARD_MACHINE;
}

// Passing the object's own list just sorts it again. The list holds plain pointers and deletes
// nothing.
void ClientCertSelection::setClientCertList(const std::list<CertObj*>& list)
{
    if (&list != &m_clientCerts)
    {
        m_clientCerts = list;
    }
    // std::list::sort is stable, so certificates that the predicate does not rank keep the order
    // of the listing.
    m_clientCerts.sort(&ClientCertSelection::clientCertOrder);
}

// Returns the first valid certificate, or null once the list is used up. With remove false, the
// list [B, C] with B valid gives B and stays as it is. If an expired A stands in front, [A, B, C]
// also gives B but leaves only [C].
CertObj* ClientCertSelection::nextClientCert(bool remove)
{
    while (!m_clientCerts.empty())
    {
        CertObj* cert = m_clientCerts.front();
        VQC_LOG_DEBUG('I', "%s", cert->toString().c_str());
        // This check may also make the certificate forget its cached PIN.
        if (cert->isCertificateValid())
        {
            if (remove)
            {
                m_clientCerts.pop_front();
            }
            return cert;
        }
        VQC_LOG_DEBUG('I', "Certificate not valid, getting next.");
        // An expired candidate is dropped, and the look goes on as a take.
        m_clientCerts.pop_front();
        remove = true;
    }
    return nullptr;
}

// Position 0 is the front, and a larger value means second place, whatever its size. A certificate
// that is not in the list yet is added, which lets a caller put back one that nextClientCert has
// taken out.
void ClientCertSelection::moveClientCert(CertObj* cert, std::size_t position)
{
    m_clientCerts.remove(cert);
    auto at = m_clientCerts.begin();
    // After the removal the list may be empty; the certificate then goes to the front even when
    // second place was asked for.
    if (position > 0 && at != m_clientCerts.end())
    {
        ++at;
    }
    m_clientCerts.insert(at, cert);
}

// Finds the certificate used last time, or null when the caller should choose from the list. An
// empty thumbprint is refused at once, so it cannot match a certificate whose fingerprint could
// not be computed.
CertObj* ClientCertSelection::rememberedClientCert(UserPreferences& user)
{
    const std::string thumbprint = user.getClientCertThumbprint();
    if (thumbprint.empty())
    {
        return nullptr;
    }
    if (!m_apiCert.isClientThumbprintValid(thumbprint))
    {
        // A thumbprint that no longer passes the check is forgotten, so later attempts do not look
        // for it again.
        user.setClientCertThumbprint("");
        return nullptr;
    }
    // One valid machine certificate among the candidates is enough to overrule the remembered
    // choice. The matches below are then skipped, the result is null, and preselectClientCert
    // takes the front of the list, where the sort has put machine certificates.
    const bool machineCertAvailable = std::any_of(
        m_clientCerts.begin(), m_clientCerts.end(),
        [](CertObj* cert) { return (cert->GetStoreType() & kMachineStoreBits) != 0 && cert->isCertificateValid(); });
    if (machineCertAvailable)
    {
        VQC_LOG_DEBUG('I', "Valid machine certificate available on the system.");
    }
    CertObj* chosen = nullptr;
    for (CertObj* cert : m_clientCerts)
    {
        if (cert->getCertThumbprint() != thumbprint)
        {
            continue;
        }
        if (machineCertAvailable)
        {
            VQC_LOG_DEBUG('I', "Ignoring certificate which matched stored preferences (not from machine store)");
            continue;
        }
        VQC_LOG_DEBUG('I', "Using certificate which matched stored preferences");
        chosen = cert;
        break;
    }
    if (chosen == nullptr || !chosen->isCertificateValid())
    {
        return nullptr;
    }
    // Moved to the front so that list and choice agree: the next take from the list starts with
    // this certificate.
    moveClientCert(chosen, 0);
    return chosen;
}

// Looks for the second certificate of a multiple-certificate login among the remembered
// thumbprints. The search does not stop at a hit, so a later thumbprint that also qualifies is set
// in turn and takes second place in the list.
void ClientCertSelection::preselectAggAuthClientCert(UserPreferences& user)
{
    constexpr unsigned int kNotUserStores = CERT_STORE_MSCAPI_MACHINE | CERT_STORE_FILE_MACHINE | CERT_STORE_MAC_SYSTEM;
    for (const std::string& thumbprint : user.getMultiClientCertThumbprints())
    {
        if (!m_apiCert.isClientThumbprintValid(thumbprint))
        {
            continue;
        }
        const auto match = std::find_if(m_clientCerts.begin(), m_clientCerts.end(),
                                        [&](CertObj* cert) { return cert->getCertThumbprint() == thumbprint; });
        if (match == m_clientCerts.end())
        {
            continue;
        }
        CertObj* cert = *match;
        if (!cert->isCertificateValid())
        {
            // One expired match empties the whole remembered list in the preferences, not just its
            // own entry.
            user.setMultiClientCertThumbprints({});
            continue;
        }
        if ((cert->GetStoreType() & kNotUserStores) != 0)
        {
            VQC_LOG_DEBUG('I', "Ignoring certificate which matched stored preferences (not from user store)");
            continue;
        }
        m_host.data().setAggAuthClientCert(cert);
        VQC_LOG_DEBUG('I', "Using user store certificate which matched stored preferences");
        // Second place leaves the front to the certificate for the TLS handshake.
        moveClientCert(cert, 1);
    }
}

// The order of preference is the certificate already set in the connection data, then the
// remembered one, then the first valid one in the list.
void ClientCertSelection::preselectClientCert()
{
    const std::shared_ptr<UserPreferences> user = m_host.getUserPreferences();
    CertObj* chosen = m_host.data().getClientAuthCert();
    if (chosen == nullptr && user != nullptr)
    {
        chosen = rememberedClientCert(*user);
    }
    // The second certificate is looked up only when none is set yet and there is a first one to go
    // with it. This runs before the choice from the list below, so a certificate found only there
    // does not start the lookup.
    if (user != nullptr && !m_host.data().hasAggAuthClientCert() &&
        (chosen != nullptr || m_host.data().hasClientAuthCert()))
    {
        preselectAggAuthClientCert(*user);
    }
    if (chosen != nullptr)
    {
        VQC_LOG_DEBUG('I', "Certificate retrieved from preferences:\n%s", chosen->toString().c_str());
    }
    else if (m_host.data().hasClientAuthCert())
    {
        chosen = m_host.data().getClientAuthCert();
    }
    else if (!m_clientCerts.empty())
    {
        // Asks without removing, but an expired certificate in front turns the look into a take,
        // and the chosen one is then no longer in the list.
        chosen = nextClientCert(false);
        if (chosen != nullptr)
        {
            rememberThumbprint(chosen);
            VQC_LOG_DEBUG('I', "Certificate retrieved from system store:\n%s", chosen->toString().c_str());
        }
    }
    // For IPsec the choice must stand at the front, because getCertForIpsecProtocol starts there.
    // The move also puts back a certificate that was taken out above.
    if (chosen != nullptr && m_host.data().getProtocolType() == PROTOCOL_TYPE_IPSEC)
    {
        moveClientCert(chosen, 0);
    }
    // Also runs with null, which clears the client certificate in the connection data.
    useClientAuthCert(m_host.data(), chosen);
}

// A null cert stores an empty thumbprint, which rememberedClientCert reads as nothing remembered.
// Without user preferences nothing happens.
void ClientCertSelection::rememberThumbprint(CertObj* cert)
{
    if (const std::shared_ptr<UserPreferences> user = m_host.getUserPreferences(); user != nullptr)
    {
        user->setClientCertThumbprint(cert != nullptr ? cert->getCertThumbprint() : "");
    }
}

// Called when the current certificate did not get the attempt through. It records an error for
// that certificate, then either sets up a reconnect with the next one or, with no candidates left,
// returns the answer of certAuthHasFailed.
bool ClientCertSelection::getCertForSslProtocol(ConnectPromptInfo& prompt)
{
    CertObj* current = m_host.data().getClientAuthCert();
    unsigned error = 401;
    if (current != nullptr)
    {
        error = current->getCertificateError();
        // A certificate with good dates gives 0, which would read as no error although the attempt
        // failed, so kCertErrorUnreadable (400) is reported instead. An expired one keeps its 402.
        error = error != 0 ? error : CertObj::kCertErrorUnreadable;
    }
    m_host.setLastVpnError(error);
    if (m_clientCerts.empty())
    {
        return certAuthHasFailed(prompt);
    }
    // Taken out of the list, so a certificate that is refused is not offered again on the
    // following call.
    CertObj* next = nextClientCert(true);
    useClientAuthCert(m_host.data(), next);
    if (next != nullptr)
    {
        rememberThumbprint(next);
    }
    m_host.data().setReconnect(true);
    if (m_host.data().hasNimbrelData())
    {
        m_host.data().clearNimbrelData();
    }
    return false;
}

// Picks the second certificate for a multiple-certificate login. Candidates that do not qualify
// are removed as well, so repeated calls move through the list and end with null.
CertObj* ClientCertSelection::getNextAggAuthClientCert()
{
    m_host.data().setMultiCertAuthenticated(false);
    const bool startBeforeLogon = m_host.isOperatingMode(OM_START_BEFORE_LOGON);
    CertObj* tlsCert = m_host.data().getClientAuthCert();
    // Without a TLS certificate the value is 0, and before logon a candidate with a non-zero store
    // type then qualifies.
    const unsigned int tlsStore = tlsCert != nullptr ? tlsCert->GetStoreType() : 0;
    while (CertObj* cert = nextClientCert(true))
    {
        // Before logon the second certificate must come from a different store type than the TLS
        // one. In the other modes it has to come from one of the user stores.
        const bool qualifies =
            startBeforeLogon ? cert->GetStoreType() != tlsStore : (cert->GetStoreType() & ApiCert::kUserStores) != 0;
        if (qualifies)
        {
            m_host.data().setAggAuthClientCert(cert);
            VQC_LOG_DEBUG('I', "[MCA] called ConnectIfcData:setAggAuthClientCert(), storeType=0x%lx",
                          static_cast<unsigned long>(cert->GetStoreType()));
            return cert;
        }
    }
    return nullptr;
}

// With an empty list the current certificate stays; with only expired ones the list is emptied and
// the certificate is cleared.
void ClientCertSelection::getCertForIpsecProtocol()
{
    if (m_clientCerts.empty())
    {
        return;
    }
    CertObj* cert = nextClientCert(true);
    useClientAuthCert(m_host.data(), cert);
    if (cert == nullptr)
    {
        return;
    }
    // Put back in front, unlike in the SSL case, so the same certificate is found again on the
    // next call while it is valid.
    m_clientCerts.push_front(cert);
    rememberThumbprint(cert);
}

// Ends the certificate search for this attempt. The result is true only for SSL with a non-empty
// aggregate-authentication marker.
bool ClientCertSelection::certAuthHasFailed(ConnectPromptInfo& prompt)
{
    // Set before CertEnrollmentDecisions is built below, because that object receives the flag in
    // its constructor.
    m_clientCertAuthFailed = true;
    m_host.data().setCertAuthFailed(true);
    if (const std::shared_ptr<UserPreferences> user = m_host.getUserPreferences(); user != nullptr)
    {
        // Both remembered choices are dropped, so the next attempt selects from the list again.
        user->setClientCertThumbprint("");
        user->setMultiClientCertThumbprints({});
    }
    m_host.data().clearClientAuthCert();
    CertEnrollmentDecisions(m_host, m_host.data(), m_clientCertAuthFailed)
        .updateConnectPromptForManualSCEP(m_host.getDefaultHostName(), prompt);
    VQC_LOG_DEBUG('E', "Certificate authentication requested from gateway, no valid certs found in users cert store.");
    m_host.notice(translated("No valid certificates available for authentication."), MsgType_Warn);
    return !m_host.data().getAggAuthMarker().empty() && m_host.data().getProtocolType() == PROTOCOL_TYPE_SSL;
}

// Builds one of two password prompts: with import true for the password of the PKCS#12 data,
// otherwise for that of the certificate store. The entry names differ too, "password" and
// "certstorepswd".
ConnectPromptInfo ClientCertSelection::getCertPasswordRequestPrompts(bool import)
{
    ConnectPromptInfo prompt(translated("Connect"));
    if (import)
    {
        prompt.setMessage(translated("Please enter the password for certificate import."));
        prompt.setConnectPromptType(ConnectPromptType_CancelKeepsAuthentication);
        prompt.setSubmitButtonName(translated("Import"));
        prompt.addPromptEntry(new PromptEntry("password", translated("Password"), Prompt_Password, "", {}));
    }
    else
    {
        prompt.setMessage(translated("Please enter your Certificate store password."));
        prompt.setConnectPromptType(ConnectPromptType_Eap);
        prompt.addPromptEntry(new PromptEntry("certstorepswd", translated("Password"), Prompt_Password, "", {}));
    }
    return prompt;
}

void ClientCertSelection::promptForCertPassword(std::unique_ptr<LocalRequest>& request)
{
    promptForCertPassword(m_host, m_host.data(), request);
}

void ClientCertSelection::promptForCertPassword(ICertDecisionHost& host, ConnectIfcData& connectIfcData,
                                                std::unique_ptr<LocalRequest>& request)
{
    // Replaces the caller's request; one that was still pending is destroyed here.
    request = std::make_unique<LocalRequest>(LocalRequest::CERT_STORE_PASSWORD);
    // Zero marks that a prompt has been shown. processCertImport uses it to tell a refused answer
    // from a first try.
    request->m_mark = 0;
    ConnectPromptInfo prompt = getCertPasswordRequestPrompts(false);
    connectIfcData.setUserPromptDisplayed();
    host.setUserPrompt(prompt);
}

// Imports the PKCS#12 data of the request. True means either imported or waiting for a password,
// and the request tells them apart: it is empty after an import and kept while waiting, so the
// data can be tried again. A failed import drops it and returns false.
bool ClientCertSelection::processCertImport(std::unique_ptr<LocalRequest>& request, bool fromManualImport)
{
    if (request == nullptr)
    {
        VQC_LOG_DEBUG('W', "No Certificate request to process.");
        return false;
    }
    // Leaves with the request untouched, so it can still be processed in another way.
    if (fromManualImport && request->m_requestType != LocalRequest::CERT_ENROLLMENT)
    {
        VQC_LOG_DEBUG('W', "only manual PKCS12 import type is supported");
        return false;
    }
    // Local copies, because the CertObj constructor takes both by non-const reference; they are
    // wiped as soon as the import returns.
    std::string password = request->m_password;
    std::string storePassword = request->m_certStorePassword;
    auto cert = std::make_unique<CertObj>(request->m_reply.data(), static_cast<unsigned int>(request->m_reply.size()),
                                          password, storePassword, kPkcs12ImportStores);
    SecureString<std::string>::Reset(password);
    SecureString<std::string>::Reset(storePassword);
    const long status = cert->getStatus();
    if (status == 0)
    {
        m_host.setLastVpnError(0);
        // The connection data is pointed at the new certificate before m_pImportedCert is
        // assigned, since the assignment deletes an earlier imported one. Moving the unique_ptr
        // does not change the object's address, so the pointer stays good.
        useClientAuthCert(m_host.data(), cert.get());
        rememberThumbprint(cert.get());
        m_pImportedCert = std::move(cert);
        // Dropped before the connection starts, so the request does not outlive the import it was
        // made for. If the start fails, the certificate stays imported and selected.
        request.reset();
        if (fromManualImport)
        {
            m_host.notice(translated("Certificate successfully imported."), MsgType_Info);
            return true;
        }
        VQC_LOG_DEBUG('I', "Certificate successfully imported. Attempting to Establish VPN.");
        m_host.notice(translated("Certificate successfully imported. Establishing VPN..."), MsgType_Info);
        if (!m_host.startConnectRequest(m_host.data().getHost()))
        {
            m_host.notice(translated("Unable to establish connection with newly imported Certificate."), MsgType_Warn);
            VQC_LOG_DEBUG('E', "Unable to establish connection with newly imported Certificate.");
            return false;
        }
        return true;
    }
    // A password prompt is shown for a PKCS#12 password always, and for the store's
    // password only on the user's own import; a wrong store password on the
    // gateway's reply has no prompt to answer it, so it fails like any other error
    // instead of keeping the request waiting for an answer that never comes.
    const bool pkcs12Password = status == CERTSTORE_ERROR_BAD_PKCS12_PASSWORD;
    if (pkcs12Password || (status == CERTSTORE_ERROR_BAD_PASSWORD && fromManualImport))
    {
        // The flag picks the prompt that fits the refused password: the import prompt for the
        // PKCS#12 one, the store prompt otherwise.
        ConnectPromptInfo prompt = getCertPasswordRequestPrompts(pkcs12Password);
        if (request->m_mark == 0)
        {
            // The password the prompt was answered with was refused: the user is told
            // and asked again (an application that has no other answer cancels).
            VQC_LOG_DEBUG('E', "The certificate import refused the password it was given.");
            m_host.notice(translated("The password for the certificate import is not correct."), MsgType_Error);
        }
        // Set for the next round: with a non-zero mark the first refusal only shows the prompt,
        // and a second one also tells the user that the password was wrong.
        request->m_mark = 0;
        VQC_LOG_DEBUG('I', "Unable to import certificate, store has password, prompting user.");
        if (fromManualImport)
        {
            static_cast<void>(m_host.data().setOpcode(ConnectIfcData::OP_GET));
        }
        m_host.setUserPrompt(prompt);
        return true;
    }
    if (!fromManualImport)
    {
        // Told as information first, then as the error.
        const std::string failed = translated("Certificate Enrollment - Certificate import has failed.");
        m_host.notice(failed, MsgType_Info);
        m_host.notice(failed, MsgType_Error);
    }
    // The user's own import gets no notice here; its caller sees only the false result and the
    // emptied request.
    VQC_LOG_RETURN_CODE('E', "CertObj::CertObj", status, nullptr, "PKCS12 import");
    request.reset();
    return false;
}
