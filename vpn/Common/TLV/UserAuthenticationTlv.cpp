/*
 * Builds and reads the messages of the user authentication dialogue, in which one attribute tells
 * the kind and the others carry that kind's fields. A method that sets a whole message hands build
 * a list of named steps, which run after the old content is cleared and the kind is written. The
 * matching reader checks the kind first and then runs its own steps. Steps stop at the first
 * failure, which is logged under the step's name. Certificate fields sit inside a serialized
 * record, so setting one of them means reading the record, changing it and writing it again.
 */
#include "Common/TLV/UserAuthenticationTlv.h"

#include <cstdint>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/TLV/IpcValueHelpers.h"

using IpcValue::Found;

namespace
{
// The longest value that addBytes accepts: 65535 bytes pass, 65536 are refused.
constexpr std::size_t kMaxValueLength = 0xFFFF;

// Called last in each constructor. An error from the base class wins over a missing factory, so
// the caller sees the first cause. A null factory turns a status of 0 into
// TLV_ERROR_BAD_PARAMETER, and whichever error results is logged here.
long RequireFactory(long status, IDataCrypt::PFDataCryptCreate createCrypt)
{
    if (status == 0 && createCrypt == nullptr)
    {
        status = TLV_ERROR_BAD_PARAMETER;
    }
    if (status != 0)
    {
        VQC_LOG_RETURN_CODE_AS("UserAuthenticationTlv", 'E', "CIPCTLV", static_cast<unsigned>(status), nullptr,
                               nullptr);
    }
    return status;
}

// Copies a number when the stored value is no longer than it.
template <typename T> long ReadNumber(long rc, const T& read, T& value)
{
    if (rc == 0)
    {
        value = read;
    }
    return rc;
}
} // namespace

UserAuthenticationTlv::UserAuthenticationTlv(long& status, IIpcResponseCB* responseCB,
                                             IDataCrypt::PFDataCryptCreate createCrypt)
    : CIPCTLV(status, IPC_MSG_USER_AUTHENTICATION, IPC_MSG_TYPE_REQUEST, responseCB, createCrypt)
{
    // The base class is already constructed at this point, so a refused factory still leaves an
    // object behind. The caller has to look at status to know that it must not be used.
    status = RequireFactory(status, createCrypt);
}

UserAuthenticationTlv::UserAuthenticationTlv(long& status, const CIpcResponseInfo& info,
                                             IDataCrypt::PFDataCryptCreate createCrypt)
    : CIPCTLV(status, IPC_MSG_USER_AUTHENTICATION, IPC_MSG_TYPE_REQUEST, info, createCrypt)
{
    status = RequireFactory(status, createCrypt);
}

UserAuthenticationTlv::UserAuthenticationTlv(long& status, const CIpcMessage& message,
                                             IDataCrypt::PFDataCryptCreate createCrypt)
    : CIPCTLV(status, message, createCrypt)
{
    status = RequireFactory(status, createCrypt);
}

long UserAuthenticationTlv::setUserAuthType(USERAUTHTYPE type)
{
    return Found(AddAttribute(TLV_USER_AUTH_TYPE, static_cast<std::uint16_t>(type)));
}

long UserAuthenticationTlv::getUserAuthType(USERAUTHTYPE& type) const
{
    return getEnum(TLV_USER_AUTH_TYPE, type);
}

// A kind that cannot be read is logged and answered with false, so false alone does not prove that
// the message has another kind.
bool UserAuthenticationTlv::isType(USERAUTHTYPE type) const
{
    USERAUTHTYPE read{};
    const long rc = getUserAuthType(read);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::getUserAuthType", static_cast<unsigned>(rc), nullptr, nullptr);
        return false;
    }
    return read == type;
}

// The caller chooses the status for a mismatch, and the same status covers a kind that could not
// be read. The real cause of a failed read is then found only in the log.
long UserAuthenticationTlv::checkType(USERAUTHTYPE type, long mismatch) const
{
    USERAUTHTYPE read{};
    const long rc = getUserAuthType(read);
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "UserAuthenticationTlv::getUserAuthType", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    if (rc != 0 || read != type)
    {
        VQC_LOG_DEBUG('I', "Message is not of the expected kind %u", static_cast<unsigned>(type));
        return mismatch;
    }
    return 0;
}

