#pragma once
// Form base: one top-level window whose components (controls, menu items, timers) are kept
// by name in creation order, so translation can re-caption them and tests can find them.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace krv {

class Form;

// Window property holding a global atom with the control's component name.
inline constexpr const wchar_t* kComponentNameProp = L"KrvComponentName";

// A named part of a form. Controls have a window; menu items and timers do not.
struct FormComponent {
  std::string name;
  HWND hwnd = nullptr;
  // Caption access for components that have one (empty functions otherwise).
  std::function<std::string()> caption;
  std::function<void(const std::string&)> setCaption;
};

// A timer of a form, named after its component; Enable(true) starts it, and handlers that
// want one shot disable it on the first tick.
class FormTimer {
 public:
  FormTimer(Form& owner, UINT_PTR id, UINT intervalMs, std::function<void()> onTimer)
      : owner_(owner), id_(id), interval_(intervalMs), onTimer_(std::move(onTimer)) {}
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  void SetInterval(UINT ms);
  UINT_PTR Id() const { return id_; }
  void Fire() {
    if (enabled_ && onTimer_) onTimer_();
  }

 private:
  Form& owner_;
  UINT_PTR id_;
  UINT interval_;
  bool enabled_ = false;
  std::function<void()> onTimer_;
};

class Form {
 public:
  Form() = default;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  virtual ~Form();

  HWND Handle() const { return hwnd_; }
  const std::vector<FormComponent>& Components() const { return components_; }
  const FormComponent* Find(const std::string& name) const;

  // Registers a control (with its text as caption) or a captioned non-window component.
  HWND AddControl(const std::string& name, HWND hwnd);
  // Registers a named control that has no caption (edit fields, lists): translation skips it.
  HWND AddUncaptionedControl(const std::string& name, HWND hwnd);
  void AddComponent(FormComponent c) { components_.push_back(std::move(c)); }
  FormTimer& AddTimer(const std::string& name, UINT intervalMs, std::function<void()> onTimer);
  // The menu item now at `position` as a named component whose caption is the item's text.
  void AddMenuItem(const std::string& name, HMENU menu, UINT position);

  // Screen density of the form (pixels per inch) and a size scaled from 96 to it.
  int Dpi() const;
  int Scale(int n) const;
  // From now on the form is at `dpi` (a WM_DPICHANGED told it before the system may know).
  void SetDpi(int dpi) { dpi_ = dpi; }

  static std::string GetText(HWND hwnd);
  static void SetText(HWND hwnd, const std::string& text);

 protected:
  // Registers the class (once) and creates the window; calls OnCreate from WM_CREATE.
  bool CreateForm(const wchar_t* className, const std::wstring& caption, DWORD style, DWORD exStyle, int x, int y,
                  int w, int h, HWND parent, HICON icon = nullptr, HCURSOR cursor = nullptr,
                  HBRUSH background = nullptr);
  virtual void OnCreate() {}
  // Return true when handled; *result is then the message result.
  virtual bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) = 0;

  HWND hwnd_ = nullptr;

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // Takes the name property off every control and gives its global atom back.
  void ReleaseComponentNames();
  std::vector<FormComponent> components_;
  std::vector<std::unique_ptr<FormTimer>> timers_;
  int dpi_ = 0;
  UINT_PTR nextTimerId_ = 1;
};

// Runs a modal loop for `form` with `owner` disabled, until the form's window is destroyed.
// `preTranslate` sees each message first and returns true for one it has handled.
void RunModal(HWND form, HWND owner, const std::function<bool(MSG&)>& preTranslate = {});

}  // namespace krv
