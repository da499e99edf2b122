/* Loads the shared objects named on its command line, binding every symbol at
 * once, and exits: what a program's libraries cost before any work of its own.
 *
 *     load_only LIBRARY...
 *
 * Compiled by the bench scripts at bench time; not part of the build. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (dlopen(argv[i], RTLD_NOW | RTLD_GLOBAL) == NULL)
        {
            fprintf(stderr, "load_only: %s\n", dlerror());
            return 1;
        }
    }
    return 0;
}
