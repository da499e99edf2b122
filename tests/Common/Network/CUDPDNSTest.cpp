/*
 * Checks the DNS message class from both sides: messages are built and written to bytes, and bytes
 * are parsed and then queried for answers, names, flags and split-DNS matches. Expected bytes are
 * put together by hand or with the shared message helpers and compared exactly, so the wire layout
 * is fixed by the tests. A message has to be given a header or be parsed before it can be written,
 * and answers are extracted only after parsing. Malformed input must end in a particular status,
 * which the tests tell apart: bad parameter, too little data, or unexpected content.
 */
#include "Common/Network/CUDPDNS.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Foundation/IP/CIPAddr.h"
#include "Common/Foundation/Utility/CNetworkList.h"
#include "Common/Network/CIPNextHeader.h"
#include "DnsMessageTestData.h"
#include "LogCapture.h"
#include "StatusCodes.h"

using vqc_test::Bytes;

namespace
{

// Returns just the bytes written, so that a result can be compared as a whole; the status goes out
// through the reference and has to be checked first. The default of 512 bytes is the classic limit
// of a DNS message over UDP.
Bytes flatten(CUDPDNS& message, long& result, unsigned size = 512)
{
    Bytes buffer(size);
    unsigned written = 0;
    result = message.Flatten(buffer.data(), size, written);
    buffer.resize(written);
    return buffer;
}

// A trailing dot must make no difference: both spellings have to give the same bytes.
TEST(CUDPDNSTest, WritesAQueryOfOneQuestionWithRecursionDesired)
{
    for (const char* name : {"ab.cde.fg", "ab.cde.fg."})
    {
        CUDPDNS query(0, true);
        // The first argument sets the recursion-desired bit, the second the number of questions.
        ASSERT_EQ(query.InitHeader(1, 1, 0, 0, 0), 0);
        ASSERT_EQ(query.AddQueryRecord(28, name), 0);
        long result = -1;
        const Bytes bytes = flatten(query, result);
        ASSERT_EQ(result, 0) << name;
        // The identifier is not passed in by the test, so it is read back to build the expected
        // header.
        unsigned short id = 0;
        ASSERT_EQ(query.GetIdentifier(id), 0);
        Bytes expected = vqc_test::header(id, 0x01, 0x00, 1, 0);
        // Each label follows its length and a zero ends the name: 3 + 4 + 3 + 1 = 11 bytes. With
        // two bytes each for type 28 and class 1 the question has 15, and with the 12-byte header
        // the message has 27. GetSize adds the 8 bytes of the UDP header.
        const Bytes question = {2, 'a', 'b', 3, 'c', 'd', 'e', 2, 'f', 'g', 0, 0, 28, 0, 1};
        expected.insert(expected.end(), question.begin(), question.end());
        EXPECT_EQ(bytes, expected) << name;
        EXPECT_EQ(bytes.size(), 27u);
        EXPECT_EQ(query.GetSize(), 8u + 27u);
    }
}

TEST(CUDPDNSTest, RefusesQuestionsItCannotWrite)
{
    struct Case
    {
        unsigned type;
        std::string name;
    };
    // The last name has labels of a legal length, but 5 * 60 characters and 4 dots make 304. It is
    // refused for its total length alone.
    const Case cases[] = {
        {2, "ns.test"},                      // a type the client never asks
        {1, ""},                             // no name
        {1, "a..b"},                         // empty label
        {1, ".lead"},                        // leading dot
        {1, std::string(64, 'x') + ".test"}, // label of 64 characters
        {1, std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." +
                std::string(60, 'd') + "." + std::string(60, 'e')}, // more than 253 characters
    };
    vqc_test::LogCapture log;
    for (const Case& c : cases)
    {
        CUDPDNS query(0, true);
        EXPECT_EQ(query.AddQueryRecord(c.type, c.name), IPPACKET_ERROR_UNEXPECTED) << c.name;
        // A refused question must leave no trace, or the header's count and the questions would no
        // longer agree.
        EXPECT_EQ(query.getQueryCount(), 0u);
    }
    // Only the wrong type is logged with this text; the bad names must not add to the count.
    EXPECT_EQ(log.count("Unexpected query type 2"), 1u);
}

TEST(CUDPDNSTest, WritingNeedsAHeaderAndRoom)
{
    CUDPDNS query(0, true);
    long result = 0;
    flatten(query, result);
    EXPECT_EQ(result, IPPACKET_ERROR_NOT_INITIALIZED);
    ASSERT_EQ(query.InitHeader(1, 1, 0, 0, 0), 0);
    ASSERT_EQ(query.AddQueryRecord(1, "host.example.test"), 0);
    // 20 bytes hold the 12-byte header but not the question, which needs 19 for the name and 4 for
    // type and class.
    flatten(query, result, 20);
    EXPECT_EQ(result, IPPACKET_ERROR_INSUFFICIENT_BUFFER);
    // One byte less than a header is judged as a bad argument, before any writing is tried.
    flatten(query, result, 11);
    EXPECT_EQ(result, IPPACKET_ERROR_BAD_PARAMETER);
    unsigned short id = 0;
    EXPECT_EQ(CUDPDNS(0, false).GetIdentifier(id), IPPACKET_ERROR_NOT_INITIALIZED);
}

TEST(CUDPDNSTest, ExtractsTheAnswersOfTheAskedTypeOnly)
{
    // A CNAME before two A records, then an authority and an additional A record.
    Bytes reply = vqc_test::header(7, 0x81, 0x80, 1, 3, 1, 1);
    vqc_test::appendQuestion(reply, "www.corp.test", 1);
    Bytes target;
    vqc_test::appendName(target, "edge.corp.test");
    // The section of a record follows from its position and the header's counts 3, 1 and 1: this
    // CNAME and the next two are answers, the fourth is authority and the fifth additional.
    vqc_test::appendPointerRecord(reply, 5, 60, target);
    vqc_test::appendPointerRecord(reply, 1, 30, {192, 0, 2, 1});
    vqc_test::appendPointerRecord(reply, 1, 20, {192, 0, 2, 2});
    vqc_test::appendPointerRecord(reply, 1, 10, {198, 51, 100, 1});
    vqc_test::appendPointerRecord(reply, 1, 10, {198, 51, 100, 2});

    CUDPDNS message(0, false);
    ASSERT_EQ(message.Unflatten(reply.data(), static_cast<unsigned>(reply.size())), 0);
    // Starts with one entry; a size of 2 afterwards, not 3, shows that extracting replaces what
    // the list held.
    DnsResponseList list(1);
    unsigned char rcode = 99;
    ASSERT_EQ(message.ExtractResponse(1, list, rcode), 0);
    EXPECT_EQ(rcode, 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].address.getIPAddrStr(), "192.0.2.1");
    EXPECT_EQ(list[0].ttl, 30u);
    EXPECT_STREQ(list[1].address.getIPAddrStr(), "192.0.2.2");

