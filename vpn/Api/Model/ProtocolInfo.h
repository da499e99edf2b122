#pragma once

#include <map>
#include <string>

#include "AgentEnums.h"

// One tunnel protocol of the statistics: its state, version, cipher and
// compression as display texts.
class ProtocolInfo
{
public:
    ProtocolInfo(STATE state, ProtocolVersion version, ProtocolCipher cipher, COMPR_ALGORITHM compression, bool active);
    // A copy of the active flag and the values.
    explicit ProtocolInfo(const ProtocolInfo* other);

    const std::map<std::string, std::string>& getProtocolMap() const { return m_protocolMap; }
    // The value under the label, or EmptyString.
    const std::string& getProtocolValue(const std::string& label) const;
    bool isActive() const { return m_active; }

    // The four labels, in display order.
    static const char* const* getProtocolInfoStringTable();

    static const std::string State;
    static const std::string Protocol;
    static const std::string Cipher;
    static const std::string Compression;
    static const std::string EmptyString;
    static const char* const sm_pProtocolInfoStringTable[4];

private:
    bool m_active = false;
    std::map<std::string, std::string> m_protocolMap;
};
