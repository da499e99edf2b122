/*
 * Turns message ids into translated text and, for messages with arguments, fills those in and
 * decodes numeric character references. The first lookup triggers initialization, which reads the
 * environment and the local policy, binds one or two text domains and settles the locale; later
 * lookups go straight to the reader. Formatting runs in a fixed order: conversions are made
 * uniform, numbered, replaced by arguments, and then references are decoded. The catalogue name,
 * locale, path and flags are static and shared by all threads under one lock, which nested calls
 * take again on the same thread.
 */
#include "Common/i18n/MsgCatalog.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "Common/Foundation/Logging/LogMacros.h"
#include "Common/Foundation/Utility/EnvVar.h"
#include "Common/Foundation/Utility/SecureString.h"
#include "Common/Foundation/Utility/WipedBuffer.h"
#include "Common/i18n/GettextReader.h"
#include "Common/i18n/MsgWithArg.h"

namespace
{

const char kOwnDomain[] = "Kestrelink";
const char kDefaultDomain[] = "QorvelClientDefault";
const char kLocalizationDirectory[] = "l10n";
// The answer to this id is thrown away; looking it up serves only to make the reader load the
// catalogue.
const char kProbeId[] = "DummyMessageToForceMessageCatSetup";
const char kSupportedCharset[] = "utf-8";
constexpr std::size_t kFormatBufferSize = 2048;
// Must agree with the ten parameters of msgFormat and with the ten elements getMessage hands to it
// one by one.
constexpr std::size_t kFormatArguments = 10;

// The install directory and its UI resources directory, each ending in "/".
const char kInstallPath[] = "/opt/varek/qorvelclient/";
const char kUIResourcesPath[] = "/opt/varek/qorvelclient/resources/";

// The value must be exactly "true"; "1" or "TRUE" leaves localization on.
bool localizationBypassed()
{
    return EnvVar::Get("VQC_BYPASS_LOCALIZATION") == "true";
}

// Appends text to the buffer, cut so that at least one byte stays for the NUL.
void appendBounded(std::array<char, kFormatBufferSize>& buffer, std::size_t& used, const char* text, std::size_t length)
{
    // Callers keep used at or below 2047, so this subtraction cannot wrap. With used at 2040 the
    // room is 7, and a ten-byte text loses its last three bytes.
    const std::size_t room = buffer.size() - 1 - used;
    const std::size_t copied = length < room ? length : room;
    std::memcpy(buffer.data() + used, text, copied);
    used += copied;
}

// Rewrites every conversion into a string conversion: the first character after
// '%' that is not part of "$0123456789" (or the text's last character) becomes 's'.
void rewriteConversions(std::string& text)
{
    // Arguments are all strings and msgFormat knows only string conversions, so "%d files" must
    // become "%s files" and "%2$d" must become "%2$s". The length never changes, since one
    // character replaces another.
    const std::size_t length = text.length();
    std::size_t position = 0;
    while (true)
    {
        const std::size_t percent = text.find('%', position);
        // A '%' that ends the text has no character after it to rewrite and stays as it is.
        if (percent == std::string::npos || percent + 1 >= length)
        {
            return;
        }
        std::size_t conversion = percent + 1;
        // Stopping at the last character keeps the write below inside the text even when digits
        // run to its end.
        while (conversion < length - 1 && std::strchr("$0123456789", text[conversion]) != nullptr)
        {
            ++conversion;
        }
        text[conversion] = 's';
        position = conversion + 1;
    }
}

// Numbers each plain "%s" in order of appearance: "%1$s", "%2$s" ...
void numberConversions(std::string& text)
{
    unsigned number = 1;
    // Once the number is inserted, "%1$s" no longer matches "%s", so searching again from the same
    // position moves on to the next one. "%s: %s" becomes "%1$s: %2$s", while a conversion that a
    // translator already numbered is passed over and takes no number.
    for (std::size_t position = text.find("%s"); position != std::string::npos; position = text.find("%s", position))
    {
        text.insert(position + 1, std::to_string(number++) + "$");
    }
}

} // namespace

