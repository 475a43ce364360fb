#include "app/mqtt_start.h"

#include "app/platform_texts.h"

namespace gris {

// The command line refuses --publish here already; nothing gets this far.
std::unique_ptr<MqttClient> StartMqttClient(const MqttClientOptions& /*options*/,
                                            std::string* error) {
  *error = ThisPlatformTexts().publish_unavailable;
  return nullptr;
}

}  // namespace gris
