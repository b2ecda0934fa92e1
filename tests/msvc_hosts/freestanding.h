/* What a host needs on Windows when it has no C library: the few kernel32
 * functions it calls, output, and a check of the stack pointer around each
 * call into the module. Built by clang for the MSVC ABI and linked by
 * lld-link against an import library of kernel32 alone. */
#ifndef QEXML3_TESTS_FREESTANDING_H
#define QEXML3_TESTS_FREESTANDING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_API __declspec(dllimport) __stdcall
HOST_API void *LoadLibraryW(const uint16_t *name);
HOST_API void *GetProcAddress(void *module, const char *name);
HOST_API int FreeLibrary(void *module);
HOST_API void *GetStdHandle(uint32_t which);
HOST_API int WriteFile(void *file, const void *data, uint32_t size, uint32_t *written, void *overlapped);
HOST_API int DeleteFileW(const uint16_t *path);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(uint32_t code);

void host_print(const char *text);
void host_print_number(int32_t value);
__declspec(noreturn) void host_fail(int line, const char *what);
/* Counts the checked calls; stops the host when the stack pointer moved. */
void host_check_stack(uintptr_t before, uintptr_t after, int line);
extern int32_t host_checked_calls;

/* Whether a UTF-16 string is the ASCII text given. */
int host_same(const void *text, const char *ascii);

#ifdef __cplusplus
}
#endif

/* Inlined, so it reads the stack pointer of the caller's own frame. */
static inline __attribute__((always_inline)) uintptr_t host_stack_pointer(void) {
    uintptr_t sp;
#if defined(__i386__)
    __asm__ volatile("movl %%esp, %0" : "=r"(sp));
#else
    __asm__ volatile("movq %%rsp, %0" : "=r"(sp));
#endif
    return sp;
}

/* Runs a statement that calls the module once: the stack pointer must be
 * where it was, so the callee removed exactly the arguments it was given. */
#define CALLED(statement)                                                                                              \
    do {                                                                                                               \
        const uintptr_t before_ = host_stack_pointer();                                                                \
        statement;                                                                                                     \
        host_check_stack(before_, host_stack_pointer(), __LINE__);                                                     \
    } while (0)

#define EXPECT(condition) ((condition) ? (void)0 : host_fail(__LINE__, #condition))

#endif
