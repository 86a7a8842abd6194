#pragma once
// printff: the library's log output. Mode switches choose between the
// standard output, an append-mode log file and a silent debug sink; texts are
// formatted by the library's own formatter (at most 255 characters).

#include "FormString.h"

#include <cstdarg>
#include <cstdio>

// Mode switches: 16-bit, 0 = off, anything else = on.
extern short printff_mode_con;   // printff writes through the console and file path (on)
extern short printff_mode_dbg;   // printff goes to the debug sink instead (off)
extern short printff_disabled;   // console, file and debug paths do nothing (off)
extern short printff_mode_file;  // the console path appends to the log file (off)
extern short printff_mode_close; // the log file is closed after every text (off)
extern short report_debug_only;  // kept for the exported interface; unused (off)

// The open log file; none until the first text in file mode.
extern FILE* printff_file;

// Name of the log file; on POSIX one file name in the current directory,
// backslashes included.
extern const char* const kPrintffLogName;

// The console and file path.
void printffp_con(const char* format, va_list args);
// The debug sink: formats and drops the text (unless disabled).
void printffp_dbg(const char* format, va_list args);

void printff_args(const char* format, const FormArg* args, int count);
void printff_con_args(const char* format, const FormArg* args, int count);
void printff_dbg_args(const char* format, const FormArg* args, int count);

template <class... A> void printff(const char* format, const A&... args) {
    const FormArg list[] = {FormArg(args)..., FormArg(nullptr)};
    printff_args(format, list, static_cast<int>(sizeof...(A)));
}

template <class... A> void printff_con(const char* format, const A&... args) {
    const FormArg list[] = {FormArg(args)..., FormArg(nullptr)};
    printff_con_args(format, list, static_cast<int>(sizeof...(A)));
}

template <class... A> void printff_dbg(const char* format, const A&... args) {
    const FormArg list[] = {FormArg(args)..., FormArg(nullptr)};
    printff_dbg_args(format, list, static_cast<int>(sizeof...(A)));
}

// Window output does not exist in this build: these do nothing.
template <class... A> void printff_win(const char*, const A&...) {}
void printffp_win(const char* format, va_list args);
void printff_open_window();
void init_graphs();
int report(const char* format, ...);
