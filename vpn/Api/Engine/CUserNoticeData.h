#pragma once

#include <string>

#include "Api/Model/ApiTypes.h"

class MsgWithArg;

// One user notice on its way from the engine to the application's NoticeCB:
// either a plain text or a catalogued message (which then wins), its type and
// its flags. The catalogued message is not owned; it lives for one call.
class CUserNoticeData
{
public:
    CUserNoticeData(const std::string& text, MessageType type, bool clearLastMessage, bool force, bool stateMessage,
                    bool sensitive);
    CUserNoticeData(MsgWithArg* message, MessageType type, bool clearLastMessage, bool force, bool stateMessage,
                    bool sensitive);

    std::string m_text;
    MsgWithArg* m_pMsgWithArg = nullptr;
    MessageType m_type;
    bool m_bClearLastMessage;
    bool m_bForce;
    bool m_bStateMessage;
    bool m_bSensitive;
};
