#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IPostureGateway.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"

// The HTTPS conversation of one connection attempt with the secure gateway, as
// the connection manager sees it. Every operation is virtual: the conversation
// lives with the HTTP stack (ConnectIfc), and the connection manager makes it
// through CConnectIfcFactory. Each operation leaves its outcome in the attempt's
// ConnectIfcData (a ResponseType and a last error); see ConnectIfc for the
// details. The posture and downloader fetches come with IPostureGateway. Only
// the connection manager's thread enters, but for abortRequest, which any
// thread may call at any time (a cancel).
class IConnectIfc : public IPostureGateway
{
public:
    enum ConnectIfcState : std::uint32_t
    {
        IFC_STATE_IDLE = 0,
        IFC_STATE_CONNECTED = 1,
        IFC_STATE_AUTHENTICATED = 2
    };

    enum CookieType : std::int32_t
    {
        COOKIE_SESSION = 0,
        COOKIE_CONFIG = 1,
        COOKIE_CLIENT_CERT_AUTH_FAILED = 2
    };

    ~IConnectIfc() override = default;

    // The first request of an attempt, every later one, and the logout.
    [[nodiscard]] virtual long connect(ConnectIfcData& data) = 0;
    [[nodiscard]] virtual long send(ConnectIfcData& data) = 0;
    [[nodiscard]] virtual long requestLogout(ConnectIfcData& data) = 0;

    // Any thread: the request in flight ends at once, and so does every request
    // started afterwards, before it reaches the gateway, until resetAbort; the
    // operation that made it returns CTRANSPORT_ERROR_USER_CANCELED without a
    // retry, a redirect or a further request.
    virtual void abortRequest() = 0;
    // Requests go out again.
    virtual void resetAbort() = 0;
    // Every later request, connection set-up included, ends after at most limit
    // with CTRANSPORT_ERROR_TIMEOUT; zero restores the transport's own time-outs.
    virtual void setRequestTimeLimit(std::chrono::milliseconds limit) = 0;
    // Takes the agent's answer to the connect notice into the attempt (addresses,
    // proxies, STRAP keys, or the stop reason's response type and text).
    [[nodiscard]] virtual long processNotifyAgentConnectResponse(
        bool connectAllowed, CNotifyAgentPreTunnelTlv::CONNECT_STOP_REASON reason, const std::string& primaryAddress,
        const std::string& secondaryAddress, const std::string& proxyList, const std::string& strapPubKey,
        const std::string& strapDHPubKey, bool proxyRequired, bool proxyMaybeRequired, bool proxyInfoPresent,
        ConnectIfcData& data) = 0;

    // The conversation's state; the connection manager also marks it
    // authenticated when authentication finished elsewhere.
    virtual ConnectIfcState getState() const = 0;
    virtual void setState(ConnectIfcState state) = 0;
    // Gateway policy forbids further HTTP(S) requests: the transport is dropped.
    bool isHttpNotAllowed() const override = 0;
    virtual void setHttpNotAllowed(bool notAllowed) = 0;
    // Asks the gateway whether the attempt's posture token is confirmed; a 0 result
    // with the token still unconfirmed (ConnectIfcData::isNimbrelTokenVerified) is
    // no confirmation.
    [[nodiscard]] virtual long checkNimbrelTokenValidity(ConnectIfcData& data) = 0;

    // The English user text of a status code of the conversation, or null (0,
    // proxy authentication, captive portal, HTTP error, the user's cancel);
    // every other code is logged with its text.
    static const char* TranslateStatusCode(long code);
};
