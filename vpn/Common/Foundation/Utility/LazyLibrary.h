#pragma once

// A shared library that the program calls but the loader does not bring in at
// start-up: opened (RTLD_NOW, RTLD_LOCAL) the first time it is needed. A library
// that cannot be opened, or lacks a function, ends the process with the loader's
// text on standard error and status 127, as a missing library does at start-up.
namespace LazyLibrary
{
// The handle of the library soname, opened now or already loaded in the process.
void* Open(const char* soname);
// The address of function in the library soname opened as handle.
void* Resolve(void* handle, const char* soname, const char* function);
} // namespace LazyLibrary
