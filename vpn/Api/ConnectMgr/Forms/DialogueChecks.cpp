/*
 * Decides how the dialogue goes on after a gateway error or before answers are sent. The two error
 * checks sort by error number first and look at the form only afterwards; the embedded-browser
 * check also rewrites the prompt so that the user can choose another group. The posture check
 * works on the attempt's shared data and, on failure, empties what a later request could reuse.
 */
#include "Api/ConnectMgr/Forms/DialogueChecks.h"

#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

namespace
{
// A certificate authentication that timed out: with the gateway's enrollment
// authority on offer the user may enrol instead.
constexpr int kCertAuthTimedOut = 86;
// Errors that end the attempt whatever the form holds: the gateway refused the
// connection (9), or the client must be updated first (112).
constexpr int kConnectionRefused = 9;
constexpr int kUpdateNeeded = 112;
// An error meant for the application: the form stays shown for another answer.
constexpr int kErrorForApplication = 91;

bool offersSeveralGroups(const PromptEntry& entry)
{
    // A single option leaves nothing to choose, so at least two are needed: one group gives false,
    // two give true.
    return entry.getPromptType() == Prompt_Combo && entry.getValueOptions().size() > 1;
}

bool offersSeveralGroups(const ConnectPromptInfo& prompt)
{
    const PromptEntry* group = prompt.getPromptEntry(PromptEntry::GroupList);
    return group != nullptr && offersSeveralGroups(*group);
}
// The posture library's state while its scan still runs.
constexpr ConnectIfcData::NimbrelApiStateType kPostureScanRunning = 1;
} // namespace

DialogueChecks::DialogueChecks(AttemptContext& context) : m_context(context) {}

// For example, error 86 on an empty form gives true only with an enrollment offer. A form with one
// plain text entry and an enrollment offer gives true, but false in Always On mode.
bool DialogueChecks::keepsPromptWithAuthError(const ConnectPromptInfo& prompt)
{
    const int error = prompt.getAuthenticationError();
    if (error == kConnectionRefused || error == kUpdateNeeded)
    {
        return false;
    }
    if (error == kErrorForApplication)
    {
        return true;
    }
    const std::list<PromptEntry*>& entries = prompt.getListPromptEntry();
    if (entries.empty())
    {
        return prompt.hasEnrollmentCA() && error == kCertAuthTimedOut;
    }
    if (entries.size() > 1)
    {
        return true;
    }
    // Exactly one entry is left at this point, because the empty and the longer lists have already
    // returned.
    const PromptEntry& only = *entries.front();
    if (only.getPromptName() == PromptEntry::Password || offersSeveralGroups(only))
    {
        return true;
    }
    return !m_context.isOperatingMode(OM_ALWAYS_ON) && prompt.hasEnrollmentCA();
}

bool DialogueChecks::processEmbeddedSsoAuthError(ConnectPromptInfo& prompt, bool& ok)
{
    const int error = prompt.getAuthenticationError();
    // These errors keep their ordinary handling even after a browser login, so prompt and ok are
    // left untouched when the rule does not apply.
    if (error == kConnectionRefused || error == kUpdateNeeded || error == kErrorForApplication ||
        !m_context.attempt().isLastConnectType(ConnectPromptType_SsoEmbeddedBrowser))
    {
        return false;
    }
    std::string message = prompt.getAuthenticationErrorMessage();
    if (message.empty())
    {
        message = "Authentication failed due to unexpected error.";
        m_context.errorNotice(message, false, "");
    }
    else if (prompt.countPromptEntry() == 0)
    {
        // A form without entries gives the user no place to read the error, so it is shown as a
        // notice of its own. With entries, the prompt carries the text.
        m_context.errorNotice(message, false, "");
    }
    // The browser login is not offered again: the user may pick another group.
    ok = offersSeveralGroups(prompt);
    prompt.removeMatchingPromptEntry(Prompt_SSO);
    // Written back because message may be the general text chosen above rather than the gateway's.
    prompt.setAuthenticationErrorMessage(message);
    prompt.setResponseError(UserResponseError_None);
    return true;
}

bool DialogueChecks::confirmPostureToken()
{
    // An attempt without a token has nothing to confirm, and a verified token is not checked a
    // second time.
    if (!m_context.data().hasNimbrelToken() || m_context.data().isNimbrelTokenVerified())
    {
        return true;
    }
    VQC_LOG_DEBUG('I', "Validating Nimbrel Token");
    if (const std::string scan = m_context.data().getZenprobeText();
        m_context.data().getNimbrelApiState() == kPostureScanRunning &&
        scan != ConnectIfcData::kDefaultNimbrelErrorText)
    {
        m_context.notice(scan, MsgType_Info);
        VQC_LOG_DEBUG('I', "Zenprobe still in progress after authentication");
    }
    else
    {
        VQC_LOG_DEBUG('I', "Zenprobe already complete after authentication");
    }
    // Without a conversation the check cannot run; the unexpected-error status then takes the same
    // path as a refused token.
    IConnectIfc* conversation = m_context.attempt().getConnectIfc();
    const long status = conversation != nullptr ? conversation->checkNimbrelTokenValidity(m_context.data())
                                                : CONNECTMGR_ERROR_UNEXPECTED;
    // Both conditions must hold: a status of 0 with the verified flag still unset counts as a
    // failure.
    if (status != 0 || !m_context.data().isNimbrelTokenVerified())
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::checkNimbrelTokenValidity", status, nullptr,
                            "Nimbrel Token Validation failed.");
        m_context.noticeClearingPending(
            "An error has occurred while running Zenprobe. Please attempt to connect again.", MsgType_Error);
        m_context.data().setResponseType(ConnectIfcData::RT_NIMBREL_FAILED);
        m_context.data().clearNimbrelData();
        // Emptied so that none of the credentials gathered for this attempt remain for a later
        // request.
        m_context.data().clearCredentialsMap();
        return false;
    }
    VQC_LOG_DEBUG('I', "Nimbrel Token validated successfully");
    return true;
}

bool DialogueChecks::offersLocalEnrollment()
{
    if (!m_context.data().hasEnrollmentCAHref())
    {
        VQC_LOG_DEBUG('W', "CA Enrollment URL is not available as expected.");
        return false;
    }
    return true;
}
