// A client of the certificate decisions over the real transport and stores, for
// the integration tests against the HTTPS test gateway: one connection attempt's
// requests, with the server-certificate decision as the transport's callback and,
// when asked, the client certificate chosen from the stores by the profile.
//
//     cert_decision_driver --url URL --address A [--repeat N] [--attempts N] [--accept]
//                          [--import] [--stop-blocking] [--client-cert] [--key-password P]
//
// Each attempt has its own attempt data (the accepted server thumbprint); its
// requests are sent --repeat times.
// The user's answers: --accept accepts an untrusted server certificate, --import
// asks for its import, --stop-blocking answers yes to the blocked notice. Output:
// "warning HOST import=yes|no" with one "reason TEXT" per confirm reason,
// "blocked HOST", "client-cert CN", "prompt NAME", per request "status 0x...", on
// standard error (the log goes to standard output).
#include <curl/curl.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "Api/Certificates/ApiCert.h"
#include "Api/Certificates/CertObj.h"
#include "Api/Certificates/ClientCertSelection.h"
#include "Api/Certificates/ICertDecisionHost.h"
#include "Api/Certificates/LocalRequest.h"
#include "Api/Certificates/ServerCertTrust.h"
#include "Api/Config/PreferenceMgr.h"
#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Gateway/Conversation/TransportSettings.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Api/Model/PromptEntry.h"
#include "Common/Foundation/Logging/CAppLog.h"
#include "Common/Foundation/Utility/CStoragePath.h"
#include "Common/Http/CTransportCurlStatic.h"
#include "Common/Http/CurlMemory.h"
#include "Common/Http/Loader/CCertHelperFactory.h"
#include "Common/Http/Module/CCertHelperModule.h"
#include "CommonCrypt/CSingletonObfuscationMgr.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "DriverSingletons.h"
#include "StatusCodes.h"

namespace
{
struct Options
{
    std::string url;
    std::string address;
    // Sends within one attempt share its transport and its remembered thumbprint, while each of
    // the attempts starts without either. A value below 1 sends nothing, yet the attempt still
    // prints its thumbprint line.
    int repeat = 1;
    int attempts = 1;
    bool accept = false;
    bool import = false;
    bool stopBlocking = false;
    bool clientCert = false;
    std::string keyPassword;
};

// The user, answering from the options.
class ScriptedUser : public ICertDecisionHost
{
public:
    // Keeps a reference and no copy, so the options must outlive the user; main holds them for the
    // whole run.
    explicit ScriptedUser(const Options& options) : m_options(options) {}

    ConnectIfcData& data() override { return m_data; }
    AggAuth& aggAuth() override { return m_aggAuth; }
    // Hands out the owning pointer itself, so the caller can install or replace the request that
    // this object then owns.
    std::unique_ptr<LocalRequest>& localRequest() override { return m_localRequest; }

