/*
 * Picks the posture module for the attempt, hands it to the launcher and records the outcome as
 * the attempt's response type. The gateway is asked for its version first and then for its paths
 * file. The second answer decides between the library and the script, and the flag it sets in the
 * attempt's data steers the download, the decompression and the launcher, so it must be settled
 * before they run. A cached copy with the right version is tried first; an outdated or failing one
 * leads to a download. Both answers arrive in the same response string, so each is read before the
 * next request.
 */
#include "Api/Posture/NimbrelAcquirer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IPostureGateway.h"
#include "Api/Posture/GzipFile.h"
#include "Api/Posture/IPostureHost.h"
#include "Api/Posture/NimbrelLauncher.h"
#include "Api/Posture/TemporaryDirectory.h"
#include "Common/Foundation/Logging/CLoggingMessages.h"
#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CInstanceSmartPtr.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Foundation/Utility/FileOperations.h"
#include "Common/Foundation/Utility/OsVersionInfo.h"
#include "StatusCodes.h"

namespace
{
// Ends in a slash because callers append a file name directly to the cache directory.
constexpr const char* kCacheSubdirectory = ".varek/vpn/cache/";
constexpr const char* kPlatformEntry = "linux_x64";
constexpr const char* kGzipSuffix = ".gz";
constexpr const char* kDecompressFailedText = "Error decompressing the Zenprobe Nimbrel library.";
// Must stay identical, character for character, to the launcher's text of the same name: the
// failure text is compared with it to decide whether a prefix is added.
constexpr const char* kSlowNetworkText = "Posture Assessment: Connection attempt has failed due to a slow network "
                                         "connection or network related issue. Please retry the connection.";

// Removes only trailing carriage returns and newlines, so "4.3\r\n" becomes "4.3"; a trailing
// blank stays and counts in a version comparison.
void TrimLineEnds(std::string& text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
    {
        text.pop_back();
    }
}

// Strips blanks at both ends and keeps inner ones. For "  /a/b \r" the first kept index is 2 and
// the last is 5, so 5 - 2 + 1 = 4 characters remain: "/a/b". Text made of blanks alone gives an
// empty string.
std::string Trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
    {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

NimbrelAcquirer::NimbrelAcquirer(IPostureHost& host, NimbrelLauncher& launcher) : m_host(host), m_launcher(launcher) {}

// Success needs both the returned flag and the response type that launchNimbrelStub sets, so a new
// exit added there has to keep the two in step.
bool NimbrelAcquirer::processNimbrelData(const CAbortToken& abort)
{
    VQC_LOG_DEBUG('I', "Nimbrel detected, launching Nimbrel.");
    m_host.notice("Posture Assessment: Required for access", MsgType_Info);
    m_host.data().createNimbrelEvent();
    const bool launched = launchNimbrelStub(abort);
    if (!launched || m_host.data().getResponseType() != ConnectIfcData::RT_NIMBREL_STUB_SUCCESS)
    {
        VQC_LOG_RETURN_CODE('W', "launchNimbrelStub", launched ? 0 : 1, nullptr, "returned %d and response %d",
                            launched ? 1 : 0, static_cast<int>(m_host.data().getResponseType()));
        return false;
    }
    VQC_LOG_DEBUG('I', "Nimbrel launched, continuing until token is validated.");
    m_host.notice("Posture Assessment: Initiating...", MsgType_Info);
    return true;
}

bool NimbrelAcquirer::launchNimbrelStub(const CAbortToken& abort)
{
    VQC_LOG_DEBUG('I', "Gathering Nimbrel version information.");
    m_host.notice("Posture Assessment: Checking for updates...", MsgType_Info);
    std::string available;
    const long status = getNimbrelAvailableVersion(available);
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectMgr::getNimbrelVersionAvailable", status, nullptr, nullptr);
        m_host.data().setNimbrelErrorText("Unable to get the available Nimbrel version from the secure gateway.");
        m_host.data().setResponseType(ConnectIfcData::RT_NIMBREL_FAILED);
        return false;
    }
    // Has to run before the cache check: it returns the file name to look for and sets or clears
    // the flag by which the launcher treats that file as a library or as a script.
    const std::string fileName = getNimbrelDllFileInformation();

    bool launched = false;
    if (useCachedNimbrelStub(available, fileName))
    {
        VQC_LOG_DEBUG('I', "Launching Nimbrel using the locally installed version.");
        m_host.notice("Posture Assessment: Initiating...", MsgType_Info);
        launched = launchCachedNimbrelStub(fileName, abort);
    }
    // A module that did not launch for a cancelled request is not fetched again.
    if (!launched && !abort.isAborted())
    {
        // With no library loaded there is nothing to unload, so the download may go ahead.
        bool unloaded = true;
        if (NimbrelLauncher::isLibraryLoaded())
        {
            // The library is released before it is unloaded, since its release function lives in
            // the code being unmapped. After a failed cached launch this call finds the
            // initialized flag already cleared and does nothing.
            m_launcher.freeNimbrelApi("Nimbrel update required");
            VQC_LOG_DEBUG('I', "Unloading Nimbrel DLL for update.");
            const long closed = NimbrelLauncher::unloadLibrary();
            if (closed != 0)
            {
                m_host.data().setNimbrelErrorText("Unable to unload the Nimbrel library for updating.");
                VQC_LOG_RETURN_CODE('W', "HModuleMgr::STFreeLibrary", closed, nullptr, nullptr);
                // A library that stays loaded blocks the download: the launcher would go on using
                // the loaded copy and ignore the new file.
                unloaded = false;
            }
            else
            {
                // Drops the text a failed cached launch may have left, so that a later message
                // speaks of the download.
                m_host.data().resetNimbrelErrorText();
                VQC_LOG_DEBUG('I', "Done unloading Nimbrel DLL for update.");
            }
        }
        if (unloaded)
        {
            VQC_LOG_DEBUG('I', "Downloading and launching Nimbrel.");
            launched = launchRemoteNimbrelStub(available, fileName, abort);
        }
    }
    if (!launched)
    {
        // Set for a cancelled request too; only the notice to the user is left out in that case.
        m_host.data().setResponseType(ConnectIfcData::RT_NIMBREL_FAILED);
        if (abort.isAborted())
        {
            VQC_LOG_DEBUG('I', "The attempt's request was cancelled: the posture module's launch ends.");
            return false;
        }
        VQC_LOG_DEBUG('E', "Nimbrel failed to launch.");
        m_host.notice("Posture Assessment: Failed", MsgType_Info);
        return false;
    }
    VQC_LOG_DEBUG('I', "Nimbrel successfully launched.");
    m_host.data().setResponseType(ConnectIfcData::RT_NIMBREL_STUB_SUCCESS);
    m_host.notice("Posture Assessment: Active", MsgType_Info);
    return true;
}

// Gets the version by having the gateway fetch the update file and then reading the attempt's
// response string. An empty answer and one that holds nothing but line ends return different error
// codes; in both cases version is empty on return.
long NimbrelAcquirer::getNimbrelAvailableVersion(std::string& version)
{
    version.clear();
    IPostureGateway* gateway = m_host.getPostureGateway();
    const long status =
        gateway != nullptr ? gateway->getNimbrelUpdateFileContent(m_host.data()) : CONNECTMGR_ERROR_NULL_POINTER;
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::getNimbrelUpdateFileContent", status, nullptr, nullptr);
        return status;
    }
    version = m_host.data().getResponseString();
    if (version.empty())
    {
        VQC_LOG_DEBUG('E', "No Nimbrel version string available");
        return CONNECTMGR_ERROR_UNKNOWN;
    }
    TrimLineEnds(version);
    if (version.empty())
    {
        VQC_LOG_DEBUG('E', "Invalid Nimbrel version string");
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    return 0;
}

// Every failure here is recoverable: the library flag is cleared and the script's name returned,
// so the launch continues with the legacy stub. The library is chosen only when a complete entry
// for this platform was found.
std::string NimbrelAcquirer::getNimbrelDllFileInformation()
{
    IPostureGateway* gateway = m_host.getPostureGateway();
    const long status =
        gateway != nullptr ? gateway->getNimbrelDllFileContent(m_host.data()) : CONNECTMGR_ERROR_NULL_POINTER;
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::getNimbrelDllFileContent", status, nullptr, nullptr);
        m_host.data().clearUseNimbrelApi();
        return kStubFileName;
    }
    const std::string text = m_host.data().getResponseString();
    if (text.empty())
    {
        VQC_LOG_DEBUG('E', "Empty paths file");
        m_host.data().clearUseNimbrelApi();
        return kStubFileName;
    }
    const std::size_t platform = text.find(kPlatformEntry);
    if (platform == std::string::npos)
    {
        VQC_LOG_DEBUG('E', "Unable to find platform in paths file");
        m_host.data().clearUseNimbrelApi();
        return kStubFileName;
    }
    // For "linux_x64:/p/lib.gz\n" the colon is at 9 and the newline at 19, so 19 - 9 - 1 = 9
    // characters from index 10 give "/p/lib.gz". The newline is required: an entry that ends with
    // the text counts as malformed.
    const std::size_t colon = text.find(':', platform);
    const std::size_t lineEnd = colon == std::string::npos ? std::string::npos : text.find('\n', colon + 1);
    if (lineEnd == std::string::npos)
    {
        VQC_LOG_DEBUG('E', "Invalid format in paths file");
        m_host.data().clearUseNimbrelApi();
        return kStubFileName;
    }
    // A location read from a file is trimmed: a carriage return or a blank would
    // otherwise become part of the URL fetched.
    m_host.data().setNimbrelStubUrl(Trimmed(text.substr(colon + 1, lineEnd - colon - 1)));
    m_host.data().setUseNimbrelApi();
    return kLibraryFileName;
}

