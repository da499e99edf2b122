// Runs the posture start or the gateway's downloader against the HTTPS test
// gateway, fetching every file over HTTPS with a small libcurl client that plays
// the gateway conversation's part, and prints the outcome:
//
//     posture_driver posture|downloader PORT CA_FILE
//
// Output lines: "launched 0|1", "response N", "failure TEXT", "notice TEXT",
// "status 0xXXXXXXXX".

#include <curl/curl.h>

#include <cstdio>
#include <iostream>

#include "Api/Posture/DownloaderLauncher.h"
#include "Api/Posture/NimbrelAcquirer.h"
#include "Api/Posture/NimbrelLauncher.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "CommonCrypt/CodeSign/CVerifyFileSignatureCollective.h"
#include "PostureFakes.h"

namespace
{
constexpr const char* kHost = "gateway.test";
constexpr const char* kPackage = "/CACHE/stc/1/binaries/";

// libcurl write callback. It has to return the number of bytes it took, because libcurl treats a
// different count as a write error and ends the transfer.
size_t AppendText(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

size_t WriteFile(char* data, size_t size, size_t count, void* target)
{
    // fwrite counts items, so the result is multiplied back into bytes. After a short write on a
    // full disk the product falls below size * count and libcurl fails the transfer.
    return std::fwrite(data, size, count, static_cast<FILE*>(target)) * size;
}

// The gateway conversation's fetches over libcurl: GETs of paths on the test
// gateway, with the posture cookie.
class CurlGateway : public IPostureGateway
{
public:
    CurlGateway(unsigned port, std::string caFile)
        : m_origin("https://" + std::string(kHost) + ":" + std::to_string(port)),
          m_resolve(std::string(kHost) + ":" + std::to_string(port) + ":127.0.0.1"), m_caFile(std::move(caFile))
    {
    }

    long getNimbrelUpdateFileContent(ConnectIfcData& data) override
    {
        // The update file is taken from the stub's own directory: a stub URL "/a/b/stub.gz" gives
        // "/a/b/update.txt".
        const std::string& stub = data.getNimbrelStubUrl();
        return text(data, stub.substr(0, stub.rfind('/')) + "/update.txt", data.getNimbrelToken());
    }
    long getNimbrelDllFileContent(ConnectIfcData& data) override
    {
        return text(data, "/CACHE/nimbrelkit/paths.txt", data.getNimbrelToken());
    }
    long getNimbrelStub(ConnectIfcData& data) override
    {
        return file(data.getNimbrelStubUrl(), data.getDestFilePath(), data.getNimbrelToken());
    }
    long doNimbrelBypass(ConnectIfcData&) override { return CONNECTIFC_ERROR_NOT_IMPLEMENTED; }
    long getDownloader(ConnectIfcData& data) override
    {
        // The empty token makes get() leave the cookie out, so the downloader is fetched without
        // the posture cookie.
        return file(std::string(kPackage) + DownloaderLauncher::kScriptName, data.getDestFilePath(), "");
    }
    long getUpdateFileContent(ConnectIfcData& data) override
    {
        return text(data, std::string(kPackage) + "update.txt", "");
    }
    std::string getBaseURLFromAggConfig(ConnectIfcData&) override { return m_origin + "/CACHE/stc/1"; }
    bool isHttpNotAllowed() const override { return false; }
    bool isWaitingForNimbrelToken() const override { return false; }

private:
    // A path that starts with a slash is put after m_origin; anything else is used as a full URL,
    // since the stub URL may come in either form. Each libcurl failure is folded into the one
    // download error code.
    long get(const std::string& path, const std::string& token, curl_write_callback write, void* target)
    {
        CURL* curl = curl_easy_init();
        curl_slist* resolve = curl_slist_append(nullptr, m_resolve.c_str());
        const std::string url = path.starts_with("/") ? m_origin + path : path;
        const std::string cookie = "nimbrelkit=" + token;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.c_str());
        // Without this option an HTTP error such as 404 would count as a successful transfer, and
        // the error page would be kept as the file's content.
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, target);
        if (!token.empty())
        {
            curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
        }
        const CURLcode result = curl_easy_perform(curl);
        // libcurl does not copy this list, so it may be freed only once the transfer is over.
        curl_slist_free_all(resolve);
        curl_easy_cleanup(curl);
        return result == CURLE_OK ? 0 : CONNECTIFC_ERROR_FILE_DOWNLOAD_FAILED;
    }
    long text(ConnectIfcData& data, const std::string& path, const std::string& token)
    {
        std::string body;
        const long status = get(path, token, &AppendText, &body);
        // The response type and string change only after a complete fetch; a body cut off midway
        // stays in the local string and is dropped.
        if (status == 0)
        {
            data.setResponseType(ConnectIfcData::RT_UPDATE_FILE_SUCCESS);
            data.setResponseString(body);
        }
        return status;
    }
    long file(const std::string& path, const std::string& destination, const std::string& token)
    {
        FILE* out = std::fopen(destination.c_str(), "wb");
        if (out == nullptr)
        {
            return CONNECTIFC_ERROR_FILE_OPEN_FAILED;
        }
        const long status = get(path, token, &WriteFile, out);
        // fclose writes out the last buffered bytes, so its failure means an incomplete file and
        // overrides even a successful transfer. After a failed fetch the destination file still
        // exists, empty or partial.
        return std::fclose(out) == 0 ? status : CONNECTIFC_ERROR_FILE_OPEN_FAILED;
    }

    std::string m_origin;
    std::string m_resolve;
    std::string m_caFile;
};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: posture_driver posture|downloader PORT CA_FILE\n";
        return 2;
    }
    const std::string mode = argv[1];
    CStoragePath* storage = nullptr;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK || CStoragePath::CreateSingletonInstance(storage) != 0)
    {
        return 3;
    }
    CurlGateway gateway(static_cast<unsigned>(std::stoul(argv[2])), argv[3]);
    posture_test::FakeHost host;
    host.gateway = &gateway;
    host.makeVerifier = [] { return std::make_unique<CVerifyFileSignatureCollective>(); };
    // This is a reference, so the cookies set below land in the attempt data that the host holds.
    ConnectIfcData& data = host.attemptData;
    posture_test::fillPostureAttempt(data, "ticket-https");
    // The request is never cancelled here.
    const CAbortToken abort;
    data.setAuthCookie("SESSION-COOKIE");
    data.setConfigCookie("bu:/CACHE/stc/&iu:1");

    if (mode == "posture")
    {
        NimbrelLauncher launcher(host);
        NimbrelAcquirer acquirer(host, launcher);
        const bool launched = acquirer.processNimbrelData(abort);
        std::cout << "launched " << launched << "\nresponse " << data.getResponseType() << "\n";
        if (!launched)
        {
            std::cout << "failure " << acquirer.logAndRetreiveNimbrelOrZenprobeErrorText() << "\n";
        }
    }
    else
    {
        // Any first argument other than "posture" leads here.
        DownloaderLauncher launcher(host);
        unsigned exitStatus = 1;
        const long status = launcher.launchRemoteDownloader(abort, exitStatus);
        char text[16];
        std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(status));
        std::cout << "status " << text << "\n";
    }
    for (const std::string& notice : host.notices)
    {
        std::cout << "notice " << notice << "\n";
    }
    curl_global_cleanup();
    // A refused launch also ends with 0. Callers must read the printed lines for the outcome;
    // codes 2 and 3 stand for a wrong argument count and a failed setup.
    return 0;
}
