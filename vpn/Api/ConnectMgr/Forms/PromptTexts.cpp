/*
 * Turns pieces of a gateway form into what the prompt shows and the attempt does. Element texts
 * and labels go through the message catalogue, and labels come from one constant table keyed by
 * input name. Remembered answers are written into prompt entries that already exist, so entries
 * have to be added before the preferences are applied; setPromptAttributeEap follows that order.
 * Authentication errors are sorted by id into notices, a token error, a certificate retry or a
 * prompt message. Apart from that constant table, the class keeps only references, so lasting
 * effects land in the context, the preferences or the prompt passed in.
 */
#include "Api/ConnectMgr/Forms/PromptTexts.h"

#include <strings.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <sstream>
#include <string_view>

#include "Api/Certificates/AttemptCertificates.h"
#include "Api/Config/LocalKLPolicyInfo.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Attempt/Attempt.h"
#include "Api/ConnectMgr/Attempt/AttemptContext.h"
#include "Api/ConnectMgr/Transport/DialogueTags.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Xml/NVAttributes.h"
#include "Common/Foundation/Xml/XmlElement.h"
#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"
#include "StatusCodes.h"

namespace
{
// Becomes the prompt's message after errors "9" and "112", whose own text goes out as a notice
// instead.
const char kReadyToConnect[] = "Ready to connect";

// A vector too short to hold the option counts as unrestricted, so an empty one restricts nothing.
// The size test has to come first, as it guards the index.
bool isRestricted(const std::vector<bool>& restriction, RestrictPrefCachingOption option)
{
    return static_cast<std::size_t>(option) < restriction.size() && restriction[option];
}

// The English text is itself the key into the catalogue.
std::string translated(const std::string& english)
{
    std::string text;
    MsgCatalog::getMessage(english.c_str(), text);
    return text;
}
} // namespace

// The keys are the input names a form may use, and the values stay English until a lookup
// translates them. An input, select or radio whose name has no row here makes the form fail, so
// supporting a new field starts with a new row.
PromptTexts::PromptTexts(AttemptContext& context, AttemptCertificates& certificates)
    : m_context(context),
      m_certificates(certificates), m_promptLabels{{"answer", "Answer:"},
                                                   {PromptEntry::GroupList, "Group:"},
                                                   {PromptEntry::Password, "Password:"},
                                                   {"new_password", "New Password:"},
                                                   {"otp_password", "OTP Password:"},
                                                   {PromptEntry::Pin, "New PIN:"},
                                                   {PromptEntry::Username, "Username:"},
                                                   {"verify_password", "Verify Password:"},
                                                   {PromptEntry::VerifyPin, "Verify PIN:"},
                                                   {"whichpin", "PIN Option:"},
                                                   {PromptEntry::SecondaryUsername, "Second Username:"},
                                                   {PromptEntry::SecondaryPassword, "Second Password:"},
                                                   {"sso-token", "Single Sign-on Token:"}}
{
}

// Two paths lead to the same message: text without "<BR>" and without a final newline is passed on
// untouched, other text is rebuilt first. The empty test before back() matters, because back() on
// an empty string is undefined. The match is case-sensitive, so "<br>" stays in the text.
std::string PromptTexts::translateElement(XmlElement* element, MsgWithArg& message)
{
    if (const std::string& value = element->getElementValue();
        value.find("<BR>") == std::string::npos && (value.empty() || value.back() != '\n'))
    {
        // The usual text, kept as it came: the message copies it once.
        message.setMessage(value.c_str());
    }
    else
    {
        // One pass: each "<BR>" is replaced where the search left off.
        std::string text;
        text.reserve(value.size());
        std::string::size_type from = 0;
        // For "Line1<BR>Line2" the mark is found at 5: "Line1" and a carriage return are appended,
        // from becomes 9, and the next search finds nothing. The append after the loop then adds
        // "Line2".
        for (std::string::size_type at = value.find("<BR>"); at != std::string::npos; at = value.find("<BR>", from))
        {
            text.append(value, from, at - from).push_back('\r');
            from = at + 4;
        }
        text.append(value, from);
        // Only one newline goes: a text ending in two keeps the first of them.
        if (!text.empty() && text.back() == '\n')
        {
            text.pop_back();
        }
        message.setMessage(text.c_str());
    }
    // The gateway numbers the arguments "param1", "param2", ...; every one present
    // reaches the text, the last one included.
    NVAttributes* attributes = element->getElementAttributes();
    // The count covers the element's other attributes too, so it is an upper bound for the numbers
    // to try. With "id", "param1" and "param2" it is 3: two arguments are added and "param3" is
    // passed over. Numbering starts at 1, hence the inclusive comparison.
    const unsigned count = attributes != nullptr ? attributes->numAttributes() : 0;
    for (unsigned number = 1; number <= count; ++number)
    {
        const std::string name = "param" + std::to_string(number);
        if (attributes->hasAttribute(name))
        {
            // Arguments are added in ascending number, which fixes their order in the message
            // whatever order the attributes have in the element.
            message.addArgument(attributes->getAttributeValue(name));
        }
    }
    std::string result;
    MsgCatalog::getMessage(message, result, true);
    return result;
}