// Empty means that no catalogue has been set, or that initCatalog has asked for a new binding.
std::string MsgCatalog::sm_strCurrentCatalog;
std::string MsgCatalog::sm_strCurrentLocale;
// Empty selects the install directory. A value must end in "/", because the "l10n" directory name
// is appended to it directly.
std::string MsgCatalog::sm_tstrLocalizationPath;
bool MsgCatalog::sm_bInitialized = false;
void* MsgCatalog::sm_pLocalizationData = nullptr;
std::int32_t MsgCatalog::sm_iLocalizationDataLength = 0;
bool MsgCatalog::sm_bBypassdefaultlocalization = false;
// Has to be a lock that its holder can take again: a first getMessage holds it through
// initMsgCatalog, init, setCatalog and getLocalizationPath, each of which locks it too.
CManualLock MsgCatalog::sm_bigGettextLock;
MsgCatalog::LocalPolicyQuery MsgCatalog::sm_pLocalPolicyQuery = nullptr;

void MsgCatalog::getMessage(const char* id, std::string& out)
{
    // With the same text as singular and plural and a count of 1, the id itself is what comes back
    // when no translation exists.
    getMessage(id, id, 1, out);
}

void MsgCatalog::getMessage(const char* singular, const char* plural, unsigned int n, std::string& out)
{
    CAutoLock lock(sm_bigGettextLock);
    out.clear();
    if (singular == nullptr || plural == nullptr)
    {
        VQC_LOG_DEBUG('E', "Error getting the translated message. NULL pointer.");
        return;
    }
    // In a GNU catalogue the empty id names the header entry, so looking it up could give
    // catalogue metadata instead of a message.
    if (*singular == '\0' || *plural == '\0')
    {
        return;
    }
    if (!sm_bInitialized)
    {
        initMsgCatalog("");
        sm_bInitialized = true;
    }
    const char* result = GettextReader::vqc_dcngettext(nullptr, singular, plural, n, GettextReader::kCategoryMessages,
                                                       sm_strCurrentLocale.c_str());
    // For a single id, getting the id's own text back means the own domain gave nothing different,
    // so the default domain is tried. If that has nothing either, the id is the final answer.
    if (!sm_bBypassdefaultlocalization && std::strcmp(result, singular) == 0)
    {
        result = GettextReader::vqc_dcngettext(kDefaultDomain, singular, plural, n, GettextReader::kCategoryMessages,
                                               sm_strCurrentLocale.c_str());
    }
    // Copied while the lock is still held, because the reader's pointer is valid only until its
    // domain is bound again or released.
    out = result;
}

void MsgCatalog::getMessage(MsgWithArg& message, std::string& out, bool translate)
{
    out.clear();
    if (message.isMessageEmpty())
    {
        return;
    }
    if (translate)
    {
        getMessage(message.getMessage(), out);
    }
    else
    {
        out = message.getMessage();
    }
    // Without arguments the text skips formatting entirely, so a plain "100%" or "%s" in it stays
    // as written.
    if (message.m_arguments.empty())
    {
        translateHtmlEntities(out);
        return;
    }
    rewriteConversions(out);
    numberConversions(out);
    // Slots without an argument stay null and come out as empty text; arguments after the tenth
    // are not used. The pointers borrow from message, which outlives the call.
    std::array<const char*, kFormatArguments> arguments{};
    for (std::size_t i = 0; i < arguments.size() && i < message.m_arguments.size(); ++i)
    {
        arguments[i] = message.m_arguments[i].c_str();
    }
    // The result is built in separate storage before out is replaced, so out can serve as the
    // format.
    out = msgFormat(out.c_str(), arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5],
                    arguments[6], arguments[7], arguments[8], arguments[9]);
    // Decoding comes after formatting, so references inside the arguments are decoded as well.
    translateHtmlEntities(out);
}

