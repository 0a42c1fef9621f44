// Work run in a child process, whose peak memory and CPU time are its own.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace qelt::test
