#pragma once

#include "Api/Surface/ClientIfcBase.h"

// Attaches app as a client of the given type with every capability, after the
// handshake by which the public interface proves itself to the engine.
inline bool attachWithFullCapabilities(ClientIfcBase& app, ClientType type)
{
    app.setStandaloneConnection(true);
    app.hasFullCapabilities();
    app.setStandaloneConnection(false);
    return app.attach(type, true, true, false);
}
