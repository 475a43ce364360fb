#pragma once

namespace gris {

// What the command line's help and the messages about ports say differently on each
// platform: how its ports are named, what to do about one that will not open, and
// whether it publishes to a broker.
// One file per platform gives them (posix_platform_texts.cc beside its twins).
struct PlatformTexts {
  const char* port_help;        // the help of --port
  const char* examples;         // the lines of --help's examples that name ports
  bool has_ports_folder;        // whether --ports (a folder of COM<n> links) applies
  const char* permission_hint;  // after "permission denied: "
  const char* busy_hint;        // after "busy: another program holds it "
  // Why --publish cannot be had in this build, the one line that refuses it; null
  // where it can.
  const char* publish_unavailable;
};

const PlatformTexts& ThisPlatformTexts();

}  // namespace gris
