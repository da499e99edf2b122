/*
 * Decides from the host's enrollment settings and the attempt's state whether to enroll for a
 * certificate automatically, offer enrollment in the prompt, or warn that the certificate is about
 * to expire. Automatic enrollment needs a recorded certificate failure, SCEP data and a matching
 * host name. The prompt offer needs SCEP data and an enabled button, whereas the expiry notice
 * goes to hosts with settings but no SCEP data. Automatic enrollment looks its settings up by the
 * connect host, the expiry checks by the default host name. Missing settings mean no in all of
 * these decisions.
 */
#include "Api/Certificates/CertEnrollmentDecisions.h"

#include <strings.h>

#include "Api/Certificates/CertObj.h"
#include "Api/Certificates/ICertDecisionHost.h"
#include "Api/Config/CertificateEnrollment.h"
#include "Api/Config/HostInitSettings.h"
#include "Api/Config/HostProfile.h"
#include "Api/Config/ProfileMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

namespace
{
// The enrollment settings of a host, or null.
CertificateEnrollment* enrollmentOf(ICertDecisionHost& host, const std::string& name)
{
    // The shared pointer holds the profile manager only during the lookup. The result is a
    // borrowed pointer that callers use at once and must not delete.
    const std::shared_ptr<ProfileMgr> profiles = host.getProfileMgr();
    const HostInitSettings* settings = profiles != nullptr ? profiles->getHostInitSettings(name, false) : nullptr;
    return settings != nullptr ? settings->getCertificateEnrollment() : nullptr;
}

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    // An empty first string matches nothing, not even another empty one, so an unset name never
    // counts as a match. Comparing the sizes first also rules out strings that strcasecmp would
    // call equal because it stops at an embedded null character.
    return !a.empty() && a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}
} // namespace

CertEnrollmentDecisions::CertEnrollmentDecisions(ICertDecisionHost& host, ConnectIfcData& connectIfcData,
                                                 bool clientCertAuthFailed)
    : m_host(host), m_connectIfcData(connectIfcData), m_clientCertAuthFailed(clientCertAuthFailed)
{
}

bool CertEnrollmentDecisions::needsCertEnrollment()
{
    if (m_host.isOperatingMode(OM_MANAGEMENT_TUNNEL))
    {
        return false;
    }
    // Either record of failure is enough: the flag given to the constructor or the one in the
    // connection data.
    if (!m_clientCertAuthFailed && !m_connectIfcData.isCertAuthFailed())
    {
        return false;
    }
    const CertificateEnrollment* enrollment = enrollmentOf(m_host, m_host.getConnectHost());
    return enrollment != nullptr && enrollment->HasSCEPData();
}

bool CertEnrollmentDecisions::ShouldAutoSCEPEnroll(bool resetDefaultGroup)
{
    if (!needsCertEnrollment())
    {
        return false;
    }
    const std::string connectHost = m_host.getConnectHost();
    const std::shared_ptr<ProfileMgr> profiles = m_host.getProfileMgr();
    const HostProfile* entry = profiles != nullptr ? profiles->getHostProfile(connectHost) : nullptr;
    const std::shared_ptr<UserPreferences> user = m_host.getUserPreferences();
    // Builds the key "address/group" to compare with the automatic enrollment host. The group of
    // the host entry wins over the user's default group, and without any group the slash is left
    // out. With address "gw1", no group in the entry and default group "eng", the key is
    // "gw1/eng".
    std::string hostKey = entry != nullptr ? entry->getHostAddress() : connectHost;
    std::string group = entry != nullptr ? entry->getUserGroup() : "";
    if (group.empty() && user != nullptr)
    {
        group = user->getDefaultGroup();
    }
    if (!group.empty())
    {
        hostKey += "/" + group;
    }
    // The host entry's own setting comes first; the enrollment settings serve as the fallback when
    // it is empty.
    std::string scepHost = entry != nullptr ? entry->getAutomaticSCEPHost() : "";
    if (scepHost.empty())
    {
        const CertificateEnrollment* enrollment = enrollmentOf(m_host, connectHost);
        if (enrollment == nullptr)
        {
            return false;
        }
        scepHost = enrollment->GetAutomaticSCEPHost();
    }
    // The setting may name the address with its group or just the connect host as it was given;
    // case is ignored, so "GW1/Eng" matches "gw1/eng". If both sources left it empty, neither
    // comparison succeeds.
    const bool enroll = sameIgnoringCase(hostKey, scepHost) || sameIgnoringCase(connectHost, scepHost);
    // The default group is cleared only after the match, since it may have been part of the key. A
    // failure to store the preferences is logged and does not change the answer.
    if (enroll && resetDefaultGroup && user != nullptr)
    {
        user->setDefaultGroup("");
        if (!user->storeAutomaticPreferences())
        {
            VQC_LOG_DEBUG('W', "The default group could not be stored");
        }
    }
    return enroll;
}

