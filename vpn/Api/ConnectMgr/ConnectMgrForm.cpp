/*
 * Turns the flat element list of a gateway form into the entries the user answers, and stores what
 * else the form carries in the connection data. The elements are walked once, in order, and share
 * one FormState, so what an earlier element sets (page id, flags, an open list) decides how later
 * ones are read. A select and its options are gathered until another element or the end of the
 * form closes them; radio inputs are gathered in the same fields. A rule that returns false ends
 * the walk and rejects the form. Preferences, the authentication error and the token page are
 * handled after the walk, on the complete prompt.
 */
#include <cstdlib>
#include <map>

#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/ConnectMgr.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/Gateway/xml/XmlIfcMgr.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/KLUserAgent.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Foundation/Xml/NVAttributes.h"
#include "Common/Foundation/Xml/XmlElement.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

// The prompt set of a gateway form: the rules from the flat element list of the
// form to the entries the user answers, and what else the form tells the attempt.

namespace
{
// The pages whose messages are shown as an "Authentication Message" banner.
bool isTokenPage(const std::string& pageId)
{
    return pageId == DialogueTags::ChallengeTag || pageId == DialogueTags::Pin || pageId == DialogueTags::PswdNewTag ||
           pageId == DialogueTags::NextPasscodeTag || pageId == DialogueTags::NextTokenCodeTag ||
           pageId == DialogueTags::UserPinTag;
}

bool hasVisibleText(const std::string& text)
{
    // Backspace counts as blank along with the usual white space, so a message made of nothing
    // else is not shown.
    return text.find_first_not_of(" \t\n\b\r") != std::string::npos;
}

std::string translated(const char* english)
{
    std::string text;
    MsgCatalog::getMessage(english, text);
    return text;
}

bool isTokenAuthType(const std::string& type)
{
    return type == "sdi" || type == "sdi-via-proxy";
}

// Text that does not parse as a URL gives an empty host, which the caller leaves out.
std::string hostOf(const std::string& text)
{
    URL url;
    return url.setURL(text) == 0 ? url.getHost() : "";
}
} // namespace

// The working state of one form.
struct ConnectMgr::FormState
{
    std::string pageId;
    std::string pageType;
    // Also serves as the mark of a list not yet turned into an entry: setPromptAttributes closes
    // what is pending at the end of the form if this is not empty.
    std::string selected;
    std::string groupName;
    std::string groupLabel;
    // Maps the text shown for a choice to the value that stands for it.
    std::map<std::string, std::string> options;
    std::map<std::string, PromptEntryBase::GroupAttributes> groupAttributes;
    // True from a select up to the first element that is not an option. Radio inputs leave it
    // false, and closeGroupList tells the two kinds of list apart by it.
    bool inGroupList = false;
    bool success = false;
    bool systemPin = false;
    bool passwordExpiring = false;
    bool certEnroll = false;
    // Stays "-1" when the error element has no id, although the prompt itself then gets the code
    // 42.
    std::string errorId = "-1";
    std::string errorText;
    std::string errorUrl;
    bool tokenError = false;
    std::shared_ptr<UserPreferences> preferences;
};

// The prompt, the hidden entries, the banner text and the enrollment link are cleared first, so
// nothing of the previous form is mixed with this one. If a rule rejects the form, the method
// returns at once and the steps after the loop do not run; what the rules stored in the connection
// data up to then stays there.
bool ConnectMgr::setPromptAttributes(XmlIfcMgr& flat, ConnectPromptInfo& prompt)
{
    prompt.reset();
    prompt.setSubmitButtonName(translated("Connect"));
    m_hiddenPrompt.reset();
    m_bannerText.clear();
    m_connectIfcData.setEnrollmentCAHref("");
    m_connectIfcData.setUseEnrollmentCA(false);

    FormState state;
    state.preferences = getUserPreferences();
    for (const std::unique_ptr<XmlElement>& element : flat.getElementList())
    {
        if (!applyFormRules(*element, state, prompt))
        {
            return false;
        }
    }
    // A list that ends the form has no later element to close it, and radio choices are not closed
    // during the walk at all; both become an entry here.
    if (!state.selected.empty())
    {
        closeGroupList(state, prompt);
    }
    // The page of a system-assigned PIN shows the PIN in its message.
    prompt.setMessageSensitive(state.systemPin);
    if (state.preferences != nullptr)
    {
        getAutomaticPreferences(*state.preferences, prompt);
    }
    // Read after the preferences have been applied to the prompt, so the tunnel group follows the
    // value the entry has by then. Under aggregate authentication this step is left out.
    if (PromptEntry* group = prompt.getPromptEntry(PromptEntry::GroupList); group != nullptr && !isAggAuthEnabled())
    {
        static_cast<void>(prompt.setTunnelGroup(group->getValue()));
    }
    if (prompt.hasAuthenticationError())
    {
        processAuthError(state.errorId, state.errorText, state.errorUrl, state.tokenError, prompt);
    }
    m_tokenPages.processTokenPage(state.tokenError, state.pageId, state.pageType, prompt);
    return prompt.valid();
}

