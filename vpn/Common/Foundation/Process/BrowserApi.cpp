/*
 * Opens a web address by starting the desktop's opener as a detached child process.
 * BrowserApiLaunchDefault picks the opener, has BuildBrowserArguments check the URL and build the
 * argument list, then passes the result to a CProcessApi of its own. A refused URL ends the call
 * before anything is started.
 */
#include "Common/Foundation/Process/BrowserApi.h"

#include <strings.h>

#include <cstring>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Process/CProcessApi.h"
#include "Common/Foundation/Utility/OsVersionInfo.h"
#include "StatusCodes.h"

namespace
{
const char* const kOpenCommand = "open";
const char* const kBrowserPath = "/usr/bin";

bool HasWebScheme(const char* url)
{
    return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}
} // namespace

long getBrowserPathAndFile(bool, std::string& path, std::string& file)
{
    path = kBrowserPath;
    file = IsOs_LINUX_RedHat_7_Only() ? "gio" : "xdg-open";
    return 0;
}

long BuildBrowserArguments(const std::string& file, const char* url, std::vector<std::string>& arguments)
{
    if (url == nullptr || !HasWebScheme(url))
    {
        VQC_LOG_DEBUG('E', "Refusing to open a URL that is not http or https.");
        return BROWSER_API_ERROR_BAD_PARAMETER;
    }
    arguments.push_back(file);
    if (file == "gio")
    {
        arguments.push_back(kOpenCommand);
    }
    arguments.push_back(url);
    return 0;
}

long BrowserApiLaunchDefault(bool runAsUser, const std::string& userName, const char* display, const char* url)
{
    std::string path;
    std::string file;
    // Finding the opener always succeeds.
    static_cast<void>(getBrowserPathAndFile(false, path, file));
    std::vector<std::string> arguments;
    long result = BuildBrowserArguments(file, url, arguments);
    if (result != 0)
    {
        return result;
    }
    std::vector<const char*> argumentPointers;
    // The pointers borrow from the strings in arguments, which must stay unchanged until Launch
    // returns.
    for (const std::string& argument : arguments)
    {
        argumentPointers.push_back(argument.c_str());
    }

    CProcessApi::ProcessAttributes attributes;
    // Joining the directory gives a path with a slash, such as "/usr/bin/gio"; Launch refuses a
    // bare name when running as root or for another user.
    attributes.m_pszDirectory = kBrowserPath;
    attributes.m_pszWorkingDirectory = kBrowserPath;
    attributes.m_pszDisplay = display;
    attributes.m_bRunAsUser = runAsUser;
    attributes.m_pszUserName = runAsUser ? userName.c_str() : nullptr;
    attributes.m_bDetach = true;
    // One launcher per call: launches from several threads share no state.
    CProcessApi launcher;
    result = launcher.Launch(attributes, argumentPointers);
    if (result != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CProcessApi::Launch", result, nullptr, "Failed to open the default browser.");
        return BROWSER_API_ERROR_PROCESSAPILAUNCH_FAILED;
    }
    return 0;
}
