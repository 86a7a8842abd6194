#pragma once
// Load-time initialisation order of the library. ELF gives no order between
// translation units, so every library global whose construction depends on
// another carries one of these priorities (lower runs first):
//   picture handles, thread-number map with the controller registry and the
//   discovery handler, code-page tables, handle-memory lock, case tables, and
//   last the global facade with the C interface's name lists.
#define VX_INIT_PICTURES 1010
#define VX_INIT_THREAD_MAP 1020
#define VX_INIT_CODE_PAGE 1030
#define VX_INIT_HMEM_LOCK 1040
#define VX_INIT_CASE_TABLES 1050
#define VX_INIT_FACADE 1090

#if defined(__GNUC__) || defined(__clang__)
#define VX_INIT_PRIORITY(n) __attribute__((init_priority(n)))
#else
#define VX_INIT_PRIORITY(n)
#endif
