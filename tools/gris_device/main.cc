// gris-device: a simulated picture device for gris, over a pseudo-terminal or a
// real serial line. See --help.
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "device_loop.h"
#include "endpoints.h"
#include "core/stop_signals.h"
#include "image_file.h"
#include "options.h"

namespace gris::device {
namespace {

constexpr int kRuntimeFailure = 1;

int Fail(const std::string& message) {
  std::fprintf(stderr, "gris-device: %s\n", message.c_str());
  return kRuntimeFailure;
}

// The pictures to send: the files given, each read and fitted, or the built-in
// shape. Null, with *error, when a file cannot be read.
std::unique_ptr<PictureSource> MakePictures(const Options& options, std::uint64_t seed,
                                            std::string* error) {
  if (options.files.empty()) {
    return std::make_unique<PictureSource>(PictureSource::FromShape(
        options.shape, options.width, options.height, options.random_sizes, options.spot, seed));
  }
  std::vector<Frame> frames;
  for (const auto& path : options.files) {
    Frame frame;
    std::string reason;
    if (!LoadPictureFileScaledToFit(path, &frame, &reason)) {
      *error = "cannot read picture '" + path + "': " + reason;
      return nullptr;
    }
    frames.push_back(std::move(frame));
  }
  return std::make_unique<PictureSource>(PictureSource::FromFiles(std::move(frames)));
}

LoopSettings LoopSettingsOf(const Options& options) {
  LoopSettings settings;
  settings.count = options.count;
  settings.interval_ms = options.interval_ms;
  settings.pace_baud = options.pace_baud;
  settings.ack_timeout_ms = options.ack_timeout_ms;
  settings.attach_delay_ms = options.attach_delay_ms;
  settings.quiet = options.quiet;
  return settings;
}

int Main(int argc, char** argv) {
  PrepareProcess();
  // Destroyed last, once the summary is out: on Windows a closing console waits
  // for that.
  const ProcessStopSignals stop;
  if (!stop.Installed()) return Fail("cannot install the stop handlers");
  Options options;
  const int parsed = ParseOptions(argc, argv, &options);
  if (parsed >= 0) return parsed;

  const std::uint64_t seed = options.seed_given ? options.seed : std::random_device{}();
  std::string error;
  const std::unique_ptr<PictureSource> pictures = MakePictures(options, seed, &error);
  if (!pictures) return Fail(error);

  FaultPlan faults;
  if (!options.faults.empty()) {
    faults = options.fault_rate >= 0
                 ? FaultPlan::WithRate(options.faults, options.fault_rate, seed)
                 : FaultPlan::Every(options.faults, options.fault_every > 0 ? options.fault_every : 1);
  }

  const std::unique_ptr<Endpoint> endpoint = MakeEndpoint(options, stop, &error);
  if (!endpoint) return Fail(error);

  if (!endpoint->WaitsForPeer() && !options.quiet) {
    std::printf("port %s\n", endpoint->Description().c_str());
  }
  DeviceLoop loop(*endpoint, stop, *pictures, faults, LoopSettingsOf(options));
  const bool ok = loop.Run(&error);
  std::printf("%s\n", loop.tally().SummaryLine(seed).c_str());
  std::fflush(stdout);
  if (!ok) return Fail(error);
  return 0;
}

}  // namespace
}  // namespace gris::device

int main(int argc, char** argv) { return gris::device::Main(argc, argv); }
