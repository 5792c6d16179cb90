// Room for every connection umockdev's preload makes to the testbed.
#pragma once

#include <string>

namespace tagwell::sim {

// Gives every listening unix socket of this process bound under prefix the
// longest queue of connections not yet accepted that the system allows;
// returns how many it widened.
//
// umockdev's preload connects each open() of a testbed node to a socket of
// the testbed's ioctl thread, and ends the process when that connect fails,
// EINTR included. A connect waits (so that a signal can break it) only while
// the socket's queue is full, and umockdev listens with room for 10: on a
// busy machine its thread falls more than 10 opens behind a test that opens
// and closes the line in a loop, and a signal then ends the test.
int widen_listen_queues(const std::string &prefix);

} // namespace tagwell::sim
