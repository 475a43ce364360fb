#pragma once

#include <string>
#include <string_view>

#include "link/reception.h"

namespace gris {

// The words status line 5 gives a reception's outcome: "acquisition reussie 16384
// byte recus" for a whole frame, "Erreur acquisition 300 byte recus" for a failed
// one, with the pixel bytes received.
std::string ReceptionMessage(const ReceptionResult& result);

// The words status line 5 gives the run's port, named by `label` ("COM3", or the
// path given): lost, "port serie perdu : COM3"; opened again, "port serie
// retrouve : COM3", or for the first time after it was awaited (`first`), "port
// serie trouve : COM3"; awaited, "en attente du port : COM3"; left alone as the
// terminal of a session, "port serie refuse : COM3 est le terminal d'une session
// (shell ou connexion), pas un appareil".
std::string PortLostText(std::string_view label);
std::string PortFoundText(std::string_view label, bool first);
std::string PortAwaitedText(std::string_view label);
std::string PortRefusedText(std::string_view label);

}  // namespace gris
