/*
 * Runs the token part of a login page by page. The ProcessPromptData overloads take a page in,
 * record its kind in m_pageType and may set m_bAutoSubmit; ProcessInputData reads that state to
 * turn the answer into what is sent, so a page must be processed before its answer. A page
 * answered without the user reaches ProcessInputData from inside ProcessPromptData. The main
 * page's input stays in m_cachedResponse for a retry or a next-passcode page. Whether it counts as
 * a PIN depends on m_authMode, the stored token type and the presence of token software.
 */
#include "Api/ConnectMgr/Sso/SDIMgr.h"

#include "Api/Config/PreferenceMgr.h"
#include "Api/ConnectMgr/IConnectMgrHost.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/SDI/CRSASecurIDSDI.h"
#include "Common/SDI/CSWSofTokenIfc.h"
#include "Common/i18n/MsgCatalog.h"
#include "StatusCodes.h"

// The page ids and authentication types are compared exactly with what the page carries, so their
// spelling and case are part of the protocol. They are built at run time, so static initialisers
// in other source files must not rely on them.
const std::string SDIMgr::sm_tstrMainPageID = "main";
const std::string SDIMgr::sm_tstrNextPasscodePageID = "next_passcode";
const std::string SDIMgr::sm_tstrNextTokencodePageID = "next_tokencode";
const std::string SDIMgr::sm_tstrSyspinPageID = "syspin";
const std::string SDIMgr::sm_tstrUserpinPageID = "userpin";
const std::string SDIMgr::sm_tstrPinPageID = "pin";
const std::string SDIMgr::sm_tstrSuccessPageID = "success";
const std::string SDIMgr::sm_tstrSDIAuthType = "sdi";
const std::string SDIMgr::sm_tstrSDIProxyAuthType = "sdi-via-proxy";
// Labels and messages are kept in English and pass through translated() before they are shown. The
// English text is the lookup key, so rewording one here also changes which catalogue entry is
// asked for.
const std::string SDIMgr::sm_strSDIPinLabel = "PIN:";
const std::string SDIMgr::sm_strSDINewPinLabel = "New PIN:";
const std::string SDIMgr::sm_strSDIVerifyPinLabel = "Verify PIN:";
const std::string SDIMgr::sm_strSDIPasscodeLabel = "Passcode:";
const std::string SDIMgr::sm_strSDITokencodeLabel = "Token code:";
const std::string SDIMgr::sm_strSDIPinPasscodeLabel = "PIN or Passcode:";
const std::string SDIMgr::sm_strSDIPasscodePinLabel = "Passcode or PIN:";
const std::string SDIMgr::sm_strSDIAwaitingInputMsg = "Awaiting user input.";

namespace
{
bool isTokenAuthType(const std::string& type)
{
    return type == SDIMgr::sm_tstrSDIAuthType || type == SDIMgr::sm_tstrSDIProxyAuthType;
}

// The default branch keeps the log's %s argument non-null even when the stored type is outside the
// three named values.
const char* tokenTypeText(SDITokenType type)
{
    switch (type)
    {
    case SDI_TOKEN_NONE:
        return "none";
    case SDI_TOKEN_HARDWARE:
        return "hardware";
    case SDI_TOKEN_SOFTWARE:
        return "software";
    default:
        return "undefined";
    }
}

const char* authModeText(SDIMgr::SDIAuthMode mode)
{
    switch (mode)
    {
    case SDIMgr::SDI_AUTH_MODE_HARDWARE:
        return "hardware";
    case SDIMgr::SDI_AUTH_MODE_SOFTWARE:
        return "software";
    case SDIMgr::SDI_AUTH_MODE_AUTOMATIC:
        return "automatic";
    default:
        return "undefined";
    }
}
} // namespace