void CertEnrollmentDecisions::updateConnectPromptForManualSCEP(const std::string& host, ConnectPromptInfo& prompt)
{
    const CertificateEnrollment* enrollment = enrollmentOf(m_host, host);
    if (enrollment == nullptr || !enrollment->HasSCEPData() || !enrollment->GetDisplayGetCertButton())
    {
        return;
    }
    VQC_LOG_DEBUG('I', "Found SCEP profile data, enabling get cert button");
    m_connectIfcData.setEnrollmentCAHref("");
    prompt.setHasEnrollmentCA(true);
}

bool CertEnrollmentDecisions::isCertExpiringWithinThreshold(CertObj* cert, long& days)
{
    if (cert == nullptr)
    {
        return false;
    }
    days = cert->getDaysUntilExpired();
    // An expired certificate has to leave here: a negative count would otherwise pass the
    // threshold comparison below and be reported as about to expire.
    if (days < 0)
    {
        VQC_LOG_RETURN_CODE('I', "CertObj::getDaysUntilExpired", CERTIFICATE_ERROR_EXPIRED, nullptr,
                            "Certificate is expired");
        return false;
    }
    const CertificateEnrollment* enrollment = enrollmentOf(m_host, m_host.getDefaultHostName());
    // The limit is inclusive: with a threshold of 30, a certificate with 30 days left counts and
    // one with 31 does not. The day count is handed back even when the answer is no, except for a
    // null certificate, which leaves it untouched.
    return enrollment != nullptr && static_cast<long>(enrollment->GetExpirationThreshold()) >= days;
}

bool CertEnrollmentDecisions::displayGetCertFromExpirationThreshold()
{
    long days = 0;
    // The cheap state checks run first, so the certificate is examined only if one was requested,
    // is present and has not failed. The day count is not used here.
    return m_connectIfcData.isClientCertRequested() && m_connectIfcData.hasClientAuthCert() &&
           !m_clientCertAuthFailed && !m_connectIfcData.isCertAuthFailed() &&
           isCertExpiringWithinThreshold(m_connectIfcData.getClientAuthCert(), days);
}

void CertEnrollmentDecisions::warnClientCertExpiry(CertObj* cert)
{
    long days = 0;
    if (!isCertExpiringWithinThreshold(cert, days))
    {
        return;
    }
    const CertificateEnrollment* enrollment = enrollmentOf(m_host, m_host.getDefaultHostName());
    // Hosts with SCEP data get no notice here; for them displayGetCertFromExpirationThreshold can
    // lead to an enrollment offer instead.
    if (enrollment == nullptr || enrollment->HasSCEPData())
    {
        return;
    }
    std::string format;
    MsgCatalog::getMessage("Your VPN client certificate will expire in %1$s days.", format);
    // The placeholder %1$s takes a string, so the day count is converted to text before it is
    // filled in.
    m_host.notice(MsgCatalog::msgFormat(format.c_str(), std::to_string(days).c_str()), MsgType_Error);
}
