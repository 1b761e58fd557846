// The gateway's guard with a host of the test's own: HostExit is the host's
// exception (an exit, derived from std::exception as Octave's is) and
// HostInterrupt its interrupt. The host's exit leaves the guard as it was
// thrown, once the step's threads and objects are gone; everything else
// becomes a failure record.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gateway_guard.h"
#include "worker_team.h"

namespace {

struct HostExit : std::exception {
  explicit HostExit(int s) : status(s) {}
  const char* what() const noexcept override { return "exit exception"; }
  int status;
};

struct HostInterrupt : std::exception {
  const char* what() const noexcept override { return "interrupt exception"; }
};

}  // namespace

namespace degree_prox::detail {

HostException host_exception(const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const HostExit&) {
    return HostException::own;
  } catch (const HostInterrupt&) {
    return HostException::interrupt;
  } catch (...) {
    return HostException::none;
  }
}

}  // namespace degree_prox::detail

namespace {

using degree_prox::detail::GatewayFailure;
using degree_prox::detail::guarded;

std::size_t process_threads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// The process's threads once those joined have left /proc/self/task: a
// join returns when the thread's exit clears its id, a moment before the
// kernel takes its entry away. A thread still running never leaves it.
std::size_t threads_after_joins(std::size_t expected) {
  std::size_t threads = process_threads();
  for (int wait = 0; wait < 1000 && threads != expected; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    threads = process_threads();
  }
  return threads;
}

struct FailureCase {
  const char* name;
  std::function<void()> step;
  const char* identifier;
  const char* message;
};

TEST(GatewayGuard, RecordsEveryExceptionNotTheHostsAsAFailure) {
  const std::vector<FailureCase> cases = {
      {"argument", [] { throw degree_prox::ArgumentError("badRho", "rho must be > 0"); },
       "p:badRho", "rho must be > 0"},
      {"interrupted", [] { throw degree_prox::Interrupted(); }, "p:interrupted",
       "interrupted by the user (Ctrl-C)"},
      {"host interrupt", [] { throw HostInterrupt(); }, "p:interrupted",
       "interrupted by the user (Ctrl-C)"},
      {"memory", [] { throw std::bad_alloc(); }, "p:outOfMemory",
       "not enough memory for a problem of this size"},
      {"standard", [] { throw std::logic_error("broken invariant"); }, "p:internal",
       "broken invariant"},
      {"other", [] { throw 3; }, "p:internal", "unexpected failure"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    GatewayFailure failure;
    EXPECT_NO_THROW(guarded("p", failure, c.step));
    EXPECT_TRUE(failure.failed);
    EXPECT_STREQ(failure.identifier, c.identifier);
    EXPECT_STREQ(failure.message, c.message);
  }
}

TEST(GatewayGuard, LeavesAStepThatThrowsNothingAlone) {
  GatewayFailure failure;
  bool ran = false;
  EXPECT_NO_THROW(guarded("p", failure, [&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(failure.failed);
}

TEST(GatewayGuard, HandsTheHostsExitBackAsItWasThrown) {
  GatewayFailure failure;
  const HostExit* thrown = nullptr;
  const HostExit* caught = nullptr;
  int status = 0;
  try {
    guarded("p", failure, [&] {
      try {
        throw HostExit(7);
      } catch (const HostExit& exit) {
        thrown = &exit;
        throw;
      }
    });
  } catch (const HostExit& exit) {
    caught = &exit;
    status = exit.status;
  }
  ASSERT_NE(caught, nullptr) << "the host's exit did not leave the guard";
  EXPECT_EQ(caught, thrown) << "the guard threw a copy, not the host's exception";
  EXPECT_EQ(status, 7);
  EXPECT_FALSE(failure.failed);
}

// The exit met on the calling thread between chunks of a shared job, as the
// interrupt query meets it: when it leaves the guard, the team's threads are
// joined and the step's objects destroyed.
TEST(GatewayGuard, HandsTheHostsExitBackOnceTheStepsThreadsAreJoined) {
  // A runtime may start a thread of its own at the first thread the process
  // makes (ThreadSanitizer does): one thread made and joined first lets it.
  std::thread([] {}).join();
  const std::size_t threads_before = process_threads();
  GatewayFailure failure;
  std::atomic<int> chunks_done{0};
  std::size_t threads_during = 0;
  bool buffer_alive = false;
  struct Buffer {
    bool& alive;
    explicit Buffer(bool& a) : alive(a) { alive = true; }
    ~Buffer() { alive = false; }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
  };
  bool left_with_exit = false;
  try {
    guarded("p", failure, [&] {
      const Buffer buffer(buffer_alive);
      degree_prox::detail::WorkerTeam team(4);
      threads_during = process_threads();
      int polls = 0;
      // Far more chunks than the team takes before the exit, however the
      // calling thread is scheduled.
      degree_prox::detail::share_chunks(
          &team, std::size_t{1} << 30, 1,
          [&](int, std::size_t, std::size_t) { chunks_done.fetch_add(1); },
          [&] {
            if (++polls == 50) throw HostExit(1);
          });
    });
  } catch (const HostExit&) {
    left_with_exit = true;
    EXPECT_EQ(threads_after_joins(threads_before), threads_before)
        << "a worker thread outlived the step";
    EXPECT_FALSE(buffer_alive) << "the step's buffer outlived the step";
  }
  EXPECT_TRUE(left_with_exit);
  EXPECT_FALSE(failure.failed);
  EXPECT_GT(threads_during, threads_before) << "the team started no thread to join";
  EXPECT_GE(chunks_done.load(), 49) << "the job stopped before the exit";
}

}  // namespace
