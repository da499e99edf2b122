#pragma once

#include <string>

#include "Api/Posture/IDnldrArgsSource.h"

class CurrentAttempt;
class ConnectRequest;
class IConnectMgrAgent;

// What the downloader-arguments reply reads of the running attempt besides its
// data (the aggregate-authentication session, the conversation's base URL, the
// attempt's path, the IPsec session, the alternative profile name, the connect
// host), and the agent model it reads the tunnel state of and answers through.
class DnldrArgsSource : public IDnldrArgsSource
{
public:
    DnldrArgsSource(CurrentAttempt& attempt, ConnectRequest& request, IConnectMgrAgent& agent);
    DnldrArgsSource(const DnldrArgsSource&) = delete;
    DnldrArgsSource& operator=(const DnldrArgsSource&) = delete;

    AggAuthSession getAggAuthSession() override;
    // Asked as a downloader starts, or by a reply built on the manager's own
    // thread: the conversation is not made here.
    std::string getBaseURLFromAggConfig() override;
    int getConnectionType() override;
    IpsecSession getIpsecSession() override;
    std::string getAlternativeProfileName() override;
    std::string getConnectHost() override;
    [[nodiscard]] long parseConfigCookie(const std::string& cookie, ConfigCookieValues& values) override;
    STATE getCurrentState() override;
    [[nodiscard]] long getCertificateInfo(CertObj& certificate, bool withChain, CCertificateInfoTlv& info) override;
    [[nodiscard]] long sendIpcMessageToAgent(const CIpcMessage& message) override;

private:
    CurrentAttempt& m_attempt;
    ConnectRequest& m_request;
    IConnectMgrAgent& m_agent;
};
