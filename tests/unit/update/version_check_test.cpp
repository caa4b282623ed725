/*
 * Tests the update check piece by piece and then as a whole. The plain tests call the helpers for
 * version numbers, answers, addresses, dialog text and the reminder; the Check fixture runs
 * CheckForNewVersion against a fake platform and an in-memory registry. A test sets the fake's
 * answer, clock, button and tick, calls Run, and then reads the recorded fetches, dialogs and
 * opened links along with the reminder in the registry. Both stores last for the whole test, so a
 * second Run sees what the first one left.
 */
#include "update/version_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krv {
namespace {

constexpr const char* kTitle = "Korvane Screen Recorder";
// Ends in the same text as kTitle: the code under test gets the title and has to arrive at this
// key, which the tests read and write directly.
constexpr const char* kKey = "\\Software\\Korvane Screen Recorder";
// Small enough that a week more, 1800604800, still fits a signed 32-bit value, so Reminder() can
// be compared with it directly.
constexpr int64_t kNow = 1'800'000'000;

std::string Answer(const std::string& minVersion, const std::string& latest, const std::string& download = "https://dl.example/setup.exe") {
  return R"({"MinVersion":")" + minVersion + R"(","LatestVersion":")" + latest +
         R"(","Link":"https://example.org/history","LinkDownload":")" + download +
         R"(","Message":"Faster encoding.","Title":"Version )" + latest + R"( is out"})";
}

class FakePlatform : public VersionCheckPlatform {
 public:
  std::string answer;
  int64_t now = kNow;
  int button = 102;
  bool tick = false;
  std::vector<std::string> fetched, opened;
  std::vector<TaskDialogSpec> dialogs;

  std::string FetchVersionInfo(const std::string& address) override {
    fetched.push_back(address);
    return answer;
  }
  int64_t Now() override { return now; }
  // Reports the tick whether or not the spec has a check box, which lets a test see that the
  // caller ignores it when there is none. The result is written through checked without a null
  // test.
  int RunDialog(const TaskDialogSpec& spec, bool* checked) override {
    dialogs.push_back(spec);
    *checked = tick;
    return button;
  }
  void OpenWebAddress(const std::string& address) override { opened.push_back(address); }
};

// GoogleTest builds a new fixture for each test, so registry and records start empty. The default
// running version counts as 2260810, the number the answers' versions are measured against.
struct Check : ::testing::Test {
  FakePlatform p;
  MemoryRegistry reg;
  VersionCheckResult Run(const std::string& version = "2.26.0810") {
    return CheckForNewVersion(p, reg, kTitle, "krvscreenrec", version, kTitle);
  }
  std::optional<int32_t> Reminder() { return reg.ReadInt(RegRoot::CurrentUser, kKey, "CheckVersionTime"); }
};

TEST(VersionNumber, DotsRemovedRestReadAsDecimal) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"2.26.0810", 2260810}, {"2.3.0101", 230101}, {"2.0.0101", 200101}, {"", 0},       {"abc", 0},
               {"2.x.1", 0},           {"-1", 0},             {" 2.1", 0},         {"...", 0},    {"99999999999999999999999", 0}};
  // Only the dots go, then the digits form one integer: 2.26.0810 becomes 2260810. A letter, sign
  // or blank, or a value too large, gives 0 instead of a partial number.
  for (const auto& c : cases) EXPECT_EQ(VersionNumber(c.text), c.value) << c.text;
  // As text, 2.3 would sort after 2.26; as integers, 230101 is below 2260810.
  EXPECT_LT(VersionNumber("2.3.0101"), VersionNumber("2.26.0810")) << "digit counts differ: integers decide";
}

TEST(ParseVersionInfo, AnswersThatCarryNoInformation) {
  // An answer counts only as a complete JSON object with MinVersion: a newer LatestVersion alone
  // is not enough, and the last text lacks its closing brace.
  for (const char* answer : {"", "  \r\n\t ", "<html>busy</html>", "[1,2]", "\"2.27\"", R"({"LatestVersion":"9.9"})",
                             R"({"MinVersion":"2.0")"})
    EXPECT_FALSE(ParseVersionInfo(answer)) << answer;
}

