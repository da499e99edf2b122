#pragma once

#include <string>

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IConnectIfc.h"

class ConversationTransport;

// Where the gateway keeps its client packages: the base URL from the
// aggregate-authentication configuration, or from the configuration cookie ("bu"
// the base path, "iu" the first numbered slot), and the package directory found by
// probing the slots for the platform's directory with the session cookie.
class PackageLocator
{
public:
    explicit PackageLocator(ConversationTransport& transport);

    // From the aggregate-authentication configuration when the marker is set, else
    // from the configuration cookie. Always https; the empty URL's text without a
    // host or cookie.
    static std::string getBaseURL(ConnectIfcData& data, int slotOffset, bool addSlot);
    static std::string getBaseURLFromAggConfig(ConnectIfcData& data);
    static std::string getBaseURLFromCfgCookie(ConnectIfcData& data, int slotOffset, bool addSlot);
    // The URL of the package directory; empty when none was found (the attempt's
    // last error says why).
    std::string getPackageURL(ConnectIfcData& data, IConnectIfc::ConnectIfcState state);
    // The slot number in a location ending in "/N/index.html"; 0 when there is none.
    static unsigned GetPackageSlot(const std::string& location);

private:
    [[nodiscard]] long preparePackageProbe(ConnectIfcData& data);
    [[nodiscard]] long probePackageSlots(ConnectIfcData& data, std::string& result);

    ConversationTransport& m_transport;
};
