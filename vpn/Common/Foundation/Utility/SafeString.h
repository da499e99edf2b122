#pragma once

#include <cstdarg>
#include <cstddef>

// Bounded C-string functions. All accept null pointers without crashing.

// Characters before the first NUL, at most max; 0 for null.
size_t safe_strnlenA(const char* s, size_t max);
// Copies at most size - 1 characters and a NUL; returns the source length counted
// up to size (a result equal to size means the copy was cut); 0 for null or size 0.
size_t safe_strlcpyA(char* dst, const char* src, size_t size);
// Appends within size; returns d + s, or size when dst is null, unterminated or src is null.
size_t safe_strlcatA(char* dst, const char* src, size_t size);
// First of at most max characters of s that occurs in set; null when none.
const char* safe_strlcspnA(const char* s, const char* set, size_t max);
// printf into buf, always NUL-terminated; returns the full output's length, or
// size when an argument is null, size is 0 or formatting fails.
size_t safe_vsnprintfA(char* buf, size_t size, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
size_t safe_snprintfA(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
