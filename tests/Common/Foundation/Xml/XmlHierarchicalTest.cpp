/*
 * Checks the element tree that XmlHierarchicalMgr builds, together with the element and attribute
 * classes below it. A tree is filled by the constructor, which parses a file or a string and
 * reports through its first argument, by an XmlParser that has the manager as its consumer, or by
 * calling the event methods directly. Several tests compare the text from dump, since it shows
 * names, values, attributes and child order at once.
 */
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Foundation/Xml/XmlElement.h"
#include "Common/Foundation/Xml/XmlHierarchicalMgr.h"
#include "Common/Foundation/Xml/XmlParser.h"
#include "LogCapture.h"
#include "StatusCodes.h"

namespace
{

using ::testing::ElementsAre;

class XmlTreeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_result, 0); }

    // Must stay declared before m_tree. Members are initialised in declaration order, and the
    // constructor of m_tree stores its result here; the other way round, the -1 would overwrite
    // that result.
    long m_result = -1;
    XmlHierarchicalMgr m_tree{m_result, "fixtures/tree.xml", false, false};
};

TEST_F(XmlTreeTest, SearchesEachLevelWholeBeforeGoingDeeper)
{
    EXPECT_EQ(m_tree.getDescendantValue("q"), "shallow");
    const XmlHierarchicalElement* found = m_tree.getDescendant("a", "k", "2");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getElementValue(), "found");
    EXPECT_EQ(m_tree.getDescendant("a", "k", "3"), nullptr);
    // An empty attribute name switches the attribute check off, so the value "ignored" plays no
    // part and the first "a" is taken.
    ASSERT_NE(m_tree.getDescendant("a", "", "ignored"), nullptr);
    EXPECT_EQ(m_tree.getDescendant("a", "", "ignored")->getElementValue(), "plain");
}

TEST_F(XmlTreeTest, LooksBelowTheRootOnly)
{
    EXPECT_EQ(m_tree.getChild("root", "", ""), nullptr);
    EXPECT_EQ(m_tree.getDescendant("root", "", ""), nullptr);
    // This element exists, as the search test finds it with getDescendant, but it is no direct
    // child of the root, and getChild looks no deeper.
    EXPECT_EQ(m_tree.getChild("a", "k", "2"), nullptr);
    EXPECT_NE(m_tree.getChild("b", "", ""), nullptr);
    EXPECT_EQ(m_tree.getDescendantValue("absent"), "");
}

TEST_F(XmlTreeTest, TrimsEachTextChunk)
{
    EXPECT_EQ(m_tree.getDescendantValue("v"), "x");
}

TEST_F(XmlTreeTest, CopiesCompareEqualUntilChanged)
{
    XmlHierarchicalMgr copy;
    EXPECT_NE(copy, m_tree);
    copy = m_tree;
    EXPECT_EQ(copy, m_tree);
    // Changing the copy must leave the source alone. If the two shared their elements, both would
    // change and still compare equal.
    copy.getDescendant("a", "k", "2")->addNVPair("extra", "1");
    EXPECT_NE(copy, m_tree);

    copy = m_tree;
    EXPECT_EQ(copy, m_tree);
    copy.getDescendant("q", "", "")->resetElementValue("other");
    EXPECT_NE(copy, m_tree);

    XmlHierarchicalMgr empty;
    // Assigning an empty tree has to drop the elements held before, and dump then replaces "stale"
    // with an empty text.
    copy = empty;
    EXPECT_EQ(copy, empty);
    std::string listing = "stale";
    copy.dump(listing);
    EXPECT_EQ(listing, "");
}

TEST(XmlHierarchicalMgrTest, DumpListsNameValueAttributesThenChildren)
{
    long result = -1;
    XmlHierarchicalMgr tree(result, "<r k=\"1\">v<c/></r>", false, true);
    ASSERT_EQ(result, 0);
    std::string listing;
    tree.dump(listing);
    // Each element starts with a line break, then "name : value" and one tabbed line for each
    // attribute. Children follow their parent in the same form without indentation.
    EXPECT_EQ(listing, "\nr : v\n\t- k : 1\n\nc : \n");
}

