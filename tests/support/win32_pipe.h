#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/win32_unique_handle.h"

namespace gris {

// An anonymous pipe for the Windows tests: what a console reads from when its
// standard input is a pipe, or where its lines go.
struct Win32Pipe {
  UniqueHandle read_end;
  UniqueHandle write_end;

  Win32Pipe() {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    EXPECT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
    read_end.Reset(read);
    write_end.Reset(write);
  }

  void Write(std::string_view bytes) {
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(write_end.Get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                            &written, nullptr));
    EXPECT_EQ(written, bytes.size());
  }

  // What the pipe holds now, without waiting for more.
  std::string ReadAvailable() {
    DWORD available = 0;
    EXPECT_TRUE(::PeekNamedPipe(read_end.Get(), nullptr, 0, nullptr, &available, nullptr));
    std::string bytes(available, '\0');
    DWORD got = 0;
    if (available > 0) ::ReadFile(read_end.Get(), bytes.data(), available, &got, nullptr);
    bytes.resize(got);
    return bytes;
  }
};

}  // namespace gris
