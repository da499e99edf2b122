#pragma once

#include <list>
#include <string>

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Posture/IDnldrArgsSource.h"
#include "Common/TLV/CCertificateInfoTlv.h"

// What the reply to the downloader's request for its arguments reads of an
// attempt, copied on the manager's thread as a downloader starts: the attempt's
// data, the aggregate-authentication session and base URL, the attempt's path,
// the IPsec session, the alternative profile name and the client certificates'
// information. While the downloader runs the manager's thread waits for it, so
// the copy is what a reply read at that moment would see; afterwards the attempt
// may change or go, and the copy does not.
//
// The tunnel state, the connect host and the agent link are asked of the manager
// when the reply is built (each may be asked from any thread). One reply at a time.
class DownloaderArgsView : private IDnldrArgsSource
{
public:
    // Copies data and what live holds of the attempt; on the thread that owns them.
    DownloaderArgsView(const ConnectIfcData& data, IDnldrArgsSource& live);
    DownloaderArgsView(const DownloaderArgsView&) = delete;
    DownloaderArgsView& operator=(const DownloaderArgsView&) = delete;

    // Builds and sends the reply (see DnldrArgsResponder); 0 when it went to the agent link.
    [[nodiscard]] long answer(const CIpcMessage& request);

private:
    // A client certificate's information as it was read when the copy was made.
    struct Certificate
    {
        const CertObj* certificate;
        bool withChain;
        long status;
        CCertificateInfoTlv info;
    };

    void copyCertificate(CertObj* certificate, bool withChain);

    AggAuthSession getAggAuthSession() override { return m_aggAuthSession; }
    std::string getBaseURLFromAggConfig() override { return m_baseURL; }
    int getConnectionType() override { return m_connectionType; }
    IpsecSession getIpsecSession() override { return m_ipsecSession; }
    std::string getAlternativeProfileName() override { return m_alternativeProfileName; }
    std::string getConnectHost() override { return m_live.getConnectHost(); }
    [[nodiscard]] long parseConfigCookie(const std::string& cookie, ConfigCookieValues& values) override
    {
        return m_live.parseConfigCookie(cookie, values);
    }
    STATE getCurrentState() override { return m_live.getCurrentState(); }
    // The copied information of the certificate; the certificate itself is not read.
    [[nodiscard]] long getCertificateInfo(CertObj& certificate, bool withChain, CCertificateInfoTlv& info) override;
    [[nodiscard]] long sendIpcMessageToAgent(const CIpcMessage& message) override
    {
        return m_live.sendIpcMessageToAgent(message);
    }

    IDnldrArgsSource& m_live;
    ConnectIfcData m_data;
    AggAuthSession m_aggAuthSession;
    std::string m_baseURL;
    int m_connectionType;
    IpsecSession m_ipsecSession;
    std::string m_alternativeProfileName;
    std::list<Certificate> m_certificates;
};
