/* Prints the version resource of a DLL as the system reads it: the fixed
 * file and product versions and the strings of its first translation, one
 * "name: value" line each. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

/* Loads the version resource of the file named on the command line into one heap block and prints
   parts of it. wmain reads the fixed numbers at the root of the block, then turns the first
   language and code page pair into a block name, under which print_string looks up one string at a
   time. The pointers from VerQueryValueW lead into the heap block, so it is freed after the last
   print. A string that is absent or empty is left out without a message. */
static void print_string(void *info, const wchar_t *block, const wchar_t *name) {
    wchar_t query[128];
    wchar_t *value = NULL;
    UINT length = 0;
    _snwprintf(query, sizeof query / sizeof query[0], L"\\StringFileInfo\\%ls\\%ls", block, name);
    /* _snwprintf writes no terminator when the text fills the buffer, so the last unit is set to
       zero here. */
    query[sizeof query / sizeof query[0] - 1] = 0;
    if (VerQueryValueW(info, query, (void **)&value, &length) && length > 0) {
        char text[256];
        WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof text, NULL, NULL);
        text[sizeof text - 1] = 0;
        printf("%ls: %s\n", name, text);
    }
}

int wmain(int argc, wchar_t **argv) {
    DWORD ignored = 0, size;
    void *info;
    VS_FIXEDFILEINFO *fixed = NULL;
    struct {
        WORD language, code_page;
    } *translation = NULL;
    UINT length = 0;
    wchar_t block[16];
    if (argc != 2) {
        fprintf(stderr, "usage: dll_version FILE\n");
        return 2;
    }
    size = GetFileVersionInfoSizeW(argv[1], &ignored);
    /* The order matters: a zero size stops before malloc, and the resource is read only once there
       is a block to hold it. */
    if (size == 0 || (info = malloc(size)) == NULL || !GetFileVersionInfoW(argv[1], 0, size, info)) {
        fprintf(stderr, "dll_version: no version resource (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    /* Each 32-bit half holds two numbers, the high word first: 0x00010002 prints as 1.2. */
    if (VerQueryValueW(info, L"\\", (void **)&fixed, &length) && length >= sizeof *fixed)
        printf("FILEVERSION: %u.%u.%u.%u\nPRODUCTVERSION: %u.%u.%u.%u\nFILETYPE: %s\n",
               (unsigned)HIWORD(fixed->dwFileVersionMS), (unsigned)LOWORD(fixed->dwFileVersionMS),
               (unsigned)HIWORD(fixed->dwFileVersionLS), (unsigned)LOWORD(fixed->dwFileVersionLS),
               (unsigned)HIWORD(fixed->dwProductVersionMS), (unsigned)LOWORD(fixed->dwProductVersionMS),
               (unsigned)HIWORD(fixed->dwProductVersionLS), (unsigned)LOWORD(fixed->dwProductVersionLS),
               fixed->dwFileType == VFT_DLL ? "DLL" : "other");
    if (VerQueryValueW(info, L"\\VarFileInfo\\Translation", (void **)&translation, &length) &&
        length >= sizeof *translation) {
        /* String blocks are named by eight hex digits, language before code page: 0x0409 and
           0x04b0 give 040904b0. */
        _snwprintf(block, sizeof block / sizeof block[0], L"%04x%04x", translation->language, translation->code_page);
        block[sizeof block / sizeof block[0] - 1] = 0;
        print_string(info, block, L"ProductName");
        print_string(info, block, L"ProductVersion");
        print_string(info, block, L"FileVersion");
        print_string(info, block, L"FileDescription");
        print_string(info, block, L"OriginalFilename");
        print_string(info, block, L"LegalCopyright");
    }
    free(info);
    return 0;
}
