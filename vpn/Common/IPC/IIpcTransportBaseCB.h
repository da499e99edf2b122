#pragma once

class CIpcMessage;

// Receives every message of an IPC connection, or its failure (with a null message),
// after which the connection reads no more. The message lives only during the call.
class IIpcTransportBaseCB
{
public:
    virtual void OnIpcMessageReceived(long result, CIpcMessage* message, void* user) = 0;
    virtual ~IIpcTransportBaseCB() = default;
};
