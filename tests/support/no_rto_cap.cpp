// Loaded with LD_PRELOAD, makes a program's kernel look like Debian 12's
// (Linux 6.1), which does not know TCP_RTO_MAX_MS: setting that option
// fails with ENOPROTOOPT; every other call goes through.
#include <cerrno>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {
constexpr int tcpRtoMaxMs = 44;
}

extern "C" int setsockopt(
    int socket, int level, int option, const void *value, socklen_t size) noexcept
{
    if (level == IPPROTO_TCP && option == tcpRtoMaxMs) {
        errno = ENOPROTOOPT;
        return -1;
    }
    using Setsockopt = int (*)(int, int, int, const void *, socklen_t);
    static const auto next = reinterpret_cast<Setsockopt>(::dlsym(RTLD_NEXT, "setsockopt"));
    return next(socket, level, option, value, size);
}
