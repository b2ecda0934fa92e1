#include "support/host.hpp"
