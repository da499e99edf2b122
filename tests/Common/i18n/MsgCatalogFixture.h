#pragma once

#include <string>

#include <gtest/gtest.h>

#include "Common/Foundation/Utility/CManualLock.h"
#include "Common/i18n/GettextReader.h"
#include "Common/i18n/MsgCatalog.h"
#include "L10nFixtures.h"

// The message catalogue bound for locale "de" to a temporary tree holding the
// own domain's catalogue (host byte order) and the default domain's
// (big-endian), both under "<tree>/l10n".
class MsgCatalogFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tree.install("l10n/de", "Kestrelink", l10n_test::fixtureBytes("Kestrelink-de"));
        m_tree.install("l10n/de", "QorvelClientDefault", l10n_test::fixtureBytes("QorvelClientDefault-de-be"));
        CAutoLock lock(MsgCatalog::sm_bigGettextLock);
        MsgCatalog::setLocalizationPath(m_tree.root() + "/");
        MsgCatalog::initCatalog();
        MsgCatalog::init("Kestrelink", "", "de");
        GettextReader::bindtextdomain("QorvelClientDefault", (m_tree.root() + "/l10n").c_str());
    }

    void TearDown() override
    {
        MsgCatalog::setLocalizationPath("");
        MsgCatalog::sm_bBypassdefaultlocalization = false;
    }

    static std::string translated(const char* id)
    {
        std::string out = "stale";
        MsgCatalog::getMessage(id, out);
        return out;
    }

    l10n_test::CatalogTree m_tree;
};
