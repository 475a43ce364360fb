// How long the display takes to show a full 255 x 255 picture, and to copy it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/settings.h"
#include "display/display.h"
#include "display/graphics_surface.h"
#include "display/null_window.h"
#include "picture/picture.h"

namespace gris {
namespace {

// A window large enough for the whole picture at scale 4 (1060 x 1060 pixels with
// its frame), opened, with a grey 255 x 255 picture that has a bright disc in it.
struct Scene {
  GraphicsSurface surface{MakeNullWindow(1920, 1200)};
  Picture picture;
  Settings settings;
  Display display{surface, picture, settings, '.'};

  explicit Scene(int16_t scale) {
    settings.Scale = scale;
    settings.GridOn = true;
    display.OpenDisplay(settings.HelpText, 1);
    picture.Resize(255, 255);
    for (int y = 0; y < 255; ++y) {
      for (int x = 0; x < 255; ++x) {
        const int dx = x - 127, dy = (y - 100) * 2;
        picture.Pixels[y * 255 + x] =
            static_cast<uint8_t>(dx * dx + dy * dy < 80 * 80 ? 220 : (x + y) % 100);
      }
    }
  }
};

void BM_RefreshDisplay(benchmark::State& state) {
  const auto scale = static_cast<int16_t>(state.range(0));
  Scene scene(scale);
  for (auto _ : state) {
    scene.display.RefreshDisplay(scale);
    benchmark::DoNotOptimize(scene.surface.Image().At(20, 20));
  }
}
BENCHMARK(BM_RefreshDisplay)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// One progress count drawn on status line 5, the old count erased and the new one
// written: a reception draws at most one each time the window takes the last.
void BM_ProgressStatusLine(benchmark::State& state) {
  Scene scene(1);
  int count = 0;
  for (auto _ : state) {
    count = count % 65024 + 512;
    scene.display.ShowStatusLine(Display::kMessageLine, std::to_string(count));
    benchmark::DoNotOptimize(scene.surface.Image().At(10, 10));
  }
}
BENCHMARK(BM_ProgressStatusLine)->Unit(benchmark::kMicrosecond);

void BM_CopyPictureRight(benchmark::State& state) {
  const auto scale = static_cast<int16_t>(state.range(0));
  Scene scene(scale);
  scene.display.RefreshDisplay(scale);
  for (auto _ : state) {
    scene.display.CopyPictureRight();
    benchmark::DoNotOptimize(scene.surface.Image().At(0, 0));
  }
}
BENCHMARK(BM_CopyPictureRight)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gris
