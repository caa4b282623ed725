#pragma once
// The version check with the real service, clock, task dialog and browser.
#include <string>

#include "update/version_check.hpp"

namespace krv {

// The POST request to the version service; the caller waits kVersionCheckWaitMs at most from
// the call on. Any failure (or a late answer) gives empty text.
std::string FetchVersionInfo(const std::string& address);

// Runs the check at program start; endProgram is set after a mandatory update was announced.
VersionCheckResult CheckForNewVersion(const std::string& title, const std::string& productCode,
                                      const std::string& version, const std::string& keyName);

}  // namespace krv
