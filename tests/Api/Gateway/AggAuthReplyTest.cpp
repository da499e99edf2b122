// The gateway's replies: classification, the parts kept for later documents, the
// reader's questions and the flat element list of the prompt builder.

#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Api/Gateway/AggAuth.h"
#include "Api/Gateway/xml/XmlAggAuthMgr.h"
#include "Api/Gateway/xml/XmlIfcMgr.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// One row of the reply table: the text handed to processXML, the status it must return and a log
// line that must then appear exactly once. An empty logLine means that the log is not looked at,
// not that nothing may be logged.
struct StatusCase
{
    const char* name;
    const char* reply;
    long status;
    const char* logLine;
};

// Holds no state of its own. Each row builds a fresh AggAuth and reader in the test body, so no
// row can see what an earlier reply left behind.
class ReplyStatus : public testing::TestWithParam<StatusCase>
{
};

TEST_P(ReplyStatus, ClassifiesTheReply)
{
    const StatusCase& c = GetParam();
    // In place before the reply is processed, so that lines written during the call are counted.
    vqc_test::LogCapture log;
    AggAuth aggAuth;
    XmlAggAuthMgr reader;

    EXPECT_EQ(aggAuth.processXML(c.reply, reader, true), c.status);
    // The first character is read without a null check, so a row without a log line must give ""
    // and not a null pointer.
    if (c.logLine[0] != '\0')
    {
        // Exactly one: a message logged twice for the same reply fails as well.
        EXPECT_EQ(log.count(c.logLine), 1u);
    }
}