// Each front reports failure through status, and one that fails is dropped, so a null pointer
// means the same as "software not available" in the availability tests. status is cleared between
// the two so that the first failure is not taken for the second. reset comes last and loads the
// stored token type.
SDIMgr::SDIMgr(IConnectMgrHost& clientIfc) : m_clientIfc(clientIfc)
{
    long status = 0;
    m_pRSASecurIDSDI = std::make_unique<CRSASecurIDSDI>(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CRSASecurIDSDI", status, nullptr, nullptr);
        m_pRSASecurIDSDI.reset();
    }
    status = 0;
    m_pSWSofTokenIfc = std::make_unique<CSWSofTokenIfc>(status);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CSWSofTokenIfc", status, nullptr, nullptr);
        m_pSWSofTokenIfc.reset();
    }
    reset(RESET_ALL);
}

// Takes ownership of the given front. A null front is valid: IsRSATokenSoftwareAvailable then
// returns false, and input passes through unchanged.
SDIMgr::SDIMgr(IConnectMgrHost& clientIfc, std::unique_ptr<CRSASecurIDSDI> rsaFront)
    : m_clientIfc(clientIfc), m_pRSASecurIDSDI(std::move(rsaFront))
{
    long status = 0;
    m_pSWSofTokenIfc = std::make_unique<CSWSofTokenIfc>(status);
    reset(RESET_ALL);
}

SDIMgr::~SDIMgr()
{
    // The cached response can be a PIN, so it is cleared through SecureString here, as in reset,
    // and not left to the plain string destructor.
    SecureString<std::string>::Reset(m_cachedResponse);
}

// A stored software type without the software that computes its codes goes
// back to the hardware type. Done on first use, when the preferences are read.
void SDIMgr::initialise()
{
    if (m_bInitialised)
    {
        return;
    }
    // Set before the preferences are read, so the body runs once per object even when that read
    // fails. reset does not clear this flag.
    m_bInitialised = true;
    std::shared_ptr<UserPreferences> preferences;
    if (getUserPreferences(preferences) != 0)
    {
        return;
    }
    if (preferences->getSDITokenType() == SDI_TOKEN_SOFTWARE && !IsRSATokenSoftwareAvailable())
    {
        VQC_LOG_DEBUG('I', "RSA Token software not available, resetting token type to default setting.");
        // The remembered and the stored type are changed together. chooseTokenType takes equal
        // values to mean that the first type is still being tried; changing just one would make
        // the next failure look like the end of the retry.
        m_initialTokenType = SDI_TOKEN_HARDWARE;
        setTokenType(*preferences, SDI_TOKEN_HARDWARE, __LINE__);
    }
}

std::string SDIMgr::translated(const std::string& english) const
{
    std::string text;
    MsgCatalog::getMessage(english.c_str(), text);
    return text;
}

void SDIMgr::setTokenType(UserPreferences& preferences, SDITokenType type, int line)
{
    preferences.setSDITokenType(type);
    LogTokenType(__func__, line, type);
}

