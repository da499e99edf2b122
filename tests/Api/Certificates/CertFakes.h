/*
 * Lets the certificate decisions run without real stores, keys or a user. While a FakeStores
 * object lives, the helpers made by the factory work on its one StoreState: a test fills that
 * state first and afterwards reads the recorded masks, imports and passwords from it. A
 * certificate's name is its identity, since the fingerprint is the name's bytes, and that is how a
 * listed certificate is found by thumbprint. FakeDecisionHost follows the same pattern for the
 * user's side, with answers set before the call and questions read after it.
 */
#pragma once

// Test doubles of the certificate decisions' neighbours: the certificate stores
// (ICertHelper, installed with CCertHelperFactory::SetMaker), a store
// certificate with chosen validity, key and store, and the connection manager's
// side (ICertDecisionHost) that records what the user was asked and answers
// from a script.

#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Api/Certificates/ICertDecisionHost.h"
#include "Api/Certificates/ICertSigningReplies.h"
#include "Api/Certificates/LocalRequest.h"
#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Model/ConnectPromptInfo.h"
#include "Common/Http/Loader/CCertHelperFactory.h"
#include "Common/Http/Loader/ICertHelper.h"
#include "CommonCrypt/Certificates/CCertificate.h"
#include "StatusCodes.h"

namespace cert_test
{

// A store certificate whose fields the test chooses.
class FakeCertificate : public CCertificate
{
public:
    // Both times are seconds since the epoch and are not checked against each other or the clock,
    // so a test can build an expired certificate.
    FakeCertificate(std::string name, unsigned int store, std::int64_t notBefore, std::int64_t notAfter,
                    std::int32_t keyType = CERT_KEY_RSA)
        : m_name(std::move(name)), m_store(store), m_notBefore(notBefore), m_notAfter(notAfter), m_keyType(keyType)
    {
    }
    // Valid from a day ago for the given number of days.
    static FakeCertificate* valid(const std::string& name, unsigned int store, long days = 30,
                                  std::int32_t keyType = CERT_KEY_RSA)
    {
        // The extra hour keeps the count of whole days stable while the test runs: for 12 days the
        // end lies 12 * 86400 + 3600 = 1040400 seconds ahead, which still counts as 12 full days a
        // moment later. The caller owns the result.
        const std::time_t now = std::time(nullptr);
        return new FakeCertificate(name, store, now - 86400, now + days * 86400L + 3600, keyType);
    }