TEST(XmlHierarchicalMgrTest, FailedParseKeepsWhatWasBuilt)
{
    long result = -1;
    // Neither "b" nor the root is closed, so the parse fails at the end of the text, after both
    // values have been stored.
    XmlHierarchicalMgr tree(result, "<r><a>1</a><b>2", false, true);
    EXPECT_EQ(result, GLOBAL_ERROR_UNEXPECTED);
    EXPECT_EQ(tree.getDescendantValue("a"), "1");
    EXPECT_EQ(tree.getDescendantValue("b"), "2");
}

TEST(XmlHierarchicalMgrTest, SecondDocumentReplacesTheFirstTree)
{
    XmlHierarchicalMgr tree;
    XmlParser parser(&tree, true);
    ASSERT_EQ(parser.parseXml("<r><a>1</a></r>", false), 0);
    // The same manager takes the second document. Were the first tree kept, "a" would still be
    // found.
    ASSERT_EQ(parser.parseXml("<r><b>2</b></r>", false), 0);
    EXPECT_EQ(tree.getDescendant("a", "", ""), nullptr);
    EXPECT_EQ(tree.getDescendantValue("b"), "2");
}

TEST(XmlHierarchicalMgrTest, EventsWithoutAnOpenElementAreDropped)
{
    XmlHierarchicalMgr tree;
    tree.setElementValue("stray");
    tree.addAttribute("k", "v");
    tree.addElement("r");
    tree.endElement("r");
    // The root is already closed, so this call has nothing to close, and the text after it must
    // not land in "r".
    tree.endElement("r");
    tree.setElementValue("after");
    std::string listing;
    tree.dump(listing);
    EXPECT_EQ(listing, "\nr : \n");
}

// A root and its children, elements in all.
std::string flatDocument(std::size_t elements)
{
    std::string document = "<r>";
    // Starts at 1 because the root counts as an element: flatDocument(3) gives "<r><a/><a/></r>".
    for (std::size_t i = 1; i < elements; ++i)
    {
        document += "<a/>";
    }
    return document + "</r>";
}

// A tree keeps at most kMaxXmlKeptElements elements: a document with more is
// refused at the first one over, and its parse fails.
TEST(XmlHierarchicalMgrTest, KeepsNoMoreThanTheElementLimit)
{
    long result = -1;
    XmlHierarchicalMgr full(result, flatDocument(kMaxXmlKeptElements), false, true);
    EXPECT_EQ(result, 0);
    ASSERT_NE(full.getRootElement(), nullptr);
    // The root uses one place of the limit, so one child fewer than the limit fits.
    EXPECT_EQ(full.getRootElement()->getChildElements().size(), kMaxXmlKeptElements - 1);

    vqc_test::LogCapture log;
    // Far more elements than allowed, yet the log line below is expected once: the parse stops at
    // the first refusal instead of refusing each further element.
    XmlHierarchicalMgr over(result, flatDocument(4 * kMaxXmlKeptElements), false, true);
    EXPECT_EQ(result, GLOBAL_ERROR_UNEXPECTED);
    ASSERT_NE(over.getRootElement(), nullptr);
    EXPECT_EQ(over.getRootElement()->getChildElements().size(), kMaxXmlKeptElements - 1);
    EXPECT_EQ(log.count("XML document of more than 50000 elements refused"), 1u);
}

TEST(XmlHierarchicalElementTest, ClearKeepsNameAndAttributes)
{
    XmlHierarchicalElement element("e");
    element.addNVPair("k", "1");
    element.setElementValue("a");
    element.setElementValue("b");
    element.addChildElement(std::make_unique<XmlHierarchicalElement>("c"));
    // A null child is accepted and leaves no trace in the listing after Clear.
    element.addChildElement(nullptr);
    element.Clear();
    std::string listing;
    element.dump(listing);
    EXPECT_EQ(listing, "\ne : \n\t- k : 1\n");
}