// Returns 0 only with a non-null out: a read that reports success but yields nothing becomes
// PREFERENCEMGR_ERROR_NO_INSTANCE. Callers rely on this and dereference the pointer after checking
// the status alone.
long SDIMgr::getUserPreferences(std::shared_ptr<UserPreferences>& out)
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences.get() == nullptr)
    {
        m_clientIfc.notice("Unable to proceed. Unexpected error occurred.", MsgType_Error);
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    const long status = preferences->getParsedPreferenceFile(PreferenceScopeUser, out);
    if (status != 0 || out == nullptr)
    {
        m_clientIfc.notice("Unable to proceed. Unable to get preferences.", MsgType_Error);
        return status != 0 ? status : PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    return 0;
}

// Unlike getUserPreferences this shows the user nothing, because its caller can go on without the
// value: it logs a warning and picks a mode anyway.
long SDIMgr::getIntegrationPreference(std::string& value)
{
    CInstanceSmartPtr<PreferenceMgr> preferences;
    if (preferences.get() == nullptr)
    {
        return PREFERENCEMGR_ERROR_NO_INSTANCE;
    }
    return preferences->getPreferenceValue(RSASecurIDIntegration, value);
}

// Clears the state chosen by the bits in flags. RESET_ALL (255) covers all four groups;
// RESET_ALL_BUT_SW_SESSION is 255 - 8 = 247, which leaves just the last block out. m_authMode is
// not touched, as the next token main page sets it again.
void SDIMgr::reset(unsigned flags)
{
    if ((flags & RESET_TOKEN_STATE) != 0)
    {
        std::shared_ptr<UserPreferences> preferences;
        CInstanceSmartPtr<PreferenceMgr> manager;
        // The stored type is read quietly: a reset happens before every attempt.
        if (manager.get() != nullptr && manager->getParsedPreferenceFile(PreferenceScopeUser, preferences) == 0 &&
            preferences != nullptr)
        {
            // This becomes the type that the next dialogue starts from. When the preferences
            // cannot be read, the earlier value stays.
            m_initialTokenType = preferences->getSDITokenType();
        }
        m_bSessionActive = false;
        m_bAutoSubmit = false;
        m_bPastMainPage = false;
        m_pageType = SDI_PAGE_NONE;
    }
    if ((flags & RESET_CACHED_RESPONSE) != 0)
    {
        SecureString<std::string>::Reset(m_cachedResponse);
    }
    if ((flags & RESET_CACHED_USER_AND_GROUP) != 0)
    {
        m_cachedUsername.clear();
        m_cachedGroup.clear();
    }
    if ((flags & RESET_SW_SESSION) != 0)
    {
        m_bSWSessionActive = false;
    }
}

bool SDIMgr::IsRSATokenSoftwareAvailable() const
{
    return m_pRSASecurIDSDI != nullptr && m_pRSASecurIDSDI->IsTokenSoftwareAvailable();
}

bool SDIMgr::IsSWSofTokenSoftwareAvailable() const
{
    return m_pSWSofTokenIfc != nullptr && m_pSWSofTokenIfc->IsTokenSoftwareAvailable();
}

bool SDIMgr::isSWActive()
{
    // The SafeWord front is asked, but no SafeWord dialogue is ever run.
    static_cast<void>(IsSWSofTokenSoftwareAvailable());
    return false;
}

// The integration mode outranks the stored type: in hardware mode the result is false even if the
// stored type is software, and in software mode it is true whatever is stored. This tells only
// what is chosen, not whether codes can be computed; softwareTokenInUse adds that test.
bool SDIMgr::isRSASoftwareTokenType(UserPreferences& preferences) const
{
    return m_authMode == SDI_AUTH_MODE_SOFTWARE ||
           (m_authMode == SDI_AUTH_MODE_AUTOMATIC && preferences.getSDITokenType() == SDI_TOKEN_SOFTWARE);
}

bool SDIMgr::softwareTokenInUse(UserPreferences& preferences) const
{
    // Without the token software no passcode can be computed from a PIN: the
    // user is asked for the passcode itself, so a PIN is never sent as one.
    return IsRSATokenSoftwareAvailable() && isRSASoftwareTokenType(preferences);
}

void SDIMgr::LogTokenType(const char* function, int line, SDITokenType type) const
{
    VQC_LOG_DEBUG('I',
                  "Method invoked from:\n  Function %s\n  Line %d\nRSA Token Type is: \"%s\"\nRSA Authentication "
                  "mode is: \"%s\".",
                  function, line, tokenTypeText(type), authModeText(m_authMode));
}

// Follows a group choice before the page for it is built. A token group opens the dialogue on its
// main page, going back to the hardware type if the group differs from m_cachedGroup or no
// dialogue was running; any other group ends the dialogue. m_cachedGroup itself is set by the
// group overload of ProcessPromptData.
long SDIMgr::UpdateSDIState(const PromptEntry& groupEntry)
{
    initialise();
    std::shared_ptr<UserPreferences> preferences;
    if (const long status = getUserPreferences(preferences); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SDIMgr::getUserPreferences", status, nullptr, nullptr);
        return status;
    }
    const std::string& group = groupEntry.getValue();
    if (groupEntry.getGroupAttributes(group).m_tokenAuthentication)
    {
        if (!m_bSessionActive || group != m_cachedGroup)
        {
            VQC_LOG_DEBUG('I', "Group selection has been changed, resetting token type to default setting");
            m_initialTokenType = SDI_TOKEN_HARDWARE;
            setTokenType(*preferences, SDI_TOKEN_HARDWARE, __LINE__);
            // A new group starts over, so a failure on its main page may again trigger the
            // automatic retry.
            m_bPastMainPage = false;
        }
        m_bSessionActive = true;
        m_pageType = SDI_PAGE_MAIN;
        return 0;
    }
    preferences->setSDITokenType(SDI_TOKEN_NONE);
    // Tested before reset, which can overwrite m_initialTokenType. The line is logged only when
    // leaving a token type, not for each further choice of a group without tokens.
    if (m_initialTokenType != SDI_TOKEN_NONE)
    {
        VQC_LOG_DEBUG('I', "Group selection does not use RSA token authentication");
    }
    reset(m_bSWSessionActive ? RESET_ALL_BUT_SW_SESSION : RESET_ALL);
    return 0;
}

// Maps a group page onto the general overload: it is treated as the main page, with the token type
// only if the chosen group's attributes ask for token authentication. For other groups the general
// overload takes its non-token branch, whose reset also clears the group cached here.
long SDIMgr::ProcessPromptData(bool previousAnswerFailed, const PromptEntry& groupEntry,
                               const PromptEntry* usernameEntry, PromptEntry* passwordEntry, std::string& message,
                               const ConnectPromptInfo& hiddenEntries, const CAbortToken& abort)
{
    m_cachedGroup = groupEntry.getValue();
    const bool tokenGroup = groupEntry.getGroupAttributes(m_cachedGroup).m_tokenAuthentication;
    const long status =
        ProcessPromptData(previousAnswerFailed, sm_tstrMainPageID, tokenGroup ? sm_tstrSDIAuthType : std::string(),
                          usernameEntry, passwordEntry, message, hiddenEntries, abort);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SDIMgr::processPromptData", status, nullptr, nullptr);
    }
    return status;
}