    // An answer without records of the asked type is no error: the status is 0 and the two
    // addresses from before are gone.
    ASSERT_EQ(message.ExtractResponse(28, list, rcode), 0);
    EXPECT_TRUE(list.empty());
    const _DNS_QUERY* question = message.getQueryInfoByIndex(0);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(message.GetText(question->name), "www.corp.test");
    EXPECT_EQ(message.getQueryInfoByIndex(1), nullptr);
}

TEST(CUDPDNSTest, DecodesPointerNamesAndReplyCodes)
{
    Bytes reply = vqc_test::header(9, 0x81, 0x83, 1, 1);
    // The header takes 12 bytes and the labels "5", "2", "0" and "192" take 2 + 2 + 2 + 4 = 10, so
    // "in-addr" begins at offset 22, where the pointer below leads.
    vqc_test::appendQuestion(reply, "5.2.0.192.in-addr.arpa", 12);
    // The target: the label "gw" followed by a pointer to "in-addr.arpa" of the question.
    vqc_test::appendPointerRecord(reply, 12, 5, {2, 'g', 'w', 0xC0, 12 + 10});
    CUDPDNS message(0, false);
    ASSERT_EQ(message.Unflatten(reply.data(), static_cast<unsigned>(reply.size())), 0);
    DnsResponseList list;
    unsigned char rcode = 0;
    // Reply code 3 means that the name does not exist. It is handed out as data and does not make
    // the extraction fail.
    ASSERT_EQ(message.ExtractResponse(12, list, rcode), 0);
    EXPECT_EQ(rcode, 3);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "gw.in-addr.arpa");
}

