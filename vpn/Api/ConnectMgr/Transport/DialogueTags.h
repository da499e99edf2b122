/*
 * Declares the shared string constants that dialogue code compares or looks up when it reads a
 * gateway form. The struct has no state and no methods, so the constants are used through the
 * class name and no object of it is needed. Their texts stand with their definitions, not here, so
 * a changed text needs no change to this header.
 */
#pragma once

#include <string>

// The names the authentication dialogue reads in the gateway's forms and replies:
// elements and attributes of the forms and prompts, the token and password pages,
// the posture values and single sign-on, and the hash algorithm names. Made
// before main runs; compared exactly (the hash names in any case).
struct DialogueTags
{
    // These are declarations only: a new name also needs exactly one definition in a source file,
    // or the first use of it fails to link. The order in which different source files construct
    // their static objects is not fixed, so the constructor of another static object must not read
    // these strings; it could meet one that is not yet built.
    static const std::string Pin;
    static const std::string PasswordTag;
    static const std::string SecondaryPasswordTag;
    static const std::string HiddenTag;
    static const std::string CertStorePswdTag;
    static const std::string TextTag;
    static const std::string MessageTag;
    static const std::string OptionTag;
    static const std::string InputTag;
    static const std::string RadioTag;
    static const std::string SelectTag;
    static const std::string SSOTokenTag;
    static const std::string ErrorTag;
    static const std::string CaTag;
    static const std::string EnabledTag;
    static const std::string AuthTag;
    static const std::string SuccessTag;
    static const std::string FormTag;
    static const std::string GetTag;
    static const std::string PostTag;
    static const std::string ContinueTag;
    static const std::string SubmitTag;
    // An object that lives as long as the program, so a function that returns a string by
    // reference can return this one where a temporary would dangle.
    static const std::string EmptyString;
    static const std::string ActionTag;
    static const std::string MethodTag;
    static const std::string IdTag;
    static const std::string TypeTag;
    static const std::string LabelTag;
    static const std::string ValueTag;
    static const std::string NameTag;
    static const std::string StatusTag;
    static const std::string HrefTag;
    static const std::string ChallengeTag;
    static const std::string NextPasscodeTag;
    static const std::string NextTokenCodeTag;
    static const std::string UserPinTag;
    static const std::string SyspinTag;
    static const std::string PswdNewTag;
    static const std::string PswdExpTag;
    static const std::string CertEnrollTag;
    static const std::string ChallengePWTag;
    static const std::string NimbrelTag;
    static const std::string NimbrelLinuxTag;
    static const std::string NimbrelMacTag;
    static const std::string NimbrelWinCETag;
    static const std::string NimbrelTokenTag;
    static const std::string TokenTag;
    static const std::string TicketTag;
    static const std::string StubUrlTag;
    static const std::string StartUrlTag;
    static const std::string UriTag;
    static const std::string SsoLoginTag;
    static const std::string SsoLogoutTag;
    static const std::string SsoSessionTag;
    static const std::string SsoHashAlgorithmTag;
    static const std::string SsoV2LoginTag;
    static const std::string SsoV2LoginFinalTag;
    static const std::string SsoV2LogoutTag;
    static const std::string SsoV2LogoutFinalTag;
    static const std::string SsoV2TokenCookieNameTag;
    static const std::string SsoV2ErrorCookieNameTag;
    static const std::string SsoV2BrowserModeTag;
    static const std::string HashAlgorithmSha256Element;
    static const std::string HashAlgorithmSha384Element;
    static const std::string HashAlgorithmSha512Element;
};
