#pragma once

#include <optional>
#include <string>

#include "app/instrument.h"
#include "app/publish_observer.h"
#include "core/console.h"

namespace gris {

// --publish as a run starts: the broker's client started with its Last Will (status
// offline), the station's state set (status online, the port, Home Assistant's
// configs), then the first try awaited for at most platform.broker_wait_ms, so that
// a broker that refuses the password or a certificate ends the run before it
// receives anything. What is known of the broker by then is said on `console`. False
// with *error when the client cannot start or the first try was refused.
bool StartPublishing(const PublishSettings& settings, const InstrumentPlatform& platform,
                     const std::string& port_name, bool port_awaited, bool with_micrometres,
                     Console& console, std::optional<PublishObserver::Parts>* parts,
                     std::string* error);

}  // namespace gris
