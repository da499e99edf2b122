/*
 * Declares the typed message through which two processes settle user authentication for a
 * connection attempt. The kinds have no separate values for request, response and failure answer,
 * so the kind alone does not tell the direction: a reader has to know which message of the
 * dialogue it expects. The methods form layers, with whole variants on top, accessors for single
 * attributes below them, and private helpers that work on an attribute id and a C++ type. Methods
 * that return long report their outcome that way and hand data back through reference arguments,
 * so the result has to be checked before those arguments are used.
 */
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Common/IPC/CIPCTLV.h"
#include "Common/TLV/CCertificateInfoTlv.h"

// USER_AUTHENTICATION (id 24, type 12): the dialogue in which the agent, running
// an IKEv2 attempt itself, asks the API to authenticate the user. Attribute 0
// tells the kind; every value is enciphered through the IDataCrypt that the
// required factory creates, so credentials, tokens, hashes and certificates never
// cross the connection in clear text. Builders clear the list and write one
// variant; readers check the kind and read it. Nothing here logs a value.
class UserAuthenticationTlv : public CIPCTLV
{
public:
    // The numbers travel between processes, so both ends must agree on them: renumbering one would
    // make the other end take the message for another kind. No kind has the value 0. Because the
    // underlying type is fixed, a variable of this type can hold any 16-bit value that arrives,
    // including one that matches no enumerator, so a switch over it needs a path for unknown
    // values.
    enum USERAUTHTYPE : std::uint16_t
    {
        USERAUTH_AGG_AUTH = 1,
        USERAUTH_EAP_CREDENTIALS = 2,
        USERAUTH_CERT_THUMBPRINT = 3,
        USERAUTH_CERT_SIGNING = 4,
        USERAUTH_AUTH_COMPLETE = 5,
        USERAUTH_SERVER_CERT = 6,
        USERAUTH_AGG_AUTH_CERT_THUMBPRINT = 7
    };

    // Attribute ids, which are part of the message format just like the kinds. A new attribute
    // needs a number of its own; 6 and 16 are left out of the sequence, so the ids cannot be
    // derived by counting the enumerators. The enum is unscoped, which lets its values convert to
    // the std::uint16_t that the private helpers take.
    enum TLVTYPE : std::uint16_t
    {
        // Decides how the rest of the list is to be read, so it has to be present in every
        // variant; without it the kind tests are all false.
        TLV_USER_AUTH_TYPE = 0,
        TLV_AGG_AUTH_MESSAGE = 1,
        TLV_CREDENTIALS_MESSAGE = 2,
        TLV_CREDENTIALS_IDENTITY = 3,
        TLV_CREDENTIALS_PASSWORD = 4,
        TLV_CREDENTIALS_VERIFY_PASSWORD = 5,
        TLV_CERT_STORE_TYPE = 7,
        TLV_HASH_ALG = 8,
        TLV_HASH_DATA = 9,
        TLV_AUTH_TOKEN = 10,
        TLV_AUTH_ID = 11,
        TLV_AUTH_DATA = 12,
        TLV_PROFILE_URI = 13,
        TLV_PROFILE_HASH = 14,
        TLV_CERT_DER = 15,
        // The only id for a status, shared by all kinds that report one. The meaning of the number
        // therefore depends on attribute 0 and on the step of the dialogue.
        TLV_STATUS_CODE = 17,
        TLV_USER_ACCEPTED_BANNER = 18,
        TLV_PRIMARY_SG_IP_ADDRESS = 19,
        TLV_SECONDARY_SG_IP_ADDRESS = 20,
        TLV_CERT_SERVER_ADDRESS = 21,
        // This id and 25 both hold a CCertificateInfoTlv record. They are kept apart so that one
        // response can carry both records, and GetAggAuthResponse can report the presence of each
        // by its own flag.
        TLV_CERTIFICATE_INFO = 22,
        TLV_BANNER = 23,
        TLV_CERT_TYPE = 24,
        TLV_AGG_AUTH_CERTIFICATE_INFO = 25
    };

