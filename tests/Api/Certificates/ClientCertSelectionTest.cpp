// The client-certificate candidates of an attempt: their order, handing them out
// (a look leaves a valid candidate), the TLS and second certificates, the report
// when none is left, and the PKCS#12 import with its password prompts.
#include "Api/Certificates/ClientCertSelection.h"

#include <gtest/gtest.h>

#include "Api/Certificates/ApiCert.h"
#include "Api/Certificates/LocalRequest.h"
#include "Api/Gateway/ConnectIfcData.h"
#include "Api/Model/PromptEntry.h"
#include "CertFakes.h"
#include "LogCapture.h"
#include "PreferenceFixture.h"
#include "StatusCodes.h"

namespace
{
using cert_test::FakeCertificate;
using cert_test::FakeDecisionHost;
using cert_test::FakeStores;

constexpr std::int64_t kDay = 86400;

// Candidates over fake store certificates, by name.
struct Candidates
{
    // Returns a borrowed pointer; the object lives as long as this Candidates. The pointer stays
    // good when the vectors grow, because they move the unique_ptr elements and not the objects
    // these point to. An invalid candidate had a period from 40 days ago until yesterday.
    CertObj* add(const std::string& name, unsigned int store, bool valid = true)
    {
        const std::time_t now = std::time(nullptr);
        certificates.emplace_back(valid ? FakeCertificate::valid(name, store)
                                        : new FakeCertificate(name, store, now - 40 * kDay, now - kDay));
        objects.push_back(std::make_unique<CertObj>(certificates.back().get(), CertType_Thumbprint, false));
        return objects.back().get();
    }
    static std::vector<std::string> names(const std::list<CertObj*>& certs)
    {
        std::vector<std::string> out;
        for (CertObj* cert : certs)
        {
            out.push_back(static_cast<FakeCertificate*>(cert->getClientCertificate())->m_name);
        }
        return out;
    }
    static std::string name(CertObj* cert)
    {
        // A null candidate turns into the text "none", so a wrong result fails as a readable
        // comparison and not as a crash.
        return cert != nullptr ? static_cast<FakeCertificate*>(cert->getClientCertificate())->m_name : "none";
    }

