/*
 * Moves the bytes of a line with read and write, and does its waiting in WaitFd, which polls the
 * line together with the stop signals' wake descriptor. Receive waits before each read; WriteSome
 * writes first and waits only when the line is full. PauseUntil uses the same wait without a line.
 */
#include "line.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/posix_stop_signals.h"
#include "posix_wait.h"

namespace gris::device {
namespace {

// Time left until the deadline as a timespec for ppoll; null for no deadline.
const timespec* TimeLeft(Clock::time_point deadline, timespec* left) {
  if (deadline == Clock::time_point::max()) return nullptr;
  // A deadline already past becomes a zero wait, so the poll still looks once and finds data that
  // is there.
  const auto remaining = std::max(Clock::duration::zero(), deadline - Clock::now());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
  // For example 1.5 s left becomes 1 s and 500000000 ns.
  left->tv_sec = static_cast<time_t>(ns / 1000000000);
  left->tv_nsec = static_cast<long>(ns % 1000000000);
  return left;
}

// The descriptor a line handle carries on POSIX.
int AsFd(LineHandle handle) { return static_cast<int>(handle); }

// kError, with what failed and the system's reason in *error.
LineStatus Failed(const char* what, std::string* error) {
  *error = std::string(what) + ": " + std::strerror(errno);
  return LineStatus::kError;
}

}  // namespace

LineStatus WaitFd(const ProcessStopSignals& stop, int fd, short events,
                  Clock::time_point deadline) {
  for (;;) {
    if (stop.Requested()) return LineStatus::kInterrupted;
    pollfd fds[2] = {{WakeDescriptor(stop), POLLIN, 0}, {fd, events, 0}};
    // A negative fd means a pure pause: only the wake descriptor is polled.
    const nfds_t count = fd >= 0 ? 2 : 1;
    timespec left;
    // The timespec carries nanoseconds, which pacing needs: a byte at 9600 baud lasts about 1.04
    // ms.
    const int ready = ::ppoll(fds, count, TimeLeft(deadline, &left), nullptr);
    if (ready < 0) {
      // After a signal the loop starts over, testing for a stop and working out the time left
      // again.
      if (errno == EINTR) continue;
      return LineStatus::kError;
    }
    if (fds[0].revents != 0 || stop.Requested()) return LineStatus::kInterrupted;
    if (count == 2 && fds[1].revents != 0) {
      // Data that is still there is read before a hang-up is believed.
      if ((fds[1].revents & events) != 0 && (events & POLLIN) != 0) return LineStatus::kOk;
      // When waiting to write, a hang-up counts even if room is reported with it.
      if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return LineStatus::kHangup;
      return LineStatus::kOk;
    }
    if (ready == 0 || Clock::now() >= deadline) return LineStatus::kTimeout;
  }
}

bool PauseUntil(const ProcessStopSignals& stop, Clock::time_point until) {
  while (Clock::now() < until) {
    const LineStatus status = WaitFd(stop, -1, 0, until);
    if (status == LineStatus::kInterrupted) return false;
    // Leaves the loop because a poll that fails at once would otherwise spin until the time came.
    if (status == LineStatus::kError) break;
  }
  return !stop.Requested();
}

LineStatus Line::PrepareToWrite(std::string* /*error*/) { return LineStatus::kOk; }

LineStatus Line::WriteSome(std::span<const std::uint8_t> bytes, std::size_t* written,
                           std::string* error) {
  const ssize_t count = ::write(AsFd(handle_), bytes.data(), bytes.size());
  if (count > 0) {
    *written = static_cast<std::size_t>(count);
    return LineStatus::kOk;
  }
  // Nothing was written, yet kOk is right: Send sees *written at 0, tests for a stop and offers
  // the same bytes again.
  if (count < 0 && errno == EINTR) return LineStatus::kOk;
  if (count < 0 && errno == EIO) return LineStatus::kHangup;
  if (count < 0 && errno != EAGAIN) return Failed("cannot write to the line", error);
  // No deadline here: only room, a hang-up, a stop request or an error ends the wait.
  const LineStatus status = WaitFd(stop_, AsFd(handle_), POLLOUT, Clock::time_point::max());
  if (status == LineStatus::kError) return Failed("cannot wait for room on the line", error);
  return status;
}

LineStatus Line::Receive(std::uint8_t* out, std::size_t want, std::size_t* got,
                         Clock::time_point deadline, std::string* error) {
  *got = 0;
  while (*got < want) {
    // The same deadline serves every round, so bytes trickling in do not extend it; on a timeout
    // *got tells how many came.
    const LineStatus status = WaitFd(stop_, AsFd(handle_), POLLIN, deadline);
    if (status == LineStatus::kError) return Failed("cannot wait for the line", error);
    if (status != LineStatus::kOk) return status;
    const ssize_t count = ::read(AsFd(handle_), out + *got, want - *got);
    if (count > 0) {
      *got += static_cast<std::size_t>(count);
    } else if (count == 0 || errno == EIO) {
      return LineStatus::kHangup;
    } else if (errno != EAGAIN && errno != EINTR) {
      return Failed("cannot read from the line", error);
    }
  }
  return LineStatus::kOk;
}

// Needs a non-blocking descriptor: the loop ends when a read finds nothing waiting, where a
// blocking one would stay in the read.
std::size_t Line::Drain() {
  std::size_t total = 0;
  std::uint8_t buffer[4096];
  for (;;) {
    const ssize_t count = ::read(AsFd(handle_), buffer, sizeof buffer);
    if (count > 0) {
      total += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    return total;
  }
}

}  // namespace gris::device
