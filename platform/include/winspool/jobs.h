#pragma once
#include "../windef.h"
#include "../winnt.h"
