#pragma once
// Opening a URL in the user's browser.

#include <string_view>

#include "platform/base/error.h"

namespace cv::os {

class Interactor {
 public:
  virtual ~Interactor() = default;
  // Asks the system to open `url` in the default browser and returns at once.
  virtual Result<void> OpenURL(std::string_view url) = 0;
};

// Starts the desktop's opener (xdg-open) with the URL as its one argument, no
// shell, output to /dev/null, without waiting for it. Only absolute http and
// https URLs are opened; anything else fails like an opener that cannot start.
class DefaultInteractor final : public Interactor {
 public:
  Result<void> OpenURL(std::string_view url) override;
};

// True for an absolute http or https URL with a host and no control characters.
bool IsOpenableURL(std::string_view url);

}  // namespace cv::os
