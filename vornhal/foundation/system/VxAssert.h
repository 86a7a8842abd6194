#pragma once
// Programming errors end the process with an assertion that names the
// function, the source file, the line and the condition.

[[noreturn]] void vx_assert_fail(const char* condition, const char* function, const char* file,
                                 int line);

#define VX_ASSERT(cond) ((cond) ? (void)0 : vx_assert_fail(#cond, __func__, __FILE__, __LINE__))

// For checks whose reported text differs from the expression tested.
#define VX_ASSERT_TEXT(cond, text)                                                                 \
    ((cond) ? (void)0 : vx_assert_fail(text, __func__, __FILE__, __LINE__))