    // Declared before objects on purpose: members are destroyed in reverse order, so the CertObj
    // wrappers go first, while the store certificates they point to still exist.
    std::vector<std::unique_ptr<FakeCertificate>> certificates;
    std::vector<std::unique_ptr<CertObj>> objects;
};

// The member order is the setup order. The fake stores must exist before ApiCert opens them, and
// host and apiCert before the selection that works on them. data is a reference into the host, so
// what a test sets there is what the selection sees, and results can be read back the same way.
struct Selection
{
    FakeStores stores;
    FakeDecisionHost host;
    ApiCert apiCert;
    ConnectIfcData& data = host.attemptData;
    ClientCertSelection selection{host, apiCert};
    Candidates candidates;
};

TEST(ClientCertSelection, MachineCertificatesAreTriedFirst)
{
    Selection s;
    // The input puts the machine certificates last and out of order, so the result cannot come
    // from reversing or just moving them. They are ranked by store: MSCAPI machine, then machine
    // smart card, then machine file. The two user certificates follow in the order given.
    s.selection.setClientCertList({s.candidates.add("user1", CERT_STORE_FILE_USER),
                                   s.candidates.add("user2", CERT_STORE_NSS),
                                   s.candidates.add("scard", CERT_STORE_MSCAPI_SCARD_MACHINE),
                                   s.candidates.add("machine", CERT_STORE_FILE_MACHINE),
                                   s.candidates.add("software", CERT_STORE_MSCAPI_MACHINE)});
    EXPECT_EQ(Candidates::names(s.selection.getClientCertList()),
              (std::vector<std::string>{"software", "scard", "machine", "user1", "user2"}));
}

// A look without removing leaves a valid first candidate; past an expired first
// candidate it takes what it finds, so the list ends empty.
TEST(ClientCertSelection, APeekRemovesOnlyPastAnExpiredCandidate)
{
    struct Case
    {
        const char* name;
        bool firstValid;
        bool remove;
        std::string returned;
        // What is still listed afterwards. With "a" expired and "b" valid, a peek drops "a", takes
        // "b" out as well and leaves nothing, so the returned pointer is then the caller's only
        // hold on "b". With "a" valid, a peek returns "a" and leaves both.
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"peek past an expired one", false, false, "b", {}},
        {"take past an expired one", false, true, "b", {}},
        {"peek at a valid one", true, false, "a", {"a", "b"}},
        {"take a valid one", true, true, "a", {"b"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Selection s;
        s.selection.setClientCertList(
            {s.candidates.add("a", CERT_STORE_FILE_USER, c.firstValid), s.candidates.add("b", CERT_STORE_FILE_USER)});
        EXPECT_EQ(Candidates::name(s.selection.nextClientCert(c.remove)), c.returned);
        EXPECT_EQ(Candidates::names(s.selection.getClientCertList()), c.left);
    }
    // An empty list gives null for a look and for a take, which callers must expect as the normal
    // end of the candidates.
    Selection empty;
    EXPECT_EQ(empty.selection.peekNextClientCert(), nullptr);
    EXPECT_EQ(empty.selection.nextClientCert(true), nullptr);
}

TEST(ClientCertSelection, TlsCertificateAfterTheGatewayAsks)
{
    Selection s;
    CertObj* expired = s.candidates.add("old", CERT_STORE_FILE_USER, false);
    // The attempt keeps the CertObj and its store certificate side by side. Both are set to the
    // expired one here, so a selection that replaced just one of them would show up below.
    s.data.setClientAuthCert(expired, expired->getClientCertificate());
    s.selection.setClientCertList({s.candidates.add("next", CERT_STORE_FILE_USER)});
    ConnectPromptInfo prompt("Connect");
    // False here means that the attempt goes on with another certificate; true is kept for the
    // case where a failure document has to be sent. The 402 recorded next goes with a further
    // certificate being found, while 401 is recorded when none is left.
    EXPECT_FALSE(s.selection.getCertForSslProtocol(prompt));
    EXPECT_EQ(s.host.lastVpnErrors, std::vector<unsigned>{402});
    EXPECT_EQ(Candidates::name(s.data.getClientAuthCert()), "next");
    // The handshake offers the chosen certificate, not the expired one.
    EXPECT_EQ(s.data.getClientAuthCertificate(), s.data.getClientAuthCert()->getClientCertificate());
    // The new certificate takes effect only with a new handshake, so the attempt is marked to
    // reconnect. The chosen one has also left the list, so that another request from the gateway
    // moves on to the next candidate.
    EXPECT_TRUE(s.data.getReconnect());
    EXPECT_TRUE(s.selection.getClientCertList().empty());
}

TEST(ClientCertSelection, NoCertificateLeftIsReported)
{
    struct Case
    {
        const char* name;
        std::string aggAuthMarker;
        ConnectProtocolType protocol;
        // The return value of getCertForSslProtocol. It needs both conditions, a marker for
        // aggregate authentication and SSL as the protocol; with either one missing the result is
        // false. The error code, the flags and the warning are the same in all three cases, so
        // false does not mean that a certificate was found.
        bool failureDocument;
    };
    const Case cases[] = {
        {"aggregate authentication over SSL", "aggauth", PROTOCOL_TYPE_SSL, true},
        {"without aggregate authentication", "", PROTOCOL_TYPE_SSL, false},
        {"over IPsec", "aggauth", PROTOCOL_TYPE_IPSEC, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No candidates are set, so the first look already finds the list empty.
        Selection s;
        s.data.setAggAuthMarker(c.aggAuthMarker);
        s.data.setProtocolType(c.protocol);
        ConnectPromptInfo prompt("Connect");
        EXPECT_EQ(s.selection.getCertForSslProtocol(prompt), c.failureDocument);
        EXPECT_EQ(s.host.lastVpnErrors, std::vector<unsigned>{401});
        EXPECT_TRUE(s.selection.isClientCertAuthFailed());
        EXPECT_TRUE(s.data.isCertAuthFailed());
        EXPECT_EQ(s.data.getClientAuthCert(), nullptr);
        ASSERT_EQ(s.host.notices.size(), 1u);
        EXPECT_EQ(s.host.notices[0].first, "No valid certificates available for authentication.");
        EXPECT_EQ(s.host.notices[0].second, MsgType_Warn);
    }
}

TEST(ClientCertSelection, SecondCertificateComesFromAnotherStore)
{
    struct Case
    {
        const char* name;
        std::uint32_t modes;
        // The machine certificate stands first in the list, yet by default it is passed over,
        // because the second certificate has to come from a user store. Under start before logon
        // the rule changes to a store other than the TLS certificate's. That one is in the user's
        // file store, so "user" is passed over and "machine" is taken.
        std::string second;
    };
    const Case cases[] = {
        {"user store only", 0, "user"},
        {"start before logon: a store other than the TLS certificate's", OM_START_BEFORE_LOGON, "machine"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Selection s;
        s.host.modes = c.modes;
        CertObj* tls = s.candidates.add("tls", CERT_STORE_FILE_USER);
        s.data.setClientAuthCert(tls, tls->getClientCertificate());
        // Set beforehand to show that choosing a second certificate clears it: the earlier success
        // says nothing about the new certificate.
        s.data.setMultiCertAuthenticated(true);
        s.selection.setClientCertList(
            {s.candidates.add("machine", CERT_STORE_FILE_MACHINE), s.candidates.add("user", CERT_STORE_FILE_USER)});
        EXPECT_EQ(Candidates::name(s.selection.getNextAggAuthClientCert()), c.second);
        EXPECT_EQ(Candidates::name(s.data.getAggAuthClientCert()), c.second);
        EXPECT_FALSE(s.data.isMultiCertAuthenticated());
    }
    // Without start before logon there is no fallback to a machine certificate. The result is null
    // although the list is not empty.
    Selection machineOnly;
    machineOnly.selection.setClientCertList({machineOnly.candidates.add("machine", CERT_STORE_FILE_MACHINE)});
    EXPECT_EQ(machineOnly.selection.getNextAggAuthClientCert(), nullptr);
}

TEST(ClientCertSelection, IpsecCertificateStaysAtTheFront)
{
    // A look past an expired candidate takes the one it finds out of the list, as the peek cases
    // show. "ike" is still listed here, so the IPsec path has to keep it at the front itself. The
    // TLS path differs: it uses its candidate up.
    Selection s;
    s.selection.setClientCertList(
        {s.candidates.add("old", CERT_STORE_FILE_USER, false), s.candidates.add("ike", CERT_STORE_FILE_USER)});
    s.selection.getCertForIpsecProtocol();
    EXPECT_EQ(Candidates::name(s.data.getClientAuthCert()), "ike");
    EXPECT_EQ(Candidates::names(s.selection.getClientCertList()), std::vector<std::string>{"ike"});
}

TEST(ClientCertSelection, ListingUsesTheDefaultCriteriaAndTheConfiguredStores)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(cert_test::kProfileDir + "corp.xml",
                 cert_test::profileXml("<CertificateStoreLinux>User</CertificateStoreLinux>"));
    cert_test::withPreferences(ns,
                               [](PreferenceMgr& preferences)
                               {
                                   Selection s;
                                   // The profiles have to be loaded into the host first, because
                                   // resetCertRegistration takes the store setting and the match
                                   // criteria from them. ASSERT stops the test here, since the
                                   // checks below would mean nothing without a profile.
                                   ASSERT_EQ(preferences.getProfileMgr(s.host.profiles), 0);
                                   // Both certificates are valid, so the store setting of the
                                   // profile is the one reason for "machine" to be missing from
                                   // the result.
                                   s.stores.state.listing = {FakeCertificate::valid("machine", CERT_STORE_FILE_MACHINE),
                                                             FakeCertificate::valid("user", CERT_STORE_FILE_USER)};
                                   s.selection.resetCertRegistration("gate.corp.example");
                                   // The profile has no CertificateMatch, so these are the
                                   // built-in criteria. They reach the stores as text, the key
                                   // usage as a number and the extended usage by name.
                                   EXPECT_EQ(s.stores.last->lastKeyUsage, "8");
                                   EXPECT_EQ(s.stores.last->lastExtKeyUsage, "clientAuth");
                                   EXPECT_EQ(s.stores.state.lastListingMask, ApiCert::kUserStores);
                                   EXPECT_EQ(Candidates::names(s.selection.getClientCertList()),
                                             std::vector<std::string>{"user"});
                               });
}

// The profile's criteria replace the defaults, and the log shows them as the
// profile states them.
TEST(ClientCertSelection, ListingTakesAndLogsTheProfilesCertificateMatch)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(cert_test::kProfileDir + "corp.xml",
                 cert_test::profileXml("<CertificateMatch><MatchKey>Key_Encipherment</MatchKey>"
                                       "<ExtendedMatchKey>ServerAuth</ExtendedMatchKey></CertificateMatch>"));
    cert_test::withPreferences(ns,
                               [](PreferenceMgr& preferences)
                               {
                                   vqc_test::LogCapture log;
                                   Selection s;
                                   ASSERT_EQ(preferences.getProfileMgr(s.host.profiles), 0);
                                   s.selection.resetCertRegistration("gate.corp.example");
                                   // The profile's names are translated before they reach the
                                   // stores: Key_Encipherment becomes "6" and ServerAuth becomes
                                   // its object identifier. Neither default is left, so the
                                   // profile's criteria replace the built-in ones and are not
                                   // added to them. The log has to show the name as well as the
                                   // translated value.
                                   EXPECT_EQ(s.stores.last->lastKeyUsage, "6");
                                   EXPECT_EQ(s.stores.last->lastExtKeyUsage, "1.3.6.1.5.5.7.3.1");
                                   EXPECT_EQ(log.count("Match Key:\n\tKey_Encipherment\t(6)"), 1u);
                                   EXPECT_EQ(log.count("Extended Match Key:\n\tServerAuth\t(1.3.6.1.5.5.7.3.1)"), 1u);
                               });
}

TEST(ClientCertSelection, PreselectionPrefersTheRememberedCertificateUnlessAMachineOneIsValid)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, unsigned int>> listed;
        // The first candidate is swapped for an expired one after the listing, which by itself
        // would have dropped it.
        bool firstExpired;
        std::string remembered; // a name, or "unknown" for a thumbprint no store holds
        std::string chosen;
        // Preselection writes its choice back to the user preferences in each of these cases. A
        // valid machine certificate therefore overwrites a remembered user certificate: "u2" goes
        // in and "m" is stored. An unknown thumbprint is likewise replaced by that of the first
        // candidate, "u1".
        std::string rememberedAfter;
        // Preselecting is a look, so a valid choice stays in the list, moved to the front: with
        // "u2" remembered, u1, u2 becomes u2, u1.
        std::vector<std::string> order;
    };
    const std::vector<std::pair<std::string, unsigned int>> users = {{"u1", CERT_STORE_FILE_USER},
                                                                     {"u2", CERT_STORE_NSS}};
    const std::vector<std::pair<std::string, unsigned int>> withMachine = {
        {"u1", CERT_STORE_FILE_USER}, {"u2", CERT_STORE_NSS}, {"m", CERT_STORE_FILE_MACHINE}};
    const Case cases[] = {
        {"nothing remembered: the first candidate", users, false, "", "u1", "u1", {"u1", "u2"}},
        {"the remembered one moves to the front", users, false, "u2", "u2", "u2", {"u2", "u1"}},
        {"a valid machine certificate wins", withMachine, false, "u2", "m", "m", {"m", "u1", "u2"}},
        {"an unknown thumbprint is forgotten", users, false, "unknown", "u1", "u1", {"u1", "u2"}},
        // The look past the expired candidate takes the next one out of the list.
        {"a remembered one expired since the listing is passed over", users, true, "u1", "u2", "u2", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        vqc_test::PrivateNamespace ns;
        ns.writeFile(cert_test::kProfileDir + "corp.xml", cert_test::profileXml(""));
        cert_test::withPreferences(
            ns,
            [&](PreferenceMgr& preferences)
            {
                Selection s;
                // Preselection reads the remembered thumbprint from these preferences and writes
                // the new one to them, so they have to be loaded before the call.
                ASSERT_EQ(preferences.getParsedPreferenceFile(PreferenceScopeUser, s.host.userPreferences), 0);
                for (const auto& [name, store] : c.listed)
                {
                    s.stores.state.listing.push_back(FakeCertificate::valid(name, store));
                }
                std::list<CertObj*> candidates = s.apiCert.getCertList("All");
                // The replacement has the same name and so the same thumbprint as the remembered
                // "u1". It is the expiry that passes it over, not a failed match.
                if (c.firstExpired)
                {
                    // The listing still holds it, but it expired since.
                    candidates.front() = s.candidates.add(c.listed.front().first, c.listed.front().second, false);
                }
                s.selection.setClientCertList(candidates);
                // Nothing remembered is stored as an empty thumbprint, not as the thumbprint of a
                // certificate without a name.
                s.host.userPreferences->setClientCertThumbprint(
                    c.remembered.empty() ? "" : cert_test::thumbprintOf(c.remembered));

                s.selection.preselectClientCert();
                EXPECT_EQ(Candidates::name(s.data.getClientAuthCert()), c.chosen);
                // The comparison above copes with null, but the next line dereferences the
                // certificate, so the test has to stop here if there is none.
                ASSERT_NE(s.data.getClientAuthCert(), nullptr);
                EXPECT_EQ(s.data.getClientAuthCertificate(), s.data.getClientAuthCert()->getClientCertificate());
                EXPECT_EQ(s.host.userPreferences->getClientCertThumbprint(),
                          cert_test::thumbprintOf(c.rememberedAfter));
                EXPECT_EQ(Candidates::names(s.selection.getClientCertList()), c.order);
            });
    }
}

TEST(ClientCertSelection, PreselectionTakesTheRememberedSecondCertificateAndNoneWithoutCandidates)
{
    vqc_test::PrivateNamespace ns;
    ns.writeFile(cert_test::kProfileDir + "corp.xml", cert_test::profileXml(""));
    cert_test::withPreferences(
        ns,
        [](PreferenceMgr& preferences)
        {
            {
                // The inner block ends this Selection, with its fake stores, before the second one
                // sets up its own.
                Selection s;
                ASSERT_EQ(preferences.getParsedPreferenceFile(PreferenceScopeUser, s.host.userPreferences), 0);
                s.stores.state.listing = {FakeCertificate::valid("u1", CERT_STORE_FILE_USER),
                                          FakeCertificate::valid("u3", CERT_STORE_FILE_USER),
                                          FakeCertificate::valid("u2", CERT_STORE_NSS)};
                s.selection.setClientCertList(s.apiCert.getCertList("All"));
                s.host.userPreferences->setClientCertThumbprint(cert_test::thumbprintOf("u1"));
                // The second certificates are remembered as a list, apart from the first one. "u2"
                // is listed last, behind "u3", so taking simply the next candidate would give the
                // wrong one. Afterwards both remembered certificates lead the list, the TLS
                // certificate first: u1, u2, u3.
                s.host.userPreferences->setMultiClientCertThumbprints({cert_test::thumbprintOf("u2")});

                s.selection.preselectClientCert();
                EXPECT_EQ(Candidates::name(s.data.getClientAuthCert()), "u1");
                EXPECT_EQ(Candidates::name(s.data.getAggAuthClientCert()), "u2");
                EXPECT_EQ(Candidates::names(s.selection.getClientCertList()),
                          (std::vector<std::string>{"u1", "u2", "u3"}));
            }

            Selection empty;
            ASSERT_EQ(preferences.getParsedPreferenceFile(PreferenceScopeUser, empty.host.userPreferences), 0);
            // With no candidates preselection leaves the attempt without a certificate and does
            // not fail. Both the CertObj and its store certificate stay null.
            empty.selection.preselectClientCert();
            EXPECT_EQ(empty.data.getClientAuthCert(), nullptr);
            EXPECT_EQ(empty.data.getClientAuthCertificate(), nullptr);
        });
}

TEST(ClientCertSelection, PasswordPrompts)
{
    // The argument chooses between the password of the certificate store and that of the imported
    // file. The two prompts use different entry names, "certstorepswd" and "password", and the
    // other tests tell them apart by these names.
    const ConnectPromptInfo store = ClientCertSelection::getCertPasswordRequestPrompts(false);
    const ConnectPromptInfo import = ClientCertSelection::getCertPasswordRequestPrompts(true);
    EXPECT_EQ(store.getMessage(), "Please enter your Certificate store password.");
    EXPECT_EQ(import.getMessage(), "Please enter the password for certificate import.");
    EXPECT_EQ(store.getConnectPromptType(), ConnectPromptType_Eap);
    EXPECT_EQ(import.getConnectPromptType(), ConnectPromptType_CancelKeepsAuthentication);
    EXPECT_EQ(import.getSubmitButtonName(), "Import");
    ASSERT_NE(store.getPromptEntry("certstorepswd"), nullptr);
    ASSERT_NE(import.getPromptEntry("password"), nullptr);
    EXPECT_EQ(import.getPromptEntry("password")->getPromptType(), Prompt_Password);
    EXPECT_EQ(import.getPromptEntry("password")->getPromptLabel(), "Password");

    Selection s;
    // The request is passed as a reference to the owning pointer, so the method can change or
    // replace it. An enrollment request goes in and a store-password request is there afterwards;
    // a raw pointer taken before the call should not be used after it.
    std::unique_ptr<LocalRequest> request = std::make_unique<LocalRequest>(LocalRequest::CERT_ENROLLMENT);
    s.selection.promptForCertPassword(request);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->m_requestType, LocalRequest::CERT_STORE_PASSWORD);
    EXPECT_EQ(request->m_mark, 0);
    EXPECT_TRUE(s.data.getUserPromptDisplayed());
    ASSERT_EQ(s.host.prompts.size(), 1u);
    EXPECT_NE(s.host.prompts[0].getPromptEntry("certstorepswd"), nullptr);
}

