/*
 * Checks the ApiUtil helpers at their edges: text cut to a fixed length, copies that replace the
 * target's contents, and client types outside the known values.
 */
#include "Common/Foundation/Utility/ApiUtil.h"

#include <string>

#include <gtest/gtest.h>

namespace
{

TEST(ApiUtilTest, FormatCutsAt127Characters)
{
    const std::string longText(200, 'a');
    EXPECT_EQ(ApiUtil::format("%s", longText.c_str()), std::string(127, 'a'));
    EXPECT_EQ(ApiUtil::format("%s-%d", "id", 42), "id-42");
    EXPECT_EQ(ApiUtil::format("%s", ""), "");
}

TEST(ApiUtilTest, CopiesReplaceTheTargetAndStopAtNul)
{
    // The explicit length 8 keeps the NUL and the text behind it in the source string, so the copy
    // has something to drop: "1" remains. The stale entry in the target shows that copying
    // replaces and does not merge.
    const std::map<std::string, std::string> from{{"b", "2"}, {"a", std::string("1\0hidden", 8)}};
    std::map<std::string, std::string> to{{"stale", "x"}};
    ApiUtil::ApiStringMapCopy(from, to);
    EXPECT_EQ(to, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));

    const std::list<std::string> items{"one", std::string("two\0tail", 8)};
    std::list<std::string> copied{"stale"};
    ApiUtil::ApiStringListCopy(items, copied);
    EXPECT_EQ(copied, (std::list<std::string>{"one", "two"}));
}

TEST(ApiUtilTest, ClientTypeTexts)
{
    const std::pair<int, const char*> cases[] = {
        {ClientType_GUI, "Client Type GUI"}, {ClientType_GUI_SBL, "Client Type SBL GUI"},
        {ClientType_CLI, "Client Type CLI"}, {ClientType_MGMT, "Client Type Management"},
        {7, "Client Type Unknown"},          {-1, "Client Type Unknown"},
    };
    for (const auto& [value, text] : cases)
    {
        // The cast lets 7 and -1 through as values without a text of their own, which must give
        // the unknown text.
        EXPECT_EQ(ApiUtil::getClientTypeStr(static_cast<ClientType>(value)), text) << value;
    }
}

} // namespace
