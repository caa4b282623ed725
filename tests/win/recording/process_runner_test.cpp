/*
 * Starts helper programs through a ProcessRunner and checks the reported lines, the exit codes,
 * the priority and the handles the child receives. The Events object hands the runner two handlers
 * that write back into it, and these run on the test's own thread. A test therefore starts a
 * child, pumps messages until the reports or the exit code it waits for have come in, and compares
 * them afterwards. A set exit code is the sign that a run has ended. Stopping, starting again on
 * the same runner and destroying a busy runner are tested as well.
 */
#include "platform/process_runner.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "platform/handles_win.hpp"
#include "platform/text_win.hpp"

#include "win_support.hpp"

namespace krv {
namespace {

using wintest::PumpUntil;

// Both handlers capture this, so the object has to stay where it is while a run can still report;
// a copy would not receive anything.
struct Events {
  std::vector<std::string> lines;       // every report, in order
  std::vector<std::string> finalLines;  // the last report of each line
  // Empty until the terminate handler has run, which is what the waits test for.
  std::optional<uint32_t> exitCode;
  DWORD threadOfEvents = 0;

  // A report that does not start a new line replaces the last entry of finalLines: "abc" followed
  // by "abcdef" leaves two entries in lines but one in finalLines. The empty() test keeps back()
  // from being called before there is an entry.
  ProcessRunner::ReadHandler Reader() {
    return [this](const std::string& line, bool startsOnNewLine) {
      threadOfEvents = GetCurrentThreadId();
      lines.push_back(line);
      if (startsOnNewLine || finalLines.empty())
        finalLines.push_back(line);
      else
        finalLines.back() = line;
    };
  }
  ProcessRunner::TerminateHandler Terminator() {
    return [this](uint32_t code) { exitCode = code; };
  }
  // Searches superseded reports too. rfind with position 0 can match at the start of the line
  // alone, so "priority=" finds "priority=0x40" but not a line with that text further in.
  bool Has(const std::string& prefix) const {
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// The quotes keep a folder name with spaces in one piece. ExeFolder() already ends in a backslash.
ProcessRunner::Options Child(const std::string& args) {
  ProcessRunner::Options o;
  o.commandLine = "\"" + wintest::ExeFolder() + "recchild.exe\" " + args;
  return o;
}

TEST(ProcessRunner, LinesOnTheUiThreadAndExitCode) {
  auto runner = MakeProcessRunner();
  ASSERT_TRUE(runner);
  Events ev;
  std::string error;
  ASSERT_TRUE(runner->Run(Child("chunks"), ev.Reader(), ev.Terminator(), &error)) << error;
  // True before a single message has been pumped, so the state does not depend on the first
  // report.
  EXPECT_TRUE(runner->Running());
  ASSERT_TRUE(PumpUntil([&] { return ev.exitCode.has_value(); }, 20000));
  EXPECT_EQ(*ev.exitCode, 3u);
  EXPECT_FALSE(runner->Running());
  EXPECT_EQ(ev.threadOfEvents, GetCurrentThreadId());
  // "abc" came alone and was reported unfinished first.
  EXPECT_EQ(ev.lines.front(), "abc");
  // An assertion, because the lines below index the four entries.
  ASSERT_EQ(ev.finalLines.size(), 4u);
  EXPECT_EQ(ev.finalLines[0], "abcdef");
  EXPECT_EQ(ev.finalLines[1], "Y Z");  // CR, backspace and NUL rewrite "xyz"
  EXPECT_EQ(ev.finalLines[2], std::string(3000, 'A'));
  EXPECT_EQ(ev.finalLines[3], "progress 2");
  // The long line came in chunks of at most 1024 bytes, each reported as it arrived.
  size_t partial = 0;
  // Reports of an unfinished line repeat it from its start, so each begins with 'A'. Two chunks
  // cover at most 2048 of the 3000 bytes, hence at least three reports.
  for (const auto& l : ev.lines)
    if (!l.empty() && l[0] == 'A') ++partial;
  EXPECT_GE(partial, 3u);
}

// On a pipe, a write of zero bytes makes the reader's ReadFile succeed with a count of 0, which
// must not be taken for the closed end.
TEST(ProcessRunner, AZeroByteWriteDoesNotEndTheOutput) {
  auto runner = MakeProcessRunner();
  Events ev;
  ASSERT_TRUE(runner->Run(Child("zero"), ev.Reader(), ev.Terminator()));
  ASSERT_TRUE(PumpUntil([&] { return ev.exitCode.has_value(); }, 20000));
  ASSERT_FALSE(ev.finalLines.empty());
  EXPECT_EQ(ev.finalLines.back(), "abc");
}

TEST(ProcessRunner, WriteStopsTheChildAndPriorityIsIdle) {
  auto runner = MakeProcessRunner();
  Events ev;
  EXPECT_FALSE(runner->Write("q"));  // nothing runs yet
  ASSERT_TRUE(runner->Run(Child("priority"), ev.Reader(), ev.Terminator()));
  ASSERT_TRUE(PumpUntil([&] { return ev.Has("priority="); }, 20000));
  // Wine ignores the creation flag; the runner sets the class afterwards.
  EXPECT_TRUE(ev.Has("priority=0x40")) << ev.lines.front();
  std::string error;
  // The refusal must leave the first run untouched: the "q" written next still reaches it and it
  // ends with 0.
  EXPECT_FALSE(runner->Run(Child("echo 0"), ev.Reader(), ev.Terminator(), &error));  // one at a time
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(runner->Write("q"));
  ASSERT_TRUE(PumpUntil([&] { return ev.exitCode.has_value(); }, 20000));
  EXPECT_EQ(*ev.exitCode, 0u);
  EXPECT_TRUE(ev.Has("read q"));
  EXPECT_FALSE(runner->Write("q"));
}

TEST(ProcessRunner, TerminateAndReuse) {
  auto runner = MakeProcessRunner();
  Events first;
  ASSERT_TRUE(runner->Run(Child("echo 5"), first.Reader(), first.Terminator()));
  runner->Terminate();
  ASSERT_TRUE(PumpUntil([&] { return first.exitCode.has_value(); }, 20000));
  // The child would return 5 if it ended by itself, so another code shows that it was cut short.
  EXPECT_NE(*first.exitCode, 5u);

  // The end handler may start the next run on the same runner.
  Events second;
  first.exitCode.reset();
  bool started = false;
  // The runner has to count the old run as over before it calls this handler. Otherwise the nested
  // Run would be refused as a second one, started would stay false and the wait would time out.
  ASSERT_TRUE(runner->Run(Child("chunks"), first.Reader(), [&](uint32_t) {
    started = runner->Run(Child("echo 9"), second.Reader(), second.Terminator());
  }));
  ASSERT_TRUE(PumpUntil([&] { return started; }, 20000));
  EXPECT_TRUE(runner->Write("xq"));
  ASSERT_TRUE(PumpUntil([&] { return second.exitCode.has_value(); }, 20000));
  EXPECT_EQ(*second.exitCode, 9u);
  EXPECT_TRUE(second.Has("read x"));
}

TEST(ProcessRunner, MissingProgramAndDestructionWhileRunning) {
  auto runner = MakeProcessRunner();
  Events ev;
  ProcessRunner::Options o;
  o.commandLine = "\"C:\\no\\such\\program.exe\"";
  std::string error;
  EXPECT_FALSE(runner->Run(o, ev.Reader(), ev.Terminator(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(runner->Running());

  // The failed start must leave the runner usable, so the same object is used again.
  ASSERT_TRUE(runner->Run(Child("echo 0"), ev.Reader(), ev.Terminator()));
  runner.reset();  // ends the child and its reader without leaking
  // Gives a message that was queued before the destruction the chance to arrive; the exit handler
  // must stay silent even then.
  wintest::Pump(200);
  EXPECT_FALSE(ev.exitCode.has_value());
}

TEST(ProcessRunner, RealEncoderStopsOnQ) {
  auto runner = MakeProcessRunner();
  Events ev;
  ProcessRunner::Options o;
  const std::string out = wintest::TempFolder("krvrunner") + "\\q.mp4";
  // -re reads the endless test picture at its real speed, so the encoder is still busy when "q"
  // comes, and -y overwrites the file of an earlier run.
  o.commandLine = "\"" + wintest::EncoderFolder() + "\\ffmpeg.exe\" -y -re -f lavfi -i testsrc=size=320x240:rate=10 "
                  "-vcodec libx264 -preset ultrafast \"" + out + "\"";
  ASSERT_TRUE(runner->Run(o, ev.Reader(), ev.Terminator()));
  // Has() comes first: once it is true lines cannot be empty, so back() is valid.
  ASSERT_TRUE(PumpUntil([&] { return ev.Has("frame=") && ev.lines.back().find("time=00:00:01") != std::string::npos; },
                        60000));
  EXPECT_TRUE(runner->Write("q"));
  ASSERT_TRUE(PumpUntil([&] { return ev.exitCode.has_value(); }, 30000));
  EXPECT_EQ(*ev.exitCode, 0u);
  WIN32_FILE_ATTRIBUTE_DATA attr{};
  ASSERT_TRUE(GetFileAttributesExW(Widen(out).c_str(), GetFileExInfoStandard, &attr));
  EXPECT_GT(attr.nFileSizeLow, 1000u);

  // A failing run reports the encoder's own exit code.
  Events bad;
  o.commandLine = "\"" + wintest::EncoderFolder() + "\\ffmpeg.exe\" -i C:\\no-such-input.mp4";
  ASSERT_TRUE(runner->Run(o, bad.Reader(), bad.Terminator()));
  ASSERT_TRUE(PumpUntil([&] { return bad.exitCode.has_value(); }, 30000));
  EXPECT_EQ(*bad.exitCode, 1u);
  EXPECT_TRUE(bad.Has("C:\\no-such-input.mp4: No such file or directory"));
}

// The encoder runs beside the program for as long as a recording lasts: it holds nothing of
// the program's but its two pipe ends, whatever else the program has made inheritable (here a
// file, an event and another child's pipe, as the player's decoders have).
TEST(ProcessRunner, TheChildHoldsOnlyItsOwnPipes) {
  // TRUE is bInheritHandle: the objects created with sa could pass to a child that inherits
  // without restriction.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  const std::wstring file = Widen(wintest::ExeFolder()) + L"runner-inherit.tmp";
  UniqueHandle openFile(CreateFileW(file.c_str(), GENERIC_WRITE, 0, &sa, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  UniqueHandle event(CreateEventW(&sa, TRUE, FALSE, nullptr));
  UniqueHandle otherRead, otherWrite;
  ASSERT_TRUE(openFile && event && CreatePipe(otherRead.put(), otherWrite.put(), &sa, 0));

  auto runner = MakeProcessRunner();
  ASSERT_TRUE(runner);
  Events ev;
  ProcessRunner::Options o;
  o.commandLine = "\"" + wintest::ExeFolder() + "handleprobe.exe\" handles";
  o.hideWindow = true;
  std::string error;
  ASSERT_TRUE(runner->Run(o, ev.Reader(), ev.Terminator(), &error)) << error;
  ASSERT_TRUE(PumpUntil([&] { return ev.Has("handles "); }, 20000));
  EXPECT_TRUE(runner->Write("q"));
  ASSERT_TRUE(PumpUntil([&] { return ev.exitCode.has_value(); }, 20000));
  EXPECT_EQ(*ev.exitCode, 0u);

  std::set<std::string> standard, inherited;
  // Reads finalLines, since an unfinished report could end in the middle of a handle's number. The
  // first word of a line picks the set and the rest are handles. As a set drops repeats, "std 4 8
  // 8" gives two entries: output and error share one.
  for (const auto& line : ev.finalLines) {
    std::istringstream words(line);
    std::string kind, h;
    words >> kind;
    while (words >> h) {
      if (kind == "std") standard.insert(h);
      if (kind == "inherited") inherited.insert(h);
    }
  }
  ASSERT_EQ(standard.size(), 2u) << "standard input, and output joined with error";
  EXPECT_EQ(inherited, standard) << "handles the child got besides its pipes";
}

}  // namespace
}  // namespace krv
