#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "publish/mqtt_client.h"

namespace gris {

// What --publish and the options beside it ask for: the broker, where the topics
// go, and what is sent.
struct PublishSettings {
  MqttEndpoint endpoint;         // the password is read from a file or the environment
  std::string prefix = "gris";   // the topics' first levels: PREFIX/STATION/...
  std::string station;           // "" until known: the machine's name by default
  std::size_t queue = 1000;      // receptions kept while the broker is away
  bool pictures = false;         // the last whole frame on PREFIX/STATION/picture
  std::optional<std::string> discovery_prefix;  // --ha-discovery
};

// The options' values, each read into `settings`. Each gives false with the reason
// in *error ("--publish: expected ..., got '...'"), `settings` then partly filled,
// for a value it cannot take.

// "mqtt://[USER@]HOST[:PORT][/PREFIX]" or "mqtts://..." (TLS): HOST a host name, an
// IPv4 address or an IPv6 one in brackets; PORT 1 to 65535 (1883, or 8883 with TLS,
// by default); PREFIX topic levels (printable ASCII, no blank, '+' or '#', none
// empty, not starting with '$'). A password in the URL is refused without being
// repeated: it would show in the process list.
bool ParsePublishUrl(std::string_view text, PublishSettings* settings, std::string* error);

// A prefix of topics as --ha-discovery takes it: the rules of the URL's PREFIX.
bool ParseDiscoveryPrefix(std::string_view text, PublishSettings* settings, std::string* error);

// --station: the name with every character other than ASCII letters, digits, '-'
// and '_' replaced by '_' (one for each character of a UTF-8 text). False for an
// empty name.
bool ParseStation(std::string_view text, PublishSettings* settings, std::string* error);

// The same rule for any name (the machine's name by default); "gris" for an empty one.
std::string StationName(std::string_view text);

// --publish-password-file: the file's first line, its line end left out. False,
// naming the option and the file but never its content, when it cannot be read or
// its first line is empty.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error);

// The broker as messages name it: "mqtt://HOST:PORT" or "mqtts://HOST:PORT", an IPv6
// host in brackets; never the user or the password.
std::string BrokerUrl(const MqttEndpoint& endpoint);

}  // namespace gris
