#pragma once

#include <cstdint>
#include <string>

enum ConnectProtocolType : int; // AgentEnums.h
class ApiRunnable;
class CTransport;
class ICertHelper;
class IConnectIfc;
class IConnectIfcCB;
class IHeadendSelectionCB;
class IScepSubjectName;
class ProxyIfc;
class IVerifyFileSignature;

// What the HTTP module (libvqc_http_module.so, built beside the executable) and
// the program that loads it agree on. The module holds the HTTP stack: the
// libcurl transport with its TLS and certificate callbacks, and what only it
// uses (proxies, certificate stores, libcurl, libssl, NSS); the program loads it
// the first time a transport or the certificate stores are made (CHttpModule), so
// it starts without those libraries. The engine opens the stores as it starts: a
// command that starts the engine loads the module then, whether or not it makes
// an HTTP request.
//
// The module exports one C function, kHttpModuleEntrySymbol, returning its entry
// table. Everything else it uses of the program (logging, preferences, the
// obfuscation manager and other singletons) it takes from the program's own
// exported symbols, so there is one instance of each in the process.
//
// A change to the table, or to an interface that an entry hands over, bumps
// kHttpModuleAbiVersion; a module of another version is refused. New kinds of object that only the HTTP stack makes
// (for example the gateway conversation) get their own create entry here.
inline constexpr std::uint32_t kHttpModuleAbiVersion = 7;
inline constexpr const char* kHttpModuleFileName = "libvqc_http_module.so";
inline constexpr const char* kHttpModuleEntrySymbol = "vqc_http_module_entry";

struct HttpModuleEntry
{
    std::uint32_t abiVersion;
    // libcurl's process-wide set-up with memory functions that wipe every freed
    // block; 0, or the libcurl result when it failed.
    long (*initialize)();
    // libcurl's process-wide clean-up.
    void (*cleanup)();
    // A new libcurl transport; status as CTransportCurlStatic's constructor gives
    // it. The object is the caller's (a CTransport has a virtual destructor).
    CTransport* (*createTransport)(long& status);
    // The certificate stores of storeMask for userName (ICertHelper); status as the
    // certificate helper's constructor gives it. The object is the caller's.
    ICertHelper* (*createCertHelper)(long& status, unsigned int storeMask, const std::string& userName);
    // A new gateway conversation with its own transport; status as ConnectIfc's
    // constructor gives it. The object is the caller's; cb (may be null) must
    // outlive it.
    IConnectIfc* (*createConnectIfc)(long& status, ConnectProtocolType protocol, IConnectIfcCB* cb);
    // A headend selection (CHeadendSelection) that reports to client, with a copy of
    // proxy for its probes; status as the selection's constructor gives it. The
    // object is the caller's, who frees it once the ApiThread that ran it has ended
    // (or at once when status is not 0 or it never runs).
    ApiRunnable* (*createHeadendSelection)(long& status, IHeadendSelectionCB* client, const std::string& lastHostName,
                                           unsigned reason, const ProxyIfc& proxy);
    // A subject-name builder for certificate enrollment; the caller's.
    IScepSubjectName* (*createScepSubjectName)();
    // A new checker of embedded code signatures (the collective verifier over the
    // machine's code-signing CAs); the object is the caller's. status 0.
    IVerifyFileSignature* (*createFileSignatureVerifier)(long& status);
};

using HttpModuleEntryFunction = const HttpModuleEntry* (*)();
