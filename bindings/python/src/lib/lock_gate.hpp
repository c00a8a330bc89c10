#pragma once
// Giving the interpreter lock up around our own work, and taking it back, in a way that lets
// threads scale.
//
// CPython hands its lock over through a mutex and a condition variable: a thread that asks for
// it while another thread holds it goes to sleep, and waking it costs tens of microseconds (far
// more on a busy virtual machine), besides the system calls every later hand-over then makes
// for the sleepers. A thread calling us in a loop holds the lock between two calls for well
// under a microsecond. With eight threads rendering small images, those sleeps, not the lock
// itself, took most of the time: below 10 us a render, eight threads drew no faster than one.
//
// So a thread coming back from our work first waits here until no other thread coming back
// from ours holds the lock, and only then asks the interpreter: it finds the lock free and
// takes it without sleeping. It owns the gate until it gives the lock up again in a later
// call. The gate only orders our own threads' requests; the interpreter's lock stays what
// guards Python state, and other threads take it as they always do. The gate never holds a
// thread for long:
//  - an owner seen holding the gate for more than STALE_NS since it got the lock (it went on
//    to other Python work, gave the lock up elsewhere, or has ended) no longer holds it back:
//    a waiter takes the gate over and asks the interpreter as usual. An owner still asking
//    the interpreter is not taken over before ASKING_STALE_NS: it waits behind a thread
//    outside the gate, as a waiter would, and a second thread asking meanwhile would only
//    sleep there too, and be kept waiting by our quicker threads until the interpreter's
//    switch interval forces a hand-over, stalling the holder in turn;
//  - a thread that has waited MAX_WAIT_NS (twice the switch interval) asks the interpreter
//    without the gate.
// Waiting costs no processor beyond a short spin. A waiter spins for at most SPIN_NS
// (yielding its processor at each turn after YIELD_NS, so that on a machine with fewer
// processors than threads the owner still runs), then sleeps until a thread giving the gate up
// wakes it, or for at most MIN_SLEEP_NS, twice that the next time and so on up to
// MAX_SLEEP_NS (a sleeper looks at the clock, for a stale owner or its own wait's end, only
// when it wakes). A spinner takes a freed gate at once, which is what the gate is for: while
// threads draw, most waits last a few hand-overs, microseconds, and end within the spin. Once
// waiters spun for as long as they waited: each thread kept behind a long hold of the lock
// elsewhere burnt a processor for up to MAX_WAIT_NS every time. Nothing on the common path
// counts or caps the spinners: a count that every waiter changed cost fifteen drawing threads
// a tenth of their calls, its cache line moving between processors, and capped spinners
// left the rest to sleep and be woken, at more processor time a call than spinning.
// Waiters race for a free gate rather than queue in order: with a queue, a waiter whose
// processor was descheduled (on a virtual machine, as often as not) held up every thread
// behind it when its turn came.
// Builds without the interpreter lock (free-threaded CPython) have nothing to order, and skip
// the gate.

#ifndef PY_SSIZE_T_CLEAN
#define PY_SSIZE_T_CLEAN
#endif
#include <Python.h>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace lorekin::py {

class LockGate {
 public:
  // Gives up the interpreter lock (Py_BEGIN_ALLOW_THREADS), and the gate with it.
  PyThreadState* release() noexcept {
    PyThreadState* const thread = PyEval_SaveThread();
#ifndef Py_GIL_DISABLED
    if (owner_.load(std::memory_order_relaxed) == thread) {
      PyThreadState* expected = thread;  // another thread may have taken the gate over
      // Sequentially consistent, as the sleepers' count read below and a sleeper's check of
      // the gate after it counted itself: either the sleeper sees the free gate or this
      // thread sees the sleeper.
      owner_.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst,
                                     std::memory_order_relaxed);
      // Once the gate is free: unless a later owner has the lock already.
      expected = thread;
      taken_.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed,
                                     std::memory_order_relaxed);
      if (sleepers_.load(std::memory_order_seq_cst) > 0) wake_one();
    }
