#pragma once
// A TCP relay on 127.0.0.1 between one client and a server, written on POSIX sockets. It reads the
// headers of what the server sends (unscrambling them with the wire's byte) so a test can see the
// frames as they travel, and it can cut the link at once, as a vanished server would.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace OrvalithTest {

// A socket listening on 127.0.0.1 at a port the system picks; -1 on failure.
inline int listenLocal(uint16_t& port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

inline int connectLocal(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

class NetProxy {
public:
    struct Header {
        uint64_t aux;
        uint32_t size;
        uint8_t msg;
    };

    // Listens at once; the relay starts with the first connection.
    explicit NetProxy(uint16_t serverPort, uint8_t scramble) : target(serverPort), key(scramble) {
        listener = listenLocal(port);
        if (listener >= 0) worker = std::thread([this] { run(); });
    }
    ~NetProxy() {
        stop = true;
        if (worker.joinable()) worker.join();
        closeAll();
    }
    uint16_t listenPort() const { return port; }
    // Closes both connections without a word.
    void cut() { cutNow = true; }
    std::vector<Header> serverHeaders() {
        std::lock_guard<std::mutex> g(mutex);
        return headers;
    }

private:
    void closeAll() {
        for (int* fd : {&listener, &client, &server})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }
    // Follows the frames in the server's stream: header bytes are gathered, payloads skipped.
    void parse(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n;) {
            if (skip > 0) {
                size_t k = std::min<uint64_t>(skip, n - i);
                skip -= k;
                i += k;
                continue;
            }
            pendingHeader[have++] = uint8_t(p[i++] ^ key);
            if (have == 24) {
                Header h;
                std::memcpy(&h.aux, pendingHeader, 8);
                std::memcpy(&h.size, pendingHeader + 16, 4);
                h.msg = pendingHeader[20];
                skip = h.size;
                have = 0;
                std::lock_guard<std::mutex> g(mutex);
                headers.push_back(h);
            }
        }
    }
    void run() {
        while (!stop && client < 0) {
            pollfd pf{listener, POLLIN, 0};
            if (poll(&pf, 1, 10) > 0) client = accept(listener, nullptr, nullptr);
        }
        if (client < 0) return;
        server = connectLocal(target);
        if (server < 0) return;
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        std::vector<uint8_t> buffer(1 << 16);
        while (!stop && !cutNow) {
            pollfd pf[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(pf, 2, 10) <= 0) continue;
            for (int side = 0; side < 2; ++side) {
                if (!(pf[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t got = recv(pf[side].fd, buffer.data(), buffer.size(), 0);
                if (got <= 0) {
                    cutNow = true;
                    break;
                }
                if (side == 1) parse(buffer.data(), size_t(got));
                int to = side == 0 ? server : client;
                for (ssize_t sent = 0; sent < got;) {
                    ssize_t w = send(to, buffer.data() + sent, size_t(got - sent), MSG_NOSIGNAL);
                    if (w <= 0) break;
                    sent += w;
                }
            }
        }
        closeAll();
    }

    uint16_t target;
    uint8_t key;
    uint16_t port = 0;
    int listener = -1, client = -1, server = -1;
    std::atomic<bool> stop{false}, cutNow{false};
    std::thread worker;
    std::mutex mutex;
    std::vector<Header> headers;
    uint8_t pendingHeader[24] = {};
    size_t have = 0;
    uint64_t skip = 0;
};

}  // namespace OrvalithTest
