#include "publish/mosquitto_handle.h"

#include <mosquitto.h>

#include <cerrno>
#include <cstring>

namespace gris {

namespace {

bool LibraryReady() {
  static const bool ready = mosquitto_lib_init() == MOSQ_ERR_SUCCESS;
  return ready;
}

}  // namespace

void MosquittoDeleter::operator()(mosquitto* handle) const { mosquitto_destroy(handle); }

MosquittoHandle NewMosquittoHandle(const std::string& client_id, void* user_data,
                                   std::string* error) {
  if (!LibraryReady()) {
    *error = "the MQTT library could not be set up";
    return nullptr;
  }
  // A clean session: nothing of an earlier connection is kept by the broker; what
  // was in flight at a break is sent again by the client itself.
  MosquittoHandle handle(
      mosquitto_new(client_id.empty() ? nullptr : client_id.c_str(), true, user_data));
  if (!handle) *error = std::string("the MQTT library could not make a client: ") + std::strerror(errno);
  return handle;
}

std::string MosquittoErrorText(int code, int saved_errno) {
  if (code == MOSQ_ERR_ERRNO) return std::strerror(saved_errno);
  return mosquitto_strerror(code);
}

std::string ConnackText(int code) { return mosquitto_connack_string(code); }

}  // namespace gris
