// Work run in a child process, whose peak memory and CPU time are its own.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/hostile_files.h"

namespace qelt::test {

// The process's peak resident memory so far, in KiB.
inline long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The process's CPU time so far (all its threads, user and system), in seconds.
inline double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The text `work` makes in a child process; empty when the child ends
// without it (killed at `cpuLimit` seconds of CPU, when that is not 0).
inline std::string inChild(const std::function<std::string()>& work, int cpuLimit = 0) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (cpuLimit > 0) {
      const rlimit cpu{rlim_t(cpuLimit), rlim_t(cpuLimit)};
      setrlimit(RLIMIT_CPU, &cpu);
    }
    const std::string text = work();
    (void)!write(fds[1], text.data(), text.size());
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return text;
}

// What `work` cost in a child process: its CPU seconds, its peak memory in
// bytes over the child's own at the start, the bytes it read through read()
// and its kin, and the text it made. `answered` false when the child ended
// without it (killed at `cpuLimit` seconds of CPU).
struct Measured {
  bool answered = false;
  double cpu = 0;
  uint64_t peakBytes = 0, bytesRead = 0;
  std::string text;
};
inline Measured measuredInChild(const std::function<std::string()>& work, int cpuLimit) {
  const std::string out = inChild(
      [&] {
        const long peak = peakKiB();
        const double cpu = cpuSeconds();
        const uint64_t read = bytesReadSoFar();
        const std::string text = work();
        const uint64_t readNow = bytesReadSoFar();
        return std::to_string(cpuSeconds() - cpu) + ' ' + std::to_string(uint64_t(peakKiB() - peak) * 1024) + ' ' +
               std::to_string(readNow - read) + ' ' + text;
      },
      cpuLimit);
  Measured m;
  std::istringstream in(out);
  m.answered = static_cast<bool>(in >> m.cpu >> m.peakBytes >> m.bytesRead);
  if (m.answered) {
    in.get();
    std::getline(in, m.text, '\0');
  }
  return m;
}

}  // namespace qelt::test
