#include "tools/JetChildConfinement.h"

#include <cerrno>

#include <fcntl.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace JetChildConfinement {

bool keepOnlyPipes(int frames, int messages)
{
    // Copied above the descriptors they go to first, so that no move below overwrites the other.
    const int firstFree = framesDescriptor + 1;
    frames = ::fcntl(frames, F_DUPFD, firstFree);
    messages = ::fcntl(messages, F_DUPFD, firstFree);
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (frames < 0 || messages < 0 || nothing < 0)
        return false;
    if (::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(messages, STDOUT_FILENO) < 0
        || ::dup2(messages, STDERR_FILENO) < 0 || ::dup2(frames, framesDescriptor) < 0)
        return false;
    return ::close_range(firstFree, ~0U, 0) == 0;
}

// The calls were found by tracing children that read every Jet test file, sound and damaged:
// once the file is open (JetFile) the library only reads and seeks it, asks its size, allocates,
// and prints its warnings.
bool restrictToReading(std::initializer_list<int> writable)
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter) {
        errno = ENOMEM;
        return false;
    }
    int failure = 0;
    const auto allow = [&](int call, auto... conditions) {
        if (failure == 0)
            failure = seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, unsigned(sizeof...(conditions)), conditions...);
    };
    allow(SCMP_SYS(read));
    allow(SCMP_SYS(lseek));
    allow(SCMP_SYS(newfstatat));  // fstat
    allow(SCMP_SYS(close));
    for (const int descriptor : writable)
        allow(SCMP_SYS(write), SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(descriptor)));
    allow(SCMP_SYS(brk));
    allow(SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    allow(SCMP_SYS(munmap));
    allow(SCMP_SYS(mremap));
    // The heap of a thread other than the main one grows and shrinks by these (a child forked
    // from such a thread inherits it).
    allow(SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    allow(SCMP_SYS(madvise));
    allow(SCMP_SYS(futex));  // once-only initialisations
    allow(SCMP_SYS(exit_group));
    allow(SCMP_SYS(exit));
    // abort(), when glib runs out of memory: SIGABRT raised at the process itself.
    allow(SCMP_SYS(rt_sigprocmask));
    allow(SCMP_SYS(getpid));
    allow(SCMP_SYS(gettid));
    allow(SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(::getpid())));
    if (failure == 0)
        failure = seccomp_load(filter);
    seccomp_release(filter);
    if (failure != 0)
        errno = -failure;
    return failure == 0;
}

}  // namespace JetChildConfinement
