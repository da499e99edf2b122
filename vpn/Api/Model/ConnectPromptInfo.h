/*
 * Declares a forwarding layer over ConnectPromptInfoBase. The inheritance is public, so base
 * methods that are not redeclared here, such as setMessage, can still be called on it.
 */
#pragma once

#include <list>
#include <string>

#include "Api/Model/ConnectPromptInfoBase.h"

// The public face of a prompt set, as the application's UserPromptCB gets it.
class ConnectPromptInfo : public ConnectPromptInfoBase
{
public:
    explicit ConnectPromptInfo(std::string submitButtonName);
    // The defaulted copy runs the base copy constructor, so the new set gets entries of its own.
    ConnectPromptInfo(const ConnectPromptInfo& other) = default;
    ConnectPromptInfo& operator=(const ConnectPromptInfo& other) = default;
    ~ConnectPromptInfo() override = default;

    // These methods hide non-virtual base methods of the same name. A call through a base
    // reference skips them, so logic added here would not run there.
    ConnectPromptType getConnectPromptType() const;
    bool isCanceled() const;
    void setCanceled(bool canceled);
    UserResponseError getResponseError() const;
    void setResponseError(UserResponseError error);
    size_t countPromptEntry() const;
    const std::string& getMessage() const;
    bool hasAuthenticationError() const;
    int getAuthenticationError() const;
    void getListPromptNames(std::list<std::string>& names) const;
    PromptEntry* getPromptEntry(const std::string& name) const;
    const std::list<PromptEntry*>& getListPromptEntry() const;
    bool hasEnrollmentCA() const;
    void setUseEnrollmentCA(bool useEnrollmentCA);
    bool setTunnelGroup(const std::string& group);
    const std::string& getSubmitButtonName() const;
    bool isEmpty() const;
};
