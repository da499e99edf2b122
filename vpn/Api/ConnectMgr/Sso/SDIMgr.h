#pragma once

#include <memory>
#include <string>

#include "Api/Config/UserPreferences.h"

class CAbortToken;
class ConnectPromptInfo;
class CRSASecurIDSDI;
class CSWSofTokenIfc;
class IConnectMgrHost;
class PromptEntry;

// The token manager of the connection manager: one per manager. For every page
// of a token group's dialogue that the prompt rules build (the main page asking
// for the passcode, the next-passcode and next-tokencode pages, the PIN pages) it
// recognises the page, labels the password entry ("PIN:", "Passcode:", ...),
// sets the message and decides whether the page is answered without the user;
// for every answer it turns the user's input into what is sent. It remembers in
// the user preferences which token type (hardware or software) the input is
// taken for, and in automatic mode retries a failed first attempt once as the
// other type. Passcodes are computed from a PIN only when token software is
// present (the RSA front reports it); without it the front stays inert and the
// user's input is sent as a passcode. The software token's waits for a fresh or
// next code sleep through the abort token of the request whose page it handles
// (abort, handed with each page and answer): the request's cancel wakes them and
// ends them at once.
//
// Runs on the thread of the request whose pages it handles.
class SDIMgr
{
public:
    enum SDIAuthMode : int
    {
        SDI_AUTH_MODE_HARDWARE = 0,
        SDI_AUTH_MODE_SOFTWARE = 1,
        SDI_AUTH_MODE_AUTOMATIC = 2,
    };
    enum SDIPageType : int
    {
        SDI_PAGE_NONE = 0,
        SDI_PAGE_MAIN = 1,
        SDI_PAGE_NEXT_PASSCODE = 2,
        SDI_PAGE_NEXT_TOKENCODE = 3,
        SDI_PAGE_SYSTEM_PIN = 4,
        SDI_PAGE_USER_PIN = 5,
        SDI_PAGE_PIN_CHOICE = 6,
    };
    // Bits of reset: token state, cached input, cached user and group, SafeWord flag.
    enum ResetFlags : unsigned
    {
        RESET_TOKEN_STATE = 1,
        RESET_CACHED_RESPONSE = 2,
        RESET_CACHED_USER_AND_GROUP = 4,
        RESET_SW_SESSION = 8,
        RESET_ALL = 255,
        RESET_ALL_BUT_SW_SESSION = 247,
    };

    static const std::string sm_tstrMainPageID;
    static const std::string sm_tstrNextPasscodePageID;
    static const std::string sm_tstrNextTokencodePageID;
    static const std::string sm_tstrSyspinPageID;
    static const std::string sm_tstrUserpinPageID;
    static const std::string sm_tstrPinPageID;
    static const std::string sm_tstrSuccessPageID;
    static const std::string sm_tstrSDIAuthType;
    static const std::string sm_tstrSDIProxyAuthType;
    static const std::string sm_strSDIPinLabel;
    static const std::string sm_strSDINewPinLabel;
    static const std::string sm_strSDIVerifyPinLabel;
    static const std::string sm_strSDIPasscodeLabel;
    static const std::string sm_strSDITokencodeLabel;
    static const std::string sm_strSDIPinPasscodeLabel;
    static const std::string sm_strSDIPasscodePinLabel;
    static const std::string sm_strSDIAwaitingInputMsg;

    // Makes both token fronts (one that cannot be made is logged and left out).
    explicit SDIMgr(IConnectMgrHost& clientIfc);
    virtual ~SDIMgr();
    SDIMgr(const SDIMgr&) = delete;
    SDIMgr& operator=(const SDIMgr&) = delete;

