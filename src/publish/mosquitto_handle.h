#pragma once

#include <memory>
#include <string>

struct mosquitto;

namespace gris {

struct MosquittoDeleter {
  void operator()(mosquitto* handle) const;
};
// One client handle of the library, destroyed (its socket closed, without a word to
// the broker) with its owner.
using MosquittoHandle = std::unique_ptr<mosquitto, MosquittoDeleter>;

// A new handle with this client identifier and `user_data` handed to its callbacks;
// the library is set up first, once for the whole process (its cleanup is left to
// the process's end, as other clients may still be running). Null with *error when
// the library cannot give one.
MosquittoHandle NewMosquittoHandle(const std::string& client_id, void* user_data,
                                   std::string* error);

// The library's words for one of its error codes (`saved_errno` the errno the call
// left, for MOSQ_ERR_ERRNO), and for a broker's CONNACK code.
std::string MosquittoErrorText(int code, int saved_errno);
std::string ConnackText(int code);

}  // namespace gris
