/*
 * Drives TMPlayer against a fake platform, so no real process or window is needed. Commands from
 * the controller collect in `written`, and Take hands them over and empties the list, so an
 * expectation sees what was sent since the previous Take. In the other direction Say puts player
 * output into the buffer and runs one TimerTick, which pulls the lines out and updates the
 * controller's mirrored state. The fake never ends a run by itself: a test calls ProcessEnded
 * where the process would have exited. The later tests check the property list, the parsers and
 * the line buffer on their own.
 */
#include "editor/mplayer.hpp"

#include <gtest/gtest.h>

#include <set>

namespace krv {
namespace {

// A scripted player: records what the controller writes, serves the output the test feeds.
class FakePlatform : public MPlayerPlatform {
 public:
  bool FileExists(const std::string& p) override { return files.count(p) > 0; }
  uint32_t TickCount() override { return tick; }
  void SleepAndPump(uint32_t) override {}
  // Shows up in decimal in the expected command lines: 0x1234 is 4660, the value after -wid.
  uintptr_t PanelHandle() override { return 0x1234; }
  bool OnSecondaryMonitor() override { return secondary; }
  // This path is not in `files` by default, so -font appears in the command line just for the test
  // that inserts it.
  std::string OsdFontPath() override { return "C:\\windows\\Fonts\\Arial.ttf"; }
  bool StartProcess(const std::string& cmd, const std::string& dir) override {
    commandLine = cmd;
    directory = dir;
    // A failed start leaves the input closed, and the controller then counts as not active.
    inputOpen = startOk;
    return startOk;
  }
  bool InputOpen() override { return inputOpen; }
  void WriteInput(const std::string& s) override { written.push_back(s); }
  bool ExtractLine(std::string& line) override { return output.ExtractData(line); }
  // Counts the call and nothing more: the input stays open and the player stays active until the
  // test reports the end of the process.
  void KillProcess() override { ++kills; }
  // The answer stands for whether the process ended within the wait; false makes CloseForced go on
  // to KillProcess.
  bool WaitProcess(uint32_t) override { return endsOnQuit; }
  void EndRun() override { inputOpen = false; }
  void LogAdd(const std::string& line) override { log.push_back(line); }
  void UpdateProps(const TMediaPropList&) override { ++propUpdates; }
  void ApplyFullScreen(bool on) override { fullScreen.push_back(on); }
  void RepaintPanel() override {}

  void Feed(const std::string& text) { output.Append(text.data(), text.size()); }
  // Moves the commands out and leaves an empty list behind. Call it to discard earlier traffic
  // before checking the next command.
  std::vector<std::string> Take() { return std::exchange(written, {}); }