    long Open(unsigned int, const unsigned char*) override { return 0; }
    long DeleteFromStore() override { return 0; }
    long SetPassword(const char* password) override
    {
        // A null password is recorded as a visible text, so a test can tell a cleared password
        // from one that was never set, which stays empty.
        m_password = password != nullptr ? password : "<cleared>";
        return 0;
    }
    long Verify(eCertContextID, bool, const char*, unsigned int&) override { return 0; }
    long AddVerificationCert(unsigned int, const unsigned char*) override { return 0; }
    unsigned int GetStoreType() const override { return m_store; }
    // Signing a ready-made hash fails here, so a signature can come only from HashAndSignData.
    long SignHash(const unsigned char*, unsigned int, unsigned char*, unsigned int&, eHashAlg, eRSAPaddingType) override
    {
        return CERTIFICATE_ERROR_SIGN_FAILED;
    }
    // Works in two calls, as the real interface is used: a null buffer asks for the size, and a
    // second call fetches the signature. The incoming sigLen is not read, so the buffer must have
    // at least the size the first call reported.
    long HashAndSignData(const unsigned char* data, unsigned int dataLen, unsigned char* signature,
                         unsigned int& sigLen, eHashAlg alg, eRSAPaddingType padding) override
    {
        // Recorded before any outcome is decided, so size queries and failing calls count too; one
        // complete signature leaves two entries.
        m_signCalls.push_back({std::string(reinterpret_cast<const char*>(data), dataLen), alg, padding});
        if (m_signStatus != 0)
        {
            return m_signStatus;
        }
        const std::string answer = "sig:" + m_name;
        if (signature == nullptr)
        {
            // For the name "client" the answer has 10 characters but 18 are reported. The second
            // call then sets 10, so a caller that does not shorten its buffer to the final length
            // is found out.
            sigLen = static_cast<unsigned int>(answer.size()) + 8; // more than needed, like a key-size guess
            return CERTIFICATE_ERROR_INSUFFICIENT_BUFFER;
        }
        std::copy(answer.begin(), answer.end(), signature);
        sigLen = static_cast<unsigned int>(answer.size());
        return 0;
    }
    long GetProperties(CERT_PROPERTIES*& props) const override
    {
        // Fails without touching props, so the caller has nothing to free.
        if (m_unreadable)
        {
            return CERTIFICATE_ERROR_NULL_POINTER;
        }
        props = new CERT_PROPERTIES;
        props->subject = "CN=" + m_name;
        props->issuer = "CN=Test Issuer";
        props->notBefore = m_notBefore;
        props->notAfter = m_notAfter;
        props->keyType = m_keyType;
        return 0;
    }
    long FreeProperties(CERT_PROPERTIES*& props) const override
    {
        // Deleting and then clearing the pointer makes a second call on it harmless.
        delete props;
        props = nullptr;
        return 0;
    }
    // The name's bytes serve as the hash whatever algorithm is asked for, so the name must fit
    // into the hash array. thumbprintOf gives the same bytes as text.
    long GetFingerprint(CERT_HASH& hash, eHashAlg alg) const override
    {
        hash.hashAlg = alg;
        hash.hashLen = static_cast<unsigned int>(m_name.size());
        std::copy(m_name.begin(), m_name.end(), hash.hash);
        return 0;
    }
    std::string GetStoreTypeText() override { return "store-" + std::to_string(m_store); }
    long GetSubjectAltName(CSubjectAltName&) const override { return 0; }
    long GetCNList(std::list<std::string>&) const override { return 0; }

    // One call of HashAndSignData, with the data as it came in before any hashing.
    struct SignCall
    {
        std::string data;
        eHashAlg alg;
        eRSAPaddingType padding;
    };

    std::string m_name;
    unsigned int m_store;
    std::int64_t m_notBefore;
    std::int64_t m_notAfter;
    std::int32_t m_keyType;
    // This flag and the sign status are not constructor arguments, so the copies that
    // FakeCertHelper hands out start with the defaults. They take effect only on the object they
    // are set on.
    bool m_unreadable = false;
    long m_signStatus = 0;
    std::string m_password;
    std::vector<SignCall> m_signCalls;
};

// Upper-case hexadecimal of a FakeCertificate's fingerprint (its name's bytes).
inline std::string thumbprintOf(const std::string& name)
{
    std::string text;
    char digits[3];
    // The unsigned type keeps bytes above 0x7F from being sign-extended to more than two digits.
    // The name "ab" gives "6162".
    for (const unsigned char c : name)
    {
        std::snprintf(digits, sizeof(digits), "%02X", c);
        text += digits;
    }
    return text;
}

// What the fake stores hold and answer; shared by every helper made while installed.
struct StoreState
{
    // Entries must be allocated with new, because FakeStores deletes them at its end. The helper
    // hands out copies, and it is those copies that the caller owns.
    std::list<FakeCertificate*> listing; // handed out (and owned by the caller) by GetClientCertificates
    unsigned int lastListingMask = 0;
    std::map<std::string, std::string> thumbprints; // DER text -> thumbprint
    std::list<std::string> serverStore;             // DER texts found by FindCertInStore
    long importStatus = 0;
    std::vector<std::pair<std::string, unsigned int>> imports; // DER text, store mask
    long pkcs12Status = 0;
    // Passwords in the order they were tried, failed tries included.
    std::vector<std::string> pkcs12Passwords;
    unsigned int lastPkcs12Mask = 0;
    // One entry for each helper made, in order, so a test can see which stores were opened.
    std::vector<unsigned int> helperMasks;
    unsigned int lastVerifyMask = 0;
    unsigned int verifyReasons = 0;
    long verifyStatus = 0;
    std::list<std::string> pins;
};

// Keeps its results in the shared state, so a test can read them after the helper is gone. The two
// key usage texts are the exception and live in the helper itself.
class FakeCertHelper : public ICertHelper
{
public:
    explicit FakeCertHelper(StoreState& state) : m_state(state) {}

