#pragma once

class CDnldrArgsTlv;
class CIpcMessage;
class ConnectIfcData;
class IDnldrArgsSource;

// Answers the downloader's request for its arguments, which the agent forwards
// while the downloader runs (REQUEST_DNLDR_ARGS, id 25, or its management-tunnel
// form, id 38): one DOWNLOADER_ARGS message (id 26) built from the current or
// last attempt: the gateway's configuration and session, the gateway's
// addresses, the tunnel state, the proxy settings, the client certificates and
// the host name. The request's content is not read.
//
// Runs on the API IPC thread, usually while the connection manager's thread waits
// for the downloader; it changes nothing. The session values go to the agent
// only, never into a log.
class DnldrArgsResponder
{
public:
    DnldrArgsResponder(ConnectIfcData& data, IDnldrArgsSource& source);
    DnldrArgsResponder(const DnldrArgsResponder&) = delete;
    DnldrArgsResponder& operator=(const DnldrArgsResponder&) = delete;

    // Builds and sends the reply: 0 when it was handed to the agent link; any
    // failure sends nothing and is returned (logged here).
    [[nodiscard]] long processDnldrArgsRequest(const CIpcMessage& request);

private:
    [[nodiscard]] long setSession(CDnldrArgsTlv& reply);
    [[nodiscard]] long setConnection(CDnldrArgsTlv& reply);
    [[nodiscard]] long setCertificates(CDnldrArgsTlv& reply);

    ConnectIfcData& m_data;
    IDnldrArgsSource& m_source;
};
