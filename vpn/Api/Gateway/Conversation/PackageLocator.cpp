/*
 * Builds the https base URL of the gateway's packages and finds the directory that serves this
 * platform. The static builders work on the attempt's data alone, while getPackageURL checks the
 * state, prepares the shared transport and then runs the slot probe. Each probe pass asks for the
 * slot's index page and then for its platform directory, and the answers either settle the result
 * or choose the slot of the next pass. The preparation has to come first, because the probe relies
 * on the GET method, the empty body and the proxy choice it leaves in the transport.
 */
#include "Api/Gateway/Conversation/PackageLocator.h"

#include <cstdlib>

#include "Api/Gateway/Conversation/ConversationTransport.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/TTokenParser.h"
#include "Common/Foundation/Utility/URL.h"
#include "Common/Http/CTransport.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "StatusCodes.h"

namespace
{
constexpr const char* kPlatformDirectory = "Linux_64";
// Passes of the package probe: the slots are small numbers, and a platform probe
// that answers neither success, redirect nor error is not asked again forever.
constexpr int kMaxPackageProbes = 16;
} // namespace

PackageLocator::PackageLocator(ConversationTransport& transport) : m_transport(transport) {}

// The offset and the slot switch matter only for the cookie form; the aggregate form ignores both.
std::string PackageLocator::getBaseURL(ConnectIfcData& data, int slotOffset, bool addSlot)
{
    return data.getAggAuthMarker().empty() ? getBaseURLFromCfgCookie(data, slotOffset, addSlot)
                                           : getBaseURLFromAggConfig(data);
}

std::string PackageLocator::getBaseURLFromAggConfig(ConnectIfcData& data)
{
    URL url;
    url.setHost(data.getHost());
    if (data.hasPort())
    {
        url.setPortText(data.getPort());
    }
    // The missing slash is written back into the attempt's data, so later readers see the
    // completed URI as well. A second call finds the slash in place and changes nothing.
    if (!data.getBasePackageUri().empty() && data.getBasePackageUri().back() != '/')
    {
        data.setBasePackageUri(data.getBasePackageUri() + "/");
    }
    // A location that is refused is only logged, and the caller still gets the URL text.
    if (const long status = url.setLocation(data.getBasePackageUri()); status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "URL::setLocation", status, nullptr, nullptr);
    }
    return url.getURL(URL::URL_PROTOCOL_HTTPS);
}

std::string PackageLocator::getBaseURLFromCfgCookie(ConnectIfcData& data, int slotOffset, bool addSlot)
{
    URL url;
    if (!data.hasConfigCookie() || !data.hasHost())
    {
        return url.getURL(URL::URL_PROTOCOL_HTTPS);
    }
    std::string basePath;
    std::string slot;
    TTokenParser<char> fields(data.getConfigCookie());
    std::string field;
    bool last = false;
    // Fields are separated by "&" and may come in either order; the scan stops once both values
    // are found. With "bu:/pkg&iu:2", a slotOffset of 1 and addSlot set, the path becomes
    // "/pkg/3". Until both are known, a repeated field replaces the earlier value.
    while (!last && (basePath.empty() || slot.empty()))
    {
        if (!fields.NextToken(field, "&"))
        {
            // The last field has no "&" behind it, so NextToken fails and the remainder is taken
            // as the field. The flag ends the loop after that field has been examined.
            last = true;
            if (!fields.RestOfStr(field))
            {
                break;
            }
        }
        const bool isBase = field.rfind("bu:", 0) == 0;
        const bool isSlot = field.rfind("iu:", 0) == 0;
        if (!isBase && !isSlot)
        {
            continue;
        }
        std::string value = field.substr(3);
        ConversationTransport::TrimSlashes(value);
        // A base path counts only if it starts with "/", and a slot only if it starts with a
        // digit, so that atoi below has a number to read. Other values are dropped as if the field
        // were absent.
        if (isBase && !value.empty() && value.front() == '/')
        {
            basePath = value;
        }
        else if (isSlot && !value.empty() && value.front() >= '0' && value.front() <= '9')
        {
            slot = value;
        }
    }
    url.setHost(data.getHost());
    if (data.hasPort())
    {
        url.setPortText(data.getPort());
    }
    std::string location = basePath;
    // Without a slot in the cookie the URL is the bare base path, even when a slot was asked for.
    if (addSlot && !slot.empty())
    {
        // The slot number is written with at most four digits.
        location += "/" + std::to_string(slotOffset + std::atoi(slot.c_str())).substr(0, 4);
    }
    url.setPath(location);
    return url.getURL(URL::URL_PROTOCOL_HTTPS);
}

long PackageLocator::preparePackageProbe(ConnectIfcData& data)
{
    long status = m_transport->SetUseHttpGet(true);
    if (status == 0)
    {
        status = m_transport->SetRequestString("");
    }
    // An attempt without a proxy record leaves the transport's proxy setting as it is.
    if (status == 0 && data.hasProxy())
    {
        status =
            ConversationTransport::isDirect(data) ? m_transport->SetNoProxy() : m_transport->SetProxy(data.getProxy());
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::getPackageURL", status, nullptr, "Unable to prepare the package probe.");
        return status;
    }
    m_transport->SetClientCert(nullptr);
    return 0;
}