    // A page with a group list: the chosen group is the page's token group or not.
    // abort is the token of the page's request (as for every page and answer).
    [[nodiscard]] long ProcessPromptData(bool previousAnswerFailed, const PromptEntry& groupEntry,
                                         const PromptEntry* usernameEntry, PromptEntry* passwordEntry,
                                         std::string& message, const ConnectPromptInfo& hiddenEntries,
                                         const CAbortToken& abort);
    // A page by its id and authentication type (the "type" of its "auth" element);
    // a page answered without the user waits for its code through abort.
    // SDIMGR_ERROR_BAD_PARAMETER when a page that needs it has no password entry.
    [[nodiscard]] long ProcessPromptData(bool previousAnswerFailed, std::string pageId, std::string authType,
                                         const PromptEntry* usernameEntry, PromptEntry* passwordEntry,
                                         std::string& message, const ConnectPromptInfo& hiddenEntries,
                                         const CAbortToken& abort);
    // The group the user chose.
    [[nodiscard]] long UpdateSDIState(const PromptEntry& groupEntry);
    // The user's input of the current page: kept for an automatic retry, and
    // turned into the passcode when the software token is in use (the wait for
    // the code ends once abort, the token of the answer's request, is aborted).
    [[nodiscard]] long ProcessInputData(PromptEntry* passwordEntry, const PromptEntry* pinEntry,
                                        const PromptEntry* usernameEntry, const CAbortToken& abort);
    void reset(unsigned flags);

    bool IsRSATokenSoftwareAvailable() const;
    bool IsSWSofTokenSoftwareAvailable() const;
    bool isSWActive();
    bool isSWEnabled() const { return false; }
    // The software token is chosen: mode software, or automatic with the stored type software.
    bool isRSASoftwareTokenType(UserPreferences& preferences) const;
    // The current page is answered without the user.
    bool isAutoSubmit() const { return m_bAutoSubmit; }
    void clearAutoSubmit() { m_bAutoSubmit = false; }
    // A token dialogue is in progress.
    bool isSessionActive() const { return m_bSessionActive; }
    SDIPageType getPageType() const { return m_pageType; }
    void LogTokenType(const char* function, int line, SDITokenType type) const;

protected:
    // A token manager with the given RSA front (none: no front).
    SDIMgr(IConnectMgrHost& clientIfc, std::unique_ptr<CRSASecurIDSDI> rsaFront);
    // The parsed user preference file; a failure is shown to the user.
    [[nodiscard]] virtual long getUserPreferences(std::shared_ptr<UserPreferences>& out);
    // The RSASecurIDIntegration preference's text; its status.
    [[nodiscard]] virtual long getIntegrationPreference(std::string& value);

private:
    // With the token software available: the token type of this main page by the
    // integration mode, switched once to the other type after a failed automatic
    // answer; SDIMGR_ERROR_UNEXPECTED for a stored type that is neither.
    [[nodiscard]] long chooseTokenType(bool previousAnswerFailed, UserPreferences& preferences);
    // The answer to the token's main page: the cached answer of an automatic
    // response, or the user's, and the software token's passcode when it is used.
    [[nodiscard]] long processMainPageInput(PromptEntry& passwordEntry, const PromptEntry* usernameEntry,
                                            UserPreferences& preferences, const CAbortToken& abort);
    void initialise();
    // The software token is chosen and the software that computes its codes is there.
    bool softwareTokenInUse(UserPreferences& preferences) const;
    [[nodiscard]] long processMainPageDataForRSA(bool previousAnswerFailed, PromptEntry* passwordEntry,
                                                 std::string& message);
    [[nodiscard]] long acquireCode(PromptEntry& passwordEntry, const CAbortToken& abort);
    void setTokenType(UserPreferences& preferences, SDITokenType type, int line);
    std::string translated(const std::string& english) const;

    IConnectMgrHost& m_clientIfc;
    SDIAuthMode m_authMode = SDI_AUTH_MODE_AUTOMATIC;
    std::unique_ptr<CRSASecurIDSDI> m_pRSASecurIDSDI;
    std::unique_ptr<CSWSofTokenIfc> m_pSWSofTokenIfc;
    SDITokenType m_initialTokenType = SDI_TOKEN_HARDWARE;
    bool m_bSessionActive = false;
    bool m_bSWSessionActive = false;
    bool m_bAutoSubmit = false;
    bool m_bPastMainPage = false;
    std::string m_cachedResponse;
    SDIPageType m_pageType = SDI_PAGE_NONE;
    std::string m_cachedUsername;
    std::string m_cachedGroup;
    bool m_bInitialised = false;
};