// The rows follow a reply through its checks: there must be text, it must parse, the root must be
// config-auth, the type must be present and not empty, and the type must be a known one. OtherRoot
// carries type="complete", so only its root can be the reason for the refusal. CapitalType shows
// that types are compared with their case. The lambda turns each row's name into part of the test
// name, so names must be unique and made of characters that gtest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplyStatus,
    testing::Values(
        StatusCase{"Hello", R"(<config-auth client="vpn" type="hello"/>)", 0, ""},
        StatusCase{"AuthPending", R"(<config-auth client="vpn" type="auth-pending"/>)", 0, ""},
        StatusCase{"Empty", "", AGGAUTH_ERROR_NOTHING_TO_PARSE, ""},
        StatusCase{"Unparsable", "<config-auth type=\"complete\">", AGGAUTH_ERROR_FAILED_TO_PARSE_XML,
                   "Unable to process response from Gateway."},
        StatusCase{"NotXmlAtAll", "Service unavailable", AGGAUTH_ERROR_FAILED_TO_PARSE_XML, ""},
        StatusCase{"OtherRoot", R"(<html type="complete"/>)", AGGAUTH_ERROR_UNKNOWN_XML_DOCUMENT,
                   "Received unknown xml document format"},
        StatusCase{"NoType", R"(<config-auth client="vpn"/>)", AGGAUTH_ERROR_UNKNOWN_XML_DOCUMENT, ""},
        StatusCase{"EmptyType", R"(<config-auth type=""/>)", AGGAUTH_ERROR_UNKNOWN_XML_DOCUMENT, ""},
        StatusCase{"CapitalType", R"(<config-auth type="Complete"/>)", AGGAUTH_ERROR_UNSUPPORTED_AGGR_AUTH_MSG_TYPE,
                   "Received xml document of unsupported type: Complete"},
        StatusCase{"UnknownType", R"(<config-auth type="bye"/>)", AGGAUTH_ERROR_UNSUPPORTED_AGGR_AUTH_MSG_TYPE, ""}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// A document without a root element does not parse, and the reader then answers
// every question with its empty value.
TEST(AggAuthReply, RootlessDocumentIsUnparsable)
{
    AggAuth aggAuth;
    XmlAggAuthMgr reader;
    EXPECT_EQ(aggAuth.processXML("<?xml version=\"1.0\"?>", reader, true), AGGAUTH_ERROR_FAILED_TO_PARSE_XML);
    // The failed parse leaves no tree, so each question below has to cope with a missing root.
    EXPECT_EQ(reader.getRootElement(), nullptr);
    EXPECT_EQ(reader.getDocType(), "");
    EXPECT_EQ(reader.getAuthPart(), nullptr);
    EXPECT_FALSE(reader.isCertRequired());
    EXPECT_TRUE(reader.getMultiCertHashAlgorithm().empty());
}

// Shared by the two tests that follow, which differ only in the last argument of processXML. It
// holds two custom attributes that the post-tunnel list names (perapp and
// dynamic-split-include-domains) and one that it does not (DeferredUpdateAllowed). A change here
// also changes the exact configuration text expected below.
const char kComplete[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<config-auth client="vpn" type="complete" aggregate-auth-version="2">
  <session-id>S-77</session-id>
  <session-token>T-77</session-token>
  <auth id="success"><message>Welcome</message></auth>
  <config client="vpn" type="private">
    <vpn-base-config><server-cert-hash>AB12</server-cert-hash></vpn-base-config>
    <opaque is-for="vpn-client">
      <custom-attr>
        <perapp>blob</perapp>
        <dynamic-split-include-domains>a.example</dynamic-split-include-domains>
        <DeferredUpdateAllowed>true</DeferredUpdateAllowed>
      </custom-attr>
    </opaque>
  </config>
  <package-offer><pkgversion>5.2.0.1</pkgversion></package-offer>
</config-auth>)";

// With true as the last argument, the two post-tunnel attributes disappear from the kept
// configuration while DeferredUpdateAllowed stays, and the session values and the offered version
// are taken from the same reply.
TEST(AggAuthReply, CompleteKeepsSessionVersionAndConfigWithoutPostTunnelAttributes)
{
    AggAuth aggAuth;
    XmlAggAuthMgr reader;

    // Asserted, not just expected, because the checks below say nothing useful about a reply that
    // was refused.
    ASSERT_EQ(aggAuth.processXML(kComplete, reader, true), 0);

    EXPECT_EQ(aggAuth.getSessionToken(), "T-77");
    EXPECT_EQ(aggAuth.getSessionId(), "S-77");
    EXPECT_EQ(aggAuth.getAvailableVersion(), "5.2.0.1");
    // The configuration is written out again from the tree, not cut from the reply: a line feed
    // stands before each start tag, end tags follow their content directly, and the indentation of
    // the reply is gone. The raw string therefore has to begin with a line break and must not be
    // indented.
    EXPECT_EQ(aggAuth.getConfigStr(), R"(
<config client="vpn" type="private">
<vpn-base-config>
<server-cert-hash>AB12</server-cert-hash></vpn-base-config>
<opaque is-for="vpn-client">
<custom-attr>
<DeferredUpdateAllowed>true</DeferredUpdateAllowed></custom-attr></opaque></config>)");
    // Stops the test on a null pointer, since the next line dereferences it.
    ASSERT_NE(aggAuth.getCustomPart(), nullptr);
    EXPECT_EQ(aggAuth.getCustomPart()->getElementName(), "custom-attr");
    // The reader's tree lost them too.
    EXPECT_EQ(reader.getCustomPart()->findChildElement("perapp", "", ""), nullptr);
    // Both answers come from attributes of the root element: type and aggregate-auth-version.
    EXPECT_EQ(reader.getDocType(), "complete");
    EXPECT_EQ(reader.getAggAuthVersion(), "2");
}

// The counterpart of the test above: the same document with false as the last argument keeps
// perapp, so it is that argument, not the document, that decides about the removal.
TEST(AggAuthReply, WithoutStrippingTheConfigKeepsEveryCustomAttribute)
{
    AggAuth aggAuth;
    XmlAggAuthMgr reader;
    ASSERT_EQ(aggAuth.processXML(kComplete, reader, false), 0);
    EXPECT_THAT(aggAuth.getConfigStr(), HasSubstr("<perapp>blob</perapp>"));
}

// Two replies go through one AggAuth. It takes session values only from direct children of the
// root, so the token inside "wrap" replaces nothing, while the reader's own getSessionToken also
// looks further down and finds it.
TEST(AggAuthReply, NestedSessionTokenIsNotTheSessionButTheReaderFindsIt)
{
    AggAuth aggAuth;
    XmlAggAuthMgr first;
    ASSERT_EQ(aggAuth.processXML(R"(<config-auth type="complete"><session-token>OLD</session-token>
        <session-id>ID</session-id></config-auth>)",
                                 first, true),
              0);
    // A new reader for the second reply, so that its answers can come only from that document. The
    // AggAuth is kept on purpose, because its memory of the first reply is what is tested.
    XmlAggAuthMgr reader;

    ASSERT_EQ(aggAuth.processXML(R"(<config-auth type="complete"><wrap><session-token>NEW</session-token></wrap>
        </config-auth>)",
                                 reader, true),
              0);

    // A reply without a session token or id of its own leaves the earlier ones in force; it does
    // not clear them.
    EXPECT_EQ(aggAuth.getSessionToken(), "OLD");
    EXPECT_EQ(aggAuth.getSessionId(), "ID");
    EXPECT_EQ(reader.getSessionToken(), "NEW");
    // Neither reply offered a package, so the version is still empty.
    EXPECT_EQ(aggAuth.getAvailableVersion(), "");
}