// Sorts the page by id, updates the state and, if the page needs no user, runs ProcessInputData at
// once, so passwordEntry already holds the answer on return. A main page opens or ends a dialogue;
// the other ids count only while one is active, and without one they lead to a full reset.
long SDIMgr::ProcessPromptData(bool previousAnswerFailed, std::string pageId, std::string authType,
                               const PromptEntry* usernameEntry, PromptEntry* passwordEntry, std::string& message,
                               const ConnectPromptInfo& hiddenEntries, const CAbortToken& abort)
{
    initialise();
    // Each page decides anew whether it is answered automatically; a flag left from the page
    // before would submit this one without the user.
    m_bAutoSubmit = false;
    std::shared_ptr<UserPreferences> preferences;
    if (const long status = getUserPreferences(preferences); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SDIMgr::getUserPreferences", status, nullptr, nullptr);
        return status;
    }
    if (usernameEntry != nullptr)
    {
        // Kept for processMainPageInput, which compares it with the name sent in the answer. A
        // page without a username entry leaves the earlier name in place.
        m_cachedUsername = usernameEntry->getValue();
    }
    if (pageId == sm_tstrMainPageID)
    {
        if (isTokenAuthType(authType))
        {
            VQC_LOG_DEBUG('I', "Processing initial RSA token challenge received from secure gateway.");
            if (passwordEntry == nullptr)
            {
                return SDIMGR_ERROR_BAD_PARAMETER;
            }
            if (const long status = processMainPageDataForRSA(previousAnswerFailed, passwordEntry, message);
                status != 0)
            {
                VQC_LOG_RETURN_CODE('E', "SDIMgr::processMainPageDataForRSA", status, nullptr, nullptr);
                return status;
            }
        }
        else
        {
            preferences->setSDITokenType(SDI_TOKEN_NONE);
            reset(RESET_ALL);
            if (IsSWSofTokenSoftwareAvailable())
            {
                VQC_LOG_DEBUG('W', "Authentication is not token based (OTP).\n%s",
                              "SafeWord SofToken software is available, but SafeWord SofToken preference setting is "
                              "disabled.");
            }
            else
            {
                VQC_LOG_DEBUG('I', "Authentication is not token based (OTP).\n%s", "");
            }
        }
    }
    else if (m_bSessionActive)
    {
        // Reaching a later page shows that the main page's answer was taken further, so
        // chooseTokenType must no longer blame a failure on the wrong token type.
        m_bPastMainPage = true;
        const bool software = softwareTokenInUse(*preferences);
        if (pageId == sm_tstrNextPasscodePageID || pageId == sm_tstrNextTokencodePageID)
        {
            const bool passcode = pageId == sm_tstrNextPasscodePageID;
            VQC_LOG_DEBUG('I', passcode ? "Processing RSA Next Passcode challenge"
                                        : "Processing RSA Next Tokencode challenge");
            m_pageType = passcode ? SDI_PAGE_NEXT_PASSCODE : SDI_PAGE_NEXT_TOKENCODE;
            if (passwordEntry == nullptr)
            {
                return SDIMGR_ERROR_BAD_PARAMETER;
            }
            // With the software token the code comes from acquireCode, so the page needs no input.
            // Otherwise the user reads it from the token, and the label says whether a passcode or
            // a bare token code is wanted.
            if (software)
            {
                m_bAutoSubmit = true;
            }
            else
            {
                passwordEntry->setPromptLabel(translated(passcode ? sm_strSDIPasscodeLabel : sm_strSDITokencodeLabel));
            }
        }
        else if (pageId == sm_tstrSyspinPageID)
        {
            VQC_LOG_DEBUG('I', "Received RSA system assigned PIN");
            m_pageType = SDI_PAGE_SYSTEM_PIN;
            // The assigned PIN arrives in a hidden entry whose name equals the page id. It
            // replaces the cached PIN, so a following next-passcode page computes from the new
            // one. If several entries match, the last one counts.
            if (software)
            {
                for (const PromptEntry* hidden : hiddenEntries.getListPromptEntry())
                {
                    if (hidden != nullptr && hidden->getPromptName() == sm_tstrSyspinPageID)
                    {
                        m_cachedResponse = hidden->getTrueValue();
                    }
                }
            }
            // The message shows the assigned PIN: it is never logged.
            m_clientIfc.sensitiveNotice(message, MsgType_Alert);
            // There is nothing to type on this page. ProcessInputData has no case for it and
            // changes no entry, so a null passwordEntry is fine here.
            m_bAutoSubmit = true;
        }
        else if (pageId == sm_tstrUserpinPageID)
        {
            VQC_LOG_DEBUG('I', "RSA Request for user to create PIN");
            m_pageType = SDI_PAGE_USER_PIN;
        }
        else if (pageId == sm_tstrPinPageID)
        {
            VQC_LOG_DEBUG('I', "RSA Request for user to choose to create PIN or be assigned PIN");
            m_pageType = SDI_PAGE_PIN_CHOICE;
        }
        else
        {
            if (pageId != sm_tstrSuccessPageID)
            {
                VQC_LOG_DEBUG('W',
                              "Unknown RSA token authentication page ID \"%s\". Secure gateway is probably not "
                              "properly configured for RSA token support via RADIUS.",
                              pageId.c_str());
            }
            m_pageType = SDI_PAGE_NONE;
        }
    }
    else
    {
        preferences->setSDITokenType(SDI_TOKEN_NONE);
        reset(RESET_ALL);
    }
    // Runs after m_pageType is set, because ProcessInputData picks its action from it. No username
    // is passed, so an automatic answer cannot be mistaken for a change of user.
    if (m_bAutoSubmit)
    {
        VQC_LOG_DEBUG('I', "Processing RSA response automatically without user input");
        if (const long status = ProcessInputData(passwordEntry, nullptr, nullptr, abort); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "SDIMgr::processInputData", status, nullptr, nullptr);
            return status;
        }
    }
    return 0;
}