std::string NimbrelAcquirer::getNimbrelCacheDir() const
{
    CInstanceSmartPtr<CStoragePath> storage;
    if (!storage)
    {
        VQC_LOG_RETURN_CODE('E', "CInstanceSmartPtr<StoragePath>", CSTORAGEPATH_ERROR_NO_INSTANCE, nullptr, nullptr);
        return {};
    }
    const std::string home = storage->GetUserProgramDataPath("");
    // An unknown home is passed on as empty. Appending the subdirectory to it would give a path
    // relative to the working directory.
    return home.empty() ? home : home + kCacheSubdirectory;
}

std::string NimbrelAcquirer::getNimbrelUpdateTextPath() const
{
    const std::string directory = getNimbrelCacheDir();
    return directory.empty() ? directory : directory + kVersionFileName;
}

// Reads the first line of the version file. A missing, unreadable or empty file gives an empty
// version, which cannot match because useCachedNimbrelStub refuses an empty available version.
std::string NimbrelAcquirer::getNimbrelInstalledVersion() const
{
    const std::string path = getNimbrelUpdateTextPath();
    std::ifstream file(path);
    std::string line;
    if (path.empty() || !file.is_open() || !std::getline(file, line))
    {
        return {};
    }
    TrimLineEnds(line);
    return line;
}