std::string PromptTexts::translateElement(XmlElement* element)
{
    MsgWithArg message;
    return translateElement(element, message);
}

// The returned reference is out itself, so it lives only as long as the caller's string. The
// element plays no part in the result.
const std::string& PromptTexts::getAttribute(NVAttributes& attributes, XmlElement* /*element*/, std::string& out,
                                             const std::string& name)
{
    if (!attributes.hasAttribute(name))
    {
        out = DialogueTags::EmptyString;
        return out;
    }
    out = attributes.getAttributeValue(name);
    // Measuring through c_str() stops at the first NUL: a value of five characters with a NUL in
    // third place shrinks to two.
    out.resize(std::string_view(out.c_str()).size());
    return out;
}

const std::string& PromptTexts::getNameAttribute(NVAttributes& attributes, XmlElement* element, std::string& out)
{
    return getAttribute(attributes, element, out, DialogueTags::NameTag);
}

// The out string serves twice, first as the name to look up and then as the translated label. An
// empty result is the only sign of an unknown name, so callers have to test for it.
const std::string& PromptTexts::getLabelAttribute(NVAttributes& attributes, XmlElement* element, std::string& out)
{
    getNameAttribute(attributes, element, out);
    const auto label = m_promptLabels.find(out);
    if (label != m_promptLabels.end())
    {
        out = translated(label->second);
        return out;
    }
    VQC_LOG_RETURN_CODE('E', "getLabelAttribute", GLOBAL_ERROR_UNEXPECTED, nullptr,
                        "authentication name not found.  label value =  %s, label name = %s", out.c_str(), out.c_str());
    // Cleared after the log call, which still needs the name held in out.
    out.clear();
    return out;
}

// The algorithm is written on both outcomes, so the caller's earlier value does not survive a
// failure.
long PromptTexts::getHashAlgorithmType(const std::string& name, eHashAlg& algorithm)
{
    const std::pair<const std::string*, eHashAlg> known[] = {
        {&DialogueTags::HashAlgorithmSha256Element, HASH_ALG_SHA256},
        {&DialogueTags::HashAlgorithmSha384Element, HASH_ALG_SHA384},
        {&DialogueTags::HashAlgorithmSha512Element, HASH_ALG_SHA512}};
    for (const auto& [text, value] : known)
    {
        if (strcasecmp(name.c_str(), text->c_str()) == 0)
        {
            algorithm = value;
            return 0;
        }
    }
    algorithm = HASH_ALG_NONE;
    VQC_LOG_DEBUG('E', "Unsupported algorithm type %s", name.c_str());
    return CONNECTMGR_ERROR_UNEXPECTED;
}

// Failing to read the policy does not stop the filling: the error is logged and the default policy
// is used. The chain of conditions also keeps the missing instance from being dereferenced.
void PromptTexts::getAutomaticPreferences(UserPreferences& preferences, ConnectPromptInfo& prompt)
{
    LocalKLPolicyInfo policy;
    CInstanceSmartPtr<PreferenceMgr> preferenceMgr;
    if (!preferenceMgr)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<PreferenceMgr>", PREFERENCEMGR_ERROR_NO_INSTANCE, nullptr, nullptr);
    }
    else if (const long status = preferenceMgr->getLocalPolicyInfo(policy); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "PreferenceMgr::getLocalPolicyInfo", status, nullptr, nullptr);
        // Drops whatever the failed call may have left in the policy, so that the restriction
        // passed on is the default one.
        policy = LocalKLPolicyInfo();
    }
    FillRememberedAnswers(preferences, policy.RestrictPrefCaching(), prompt);
}

