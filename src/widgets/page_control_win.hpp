#pragma once
// Pages of controls: a tab strip with one page window per tab, or (without captions) pages
// that only the program switches. Page windows pass their controls' notifications (commands,
// owner drawing, colours) on to the top-level form, so a form handles every control in one
// place however deeply it sits.
#include <windows.h>

#include <string>
#include <vector>

namespace krv {

class PageControl {
 public:
  // With captions: a tab control at the rectangle and a page over its display area for each
  // caption. Without: `pages` bare pages covering the rectangle.
  void Create(HWND parent, RECT bounds, const std::vector<std::string>& captions, int pages, HFONT font);
  void Select(int index);
  // Moves the strip and its pages to a new rectangle (another screen density).
  void SetBounds(RECT bounds, HFONT font);
  int Selected() const { return selected_; }
  HWND Tabs() const { return tabs_; }
  HWND Page(int index) const { return pages_.at(static_cast<size_t>(index)); }
  int Count() const { return static_cast<int>(pages_.size()); }
  std::string Caption(int index) const;
  void SetCaption(int index, const std::string& text);

  // A bare page window: forwards notifications to the root window.
  static HWND CreatePage(HWND parent, int x, int y, int w, int h);

 private:
  void SetItemText(int index, const std::wstring& text);
  // Narrows the tabs' padding while longer captions (another language) would make the strip
  // scroll; back to the normal padding when they fit.
  void FitTabs();

  HWND tabs_ = nullptr;
  std::vector<HWND> pages_;
  int selected_ = -1;
};

}  // namespace krv