// The cached copy is used only when the file exists and the recorded version equals the offered
// one exactly. This is a test for equality, not for newer or older, so a gateway offering a lower
// version also causes a download.
bool NimbrelAcquirer::useCachedNimbrelStub(const std::string& availableVersion, const std::string& fileName) const
{
    const std::string directory = getNimbrelCacheDir();
    if (availableVersion.empty() || directory.empty())
    {
        return false;
    }
    // The version file alone is not enough: the module may have been deleted, or the gateway may
    // now ask for the other file name. A directory of that name is refused as well.
    struct stat info = {};
    if (stat((directory + fileName).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        return false;
    }
    return getNimbrelInstalledVersion() == availableVersion;
}

// A failed launch may leave the library initialized, so it is released here, before the caller
// unloads it and turns to the download.
bool NimbrelAcquirer::launchCachedNimbrelStub(const std::string& fileName, const CAbortToken& abort)
{
    const bool launched = m_launcher.doNimbrelLaunch(getNimbrelCacheDir() + fileName, abort);
    if (!launched)
    {
        m_launcher.freeNimbrelApi("Nimbrel scan failure");
    }
    return launched;
}

// Changes target even when the fetch fails: for the library it gains the ".gz" suffix and then
// names the compressed file. A caller that tries again must start from a fresh path, or the suffix
// would be added twice.
bool NimbrelAcquirer::fetchModule(std::string& target)
{
    if (m_host.data().getUseNimbrelApi())
    {
        target += kGzipSuffix;
    }
    m_host.data().setDestFilePath(target);
    IPostureGateway* gateway = m_host.getPostureGateway();
    return gateway != nullptr && gateway->getNimbrelStub(m_host.data()) == 0;
}

// Counterpart of fetchModule, to be called with the path that one produced and with the library
// flag unchanged. The script arrives uncompressed and passes straight through.
bool NimbrelAcquirer::decompress(std::string& target)
{
    if (!m_host.data().getUseNimbrelApi())
    {
        return true;
    }
    const std::string compressed = target;
    // Cuts at the last ".gz", so "libnimbrel.so.gz" becomes "libnimbrel.so". The suffix must be
    // present, because erase throws when the search finds nothing.
    target.erase(target.rfind(kGzipSuffix));
    const long status = GzipFile::Decompress(compressed, target);
    // The compressed file is removed whether or not it could be unpacked, because GzipFile leaves
    // its source in place.
    unlink(compressed.c_str());
    if (status != 0)
    {
        m_host.data().setNimbrelErrorText(kDecompressFailedText);
        VQC_LOG_RETURN_CODE('E', "GzipFile::Decompress", status, nullptr, "Failed to decompress Nimbrel library");
        return false;
    }
    return true;
}

// Tries the cache directory first and a temporary one second. Only a failed fetch leads to the
// second try; a module that was fetched but does not unpack or launch ends the attempt to update.
bool NimbrelAcquirer::launchRemoteNimbrelStub(const std::string& availableVersion, const std::string& fileName,
                                              const CAbortToken& abort)
{
    m_host.notice("Posture Assessment: Updating...", MsgType_Info);
    const std::string directory = getNimbrelCacheDir();
    if (directory.empty() || !MakeSureDirectoryPathExists(directory.c_str()))
    {
        m_host.data().setNimbrelErrorText("Error locating the Zenprobe Nimbrel cache directory.");
        return false;
    }
    std::string target = directory + fileName;
    VQC_LOG_DEBUG('I', "Downloading Nimbrel update.");
    // A download that cannot go into the cache goes into a temporary directory,
    // which is removed once the launch is over.
    std::unique_ptr<TemporaryDirectory> temporaryDirectory;
    if (!fetchModule(target))
    {
        temporaryDirectory = std::make_unique<TemporaryDirectory>();
        if (temporaryDirectory->path().empty())
        {
            m_host.data().setNimbrelErrorText("Error locating the Zenprobe Nimbrel temp download directory.");
            return false;
        }
        // Rebuilt from the plain file name, since the failed fetch may have added the suffix to
        // target.
        target = temporaryDirectory->path() + "/" + fileName;
        if (!fetchModule(target))
        {
            return false;
        }
    }
    bool launched = decompress(target);
    if (launched)
    {
        m_host.notice("Posture Assessment: Initiating...", MsgType_Info);
        launched = m_launcher.doNimbrelLaunch(target, abort);
    }
    // A module run from the temporary directory is not recorded: the cache does not hold it, and a
    // version file claiming otherwise would pair the new version with an older cached file.
    if (temporaryDirectory == nullptr && launched && !availableVersion.empty())
    {
        // Recorded only once the new module ran, so a module that fails to launch
        // is fetched again next time instead of being taken for current.
        std::ofstream version(getNimbrelUpdateTextPath(), std::ios::trunc | std::ios::binary);
        version << availableVersion;
    }
    return launched;
}

// The text reported by the module itself is preferred; the launcher's or this class's own text is
// used when the module's still has its default. Only the text used is reset, so it does not turn
// up again for a later failure.
std::string NimbrelAcquirer::logAndRetreiveNimbrelOrZenprobeErrorText()
{
    std::string text = m_host.data().getZenprobeText();
    if (text != ConnectIfcData::kDefaultNimbrelErrorText)
    {
        m_host.data().resetZenprobeText();
    }
    else
    {
        text = m_host.data().getNimbrelErrorText();
        m_host.data().resetNimbrelErrorText();
    }
    CAppLog::LogMessage(MID_QVXAPI_E_POSTURE_ASSESSMENT_FAILED, text.c_str());
    // The slow network text already opens with "Posture Assessment:", so it is returned as it is.
    // Any other text gets the prefix, such as "Posture Assessment Failed: No Nimbrel Ticket."
    return text == kSlowNetworkText ? text : "Posture Assessment Failed: " + text;
}

// The credentials map carries the request's values, so it is emptied first to send just the two
// entries added here.
bool NimbrelAcquirer::bypassNimbrelVerification()
{
    m_host.data().clearCredentialsMap();
    // The quotes and the semicolon are part of the value that is handed over, not C++ syntax.
    m_host.data().addCredential("endpoint.feature", "\"failure\";");
    const std::string osVersion = IsOs_PalmWebOS() ? "\"Palm WebOS\";" : "\"Linux\";";
    m_host.data().addCredential("endpoint.os.version", osVersion);
    VQC_LOG_DEBUG('I', "Nimbrel Bypass - adding OS version = %s", osVersion.c_str());
    IPostureGateway* gateway = m_host.getPostureGateway();
    const long status = gateway != nullptr ? gateway->doNimbrelBypass(m_host.data()) : CONNECTMGR_ERROR_NULL_POINTER;
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE('E', "ConnectIfc::doNimbrelBypass", status, nullptr, nullptr);
    }
    // Cleared on failure as well, so that these entries do not go out with a later request.
    m_host.data().clearCredentialsMap();
    return status == 0;
}
