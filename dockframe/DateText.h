#pragma once
// The date and time texts live with the shell, which the windows share.
#include "shell/DateText.h"
