/*
 * Freezes what a reply to the downloader needs, so that it can be built while the attempt itself
 * changes. The constructor takes the attempt's values from the live source, and answer gives a
 * responder the copied data, with this object as its source. Questions about copied values are met
 * from members; the rest pass through to the live source.
 */
#include "Api/Posture/DownloaderArgsView.h"

#include "Api/Posture/DnldrArgsResponder.h"
#include "StatusCodes.h"

DownloaderArgsView::DownloaderArgsView(const ConnectIfcData& data, IDnldrArgsSource& live)
    : m_live(live), m_data(data), m_connectionType(live.getConnectionType()), m_ipsecSession(live.getIpsecSession()),
      m_alternativeProfileName(live.getAlternativeProfileName())
{
    if (!data.getAggAuthMarker().empty())
    {
        m_aggAuthSession = live.getAggAuthSession();
        m_baseURL = live.getBaseURLFromAggConfig();
    }
    // A copy leaves these at their start values; the reply reads them.
    m_data.setSsoLogoutUrl(data.getSsoLogoutUrl());
    m_data.setSsoBrowserMode(data.getSsoBrowserMode());
    m_data.setProtocolType(data.getProtocolType());
    m_data.setDetermineProxy(data.getDetermineProxy());
    m_data.setMultiCertRequired(data.isMultiCertRequired());
    m_data.setAggAuthClientCert(data.getAggAuthClientCert());
    copyCertificate(data.getClientAuthCert(), true);
    if (data.isMultiCertRequired())
    {
        copyCertificate(data.getAggAuthClientCert(), false);
    }
}

void DownloaderArgsView::copyCertificate(CertObj* certificate, bool withChain)
{
    if (certificate == nullptr)
    {
        return;
    }
    Certificate& copy = m_certificates.emplace_back();
    copy.certificate = certificate;
    copy.withChain = withChain;
    // A failed read does not end the copy: its status is kept and returned when the reply asks for
    // this certificate.
    copy.status = m_live.getCertificateInfo(*certificate, withChain, copy.info);
}

long DownloaderArgsView::getCertificateInfo(CertObj& certificate, bool withChain, CCertificateInfoTlv& info)
{
    // The copied data still names the attempt's certificates, which may be gone by
    // now: they are compared, never read.
    for (const Certificate& copy : m_certificates)
    {
        // Both parts must match: a certificate copied only with its chain is not found when asked
        // for without it.
        if (copy.certificate == &certificate && copy.withChain == withChain)
        {
            return copy.status != 0 ? copy.status : info.Assign(copy.info);
        }
    }
    return CONNECTMGR_ERROR_UNEXPECTED;
}

long DownloaderArgsView::answer(const CIpcMessage& request)
{
    DnldrArgsResponder responder(m_data, *this);
    return responder.processDnldrArgsRequest(request);
}