TEST(CUDPDNSTest, ReadsTheFirstCharacterStringOfATxtAnswer)
{
    Bytes good = vqc_test::header(1, 0x81, 0x80, 1, 1);
    vqc_test::appendQuestion(good, "txt.test", 16);
    vqc_test::appendPointerRecord(good, 16, 5, {3, 'a', 'b', 'c'});
    Bytes bad = vqc_test::header(1, 0x81, 0x80, 1, 2);
    vqc_test::appendQuestion(bad, "txt.test", 16);
    vqc_test::appendPointerRecord(bad, 16, 5, {3, 'a', 'b', 'c'});
    // The text claims 2 characters, but 3 follow in the 4 bytes of data. The length byte and the
    // characters must fill the data exactly.
    vqc_test::appendPointerRecord(bad, 16, 5, {2, 'a', 'b', 'c'});

    DnsResponseList list;
    unsigned char rcode = 0;
    CUDPDNS fine(0, false);
    ASSERT_EQ(fine.Unflatten(good.data(), static_cast<unsigned>(good.size())), 0);
    ASSERT_EQ(fine.ExtractResponse(16, list, rcode), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "abc");

    vqc_test::LogCapture log;
    CUDPDNS broken(0, false);
    ASSERT_EQ(broken.Unflatten(bad.data(), static_cast<unsigned>(bad.size())), 0);
    EXPECT_EQ(broken.ExtractResponse(16, list, rcode), IPPACKET_ERROR_UNEXPECTED);
    // The first record was well formed, yet one bad record empties the whole list, so a caller
    // gets no partial result.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log.count("Invalid format of TXT response (data len 4, txt len 2)"), 1u);
}

TEST(CUDPDNSTest, ExtractRefusesQueriesAndUnknownTypes)
{
    // The flag byte 0x01 lacks the response bit 0x80. Parsing accepts a query that carries an
    // answer record; extracting refuses it.
    Bytes query = vqc_test::header(1, 0x01, 0x00, 1, 1);
    vqc_test::appendQuestion(query, "a.test", 1);
    vqc_test::appendPointerRecord(query, 1, 5, {192, 0, 2, 1});
    CUDPDNS message(0, false);
    ASSERT_EQ(message.Unflatten(query.data(), static_cast<unsigned>(query.size())), 0);
    DnsResponseList list;
    unsigned char rcode = 0;
    EXPECT_EQ(message.ExtractResponse(1, list, rcode), IPPACKET_ERROR_UNEXPECTED);
    EXPECT_EQ(message.ExtractResponse(5, list, rcode), IPPACKET_ERROR_UNEXPECTED);
}