    bool isOperatingMode(OperatingMode) override { return false; }
    void notice(const std::string& text, MessageType) override { std::cerr << "notice " << text << "\n"; }
    // Both answers are written whatever was offered, so --import says yes even to a warning
    // printed with import=no. The zero result tells the caller that the question was answered.
    long askCertWarning(const std::string& host, const std::list<std::string>& reasons, bool importOffered,
                        bool& accepted, bool& importChosen) override
    {
        std::cerr << "warning " << host << " import=" << (importOffered ? "yes" : "no") << "\n";
        for (const std::string& reason : reasons)
        {
            std::cerr << "reason " << reason << "\n";
        }
        accepted = m_options.accept;
        importChosen = m_options.import;
        return 0;
    }
    // A banner question fails with an error and leaves the answer as the caller set it.
    long askBanner(const std::string& /*banner*/, bool& /*accepted*/) override { return CONNECTMGR_ERROR_UNEXPECTED; }
    long askCertBlocked(const std::string& host, bool& stopBlocking) override
    {
        std::cerr << "blocked " << host << "\n";
        stopBlocking = m_options.stopBlocking;
        return 0;
    }
    // Only the names of the entries are printed and no entry is filled in. The password reaches
    // the certificate separately, through setCertPin in attempt.
    void setUserPrompt(ConnectPromptInfo& prompt) override
    {
        for (const PromptEntry* entry : prompt.getListPromptEntry())
        {
            std::cerr << "prompt " << entry->getPromptName() << "\n";
        }
    }
    void setLastVpnError(unsigned) override {}
    std::string getDefaultHostName() override { return "Gateway"; }
    std::string getConnectHost() override { return "gateway.test"; }
    bool startConnectRequest(const std::string&) override { return false; }
    std::shared_ptr<UserPreferences> getUserPreferences() override { return nullptr; }
    // The singleton is released only when it was acquired. If there is none, or it yields no
    // manager, the caller gets an empty pointer.
    std::shared_ptr<ProfileMgr> getProfileMgr() override
    {
        std::shared_ptr<ProfileMgr> profiles;
        if (PreferenceMgr* preferences = PreferenceMgr::acquireInstance())
        {
            static_cast<void>(preferences->getProfileMgr(profiles));
            preferences->releaseInstance();
        }
        return profiles;
    }

private:
    const Options& m_options;
    ConnectIfcData m_data;
    AggAuth m_aggAuth;
    std::unique_ptr<LocalRequest> m_localRequest;
};

bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        // Takes the following word and moves i onto it, so the loop does not read that word as an
        // option. With "--repeat 2 --accept" it returns "2" and the loop goes on at --accept. At
        // the end of the line it returns an empty string and leaves i alone.
        const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (word == "--url")
        {
            options.url = value();
        }
        else if (word == "--address")
        {
            options.address = value();
        }
        else if (word == "--repeat")
        {
            options.repeat = std::stoi(value());
        }
        else if (word == "--attempts")
        {
            options.attempts = std::stoi(value());
        }
        else if (word == "--accept")
        {
            options.accept = true;
        }
        else if (word == "--import")
        {
            options.import = true;
        }
        else if (word == "--stop-blocking")
        {
            options.stopBlocking = true;
        }
        else if (word == "--client-cert")
        {
            options.clientCert = true;
        }
        else if (word == "--key-password")
        {
            options.keyPassword = value();
        }
        else
        {
            std::cerr << "unknown option " << word << "\n";
            return false;
        }
    }
    // The URL is the one option checked for presence; without it main prints the usage and returns
    // 2.
    return !options.url.empty();
}

