// A pseudo-terminal pair; the test reads what reached the screen from the master side.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

struct Terminal {
  int master = -1;
  int slave = -1;
  std::string slaveName;

  Terminal() {
    char name[64];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) slaveName = name;
  }
  ~Terminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Whatever the terminal has shown so far, without waiting.
  std::string screen() const {
    std::string bytes;
    char chunk[256];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
      ssize_t n = read(master, chunk, sizeof chunk);
      if (n <= 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
  }
};
