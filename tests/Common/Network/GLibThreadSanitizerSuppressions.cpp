// The thread sanitizer's suppressions for the tests that run GLib's D-Bus code.
// GLib is not built with the sanitizer: its locks (futexes of its own) are
// invisible to it, so the memory GLib hands between its threads (slices, messages,
// variants) looks unsynchronised when GLib's own calls of memset, memcpy or free
// touch it. Reports that arise inside GLib are dropped; those of our code stay.

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgobject-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n";
}
#endif