std::string hex(long status)
{
    char text[16];
    // Pads to eight digits, so success reads 0x00000000, the text the gateway tests search for.
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

// Returns 2 only when the transport cannot be built or set up. A refused request still returns 0
// and shows in its status line, so the tests can assert a clean exit and then judge the refusal
// from the output.
int attempt(const Options& options)
{
    // The order of these declarations matters: trust and selection are built on user and apiCert,
    // and the transport is later given a pointer to trust. Destruction runs in reverse, so the
    // transport goes before the callback it points to.
    ScriptedUser user(options);
    ApiCert apiCert;
    ConnectIfcData& data = user.data();
    ServerCertTrust trust(user, apiCert);
    ClientCertSelection selection(user, apiCert);
    long status = 0;
    CTransportCurlStatic transport(status, std::make_unique<TransportSettings>());
    // The constructor reports failure through status, so this must be looked at before the
    // transport is used.
    if (status != 0)
    {
        std::cerr << "construction failed\n";
        return 2;
    }
    transport.SetTransportCB(&trust);
    long parsed = 0;
    CIPAddr address(parsed, options.address.c_str());
    transport.SetPeerAddress(address);
    if (transport.SetPeerURL(options.url, true) != 0 || transport.SetNoProxy() != 0 ||
        transport.SetRequestString("<x/>") != 0)
    {
        std::cerr << "setup failed\n";
        return 2;
    }
    // Declared outside the loop so that a password request made in one pass still exists in the
    // next.
    std::unique_ptr<LocalRequest> passwordRequest;
    for (int i = 0; i < options.repeat; ++i)
    {
        status = transport.SendRequest();
        std::cerr << "status " << hex(status) << "\n";
        // Choosing is skipped when it was not asked for, when the gateway wants no certificate, or
        // when an earlier pass has already put one in the attempt data. If no certificate was
        // found that data stays null, so the next pass tries again.
        if (!options.clientCert || !transport.IsClientAuthCertNeeded() || data.getClientAuthCert() != nullptr)
        {
            continue;
        }
        // The gateway asked for a certificate: the first candidate of the profile's criteria.
        selection.resetCertRegistration("gateway.test");
        ConnectPromptInfo prompt("Connect");
        // The result is dropped because the outcome is read from the attempt data: a null
        // certificate there means that nothing was chosen.
        static_cast<void>(selection.getCertForSslProtocol(prompt));
        CertObj* cert = data.getClientAuthCert();
        if (cert == nullptr)
        {
            std::cerr << "client-cert none\n";
            continue;
        }
        CERT_PROPERTIES* properties = nullptr;
        // The properties come from the certificate and must go back to it through FreeProperties,
        // so the name is printed before that call.
        if (cert->getClientCertificate()->GetProperties(properties) == 0)
        {
            std::cerr << "client-cert " << properties->commonName << "\n";
            static_cast<void>(cert->getClientCertificate()->FreeProperties(properties));
        }
        // The request is sent again with the certificate, so such a pass prints two status lines,
        // or three when the key needs a password.
        transport.SetClientCert(cert->getClientCertificate());
        status = transport.SendRequest();
        std::cerr << "status " << hex(status) << "\n";
        if (status == CTRANSPORT_ERROR_USER_CERT_PASSWORD)
        {
            // The key is protected: the user is asked for its password, and the request repeated.
            selection.promptForCertPassword(passwordRequest);
            // The password is set on the certificate the transport was already given, so the
            // repeated request needs no second SetClientCert.
            cert->setCertPin(options.keyPassword);
            std::cerr << "status " << hex(transport.SendRequest()) << "\n";
        }
    }
    // The text after the word is empty when this attempt remembered no accepted server
    // certificate. The import test relies on this to tell trust by the store from trust by the
    // user's answer.
    std::cerr << "thumbprint " << data.getServerCertThumbprint() << "\n";
    return 0;
}

int run(const Options& options)
{
    int result = 0;
    // The first attempt that fails ends the run and supplies the exit code; with fewer than one
    // attempt the result is 0.
    for (int i = 0; i < options.attempts && result == 0; ++i)
    {
        result = attempt(options);
    }
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
    {
        std::cerr << "usage: cert_decision_driver --url URL --address A [options]\n";
        return 2;
    }
    long status = 0;
    CAppLog log(status, "cert_decision_driver");
    const vqc_test::DriverSingletons singletons;
    // The singletons' own error is tested first, so preferences() is not called when they failed
    // to come up. The message below makes the same distinction.
    if (!singletons.error().empty() || singletons.preferences().loadPreferences(
                                           "", "gateway.xml", false, VPN_TUNNEL_SCOPE_USER, ProfileMgr::NONE) != 0)
    {
        std::cerr << (singletons.error().empty() ? "no preferences" : singletons.error()) << "\n";
        return 2;
    }
    // This program links the certificate library itself.
    CCertHelperFactory::SetMaker(
        [](long& made, unsigned int mask, const std::string& userName) -> std::unique_ptr<ICertHelper>
        { return std::make_unique<CCertHelperModule>(made, mask, userName); });
    // The attempts' transports and selections are destroyed inside run, so the maker is withdrawn
    // only after they are gone.
    const int result = run(options);
    CCertHelperFactory::SetMaker({});
    return result;
}
