// Tests of permissions as the caller that matters: the superuser passes
// every permission check, so the operation runs in a child process that
// has become the unprivileged user nobody first.
#pragma once

#include <cerrno>
#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qexml3::test {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Only the superuser can become another user.
inline bool CanBecomeNobody() { return ::geteuid() == 0; }

// Runs `job` as nobody (group 65534, no other groups) in a child process:
// 1 or 0 for its answer, -1 when the child could not become nobody or died.
inline int AsNobody(const std::function<bool()> &job) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        ::_exit(job() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1 ? WEXITSTATUS(status) : -1;
}

} // namespace qexml3::test