// Runs the steps in list order and returns at the first failure, leaving the later ones undone.
// What the earlier steps did is not taken back: attributes stay added and outputs stay written. An
// empty list gives 0.
long UserAuthenticationTlv::runSteps(std::initializer_list<Step> steps) const
{
    for (const Step& step : steps)
    {
        // With Found applied here, a step may return a raw list status: TLV_ERROR_NO_MORE_DATA
        // counts as done and the next step runs.
        const long rc = Found(step.second());
        if (rc != 0)
        {
            VQC_LOG_RETURN_CODE('E', step.first, static_cast<unsigned>(rc), nullptr, nullptr);
            return rc;
        }
    }
    return 0;
}

// The steps usually capture the caller's arguments by reference. That holds because they run
// before build returns and are not stored; a step kept for later would refer to objects that are
// gone.
long UserAuthenticationTlv::build(USERAUTHTYPE type, std::initializer_list<Step> steps)
{
    // Clearing comes before the kind is written, so the object can be used for one message after
    // another without mixing their attributes. After a failure the message is incomplete and must
    // not be sent.
    Clear();
    // The kind is written as a step of its own, so that its failure is logged in the same way as
    // the others and stops the build before any field is added.
    const long rc = runSteps({{"UserAuthenticationTlv::setUserAuthType", [&] { return setUserAuthType(type); }}});
    return rc != 0 ? rc : runSteps(steps);
}

// No output is touched when the kind is wrong, because the steps do not start; the caller then
// gets TLV_ERROR_UNKNOWN. When a later step fails, outputs of the steps before it are already
// filled.
long UserAuthenticationTlv::read(USERAUTHTYPE type, std::initializer_list<Step> steps) const
{
    const long rc = checkType(type, TLV_ERROR_UNKNOWN);
    return rc != 0 ? rc : runSteps(steps);
}

long UserAuthenticationTlv::addText(std::uint16_t type, const std::string& value)
{
    return Found(addStringValue(type, value));
}

long UserAuthenticationTlv::getText(std::uint16_t type, std::string& value) const
{
    return Found(getStringValue(type, value));
}

long UserAuthenticationTlv::addU32(std::uint16_t type, unsigned value)
{
    // The 32-bit type fixes the width of the stored number; getU32 reads with the same type.
    const std::uint32_t number = value;
    return Found(addNumberValue(type, number));
}

long UserAuthenticationTlv::getU32(std::uint16_t type, unsigned& value) const
{
    std::uint32_t read = 0;
    // ReadNumber takes read by reference, so it sees the number that getNumberValue stored. Passed
    // by value, read could be copied before that call and give 0, since the order in which
    // arguments are evaluated is not fixed.
    return ReadNumber(getNumberValue(type, read), read, value);
}

long UserAuthenticationTlv::addBytes(std::uint16_t type, const std::vector<unsigned char>& value)
{
    // The length is tested before the base class is called, so a vector that is too long adds
    // nothing.
    return value.size() > kMaxValueLength ? TLV_ERROR_MAX_VALUE_LEN_EXCEEDED : Found(addVectorValue(type, value));
}

long UserAuthenticationTlv::getVectorAttribute(std::vector<unsigned char>& value, TLVTYPE type) const
{
    // A local vector takes the bytes, so that a failed read leaves the caller's vector unchanged.
    std::vector<unsigned char> read;
    const long rc = Found(getVectorValue(type, read));
    if (rc != 0)
    {
        VQC_LOG_RETURN_CODE('E', "CIPCTLV::getVectorValue", static_cast<unsigned>(rc), nullptr, "attribute %u",
                            static_cast<unsigned>(type));
    }
    else
    {
        // The swap hands over the new bytes without another copy and leaves the caller's old ones
        // in read, where the wipe below clears them. On failure the wipe clears a partly read
        // value instead.
        value.swap(read);
    }
    IpcValue::Wipe(read);
    return rc;
}

