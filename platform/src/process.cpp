// PLACEHOLDER: to be written.
#include "platform/process.h"
