// An advisory lock on an open file, held as long as the descriptor stays
// open; other runs that ask for it get a refusal instead of waiting.
#pragma once

namespace veilwright::platform {

// Takes the exclusive lock on `fd` without waiting: 0 when taken, -1 with
// errno EWOULDBLOCK when another holder has it, -1 with another errno on a
// failure.
int lock_now(int fd);

}  // namespace veilwright::platform