void MsgCatalog::translateHtmlEntities(std::string& text)
{
    if (text.find("&#") == std::string::npos)
    {
        // Nothing to translate: the text ends at its first NUL, without a copy.
        text.resize(std::strlen(text.c_str()));
        return;
    }
    // One pass over a copy, bytes moved down as references shrink: "read" is where
    // the unread text starts, "written" where the decoded text ends. A byte that a
    // reference gives may start a new reference with the text after it (as the
    // "&" of "&#38;#65;") or end the "&#" of one (as the "#" of "&&#35;65;"): the
    // decoded "&" or "&#" then goes back before the unread text, to be read again.
    SecureString<std::string> copy(text);
    std::string& work = copy;
    std::size_t written = 0;
    std::size_t read = 0;
    for (std::size_t start = work.find("&#"); start != std::string::npos; start = work.find("&#", read))
    {
        const std::size_t end = work.find(';', start + 2);
        if (end == std::string::npos)
        {
            // An unterminated reference is no error: it is kept as text with the rest, and the
            // references already decoded before it still count.
            break;
        }
        std::size_t digits = start + 2;
        int base = 10;
        if (std::tolower(static_cast<unsigned char>(work[digits])) == 'x')
        {
            ++digits;
            base = 16;
        }
        char* stop = nullptr;
        const long value = std::strtol(work.c_str() + digits, &stop, base);
        // The number must run right up to the ';'. For "&#65;&#6x;" the second reference fails,
        // and since only the copy was changed, the caller's text keeps the first one undecoded
        // too.
        if (stop != work.c_str() + end)
        {
            return;
        }
        std::memmove(work.data() + written, work.data() + read, start - read);
        written += start - read;
        work[written++] = static_cast<char>(value & 0xFF);
        read = end + 1;
        std::size_t back = 0;
        // For "&#38;#65;" the '&' is written at index 0 and read is 5, where '#' stands. Going
        // back one puts '&' at index 4, so the next search finds "&#65;" there and gives "A".
        if (read < work.size() && work[read] == '#' && work[written - 1] == '&')
        {
            back = 1;
        }
        else if (written >= 2 && work[written - 1] == '#' && work[written - 2] == '&')
        {
            back = 2;
        }
        // A reference spans at least four bytes and gives one: the unread text has room.
        written -= back;
        read -= back;
        std::memmove(work.data() + read, work.data() + written, back);
    }
    std::memmove(work.data() + written, work.data() + read, work.size() - read);
    written += work.size() - read;
    // Wipe the bytes the text gave up.
    SecureWipe(work.data() + written, work.size() - written);
    work.resize(written);
    // Assigning from the C string ends the text at its first NUL, as the branch without references
    // does; a decoded "&#0;" therefore cuts off what follows it.
    text.assign(work.c_str());
}

std::string MsgCatalog::msgFormat(const char* format, const char* a1, const char* a2, const char* a3, const char* a4,
                                  const char* a5, const char* a6, const char* a7, const char* a8, const char* a9,
                                  const char* a10)
{
    if (format == nullptr)
    {
        return {};
    }
    const std::array<const char*, kFormatArguments> arguments = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    std::array<char, kFormatBufferSize> buffer{};
    std::size_t used = 0;
    // Works through the format once and never scans an inserted argument, so "%1$s" inside an
    // argument stays literal. For example, "%2$s-%1$s" with "a" and "b" gives "b-a".
    for (const char* cursor = format; *cursor != '\0' && used < buffer.size() - 1;)
    {
        if (cursor[0] == '%' && cursor[1] == '%')
        {
            appendBounded(buffer, used, "%", 1);
            cursor += 2;
            continue;
        }
        // Requiring a first digit from 1 to 9 keeps number at 1 or more, so number - 1 is a valid
        // index below.
        if (cursor[0] == '%' && cursor[1] >= '1' && cursor[1] <= '9')
        {
            const char* digits = cursor + 1;
            std::size_t number = 0;
            const char* end = digits;
            // At most four digits are read, which bounds number at 9999. A longer one such as
            // "%12345$s" then lacks its '$' at this point and is copied as ordinary text.
            for (; *end >= '0' && *end <= '9' && end - digits < 4; ++end)
            {
                number = number * 10 + static_cast<std::size_t>(*end - '0');
            }
            if (end[0] == '$' && end[1] == 's')
            {
                // Conversions beyond the tenth have no argument and come out empty.
                const char* argument = number <= arguments.size() ? arguments[number - 1] : nullptr;
                if (argument != nullptr)
                {
                    appendBounded(buffer, used, argument, std::strlen(argument));
                }
                cursor = end + 2;
                continue;
            }
        }
        appendBounded(buffer, used, cursor, 1);
        ++cursor;
    }
    std::string result(buffer.data(), used);
    // The expanded arguments would otherwise remain on the stack. Bytes past used were never
    // written, so wiping this much is enough.
    SecureWipe(buffer.data(), used);
    return result;
}