TEST(ParseVersionInfo, MembersAreReadAsText) {
  auto info = ParseVersionInfo(R"( {"MinVersion":2, "LatestVersion":"2.27.0115", "Title":"T", "Message":"M",
                                   "Link":"https://h", "LinkDownload":"", "Extra":true} )");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->MinVersion, "2");
  EXPECT_EQ(info->LatestVersion, "2.27.0115");
  EXPECT_EQ(info->Title, "T");
  EXPECT_EQ(info->Message, "M");
  EXPECT_EQ(info->Link, "https://h");
  EXPECT_EQ(info->LinkDownload, "");
}

TEST(VersionServiceAddress, DefaultConfiguredAndRefused) {
  EXPECT_EQ(VersionServiceAddress(std::nullopt, "krvscreenrec"),
            "https://update.korvane.com/info/check/version.php?product=krvscreenrec");
  // Blanks count as not configured and give the default, whereas a refused address gives an empty
  // string and no fallback.
  EXPECT_EQ(VersionServiceAddress(std::string("  "), "krvscreenrec"),
            "https://update.korvane.com/info/check/version.php?product=krvscreenrec");
  EXPECT_EQ(VersionServiceAddress(std::string("http://127.0.0.1:8123/info/check/version.php"), "krvscreenrec"),
            "http://127.0.0.1:8123/info/check/version.php?product=krvscreenrec");
  // An address with a query gets the product after & instead of ?. The blank and the & of the
  // product are encoded, since a bare & would start another parameter.
  EXPECT_EQ(VersionServiceAddress(std::string("https://mirror.corp/v.php?site=3"), "a b&c"),
            "https://mirror.corp/v.php?site=3&product=a%20b%26c");
  // Plain http only to this machine.
  for (const char* local : {"http://localhost/v.php", "HTTP://LocalHost:80/v", "http://127.255.0.1/v", "http://[::1]:8123/v"})
    EXPECT_EQ(VersionServiceAddress(std::string(local), "p"), std::string(local) + "?product=p") << local;
  for (const char* bad : {"file:///c:/v.json", "ftp://h/v", "\\\\server\\share\\v", "http://", "javascript:alert(1)",
                          "https://h/v.php\" -x", "http://h/v|x", "http://update.korvane.com/info/check/version.php",
                          "http://127.0.0.1@evil.example/v", "http://127.0.0.1.evil.example/v", "http://127.0.0/v",
                          "http://128.0.0.1/v", "http://localhost.evil.example/v", "http://127.0.0.1000/v", "http:///v"})
    EXPECT_EQ(VersionServiceAddress(std::string(bad), "krvscreenrec"), "") << bad;
  EXPECT_EQ(VersionRequestBody(), "signature=417");
}

TEST(IsWebAddress, OnlyHttpsWithTheCharactersOfAUri) {
  // The scheme is matched without regard to case. The long entry runs through the punctuation a
  // URI may hold; a character outside ASCII passes only percent-encoded, as %E2%82%AC.
  for (const char* ok : {"HTTPS://example.org/a?b=c", "https://h/x#y", "https://korvane.example/download",
                         "https://h:8443/p;v=1/a-b_c.d~e/?q=(1)&r=*+,!$'@[::1]", "https://h/%E2%82%AC%20x"})
    EXPECT_TRUE(IsWebAddress(ok)) << ok;
  for (const char* bad : {"", "example.org", "file:///C:/Windows/system32/calc.exe", "C:\\Windows\\notepad.exe",
                          "mailto:a@b", "https://", "http:///x", "https:///x", "https://h/a b", "https://h/\r\ncmd",
                          "ms-settings:",
                          // plain http: anyone on the way could answer
                          "http://example.org", "HTTP://example.org/download",
                          // characters a URI never holds, which mean something to a command line
                          "https://h/\"x", "https://h/\" --app=calc", "https://h/a|calc", "https://h/a^b", "https://h/<x>",
                          "https://h/a\\b", "https://h/{x}", "https://h/`x`", "https://h/\xE2\x82\xAC",
                          // a percent sign only before two hex digits
                          "https://h/%", "https://h/%4", "https://h/%zz"})
    EXPECT_FALSE(IsWebAddress(bad)) << bad;
}