// The first reply brings an opaque part for "sg", the second one for "client". The second is
// accepted with status 0 but does not replace the part that goes back to the gateway.
TEST(AggAuthReply, OpaqueForAnotherPartyKeepsTheEarlierOne)
{
    AggAuth aggAuth;
    XmlAggAuthMgr first;
    ASSERT_EQ(aggAuth.processXML(R"(<config-auth type="auth-request"><opaque is-for="sg"><v>1</v></opaque>
        <auth id="main"/></config-auth>)",
                                 first, true),
              0);
    XmlAggAuthMgr second;
    ASSERT_EQ(aggAuth.processXML(R"(<config-auth type="auth-request"><opaque is-for="client"><v>2</v></opaque>
        </config-auth>)",
                                 second, true),
              0);

    std::string reply;
    // The credentials are empty and the last argument is null: the opaque part in the result can
    // therefore only come from what the AggAuth has kept.
    aggAuth.CreateAuthReplyXML({}, reply, nullptr);
    // The kept part is written with its is-for attribute and its child, in the same layout as the
    // configuration text: a line feed before the start tag of v, none before the end tags.
    EXPECT_THAT(reply, HasSubstr("<opaque is-for=\"sg\">\n<v>1</v></opaque>"));
    // No auth part in the second reply: the first one's stays and decides the check.
    EXPECT_EQ(aggAuth.verifyCredentials({{"new_password", "a"}}), 0);
}

// One document that answers many questions at once, with decoys in it: a hash algorithm one level
// too deep, an empty token and a custom-attr below an extra element.
TEST(AggAuthReply, ReaderQuestions)
{
    // Starts at a value other than success, so the 0 checked below must have been set by the
    // constructor.
    long status = -1;
    const XmlAggAuthMgr reader(status, R"(<config-auth type="auth-request">
        <client-cert-request/>
        <multiple-client-cert-request cert-store="user">
          <hash-algorithm>sha256</hash-algorithm>
          <inner><hash-algorithm>md5</hash-algorithm></inner>
          <hash-algorithm>sha512</hash-algorithm>
        </multiple-client-cert-request>
        <error id="1">bad</error>
        <auth id="main"><scep>enabled</scep><enrollnow/><csport>443</csport>
          <zen-probe-token></zen-probe-token></auth>
        <opaque is-for="sg"><x><custom-attr><a>1</a></custom-attr></x></opaque>
      </config-auth>)",
                               false);

    ASSERT_EQ(status, 0);
    EXPECT_TRUE(reader.isCertRequired());
    EXPECT_TRUE(reader.isMultiCertAuthRequired());
    EXPECT_EQ(reader.getMultiCertStore(), "user");
    // Only direct children of the request count, in document order. The md5 entry lies inside
    // "inner" and is left out, which gives sha256 and sha512.
    EXPECT_THAT(reader.getMultiCertHashAlgorithm(), ElementsAre("sha256", "sha512"));
    EXPECT_TRUE(reader.isCriticalErrorReceived());
    EXPECT_TRUE(reader.isSCEPEnabled());
    // The enrollnow element is empty, so its presence alone gives the answer. The empty
    // zen-probe-token below is the opposite case.
    EXPECT_TRUE(reader.isEnrollNowEnabled());
    EXPECT_FALSE(reader.isNoPkgPresent());
    EXPECT_EQ(reader.getCSPort(), "443");
    // The element is there but has no text, and that counts as not required.
    EXPECT_FALSE(reader.isZenprobeRequired());
    // The custom part is found although it lies inside "x" and not directly below the opaque
    // element.
    ASSERT_NE(reader.getCustomPart(), nullptr);
    EXPECT_EQ(reader.getCustomPart()->getDescendantValue("a"), "1");
    // A part that the reply does not have is given as a null pointer, so callers must check before
    // using it.
    EXPECT_EQ(reader.getConfigPart(), nullptr);
}

