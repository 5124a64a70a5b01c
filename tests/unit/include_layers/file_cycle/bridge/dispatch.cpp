#include "bridge/dispatch.hpp"
#include "bridge/registry.hpp"