long UserAuthenticationTlv::setStatusCode(long value)
{
    // The width of long depends on the platform, so the status is stored as a 64-bit number and
    // read back as one.
    const std::int64_t number = value;
    return Found(addNumberValue(TLV_STATUS_CODE, number));
}

long UserAuthenticationTlv::getStatusCode(long& value) const
{
    std::int64_t read = 0;
    const long rc = getNumberValue(TLV_STATUS_CODE, read);
    if (rc == 0)
    {
        value = read;
    }
    return rc;
}

long UserAuthenticationTlv::setUserAcceptedBannerResult(bool value)
{
    // The flag is stored as a number of one byte, 1 or 0. The reader takes any byte other than 0
    // as true.
    const unsigned char byte = value ? 1 : 0;
    return Found(addNumberValue(TLV_USER_ACCEPTED_BANNER, byte));
}

long UserAuthenticationTlv::getUserAcceptedBannerResult(bool& value) const
{
    unsigned char byte = 0;
    const long rc = getNumberValue(TLV_USER_ACCEPTED_BANNER, byte);
    if (rc == 0)
    {
        value = byte != 0;
    }
    return rc;
}

long UserAuthenticationTlv::setCertType(unsigned method)
{
    // Stored as a 16-bit basic attribute, so method has to lie between 0 and 65535 to come back
    // unchanged.
    return Found(AddAttribute(TLV_CERT_TYPE, static_cast<std::uint16_t>(method)));
}

long UserAuthenticationTlv::getCertType(unsigned& method) const
{
    // GetInfoByType fills a 16-bit number, so it needs a local of that width; method is written
    // only after success.
    std::uint16_t value = 0;
    const long rc = Found(GetInfoByType(TLV_CERT_TYPE, value));
    if (rc == 0)
    {
        method = value;
    }
    return rc;
}

long UserAuthenticationTlv::addRecord(std::uint16_t type, const CCertificateInfoTlv& info)
{
    const long rc = IpcValue::AddRecord(*this, type, info);
    // AddRecord returns this status without logging it, so an empty record is reported here.
    // Nothing has been added to the message in that case.
    if (rc == CERTIFICATEINFO_ERROR_NO_DATA)
    {
        VQC_LOG_RETURN_CODE('E', "CCertificateInfoTlv::Serialize", static_cast<unsigned>(rc), nullptr, nullptr);
    }
    return rc;
}

long UserAuthenticationTlv::getRecord(std::uint16_t type, CCertificateInfoTlv& info) const
{
    return IpcValue::GetRecord(*this, type, info);
}

long UserAuthenticationTlv::getAggAuthCertificateInfo(CCertificateInfoTlv& info) const
{
    // Cleared first because getRecord keeps the record when the attribute is absent or empty.
    // Without this the caller could take an earlier certificate for the one in this message.
    info.Clear();
    return getRecord(TLV_AGG_AUTH_CERTIFICATE_INFO, info);
}

// Used by the single-field setters, which pass a new record. An absent attribute then means
// starting from an empty record, while a damaged one still fails and stops the setter before it
// writes.
long UserAuthenticationTlv::readRecordOrEmpty(std::uint16_t type, CCertificateInfoTlv& info) const
{
    const long rc = getRecord(type, info);
    return rc == TLV_ERROR_NO_ATTRIBUTE ? 0 : rc;
}

long UserAuthenticationTlv::setCertThumbprint(const std::string& thumbprint)
{
    CCertificateInfoTlv info;
    // The thumbprint and the PKCS#7 share one record. Reading the present record first carries a
    // PKCS#7 that was set earlier into the record written below; starting from an empty one would
    // drop it.
    long rc = readRecordOrEmpty(TLV_CERTIFICATE_INFO, info);
    if (rc == 0)
    {
        rc = info.SetThumbprint(thumbprint);
    }
    // The record is written only when both the reading and the change worked.
    return rc == 0 ? addRecord(TLV_CERTIFICATE_INFO, info) : rc;
}