void PromptTexts::FillRememberedAnswers(const UserPreferences& preferences, const std::vector<bool>& restriction,
                                        ConnectPromptInfo& prompt)
{
    // User names are held back by three options, the group only by the one that restricts
    // everything. With just the credentials restricted, both user names stay as they were while
    // the group is still filled in.
    const bool credentialsRestricted = isRestricted(restriction, RESTRICT_PREF_CACHING_CREDENTIALS) ||
                                       isRestricted(restriction, RESTRICT_PREF_CACHING_CREDENTIALS_AND_THUMBPRINTS) ||
                                       isRestricted(restriction, RESTRICT_PREF_CACHING_ALL);
    const bool allRestricted = isRestricted(restriction, RESTRICT_PREF_CACHING_ALL);
    for (PromptEntry* entry : prompt.getListPromptEntry())
    {
        if (entry == nullptr || !entry->isEnabled())
        {
            continue;
        }
        const std::string& name = entry->getPromptName();
        if (name == PromptEntry::Username && !credentialsRestricted)
        {
            static_cast<void>(entry->setValue(preferences.getDefaultUser()));
        }
        else if (name == PromptEntry::SecondaryUsername && !credentialsRestricted)
        {
            static_cast<void>(entry->setValue(preferences.getDefaultSecondUser()));
        }
        else if (name == PromptEntry::GroupList && !allRestricted)
        {
            static_cast<void>(entry->setValue(preferences.getDefaultGroup()));
        }
    }
}

// The counterpart of FillRememberedAnswers, taking the same three entries. An empty answer is
// passed on like another, and if a name occurs twice the later entry wins.
void PromptTexts::setAutomaticPreferences(UserPreferences& preferences, const ConnectPromptInfo& prompt)
{
    for (const PromptEntry* entry : prompt.getListPromptEntry())
    {
        if (entry == nullptr || !entry->isEnabled())
        {
            continue;
        }
        const std::string& name = entry->getPromptName();
        if (name == PromptEntry::Username)
        {
            preferences.setDefaultUser(entry->getValue());
        }
        else if (name == PromptEntry::SecondaryUsername)
        {
            preferences.setDefaultSecondUser(entry->getValue());
        }
        else if (name == PromptEntry::GroupList)
        {
            preferences.setDefaultGroup(entry->getValue());
        }
    }
}

void PromptTexts::copySDIAttributes(const ConnectPromptInfo& source, ConnectPromptInfo& target, bool createMissing)
{
    for (const PromptEntry* entry : source.getListPromptEntry())
    {
        if (entry == nullptr)
        {
            continue;
        }
        const std::string& name = entry->getPromptName();
        const PromptType type = entry->getPromptType();
        // "password" is skipped by name, even as a plain input. Other names pass by type, input or
        // combo, and the secondary password passes whatever its type. A password-type "answer"
        // entry is therefore not copied.
        if (name == PromptEntry::Password ||
            (type != Prompt_Input && type != Prompt_Combo && name != PromptEntry::SecondaryPassword))
        {
            continue;
        }
        if (PromptEntry* existing = target.getPromptEntry(name); existing != nullptr)
        {
            static_cast<void>(existing->setValue(entry->getValue()));
        }
        else if (createMissing)
        {
            // The new entry has no label to draw on, so its name doubles as the label, and its
            // option list is empty.
            target.addPromptEntry(new PromptEntry(name, name, type, entry->getValue(), {}));
        }
    }
}

