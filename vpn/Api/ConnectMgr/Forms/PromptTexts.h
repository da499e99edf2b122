#pragma once

#include <map>
#include <string>
#include <vector>

#include "CommonCrypt/Certificates/CertTypes.h"

class AttemptCertificates;
class AttemptContext;
class ConnectPromptInfo;
class MsgWithArg;
class NVAttributes;
class UserPreferences;
class XmlElement;

// The small pieces the gateway's forms are read with: element texts and their
// translation, attributes, the labels of the prompt entries (the label table:
// entries are labelled from it, never from the form), the hash algorithm names,
// the answers remembered in the user's preferences, the gateway's authentication
// errors, and the IPsec credential prompt.
class PromptTexts
{
public:
    PromptTexts(AttemptContext& context, AttemptCertificates& certificates);
    PromptTexts(const PromptTexts&) = delete;
    PromptTexts& operator=(const PromptTexts&) = delete;

    // The element's text with every "<BR>" turned into a carriage return and one
    // trailing newline dropped, translated through the message catalogue with the
    // element's "param1", "param2", ... attributes as arguments (every one present,
    // the last one included); message keeps the id and its arguments.
    std::string translateElement(XmlElement* element, MsgWithArg& message);
    std::string translateElement(XmlElement* element);
    // The attribute's value up to its first NUL, or the empty text when absent.
    static const std::string& getAttribute(NVAttributes& attributes, XmlElement* element, std::string& out,
                                           const std::string& name);
    static const std::string& getNameAttribute(NVAttributes& attributes, XmlElement* element, std::string& out);
    // The translated label of the element's "name" from the label table; empty
    // (logged) for a name the table lacks. Names are case-sensitive.
    const std::string& getLabelAttribute(NVAttributes& attributes, XmlElement* element, std::string& out);
    // "sha256", "sha384", "sha512" in any case; CONNECTMGR_ERROR_UNEXPECTED (logged)
    // with HASH_ALG_NONE for any other name.
    [[nodiscard]] static long getHashAlgorithmType(const std::string& name, eHashAlg& algorithm);

    // The remembered user name, second user name and group into the enabled
    // entries of the prompt, as far as the local policy's RestrictPreferenceCaching
    // allows (no restriction without a readable policy).
    void getAutomaticPreferences(UserPreferences& preferences, ConnectPromptInfo& prompt);
    // The same under the given restriction (indexed by RestrictPrefCachingOption).
    static void FillRememberedAnswers(const UserPreferences& preferences, const std::vector<bool>& restriction,
                                      ConnectPromptInfo& prompt);
    // The enabled user name, second user name and group entries become the
    // remembered answers.
    static void setAutomaticPreferences(UserPreferences& preferences, const ConnectPromptInfo& prompt);
    // Copies the answers of the source's input and combo entries (and
    // "secondary_password", never "password") to the target's entries of the same
    // name; with createMissing a missing entry is appended.
    static void copySDIAttributes(const ConnectPromptInfo& source, ConnectPromptInfo& target, bool createMissing);

    // Acts on the authentication error the gateway's form reported: a notice for
    // "9" and "112" (a JSON object with "notice" and "url"), the token error for
    // "15", "16", "88", a client certificate retry for "86" and "92", and an error
    // notice that also becomes the prompt's error message for the rest.
    void processAuthError(const std::string& id, const std::string& text, const std::string& url, bool& tokenError,
                          ConnectPromptInfo& prompt);
    // The IPsec credential prompt: user name, password and verify-password entries
    // for the labels given (a label that names a row of the label table is that
    // row's translation), filled with the remembered answers. Always 0.
    [[nodiscard]] long setPromptAttributeEap(const std::string& message, const std::string& userLabel,
                                             const std::string& passwordLabel, const std::string& verifyLabel,
                                             ConnectPromptInfo& prompt);

private:
    AttemptContext& m_context;
    AttemptCertificates& m_certificates;
    // The default labels of the prompt entries, untranslated.
    const std::multimap<std::string, std::string> m_promptLabels;
};