long UserAuthenticationTlv::getCertThumbprint(std::string& thumbprint) const
{
    CCertificateInfoTlv info;
    const long rc = getRecord(TLV_CERTIFICATE_INFO, info);
    // Two failures can come back from here: the record could not be read, or the record was read
    // and GetThumbprint refused. An absent attribute is an error here, unlike in the setters.
    return rc == 0 ? info.GetThumbprint(thumbprint) : rc;
}

long UserAuthenticationTlv::setCertPKCS7(const std::vector<unsigned char>& pkcs7)
{
    CCertificateInfoTlv info;
    // The counterpart of setCertThumbprint: a thumbprint already in the record is kept, so the two
    // setters can be called in either order.
    long rc = readRecordOrEmpty(TLV_CERTIFICATE_INFO, info);
    if (rc == 0)
    {
        rc = info.SetCertPKCS7(pkcs7);
    }
    return rc == 0 ? addRecord(TLV_CERTIFICATE_INFO, info) : rc;
}

long UserAuthenticationTlv::getCertPKCS7(std::vector<unsigned char>& pkcs7) const
{
    CCertificateInfoTlv info;
    const long rc = getRecord(TLV_CERTIFICATE_INFO, info);
    return rc == 0 ? info.GetCertPKCS7(pkcs7) : rc;
}

long UserAuthenticationTlv::setAggAuthCertThumbprint(const std::string& thumbprint)
{
    CCertificateInfoTlv info;
    // Works as setCertThumbprint does but on its own attribute, so a message can carry both
    // certificate records without one changing the other.
    long rc = readRecordOrEmpty(TLV_AGG_AUTH_CERTIFICATE_INFO, info);
    if (rc == 0)
    {
        rc = info.SetThumbprint(thumbprint);
    }
    return rc == 0 ? addRecord(TLV_AGG_AUTH_CERTIFICATE_INFO, info) : rc;
}

long UserAuthenticationTlv::getAggAuthCertThumbprint(std::string& thumbprint) const
{
    // The text is emptied before anything can fail, so after an error the caller holds no earlier
    // thumbprint. getCertThumbprint does not do this and leaves the text alone when its record
    // cannot be read.
    thumbprint.clear();
    CCertificateInfoTlv info;
    const long rc = getRecord(TLV_AGG_AUTH_CERTIFICATE_INFO, info);
    return rc == 0 ? info.GetThumbprint(thumbprint) : rc;
}

long UserAuthenticationTlv::SetAggAuthRequest(const std::string& xml)
{
    return build(USERAUTH_AGG_AUTH, {{"setAggAuthMessage", [&] { return setAggAuthMessage(xml); }}});
}

long UserAuthenticationTlv::GetAggAuthRequest(std::string& xml) const
{
    return read(USERAUTH_AGG_AUTH, {{"getAggAuthMessage", [&] { return getAggAuthMessage(xml); }}});
}

long UserAuthenticationTlv::SetAggAuthResponse(const std::string& xml, bool certificate, bool bannerAccepted,
                                               bool aggAuthCertificate)
{
    // The three flags are sent by the presence of attributes. A true certificate flag adds a
    // record with its thumbprint field set, and a false one adds nothing. The banner works the
    // other way round: only a refusal is written, as byte 0, and acceptance is the absence of the
    // attribute. GetAggAuthResponse relies on both conventions, so they must change together.
    return build(
        USERAUTH_AGG_AUTH,
        {{"setAggAuthMessage", [&] { return setAggAuthMessage(xml); }},
         {"setCertThumbprint", [&] { return certificate ? setCertThumbprint("") : 0; }},
         {"setAggAuthCertThumbprint", [&] { return aggAuthCertificate ? setAggAuthCertThumbprint("") : 0; }},
         {"setUserAcceptedBannerResult", [&] { return bannerAccepted ? 0 : setUserAcceptedBannerResult(false); }}});
}

