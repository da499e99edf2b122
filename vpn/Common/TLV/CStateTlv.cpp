/*
 * Writes and reads the agent's state message, where each public setter or getter pairs one
 * attribute number with a typed add or get of CIPCTLV. A sender builds an empty message and calls
 * the setters; a receiver constructs from a frame, checks status and then calls the getters. No
 * value is cached here, as the attributes are held by the base class. Results of adds and of text
 * reads pass through Found, while number reads are returned just as getNumberValue gives them.
 */
#include "Common/TLV/CStateTlv.h"

#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

// The three constructors for a new message fix the same id and type and differ only in what they
// hand the base class for the response.
CStateTlv::CStateTlv(long& status) : CIPCTLV(status, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, nullptr) {}

CStateTlv::CStateTlv(long& status, IIpcResponseCB* responseCB)
    : CIPCTLV(status, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, responseCB, nullptr)
{
}

CStateTlv::CStateTlv(long& status, const CIpcResponseInfo& info)
    : CIPCTLV(status, IPC_MSG_STATE, IPC_MSG_TYPE_STATE, info, nullptr)
{
}

CStateTlv::CStateTlv(long& status, const CIpcMessage& message) : CIPCTLV(status, message, nullptr)
{
    // The id and type are compared only when the base class accepted the frame, so an earlier
    // error in status is kept. The object exists even after a mismatch, so the caller must test
    // status before reading from it.
    if (status == 0 && (getMessageId() != IPC_MSG_STATE || getMessageType() != IPC_MSG_TYPE_STATE))
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
}

long CStateTlv::addFlag(std::uint16_t type, bool value)
{
    // The unsigned char makes the flag a one-byte value; passing the bool or an int on would
    // select another number type.
    const unsigned char byte = value ? 1 : 0;
    return Found(addNumberValue(type, byte));
}

long CStateTlv::getFlag(std::uint16_t type, bool& value) const
{
    unsigned char byte = 0;
    const long rc = getNumberValue(type, byte);
    if (rc == 0)
    {
        // Any nonzero byte counts as true, so 2 reads the same as 1. When the read fails, value
        // keeps what the caller put there, so a default can be set beforehand.
        value = byte != 0;
    }
    return rc;
}

long CStateTlv::addNonEmptyText(std::uint16_t type, const std::string& text)
{
    // An empty text is refused before anything is added, so the message stays as it was.
    return text.empty() ? TLV_ERROR_BAD_PARAMETER : Found(addStringValue(type, text));
}

long CStateTlv::setSessionState(STATE state)
{
    // This is the same add that the per-tunnel methods use, so a second call appends another
    // occurrence and does not replace the first. Set each single value once per message.
    return Found(addNumberValue(ATTR_SESSION_STATE, state));
}

long CStateTlv::getSessionState(STATE& state) const
{
    return getNumberValue(ATTR_SESSION_STATE, state);
}

long CStateTlv::setTunnelCount(unsigned count)
{
    // The count is stored as given and is not compared with the per-tunnel occurrences; the caller
    // keeps the two in step.
    return Found(addNumberValue(ATTR_TUNNEL_COUNT, count));
}

long CStateTlv::getTunnelCount(unsigned& count) const
{
    return getNumberValue(ATTR_TUNNEL_COUNT, count);
}

long CStateTlv::setActiveTunnelIndex(unsigned index)
{
    return Found(addNumberValue(ATTR_ACTIVE_TUNNEL_INDEX, index));
}

long CStateTlv::getActiveTunnelIndex(unsigned& index) const
{
    return getNumberValue(ATTR_ACTIVE_TUNNEL_INDEX, index);
}

long CStateTlv::addTunnelState(STATE state)
{
    return Found(addNumberValue(ATTR_TUNNEL_STATE, state));
}

long CStateTlv::getTunnelState(unsigned n, STATE& state) const
{
    // The third argument picks the occurrence. Occurrences carry no tunnel number, so position
    // alone ties a state to its tunnel.
    return getNumberValue(ATTR_TUNNEL_STATE, state, n);
}

long CStateTlv::addTunnelProtocolVersion(ProtocolVersion version)
{
    return Found(addNumberValue(ATTR_TUNNEL_PROTOCOL_VERSION, version));
}

long CStateTlv::getTunnelProtocolVersion(unsigned n, ProtocolVersion& version) const
{
    return getNumberValue(ATTR_TUNNEL_PROTOCOL_VERSION, version, n);
}

long CStateTlv::addTunnelProtocolCipher(ProtocolCipher cipher)
{
    return Found(addNumberValue(ATTR_TUNNEL_PROTOCOL_CIPHER, cipher));
}

long CStateTlv::getTunnelProtocolCipher(unsigned n, ProtocolCipher& cipher) const
{
    return getNumberValue(ATTR_TUNNEL_PROTOCOL_CIPHER, cipher, n);
}

