/*
 * Both entries format into a stack buffer of kFormMaxText + 1 chars, starting empty, and copy the
 * result into a new string; a null format returns an empty one. Form reads a C argument list,
 * xastring_form_args a FormArg array.
 */
#include "XAStringForm.h"

template <>
XAString<unsigned char> XAString<unsigned char>::Form(const unsigned char* format, ...) {
    if (!format) return XAString<unsigned char>();
    char text[kFormMaxText + 1];
    text[0] = 0;
    va_list ap;
    va_start(ap, format);
    do_form_a_string(reinterpret_cast<const char*>(format), text, ap);
    va_end(ap);
    return XAString<unsigned char>(reinterpret_cast<const unsigned char*>(text));
}

XAString<unsigned char> xastring_form_args(const char* format, const FormArg* args, int count) {
    if (!format) return XAString<unsigned char>();
    char text[kFormMaxText + 1];
    text[0] = 0;
    form_a_string_args(format, text, args, count);
    return XAString<unsigned char>(reinterpret_cast<const unsigned char*>(text));
}