// Prepares a token main page: reads the mode, settles the token type, then chooses label and
// message. The type must be settled before the label, as the label tells the user what the input
// will be taken for.
long SDIMgr::processMainPageDataForRSA(bool previousAnswerFailed, PromptEntry* passwordEntry, std::string& message)
{
    std::string mode;
    // A failed read is not fatal. Any text other than the two names below selects automatic mode.
    if (const long status = getIntegrationPreference(mode); status != 0)
    {
        VQC_LOG_RETURN_CODE('W', "PreferenceMgr::getPreferenceValue", status, nullptr, nullptr);
    }
    m_authMode = mode == "HardwareToken"   ? SDI_AUTH_MODE_HARDWARE
                 : mode == "SoftwareToken" ? SDI_AUTH_MODE_SOFTWARE
                                           : SDI_AUTH_MODE_AUTOMATIC;
    m_bSessionActive = true;
    m_pageType = SDI_PAGE_MAIN;
    std::shared_ptr<UserPreferences> preferences;
    if (const long status = getUserPreferences(preferences); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SDIMgr::getUserPreferences", status, nullptr, nullptr);
        return status;
    }
    // SDI_TOKEN_NONE is left behind by pages and groups without tokens. Both values become
    // hardware, so they start out equal and chooseTokenType sees a first attempt.
    if (m_initialTokenType == SDI_TOKEN_NONE || preferences->getSDITokenType() == SDI_TOKEN_NONE)
    {
        m_initialTokenType = SDI_TOKEN_HARDWARE;
        preferences->setSDITokenType(SDI_TOKEN_HARDWARE);
        m_bPastMainPage = false;
    }
    const bool available = IsRSATokenSoftwareAvailable();
    // Without token software the type is not switched and no automatic retry starts, since the
    // second reading of the input, as a PIN, could not be carried out.
    if (available)
    {
        if (const long status = chooseTokenType(previousAnswerFailed, *preferences); status != 0)
        {
            return status;
        }
    }
    else
    {
        VQC_LOG_DEBUG('I', "RSA Token software not available");
    }
    LogTokenType(__func__, __LINE__, preferences->getSDITokenType());
    // Fixed modes name one kind of input; automatic mode with software present names both, the
    // likelier first. Examples: hardware mode gives "Passcode:", automatic with stored hardware
    // "Passcode or PIN:", automatic with stored software "PIN or Passcode:". Software mode without
    // the software gives "Passcode:".
    std::string label = softwareTokenInUse(*preferences) ? sm_strSDIPinLabel : sm_strSDIPasscodeLabel;
    if (available && m_authMode == SDI_AUTH_MODE_AUTOMATIC)
    {
        label = preferences->getSDITokenType() == SDI_TOKEN_SOFTWARE ? sm_strSDIPinPasscodeLabel
                                                                     : sm_strSDIPasscodePinLabel;
    }
    passwordEntry->setPromptLabel(translated(label));
    // After a failure the caller's message is kept, so the user still sees why the page has come
    // back.
    if (!previousAnswerFailed)
    {
        message = translated(sm_strSDIAwaitingInputMsg);
    }
    return 0;
}

