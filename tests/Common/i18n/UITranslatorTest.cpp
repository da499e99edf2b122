/*
 * Checks that UITranslator's ids come back in German through the catalogues the shared fixture
 * binds, and in English where there is no translation.
 */
#include "Common/i18n/UITranslator.h"

#include <string>

#include <gtest/gtest.h>

#include "MsgCatalogFixture.h"

namespace
{

using UITranslatorTest = MsgCatalogFixture;

TEST_F(UITranslatorTest, TranslatesThroughTheCatalogue)
{
    // Both ids hold "None", so one catalogue entry translates both.
    EXPECT_EQ(UITranslator::Translate(UITranslator::None), "Keine");
    EXPECT_EQ(UITranslator::Translate(UITranslator::SessionDisconnectNone), "Keine");
    EXPECT_EQ(UITranslator::Translate(UITranslator::Connect), "Verbinden");
    EXPECT_EQ(UITranslator::Translate(UITranslator::NotAvailable), "Not Available");
    // The translated text ends in a space, so the version number is appended directly.
    EXPECT_EQ(UITranslator::Translate(UITranslator::ClientNameVersion) + "5.1", "Varek Qorvel Client Version 5.1");
    // This id is a single space, not an empty string.
    EXPECT_EQ(UITranslator::Translate(UITranslator::MrxNoState), " ");

    UITranslator translator;
    EXPECT_EQ(translator.translate(UITranslator::Connect), "Verbinden");
}

} // namespace