TEST(VersionDialogSpec, ThreeButtonsOrTwoAndTheMandatoryParagraph) {
  auto three = VersionDialogSpec(kTitle, "New", "Text", DialogIcon::Information, false, "https://dl");
  EXPECT_EQ(three.title, kTitle);
  EXPECT_EQ(three.instruction, "New");
  EXPECT_EQ(three.content, "Text");
  EXPECT_EQ(three.buttons, (std::vector<std::string>{"Check version history", "Download latest version", "Close"}));
  EXPECT_TRUE(three.commandLinks);
  EXPECT_EQ(three.verificationText, "Don`t show this message again for 1 week");
  EXPECT_EQ(three.icon, DialogIcon::Information);

  // Button ids count up from 100, so without a download link Close moves from 102 to 101, which
  // VersionDialogLink has to allow for.
  auto two = VersionDialogSpec(kTitle, "New", "Text", DialogIcon::Information, false, "");
  EXPECT_EQ(two.buttons, (std::vector<std::string>{"Check version history", "Close"}));

  auto mandatory = VersionDialogSpec(kTitle, "New", "Text", DialogIcon::Information, true, "https://dl");
  EXPECT_EQ(mandatory.content, "Text\r\n\r\nPlease update now to a newer version of Korvane Screen Recorder.");
  EXPECT_EQ(mandatory.verificationText, "") << "a mandatory update cannot be silenced";
}

TEST(VersionDialogLink, ButtonsMapToLinks) {
  // The download link is passed before the history link, the reverse of the button order.
  EXPECT_EQ(VersionDialogLink(100, "D", "H"), "H");
  EXPECT_EQ(VersionDialogLink(101, "D", "H"), "D");
  EXPECT_EQ(VersionDialogLink(102, "D", "H"), "");
  EXPECT_EQ(VersionDialogLink(101, "", "H"), "") << "Close is 101 without a download link";
  EXPECT_EQ(VersionDialogLink(2, "D", "H"), "") << "closed by Escape";
}

