// The program's one console printer. Every text goes to standard output as bytes in the ANSI
// code page, on a stream switched to binary, so the "\r\n" our texts carry reach a console, a
// pipe or a file unchanged (a text-mode stream would turn them into "\r\r\n").
#ifndef NOTARIX_WIN_CONSOLE_H
#define NOTARIX_WIN_CONSOLE_H

#include <string>

// Switches standard output to binary. Call once before the first print.
void console_init();

// printf-style; the text is written whole, however long. Nothing while silenced.
void console_print(const char *format, ...) __attribute__((format(gnu_printf, 1, 2)));

// While on, console_print writes nothing: a --json run's standard output holds JSON Lines only.
void console_silence(bool on);
// Writes text as it is, silenced or not (a JSON line).
void console_write_raw(const std::string &text);

// A wide text in the ANSI code page, as the console shows it (characters without an ANSI form
// become the code page's default character). Null gives "".
std::string ansi_text(const wchar_t *text);

// A name as the console (or the log) may show it: in the ANSI code page, with every control
// character escaped ("\n", "\r", "\t", "\x1b", also DEL and the C1 controls) and every
// character the code page has no exact form for escaped as "\u03a9" ("\U0001f600" beyond the
// basic plane), so that no name can start a line of its own or hide part of itself. Null gives "".
std::string console_text(const wchar_t *text);

// The same for a text in the ANSI code page (the job's paths); bytes that are no valid text in
// it are escaped as "\xff".
std::string console_text(const char *text);

#endif