// A reply that defines entities or points at outside resources is parsed without
// expanding or fetching anything.
TEST(AggAuthReply, EntitiesAreNotExpandedAndNothingIsFetched)
{
    // The path goes into a file URL, which needs an absolute one.
    const std::string secret = std::filesystem::absolute("aggauth_entity_target.txt").string();
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file has its content before the reply is parsed.
    std::ofstream(secret) << "file-content";
    // Two kinds of entity are defined. "file" points at the file just written, and "b" refers ten
    // times to "a", which has ten letters, so a full expansion would give a session id of 100
    // letters.
    const std::string reply = "<?xml version=\"1.0\"?>\n<!DOCTYPE config-auth [\n<!ENTITY file SYSTEM \"file://" +
                              secret +
                              "\">\n<!ENTITY a \"aaaaaaaaaa\">\n<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n"
                              "<config-auth type=\"complete\"><session-token>&file;</session-token>"
                              "<session-id>&b;</session-id></config-auth>";
    AggAuth aggAuth;
    XmlAggAuthMgr reader;

    const long status = aggAuth.processXML(reply, reader, true);

    // Checks what must not be there, not an exact text, because a parser may either refuse such a
    // document or accept it with the references left unexpanded. Both statuses are allowed below.
    EXPECT_THAT(aggAuth.getSessionToken(), Not(HasSubstr("file-content")));
    EXPECT_THAT(aggAuth.getSessionId(), Not(HasSubstr("aaaaaaaaaa")));
    EXPECT_TRUE(status == 0 || status == AGGAUTH_ERROR_FAILED_TO_PARSE_XML) << status;
    // The checks above are expectations, not assertions, so a failed one still lets the test reach
    // this line and remove the file.
    std::filesystem::remove(secret);
}

// Each flat element as "name=value attribute:value ...".
std::vector<std::string> flatTexts(const XmlIfcMgr& collector)
{
    // The texts keep the order of the collector's list, so that comparing them also checks the
    // order of the elements.
    std::vector<std::string> seen;
    for (const auto& element : collector.getElementList())
    {
        std::string text = element.getElementName() + "=" + element.getElementValue();
        // A new list for each element, because getAttributeList hands back its result through the
        // argument.
        std::list<std::string> names;
        element.getElementAttributes()->getAttributeList(names);
        for (const std::string& name : names)
        {
            text += " " + name + ":" + element.getElementAttributes()->getAttributeValue(name);
        }
        seen.push_back(text);
    }
    return seen;
}

// A parent comes before its children, and the children follow in document order. Nothing in the
// list tells the depth: the two inputs simply follow "form". The attributes of auth are expected
// as b before id although the document writes id first, and the white space between the elements
// does not become a value.
TEST(AggAuthReply, AuthPartBecomesAFlatListInPreOrder)
{
    AggAuth aggAuth;
    XmlAggAuthMgr reader;
    ASSERT_EQ(aggAuth.processXML(R"(<config-auth type="auth-request"><auth id="main" b="2">
        <message>Enter</message><form><input name="username" type="text"/><input name="password" type="password"/>
        </form></auth></config-auth>)",
                                 reader, true),
              0);
    XmlIfcMgr collector;

    ElemToFlatList(*reader.getAuthPart(), collector);

    EXPECT_THAT(flatTexts(collector),
                ElementsAre("auth= b:2 id:main", "message=Enter", "form=", "input= name:username type:text",
                            "input= name:password type:password"));
}