  // Open refuses to start when the player program is not found, so it is present by default.
  std::set<std::string> files{"C:\\addon\\mplayer.exe"};
  uint32_t tick = 1000;
  bool secondary = false, startOk = true, inputOpen = false, endsOnQuit = true;
  std::string commandLine, directory;
  std::vector<std::string> written, log;
  std::vector<bool> fullScreen;
  int kills = 0, propUpdates = 0;
  PlayerOutputBuffer output;
};

class MPlayerTest : public ::testing::Test {
 protected:
  // The address has to be set before Open, because SetMediaAddr throws while a medium is open.
  void OpenClip(const std::string& file = "C:\\rec\\clip.mp4") {
    player.SetMediaAddr(file);
    player.Open();
  }
  // Lines as the player prints them, dispatched by one timer tick.
  void Say(const std::string& lines) {
    // Text without a final line feed stays in the buffer and is completed by a later call.
    fake.Feed(lines);
    player.TimerTick();
  }
  // Declared before the player, which works on this object: members are built in order and
  // destroyed in reverse, so the fake outlives the controller.
  FakePlatform fake;
  TMPlayer player{fake, "C:\\addon"};
};

// The sign is always written, even for zero, and a negative value that rounds to zero keeps its
// minus. 0.125 is exact in binary and so a true tie, which goes to the even digit: +0.12.
TEST(FormatRealTest, SignTwoDecimalsAndHalfToEven) {
  const std::pair<double, const char*> cases[] = {
      {2.5, "+2.50"},    {-0.5, "-0.50"},  {0, "+0.00"},          {0.004, "+0.00"}, {150, "+150.00"},
      {-0.004, "-0.00"}, {1234.5678, "+1234.57"}, {0.125, "+0.12"}, {-25, "-25.00"},
  };
  for (const auto& [x, want] : cases) EXPECT_EQ(FormatReal(x), want) << x;
}

// The result is optional: blanks around the number are dropped, but anything left over after it, a
// decimal comma, a second sign or the words nan and inf give no value. 12.3456 comes back as
// 12.35.
TEST(ParseRealTest, DotOnlyTrimmedRoundedToTwoDecimals) {
  EXPECT_EQ(ParseReal(" 12.3456 "), 12.35);
  EXPECT_EQ(ParseReal("65.40"), 65.4);
  EXPECT_EQ(ParseReal("+2.5"), 2.5);
  EXPECT_EQ(ParseReal("-0.5"), -0.5);
  for (const char* bad : {"3,5", "", "   ", "abc", "1.5x", "nan", "inf", "++1"}) EXPECT_FALSE(ParseReal(bad)) << bad;
}

// The media path is quoted because it contains blanks; the program path has none and stays bare,
// as does the clip in the next test. The log receives a heading, the same command line and an
// empty line.
TEST_F(MPlayerTest, CommandLineOfTheEditor) {
  fake.files.insert("C:\\windows\\Fonts\\Arial.ttf");
  OpenClip("C:\\my recordings\\clip one.mp4");
  EXPECT_EQ(fake.commandLine,
            "C:\\addon\\mplayer.exe -quiet -slave -identify -wid 4660 -colorkey 0x101010 -framedrop -autosync 100 "
            "-font C:\\windows\\Fonts\\Arial.ttf \"C:\\my recordings\\clip one.mp4\"");
  EXPECT_EQ(fake.directory, "C:\\addon\\");
  EXPECT_EQ(fake.log, (std::vector<std::string>{"command line:", fake.commandLine, ""}));
  EXPECT_TRUE(player.Active());
}

// Options take effect when Open builds the command line. The free parameters come after the
// generated options and directly before the file, and the second monitor adds -vo direct3d.
TEST_F(MPlayerTest, CommandLineOptions) {
  fake.secondary = true;
  player.SetReIndex(true);
  player.SetAudioOut(TMPlayerAudioOut::maoNull);
  player.SetAspect(TMPlayerAspect::mpa160_90);
  player.SetParams("-loop 0");
  OpenClip();
  EXPECT_EQ(fake.commandLine,
            "C:\\addon\\mplayer.exe -quiet -slave -identify -wid 4660 -colorkey 0x101010 -framedrop -autosync 100 "
            "-vo direct3d -idx -ao null -aspect 16:9 -loop 0 C:\\rec\\clip.mp4");
}

TEST_F(MPlayerTest, OpenRefusals) {
  // This also proves that Open throws here, so the try block below can check the message without a
  // FAIL of its own.
  EXPECT_THROW(player.Open(), EMPlayerExeption);  // no media address
  try {
    player.Open();
  } catch (const EMPlayerExeption& e) {
    EXPECT_STREQ(e.what(), "media data not found");
  }
  // Removes the player program, which leads to a different message than a missing address.
  fake.files.clear();
  player.SetMediaAddr("C:\\a.mp4");
  try {
    player.Open();
    FAIL();
  } catch (const EMPlayerExeption& e) {
    EXPECT_STREQ(e.what(), "The software is not installed correctly.\r       Please reinstall the software.");
  }
  fake.files.insert("C:\\addon\\mplayer.exe");
  // From here on the medium is open, and changing the address, opening again or changing the
  // parameters throws.
  player.Open();
  try {
    player.SetMediaAddr("C:\\b.mp4");
    FAIL();
  } catch (const EMPlayerExeption& e) {
    EXPECT_STREQ(e.what(), "media open, close first");
  }
  EXPECT_THROW(player.Open(), EMPlayerExeption);
  EXPECT_THROW(player.SetParams("-x"), EMPlayerExeption);
}

// Pausing asks for the position before it sends "pause", so the refused command named in the
// message is get_time_pos. Nothing reaches the input, not even part of a sequence.
TEST_F(MPlayerTest, CommandsWithoutPlayerAreRefused) {
  try {
    player.SendPause();
    FAIL();
  } catch (const EMPlayerExeption& e) {
    EXPECT_STREQ(e.what(), "Player not active, can't send command\r\nget_time_pos");
  }
  EXPECT_THROW(player.SetSpeed(2), EMPlayerExeption);
  EXPECT_THROW(player.SetVolume(40), EMPlayerExeption);
  EXPECT_TRUE(fake.written.empty());
}

// Before Open the wish to pause is just remembered. Open then sends a single "pause", without the
// get_time_pos that precedes it during playback.
TEST_F(MPlayerTest, PausedBeforeOpenSendsPauseAtStart) {
  player.SetPaused(true);
  EXPECT_TRUE(fake.written.empty());
  OpenClip();
  EXPECT_EQ(fake.Take(), std::vector<std::string>{"pause\n"});
  EXPECT_TRUE(player.Paused());
}

// A seek makes a paused MPlayer run on, so the controller follows it with a position request and
// another "pause". The number after the value is the seek mode: none for relative seconds, 1 for
// percent, 2 for an absolute position.
TEST_F(MPlayerTest, SeekWhilePausedKeepsPause) {
  OpenClip();
  player.SetPaused(true);
  EXPECT_EQ(fake.Take(), (std::vector<std::string>{"get_time_pos\n", "pause\n"}));
  player.SendSeek(5, false);
  EXPECT_EQ(fake.Take(), (std::vector<std::string>{"seek +5.00\n", "get_time_pos\n", "pause\n"}));
  EXPECT_TRUE(player.Paused());
  player.SendSeek(25, true);
  EXPECT_EQ(fake.Take(), (std::vector<std::string>{"seek +25.00 1\n", "get_time_pos\n", "pause\n"}));
  player.SendSeekAbsolute(3);
  EXPECT_EQ(fake.Take(), (std::vector<std::string>{"seek +3.00 2\n", "get_time_pos\n", "pause\n"}));
}

TEST_F(MPlayerTest, VolumeWaitsForTheAnswer) {
  OpenClip();
  player.SetVolume(40);
  EXPECT_EQ(fake.Take(), (std::vector<std::string>{"volume 40 1\n", "osd_show_property_text \"Volume:${volume}\"\n",
                                                   "get_property volume\n"}));
  // Still the starting value: the setter sends the command and a query, and the mirror changes
  // when the answer arrives. Answer names match in either case, as the lower-case one below shows.
  EXPECT_EQ(player.Volume(), 10.0);
  int changes = 0;
  player.OnChangeVolume = [&] { ++changes; };
  Say("ANS_volume=40.000000\n");
  EXPECT_EQ(player.Volume(), 40.0);
  EXPECT_EQ(changes, 1);
  // Just the first command is compared, because the timer tick that delivered the answer also
  // writes commands of its own.
  EXPECT_EQ(fake.Take().front(), "osd_show_property_text volume:+40.00\n");
}

// With level 0 the property commands still go out and answers are still taken over; the on-screen
// texts are left out, both those sent by setters and those sent after an answer.
TEST_F(MPlayerTest, OsdLevelZeroSendsNoOsdTexts) {
  OpenClip();
  player.SetOsdLevel(0);
  EXPECT_EQ(fake.Take(), std::vector<std::string>{"osd 0\n"});
  player.SetVolume(40);
  player.SetBrightness(20);
  player.SetAudioDelay(1.5);
  Say("ANS_VOLUME=40\nANS_AUDIO_DELAY=1.5\n");
  for (const auto& w : fake.Take()) EXPECT_EQ(w.find("osd_show_property_text"), std::string::npos) << w;
  EXPECT_EQ(player.AudioDelay(), 1.5);
}

// Unlike the volume, a colour value is stored at once without waiting for an answer. 150 is
// clamped to 100 before it is sent and stored.
TEST_F(MPlayerTest, ColourSettersClampAndStore) {
  OpenClip();
  player.SetContrast(150);
  EXPECT_EQ(fake.Take(), (std::vector<std::string>{"set_property contrast 100\n",
                                                   "osd_show_property_text contrast:100\n"}));
  EXPECT_EQ(player.Contrast(), 100);
  // Equal to the stored, clamped value, so nothing is sent.
  player.SetContrast(100);
  EXPECT_TRUE(fake.Take().empty());
  EXPECT_FALSE(player.ColorsDefault());
  player.ColorsReset();
  EXPECT_EQ(fake.Take().front(), "set_property contrast 0\n");
  EXPECT_TRUE(player.ColorsDefault());
}

// A percentage is turned into a relative seek from the known position. With a length of 100 s and
// position 0, 150 is clamped to 99 and becomes +99 s; from 50 s, -3 is clamped to 0 and becomes
// -50 s.
TEST_F(MPlayerTest, PercentWritesClampTo0And99) {
  OpenClip();
  Say("ID_LENGTH=100.00\n");
  // Drops what opening and the tick have written, so that the next check sees the seek alone.
  fake.Take();
  player.SetPercentPosition(150);
  EXPECT_EQ(fake.Take(), (std::vector<std::string>{"seek +99.00\n", "get_time_pos\n"}));
  Say("ANS_TIME_POSITION=50.0\n");
  EXPECT_EQ(player.PercentPosition(), 50);
  fake.Take();
  player.SetPercentPosition(-3);
  EXPECT_EQ(fake.Take(), (std::vector<std::string>{"seek -50.00\n", "get_time_pos\n"}));
  // The seek above has not been answered, so the mirror still says 50 percent and the request
  // changes nothing.
  player.SetPercentPosition(50);
  EXPECT_TRUE(fake.Take().empty());
}

// Between answers the position is the last answer plus the time since the last get_time_pos,
// multiplied by the speed. At 1500 that is 10 + 0.5 * 1 = 10.5.
TEST_F(MPlayerTest, TimePositionExtrapolatesBySpeed) {
  OpenClip();
  Say("ANS_TIME_POSITION=10.0\n");  // the tick sends get_time_pos at 1000
  fake.tick = 1500;
  EXPECT_DOUBLE_EQ(player.TimePosition(), 10.5);
  // This tick sends get_time_pos again, which moves the time base to 1500 while the answer stays
  // 10. One second later the result is 10 + 1 * 6 = 16, and after the next tick, without the cap,
  // 10 + 1 * 8 = 18.
  Say("ANS_SPEED=8.00\n");
  fake.tick += 1000;  // frame drop enabled caps the factor at 6
  EXPECT_DOUBLE_EQ(player.TimePosition(), 16.0);
  Say("ANS_FRAMEDROPPING=2\n");
  fake.tick += 1000;  // hard frame drop: no cap
  EXPECT_DOUBLE_EQ(player.TimePosition(), 18.0);
  player.SetPaused(true);
  fake.tick += 5000;
  EXPECT_DOUBLE_EQ(player.TimePosition(), 10.0);  // paused: the last answer
}

TEST_F(MPlayerTest, StateAfterThePlayerExits) {
  int ends = 0;
  player.OnPlayEnd = [&] { ++ends; };
  OpenClip();
  Say("ID_VIDEO_ID=0\nID_AUDIO_ID=1\nID_LENGTH=65.40\nANS_VOLUME=70\nANS_TIME_POSITION=30\n");
  EXPECT_TRUE(player.HaveVideo());
  EXPECT_TRUE(player.HaveAudio());
  EXPECT_DOUBLE_EQ(player.SecsLength(), 65.4);
  // 30 of 65.4 s is 45.87 percent, rounded to 46.
  EXPECT_EQ(player.PercentPosition(), 46);
  // The end of the process puts the mirrors back to their starting values, which are not all zero:
  // volume is 10 and brightness -85.
  player.ProcessEnded();
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(player.Active());
  EXPECT_EQ(player.TimePosition(), 0);
  EXPECT_EQ(player.PercentPosition(), 0);
  EXPECT_EQ(player.SecsLength(), 0);
  EXPECT_EQ(player.MediaPropList().Count(), 0);
  EXPECT_EQ(player.Volume(), 10.0);
  EXPECT_EQ(player.Brightness(), -85);
  // The first chance was never used: a later Close tries "quit" and is refused.
  EXPECT_THROW(player.Close(), EMPlayerExeption);
}

TEST_F(MPlayerTest, CloseTwiceQuitsThenTerminates) {
  OpenClip();
  player.Close();
  EXPECT_EQ(fake.Take(), std::vector<std::string>{"quit\n"});
  EXPECT_TRUE(player.Active());  // only the process end changes the state
  // The second call no longer asks: it kills the process and writes nothing.
  player.Close();
  EXPECT_EQ(fake.kills, 1);
  EXPECT_TRUE(fake.Take().empty());
}

// CloseForced does in one call what otherwise takes two Close calls: it sends "quit", waits, and
// kills the process when the wait reports that it is still running.
TEST_F(MPlayerTest, CloseForcedTerminatesWhenQuitIsIgnored) {
  fake.endsOnQuit = false;
  OpenClip();
  player.CloseForced();
  EXPECT_EQ(fake.Take(), std::vector<std::string>{"quit\n"});
  EXPECT_EQ(fake.kills, 1);
}

TEST_F(MPlayerTest, FailedStartEndsTheRunWithoutException) {
  int ends = 0;
  player.OnPlayEnd = [&] { ++ends; };
  fake.startOk = false;
  OpenClip();
  EXPECT_FALSE(player.Active());
  EXPECT_TRUE(player.StartFailed());
  // The waiter of the failed start hands the end of the run over like any other.
  player.ProcessEnded();
  EXPECT_EQ(ends, 1);
  player.ProcessEnded();  // a run ends once
  EXPECT_EQ(ends, 1);
  // The same controller can be used again after a failed start, and a successful Open clears the
  // failure mark.
  fake.startOk = true;
  OpenClip();
  EXPECT_FALSE(player.StartFailed());
}

// The pump at the start of Open may run a handler that frees the player (the editor closed
// meanwhile): Open then touches nothing of it.
TEST(MPlayerLifetimeTest, OpenAfterAPumpThatFreedThePlayerStartsNothing) {
  struct PumpFrees : FakePlatform {
    std::unique_ptr<TMPlayer>* owner = nullptr;
    // Destroys the player while its own Open is still on the call stack. After the pump, Open has
    // to learn this from something outside the object, because reading a member would be undefined
    // behaviour.
    void SleepAndPump(uint32_t) override { owner->reset(); }
  } fake;
  auto player = std::make_unique<TMPlayer>(fake, "C:\\addon");
  // Can be set just now, since the fake must exist before the player; Open must not run before
  // this, or the pump would dereference a null pointer.
  fake.owner = &player;
  player->SetMediaAddr("C:\\rec\\clip.mp4");
  player->Open();
  // Shows that the pump really ran, without which the two checks below would prove little.
  EXPECT_EQ(player, nullptr);
  EXPECT_TRUE(fake.commandLine.empty());
  EXPECT_TRUE(fake.log.empty());
}

TEST_F(MPlayerTest, AnswerLines) {
  OpenClip();
  int starts = 0;
  player.OnStartPlay = [&] { ++starts; };
  // Both lines are handled in one tick, and the answer name is accepted in lower case.
  Say("ID_LENGTH=100\nans_time_position=12.5\n");
  EXPECT_DOUBLE_EQ(player.TimePosition(), 12.5);
  Say(" ANS_TIME_POSITION=40\n");  // leading blank: not an answer
  EXPECT_EQ(fake.log.back(), " ANS_TIME_POSITION=40");
  Say("ANS_MUTE=yes\n");
  EXPECT_TRUE(player.Mute());
  Say("ANS_MUTE=No\n");
  EXPECT_FALSE(player.Mute());
  // Answers in one batch are applied in order, so the last one wins.
  Say("ANS_MUTE=yes\nANS_MUTE=no\n");
  EXPECT_FALSE(player.Mute());
  // Outside the known frame drop values: the line is logged like ordinary output and the setting
  // stays as it was.
  Say("ANS_FRAMEDROPPING=10\n");
  EXPECT_EQ(fake.log.back(), "ANS_FRAMEDROPPING=10");
  EXPECT_EQ(player.FrameDrop(), TMPlayerFrameDrop::mfdEnabled);
  Say("ANS_FRAMEDROPPING=0\n");
  EXPECT_EQ(player.FrameDrop(), TMPlayerFrameDrop::mfdDisabled);
  Say("ANS_SPEED=2.00\n");
  EXPECT_TRUE(player.SpeedChanged());
  Say("ANS_VOLUME=abc\n");  // does not parse: logged, the mirror keeps its value
  EXPECT_EQ(fake.log.back(), "ANS_VOLUME=abc");
  EXPECT_EQ(player.Volume(), 10.0);
  Say("ANS_PERCENT_POSITION=37\n");
  EXPECT_EQ(player.PercentPosition(), 37);
  Say("Starting playback...\n");
  EXPECT_EQ(starts, 1);
}

// A partial line survives from tick to tick and is acted on when the line feed arrives. The
// carriage return before it does not end the line and does not stop the value from parsing.
TEST_F(MPlayerTest, OutputInPiecesIsOneLineAfterTheLineFeed) {
  OpenClip();
  int changes = 0;
  player.OnChangeVolume = [&] { ++changes; };
  Say("ANS_VOLUME=4");
  EXPECT_EQ(changes, 0);
  Say("0.000000\r");
  EXPECT_EQ(changes, 0);
  Say("\n");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(player.Volume(), 40.0);
}

// The failure line ends the handling of output, even for lines of the same batch: the length that
// follows is not stored and the last line is not logged.
TEST_F(MPlayerTest, NothingAfterFailedToOpen) {
  int failed = 0;
  player.OnFailedOpen = [&] { ++failed; };
  OpenClip();
  Say("Failed to open C:\\rec\\clip.mp4.\nID_LENGTH=5\nsome line\n");
  EXPECT_EQ(failed, 1);
  EXPECT_TRUE(player.FailedOpen());
  EXPECT_EQ(player.MediaPropList().Count(), 0);
  EXPECT_EQ(fake.log.back(), "Failed to open C:\\rec\\clip.mp4.");
}

TEST_F(MPlayerTest, FullScreenAndEscape) {
  OpenClip();
  player.SetFullScreen(true);
  // 27 is Escape. True means the key was used up, here by leaving full screen.
  EXPECT_TRUE(player.DialogChar(27));
  EXPECT_EQ(fake.fullScreen, (std::vector<bool>{true, false}));
  EXPECT_FALSE(player.DialogChar(27));  // not in full screen: the base class gets it
}

// OnChange reports the row index. The ID_ prefix is case-sensitive, and a line needs both a label
// and a value.
TEST(TMediaPropListTest, IdentifyLines) {
  TMediaPropList list;
  std::vector<int> changes;
  list.OnChange = [&](int i) { changes.push_back(i); };
  for (const char* ignored : {"ID_=12345", "ID_ABC=", "ID_X", "id_len=3", "VO: [gl] 15x720 => 15x720 Planar",
                              "VO: [gl] 640x480 => 1280x720", "VO: [gl] 640x480 => 1280720 Planar"})
    EXPECT_FALSE(list.AddInputLine(ignored)) << ignored;
  EXPECT_TRUE(list.AddInputLine("ID_ABC=  7"));
  EXPECT_EQ(list.GetPropLabelValue("ABC"), "7");
  // The size after the arrow is kept, not the one before it. This one line adds two rows, hence
  // the changes 1 and 2.
  EXPECT_TRUE(list.AddInputLine("VO: [direct3d] 640x480 => 1280x720 Planar YV12"));
  EXPECT_EQ(list.GetPropLabelValue("VIDEONATIVE_WIDTH"), "1280");
  EXPECT_EQ(list.GetPropLabelValue("VIDEONATIVE_HEIGHT"), "720");
  EXPECT_EQ(changes, (std::vector<int>{0, 1, 2}));
}

// Found by fuzzing: blanks between "ID_" and "=" once stored a label that IndexOf could not
// find, so every repeat of the line added another row.
TEST(TMediaPropListTest, BlanksAroundTheLabelDoNotAddRows) {
  TMediaPropList list;
  for (const char* line : {"ID_ =3", "ID_\t=3", "ID_ =3"}) EXPECT_FALSE(list.AddInputLine(line)) << line;
  EXPECT_TRUE(list.AddInputLine("ID_ LENGTH=5"));
  // The line is recognised and returns true although the value is unchanged and no row is added.
  EXPECT_TRUE(list.AddInputLine("ID_ LENGTH =5"));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetPropLabelValue("LENGTH"), "5");
}

// Found by fuzzing: numbers beyond the 64-bit range overflowed the rounding.
TEST(RoundHalfEvenTest, SaturatesBeyondTheRange) {
  // Converting a double outside the 64-bit range to an integer is undefined in C++, so the limits
  // must be checked before the conversion.
  EXPECT_EQ(RoundHalfEven(1e88), INT64_MAX);
  EXPECT_EQ(RoundHalfEven(-1e88), INT64_MIN);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_TRUE(ParseReal("177777777777777777777.2").has_value());
}

TEST(TMediaPropListTest, PropertyChangedTwice) {
  TMediaPropList list;
  std::vector<int> changes;
  list.OnChange = [&](int i) { changes.push_back(i); };
  list.Clear();  // empty: silent
  list.AddInputLine("ID_VIDEO_ID=0");
  list.AddInputLine("ID_LENGTH=65.40");
  list.AddInputLine("ID_LENGTH=65.40");  // same value: no event
  list.AddInputLine("ID_LENGTH=70.00");
  // A leading -1 would mean that clearing the empty list had raised an event, since -1 is the
  // index reported for a cleared list.
  EXPECT_EQ(changes, (std::vector<int>{0, 1, 1}));
  // The label is trimmed before the search, but its case must match.
  EXPECT_EQ(list.IndexOf(" LENGTH "), 1);
  EXPECT_EQ(list.IndexOf("length"), -1);
  list.Clear();
  EXPECT_EQ(changes.back(), -1);
  EXPECT_EQ(list.Count(), 0);
}

// When adding cases, note that a hex escape swallows every hex digit after it: a "t" may follow
// directly, a letter from a to f may not.
TEST(IsUtf8Test, WellFormedOrNot) {
  for (const char* good : {"", "ID_FILENAME=C:\\a.mp4", "ID_FILENAME=C:\\\xc3\xa9t\xc3\xa9.mp4", "\xe6\x97\xa5\xe6\x9c\xac",
                           "\xf0\x9f\x8e\xac.mp4"})
    EXPECT_TRUE(IsUtf8(good)) << good;
  // ANSI bytes (Windows-1252 "\xe9"), cut sequences, overlong forms, surrogates, beyond U+10FFFF.
  for (const char* bad : {"C:\\\xe9t\xe9.mp4", "\xc3", "a\xe6\x97", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80",
                          "\xf4\x90\x80\x80", "\xff"})
    EXPECT_FALSE(IsUtf8(bad)) << bad;
}

// A zero byte ends the chunk it is in: of the first chunk "x" and its line feed are dropped, so
// "b" joins the "c" of the next chunk to form "bc". The carriage return stays in the line handed
// out.
TEST(PlayerOutputBufferTest, LinesZeroBytesAndUnfinishedTail) {
  PlayerOutputBuffer b;
  const char chunk[] = {'a', '\r', '\n', 'b', '\0', 'x', '\n'};
  b.Append(chunk, sizeof chunk);
  b.Append("c\nrest", 6);
  std::string line;
  ASSERT_TRUE(b.ExtractData(line));
  EXPECT_EQ(line, "a\r");
  ASSERT_TRUE(b.ExtractData(line));
  EXPECT_EQ(line, "bc");
  EXPECT_FALSE(b.ExtractData(line));  // "rest" has no line feed yet
}

}  // namespace
}  // namespace krv
