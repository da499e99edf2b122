#pragma once

#include <atomic>
#include <list>
#include <map>
#include <string>
#include <utility>

#include "Api/Gateway/AggAuthVersion.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Xml/XmlHierarchicalElement.h"

class CCertificateInfoTlv;
class XmlAggAuthMgr;
class XmlAggAuthWriter;
class XmlIfcMgr;

// The aggregate-authentication state of the connection engine: it writes every
// document the client posts to the secure gateway (root "config-auth") and keeps
// what later documents echo and the tunnel set-up needs from the gateway's
// replies (session token and id, the gateway's opaque element, the auth and
// config parts, the package version, the group values, the document version).
//
// The engine owns one for its lifetime and uses it on its own thread only (the
// in-use question of the marker excepted, see setAggAuthMarker). The
// session token and id are secure texts, zero-filled whenever they are replaced or
// cleared. Documents are returned as plain texts: callers that keep them store
// them as secure texts. Values from outside (the gateway's opaque element, the
// user's answers, the agent's device identity) are escaped by the writer.
//
// Document operations never fail: missing inputs give empty elements or leave
// elements out, and unusable certificate-chain entries are logged and skipped.
class AggAuth
{
public:
    using AnswerList = std::list<std::pair<std::string, std::string>>;

    AggAuth();
    // Zero-fills the session token and id.
    virtual ~AggAuth();
    AggAuth(const AggAuth&) = delete;
    AggAuth& operator=(const AggAuth&) = delete;

    // The attempt's aggregate-authentication marker: the value of the gateway's
    // "X-Aggregate-Auth" reply header as the engine last copied it ("1" on the
    // IKEv2 path); an empty value means the attempt does not use aggregate
    // authentication. Set on the engine's thread only; whether it is in use may be
    // asked from any thread (the application's tunnel-group change does), so only
    // that answer is kept, as an atomic flag.
    void setAggAuthMarker(const std::string& marker) { m_aggAuthInUse = !marker.empty(); }
    void clearAggAuthMarker() { m_aggAuthInUse = false; }
    bool isAggAuthInUse() const { return m_aggAuthInUse; }

    // --- State -------------------------------------------------------------------

    // Zero-fills and empties the session token and id. The form id of the last
    // "auth" element, the opaque element, the config part, the group values and
    // the version stay.
    void Clear();
    // The group values of the next init document.
    void SetInitXMLParameters(const std::string& groupSelect, const std::string& groupAccess);
    // Replaces the process-wide device identity of every document (see
    // XmlAggAuthWriter) with copies.
    void SetKLIdexParameters(const AnswerList& deviceAttributes, const std::map<std::string, bool>& macAddresses);
    void SetAggAuthVersion(AGGAUTH_VERSION version) { m_version = version; }
    AGGAUTH_VERSION GetAggAuthVersion() const { return m_version; }

    // --- Documents -----------------------------------------------------------------

    // The init document, version 2 when the text is exactly "2", else version 1.
    std::string CreateInitXML(const std::string& version);
    // The init document of that version, which is stored. The session token and id
    // are wiped and the package version emptied first.
    std::string CreateInitXML(AGGAUTH_VERSION version);
    std::string CreateInitXMLusingCachedAggAuthVersion();
    // The init document that reports a client-certificate failure; the session
    // token and id are kept.
    std::string CreateCertFailXML();
    // The auth-reply document into out (emptied first). Answers named "pin",
    // "syspin", "answer", "password", "whichpin" and "new_password" go out as
    // "password"; the form's rule fields are left out; "group_list" and
    // "zen-probe-token" are written after "auth". certChain may be null; its
    // entries are written for version 2 only.
    void CreateAuthReplyXML(const AnswerList& answers, std::string& out,
                            const std::list<CCertificateInfoTlv*>* certChain);
    // The auth-poll document of a pending browser single sign-on.
    std::string CreateAuthPollXML(const std::string& ssoSession, const std::string& ssoSessionHash,
                                  const std::string& hashMethod, const AnswerList& answers);
    // The logout document; afterwards the session token and id are wiped, the
    // package version emptied and the opaque element reset to an empty one.
    std::string CreateLogoutXML(const std::string& reason);
    // Stores the two values as the session token and id and writes them.
    std::string CreateConfigRequestXML(const std::string& sessionToken, const std::string& sessionId);
    std::string CreateAckXML();

    // --- Replies ---------------------------------------------------------------------

