// A small client of the HTTP transport for the integration tests: sends one
// request (or the same one several times) and prints what came back.
//
//     http_driver --url https://gateway.test:4443/ [--address 127.0.0.1] [--get]
//                 [--body TEXT] [--connect-timeout S] [--receive-timeout S]
//                 [--header "Name: value"] [--proxy HOST:PORT]
//                 [--proxy-user U --proxy-password P] [--repeat N] [--prepare]
//                 [--client-cert SHA1 [--late] [--key-password P]] [--pin HEX]
//                 [--accept-untrusted | --no-callback] [--download FILE] [--body-size]
//                 [--abort-before] [--abort-at-gate FIFO] [--new-token] [--time-limit-ms N]
//
// --prepare aims the request at the address itself, with the name in the Host
// header (PreparePeerUrlAndHeaderForRequest); without it the address is pinned
// for the name.
//
// Output, per request: "status 0x..." (the transport's status), "code N" (the
// response's status code), one "header LINE" per raw header line, "proxy-auth
// SCHEME" when the reply is a proxy authentication request, "confirm 0x..." (the
// certificate's confirm reasons), "body TEXT". When the owner is asked about an
// untrusted server certificate it prints "asked HOST 0x..." and declines, or
// accepts with --accept-untrusted; --no-callback leaves the transport without one.
// --client-cert offers the user file store's certificate with that fingerprint;
// with --late it is set only after the first request, as the conversation does
// once the gateway asked for one. --download writes the body into the file
// (SetFileDownloader); --body-size prints "body-bytes N" in place of the body.
// The requests ask an abort token of the driver's (SetRequestEnd). --abort-before
// aborts it before the first request; --abort-at-gate aborts it from another
// thread once the gateway holds the first request's reply behind the named pipe
// (it opens the pipe only after it has read the request), and keeps the pipe
// open, the gateway silent, until the request has returned; --new-token hands
// the later requests a token of their own after the first request.
// --time-limit-ms sets the requests' deadline that many milliseconds after the
// set-up.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Api/Config/PreferenceMgr.h"
#include "Api/Gateway/Conversation/TransportSettings.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Utility/CAbortToken.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Http/CTransportCurlStatic.h"
#include "Common/Http/CurlMemory.h"
#include "Common/ProxyRecord/ProxyIfc.h"
#include "CommonCrypt/CSingletonObfuscationMgr.h"
#include "CommonCrypt/Certificates/CCertHelper.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "DriverSingletons.h"
#include "StatusCodes.h"

namespace
{
struct Options
{
    std::string url;
    std::string address;
    bool get = false;
    std::string body;
    int connectTimeout = -1;
    int receiveTimeout = -1;
    std::vector<std::string> headers;
    std::string proxyHost;
    std::string proxyPort;
    std::string proxyUser;
    std::string proxyPassword;
    int repeat = 1;
    bool prepare = false;
    std::string clientCert;
    std::string pin;
    bool acceptUntrusted = false;
    bool noCallback = false;
    bool lateClientCert = false;
    std::string keyPassword;
    std::string download;
    bool bodySize = false;
    bool abortBefore = false;
    std::string abortGate;
    bool newToken = false;
    int timeLimitMs = 0;
};

// The owner's answer about an untrusted server certificate.
class OwnerCallback : public ITransportCB
{
public:
    explicit OwnerCallback(bool accept) : m_accept(accept) {}

