#pragma once
#include "bridge/session.hpp"
