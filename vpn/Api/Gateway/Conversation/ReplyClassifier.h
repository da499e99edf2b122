#pragma once

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IConnectIfc.h"

class ConversationTransport;

// What the first request of an attempt (connect) and every later one (send) leave
// in the attempt: on success the response type, the reply's text and content type
// and the session and configuration cookies; on failure the response type of the
// code and the user text of IConnectIfc::TranslateStatusCode. A first reply that
// carries neither of the gateway's headers is refused (the peer is no secure
// gateway). The conversation's state moves with the outcome.
class ReplyClassifier
{
public:
    explicit ReplyClassifier(ConversationTransport& transport);

    // The success rules of connect (checkGateway: a reply without the gateway's
    // headers on an SSL attempt is refused with CTRANSPORT_ERROR_NON_VAREK_GATEWAY)
    // and send.
    [[nodiscard]] long takeReply(ConnectIfcData& data, bool checkGateway, IConnectIfc::ConnectIfcState& state);
    // The failure rules of connect and of send; code is returned. After an empty
    // reply to a POST, of either, the next request is a GET.
    [[nodiscard]] long classifyConnectFailure(ConnectIfcData& data, long code, IConnectIfc::ConnectIfcState& state);
    [[nodiscard]] long classifySendFailure(ConnectIfcData& data, long code);

private:
    // The request kind after an empty reply to a POST: GET (the marker emptied).
    void useGetAfterEmptyReply(ConnectIfcData& data);
    // A proxy's demand for credentials: the attempt's proxy record learns the
    // scheme and realm, and the attempt starts over.
    void takeProxyAuthRequest(ConnectIfcData& data, IConnectIfc::ConnectIfcState& state);
    // Logs a reply that does not come from a secure gateway, without cookies or secrets.
    void logNonGatewayReply();

    ConversationTransport& m_transport;
};
