#pragma once
#include <runtime/application.hpp>
#include <vector>
