#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "app/command_line.h"
#include "app/run_parts.h"
#include "core/stop_signals.h"
#include "publish/mqtt_client.h"
#include "serve/machine_names.h"

namespace gris {

// The platform pieces of a run with options; tests give fakes.
struct InstrumentPlatform {
  const RunPlatform& run;
  StopSignals* stop;  // a stop request ends the run in order; null for none
  std::FILE* errors;  // where the one line of a failure goes: standard error
  // The machine's names and addresses, read for a live view open to the network.
  std::function<MachineNames()> machine_names;
  // --publish: starts the broker's client (StartMqttClient); null with *error when it
  // cannot start.
  std::function<std::unique_ptr<MqttClient>(const MqttClientOptions&, std::string*)>
      start_mqtt_client = nullptr;
  // How long the start waits for the broker's answer to its first try.
  int broker_wait_ms = 3000;
};

// A run with options: the program of the menu and the window, with what the
// options ask for around it (a port without the menu, other settings, recording,
// no window, the link readout, limits, the live view, publishing). Gives the exit
// status: 0 at a normal end, 1 when the run cannot start (settings file, port, record
// folder, window, the live view's address, the broker's client) or the broker
// refused its first try, with one line on `errors` and no key wait.
int RunInstrument(const CommandLine& command_line, const InstrumentPlatform& platform);

// Writes "gris: <message>" on `errors` and gives the status of a run that could not
// go on (1): how a run with options, or `gris show`, ends on a failure.
int ReportRunFailure(std::FILE* errors, const std::string& message);

}  // namespace gris
