// PLACEHOLDER: to be written.
#include "platform/serial.h"
