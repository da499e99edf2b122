/*
 * Declares the message that carries a snapshot of the VPN state between agent and API. It adds no
 * data members to CIPCTLV: the methods are typed access to numbered attributes, which the base
 * class holds. Single values have a set and get pair, while per-tunnel values have an add and an
 * indexed get. The per-tunnel lists are matched by position, so the order of the add calls is part
 * of the message's meaning.
 */
#pragma once

#include <string>

#include "AgentEnums.h"
#include "Common/IPC/CIPCTLV.h"
#include "Common/TLV/IpcMessageTypes.h"
#include "NetworkStateTypes.h"

// STATE (id 15, type 4): the state of the user's VPN session and of each of its
// tunnels, the network around the machine, web security and the management
// tunnel. Attributes 4 to 7 repeat once per tunnel: occurrence n is tunnel n.
// Numbers travel as 4 bytes in host order, flags as one byte.
class CStateTlv : public CIPCTLV
{
public:
    // These numbers identify the values inside the message, so sender and receiver must agree on
    // them. Give a new attribute a new number and leave the existing ones as they are.
    enum ATTRIBUTE : std::uint16_t
    {
        ATTR_SESSION_STATE = 1,
        ATTR_TUNNEL_COUNT = 2,
        ATTR_ACTIVE_TUNNEL_INDEX = 3,
        // The four per-tunnel lists run in parallel. Add one entry to each list for every tunnel:
        // if the second of three tunnels adds no cipher, the third tunnel's cipher is read as the
        // second's.
        ATTR_TUNNEL_STATE = 4,
        ATTR_TUNNEL_PROTOCOL_VERSION = 5,
        ATTR_TUNNEL_PROTOCOL_CIPHER = 6,
        ATTR_TUNNEL_COMPR_ALGORITHM = 7,
        ATTR_AGGREGATE_TUNNEL_STATE = 8,
        ATTR_NETENV_STATE = 9,
        ATTR_NETCTRL_STATE = 10,
        ATTR_NETWORK_TYPE = 11,
        ATTR_WURV_STATUS = 12,
        ATTR_WURV_HOST_ADDR = 13,
        ATTR_SESSION_SUBSTATE = 14,
        ATTR_MGMT_TUN_SESSION_STATE = 15,
        ATTR_MGMT_TUN_SESSION_SUBSTATE = 16,
        ATTR_USER_TUNNEL_STATE_ONLY = 17,
        ATTR_MGMT_TUN_SG_HOST_NAME = 18,
        ATTR_KL_BROWSER_FOR_CP_REMEDIATION = 19
    };

    explicit CStateTlv(long& status);
    CStateTlv(long& status, IIpcResponseCB* responseCB);
    // Starts a new message, like the two constructors above; only the CIpcMessage constructor
    // reads an existing frame and can fail on its id or type.
    CStateTlv(long& status, const CIpcResponseInfo& info);
    // TLV_ERROR_BAD_PARAMETER unless the frame has id 15 and type 4.
    CStateTlv(long& status, const CIpcMessage& message);

    [[nodiscard]] long setSessionState(STATE state);
    // Getters return 0 on success. Test the result before using the output, since the value may be
    // missing from the message.
    [[nodiscard]] long getSessionState(STATE& state) const;
    [[nodiscard]] long setTunnelCount(unsigned count);
    [[nodiscard]] long getTunnelCount(unsigned& count) const;
    [[nodiscard]] long setActiveTunnelIndex(unsigned index);
    [[nodiscard]] long getActiveTunnelIndex(unsigned& index) const;

    // Per-tunnel values: each add appends the next tunnel's occurrence.
    [[nodiscard]] long addTunnelState(STATE state);
    [[nodiscard]] long getTunnelState(unsigned n, STATE& state) const;
    [[nodiscard]] long addTunnelProtocolVersion(ProtocolVersion version);
    [[nodiscard]] long getTunnelProtocolVersion(unsigned n, ProtocolVersion& version) const;
    [[nodiscard]] long addTunnelProtocolCipher(ProtocolCipher cipher);
    [[nodiscard]] long getTunnelProtocolCipher(unsigned n, ProtocolCipher& cipher) const;
    [[nodiscard]] long addTunnelComprAlgorithm(COMPR_ALGORITHM algorithm);
    [[nodiscard]] long getTunnelComprAlgorithm(unsigned n, COMPR_ALGORITHM& algorithm) const;

    // Set separately from the per-tunnel states; it is not computed from them, so the sender must
    // supply it.
    [[nodiscard]] long setAggregateTunnelState(STATE state);
    [[nodiscard]] long getAggregateTunnelState(STATE& state) const;
    [[nodiscard]] long setNetEnvState(NETENV_STATE state);
    [[nodiscard]] long getNetEnvState(NETENV_STATE& state) const;
    [[nodiscard]] long setNetCtrlState(NETCTRL_STATE state);
    [[nodiscard]] long getNetCtrlState(NETCTRL_STATE& state) const;
    [[nodiscard]] long setNetType(NETWORK_TYPE type);
    [[nodiscard]] long getNetType(NETWORK_TYPE& type) const;
    [[nodiscard]] long SetWURVStatus(WURV_STATUS status);
    [[nodiscard]] long GetWURVStatus(WURV_STATUS& status) const;
    // TLV_ERROR_BAD_PARAMETER for an empty text.
    [[nodiscard]] long SetWURVHostAddr(const std::string& address);
    // The setter refuses an empty text, so a sender with no address leaves the attribute out, and
    // the receiver learns this from the return code.
    [[nodiscard]] long GetWURVHostAddr(std::string& address) const;
    [[nodiscard]] long setSessionSubState(VPNCON_SUBSTATE subState);
    [[nodiscard]] long getSessionSubState(VPNCON_SUBSTATE& subState) const;
    [[nodiscard]] long setMgmtTunSessionState(STATE state);
    [[nodiscard]] long getMgmtTunSessionState(STATE& state) const;
    [[nodiscard]] long setMgmtTunSessionSubState(VPNCON_SUBSTATE subState);
    [[nodiscard]] long getMgmtTunSessionSubState(VPNCON_SUBSTATE& subState) const;
    [[nodiscard]] long setUserTunnelStateOnly(bool only);
    [[nodiscard]] long getUserTunnelStateOnly(bool& only) const;
    // TLV_ERROR_BAD_PARAMETER for an empty text.
    [[nodiscard]] long setMgmtTunSGHostName(const std::string& hostName);
    [[nodiscard]] long getMgmtTunSGHostName(std::string& hostName) const;
    [[nodiscard]] long setKLBrowserForCPRemediation(bool useOwnBrowser);
    [[nodiscard]] long getKLBrowserForCPRemediation(bool& useOwnBrowser) const;

private:
    // Shared by the flag setters, so that all flags have the same one-byte form.
    [[nodiscard]] long addFlag(std::uint16_t type, bool value);
    [[nodiscard]] long getFlag(std::uint16_t type, bool& value) const;
    // Gives the two host texts the same rule: an empty one is an error and adds nothing.
    [[nodiscard]] long addNonEmptyText(std::uint16_t type, const std::string& text);
};
