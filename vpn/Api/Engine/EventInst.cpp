/*
 * Builds the queued events: notice texts pass through the message catalogue, while state texts are
 * stored as given, and fields of other kinds keep their defaults.
 */
#include "Api/Engine/EventInst.h"

#include "Common/i18n/MsgCatalog.h"
#include "Common/i18n/MsgWithArg.h"

EventInst::EventInst(const std::string& text, MessageType type, bool sensitive) : m_type(type), m_bSensitive(sensitive)
{
    std::string translated;
    MsgCatalog::getMessage(text.c_str(), translated);
    m_text = SecureString<std::string>(translated);
    // m_text already has its copy; resetting the local string earlier would lose the text.
    SecureString<std::string>::Reset(translated);
}

EventInst::EventInst(MsgWithArg& message, MessageType type, bool sensitive) : m_type(type), m_bSensitive(sensitive)
{
    std::string formatted;
    MsgCatalog::getMessage(message, formatted, true);
    m_text = SecureString<std::string>(formatted);
    SecureString<std::string>::Reset(formatted);
}

EventInst::EventInst(const VPNState& state, const VPNSubState& subState, const std::string& text)
    : m_text(text), m_state(state), m_subState(subState)
{
}

// A hint carries no text, so m_text stays empty.
EventInst::EventInst(WMHint hint, WMHintReason reason) : m_hint(hint), m_reason(reason) {}
