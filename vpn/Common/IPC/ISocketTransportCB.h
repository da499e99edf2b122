#pragma once

// The user of a socket transport. Completions arrive on the thread that steps the
// transport's execution context, with the buffer and context given to the read or
// write, the bytes moved and 0 or a failure code.
class ISocketTransportCB
{
public:
    // Reserved for an asynchronous connect; the transports never call it.
    virtual void OnTransportInitiateComplete(long status) = 0;
    virtual void OnSocketReadComplete(long status, unsigned char* buffer, unsigned int bytes, void* userContext) = 0;
    virtual void OnSocketWriteComplete(long status, unsigned char* buffer, unsigned int bytes, void* userContext) = 0;
    virtual ~ISocketTransportCB() = default;
};