long CStateTlv::addTunnelComprAlgorithm(COMPR_ALGORITHM algorithm)
{
    return Found(addNumberValue(ATTR_TUNNEL_COMPR_ALGORITHM, algorithm));
}

long CStateTlv::getTunnelComprAlgorithm(unsigned n, COMPR_ALGORITHM& algorithm) const
{
    return getNumberValue(ATTR_TUNNEL_COMPR_ALGORITHM, algorithm, n);
}

long CStateTlv::setAggregateTunnelState(STATE state)
{
    return Found(addNumberValue(ATTR_AGGREGATE_TUNNEL_STATE, state));
}

long CStateTlv::getAggregateTunnelState(STATE& state) const
{
    return getNumberValue(ATTR_AGGREGATE_TUNNEL_STATE, state);
}

long CStateTlv::setNetEnvState(NETENV_STATE state)
{
    return Found(addNumberValue(ATTR_NETENV_STATE, state));
}

long CStateTlv::getNetEnvState(NETENV_STATE& state) const
{
    return getNumberValue(ATTR_NETENV_STATE, state);
}

long CStateTlv::setNetCtrlState(NETCTRL_STATE state)
{
    return Found(addNumberValue(ATTR_NETCTRL_STATE, state));
}

long CStateTlv::getNetCtrlState(NETCTRL_STATE& state) const
{
    return getNumberValue(ATTR_NETCTRL_STATE, state);
}

long CStateTlv::setNetType(NETWORK_TYPE type)
{
    return Found(addNumberValue(ATTR_NETWORK_TYPE, type));
}

long CStateTlv::getNetType(NETWORK_TYPE& type) const
{
    return getNumberValue(ATTR_NETWORK_TYPE, type);
}

long CStateTlv::SetWURVStatus(WURV_STATUS status)
{
    return Found(addNumberValue(ATTR_WURV_STATUS, status));
}

long CStateTlv::GetWURVStatus(WURV_STATUS& status) const
{
    // The number is not checked against the named values, so a caller must be ready for a status
    // other than 1 or 2.
    return getNumberValue(ATTR_WURV_STATUS, status);
}

long CStateTlv::SetWURVHostAddr(const std::string& address)
{
    return addNonEmptyText(ATTR_WURV_HOST_ADDR, address);
}

long CStateTlv::GetWURVHostAddr(std::string& address) const
{
    return Found(getStringValue(ATTR_WURV_HOST_ADDR, address));
}

long CStateTlv::setSessionSubState(VPNCON_SUBSTATE subState)
{
    return Found(addNumberValue(ATTR_SESSION_SUBSTATE, subState));
}

long CStateTlv::getSessionSubState(VPNCON_SUBSTATE& subState) const
{
    return getNumberValue(ATTR_SESSION_SUBSTATE, subState);
}

long CStateTlv::setMgmtTunSessionState(STATE state)
{
    return Found(addNumberValue(ATTR_MGMT_TUN_SESSION_STATE, state));
}

long CStateTlv::getMgmtTunSessionState(STATE& state) const
{
    return getNumberValue(ATTR_MGMT_TUN_SESSION_STATE, state);
}

long CStateTlv::setMgmtTunSessionSubState(VPNCON_SUBSTATE subState)
{
    return Found(addNumberValue(ATTR_MGMT_TUN_SESSION_SUBSTATE, subState));
}

long CStateTlv::getMgmtTunSessionSubState(VPNCON_SUBSTATE& subState) const
{
    return getNumberValue(ATTR_MGMT_TUN_SESSION_SUBSTATE, subState);
}

long CStateTlv::setUserTunnelStateOnly(bool only)
{
    return addFlag(ATTR_USER_TUNNEL_STATE_ONLY, only);
}

long CStateTlv::getUserTunnelStateOnly(bool& only) const
{
    return getFlag(ATTR_USER_TUNNEL_STATE_ONLY, only);
}

long CStateTlv::setMgmtTunSGHostName(const std::string& hostName)
{
    return addNonEmptyText(ATTR_MGMT_TUN_SG_HOST_NAME, hostName);
}

long CStateTlv::getMgmtTunSGHostName(std::string& hostName) const
{
    return Found(getStringValue(ATTR_MGMT_TUN_SG_HOST_NAME, hostName));
}

long CStateTlv::setKLBrowserForCPRemediation(bool useOwnBrowser)
{
    return addFlag(ATTR_KL_BROWSER_FOR_CP_REMEDIATION, useOwnBrowser);
}

long CStateTlv::getKLBrowserForCPRemediation(bool& useOwnBrowser) const
{
    return getFlag(ATTR_KL_BROWSER_FOR_CP_REMEDIATION, useOwnBrowser);
}
