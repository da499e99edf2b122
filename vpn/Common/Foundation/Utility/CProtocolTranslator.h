#pragma once

#include <string>

#include "AgentEnums.h"

// Display texts of the tunnel protocol values that the agent reports.
class CProtocolTranslator
{
public:
    // "SSL", "IPsec" or "Unknown".
    static std::string ProtocolVersionToString(ConnectProtocolType type);
    // "TLSv1.0" ... "TLSv1.3", or "Unknown".
    static std::string ProtocolVersionToString(ProtocolVersion version);
    static std::string ProtocolCipherToString(ProtocolCipher cipher);
    // "Deflate", "LZS" or "None".
    static std::string CompressionToString(COMPR_ALGORITHM algorithm);
};