    // The factory is required: TLV_ERROR_BAD_PARAMETER without it.
    UserAuthenticationTlv(long& status, IIpcResponseCB* responseCB, IDataCrypt::PFDataCryptCreate createCrypt);
    // A constructor has no return value, so the outcome goes to status; the caller must look at it
    // before using the object. The same holds for the other two constructors.
    UserAuthenticationTlv(long& status, const CIpcResponseInfo& info, IDataCrypt::PFDataCryptCreate createCrypt);
    // Checks neither id nor type: only the kind decides what the readers accept.
    UserAuthenticationTlv(long& status, const CIpcMessage& message, IDataCrypt::PFDataCryptCreate createCrypt);

    // Kind tests: false when attribute 0 cannot be read (logged) or differs.
    bool IsTypeAggAuth() const { return isType(USERAUTH_AGG_AUTH); }
    // The tests compare the same attribute with different constants, so at most one of them holds
    // for a given list. All of them being false can mean an unknown kind as well as an unreadable
    // one; getUserAuthType separates the two cases through its result.
    bool IsTypeEapCredentials() const { return isType(USERAUTH_EAP_CREDENTIALS); }
    bool IsTypeCertThumbprint() const { return isType(USERAUTH_CERT_THUMBPRINT); }
    bool IsTypeCertSigning() const { return isType(USERAUTH_CERT_SIGNING); }
    bool IsTypeAuthComplete() const { return isType(USERAUTH_AUTH_COMPLETE); }
    bool IsTypeServerCert() const { return isType(USERAUTH_SERVER_CERT); }
    bool IsTypeAggAuthCertThumbprint() const { return isType(USERAUTH_AGG_AUTH_CERT_THUMBPRINT); }
    // These set the kind alone and add none of the attributes that a variant needs. The
    // Set...Request and Set...Response methods below are the way to a message that its reader
    // accepts.
    [[nodiscard]] long SetTypeAsAggAuth() { return setUserAuthType(USERAUTH_AGG_AUTH); }
    [[nodiscard]] long SetTypeAsEapCredentials() { return setUserAuthType(USERAUTH_EAP_CREDENTIALS); }
    [[nodiscard]] long SetTypeAsCertThumbprint() { return setUserAuthType(USERAUTH_CERT_THUMBPRINT); }
    [[nodiscard]] long SetTypeAsCertSigning() { return setUserAuthType(USERAUTH_CERT_SIGNING); }
    [[nodiscard]] long SetTypeAsAuthComplete() { return setUserAuthType(USERAUTH_AUTH_COMPLETE); }
    [[nodiscard]] long SetTypeAsServerCert() { return setUserAuthType(USERAUTH_SERVER_CERT); }
    [[nodiscard]] long SetTypeAsAggAuthCertThumbprint() { return setUserAuthType(USERAUTH_AGG_AUTH_CERT_THUMBPRINT); }
    // Takes the enum and not an integer, so a bare number does not compile without a cast and a
    // kind is normally one of the named constants.
    [[nodiscard]] long setUserAuthType(USERAUTHTYPE type);
    // Stores the kind only when it was read.
    [[nodiscard]] long getUserAuthType(USERAUTHTYPE& type) const;

