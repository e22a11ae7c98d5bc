// Records of the spooler's printers requests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vnx2::spooler::protocol {

}  // namespace vnx2::spooler::protocol