    // Parses a reply into reader's tree (entities are not expanded and nothing is
    // fetched) and keeps its parts by its type: "auth-request" the opaque element
    // (when it is for "sg") and the "id" of the auth part; "complete" the session token and id
    // (direct children of the root), the package version and the config part;
    // "hello" and "auth-pending" nothing. AGGAUTH_ERROR_NOTHING_TO_PARSE,
    // _FAILED_TO_PARSE_XML, _INVALID_XML_DOCUMENT (no root), _UNKNOWN_XML_DOCUMENT
    // (root not "config-auth" or no "type") or _UNSUPPORTED_AGGR_AUTH_MSG_TYPE; a
    // failure keeps every part as it was. The reader keeps the tree in any case.
    // With stripPostTunnelAttributes the post-tunnel custom attributes are removed
    // from the config part (and from the reader's tree) before it is kept.
    [[nodiscard]] long processXML(const std::string& text, XmlAggAuthMgr& reader, bool stripPostTunnelAttributes);
    const std::string& getSessionToken() const { return m_sessionToken; }
    const std::string& getSessionId() const { return m_sessionId; }
    std::string getAvailableVersion() const { return m_availableVersion; }
    // The config part written back as XML (no declaration, no root; begins with a
    // line feed).
    std::string getConfigStr() const;
    // "custom-attr" inside "opaque" inside the config part, or null.
    const XmlHierarchicalElement* getCustomPart() const;

    // --- Credentials and logging -----------------------------------------------------

    // Checks the answers of a password-change ("password_new", "password_expiring")
    // or new-PIN ("userpin") form, chosen by the kept "id" of the last auth part; any
    // other form passes. 0, or AGGAUTH_ERROR_PASSWORDS_DONT_MATCH,
    // _PASSWORD_TOO_SHORT, _PINS_DONT_MATCH, _PIN_TOO_SHORT, _PIN_TOO_LONG or
    // _PIN_INVALID_CHARACTERS (logged). A PIN form without "pin_max" (or with an
    // empty one) sets no maximum. The checks are AggAuthCredentialCheck's.
    [[nodiscard]] long verifyCredentials(const AnswerList& answers) const;
    // A copy of an XML or HTML text that is safe to log: the content of every
    // element that carries a secret (session token and id, passwords, PINs,
    // answers, tokens, cookies and single-sign-on sessions, whatever attributes its
    // start tag has) is replaced by "****"; an element without an end tag is
    // masked to the end of the text (AggAuthMask).
    static std::string Mask(const std::string& xml);

private:
    // The init document with or without the certificate-failure element.
    std::string createInit(bool certFail);
    // Starts a document of this version and type.
    void startDocument(XmlAggAuthWriter& writer, const char* type) const;
    // Writes the opaque element when it is meant for the gateway ("is-for" = "sg").
    void addOpaqueForGateway(XmlAggAuthWriter& writer) const;
    // "session-token", "session-id" and the opaque element of the reply documents.
    void addSession(XmlAggAuthWriter& writer) const;
    // The held "zen-probe-token" and "group_list" answers after "auth"; the held
    // group becomes the group-select value (emptied without one).
    void addHeldAnswers(XmlAggAuthWriter& writer, const AnswerList& answers);
    static void addClientCertChain(XmlAggAuthWriter& writer, const std::list<CCertificateInfoTlv*>& certChain);
    static std::string finish(XmlAggAuthWriter& writer);
    void wipeSession();
    void saveOpaqueForSG(const XmlAggAuthMgr& reader);
    void saveAuthFormId(const XmlAggAuthMgr& reader);
    void saveConfigPart(XmlAggAuthMgr& reader, bool stripPostTunnelAttributes);

    SecureString<std::string> m_sessionToken;
    SecureString<std::string> m_sessionId;
    std::string m_availableVersion;
    std::string m_groupSelect;
    std::string m_groupAccess;
    XmlHierarchicalElement m_opaque;
    XmlHierarchicalElement m_configPart;
    // The "id" of the last reply's "auth" element: the form the answers are checked against.
    std::string m_authFormId;
    AGGAUTH_VERSION m_version = AGGAUTH_VERSION_1;
    std::atomic<bool> m_aggAuthInUse{false};
};

// Writes the element tree alone (no declaration, no root) into out, replacing
// its content; the text begins with a line feed.
void ElemtoXMLStr(const XmlHierarchicalElement& element, std::string& out);
// Replays the tree into the flat collector: each element is opened, given its
// value and its attributes (ascending by name) and closed before its children
// follow in document order.
void ElemToFlatList(const XmlHierarchicalElement& element, XmlIfcMgr& collector);
// The same for a tree that is not read below the element again: each value moves
// to the collector, and the element keeps its name and attributes, an empty value
// and no children (each child is deleted once moved).
void MoveElemToFlatList(XmlHierarchicalElement& element, XmlIfcMgr& collector);
