#pragma once

#include <string>

#include "Api/Gateway/ConnectIfcData.h"

class ConversationTransport;
class IConnectIfcCB;
class URL;

// The gateway's redirects after a request of the authentication exchange, followed
// by the conversation itself: up to kMaxRedirects, always over HTTPS. A Location
// that is plain "http://" is a captive portal and never followed; another host is
// announced to the agent through the connection manager's callback, its address
// pinned and its certificate judged afresh. Every reply's group cookie (one that
// holds "tg=0") is kept in the attempt.
class RedirectFollower
{
public:
    // Redirects one request follows at most.
    static constexpr unsigned kMaxRedirects = 10;

    // callback (may be null: then a move to another host is refused) must outlive this.
    RedirectFollower(ConversationTransport& transport, IConnectIfcCB* callback);

    // Follows the redirects of the reply the transport holds.
    // CONNECTIFC_ERROR_CAPTIVE_PORTAL_REDIRECT for plain HTTP;
    // CONNECTIFC_ERROR_HTTP_MAX_REDIRS_EXCEEDED once ten redirects were followed,
    // whatever the tenth target answered; CONNECTIFC_ERROR_REDIRECT_NOT_HANDLED for a
    // Location that is no well-formed URL (a host with user information or a
    // fragment, such as "https://user@host/") or a new host without a callback.
    [[nodiscard]] long handleRedirects(ConnectIfcData& data);
    // The checks and preparation of one redirect target: captive portal and the
    // Location applied to the current peer URL; target receives the URL (no host
    // when the transport has no peer) and hostChanged whether it leaves the host.
    [[nodiscard]] long prepareRedirectTarget(const std::string& location, URL& target, bool& hostChanged);
    // A move to host: the server certificate forgotten, the agent asked, the
    // address pinned.
    [[nodiscard]] long moveToHost(ConnectIfcData& data, const std::string& host);

private:
    // The attempt's group cookie from the current reply (the last "tg=0" cookie).
    void storeGroupCookie(ConnectIfcData& data);

    ConversationTransport& m_transport;
    IConnectIfcCB* m_pConnectIfcCB;
};
