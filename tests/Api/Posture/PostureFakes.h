#pragma once

// Fakes of what the posture and downloader pieces reach through their
// interfaces: the connection manager (IPostureHost) and the gateway conversation
// (IPostureGateway), the latter serving files from memory by URL.

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/IPostureGateway.h"
#include "Api/Posture/IPostureHost.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "IVerifyFileSignature.h"
#include "StatusCodes.h"

namespace posture_test
{

class FakeGateway : public IPostureGateway
{
public:
    long getNimbrelUpdateFileContent(ConnectIfcData& data) override { return text(data, "update.txt", versionText); }
    long getNimbrelDllFileContent(ConnectIfcData& data) override { return text(data, "paths.txt", pathsText); }
    long getNimbrelStub(ConnectIfcData& data) override
    {
        return store(data, data.getNimbrelStubUrl(), CONNECTIFC_ERROR_FILE_DOWNLOAD_FAILED);
    }
    long doNimbrelBypass(ConnectIfcData& data) override
    {
        fetched.push_back("bypass");
        data.getCredentialMapCopy(bypassCredentials);
        return 0;
    }
    long getDownloader(ConnectIfcData& data) override
    {
        return store(data, "mirvakdownloader.sh", CONNECTIFC_ERROR_DOWNLOADER_NOT_FOUND);
    }
    long getUpdateFileContent(ConnectIfcData& data) override
    {
        return text(data, "package update.txt", packageVersion);
    }
    std::string getBaseURLFromAggConfig(ConnectIfcData&) override { return aggBaseURL; }
    bool isHttpNotAllowed() const override { return httpNotAllowed; }
    bool isWaitingForNimbrelToken() const override { return waitingForToken; }

    // Texts served; a missing optional text fails the fetch.
    std::map<std::string, std::string> files;
    std::string versionText;
    std::string pathsText;
    std::string packageVersion;
    bool versionMissing = false;
    bool pathsMissing = false;
    bool packageVersionMissing = false;
    std::string aggBaseURL = "https://gw.example/CACHE/stc/1";
    bool httpNotAllowed = false;
    bool waitingForToken = false;
    // Destinations under this prefix fail, as a cache that cannot be written.
    std::string failDestinationsUnder;
    std::vector<std::string> fetched;
    std::vector<std::string> destinations;
    // Runs as each fetch begins, with what is fetched (as fetched records it).
    std::function<void(const std::string&)> onFetch;
    ConnectIfcData::CredentialMap bypassCredentials;

private:
    void began(const std::string& name)
    {
        fetched.push_back(name);
        if (onFetch)
        {
            onFetch(name);
        }
    }
    long text(ConnectIfcData& data, const std::string& name, const std::string& contents)
    {
        began(name);
        const bool missing = (name == "update.txt" && versionMissing) || (name == "paths.txt" && pathsMissing) ||
                             (name == "package update.txt" && packageVersionMissing);
        if (missing)
        {
            return CONNECTIFC_ERROR_FILE_DOWNLOAD_FAILED;
        }
        data.setResponseType(ConnectIfcData::RT_UPDATE_FILE_SUCCESS);
        data.setResponseString(contents);
        return 0;
    }
    long store(ConnectIfcData& data, const std::string& url, long failure)
    {
        began(url);
        const std::string destination = data.getDestFilePath();
        destinations.push_back(destination);
        const auto file = files.find(url);
        if (file == files.end() || (!failDestinationsUnder.empty() && destination.starts_with(failDestinationsUnder)))
        {
            return failure;
        }
        std::ofstream out(destination, std::ios::binary | std::ios::trunc);
        out << file->second;
        return out.good() ? 0 : CONNECTIFC_ERROR_FILE_OPEN_FAILED;
    }
};

class FakeHost : public IPostureHost
{
public:
    ConnectIfcData& data() override { return attemptData; }
    // One attempt throughout: a hold holds nothing more.
    std::unique_ptr<AttemptHold> holdAttempt() override { return std::make_unique<AttemptHold>(); }
    std::shared_ptr<ConnectIfcData> shareData() override { return attemptDataHolder; }
    void notice(const std::string& text, MessageType) override { notices.push_back(text); }
    bool isOperatingMode(OperatingMode mode) override { return (modes & mode) != 0; }
    // The posture launches ask nothing of the user.
    void setUserPrompt(ConnectPromptInfo& /*prompt*/) override {}
    long askBanner(const std::string& /*banner*/, bool& /*accepted*/) override { return CONNECTMGR_ERROR_UNEXPECTED; }
    long askCertWarning(const std::string& /*host*/, const std::list<std::string>& /*reasons*/, bool /*importOffered*/,
                        bool& /*accepted*/, bool& /*importChosen*/) override
    {
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    long askCertBlocked(const std::string& /*host*/, bool& /*stopBlocking*/) override
    {
        return CONNECTMGR_ERROR_UNEXPECTED;
    }
    IPostureGateway* getPostureGateway() override { return gateway; }
    bool isWaitingForPostureToken() override { return gateway != nullptr && gateway->isWaitingForNimbrelToken(); }
    std::unique_ptr<IVerifyFileSignature> createFileVerifier(long& status) override
    {
        status = makeVerifier ? 0 : GLOBAL_ERROR_NOT_INITIALIZED;
        return makeVerifier ? makeVerifier() : nullptr;
    }
    std::string getClientCertThumbprint() override { return clientThumbprint; }

    // The signature checker handed out; none when not set.
    std::function<std::unique_ptr<IVerifyFileSignature>()> makeVerifier;
    // Held as the manager holds an attempt's data.
    std::shared_ptr<ConnectIfcData> attemptDataHolder = std::make_shared<ConnectIfcData>();
    ConnectIfcData& attemptData = *attemptDataHolder;
    std::uint32_t modes = OM_CLI_CLIENT;
    IPostureGateway* gateway = nullptr;
    std::string clientThumbprint;
    std::vector<std::string> notices;
};

// An attempt with posture data as the gateway's reply leaves it.
inline void fillPostureAttempt(ConnectIfcData& data, const std::string& ticket)
{
    data.setHost("https://gw.example:8443/engineering");
    data.setNimbrelToken("tok-SECRET");
    data.setNimbrelTicket(ticket);
    data.setNimbrelStubUrl("/+VRKQE+/nimbrelkit/install/binaries/");
    data.setNimbrelResultUrl("/+VRKQE+/nimbrelkit/install/result.htm");
    data.setServerCertThumbprint("AABBCC");
}

} // namespace posture_test
