/*
 * Turns the enum values of one protocol into display texts when the object is built and keeps them
 * in a map keyed by the label strings. Lookups then only read that map, so a reader must use
 * exactly these labels, colon and trailing space included.
 */
#include "Api/Model/ProtocolInfo.h"

#include "Api/Model/StateTexts.h"
#include "Api/Model/VPNStats.h"
#include "Common/Foundation/Utility/CProtocolTranslator.h"

const char* const ProtocolInfo::sm_pProtocolInfoStringTable[4] = {
    "Protocol State: ", "Protocol: ", "Protocol Cipher: ", "Protocol Compression: "};

// The keys are copied from the table, which must stay above them: strings in one file are
// initialized in order of definition.
const std::string ProtocolInfo::State = sm_pProtocolInfoStringTable[0];
const std::string ProtocolInfo::Protocol = sm_pProtocolInfoStringTable[1];
const std::string ProtocolInfo::Cipher = sm_pProtocolInfoStringTable[2];
const std::string ProtocolInfo::Compression = sm_pProtocolInfoStringTable[3];
const std::string ProtocolInfo::EmptyString;

ProtocolInfo::ProtocolInfo(STATE state, ProtocolVersion version, ProtocolCipher cipher, COMPR_ALGORITHM compression,
                           bool active)
    : m_active(active)
{
    // Sub-state and network environment are fixed, so among the constructor's arguments only the
    // state selects this text.
    m_protocolMap[sm_pProtocolInfoStringTable[0]] = StateTexts::getStateText(
        StateTexts::convertToVPNState(state), VPNSS_NORMAL, NETENV_NETWORK_ACCESSIBLE, std::string());

    std::string text = CProtocolTranslator::ProtocolVersionToString(version);
    m_protocolMap[sm_pProtocolInfoStringTable[1]] = VPNStats::getTranslatedLabel(text);

    text = CProtocolTranslator::ProtocolCipherToString(cipher);
    // Only the text for an unknown cipher is translated; a real cipher name is stored as it comes.
    m_protocolMap[sm_pProtocolInfoStringTable[2]] =
        cipher == PROTOCOL_CIPHER_UNKNOWN ? VPNStats::getTranslatedLabel(text) : text;

    text = CProtocolTranslator::CompressionToString(compression);
    m_protocolMap[sm_pProtocolInfoStringTable[3]] = VPNStats::getTranslatedLabel(text);
}

ProtocolInfo::ProtocolInfo(const ProtocolInfo* other)
{
    if (other != nullptr)
    {
        m_active = other->m_active;
        m_protocolMap = other->m_protocolMap;
    }
}

const std::string& ProtocolInfo::getProtocolValue(const std::string& label) const
{
    // Searching with find keeps an unknown label from adding an empty entry to the map.
    const auto found = m_protocolMap.find(label);
    return found != m_protocolMap.end() ? found->second : EmptyString;
}

const char* const* ProtocolInfo::getProtocolInfoStringTable()
{
    return sm_pProtocolInfoStringTable;
}
