#pragma once

#include <string>

class CAbortToken;
class ConnectIfcData;
class IPostureHost;
class NimbrelLauncher;

// Where the posture module of an attempt comes from: the copy cached in the
// calling user's home directory ("~/.varek/vpn/cache/", with its version file
// "update.txt") when its version matches the gateway's, else a fresh download
// from the gateway, decompressed in process when it is the library. The chosen
// file goes to the launcher. Also composes the failure text shown when posture
// assessment fails, and asks the gateway for a posture bypass.
//
// The version file is rewritten only after a downloaded module launched; a
// download that had to go to a temporary directory ("/tmp/vpnXXXXXX") leaves no
// directory behind once the launch is over.
//
// Runs on the connection manager's thread, for the request whose token (abort)
// the caller hands down: once the request is cancelled, a module that did not
// launch is neither fetched nor launched again and no failure is shown. Every
// other failure leaves the user's text in the attempt's posture error text; each
// sets response type 9.
class NimbrelAcquirer
{
public:
    static constexpr const char* kLibraryFileName = "libnimbrel.so";
    static constexpr const char* kStubFileName = "inst.sh";
    static constexpr const char* kVersionFileName = "update.txt";

    NimbrelAcquirer(IPostureHost& host, NimbrelLauncher& launcher);
    NimbrelAcquirer(const NimbrelAcquirer&) = delete;
    NimbrelAcquirer& operator=(const NimbrelAcquirer&) = delete;

    // The posture start of the attempt: true when the module was launched.
    bool processNimbrelData(const CAbortToken& abort);
    // The cache-or-download decision and launch; sets response type 8 or 9.
    bool launchNimbrelStub(const CAbortToken& abort);
    // The version the gateway offers, without trailing line ends.
    [[nodiscard]] long getNimbrelAvailableVersion(std::string& version);
    // Reads the gateway's paths file, chooses the interface (and the library's
    // location) and returns the module file name.
    std::string getNimbrelDllFileInformation();
    // "<home>/.varek/vpn/cache/"; empty when the user's home is unknown.
    std::string getNimbrelCacheDir() const;
    std::string getNimbrelUpdateTextPath() const;
    std::string getNimbrelInstalledVersion() const;
    bool useCachedNimbrelStub(const std::string& availableVersion, const std::string& fileName) const;
    bool launchCachedNimbrelStub(const std::string& fileName, const CAbortToken& abort);
    bool launchRemoteNimbrelStub(const std::string& availableVersion, const std::string& fileName,
                                 const CAbortToken& abort);
    // The failure text for the user ("Posture Assessment Failed: ..."); resets the
    // text it used.
    std::string logAndRetreiveNimbrelOrZenprobeErrorText();
    // Asks the gateway to skip the posture scan; true when the request went out.
    bool bypassNimbrelVerification();

private:
    // Fetches the module into target (which becomes the decompressed file).
    bool fetchModule(std::string& target);
    bool decompress(std::string& target);

    IPostureHost& m_host;
    NimbrelLauncher& m_launcher;
};
