/*
 * Converts between UTF-16 and the ANSI code page that GetACP reports, and reports success only
 * when the conversion is exact, so a lossy form is never handed back as a match.
 */
#include "code_page.h"

#include <windows.h>

int exact_ansi_form(const wchar_t *units, int count, char *out, int size) {
    UINT code_page = GetACP();
    // UTF-8 and UTF-7 take no best-fit flag and report no default character: an invalid unit
    // fails the conversion instead.
    bool unicode_page = code_page == CP_UTF8 || code_page == CP_UTF7;
    DWORD flags = unicode_page ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    int bytes = WideCharToMultiByte(code_page, flags, units, count, out, size, nullptr,
                                    unicode_page ? nullptr : &used_default);
    // A failed conversion gives 0 bytes, and a default character that was used counts as failure
    // too.
    return bytes > 0 && !used_default ? bytes : 0;
}

bool wide_from_ansi(const char *text, std::wstring *wide) {
    wide->clear();
    if (text == nullptr || *text == '\0') {
        return false;
    }
    // chars counts the terminator; MB_ERR_INVALID_CHARS makes bytes that are invalid in the code
    // page give 0.
    int chars = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (chars <= 1) {
        return false;
    }
    wide->assign(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, &(*wide)[0], chars);
    // Drops the terminator that the second call wrote into the last slot.
    wide->resize(static_cast<size_t>(chars) - 1);
    return true;
}