TEST(CUDPDNSTest, RejectsMalformedMessagesWithoutReadingBeyondThem)
{
    const Bytes good = vqc_test::replyWithAddresses("a.test", {{192, 0, 2, 1}});
    // Offset of the first answer: 12 bytes of header, 8 for the name "a.test" with its lengths and
    // final zero, and 4 for type and class.
    const std::size_t answerAt = 12 + 8 + 4;

    struct Case
    {
        const char* what;
        Bytes message;
        long expected;
    };
    std::vector<Case> cases;
    cases.push_back({"shorter than a header", Bytes(good.begin(), good.begin() + 11), IPPACKET_ERROR_BAD_PARAMETER});
    // Starts behind the header and moves in steps of 3, so that the cuts fall into the question
    // and into the different fields of the answer.
    for (std::size_t cut = 13; cut < good.size(); cut += 3)
    {
        cases.push_back({"cut short", Bytes(good.begin(), good.begin() + static_cast<long>(cut)),
                         IPPACKET_ERROR_INSUFFICIENT_BUFFER});
    }
    Bytes selfPointer = good;
    selfPointer[answerAt] = 0xC0;
    // The answer starts at offset 24, which fits into the low byte of the pointer. A parser that
    // simply followed it would go round for ever.
    selfPointer[answerAt + 1] = static_cast<unsigned char>(answerAt);
    cases.push_back({"pointer to itself", selfPointer, IPPACKET_ERROR_UNEXPECTED});
    // The top two bits are 01 or 10 in these values: 64 and 191 are the ends of the range. Only 00
    // marks a length and 11 a pointer.
    for (unsigned char label : {64, 100, 191})
    {
        Bytes bad = good;
        bad[answerAt] = label;
        cases.push_back({"label length 64 to 191", bad, IPPACKET_ERROR_UNEXPECTED});
    }
    Bytes beyond = good;
    // The byte before already marks a pointer, so changing the low byte alone makes it lead to
    // offset 240, behind the end.
    beyond[answerAt + 1] = 0xF0;
    cases.push_back({"pointer beyond the end", beyond, IPPACKET_ERROR_INSUFFICIENT_BUFFER});
    Bytes shortAddress = vqc_test::header(1, 0x81, 0x80, 1, 1);
    vqc_test::appendQuestion(shortAddress, "a.test", 1);
    vqc_test::appendPointerRecord(shortAddress, 1, 5, {192, 0});
    cases.push_back({"A record of 2 bytes", shortAddress, IPPACKET_ERROR_INSUFFICIENT_BUFFER});
    Bytes longName = vqc_test::header(1, 0x81, 0x80, 1, 1);
    vqc_test::appendQuestion(longName, "a.test", 12);
    Bytes ptr;
    vqc_test::appendName(ptr, "target.test");
    vqc_test::appendPointerRecord(longName, 12, 5, ptr);
    // This is the low byte of the data length, just before the name. It drops from 13 to 3, so the
    // bytes of the name are all present but run past the length the record states.
    longName[longName.size() - ptr.size() - 1] = 3;
    cases.push_back({"PTR name longer than its data", longName, IPPACKET_ERROR_INSUFFICIENT_BUFFER});
    // An owner name of five labels of 60 characters.
    Bytes chained = vqc_test::header(1, 0x81, 0x80, 1, 1);
    vqc_test::appendQuestion(chained, "a.test", 1);
    std::string tooLong(60, 'x');
    for (int i = 0; i < 4; ++i)
    {
        tooLong += "." + std::string(60, 'x');
    }
    vqc_test::appendName(chained, tooLong);
    // Type A, class 1, a lifetime of 5 seconds, a length of 4 and the address. The rest of the
    // record is valid, so only the name of 304 characters can be the reason for refusal.
    const Bytes fixedPart = {0, 1, 0, 1, 0, 0, 0, 5, 0, 4, 192, 0, 2, 1};
    chained.insert(chained.end(), fixedPart.begin(), fixedPart.end());
    cases.push_back({"name longer than 255 characters", chained, IPPACKET_ERROR_UNEXPECTED});
    Bytes counts = good;
    // Byte 7 is the low half of the answer count, which now says 255 while one record is present.
    counts[7] = 0xFF;
    cases.push_back({"more answers counted than present", counts, IPPACKET_ERROR_INSUFFICIENT_BUFFER});

    for (const Case& c : cases)
    {
        CUDPDNS message(0, false);
        // A copy of exactly the message's size, so that a read beyond it is caught.
        const std::vector<unsigned char> exact(c.message);
        EXPECT_EQ(message.Unflatten(exact.data(), static_cast<unsigned>(exact.size())), c.expected)
            << c.what << " (" << exact.size() << " bytes)";
    }
}