TEST(VersionReminder, DueUnlessAFutureTimeIsStored) {
  MemoryRegistry reg;
  EXPECT_TRUE(VersionReminderDue(reg, kTitle, kNow));
  reg.WriteString(RegRoot::CurrentUser, kKey, "CheckVersionTime", "soon");
  EXPECT_TRUE(VersionReminderDue(reg, kTitle, kNow)) << "unreadable counts as due";
  SetVersionReminder(reg, kTitle, kNow + 10);
  EXPECT_FALSE(VersionReminderDue(reg, kTitle, kNow));
  EXPECT_FALSE(VersionReminderDue(reg, kTitle, kNow + 9));
  // The stored second itself is already due; only an earlier time keeps quiet.
  EXPECT_TRUE(VersionReminderDue(reg, kTitle, kNow + 10));
  // Read as a signed 32-bit value this would be -1294967296 and look long past; it must be read
  // back unsigned to count as a future time.
  SetVersionReminder(reg, kTitle, int64_t{3'000'000'000});  // after 2038: stored as DWORD
  EXPECT_FALSE(VersionReminderDue(reg, kTitle, int64_t{2'999'999'999}));
  reg.SetLocked(RegRoot::CurrentUser, kKey, true);
  SetVersionReminder(reg, kTitle, kNow);  // swallowed
}

TEST_F(Check, AsksTheConfiguredServiceWithTheProduct) {
  reg.WriteString(RegRoot::CurrentUser, kKey, "VersionServiceURL", "http://127.0.0.1:9/info/check/version.php");
  Run();
  EXPECT_EQ(p.fetched, (std::vector<std::string>{"http://127.0.0.1:9/info/check/version.php?product=krvscreenrec"}));
  // A refused address must not fall back to the default either: the list still holds just the
  // first fetch.
  reg.WriteString(RegRoot::CurrentUser, kKey, "VersionServiceURL", "file:///C:/answer.json");
  Run();
  EXPECT_EQ(p.fetched.size(), 1u) << "a non-web service address is never asked";
}

TEST_F(Check, EqualOrNewerRunningVersionShowsNothing) {
  // The minimum, 200101, is below the running 2260810, so nothing is mandatory; the latest is
  // first equal and then, at 230101, lower.
  p.answer = Answer("2.0.0101", "2.26.0810");
  EXPECT_FALSE(Run().endProgram);
  p.answer = Answer("2.0.0101", "2.3.0101");
  Run();
  EXPECT_TRUE(p.dialogs.empty());
}

TEST_F(Check, AnswersWithoutInformationShowNothing) {
  for (const char* answer : {"", "   ", "not json", "[]", R"({"LatestVersion":"9.99.9999"})"}) {
    p.answer = answer;
    auto r = Run();
    EXPECT_FALSE(r.endProgram || r.remindLater) << answer;
  }
  EXPECT_TRUE(p.dialogs.empty());
  EXPECT_FALSE(Reminder());
}

TEST_F(Check, NewerVersionTickAndCloseStoresOneWeek) {
  p.answer = Answer("2.0.0101", "2.27.0115");
  p.tick = true;
  p.button = 102;
  auto r = Run();
  ASSERT_EQ(p.dialogs.size(), 1u);
  EXPECT_EQ(p.dialogs[0].title, kTitle);
  EXPECT_EQ(p.dialogs[0].instruction, "Version 2.27.0115 is out");
  EXPECT_EQ(p.dialogs[0].content, "Faster encoding.");
  EXPECT_EQ(p.dialogs[0].buttons.size(), 3u);
  EXPECT_TRUE(r.remindLater);
  EXPECT_FALSE(r.endProgram);
  EXPECT_TRUE(p.opened.empty());
  EXPECT_EQ(Reminder(), kNow + 604800);

  p.now = kNow + 604799;
  Run();
  EXPECT_EQ(p.dialogs.size(), 1u) << "within the week nothing shows";
  p.now = kNow + 604800;
  // Had the reminder been written again in this run, it would read kNow + 1209600.
  p.tick = false;
  Run();
  EXPECT_EQ(p.dialogs.size(), 2u) << "the week is over";
  EXPECT_EQ(Reminder(), kNow + 604800) << "an unticked box leaves the reminder alone";
}

TEST_F(Check, ButtonsOpenOnlyWebAddresses) {
  p.answer = Answer("2.0.0101", "2.27.0115");
  p.button = 100;
  Run();
  p.button = 101;
  Run();
  EXPECT_EQ(p.opened, (std::vector<std::string>{"https://example.org/history", "https://dl.example/setup.exe"}));

  p.opened.clear();
  p.answer = Answer("2.0.0101", "2.27.0115", "");
  p.button = 101;
  Run();
  EXPECT_EQ(p.dialogs.back().buttons, (std::vector<std::string>{"Check version history", "Close"}));
  EXPECT_TRUE(p.opened.empty()) << "Close is 101 and opens nothing";

  for (const char* links : {R"("Link":"C:\\Windows\\system32\\cmd.exe","LinkDownload":"file:///C:/x.exe")",
                            R"("Link":"http://example.org/history","LinkDownload":"http://dl.example/setup.exe")",
                            R"("Link":"https://h/\" --x","LinkDownload":"https://h/a|calc")"}) {
    p.answer = std::string(R"({"MinVersion":"1","LatestVersion":"9.9.9",)") + links + "}";
    for (int b : {100, 101}) {
      p.button = b;
      Run();
    }
    EXPECT_TRUE(p.opened.empty()) << links;
  }
}

TEST_F(Check, MandatoryShowsDespiteAFutureReminderAndEndsTheProgram) {
  // This reminder would hold back an ordinary notice. The minimum, 2300101, is above the running
  // 2260810, which makes the update mandatory.
  SetVersionReminder(reg, kTitle, kNow + 100000);
  p.answer = Answer("2.30.0101", "2.30.0101");
  p.tick = true;  // a check box that isn't there can't be ticked
  auto r = Run();
  ASSERT_EQ(p.dialogs.size(), 1u);
  EXPECT_EQ(p.dialogs[0].verificationText, "");
  EXPECT_EQ(p.dialogs[0].content, "Faster encoding.\r\n\r\nPlease update now to a newer version of Korvane Screen Recorder.");
  EXPECT_TRUE(r.endProgram);
  EXPECT_FALSE(r.remindLater);
  EXPECT_EQ(Reminder(), kNow + 100000);
}

TEST_F(Check, ReminderDoesNotSilenceWhenOlderThanMinimumOnlyByDigits) {
  // A minimum of 2260811 is one above the running 2260810 and already ends the program; 230101
  // does not.
  p.answer = Answer("2.26.0811", "2.26.0811");
  EXPECT_TRUE(Run().endProgram);
  p.answer = Answer("2.3.0101", "2.3.0101");
  EXPECT_FALSE(Run().endProgram) << "2.3.0101 is older than 2.26.0810";
  EXPECT_EQ(p.dialogs.size(), 1u);
}

}  // namespace
}  // namespace krv
