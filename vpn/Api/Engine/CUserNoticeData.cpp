/*
 * Fills a notice from one source and leaves the other at its default: a text notice has a null
 * message pointer, a message notice an empty text.
 */
#include "Api/Engine/CUserNoticeData.h"

CUserNoticeData::CUserNoticeData(const std::string& text, MessageType type, bool clearLastMessage, bool force,
                                 bool stateMessage, bool sensitive)
    : m_text(text), m_type(type), m_bClearLastMessage(clearLastMessage), m_bForce(force), m_bStateMessage(stateMessage),
      m_bSensitive(sensitive)
{
}

// Stores the bare pointer, so the caller must keep the message alive while the notice is used.
CUserNoticeData::CUserNoticeData(MsgWithArg* message, MessageType type, bool clearLastMessage, bool force,
                                 bool stateMessage, bool sensitive)
    : m_pMsgWithArg(message), m_type(type), m_bClearLastMessage(clearLastMessage), m_bForce(force),
      m_bStateMessage(stateMessage), m_bSensitive(sensitive)
{
}
