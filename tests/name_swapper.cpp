// Another account's move in a shared folder, for the tests to mount as that account: waits for a
// name that starts with PREFIX to be made in FOLDER, moves that file aside and puts in its place a
// symbolic link to TARGET (`link`) or an empty file of its own that anyone may write (`file`).
// Prints "ready" once it watches; exits 0 when it swapped a name, 1 when none came within half a
// minute or the swap failed, 2 on wrong arguments.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool swapName(const std::string &folder, const std::string &name, const std::string &mode, const std::string &target)
{
    const std::string path = folder + '/' + name;
    if (std::rename(path.c_str(), (folder + "/stolen" + name).c_str()) != 0)
        return false;
    if (mode == "link")
        return ::symlink(target.c_str(), path.c_str()) == 0;
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
    return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5 || (std::strcmp(argv[3], "link") != 0 && std::strcmp(argv[3], "file") != 0))
        return 2;
    const std::string folder = argv[1], prefix = argv[2], mode = argv[3], target = argv[4];
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    alignas(inotify_event) char buffer[4096];
    pollfd ready{watch, POLLIN, 0};
    while (::poll(&ready, 1, 30000) > 0) {
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        for (char *at = buffer; got > 0 && at < buffer + got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->len > 0 && std::strncmp(event->name, prefix.c_str(), prefix.size()) == 0)
                return swapName(folder, event->name, mode, target) ? 0 : 1;
        }
    }
    return 1;
}