// Ids are compared as exact text and each group returns on its own, so the general notice at the
// end is reached only by what no earlier case took. The tokenError flag is only ever raised here,
// so the caller has to clear it beforehand.
void PromptTexts::processAuthError(const std::string& id, const std::string& text, const std::string& url,
                                   bool& tokenError, ConnectPromptInfo& prompt)
{
    if (id == "9" || id == "112")
    {
        if (text.empty())
        {
            VQC_LOG_DEBUG('E', "Unexpected empty last error message with error id %s", id.c_str());
            // Leaves before the prompt's message is replaced, so the prompt stays untouched when
            // there is nothing to tell.
            return;
        }
        if (id == "9")
        {
            // With popups suppressed the text is still sent, but as a warning instead of an error.
            const bool suppress = m_context.suppressConnectionErrorPopups();
            if (suppress)
            {
                m_context.setOperatingMode(OM_SUPPRESS_CONNECTION_ERROR_POPUPS);
            }
            m_context.notice(text, suppress ? MsgType_Warn : MsgType_Error);
        }
        else
        {
            boost::property_tree::ptree notice;
            notice.put("notice", text);
            notice.put("url", url);
            std::ostringstream json;
            // Writing through the property tree escapes quotes and control characters, so a text
            // containing them still gives valid JSON.
            boost::property_tree::write_json(json, notice, true);
            m_context.notice(json.str(), MsgType_UrlError);
        }
        prompt.setMessage(kReadyToConnect);
        return;
    }
    if (id == "15" || id == "16" || id == "88")
    {
        tokenError = true;
        return;
    }
    if (id == "86" || id == "92")
    {
        // A retry makes sense only while the list holds a certificate; with an empty list the
        // gateway's text is reported instead.
        if (!m_certificates.getClientCertList().empty())
        {
            if (!m_context.attempt().isAggAuthEnabled())
            {
                m_context.data().setResponseType(ConnectIfcData::RT_REQUEST_CLIENT_CERT);
            }
            // The chosen certificate is dropped in both dialogues, while the response type is set
            // here only without aggregate authentication.
            m_context.data().clearClientAuthCert();
        }
        else
        {
            m_context.errorNotice(text, m_context.suppressConnectionErrorPopups(), "");
        }
        return;
    }
    // Error "98" is passed over silently only when all three conditions hold. On another protocol,
    // or with version 1, it is reported below like other errors.
    if (id == "98" && m_context.data().getProtocolType() == PROTOCOL_TYPE_SSL &&
        m_context.attempt().isAggAuthEnabled() && m_context.aggAuth().GetAggAuthVersion() != AGGAUTH_VERSION_1)
    {
        return;
    }
    if (!text.empty())
    {
        m_context.errorNotice(text, false, "");
        prompt.setAuthenticationErrorMessage(text);
    }
}

// An empty label leaves its entry out, so the caller chooses the fields by the labels it passes.
// An empty message keeps the one the prompt already has.
long PromptTexts::setPromptAttributeEap(const std::string& message, const std::string& userLabel,
                                        const std::string& passwordLabel, const std::string& verifyLabel,
                                        ConnectPromptInfo& prompt)
{
    prompt.setConnectPromptType(ConnectPromptType_Eap);
    if (!message.empty())
    {
        prompt.setMessage(message);
    }
    struct Field
    {
        const std::string& name;
        PromptType type;
        const std::string& label;
    };
    // Field holds references, so this name needs a string that lives as long as the array.
    const std::string verifyPassword = "verify_password";
    // The order of the rows is the order in which the entries are added to the prompt.
    const Field fields[] = {{PromptEntry::Username, Prompt_Input, userLabel},
                            {PromptEntry::Password, Prompt_Password, passwordLabel},
                            {verifyPassword, Prompt_Password, verifyLabel}};
    for (const Field& field : fields)
    {
        if (field.label.empty())
        {
            continue;
        }
        // The label is given as text, or as the name of a row of the label table.
        const auto row = m_promptLabels.find(field.label);
        // Given "new_password", the entry shows the translation of "New Password:"; given
        // "Passcode", which has no row, it shows "Passcode" as it is.
        const std::string label = row != m_promptLabels.end() ? translated(row->second) : field.label;
        prompt.addPromptEntry(new PromptEntry(field.name, label, field.type, "", {}));
    }
    // Comes after the loop because remembered answers go only into entries already in the prompt.
    if (std::shared_ptr<UserPreferences> preferences = m_context.getUserPreferences(); preferences != nullptr)
    {
        getAutomaticPreferences(*preferences, prompt);
    }
    return 0;
}
