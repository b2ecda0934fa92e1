/* The runtime of the freestanding hosts: see freestanding.h. */
#include "freestanding.h"

int32_t host_checked_calls = 0;

/* The compiler may call these for copies and clears of its own. */
void *memset(void *to, int value, __SIZE_TYPE__ size);
void *memset(void *to, int value, __SIZE_TYPE__ size) {
    /* volatile keeps the compiler from recognising the loop as a memset and replacing it with a
       call to this same function, which would recurse without end; memcpy does the same. */
    volatile unsigned char *out = (volatile unsigned char *)to;
    while (size-- > 0)
        *out++ = (unsigned char)value;
    return to;
}
void *memcpy(void *to, const void *from, __SIZE_TYPE__ size);
void *memcpy(void *to, const void *from, __SIZE_TYPE__ size) {
    volatile unsigned char *out = (volatile unsigned char *)to;
    const unsigned char *in = (const unsigned char *)from;
    while (size-- > 0)
        *out++ = *in++;
    return to;
}

void host_print(const char *text) {
    uint32_t length = 0, written = 0;
    while (text[length] != 0)
        ++length;
    WriteFile(GetStdHandle((uint32_t)-11), text, length, &written, 0);
}

void host_print_number(int32_t value) {
    char digits[16];
    /* Digits are written backwards from the terminator. The longest value needs ten digits, a sign
       and the terminator, 12 of the 16 bytes. */
    int at = (int)sizeof digits - 1;
    /* Negating as unsigned keeps the lowest value defined: -2147483648 becomes 2147483648, which
       int32_t cannot hold. */
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    digits[at] = 0;
    /* The body runs once even for 0, so that prints as "0" and not as nothing. */
    do {
        digits[--at] = (char)('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    if (value < 0)
        digits[--at] = '-';
    host_print(digits + at);
}

void host_fail(int line, const char *what) {
    host_print("FAILED at line ");
    host_print_number(line);
    host_print(": ");
    host_print(what);
    host_print("\n");
    ExitProcess(1);
}

void host_check_stack(uintptr_t before, uintptr_t after, int line) {
    ++host_checked_calls;
    if (before != after)
        host_fail(line, "the stack pointer moved across the call");
}

int host_same(const void *text, const char *ascii) {
    const uint16_t *units = (const uint16_t *)text;
    if (units == 0)
        return 0;
    /* A shorter text stops here too, since its terminator differs from the next ASCII character,
       so nothing past it is read. */
    for (; *ascii != 0; ++units, ++ascii)
        if (*units != (uint16_t)(unsigned char)*ascii)
            return 0;
    return *units == 0;
}
