/*
 * Run launches the script on the object's own thread and then waits for two things at once, the
 * end of the child and the interrupt event. Release and the destructor both go through
 * interruptAndWait, which sets that event and joins the thread. Run leaves an abandoned script's
 * process id in m_abandonedPid, which is read only after that join.
 */
#include "Api/Scripting/ScriptThread.h"

#include <vector>

#include "Common/Foundation/Events/CCEvent.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Process/CProcessApi.h"
#include "StatusCodes.h"

CScriptThread::CScriptThread(long& status, const std::string& directory, const std::string& fileName,
                             bool terminateOnNextEvent)
    : m_directory(directory), m_fileName(fileName), m_bTerminateOnNextEvent(terminateOnNextEvent)
{
    m_pInterruptEvent = std::make_unique<CCEvent>(status, -1, CCEvent::READ_HANDLE, nullptr);
}

CScriptThread::~CScriptThread()
{
    // Must come before the event is set: Run reads the flag once it is interrupted, and would
    // otherwise terminate the script.
    m_bTerminateOnNextEvent = false;
    static_cast<void>(interruptAndWait());
}

long CScriptThread::Release(int& abandonedPid, bool keepRunning)
{
    if (keepRunning)
    {
        m_bTerminateOnNextEvent = false;
    }
    long status = interruptAndWait();
    abandonedPid = m_abandonedPid;
    // Handed over once; a second Release gives 0.
    m_abandonedPid = 0;
    return status;
}

long CScriptThread::interruptAndWait()
{
    if (m_pInterruptEvent != nullptr)
    {
        static_cast<void>(m_pInterruptEvent->SetEvent(true));
    }
    unsigned int exitCode = 0;
    long status = WaitForCompletion(exitCode, 0xFFFFFFFF);
    // Taken as nothing left to wait for, since the destructor comes here again after a Release.
    if (status == THREAD_ERROR_INVALID_STATE)
    {
        return 0;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CThread::WaitForCompletion", status, nullptr, nullptr);
    }
    return status;
}

long CScriptThread::Run()
{
    const std::string path = m_directory + "/" + m_fileName;
    CAppLog::LogMessage(MID_QVXAPI_SCRIPT_LAUNCH, path.c_str());

    CProcessApi process;
    CProcessApi::ProcessAttributes attributes;
    attributes.m_pszWorkingDirectory = m_directory.c_str();
    const std::vector<const char*> arguments{path.c_str()};
    long status = process.Launch(attributes, arguments);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CProcessApi::Launch", status, nullptr, nullptr);
        return status;
    }
    const int pid = attributes.m_pid;
    unsigned int exitCode = 0;
    status = process.WaitForProcess(pid, exitCode, m_pInterruptEvent.get(), false, 0xFFFFFFFF);
    if (status == 0)
    {
        CAppLog::LogMessage(MID_QVXAPI_SCRIPT_EXIT, path.c_str(), static_cast<int>(exitCode));
        return 0;
    }
    if (status != PROCESS_API_ERROR_WAIT_INTERRUPTED)
    {
        VQC_LOG_RETURN_CODE('E', "CProcessApi::WaitForProcess", status, nullptr, nullptr);
        return status;
    }
    // Read only now, not at launch, so that a Release with keepRunning still spares a script
    // started with the flag set.
    if (m_bTerminateOnNextEvent)
    {
        CAppLog::LogMessage(MID_QVXAPI_SCRIPT_TERMINATE, path.c_str());
        // A failed termination is only logged; the result is still that of an interrupted wait.
        if (long terminated = process.Terminate(pid); terminated != 0)
        {
            VQC_LOG_RETURN_CODE('E', "CProcessApi::Terminate", terminated, nullptr, nullptr);
        }
    }
    else
    {
        CAppLog::LogMessage(MID_QVXAPI_SCRIPT_ABANDON, path.c_str());
        m_abandonedPid = pid;
    }
    return SCRIPTTHREAD_ERROR_INTERRUPT_EVENT_SET;
}