std::string PackageLocator::getPackageURL(ConnectIfcData& data, IConnectIfc::ConnectIfcState state)
{
    std::string result;
    long status = 0;
    if (!m_transport)
    {
        status = CONNECTIFC_ERROR_UNKNOWN;
    }
    else if (state != IConnectIfc::IFC_STATE_AUTHENTICATED)
    {
        status = CONNECTIFC_ERROR_STATE_NOT_AUTHENTICATED;
    }
    else if (!data.hasHost())
    {
        status = CONNECTIFC_ERROR_HOST_NOT_SPECIFIED;
    }
    else if (m_transport.hasCookie(IConnectIfc::COOKIE_SESSION) && m_transport->GetHost() != data.getHost())
    {
        status = CONNECTIFC_ERROR_HOST_CHANGED;
    }
    else if (!data.getAggAuthMarker().empty() && data.getBasePackageUri().empty())
    {
        status = 0;
    }
    else if (status = preparePackageProbe(data); status == 0)
    {
        status = probePackageSlots(data, result);
    }
    data.setLastError(IConnectIfc::TranslateStatusCode(status), status, false);
    return result;
}

long PackageLocator::probePackageSlots(ConnectIfcData& data, std::string& result)
{
    const bool aggAuth = !data.getAggAuthMarker().empty();
    const bool direct = ConversationTransport::isDirect(data);
    // The offset is added to the cookie's "iu" number, so 0 means the first slot it names.
    int slotOffset = 0;
    bool redirected = false;
    long status = 0;
    for (int pass = 0; pass < kMaxPackageProbes && !redirected; ++pass)
    {
        const std::string base =
            aggAuth ? getBaseURLFromAggConfig(data) : getBaseURLFromCfgCookie(data, slotOffset, true);
        if (base.empty())
        {
            break;
        }
        if (status = m_transport->SetPeerURL(base + "/index.html", true); status != 0)
        {
            return status;
        }
        if (direct)
        {
            // A direct connection needs the address already selected for the host; a zero address
            // ends the probe before anything is sent.
            const CIPAddr& address = ConversationTransport::selectedAddress(data);
            if (address.isZero())
            {
                return CONNECTIFC_ERROR_NO_PEER_IP_ADDRESS_IN_CONNECTION_DATA;
            }
            m_transport->SetPeerAddress(address);
        }
        // A failure to set the cookie is only a warning, and the request still goes out.
        if (const long cookie = m_transport->SetGateletCookie(data.getAuthCookie()); cookie != 0)
        {
            VQC_LOG_RETURN_CODE('W', "CTransport::setGateletCookie", cookie, nullptr, nullptr);
        }
        m_transport.populateStrapHeader(data.GetStrapPubKey(), data.GetStrapDHPubKey());
        if (status = m_transport->SendRequest(); status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::SendRequest", status, nullptr, nullptr);
            return status;
        }
        if (m_transport->GetResponseHeader().isRedirectFound())
        {
            VQC_LOG_DEBUG('W', "Redirect encountered after authentication. This indicates the secure gateway did not "
                               "receive a valid credential.\nCheck the security settings in Internet Explorer; they "
                               "may be set too high.");
            const std::string location = m_transport->GetResponseHeader().getLocation();
            const unsigned slot = GetPackageSlot(location);
            // The offset assumes numbering from 1. With "iu:1" and a Location ending in
            // "/3/index.html", the slot is 3, the offset 2 and the rebuilt slot 1 + 2 = 3.
            slotOffset = static_cast<int>(slot) - 1;
            // The probe continues only if the rebuilt URL equals the Location exactly. Slot 0 or
            // any difference means the redirect leads elsewhere, which ends the loop with an empty
            // result and status 0.
            redirected = slot == 0 || getBaseURL(data, slotOffset, true) + "/index.html" != location;
            continue;
        }
        if (status = m_transport->SetPeerURL(base + "/" + kPlatformDirectory, true); status != 0)
        {
            return status;
        }
        m_transport.populateStrapHeader(data.GetStrapPubKey(), data.GetStrapDHPubKey());
        status = m_transport->SendRequest();
        // Only "not found" moves on to the next slot; any other send failure ends the probe. If
        // the passes run out on such an answer, its error is what the caller receives.
        if (status == CTRANSPORT_ERROR_HTTP_RETURNED_ERROR && m_transport->GetResponseHeader().isNotFound())
        {
            ++slotOffset;
            continue;
        }
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CTransport::SendRequest", status, nullptr, nullptr);
            return status;
        }
        // A redirect for the platform directory gives no package URL and no error.
        if (m_transport->GetResponseHeader().isRedirectFound())
        {
            return 0;
        }
        if (m_transport->GetResponseHeader().isOk())
        {
            if (status = m_transport->SetPeerURL(base, true); status == 0)
            {
                // The result is read back from the transport, so it has the form the transport
                // gave the URL.
                result = m_transport->GetPeerURL();
            }
            return status;
        }
    }
    return status;
}

unsigned PackageLocator::GetPackageSlot(const std::string& location)
{
    std::string text = location;
    const std::string::size_type last = text.rfind('/');
    if (last == std::string::npos)
    {
        return 0;
    }
    text.erase(last);
    const std::string::size_type previous = text.rfind('/');
    if (text.empty() || previous == std::string::npos)
    {
        return 0;
    }
    const long slot = std::strtol(text.c_str() + previous + 1, nullptr, 10);
    return slot > 0 ? static_cast<unsigned>(slot) : 0;
}
