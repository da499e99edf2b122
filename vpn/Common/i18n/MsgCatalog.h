#pragma once

#include <cstdint>
#include <string>

#include "Common/Foundation/Utility/CManualLock.h"

class MsgWithArg;

// The message catalogue: translates every user-visible text of the system. The
// message ids are the English texts themselves, which are also the fallback.
// Texts are looked up in the own domain "Kestrelink" (under the install
// directory's "l10n") and, when untranslated there, in the default domain
// "QorvelClientDefault" (under the UI resources' "l10n"), for one locale.
//
// Used only through static members; every operation that reads or changes
// catalogue state holds sm_bigGettextLock, which also guards the catalogue
// file reader. Any thread may translate.
class MsgCatalog
{
public:
    // Asks the local policy whether the default domain is bypassed. Returns false
    // when there is no local-policy manager; otherwise sets bypass and returns true.
    using LocalPolicyQuery = bool (*)(bool& bypass);

    MsgCatalog() = default;
    virtual ~MsgCatalog() = default;

    // The translation of id, or id itself; empty for a null or empty id.
    static void getMessage(const char* id, std::string& out);
    // The translation of singular (count 1) or plural (any other count).
    static void getMessage(const char* singular, const char* plural, unsigned int n, std::string& out);
    // The message's text (translated when translate is true) with its arguments
    // put in place of its conversions and numeric character references decoded.
    static void getMessage(MsgWithArg& message, std::string& out, bool translate);

    // Decodes numeric character references ("&#65;", "&#x42;") in place; a
    // malformed reference leaves the text as it was.
    static void translateHtmlEntities(std::string& text);

    // Puts the arguments (null: empty text) in place of the format's "%N$s"
    // conversions, N from 1 to 10, and "%" for "%%". Nothing else of the format
    // is interpreted: it is never handed to a C formatting function, so a
    // translated or received text cannot read what was not given. The result
    // holds at most 2047 bytes.
    static std::string msgFormat(const char* format, const char* a1 = nullptr, const char* a2 = nullptr,
                                 const char* a3 = nullptr, const char* a4 = nullptr, const char* a5 = nullptr,
                                 const char* a6 = nullptr, const char* a7 = nullptr, const char* a8 = nullptr,
                                 const char* a9 = nullptr, const char* a10 = nullptr);

    // First-use initialization: honours VQC_BYPASS_LOCALIZATION and the local
    // policy, then init.
    static void initMsgCatalog(const std::string& locale);
    // Binds the catalogues and sets the locale (the environment's when empty).
    static void init(const std::string& catalog, const std::string& defaultCatalog, std::string locale);
    // Binds the domains; false only when the catalogue names a character set other than "utf-8".
    static bool setCatalog(const std::string& catalog, const std::string& defaultCatalog);
    // The language code of the locale the environment selects for messages (LC_ALL,
    // then LC_MESSAGES, then LANG), such as "en-us"; code is kept, lower-cased, when
    // that locale is not installed.
    static void getLangCode(std::string& code);
    static void getLocalizationPath(std::string& out);
    static void getEmbeddedLocalizationPath(std::string& out);
    static void setLocalizationPath(const std::string& path);
    static void setCurrentLocale(const std::string& locale);
    static void* getLocalizationDataPtr();
    static void setLocalizationDataPtr(void* data);
    static std::int32_t getLocalizationDataLength();
    static void setLocalizationDataLength(std::int32_t length);
    // Forgets the current catalogue name so that the next setCatalog binds again.
    static void initCatalog();
    // Releases the loaded catalogue of the own domain.
    static void unmap();

    // Registered by the configuration subsystem, which sits above this one.
    static void setLocalPolicyQuery(LocalPolicyQuery query);

    static std::string sm_strCurrentCatalog;
    static std::string sm_strCurrentLocale;
    static std::string sm_tstrLocalizationPath;
    static bool sm_bInitialized;
    static void* sm_pLocalizationData;
    static std::int32_t sm_iLocalizationDataLength;
    static bool sm_bBypassdefaultlocalization;
    static CManualLock sm_bigGettextLock;

private:
    static LocalPolicyQuery sm_pLocalPolicyQuery;
};

// Orders language codes by length.
bool sortLangCodeByLength(const std::string& first, const std::string& second);