TEST(ClientCertSelection, Pkcs12ImportOfTheGatewaysReply)
{
    struct Case
    {
        const char* name;
        long importStatus;
        bool fromManualImport;
        // The request survives only while a password is awaited, since the reply in it is needed
        // for the next try. In the other cases, success as well as final failure, the owning
        // pointer is null after the call.
        bool requestKept;
        // A bad PKCS#12 password asks for "password". A bad store password asks for
        // "certstorepswd", but only on the user's own import; on the gateway's reply the same
        // status ends the enrollment.
        const char* promptEntry; // null: no prompt
        std::vector<std::pair<std::string, MessageType>> notices;
        // Only an import of the gateway's reply starts a new connection. A certificate the user
        // imported is reported and set for the attempt, with no connection started.
        bool reconnects;
        // The return value. It is true while there is something to wait for or the import is
        // complete, so a password prompt counts as going on. A successful import still gives false
        // when the new connection cannot start.
        bool goesOn;
        // The password prompt was shown before: this is the import with its answer.
        bool answered = false;
        // The default values let most cases leave out the last two fields. A case that needs
        // connectStarts has to spell out answered too, because the fields are filled by position.
        bool connectStarts = true;
    };
    // The failure is told twice with the same text, first as information and then as an error. The
    // comparison is exact, so the order and both types count.
    const std::vector<std::pair<std::string, MessageType>> failed = {
        {"Certificate Enrollment - Certificate import has failed.", MsgType_Info},
        {"Certificate Enrollment - Certificate import has failed.", MsgType_Error}};
    const Case cases[] = {
        {"imported: connects again",
         0,
         false,
         false,
         nullptr,
         {{"Certificate successfully imported. Establishing VPN...", MsgType_Info}},
         true,
         true},
        {"imported, but the new connection cannot start",
         0,
         false,
         false,
         nullptr,
         {{"Certificate successfully imported. Establishing VPN...", MsgType_Info},
          {"Unable to establish connection with newly imported Certificate.", MsgType_Warn}},
         true,
         false,
         false,
         false},
        {"imported by the user",
         0,
         true,
         false,
         nullptr,
         {{"Certificate successfully imported.", MsgType_Info}},
         false,
         true},
        {"PKCS#12 password needed", CERTSTORE_ERROR_BAD_PKCS12_PASSWORD, false, true, "password", {}, false, true},
        {"PKCS#12 password refused after it was asked: told and asked again",
         CERTSTORE_ERROR_BAD_PKCS12_PASSWORD,
         false,
         true,
         "password",
         {{"The password for the certificate import is not correct.", MsgType_Error}},
         false,
         true,
         true},
        {"store password refused on the user's import: told and asked again",
         CERTSTORE_ERROR_BAD_PASSWORD,
         true,
         true,
         "certstorepswd",
         {{"The password for the certificate import is not correct.", MsgType_Error}},
         false,
         true,
         true},
        {"store password on the user's import",
         CERTSTORE_ERROR_BAD_PASSWORD,
         true,
         true,
         "certstorepswd",
         {},
         false,
         true},
        {"store password on the gateway's reply: fails", CERTSTORE_ERROR_BAD_PASSWORD, false, false, nullptr, failed,
         false, false},
        {"other failure: told as information, then as an error", CERTSTORE_ERROR_BAD_PARAMETER, false, false, nullptr,
         failed, false, false},
        {"other failure of the user's import: silent",
         CERTSTORE_ERROR_BAD_PARAMETER,
         true,
         false,
         nullptr,
         {},
         false,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Selection s;
        // The host is given with scheme and group, while the expected connect request is just
        // "gate.corp.example": the new connection is asked for by host name alone.
        s.data.setHost("https://gate.corp.example/group");
        s.stores.state.pkcs12Status = c.importStatus;
        s.host.connectStarts = c.connectStarts;
        auto request = std::make_unique<LocalRequest>(LocalRequest::CERT_ENROLLMENT);
        const std::string p12 = "enrolled";
        request->m_reply.assign(p12.begin(), p12.end());
        request->m_password = SecureString<std::string>(std::string("p12-secret"));
        // The mark tells a first try from an answer. 0 means that the password was already asked
        // for, so another refusal is told to the user before the prompt returns; with 1 the prompt
        // comes without an error.
        request->m_mark = c.answered ? 0 : 1;
        EXPECT_EQ(s.selection.processCertImport(request, c.fromManualImport), c.goesOn);

        // Exactly one password reaches the stores in each case. A refused import is thus not tried
        // again within the call, but waits for the user's answer.
        EXPECT_EQ(s.stores.state.pkcs12Passwords, std::vector<std::string>{"p12-secret"});
        EXPECT_EQ(s.stores.state.lastPkcs12Mask, 0x540Fu);
        EXPECT_EQ(request != nullptr, c.requestKept);
        if (c.requestKept)
        {
            // Left at 0 after a prompt, so the next call with this request is taken as the answer
            // to it. Without that a wrong password would be asked for again with no explanation.
            EXPECT_EQ(request->m_mark, 0);
        }
        ASSERT_EQ(s.host.prompts.size(), c.promptEntry != nullptr ? 1u : 0u);
        if (c.promptEntry != nullptr)
        {
            EXPECT_NE(s.host.prompts[0].getPromptEntry(c.promptEntry), nullptr);
        }
        EXPECT_EQ(s.host.notices, c.notices);
        EXPECT_EQ(s.host.connectRequests,
                  c.reconnects ? std::vector<std::string>{"gate.corp.example"} : std::vector<std::string>{});
        // The imported certificate becomes the one of the attempt as soon as the import succeeds,
        // even in the case where the new connection then cannot start. No other status sets one.
        EXPECT_EQ(s.data.getClientAuthCert() != nullptr, c.importStatus == 0);
        if (c.importStatus == 0)
        {
            // A successful import records error 0, so an earlier certificate error of the attempt
            // is not carried on.
            EXPECT_EQ(s.host.lastVpnErrors, std::vector<unsigned>{0});
        }
    }
}

// Both requests are turned down before the stores are asked, as the empty password list shows. A
// request of the wrong kind is left with its owner, unlike a failed import, which releases it. The
// manual flag makes no difference to the kind that is accepted.
TEST(ClientCertSelection, ImportWithoutARequestOrOfTheWrongKind)
{
    Selection s;
    std::unique_ptr<LocalRequest> none;
    EXPECT_FALSE(s.selection.processCertImport(none, false));
    auto password = std::make_unique<LocalRequest>(LocalRequest::CERT_STORE_PASSWORD);
    EXPECT_FALSE(s.selection.processCertImport(password, true));
    EXPECT_NE(password, nullptr);
    EXPECT_TRUE(s.stores.state.pkcs12Passwords.empty());
}

} // namespace
