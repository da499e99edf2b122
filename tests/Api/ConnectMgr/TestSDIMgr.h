#pragma once

// The token manager over in-memory user preferences and a given integration
// setting ("HardwareToken", "SoftwareToken" or "Automatic"), optionally with a
// token front bound to the stand-in token library.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Api/Config/UserPreferences.h"
#include "Api/ConnectMgr/Sso/SDIMgr.h"
#include "Common/SDI/CRSASecurIDSDI.h"

class TestSDIMgr : public SDIMgr
{
public:
    TestSDIMgr(IConnectMgrHost& host, std::string integration)
        : SDIMgr(host), m_integration(std::move(integration)),
          m_preferences(std::make_shared<UserPreferences>(PreferenceScopeUser, std::vector<bool>(), ""))
    {
    }
    TestSDIMgr(IConnectMgrHost& host, std::string integration, std::unique_ptr<CRSASecurIDSDI> front)
        : SDIMgr(host, std::move(front)), m_integration(std::move(integration)),
          m_preferences(std::make_shared<UserPreferences>(PreferenceScopeUser, std::vector<bool>(), ""))
    {
    }
    UserPreferences& preferences() { return *m_preferences; }

protected:
    long getUserPreferences(std::shared_ptr<UserPreferences>& out) override
    {
        out = m_preferences;
        return 0;
    }
    long getIntegrationPreference(std::string& value) override
    {
        value = m_integration;
        return 0;
    }

private:
    std::string m_integration;
    std::shared_ptr<UserPreferences> m_preferences;
};
