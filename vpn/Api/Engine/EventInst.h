#pragma once

#include <string>

#include "Api/Model/ApiTypes.h"
#include "Api/Model/ClientIfcTypes.h"
#include "Common/Foundation/Utility/SecureString.h"

class MsgWithArg;

// One queued notice, window hint or state change of the event manager. Only the
// fields of its own kind are set and read; the text is wiped when it goes.
class EventInst
{
public:
    // A notice: the catalogue's translation of the text.
    EventInst(const std::string& text, MessageType type, bool sensitive);
    // A notice: the catalogued message translated and formatted with its arguments.
    EventInst(MsgWithArg& message, MessageType type, bool sensitive);
    // A state change with its text.
    EventInst(const VPNState& state, const VPNSubState& subState, const std::string& text);
    // A window-manager hint.
    EventInst(WMHint hint, WMHintReason reason);
    virtual ~EventInst() = default;
    EventInst(const EventInst&) = delete;
    EventInst& operator=(const EventInst&) = delete;

    SecureString<std::string> m_text;
    MessageType m_type = MsgType_Info;
    VPNState m_state = UNKNOWN;
    VPNSubState m_subState = VPNSS_NORMAL;
    WMHint m_hint = WMHint_Minimize;
    WMHintReason m_reason = WMHintReason_None;
    bool m_bSensitive = false;
};