    long OpenClientCertificate(const std::string& sha1, CCertificate*& cert, unsigned int) override
    {
        // The comparison is exact, so the thumbprint must be in upper case; the store mask plays
        // no part. A match returns a new copy for the caller to delete, and without one cert stays
        // untouched.
        for (FakeCertificate* candidate : m_state.listing)
        {
            if (thumbprintOf(candidate->m_name) == sha1)
            {
                cert = new FakeCertificate(candidate->m_name, candidate->m_store, candidate->m_notBefore,
                                           candidate->m_notAfter, candidate->m_keyType);
                return 0;
            }
        }
        return CERTIFICATE_ERROR_NO_SUCH_ENTRY;
    }
    long GetClientCertificates(CERT_ENTRY* criteria, CCertNameList*, std::list<CCertificate*>& certs,
                               unsigned int storeMask) override
    {
        m_state.lastListingMask = storeMask;
        if (criteria != nullptr)
        {
            // The criteria are noted but not applied: only the store mask filters the listing. A
            // test that expects filtering by key usage has to check these texts instead.
            lastKeyUsage = criteria->keyUsage;
            lastExtKeyUsage = criteria->extKeyUsage;
        }
        for (FakeCertificate* cert : m_state.listing)
        {
            // The store is a bit mask, so a certificate is listed when it shares at least one bit
            // with the request. No match leaves the list as it was and still returns success.
            if ((cert->m_store & storeMask) != 0)
            {
                // A copy is made because FreeCertificates deletes what it is given, while the
                // listing must survive for the next call.
                certs.push_back(new FakeCertificate(cert->m_name, cert->m_store, cert->m_notBefore, cert->m_notAfter,
                                                    cert->m_keyType));
            }
        }
        return 0;
    }
    void SortCertList(std::list<CCertificate*>&) override {}
    void FreeCertificates(std::list<CCertificate*>& certs) override
    {
        for (CCertificate* cert : certs)
        {
            delete cert;
        }
        certs.clear();
    }
    long ImportPKCS12(unsigned int length, const unsigned char* data, const std::string& password, const std::string&,
                      CCertificate*& cert, unsigned int storeMask) override
    {
        // Noted before the status is looked at, so a test of repeated password prompts sees the
        // rejected tries as well.
        m_state.pkcs12Passwords.push_back(password);
        m_state.lastPkcs12Mask = storeMask;
        if (m_state.pkcs12Status != 0)
        {
            return m_state.pkcs12Status;
        }
        // The imported bytes become the certificate's name, so importing "abc" gives a certificate
        // with thumbprint 616263. Its store is the user's file store whatever mask was passed; the
        // mask is only recorded.
        cert = FakeCertificate::valid(std::string(reinterpret_cast<const char*>(data), length), CERT_STORE_FILE_USER);
        return 0;
    }
    long ImportCertificate(const std::vector<unsigned char>& der, const std::string&, eCertType,
                           unsigned int storeMask) override
    {
        // The import is recorded even when a failure is to be returned, and it does not change
        // serverStore. A test that wants the certificate to be found afterwards must add it there
        // itself.
        m_state.imports.emplace_back(std::string(der.begin(), der.end()), storeMask);
        return m_state.importStatus;
    }
    bool FindCertInStore(const std::vector<unsigned char>& der, unsigned int, eCertType) override
    {
        const std::string text(der.begin(), der.end());
        // Compares the complete bytes; store and type are ignored.
        return std::find(m_state.serverStore.begin(), m_state.serverStore.end(), text) != m_state.serverStore.end();
    }
    long DeleteCertificate(const std::string&, unsigned int, const std::string&) override { return 0; }
    long GetCertPKCS7(const std::string& sha1, std::vector<unsigned char>& pkcs7) override
    {
        const std::string text = "pkcs7:" + sha1;
        pkcs7.assign(text.begin(), text.end());
        return 0;
    }
    long GetCertThumbprint(const std::vector<unsigned char>& der, std::string& thumbprint, eHashAlg) override
    {
        // Uses the rule of the fake certificates, so the bytes "ca" give "6361". Empty input
        // yields an empty thumbprint together with an error.
        thumbprint = thumbprintOf(std::string(der.begin(), der.end()));
        return der.empty() ? CERTIFICATE_ERROR_BAD_PARAMETER : 0;
    }
    long GetCertThumbprintPKCS7(const std::vector<unsigned char>&, std::string&, eHashAlg) override { return 0; }
    long GetServerCertificate(const std::vector<unsigned char>& chain, std::vector<unsigned char>& der) override
    {
        // The chain is treated as being the server certificate itself, so a test can pass any
        // bytes as a chain and recognise them later.
        der = chain;
        return 0;
    }
    long VerifyServerCertificate(const std::vector<unsigned char>&, eCertContextID, const char*,
                                 unsigned int& confirmReasons, eCertVerifyRevocationType, bool,
                                 unsigned int storeMask) override
    {
        // Reasons and status are returned independently of each other, so a test that wants a
        // consistent failure must set both.
        m_state.lastVerifyMask = storeMask;
        confirmReasons = m_state.verifyReasons;
        return m_state.verifyStatus;
    }
    long SetCertificatePinList(const std::list<std::string>& pins) override
    {
        m_state.pins = pins;
        return 0;
    }
    std::list<std::string> GetConfirmReasonStrings(unsigned int reasons, bool) override
    {
        std::list<std::string> texts;
        // Gives one text for each set bit, lowest first: 0x5 becomes "reason 0x1" and "reason
        // 0x4". The loop ends when the shift pushes the bit out of the unsigned type and leaves
        // zero.
        for (unsigned int bit = 1; bit != 0; bit <<= 1)
        {
            if ((reasons & bit) != 0)
            {
                char text[32];
                std::snprintf(text, sizeof(text), "reason 0x%X", bit);
                texts.emplace_back(text);
            }
        }
        return texts;
    }
    void LogConfirmReasonStrings(unsigned int) override {}