TEST(CUDPDNSTest, StrictQuestionNamesNeedADotAfterTheFirstCharacter)
{
    // In strict mode a dot has to come at the third character or later: "ab.cd" passes, "a.b" has
    // its dot too early and "abcd" has none. The status asks for the packet to be dropped and
    // differs from those for malformed data.
    for (const auto& [name, strict, expected] :
         std::vector<std::tuple<std::string, bool, long>>{{"ab.cd", true, 0},
                                                          {"abcd", true, IPPACKET_ERROR_DROP},
                                                          {"a.b", true, IPPACKET_ERROR_DROP},
                                                          {"abcd", false, 0}})
    {
        Bytes query = vqc_test::header(1, 0x01, 0x00, 1, 0);
        vqc_test::appendQuestion(query, name, 1);
        CUDPDNS message(0, strict);
        EXPECT_EQ(message.Unflatten(query.data(), static_cast<unsigned>(query.size())), expected) << name;
    }
}

TEST(CUDPDNSTest, RewritesAParsedReplyWithUncompressedNames)
{
    const Bytes reply = vqc_test::replyWithAddresses("a.test", {{192, 0, 2, 1}, {192, 0, 2, 2}});
    CUDPDNS message(0, false);
    ASSERT_EQ(message.Unflatten(reply.data(), static_cast<unsigned>(reply.size())), 0);
    long result = -1;
    const Bytes written = flatten(message, result);
    ASSERT_EQ(result, 0);
    // The parsed reply is rebuilt by hand with its identifier 0x1234, and the name is written out
    // in full before each record instead of being pointed to.
    Bytes expected = vqc_test::header(0x1234, 0x81, 0x80, 1, 2);
    vqc_test::appendQuestion(expected, "a.test", 1);
    for (unsigned char last : {1, 2})
    {
        vqc_test::appendName(expected, "a.test");
        // The lifetime bytes 0, 0, 1, 44 are 256 + 44 = 300 seconds.
        const Bytes fixed = {0, 1, 0, 1, 0, 0, 1, 44, 0, 4, 192, 0, 2, last};
        expected.insert(expected.end(), fixed.begin(), fixed.end());
    }
    EXPECT_EQ(written, expected);
    EXPECT_EQ(message.GetSize(), 8 + expected.size());
}

TEST(CUDPDNSTest, ReverseNamesGiveTheirAddress)
{
    std::string nibbles;
    for (const char digit : std::string("00000000000000000000000000000001"))
    {
        // Each digit is put in front of the text so far, so the order is reversed as reverse names
        // need it: the result begins with "1." and ends with a dot, ready for "ip6.arpa".
        nibbles = std::string(1, digit) + "." + nibbles;
    }
    struct Case
    {
        std::string name;
        long expected;
        const char* address;
    };
    // The number of parts must be exact: 4 for IPv4 and 32 for IPv6. substr(2) removes "1." and
    // leaves 31. A null address means that only the status is checked.
    const Case cases[] = {
        {"4.3.2.1.in-addr.arpa", 0, "1.2.3.4"},
        {"4.3.2.1.IN-ADDR.ARPA", 0, "1.2.3.4"},
        {nibbles + "ip6.arpa", 0, "0:0:0:0:0:0:0:1"},
        {"3.2.1.in-addr.arpa", IPPACKET_ERROR_BAD_PARAMETER, nullptr},
        {nibbles.substr(2) + "ip6.arpa", IPPACKET_ERROR_BAD_PARAMETER, nullptr},
        {"in-addr.arpa", IPPACKET_ERROR_BAD_PARAMETER, nullptr},
        {"4.3.2.1.example.test", IPPACKET_ERROR_BAD_PARAMETER, nullptr},
    };
    // Nothing is parsed into this message; the conversion works on the name it is given.
    const CUDPDNS message(0, false);
    for (const Case& c : cases)
    {
        CIPAddr address;
        EXPECT_EQ(message.extractBinaryAddressFromPtrQuery(c.name.c_str(), c.name.size(), address), c.expected)
            << c.name;
        if (c.address != nullptr)
        {
            long rc = 0;
            EXPECT_TRUE(address == CIPAddr(rc, c.address)) << c.name << " gave " << address.getIPAddrStr();
        }
    }
}

