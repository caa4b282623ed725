// The preview player's children under Wine: what they inherit, that they end with the player,
// that a decoder stops without waiting for its child, and the command reader's lifetime.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/handles_win.hpp"
#include "player/child_process_win.hpp"
#include "player/command_reader_win.hpp"
#include "player/video_decoder_win.hpp"

namespace krv::player {
namespace {

std::wstring Probe(const std::wstring& args) {
  wchar_t buf[MAX_PATH];
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::wstring dir = buf;
  dir.resize(dir.find_last_of(L'\\') + 1);
  return L"\"" + dir + L"handleprobe.exe\" " + args;
}

bool Ended(HANDLE process, DWORD ms) { return WaitForSingleObject(process, ms) == WAIT_OBJECT_0; }

// The player's standard handles are the editor's pipe ends; a decoder holding one would keep
// the editor's reader waiting after the player is gone.
TEST(ChildProcessTest, AChildInheritsNothingButItsOwnPipe) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueHandle readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(readEnd.put(), writeEnd.put(), &sa, 0));
  ChildProcess child;
  ASSERT_TRUE(child.Start(Probe(L"write " + std::to_wstring(reinterpret_cast<uintptr_t>(writeEnd.get()))), true, 4096));
  ASSERT_TRUE(Ended(child.Process(), 30000));
  DWORD available = 0;
  ASSERT_TRUE(PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(available, 0u) << "the child wrote into a pipe of ours it was never given";
}

TEST(ChildProcessTest, ChildrenEndWithTheirJob) {
  ChildProcess child, grandchildHolder;
  {
    ChildJob job;
    ASSERT_TRUE(child.Start(Probe(L"sleep"), false, 4096, job));
    ASSERT_TRUE(grandchildHolder.Start(Probe(L"hold"), false, 4096, job));
    EXPECT_FALSE(Ended(child.Process(), 200));
  }
  EXPECT_TRUE(Ended(child.Process(), 10000));
  EXPECT_TRUE(Ended(grandchildHolder.Process(), 10000));
  // The grandchild was in the job too: nothing holds the output pipe any more.
  char c;
  DWORD n = 0;
  EXPECT_FALSE(ReadFile(grandchildHolder.Output(), &c, 1, &n, nullptr));
}

// Every seek and the quit end a decoder. Its child may not end at once (or, here, a grandchild
// keeps the pipe open for good): the stop must not wait for the child's output to end.
TEST(VideoDecoderTest, StopDoesNotWaitForTheChildsOutputToEnd) {
  UniqueHandle wake(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  for (int round = 0; round < 3; ++round) {
    VideoDecoder decoder(wake.get());
    ASSERT_TRUE(decoder.Start(Probe(L"hold"), 64, 36, 0, 25));
    Sleep(round * 100);  // before, while and after the reader begins its read
    decoder.Stop();
    EXPECT_TRUE(decoder.Ended());
    EXPECT_EQ(decoder.Count(), 0u);
  }
}

// The reader's thread blocks on an input nobody can close for it; the player may end (and
// free the reader) first. Lines that arrive afterwards land in the thread's own state.
TEST(CommandReaderTest, LinesAndAReaderThatGoesFirst) {
  UniqueHandle readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(readEnd.put(), writeEnd.put(), nullptr, 0));
  UniqueHandle wake(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  auto write = [&](const std::string& s) {
    DWORD n = 0;
    return WriteFile(writeEnd.get(), s.data(), static_cast<DWORD>(s.size()), &n, nullptr) && n == s.size();
  };
  {
    CommandReader reader(readEnd.get(), wake.get());
    ASSERT_TRUE(reader.Start());
    ASSERT_TRUE(write("seek 5 1\nget_time"));
    ASSERT_EQ(WaitForSingleObject(wake.get(), 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(write("_pos\n"));
    ASSERT_EQ(WaitForSingleObject(wake.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(reader.Take(), (std::vector<std::string>{"seek 5 1", "get_time_pos"}));
  }
  // The reader is gone, its thread still reads: the wake event it signals is its own handle.
  wake.reset();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(write("pause\n"));
  Sleep(200);
  writeEnd.reset();
  Sleep(200);
}

}  // namespace
}  // namespace krv::player
