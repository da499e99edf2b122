#pragma once

#include <string>
#include <vector>

#include "Common/Foundation/Utility/SecureString.h"
#include "CommonCrypt/SCEP/CScepRequestName.h"
#include "CommonCrypt/SCEP/libscep/ScepBundle.h"
#include "CommonCrypt/SCEP/libscep/ScepPeer.h"
#include "CommonCrypt/SCEP/libscep/ScepRequest.h"

// The client side of one certificate enrollment by SCEP. It keeps the enrollment
// settings, the request's names (CScepRequestName, which it owns), and
// drives one enrollment as a state machine: fetch and check the CA certificates,
// send the certificate request, and package the new key and the issued
// certificate as PKCS#12.
//
// Two ways to talk to the CA: getCACerts uses the library's own transport; or the
// caller performs each HTTP GET itself, asking GetRequestData for the path and
// query and handing the answer (head and body) to ProcessResponse.
//
// States: 6 initialized, 1 GetCACert handed out, 2 CA certificates known,
// 3 certificate request (or poll) handed out, 4 CA answered PENDING, 5 issued.
//
// CA trust: the CA certificate is accepted when its SHA-1 (or, outside FIPS mode,
// MD5) fingerprint equals the expected one in full (upper-case hexadecimal). Without
// an expected fingerprint it is refused (CA_THUMBPRINT_MISMATCH, its fingerprint
// logged) unless SetAcceptUnverifiedCA(true) was called, which logs a warning.
//
// Status codes of the CERTSCEPENROLLER family (StatusCodes.h). One thread at a
// time.
class CCertSCEPEnroller
{
public:
    // The challenge password placeholder sent when none is set.
    static constexpr const char* kDefaultChallengePlaceholder = "none";
    static constexpr int kDefaultKeySize = 2048;
    static constexpr unsigned int kDefaultPendingRetryDelay = 10000;

    CCertSCEPEnroller();
    ~CCertSCEPEnroller();
    CCertSCEPEnroller(const CCertSCEPEnroller&) = delete;
    CCertSCEPEnroller& operator=(const CCertSCEPEnroller&) = delete;

    void SetChallengePW(std::string& password);
    // The text sent as challenge password when none is set (a setting; empty
    // restores the default).
    void SetChallengePlaceholder(const std::string& placeholder);
    void SetCADomain(std::string& domain);
    void SetCAFingerprint(std::string& fingerprint);
    // Trust a CA certificate although no fingerprint is expected.
    void SetAcceptUnverifiedCA(bool accept);
    void SetPendingRetryDelay(unsigned int delay);
    void SetKeySize(int bits);
    void SetGetCACertCheckExemption(bool exempt);
    void SetAccessControl(bool accessControl);
    // Kept only when validateSubjectAltName accepts it (logged otherwise).
    void SetSubjectAltName(const std::string& subjectAltName);
    // From the bits 0x2 critical, 0x1 digitalSignature, 0x8 nonRepudiation,
    // 0x4 keyEncipherment, 0x10 dataEncipherment, in that order, joined by ",".
    void SetKeyUsage(int flags);
    // NOT_INITIALIZED before Initialize; UNEXPECTED when the library refuses.
    [[nodiscard]] long SetProxy(std::string& host, unsigned short port, std::string& user, std::string& password);

    // State 6, library set-up and the peer from the URL; UNEXPECTED on failure.
    [[nodiscard]] long Initialize(std::string& url);
    // Fetches and checks the CA certificates over the library's transport; the
    // state is not changed.
    [[nodiscard]] long getCACerts();
    [[nodiscard]] long validateCAThumbPrint();
    // The SHA-1 fingerprint of the CA certificate.
    [[nodiscard]] long GetCAFingerprint(std::string& fingerprint);
    // The path and query of the next GET request (see the class comment).
    [[nodiscard]] long GetRequestData(std::string& path);
    // The answer to the last request: head (status line, header lines and the blank
    // line) and body. retryDelay is the pending retry delay after PENDING, 0 after
    // the CA certificates were accepted, else -1.
    [[nodiscard]] long ProcessResponse(unsigned char* body, unsigned int bodyLength, std::string& head,
                                       int& retryDelay);
    // The new key, the issued certificate and the bundle's CA certificates as
    // PKCS#12 DER under the password; UNEXPECTED before a certificate was issued.
    [[nodiscard]] long GetPKCS12(const std::string& password, std::vector<unsigned char>& out);
    [[nodiscard]] long generatePrivateKey(scep_request_t* request);
    [[nodiscard]] long generatePKCS10(scep_request_t* request);

    // The first piece of a request line that begins with "/".
    [[nodiscard]] static long convertHTTPtoRequest(std::string& request, std::string& path);
    [[nodiscard]] static long convertResponsetoHTTP(unsigned char* body, unsigned int bodyLength, std::string& head,
                                                    std::vector<unsigned char>& out);

    // The request's names (CScepRequestName).
    void ClearDistName();
    [[nodiscard]] long AddDistNameAttributes(std::string& list);
    [[nodiscard]] long AddDistNameAttribute(std::string& attribute);
    [[nodiscard]] long AddDistNameAttribute(std::string& key, std::string& value);
    [[nodiscard]] long GetDistNameDER(std::vector<unsigned char>& der);
    [[nodiscard]] long SetDistNameDER(std::vector<unsigned char>& der);
    [[nodiscard]] static long validateSubjectAltName(const std::string& text);

    unsigned int GetState() const { return m_state; }
    int GetKeySize() const { return m_keySize; }
    const std::string& GetKeyUsage() const { return m_keyUsage; }
    const std::string& GetSubjectAltName() const { return m_requestName.GetSubjectAltName(); }
    X509* GetIssuedCertificate() const { return m_issuedCert; }
    const scep_cert_bundle_t* GetBundle() const { return m_bundle.get(); }

private:
    std::string m_caUrl;
    std::string m_caDomain;
    std::string m_caFingerprint;
    SecureString<std::string> m_challengePassword;
    SecureString<std::string> m_challengePlaceholder;
    std::string m_keyUsage;
    std::string m_accessControl;
    int m_keySize = kDefaultKeySize;
    unsigned int m_pendingRetryDelay = kDefaultPendingRetryDelay;
    unsigned int m_state = 6;
    ScepPeerPtr m_peer;
    ScepBundlePtr m_bundle;
    CScepRequestName m_requestName;
    ScepKeyPtr m_keyPair;
    ScepX509ReqPtr m_certRequest;
    X509* m_issuedCert = nullptr;
    ScepRequestPtr m_request;
    unsigned int m_hashAlgorithm;
    unsigned int m_encryptionAlgorithm;
    bool m_getCACertCheckExemption = false;
    bool m_acceptUnverifiedCA = false;
};