long UserAuthenticationTlv::GetAggAuthResponse(std::string& xml, bool& certificate, bool& bannerAccepted,
                                               bool& aggAuthCertificate) const
{
    // These values stand when the message has another kind, because no step runs then. In a
    // message of the right kind bannerAccepted gets its value from the last step.
    certificate = false;
    bannerAccepted = false;
    aggAuthCertificate = false;
    // Turns a record into a flag. An absent record gives false and status 0, since absence is how
    // false is sent; a record that cannot be read gives false and its error, which ends the read.
    auto marker = [this](std::uint16_t type, bool& present)
    {
        CCertificateInfoTlv info;
        const long rc = getRecord(type, info);
        // A record that is present but has no thumbprint field also counts as false, with status
        // 0.
        present = rc == 0 && info.HasThumbprint();
        return rc == TLV_ERROR_NO_ATTRIBUTE ? 0 : rc;
    };
    return read(USERAUTH_AGG_AUTH, {{"getAggAuthMessage", [&] { return getAggAuthMessage(xml); }},
                                    {"getCertificateInfo", [&] { return marker(TLV_CERTIFICATE_INFO, certificate); }},
                                    {"getAggAuthCertificateInfo",
                                     [&] { return marker(TLV_AGG_AUTH_CERTIFICATE_INFO, aggAuthCertificate); }},
                                    {"getUserAcceptedBannerResult", [&]
                                     {
                                         // Starts as true because a missing attribute means
                                         // acceptance. For bannerAccepted true the sender adds
                                         // nothing, the read gives TLV_ERROR_NO_ATTRIBUTE,
                                         // accepted stays true and the step returns 0. For false
                                         // the stored byte 0 sets it to false.
                                         bool accepted = true;
                                         const long rc = getUserAcceptedBannerResult(accepted);
                                         bannerAccepted = accepted;
                                         return rc == TLV_ERROR_NO_ATTRIBUTE ? 0 : rc;
                                     }}});
}

long UserAuthenticationTlv::SetAggAuthFailureResponse(long status)
{
    // The failure form has the same kind as the request and the response and differs only in its
    // attributes. The kind alone therefore does not tell which form has arrived.
    return build(USERAUTH_AGG_AUTH, {{"setStatusCode", [&] { return setStatusCode(status); }}});
}

long UserAuthenticationTlv::GetAggAuthFailureResponse(long& status) const
{
    return read(USERAUTH_AGG_AUTH, {{"getStatusCode", [&] { return getStatusCode(status); }}});
}

long UserAuthenticationTlv::SetEapCredentialsRequest(const std::string& message, const std::string& identity,
                                                     const std::string& password, const std::string& verifyPassword)
{
    return build(USERAUTH_EAP_CREDENTIALS,
                 {{"setCredentialsMessage", [&] { return setCredentialsMessage(message); }},
                  {"setCredentialsIdentity", [&] { return setCredentialsIdentity(identity); }},
                  {"setCredentialsPassword", [&] { return setCredentialsPassword(password); }},
                  {"setCredentialsVerifyPassword", [&] { return setCredentialsVerifyPassword(verifyPassword); }}});
}

long UserAuthenticationTlv::GetEapCredentialsRequest(std::string& message, std::string& identity, std::string& password,
                                                     std::string& verifyPassword) const
{
    // If the identity cannot be read, message is already filled while password and verifyPassword
    // still hold what the caller passed. Use the four texts only after status 0.
    return read(USERAUTH_EAP_CREDENTIALS,
                {{"getCredentialsMessage", [&] { return getCredentialsMessage(message); }},
                 {"getCredentialsIdentity", [&] { return getCredentialsIdentity(identity); }},
                 {"getCredentialsPassword", [&] { return getCredentialsPassword(password); }},
                 {"getCredentialsVerifyPassword", [&] { return getCredentialsVerifyPassword(verifyPassword); }}});
}

long UserAuthenticationTlv::SetEapCredentialsResponse(const std::string& identity, const std::string& password)
{
    // Uses the same attributes for identity and password as the request, so one pair of accessors
    // serves both directions.
    return build(USERAUTH_EAP_CREDENTIALS,
                 {{"setCredentialsIdentity", [&] { return setCredentialsIdentity(identity); }},
                  {"setCredentialsPassword", [&] { return setCredentialsPassword(password); }}});
}

