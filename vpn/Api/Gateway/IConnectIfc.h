#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IPostureGateway.h"
#include "Common/TLV/CNotifyAgentPreTunnelTlv.h"

class CAbortToken;

// The HTTPS conversation of one connection attempt with the secure gateway, as
// the connection manager sees it. Every operation is virtual: the conversation
// lives with the HTTP stack (ConnectIfc), and the connection manager makes it
// through CConnectIfcFactory. Each operation leaves its outcome in the attempt's
// ConnectIfcData (a ResponseType and a last error); see ConnectIfc for the
// details. The posture and downloader fetches come with IPostureGateway. The
// thread that runs the attempt's request drives the conversation; a cancel on
// another thread ends what it does only by aborting the request's token (handed
// in setAbortToken), and sends its logout through runLogout, which waits for that
// thread to give the conversation up. The posture library's thread only asks
// isWaitingForNimbrelToken.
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

    // The abort token of the request the conversation works for, which every later
    // request, redirect, retry, download and pause of it asks: once it is aborted
    // (on any thread) the request in flight ends at once, and every later one
    // before it reaches the gateway; the operation returns
    // CTRANSPORT_ERROR_USER_CANCELED without a retry, a redirect or a further
    // request. The attempt hands it as it takes the conversation.
    virtual void setAbortToken(std::shared_ptr<const CAbortToken> abort) = 0;
    // The cancel's logout: runs logout, which ends the gateway session through this
    // conversation, under an end of its own instead of the request's token (which
    // stays aborted): every request it makes, redirects included, ends once end is
    // aborted (CTRANSPORT_ERROR_USER_CANCELED), or by deadline with
    // CTRANSPORT_ERROR_TIMEOUT (time_point::max(): the transport's own time-outs
    // alone). Any thread: it first waits, until deadline, for the thread
    // that drives a request of the conversation to return from it (the abort has
    // ended it), so that the two never share the transport; CTRANSPORT_ERROR_TIMEOUT
    // (logged), with logout not run, when that thread did not return in time.
    // Afterwards the requests ask the request's token again. logout's status.
    [[nodiscard]] virtual long runLogout(std::shared_ptr<const CAbortToken> end,
                                         std::chrono::steady_clock::time_point deadline,
                                         const std::function<long()>& logout) = 0;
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
