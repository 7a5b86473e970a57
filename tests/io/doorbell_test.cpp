// The doorbell a batch's overseer waits on: a ring or a stop signal ends the
// wait at once, with no period to wait out, whichever thread the signal
// reaches. Each case runs in a child process of its own, as a stop signal
// marks the process that receives it for good.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "io/interrupt.h"

namespace encdec {
namespace {

using namespace std::chrono_literals;

// Runs `child` in a child process, which a wait that never ends would leave
// to SIGALRM; the child's exit status, or 128 + the signal that ended it.
int InChild(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(20);
    ::_exit(child());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Doorbell, ARingOrAStopSignalEndsAWaitWithoutTimeLimit) {
  struct Case {
    std::string name;
    std::function<void(Doorbell&)> before;  // on the waiting thread, before the wait
    std::function<void(Doorbell&)> helper;  // on another thread, during the wait
    int signal;                             // the stop signal expected, or 0
  };
  const Case cases[] = {
      {"a ring from another thread", {}, [](Doorbell& bell) { bell.Ring(); }, 0},
      {"a ring before the wait", [](Doorbell& bell) { bell.Ring(); }, {}, 0},
      {"a stop signal to the process", {}, [](Doorbell&) { ::kill(::getpid(), SIGTERM); }, SIGTERM},
      // The helper takes the signal: the waiting thread is not interrupted.
      {"a stop signal to another thread",
       {},
       [](Doorbell&) { ::pthread_kill(::pthread_self(), SIGINT); },
       SIGINT},
      {"a stop signal before the wait", [](Doorbell&) { ::raise(SIGHUP); }, {}, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = InChild([&c] {
      CatchStopSignals();
      Doorbell bell;
      if (c.before) c.before(bell);
      std::thread helper([&] {
        std::this_thread::sleep_for(100ms);
        if (c.helper) c.helper(bell);
      });
      bell.Wait(std::nullopt);
      helper.join();
      return InterruptSignal() == c.signal ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << (status == 128 + SIGALRM ? "the wait never ended" : "");
  }
}

// A stop signal ends the first wait after it only; the next ones wait for
// the bell or their time, rather than returning at once again and again.
TEST(Doorbell, AStopSignalEndsOneWaitOnly) {
  const int status = InChild([] {
    CatchStopSignals();
    Doorbell bell;
    ::raise(SIGTERM);
    bell.Wait(std::nullopt);
    const auto start = std::chrono::steady_clock::now();
    bell.Wait(200ms);
    const bool waited = std::chrono::steady_clock::now() - start >= 150ms;
    std::thread ringer([&] { bell.Ring(); });
    bell.Wait(std::nullopt);
    ringer.join();
    return waited ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace encdec