long UserAuthenticationTlv::GetEapCredentialsResponse(std::string& identity, std::string& password) const
{
    return read(USERAUTH_EAP_CREDENTIALS,
                {{"getCredentialsIdentity", [&] { return getCredentialsIdentity(identity); }},
                 {"getCredentialsPassword", [&] { return getCredentialsPassword(password); }}});
}

long UserAuthenticationTlv::SetCertThumbprintRequest(unsigned method)
{
    return build(USERAUTH_CERT_THUMBPRINT, {{"setCertType", [&] { return setCertType(method); }}});
}

long UserAuthenticationTlv::GetCertThumbprintRequest(unsigned& method) const
{
    // Set to 0 before the check, so a wrong kind does not leave an old method in the output.
    method = 0;
    // Calls checkType directly and not read, because a mismatch is reported here as
    // TLV_ERROR_UNEXPECTED, where the other readers give TLV_ERROR_UNKNOWN. Replacing it with read
    // would change what callers see.
    const long rc = checkType(USERAUTH_CERT_THUMBPRINT, TLV_ERROR_UNEXPECTED);
    return rc != 0 ? rc : runSteps({{"getCertType", [&] { return getCertType(method); }}});
}

long UserAuthenticationTlv::SetCertThumbprintResponse(const CCertificateInfoTlv& info)
{
    return build(USERAUTH_CERT_THUMBPRINT, {{"setCertificateInfo", [&] { return setCertificateInfo(info); }}});
}

long UserAuthenticationTlv::GetCertThumbprintResponse(CCertificateInfoTlv& info) const
{
    return read(USERAUTH_CERT_THUMBPRINT, {{"getCertificateInfo", [&] { return getCertificateInfo(info); }}});
}

long UserAuthenticationTlv::SetCertThumbprintFailureResponse(long status)
{
    return build(USERAUTH_CERT_THUMBPRINT, {{"setStatusCode", [&] { return setStatusCode(status); }}});
}

long UserAuthenticationTlv::GetCertThumbprintFailureResponse(long& status) const
{
    return read(USERAUTH_CERT_THUMBPRINT, {{"getStatusCode", [&] { return getStatusCode(status); }}});
}

long UserAuthenticationTlv::SetCertSigningRequest(const std::string& thumbprint, unsigned storeType,
                                                  const std::vector<unsigned char>& data, unsigned hashAlg)
{
    // The thumbprint goes into the certificate record, while the store type, the data and the hash
    // algorithm have setters of their own. A failure in a later step leaves the record in the
    // unfinished message.
    return build(USERAUTH_CERT_SIGNING, {{"setCertThumbprint", [&] { return setCertThumbprint(thumbprint); }},
                                         {"setCertStoreType", [&] { return setCertStoreType(storeType); }},
                                         {"setHashData", [&] { return setHashData(data); }},
                                         {"setHashAlg", [&] { return setHashAlg(hashAlg); }}});
}

long UserAuthenticationTlv::GetCertSigningRequest(std::string& thumbprint, unsigned& storeType,
                                                  std::vector<unsigned char>& data, unsigned& hashAlg) const
{
    return read(USERAUTH_CERT_SIGNING, {{"getCertThumbprint", [&] { return getCertThumbprint(thumbprint); }},
                                        {"getCertStoreType", [&] { return getCertStoreType(storeType); }},
                                        {"getHashData", [&] { return getHashData(data); }},
                                        {"getHashAlg", [&] { return getHashAlg(hashAlg); }}});
}

long UserAuthenticationTlv::SetCertSigningResponse(const std::vector<unsigned char>& signature,
                                                   const CCertificateInfoTlv& info)
{
    // The signature travels through setHashData, the same accessor that carries the data to be
    // signed in the request. Only the direction of the message tells which of the two the bytes
    // are.
    return build(USERAUTH_CERT_SIGNING, {{"setHashData", [&] { return setHashData(signature); }},
                                         {"setCertificateInfo", [&] { return setCertificateInfo(info); }}});
}