TEST(AggAuthReply, MovedAuthPartGivesTheSameFlatListAndLeavesNothingBelowIt)
{
    // A long text changes hands, a short one is copied: both arrive whole.
    const std::string longText(5000, 'm');
    const std::string reply = R"(<config-auth type="auth-request"><auth id="main"><message>)" + longText +
                              R"(</message><form><select name="group_list"><option value="v">Short</option>)"
                              R"(</select></form></auth></config-auth>)";
    // The same reply is processed twice, with separate objects, because moving takes the tree
    // apart and would leave nothing to copy from afterwards.
    AggAuth copyingAuth;
    AggAuth movingAuth;
    XmlAggAuthMgr copied;
    XmlAggAuthMgr moved;
    ASSERT_EQ(copyingAuth.processXML(reply, copied, true), 0);
    ASSERT_EQ(movingAuth.processXML(reply, moved, true), 0);
    XmlIfcMgr fromCopy;
    XmlIfcMgr fromMove;

    ElemToFlatList(*copied.getAuthPart(), fromCopy);
    MoveElemToFlatList(*moved.getAuthPart(), fromMove);

    // Compared with the copied list first and then with the literal one, so that a mistake common
    // to both ways is noticed too.
    EXPECT_EQ(flatTexts(fromMove), flatTexts(fromCopy));
    EXPECT_THAT(flatTexts(fromMove), ElementsAre("auth= id:main", "message=" + longText,
                                                 "form=", "select= name:group_list", "option=Short value:v"));
    // After the move, the auth element itself still exists and keeps its attributes, but its
    // children are gone. Whatever else is needed from below it must be read before
    // MoveElemToFlatList is called.
    EXPECT_EQ(moved.getAuthPart()->getElementValue(), "");
    EXPECT_EQ(moved.getAuthPart()->getAttribute("id"), "main");
    EXPECT_TRUE(moved.getAuthPart()->getChildElements().empty());
    // Copying, in contrast, leaves its source whole, down to the long text.
    EXPECT_EQ(copied.getAuthPart()->getDescendantValue("message"), longText);
}

// Here the collector is fed by the parser directly, without a tree in between. The text of an
// element is taken while that element is the current one; after an end tag no element is current,
// not even the parent.
TEST(XmlIfcMgrTest, ParsedReplyKeepsOwnTextsAndDropsStrayText)
{
    vqc_test::LogCapture log;
    XmlIfcMgr collector;
    // The parser is given the collector's address, so the collector is declared first and outlives
    // it.
    XmlParser parser(&collector, false);

    ASSERT_EQ(parser.parseXml("<a x='1'>\n  <b>t</b>\n  tail</a>"), 0);

    ASSERT_EQ(collector.getElementCount(), 2u);
    const XmlElement& a = collector.getElementList().front();
    const XmlElement& b = collector.getElementList().back();
    EXPECT_EQ(a.getElementName(), "a");
    // Only the text before the start of b belongs to a, and it is kept with its white space. The
    // text that follows the end of b does not return to a.
    EXPECT_EQ(a.getElementValue(), "\n  ");
    EXPECT_EQ(a.getElementAttributes()->getAttributeValue("x"), "1");
    EXPECT_EQ(b.getElementName(), "b");
    EXPECT_EQ(b.getElementValue(), "t");
    // The indentation after </b> is dropped silently, the "tail" text with a line.
    EXPECT_EQ(log.count("Called when no element is set"), 1u);
}

// A reply parsed straight into the list keeps at most kMaxXmlKeptElements
// elements; one with more is refused and its parse fails.
TEST(XmlIfcMgrTest, KeepsNoMoreThanTheElementLimit)
{
    // Set up before parsing, as the refusal is noticed by its log line as well as by the status.
    vqc_test::LogCapture log;
    std::string document = "<r>";
    // With the root this makes one element more than the limit, the smallest document that has to
    // be refused.
    for (std::size_t i = 0; i < kMaxXmlKeptElements; ++i)
    {
        document += "<a/>";
    }
    document += "</r>";
    XmlIfcMgr collector;

    EXPECT_EQ(XmlParser(&collector, true).parseXml(document), GLOBAL_ERROR_UNEXPECTED);

    // What was collected before the refusal stays in the list: the root and all but the last of
    // its children. A caller must therefore go by the status of the parse, not by whether the list
    // is empty.
    EXPECT_EQ(collector.getElementCount(), kMaxXmlKeptElements);
    // The number is spelled out in the text, so this line has to change together with
    // kMaxXmlKeptElements.
    EXPECT_EQ(log.count("Reply of more than 50000 elements refused"), 1u);
}

// The text of one element may arrive in several pieces. They are put together in order, with
// nothing between them: "one " and "two" give "one two", whose blank comes from the first piece.
TEST(XmlIfcMgrTest, ValuesOfOneElementAreJoined)
{
    XmlIfcMgr collector;
    collector.addElement("a");
    collector.setElementValue("one ");
    collector.setElementValue("two");
    collector.addAttribute("k", "v");
    collector.endElement("a");
    // The element has ended, so there is nothing this attribute could belong to. The call has to
    // get through without one, and the value checked below must be unaffected.
    collector.addAttribute(" ", "\t");

    EXPECT_EQ(collector.getElementList().front().getElementValue(), "one two");
}

} // namespace
