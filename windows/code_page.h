// Texts between UTF-16 and the system's ANSI code page, where only an exact form will do: a
// path the library opens, a name the console shows. A best fit ("\u03a9" as "O") or the code
// page's default character would name another file, or show another name.
#ifndef NOTARIX_CODE_PAGE_H
#define NOTARIX_CODE_PAGE_H

#include <string>

// The ANSI form of count UTF-16 units (-1: up to and with the terminator) into out, of size
// bytes. The bytes written (the terminator counted when it was converted), or 0 when the code
// page has no exact form for every unit or out is too small. out may be null with size 0 to
// learn the size.
int exact_ansi_form(const wchar_t *units, int count, char *out, int size);

// The UTF-16 form of a zero-terminated ANSI text; false (wide empty) when it is empty or holds
// bytes that are no valid text in the code page.
bool wide_from_ansi(const char *text, std::wstring *wide);

#endif
