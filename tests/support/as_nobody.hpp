// Tests of permissions as the caller that matters: the superuser passes
// every permission check, so the operation runs in a child process that
// has become the unprivileged user nobody first.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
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

// A folder in which nobody can reach what a test makes: the system's
// temporary folder ($TMPDIR), or else /tmp; empty, with the reason in
// `why`, when nobody can reach either.
inline std::filesystem::path FolderNobodyCanReach(std::string &why) {
    std::error_code ec;
    std::filesystem::path candidates[] = {std::filesystem::temp_directory_path(ec), "/tmp"};
    for (const std::filesystem::path &folder : candidates) {
        if (folder.empty())
            continue;
        const std::string name = std::filesystem::absolute(folder, ec).string();
        if (AsNobody([&] { return ::access(name.c_str(), X_OK) == 0; }) == 1)
            return folder;
        why += (why.empty() ? "" : ", nor ") + name;
    }
    why = "nobody cannot reach " + why;
    return {};
}

// A POSIX ACL in the kernel's form of system.posix_acl_access: the owner
// may read and write, nobody has `nobodyPerm` (6 read and write, 4 read),
// the group and others may read.
inline std::string AclForNobody(uint16_t nobodyPerm) {
    std::string acl;
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4); // version
    const struct {
        uint16_t tag, perm;
        uint32_t id;
    } entries[] = {{0x01, 6, 0xFFFFFFFF},
                   {0x02, nobodyPerm, kNobody},
                   {0x04, 4, 0xFFFFFFFF},
                   {0x10, 6, 0xFFFFFFFF},
                   {0x20, 4, 0xFFFFFFFF}};
    for (const auto &e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return acl;
}

} // namespace qexml3::test