    long OnPeerCertVerificationError(const std::string& host, std::uint32_t reasons,
                                     const std::vector<unsigned char>& der) override
    {
        char text[16];
        std::snprintf(text, sizeof(text), "0x%X", reasons);
        std::cout << "asked " << host << " " << text << " " << (der.empty() ? "no-certificate" : "certificate") << "\n";
        return m_accept ? 0 : CERTIFICATE_ERROR_USER_DECLINED_UNTRUSTED_CERT_ACCEPTANCE;
    }

private:
    bool m_accept;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (word == "--url")
        {
            options.url = value();
        }
        else if (word == "--address")
        {
            options.address = value();
        }
        else if (word == "--prepare")
        {
            options.prepare = true;
        }
        else if (word == "--client-cert")
        {
            options.clientCert = value();
        }
        else if (word == "--pin")
        {
            options.pin = value();
        }
        else if (word == "--accept-untrusted")
        {
            options.acceptUntrusted = true;
        }
        else if (word == "--key-password")
        {
            options.keyPassword = value();
        }
        else if (word == "--late")
        {
            options.lateClientCert = true;
        }
        else if (word == "--download")
        {
            options.download = value();
        }
        else if (word == "--body-size")
        {
            options.bodySize = true;
        }
        else if (word == "--abort-before")
        {
            options.abortBefore = true;
        }
        else if (word == "--abort-at-gate")
        {
            options.abortGate = value();
        }
        else if (word == "--new-token")
        {
            options.newToken = true;
        }
        else if (word == "--time-limit-ms")
        {
            options.timeLimitMs = std::stoi(value());
        }
        else if (word == "--no-callback")
        {
            options.noCallback = true;
        }
        else if (word == "--get")
        {
            options.get = true;
        }
        else if (word == "--body")
        {
            options.body = value();
        }
        else if (word == "--connect-timeout")
        {
            options.connectTimeout = std::stoi(value());
        }
        else if (word == "--receive-timeout")
        {
            options.receiveTimeout = std::stoi(value());
        }
        else if (word == "--header")
        {
            options.headers.push_back(value());
        }
        else if (word == "--proxy")
        {
            const std::string proxy = value();
            options.proxyHost = proxy.substr(0, proxy.rfind(':'));
            options.proxyPort = proxy.substr(proxy.rfind(':') + 1);
        }
        else if (word == "--proxy-user")
        {
            options.proxyUser = value();
        }
        else if (word == "--proxy-password")
        {
            options.proxyPassword = value();
        }
        else if (word == "--repeat")
        {
            options.repeat = std::stoi(value());
        }
        else
        {
            std::cerr << "unknown option " << word << "\n";
            return false;
        }
    }
    return !options.url.empty();
}

void print(CTransportCurlStatic& transport, long status, bool bodySize)
{
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(status));
    std::cout << "status " << code << "\n";
    CHttpHeaderResponse& header = transport.GetResponseHeader();
    std::cout << "code " << header.getResponseCode() << "\n";
    const std::string& raw = transport.GetRawResponseHeader();
    std::string::size_type start = 0;
    while (start < raw.length())
    {
        std::string::size_type end = raw.find('\n', start);
        end = end == std::string::npos ? raw.length() : end;
        std::string line = raw.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back();
        }
        if (!line.empty())
        {
            std::cout << "header " << line << "\n";
        }
        start = end + 1;
    }
    char reasons[16];
    std::snprintf(reasons, sizeof(reasons), "0x%X", transport.getCertConfirmReasons());
    std::cout << "confirm " << reasons << "\n";
    if (header.isProxyAuthRequest())
    {
        std::cout << "proxy-auth " << transport.PickProxyAuthScheme() << "\n";
    }
    const CTransport::ResponseData& data = transport.GetResponseData();
    if (bodySize)
    {
        std::cout << "body-bytes " << data.length << "\n";
        return;
    }
    std::cout << "body " << std::string(reinterpret_cast<const char*>(data.data), data.length) << "\n";
}

// The first request; with a gate, another thread aborts its token once the gateway
// holds its reply there, and the gate stays open until the request has returned.
long firstRequest(CTransportCurlStatic& transport, CAbortToken& token, const std::string& gate)
{
    if (gate.empty())
    {
        return transport.SendRequest();
    }
    int held = -1;
    std::thread aborter(
        [&]
        {
            held = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
            static_cast<void>(token.abort());
        });
    const long status = transport.SendRequest();
    aborter.join();
    if (held < 0)
    {
        std::cout << "gate not opened\n";
    }
    else
    {
        close(held);
    }
    return status;
}