// The lettered rules are not exclusive, and one element can pass through several. On a success
// page, for example, a banner with text both adds a banner entry under A and fills m_bannerText
// under C. A return value of false rejects the whole form, while true means go on, also for an
// element that no rule knows.
bool ConnectMgr::applyFormRules(XmlElement& element, FormState& state, ConnectPromptInfo& prompt)
{
    const std::string name = element.getElementName();
    NVAttributes& attributes = *element.getElementAttributes();
    std::string value;

    // A. Banners.
    if (name == "banner" && !element.getElementValue().empty())
    {
        const std::string text = translateElement(&element);
        if (state.systemPin)
        {
            prompt.setMessage(text);
        }
        else
        {
            // The label depends on the flags gathered so far, so the auth element must come before
            // the banner. A banner that precedes it is labelled "Connection Banner" whatever the
            // page is.
            const char* label = state.passwordExpiring ? "Change Password"
                                : state.certEnroll     ? "Certificate Enrollment"
                                                       : "Connection Banner";
            prompt.addPromptEntry(new PromptEntry(PromptEntry::Banner, translated(label), Prompt_Banner, text, {}));
        }
    }
    // B. Posture values of the older dialect, the page, the Continue button and the form.
    if (name == NimbrelTag)
    {
        // Once the token is verified, the event has fired or the API is in use, the values of the
        // form must not replace the token and ticket already held.
        if (!m_connectIfcData.isNimbrelTokenVerified() && !m_connectIfcData.hasNimbrelEventFired() &&
            !m_connectIfcData.getUseNimbrelApi())
        {
            if (attributes.hasAttribute(TokenTag))
            {
                m_connectIfcData.setNimbrelToken(getAttribute(attributes, &element, value, TokenTag));
            }
            if (attributes.hasAttribute(TicketTag))
            {
                m_connectIfcData.setNimbrelTicket(getAttribute(attributes, &element, value, TicketTag));
            }
        }
    }
    else if (name == NimbrelLinuxTag)
    {
        if (!m_connectIfcData.isNimbrelTokenVerified())
        {
            if (attributes.hasAttribute(StubUrlTag))
            {
                m_connectIfcData.setNimbrelStubUrl(getAttribute(attributes, &element, value, StubUrlTag));
            }
            if (attributes.hasAttribute(StartUrlTag))
            {
                m_connectIfcData.setNimbrelResultUrl(getAttribute(attributes, &element, value, StartUrlTag));
            }
        }
    }
    else if (name == AuthTag)
    {
        if (attributes.hasAttribute(IdTag))
        {
            state.pageId = getAttribute(attributes, &element, value, IdTag);
            // The flags stay set once a page id has raised them, while pageId follows the latest
            // auth element. After the ids SuccessTag and then PswdExpTag, pageId holds the second
            // one, but success and passwordExpiring are both true.
            state.success = state.success || state.pageId == SuccessTag;
            state.systemPin = state.systemPin || state.pageId == SyspinTag;
            state.passwordExpiring = state.passwordExpiring || state.pageId == PswdExpTag;
            state.certEnroll = state.certEnroll || state.pageId == CertEnrollTag;
        }
        if (attributes.hasAttribute(TypeTag))
        {
            state.pageType = getAttribute(attributes, &element, value, TypeTag);
        }
    }
    else if (name == InputTag && attributes.getAttributeValue(TypeTag) == SubmitTag &&
             attributes.getAttributeValue(NameTag) == ContinueTag)
    {
        prompt.setSubmitButtonName(translated("Continue"));
    }
    else if (name == FormTag)
    {
        if (attributes.hasAttribute(ActionTag))
        {
            m_connectIfcData.setLocation(getAttribute(attributes, &element, value, ActionTag));
        }
        if (attributes.hasAttribute(MethodTag))
        {
            const std::string method = getAttribute(attributes, &element, value, MethodTag);
            // Another method than these two rejects the form. An action attribute of the same
            // element has already been stored as the location by then.
            if (method != GetTag && method != PostTag)
            {
                VQC_LOG_DEBUG('E', "Invalid method received.");
                return false;
            }
            static_cast<void>(
                m_connectIfcData.setOpcode(method == GetTag ? ConnectIfcData::OP_GET : ConnectIfcData::OP_POST));
        }
    }
    // C. The banner shown after a successful logon.
    if (state.success && name == "banner")
    {
        // An empty banner does not wipe a text kept earlier; of several banners with text the last
        // one stays.
        if (std::string text = translateElement(&element); !text.empty())
        {
            m_bannerText = text;
        }
    }
    applyEnrollmentAndSsoRules(element, name, prompt);
    // O. Messages and the authentication error.
    if ((name == ErrorTag || name == MessageTag) && !prompt.hasAuthenticationError())
    {
        applyMessageRule(element, name, state, prompt);
    }
    // P. Group lists.
    if (!state.inGroupList && name == SelectTag)
    {
        if (!state.selected.empty())
        {
            VQC_LOG_DEBUG('W', "Multiple selection object (i.e. combox) not currently supported.");
        }
        state.groupName = getNameAttribute(attributes, &element, value);
        state.groupLabel = getLabelAttribute(attributes, &element, value);
        state.inGroupList = true;
        // The user could not tell what an unlabelled list asks for, so the form is rejected.
        if (state.groupLabel.empty())
        {
            VQC_LOG_DEBUG('E', "Empty or invalid label received.");
            return false;
        }
        // Returning here keeps the list open. Without it the select itself would reach the closing
        // step below and end the list before its first option.
        return true;
    }
    if (state.inGroupList && name == OptionTag)
    {
        addGroupOption(element, state);
        return true;
    }
    // The first element that is not an option ends the list and then goes on to the input rule.
    // With select, option, option, input, the input first turns the two options into an entry and
    // then adds its own.
    if (state.inGroupList)
    {
        closeGroupList(state, prompt);
    }
    // Q. Inputs.
    if (!state.inGroupList && attributes.hasAttribute(TypeTag))
    {
        return applyInputRule(element, state, prompt);
    }
    return true;
}

