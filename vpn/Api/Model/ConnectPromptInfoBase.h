#pragma once

#include <list>
#include <memory>
#include <string>

#include "Api/Model/OwnedPtrList.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Utility/SecureString.h"

// What a prompt is for. The code that raises prompts decides the meaning; the
// prompt model only stores the value.
enum ConnectPromptType : int
{
    ConnectPromptType_Credentials = 0,
    ConnectPromptType_Eap = 1,
    ConnectPromptType_ProxyAuthentication = 2,
    ConnectPromptType_CancelKeepsAuthentication = 3,
    ConnectPromptType_StateAndHost = 4,
    ConnectPromptType_SsoEmbeddedBrowser = 5,
    ConnectPromptType_SsoLogout = 6,
    ConnectPromptType_SsoExternalBrowser = 7
};

// An error recorded for the user's answer; 0 means none.
enum UserResponseError : int
{
    UserResponseError_None = 0
};

// A set of prompt fields with its message, submit-button name and type. The set
// owns its entries. Secrets are wiped on the way out: the message is zero-filled
// whenever it is replaced or cleared, and every entry's value is cleared before
// the entry is deleted. The message is shared, unchanged, by the copies of a set
// (a gateway's message may be large): it is zero-filled when its last holder lets
// it go.
class ConnectPromptInfoBase
{
public:
    explicit ConnectPromptInfoBase(std::string submitButtonName);
    ConnectPromptInfoBase(const ConnectPromptInfoBase& other);
    ConnectPromptInfoBase& operator=(const ConnectPromptInfoBase& other);
    virtual ~ConnectPromptInfoBase();

    // Deletes the entries and clears the message, type, errors and flags. Auto
    // submit, response error, request context, the certificate message and the
    // default submit-button name are kept.
    void reset();

    void setMessage(const std::string& message);
    // The authentication error text when there is one, else the certificate
    // message for a group without credentials, else the message.
    const std::string& getMessage() const;

    // Append, or insert at the front; the set takes ownership.
    void addPromptEntry(PromptEntry* entry);
    void insertPromptEntry(PromptEntry* entry);
    void removeMatchingPromptEntry(PromptType type);
    void clearPasswordData();

    const std::list<PromptEntry*>& getListPromptEntry() const;
    // Appends every entry's name, in order, to names.
    void getListPromptNames(std::list<std::string>& names) const;
    // The last entry with that name, or null.
    PromptEntry* getPromptEntry(const std::string& name) const;
    PromptEntry* getFirstPromptEntryOfType(PromptType type) const;
    size_t countPromptEntry() const;

    void setConnectPromptType(ConnectPromptType type);
    ConnectPromptType getConnectPromptType() const;
    void setCanceled(bool canceled);
    bool isCanceled() const;
    void setResponseError(UserResponseError error);
    UserResponseError getResponseError() const;
    void setAuthenticationError(int error);
    int getAuthenticationError() const;
    bool hasAuthenticationError() const;
    void setAuthenticationErrorMessage(const std::string& message);
    std::string getAuthenticationErrorMessage() const;
    void setSubmitButtonName(const std::string& name);
    const std::string& getSubmitButtonName() const;
    void setHasEnrollmentCA(bool hasEnrollmentCA);
    bool hasEnrollmentCA() const;
    void setUseEnrollmentCA(bool useEnrollmentCA);
    bool useEnrollmentCA() const;
    void setAgentRequest(bool agentRequest);
    bool isAgentRequest() const;
    void setAutoSubmit(bool autoSubmit);
    bool isAutoSubmit() const;
    // The message shows a secret (a PIN the gateway assigned): it is shown to the
    // user but never logged. Cleared with the message by reset.
    void setMessageSensitive(bool sensitive);
    bool isMessageSensitive() const;
    void setRequestContext(int context);
    int getRequestContext() const;

    // Selects a tunnel group in the group entry and applies the group's rules to
    // the credential entries; false when nothing was selected.
    bool setTunnelGroup(const std::string& group);
    // True when nothing is left for the user to fill in.
    bool isEmpty() const;
    bool valid() const;
    // One line per entry name: label, value and true value. Secret values are
    // shown as "****".
    std::string toString() const;

private:
    void deleteEntries();

    // Null while there is no message.
    std::shared_ptr<const SecureString<std::string>> m_pMessage;
    std::string m_certificateMessage;
    std::string m_authErrorMessage;
    std::string m_defaultSubmitButtonName;
    std::string m_submitButtonName;
    OwnedPtrList<PromptEntry> m_entries;
    ConnectPromptType m_type = ConnectPromptType_Credentials;
    bool m_canceled = false;
    UserResponseError m_responseError = UserResponseError_None;
    int m_authError = 0;
    bool m_hasEnrollmentCA = false;
    bool m_useEnrollmentCA = false;
    bool m_agentRequest = false;
    bool m_autoSubmit = false;
    bool m_messageSensitive = false;
    int m_requestContext = 1;
};
