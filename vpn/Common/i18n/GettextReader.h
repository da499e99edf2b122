#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The system's own reader of GNU ".mo" message catalogues. It keeps the bindings
// of text domains to directories, finds a domain's catalogue for a locale, maps
// it read-only and looks message ids up in it by binary search.
//
// The functions live in their own namespace so that they never stand in for the
// C library's functions of the same names, which other libraries of the process
// keep using for their own translations.
//
// None of these functions takes a lock: every call must come under the message
// catalogue's lock (MsgCatalog), which guards all of the reader's state.
namespace GettextReader
{

// Category index of every lookup of this system ("LC_MESSAGES").
constexpr int kCategoryMessages = 5;

// The translation of the chosen id (msgid when n is 1, msgid_plural otherwise)
// in the domain (null: the current text domain) for the locale (null: the
// locale the environment selects). The chosen id itself when there is none;
// null only when the chosen id is null. A returned translation stays valid
// until the domain is bound again or released.
const char* vqc_dcngettext(const char* domain, const char* msgid, const char* msgid_plural, unsigned long n,
                           int category, const char* locale);
const char* vqc_gettext(const char* msgid);
const char* vqc_gettextl(const char* msgid, const char* locale);
const char* vqc_dgettext(const char* domain, const char* msgid);
const char* vqc_dcgettext(const char* domain, const char* msgid, int category);
const char* vqc_ngettext(const char* msgid, const char* msgid_plural, unsigned long n);
const char* vqc_dngettext(const char* domain, const char* msgid, const char* msgid_plural, unsigned long n);

// Sets the current text domain ("messages" for an empty name, nothing for null)
// and returns it.
const char* textdomain(const char* name);
// Binds a domain to an absolute directory, so that its next lookup loads its
// catalogue again. Returns the domain, or null when refused.
const char* bindtextdomain(const char* domain, const char* directory);
// No character-set conversion exists: does nothing and returns null.
const char* bind_textdomain_codeset(const char* domain, const char* codeset);
// The character set named by the current text domain's loaded catalogue; "" when none.
const char* getCharset();
// Releases the domain's loaded catalogue; its binding stays.
void unmapdb(const char* domain);

// 0 when data holds at least 8 bytes, starts with a catalogue magic word in
// either byte order (stored into magic) and has revision 0; -1 otherwise.
int check_ver_magic(const void* data, std::size_t size, std::uint32_t* magic);

// The locale the environment selects for messages, by the C library's rule: the
// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, else "C". The
// process locale is neither read nor changed. False when the named locale is not
// installed (name then holds the name as the environment gives it).
bool environmentMessagesLocale(std::string& name);

// Lower-cases the string in place.
void tolowercase(char* text);

} // namespace GettextReader
