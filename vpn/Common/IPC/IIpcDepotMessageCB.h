#pragma once

class CIpcMessage;
class CMessageTypeBitmapTlv;

// A handler of the depot: receives the messages of the types it registered for, and
// (as the handler of the registration type) the arrivals and departures of the
// principal and management applications.
class IIpcDepotMessageCB
{
public:
    // Setting respondIncapable makes the depot answer the request as not handled.
    virtual void OnDepotMessage(CIpcMessage& message, bool fromPrincipalApp, bool fromUiOnlyApp, bool fromManagementApp,
                                bool& respondIncapable) = 0;
    virtual void OnPrincipalAppRegistered(CMessageTypeBitmapTlv& request) = 0;
    virtual void OnPrincipalAppDeparted() = 0;
    virtual void OnManagementAppRegistered(CMessageTypeBitmapTlv& request) = 0;
    virtual void OnManagementAppDeparted() = 0;
    virtual void QueryActiveClientPolicy(unsigned int& policy) = 0;
    virtual ~IIpcDepotMessageCB() = default;
};
