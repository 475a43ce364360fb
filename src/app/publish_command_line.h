#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/publish_options.h"

namespace CLI {
class App;
}

namespace gris {

// --publish and the options beside it on the command line: their texts as given,
// read into PublishSettings once the whole line is parsed.
struct PublishOptionTexts {
  std::string url, station, password_file, ca, cert, key, ha_discovery;
  int64_t queue = 1000;
  bool pictures = false;
};

// Adds the options to `app`, each but --publish needing it.
void AddPublishOptions(CLI::App& app, PublishOptionTexts& texts);

// The settings of the options given, into *publish (left empty without --publish),
// the password from the file of --publish-password-file or else from
// `environment_password` (GRIS_MQTT_PASSWORD; null when not set). False with the
// reason in *error, never showing the password.
bool TakePublishOptions(const CLI::App& app, const PublishOptionTexts& texts,
                        const char* environment_password,
                        std::optional<PublishSettings>* publish, std::string* error);

// The words of --help about publishing, after the recording's.
extern const char* const kPublishingHelp;

}  // namespace gris