// Example in automatic mode, with hardware both remembered and stored: the user types 1234 and it
// is sent as a passcode. It fails, the types are equal, so the stored type becomes software and
// m_bAutoSubmit has 1234 reused as a PIN. If that fails too, the types differ, the stored type
// returns to hardware and the user is asked again. If it succeeds, software stays stored. Fixed
// modes ignore the failure and write their own type each time.
long SDIMgr::chooseTokenType(bool previousAnswerFailed, UserPreferences& preferences)
{
    // Once a later page was reached, a failure falls to the next branch: the stored type stays and
    // the user answers again.
    if (m_authMode == SDI_AUTH_MODE_AUTOMATIC && previousAnswerFailed && !m_bPastMainPage)
    {
        const SDITokenType stored = preferences.getSDITokenType();
        if (stored == m_initialTokenType)
        {
            m_bAutoSubmit = true;
            VQC_LOG_DEBUG('I', "Initial RSA token type authentication attempt failed. Commencing automatic "
                               "attempt at treating user input as the other RSA token type.");
            if (stored == SDI_TOKEN_HARDWARE)
            {
                preferences.setSDITokenType(SDI_TOKEN_SOFTWARE);
            }
            else if (stored == SDI_TOKEN_SOFTWARE)
            {
                preferences.setSDITokenType(SDI_TOKEN_HARDWARE);
            }
            else
            {
                return SDIMGR_ERROR_UNEXPECTED;
            }
        }
        else
        {
            VQC_LOG_DEBUG('I', "Automatic attempts of both RSA token types have failed. Reverting to the "
                               "initial RSA token type.");
            preferences.setSDITokenType(m_initialTokenType);
        }
    }
    else if (m_authMode == SDI_AUTH_MODE_AUTOMATIC)
    {
        VQC_LOG_DEBUG('I', "Commencing initial RSA token type authentication attempt for automatic mode.");
    }
    else
    {
        preferences.setSDITokenType(m_authMode == SDI_AUTH_MODE_SOFTWARE ? SDI_TOKEN_SOFTWARE : SDI_TOKEN_HARDWARE);
    }
    return 0;
}