// Stores the enrollment link and the single sign-on values in the connection data. Since
// applyInputRule copies the single sign-on values into its entry, these elements must come before
// the input that needs them.
void ConnectMgr::applyEnrollmentAndSsoRules(XmlElement& element, const std::string& name, ConnectPromptInfo& prompt)
{
    NVAttributes& attributes = *element.getElementAttributes();
    const std::string text = element.getElementValue();
    std::string value;
    if (name == CaTag)
    {
        if (!attributes.hasAttribute(StatusTag) || !attributes.hasAttribute(HrefTag))
        {
            VQC_LOG_DEBUG('W', "Secure Gateway Local CA missing status or href tags");
        }
        IConnectIfc* conversation = m_attempt.conversation();
        // The enrollment choice is offered if the status says enabled and the conversation does
        // not forbid HTTP. Having no conversation yet counts as not forbidden. The warning above
        // does not end the rule by itself.
        if (getAttribute(attributes, &element, value, StatusTag) == EnabledTag &&
            (conversation == nullptr || !conversation->isHttpNotAllowed()))
        {
            VQC_LOG_DEBUG('I', "The certificate authority is enabled on the secure gateway.");
            prompt.setHasEnrollmentCA(true);
            m_connectIfcData.setEnrollmentCAHref(getAttribute(attributes, &element, value, HrefTag));
        }
        else
        {
            VQC_LOG_DEBUG('I', "The certificate authority is disabled on the secure gateway.");
        }
    }
    else if (name == SsoLoginTag)
    {
        m_connectIfcData.setSsoLoginUrl(text);
        prompt.setConnectPromptType(ConnectPromptType_SsoExternalBrowser);
    }
    else if (name == SsoLogoutTag || name == SsoV2LogoutTag)
    {
        m_connectIfcData.setSsoLogoutUrl(text);
    }
    else if (name == SsoHashAlgorithmTag)
    {
        eHashAlg algorithm = HASH_ALG_NONE;
        // The algorithm is raised but not lowered: a known one replaces the stored one if its enum
        // value is greater. Of three offers with the values 1, 3 and 2, starting from a lower one,
        // 3 remains. Unknown names are passed over.
        if (getHashAlgorithmType(text, algorithm) == 0 && algorithm > m_connectIfcData.getHashAlgorithm())
        {
            m_connectIfcData.setHashAlgorithm(algorithm, text);
        }
    }
    else if (name == SsoV2LoginTag)
    {
        m_connectIfcData.setSsoLoginUrl(text);
    }
    else if (name == SsoV2LoginFinalTag)
    {
        m_connectIfcData.setSsoLoginFinalUrl(text);
    }
    else if (name == SsoV2LogoutFinalTag)
    {
        m_connectIfcData.setSsoLogoutFinalUrl(text);
    }
    else if (name == SsoV2TokenCookieNameTag)
    {
        m_connectIfcData.setSsoTokenCookieName(text);
    }
    else if (name == SsoV2ErrorCookieNameTag)
    {
        m_connectIfcData.setSsoErrorCookieName(text);
    }
    else if (name == SsoV2BrowserModeTag)
    {
        m_connectIfcData.setSsoBrowserMode(text);
    }
}

