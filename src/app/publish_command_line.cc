/*
 * Declares the publishing options to the command-line parser and, once the line is parsed, turns
 * their raw texts into one checked PublishSettings. AddPublishOptions binds each option to a field
 * of the caller's PublishOptionTexts, which the parser fills. TakePublishOptions then reads those
 * fields in a fixed order: the URL first, since it decides on TLS and the user, and the TLS files
 * and the password last, since they are checked against it. The first refusal ends the reading
 * with its reason in *error, and *publish is assigned only once everything has passed.
 */
#include "app/publish_command_line.h"

#include <CLI/CLI.hpp>

namespace gris {

// The raw string opens with a line break, so the text starts with an empty line that parts it from
// the help printed before it.
const char* const kPublishingHelp = R"(
Publishing (--publish mqtt://broker.lab/gris) sends every reception to an MQTT
broker under PREFIX/STATION/: status (online, offline), port, reception and latest
(the row of measures.csv as JSON, with station), stats (once a second), and picture
with --publish-pictures. The password is read from GRIS_MQTT_PASSWORD or from the
file of --publish-password-file, never from the command line. A broker away is
waited for; up to --publish-queue receptions are kept meanwhile and sent in order.
  gris --port COM40 --no-window --publish mqtt://gris@broker.lab --station line-2
)";

// CLI11 keeps references to the fields of `texts` and writes them while parsing, so `texts` must
// outlive the parse. --publish is added first because the others need its pointer: given without
// it, they make the parser refuse the line.
void AddPublishOptions(CLI::App& app, PublishOptionTexts& texts) {
  CLI::Option* publish =
      app.add_option("--publish", texts.url,
                     "Publish every reception to an MQTT broker: mqtt://[USER@]HOST[:PORT]"
                     "[/PREFIX], or mqtts:// for TLS (port 1883 or 8883, PREFIX gris by "
                     "default)")
          ->type_name("URL");
  app.add_option("--station", texts.station,
                 "With --publish: this station's name in the topics (the machine's name by "
                 "default; characters other than letters, digits, - and _ become _)")
      ->type_name("NAME")
      ->needs(publish);
  app.add_option("--publish-password-file", texts.password_file,
                 "With --publish: the broker's password is the first line of FILE (or else "
                 "the environment's GRIS_MQTT_PASSWORD)")
      ->type_name("FILE")
      ->needs(publish);
  app.add_option("--publish-ca", texts.ca,
                 "With mqtts://: the authority (PEM) the broker's certificate must come from")
      ->type_name("FILE")
      ->needs(publish);
  app.add_option("--publish-cert", texts.cert,
                 "With mqtts://: this station's certificate (PEM), with --publish-key")
      ->type_name("FILE")
      ->needs(publish);
  app.add_option("--publish-key", texts.key,
                 "With mqtts://: the key (PEM) of --publish-cert")
      ->type_name("FILE")
      ->needs(publish);
  // The parser applies the range, so the value read later is 1 to 1000000, or the default of 1000.
  app.add_option("--publish-queue", texts.queue,
                 "With --publish: receptions kept while the broker is away, the oldest "
                 "dropped beyond (1 to 1000000; 1000 by default)")
      ->type_name("N")
      ->check(CLI::Range(int64_t{1}, int64_t{1000000}))
      ->needs(publish);
  app.add_flag("--publish-pictures", texts.pictures,
               "With --publish: the last whole frame too, as PGM, on PREFIX/STATION/picture")
      ->needs(publish);
  // With expected(0, 1) the option may stand alone; its text is then empty, and only its count
  // tells it from an option that was not given.
  app.add_option("--ha-discovery", texts.ha_discovery,
                 "With --publish: Home Assistant's discovery of each measure under PREFIX "
                 "(homeassistant by default)")
      ->type_name("[PREFIX]")
      ->expected(0, 1)
      ->needs(publish);
}

namespace {

// The TLS files of the options given: only with mqtts://, a certificate with its key.
bool TakeTlsFiles(const CLI::App& app, const PublishOptionTexts& texts,
                  PublishSettings* settings, std::string* error) {
  // endpoint.tls must already be set from the URL here. Counting the options, not testing their
  // texts, also catches one given with an empty value.
  for (const char* option : {"--publish-ca", "--publish-cert", "--publish-key"}) {
    if (app.count(option) > 0 && !settings->endpoint.tls) {
      *error = std::string(option) + ": TLS files need an mqtts:// URL in --publish";
      return false;
    }
  }
  // The two sides differ just when one of the pair is given without the other; both or neither
  // passes.
  if ((app.count("--publish-cert") > 0) != (app.count("--publish-key") > 0)) {
    *error = app.count("--publish-cert") > 0
                 ? "--publish-cert: the certificate needs its key, --publish-key"
                 : "--publish-key: the key needs its certificate, --publish-cert";
    return false;
  }
  // An option not given has left its text empty, so its path in the endpoint is empty too.
  settings->endpoint.ca_file = texts.ca;
  settings->endpoint.cert_file = texts.cert;
  settings->endpoint.key_file = texts.key;
  return true;
}

// The password of the file or the environment, which needs the URL's user.
bool TakePassword(const CLI::App& app, const PublishOptionTexts& texts,
                  const char* environment_password, PublishSettings* settings,
                  std::string* error) {
  std::string password;
  // Names the password's source for the refusal below; while null, no password was given.
  const char* from = nullptr;
  // The file goes before the environment, and a file that cannot be read is a refusal: the
  // variable is not tried in its place.
  if (app.count("--publish-password-file") > 0) {
    if (!ReadPasswordFile(texts.password_file, &password, error)) return false;
    from = "--publish-password-file";
  } else if (environment_password != nullptr && *environment_password != '\0') {
    password = environment_password;
    from = "GRIS_MQTT_PASSWORD";
  }
  if (from == nullptr) return true;
  // MQTT 3.1.1 does not allow a password without a user name, so this is refused here with its
  // reason instead of at the connection.
  if (settings->endpoint.user.empty()) {
    *error = std::string(from) + ": a password needs a user name in the URL of --publish "
             "(mqtt://USER@HOST)";
    return false;
  }
  settings->endpoint.password = std::move(password);
  return true;
}

}  // namespace

bool TakePublishOptions(const CLI::App& app, const PublishOptionTexts& texts,
                        const char* environment_password,
                        std::optional<PublishSettings>* publish, std::string* error) {
  if (app.count("--publish") == 0) return true;
  PublishSettings settings;
  if (!ParsePublishUrl(texts.url, &settings, error)) return false;
  if (app.count("--station") > 0 && !ParseStation(texts.station, &settings, error)) {
    return false;
  }
  // "--ha-discovery lab" gives the prefix lab and a bare "--ha-discovery" gives homeassistant;
  // without the option, discovery_prefix stays unset.
  if (app.count("--ha-discovery") > 0 &&
      !ParseDiscoveryPrefix(texts.ha_discovery.empty() ? "homeassistant" : texts.ha_discovery,
                            &settings, error)) {
    return false;
  }
  if (!TakeTlsFiles(app, texts, &settings, error) ||
      !TakePassword(app, texts, environment_password, &settings, error)) {
    return false;
  }
  // The parser's range keeps the number positive, so the change to an unsigned type does not alter
  // it.
  settings.queue = static_cast<std::size_t>(texts.queue);
  settings.pictures = texts.pictures;
  *publish = std::move(settings);
  return true;
}

}  // namespace gris