void MsgCatalog::initMsgCatalog(const std::string& locale)
{
    CAutoLock lock(sm_bigGettextLock);
    if (localizationBypassed())
    {
        VQC_LOG_DEBUG('I', "Bypassing localization.");
        // Counts as initialized although no domain is bound and the locale is untouched; otherwise
        // every message would come back here.
        sm_bInitialized = true;
        return;
    }
    bool bypass = false;
    // The query runs with the lock held and, on first use, before sm_bInitialized is set, so it
    // must not ask for a message itself: that would lead back here. When it is absent or returns
    // false, the bypass flag keeps its value and both domains are bound.
    if (sm_pLocalPolicyQuery == nullptr || !sm_pLocalPolicyQuery(bypass))
    {
        VQC_LOG_DEBUG('E', "Failed to get a XmlLocalKLPolMgr instance");
    }
    else
    {
        sm_bBypassdefaultlocalization = bypass;
        VQC_LOG_DEBUG('I', "Bypass Default Localization is set to %s", bypass ? "true" : "false");
        if (bypass)
        {
            // The empty default name makes setCatalog leave that domain unbound, matching the flag
            // that makes getMessage skip its second lookup.
            init(kOwnDomain, "", locale);
            return;
        }
    }
    init(kOwnDomain, kDefaultDomain, locale);
}

void MsgCatalog::init(const std::string& catalog, const std::string& defaultCatalog, std::string locale)
{
    CAutoLock lock(sm_bigGettextLock);
    if (locale.empty())
    {
        getLangCode(locale);
    }
    // Set whatever setCatalog returns: a failure is logged, the locale is still stored, and later
    // messages do not start initialization again.
    sm_bInitialized = true;
    if (!setCatalog(catalog, defaultCatalog))
    {
        VQC_LOG_DEBUG('E', "Error setting the translation catalog %s.", catalog.c_str());
    }
    sm_strCurrentLocale = locale;
    VQC_LOG_DEBUG('I', "initialized catalog: %s with locale: %s", sm_strCurrentCatalog.c_str(),
                  sm_strCurrentLocale.c_str());
}

bool MsgCatalog::setCatalog(const std::string& catalog, const std::string& defaultCatalog)
{
    CAutoLock lock(sm_bigGettextLock);
    // The same name returns at once, binding neither domain, so a changed localization path has no
    // effect until initCatalog clears the name and a catalogue is set again.
    if (catalog == sm_strCurrentCatalog)
    {
        return true;
    }
    sm_strCurrentCatalog = catalog;
    // The process locale is left alone: the reader reads the environment's locale
    // itself, so number formatting elsewhere in the process does not change.
    std::string path;
    getLocalizationPath(path);
    GettextReader::bindtextdomain(catalog.c_str(), path.c_str());
    // Must come before getCharset, which reports on the current text domain, and before lookups
    // that pass no domain.
    GettextReader::textdomain(catalog.c_str());
    if (!defaultCatalog.empty())
    {
        getEmbeddedLocalizationPath(path);
        GettextReader::bindtextdomain(defaultCatalog.c_str(), path.c_str());
    }
    std::string charset = GettextReader::getCharset();
    // Binding alone loads nothing, so an empty name may just mean that no lookup has happened yet.
    // The probe forces one; if the name is still empty, there is no character set to object to and
    // the ids can serve as the texts.
    if (charset.empty())
    {
        GettextReader::vqc_gettext(kProbeId);
        charset = GettextReader::getCharset();
        if (charset.empty())
        {
            return true;
        }
    }
    if (charset == kSupportedCharset)
    {
        VQC_LOG_DEBUG('I', "The character set is utf-8.");
        return true;
    }
    VQC_LOG_DEBUG('E', "The specified character set <%s> is unsupported.", charset.c_str());
    return false;
}

