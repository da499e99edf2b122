#pragma once

class CIpcMessage;

// The receiver of the reply to one request. Its address travels as the response
// handle of the request frame and comes back unchanged in the reply; the value -1
// (the generic handle) sends the reply to the connection's general receiver.
class IIpcResponseCB
{
public:
    virtual void OnIpcResponse(CIpcMessage& reply) = 0;
    virtual ~IIpcResponseCB() = default;
};
