#pragma once

#include <QByteArray>

// The kernel's side of the receive threshold on a tty. With VTIME 0, the line discipline reports the
// descriptor readable only once VMIN bytes are queued, so a reader waiting for a whole reply wakes once
// for it instead of once for every byte the line delivers. Bytes below that count stay in the kernel:
// Queued() counts them and TakeQueued() reads them without waiting (the descriptor is non-blocking).
namespace ReceiveWake {

// Wake the reader once `bytes` are queued (1 to 255; 1 wakes it for every byte). False when fd is no tty.
bool SetWakeCount(int fd, int bytes);
int Queued(int fd);
QByteArray TakeQueued(int fd);

} // namespace ReceiveWake
