/*
 * Builds each text from its arguments alone and keeps no state, so the same words can go to the
 * status line and into a PortChange.
 */
#include "app/status_texts.h"

namespace gris {

std::string ReceptionMessage(const ReceptionResult& result) {
  const std::string count = std::to_string(result.BytesReceived);
  // The parentheses are needed: + binds tighter than ?:, so without them a success would lose its
  // count.
  return (result.received ? "acquisition reussie " : "Erreur acquisition ") + count +
         " byte recus";
}

std::string PortLostText(std::string_view label) {
  return "port serie perdu : " + std::string(label);
}

std::string PortFoundText(std::string_view label, bool first) {
  return (first ? "port serie trouve : " : "port serie retrouve : ") + std::string(label);
}

std::string PortAwaitedText(std::string_view label) {
  return "en attente du port : " + std::string(label);
}

std::string PortRefusedText(std::string_view label) {
  return "port serie refuse : " + std::string(label) +
         " est le terminal d'une session (shell ou connexion), pas un appareil";
}

}  // namespace gris
