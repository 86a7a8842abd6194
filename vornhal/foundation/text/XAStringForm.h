#pragma once
// Formatting into a new string. XAString<unsigned char>::Form keeps the C
// argument list of the exported class (values of d, i, k, h, p as long,
// widths as int, u, f, e as double); C++ code uses xastring_form, which
// converts every argument to the type its directive reads.

#include "FormString.h"
#include "XAString.h"

XAString<unsigned char> xastring_form_args(const char* format, const FormArg* args, int count);

template <class... A> XAString<unsigned char> xastring_form(const char* format, const A&... args) {
    const FormArg list[] = {FormArg(args)..., FormArg(nullptr)};
    return xastring_form_args(format, list, static_cast<int>(sizeof...(A)));
}