int run(const Options& options)
{
    long status = 0;
    CTransportCurlStatic transport(status, std::make_unique<TransportSettings>());
    if (status != 0)
    {
        std::cout << "construction failed\n";
        return 2;
    }
    OwnerCallback callback(options.acceptUntrusted);
    if (!options.noCallback)
    {
        transport.SetTransportCB(&callback);
    }
    if (!options.pin.empty())
    {
        transport.SetCertificatePins({options.pin});
    }
    std::unique_ptr<CCertificate> clientCert;
    if (!options.clientCert.empty())
    {
        CCertHelper helper(status, CERT_STORE_FILE_USER, CTransportCurlStatic::getUserName());
        CCertificate* opened = nullptr;
        if (status == 0)
        {
            status = helper.OpenClientCertificate(options.clientCert, opened, CERT_STORE_FILE_USER);
        }
        clientCert.reset(opened);
        if (status != 0 || !clientCert)
        {
            std::cout << "no client certificate " << status << "\n";
            return 2;
        }
        if (!options.keyPassword.empty() && clientCert->SetPassword(options.keyPassword.c_str()) != 0)
        {
            std::cout << "key password refused\n";
            return 2;
        }
        if (!options.lateClientCert)
        {
            transport.SetClientCert(clientCert.get());
        }
    }
    status = transport.SetPeerURL(options.url, true);
    if (status == 0 && options.connectTimeout >= 0)
    {
        status = transport.SetConnectTimeout(options.connectTimeout);
    }
    if (status == 0 && options.receiveTimeout >= 0)
    {
        status = transport.SetReceiveTimeout(options.receiveTimeout);
    }
    if (status == 0 && !options.proxyHost.empty())
    {
        ProxyIfc proxy(PROXY_TYPE_BASIC, false);
        proxy.m_tstrProxyHost = options.proxyHost;
        proxy.m_tstrProxyPort = options.proxyPort;
        if (!options.proxyUser.empty() &&
            (proxy.setProxyUser(options.proxyUser) != 0 || proxy.setProxyPswd(options.proxyPassword) != 0))
        {
            std::cout << "proxy credentials refused\n";
            return 2;
        }
        status = transport.SetProxy(&proxy);
    }
    else if (status == 0)
    {
        long parsed = 0;
        CIPAddr address(parsed, options.address.empty() ? "0.0.0.0" : options.address.c_str());
        transport.SetPeerAddress(address);
        status = transport.SetNoProxy();
    }
    for (const std::string& line : options.headers)
    {
        const std::string::size_type colon = line.find(": ");
        if (status == 0 && colon != std::string::npos)
        {
            status = transport.AddRequestHeader(line.substr(0, colon), line.substr(colon + 2), false);
        }
    }
    if (status == 0)
    {
        status = transport.SetUseHttpGet(options.get);
    }
    if (status == 0)
    {
        status = transport.SetRequestString(options.body);
    }
    if (status == 0 && options.prepare)
    {
        status = transport.PreparePeerUrlAndHeaderForRequest();
    }
    if (status != 0)
    {
        std::cout << "setup failed " << status << "\n";
        return 2;
    }
    if (!options.download.empty() && !transport.SetFileDownloader(options.download))
    {
        std::cout << "download file not opened\n";
        return 2;
    }
    // The requests' token, which the driver aborts, and their deadline.
    const auto token = std::make_shared<CAbortToken>();
    transport.SetRequestEnd(token, options.timeLimitMs > 0 ? std::chrono::steady_clock::now() +
                                                                 std::chrono::milliseconds(options.timeLimitMs)
                                                           : std::chrono::steady_clock::time_point::max());
    if (options.abortBefore)
    {
        static_cast<void>(token->abort());
    }
    for (int i = 0; i < options.repeat; ++i)
    {
        print(transport, i == 0 ? firstRequest(transport, *token, options.abortGate) : transport.SendRequest(),
              options.bodySize);
        if (i == 0 && options.lateClientCert && clientCert)
        {
            std::cout << "client-auth-needed " << transport.IsClientAuthCertNeeded() << "\n";
            std::cout << "set-client-cert " << transport.SetClientCert(clientCert.get()) << "\n";
        }
        if (i == 0 && options.newToken)
        {
            // The aborted token stays aborted: later requests ask a token of their own.
            transport.SetRequestEnd(std::make_shared<CAbortToken>(), std::chrono::steady_clock::time_point::max());
        }
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
    {
        std::cerr << "usage: http_driver --url URL [options]\n";
        return 2;
    }
    long status = 0;
    CAppLog log(status, "http_driver");
    const vqc_test::DriverSingletons singletons;
    if (!singletons.error().empty())
    {
        std::cerr << singletons.error() << "\n";
        return 2;
    }
    return run(options);
}
