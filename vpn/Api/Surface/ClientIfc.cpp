/*
 * Wraps the engine facade for application threads, putting the application lock around the calls
 * an application makes. A public operation hands its name, a refusal value and a lambda to locked,
 * which takes the lock or recognises an API thread and then runs the lambda. Attaching and
 * detaching go to ClientIfcData, while the other locked operations call the ClientIfcBase method,
 * which applies its own internal lock. A call can therefore be refused at either of two layers.
 */
#include "Api/Surface/ClientIfc.h"

#include "Api/Config/PreferenceInfo.h"
#include "Api/Model/SharedAccessLock.h"
#include "Api/Surface/ClientIfcData.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/ApiThread.h"
#include "Common/Foundation/Utility/CThread.h"
#include "ProductVersion.h"

namespace
{

// Whether the calling thread is one of the API's own, which never take the
// application lock; logs the bypass when asked.
bool bypassesAppLock(const char* function, const char* text)
{
    if (!ApiThread::IsApiThread())
    {
        return false;
    }
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_SHARED_ACCESS_LOCK, 3);
    if (!component.empty())
    {
        VQC_LOG_VERBOSE_AS(function, 'I', component, 3, "%s", text);
    }
    return true;
}
} // namespace

// Runs call under the application lock and returns its result, or returns refusal without running
// it when the lock fails. The guard is a local, so it outlives call(). On an API thread the guard
// exists but Lock is skipped.
template <class Result, class Call> Result ClientIfc::locked(const char* function, Result refusal, Call&& call)
{
    // The priority mode is chosen by the function's name, so renaming ProcessEvents would silently
    // turn it into an ordinary shared request. Callers pass __func__ from the method body; inside
    // the lambda it would read "operator()".
    const bool priority = std::string_view(function) == "ProcessEvents";
    CAutoReleaseSharedAccessLock guard(m_pClientIfcData->getAppApiLock());
    if (!bypassesAppLock(function, priority ? "API Thread bypassing priority transmigration autolock"
                                            : "API Thread bypassing transmigration autolock"))
    {
        const long status = guard.Lock(priority ? CSharedAccessLock::PRIORITY_SHARED : CSharedAccessLock::SHARED);
        if (status != 0)
        {
            VQC_LOG_RETURN_CODE_AS(function, 'E', "CAutoReleaseSharedAccessLock::Lock", status, nullptr, nullptr);
            return refusal;
        }
    }
    return call();
}

// Adapts operations without a result to the version above by returning a dummy true. That value is
// discarded, so the caller of a void operation is not told of a refusal; the log has it.
template <class Call> void ClientIfc::locked(const char* function, Call&& call)
{
    locked(function, true,
           [&]
           {
               call();
               return true;
           });
}

// The base class is constructed first, so the engine already exists when ClientIfcData receives
// this object.
ClientIfc::ClientIfc() : m_pClientIfcData(std::make_unique<ClientIfcData>(this)) {}

ClientIfc::~ClientIfc()
{
    // detach takes its lock from m_pClientIfcData, so it has to run before the reset. The engine
    // itself goes afterwards, in the base class destructor.
    detach();
    m_pClientIfcData.reset();
    CAppLog::LogMessage(MID_QVXAPI_I_STOPPED_API, "mirvakapi", kProductVersion, "release");
}

bool ClientIfc::attach(ClientType clientType, bool requestFullCapabilities, bool suppressAutoConnect)
{
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_VPN_API, 3);
    if (!component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 3, "ClientIfc (application) thread ID '%d'",
                        static_cast<int>(CThread::GetCurrentThreadID()));
    }
    // The call goes to ClientIfcData::attach rather than to the base class, whose attach takes a
    // fourth argument.
    return locked(__func__, false,
                  [&] { return m_pClientIfcData->attach(clientType, requestFullCapabilities, suppressAutoConnect); });
}

void ClientIfc::detach()
{
    locked(__func__, [&] { m_pClientIfcData->detach(); });
}

bool ClientIfc::hasFullCapabilities()
{
    return locked(__func__, false, [&] { return ClientIfcBase::hasFullCapabilities(); });
}

bool ClientIfc::isAvailable()
{
    // False can mean that the engine said no or that one of the two locks was refused; the caller
    // cannot tell these apart.
    return locked(__func__, false, [&] { return ClientIfcBase::isAvailable(); });
}

bool ClientIfc::isVPNServiceAvailable()
{
    // The base class knows this query as isVPNServiceReady.
    return locked(__func__, false, [&] { return ClientIfcBase::isVPNServiceReady(); });
}

bool ClientIfc::isConnected(bool quiet)
{
    return locked(__func__, false, [&] { return ClientIfcBase::isConnected(quiet); });
}

bool ClientIfc::isOperatingMode(OperatingMode mode)
{
    return locked(__func__, false, [&] { return ClientIfcBase::isOperatingMode(mode); });
}

std::list<std::string> ClientIfc::getHostNames()
{
    return locked(__func__, std::list<std::string>(), [&] { return ClientIfcBase::getHostNames(); });
}