    // Variants. Readers give TLV_ERROR_UNKNOWN for another kind, or one that cannot
    // be read; every attribute of a variant is required unless said otherwise.
    [[nodiscard]] long SetAggAuthRequest(const std::string& xml);
    [[nodiscard]] long GetAggAuthRequest(std::string& xml) const;
    // The three flags are plain bools in a row, so the compiler does not notice when two are
    // swapped. The order is certificate, bannerAccepted, aggAuthCertificate, the same as in
    // GetAggAuthResponse.
    [[nodiscard]] long SetAggAuthResponse(const std::string& xml, bool certificate, bool bannerAccepted,
                                          bool aggAuthCertificate);
    // certificate / aggAuthCertificate: a record holding a thumbprint field is
    // present; bannerAccepted: true unless attribute 18 says otherwise.
    [[nodiscard]] long GetAggAuthResponse(std::string& xml, bool& certificate, bool& bannerAccepted,
                                          bool& aggAuthCertificate) const;
    [[nodiscard]] long SetAggAuthFailureResponse(long status);
    // Two results must be told apart here and in the other status readers: the returned long says
    // whether the message could be read, while the status argument is what the other side
    // reported. The argument means something only when the read succeeded.
    [[nodiscard]] long GetAggAuthFailureResponse(long& status) const;
    // All four arguments are strings, so their order is the only thing that keeps a password from
    // landing in the message or identity attribute. The reader takes them in the same order.
    [[nodiscard]] long SetEapCredentialsRequest(const std::string& message, const std::string& identity,
                                                const std::string& password, const std::string& verifyPassword);
    [[nodiscard]] long GetEapCredentialsRequest(std::string& message, std::string& identity, std::string& password,
                                                std::string& verifyPassword) const;
    // Carries only identity and password; the message and the verify password belong to the
    // request alone.
    [[nodiscard]] long SetEapCredentialsResponse(const std::string& identity, const std::string& password);
    [[nodiscard]] long GetEapCredentialsResponse(std::string& identity, std::string& password) const;
    [[nodiscard]] long SetCertThumbprintRequest(unsigned method);
    // Sets method to 0 first; TLV_ERROR_UNEXPECTED for another kind.
    [[nodiscard]] long GetCertThumbprintRequest(unsigned& method) const;
    [[nodiscard]] long SetCertThumbprintResponse(const CCertificateInfoTlv& info);
    [[nodiscard]] long GetCertThumbprintResponse(CCertificateInfoTlv& info) const;
    [[nodiscard]] long SetCertThumbprintFailureResponse(long status);
    [[nodiscard]] long GetCertThumbprintFailureResponse(long& status) const;
    [[nodiscard]] long SetCertSigningRequest(const std::string& thumbprint, unsigned storeType,
                                             const std::vector<unsigned char>& data, unsigned hashAlg);
    // The data and the algorithm belong together: the side that signs needs both, as well as the
    // thumbprint and store type that select the certificate. storeType and hashAlg are both
    // unsigned, so swapping them would compile.
    [[nodiscard]] long GetCertSigningRequest(std::string& thumbprint, unsigned& storeType,
                                             std::vector<unsigned char>& data, unsigned& hashAlg) const;
    [[nodiscard]] long SetCertSigningResponse(const std::vector<unsigned char>& signature,
                                              const CCertificateInfoTlv& info);
    [[nodiscard]] long GetCertSigningResponse(std::vector<unsigned char>& signature, CCertificateInfoTlv& info) const;
    [[nodiscard]] long SetCertSigningFailureResponse(long status);
    [[nodiscard]] long GetCertSigningFailureResponse(long& status) const;
    // The authentication data is optional: left out when empty, empty when missing.
    [[nodiscard]] long SetAuthCompleteRequest(const std::string& token, const std::string& authId,
                                              const std::vector<unsigned char>& data, const std::string& profileURI,
                                              const std::string& profileHash, const std::string& primaryAddress,
                                              const std::string& secondaryAddress, const std::string& banner);
    // The long form, with arguments in the order of the matching setter. Since data may be missing
    // without an error, a caller that needs it must test the vector for being empty and not rely
    // on the result.
    [[nodiscard]] long GetAuthCompleteRequest(std::string& token, std::string& authId, std::vector<unsigned char>& data,
                                              std::string& profileURI, std::string& profileHash,
                                              std::string& primaryAddress, std::string& secondaryAddress,
                                              std::string& banner) const;
    // Short form that carries only the two addresses. Both forms share the kind
    // USERAUTH_AUTH_COMPLETE, so IsTypeAuthComplete cannot tell them apart; the number of
    // arguments picks the overload. A message built with this one lacks the token and the other
    // attributes that the long reader requires, so writer and reader have to use the same form.
    [[nodiscard]] long SetAuthCompleteRequest(const std::string& primaryAddress, const std::string& secondaryAddress);
    [[nodiscard]] long GetAuthCompleteRequest(std::string& primaryAddress, std::string& secondaryAddress) const;
    // This exchange has no separate failure builder: the one status stands for success and failure
    // alike. The server certificate exchange works the same way.
    [[nodiscard]] long SetAuthCompleteResponse(long status);
    [[nodiscard]] long GetAuthCompleteResponse(long& status) const;
    [[nodiscard]] long SetServerCertRequest(const std::string& serverAddress, const std::vector<unsigned char>& pkcs7);
    [[nodiscard]] long GetServerCertRequest(std::string& serverAddress, std::vector<unsigned char>& pkcs7) const;
    [[nodiscard]] long SetServerCertResponse(long status);
    [[nodiscard]] long GetServerCertResponse(long& status) const;
    // Has no arguments because the kind itself is the whole question. That is also why there is no
    // matching getter: the receiver recognises the request with IsTypeAggAuthCertThumbprint.
    [[nodiscard]] long SetAggAuthCertThumbprintRequest();
    [[nodiscard]] long SetAggAuthCertThumbprintResponse(const CCertificateInfoTlv& info);
    // Empties info first.
    [[nodiscard]] long GetAggAuthCertThumbprintResponse(CCertificateInfoTlv& info) const;
    [[nodiscard]] long SetAggAuthCertThumbprintFailureResponse(long status);
    // Sets status to TLV_ERROR_UNKNOWN first.
    [[nodiscard]] long GetAggAuthCertThumbprintFailureResponse(long& status) const;

