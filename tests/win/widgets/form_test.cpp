/*
 * Checks that a form's named control holds a global atom only as long as the form lives, whichever
 * way the form ends.
 */
#include "widgets/form_win.hpp"

#include <gtest/gtest.h>

namespace krv {
namespace {

class NamedForm : public Form {
 public:
  bool Create() { return CreateForm(L"TKrvNamedFormTest", L"Named", WS_POPUP, 0, 0, 0, 100, 100, nullptr); }
  HWND button = nullptr;

 protected:
  void OnCreate() override {
    button = AddControl("KrvFormTestButton7", CreateWindowExW(0, L"BUTTON", L"x", WS_CHILD, 0, 0, 10, 10, hwnd_, nullptr,
                                                             GetModuleHandleW(nullptr), nullptr));
  }
  bool HandleMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return false; }
};

TEST(Form, ComponentNamesAreGivenBackWhenTheFormGoes) {
  // Global atoms can outlive the process that adds them, so both endings are tried: the window
  // destroyed before the object, and the object deleted with its window still open.
  for (bool destroyFirst : {true, false}) {
    auto form = std::make_unique<NamedForm>();
    ASSERT_TRUE(form->Create());
    ASSERT_NE(GlobalFindAtomW(L"KrvFormTestButton7"), 0);
    EXPECT_NE(GetPropW(form->button, kComponentNameProp), nullptr);
    if (destroyFirst) DestroyWindow(form->Handle());  // closed by the user
    form.reset();
    EXPECT_EQ(GlobalFindAtomW(L"KrvFormTestButton7"), 0) << destroyFirst;
  }
}

}  // namespace
}  // namespace krv