// Changes the entries in place according to m_pageType. Without an active dialogue, or without
// token software, it returns before touching them, so the user's input goes out as typed. Failures
// clear m_bAutoSubmit, so that a page without a valid answer is not sent by itself.
long SDIMgr::ProcessInputData(PromptEntry* passwordEntry, const PromptEntry* pinEntry, const PromptEntry* usernameEntry,
                              const CAbortToken& abort)
{
    initialise();
    std::shared_ptr<UserPreferences> preferences;
    if (const long status = getUserPreferences(preferences); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "SDIMgr::getUserPreferences", status, nullptr, nullptr);
        return status;
    }
    if (!m_bSessionActive)
    {
        preferences->setSDITokenType(SDI_TOKEN_NONE);
        if (m_bSWSessionActive)
        {
            m_bAutoSubmit = false;
            return SDIMGR_ERROR_UNEXPECTED;
        }
        reset(RESET_ALL);
        return 0;
    }
    // Nothing is cached on this path: the cached input serves only the retry as the other type and
    // the computing of codes, and both need the software.
    if (!IsRSATokenSoftwareAvailable())
    {
        return 0;
    }
    const bool software = softwareTokenInUse(*preferences);
    long result = 0;
    switch (m_pageType)
    {
    case SDI_PAGE_MAIN:
        result = passwordEntry == nullptr ? SDIMGR_ERROR_BAD_PARAMETER
                                          : processMainPageInput(*passwordEntry, usernameEntry, *preferences, abort);
        break;
    case SDI_PAGE_NEXT_PASSCODE:
    case SDI_PAGE_NEXT_TOKENCODE:
        if (passwordEntry == nullptr)
        {
            result = SDIMGR_ERROR_BAD_PARAMETER;
            break;
        }
        // For a hardware token the user has typed the next code, and the entry is left as it is.
        if (software)
        {
            const bool passcode = m_pageType == SDI_PAGE_NEXT_PASSCODE;
            VQC_LOG_DEBUG('I', passcode ? "Acquiring next RSA software token passcode"
                                        : "Acquiring next RSA software token tokencode");
            m_clientIfc.notice(passcode ? "Acquiring next passcode. Please wait."
                                        : "Acquiring next token code. Please wait.",
                               MsgType_Info);
            result = acquireCode(*passwordEntry, abort);
        }
        break;
    case SDI_PAGE_USER_PIN:
        if (pinEntry == nullptr)
        {
            result = SDIMGR_ERROR_BAD_PARAMETER;
            break;
        }
        // The new PIN replaces the old one in the cache, so that a next-passcode page that follows
        // computes with it.
        m_cachedResponse = pinEntry->getTrueValue();
        break;
    default:
        break;
    }
    if (result != 0)
    {
        m_bAutoSubmit = false;
    }
    return result;
}

