#pragma once

#include <memory>

#include "Common/IPC/CIpcMessage.h"

// Releases a frame the only way frames are released.
struct IpcMessageDestroyer
{
    void operator()(CIpcMessage* message) const { message->destroyIpcMessage(); }
};

// The owner of one IPC frame.
using IpcMessagePtr = std::unique_ptr<CIpcMessage, IpcMessageDestroyer>;
