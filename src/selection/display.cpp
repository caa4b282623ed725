/*
 * Plans the display menu and resolves a rectangle or a saved index to a display. The functions
 * share no state. An index is just a position in the caller's list, so it is meaningful only for
 * that list's order.
 */
#include "selection/display.hpp"

#include <limits>

namespace krv {

DisplayMenuPlan PlanDisplayMenu(size_t count, int32_t selected, const std::string& displayWord) {
  DisplayMenuPlan plan;
  if (count == 1) {
    plan.selectedDisplay = 0;
    plan.storeZero = true;
    return plan;
  }
  plan.model.visible = true;
  plan.selectedDisplay = selected;
  bool anyChecked = false;
  for (size_t i = 0; i < count; ++i) {
    const auto index = static_cast<int32_t>(i);
    DisplayMenuItem item{"Monitor" + std::to_string(i), displayWord + " " + std::to_string(i + 1), index,
                         index == selected};
    anyChecked = anyChecked || item.checked;
    plan.model.items.push_back(std::move(item));
  }
  // A stale index such as 5 with two displays falls back to 0; a count of zero also lands here,
  // with no item to check.
  if (!anyChecked) {
    plan.selectedDisplay = 0;
    if (!plan.model.items.empty()) plan.model.items.front().checked = true;
  }
  return plan;
}

int32_t DisplayIndexForRect(const std::vector<DisplayInfo>& displays, const Rect& r) {
  int32_t best = -1;
  int64_t bestArea = 0;
  for (size_t i = 0; i < displays.size(); ++i) {
    const int64_t area = IntersectionArea(displays[i].bounds, r);
    // Strict comparison keeps the lower index on a tie and leaves -1 when no area exceeds 0.
    if (area > bestArea) {
      bestArea = area;
      best = static_cast<int32_t>(i);
    }
  }
  if (best >= 0) return best;
  // No overlap: the display closest to the rectangle.
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < displays.size(); ++i) {
    const Rect& d = displays[i].bounds;
    const int64_t dx = r.right <= d.left ? d.left - r.right : (r.left >= d.right ? r.left - d.right : 0);
    const int64_t dy = r.bottom <= d.top ? d.top - r.bottom : (r.top >= d.bottom ? r.top - d.bottom : 0);
    // Squared gaps order like real distances: gaps of 30 and 40 give 2500.
    const int64_t distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

const DisplayInfo* DisplayForIndex(const std::vector<DisplayInfo>& displays, int32_t selected) {
  if (displays.empty()) return nullptr;
  // The result points into the caller's vector, so it lasts only until that vector reallocates or
  // dies.
  if (selected >= 0 && static_cast<size_t>(selected) < displays.size()) return &displays[static_cast<size_t>(selected)];
  return &displays.front();
}

}  // namespace krv
