#pragma once

#include <string>

class AttemptContext;
class ConnectPromptInfo;
class PromptTexts;
class TokenPages;
class XmlElement;
class XmlIfcMgr;

// The prompt set of a gateway form: the rules from the flat element list of the
// form (its "auth" part, or the whole reply) to the entries the user answers —
// text, password, single-sign-on, group-list and banner entries labelled from the
// label table, hidden inputs kept apart as the attempt's hidden prompt — and
// what else the form tells the attempt: its location and method, the enrollment
// authority, the single-sign-on values, the posture values of the older dialect,
// the post-login banner and the authentication error.
class FormReader
{
public:
    FormReader(AttemptContext& context, PromptTexts& texts, TokenPages& tokenPages);
    FormReader(const FormReader&) = delete;
    FormReader& operator=(const FormReader&) = delete;

    // The prompt set of the form. False when the form has an invalid method, an
    // input, select or radio whose name has no label, a single-sign-on input
    // without login URL, or the prompt is not valid. The elements are taken from
    // the list: it is left empty.
    bool setPromptAttributes(XmlIfcMgr& flat, ConnectPromptInfo& prompt);

private:
    // The working state of one form.
    struct FormState;

    // The rules per element, in their order; false stops the form.
    bool applyFormRules(XmlElement& element, FormState& state, ConnectPromptInfo& prompt);
    // Banners: the entry (or the message of a system-PIN page) and the post-login banner.
    void applyBannerRules(XmlElement& element, const std::string& name, FormState& state, ConnectPromptInfo& prompt);
    // The posture values of the older dialect, the page, the Continue button and
    // the form's location and method; false for an invalid method.
    bool applyPageRules(XmlElement& element, const std::string& name, FormState& state, ConnectPromptInfo& prompt);
    void applyEnrollmentAndSsoRules(XmlElement& element, const std::string& name, ConnectPromptInfo& prompt);
    void applyMessageRule(XmlElement& element, const std::string& name, FormState& state, ConnectPromptInfo& prompt);
    // Group lists and inputs; false for a name without label.
    bool applyGroupAndInputRules(XmlElement& element, const std::string& name, FormState& state,
                                 ConnectPromptInfo& prompt);
    static void addGroupOption(XmlElement& element, FormState& state);
    static void closeGroupList(FormState& state, ConnectPromptInfo& prompt);
    bool applyInputRule(XmlElement& element, FormState& state, ConnectPromptInfo& prompt);

    AttemptContext& m_context;
    PromptTexts& m_texts;
    TokenPages& m_tokenPages;
};
