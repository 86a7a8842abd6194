/*
 * Routes formatted log texts to standard output, to an append-mode log file, or to a debug sink
 * that only formats them. printff_args takes the debug path when printff_mode_dbg is set;
 * otherwise it takes the console path when printff_mode_con is set, and with neither set nothing
 * happens. Every path returns at once when printff_disabled is set. Writing happens under
 * Sem::ms_forbid_sem, which also guards the shared printff_file. The window and report entry
 * points do nothing.
 */
#include "Printff.h"

#include "Sem.h"

short printff_mode_con = -1;
short printff_mode_dbg = 0;
short printff_disabled = 0;
short printff_mode_file = 0;
short printff_mode_close = 0;
short report_debug_only = 0;

FILE* printff_file = nullptr;

const char* const kPrintffLogName = "c:\\tmp\\printff.log";

namespace {

const char kSeparator[] =
    "\n------------------------------- new log -------------------------------------\n";

void writeFile(const char* text) {
    std::fputs(text, printff_file);
    std::fflush(printff_file);
}

// Output of one formatted text, under the global lock so that texts of
// different threads never interleave.
void output(const char* text) {
    Sem::ms_forbid_sem.Obtain();
    if (printff_mode_file) {
        if (!printff_file) {
            // Opened on first need in append mode; if opening fails, the text is dropped, not sent
            // to standard output.
            printff_file = std::fopen(kPrintffLogName, "ab");
            // The separator marks each new opening only while the file stays open; in close mode,
            // where every text reopens the file, none is written.
            if (printff_file && !printff_mode_close) writeFile(kSeparator);
        }
        if (printff_file) {
            writeFile(text);
            if (printff_mode_close) {
                std::fclose(printff_file);
                printff_file = nullptr;
            }
        }
    } else {
        std::fputs(text, stdout);
    }
    Sem::ms_forbid_sem.Release();
}

} // namespace

void printffp_con(const char* format, va_list args) {
    if (printff_disabled) return;
    char text[kFormMaxText + 1];
    do_form_string(format, text, args);
    output(text);
}

void printffp_dbg(const char* format, va_list args) {
    if (printff_disabled) return;
    char text[kFormMaxText + 1];
    do_form_string(format, text, args);
}

void printff_con_args(const char* format, const FormArg* args, int count) {
    if (printff_disabled) return;
    char text[kFormMaxText + 1];
    form_string_args(format, text, args, count);
    output(text);
}

void printff_dbg_args(const char* format, const FormArg* args, int count) {
    if (printff_disabled) return;
    char text[kFormMaxText + 1];
    form_string_args(format, text, args, count);
}

void printff_args(const char* format, const FormArg* args, int count) {
    if (printff_mode_dbg)
        printff_dbg_args(format, args, count);
    else if (printff_mode_con)
        printff_con_args(format, args, count);
}

void printffp_win(const char*, va_list) {}
void printff_open_window() {}
void init_graphs() {}
int report(const char*, ...) {
    return 0;
}