void ConnectMgr::applyMessageRule(XmlElement& element, const std::string& name, FormState& state,
                                  ConnectPromptInfo& prompt)
{
    MsgWithArg message;
    const std::string text = translateElement(&element, message);
    if (hasVisibleText(text))
    {
        // A banner entry that already exists is kept and the text becomes the message. On a token
        // page the first text therefore becomes the banner, and a second one finds that banner and
        // goes to the message.
        if (prompt.getPromptEntry(PromptEntry::Banner) != nullptr)
        {
            prompt.setMessage(text);
        }
        else if (isTokenPage(state.pageId))
        {
            prompt.addPromptEntry(
                new PromptEntry(PromptEntry::Banner, translated("Authentication Message"), Prompt_Banner, text, {}));
            prompt.setMessage(" ");
        }
        else
        {
            prompt.setMessage(text);
        }
    }
    // A plain message ends here; what follows records the authentication error.
    if (name != ErrorTag)
    {
        return;
    }
    // Used when the error has no id. An id of "13" gives the prompt the code 13 and sets errorId
    // to "13"; without an id the prompt gets 42 and errorId remains "-1". An id that does not
    // start with a number becomes 0 through strtol.
    std::string code = "42";
    if (m_connectIfcData.hasNimbrelToken() && !m_connectIfcData.getProcessedNimbrelData())
    {
        m_connectIfcData.setVerifyNimbrelTokenOnly();
    }
    NVAttributes& attributes = *element.getElementAttributes();
    std::string value;
    if (attributes.hasAttribute(IdTag))
    {
        code = getAttribute(attributes, &element, value, IdTag);
        state.errorId = code;
        MsgCatalog::getMessage(message, state.errorText, true);
    }
    if (attributes.hasAttribute(UriTag))
    {
        // The uri is appended to the host URL as it stands, with no separator put between them.
        state.errorUrl = m_connectIfcData.getHostURL() + getAttribute(attributes, &element, value, UriTag);
    }
    prompt.setAuthenticationError(static_cast<int>(std::strtol(code.c_str(), nullptr, 10)));
    prompt.setAuthenticationErrorMessage(text);
    CAppLog::LogMessage(MID_QVXAPI_I_ERROR_MESSAGE_RECEIVED_FROM_SG, text.c_str());
}

