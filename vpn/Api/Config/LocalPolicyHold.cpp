/*
 * Gives callers copies of the local policy out of the shared manager. getLocalPolicyInfo has to
 * come first: it obtains the manager, and until then the location, FIPS and reload calls answer
 * with an error or false. reloadLocalPolicy refreshes the manager but hands nothing out, so the
 * new settings reach a caller only through another getLocalPolicyInfo.
 */
#include "Api/Config/LocalPolicyHold.h"

#include "Api/Config/xml/XmlLocalKLPolMgr.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "StatusCodes.h"

LocalPolicyHold::~LocalPolicyHold()
{
    release();
}

void LocalPolicyHold::release()
{
    if (m_localPolicy != nullptr)
    {
        m_localPolicy->releaseInstance();
        // Makes a second release, such as the one from the destructor, do nothing, and lets the
        // next getLocalPolicyInfo take the manager again.
        m_localPolicy = nullptr;
    }
}

long LocalPolicyHold::getLocalPolicyInfo(LocalKLPolicyInfo& info)
{
    // Done before anything can fail, so an error return leaves defaults in info and not the
    // caller's earlier values.
    info.Reset();
    if (m_localPolicy == nullptr)
    {
        // A manager that already exists is used as it is; the policy file is loaded here only when
        // this call creates the manager.
        m_localPolicy = XmlLocalKLPolMgr::acquireInstance();
        if (m_localPolicy == nullptr)
        {
            const long result = XmlLocalKLPolMgr::createSingletonInstance(m_localPolicy);
            if (result != 0)
            {
                VQC_LOG_RETURN_CODE('E', "XmlLocalKLPolMgr::createSingletonInstance", result, nullptr, nullptr);
                return result;
            }
            const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_KL_LOCAL_POLICY, 3);
            if (!component.empty())
            {
                VQC_LOG_VERBOSE('I', component, 3, "Loading local policy settings");
            }
            const long loaded = m_localPolicy->LoadLocalKestrelinkPolicy();
            if (loaded != 0)
            {
                VQC_LOG_RETURN_CODE('E', "XmlLocalKLPolMgr::LoadLocalKestrelinkPolicy", loaded, nullptr, nullptr);
                return PREFERENCEMGR_ERROR_LOCAL_POLICY_LOAD_FAILED;
            }
        }
    }
    info = m_localPolicy->GetLocalPolicyInfo();
    return 0;
}

long LocalPolicyHold::GetLocalPolicyLocation(std::string& directory, std::string& fileName) const
{
    if (m_localPolicy == nullptr)
    {
        VQC_LOG_DEBUG('E', "Policy Manager not yet instanced");
        return PREFERENCEMGR_ERROR_NOT_INITIALIZED;
    }
    const long result = m_localPolicy->GetLocalPolicyLocation(directory, fileName);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "XmlLocalKLPolMgr::GetLocalPolicyLocation", result, nullptr, nullptr);
        // The manager's own code goes to the log only; callers see this one code for whatever went
        // wrong.
        return PREFERENCEMGR_ERROR_GET_LOCAL_POLICY_LOCATION_FAILED;
    }
    return 0;
}

bool LocalPolicyHold::FipsModeModifiedOnDisk() const
{
    // Before the first read the answer is false, which then means unknown rather than unchanged.
    return m_localPolicy != nullptr && m_localPolicy->FipsModeModifiedOnDisk();
}

long LocalPolicyHold::reloadLocalPolicy()
{
    if (m_localPolicy == nullptr)
    {
        return PREFERENCEMGR_ERROR_NULL_POINTER;
    }
    const std::string component = CAppLog::IsLogVerboseMessage(LOG_COMPONENT_KL_LOCAL_POLICY, 3);
    if (!component.empty())
    {
        VQC_LOG_VERBOSE('I', component, 3, "Reloading local policy settings");
    }
    const long result = m_localPolicy->LoadLocalKestrelinkPolicy();
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "XmlLocalKLPolMgr::LoadLocalKestrelinkPolicy", result, nullptr, nullptr);
        return PREFERENCEMGR_ERROR_LOCAL_POLICY_LOAD_FAILED;
    }
    return 0;
}
