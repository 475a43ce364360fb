#pragma once

namespace gris::device {

// Sets both directions of the open terminal `fd` to `baud`, any speed the driver
// accepts, standard or not. False (errno set) when the driver refuses.
bool SetLineSpeed(int fd, long baud);

}  // namespace gris::device
