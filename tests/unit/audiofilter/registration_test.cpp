/*
 * Checks the order in which RunRegistration drives the steps of registering and unregistering the
 * filter, and which result it returns. FakeSteps does no real work: each step adds its name to one
 * string and looks its result up in a table, so a test can fail a single step and compare the
 * whole sequence. A failed module path ends either run at once. After that, registering gives up
 * when the class or mapper step fails, while unregistering still goes on to remove the class.
 */
#include "audiofilter/registration.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace krv::audio {
namespace {

class FakeSteps : public RegistrationSteps {
 public:
  // Keyed by the names passed to Call; a step without an entry succeeds. Entries for the void
  // steps would have no effect, as their result is dropped.
  std::map<std::string, HResult> results;
  std::string calls;

  HResult ReadModulePath() override { return Call("path"); }
  HResult InitializeCom() override { return Call("init"); }
  HResult RegisterComClass() override { return Call("class"); }
  HResult CreateFilterMapper() override { return Call("mapper"); }
  HResult RegisterFilter() override { return Call("register"); }
  HResult UnregisterFilter() override { return Call("unregister"); }
  void ReleaseFilterMapper() override { Call("release"); }
  HResult RemoveComClass() override { return Call("remove"); }
  void FreeUnusedLibraries() override { Call("free"); }
  void UninitializeCom() override { Call("uninit"); }

 private:
  HResult Call(const std::string& name) {
    calls += (calls.empty() ? "" : " ") + name;
    auto it = results.find(name);
    return it == results.end() ? hr::kOk : it->second;
  }
};

// From the path step this code is returned, but from unregister it means there is nothing left to
// remove and the run ends in kOk.
constexpr HResult kFileNotFound = static_cast<HResult>(0x80070002);
constexpr HResult kAccessDenied = static_cast<HResult>(0x80070005);
// Registering carries on after this code and succeeds; unregistering skips the mapper, still
// removes the class and returns the code.
constexpr HResult kChangedMode = static_cast<HResult>(0x80010106);  // RPC_E_CHANGED_MODE
constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154);

TEST(Registration, FirstFailingStepDecidesAndCleanupAlwaysRuns) {
  struct Case {
    bool registering;
    std::string failing;
    HResult failure;
    HResult result;
    // The clean-up mirrors what was set up: release appears only if the mapper was created, and
    // uninit only if init succeeded.
    std::string calls;
  } cases[] = {
      {true, "", 0, hr::kOk, "path init class mapper register release free uninit"},
      {true, "path", kFileNotFound, kFileNotFound, "path"},
      {true, "class", kAccessDenied, kAccessDenied, "path init class free uninit"},
      {true, "mapper", kClassNotRegistered, kClassNotRegistered, "path init class mapper free uninit"},
      {true, "register", hr::kFail, hr::kFail, "path init class mapper register release free uninit"},
      // COM already initialised differently on this thread: carry on, but leave it alone.
      {true, "init", kChangedMode, hr::kOk, "path init class mapper register release free"},
      {false, "", 0, hr::kOk, "path init mapper unregister release remove free uninit"},
      {false, "path", kFileNotFound, kFileNotFound, "path"},
      {false, "init", kChangedMode, kChangedMode, "path init remove free"},
      {false, "mapper", kClassNotRegistered, kClassNotRegistered, "path init mapper remove free uninit"},
      {false, "unregister", hr::kFail, hr::kFail, "path init mapper unregister release remove free uninit"},
      // Half-finished registration: the class key exists, the filter entry does not.
      {false, "unregister", kFileNotFound, hr::kOk, "path init mapper unregister release remove free uninit"},
      {false, "remove", kAccessDenied, kAccessDenied, "path init mapper unregister release remove free uninit"},
  };
  for (const auto& c : cases) {
    FakeSteps steps;
    if (!c.failing.empty()) steps.results[c.failing] = c.failure;
    EXPECT_EQ(RunRegistration(steps, c.registering), c.result) << c.registering << " " << c.failing;
    EXPECT_EQ(steps.calls, c.calls) << c.registering << " " << c.failing;
  }
}

TEST(Registration, AlreadyInitialisedComIsStillBalanced) {
  FakeSteps steps;
  // CoInitialize answers this way when COM is already up on the thread. It counts as a success and
  // needs its own matching uninit, which is why the sequence still ends with one.
  steps.results["init"] = hr::kFalse;
  EXPECT_EQ(RunRegistration(steps, false), hr::kOk);
  EXPECT_EQ(steps.calls, "path init mapper unregister release remove free uninit");
}

}  // namespace
}  // namespace krv::audio
