/*
 * Hands the options straight to MqttClient::Start and returns its result unchanged.
 */
#include "app/mqtt_start.h"

namespace gris {

std::unique_ptr<MqttClient> StartMqttClient(const MqttClientOptions& options, std::string* error) {
  return MqttClient::Start(options, error);
}

}  // namespace gris