    std::string lastKeyUsage;
    std::string lastExtKeyUsage;

private:
    StoreState& m_state;
};

// Installs the fake stores for the lifetime of the object.
class FakeStores
{
public:
    FakeStores()
    {
        // The maker captures this object, so it must be withdrawn before the object dies; the
        // destructor does that first.
        CCertHelperFactory::SetMaker(
            [this](long& status, unsigned int mask, const std::string&)
            {
                status = 0;
                state.helperMasks.push_back(mask);
                auto helper = std::make_unique<FakeCertHelper>(state);
                // The factory's caller owns the helper, so this pointer is valid only while that
                // helper lives, and the next helper made replaces it.
                last = helper.get();
                return helper;
            });
    }
    ~FakeStores()
    {
        CCertHelperFactory::SetMaker({});
        for (FakeCertificate* cert : state.listing)
        {
            delete cert;
        }
    }
    // A copy would delete the same listing twice, and the installed maker would still refer to the
    // first object.
    FakeStores(const FakeStores&) = delete;
    FakeStores& operator=(const FakeStores&) = delete;

    StoreState state;
    FakeCertHelper* last = nullptr;
};

// The connection manager's side, answering from a script.
class FakeDecisionHost : public ICertDecisionHost, public ICertSigningReplies
{
public:
    ConnectIfcData& data() override { return attemptData; }
    AggAuth& aggAuth() override { return attemptAggAuth; }
    std::unique_ptr<LocalRequest>& localRequest() override { return attemptLocalRequest; }
    // Tests bits, so several modes can be active at once, and the default of 0 means none.
    bool isOperatingMode(OperatingMode mode) override { return (modes & mode) != 0; }
    void notice(const std::string& text, MessageType type) override { notices.emplace_back(text, type); }
    long askCertWarning(const std::string& host, const std::list<std::string>& reasons, bool importOffered,
                        bool& accepted, bool& importChosen) override
    {
        warnings.push_back({host, reasons, importOffered});
        // The answers are filled in even when warningStatus is an error, so a test can check that
        // the caller heeds the status before the answers.
        accepted = acceptWarning;
        importChosen = chooseImport;
        return warningStatus;
    }
    long askBanner(const std::string& /*banner*/, bool& /*accepted*/) override { return CONNECTMGR_ERROR_UNEXPECTED; }
    long askCertBlocked(const std::string& host, bool& stopBlocking) override
    {
        blocked.push_back(host);
        stopBlocking = stopBlockingAnswer;
        return 0;
    }
    // Stores a copy, which shows the prompt as it was at this call even if the caller changes it
    // later.
    void setUserPrompt(ConnectPromptInfo& prompt) override { prompts.push_back(prompt); }
    void setLastVpnError(unsigned error) override { lastVpnErrors.push_back(error); }
    std::string getDefaultHostName() override { return defaultHost; }
    std::string getConnectHost() override { return connectHost; }
    bool startConnectRequest(const std::string& host) override
    {
        // Noted even when the answer is that no connection starts.
        connectRequests.push_back(host);
        return connectStarts;
    }
    long sendCertSigningResponseToAgent(const std::vector<unsigned char>& signature,
                                        const CCertificateInfoTlv&) override
    {
        // The bytes are kept as text, so they compare directly with an answer such as
        // "sig:client".
        agentSignatures.emplace_back(signature.begin(), signature.end());
        return 0;
    }
    long sendCertSigningFailureResponseToAgent(long status) override
    {
        agentFailures.push_back(status);
        return 0;
    }
    // Empty until a test assigns it, as is the profile manager; inProfile in the enrollment tests
    // fills both.
    std::shared_ptr<UserPreferences> getUserPreferences() override { return userPreferences; }
    std::shared_ptr<ProfileMgr> getProfileMgr() override { return profiles; }

    struct Warning
    {
        std::string host;
        std::list<std::string> reasons;
        bool importOffered;
    };

    ConnectIfcData attemptData;
    AggAuth attemptAggAuth;
    std::unique_ptr<LocalRequest> attemptLocalRequest;
    std::uint32_t modes = 0;
    bool acceptWarning = false;
    bool chooseImport = false;
    long warningStatus = 0;
    bool stopBlockingAnswer = false;
    // Unlike the user's answers, which default to no, starting a connection succeeds unless a test
    // says otherwise.
    bool connectStarts = true;
    std::string defaultHost = "Corp";
    std::string connectHost = "gate.corp.example";
    std::shared_ptr<UserPreferences> userPreferences;
    std::shared_ptr<ProfileMgr> profiles;
    std::vector<std::pair<std::string, MessageType>> notices;
    std::vector<Warning> warnings;
    std::vector<std::string> blocked;
    std::vector<ConnectPromptInfo> prompts;
    std::vector<unsigned> lastVpnErrors;
    std::vector<std::string> connectRequests;
    std::vector<std::string> agentSignatures;
    std::vector<long> agentFailures;
};

} // namespace cert_test