// Adds one option to the open list, with the login attributes that apply when this group is
// chosen. For a repeated text, emplace keeps the first value in options, while the assignment at
// the end makes the last attributes win.
void ConnectMgr::addGroupOption(XmlElement& element, FormState& state)
{
    NVAttributes& attributes = *element.getElementAttributes();
    const std::string text = element.getElementValue();
    std::string value;
    // The first option is the preselected one until an option marked as selected replaces it.
    if (state.selected.empty())
    {
        state.selected = text;
    }
    PromptEntryBase::GroupAttributes record;
    if (attributes.hasAttribute(ValueTag))
    {
        state.options.emplace(text, getAttribute(attributes, &element, value, ValueTag));
    }
    else
    {
        // Without a value attribute the text shown is also the value. The mere presence of the
        // selected attribute counts here, whatever it contains, and it also makes this group the
        // default in the preferences.
        state.options.emplace(text, text);
        if (attributes.hasAttribute("selected"))
        {
            state.selected = text;
            if (state.preferences != nullptr)
            {
                state.preferences->setDefaultGroup(text);
            }
            record.m_tokenAuthentication = isTokenAuthType(state.pageType);
        }
    }
    if (attributes.hasAttribute("noaaa"))
    {
        // The sense is inverted: "0" means that credentials are wanted, and other values switch
        // them off.
        record.m_credentials = getAttribute(attributes, &element, value, "noaaa") == "0";
    }
    // Comes after the selected case so that the option's own auth-type overrides the type of the
    // page. With the page type "sdi" and another auth-type on the selected option, token
    // authentication ends up false.
    if (attributes.hasAttribute("auth-type"))
    {
        record.m_tokenAuthentication = isTokenAuthType(getAttribute(attributes, &element, value, "auth-type"));
    }
    // The exact text "false" is what locks the user name; other values leave it editable.
    record.m_usernameEditable = getAttribute(attributes, &element, value, "username_editable") != "false";
    record.m_username = getAttribute(attributes, &element, value, "username");
    record.m_secondAuthentication = getAttribute(attributes, &element, value, "second-auth") == "1";
    record.m_secondaryUsername = getAttribute(attributes, &element, value, "secondary_username");
    record.m_secondaryUsernameEditable =
        getAttribute(attributes, &element, value, "secondary_username_editable") != "false";
    state.groupAttributes[text] = record;
}

// Turns the gathered choices into one combo entry. A select becomes the group entry, with its
// attributes, and goes in through insertPromptEntry; radio choices become an ordinary entry. The
// entry is handed to the prompt and must not be deleted here.
void ConnectMgr::closeGroupList(FormState& state, ConnectPromptInfo& prompt)
{
    auto* entry = new PromptEntry(state.groupName, state.groupLabel, Prompt_Combo, state.selected, state.options);
    if (state.inGroupList)
    {
        entry->setGroupAttributesMap(state.groupAttributes);
        entry->setEntryGroup(true);
        prompt.insertPromptEntry(entry);
    }
    else
    {
        prompt.addPromptEntry(entry);
    }
    // An empty selection tells setPromptAttributes that nothing is pending, so the same list is
    // not added a second time at the end of the form.
    state.selected.clear();
    state.options.clear();
    state.inGroupList = false;
}

