/*
 * Turns the flattened elements of a gateway page into the prompt shown to the user, and stores
 * what the next request needs in the attempt: location, method, hidden inputs, single-sign-on
 * values and enrollment data. The entry point clears what an earlier form left, then passes each
 * element once, in document order, through a chain of rules that share one FormState. Order in the
 * document therefore matters: the page id steers later banners and messages, and the
 * single-sign-on elements must come before the input that copies them. A rule that returns false
 * ends the reading at once. When the elements are used up, a pending list is closed, then
 * preferences, the authentication error and the token page are applied to the finished prompt.
 */
#include "Api/ConnectMgr/Forms/FormReader.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>

#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Attempt/RequestHistory.h"
#include "Api/ConnectMgr/Forms/PromptTexts.h"
#include "Api/ConnectMgr/Sso/TokenPages.h"
#include "Api/ConnectMgr/Transport/DialogueTags.h"
#include "Api/Gateway/xml/XmlIfcMgr.h"
#include "Api/Model/PromptEntry.h"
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

namespace
{
using Tags = DialogueTags;

// The pages whose messages are shown as an "Authentication Message" banner.
bool isTokenPage(const std::string& pageId)
{
    return pageId == Tags::ChallengeTag || pageId == Tags::Pin || pageId == Tags::PswdNewTag ||
           pageId == Tags::NextPasscodeTag || pageId == Tags::NextTokenCodeTag || pageId == Tags::UserPinTag;
}

// Blanks, tabs, line ends and backspaces do not count as text, so a message made of them, or an
// empty one, gives false.
bool hasVisibleText(const std::string& text)
{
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

// Reads a group option's attributes into its record, one look-up each. Returns
// the option's value attribute, or null when it has none; selected tells whether
// an option without one is marked selected.
const std::string* readGroupRecord(const NVAttributes& attributes, const std::string& pageType, bool& selected,
                                   PromptEntryBase::GroupAttributes& record)
{
    // The explicit reference return avoids copying each value. A missing attribute reads as the
    // shared empty string, so the comparisons below need no null checks.
    const auto valueOf = [&attributes](std::string_view name) -> const std::string&
    {
        const std::string* found = attributes.findAttributeValue(name);
        return found != nullptr ? *found : Tags::EmptyString;
    };
    const std::string* optionValue = attributes.findAttributeValue(Tags::ValueTag);
    // The page type is just a default for token authentication. An auth-type attribute, read
    // further down, replaces it: page type "sdi" with auth-type "other" ends as false.
    if (optionValue == nullptr && attributes.hasAttribute("selected"))
    {
        selected = true;
        record.m_tokenAuthentication = isTokenAuthType(pageType);
    }
    // When the attribute is missing the record keeps its default. When present, "0" sets
    // m_credentials and a different value clears it.
    if (const std::string* noaaa = attributes.findAttributeValue("noaaa"))
    {
        record.m_credentials = *noaaa == "0";
    }
    if (const std::string* authType = attributes.findAttributeValue("auth-type"))
    {
        record.m_tokenAuthentication = isTokenAuthType(*authType);
    }
    // The defaults differ by attribute: a username is editable unless the gateway says "false", so
    // a missing attribute means editable, while second authentication needs an explicit "1".
    record.m_usernameEditable = valueOf("username_editable") != "false";
    record.m_username = valueOf("username");
    record.m_secondAuthentication = valueOf("second-auth") == "1";
    record.m_secondaryUsername = valueOf("secondary_username");
    record.m_secondaryUsernameEditable = valueOf("secondary_username_editable") != "false";
    return optionValue;
}
} // namespace

// The working state of one form.
struct FormReader::FormState
{
    // Id of the latest auth element, empty until one is read. Messages that come before it are not
    // treated as those of a token page.
    std::string pageId;
    std::string pageType;
    // Text of the preselected option. A non-empty value at the end of the form also means that a
    // list still has to become a prompt entry.
    std::string selected;
    std::string groupName;
    std::string groupLabel;
    // Options of the list being read, keyed by the text shown, each with the value that stands for
    // it.
    std::map<std::string, std::string> options;
    // The group records of the form so far. A group list's entry shares them; an
    // option of a later list then works on a copy, so the entry's stay unchanged.
    std::shared_ptr<std::map<std::string, PromptEntryBase::GroupAttributes>> groupAttributes;
    // True from a select element up to the first element that is not an option. Radio inputs leave
    // it false, which is how closeGroupList tells the two kinds apart.
    bool inGroupList = false;
    // This flag and the three after it latch: once an auth element has set one, a later auth
    // element with another id does not clear it.
    bool success = false;
    bool systemPin = false;
    bool passwordExpiring = false;
    bool certEnroll = false;
    // Stays "-1" when the error element has no id, although the prompt is then given the fallback
    // code of applyMessageRule.
    std::string errorId = "-1";
    std::string errorText;
    std::string errorUrl;
    bool tokenError = false;
    // May be null, so each use checks it first.
    std::shared_ptr<UserPreferences> preferences;
};

FormReader::FormReader(AttemptContext& context, PromptTexts& texts, TokenPages& tokenPages)
    : m_context(context), m_texts(texts), m_tokenPages(tokenPages)
{
}

// False means that a rule refused an element or that the finished prompt is not valid. On a
// refusal the prompt and the attempt's data stay as far as they were filled, and none of the
// closing steps has run.
bool FormReader::setPromptAttributes(XmlIfcMgr& flat, ConnectPromptInfo& prompt)
{
    prompt.reset();
    prompt.setSubmitButtonName(translated("Connect"));
    // The hidden inputs, the banner text and the enrollment values belong to the attempt and
    // outlive a single form. Without this clearing, hidden inputs of the previous page would be
    // collected with the answers to this one.
    m_context.attempt().history().hiddenPrompt().reset();
    m_context.attempt().bannerText().clear();
    m_context.data().setEnrollmentCAHref("");
    m_context.data().setUseEnrollmentCA(false);

    FormState state;
    state.preferences = m_context.getUserPreferences();
    // Each element is released once read, so a long form is never held both as
    // elements and as the prompt's options.
    XmlIfcMgr::ElementList elements = flat.takeElementList();
    for (; !elements.empty(); elements.pop_front())
    {
        if (!applyFormRules(elements.front(), state, prompt))
        {
            return false;
        }
    }
    // A list is normally closed by the element that follows it. One whose options end the
    // document, or a group of radio inputs, has no such element and is turned into an entry here.
    if (!state.selected.empty())
    {
        closeGroupList(state, prompt);
    }
    // The page of a system-assigned PIN shows the PIN in its message.
    prompt.setMessageSensitive(state.systemPin);
    // Applied after the last list is closed, so the group entry is already in the prompt and a
    // default group stored by addGroupOption is already in the preferences.
    if (state.preferences != nullptr)
    {
        m_texts.getAutomaticPreferences(*state.preferences, prompt);
    }
    if (PromptEntry* group = prompt.getPromptEntry(PromptEntry::GroupList);
        group != nullptr && !m_context.attempt().isAggAuthEnabled())
    {
        // Without aggregate authentication the group list's current value also selects the tunnel
        // group. The result is dropped on purpose: a group that is not accepted does not make the
        // form fail.
        static_cast<void>(prompt.setTunnelGroup(group->getValue()));
    }
    if (prompt.hasAuthenticationError())
    {
        m_texts.processAuthError(state.errorId, state.errorText, state.errorUrl, state.tokenError, prompt);
    }
    // Comes after the error handling, which is given state.tokenError first, so a change made
    // there is seen here.
    m_tokenPages.processTokenPage(state.tokenError, state.pageId, state.pageType, prompt);
    return prompt.valid();
}

// The rules are not exclusive: one element may match several. A banner element uses flags set by
// earlier auth elements, and an input is tried by the page rules for the Continue button before
// the input rule sees it.
bool FormReader::applyFormRules(XmlElement& element, FormState& state, ConnectPromptInfo& prompt)
{
    const std::string& name = element.getElementName();
    applyBannerRules(element, name, state, prompt);
    if (!applyPageRules(element, name, state, prompt))
    {
        return false;
    }
    applyEnrollmentAndSsoRules(element, name, prompt);
    // O. Messages and the authentication error.
    if ((name == Tags::ErrorTag || name == Tags::MessageTag) && !prompt.hasAuthenticationError())
    {
        // Once the prompt has an authentication error, later messages and errors are skipped, so
        // the first error's text and code stand.
        applyMessageRule(element, name, state, prompt);
    }
    return applyGroupAndInputRules(element, name, state, prompt);
}

void FormReader::applyBannerRules(XmlElement& element, const std::string& name, FormState& state,
                                  ConnectPromptInfo& prompt)
{
    // A. Banners.
    if (name == "banner" && !element.getElementValue().empty())
    {
        const std::string text = m_texts.translateElement(&element);
        if (state.systemPin)
        {
            // On a system PIN page the banner text becomes the prompt's message, which
            // setPromptAttributes marks as sensitive at the end, and no banner entry is made.
            prompt.setMessage(text);
        }
        else
        {
            // When both flags are set, the expiring password decides the label.
            const char* label = state.passwordExpiring ? "Change Password"
                                : state.certEnroll     ? "Certificate Enrollment"
                                                       : "Connection Banner";
            prompt.addPromptEntry(new PromptEntry(PromptEntry::Banner, translated(label), Prompt_Banner, text, {}));
        }
    }
    // C. The banner shown after a successful logon.
    if (state.success && name == "banner")
    {
        if (std::string text = m_texts.translateElement(&element); !text.empty())
        {
            // After a successful logon the text is kept in the attempt as well as in the prompt.
            // With several banners the last non-empty one stays; an empty one does not erase it.
            m_context.attempt().bannerText() = text;
        }
    }
}

// Handles at most one of the element kinds below per call. False is returned solely for a form
// method that is neither of the two supported ones.
bool FormReader::applyPageRules(XmlElement& element, const std::string& name, FormState& state,
                                ConnectPromptInfo& prompt)
{
    NVAttributes& attributes = *element.getElementAttributes();
    // Buffer that the attribute look-ups fill. It is reused, so a value needed beyond the next
    // look-up is copied into its own string.
    std::string value;
    // B. Posture values of the older dialect, the page, the Continue button and the form.
    if (name == Tags::NimbrelTag)
    {
        // New values are taken just while no token is verified, no event has fired and the API is
        // not in use; after that the ones already held stay in force.
        if (!m_context.data().isNimbrelTokenVerified() && !m_context.data().hasNimbrelEventFired() &&
            !m_context.data().getUseNimbrelApi())
        {
            // Testing for the attribute first keeps a stored value from being overwritten with an
            // empty one.
            if (attributes.hasAttribute(Tags::TokenTag))
            {
                m_context.data().setNimbrelToken(
                    PromptTexts::getAttribute(attributes, &element, value, Tags::TokenTag));
            }
            if (attributes.hasAttribute(Tags::TicketTag))
            {
                m_context.data().setNimbrelTicket(
                    PromptTexts::getAttribute(attributes, &element, value, Tags::TicketTag));
            }
        }
    }
    else if (name == Tags::NimbrelLinuxTag)
    {
        if (!m_context.data().isNimbrelTokenVerified())
        {
            if (attributes.hasAttribute(Tags::StubUrlTag))
            {
                m_context.data().setNimbrelStubUrl(
                    PromptTexts::getAttribute(attributes, &element, value, Tags::StubUrlTag));
            }
            if (attributes.hasAttribute(Tags::StartUrlTag))
            {
                m_context.data().setNimbrelResultUrl(
                    PromptTexts::getAttribute(attributes, &element, value, Tags::StartUrlTag));
            }
        }
    }
    else if (name == Tags::AuthTag)
    {
        if (attributes.hasAttribute(Tags::IdTag))
        {
            state.pageId = PromptTexts::getAttribute(attributes, &element, value, Tags::IdTag);
            state.success = state.success || state.pageId == Tags::SuccessTag;
            state.systemPin = state.systemPin || state.pageId == Tags::SyspinTag;
            state.passwordExpiring = state.passwordExpiring || state.pageId == Tags::PswdExpTag;
            state.certEnroll = state.certEnroll || state.pageId == Tags::CertEnrollTag;
        }
        if (attributes.hasAttribute(Tags::TypeTag))
        {
            // Also serves as the default token type of a selected group option that has no value
            // attribute.
            state.pageType = PromptTexts::getAttribute(attributes, &element, value, Tags::TypeTag);
        }
    }
    else if (name == Tags::InputTag && attributes.getAttributeValue(Tags::TypeTag) == Tags::SubmitTag &&
             attributes.getAttributeValue(Tags::NameTag) == Tags::ContinueTag)
    {
        // Replaces the "Connect" name set at the start. The same element later reaches
        // applyInputRule, which has no branch for a submit input and accepts it unchanged.
        prompt.setSubmitButtonName(translated("Continue"));
    }
    else if (name == Tags::FormTag)
    {
        if (attributes.hasAttribute(Tags::ActionTag))
        {
            m_context.data().setLocation(PromptTexts::getAttribute(attributes, &element, value, Tags::ActionTag));
        }
        if (attributes.hasAttribute(Tags::MethodTag))
        {
            const std::string method = PromptTexts::getAttribute(attributes, &element, value, Tags::MethodTag);
            // The comparison is exact. An unknown method refuses the whole form, since there would
            // be no operation to send the answers with. A form without the attribute leaves the
            // operation as it was.
            if (method != Tags::GetTag && method != Tags::PostTag)
            {
                VQC_LOG_DEBUG('E', "Invalid method received.");
                return false;
            }
            static_cast<void>(
                m_context.data().setOpcode(method == Tags::GetTag ? ConnectIfcData::OP_GET : ConnectIfcData::OP_POST));
        }
    }
    return true;
}

// A small state machine: a select opens a list, the options after it fill the list, and the first
// other element closes it.
bool FormReader::applyGroupAndInputRules(XmlElement& element, const std::string& name, FormState& state,
                                         ConnectPromptInfo& prompt)
{
    NVAttributes& attributes = *element.getElementAttributes();
    std::string value;
    // P. Group lists.
    if (!state.inGroupList && name == Tags::SelectTag)
    {
        if (!state.selected.empty())
        {
            VQC_LOG_DEBUG('W', "Multiple selection object (i.e. combox) not currently supported.");
        }
        state.groupName = PromptTexts::getNameAttribute(attributes, &element, value);
        state.groupLabel = m_texts.getLabelAttribute(attributes, &element, value);
        state.inGroupList = true;
        // A list without a label cannot be presented, so the form is refused as a whole.
        if (state.groupLabel.empty())
        {
            VQC_LOG_DEBUG('E', "Empty or invalid label received.");
            return false;
        }
        return true;
    }
    if (state.inGroupList && name == Tags::OptionTag)
    {
        addGroupOption(element, state);
        return true;
    }
    // There is no return after closing: the element that ends the list is still looked at below,
    // so an input directly behind the options is not lost.
    if (state.inGroupList)
    {
        closeGroupList(state, prompt);
    }
    // Q. Inputs.
    if (!state.inGroupList && attributes.hasAttribute(Tags::TypeTag))
    {
        return applyInputRule(element, state, prompt);
    }
    return true;
}

void FormReader::applyEnrollmentAndSsoRules(XmlElement& element, const std::string& name, ConnectPromptInfo& prompt)
{
    NVAttributes& attributes = *element.getElementAttributes();
    const std::string& text = element.getElementValue();
    std::string value;
    if (name == Tags::CaTag)
    {
        // Missing attributes are just logged; the test below decides.
        if (!attributes.hasAttribute(Tags::StatusTag) || !attributes.hasAttribute(Tags::HrefTag))
        {
            VQC_LOG_DEBUG('W', "Secure Gateway Local CA missing status or href tags");
        }
        IConnectIfc* conversation = m_context.attempt().conversation();
        // The authority is used when the gateway reports it enabled and the conversation does not
        // rule out HTTP. With no conversation, HTTP counts as allowed.
        if (PromptTexts::getAttribute(attributes, &element, value, Tags::StatusTag) == Tags::EnabledTag &&
            (conversation == nullptr || !conversation->isHttpNotAllowed()))
        {
            VQC_LOG_DEBUG('I', "The certificate authority is enabled on the secure gateway.");
            prompt.setHasEnrollmentCA(true);
            m_context.data().setEnrollmentCAHref(PromptTexts::getAttribute(attributes, &element, value, Tags::HrefTag));
        }
        else
        {
            VQC_LOG_DEBUG('I', "The certificate authority is disabled on the secure gateway.");
        }
    }
    else if (name == Tags::SsoLoginTag)
    {
        m_context.data().setSsoLoginUrl(text);
        // This login element sets the external browser itself. The second login element below
        // stores just the URL, and applyInputRule derives the prompt type from it.
        prompt.setConnectPromptType(ConnectPromptType_SsoExternalBrowser);
    }
    else if (name == Tags::SsoLogoutTag || name == Tags::SsoV2LogoutTag)
    {
        m_context.data().setSsoLogoutUrl(text);
    }
    else if (name == Tags::SsoHashAlgorithmTag)
    {
        eHashAlg algorithm = HASH_ALG_NONE;
        // A gateway may name several algorithms. An unknown one is skipped, and a known one is
        // taken when its enumerator is higher than the one held, so the order in which they are
        // listed does not matter.
        if (PromptTexts::getHashAlgorithmType(text, algorithm) == 0 && algorithm > m_context.data().getHashAlgorithm())
        {
            m_context.data().setHashAlgorithm(algorithm, text);
        }
    }
    else if (name == Tags::SsoV2LoginTag)
    {
        // This value and the final URL, cookie names and browser mode below are copied into the
        // prompt entry when the token input is read. An element that comes after that input has no
        // effect on the entry.
        m_context.data().setSsoLoginUrl(text);
    }
    else if (name == Tags::SsoV2LoginFinalTag)
    {
        m_context.data().setSsoLoginFinalUrl(text);
    }
    else if (name == Tags::SsoV2LogoutFinalTag)
    {
        m_context.data().setSsoLogoutFinalUrl(text);
    }
    else if (name == Tags::SsoV2TokenCookieNameTag)
    {
        m_context.data().setSsoTokenCookieName(text);
    }
    else if (name == Tags::SsoV2ErrorCookieNameTag)
    {
        m_context.data().setSsoErrorCookieName(text);
    }
    else if (name == Tags::SsoV2BrowserModeTag)
    {
        m_context.data().setSsoBrowserMode(text);
    }
}

// The text goes to one of two places: normally the prompt's message, or a banner entry on a token
// page that has no banner yet. An error element additionally sets the error's code, text and link.
void FormReader::applyMessageRule(XmlElement& element, const std::string& name, FormState& state,
                                  ConnectPromptInfo& prompt)
{
    std::string text;
    {
        // The message is done with before its text reaches the prompt, so a long
        // text is not held once more meanwhile; an error's text comes from it too.
        MsgWithArg message;
        text = m_texts.translateElement(&element, message);
        // The error text kept in the state is filled just for an error with an id; without one it
        // stays empty for processAuthError.
        if (name == Tags::ErrorTag && element.getElementAttributes()->hasAttribute(Tags::IdTag))
        {
            MsgCatalog::getMessage(message, state.errorText, true);
        }
    }
    if (hasVisibleText(text))
    {
        if (prompt.getPromptEntry(PromptEntry::Banner) != nullptr)
        {
            // With a banner already present the text becomes the message. On a token page with two
            // messages, the first makes the banner and the second lands here, replacing the blank
            // message.
            prompt.setMessage(text);
        }
        else if (isTokenPage(state.pageId))
        {
            prompt.addPromptEntry(
                new PromptEntry(PromptEntry::Banner, translated("Authentication Message"), Prompt_Banner, text, {}));
            // The text is already in the banner, so the message is given a blank instead of a
            // second copy.
            prompt.setMessage(" ");
        }
        else
        {
            prompt.setMessage(text);
        }
    }
    // Plain messages are finished here; the rest concerns errors.
    if (name != Tags::ErrorTag)
    {
        return;
    }
    // Code used when the error has no id. It is kept as text because an id attribute replaces it
    // before the conversion below.
    std::string code = "42";
    if (m_context.data().hasNimbrelToken() && !m_context.data().getProcessedNimbrelData())
    {
        m_context.data().setVerifyNimbrelTokenOnly();
    }
    NVAttributes& attributes = *element.getElementAttributes();
    std::string value;
    if (attributes.hasAttribute(Tags::IdTag))
    {
        code = PromptTexts::getAttribute(attributes, &element, value, Tags::IdTag);
        state.errorId = code;
    }
    if (attributes.hasAttribute(Tags::UriTag))
    {
        // The uri attribute is appended to the host URL as it stands, so it is expected to be a
        // path on the gateway.
        state.errorUrl =
            m_context.data().getHostURL() + PromptTexts::getAttribute(attributes, &element, value, Tags::UriTag);
    }
    // An id that does not start with a number converts to 0, and trailing text is ignored: "12abc"
    // gives 12.
    prompt.setAuthenticationError(static_cast<int>(std::strtol(code.c_str(), nullptr, 10)));
    prompt.setAuthenticationErrorMessage(text);
    // The line keeps its first bytes only, so a long text is cut before the
    // formatting reads it whole.
    CAppLog::LogMessage(MID_QVXAPI_I_ERROR_MESSAGE_RECEIVED_FROM_SG,
                        text.substr(0, CAppLog::kMaxMessageLength).c_str());
}

void FormReader::addGroupOption(XmlElement& element, FormState& state)
{
    const NVAttributes& attributes = *element.getElementAttributes();
    const std::string& text = element.getElementValue();
    // The first option with a text is the provisional choice; one marked selected replaces it
    // below. For A, B and C with B marked, the choice is A, then B, and C leaves it alone.
    if (state.selected.empty())
    {
        state.selected = text;
    }
    PromptEntryBase::GroupAttributes record;
    bool selected = false;
    // Most options carry no attribute: their value is their text, their record the
    // default one.
    const std::string* optionValue =
        attributes.numAttributes() == 0 ? nullptr : readGroupRecord(attributes, state.pageType, selected, record);
    // Gateways list the options sorted: the end is the usual place of a new one.
    state.options.try_emplace(state.options.end(), text, optionValue != nullptr ? *optionValue : text);
    if (selected)
    {
        state.selected = text;
        if (state.preferences != nullptr)
        {
            // Stored as the default group too, before setPromptAttributes applies the preferences
            // to the prompt.
            state.preferences->setDefaultGroup(text);
        }
    }
    // A reference to the state's pointer, so that the assignments below replace the map for the
    // options still to come.
    auto& records = state.groupAttributes;
    if (records == nullptr)
    {
        records = std::make_shared<std::map<std::string, PromptEntryBase::GroupAttributes>>();
    }
    else if (records.use_count() > 1)
    {
        // More than one owner means that an entry of an earlier list holds this map. The copy
        // keeps the earlier records and has a single owner again, so the following options of this
        // list are added without further copying.
        records = std::make_shared<std::map<std::string, PromptEntryBase::GroupAttributes>>(*records);
    }
    // With a repeated option text the last record replaces the earlier one, whereas try_emplace
    // above keeps the first value.
    records->insert_or_assign(records->end(), text, std::move(record));
}

// Builds one combo entry from the pending state, for a select list as well as for radio inputs.
void FormReader::closeGroupList(FormState& state, ConnectPromptInfo& prompt)
{
    // The options go to the entry; the group records are shared with it and stay
    // for a later list too.
    auto* entry =
        new PromptEntry(state.groupName, state.groupLabel, Prompt_Combo, state.selected, std::move(state.options));
    if (state.inGroupList)
    {
        // Just a select list is marked as a group and given the records. The pointer is null when
        // no option has been read so far in the form.
        entry->setGroupAttributesMap(state.groupAttributes);
        entry->setEntryGroup(true);
        prompt.insertPromptEntry(entry);
    }
    else
    {
        prompt.addPromptEntry(entry);
    }
    // Without this, setPromptAttributes would see a pending choice and build a second entry.
    // Clearing the options also gives the moved-from map a defined, empty state for the next list.
    state.selected.clear();
    state.options.clear();
    state.inGroupList = false;
}

// Text, password and single-sign-on inputs become entries of the user's prompt, hidden ones go to
// the attempt's hidden prompt, and radio inputs gather options. Other types are accepted and
// ignored. False, for an empty label or a token input without a login URL, refuses the form.
bool FormReader::applyInputRule(XmlElement& element, FormState& state, ConnectPromptInfo& prompt)
{
    NVAttributes& attributes = *element.getElementAttributes();
    std::string value;
    const std::string type = PromptTexts::getAttribute(attributes, &element, value, Tags::TypeTag);
    if (type == "text" || type == Tags::PasswordTag || type == Tags::SSOTokenTag)
    {
        const std::string entryName = PromptTexts::getNameAttribute(attributes, &element, value);
        const std::string label = m_texts.getLabelAttribute(attributes, &element, value);
        if (label.empty())
        {
            VQC_LOG_DEBUG('E', "Empty or invalid label received.");
            return false;
        }
        PromptEntryBase::SingleAttributes single;
        single.m_secondAuthEntry = PromptTexts::getAttribute(attributes, &element, value, "second-auth") == "1";
        PromptType promptType = type == Tags::PasswordTag ? Prompt_Password : Prompt_Input;
        if (type == Tags::SSOTokenTag)
        {
            promptType = Prompt_SSO;
            // Copies what the single-sign-on elements have stored in the attempt's data so far,
            // which is why they must precede this input.
            single.m_ssoLoginURL = m_context.data().getSsoLoginUrl();
            single.m_ssoFinalURL = m_context.data().getSsoLoginFinalUrl();
            single.m_ssoTokenCookieName = m_context.data().getSsoTokenCookieName();
            single.m_ssoErrorCookieName = m_context.data().getSsoErrorCookieName();
            single.m_ssoExternalBrowser = m_context.data().getSsoBrowserMode() == "external";
            for (const std::string& host :
                 {hostOf(single.m_ssoLoginURL), hostOf(single.m_ssoFinalURL), m_context.data().getHost()})
            {
                // A URL that is empty or does not parse yields no host and is left out.
                if (!host.empty())
                {
                    single.m_ssoCookieNames.insert(host);
                }
            }
            single.m_ssoUserAgent = KLUserAgent::GenerateUserAgent(KL_USERAGENT_BROWSER);
            // An empty component name means that verbose logging is off for it, so the line is
            // skipped.
            if (const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_SAML, 1);
                !component.empty())
            {
                VQC_LOG_VERBOSE('I', component, 1, "browser mode: %s", m_context.data().getSsoBrowserMode().c_str());
            }
            // Without a login URL a browser would have nothing to open, so the form is refused
            // before an entry is created.
            if (single.m_ssoLoginURL.empty())
            {
                VQC_LOG_DEBUG('E', "got sso input but no sso login url element.");
                return false;
            }
        }
        const std::string text = element.getElementValue();
        auto* entry = new PromptEntry(entryName, label, promptType, text, {});
        // With aggregate authentication an entry is enabled unless the gateway marks it
        // disabled="true". Otherwise the preset text decides: an empty field can be filled in, a
        // prefilled one is locked.
        entry->setEnabled(m_context.attempt().isAggAuthEnabled()
                              ? PromptTexts::getAttribute(attributes, &element, value, "disabled") != "true"
                              : text.empty());
        entry->setSingleAttributes(single);
        // Set again for each of these inputs. A stored login URL makes the prompt an
        // embedded-browser one even when the input itself is a text or password field.
        prompt.setConnectPromptType(m_context.data().getSsoLoginUrl().empty() ? ConnectPromptType_Eap
                                                                              : ConnectPromptType_SsoEmbeddedBrowser);
        if (promptType == Prompt_SSO)
        {
            // The entry takes part in the prompt but is not displayed as a field.
            entry->setVisible(false);
        }
        prompt.addPromptEntry(entry);
    }
    else if (type == Tags::HiddenTag)
    {
        // A hidden input has no label, so its name serves as both. It is kept apart from the
        // user's prompt and joins the answers when they are collected.
        const std::string hiddenName = PromptTexts::getNameAttribute(attributes, &element, value);
        // The look-up writes straight into this string, so the value does not pass through the
        // ordinary buffer used for the other attributes.
        SecureString<std::string> hiddenValue;
        PromptTexts::getAttribute(attributes, &element, hiddenValue, Tags::ValueTag);
        m_context.attempt().history().hiddenPrompt().addPromptEntry(
            new PromptEntry(hiddenName, hiddenName, Prompt_Hidden, hiddenValue, {}));
    }
    else if (type == Tags::RadioTag)
    {
        // Each radio input of a group arrives as its own element and repeats the group's name and
        // label. Inputs labelled A and B with values 1 and 2 give the options A=1 and B=2 with A
        // chosen, and become one combo entry when the form ends.
        state.groupName = PromptTexts::getNameAttribute(attributes, &element, value);
        state.groupLabel = m_texts.getLabelAttribute(attributes, &element, value);
        if (state.groupLabel.empty())
        {
            VQC_LOG_DEBUG('E', "Empty or invalid label received.");
            return false;
        }
        if (attributes.hasAttribute(Tags::ValueTag) && attributes.hasAttribute(Tags::LabelTag))
        {
            // Copied because the next look-up reuses the buffer. If a label occurs twice, emplace
            // keeps the first value.
            const std::string label = PromptTexts::getAttribute(attributes, &element, value, Tags::LabelTag);
            state.options.emplace(label, PromptTexts::getAttribute(attributes, &element, value, Tags::ValueTag));
            // The first non-empty label is the preselected one; later inputs do not change it.
            if (state.selected.empty() && !label.empty())
            {
                state.selected = label;
            }
        }
    }
    return true;
}
