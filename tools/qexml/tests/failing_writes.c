/* Loaded before the module (LD_PRELOAD) by failed_saves_test.sh: writes
 * (positional or at the file's position) beyond the first byte into the one
 * file whose inode number is $QEXML_TEST_FAILING_INODE fail with EIO, as a
 * failing disk's would, so that a save fails after it began to overwrite
 * that file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*PositionalWrite)(int, const void *, size_t, off_t);
typedef ssize_t (*PlainWrite)(int, const void *, size_t);

static int Failing(int fd, off_t offset) {
    const char *inode = getenv("QEXML_TEST_FAILING_INODE");
    struct stat info;
    return inode != NULL && offset > 0 && fstat(fd, &info) == 0 &&
           (unsigned long long)info.st_ino == strtoull(inode, NULL, 10);
}

static ssize_t Forward(const char *name, int fd, const void *data, size_t bytes, off_t offset) {
    PositionalWrite real;
    void *found = dlsym(RTLD_NEXT, name);
    if (Failing(fd, offset) || found == NULL) {
        errno = EIO;
        return -1;
    }
    *(void **)&real = found;
    return real(fd, data, bytes, offset);
}

ssize_t pwrite(int fd, const void *data, size_t bytes, off_t offset) {
    return Forward("pwrite", fd, data, bytes, offset);
}

ssize_t pwrite64(int fd, const void *data, size_t bytes, off_t offset) {
    return Forward("pwrite64", fd, data, bytes, offset);
}

ssize_t write(int fd, const void *data, size_t bytes) {
    PlainWrite real;
    void *found = dlsym(RTLD_NEXT, "write");
    if (Failing(fd, lseek(fd, 0, SEEK_CUR)) || found == NULL) {
        errno = EIO;
        return -1;
    }
    *(void **)&real = found;
    return real(fd, data, bytes);
}