// Text, password and single sign-on inputs become entries at once, hidden ones go to
// m_hiddenPrompt, and radio inputs are gathered for closeGroupList. An empty label, except on a
// hidden input, or a single sign-on input without a login URL rejects the form.
bool ConnectMgr::applyInputRule(XmlElement& element, FormState& state, ConnectPromptInfo& prompt)
{
    NVAttributes& attributes = *element.getElementAttributes();
    std::string value;
    const std::string type = getAttribute(attributes, &element, value, TypeTag);
    if (type == "text" || type == PasswordTag || type == SSOTokenTag)
    {
        const std::string entryName = getNameAttribute(attributes, &element, value);
        const std::string label = getLabelAttribute(attributes, &element, value);
        if (label.empty())
        {
            VQC_LOG_DEBUG('E', "Empty or invalid label received.");
            return false;
        }
        PromptEntryBase::SingleAttributes single;
        single.m_secondAuthEntry = getAttribute(attributes, &element, value, "second-auth") == "1";
        PromptType promptType = type == PasswordTag ? Prompt_Password : Prompt_Input;
        if (type == SSOTokenTag)
        {
            promptType = Prompt_SSO;
            single.m_ssoLoginURL = m_connectIfcData.getSsoLoginUrl();
            single.m_ssoFinalURL = m_connectIfcData.getSsoLoginFinalUrl();
            single.m_ssoTokenCookieName = m_connectIfcData.getSsoTokenCookieName();
            single.m_ssoErrorCookieName = m_connectIfcData.getSsoErrorCookieName();
            single.m_ssoExternalBrowser = m_connectIfcData.getSsoBrowserMode() == "external";
            // The set receives host names: those of the login page, the final page and the
            // gateway. A URL that is missing or does not parse contributes nothing.
            for (const std::string& host :
                 {hostOf(single.m_ssoLoginURL), hostOf(single.m_ssoFinalURL), m_connectIfcData.getHost()})
            {
                if (!host.empty())
                {
                    single.m_ssoCookieNames.insert(host);
                }
            }
            single.m_ssoUserAgent = KLUserAgent::GenerateUserAgent(KL_USERAGENT_BROWSER);
            if (const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_SAML, 1);
                !component.empty())
            {
                VQC_LOG_VERBOSE('I', component, 1, "browser mode: %s", m_connectIfcData.getSsoBrowserMode().c_str());
            }
            // The login URL must be in the connection data before this input is reached, because
            // the entry has copied it above and is not updated later.
            if (single.m_ssoLoginURL.empty())
            {
                VQC_LOG_DEBUG('E', "got sso input but no sso login url element.");
                return false;
            }
        }
        const std::string text = element.getElementValue();
        auto* entry = new PromptEntry(entryName, label, promptType, text, {});
        // Under aggregate authentication the gateway disables an entry with disabled="true". In
        // the older form a value already filled in does so: an input with the text "abc" is shown
        // but locked, an empty one can be edited.
        entry->setEnabled(isAggAuthEnabled() ? getAttribute(attributes, &element, value, "disabled") != "true"
                                             : text.empty());
        entry->setSingleAttributes(single);
        // The type belongs to the whole prompt and is set again for each entry made here, so it
        // replaces the type that an earlier single sign-on login element has set.
        prompt.setConnectPromptType(m_connectIfcData.getSsoLoginUrl().empty() ? ConnectPromptType_Eap
                                                                              : ConnectPromptType_SsoEmbeddedBrowser);
        if (promptType == Prompt_SSO)
        {
            entry->setVisible(false);
        }
        prompt.addPromptEntry(entry);
    }
    else if (type == HiddenTag)
    {
        const std::string hiddenName = getNameAttribute(attributes, &element, value);
        // The hidden value is read into a SecureString of its own and not into the plain string
        // that the other attributes share.
        SecureString<std::string> hiddenValue;
        getAttribute(attributes, &element, hiddenValue, ValueTag);
        m_hiddenPrompt.addPromptEntry(new PromptEntry(hiddenName, hiddenName, Prompt_Hidden, hiddenValue, {}));
    }
    else if (type == RadioTag)
    {
        state.groupName = getNameAttribute(attributes, &element, value);
        state.groupLabel = getLabelAttribute(attributes, &element, value);
        if (state.groupLabel.empty())
        {
            VQC_LOG_DEBUG('E', "Empty or invalid label received.");
            return false;
        }
        if (attributes.hasAttribute(ValueTag) && attributes.hasAttribute(LabelTag))
        {
            const std::string label = getAttribute(attributes, &element, value, LabelTag);
            // Each radio input adds one choice, and the first label that is not empty is
            // preselected. Inputs labelled "A" with the value 1 and "B" with the value 2 give one
            // combo entry with "A" selected, built when setPromptAttributes closes the list.
            state.options.emplace(label, getAttribute(attributes, &element, value, ValueTag));
            if (state.selected.empty() && !label.empty())
            {
                state.selected = label;
            }
        }
    }
    return true;
}
