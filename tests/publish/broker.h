#pragma once
// Debian's mosquitto broker, started by a test on a free port of 127.0.0.1 with a
// configuration the test writes into a folder of its own; certificates made by
// openssl and a password file by mosquitto_passwd, for the TLS and password cases;
// and a subscriber (subscribe.py, on Debian's python3 with paho-mqtt).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "publish/child_process.h"

namespace gris::publish_test {

namespace fs = std::filesystem;

// A port of 127.0.0.1 free a moment ago.
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

inline bool Accepting(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return open;
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "gris-publish-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The test certificates, made once per run: an authority and a second one that the
// broker does not use, the broker's certificate for localhost and 127.0.0.1, one for
// another name only, and a client's.
class Certificates {
 public:
  static const Certificates& Get() {
    static const Certificates made;
    return made;
  }
  std::string File(const std::string& name) const { return (folder_.path() / name).string(); }
  bool ok() const { return ok_; }

 private:
  Certificates() {
    const std::string dir = folder_.path().string();
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    auto authority = [&](const std::string& name) {
      return Run("cd " + dir + " && openssl req -x509" + key + " -keyout " + name + ".key -out " +
                 name + ".crt -subj /CN=" + name + " -days 2 2>/dev/null");
    };
    auto signed_by_ca = [&](const std::string& name, const std::string& names) {
      std::ofstream(folder_.path() / (name + ".ext")) << "subjectAltName=" << names << "\n";
      return Run("cd " + dir + " && openssl req" + key + " -keyout " + name + ".key -out " + name +
                 ".csr -subj /CN=" + name + " 2>/dev/null && openssl x509 -req -in " + name +
                 ".csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile " + name +
                 ".ext -out " + name + ".crt 2>/dev/null");
    };
    ok_ = authority("ca") && authority("other-ca") &&
          signed_by_ca("server", "DNS:localhost,IP:127.0.0.1") &&
          signed_by_ca("elsewhere", "DNS:elsewhere.example") &&
          signed_by_ca("client", "DNS:client.example");
  }
  TempFolder folder_;
  bool ok_ = false;
};

struct BrokerSettings {
  std::string user;  // with a password file, no anonymous clients
  std::string password;
  bool tls = false;  // the main port speaks TLS; a plain one (plain_port) is added
  std::string server_certificate = "server";
  bool require_client_certificate = false;
  bool persistence = false;  // sessions kept across a stop with SIGTERM
};

class Broker {
 public:
  explicit Broker(BrokerSettings settings = {}) : settings_(std::move(settings)) {
    port_ = FreePort();
    plain_port_ = settings_.tls ? FreePort() : port_;
  }

  bool Start() {
    if (!WriteConfiguration()) return false;
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/mosquitto", "-c", (folder_.path() / "broker.conf").string()});
    const auto deadline = Clock::now() + milliseconds(5000);
    while (Clock::now() < deadline) {
      if (Accepting(port_) && Accepting(plain_port_)) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }
  // SIGTERM: a clean stop, which saves the sessions when they persist.
  void Stop() {
    if (process_) process_->Kill(SIGTERM);
    process_.reset();
  }

  int port() const { return port_; }
  int plain_port() const { return plain_port_; }

  // A subscriber to `filter` on the plain port, once it is subscribed.
  std::unique_ptr<ChildProcess> Subscribe(const std::string& filter, const std::string& session = "") {
    std::vector<std::string> argv = {"/usr/bin/python3", SubscriberScript(), std::to_string(plain_port_),
                                     filter};
    if (!settings_.user.empty()) argv.insert(argv.end(), {"--user", settings_.user, "--password", settings_.password});
    if (!session.empty()) argv.insert(argv.end(), {"--session", session});
    auto subscriber = std::make_unique<ChildProcess>(argv);
    if (!subscriber->WaitForLine("ready", milliseconds(10000))) return nullptr;
    return subscriber;
  }

 private:
  static std::string SubscriberScript() {
    return (fs::path(__FILE__).parent_path() / "subscribe.py").string();
  }

  bool WriteConfiguration() {
    const fs::path dir = folder_.path();
    std::ofstream conf(dir / "broker.conf");
    // Run as root, the broker would turn into the user `mosquitto`, which cannot
    // read this folder: it stays whoever runs the tests.
    const passwd* me = getpwuid(getuid());
    conf << "user " << (me != nullptr ? me->pw_name : "root") << "\n";
    conf << "log_dest file " << (dir / "broker.log").string() << "\n";
    conf << "persistence " << (settings_.persistence ? "true" : "false") << "\n";
    conf << "persistence_location " << dir.string() << "/\n";
    // A broker restarted from its saved sessions sends again every message it had
    // not seen acknowledged, well beyond its usual 20 in flight: one at a time keeps
    // a subscriber's duplicates to the one message in flight at the cut.
    if (settings_.persistence) conf << "max_inflight_messages 1\n";
    if (!settings_.user.empty()) {
      if (!Run("/usr/bin/mosquitto_passwd -b -c " + (dir / "passwords").string() + " " +
               settings_.user + " " + settings_.password)) {
        return false;
      }
      conf << "allow_anonymous false\npassword_file " << (dir / "passwords").string() << "\n";
    } else {
      conf << "allow_anonymous true\n";
    }
    // Both loopback addresses: `localhost` may be either, and the client tries the
    // first the name gives.
    for (const char* address : {"127.0.0.1", "::1"}) {
      conf << "listener " << port_ << " " << address << "\n";
      if (!settings_.tls) continue;
      const Certificates& certificates = Certificates::Get();
      conf << "cafile " << certificates.File("ca.crt") << "\n"
           << "certfile " << certificates.File(settings_.server_certificate + ".crt") << "\n"
           << "keyfile " << certificates.File(settings_.server_certificate + ".key") << "\n"
           << "require_certificate " << (settings_.require_client_certificate ? "true" : "false")
           << "\n";
    }
    if (settings_.tls) conf << "listener " << plain_port_ << " 127.0.0.1\n";
    return conf.good();
  }

  BrokerSettings settings_;
  TempFolder folder_;
  int port_;
  int plain_port_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace gris::publish_test
