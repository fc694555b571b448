#include "link/sensor_core.h"

namespace vm {

void lose_link(SensorCore& core) {
    core.link.lose();  // a pausing worker ends now
    core.events().link_lost();
}

}  // namespace vm
