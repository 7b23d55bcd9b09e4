// The transport's record, defined apart from the transport's engine calls so that what only
// reads it (the composition, the artwork tool) links without an engine.
#include "transport.h"

PlayerState playerState = {0, 1};