    // Attribute accessors: a writer adds its attribute once, a reader reads the
    // first occurrence; neither checks the kind.
    [[nodiscard]] long setAggAuthMessage(const std::string& value) { return addText(TLV_AGG_AUTH_MESSAGE, value); }
    [[nodiscard]] long getAggAuthMessage(std::string& value) const { return getText(TLV_AGG_AUTH_MESSAGE, value); }
    [[nodiscard]] long setCredentialsMessage(const std::string& value)
    {
        return addText(TLV_CREDENTIALS_MESSAGE, value);
    }
    [[nodiscard]] long getCredentialsMessage(std::string& value) const
    {
        return getText(TLV_CREDENTIALS_MESSAGE, value);
    }
    [[nodiscard]] long setCredentialsIdentity(const std::string& value)
    {
        return addText(TLV_CREDENTIALS_IDENTITY, value);
    }
    [[nodiscard]] long getCredentialsIdentity(std::string& value) const
    {
        return getText(TLV_CREDENTIALS_IDENTITY, value);
    }
    [[nodiscard]] long setCredentialsPassword(const std::string& value)
    {
        return addText(TLV_CREDENTIALS_PASSWORD, value);
    }
    [[nodiscard]] long getCredentialsPassword(std::string& value) const
    {
        return getText(TLV_CREDENTIALS_PASSWORD, value);
    }
    [[nodiscard]] long setCredentialsVerifyPassword(const std::string& value)
    {
        return addText(TLV_CREDENTIALS_VERIFY_PASSWORD, value);
    }
    [[nodiscard]] long getCredentialsVerifyPassword(std::string& value) const
    {
        return getText(TLV_CREDENTIALS_VERIFY_PASSWORD, value);
    }
    [[nodiscard]] long setCertStoreType(unsigned value) { return addU32(TLV_CERT_STORE_TYPE, value); }
    [[nodiscard]] long getCertStoreType(unsigned& value) const { return getU32(TLV_CERT_STORE_TYPE, value); }
    [[nodiscard]] long setHashAlg(unsigned value) { return addU32(TLV_HASH_ALG, value); }
    [[nodiscard]] long getHashAlg(unsigned& value) const { return getU32(TLV_HASH_ALG, value); }
    [[nodiscard]] long setHashData(const std::vector<unsigned char>& value) { return addBytes(TLV_HASH_DATA, value); }
    // The three byte readers share getVectorAttribute, which takes the destination first and the
    // id second, the reverse of getText and getU32.
    [[nodiscard]] long getHashData(std::vector<unsigned char>& value) const
    {
        return getVectorAttribute(value, TLV_HASH_DATA);
    }
    [[nodiscard]] long setAuthToken(const std::string& value) { return addText(TLV_AUTH_TOKEN, value); }
    [[nodiscard]] long getAuthToken(std::string& value) const { return getText(TLV_AUTH_TOKEN, value); }
    [[nodiscard]] long setAuthID(const std::string& value) { return addText(TLV_AUTH_ID, value); }
    [[nodiscard]] long getAuthID(std::string& value) const { return getText(TLV_AUTH_ID, value); }
    [[nodiscard]] long setAuthData(const std::vector<unsigned char>& value) { return addBytes(TLV_AUTH_DATA, value); }
    [[nodiscard]] long getAuthData(std::vector<unsigned char>& value) const
    {
        return getVectorAttribute(value, TLV_AUTH_DATA);
    }
    [[nodiscard]] long setProfileURI(const std::string& value) { return addText(TLV_PROFILE_URI, value); }
    [[nodiscard]] long getProfileURI(std::string& value) const { return getText(TLV_PROFILE_URI, value); }
    [[nodiscard]] long setProfileHash(const std::string& value) { return addText(TLV_PROFILE_HASH, value); }
    [[nodiscard]] long getProfileHash(std::string& value) const { return getText(TLV_PROFILE_HASH, value); }
    [[nodiscard]] long setCertDER(const std::vector<unsigned char>& value) { return addBytes(TLV_CERT_DER, value); }
    [[nodiscard]] long getCertDER(std::vector<unsigned char>& value) const
    {
        return getVectorAttribute(value, TLV_CERT_DER);
    }
    [[nodiscard]] long setStatusCode(long value);
    [[nodiscard]] long getStatusCode(long& value) const;
    // Attribute 18. Its absence counts as acceptance in GetAggAuthResponse, so a refusal has to be
    // written explicitly to be noticed.
    [[nodiscard]] long setUserAcceptedBannerResult(bool value);
    [[nodiscard]] long getUserAcceptedBannerResult(bool& value) const;
    [[nodiscard]] long setPrimarySGIPAddress(const std::string& value)
    {
        return addText(TLV_PRIMARY_SG_IP_ADDRESS, value);
    }
    [[nodiscard]] long getPrimarySGIPAddress(std::string& value) const
    {
        return getText(TLV_PRIMARY_SG_IP_ADDRESS, value);
    }
    [[nodiscard]] long setSecondarySGIPAddress(const std::string& value)
    {
        return addText(TLV_SECONDARY_SG_IP_ADDRESS, value);
    }
    [[nodiscard]] long getSecondarySGIPAddress(std::string& value) const
    {
        return getText(TLV_SECONDARY_SG_IP_ADDRESS, value);
    }
    [[nodiscard]] long setCertServerAddress(const std::string& value)
    {
        return addText(TLV_CERT_SERVER_ADDRESS, value);
    }
    [[nodiscard]] long getCertServerAddress(std::string& value) const
    {
        return getText(TLV_CERT_SERVER_ADDRESS, value);
    }
    [[nodiscard]] long setBanner(const std::string& value) { return addText(TLV_BANNER, value); }
    [[nodiscard]] long getBanner(std::string& value) const { return getText(TLV_BANNER, value); }
    [[nodiscard]] long setCertType(unsigned method);
    [[nodiscard]] long getCertType(unsigned& method) const;

