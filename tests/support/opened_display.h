#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "display/display.h"
#include "display/graphics_surface.h"
#include "picture/picture.h"
#include "support/fake_window.h"

namespace gris {

// The run's picture and settings with its display opened on a fake 640 x 480
// window, as AcquirePicture finds them in the command loop.
struct OpenedDisplay {
  Settings settings;
  Picture picture;
  std::unique_ptr<FakeWindow> owned_window = std::make_unique<FakeWindow>(640, 480);
  FakeWindow& window = *owned_window;
  GraphicsSurface surface{std::move(owned_window)};
  Display display{surface, picture, settings, ','};

  OpenedDisplay() {
    settings.Scale = 2;
    EXPECT_TRUE(display.OpenDisplay("aide", 3));
  }
  std::string Line5() const { return std::string(display.StatusLineText(5)); }
};

}  // namespace gris