// Takes the question count from the list, so header and content agree. The first flag byte is up
// to the caller, which lets the tests make queries, updates and responses from the same questions.
Bytes questionMessage(unsigned char flags1, const std::vector<std::pair<std::string, std::uint16_t>>& questions)
{
    Bytes out = vqc_test::header(1, flags1, 0, static_cast<std::uint16_t>(questions.size()), 0);
    for (const auto& [name, type] : questions)
    {
        vqc_test::appendQuestion(out, name, type);
    }
    return out;
}

TEST(CUDPDNSTest, SplitDnsMatchesDomainsAndReverseNamesOfTheNetworks)
{
    const std::vector<std::string> domains = {"CORP.test", ".lead.test"};
    CNetworkList ipv4;
    ASSERT_EQ(ipv4.AddNetwork("192.0.2.0", "255.255.255.0"), 0);
    const CNetworkList ipv6;
    struct Case
    {
        unsigned char flags1;
        std::string name;
        std::uint16_t type;
        bool expected;
    };
    const Case cases[] = {
        {0x01, "mail.corp.test", 1, true},
        {0x01, "corp.test", 28, true},
        {0x01, "mailcorp.test", 1, false},
        {0x01, "x.lead.test", 1, false}, // a domain with a leading dot matches only itself
        {0x01, "9.2.0.192.in-addr.arpa", 12, true},
        {0x01, "9.2.0.198.in-addr.arpa", 12, false},
        {0x01, "mail.corp.test", 99, false},
        {0x29, "mail.corp.test", 1, true},  // an update
        {0x81, "mail.corp.test", 1, false}, // a response
        {0x11, "mail.corp.test", 1, false}, // opcode 2
    };
    for (const Case& c : cases)
    {
        const Bytes bytes = questionMessage(c.flags1, {{c.name, c.type}});
        CUDPDNS message(0, false);
        ASSERT_EQ(message.Unflatten(bytes.data(), static_cast<unsigned>(bytes.size())), 0) << c.name;
        EXPECT_EQ(message.IsSplitDnsMatch(domains, ipv4, ipv6), c.expected) << c.name << " type " << c.type;
    }
}

TEST(CUDPDNSTest, SelectTypeQueriesAskOneFamilyOnly)
{
    vqc_test::LogCapture log;
    // Parses the bytes anew for each question, so no state passes from one case to the next.
    const auto test = [](const Bytes& bytes, bool ipv6)
    {
        CUDPDNS message(0, false);
        EXPECT_EQ(message.Unflatten(bytes.data(), static_cast<unsigned>(bytes.size())), 0);
        return message.IsSelectTypeQuery(ipv6);
    };
    EXPECT_TRUE(test(questionMessage(0x01, {{"a.test", 28}, {"b.test", 28}}), true));
    // One type throughout, but of the other family: the answer is no, without a log entry. Only a
    // real mixture, as in the second case below, is logged.
    EXPECT_FALSE(test(questionMessage(0x01, {{"a.test", 28}}), false));
    EXPECT_EQ(log.count("mixed type"), 0u);
    EXPECT_FALSE(test(questionMessage(0x01, {{"a.test", 28}, {"b.test", 1}}), true));
    EXPECT_EQ(log.count("DNS request contains query records of mixed type; # of records = 2"), 1u);
    EXPECT_FALSE(test(questionMessage(0x81, {{"a.test", 28}}), true));
}