long UserAuthenticationTlv::GetCertSigningResponse(std::vector<unsigned char>& signature,
                                                   CCertificateInfoTlv& info) const
{
    return read(USERAUTH_CERT_SIGNING, {{"getHashData", [&] { return getHashData(signature); }},
                                        {"getCertificateInfo", [&] { return getCertificateInfo(info); }}});
}

long UserAuthenticationTlv::SetCertSigningFailureResponse(long status)
{
    return build(USERAUTH_CERT_SIGNING, {{"setStatusCode", [&] { return setStatusCode(status); }}});
}

long UserAuthenticationTlv::GetCertSigningFailureResponse(long& status) const
{
    return read(USERAUTH_CERT_SIGNING, {{"getStatusCode", [&] { return getStatusCode(status); }}});
}

long UserAuthenticationTlv::SetAuthCompleteRequest(const std::string& token, const std::string& authId,
                                                   const std::vector<unsigned char>& data,
                                                   const std::string& profileURI, const std::string& profileHash,
                                                   const std::string& primaryAddress,
                                                   const std::string& secondaryAddress, const std::string& banner)
{
    // Empty data is left out and its step counts as done, so the attribute is missing from the
    // message. The reader has to treat that as empty data and not as an error.
    return build(USERAUTH_AUTH_COMPLETE,
                 {{"setAuthToken", [&] { return setAuthToken(token); }},
                  {"setAuthID", [&] { return setAuthID(authId); }},
                  {"setAuthData", [&] { return data.empty() ? 0 : setAuthData(data); }},
                  {"setProfileURI", [&] { return setProfileURI(profileURI); }},
                  {"setProfileHash", [&] { return setProfileHash(profileHash); }},
                  {"setPrimarySGIPAddress", [&] { return setPrimarySGIPAddress(primaryAddress); }},
                  {"setSecondarySGIPAddress", [&] { return setSecondarySGIPAddress(secondaryAddress); }},
                  {"setBanner", [&] { return setBanner(banner); }}});
}

long UserAuthenticationTlv::GetAuthCompleteRequest(std::string& token, std::string& authId,
                                                   std::vector<unsigned char>& data, std::string& profileURI,
                                                   std::string& profileHash, std::string& primaryAddress,
                                                   std::string& secondaryAddress, std::string& banner) const
{
    return read(USERAUTH_AUTH_COMPLETE,
                {{"getAuthToken", [&] { return getAuthToken(token); }},
                 {"getAuthID", [&] { return getAuthID(authId); }},
                 {"getAuthData",
                  [&]
                  {
                      // Emptied first, so that data from an earlier message cannot remain when
                      // this one carries none.
                      data.clear();
                      // Asking before reading avoids the logged error that a missing attribute
                      // would cause. A sender with empty data ends here: no attribute, an empty
                      // vector and status 0.
                      if (!HasAttribute(TLV_AUTH_DATA))
                      {
                          // Both returns of the lambda must have the same type, and getAuthData
                          // returns long; a plain 0 would be an int and would not compile.
                          return 0L;
                      }
                      return getAuthData(data);
                  }},
                 {"getProfileURI", [&] { return getProfileURI(profileURI); }},
                 {"getProfileHash", [&] { return getProfileHash(profileHash); }},
                 {"getPrimarySGIPAddress", [&] { return getPrimarySGIPAddress(primaryAddress); }},
                 {"getSecondarySGIPAddress", [&] { return getSecondarySGIPAddress(secondaryAddress); }},
                 {"getBanner", [&] { return getBanner(banner); }}});
}

long UserAuthenticationTlv::SetAuthCompleteRequest(const std::string& primaryAddress,
                                                   const std::string& secondaryAddress)
{
    // The short form has the same kind as the long one and carries only the two addresses.
    return build(USERAUTH_AUTH_COMPLETE,
                 {{"setPrimarySGIPAddress", [&] { return setPrimarySGIPAddress(primaryAddress); }},
                  {"setSecondarySGIPAddress", [&] { return setSecondarySGIPAddress(secondaryAddress); }}});
}

