#pragma once

#include <memory>
#include <string>

#include "publish/mqtt_client.h"

namespace gris {

// Starts this build's MQTT client (MqttClient::Start where the build has one; its
// twin refuses with the reason). Null with *error when it cannot start.
std::unique_ptr<MqttClient> StartMqttClient(const MqttClientOptions& options, std::string* error);

}  // namespace gris
