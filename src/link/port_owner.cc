/*
 * Opens a port in steps, each run only while LastError is still 0, and keeps the port only when
 * all have worked.
 */
#include "link/port_owner.h"

namespace gris {

bool PortOwner::Open(std::string_view name, int32_t baud_rate) {
  port_ = system_.CreatePort();
  if (!port_) {
    open_error_ = -1;
    return false;
  }
  if (port_->LastError() == 0) port_->OpenDevice(name);
  if (port_->LastError() == 0) port_->SetLineFormat(baud_rate, 8, 'N', 1, false, false);
  // Taken before the reset below destroys the port that holds it.
  open_error_ = port_->LastError();
  if (open_error_ == 0) return true;
  port_.reset();
  return false;
}

}  // namespace gris
