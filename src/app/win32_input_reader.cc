#include "app/win32_input_reader.h"

#include <deque>
#include <mutex>
#include <thread>

#include "core/win32_unique_handle.h"

namespace gris {

// What the reading thread and the console share.
struct Win32InputReader::Shared {
  std::mutex lock;
  std::deque<unsigned char> bytes;  // read, not yet taken
  bool ended = false;               // nothing comes after `bytes`
  // Manual reset: set while a byte waits or the input has ended.
  UniqueHandle ready{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

namespace {

void ReadUntilTheEnd(std::shared_ptr<Win32InputReader::Shared> shared, UniqueHandle input) {
  unsigned char block[4096];
  for (;;) {
    DWORD got = 0;
    // A pipe whose writer is gone, the end of a file: 0 bytes or a failure.
    const bool read = ::ReadFile(input.Get(), block, sizeof block, &got, nullptr) && got > 0;
    // Closed before the end is told, so that a file read to its end is free again.
    if (!read) input.Reset();
    const std::lock_guard<std::mutex> hold(shared->lock);
    if (read) {
      shared->bytes.insert(shared->bytes.end(), block, block + got);
    } else {
      shared->ended = true;
    }
    ::SetEvent(shared->ready.Get());
    if (!read) return;
  }
}

}  // namespace

Win32InputReader::Win32InputReader(HANDLE input) : shared_(std::make_shared<Shared>()) {
  HANDLE duplicate = nullptr;
  if (input == nullptr || input == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), input, ::GetCurrentProcess(), &duplicate, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    shared_->ended = true;
    ::SetEvent(shared_->ready.Get());
    return;
  }
  // Detached: a read cannot be interrupted everywhere, so the thread ends with the
  // input or with the process, never waited for.
  std::thread(ReadUntilTheEnd, shared_, UniqueHandle(duplicate)).detach();
}

Win32InputReader::~Win32InputReader() = default;

bool Win32InputReader::Ready() const {
  const std::lock_guard<std::mutex> hold(shared_->lock);
  return !shared_->bytes.empty() || shared_->ended;
}

bool Win32InputReader::Take(unsigned char* byte) {
  for (;;) {
    {
      const std::lock_guard<std::mutex> hold(shared_->lock);
      if (!shared_->bytes.empty()) {
        *byte = shared_->bytes.front();
        shared_->bytes.pop_front();
        if (shared_->bytes.empty() && !shared_->ended) ::ResetEvent(shared_->ready.Get());
        return true;
      }
      if (shared_->ended) return false;
    }
    ::WaitForSingleObject(shared_->ready.Get(), INFINITE);
  }
}

HANDLE Win32InputReader::ReadyEvent() const { return shared_->ready.Get(); }

}  // namespace gris