void MsgCatalog::getLangCode(std::string& code)
{
    // The messages category alone, as the C library chooses it: a composite name of
    // all categories would name no catalogue.
    std::string name;
    if (GettextReader::environmentMessagesLocale(name))
    {
        code = name;
    }
    else
    {
        VQC_LOG_DEBUG('E', "The locale %s that the environment names is not installed", name.c_str());
    }
    // "en_US.UTF-8" becomes "en_us.utf-8", is cut at the dot to "en_us" and ends as "en-us". A
    // name without a dot, such as "C", is only lower-cased.
    GettextReader::tolowercase(code.data());
    const std::size_t dot = code.find('.');
    if (dot != std::string::npos)
    {
        code.erase(dot);
        std::replace(code.begin(), code.end(), '_', '-');
    }
}

void MsgCatalog::getLocalizationPath(std::string& out)
{
    CAutoLock lock(sm_bigGettextLock);
    out = sm_tstrLocalizationPath.empty() ? kInstallPath : sm_tstrLocalizationPath;
    out += kLocalizationDirectory;
}

void MsgCatalog::getEmbeddedLocalizationPath(std::string& out)
{
    // Reads constants alone, so it needs no lock.
    out = kUIResourcesPath;
    out += kLocalizationDirectory;
}

void MsgCatalog::setLocalizationPath(const std::string& path)
{
    CAutoLock lock(sm_bigGettextLock);
    // Only stored here; the reader sees it when setCatalog next binds the own domain.
    sm_tstrLocalizationPath = path;
}

void MsgCatalog::setCurrentLocale(const std::string& locale)
{
    CAutoLock lock(sm_bigGettextLock);
    // Applies from the next lookup without binding anything. Initialization through init stores a
    // locale as well, so a value set before the first message is replaced then.
    sm_strCurrentLocale = locale;
}

void* MsgCatalog::getLocalizationDataPtr()
{
    CAutoLock lock(sm_bigGettextLock);
    return sm_pLocalizationData;
}

void MsgCatalog::setLocalizationDataPtr(void* data)
{
    CAutoLock lock(sm_bigGettextLock);
    // Only the pointer is stored: nothing is copied, and a previous block is not released.
    sm_pLocalizationData = data;
}

std::int32_t MsgCatalog::getLocalizationDataLength()
{
    CAutoLock lock(sm_bigGettextLock);
    return sm_iLocalizationDataLength;
}

void MsgCatalog::setLocalizationDataLength(std::int32_t length)
{
    CAutoLock lock(sm_bigGettextLock);
    sm_iLocalizationDataLength = length;
}

void MsgCatalog::initCatalog()
{
    CAutoLock lock(sm_bigGettextLock);
    // Leaves sm_bInitialized alone, so getMessage will not bind again by itself; a call to init,
    // initMsgCatalog or setCatalog has to follow.
    sm_strCurrentCatalog.clear();
}

void MsgCatalog::unmap()
{
    CAutoLock lock(sm_bigGettextLock);
    // The default domain's catalogue stays loaded. Texts already handed out are copies and remain
    // valid.
    GettextReader::unmapdb(kOwnDomain);
}

void MsgCatalog::setLocalPolicyQuery(LocalPolicyQuery query)
{
    CAutoLock lock(sm_bigGettextLock);
    // Consulted only by initMsgCatalog, so it should be registered before the first message; a
    // later change waits for the next explicit initialization. Null counts as having no policy
    // manager.
    sm_pLocalPolicyQuery = query;
}

bool sortLangCodeByLength(const std::string& first, const std::string& second)
{
    // The strict comparison makes it usable as a std::sort predicate; codes of equal length count
    // as equivalent, so their relative order is then unspecified.
    return first.length() < second.length();
}