#endif
    return thread;
  }

  // Takes the interpreter lock back (Py_END_ALLOW_THREADS), waiting for the gate first.
  // Not noexcept, and neither may be any frame between here and the interpreter: before 3.14
  // a thread taking the lock back while the interpreter is finalizing is ended by
  // pthread_exit inside PyEval_RestoreThread, which unwinds the thread's stack as a forced
  // unwind, and a noexcept frame on the way would end the whole process instead
  // (std::terminate). The destructors it runs meanwhile only release what belongs to objects
  // that the thread's own frames keep alive.
  void restore(PyThreadState* thread) {
#ifndef Py_GIL_DISABLED
    if (enter(thread)) {
      PyEval_RestoreThread(thread);
      // A plain store, which no later instruction waits for: waiters read it only to tell
      // an owner that has the lock from one still asking for it.
      taken_.store(thread, std::memory_order_relaxed);
      return;
    }
#endif
    PyEval_RestoreThread(thread);
  }

  // In a child after fork(), whose only thread is the one that forked (and holds the
  // interpreter lock): the owner and the waiters counted may be threads it does not have.
  void reset_in_child() noexcept {
    owner_.store(nullptr, std::memory_order_relaxed);
    taken_.store(nullptr, std::memory_order_relaxed);
    sleepers_.store(0, std::memory_order_relaxed);
  }

  static constexpr std::int64_t STALE_NS = 50'000;
  static constexpr std::int64_t ASKING_STALE_NS = 5'000'000;
  static constexpr std::int64_t MAX_WAIT_NS = 10'000'000;
  static constexpr std::int64_t YIELD_NS = 20'000;
  static constexpr std::int64_t SPIN_NS = 200'000;
  static constexpr std::int64_t MIN_SLEEP_NS = 50'000;
  static constexpr std::int64_t MAX_SLEEP_NS = 1'000'000;

 private:
  // Whether this thread owns the gate on return (false: it waited MAX_WAIT_NS in vain).
  bool enter(PyThreadState* thread) noexcept {
    PyThreadState* seen = owner_.load(std::memory_order_relaxed);
    // Already this thread's: a thread that ended owning the gate left its state's address,
    // which a new thread may be given.
    if (seen == thread) return true;
    if (seen == nullptr && owner_.compare_exchange_strong(seen, thread, std::memory_order_acquire,
                                                          std::memory_order_relaxed)) {
      return true;  // the common case when threads are few: no clock, no waiting
    }
    return wait_and_enter(thread);
  }

  // Waits until the gate is free, its owner is found stale (taken over then), or MAX_WAIT_NS
  // have passed (left without the gate then: false): spinning for SPIN_NS, asleep after that.
  // A spinner reads the clock every 16 turns, a sleeper at every waking.
  bool wait_and_enter(PyThreadState* thread) noexcept {
    const std::int64_t start = now_ns();
    // The owner this thread waits behind, whether it had the lock, and since when: a hold
    // counts from when the owner got the lock. Timed by the waiter, so that the gate's hot
    // fields need no clock.
    PyThreadState* watched = nullptr;
    bool watched_held = false;
    std::int64_t watched_since = start;
    bool spinning = true;
    std::int64_t nap = MIN_SLEEP_NS;
    for (std::uint32_t turn = 1;; ++turn) {
      PyThreadState* seen = owner_.load(std::memory_order_relaxed);
      if (seen == nullptr) {
        if (owner_.compare_exchange_weak(seen, thread, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
          return true;
        }
        continue;
      }
      if (spinning) {
        pause();
        if (turn % 16 != 0) continue;
      }
      const std::int64_t now = now_ns();
      const bool held = taken_.load(std::memory_order_relaxed) == seen;
      if (seen != watched || held != watched_held) {
        watched = seen;
        watched_held = held;
        watched_since = now;
      } else if (now - watched_since > (held ? STALE_NS : ASKING_STALE_NS) &&
                 owner_.compare_exchange_strong(seen, thread, std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
        return true;
      }
      if (now - start > MAX_WAIT_NS) return false;
      if (spinning && now - start <= SPIN_NS) {
        if (now - start > YIELD_NS) std::this_thread::yield();
        continue;
      }
      spinning = false;
      sleep(seen, nap);
      nap = std::min(nap * 2, MAX_SLEEP_NS);
    }
  }

  // Sleeps for at most `nap` nanoseconds, unless the gate is no longer `seen`'s by the time
  // this thread is counted among the sleepers.
  void sleep(PyThreadState* seen, std::int64_t nap) noexcept {
    const std::uint32_t wakes = wakes_.load(std::memory_order_relaxed);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    if (owner_.load(std::memory_order_seq_cst) == seen) {
#if defined(__linux__)
      const timespec timeout{0, static_cast<long>(nap)};
      syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&wakes_), FUTEX_WAIT_PRIVATE, wakes,
              &timeout, nullptr, 0);
#else
      std::this_thread::sleep_for(std::chrono::nanoseconds(nap));
#endif
    }
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }

  void wake_one() noexcept {
    wakes_.fetch_add(1, std::memory_order_relaxed);
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&wakes_), FUTEX_WAKE_PRIVATE, 1, nullptr,
            nullptr, 0);
#endif
  }

  static std::int64_t now_ns() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  static void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  // Every hand-over writes owner_; the padding keeps it off the cache lines of whatever lies
  // next to the gate, which other threads read meanwhile. (Module state is not aligned to
  // cache lines, so alignas would not do.)
  [[maybe_unused]] char apart_before_[64] = {};
  // The thread that took the lock back through the gate and has not given it up since; null
  // when none has. Identified by its thread state, which stays the thread's own while it runs.
  std::atomic<PyThreadState*> owner_{nullptr};
  [[maybe_unused]] char apart_owner_[64 - sizeof(owner_)] = {};
  // The last thread to get the lock back through the gate, written after it has it.
  std::atomic<PyThreadState*> taken_{nullptr};
  [[maybe_unused]] char apart_taken_[64 - sizeof(taken_)] = {};
  // Waiters asleep, and the word they sleep on, changed by every wake. Written only by
  // threads going to sleep and waking them, so that while no one sleeps, the line stays in
  // every processor's cache.
  std::atomic<std::uint32_t> sleepers_{0};
  std::atomic<std::uint32_t> wakes_{0};
  [[maybe_unused]] char apart_after_[64 - sizeof(sleepers_) - sizeof(wakes_)] = {};
};

}  // namespace lorekin::py
