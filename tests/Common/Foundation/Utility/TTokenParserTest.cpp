/*
 * Checks how TTokenParser cuts a string into tokens. NextToken and RestOfStr share one read
 * position: the table test calls NextToken through readAll until it fails, then asks RestOfStr for
 * what is left. Text after the last delimiter is not a token and stays for RestOfStr.
 */
#include "Common/Foundation/Utility/TTokenParser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// Reads every token with NextToken, then the rest with RestOfStr.
std::vector<std::string> readAll(const std::string& text, const std::string& delimiters, std::string& rest,
                                 bool& haveRest)
{
    TTokenParser<char> parser(text);
    std::vector<std::string> tokens;
    std::string token;
    while (parser.NextToken(token, delimiters))
    {
        tokens.push_back(token);
    }
    // The failed NextToken that ended the loop leaves the tail unread: "a;b" gives the token "a",
    // then a failure, and "b" is still here to fetch.
    haveRest = parser.RestOfStr(rest);
    return tokens;
}

struct TokenCase
{
    std::string text;
    std::string delimiters;
    std::vector<std::string> tokens;
    bool haveRest;
    std::string rest;
};

TEST(TTokenParserTest, TokensThenRest)
{
    // In "a;;b;" the two adjacent delimiters enclose an empty token, and the last one leaves no
    // rest.
    const std::vector<TokenCase> cases = {
        {"a;b", ";", {"a"}, true, "b"},
        {"a;;b;", ";", {"a", "", "b"}, false, ""},
        {"k=v,w", "=,", {"k", "v"}, true, "w"},
        {"plain", ";", {}, true, "plain"},
        {"", ";", {}, false, ""},
        {"a;b", "", {}, true, "a;b"},
    };
    for (const TokenCase& c : cases)
    {
        SCOPED_TRACE(c.text + " / " + c.delimiters);
        std::string rest = "stale";
        bool haveRest = false;
        EXPECT_EQ(readAll(c.text, c.delimiters, rest, haveRest), c.tokens);
        EXPECT_EQ(haveRest, c.haveRest);
        EXPECT_EQ(rest, c.rest);
    }
}

TEST(TTokenParserTest, FailedReadEmptiesTheToken)
{
    TTokenParser<char> parser("abc");
    std::string token = "stale";
    EXPECT_FALSE(parser.NextToken(token, ";"));
    EXPECT_EQ(token, "");
}

TEST(TTokenParserTest, NextTokenStrSplitsAtAWholeDelimiter)
{
    // A single colon does not split, and nothing follows the final "::", so the third read fails.
    TTokenParser<char> parser("one::two:three::");
    std::string token;
    ASSERT_TRUE(parser.NextTokenStr(token, "::"));
    EXPECT_EQ(token, "one");
    ASSERT_TRUE(parser.NextTokenStr(token, "::"));
    EXPECT_EQ(token, "two:three");
    EXPECT_FALSE(parser.NextTokenStr(token, "::"));
    EXPECT_EQ(token, "");
    std::string rest;
    EXPECT_FALSE(parser.RestOfStr(rest));
}

} // namespace