std::string ClientIfc::getDefaultHostName()
{
    return locked(__func__, std::string(), [&] { return ClientIfcBase::getDefaultHostName(); });
}

bool ClientIfc::connect(std::string host)
{
    return locked(__func__, false, [&] { return ClientIfcBase::connect(host); });
}

bool ClientIfc::connect(std::string host, unsigned int initiator)
{
    return locked(__func__, false, [&] { return ClientIfcBase::connect(host, initiator); });
}

bool ClientIfc::setNewTunnelGroup(const std::string& group)
{
    return locked(__func__, false, [&] { return ClientIfcBase::setNewTunnelGroup(group); });
}

void ClientIfc::disconnect()
{
    locked(__func__, [&] { ClientIfcBase::disconnect(); });
}

void ClientIfc::disconnect(VPNDisconnectReason reason)
{
    locked(__func__, [&] { ClientIfcBase::disconnect(reason); });
}

void ClientIfc::cancel()
{
    locked(__func__, [&] { ClientIfcBase::cancel(); });
}

void ClientIfc::UserSubmit()
{
    locked(__func__, [&] { ClientIfcBase::UserSubmit(); });
}

std::string ClientIfc::getConnectHost()
{
    return locked(__func__, std::string(), [&] { return ClientIfcBase::getConnectHost(); });
}

bool ClientIfc::isConnectRequestActive()
{
    return locked(__func__, false, [&] { return ClientIfcBase::isConnectRequestActive(); });
}

void ClientIfc::setBannerResponse(bool accepted)
{
    locked(__func__, [&] { ClientIfcBase::setBannerResponse(accepted); });
}

void ClientIfc::setPreConnectReminderResponse()
{
    locked(__func__, [&] { ClientIfcBase::setPreConnectReminderResponse(); });
}

void ClientIfc::setCertBlockedResponse(bool accepted)
{
    locked(__func__, [&] { ClientIfcBase::setCertBlockedResponse(accepted); });
}

void ClientIfc::setCertWarningResponse(bool accepted, bool import)
{
    locked(__func__, [&] { ClientIfcBase::setCertWarningResponse(accepted, import); });
}

void ClientIfc::getState()
{
    locked(__func__, [&] { ClientIfcBase::getState(); });
}

void ClientIfc::getStats()
{
    locked(__func__, [&] { ClientIfcBase::getStats(); });
}

void ClientIfc::resetStats()
{
    locked(__func__, [&] { ClientIfcBase::resetStats(); });
}

void ClientIfc::startStats()
{
    locked(__func__, [&] { ClientIfcBase::startStats(); });
}

void ClientIfc::stopStats()
{
    locked(__func__, [&] { ClientIfcBase::stopStats(); });
}

void ClientIfc::exportStats(const std::string& path)
{
    locked(__func__, [&] { ClientIfcBase::exportStats(path); });
}

std::shared_ptr<PreferenceInfo> ClientIfc::getPreferences()
{
    // The copy is made inside the lambda, while the application lock is still held, so later
    // changes to the engine's preferences do not show in the caller's object. Changes the caller
    // makes take effect through savePreferences.
    return locked(__func__, std::shared_ptr<PreferenceInfo>(),
                  [&] { return std::make_shared<PreferenceInfo>(ClientIfcBase::getPreferences()); });
}

unsigned int ClientIfc::getPreferencesCount()
{
    return locked(__func__, 0U, [&] { return ClientIfcBase::getPreferences().countPreferences(); });
}

bool ClientIfc::savePreferences(const std::shared_ptr<PreferenceInfo>& preferences)
{
    // A null pointer is turned away before the lock is taken, since the lambda dereferences it.
    if (!preferences)
    {
        VQC_LOG_DEBUG('E', "Null preference info parameter");
        return false;
    }
    return locked(__func__, false,
                  [&]
                  {
                      // Copying and saving happen under one hold of the application lock. The
                      // lambda calls the base class methods directly, so this lock is not
                      // requested a second time from within.
                      PreferenceInfo& current = ClientIfcBase::getPreferences();
                      // When the argument is the engine's own object there is nothing to copy, and
                      // a deepCopy of an object onto itself is avoided.
                      if (preferences.get() != &current)
                      {
                          current.deepCopy(*preferences);
                      }
                      return ClientIfcBase::savePreferences();
                  });
}

void ClientIfc::setLastVpnError(VPNError error)
{
    locked(__func__, [&] { ClientIfcBase::setLastVpnError(error); });
}

VPNError ClientIfc::getLastVpnError()
{
    // VPNError_Generic is also the base class's answer on refusal, so both layers report the same
    // value.
    return locked(__func__, VPNError_Generic, [&] { return ClientIfcBase::getLastVpnError(); });
}

void ClientIfc::ProcessEvents()
{
    locked(__func__, [&] { ClientIfcBase::ProcessEvents(); });
}

void ClientIfc::EventNotificationInternalCB(const std::shared_ptr<CEventNotificationTlv>& notification)
{
    // Unlike the operations above, this notification goes straight to ClientIfcData without asking
    // for the application lock.
    m_pClientIfcData->EventNotificationInternalCB(notification);
}
