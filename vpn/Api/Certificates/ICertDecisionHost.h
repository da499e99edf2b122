#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Api/Model/IAttemptContext.h"

class AggAuth;
class CCertificateInfoTlv;
class ConnectIfcData;
class ConnectPromptInfo;
class LocalRequest;
class ProfileMgr;
class UserPreferences;

// What the certificate decisions ask of the attempt they decide for, beyond its
// context (notices, modes, prompts built here such as certificate passwords, and
// the certificate questions): the attempt's data, aggregate-authentication record
// and local request, the application's last VPN error, the default and
// connect hosts, a new connection, the agent's signing answers, and the user's
// preference file and profiles.
class ICertDecisionHost : public virtual IAttemptContext
{
public:
    // The attempt being decided for; asked on each use, since each request has an
    // attempt of its own.
    virtual ConnectIfcData& data() = 0;
    virtual AggAuth& aggAuth() = 0;
    virtual std::unique_ptr<LocalRequest>& localRequest() = 0;

    virtual void setLastVpnError(unsigned error) = 0;
    virtual std::string getDefaultHostName() = 0;
    // The host being connected; its host part when it is a group URL.
    virtual std::string getConnectHost() = 0;
    // Starts a new connection to host after a certificate import, in place of the
    // attempt that brought the certificate (its request and cancelled mark are
    // cleared first); false when refused.
    virtual bool startConnectRequest(const std::string& host) = 0;

    // Null when there is no preference manager (the caller gives up).
    virtual std::shared_ptr<UserPreferences> getUserPreferences() = 0;
    virtual std::shared_ptr<ProfileMgr> getProfileMgr() = 0;
};
