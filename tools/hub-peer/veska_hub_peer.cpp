// veska-hub-peer SOCKET: the application's hub socket server alone, listening at SOCKET, sending every message it
// decodes back on the connection it came from. Prints "listening" once the socket is open (or "failed: ..." and
// exits 1), then serves until its standard input ends. A counterpart for driving `veska-native-host` by hand
// and in tests/VeskaNativeHost/host_relay.py: canonical messages come back byte for byte.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "VeskaHub/Server/HubSocketServer.h"

int main(int argc, char** argv) {
    using namespace veska;
    if (argc != 2) {
        std::fprintf(stderr, "usage: veska-hub-peer SOCKET\n");
        return 2;
    }
    asio::io_context io;
    asio::io_context main;
    auto ioWork = asio::make_work_guard(io);
    auto mainWork = asio::make_work_guard(main);
    std::thread ioThread([&io] { io.run(); });

    HubSocketServer server(argv[1], io, main.get_executor());
    HubServerCallbacks callbacks;
    callbacks.onMessage = [&server](int id, HubMessage message) { server.send(message, id); };
    server.setCallbacks(callbacks);
    const Result<Ok, std::string> started = server.start();
    if (!started) {
        std::printf("failed: %s\n", started.error().c_str());
        std::fflush(stdout);
        ioWork.reset();
        io.stop();
        ioThread.join();
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);

    std::thread stdinWatch([&main] {
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        asio::post(main, [&main] { main.stop(); });
    });
    main.run();
    server.stop();
    stdinWatch.join();
    ioWork.reset();
    io.stop();
    ioThread.join();
    return 0;
}