// Leaves either the raw input or a computed passcode in passwordEntry. On an automatic retry the
// raw input comes from the cache: retried as hardware it is sent unchanged, retried as software it
// serves as the PIN.
long SDIMgr::processMainPageInput(PromptEntry& passwordEntry, const PromptEntry* usernameEntry,
                                  UserPreferences& preferences, const CAbortToken& abort)
{
    if (m_bAutoSubmit)
    {
        VQC_LOG_DEBUG('I', "Populating password response value with cached value for automatic response.");
        static_cast<void>(passwordEntry.setValue(m_cachedResponse));
    }
    else
    {
        // The stored type was learnt for the earlier user, so another name starts again from
        // hardware. In software mode this does not matter, because the mode decides before the
        // stored type does.
        if (usernameEntry != nullptr && usernameEntry->getValue() != m_cachedUsername)
        {
            VQC_LOG_DEBUG('I', "Username has been changed, resetting token type to default setting");
            m_initialTokenType = SDI_TOKEN_HARDWARE;
            setTokenType(preferences, SDI_TOKEN_HARDWARE, __LINE__);
            m_bPastMainPage = false;
        }
        // Must be taken before acquireCode overwrites the entry with the passcode; otherwise a
        // retry would send a used code in place of what the user typed.
        m_cachedResponse = passwordEntry.getTrueValue();
    }
    if (!softwareTokenInUse(preferences))
    {
        return 0;
    }
    VQC_LOG_DEBUG('I', "Acquiring RSA software token passcode");
    m_clientIfc.notice("Acquiring passcode. Please wait.", MsgType_Info);
    return acquireCode(passwordEntry, abort);
}

// The code of the current page computed from the cached PIN into the password
// entry; its wait ends once abort is aborted.
long SDIMgr::acquireCode(PromptEntry& passwordEntry, const CAbortToken& abort)
{
    // Callers must have checked softwareTokenInUse first: it guarantees the RSA front that is
    // dereferenced below without a test. failed stays null exactly when every step has succeeded,
    // and otherwise names the call for the log.
    SecureString<std::string> code;
    long status = 0;
    const char* failed = nullptr;
    const char* failureText = nullptr;
    if (m_pageType == SDI_PAGE_MAIN)
    {
        failureText = "Passcode failure.  Please try again in 60 seconds.";
        if (status = m_pRSASecurIDSDI->GenerateCodes(m_cachedResponse, false, abort); status != 0)
        {
            failed = "CRSASecurIDSDI::GenerateCodes";
        }
        else if (status = m_pRSASecurIDSDI->GetCode(true, code); status != 0)
        {
            failed = "CRSASecurIDSDI::GetCode(passcode)";
        }
    }
    else if (m_pageType == SDI_PAGE_NEXT_PASSCODE)
    {
        // A next passcode needs the codes generated again from the cached PIN before the next one
        // is fetched. If generating fails, GetNextCode is not called, and status keeps the first
        // error.
        failureText = "Next passcode failure.  Please try again in 60 seconds.";
        if (status = m_pRSASecurIDSDI->GenerateCodes(m_cachedResponse, true, abort); status != 0)
        {
            failed = "CRSASecurIDSDI::GenerateCodes";
        }
        else if (status = m_pRSASecurIDSDI->GetNextCode(true, code, abort); status != 0)
        {
            failed = "CRSASecurIDSDI::GetNextCode(passcode)";
        }
    }
    else
    {
        // A token code does not include the PIN, so m_cachedResponse is not used and the next code
        // is asked for directly.
        failureText = "Next token code failure.  Please try again in 60 seconds.";
        if (status = m_pRSASecurIDSDI->GetNextCode(false, code, abort); status != 0)
        {
            failed = "CRSASecurIDSDI::GetNextCode(tokencode)";
        }
    }
    // Both conditions are needed: a cancel that arrives after the code was obtained does not
    // discard it, and a failure without a cancel must still be shown. The status is returned
    // either way, so the caller does not go on with an unfilled entry.
    if (failed != nullptr && abort.isAborted())
    {
        // The request was cancelled as the token manager waited: nothing of it
        // reaches the user.
        VQC_LOG_DEBUG('I', "The connect request was cancelled while its code was computed.");
        return status;
    }
    if (failed != nullptr)
    {
        m_clientIfc.notice(failureText, MsgType_Error);
        VQC_LOG_RETURN_CODE('E', failed, status, nullptr, nullptr);
        return status;
    }
    m_clientIfc.notice("Validating credentials.", MsgType_Info);
    // The entry is written only on success. After a failure it still holds what it held before,
    // and the PIN remains in m_cachedResponse.
    static_cast<void>(passwordEntry.setValue(code));
    return 0;
}
