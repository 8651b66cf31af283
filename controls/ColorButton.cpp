#include "controls/ColorButton.h"