    // Records: an empty record gives CERTIFICATEINFO_ERROR_NO_DATA.
    [[nodiscard]] long setCertificateInfo(const CCertificateInfoTlv& info)
    {
        return addRecord(TLV_CERTIFICATE_INFO, info);
    }
    [[nodiscard]] long getCertificateInfo(CCertificateInfoTlv& info) const
    {
        return getRecord(TLV_CERTIFICATE_INFO, info);
    }
    [[nodiscard]] long setAggAuthCertificateInfo(const CCertificateInfoTlv& info)
    {
        return addRecord(TLV_AGG_AUTH_CERTIFICATE_INFO, info);
    }
    [[nodiscard]] long getAggAuthCertificateInfo(CCertificateInfoTlv& info) const;
    // Field accessors: the setters add a record holding the one field (keeping
    // the fields of a record already there).
    [[nodiscard]] long setCertThumbprint(const std::string& thumbprint);
    [[nodiscard]] long getCertThumbprint(std::string& thumbprint) const;
    // Thumbprint and PKCS7 data share the record under attribute 22. Setting one after the other
    // therefore gives one record with both fields, not two records.
    [[nodiscard]] long setCertPKCS7(const std::vector<unsigned char>& pkcs7);
    [[nodiscard]] long getCertPKCS7(std::vector<unsigned char>& pkcs7) const;
    // Works on the record under attribute 25, so it leaves the thumbprint set by setCertThumbprint
    // alone.
    [[nodiscard]] long setAggAuthCertThumbprint(const std::string& thumbprint);
    [[nodiscard]] long getAggAuthCertThumbprint(std::string& thumbprint) const;