TEST(XmlHierarchicalElementTest, DeletesNamedChildrenKeepingTheOrderOfTheRest)
{
    XmlHierarchicalElement element("e");
    for (const char* name : {"a", "b", "c", "b", "d"})
    {
        element.addChildElement(std::make_unique<XmlHierarchicalElement>(name));
    }
    // Both elements named "b" go, not just the first.
    element.deleteChildElements({"b", "d"});
    std::string listing;
    element.dump(listing);
    EXPECT_EQ(listing, "\ne : \n\na : \n\nc : \n");

    XmlHierarchicalElement withOtherChildren("e");
    withOtherChildren.addChildElement(std::make_unique<XmlHierarchicalElement>("c"));
    withOtherChildren.addChildElement(std::make_unique<XmlHierarchicalElement>("a"));
    // The names are the same but in another order, "a", "c" against "c", "a", and that counts as
    // unequal.
    EXPECT_FALSE(element.areChildElementsEqual(withOtherChildren));
    element.deleteChildElements();
    withOtherChildren.deleteChildElements();
    EXPECT_TRUE(element.areChildElementsEqual(withOtherChildren));
}

TEST(XmlHierarchicalElementTest, CopyGivesEveryAttributeTheOverrideFlag)
{
    XmlHierarchicalElement element("e");
    element.addNVPair("k", "1");
    element.addChildElement(std::make_unique<XmlHierarchicalElement>("c"));
    const XmlHierarchicalElement copy(element);
    EXPECT_EQ(copy, element);
    std::list<std::pair<std::string, std::string>> attributes{{"first", "0"}};
    // The attributes are appended, so the entry already in the list stays in front.
    copy.getAttributesList(attributes);
    EXPECT_THAT(attributes, ElementsAre(std::pair<std::string, std::string>("first", "0"),
                                        std::pair<std::string, std::string>("k", "1")));
}

TEST(NVAttributesTest, ListsInNameOrderAndKeepsTheFirstFlag)
{
    NVAttributes attributes;
    attributes.addNVPair("b", "2", false);
    attributes.addNVPair("a", "1");
    // The second "b" replaces the value but not the flag, which stays false. The value ends at its
    // first NUL, so eight characters go in and "3" is kept.
    attributes.addNVPair("b", std::string("3\0hidden", 8), true);
    std::list<std::string> names{"existing"};
    attributes.getAttributeList(names);
    EXPECT_THAT(names, ElementsAre("existing", "a", "b"));
    EXPECT_EQ(attributes.getAttributeValue("b"), "3");
    // The flag is true when addNVPair gets none, as for "a", and a name that is absent reads as
    // false.
    EXPECT_FALSE(attributes.userOverrideAllowed("b"));
    EXPECT_TRUE(attributes.userOverrideAllowed("a"));
    EXPECT_FALSE(attributes.userOverrideAllowed("absent"));
    EXPECT_EQ(attributes.getAttributeValue("absent"), "");
    EXPECT_EQ(attributes.numAttributes(), 2u);

    NVAttributes sameValuesOtherFlag;
    sameValuesOtherFlag.addNVPair("a", "1");
    sameValuesOtherFlag.addNVPair("b", "3");
    // Both hold a=1 and b=3; only the flag of "b" differs, and equality takes it into account.
    EXPECT_NE(attributes, sameValuesOtherFlag);
    NVAttributes copy;
    copy = attributes;
    EXPECT_EQ(copy, attributes);
    copy.clear();
    EXPECT_EQ(copy.numAttributes(), 0u);
    EXPECT_FALSE(copy.hasAttribute("a"));
}

TEST(XmlElementTest, HoldsNameTextAndAttributes)
{
    XmlElement element("e");
    element.setElementValue("a");
    // Appending adds to the text as it stands, with no separator: "a" and "b" give "ab".
    element.appendElementValue("b");
    element.addNVPair("k", "v");
    EXPECT_EQ(element.getElementName(), "e");
    EXPECT_EQ(element.getElementValue(), "ab");
    EXPECT_TRUE(element.getElementAttributes()->userOverrideAllowed("k"));
}

} // namespace