long UserAuthenticationTlv::GetAuthCompleteRequest(std::string& primaryAddress, std::string& secondaryAddress) const
{
    // Asks only for the two addresses, so it can also take them from a message built in the long
    // form.
    return read(USERAUTH_AUTH_COMPLETE,
                {{"getPrimarySGIPAddress", [&] { return getPrimarySGIPAddress(primaryAddress); }},
                 {"getSecondarySGIPAddress", [&] { return getSecondarySGIPAddress(secondaryAddress); }}});
}

long UserAuthenticationTlv::SetAuthCompleteResponse(long status)
{
    return build(USERAUTH_AUTH_COMPLETE, {{"setStatusCode", [&] { return setStatusCode(status); }}});
}

long UserAuthenticationTlv::GetAuthCompleteResponse(long& status) const
{
    // The answer is one status for success and failure alike; this kind has no separate failure
    // form. The return value tells whether the message could be read, and status what the sender
    // reported.
    return read(USERAUTH_AUTH_COMPLETE, {{"getStatusCode", [&] { return getStatusCode(status); }}});
}

long UserAuthenticationTlv::SetServerCertRequest(const std::string& serverAddress,
                                                 const std::vector<unsigned char>& pkcs7)
{
    // The PKCS#7 does not get an attribute of its own: setCertPKCS7 puts it into the certificate
    // record, from which GetServerCertRequest takes it through getCertPKCS7.
    return build(USERAUTH_SERVER_CERT, {{"setCertServerAddress", [&] { return setCertServerAddress(serverAddress); }},
                                        {"setCertPKCS7", [&] { return setCertPKCS7(pkcs7); }}});
}

long UserAuthenticationTlv::GetServerCertRequest(std::string& serverAddress, std::vector<unsigned char>& pkcs7) const
{
    return read(USERAUTH_SERVER_CERT, {{"getCertServerAddress", [&] { return getCertServerAddress(serverAddress); }},
                                       {"getCertPKCS7", [&] { return getCertPKCS7(pkcs7); }}});
}

long UserAuthenticationTlv::SetServerCertResponse(long status)
{
    return build(USERAUTH_SERVER_CERT, {{"setStatusCode", [&] { return setStatusCode(status); }}});
}

long UserAuthenticationTlv::GetServerCertResponse(long& status) const
{
    return read(USERAUTH_SERVER_CERT, {{"getStatusCode", [&] { return getStatusCode(status); }}});
}

long UserAuthenticationTlv::SetAggAuthCertThumbprintRequest()
{
    // The kind is the whole message. The empty list gives 0, so the result is that of clearing and
    // writing the kind.
    return build(USERAUTH_AGG_AUTH_CERT_THUMBPRINT, {});
}

long UserAuthenticationTlv::SetAggAuthCertThumbprintResponse(const CCertificateInfoTlv& info)
{
    return build(USERAUTH_AGG_AUTH_CERT_THUMBPRINT,
                 {{"setAggAuthCertificateInfo", [&] { return setAggAuthCertificateInfo(info); }}});
}

long UserAuthenticationTlv::GetAggAuthCertThumbprintResponse(CCertificateInfoTlv& info) const
{
    // getAggAuthCertificateInfo clears the record too, but it does not run when the kind is wrong.
    // Clearing here keeps an old certificate out of the result in that case as well.
    info.Clear();
    return read(USERAUTH_AGG_AUTH_CERT_THUMBPRINT,
                {{"getAggAuthCertificateInfo", [&] { return getAggAuthCertificateInfo(info); }}});
}

long UserAuthenticationTlv::SetAggAuthCertThumbprintFailureResponse(long status)
{
    return build(USERAUTH_AGG_AUTH_CERT_THUMBPRINT, {{"setStatusCode", [&] { return setStatusCode(status); }}});
}

long UserAuthenticationTlv::GetAggAuthCertThumbprintFailureResponse(long& status) const
{
    // Preset to an error, so a caller that looks only at status does not take an unreadable
    // message for a success. A successful read overwrites it with the status that was sent.
    status = TLV_ERROR_UNKNOWN;
    return read(USERAUTH_AGG_AUTH_CERT_THUMBPRINT, {{"getStatusCode", [&] { return getStatusCode(status); }}});
}