    // Size query, resize and copy; a missing attribute is logged and returned
    // with the vector as it was.
    [[nodiscard]] long getVectorAttribute(std::vector<unsigned char>& value, TLVTYPE type) const;

private:
    using Step = std::pair<const char*, std::function<long()>>;

    // Common path of the seven public tests. It gives a bool and no error code, so code that must
    // report why a message was refused uses checkType.
    bool isType(USERAUTHTYPE type) const;
    // The error for a wrong kind is an argument because the readers differ: most variants answer
    // TLV_ERROR_UNKNOWN, while GetCertThumbprintRequest answers TLV_ERROR_UNEXPECTED.
    [[nodiscard]] long checkType(USERAUTHTYPE type, long mismatch) const;
    // A step pairs a text with a call that returns a status. The array behind an initializer_list
    // lives only as long as the caller's full expression, so the steps must run before this
    // returns and must not be stored for later.
    [[nodiscard]] long build(USERAUTHTYPE type, std::initializer_list<Step> steps);
    // A step takes no arguments and returns only a status, so a value that was read can reach the
    // caller only through a reference or pointer captured in the step. When a later step fails,
    // outputs filled by earlier ones may already have changed.
    [[nodiscard]] long read(USERAUTHTYPE type, std::initializer_list<Step> steps) const;
    // Takes the same list as build and read. It can be const although build changes the message,
    // because the changes are made by the callables and not by this method itself.
    [[nodiscard]] long runSteps(std::initializer_list<Step> steps) const;

    // This helper and those below take the id as a plain std::uint16_t, so the compiler does not
    // check that it belongs to TLVTYPE or that the attribute really holds this C++ type. Pairing
    // id and type correctly is up to the accessors above.
    [[nodiscard]] long addText(std::uint16_t type, const std::string& value);
    [[nodiscard]] long getText(std::uint16_t type, std::string& value) const;
    [[nodiscard]] long addU32(std::uint16_t type, unsigned value);
    [[nodiscard]] long getU32(std::uint16_t type, unsigned& value) const;
    [[nodiscard]] long addBytes(std::uint16_t type, const std::vector<unsigned char>& value);
    [[nodiscard]] long addRecord(std::uint16_t type, const CCertificateInfoTlv& info);
    // Unlike readRecordOrEmpty, this suits callers for whom a missing record is an error. The
    // field setters need the lenient form, since they may be creating the record.
    [[nodiscard]] long getRecord(std::uint16_t type, CCertificateInfoTlv& info) const;
    // Reads the record, missing meaning empty.
    [[nodiscard]] long readRecordOrEmpty(std::uint16_t type, CCertificateInfoTlv& info) const;
};
