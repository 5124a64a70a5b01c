#include "bridge/session.hpp"
#include "bridge/dispatch.hpp"