TEST(CUDPDNSTest, HeaderFlagsReadAndWrittenAsWireBytes)
{
    CUDPDNS message(0, false);
    // Before a header is set, the message does not count as a query.
    EXPECT_FALSE(message.IsQuery());
    ASSERT_EQ(message.InitHeader(1, 0, 0, 0, 0), 0);
    EXPECT_TRUE(message.isStandardQuery());
    message.SetQueryResponseFlag(false);
    // The reply code has four bits, so only the 5 of 0x35 may be stored. If the 3 got through, it
    // would change the flags that share the byte, and 0x05 would not come out below.
    message.SetResponseCode(0x35);
    EXPECT_FALSE(message.IsQuery());
    long result = 0;
    const Bytes bytes = flatten(message, result);
    ASSERT_EQ(result, 0);
    // 0x80 is the response flag and 0x01 is recursion desired from InitHeader, which must survive
    // the change of the other flag.
    EXPECT_EQ(bytes[2], 0x81);
    EXPECT_EQ(bytes[3], 0x05);
}

TEST(CUDPDNSTest, DatagramsToPort53CarryDnsMessages)
{
    // The source port is 0x3039 = 12345 and the destination port is 53. Length and checksum are
    // left at 0, so parsing must go by the size of the buffer.
    Bytes datagram = {0x30, 0x39, 0x00, 53, 0, 0, 0, 0};
    const Bytes query = questionMessage(0x01, {{"a.test", 1}});
    datagram.insert(datagram.end(), query.begin(), query.end());
    // The 8 bytes of the UDP header alone are no request; a single byte of content is enough for
    // this quick test, which does not parse the message.
    EXPECT_FALSE(CUDP::IsDnsRequestPacket(datagram.data(), 8));
    EXPECT_TRUE(CUDP::IsDnsRequestPacket(datagram.data(), 9));

    std::unique_ptr<CIPNextHeader> header;
    unsigned offset = 0;
    // Protocol 6 is TCP, which is passed through. The offset is not reset before the UDP call
    // below.
    EXPECT_EQ(CIPNextHeader::InstantiateNextHeader(6, datagram.data(), static_cast<unsigned>(datagram.size()), offset,
                                                   header),
              IPPACKET_ERROR_PASSTHRU);
    ASSERT_EQ(CIPNextHeader::InstantiateNextHeader(17, datagram.data(), static_cast<unsigned>(datagram.size()), offset,
                                                   header),
              0);
    ASSERT_TRUE(header && header->IsUDP());
    // The cast is not checked at run time. It relies on the destination port 53, for which a
    // CUDPDNS is created.
    auto* message = static_cast<CUDPDNS*>(header.get());
    EXPECT_EQ(message->GetSrcPort(), 12345);
    EXPECT_TRUE(message->isStandardQuery());
    EXPECT_EQ(offset, datagram.size());

    // Written back, the length field counts the UDP header and the message.
    Bytes out(datagram.size());
    unsigned written = 0;
    ASSERT_EQ(message->Format(out.data(), static_cast<unsigned>(out.size()), written), 0);
    EXPECT_EQ(written, datagram.size());
    // 8 bytes of UDP header, 12 of DNS header and 12 of question make 32. That fits into the low
    // byte of the length field, which was 0 in the input.
    EXPECT_EQ(out[5], datagram.size());

    // The same bytes for another port are passed through, and the caller's pointer must stay
    // empty.
    datagram[3] = 54;
    offset = 0;
    header.reset();
    EXPECT_EQ(CUDP::InstantiateUDP(datagram.data(), static_cast<unsigned>(datagram.size()), offset, header),
              IPPACKET_ERROR_PASSTHRU);
    EXPECT_FALSE(header);
}

} // namespace
