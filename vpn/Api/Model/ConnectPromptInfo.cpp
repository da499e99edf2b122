/*
 * Passes each call straight on to ConnectPromptInfoBase, which holds the entries, the message, the
 * errors and the flags and does the work. The class adds no state of its own, so a set behaves the
 * same through either type. A caller reads the message and the entries here, changes the entries
 * through the pointers it gets, and records a cancel or a tunnel group in the same object.
 */
#include "Api/Model/ConnectPromptInfo.h"

#include <utility>

ConnectPromptInfo::ConnectPromptInfo(std::string submitButtonName) : ConnectPromptInfoBase(std::move(submitButtonName))
{
}

ConnectPromptType ConnectPromptInfo::getConnectPromptType() const
{
    // The base name in the call is needed: without it the method would call itself without end.
    // The same holds for the other forwarding methods below.
    return ConnectPromptInfoBase::getConnectPromptType();
}

bool ConnectPromptInfo::isCanceled() const
{
    return ConnectPromptInfoBase::isCanceled();
}

void ConnectPromptInfo::setCanceled(bool canceled)
{
    ConnectPromptInfoBase::setCanceled(canceled);
}

UserResponseError ConnectPromptInfo::getResponseError() const
{
    return ConnectPromptInfoBase::getResponseError();
}

void ConnectPromptInfo::setResponseError(UserResponseError error)
{
    ConnectPromptInfoBase::setResponseError(error);
}

size_t ConnectPromptInfo::countPromptEntry() const
{
    return ConnectPromptInfoBase::countPromptEntry();
}

const std::string& ConnectPromptInfo::getMessage() const
{
    return ConnectPromptInfoBase::getMessage();
}

bool ConnectPromptInfo::hasAuthenticationError() const
{
    return ConnectPromptInfoBase::hasAuthenticationError();
}

int ConnectPromptInfo::getAuthenticationError() const
{
    return ConnectPromptInfoBase::getAuthenticationError();
}

void ConnectPromptInfo::getListPromptNames(std::list<std::string>& names) const
{
    ConnectPromptInfoBase::getListPromptNames(names);
}

PromptEntry* ConnectPromptInfo::getPromptEntry(const std::string& name) const
{
    // The set keeps ownership of the entry, so the caller must not delete it, and a reset of the
    // set or an assignment to it leaves the pointer dangling.
    return ConnectPromptInfoBase::getPromptEntry(name);
}

const std::list<PromptEntry*>& ConnectPromptInfo::getListPromptEntry() const
{
    return ConnectPromptInfoBase::getListPromptEntry();
}

bool ConnectPromptInfo::hasEnrollmentCA() const
{
    return ConnectPromptInfoBase::hasEnrollmentCA();
}

void ConnectPromptInfo::setUseEnrollmentCA(bool useEnrollmentCA)
{
    ConnectPromptInfoBase::setUseEnrollmentCA(useEnrollmentCA);
}

bool ConnectPromptInfo::setTunnelGroup(const std::string& group)
{
    return ConnectPromptInfoBase::setTunnelGroup(group);
}

const std::string& ConnectPromptInfo::getSubmitButtonName() const
{
    return ConnectPromptInfoBase::getSubmitButtonName();
}

bool ConnectPromptInfo::isEmpty() const
{
    return ConnectPromptInfoBase::isEmpty();
}
